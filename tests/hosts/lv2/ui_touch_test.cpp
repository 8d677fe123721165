// The editor UI in a window of its own on a private X server, instantiated as a host does,
// with a touch feature and a write function that record what they are given: dragging the
// crosshair one octave to the right touches Target, Intensity and Width (the graph's one
// gesture), writes the new Target between the touches and releases all three after the
// writes. The UI never changes the process's X error handler, which belongs to the host.
#include "PortLayout.h"
#include "loaded_ui.h"
#include "lv2_harness.h"
#include "x_error_handler_watch.h"
#include "x_session.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One line per call, in the order the UI made them.
struct Recorder {
    std::vector<std::string> calls;
    std::map<uint32_t, float> last;
    static void Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        auto* r = static_cast<Recorder*>(c);
        if (format != 0 || size != sizeof(float)) {
            r->calls.push_back("write " + std::to_string(port) + " (not a float)");
            return;
        }
        r->calls.push_back("write " + std::to_string(port));
        r->last[port] = *static_cast<const float*>(buffer);
    }
    static void Touch(LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
        static_cast<Recorder*>(h)->calls.push_back((grabbed ? "touch " : "release ") +
                                                   std::to_string(port));
    }
};

// The pure red of the target line and the crosshair's centre dot in a picture of the window.
struct Crosshair {
    int x = -1, y = -1;
};
Crosshair FindCrosshair(const std::string& png) {
    Crosshair c;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return c;
    }
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    auto red = [&](int x, int y) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
        return (p & 0xffffff) == 0xff0000;
    };
    std::vector<int> columns(w), rows(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (red(x, y)) ++columns[x], ++rows[y];
    int best = 0;
    for (int x = 0; x < w; ++x)
        if (columns[x] > best) best = columns[x], c.x = x;
    // The line is two pixels wide; the dot is wider.
    long sum = 0, count = 0;
    for (int y = 0; y < h; ++y)
        if (rows[y] > 2) sum += y, ++count;
    if (count) c.y = int(sum / count);
    cairo_surface_destroy(s);
    return c;
}

} // namespace

