// hushwell.lv2's user interfaces, one per plug-in: the effect's own editor panel in an X11 window,
// a child of the host's window (or a window of its own through the show interface), pumped from the
// host's idle call. The panel cannot reach the audio instance, so it edits a mirror instance
// of the component; the UI carries values between the mirror and the host's ports. The
// panel's log goes to the host's log, at trace level, or nowhere.
#include "EffectComponent.h"
#include "PortLayout.h"

#include "session/OpenEditor.h"
#include "session/ParameterEvents.h"

#include <AppKit/AppKit.h>
#include <AppKit/HWWindowHost.h>
#include <AudioToolbox/AudioToolbox.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace hwlv2 {
namespace {

struct Ui {
    const Effect* effect = nullptr; // the plug-in's
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
    unsigned long parent = 0;
    const LV2_Log_Log* log = nullptr; // with the types below, or null
    LV2_URID traceType = 0, errorType = 0;
    double scale = 1; // pixels per unit of the panel: the host's ui:scaleFactor

    AudioUnit mirror = nullptr;
    UInt32 parameterCount = 0;
    AudioUnitParameterID ids[kMaxParameters] = {};
    AUEventListenerRef listener = nullptr;
    // What the host was last told or told the UI, as parameter values (the mirror's own at
    // first), so that the panel's announcement of the values when it binds, or an update it
    // makes from the host's value, is not sent back.
    float hostValue[kMaxParameters] = {};

    std::unique_ptr<NSWindow> window; // holds the panel
    std::unique_ptr<HWWindowHost> host;
};

template <class T> T* Feature(const LV2_Feature* const* features, const char* uri) {
    for (; features && *features; ++features)
        if (std::strcmp((*features)->URI, uri) == 0) return static_cast<T*>((*features)->data);
    return nullptr;
}

// The UI's own failures: the host's log when it offers one, standard error otherwise.
void Complain(const Ui& ui, const std::string& what) {
    if (ui.log)
        ui.log->printf(ui.log->handle, ui.errorType, "hushwell UI: %s\n", what.c_str());
    else
        std::fprintf(stderr, "hushwell UI: %s\n", what.c_str());
}

// The panel logs through the platform's log, whose one sink serves the whole process, while a
// host may hold several UIs, each with a log of its own. The first live UI takes the sink and
// the last one gives back what was there, whatever order they go in. A line goes to the log of
// the UI the host is calling on this thread, or of the newest live UI when none is being
// called. The thread's run loop is shared: a line another panel writes from a delivery that
// this UI's idle call pumps reaches this UI's log. The UI being called is kept with its thread
// rather than in thread-local storage, which a library that a host unloads must not leave.
namespace panellog {
std::mutex gMutex; // taken inside the platform log's own lock, never around it
std::vector<const Ui*> gLive;
const Ui* gCalled = nullptr;
std::thread::id gCalledOn;
std::mutex gSinkMutex; // the taking and giving back of the sink
NSLogSink gPrevious;

struct Sink {
    void operator()(const std::string& line) const {
        std::lock_guard<std::mutex> lock(gMutex);
        const Ui* ui = gCalled && gCalledOn == std::this_thread::get_id() ? gCalled : nullptr;
        if (!ui && !gLive.empty()) ui = gLive.back();
        if (ui && ui->log) ui->log->printf(ui->log->handle, ui->traceType, "%s\n", line.c_str());
    }
};

void Join(const Ui& ui) {
    std::lock_guard<std::mutex> sinkLock(gSinkMutex);
    bool first;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        first = gLive.empty();
        gLive.push_back(&ui);
    }
    if (first) gPrevious = NSLogSetSink(Sink{});
}

void Leave(const Ui& ui) {
    std::lock_guard<std::mutex> sinkLock(gSinkMutex);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        auto at = std::find(gLive.begin(), gLive.end(), &ui);
        if (at == gLive.end()) return;
        gLive.erase(at);
        if (!gLive.empty()) return;
    }
    NSLogSink current = NSLogSetSink(std::move(gPrevious));
    gPrevious = nullptr;
    // A sink set over ours since (by whatever else shares the process) stays.
    if (!current.target<Sink>()) NSLogSetSink(std::move(current));
}

// For the length of one call from the host: the UI whose log the panel's lines reach.
struct Calling {
    const Ui* outer;
    std::thread::id outerOn;
    explicit Calling(const Ui& ui) {
        std::lock_guard<std::mutex> lock(gMutex);
        outer = gCalled;
        outerOn = gCalledOn;
        gCalled = &ui;
        gCalledOn = std::this_thread::get_id();
    }
    ~Calling() {
        std::lock_guard<std::mutex> lock(gMutex);
        gCalled = outer;
        gCalledOn = outerOn;
    }
    Calling(const Calling&) = delete;
    Calling& operator=(const Calling&) = delete;
};
} // namespace panellog

bool IsSwitch(const Ui& ui, AudioUnitParameterID id) {
    return ui.effect->hasSwitch && id == kSwitchParameter;
}

