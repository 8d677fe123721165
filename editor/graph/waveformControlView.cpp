// The graph view: geometry, cached background, overlay passes and pointer handling.
#include "waveformControlView.h"
#include "hushwell_Identity.h"
#include <algorithm>
#include <cmath>
#include <cstring>

const char* const kGraphViewDataChangedNotification = "waveformViewDesignDataChangedNotification";
const char* const kGraphViewBeginGestureNotification = "waveformViewDesignBeginGestureNotification";
const char* const kGraphViewEndGestureNotification = "waveformViewDesignEndGestureNotification";

namespace {
constexpr double kLeftMargin = 35, kBottomMargin = 20, kRightMargin = 20, kTopMargin = 10;
constexpr double kLowestFrequency = 400;
constexpr double kOctaves = 5;
// The active area ends at 16025 Hz, not 16000: 5.32 octaves above 400 Hz, past the frame's
// 12800 Hz edge, where the pointer and the frequency setter stop the target.
constexpr double kActiveEndFrequency = 16025;
constexpr float kLowestTarget = 400, kHighestTarget = 16025;
// A dragged handle gives a width inside the range of the Width parameter.
constexpr double kNarrowestWidth = 20, kWidestWidth = 12000;
const char* const kComponentIdentifier = HW_BUNDLE_IDENTIFIER;

std::unique_ptr<NSDictionary> axisAttributes(NSTextAlignment alignment) {
    auto d = std::make_unique<NSDictionary>();
    d->setObject(NSFont::systemFontOfSize(9), NSFontAttributeName);
    NSMutableParagraphStyle style(NSParagraphStyle::defaultParagraphStyle());
    style.setAlignment(alignment);
    d->setObject(style, NSParagraphStyleAttributeName);
    d->setObject(NSColor::colorWithDeviceWhite(0.8, 1.0), NSForegroundColorAttributeName);
    return d;
}

// What an overlay pass leaves for the next: the target and handles as drawn and every hit
// rectangle. Compared bit for bit (it has no padding), so that a position that is not a
// number compares equal to itself.
struct PassResult {
    NSPoint target;
    float lower, upper;
    NSRect rects[4];
};
static_assert(sizeof(PassResult) == sizeof(NSPoint) + 2 * sizeof(float) + 4 * sizeof(NSRect));

// Keeps drawing directed into a picture for exactly as long as the build runs.
struct FocusLock {
    NSImage& image;
    explicit FocusLock(NSImage& i) : image(i) { image.lockFocus(); }
    ~FocusLock() { image.unlockFocus(); }
};
} // namespace

double logValueForNumber(double number, double base) {
    return std::log(number) / std::log(base);
}

double valueAtGridIndex(double index) {
    return kLowestFrequency * std::pow(2.0, index);
}

waveformControlView::waveformControlView(NSRect frame) : NSView(frame) {
    NSLog("waveformView....initWithFrame");
    boxGraphicSize = 30;
    levelGraphicSize = 17;
    mGraphFrame =
        NSMakeRect(kLeftMargin, kBottomMargin, frame.size.width - kLeftMargin - kRightMargin,
                   frame.size.height - kBottomMargin - kTopMargin);
    mDBAxisStringAttributes = axisAttributes(NSTextAlignmentRight);
    mFreqAxisStringAttributes = axisAttributes(NSTextAlignmentCenter);
    mEditPoint = NSZeroPoint;
    mActiveWidth =
        float(locationForFrequencyValue(kActiveEndFrequency) - mGraphFrame.origin.x - 0.5);
    setPostsFrameChangedNotifications(true);
}

waveformControlView::~waveformControlView() = default;

double waveformControlView::locationForFrequencyValue(double frequency) const {
    double octaveWidth = mGraphFrame.size.width / kOctaves;
    double octaves = logValueForNumber(frequency / kLowestFrequency, 2);
    // Whole pixel plus a half: one-unit lines stroked here cover exactly one pixel column.
    return std::floor(octaves * octaveWidth + mGraphFrame.origin.x) + 0.5;
}

