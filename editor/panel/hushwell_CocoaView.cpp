// The editor panel: lifecycle, parameter binding and the controls' actions.
#include "hushwell_CocoaView.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kSourceFile = "hushwell_CocoaView.cpp";
constexpr Float32 kNotificationInterval = 0.1f;
constexpr std::uint32_t kGraphIds = (1u << 1) | (1u << 7) | (1u << 8);
// The Info key of the product page's address, written by the build.
constexpr const char* kProductPageKey = "HWProductPageURL";

void ParameterListenerDispatcher(void* inUserData, void* inObject,
                                 const AudioUnitParameter* inParameter,
                                 AudioUnitParameterValue inValue) {
    auto* panel = static_cast<hushwell_CocoaView*>(inUserData);
    if (panel->getAdjustState() == 1) return;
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

hushwell_CocoaView::hushwell_CocoaView(NSRect frame) : NSView(frame) {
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
    for (NSTextField* field :
         {frequencyField, intensityField, widthField, freqCorrectField, uiParam0TextField})
        if (field) field->setNumberTexts(HWIntegerTexts);
    if (phaseAdjustField) phaseAdjustField->setNumberTexts(HWPhaseTexts);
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

void hushwell_CocoaView::_parameterListener(void*, const AudioUnitParameter* inParameter,
                                            AudioUnitParameterValue inValue) {
    NSLog("inValue=%f", inValue);
    if (!inParameter || inParameter->mParameterID >= parameter.size()) return;
    switch (inParameter->mParameterID) {
    case 0:
        uiBypassButton->setState(HWBypassState(inValue));
        break;
    case 1:
        uiParam1Slider->setFloatValue(inValue);
        intensityField->setFloatValue(inValue);
        graphView->setIntensity(inValue);
        noteGraphSet(1, graphView->getIntensity());
        refreshGraph();
        break;
    case 2:
        phaseAdjustField->setFloatValue(inValue);
        uiParam2Slider->setFloatValue(inValue);
        break;
    case 3:
        freqCorrectField->setFloatValue(inValue);
        uiParam3Slider->setFloatValue(inValue);
        break;
    case 4:
        freqCorrectField->setFloatValue(inValue);
        uiParam4Slider->setFloatValue(inValue);
        break;
    case 5:
        freqCorrectField->setFloatValue(inValue);
        uiParam5Slider->setFloatValue(inValue);
        break;
    case 6:
        freqCorrectField->setFloatValue(inValue);
        uiParam6Slider->setFloatValue(inValue);
        break;
    case 7:
        frequencyField->setFloatValue(inValue);
        uiParam7Slider->setFloatValue(inValue);
        graphView->setFreq(inValue);
        noteGraphSet(7, graphView->getFreq());
        refreshGraph();
        break;
    case 8:
        widthField->setFloatValue(inValue);
        uiParam9Slider->setFloatValue(inValue);
        graphView->setWidth(inValue);
        noteGraphSet(8, graphView->getWidth());
        refreshGraph();
        break;
    }
}

void hushwell_CocoaView::beginGesture(const NSNotification&) {
    for (AudioUnitParameterID id : {7u, 1u, 8u}) {
        AudioUnitEvent event{};
        event.mEventType = kAUEventType_BeginParameterChangeGesture;
        event.mArgument.mParameter = AudioUnitParameter{mAU, id, kAudioUnitScope_Global, 0};
        AUEventListenerNotify(nullptr, this, &event);
    }
}

void hushwell_CocoaView::endGesture(const NSNotification&) {
    for (AudioUnitParameterID id : {7u, 1u, 8u}) {
        AudioUnitEvent event{};
        event.mEventType = kAUEventType_EndParameterChangeGesture;
        event.mArgument.mParameter = AudioUnitParameter{mAU, id, kAudioUnitScope_Global, 0};
        AUEventListenerNotify(nullptr, this, &event);
    }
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

// ---- actions ----

bool hushwell_CocoaView::write(AudioUnitParameterID id, bool panelListener, void* object,
                               float value, const char* method, const char* failure, int line) {
    AUParameterListenerRef sender = panelListener ? mParameterListener : mAUEventListener;
    if (AUParameterSet(sender, object, &parameter[id], value, 0) == noErr) return true;
    report(method, failure, line);
    return false;
}

void hushwell_CocoaView::iaOnStatus(NSButton* sender) {
    write(0, true, sender, float(sender->state()),
          "iaOnStatus:", "[hushwell_CocoaView iaOnStatus:] AUParameterSet()");
}

void hushwell_CocoaView::iaParam1Changed(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(1, false, intensityField, v,
               "iaParam1Changed:", "[waveformControlView intensityChanged:] AUParameterSet()"))
        return;
    intensityField->setFloatValue(v);
    graphView->setIntensity(v);
    noteGraphSet(1, graphView->getIntensity());
    refreshGraph();
}

void hushwell_CocoaView::iaParam2Changed(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(2, true, sender, v,
               "iaParam2Changed:", "[Hushwell_CocoaView iaParam2Changed:] AUParameterSet()"))
        return;
    if (sender == uiParam2Slider)
        phaseAdjustField->setFloatValue(v);
    else
        uiParam2Slider->setFloatValue(v);
}

namespace {
struct Correction {
    const char* method;
    const char* failure;
};
constexpr Correction kCorrections[] = {
    {"iaParam3Changed:", "[Hushwell_CocoaView iaParam3Changed:] AUParameterSet()"},
    {"iaParam4Changed:", "[Hushwell_CocoaView iaParam4Changed:] AUParameterSet()"},
    {"iaParam5Changed:", "[Hushwell_CocoaView iaParam5Changed:] AUParameterSet()"},
    {"iaParam6Changed:", "[Hushwell_CocoaView iaParam6Changed:] AUParameterSet()"},
};
} // namespace

// The four correction sliders share one readout, which shows the one moved last.
#define HW_CORRECTION_ACTION(N)                                                                    \
    void hushwell_CocoaView::iaParam##N##Changed(NSControl* sender) {                              \
        float v = sender->floatValue();                                                            \
        const Correction& c = kCorrections[N - 3];                                                 \
        if (!write(N, true, sender, v, c.method, c.failure)) return;                               \
        if (sender == uiParam##N##Slider)                                                          \
            freqCorrectField->setFloatValue(v);                                                    \
        else                                                                                       \
            uiParam##N##Slider->setFloatValue(v);                                                  \
    }
HW_CORRECTION_ACTION(3)
HW_CORRECTION_ACTION(4)
HW_CORRECTION_ACTION(5)
HW_CORRECTION_ACTION(6)
#undef HW_CORRECTION_ACTION

void hushwell_CocoaView::iaParam7Changed(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(7, true, sender, v,
               "iaParam7Changed:", "[Hushwell_CocoaView iaParam7Changed:] AUParameterSet()"))
        return;
    frequencyField->setFloatValue(v);
    graphView->setFreq(v);
    noteGraphSet(7, graphView->getFreq());
    refreshGraph();
}

