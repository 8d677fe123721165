// The editor panel: the graph, sliders, fields and the bypass button for the nine parameters,
// bound to one effect instance through the parameter listener service.
#pragma once
#include "waveformControlView.h"
#include <AppKit/AppKit.h>
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Integer text: the value truncated toward zero, as a decimal integer ("-0" shows as "0");
// "nan", "inf" and "-inf" for values that are not finite.
std::string HWIntegerText(float value);
// What the integer fields may show, best first (a field shows the first that fits): the
// integer text, then the truncated value in the shorter forms of HWLocalizedCompactStrings.
std::vector<std::string> HWIntegerTexts(double value);
// The decimals the Phase Adjust field shows: ten microseconds, finer than a frame at 96 kHz,
// and "0.10000" at the top of the range fits the field.
inline constexpr int kPhaseDecimals = 5;
// What the Phase Adjust field may show, best first: kPhaseDecimals decimals, then fewer (for
// values far outside the range), then the shorter forms.
std::vector<std::string> HWPhaseTexts(double value);
// The bypass button's state for a parameter value: on when |value| >= 1.
long HWBypassState(float value);
// True for an address the link may open: http:// or https:// and a host, no spaces or
// control characters.
bool HWIsWebAddress(const std::string& address);

class hushwell_CocoaView : public NSView {
public:
    explicit hushwell_CocoaView(NSRect frame);
    ~hushwell_CocoaView() override; // dealloc

    void awakeFromNib() override;
    void setAU(AudioUnit inAU);
    void drawRect(NSRect rect) override;
    void mouseUp(const NSEvent& event) override;
    int getAdjustState() const { return adjustState; }

    // Control actions.
    void iaOnStatus(NSButton* sender);
    void iaParam1Changed(NSControl* sender);
    void iaParam2Changed(NSControl* sender);
    void iaParam3Changed(NSControl* sender);
    void iaParam4Changed(NSControl* sender);
    void iaParam5Changed(NSControl* sender);
    void iaParam6Changed(NSControl* sender);
    void iaParam7Changed(NSControl* sender);
    void iaParam8Changed(NSControl* sender);
    void iaParam9widthChanged(NSControl* sender);
    void frequencyChanged(NSControl* sender);
    void intensityChanged(NSControl* sender);
    void widthChanged(NSControl* sender);
    void openOlvaneSite(NSObject* sender);

    // Observers of the graph's notifications.
    void handleGraphDataChanged(const NSNotification& note);
    void beginGesture(const NSNotification& note);
    void endGesture(const NSNotification& note);

    // The listener's callback, on the run loop of the thread that bound the panel.
    void _parameterListener(void* inObject, const AudioUnitParameter* inParameter,
                            AudioUnitParameterValue inValue);

    // Outlets, connected by the interface resource.
    waveformControlView* graphView = nullptr;
    NSTextField* frequencyField = nullptr;
    NSTextField* intensityField = nullptr;
    NSTextField* widthField = nullptr;
    NSTextField* phaseAdjustField = nullptr;
    NSTextField* freqCorrectField = nullptr;
    NSButton* uiBypassButton = nullptr;
    NSTextField* uiParam0TextField = nullptr;
    NSSlider* uiParam1Slider = nullptr;
    NSSlider* uiParam2Slider = nullptr;
    NSSlider* uiParam3Slider = nullptr;
    NSSlider* uiParam4Slider = nullptr;
    NSSlider* uiParam5Slider = nullptr;
    NSSlider* uiParam6Slider = nullptr;
    NSSlider* uiParam7Slider = nullptr;
    NSSlider* uiParam8Slider = nullptr;
    NSSlider* uiParam9Slider = nullptr;
    NSBox* theBox = nullptr;
    NSImageView* imgView = nullptr;
    // The link to the product's web page; hidden when the panel's Info names no address.
    NSButton* uiProductLink = nullptr;

    AudioUnit mAU = nullptr;
    AUParameterListenerRef mParameterListener = nullptr;
    AUEventListenerRef mAUEventListener = nullptr; // never made
    NSColor mBackgroundColor;
    int adjustState = 0;

private:
    void _addListeners();
    void _removeListeners();
    void _synchronizeUIWithParameterValues();
    // Reports a failed platform call through the assertion handler and the log, never
    // further: the operation that called it ends by returning. line is the caller's (clang 14
    // with this standard library has no std::source_location).
    void report(const char* method, const char* description, int line = __builtin_LINE());
    // AUParameterSet for id with the sending listener (the panel's, or none) and object; on
    // failure reports text and answers false.
    bool write(AudioUnitParameterID id, bool panelListener, void* object, float value,
               const char* method, const char* failure, int line = __builtin_LINE());
    void refreshGraph();
    void observeGraph();
    // The value the graph holds for id (1, 7 or 8) unless it is the one the panel last set
    // there, in which case the instance's own value: the user did not touch it.
    float graphValueToWrite(AudioUnitParameterID id, float fromGraph);
    void noteGraphSet(AudioUnitParameterID id, float held);
    std::string productPageAddress() const;

    // The component's ids 0 to 8, each bound to a control. The editor bundle links nothing of
    // the component, so it names the count itself, once.
    static constexpr std::size_t kParameterCount = 9;
    std::array<AudioUnitParameter, kParameterCount> parameter{};
    std::uint32_t mRegistered = 0;    // bit per id registered with the listener
    std::uint32_t mGraphReceived = 0; // bits 1, 7, 8: values the graph has been given
    // What the graph held after the panel's last set.
    std::array<float, kParameterCount> mGraphHeld{};
    bool mObserving = false;
};