double waveformControlView::freqValueForLocation(float x) const {
    return valueAtGridIndex((double(x) - mGraphFrame.origin.x - 0.5) /
                            (mGraphFrame.size.width / kOctaves));
}

double waveformControlView::locationForIntensityValue(float intensity) const {
    return double(intensity) * (mGraphFrame.size.height / 100) + (mGraphFrame.origin.y - 1);
}

double waveformControlView::intensityValueForLocation(float y) const {
    return (double(y) - (mGraphFrame.origin.y - 1)) / (mGraphFrame.size.height / 100);
}

std::string waveformControlView::stringForValue(double value) {
    double v = value;
    if (v >= 1000) v = v / 1000;
    // Truncation to hundredths comes before the rounding of the format: 1299 reads "1.3".
    v = std::floor(v * 100) / 100;
    if (v == std::floor(v)) return NSStringLocalizedWithFormat("%.0f", v);
    return NSStringLocalizedWithFormat("%.1f", v);
}

// ---- background ----

void waveformControlView::drawRect(NSRect rect) {
    const double gx = mGraphFrame.origin.x, gy = mGraphFrame.origin.y, gh = mGraphFrame.size.height;
    if (!mBackgroundCache) {
        mBackgroundCache = std::make_unique<NSImage>(frame().size);
        FocusLock focus(*mBackgroundCache);
        NSColor::blackColor().set();
        NSRectFill(NSIntersectionRect(rect, NSMakeRect(gx, gy, mActiveWidth, gh)));
        if (auto round = NSBezierPath::bezierPath()) {
            round->appendBezierPathWithRoundedRect(rect, 8, 8);
            round->fill();
        }
        NSColor::whiteColor().set();
        double lineLength = double(mActiveWidth) - boxGraphicSize;
        NSRectFill(NSIntersectionRect(rect, NSMakeRect(gx, gy - 1, lineLength, 1)));
        NSRectFill(NSIntersectionRect(rect, NSMakeRect(gx, gy + gh - 1, lineLength, 1)));
        NSRectFill(NSIntersectionRect(rect, NSMakeRect(gx, gy + gh - 2, lineLength, 1)));
        drawIntensityScale();
        drawMajorGridLines();
    }
    mBackgroundCache->drawInRect(rect, rect, NSCompositingOperationSourceOver, 1.0);
    auto result = [this] {
        return PassResult{targetLast,
                          widthLastLowerBound,
                          widthLastUpperBound,
                          {currentTargetRect, currentWidthLowerBound, currentWidthUpperBound,
                           currentIntensityRect}};
    };
    const PassResult before = result();
    // The width pass runs for as long as a handle is held, and only then: the target under a
    // dragged crosshair follows it across the handles too.
    if (grabsHandle()) {
        drawWidthPoints();
    } else {
        drawControlPoint();
    }
    // A pass that left everything as the last one did would only draw the same again: the
    // pointer, the setters' callers and resizes ask for their own redraws.
    const PassResult after = result();
    if (std::memcmp(&before, &after, sizeof before) != 0) setNeedsDisplay(true);
}

void waveformControlView::drawIntensityScale() {
    const double gx = mGraphFrame.origin.x, gy = mGraphFrame.origin.y, gh = mGraphFrame.size.height;
    NSColor::grayColor().set();
    for (int i = 0; i <= 10; ++i) {
        double y = std::floor(gy + i * gh / 10) + 0.5;
        // The axis lines stand at 0 and 100.
        if (i >= 1 && i <= 9)
            NSBezierPath::strokeLineFromPoint(NSMakePoint(gx, y),
                                              NSMakePoint(gx + mActiveWidth - boxGraphicSize, y));
        NSStringDrawInRect(NSStringLocalizedWithFormat("%d", i * 10),
                           NSMakeRect(0, y - 4, gx - 4, 11), *mDBAxisStringAttributes);
    }
}