void hushwell_CocoaView::iaParam8Changed(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(8, true, sender, v,
               "iaParam8Changed:", "[Hushwell_CocoaView iaParam8Changed:] AUParameterSet()"))
        return;
    if (sender == uiParam8Slider)
        uiParam0TextField->setFloatValue(v);
    else
        uiParam8Slider->setFloatValue(v);
}

void hushwell_CocoaView::iaParam9widthChanged(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(8, false, widthField, v,
               "iaParam9widthChanged:", "[waveformControlView widthChanged:] AUParameterSet()"))
        return;
    widthField->setFloatValue(v);
    graphView->setWidth(v);
    noteGraphSet(8, graphView->getWidth());
    refreshGraph();
}

void hushwell_CocoaView::frequencyChanged(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(7, false, sender, v,
               "frequencyChanged:", "[waveformControlView frequencyChanged:] AUParameterSet()"))
        return;
    uiParam7Slider->setFloatValue(v);
}

void hushwell_CocoaView::intensityChanged(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(1, false, sender, v,
               "intensityChanged:", "[waveformControlView intensityChanged:] AUParameterSet()"))
        return;
    uiParam1Slider->setFloatValue(v);
}

void hushwell_CocoaView::widthChanged(NSControl* sender) {
    float v = sender->floatValue();
    if (!write(8, false, sender, v,
               "widthChanged:", "[waveformControlView widthChanged:] AUParameterSet()"))
        return;
    uiParam9Slider->setFloatValue(v);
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
    // Until the graph holds all three values it would write its zeros over the instance's.
    if ((mGraphReceived & kGraphIds) != kGraphIds) return;
    float intensity = graphView->getIntensity();
    float freq = graphView->getFreq();
    float width = graphView->getWidth();
    freq = graphValueToWrite(7, freq);
    intensity = graphValueToWrite(1, intensity);
    width = graphValueToWrite(8, width);
    if (!write(7, false, frequencyField, freq, "handleGraphDataChanged:",
               "[waveformControlView frequencyChanged:] AUParameterSet()"))
        return;
    frequencyField->setFloatValue(freq);
    uiParam7Slider->setFloatValue(freq);
    if (!write(1, false, intensityField, intensity, "handleGraphDataChanged:",
               "[waveformControlView intensityChanged:] AUParameterSet()"))
        return;
    intensityField->setFloatValue(intensity);
    uiParam1Slider->setFloatValue(intensity);
    if (!write(8, false, widthField, width,
               "handleGraphDataChanged:", "[waveformControlView widthChanged:] AUParameterSet()"))
        return;
    widthField->setFloatValue(width);
    uiParam9Slider->setFloatValue(width);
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
