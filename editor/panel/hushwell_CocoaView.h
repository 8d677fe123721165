// The editor panel: the graph, sliders, fields and the bypass button for the nine parameters,
// bound to one effect instance through the parameter listener service.
#pragma once
#include "hushwell_ParameterIds.h"
#include "waveformControlView.h"
#include <AppKit/AppKit.h>
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <array>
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
    // The panel's named adjusting flag, kept: nothing raises it, so every callback is applied.
    int getAdjustState() const { return adjustState; }

    // Control actions: each hands its control to the binding table.
    void iaOnStatus(NSButton* sender) { controlChanged("iaOnStatus:", sender); }
    void iaParam1Changed(NSControl* sender) { controlChanged("iaParam1Changed:", sender); }
    void iaParam2Changed(NSControl* sender) { controlChanged("iaParam2Changed:", sender); }
    void iaParam3Changed(NSControl* sender) { controlChanged("iaParam3Changed:", sender); }
    void iaParam4Changed(NSControl* sender) { controlChanged("iaParam4Changed:", sender); }
    void iaParam5Changed(NSControl* sender) { controlChanged("iaParam5Changed:", sender); }
    void iaParam6Changed(NSControl* sender) { controlChanged("iaParam6Changed:", sender); }
    void iaParam7Changed(NSControl* sender) { controlChanged("iaParam7Changed:", sender); }
    void iaParam8Changed(NSControl* sender) { controlChanged("iaParam8Changed:", sender); }
    void iaParam9widthChanged(NSControl* sender) {
        controlChanged("iaParam9widthChanged:", sender);
    }
    void frequencyChanged(NSControl* sender) { controlChanged("frequencyChanged:", sender); }
    void intensityChanged(NSControl* sender) { controlChanged("intensityChanged:", sender); }
    void widthChanged(NSControl* sender) { controlChanged("widthChanged:", sender); }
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
    // The panel's named event listener, kept as the writes' "no sending listener": never made.
    static constexpr AUEventListenerRef mAUEventListener = nullptr;
    NSColor mBackgroundColor;

private:
    // A row of the binding table (in the .cpp).
    struct Binding;
    static const Binding kBindings[];
    static constexpr bool bindingsAreWhole();

    void _addListeners();
    void _removeListeners();
    void _synchronizeUIWithParameterValues();
    // Reports a failed platform call through the assertion handler and the log, never
    // further: the operation that called it ends by returning. line is the caller's (clang 14
    // with this standard library has no std::source_location).
    void report(const char* method, const char* description, int line = __builtin_LINE());
    // The one way from a parameter to the controls: every control of the rows that follow
    // it, and the graph for the parameters it shows.
    void parameterChanged(AudioUnitParameterID id, float value);
    // A control's action by its selector: the row's parameter written, then the controls
    // beside the sender.
    void controlChanged(const char* selector, NSControl* sender);
    // The one way from a control (or the graph) to the parameter: AUParameterSet for the
    // row's id with the sending listener and object that action names; on failure reports
    // the action's text under method and answers false.
    bool setParameterValue(const Binding& row, float value, const char* action, NSControl* sender,
                           const char* method);
    void showInGraph(const Binding& row, float value);
    void announceGesture(AudioUnitEventType type);
    void refreshGraph();
    void observeGraph();
    // The value the graph holds for id (a graph parameter) unless it is the one the panel
    // last set there, in which case the instance's own value: the user did not touch it.
    float graphValueToWrite(AudioUnitParameterID id, float fromGraph);
    void noteGraphSet(AudioUnitParameterID id, float held);
    std::string productPageAddress() const;

    std::array<AudioUnitParameter, kParameterCount> parameter{};
    std::uint32_t mRegistered = 0;    // bit per id registered with the listener
    std::uint32_t mGraphReceived = 0; // bit per graph parameter the graph has been given
    // What the graph held after the panel's last set.
    std::array<float, kParameterCount> mGraphHeld{};
    bool mObserving = false;
    int adjustState = 0; // see getAdjustState
};