void waveformControlView::drawMajorGridLines() {
    const double gx = mGraphFrame.origin.x, gy = mGraphFrame.origin.y, gh = mGraphFrame.size.height;
    NSColor gridColor = NSColor::yellowColor().colorWithAlphaComponent(0.95);
    float w = float(gx - 2);
    bool noKiloYet = true;
    for (int i = 0; i <= 5; ++i) {
        double f = valueAtGridIndex(i);
        double x = locationForFrequencyValue(f);
        if (i == 0) {
            NSStringDrawInRect(stringForValue(f) + "Hz", NSMakeRect(x - w / 2, 0, w, 12),
                               *mFreqAxisStringAttributes);
        } else if (i == 5) {
            // The last label names the end of the active area, at the 12800 Hz position.
            NSStringDrawInRect(stringForValue(kActiveEndFrequency) + "K",
                               NSMakeRect(x - w / 2 - 12, 0, w + 20, 12),
                               *mFreqAxisStringAttributes);
        } else {
            gridColor.set();
            NSBezierPath::strokeLineFromPoint(NSMakePoint(x, gy),
                                              NSMakePoint(x, std::floor(gy + gh - 2) + 0.5));
            std::string label = stringForValue(f);
            if (f >= 1000 && noKiloYet) {
                label += "K";
                noKiloYet = false;
            }
            NSStringDrawInRect(label, NSMakeRect(x - 3 - w / 2, 0, w, 12),
                               *mFreqAxisStringAttributes);
        }
    }
}

void waveformControlView::frameChanged(NSSize size) {
    mGraphFrame.size = NSMakeSize(size.width - kLeftMargin - kRightMargin,
                                  size.height - kBottomMargin - kTopMargin);
    mEditPoint.y = std::floor(locationForIntensityValue(mIntensity));
    // With no frequency set yet the position is not finite; 0 keeps the overlays idle until
    // the frequency setter places the target.
    double x = std::floor(locationForFrequencyValue(mFreq));
    mEditPoint.x = std::isfinite(x) ? x : 0;
    mActiveWidth =
        float(locationForFrequencyValue(kActiveEndFrequency) - mGraphFrame.origin.x - 0.5);
    mBackgroundCache.reset();
    setNeedsDisplay(true);
}

void waveformControlView::setFrameSize(NSSize size) {
    frameChanged(size);
    NSView::setFrameSize(size);
}

void waveformControlView::setFrame(NSRect f) {
    frameChanged(f.size);
    NSView::setFrame(f);
}

// ---- overlays ----

// Keeps the handles inside the graph where they are drawn. The width stays as it is: it
// changes only when the user drags a handle or a value is set.
void waveformControlView::pinWidthBounds() {
    const double gx = mGraphFrame.origin.x, gw = mGraphFrame.size.width;
    const int H = boxGraphicSize / 2;
    if (widthLastLowerBound < gx + H || std::isnan(widthLastLowerBound))
        widthLastLowerBound = float(gx + H);
    if (widthLastUpperBound > gx + gw - H) widthLastUpperBound = float(std::trunc(gx + gw - H));
}

void waveformControlView::placeHandles() {
    const double gy = mGraphFrame.origin.y;
    const int B = boxGraphicSize, H = B / 2;
    currentWidthLowerBound = NSIntegralRect(NSMakeRect(double(widthLastLowerBound) - H, gy, B, B));
    currentWidthUpperBound = NSIntegralRect(NSMakeRect(double(widthLastUpperBound) - H, gy, B, B));
}

void waveformControlView::drawOverlays(float tx, float ty) {
    const double gy = mGraphFrame.origin.y;
    const int H = boxGraphicSize / 2;
    // The plot from its bottom line to its top one: all that values in range raise the band to.
    NSGraphicsContext* clipped = mClipsBandToPlot ? NSGraphicsContext::currentContext() : nullptr;
    if (clipped) {
        clipped->saveState();
        clipped->clipToRect(NSMakeRect(mGraphFrame.origin.x, gy - 1, mGraphFrame.size.width,
                                       mGraphFrame.size.height));
    }
    DrawArc(NSMakePoint(NSMinX(currentWidthLowerBound) + H, NSMinY(currentWidthLowerBound)),
            NSMakePoint(NSMinX(currentTargetRect) + H, NSMinY(currentTargetRect) + H),
            NSMakePoint(NSMinX(currentWidthUpperBound) + H, NSMinY(currentWidthUpperBound)));
    NSColor::whiteColor().set();
    DrawRoundedRect(currentWidthLowerBound, 5, 5, false);
    DrawRoundedRect(currentWidthUpperBound, 5, 5, false);
    // A two-unit frame is a solid bar from the bottom edge to the crosshair.
    NSColor::redColor().set();
    NSFrameRect(NSIntegralRect(NSMakeRect(double(tx) - 1, gy, 2, double(ty) - H - gy)));
    if (clipped) clipped->restoreState();
    DrawTargetCrosshair(currentTargetRect);
}

