// `hushwell edit` in a real window on a private X server, driven with xdotool as a user would:
// the target dragged on the graph, a slider dragged, a value typed, bypass clicked, the window
// closed, and the state it saved read back; a screenshot checked pixel by pixel; all of it
// also at 1.5 and 2 pixels per unit.
#include "scaled_panel.h"
#include "temp_dir.h"
#include "x_session.h"
#include "hushwell_Identity.h"
#include <AppKit/HWCairoContext.h>
#include <AppKit/HWWindowHost.h>
#include <AppKit/NSGraphics.h>
#include <AppKit/NSImage.h>
#include <AudioToolbox/AudioToolbox.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hwtest::Child;
using hwtest::Run;
using hwtest::XServer;

namespace {
// The panel's layout (resources/CocoaView.xml): 640 x 440, the graph view at (10, 190) and
// 620 x 205, so its graph frame starts 35 right and 20 above that and is 565 x 175.
constexpr int kPanelHeight = 440;
constexpr double kGraphX = 10 + 35, kGraphY = 190 + 20, kGraphW = 565, kGraphH = 175;

// X pixel coordinates (rows down from the top) of a point in panel units (y up).
int Column(double x) {
    return int(std::floor(x));
}
int Row(double y) {
    return kPanelHeight - int(std::floor(y));
}
// The graph's own rules (its frequency and intensity for a position).
double FrequencyAt(double x) {
    return 400 * std::exp2((x - kGraphX - 0.5) / (kGraphW / 5));
}
double IntensityAt(double y) {
    return (y - kGraphY + 1) / (kGraphH / 100);
}
double XOfFrequency(double f) {
    return std::floor(std::log2(f / 400) * (kGraphW / 5) + kGraphX) + 0.5;
}
double YOfIntensity(double i) {
    return i * (kGraphH / 100) + (kGraphY - 1);
}

std::string Shortest(float v) {
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

struct Session {
    // A screen that holds the panel at twice its size, and more.
    explicit Session(const std::string& screen = "1024x768x24") : x(screen) {}
    XServer x;
    hwtest::TempDir scratch;
    fs::path dir = scratch.path();
    std::unique_ptr<Child> edit;
    std::string window;
    std::vector<std::string> lines;
    fs::path errors;                      // where the editor's standard error goes, when set
    std::vector<std::string> environment; // VAR=VALUE set for the editor alone
    double scale = 1;                     // the window's pixels per unit, for moveTo
    int panelHeight = kPanelHeight;       // the panel's, for moveTo

    // Starts `hushwell edit -v` with the extra arguments and waits for its readiness line.
    bool start(std::vector<std::string> extra, bool verbose = true) {
        if (x.display().empty()) {
            ADD_FAILURE() << x.why();
            return false;
        }
        std::vector<std::string> argv{"/usr/bin/env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(), {HW_TEST_HUSHWELL, "edit"});
        if (verbose) argv.push_back("-v");
        argv.insert(argv.end(), extra.begin(), extra.end());
        edit = std::make_unique<Child>(argv, x.display(), errors.string());
        while (auto line = edit->readLine(30s)) {
            if (line->rfind("ready: window ", 0) == 0) {
                window = line->substr(14);
                return true;
            }
            lines.push_back(*line);
        }
        ADD_FAILURE() << "no readiness line";
        return false;
    }
    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return Run(args, x.display());
    }
    // Moves the pointer to a point of the panel (panel units), to the pixel at the same place
    // at the window's scale.
    void moveTo(double px, double py) {
        moveToPixel(int(std::lround(Column(px) * scale)),
                    int(std::lround((panelHeight - int(std::floor(py))) * scale)));
    }
    void moveToPixel(int column, int row) {
        EXPECT_EQ(
            xdotool({"mousemove", "--window", window, std::to_string(column), std::to_string(row)}),
            0);
    }
    // Steps small enough for the target to follow between redraws; the last one, when given,
    // to that pixel instead.
    void dragAlong(double fromX, double fromY, double toX, double toY, int steps,
                   std::optional<std::pair<int, int>> lastPixel = {}) {
        moveTo(fromX, fromY);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(xdotool({"mousedown", "1"}), 0);
        for (int i = 1; i <= steps; ++i) {
            std::this_thread::sleep_for(50ms);
            if (i == steps && lastPixel)
                moveToPixel(lastPixel->first, lastPixel->second);
            else
                moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
        }
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(xdotool({"mouseup", "1"}), 0);
    }
    // The window's size as the server has it, "WxH".
    std::string geometry() {
        Child child({"xdotool", "getwindowgeometry", window}, x.display());
        std::string size;
        for (const auto& line : child.readUntilEnd(10s))
            if (line.rfind("  Geometry: ", 0) == 0) size = line.substr(12);
        child.wait(10s);
        return size;
    }
    // What the editor printed until what it printed meets `done` (a minute at most: a loaded
    // machine may keep it from printing for longer than any quiet spell) and then until quiet
    // for a while.
    std::vector<std::string>
    settle(const std::function<bool(const std::vector<std::string>&)>& done = nullptr) {
        std::vector<std::string> got;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (done && !done(got) && std::chrono::steady_clock::now() < end)
            if (auto line = edit->readLine(1s)) got.push_back(*line);
        while (auto line = edit->readLine(700ms))
            got.push_back(*line);
        lines.insert(lines.end(), got.begin(), got.end());
        return got;
    }
    fs::path screenshot(const std::string& name) {
        fs::path png = dir / name;
        EXPECT_EQ(Run({"import", "-window", window, png.string()}, x.display()), 0);
        return png;
    }
};

// The last value printed for a parameter, or empty.
std::string LastValue(const std::vector<std::string>& lines, int id) {
    std::string prefix = "parameter " + std::to_string(id) + " = ", value;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) value = l.substr(prefix.size());
    return value;
}

// Conditions for Session::settle.
auto Printed(const std::string& line) {
    return [line](const std::vector<std::string>& lines) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
}
auto Shows(int id, const std::string& value) {
    return [id, value](const std::vector<std::string>& lines) {
        return LastValue(lines, id) == value;
    };
}

std::vector<std::string> Gestures(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.find("gesture") != std::string::npos) out.push_back(l);
    return out;
}

