// The editor panel: lifecycle, the listener, and one binding table with its two paths, from
// a parameter to its controls and from a control (or the graph) to its parameter.
#include "hushwell_CocoaView.h"
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {
constexpr const char* kSourceFile = "hushwell_CocoaView.cpp";
constexpr Float32 kNotificationInterval = 0.1f;
constexpr std::uint32_t kGraphIds = [] {
    std::uint32_t bits = 0;
    for (std::uint32_t id : kGraphParameters)
        bits |= 1u << id;
    return bits;
}();
// The Info key of the product page's address, written by the build.
constexpr const char* kProductPageKey = "HWProductPageURL";

void ParameterListenerDispatcher(void* inUserData, void* inObject,
                                 const AudioUnitParameter* inParameter,
                                 AudioUnitParameterValue inValue) {
    auto* panel = static_cast<hushwell_CocoaView*>(inUserData);
    NSLog("parameter value= %f", inValue);
    panel->_parameterListener(inObject, inParameter, inValue);
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

namespace {
std::string integerText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Truncation in floating point is defined for every value; a cast to an integer type is
    // not for those beyond its range (1e20).
    double whole = std::trunc(value);
    if (whole == 0) return "0";
    char text[320];
    std::snprintf(text, sizeof text, "%.0f", whole);
    return text;
}
} // namespace

std::string HWIntegerText(float value) {
    return integerText(value);
}

std::vector<std::string> HWIntegerTexts(double value) {
    std::vector<std::string> texts{integerText(value)};
    if (!std::isfinite(value)) return texts;
    for (std::string& text : HWLocalizedCompactStrings(std::trunc(value)))
        texts.push_back(std::move(text));
    return texts;
}

std::vector<std::string> HWPhaseTexts(double value) {
    if (!std::isfinite(value)) return {HWLocalizedStringFromDouble(value)};
    if (value == 0) value = 0; // no "-0.00000"
    std::vector<std::string> texts;
    for (int decimals = kPhaseDecimals; decimals >= 0; --decimals)
        texts.push_back(NSStringLocalizedWithFormat("%.*f", decimals, value));
    for (std::string& text : HWLocalizedCompactStrings(value))
        texts.push_back(std::move(text));
    return texts;
}

long HWBypassState(float value) {
    return std::fabs(value) >= 1.0f ? 1 : 0;
}

bool HWIsWebAddress(const std::string& address) {
    std::string lower;
    for (char c : address) {
        if (std::iscntrl(static_cast<unsigned char>(c)) || c == ' ') return false;
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* scheme : {"http://", "https://"}) {
        std::size_t n = std::strlen(scheme);
        if (lower.compare(0, n, scheme) == 0 && lower.size() > n && lower[n] != '/') return true;
    }
    return false;
}

// ---- the binding table ----

namespace {
// The graph's setter and getter of a parameter it shows.
struct GraphValue {
    void (waveformControlView::*set)(float);
    float (waveformControlView::*get)() const;
    // Set with the two above; the build checks the table by it, since some compilers
    // (GCC under its sanitizers) cannot compare member pointers in a constant expression.
    bool shown = false;
};

// What shows a row's parameter besides its slider and field.
struct Companions {
    GraphValue graph;
    NSButton* hushwell_CocoaView::*button;
};

// An action by its selector, and what a failed write of it reports.
struct Action {
    const char* selector;
    const char* failure;
};

// The first group's writes name the panel's listener and the control that sent, the second's
// no listener and the row's field, so that the service can hold back the callbacks meant for
// that sender. The panel registers with no object: neither holds back its own callbacks.
constexpr Action kPanelListenerActions[] = {
    {"iaOnStatus:", "[hushwell_CocoaView iaOnStatus:] AUParameterSet()"},
    {"iaParam2Changed:", "[Hushwell_CocoaView iaParam2Changed:] AUParameterSet()"},
    {"iaParam3Changed:", "[Hushwell_CocoaView iaParam3Changed:] AUParameterSet()"},
    {"iaParam4Changed:", "[Hushwell_CocoaView iaParam4Changed:] AUParameterSet()"},
    {"iaParam5Changed:", "[Hushwell_CocoaView iaParam5Changed:] AUParameterSet()"},
    {"iaParam6Changed:", "[Hushwell_CocoaView iaParam6Changed:] AUParameterSet()"},
    {"iaParam7Changed:", "[Hushwell_CocoaView iaParam7Changed:] AUParameterSet()"},
    {"iaParam8Changed:", "[Hushwell_CocoaView iaParam8Changed:] AUParameterSet()"},
};
constexpr Action kNoListenerActions[] = {
    {"iaParam1Changed:", "[waveformControlView intensityChanged:] AUParameterSet()"},
    {"iaParam9widthChanged:", "[waveformControlView widthChanged:] AUParameterSet()"},
    {"frequencyChanged:", "[waveformControlView frequencyChanged:] AUParameterSet()"},
    {"intensityChanged:", "[waveformControlView intensityChanged:] AUParameterSet()"},
    {"widthChanged:", "[waveformControlView widthChanged:] AUParameterSet()"},
};

constexpr bool sameSelector(const char* a, const char* b) {
    return a && b && std::string_view(a) == b;
}

template <std::size_t N>
constexpr const Action* actionIn(const Action (&actions)[N], const char* selector) {
    for (const Action& action : actions)
        if (sameSelector(action.selector, selector)) return &action;
    return nullptr;
}

// The outlet member names in panel, or none for a row without that control.
template <class Control>
Control* outlet(const hushwell_CocoaView& panel, Control* hushwell_CocoaView::*member) {
    return member ? panel.*member : nullptr;
}
} // namespace

// One group of controls bound to a parameter.
struct hushwell_CocoaView::Binding {
    AudioUnitParameterID id;
    NSSlider* hushwell_CocoaView::*slider;
    NSTextField* hushwell_CocoaView::*field;
    std::vector<std::string> (*format)(double value); // what the field may show
    Companions companions;
    const char* sliderAction;          // what the slider (or the button) sends
    const char* fieldAction = nullptr; // what the field sends, where that is another action
    // False for the second Width pair, which writes its parameter but is never moved by it.
    bool follows = true;

    constexpr bool sends(const char* selector) const {
        return sameSelector(sliderAction, selector) || sameSelector(fieldAction, selector);
    }
};

namespace {
using P = hushwell_CocoaView;
using G = waveformControlView;
constexpr auto kInteger = HWIntegerTexts;
constexpr auto kPhase = HWPhaseTexts;
constexpr Companions kNoCompanions{};
constexpr Companions kBypass{{}, &P::uiBypassButton};
constexpr Companions kIntensityGraph{{&G::setIntensity, &G::getIntensity, true}, nullptr};
constexpr Companions kTargetGraph{{&G::setFreq, &G::getFreq, true}, nullptr};
constexpr Companions kWidthGraph{{&G::setWidth, &G::getWidth, true}, nullptr};
} // namespace

// Every control of the panel but the link. The four correction sliders share one readout,
// which shows the one moved last; the graph's writes report the text of the field's action.
constexpr hushwell_CocoaView::Binding hushwell_CocoaView::kBindings[] = {
    {kParam_VocalReduction, nullptr, nullptr, nullptr, kBypass, "iaOnStatus:"},
    {kParam_Intensity, &P::uiParam1Slider, &P::intensityField, kInteger, kIntensityGraph,
     "iaParam1Changed:", "intensityChanged:"},
    {kParam_PhaseAdjust, &P::uiParam2Slider, &P::phaseAdjustField, kPhase, kNoCompanions,
     "iaParam2Changed:"},
    {kParam_BassCorrection, &P::uiParam3Slider, &P::freqCorrectField, kInteger, kNoCompanions,
     "iaParam3Changed:"},
    {kParam_BassCutBoost, &P::uiParam4Slider, &P::freqCorrectField, kInteger, kNoCompanions,
     "iaParam4Changed:"},
    {kParam_TrebleCorrection, &P::uiParam5Slider, &P::freqCorrectField, kInteger, kNoCompanions,
     "iaParam5Changed:"},
    {kParam_TrebleCutBoost, &P::uiParam6Slider, &P::freqCorrectField, kInteger, kNoCompanions,
     "iaParam6Changed:"},
    {kParam_Target, &P::uiParam7Slider, &P::frequencyField, kInteger, kTargetGraph,
     "iaParam7Changed:", "frequencyChanged:"},
    {kParam_Width, &P::uiParam9Slider, &P::widthField, kInteger, kWidthGraph,
     "iaParam9widthChanged:", "widthChanged:"},
    {kParam_Width, &P::uiParam8Slider, &P::uiParam0TextField, kInteger, kNoCompanions,
     "iaParam8Changed:", nullptr, false},
};

// ---- lifecycle ----

// Every action a row names is listed with its text, and the graph shows exactly the rows
// that follow its parameters.
constexpr bool hushwell_CocoaView::bindingsAreWhole() {
    for (const Binding& row : kBindings) {
        for (const char* action : {row.sliderAction, row.fieldAction})
            if (action && !actionIn(kPanelListenerActions, action) &&
                !actionIn(kNoListenerActions, action))
                return false;
        // The graph's writes name the field's action.
        bool graphed = row.companions.graph.shown && row.fieldAction;
        if (graphed != (row.follows && IsGraphParameter(row.id))) return false;
    }
    return true;
}

hushwell_CocoaView::hushwell_CocoaView(NSRect frame) : NSView(frame) {
    static_assert(bindingsAreWhole());
    for (AudioUnitParameterID id = 0; id < parameter.size(); ++id)
        parameter[id] = AudioUnitParameter{nullptr, id, kAudioUnitScope_Global, 0};
}

hushwell_CocoaView::~hushwell_CocoaView() {
    if (mParameterListener) _removeListeners();
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void hushwell_CocoaView::awakeFromNib() {
    mBackgroundColor = NSColor::whiteColor();
    NSLog("awake from NIB....\n");
    // Each field shows a value on its one line, in the form that fits (a value too wide for
    // it in a shorter one), and edits start from the value itself, not from that text.
    for (const Binding& row : kBindings)
        if (NSTextField* field = outlet(*this, row.field)) field->setNumberTexts(row.format);
    if (uiProductLink) uiProductLink->setHidden(!HWIsWebAddress(productPageAddress()));
}

void hushwell_CocoaView::report(const char* method, const char* description, int line) {
    try {
        NSAssertionHandler::currentHandler().handleFailureInMethod(
            std::string("-[hushwell_CocoaView ") + method + "]", this, kSourceFile, line,
            description);
    } catch (const NSException& e) {
        NSLog("%s", e.reason().c_str());
    } catch (...) {
        NSLog("%s", description);
    }
}

// ---- binding ----

void hushwell_CocoaView::setAU(AudioUnit inAU) {
    if (mAU && mParameterListener) _removeListeners();
    mAU = inAU;
    mGraphReceived = 0;
    observeGraph();
    _addListeners();
    // Without a listener no callback could bring the values; nothing is announced.
    if (mParameterListener) _synchronizeUIWithParameterValues();
}

void hushwell_CocoaView::observeGraph() {
    auto& centre = NSNotificationCenter::defaultCenter();
    // A second binding replaces the observers of the first instead of adding to them.
    if (mObserving) centre.removeObserver(this);
    mObserving = false;
    // Without a graph there is nothing to observe; a null object would mean every graph.
    if (!graphView) return;
    centre.addObserver(
        this, [this](const NSNotification& n) { handleGraphDataChanged(n); },
        kGraphViewDataChangedNotification, graphView);
    centre.addObserver(
        this, [this](const NSNotification& n) { beginGesture(n); },
        kGraphViewBeginGestureNotification, graphView);
    centre.addObserver(
        this, [this](const NSNotification& n) { endGesture(n); }, kGraphViewEndGestureNotification,
        graphView);
    mObserving = true;
}

void hushwell_CocoaView::_addListeners() {
    mRegistered = 0;
    AUParameterListenerRef listener = nullptr;
    if (AUListenerCreate(ParameterListenerDispatcher, this, CFRunLoopGetCurrent(),
                         kCFRunLoopDefaultMode, kNotificationInterval, &listener) != noErr) {
        mParameterListener = nullptr;
        report("_addListeners", "[Hushwell_CocoaView _addListeners] AUListenerCreate()");
        return;
    }
    mParameterListener = listener;
    for (AudioUnitParameterID id = 0; id < parameter.size(); ++id) {
        parameter[id].mAudioUnit = mAU;
        if (AUListenerAddParameter(mParameterListener, nullptr, &parameter[id]) != noErr) {
            report("_addListeners", "[Hushwell_CocoaView _addListeners] AUListenerAddParameter()");
            return;
        }
        mRegistered |= 1u << id;
    }
}

void hushwell_CocoaView::_removeListeners() {
    for (AudioUnitParameterID id = 0; id < parameter.size(); ++id) {
        if (!(mRegistered & (1u << id))) continue;
        if (AUListenerRemoveParameter(mParameterListener, nullptr, &parameter[id]) != noErr) {
            report("_removeListeners",
                   "[Hushwell_CocoaView _removeListeners] AUListenerRemoveParameter()");
            break; // the listener goes all the same: disposing drops its registrations
        }
        mRegistered &= ~(1u << id);
    }
    AUParameterListenerRef listener = mParameterListener;
    mParameterListener = nullptr;
    mRegistered = 0;
    if (AUListenerDispose(listener) != noErr)
        report("_removeListeners", "[Hushwell_CocoaView _removeListeners] AUListenerDispose()");
}

void hushwell_CocoaView::_synchronizeUIWithParameterValues() {
    for (AudioUnitParameterID id = 0; id < parameter.size(); ++id) {
        AudioUnitParameterValue value = 0;
        if (AudioUnitGetParameter(mAU, id, kAudioUnitScope_Global, 0, &value) != noErr) {
            report("synchronizeUIWithParameterValues",
                   "[Hushwell_CocoaView synchronizeUIWithParameterValues] (x.1)");
            return;
        }
        if (AUParameterSet(mParameterListener, this, &parameter[id], value, 0) != noErr) {
            report("synchronizeUIWithParameterValues",
                   "[CocoaView synchronizeUIWithParameterValues] (x.2)");
            return;
        }
        if (AUParameterListenerNotify(mParameterListener, this, &parameter[id]) != noErr) {
            report("synchronizeUIWithParameterValues",
                   "[Hushwell_CocoaView synchronizeUIWithParameterValues] (x.3)");
            return;
        }
    }
}

void hushwell_CocoaView::refreshGraph() {
    graphView->setPreset(true);
    graphView->setNeedsDisplay(true);
}

void hushwell_CocoaView::noteGraphSet(AudioUnitParameterID id, float held) {
    mGraphHeld[id] = held;
    mGraphReceived |= 1u << id;
}

// ---- from the parameters to the controls ----

void hushwell_CocoaView::_parameterListener(void*, const AudioUnitParameter* inParameter,
                                            AudioUnitParameterValue inValue) {
    NSLog("inValue=%f", inValue);
    if (!inParameter || inParameter->mParameterID >= parameter.size()) return;
    parameterChanged(inParameter->mParameterID, inValue);
}

void hushwell_CocoaView::parameterChanged(AudioUnitParameterID id, float value) {
    for (const Binding& row : kBindings) {
        if (row.id != id || !row.follows) continue;
        if (NSTextField* field = outlet(*this, row.field)) field->setFloatValue(value);
        if (NSSlider* slider = outlet(*this, row.slider)) slider->setFloatValue(value);
        if (NSButton* button = outlet(*this, row.companions.button))
            button->setState(HWBypassState(value));
        showInGraph(row, value);
    }
}

void hushwell_CocoaView::showInGraph(const Binding& row, float value) {
    const auto& graph = row.companions.graph;
    if (!graph.set || !graphView) return;
    (graphView->*graph.set)(value);
    noteGraphSet(row.id, (graphView->*graph.get)());
    refreshGraph();
}

void hushwell_CocoaView::announceGesture(AudioUnitEventType type) {
    for (AudioUnitParameterID id : kGraphParameters) {
        AudioUnitEvent event{};
        event.mEventType = type;
        event.mArgument.mParameter = AudioUnitParameter{mAU, id, kAudioUnitScope_Global, 0};
        AUEventListenerNotify(nullptr, this, &event);
    }
}

void hushwell_CocoaView::beginGesture(const NSNotification&) {
    announceGesture(kAUEventType_BeginParameterChangeGesture);
}

void hushwell_CocoaView::endGesture(const NSNotification&) {
    announceGesture(kAUEventType_EndParameterChangeGesture);
}

// ---- drawing and the pointer over the background ----

void hushwell_CocoaView::drawRect(NSRect rect) {
    mBackgroundColor.setFill();
    NSRectFill(rect);
    NSView::drawRect(rect);
}

void hushwell_CocoaView::mouseUp(const NSEvent&) {
    adjustState = 0;
}

// ---- from the controls to the parameters ----

bool hushwell_CocoaView::setParameterValue(const Binding& row, float value, const char* action,
                                           NSControl* sender, const char* method) {
    // Every action a row names is in one of the two lists (bindingsAreWhole).
    const Action* byNoListener = actionIn(kNoListenerActions, action);
    const Action& written = byNoListener ? *byNoListener : *actionIn(kPanelListenerActions, action);
    AUParameterListenerRef listener = byNoListener ? mAUEventListener : mParameterListener;
    void* object = byNoListener ? static_cast<void*>(outlet(*this, row.field)) : sender;
    if (AUParameterSet(listener, object, &parameter[row.id], value, 0) == noErr) return true;
    report(method, written.failure);
    return false;
}

void hushwell_CocoaView::controlChanged(const char* selector, NSControl* sender) {
    for (const Binding& row : kBindings) {
        if (!row.sends(selector)) continue;
        float value = sender->floatValue();
        if (!setParameterValue(row, value, selector, sender, selector)) return;
        // A slider moves its field and the graph; any other control moves the slider, and
        // the rest follows when the listener reports the write.
        NSSlider* slider = outlet(*this, row.slider);
        if (sender == slider) {
            if (NSTextField* field = outlet(*this, row.field)) field->setFloatValue(value);
            showInGraph(row, value);
        } else if (slider) {
            slider->setFloatValue(value);
        }
        return;
    }
}

// ---- the graph ----

float hushwell_CocoaView::graphValueToWrite(AudioUnitParameterID id, float fromGraph) {
    if (!sameBits(fromGraph, mGraphHeld[id])) return fromGraph;
    AudioUnitParameterValue current = fromGraph;
    if (AudioUnitGetParameter(mAU, id, kAudioUnitScope_Global, 0, &current) != noErr)
        return fromGraph;
    return current;
}

void hushwell_CocoaView::handleGraphDataChanged(const NSNotification&) {
    // Until the graph holds all its values it would write its zeros over the instance's.
    if ((mGraphReceived & kGraphIds) != kGraphIds) return;
    for (AudioUnitParameterID id : kGraphParameters)
        for (const Binding& row : kBindings) {
            if (row.id != id || !row.companions.graph.get) continue;
            float value = graphValueToWrite(id, (graphView->*row.companions.graph.get)());
            if (!setParameterValue(row, value, row.fieldAction, nullptr, "handleGraphDataChanged:"))
                return;
            // The graph is where the value came from.
            if (NSTextField* field = outlet(*this, row.field)) field->setFloatValue(value);
            if (NSSlider* slider = outlet(*this, row.slider)) slider->setFloatValue(value);
        }
}

// ---- the link ----

std::string hushwell_CocoaView::productPageAddress() const {
    NSBundle* bundle = NSBundle::bundleForClass(getClass());
    if (!bundle) return {};
    CFStringRef id = CFStringCreateWithCString(nullptr, bundle->bundleIdentifier().c_str(),
                                               kCFStringEncodingUTF8);
    CFBundleRef cf = id ? CFBundleGetBundleWithIdentifier(id) : nullptr;
    if (id) CFRelease(id);
    CFStringRef key = CFStringCreateWithCString(nullptr, kProductPageKey, kCFStringEncodingUTF8);
    CFTypeRef value = cf && key ? CFBundleGetValueForInfoDictionaryKey(cf, key) : nullptr;
    if (key) CFRelease(key);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
    const char* text = CFStringGetCStringPtr(CFStringRef(value), kCFStringEncodingUTF8);
    return text ? text : "";
}

void hushwell_CocoaView::openOlvaneSite(NSObject*) {
    std::string address = productPageAddress();
    // Only a web page: nothing of the desktop's opener is reached with any other address.
    if (!HWIsWebAddress(address)) return;
    if (auto url = NSURL::URLWithString(address)) NSWorkspace::sharedWorkspace().openURL(*url);
}