void waveformControlView::drawIntensityMarker() {
    // Read once per view, at its first pass that finds it: the picture belongs to the
    // component's bundle, not the editor's.
    if (!mMarkerImage) {
        NSBundle* bundle = NSBundle::bundleWithIdentifier(kComponentIdentifier);
        if (!bundle) return;
        mMarkerImage =
            NSImage::initWithContentsOfFile(bundle->pathForResource("arrowGlass", "png"));
    }
    const NSImage* picture = mMarkerImage.get();
    if (!picture) return;
    NSSize s = picture->size();
    picture->drawInRect(currentIntensityRect, NSMakeRect(0, 0, s.width, s.height),
                        NSCompositingOperationSourceOver, 1.0);
}

void waveformControlView::drawControlPoint() {
    if (mEditPoint.x == 0) return;
    const double gx = mGraphFrame.origin.x;
    const int B = boxGraphicSize, H = B / 2, L = levelGraphicSize;
    const bool follows =
        mouse(mouseSelectLocation, currentTargetRect) || presetChange || mGrab == Grab::Target;
    NSPoint t = follows ? mEditPoint : targetLast;
    float tx = float(t.x), ty = float(t.y);
    if (tx <= 0) {
        tx = float(locationForFrequencyValue(mFreq));
        ty = float(locationForIntensityValue(mIntensity));
    }
    double ft = freqValueForLocation(tx);
    widthLastLowerBound = float(locationForFrequencyValue(ft - mWidth / 2));
    widthLastUpperBound = float(locationForFrequencyValue(ft + mWidth / 2));
    pinWidthBounds();
    currentTargetRect = NSIntegralRect(NSMakeRect(double(tx) - H, double(ty) - H, B, B));
    targetLast = NSMakePoint(tx, ty);
    placeHandles();
    drawOverlays(tx, ty);
    currentIntensityRect = NSIntegralRect(NSMakeRect(gx - 2 * L - 1, targetLast.y - L / 2, L, L));
    drawIntensityMarker();
}

void waveformControlView::drawWidthPoints() {
    const double gx = mGraphFrame.origin.x;
    const int B = boxGraphicSize, H = B / 2, L = levelGraphicSize;
    // The pointer has set the width already, at its event.
    double ft = freqValueForLocation(float(targetLast.x));
    widthLastLowerBound = float(locationForFrequencyValue(ft - mWidth / 2));
    widthLastUpperBound = float(locationForFrequencyValue(ft + mWidth / 2));
    pinWidthBounds();
    currentTargetRect = NSIntegralRect(NSMakeRect(targetLast.x - H, targetLast.y - H, B, B));
    placeHandles();
    drawOverlays(float(targetLast.x), float(targetLast.y));
    currentIntensityRect = NSIntegralRect(NSMakeRect(gx - 2 * L + 2, targetLast.y - 8, L, L));
    drawIntensityMarker();
}

void waveformControlView::DrawArc(NSPoint start, NSPoint peak, NSPoint end) {
    if (peak.x == 0 || end.x == 0) return;
    float d = float(0.2 * (widthLastUpperBound - widthLastLowerBound));
    auto path = NSBezierPath::bezierPath();
    if (!path) {
        NSAssertionHandler::currentHandler().handleFailureInMethod(
            "-[waveformControlView DrawArc:::]", this, __FILE_NAME__, __LINE__,
            "bezierPath method failed");
    }
    NSColor::colorWithDeviceWhite(0.7, 0.7).set();
    path->moveToPoint(start);
    path->curveToPoint(peak, NSMakePoint(peak.x - d, peak.y), NSMakePoint(peak.x - d, peak.y));
    path->curveToPoint(end, NSMakePoint(peak.x + d, peak.y), NSMakePoint(peak.x + d, peak.y));
    path->fill();
}

