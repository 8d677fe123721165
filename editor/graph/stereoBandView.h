// The stereo effect's graph: the band in which the centre is taken out, on a log-frequency
// axis from 20 Hz to 20 kHz, raised to the depth its Strength gives. The user drags either
// edge of the band, or the band as a whole. Like the first graph it runs on the
// user-interface thread only and posts its notifications synchronously.
#pragma once
#include <AppKit/AppKit.h>
#include <cstdint>
#include <memory>

extern const char* const kStereoGraphDataChangedNotification;
extern const char* const kStereoGraphBeginGestureNotification;
extern const char* const kStereoGraphEndGestureNotification;

class stereoBandView : public NSView {
public:
    // The ends of the frequency axis: the audible range, three decades.
    static constexpr double kLowestFrequency = 20, kHighestFrequency = 20000;

    explicit stereoBandView(NSRect frame);
    ~stereoBandView() override;

    // The plot inside the view's margins (the same margins as the first graph).
    NSRect graphFrame() const { return mGraphFrame; }
    // The pixel column a frequency is drawn in, as its centre (column + 0.5): log scale
    // between the axis ends, a frequency beyond them at the end it passed.
    double locationForFrequencyValue(double frequency) const;
    // The frequency at x on the same scale, kept to the axis ends.
    double freqValueForLocation(double x) const;
    // The height a Strength (percent) raises the band to, kept to the plot.
    double locationForStrengthValue(double strength) const;

    void drawRect(NSRect rect) override;
    void setFrameSize(NSSize size) override;
    void setFrame(NSRect frame) override;

    void mouseDown(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;

    void setLowFrequency(float value);
    void setHighFrequency(float value);
    void setStrength(float value);
    float getLowFrequency() const { return mLow; }
    float getHighFrequency() const { return mHigh; }
    float getStrength() const { return mStrength; }

    // What the press holds: the parameters its drag writes and its gestures name.
    bool movesLow() const { return mGrab == Grab::Low || mGrab == Grab::Band; }
    bool movesHigh() const { return mGrab == Grab::High || mGrab == Grab::Band; }

private:
    enum class Grab : std::uint8_t { None, Low, High, Band };

    void frameChanged(NSSize size);
    void drawBackground();
    void drawBand();
    NSPoint eventLocation(const NSEvent& event) const;
    Grab grabAt(NSPoint p) const;
    void moveTo(NSPoint p);
    void postGesture(const char* name);

    NSRect mGraphFrame;
    float mLow = 0, mHigh = 0, mStrength = 0;
    std::unique_ptr<NSImage> mBackgroundCache;
    std::unique_ptr<NSDictionary> mScaleAttributes, mFreqAxisAttributes;
    Grab mGrab = Grab::None;
    // Pressed on an edge or the band and not moved since: a click there changes nothing.
    bool mGrabHeldStill = false;
    bool mGestureOpen = false;
    NSPoint mPressLocation;
    float mPressLow = 0, mPressHigh = 0; // the band as the press found it
};