// The pixels of a PNG, read through the platform's own picture loading.
struct Picture {
    std::unique_ptr<HWCairoContext> pixels;
    explicit Picture(const fs::path& png) {
        auto image = NSImage::initWithContentsOfFile(png.string());
        if (!image) return;
        pixels =
            std::make_unique<HWCairoContext>(int(image->size().width), int(image->size().height));
        NSGraphicsContext::pushCurrentContext(pixels.get());
        image->drawInRect(NSMakeRect(0, 0, image->size().width, image->size().height), NSZeroRect,
                          NSCompositingOperationCopy, 1.0);
        NSGraphicsContext::restoreCurrentContext();
    }
    // The pixel at a point of the panel (panel units, y up).
    HWPixel at(double x, double y) const { return pixels->pixelAt(int(x), int(y)); }
};

bool IsRed(HWPixel p) {
    return p.r > 200 && p.g < 80 && p.b < 80;
}

// The parameter values a saved state carries, read by an instance of the component: of its
// first effect unless a subtype is given, the count of them its parameters number.
std::vector<float> StateValues(const fs::path& file, OSType subtype = 0,
                               AudioUnitParameterID count = 9) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> values;
    AudioComponent component = nullptr;
    if (AudioComponentRegisterBundle(HW_TEST_BUNDLE, &component, nullptr) != noErr) return values;
    if (subtype != 0) {
        AudioComponentDescription d{kAudioUnitType_Effect, subtype,
                                    HWFourCC(HW_COMPONENT_MANUFACTURER), 0, 0};
        component = AudioComponentFindNext(nullptr, &d);
        if (!component) return values;
    }
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(component, &unit) != noErr) return values;
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef state = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    if (state && AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                      &state, sizeof state) == noErr) {
        for (AudioUnitParameterID id = 0; id < count; ++id) {
            float v = 0;
            AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
            values.push_back(v);
        }
    }
    if (state) CFRelease(state);
    CFRelease(data);
    AudioComponentInstanceDispose(unit);
    return values;
}
} // namespace