void waveformControlView::DrawRoundedRect(NSRect r, double xRadius, double yRadius, bool fill) {
    auto path = NSBezierPath::bezierPath();
    if (!path) return;
    path->appendBezierPathWithRoundedRect(r, xRadius, yRadius);
    path->setLineWidth(1);
    if (fill) {
        path->fill();
    } else {
        path->stroke();
    }
}

void waveformControlView::DrawTargetCrosshair(NSRect r) {
    if (r.origin.x == 0) return;
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    auto oval = [&](double inset, NSColor colour, bool fill) {
        auto path = NSBezierPath::bezierPath();
        if (!path) return;
        path->appendBezierPathWithOvalInRect(NSIntegralRect(NSInsetRect(r, inset, inset)));
        colour.set();
        if (fill) {
            path->fill();
        } else {
            path->setLineWidth(1);
            path->stroke();
        }
    };
    oval(3, NSColor::colorWithDeviceWhite(0.7, 0.3), true);
    // Deliberate: the default line width is set to 1 again before each figure.
    NSBezierPath::setDefaultLineWidth(1);
    oval(8, NSColor::colorWithDeviceWhite(0.8, 0.5), true);
    NSBezierPath::setDefaultLineWidth(1);
    oval(12, NSColor::redColor(), true);
    NSBezierPath::setDefaultLineWidth(1);
    NSColor::redColor().set();
    NSBezierPath::strokeLineFromPoint(NSMakePoint(x + w / 2, y), NSMakePoint(x + w / 2, y + h));
    NSBezierPath::setDefaultLineWidth(1);
    NSBezierPath::strokeLineFromPoint(NSMakePoint(x, y + h / 2), NSMakePoint(x + w, y + h / 2));
    oval(3, NSColor::redColor(), false);
    NSBezierPath::setDefaultLineWidth(1);
    oval(8, NSColor::darkGrayColor(), false);
}

// ---- pointer and values ----

NSPoint waveformControlView::eventLocation(const NSEvent& event) const {
    return convertPoint(event.locationInWindow(), nullptr);
}

NSRect waveformControlView::graphHitArea() const {
    return NSMakeRect(mGraphFrame.origin.x, mGraphFrame.origin.y,
                      double(mActiveWidth) + boxGraphicSize, mGraphFrame.size.height);
}

void waveformControlView::mouseDown(const NSEvent& event) {
    // A press whose release never came (the pointer grabbed away) ends its gesture here.
    if (mGestureOpen) postGesture(kGraphViewEndGestureNotification);
    mMouseDown = true;
    NSPoint p = eventLocation(event);
    mouseSelectLocation = p;
    mPressLocation = p;
    // The crosshair is drawn over the handles, so it is taken first; of two handles that
    // overlap, the one on the pointer's side of the target.
    const bool onLower = mouse(p, currentWidthLowerBound),
               onUpper = mouse(p, currentWidthUpperBound);
    mGrabHeldStill = true;
    if (mouse(p, currentTargetRect)) {
        mGrab = Grab::Target;
    } else if (onLower && onUpper) {
        mGrab = p.x >= targetLast.x ? Grab::UpperHandle : Grab::LowerHandle;
    } else if (onLower || onUpper) {
        mGrab = onUpper ? Grab::UpperHandle : Grab::LowerHandle;
    } else {
        // Elsewhere on the graph the target comes to the pointer, even at a click.
        mGrab = mouse(p, graphHitArea()) ? Grab::Target : Grab::None;
        mGrabHeldStill = false;
    }
}

// Hosts group the writes of one drag into one gesture: it begins with the first event that
// can change a value (a drag, or the release of a click) and ends after the release's writes.
void waveformControlView::postGesture(const char* name) {
    mGestureOpen = name == kGraphViewBeginGestureNotification;
    NSNotificationCenter::defaultCenter().postNotificationName(name, this);
}

