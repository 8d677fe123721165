// The stereo graph: geometry on the log axis, the cached background, the band and the pointer.
#include "stereoBandView.h"
#include <algorithm>
#include <cmath>

// Converts between values and plot positions, draws the graph and turns pointer events into new
// band edges. A draw copies a cached background and paints the band over it from the current
// values, so changing a value needs only a redraw, while changing the size also drops the cache. A
// press chooses what is held; each drag and the release then pass through one move routine, which
// writes the edges and posts the data change. Begin and end notifications bracket those writes,
// and observers can ask which edges are held until the end one has been posted.
const char* const kStereoGraphDataChangedNotification = "stereoBandViewDataChangedNotification";
const char* const kStereoGraphBeginGestureNotification = "stereoBandViewBeginGestureNotification";
const char* const kStereoGraphEndGestureNotification = "stereoBandViewEndGestureNotification";

namespace {
// The left margin holds the strength labels and the bottom one the frequency labels. The right one
// leaves room for the half of the "20K" label that reaches 15 units past the plot.
constexpr double kLeftMargin = 35, kBottomMargin = 20, kRightMargin = 20, kTopMargin = 10;
// How near an edge, in units either side, a press takes it rather than the band.
constexpr double kEdgeReach = 5;
constexpr double kHandleSize = 14;
// The grid: every 1-2-5 step, the decades stronger; the labels a narrow plot keeps.
constexpr double kGridFrequencies[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
constexpr double kDecades[] = {100, 1000, 10000};

// Natural log of 20000 / 20, about 6.908. Both directions of the frequency mapping use it, so they
// must keep the same log base.
double axisSpan() {
    return std::log(stereoBandView::kHighestFrequency / stereoBandView::kLowestFrequency);
}

std::unique_ptr<NSDictionary> axisAttributes(NSTextAlignment alignment) {
    auto d = std::make_unique<NSDictionary>();
    d->setObject(NSFont::systemFontOfSize(9), NSFontAttributeName);
    NSMutableParagraphStyle style(NSParagraphStyle::defaultParagraphStyle());
    style.setAlignment(alignment);
    d->setObject(style, NSParagraphStyleAttributeName);
    d->setObject(NSColor::colorWithDeviceWhite(0.8, 1.0), NSForegroundColorAttributeName);
    return d;
}

std::string frequencyLabel(double f) {
    if (f >= 1000) return NSStringLocalizedWithFormat("%.0fK", f / 1000);
    return NSStringLocalizedWithFormat("%.0f", f);
}

// Ties the focus to a scope, so it is released on every way out. In drawRect that scope closes
// before the picture is copied to the view.
struct FocusLock {
    NSImage& image;
    explicit FocusLock(NSImage& i) : image(i) { image.lockFocus(); }
    ~FocusLock() { image.unlockFocus(); }
};
} // namespace

stereoBandView::stereoBandView(NSRect frame) : NSView(frame) {
    // A 400 by 200 frame gives a plot 345 wide and 170 high with its origin at (35, 20).
    mGraphFrame =
        NSMakeRect(kLeftMargin, kBottomMargin, frame.size.width - kLeftMargin - kRightMargin,
                   frame.size.height - kBottomMargin - kTopMargin);
    mScaleAttributes = axisAttributes(NSTextAlignmentRight);
    mFreqAxisAttributes = axisAttributes(NSTextAlignmentCenter);
}

stereoBandView::~stereoBandView() = default;

double stereoBandView::locationForFrequencyValue(double frequency) const {
    // Not a number, or nothing above 0 Hz, sits at the low end; so does the empty band's 0.
    double f = std::isnan(frequency) ? kLowestFrequency
                                     : std::clamp(frequency, kLowestFrequency, kHighestFrequency);
    // With that plot, 1000 Hz lies at 35 + 345 * 3.912 / 6.908 = 230.4, so the result is 230.5.
    double x =
        mGraphFrame.origin.x + mGraphFrame.size.width * std::log(f / kLowestFrequency) / axisSpan();
    // The last column of the plot holds the top of the axis.
    double column = std::min(std::floor(x), NSMaxX(mGraphFrame) - 1);
    return column + 0.5;
}

double stereoBandView::freqValueForLocation(double x) const {
    double t = (x - mGraphFrame.origin.x) / mGraphFrame.size.width;
    // Written as a negation so that a position that is not a number also gives the low end.
    if (!(t > 0)) return kLowestFrequency;
    if (t >= 1) return kHighestFrequency;
    return kLowestFrequency * std::exp(t * axisSpan());
}

double stereoBandView::locationForStrengthValue(double strength) const {
    double s = std::isnan(strength) ? 0 : std::clamp(strength, 0.0, 100.0);
    return mGraphFrame.origin.y + mGraphFrame.size.height * s / 100;
}

// ---- drawing ----

void stereoBandView::drawRect(NSRect rect) {
    if (!mBackgroundCache) {
        // The whole background is built, whatever part was asked for, because later draws copy
        // other parts from the same picture.
        mBackgroundCache = std::make_unique<NSImage>(frame().size);
        FocusLock focus(*mBackgroundCache);
        drawBackground();
    }
    mBackgroundCache->drawInRect(rect, rect, NSCompositingOperationSourceOver, 1.0);
    drawBand();
}

void stereoBandView::drawBackground() {
    const double gx = mGraphFrame.origin.x, gy = mGraphFrame.origin.y;
    const double gw = mGraphFrame.size.width, gh = mGraphFrame.size.height;
    NSColor::blackColor().set();
    if (auto round = NSBezierPath::bezierPath()) {
        round->appendBezierPathWithRoundedRect(bounds(), 8, 8);
        round->fill();
    }
    // The depth scale, in percent of Strength.
    NSColor::grayColor().set();
    for (int i = 0; i <= 10; ++i) {
        // The half unit centres a one-unit line on a pixel row: with a height of 170, the 30 line
        // is at 71.5.
        double y = std::floor(gy + i * gh / 10) + 0.5;
        if (i >= 1 && i <= 9)
            NSBezierPath::strokeLineFromPoint(NSMakePoint(gx, y), NSMakePoint(gx + gw, y));
        NSStringDrawInRect(NSStringLocalizedWithFormat("%d", i * 10),
                           NSMakeRect(0, y - 4, gx - 4, 11), *mScaleAttributes);
    }
    NSColor::whiteColor().set();
    // The bottom line lies just below the plot, where the band's fill cannot cover it; the top
    // line is the plot's own last row.
    NSRectFill(NSMakeRect(gx, gy - 1, gw, 1));
    NSRectFill(NSMakeRect(gx, gy + gh - 1, gw, 1));
    // The frequency grid: decades in the first graph's yellow, the steps between dimmer.
    const bool narrow = gw < 300;
    const double labelWidth = 30;
    NSColor decade = NSColor::yellowColor().colorWithAlphaComponent(0.95);
    NSColor step = NSColor::yellowColor().colorWithAlphaComponent(0.35);
    for (double f : kGridFrequencies) {
        // An exact comparison works because both tables hold the same whole numbers.
        const bool isDecade =
            std::find(std::begin(kDecades), std::end(kDecades), f) != std::end(kDecades);
        double x = locationForFrequencyValue(f);
        (isDecade ? decade : step).set();
        NSBezierPath::strokeLineFromPoint(NSMakePoint(x, gy), NSMakePoint(x, gy + gh - 1));
        // Doubling a frequency moves it about a tenth of the width. At 300 units that is 30.1,
        // just enough for labels 30 wide, so a narrower plot labels only the decades but still
        // draws every line.
        if (isDecade || !narrow)
            NSStringDrawInRect(frequencyLabel(f), NSMakeRect(x - labelWidth / 2, 0, labelWidth, 12),
                               *mFreqAxisAttributes);
    }
    NSStringDrawInRect("20Hz", NSMakeRect(gx - labelWidth / 2, 0, labelWidth, 12),
                       *mFreqAxisAttributes);
    NSStringDrawInRect("20K", NSMakeRect(gx + gw - labelWidth / 2, 0, labelWidth, 12),
                       *mFreqAxisAttributes);
}

void stereoBandView::drawBand() {
    const double gy = mGraphFrame.origin.y, gh = mGraphFrame.size.height;
    NSGraphicsContext* context = NSGraphicsContext::currentContext();
    if (!context) return;
    context->saveState();
    // Cuts off the half of a handle that would hang outside when its edge is at an axis end.
    context->clipToRect(mGraphFrame);
    const double lowX = locationForFrequencyValue(mLow), highX = locationForFrequencyValue(mHigh);
    const double lowColumn = std::floor(lowX), highColumn = std::floor(highX);
    // A band whose low edge is at or above its high one is empty: it takes out nothing.
    if (mLow < mHigh && highColumn > lowColumn + 1) {
        // At strength 0 this is the plot's bottom: the fill has no height and the white line, one
        // row lower, is clipped away.
        double top = std::floor(locationForStrengthValue(mStrength));
        NSColor::colorWithDeviceWhite(0.7, 0.7).set();
        // The colour is translucent, so it is composited to let the grid show through; NSRectFill
        // would replace the pixels.
        NSRectFillUsingOperation(
            NSMakeRect(lowColumn + 1, gy, highColumn - lowColumn - 1, top - gy),
            NSCompositingOperationSourceOver);
        NSColor::whiteColor().set();
        NSRectFill(NSMakeRect(lowColumn + 1, top - 1, highColumn - lowColumn - 1, 1));
    }
    // The edges, one pixel column each, the full height of the plot, with their handles.
    NSColor::redColor().set();
    NSRectFill(NSMakeRect(lowColumn, gy, 1, gh));
    NSRectFill(NSMakeRect(highColumn, gy, 1, gh));
    NSColor::whiteColor().set();
    for (double x : {lowX, highX})
        if (auto box = NSBezierPath::bezierPath()) {
            box->appendBezierPathWithRoundedRect(
                NSMakeRect(std::floor(x - kHandleSize / 2), gy + 2, kHandleSize, kHandleSize), 4,
                4);
            box->setLineWidth(1);
            box->stroke();
        }
    context->restoreState();
}

void stereoBandView::frameChanged(NSSize size) {
    mGraphFrame.size = NSMakeSize(size.width - kLeftMargin - kRightMargin,
                                  size.height - kBottomMargin - kTopMargin);
    // The picture was built for the old size. The values are in hertz and percent, so they need no
    // change.
    mBackgroundCache.reset();
    setNeedsDisplay(true);
}

void stereoBandView::setFrameSize(NSSize size) {
    frameChanged(size);
    NSView::setFrameSize(size);
}

void stereoBandView::setFrame(NSRect f) {
    frameChanged(f.size);
    NSView::setFrame(f);
}

// ---- values ----

void stereoBandView::setLowFrequency(float value) {
    // Stored as given and without a notification. Limits apply only when the value is drawn or
    // dragged.
    mLow = value;
    setNeedsDisplay(true);
}

void stereoBandView::setHighFrequency(float value) {
    mHigh = value;
    setNeedsDisplay(true);
}

void stereoBandView::setStrength(float value) {
    mStrength = value;
    setNeedsDisplay(true);
}

// ---- the pointer ----

NSPoint stereoBandView::eventLocation(const NSEvent& event) const {
    return convertPoint(event.locationInWindow(), nullptr);
}

stereoBandView::Grab stereoBandView::grabAt(NSPoint p) const {
    // Widened sideways only, so an edge at an axis end can be taken from both sides.
    if (!mouse(p, NSInsetRect(mGraphFrame, -kEdgeReach, 0))) return Grab::None;
    const double lowX = locationForFrequencyValue(mLow), highX = locationForFrequencyValue(mHigh);
    const double toLow = std::fabs(p.x - lowX), toHigh = std::fabs(p.x - highX);
    if (toLow <= kEdgeReach || toHigh <= kEdgeReach) {
        // Of two edges in reach, the nearer; of two on one column, the one on the pointer's side.
        if (toLow == toHigh) return p.x < lowX ? Grab::Low : Grab::High;
        return toLow < toHigh ? Grab::Low : Grab::High;
    }
    // Reached only beyond 5 units from both edges, so a band whose edges are 10 or fewer apart
    // cannot be held as a whole.
    if (p.x > lowX && p.x < highX) return Grab::Band;
    // Elsewhere on the plot the nearer edge comes to the pointer.
    return toLow < toHigh ? Grab::Low : Grab::High;
}

void stereoBandView::mouseDown(const NSEvent& event) {
    // A press whose release never came ends its gesture here.
    if (mGestureOpen) postGesture(kStereoGraphEndGestureNotification);
    NSPoint p = eventLocation(event);
    // The old gesture's end is posted before the press state is replaced, so its observers still
    // see what that gesture held.
    mPressLocation = p;
    mPressLow = mLow;
    mPressHigh = mHigh;
    mGrab = grabAt(p);
    const double lowX = locationForFrequencyValue(mLow), highX = locationForFrequencyValue(mHigh);
    // On an edge or inside the band the press holds what it took; elsewhere a click moves.
    mGrabHeldStill = mGrab == Grab::Band || std::fabs(p.x - lowX) <= kEdgeReach ||
                     std::fabs(p.x - highX) <= kEdgeReach;
}

void stereoBandView::postGesture(const char* name) {
    // Compares pointers, not text: callers must pass the constants themselves.
    mGestureOpen = name == kStereoGraphBeginGestureNotification;
    NSNotificationCenter::defaultCenter().postNotificationName(name, this);
}

void stereoBandView::moveTo(NSPoint p) {
    if (!(p == mPressLocation)) mGrabHeldStill = false;
    // A position does not convert back exactly: 1000 Hz is drawn at 230.5, which reads as about
    // 1002 Hz. Without this return a plain click on an edge would change its value.
    if (mGrabHeldStill) return;
    const double gx = mGraphFrame.origin.x, gw = mGraphFrame.size.width;
    const double x = std::clamp(p.x, gx, gx + gw);
    if (mGrab == Grab::Low) {
        // The low edge stops at the high one, where the band is empty. This is why a press to the
        // right of two coinciding edges has to take the high one.
        mLow = float(std::min(freqValueForLocation(x), double(mHigh)));
    } else if (mGrab == Grab::High) {
        mHigh = float(std::max(freqValueForLocation(x), double(mLow)));
    } else if (mGrab == Grab::Band) {
        // The band keeps its width in octaves, and stops where an edge meets an axis end.
        const double low = std::clamp(double(mPressLow), kLowestFrequency, kHighestFrequency);
        // Using low as the lower limit turns a reversed band into one of no width and keeps the
        // limits in order.
        const double high = std::clamp(double(mPressHigh), low, kHighestFrequency);
        // Equal distances are equal ratios on a log axis. Dragging 34.5 units of 345 gives about
        // 1.995, so 200 to 2000 Hz becomes about 399 to 3991 Hz.
        double ratio = std::exp((x - mPressLocation.x) / gw * axisSpan());
        // For 200 to 2000 Hz the ratio stays between 0.1 and 10. It always applies to the edges as
        // pressed, so a band pushed against an end returns with the pointer.
        ratio = std::clamp(ratio, kLowestFrequency / low, kHighestFrequency / high);
        mLow = float(low * ratio);
        mHigh = float(high * ratio);
    }
    NSNotificationCenter::defaultCenter().postNotificationName(kStereoGraphDataChangedNotification,
                                                               this);
    setNeedsDisplay(true);
}

void stereoBandView::mouseDragged(const NSEvent& event) {
    if (mGrab == Grab::None) return;
    if (!mGestureOpen) postGesture(kStereoGraphBeginGestureNotification);
    moveTo(eventLocation(event));
}

void stereoBandView::mouseUp(const NSEvent& event) {
    if (mGrab == Grab::None) return;
    // A click without a drag opens its gesture here. If the press was held still, begin and end
    // are posted with no data change between them.
    if (!mGestureOpen) postGesture(kStereoGraphBeginGestureNotification);
    moveTo(eventLocation(event));
    postGesture(kStereoGraphEndGestureNotification);
    // Cleared only after the end is posted, because movesLow and movesHigh read it.
    mGrab = Grab::None;
}
