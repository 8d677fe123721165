// The inline display called as Ardour calls it: the queue_draw feature at instantiation,
// extension data for the render interface, render on a host thread of its own with the room
// the mixer strip has. The picture is read as the host reads it (premultiplied ARGB words,
// rows top down), on a frequency axis from 400 Hz to 16 kHz (logarithmic) and an intensity
// axis from 0 at the bottom to 100 % near the top.
#include "PortLayout.h"
#include "lv2_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

using namespace hwlv2test;

namespace {

constexpr std::uint32_t kIntensity = 1, kPhaseAdjust = 2, kTarget = 7, kWidth = 8;

struct Pixel {
    int r, g, b;
    // The band: light grey (the hill's white over the black ground or a grid line).
    bool band() const {
        return std::min({r, g, b}) >= 100 && std::max({r, g, b}) - std::min({r, g, b}) <= 40;
    }
    bool red() const { return r >= 200 && g <= 60 && b <= 60; }
};

// A copy of what render returned, with y counted up from the bottom row.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> words;
    Pixel at(int x, int y) const {
        std::uint32_t v = words.at(std::size_t(height - 1 - y) * std::size_t(width) + x);
        EXPECT_EQ(v >> 24, 0xffu) << "the picture is opaque, at " << x << "," << y;
        return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
    }
    // The highest pixel of the band or the target's marks in a column, or -1.
    int top(int x) const {
        for (int y = height - 1; y >= 0; --y)
            if (at(x, y).band() || at(x, y).red()) return y;
        return -1;
    }
};

// The position across of a frequency: 400 Hz at the left edge, 16 kHz at the right.
double X(double hz, int width) {
    return width * std::log(hz / 400) / std::log(16000.0 / 400);
}

struct Hosted {
    DisplayHost host;
    UridMap map;
    const LV2_Feature* features[3] = {&map.feature, &host.feature, nullptr};
    Instance plugin{48000, features};
    Stereo in = Noise(256, 5);

    Hosted() {
        plugin.connectControls();
        Descriptor()->activate(plugin.handle());
    }
    void run() { plugin.render(in, {256}); }
    // Render on a thread of the host's, as Ardour's GUI thread does.
    bool render(std::uint32_t w, std::uint32_t maxHeight, Picture& out) {
        const DisplayInterface* display = DisplayHost::Interface();
        if (!display) return false;
        DisplaySurface* surface = nullptr;
        std::thread gui([&] { surface = display->render(plugin.handle(), w, maxHeight); });
        gui.join();
        if (!surface) return false;
        EXPECT_NE(surface->data, nullptr);
        EXPECT_GE(surface->stride, 4 * surface->width);
        out.width = surface->width;
        out.height = surface->height;
        out.words.resize(std::size_t(out.width) * std::size_t(out.height));
        for (int row = 0; row < out.height; ++row)
            std::memcpy(&out.words[std::size_t(row) * std::size_t(out.width)],
                        surface->data + std::size_t(row) * std::size_t(surface->stride),
                        std::size_t(out.width) * 4);
        return true;
    }
};

} // namespace

