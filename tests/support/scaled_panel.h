// The editor panel photographed at a scale: what shows that it was drawn at the screen's own
// resolution, neither a 640 x 440 stamp nor a 1x picture blown up. Read from a PNG with Cairo
// alone, so that a test of the plug-in's window loads nothing of the platform the UI carries.
// The panel holds its initial values (Target 3200 Hz, Intensity 95 %).
#pragma once
#include <cairo.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace hwtest {

class Screenshot {
public:
    explicit Screenshot(const std::string& png)
        : mSurface(cairo_image_surface_create_from_png(png.c_str())) {}
    ~Screenshot() { cairo_surface_destroy(mSurface); }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;
    bool ok() const { return cairo_surface_status(mSurface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return ok() ? cairo_image_surface_get_width(mSurface) : 0; }
    int height() const { return ok() ? cairo_image_surface_get_height(mSurface) : 0; }
    struct Rgb {
        int r, g, b;
        int darkest() const { return std::min({r, g, b}); }
        int brightest() const { return std::max({r, g, b}); }
    };
    // The pixel in column x, row y (rows down from the top); black outside.
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return {0, 0, 0};
        const unsigned char* row = cairo_image_surface_get_data(mSurface) +
                                   std::ptrdiff_t(y) * cairo_image_surface_get_stride(mSurface);
        const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
        return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    }

private:
    cairo_surface_t* mSurface;
};

namespace scaled_panel {
constexpr double kWidth = 640, kHeight = 440;
// The crosshair at 3200 Hz and 95 %, its red dot 6 units across (resources/CocoaView.xml and
// the graph's geometry: the graph frame starts at 45, 210 and is 565 x 175).
constexpr double kDotX = 384, kDotY = 375;
// A one-unit intensity line (50 %) and grid line (800 Hz), where only black lies around them.
constexpr double kLineY = 297, kLineAtX = 545;
constexpr double kGridX = 158, kGridAtY = 340;
// The "Target" label, black on white, 12 units high.
constexpr double kLabelX = 20, kLabelY = 161, kLabelW = 76, kLabelH = 20;
} // namespace scaled_panel

// What is wrong with the screenshot of the panel at this scale; nothing when it is right.
inline std::vector<std::string> ScaledPanelFaults(const Screenshot& shot, double scale) {
    using namespace scaled_panel;
    std::vector<std::string> faults;
    const auto fault = [&](const std::string& what) { faults.push_back(what); };
    const int w = int(std::ceil(kWidth * scale)), h = int(std::ceil(kHeight * scale));
    if (shot.width() != w || shot.height() != h) {
        fault("the window is " + std::to_string(shot.width()) + "x" +
              std::to_string(shot.height()) + ", not " + std::to_string(w) + "x" +
              std::to_string(h));
        return faults;
    }
    // Panel units (y up) to the pixel whose corner is there.
    const auto column = [&](double x) { return int(std::floor(x * scale)); };
    const auto row = [&](double y) { return h - 1 - int(std::floor(y * scale)); };

    // The dot (3 units in radius): every pixel that lies inside it whole is red.
    const double inside = 3 - 0.75 / scale;
    int red = 0, inDot = 0;
    for (int y = row(kDotY + 3); y <= row(kDotY - 3); ++y)
        for (int x = column(kDotX - 3); x <= column(kDotX + 3); ++x) {
            const double dx = (x + 0.5) / scale - kDotX, dy = (h - y - 0.5) / scale - kDotY;
            if (dx * dx + dy * dy > inside * inside) continue;
            ++inDot;
            const Screenshot::Rgb p = shot.at(x, y);
            red += p.r == 255 && p.g == 0 && p.b == 0;
        }
    if (red != inDot || inDot < int(3.1 * inside * inside * scale * scale * 0.8))
        fault("the red dot has " + std::to_string(red) + " red pixels of " + std::to_string(inDot));

    // A one-unit line covers `scale` pixels across, and only as many: ink summed across it as
    // a share of the line's full colour; at a whole scale, that many pixels at full colour.
    const auto across = [&](const char* name, std::vector<double> shares) {
        double sum = 0;
        int full = 0;
        for (double s : shares)
            sum += s, full += s > 0.97;
        if (std::fabs(sum - scale) > 0.15 || (scale == std::floor(scale) && full != int(scale)))
            fault(std::string(name) + " covers " + std::to_string(sum) + " pixels (" +
                  std::to_string(full) + " full) across, not " + std::to_string(scale));
    };
    std::vector<double> shares;
    for (int y = row(kLineY + 3); y <= row(kLineY - 2); ++y)
        shares.push_back(shot.at(column(kLineAtX), y).g / 127.5);
    across("the 50 % line", shares);
    shares.clear();
    for (int x = column(kGridX - 2); x <= column(kGridX + 3); ++x)
        shares.push_back(shot.at(x, row(kGridAtY)).r / 242.25);
    across("the 800 Hz line", shares);

    // Text drawn at the resolution, not blown up: the stem of the label's T is black in full
    // for as many rows as its height wants, and each of its edges passes from black to white
    // through at most one grey pixel (a picture blown up has two or more).
    const int left = column(kLabelX), right = column(kLabelX + kLabelW);
    const int top = row(kLabelY + kLabelH), bottom = row(kLabelY);
    const auto black = [&](int x, int y) { return shot.at(x, y).brightest() < 60; };
    const auto white = [&](int x, int y) { return shot.at(x, y).darkest() >= 200; };
    int stem = -1, longest = 0;
    for (int x = left; x < right && x < left + int(12 * scale); ++x) {
        int run = 0;
        for (int y = top; y <= bottom; ++y) {
            run = black(x, y) ? run + 1 : 0;
            if (run > longest) longest = run, stem = x;
        }
    }
    if (longest < int(6 * scale)) {
        fault("the T's stem is black for " + std::to_string(longest) + " rows");
        return faults;
    }
    int lowest = bottom;
    while (lowest > top && !black(stem, lowest))
        --lowest;
    for (int y = lowest - longest / 2; y <= lowest; ++y) {
        int l = stem, r = stem;
        while (black(l - 1, y))
            --l;
        while (black(r + 1, y))
            ++r;
        int greyLeft = 0, greyRight = 0;
        while (greyLeft < 4 && !white(l - 1 - greyLeft, y))
            ++greyLeft;
        while (greyRight < 4 && !white(r + 1 + greyRight, y))
            ++greyRight;
        if (greyLeft > 1 || greyRight > 1)
            fault("the T's stem is blurred in row " + std::to_string(y) + ": " +
                  std::to_string(greyLeft) + " and " + std::to_string(greyRight) +
                  " grey pixels at its edges");
    }
    return faults;
}

} // namespace hwtest