void waveformControlView::mouseDragged(const NSEvent& event) {
    NSPoint p = eventLocation(event);
    mMouseDown = true;
    mouseSelectLocation = p;
    if (!mGestureOpen) postGesture(kGraphViewBeginGestureNotification);
    handleMouseEventAtLocation(p);
    setNeedsDisplayInRect(mGraphFrame);
}

void waveformControlView::mouseUp(const NSEvent& event) {
    NSPoint p = eventLocation(event);
    mMouseDown = false;
    if (!mGestureOpen) postGesture(kGraphViewBeginGestureNotification);
    handleMouseEventAtLocation(p);
    mGrab = Grab::None;
    mGrabHeldStill = false;
    postGesture(kGraphViewEndGestureNotification);
    setNeedsDisplayInRect(mGraphFrame);
}

float waveformControlView::intensityForLocation(double y) const {
    const double gy = mGraphFrame.origin.y, gh = mGraphFrame.size.height;
    if (y < gy + 1) return 0;
    if (y >= gy + gh) return 100;
    return float(intensityValueForLocation(float(y)));
}

// The width that puts the held handle at x, the other mirrored about the target in hertz.
float waveformControlView::widthForHandleAt(double x) const {
    const double gx = mGraphFrame.origin.x, gw = mGraphFrame.size.width;
    const int H = boxGraphicSize / 2;
    // No further than a handle is drawn, so that it stays under the pointer.
    const double hx = std::max(gx + H, std::min(x, std::trunc(gx + gw - H)));
    const double edge = freqValueForLocation(float(hx));
    const double half = mGrab == Grab::UpperHandle ? edge - mFreq : mFreq - edge;
    const double width = std::clamp(std::trunc(2 * half), kNarrowestWidth, kWidestWidth);
    return std::isfinite(width) ? float(width) : mWidth;
}

void waveformControlView::handleMouseEventAtLocation(NSPoint p) {
    const double gx = mGraphFrame.origin.x;
    const bool inGraph = mouse(p, graphHitArea());
    if (!(p == mPressLocation)) mGrabHeldStill = false;
    if (grabsHandle()) {
        // Target and intensity stay; observers read the width this event set.
        if (!mGrabHeldStill) mWidth = widthForHandleAt(p.x);
    } else if (inGraph) {
        if (mGrab == Grab::Target && !mGrabHeldStill) {
            mEditPoint = p;
            mFreq = float(freqValueForLocation(float(p.x)));
            if (mFreq > kHighestTarget) mFreq = kHighestTarget;
            if (mFreq < kLowestTarget) mFreq = kLowestTarget;
            mIntensity = intensityForLocation(mEditPoint.y);
        }
    } else if (mouseSelectLocation.x < gx && mouseSelectLocation.y > 0) {
        // The margin rule tests the last press or drag, not this event's location.
        mIntensity = intensityForLocation(mouseSelectLocation.y);
    }
    // Deliberate: inside the graph every event posts data-changed twice.
    auto& centre = NSNotificationCenter::defaultCenter();
    centre.postNotificationName(kGraphViewDataChangedNotification, this);
    if (inGraph) centre.postNotificationName(kGraphViewDataChangedNotification, this);
}

void waveformControlView::setIntensity(float value) {
    NSLog("Intensity....%f", value);
    if (value == 0) return;
    mIntensity = value;
    mEditPoint.y = std::floor(locationForIntensityValue(mIntensity));
}

void waveformControlView::setFreq(float value) {
    if (value == 0) return;
    mFreq = value;
    if (mFreq > kHighestTarget) mFreq = kHighestTarget;
    if (mFreq < kLowestTarget) mFreq = kLowestTarget;
    mEditPoint.x = std::floor(locationForFrequencyValue(mFreq));
}

void waveformControlView::setWidth(float value) {
    if (value != 0) mWidth = value;
}

void waveformControlView::setPreset(bool flag) {
    if (flag) presetChange = flag;
}

void waveformControlView::handleBeginGesture() {
    mMouseDown = true;
    setNeedsDisplay(true);
}

void waveformControlView::handleEndGesture() {
    mMouseDown = false;
    setNeedsDisplay(true);
}

void waveformControlView::disableGraphCurve() {
    setNeedsDisplay(true);
}