TEST(Lv2UiWindow, ADragOfTheCrosshairIsOneTouchOfTargetIntensityAndWidthAroundItsWrites) {
    hwtest::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    ASSERT_EQ(setenv("DISPLAY", x.display().c_str(), 1), 0);
    hwtest::XErrorSentinel sentinel;
    const int changes = hwtest::XErrorHandlerChanges();

    hwlv2test::LoadedUi u;
    ASSERT_TRUE(u.load());
    ASSERT_NE(u.show, nullptr);

    Recorder record;
    LV2UI_Touch touch{&record, &Recorder::Touch};
    const LV2_Feature touchFeature{LV2_UI__touch, &touch};
    const LV2_Feature* features[] = {&touchFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    u.ui = u.d->instantiate(u.d, hwlv2::kPluginURI, hwlv2test::BundlePath().c_str(),
                            &Recorder::Write, &record, &widget, features);
    ASSERT_NE(u.ui, nullptr);
    // Target (parameter 7) at 1600 Hz from the host, an octave line of the graph.
    const uint32_t target = hwlv2::ControlPort(7), intensity = hwlv2::ControlPort(1),
                   width = hwlv2::ControlPort(8);
    const float hz = 1600;
    u.d->port_event(u.ui, target, sizeof hz, 0, &hz);
    ASSERT_EQ(u.show->show(u.ui), 0);

    hwtest::Child search({"xdotool", "search", "--sync", "--name", "^hushwell$"}, x.display());
    std::optional<std::string> id;
    ASSERT_TRUE(u.pumpUntil([&] { return (id = search.readLine(10ms)).has_value(); }));
    std::string tmpl = (fs::temp_directory_path() / "hwtouch-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string png = tmpl + "/panel.png";
    Crosshair before;
    ASSERT_TRUE(u.pumpUntil([&] {
        if (hwtest::Run({"import", "-window", *id, png}, x.display()) != 0) return false;
        before = FindCrosshair(png);
        return before.x >= 0 && before.y >= 0;
    })) << "no crosshair in "
        << png;
    EXPECT_TRUE(record.calls.empty()) << record.calls.front(); // the host's own value

    // Press on the crosshair, move right in steps, release: one drag. Each step waits for the
    // write it brings and the frame after it, so the crosshair follows the pointer however
    // slowly the machine runs the UI.
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"xdotool", "mousemove", "--window", *id});
        return hwtest::Run(args, x.display());
    };
    auto count = [&](const std::string& call) {
        return std::count(record.calls.begin(), record.calls.end(), call);
    };
    const std::string writeTarget = "write " + std::to_string(target);
    ASSERT_EQ(xdotool({std::to_string(before.x), std::to_string(before.y), "mousedown", "1"}), 0);
    for (int dx = 10; dx <= 60; dx += 10) {
        const auto writes = count(writeTarget);
        ASSERT_EQ(xdotool({std::to_string(before.x + dx), std::to_string(before.y)}), 0);
        ASSERT_TRUE(u.pumpUntil([&] { return count(writeTarget) > writes; })) << "step " << dx;
        // The crosshair takes the pointer only where it was last drawn: pumped for a few
        // display refreshes, the window has shown the frame that moved it.
        const auto wrote = std::chrono::steady_clock::now();
        u.pumpUntil([&] { return std::chrono::steady_clock::now() - wrote > 60ms; });
    }
    ASSERT_EQ(xdotool({std::to_string(before.x + 60), std::to_string(before.y), "mouseup", "1"}),
              0);
    ASSERT_TRUE(u.pumpUntil([&] { return count("release " + std::to_string(width)) == 1; }));
    u.pumpUntil([] { return false; }, 1s); // anything late would show here

    const std::vector<std::string> grabs = {"touch " + std::to_string(target),
                                            "touch " + std::to_string(intensity),
                                            "touch " + std::to_string(width)};
    const std::vector<std::string> releases = {"release " + std::to_string(target),
                                               "release " + std::to_string(intensity),
                                               "release " + std::to_string(width)};
    std::string all;
    for (auto& c : record.calls)
        all += c + "; ";
    ASSERT_GE(record.calls.size(), 7u) << all;
    EXPECT_EQ(std::vector<std::string>(record.calls.begin(), record.calls.begin() + 3), grabs)
        << all;
    EXPECT_EQ(std::vector<std::string>(record.calls.end() - 3, record.calls.end()), releases)
        << all;
    // Between them only writes, the new Target among them: higher, since the drag went right.
    for (auto c = record.calls.begin() + 3; c != record.calls.end() - 3; ++c)
        EXPECT_EQ(c->rfind("write ", 0), 0u) << all;
    EXPECT_GE(count("write " + std::to_string(target)), 1) << all;
    EXPECT_GT(record.last[target], hz);

    u.d->cleanup(u.ui);
    u.ui = nullptr;
    EXPECT_EQ(hwtest::XErrorHandlerChanges(), changes);
    EXPECT_EQ(sentinel.errors(), 0);
    EXPECT_TRUE(sentinel.inPlace());
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}