TEST(EditWindow, DragTypeClickCloseAndTheStateIsSaved) {
    Session s;
    fs::path saved = s.dir / "saved.plist";
    ASSERT_TRUE(s.start({"--save-state", saved.string()}));
    s.settle();
    // The announcements of the binding: every parameter once, at its initial value.
    EXPECT_EQ(LastValue(s.lines, 7), "3200");
    EXPECT_EQ(LastValue(s.lines, 1), "95");

    // The target crosshair sits at 3200 Hz and 95 %; drag it to x 290, y 150 of the graph.
    const double fromX = XOfFrequency(3200), fromY = std::floor(YOfIntensity(95));
    const double toX = kGraphX + 255, toY = kGraphY + 130;
    s.dragAlong(fromX, fromY, toX, toY, 12);
    std::vector<std::string> drag = s.settle(Printed("end gesture 8"));
    EXPECT_EQ(Gestures(drag),
              (std::vector<std::string>{"begin gesture 7", "begin gesture 1", "begin gesture 8",
                                        "end gesture 7", "end gesture 1", "end gesture 8"}));
    // The release sets the values from its own point.
    const float freq = float(FrequencyAt(Column(toX)));
    const float intensity = float(IntensityAt(kPanelHeight - Row(toY)));
    EXPECT_EQ(LastValue(drag, 7), Shortest(freq));
    EXPECT_EQ(LastValue(drag, 1), Shortest(intensity));

    // The picture: a white panel, the black plotting area, the red stem where the target went.
    Picture shot(s.screenshot("drag.png"));
    ASSERT_NE(shot.pixels, nullptr);
    EXPECT_EQ(shot.pixels->width(), 640);
    EXPECT_EQ(shot.pixels->height(), 440);
    EXPECT_EQ(shot.at(5, 5), (HWPixel{255, 255, 255, 255}));
    EXPECT_EQ(shot.at(630, 100), (HWPixel{255, 255, 255, 255}));
    // Above the band (the intensity is below 80 %), between grid lines: plain black.
    const HWPixel plot = shot.at(kGraphX + 465, YOfIntensity(85));
    EXPECT_EQ(plot, (HWPixel{0, 0, 0, 255}));
    // The stem runs down from the target at the frequency's position.
    const int stemX = int(XOfFrequency(freq));
    bool red = false;
    for (int dx = -1; dx <= 1; ++dx)
        red |= IsRed(shot.at(stemX + dx, kGraphY + 40));
    EXPECT_TRUE(red) << "no red stem at x " << stemX;
    EXPECT_FALSE(IsRed(shot.at(stemX + 40, kGraphY + 40)));

    // The width slider (100, 100, 150 x 22) dragged beyond its right end: the maximum.
    s.dragAlong(110, 111, 300, 111, 6);
    std::vector<std::string> slider = s.settle(Shows(8, "12000"));
    EXPECT_EQ(LastValue(slider, 8), "12000");
    EXPECT_TRUE(Gestures(slider).empty());

    // The target field (258, 160, 62 x 22): click, type, Enter.
    s.moveTo(289, 171);
    EXPECT_EQ(s.xdotool({"click", "1"}), 0);
    EXPECT_EQ(s.xdotool({"type", "--delay", "20", "2500.7"}), 0);
    EXPECT_EQ(s.xdotool({"key", "Return"}), 0);
    std::vector<std::string> typed = s.settle(Shows(7, "2500.7"));
    EXPECT_EQ(LastValue(typed, 7), "2500.7");

    // Bypass (20, 24, 130 x 28) on.
    s.moveTo(85, 38);
    EXPECT_EQ(s.xdotool({"click", "1"}), 0);
    std::vector<std::string> bypass = s.settle(Shows(0, "1"));
    EXPECT_EQ(LastValue(bypass, 0), "1");

    // The window manager's close button.
    std::string error;
    ASSERT_TRUE(HWWindowHost::requestClose(s.x.display(), std::stoul(s.window, nullptr, 16), error))
        << error;
    EXPECT_EQ(s.edit->wait(20s), 0);
    std::vector<float> v = StateValues(saved);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], intensity);
    EXPECT_EQ(v[7], 2500.7f);
    EXPECT_EQ(v[8], 12000.0f);
}

namespace {
// Closes the window as its window manager would and reads back the state it saved.
std::vector<float> CloseAndReadState(Session& s, const fs::path& saved) {
    std::string error;
    EXPECT_TRUE(HWWindowHost::requestClose(s.x.display(), std::stoul(s.window, nullptr, 16), error))
        << error;
    EXPECT_EQ(s.edit->wait(20s), 0);
    return StateValues(saved);
}

// Every value printed for a parameter.
std::vector<std::string> Values(const std::vector<std::string>& lines, int id) {
    std::string prefix = "parameter " + std::to_string(id) + " = ";
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}
} // namespace

