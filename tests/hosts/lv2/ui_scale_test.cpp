// The editor UI embedded in a host's window at the host's ui:scaleFactor, instantiated as a
// host does, with the options and resize features: it asks the host for the panel's size in
// pixels at that scale, draws at that resolution (checked pixel by pixel on a screenshot),
// and a drag of the crosshair in pixels writes the values of the same point in panel units.
// A factor the window cannot take is noted and brought into 1 to 4, or left aside.
#include "PortLayout.h"
#include "loaded_ui.h"
#include "lv2_harness.h"
#include "scaled_panel.h"
#include "x_session.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>
// After the test framework: Xlib's macros (None, Bool) would rename what it declares.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A host's side of one UI: its features, what the UI asked of them, the UI's entry points.
struct Host {
    hwlv2test::UridMap urids;
    float factor = 1;
    LV2_Options_Option options[2] = {};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2UI_Resize resize{this, &Host::Resize};
    LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    LV2_Feature parentFeature{LV2_UI__parent, nullptr};
    std::vector<std::pair<int, int>> sizes; // every ui_resize call
    std::map<uint32_t, float> written;      // the last value the UI wrote to each port

    hwlv2test::LoadedUi u;
    unsigned long widget = 0;

    static int Resize(LV2UI_Feature_Handle h, int w, int hh) {
        static_cast<Host*>(h)->sizes.push_back({w, hh});
        return 0;
    }
    static void Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        if (format == 0 && size == sizeof(float))
            static_cast<Host*>(c)->written[port] = *static_cast<const float*>(buffer);
    }
    // Instantiates the UI in the parent window with the scale factor offered.
    bool open(unsigned long parent, float scaleFactor) {
        factor = scaleFactor;
        options[0] = {LV2_OPTIONS_INSTANCE,   0,      urids(LV2_UI__scaleFactor), sizeof factor,
                      urids(LV2_ATOM__Float), &factor};
        parentFeature.data = reinterpret_cast<void*>(parent);
        const LV2_Feature* features[] = {&urids.feature, &optionsFeature, &resizeFeature,
                                         &parentFeature, nullptr};
        if (!u.load()) return false;
        LV2UI_Widget w = nullptr;
        u.ui = u.d->instantiate(u.d, hwlv2::kPluginURI, hwlv2test::BundlePath().c_str(),
                                &Host::Write, this, &w, features);
        widget = reinterpret_cast<unsigned long>(w);
        return u.ui && widget;
    }
};

// The host's own top-level window, large enough for the panel at twice its size.
struct HostWindow {
    Display* display = nullptr;
    Window window = 0;
    explicit HostWindow(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (!display) return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1400, 1000, 0, 0,
                                     0xffffff);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~HostWindow() {
        if (!display) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
};

struct Scratch {
    fs::path dir;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "hwscale-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

} // namespace

TEST(Lv2UiScale, AtTheHostsScaleFactorThePanelAsksForItsPixelsAndDrawsAtThatResolution) {
    for (float factor : {2.0f, 1.5f}) {
        SCOPED_TRACE(factor);
        hwtest::XServer x("2600x1800x24");
        ASSERT_FALSE(x.display().empty()) << x.why();
        HostWindow parent(x.display());
        ASSERT_NE(parent.display, nullptr);
        ASSERT_EQ(setenv("DISPLAY", x.display().c_str(), 1), 0);
        Host host;
        ASSERT_TRUE(host.open(parent.window, factor));
        const int w = int(640 * factor), h = int(440 * factor);
        EXPECT_EQ(host.sizes, (std::vector<std::pair<int, int>>{{w, h}}));

        // The screenshot, once a frame has been shown: retaken until it has the red dot.
        Scratch scratch;
        const std::string png = (scratch.dir / "panel.png").string();
        std::vector<std::string> faults;
        const bool drawn = host.u.pumpUntil([&] {
            if (hwtest::Run({"import", "-window", std::to_string(host.widget), png}, x.display()) !=
                0)
                return false;
            hwtest::Screenshot shot(png);
            faults = hwtest::ScaledPanelFaults(shot, factor);
            return faults.empty();
        });
        EXPECT_TRUE(drawn);
        for (const std::string& fault : faults)
            ADD_FAILURE() << fault;

        // From the crosshair (384, 374: its centre is at 384, 375) about one octave to the
        // right, to 498, 374, in pixels of the window: points that are whole pixels at both
        // scales.
        auto pointer = [&](std::vector<std::string> args) {
            args.insert(args.begin(),
                        {"xdotool", "mousemove", "--window", std::to_string(host.widget)});
            return hwtest::Run(args, x.display());
        };
        const std::string row = std::to_string(int(h - 374 * factor));
        ASSERT_EQ(pointer({std::to_string(int(384 * factor)), row, "mousedown", "1"}), 0);
        const uint32_t target = hwlv2::ControlPort(7), intensity = hwlv2::ControlPort(1);
        for (int step = 1; step <= 3; ++step) {
            const float before = host.written[target];
            ASSERT_EQ(pointer({std::to_string(int((384 + 30 * step) * factor)), row}), 0);
            ASSERT_TRUE(host.u.pumpUntil([&] { return host.written[target] > before; }))
                << "step " << step;
        }
        ASSERT_EQ(pointer({std::to_string(int(498 * factor)), row, "mouseup", "1"}), 0);
        // The graph's rules in its own units (it stands at 10, 190 of the panel).
        const float hz = float(400 * std::exp2((498 - 10 - 35 - 0.5) / 113.0));
        const float percent = float((374 - 190 - 19) / 1.75);
        EXPECT_TRUE(host.u.pumpUntil([&] { return host.written[target] == hz; }))
            << host.written[target] << " for " << hz;
        EXPECT_EQ(host.written[intensity], percent);
    }
}

TEST(Lv2UiScale, AFactorTheWindowCannotTakeIsNotedAndBroughtIntoOneToFour) {
    hwtest::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    HostWindow parent(x.display());
    ASSERT_NE(parent.display, nullptr);
    ASSERT_EQ(setenv("DISPLAY", x.display().c_str(), 1), 0);
    struct Case {
        float factor;
        std::pair<int, int> size;
        std::string note;
    } cases[] = {
        {1, {640, 440}, ""},
        {8,
         {2560, 1760},
         "hushwell UI: the host's scale factor is outside 1 to 4: 8; drawing at 4\n"},
        {0.5f,
         {640, 440},
         "hushwell UI: the host's scale factor is outside 1 to 4: 0.5; drawing at 1\n"},
        {0, {640, 440}, "hushwell UI: ignored the host's scale factor 0; drawing at 1\n"},
        {std::numeric_limits<float>::quiet_NaN(),
         {640, 440},
         "hushwell UI: ignored the host's scale factor nan; drawing at 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        testing::internal::CaptureStderr();
        {
            Host host;
            EXPECT_TRUE(host.open(parent.window, c.factor));
            EXPECT_EQ(host.sizes, (std::vector<std::pair<int, int>>{c.size}));
        }
        // The panel's own log may come between.
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.note.empty())
            EXPECT_EQ(said.find("scale factor"), std::string::npos) << said;
        else
            EXPECT_NE(said.find(c.note), std::string::npos) << said;
    }
}