// The stereo plug-in's UI is the stereo panel: the low edge of its band dragged on the graph is
// one touch of Low Frequency around writes of it, the last one the frequency under the pointer
// on the graph's log axis (20 Hz to 20 kHz across the plot, which starts 45 units in and is 565
// wide; the window is at one pixel per unit, 390 high, the plot's bottom 150 up).
TEST(Lv2UiWindow, TheStereoPanelsLowEdgeDragIsOneTouchOfLowFrequency) {
    hwtest::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.why();
    ASSERT_EQ(setenv("DISPLAY", x.display().c_str(), 1), 0);

    hwlv2test::LoadedUi u;
    ASSERT_TRUE(u.load(hwlv2::kStereoEffect));
    ASSERT_STREQ(u.d->URI, hwlv2::kStereoUiURI);
    Recorder record;
    LV2UI_Touch touch{&record, &Recorder::Touch};
    const LV2_Feature touchFeature{LV2_UI__touch, &touch};
    const LV2_Feature* features[] = {&touchFeature, nullptr};
    LV2UI_Widget widget = nullptr;
    u.ui = u.d->instantiate(u.d, hwlv2::kStereoPluginURI, hwlv2test::BundlePath().c_str(),
                            &Recorder::Write, &record, &widget, features);
    ASSERT_NE(u.ui, nullptr);
    const uint32_t low = hwlv2::ControlPort(0), high = hwlv2::ControlPort(1);
    const float from = 200;
    u.d->port_event(u.ui, low, sizeof from, 0, &from);
    ASSERT_EQ(u.show->show(u.ui), 0);

    hwtest::Child search({"xdotool", "search", "--sync", "--name", "^hushwell Stereo$"},
                         x.display());
    std::optional<std::string> id;
    ASSERT_TRUE(u.pumpUntil([&] { return (id = search.readLine(10ms)).has_value(); }));
    auto column = [](double f) { return int(std::floor(45 + 565 * std::log10(f / 20) / 3)); };
    const int edge = column(from), row = 390 - 250;
    std::string tmpl = (fs::temp_directory_path() / "hwtouch-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string png = tmpl + "/stereo.png";
    // Shown once the host's value is drawn: the edge's red column where 200 Hz stands.
    ASSERT_TRUE(u.pumpUntil([&] {
        if (hwtest::Run({"import", "-window", *id, png}, x.display()) != 0) return false;
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        bool red = false;
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            const unsigned char* data = cairo_image_surface_get_data(s);
            const uint32_t p = *reinterpret_cast<const uint32_t*>(
                data + row * cairo_image_surface_get_stride(s) + 4 * edge);
            red = (p & 0xffffff) == 0xff0000;
        }
        cairo_surface_destroy(s);
        return red;
    })) << "no edge in "
        << png;
    EXPECT_TRUE(record.calls.empty()) << record.calls.front();

    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"xdotool", "mousemove", "--window", *id});
        return hwtest::Run(args, x.display());
    };
    const std::string writeLow = "write " + std::to_string(low);
    auto count = [&](const std::string& call) {
        return std::count(record.calls.begin(), record.calls.end(), call);
    };
    ASSERT_EQ(xdotool({std::to_string(edge), std::to_string(row), "mousedown", "1"}), 0);
    for (int dx = 20; dx <= 80; dx += 20) {
        const auto writes = count(writeLow);
        ASSERT_EQ(xdotool({std::to_string(edge + dx), std::to_string(row)}), 0);
        ASSERT_TRUE(u.pumpUntil([&] { return count(writeLow) > writes; })) << "step " << dx;
    }
    ASSERT_EQ(xdotool({std::to_string(edge + 80), std::to_string(row), "mouseup", "1"}), 0);
    ASSERT_TRUE(u.pumpUntil([&] { return count("release " + std::to_string(low)) == 1; }));
    u.pumpUntil([] { return false; }, 1s);

    std::string all;
    for (auto& c : record.calls)
        all += c + "; ";
    ASSERT_GE(record.calls.size(), 3u) << all;
    EXPECT_EQ(record.calls.front(), "touch " + std::to_string(low)) << all;
    EXPECT_EQ(record.calls.back(), "release " + std::to_string(low)) << all;
    for (auto c = record.calls.begin() + 1; c != record.calls.end() - 1; ++c)
        EXPECT_EQ(*c, writeLow) << all;
    EXPECT_EQ(count("write " + std::to_string(high)), 0) << all;
    const double expected = 20 * std::pow(1000.0, (edge + 80 - 45) / 565.0);
    EXPECT_NEAR(record.last[low], expected, expected * 1e-6);

    u.d->cleanup(u.ui);
    u.ui = nullptr;
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}