// At 1, 1.5 and 2 pixels per unit the window shows the panel at that resolution (a 4K screen
// must not get a stamp of 640 x 440, nor a blurred enlargement), and the same gestures in
// panel units set the same values: a drag of the crosshair, released where the pixel stands
// for the same point of the panel (at 1.5 also between two units, the graph's rules taking
// the fraction), a slider dragged past its end, a value typed into a field, bypass clicked.
TEST(EditWindow, AtEachScaleThePanelIsSharpAndTheSameGesturesSetTheSameValues) {
    struct Case {
        double scale;
        int releaseColumn, releaseRow; // pixels, rows down from the top
    } cases[] = {{1, 300, 100}, {2, 600, 200}, {1.5, 450, 150}, {1.5, 451, 151}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Session s("2600x1800x24");
        s.scale = c.scale;
        fs::path saved = s.dir / "saved.plist";
        ASSERT_TRUE(s.start({"--scale", Shortest(float(c.scale)), "--save-state", saved.string()}));
        s.settle();
        hwtest::Screenshot shot(s.screenshot("panel.png").string());
        for (const std::string& fault : hwtest::ScaledPanelFaults(shot, c.scale))
            ADD_FAILURE() << fault << " (" << (s.dir / "panel.png") << ")";

        // The release point in panel units: the pixel's corner.
        const double x = c.releaseColumn / c.scale,
                     y = (kPanelHeight * c.scale - c.releaseRow) / c.scale;
        s.dragAlong(XOfFrequency(3200), std::floor(YOfIntensity(95)), x, y, 12,
                    std::make_pair(c.releaseColumn, c.releaseRow));
        std::vector<std::string> drag = s.settle(Printed("end gesture 8"));
        // The graph takes the point in its own units (it stands at 10, 190 of the panel) as a
        // float.
        const float freq = float(FrequencyAt(double(float(x - 10)) + 10));
        const float intensity = float(IntensityAt(double(float(y - 190)) + 190));
        EXPECT_EQ(LastValue(drag, 7), Shortest(freq));
        EXPECT_EQ(LastValue(drag, 1), Shortest(intensity));
        if (c.releaseColumn / c.scale == 300) {
            // The same point as at scale 1: the same values, to the bit.
            EXPECT_EQ(freq, float(FrequencyAt(300)));
            EXPECT_EQ(intensity, float(IntensityAt(340)));
        }

        s.dragAlong(110, 111, 300, 111, 6); // the width slider, beyond its right end
        EXPECT_EQ(LastValue(s.settle(Shows(8, "12000")), 8), "12000");
        s.moveTo(289, 171); // the target field
        EXPECT_EQ(s.xdotool({"click", "1"}), 0);
        EXPECT_EQ(s.xdotool({"type", "--delay", "20", "2500.7"}), 0);
        EXPECT_EQ(s.xdotool({"key", "Return"}), 0);
        EXPECT_EQ(LastValue(s.settle(Shows(7, "2500.7")), 7), "2500.7");
        s.moveTo(85, 38); // bypass
        EXPECT_EQ(s.xdotool({"click", "1"}), 0);
        EXPECT_EQ(LastValue(s.settle(Shows(0, "1")), 0), "1");

        std::vector<float> v = CloseAndReadState(s, saved);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[0], 1.0f);
        EXPECT_EQ(v[1], intensity);
        EXPECT_EQ(v[7], 2500.7f);
        EXPECT_EQ(v[8], 12000.0f);
    }
}

