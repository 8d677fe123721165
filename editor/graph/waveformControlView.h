// The editor's interactive graph: the vocal band on a log-frequency axis against intensity,
// with a draggable target crosshair and two width handles. Everything here runs on the
// user-interface thread; its notifications are delivered synchronously, inside the posting
// call, and no lock guards anything.
#pragma once
#include <AppKit/AppKit.h>
#include <cstdint>
#include <memory>
#include <string>

extern const char* const kGraphViewDataChangedNotification;
extern const char* const kGraphViewBeginGestureNotification;
extern const char* const kGraphViewEndGestureNotification;

// The logarithm of number to base.
double logValueForNumber(double number, double base);
// 400 Hz times two to the power of index: index 0 is 400 Hz, index 5 is 12800 Hz.
double valueAtGridIndex(double index);

class waveformControlView : public NSView {
public:
    explicit waveformControlView(NSRect frame); // initWithFrame:
    ~waveformControlView() override;            // dealloc

    // Value and position conversions; they read only the graph frame.
    double locationForFrequencyValue(double frequency) const;
    double freqValueForLocation(float x) const;
    double locationForIntensityValue(float intensity) const;
    double intensityValueForLocation(float y) const;
    static std::string stringForValue(double value);

    void drawRect(NSRect rect) override;
    void setFrameSize(NSSize size) override;
    void setFrame(NSRect frame) override;

    void mouseDown(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void handleMouseEventAtLocation(NSPoint p);

    void setIntensity(float value);
    void setFreq(float value);
    void setWidth(float value);
    void setPreset(bool flag);
    // The panel lets the band and its bar run past the plot where the values take them (over
    // the scales, for values outside the ranges); a picture of the settings keeps them inside.
    void setClipsBandToPlot(bool clips) { mClipsBandToPlot = clips; }
    float getIntensity() const { return mIntensity; }
    float getFreq() const { return mFreq; }
    float getWidth() const { return mWidth; }
    // The graph's named gesture and curve entries: nothing in the editor calls them, tests do.
    void handleBeginGesture();
    void handleEndGesture();
    void disableGraphCurve();

private:
    // Test access, through editor/graph/testing/waveformControlViewProbe.h only.
    friend class waveformControlViewProbe;

    enum class Grab : std::uint8_t { None, Target, LowerHandle, UpperHandle };

    // Background, drawn only while the cache is built.
    void drawIntensityScale();
    void drawMajorGridLines();
    // Overlay passes and their helpers, run only inside a redraw.
    void drawControlPoint();
    void drawWidthPoints();
    void DrawArc(NSPoint start, NSPoint peak, NSPoint end);
    void DrawRoundedRect(NSRect r, double xRadius, double yRadius, bool fill);
    void DrawTargetCrosshair(NSRect r);

    void frameChanged(NSSize size);
    float intensityForLocation(double y) const;
    void pinWidthBounds();
    float widthForHandleAt(double x) const;
    NSRect graphHitArea() const;
    bool grabsHandle() const { return mGrab == Grab::LowerHandle || mGrab == Grab::UpperHandle; }
    void placeHandles();
    void drawOverlays(float tx, float ty);
    void drawIntensityMarker();
    NSPoint eventLocation(const NSEvent& event) const;
    void postGesture(const char* name);

    NSRect mGraphFrame;
    float mActiveWidth = 0;
    bool mClipsBandToPlot = false;
    NSPoint mEditPoint;
    // A named field of the graph that follows the button: nothing reads it but the tests.
    bool mMouseDown = false;
    std::unique_ptr<NSImage> mBackgroundCache;
    std::unique_ptr<NSImage> mMarkerImage; // the intensity marker, read once per view
    NSRect currentWidthLowerBound;
    NSRect currentWidthUpperBound;
    NSRect currentTargetRect;
    NSRect currentIntensityRect;
    float mIntensity = 0;
    float mFreq = 0;
    float mWidth = 0;
    int boxGraphicSize = 0;
    int levelGraphicSize = 0;
    float widthLastLowerBound = 0;
    float widthLastUpperBound = 0;
    NSPoint targetLast;
    NSPoint mouseSelectLocation;
    bool presetChange = false;
    bool mGestureOpen = false; // a begin-gesture was posted and its end was not
    // What the press took hold of; it keeps it until the release, wherever the pointer goes.
    Grab mGrab = Grab::None;
    // Pressed on the crosshair or a handle and not moved since: a click there changes nothing.
    bool mGrabHeldStill = false;
    NSPoint mPressLocation;
    std::unique_ptr<NSDictionary> mDBAxisStringAttributes;
    std::unique_ptr<NSDictionary> mFreqAxisStringAttributes;
};