int PositionOf(const Ui& ui, AudioUnitParameterID id) {
    for (UInt32 i = 0; i < ui.parameterCount; ++i)
        if (ui.ids[i] == id) return int(i);
    return -1;
}

// The panel's writes reach the mirror through AUParameterSet; the UI hears them here and
// hands them to the host, with gestures as touches.
void Heard(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
    Ui& ui = *static_cast<Ui*>(self);
    const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
    int position = PositionOf(ui, id);
    if (position < 0) return;
    const uint32_t port = ControlPort(uint32_t(position));
    switch (event->mEventType) {
    case kAUEventType_ParameterValueChange: {
        if (value == ui.hostValue[position]) break;
        ui.hostValue[position] = value;
        float v = IsSwitch(ui, id) ? EnabledFromSwitch(value) : value;
        ui.write(ui.controller, port, sizeof v, 0, &v);
        break;
    }
    case kAUEventType_BeginParameterChangeGesture:
    case kAUEventType_EndParameterChangeGesture:
        if (ui.touch)
            ui.touch->touch(ui.touch->handle, port,
                            event->mEventType == kAUEventType_BeginParameterChangeGesture);
        break;
    default:
        break;
    }
}

bool OpenWindow(Ui& ui) {
    std::string why;
    ui.host = HWWindowHost::open(*ui.window, {ui.effect->title, ui.parent, "", ui.scale}, why);
    if (!ui.host) Complain(ui, "cannot open the window: " + why);
    return ui.host != nullptr;
}

void Close(Ui& ui) {
    ui.host.reset();
    ui.window.reset(); // the panel lets go of its listener on the mirror first
    if (ui.listener) AUListenerDispose(ui.listener);
    ui.listener = nullptr;
    if (ui.mirror) AudioComponentInstanceDispose(ui.mirror);
    ui.mirror = nullptr;
}