// The graph changes only what the user moves: a click on the crosshair changes nothing (also
// a width the graph cannot show whole), the target dragged left until the band meets the
// graph's edge and back leaves the width alone, and a width handle dragged slowly takes the
// width along with it, the target staying where it is.
TEST(EditWindow, GraphDragsChangeOnlyWhatTheUserMoves) {
    const double targetX = XOfFrequency(3200), targetY = std::floor(YOfIntensity(95));
    const std::vector<std::string> gesture{"begin gesture 7", "begin gesture 1", "begin gesture 8",
                                           "end gesture 7",   "end gesture 1",   "end gesture 8"};
    {
        SCOPED_TRACE("click on the crosshair");
        Session s;
        fs::path saved = s.dir / "saved.plist";
        ASSERT_TRUE(s.start({"--set", "Width=9000", "--save-state", saved.string()}));
        s.settle();
        s.moveTo(targetX, targetY);
        EXPECT_EQ(s.xdotool({"click", "1"}), 0);
        std::vector<std::string> click = s.settle(Printed("end gesture 8"));
        EXPECT_EQ(Gestures(click), gesture);
        std::vector<float> v = CloseAndReadState(s, saved);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[1], 95);
        EXPECT_EQ(v[7], 3200);
        EXPECT_EQ(v[8], 9000);
    }
    {
        SCOPED_TRACE("target left and back");
        Session s;
        fs::path saved = s.dir / "saved.plist";
        ASSERT_TRUE(s.start({"--save-state", saved.string()}));
        s.settle();
        s.moveTo(targetX, targetY);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(s.xdotool({"mousedown", "1"}), 0);
        for (int i = 1; i <= 20; ++i) {
            std::this_thread::sleep_for(50ms);
            s.moveTo(targetX - 84.0 * (i <= 10 ? i : 20 - i) / 10, targetY);
        }
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(s.xdotool({"mouseup", "1"}), 0);
        std::vector<std::string> drag = s.settle(Printed("end gesture 8"));
        EXPECT_EQ(Gestures(drag), gesture);
        for (const auto& w : Values(drag, 8))
            EXPECT_EQ(w, "5200");
        // The target went as far as 300 of the window, where the band's lower edge is below
        // 0 Hz: left of the graph.
        EXPECT_LT(FrequencyAt(Column(targetX - 84)) - 2600, 0);
        std::vector<float> v = CloseAndReadState(s, saved);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[8], 5200);
    }
    {
        SCOPED_TRACE("slow drag of the upper handle");
        Session s;
        fs::path saved = s.dir / "saved.plist";
        ASSERT_TRUE(s.start({"--save-state", saved.string()}));
        s.settle();
        // The upper handle stands on the graph's bottom edge at 3200 + 2600 Hz.
        const double fromX = 481, y = kGraphY + 15;
        ASSERT_LT(std::fabs(fromX - XOfFrequency(FrequencyAt(targetX - 0.5) + 2600)), 15);
        s.moveTo(fromX, y);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(s.xdotool({"mousedown", "1"}), 0);
        const int pixels = 40;
        for (int i = 1; i <= pixels; ++i) {
            std::this_thread::sleep_for(50ms);
            s.moveTo(fromX + i, y);
        }
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(s.xdotool({"mouseup", "1"}), 0);
        std::vector<std::string> drag = s.settle(Printed("end gesture 8"));
        EXPECT_EQ(Gestures(drag), gesture);
        // The handle under the pointer, the lower one mirrored about 3200 Hz.
        const float width = float(std::trunc(2 * (FrequencyAt(fromX + pixels) - 3200)));
        EXPECT_EQ(LastValue(drag, 8), Shortest(width));
        // Rising with the pointer all the way.
        float last = 5200;
        for (const auto& w : Values(drag, 8)) {
            EXPECT_GE(std::stof(w), last);
            last = std::stof(w);
        }
        for (const auto& t : Values(drag, 7))
            EXPECT_EQ(t, "3200");
        for (const auto& i : Values(drag, 1))
            EXPECT_EQ(i, "95");
        std::vector<float> v = CloseAndReadState(s, saved);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[1], 95);
        EXPECT_EQ(v[7], 3200);
        EXPECT_EQ(v[8], width);
    }
}

TEST(EditWindow, SigtermCtrlCAndHangUpEndItWith128PlusTheSignalAndTheStateSaved) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Session s;
        fs::path saved = s.dir / "saved.plist";
        ASSERT_TRUE(s.start(
            {"--preset", "Metal", "--set", "Target=1234.5", "--save-state", saved.string()}));
        s.edit->signal(sig);
        // As process: 130 for Ctrl-C, 143 for SIGTERM, 129 for a hang-up.
        EXPECT_EQ(s.edit->wait(20s), 128 + sig);
        std::vector<float> v = StateValues(saved);
        ASSERT_EQ(v.size(), 9u);
        EXPECT_EQ(v[7], 1234.5f);
        EXPECT_EQ(v[2], 0.22f); // Metal's Phase Adjust
    }
}

