// Where ink lies on real pixels, for drawing tests: the dark pixels of a region, their bounds
// and the rows they fill.
#pragma once
#include <AppKit/HWCairoContext.h>
#include <algorithm>
#include <vector>

namespace hwtest {

// Dark: opaque and below `below` in every channel. The default, 100, takes the cores of black
// strokes and none of the greys of frames, bevels and fills; the edges of thin strokes (the
// stem of a "1" between two pixel columns) want a higher limit on a white ground.
inline bool IsDark(HWPixel p, int below = 100) {
    return p.a == 255 && p.r < below && p.g < below && p.b < below;
}

struct Ink {
    int count = 0;
    // Columns and rows (unflipped, y up) of the outermost dark pixels, inclusive.
    int left = 0, right = -1, bottom = 0, top = -1;
    std::vector<int> rows; // the rows that hold ink, upward
    int height() const { return top - bottom + 1; }
    // True when the rows with ink run without a gap: one line of text, not two.
    bool oneBand() const { return !rows.empty() && int(rows.size()) == height(); }
};

inline Ink InkIn(const HWCairoContext& picture, NSRect r, int below = 100) {
    Ink ink;
    for (int y = int(NSMinY(r)); y < int(NSMaxY(r)); ++y) {
        bool any = false;
        for (int x = int(NSMinX(r)); x < int(NSMaxX(r)); ++x) {
            if (!IsDark(picture.pixelAt(x, y), below)) continue;
            if (ink.count++ == 0) ink.left = ink.right = x, ink.bottom = y;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = y;
            any = true;
        }
        if (any) ink.rows.push_back(y);
    }
    return ink;
}

} // namespace hwtest