bool Open(Ui& ui, const std::string& bundlePath, double rate) {
    std::string path = bundlePath;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kComponentFolder;
    AudioComponent registered = nullptr;
    CFStringRef why = nullptr;
    if (AudioComponentRegisterBundle(path.c_str(), &registered, &why) != noErr || !registered) {
        if (why) CFRelease(why);
        Complain(ui, "cannot load the component " + path);
        return false;
    }
    AudioComponent component = EffectComponent(registered, ui.effect->subtype);
    if (!component) {
        Complain(ui, "the component " + path + " holds no " + ui.effect->title);
        return false;
    }
    if (AudioComponentInstanceNew(component, &ui.mirror) != noErr) {
        ui.mirror = nullptr;
        Complain(ui, "cannot open an instance of the component");
        return false;
    }
    // The rate matters only to the ranges the panel shows.
    const AudioStreamBasicDescription f = HWCanonicalFormat(rate, 2);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        AudioUnitSetProperty(ui.mirror, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
    UInt32 size = sizeof ui.ids;
    if (AudioUnitGetProperty(ui.mirror, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                             ui.ids, &size) != noErr) {
        Complain(ui, "cannot read the parameter list");
        return false;
    }
    ui.parameterCount = size / sizeof(AudioUnitParameterID);
    for (UInt32 i = 0; i < ui.parameterCount; ++i)
        AudioUnitGetParameter(ui.mirror, ui.ids[i], kAudioUnitScope_Global, 0, &ui.hostValue[i]);
    if (AUEventListenerCreate(&Heard, &ui, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0.0f, 0.0f,
                              &ui.listener) != noErr) {
        ui.listener = nullptr;
        Complain(ui, "cannot listen to the panel");
        return false;
    }
    for (UInt32 i = 0; i < ui.parameterCount; ++i)
        hwsession::AddParameterEvents(ui.listener, ui.mirror, ui.ids[i]);
    std::string reason;
    OSStatus status = noErr;
    std::unique_ptr<NSView> panel = hwsession::OpenEditor(ui.mirror, reason, status);
    if (!panel) {
        Complain(ui, reason);
        return false;
    }
    ui.window = std::make_unique<NSWindow>(std::move(panel));
    return true;
}

// The host's ui:scaleFactor as the window takes it: a value it cannot take is noted, and
// brought into 1 to 4 or, when it is no size at all, left aside.
double ScaleFrom(const Ui& ui, float factor) {
    const double lo = HWWindowHost::kMinScale, hi = HWWindowHost::kMaxScale;
    if (factor >= lo && factor <= hi) return factor;
    char text[64];
    if (!(factor > 0) || !std::isfinite(factor)) {
        std::snprintf(text, sizeof text, "%g", double(factor));
        Complain(ui, std::string("ignored the host's scale factor ") + text + "; drawing at 1");
        return 1;
    }
    const double s = factor < lo ? lo : hi;
    std::snprintf(text, sizeof text, "%g; drawing at %g", double(factor), s);
    Complain(ui, std::string("the host's scale factor is outside 1 to 4: ") + text);
    return s;
}

// UI thread (the host's), as every entry point below.
LV2UI_Handle Instantiate(const LV2UI_Descriptor* descriptor, const char*, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    const Effect* effect = nullptr;
    for (const Effect& e : kEffects)
        if (descriptor && std::strcmp(descriptor->URI, e.uiUri) == 0) effect = &e;
    if (!effect) return nullptr;
    Ui* ui = new (std::nothrow) Ui;
    if (!ui) return nullptr;
    ui->effect = effect;
    ui->write = write;
    ui->controller = controller;
    ui->touch = Feature<const LV2UI_Touch>(features, LV2_UI__touch);
    ui->resize = Feature<const LV2UI_Resize>(features, LV2_UI__resize);
    if (void* parent = Feature<void>(features, LV2_UI__parent))
        ui->parent = reinterpret_cast<unsigned long>(parent);
    double rate = 44100;
    auto* map = Feature<LV2_URID_Map>(features, LV2_URID__map);
    // A log needs its types mapped; without a map it is of no use.
    if (auto* log = Feature<const LV2_Log_Log>(features, LV2_LOG__log); log && map) {
        ui->log = log;
        ui->traceType = map->map(map->handle, LV2_LOG__Trace);
        ui->errorType = map->map(map->handle, LV2_LOG__Error);
    }
    panellog::Join(*ui);
    panellog::Calling calling(*ui);
    if (map) {
        LV2_URID sampleRate = map->map(map->handle, LV2_PARAMETERS__sampleRate);
        LV2_URID atomFloat = map->map(map->handle, LV2_ATOM__Float);
        LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
        for (auto* o = Feature<const LV2_Options_Option>(features, LV2_OPTIONS__options);
             o && o->key; ++o) {
            if (o->type != atomFloat || o->size != sizeof(float) || !o->value) continue;
            const float v = *static_cast<const float*>(o->value);
            if (o->key == sampleRate && v > 0) rate = v;
            if (o->key == scaleFactor) ui->scale = ScaleFrom(*ui, v);
        }
    }
    if (!Open(*ui, bundlePath ? bundlePath : "", rate) || (ui->parent && !OpenWindow(*ui))) {
        Close(*ui);
        panellog::Leave(*ui);
        delete ui;
        return nullptr;
    }
    if (widget) *widget = ui->host ? reinterpret_cast<LV2UI_Widget>(ui->host->windowID()) : nullptr;
    // The host's window fits the panel at its scale, in pixels.
    if (ui->resize && ui->host)
        ui->resize->ui_resize(ui->resize->handle, ui->host->pixelWidth(), ui->host->pixelHeight());
    return ui;
}

void Cleanup(LV2UI_Handle h) {
    Ui* ui = static_cast<Ui*>(h);
    {
        panellog::Calling calling(*ui);
        Close(*ui);
    }
    panellog::Leave(*ui);
    delete ui;
}

// A port value from the host: into the mirror as the UI's own change, so that the panel's
// listener hears it and the UI's does not send it back.
void PortEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    Ui& ui = *static_cast<Ui*>(h);
    panellog::Calling calling(ui);
    if (format != 0 || size != sizeof(float) || !buffer || port < kFirstControlPort) return;
    const uint32_t position = port - kFirstControlPort;
    if (position >= ui.parameterCount) return;
    float v = *static_cast<const float*>(buffer);
    if (IsSwitch(ui, ui.ids[position])) v = SwitchFromEnabled(v);
    AudioUnitParameter p{ui.mirror, ui.ids[position], kAudioUnitScope_Global, 0};
    if (AUParameterSet(ui.listener, nullptr, &p, v, 0) != noErr) return; // refused: dropped
    ui.hostValue[position] = v;
}

// One pass of the UI thread's run loop: events, listener deliveries, a due frame. Non-zero
// once the user has closed a window of its own.
int Idle(LV2UI_Handle h) {
    Ui& ui = *static_cast<Ui*>(h);
    panellog::Calling calling(ui);
    if (!ui.host) return 0;
    ui.host->pump();
    return !ui.parent && ui.host->closeRequested() ? 1 : 0;
}

int Show(LV2UI_Handle h) {
    Ui& ui = *static_cast<Ui*>(h);
    panellog::Calling calling(ui);
    if (ui.parent) return 0;
    if (ui.host && !ui.host->closeRequested()) return 0;
    ui.host.reset();
    return OpenWindow(ui) ? 0 : 1;
}

int Hide(LV2UI_Handle h) {
    Ui& ui = *static_cast<Ui*>(h);
    panellog::Calling calling(ui);
    if (!ui.parent) ui.host.reset();
    return 0;
}

const LV2UI_Idle_Interface kIdle{&Idle};
const LV2UI_Show_Interface kShow{&Show, &Hide};

const void* ExtensionData(const char* uri) {
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &kShow;
    return nullptr;
}

// In the order of kEffects, whose UIs they are.
const LV2UI_Descriptor kDescriptors[] = {
    {kUiURI, &Instantiate, &Cleanup, &PortEvent, &ExtensionData},
    {kStereoUiURI, &Instantiate, &Cleanup, &PortEvent, &ExtensionData},
};
static_assert(std::size(kDescriptors) == kEffectCount);

} // namespace
} // namespace hwlv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index < hwlv2::kEffectCount ? &hwlv2::kDescriptors[index] : nullptr;
}