TEST(EditWindow, AStateFileIsRestoredBeforeTheWindowOpens) {
    Session s;
    fs::path first = s.dir / "first.plist";
    ASSERT_TRUE(s.start({"--set", "Width=777", "--save-state", first.string()}));
    s.edit->signal(SIGTERM);
    ASSERT_EQ(s.edit->wait(20s), 128 + SIGTERM);
    Session again;
    ASSERT_TRUE(again.start({"--state", first.string()}));
    again.settle();
    EXPECT_EQ(LastValue(again.lines, 8), "777");
    again.edit->signal(SIGTERM);
    EXPECT_EQ(again.edit->wait(20s), 128 + SIGTERM);
}

TEST(EditWindow, ForceReplacesAReadOnlyStateFileAndKeepsItsMode) {
    Session s;
    fs::path locked = s.dir / "locked.plist";
    std::ofstream(locked) << "an older state";
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
    fs::permissions(locked, readOnly);
    ASSERT_TRUE(s.start({"--force", "--set", "Width=777", "--save-state", locked.string()}));
    s.edit->signal(SIGTERM);
    EXPECT_EQ(s.edit->wait(20s), 128 + SIGTERM);
    std::vector<float> v = StateValues(locked);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[8], 777.0f);
    EXPECT_EQ(fs::status(locked).permissions(), readOnly);
}