TEST(Lv2InlineDisplay, TakesTheWidthOfferedAndHalfOfItAsHeightWithinTheRoomAndTheLimits) {
    Hosted h;
    ASSERT_TRUE(h.plugin);
    ASSERT_NE(DisplayHost::Interface(), nullptr);
    struct Case {
        std::uint32_t w, maxHeight;
        int width, height; // 0: no picture
    } const cases[] = {
        {160, 200, 160, 80},     {160, 40, 160, 40}, {101, 100, 101, 51}, {1, 1, 1, 1},
        {4000, 4000, 1024, 512}, {0, 50, 0, 0},      {100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Picture p;
        const bool drawn = h.render(c.w, c.maxHeight, p);
        EXPECT_EQ(drawn, c.width > 0) << c.w << "x" << c.maxHeight;
        if (!drawn) continue;
        EXPECT_EQ(p.width, c.width) << c.w << "x" << c.maxHeight;
        EXPECT_EQ(p.height, c.height) << c.w << "x" << c.maxHeight;
    }
}

// Each setting is run and then drawn at 200 x 100: the hill covers the band's edges
// (Target -/+ Width / 2, the lower one pinned at the left edge when it falls below 400 Hz) at
// the bottom and nothing beyond them, peaks at the intensity, and the target's red bar stands
// at the target.
TEST(Lv2InlineDisplay, TheBandSitsWhereTheParametersPutItAndFollowsThem) {
    Hosted h;
    struct Case {
        float target, width, intensity;
    } const cases[] = {
        {1600, 1200, 50}, {6400, 4000, 90}, {3200, 5200, 95}, {700, 1000, 25}, {2500, 400, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << " width " << c.width
                                        << " intensity " << c.intensity);
        h.plugin.set({{kTarget, c.target}, {kWidth, c.width}, {kIntensity, c.intensity}});
        h.run();
        Picture p;
        ASSERT_TRUE(h.render(200, 100, p));
        ASSERT_EQ(p.width, 200);
        ASSERT_EQ(p.height, 100);
        const double xt = X(c.target, 200);
        const double xl = c.target - c.width / 2 > 400 ? X(c.target - c.width / 2, 200) : 0;
        const double xu = X(c.target + c.width / 2, 200);
        const int bottom = 2;
        for (int x = int(std::ceil(xl)) + 3; x <= int(std::floor(xu)) - 3; ++x) {
            if (std::abs(x - xt) > 3) {
                EXPECT_TRUE(p.at(x, bottom).band()) << "inside, x " << x;
            }
        }
        for (int x = 0; x < 200; ++x) {
            if (x < xl - 3 || x > xu + 3) {
                EXPECT_FALSE(p.at(x, bottom).band()) << "outside, x " << x;
            }
        }
        // The highest point drawn is the target's, as high as the intensity puts it.
        const double peak = c.intensity / 100 * 100;
        int highest = 0;
        for (int x = 1; x < 200; ++x)
            if (p.top(x) > p.top(highest)) highest = x;
        EXPECT_NEAR(highest, xt, 3);
        EXPECT_NEAR(p.top(highest), peak, 4);
        const int bar = int(std::round(xt));
        EXPECT_TRUE(p.at(bar, bottom).red());
        EXPECT_TRUE(p.at(bar, int(peak / 2)).red());
        EXPECT_FALSE(p.at(bar, std::min(int(peak) + 5, 99)).red());
    }
}

// One request for each run in which a value the picture shows (as the component holds it)
// changed, and none otherwise.
TEST(Lv2InlineDisplay, RunAsksForARedrawOnlyWhenADrawnValueChanged) {
    Hosted h;
    auto requestsAfterRun = [&] {
        h.run();
        return h.host.requests.load();
    };
    EXPECT_EQ(requestsAfterRun(), 0); // the ports' defaults are the values it started with
    EXPECT_EQ(requestsAfterRun(), 0);
    h.plugin.set({{kTarget, 2500}});
    EXPECT_EQ(requestsAfterRun(), 1);
    EXPECT_EQ(requestsAfterRun(), 1);
    h.plugin.set({{kPhaseAdjust, 0.05f}}); // not drawn
    EXPECT_EQ(requestsAfterRun(), 1);
    h.plugin.set({{kWidth, 3000}, {kIntensity, 40}}); // two in one run: one request
    EXPECT_EQ(requestsAfterRun(), 2);
    h.plugin.set({{kTarget, std::nanf("")}}); // refused: the target in use stays
    EXPECT_EQ(requestsAfterRun(), 2);
    h.plugin.set({{kTarget, 2500}}); // the port back at the value in use
    EXPECT_EQ(requestsAfterRun(), 2);
}

TEST(Lv2InlineDisplay, AHostWithoutTheFeatureStillGetsPictures) {
    Instance plugin(44100);
    plugin.connectControls();
    Descriptor()->activate(plugin.handle());
    plugin.render(Noise(64, 1), {64});
    DisplaySurface* s = DisplayHost::Interface()->render(plugin.handle(), 120, 80);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 120);
    EXPECT_EQ(s->height, 60);
}