namespace {
std::string TextOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

TEST(EditWindow, WithVerboseTheEditorsLogReachesStandardError) {
    for (bool verbose : {true, false}) {
        SCOPED_TRACE(verbose);
        Session s;
        s.errors = s.dir / "errors.txt";
        ASSERT_TRUE(s.start({}, verbose));
        s.settle();
        s.edit->signal(SIGTERM);
        ASSERT_EQ(s.edit->wait(20s), 128 + SIGTERM);
        std::string errors = TextOf(s.errors);
        // The panel's own lines: loading, then the callback for the target's initial value.
        EXPECT_EQ(errors.find("awake from NIB....") != std::string::npos, verbose) << errors;
        EXPECT_EQ(errors.find("inValue=3200.000000") != std::string::npos, verbose) << errors;
    }
}

TEST(EditWindow, AValueOutsideItsRangeIsNotedAsProcessNotesIt) {
    Session s;
    s.errors = s.dir / "errors.txt";
    // Target's range is 500 to 10000 Hz; Width's 777 lies inside its own.
    ASSERT_TRUE(s.start({"--set", "Target=20000", "--set", "Width=777"}, false));
    s.edit->signal(SIGTERM);
    ASSERT_EQ(s.edit->wait(20s), 128 + SIGTERM);
    EXPECT_EQ(TextOf(s.errors), "hushwell: note: --set Target=20000 is outside its range 500 to "
                                "10000 Hz; passed on unchanged\n");
}

TEST(EditWindow, WithoutAUsableFontOneWarningSaysWhyTheTextIsBoxes) {
    Session s;
    s.errors = s.dir / "errors.txt";
    // A configuration that names no font folder: fontconfig finds no font at all.
    std::ofstream(s.dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    s.environment = {"FONTCONFIG_FILE=" + (s.dir / "fonts.conf").string()};
    ASSERT_TRUE(s.start({}, false));
    s.edit->signal(SIGTERM);
    ASSERT_EQ(s.edit->wait(20s), 128 + SIGTERM);
    // The panel draws many texts; the warning comes once.
    EXPECT_EQ(TextOf(s.errors), "hushwell: warning: no usable font found, so text is drawn as "
                                "boxes; install a font (fonts-dejavu-core, say)\n");
}

TEST(EditWindow, AnXServerThatGoesAwayStillLeavesTheStateSaved) {
    Session s;
    s.errors = s.dir / "errors.txt";
    fs::path saved = s.dir / "saved.plist";
    ASSERT_TRUE(s.start({"--set", "Width=777", "--save-state", saved.string()}));
    s.settle();
    s.x.stop();
    EXPECT_EQ(s.edit->wait(20s), 1);
    std::vector<float> v = StateValues(saved);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[8], 777.0f);
    EXPECT_NE(TextOf(s.errors).find("hushwell: lost the connection to the X server"),
              std::string::npos)
        << TextOf(s.errors);
}

// Without --scale the window follows GDK_SCALE, as GTK programs on the screen do; one it
// cannot take is noted on standard error and brought into 1 to 4, or left aside when it is
// not a number.
TEST(EditWindow, GdkScaleSetsTheScaleUnlessScaleIsGiven) {
    struct Case {
        std::string gdkScale;
        std::vector<std::string> args;
        std::string size, note;
    } cases[] = {
        {"2", {}, "1280x880", ""},
        {"1.5", {}, "960x660", ""},
        {"2", {"--scale", "1"}, "640x440", ""},
        {"", {}, "640x440", ""},
        {"two",
         {},
         "640x440",
         "hushwell: note: GDK_SCALE=two is not a number; the window is drawn at scale 1\n"},
        {"9",
         {},
         "2560x1760",
         "hushwell: note: GDK_SCALE=9 is outside 1 to 4; the window is drawn at scale 4\n"},
        {"0",
         {},
         "640x440",
         "hushwell: note: GDK_SCALE=0 is outside 1 to 4; the window is drawn at scale 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("GDK_SCALE=" + c.gdkScale);
        Session s("2600x1800x24");
        s.errors = s.dir / "errors.txt";
        s.environment = {"GDK_SCALE=" + c.gdkScale};
        ASSERT_TRUE(s.start(c.args, false));
        EXPECT_EQ(s.geometry(), c.size);
        s.edit->signal(SIGTERM);
        ASSERT_EQ(s.edit->wait(20s), 128 + SIGTERM);
        EXPECT_EQ(TextOf(s.errors), c.note);
    }
}

TEST(EditCommand, FailsBeforeAnyWindowOnWhatItCannotDo) {
    Session s;
    ASSERT_FALSE(s.x.display().empty()) << s.x.why();
    struct Case {
        std::vector<std::string> args;
        std::string display;
        int status;
        std::string says; // on standard error
    } cases[] = {
        {{"edit"}, ":65000", 1, "hushwell: cannot open the X display \":65000\""},
        {{"edit"}, "", 1, "hushwell: cannot open an X display: DISPLAY is not set"},
        {{"edit", "--set", "Bogus=3"}, s.x.display(), 2, "Bogus"},
        {{"edit", "--set", "0=1", "1=150"},
         s.x.display(),
         2,
         "hushwell: 1=150 follows --set 0=1, but each --set takes one PARAM=VALUE: give --set "
         "0=1 --set 1=150\n"},
        {{"edit", "--save-state", "/nonexistent/folder/state.plist"},
         s.x.display(),
         1,
         "/nonexistent/folder/"},
        {{"edit", "--state", (s.dir / "missing.plist").string()},
         s.x.display(),
         1,
         "missing.plist"},
        {{"edit", "--save-state", (s.dir / "locked.plist").string()},
         s.x.display(),
         1,
         "locked.plist: is read-only; use --force to replace it"},
        {{"edit", "--scale", "5"},
         s.x.display(),
         2,
         "hushwell: --scale 5: expected a number from 1 to 4\n"},
        {{"edit", "--scale", "0.5"}, s.x.display(), 2, "--scale 0.5: expected a number"},
        {{"edit", "--scale", "nan"}, s.x.display(), 2, "--scale nan: expected a number"},
        {{"edit", "--scale", "2x"}, s.x.display(), 2, "--scale 2x: expected a number"},
        {{"edit", "--scale", ""}, s.x.display(), 2, "--scale : expected a number"},
        // Sparse: refused by its size, unread.
        {{"edit", "--state", (s.dir / "huge.plist").string()},
         s.x.display(),
         1,
         "huge.plist: cannot read the saved state: larger than 16 MiB, the most it may hold"},
    };
    std::ofstream(s.dir / "locked.plist") << "an older state";
    fs::permissions(s.dir / "locked.plist", fs::perms::owner_read);
    std::ofstream(s.dir / "huge.plist").close();
    fs::resize_file(s.dir / "huge.plist", std::uintmax_t(3) << 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> argv{HW_TEST_HUSHWELL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        fs::path errors = s.dir / "errors.txt";
        Child child(argv, c.display, errors.string());
        std::vector<std::string> out = child.readUntilEnd(30s);
        EXPECT_EQ(child.wait(10s), c.status);
        for (const auto& line : out)
            EXPECT_EQ(line.rfind("ready", 0), std::string::npos) << line;
        EXPECT_NE(TextOf(errors).find(c.says), std::string::npos) << TextOf(errors);
    }
}

namespace {
// The stereo panel's layout (resources/StereoView.xml): 640 x 390, the graph view at
// (10, 130) and 620 x 215, so its plot starts 35 right and 20 above that and is 565 x 185.
constexpr int kStereoPanelHeight = 390;
constexpr double kPlotX = 10 + 35, kPlotY = 130 + 20, kPlotW = 565;
// The axis from its ends: log scale from 20 Hz at the plot's left edge to 20 kHz at its right.
double StereoFrequencyAt(double x) {
    return 20 * std::pow(1000.0, (x - kPlotX) / kPlotW);
}
int StereoColumnOf(double f) {
    return int(std::floor(kPlotX + kPlotW * std::log10(f / 20) / 3));
}
float Number(const std::string& text) {
    return text.empty() ? std::nanf("") : std::stof(text);
}
} // namespace

// `edit --effect stereo` opens the stereo view with the preset and --set applied; each edge
// of the band drags to the frequency under the pointer, one gesture per edge; the picture
// shows the edges at their frequencies; the Output button and the saved state carry the rest.
TEST(EditWindow, TheStereoViewDragsEachEdgeAndSavesTheBand) {
    Session s;
    s.panelHeight = kStereoPanelHeight;
    fs::path saved = s.dir / "stereo.plist";
    ASSERT_TRUE(s.start({"--effect", "stereo", "--preset", "Gentle", "--set", "Strength=40",
                         "--save-state", saved.string()}));
    s.settle();
    {
        Child name({"xdotool", "getwindowname", s.window}, s.x.display());
        EXPECT_EQ(name.readUntilEnd(10s), std::vector<std::string>{"hushwell Stereo"});
        name.wait(10s);
    }
    // Gentle's band, and the Strength set after it.
    EXPECT_EQ(LastValue(s.lines, 0), "150");
    EXPECT_EQ(LastValue(s.lines, 1), "7000");
    EXPECT_EQ(LastValue(s.lines, 2), "40");

    fs::path first = s.screenshot("stereo.png");
    Picture shot(first);
    ASSERT_NE(shot.pixels, nullptr);
    EXPECT_EQ(shot.pixels->width(), 640);
    EXPECT_EQ(shot.pixels->height(), kStereoPanelHeight);
    for (double f : {150.0, 7000.0}) {
        EXPECT_TRUE(IsRed(shot.at(StereoColumnOf(f), kPlotY + 120))) << f;
        EXPECT_FALSE(IsRed(shot.at(StereoColumnOf(f) - 3, kPlotY + 120))) << f;
    }

    const struct Drag {
        int id;
        double from, toX; // the edge's frequency, where the pointer lets go
    } drags[] = {{0, 150, kPlotX + 100}, {1, 7000, kPlotX + 520}};
    float values[2] = {};
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.id);
        s.dragAlong(StereoColumnOf(d.from), kPlotY + 90, d.toX, kPlotY + 90, 8);
        const std::string end = "end gesture " + std::to_string(d.id);
        std::vector<std::string> got = s.settle(Printed(end));
        EXPECT_EQ(Gestures(got),
                  (std::vector<std::string>{"begin gesture " + std::to_string(d.id), end}));
        const double expected = StereoFrequencyAt(Column(d.toX));
        values[d.id] = Number(LastValue(got, d.id));
        EXPECT_NEAR(values[d.id], expected, expected * 1e-6);
    }
    // The picture follows: the edges stand where the drags left them.
    Picture after(s.screenshot("after.png"));
    ASSERT_NE(after.pixels, nullptr);
    for (float f : values) {
        EXPECT_TRUE(IsRed(after.at(StereoColumnOf(f), kPlotY + 120))) << f;
        EXPECT_FALSE(IsRed(after.at(StereoColumnOf(f) + 3, kPlotY + 120))) << f;
    }

    // Output (420, 24, 154 x 28) to Isolate.
    s.moveTo(497, 38);
    EXPECT_EQ(s.xdotool({"click", "1"}), 0);
    EXPECT_EQ(LastValue(s.settle(Shows(5, "1")), 5), "1");

    std::string error;
    ASSERT_TRUE(HWWindowHost::requestClose(s.x.display(), std::stoul(s.window, nullptr, 16), error))
        << error;
    EXPECT_EQ(s.edit->wait(20s), 0);
    std::vector<float> v = StateValues(saved, HWFourCC(HW_STEREO_SUBTYPE), 6);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], values[0]);
    EXPECT_EQ(v[1], values[1]);
    EXPECT_EQ(v[2], 40.0f);
    EXPECT_EQ(v[3], 20.0f); // Gentle's Centre Width and Smoothing, untouched
    EXPECT_EQ(v[4], 70.0f);
    EXPECT_EQ(v[5], 1.0f);
}
