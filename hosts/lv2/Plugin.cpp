// hushwell.lv2: the LV2 plug-ins, one for each effect of the component bundle it carries.
// Each hosts its effect through the platform's host API, as the command-line host does, and
// requires no host feature.
#include "EffectComponent.h"
#include "InlineDisplay.h"
#include "PortLayout.h"
#include "StateName.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/HWLibrary.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace hwlv2 {
namespace {

struct Plugin {
    const Effect* effect = nullptr;
    AudioComponent component = nullptr;
    AudioUnit unit = nullptr;
    double rate = 0;
    UInt32 maxSlice = 0;
    UInt32 parameterCount = 0;
    AudioUnitParameterID ids[kMaxParameters] = {};
    float latencyFrames = 0; // at the host's rate

    const float* audioIn[2] = {nullptr, nullptr};
    float* audioOut[2] = {nullptr, nullptr};
    const float* control[kMaxParameters] = {};
    float* monitor[kMaxParameters] = {};
    float* latency = nullptr;
    // What each control port last passed on, as bits, so that an unchanged value (NaN too)
    // is not passed on again; `pending` forces the next run() to pass every value on.
    std::uint32_t lastBits[kMaxParameters] = {};
    bool pending[kMaxParameters] = {};
    // Odd while run() passes values on, one step more after each time: save() reads the
    // component's values again when it was odd or moved meanwhile, so that a state holds the
    // values of one run, not part of one and part of the next. run() itself never waits.
    std::atomic<std::uint32_t> passing{0};

    bool active = false;
    bool rendered = false; // since the instance was opened: activate() must then start afresh

    // The slice being rendered, for the input callback.
    const float* sliceIn[2] = {nullptr, nullptr};
    UInt32 sliceFrames = 0;
    Float64 sampleTime = 0;
    HWStereoBufferList outList;

    LV2_URID_Map* map = nullptr;
    LV2_Log_Logger logger{};
    LV2_URID stateKey = 0, atomString = 0;

    // The inline display's values (target, width, intensity, as BandValues orders them): run()
    // publishes what the component holds and asks the host for a redraw when that changed;
    // render() reads them on a host thread.
    std::string bundle;
    const InlineDisplayQueueDraw* queueDraw = nullptr;
    bool drawsBand = false; // the component names all three
    AudioUnitParameterID drawnIds[3] = {};
    std::uint32_t drawnBits[3] = {};
    std::atomic<float> shown[3] = {};
    // Render class (one host thread): the drawing library, loaded on the first render.
    const BandDisplayFunctions* display = nullptr;
    BandDisplay* picture = nullptr;
    bool displayFailed = false;
};
static_assert(std::atomic<float>::is_always_lock_free);

template <class T> T* Feature(const LV2_Feature* const* features, const char* uri) {
    for (; features && *features; ++features)
        if (std::strcmp((*features)->URI, uri) == 0) return static_cast<T*>((*features)->data);
    return nullptr;
}

// Non-real-time: the host's logger when it offers one, otherwise stderr.
void Note(Plugin& p, const char* what, OSStatus status) {
    lv2_log_error(&p.logger, "hushwell: %s failed (status %d)\n", what, int(status));
}

OSStatus Input(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
               UInt32 frames, AudioBufferList* data) {
    Plugin* p = static_cast<Plugin*>(self);
    if (!data || frames > p->sliceFrames) return kAudio_ParamError;
    for (UInt32 c = 0; c < data->mNumberBuffers && c < 2; ++c) {
        AudioBuffer& b = data->mBuffers[c];
        if (!b.mData)
            b.mData = const_cast<float*>(p->sliceIn[c]); // read only: the output list is ours
        else if (b.mData != p->sliceIn[c])
            std::memcpy(b.mData, p->sliceIn[c], frames * sizeof(float));
        b.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

OSStatus SetStreamFormats(AudioUnit unit, double rate) {
    const AudioStreamBasicDescription f = HWCanonicalFormat(rate, 2);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        if (OSStatus st =
                AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
            st != noErr)
            return st;
    return noErr;
}

void CloseUnit(Plugin& p) {
    if (!p.unit) return;
    AudioUnitUninitialize(p.unit);
    AudioComponentInstanceDispose(p.unit);
    p.unit = nullptr;
}

// Opens, configures and initialises an instance at p.rate; on failure nothing stays open.
bool OpenUnit(Plugin& p, UInt32 hostBound) {
    OSStatus st = AudioComponentInstanceNew(p.component, &p.unit);
    if (st != noErr) {
        p.unit = nullptr;
        Note(p, "opening an instance of the component", st);
        return false;
    }
    const char* step = "setting the stream format at the host's rate";
    st = SetStreamFormats(p.unit, p.rate);
    if (st == noErr && hostBound > 0) {
        step = "setting the maximum frames per slice to the host's bound";
        st = AudioUnitSetProperty(p.unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                  kAudioUnitScope_Global, 0, &hostBound, sizeof hostBound);
    }
    if (st == noErr) {
        step = "reading the maximum frames per slice";
        UInt32 size = sizeof p.maxSlice;
        st = AudioUnitGetProperty(p.unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                  kAudioUnitScope_Global, 0, &p.maxSlice, &size);
        if (st == noErr && p.maxSlice == 0) st = kAudioUnitErr_InvalidPropertyValue;
    }
    if (st == noErr) {
        step = "connecting the input";
        AURenderCallbackStruct cb{&Input, &p};
        st = AudioUnitSetProperty(p.unit, kAudioUnitProperty_SetRenderCallback,
                                  kAudioUnitScope_Input, 0, &cb, sizeof cb);
    }
    if (st == noErr) {
        step = "initialising the component";
        st = AudioUnitInitialize(p.unit);
    }
    if (st != noErr) {
        Note(p, step, st);
        CloseUnit(p);
        return false;
    }
    p.rendered = false;
    p.sampleTime = 0;
    for (UInt32 i = 0; i < p.parameterCount; ++i)
        p.pending[i] = true;
    return true;
}

bool ReadParameterList(Plugin& p) {
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus st = AudioUnitGetPropertyInfo(p.unit, kAudioUnitProperty_ParameterList,
                                           kAudioUnitScope_Global, 0, &size, &writable);
    if (st == noErr && size > sizeof p.ids) {
        lv2_log_error(&p.logger, "hushwell: the component lists more than %u parameters\n",
                      unsigned(kMaxParameters));
        return false;
    }
    if (st == noErr)
        st = AudioUnitGetProperty(p.unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                                  0, p.ids, &size);
    if (st != noErr) {
        Note(p, "reading the parameter list", st);
        return false;
    }
    p.parameterCount = size / sizeof(AudioUnitParameterID);
    Float64 latency = 0;
    size = sizeof latency;
    // Whole frames, as the port is declared; the seconds the component reports come from them.
    if (AudioUnitGetProperty(p.unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                             &latency, &size) == noErr &&
        size == sizeof latency && std::isfinite(latency) && latency > 0)
        p.latencyFrames = float(std::round(latency * p.rate));
    return true;
}

bool IsSwitch(const Plugin& p, UInt32 position) {
    return p.effect->hasSwitch && p.ids[position] == kSwitchParameter;
}

// The parameters the inline display draws, found by the names the component reports.
void FindDrawnParameters(Plugin& p) {
    const char* const names[3] = {"Target", "Width", "Intensity"};
    int found = 0;
    for (UInt32 i = 0; i < p.parameterCount; ++i) {
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        if (AudioUnitGetProperty(p.unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                 p.ids[i], &info, &size) != noErr)
            continue;
        if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) && info.cfNameString)
            CFRelease(info.cfNameString);
        for (int k = 0; k < 3; ++k)
            if (std::strncmp(info.name, names[k], sizeof info.name) == 0) {
                p.drawnIds[k] = p.ids[i];
                found |= 1 << k;
            }
    }
    p.drawsBand = found == 7;
}

// What the inline display shows, from the component; true when it changed. Real-time safe.
bool PublishDrawnValues(Plugin& p) {
    if (!p.drawsBand) return false;
    bool changed = false;
    for (int k = 0; k < 3; ++k) {
        AudioUnitParameterValue v = 0;
        if (AudioUnitGetParameter(p.unit, p.drawnIds[k], kAudioUnitScope_Global, 0, &v) != noErr)
            continue;
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (bits == p.drawnBits[k]) continue;
        p.drawnBits[k] = bits;
        p.shown[k].store(v, std::memory_order_relaxed);
        changed = true;
    }
    return changed;
}

extern const LV2_Descriptor kDescriptors[kEffectCount];

// Any thread the host instantiates on (LV2 "Instantiation" class).
LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    const std::size_t which = std::size_t(descriptor - kDescriptors);
    if (which >= kEffectCount) return nullptr;
    Plugin* p = new (std::nothrow) Plugin;
    if (!p) return nullptr;
    p->effect = &kEffects[which];
    p->map = Feature<LV2_URID_Map>(features, LV2_URID__map);
    lv2_log_logger_init(&p->logger, p->map, Feature<LV2_Log_Log>(features, LV2_LOG__log));
    p->queueDraw = Feature<const InlineDisplayQueueDraw>(features, kInlineDisplayQueueDrawURI);
    if (p->queueDraw && !p->queueDraw->queue_draw) p->queueDraw = nullptr;
    UInt32 hostBound = 0;
    if (p->map) {
        p->stateKey = p->map->map(p->map->handle, (std::string(p->effect->uri) + "#state").c_str());
        p->atomString = p->map->map(p->map->handle, LV2_ATOM__String);
        LV2_URID maxBlock = p->map->map(p->map->handle, LV2_BUF_SIZE__maxBlockLength);
        LV2_URID atomInt = p->map->map(p->map->handle, LV2_ATOM__Int);
        auto* options = Feature<const LV2_Options_Option>(features, LV2_OPTIONS__options);
        for (; options && options->key; ++options)
            if (options->key == maxBlock && options->type == atomInt &&
                options->size == sizeof(int32_t) &&
                *static_cast<const int32_t*>(options->value) > 0)
                hostBound = UInt32(*static_cast<const int32_t*>(options->value));
    }
    p->rate = rate;
    p->bundle = bundlePath ? bundlePath : "";
    if (!p->bundle.empty() && p->bundle.back() != '/') p->bundle += '/';
    const std::string path = p->bundle + kComponentFolder;
    CFStringRef why = nullptr;
    AudioComponent registered = nullptr;
    OSStatus st = AudioComponentRegisterBundle(path.c_str(), &registered, &why);
    if (st == noErr && registered) p->component = EffectComponent(registered, p->effect->subtype);
    if (!p->component) {
        char reason[256] = "";
        if (why) {
            CFStringGetCString(why, reason, sizeof reason, kCFStringEncodingUTF8);
            CFRelease(why);
        } else if (registered) {
            std::strcpy(reason, "it holds no component of this effect");
        }
        lv2_log_error(&p->logger, "hushwell: cannot load the component %s: %s\n", path.c_str(),
                      reason);
        delete p;
        return nullptr;
    }
    if (!OpenUnit(*p, hostBound) || !ReadParameterList(*p)) {
        CloseUnit(*p);
        delete p;
        return nullptr;
    }
    for (UInt32 i = 0; i < p->parameterCount; ++i)
        p->pending[i] = true;
    FindDrawnParameters(*p);
    PublishDrawnValues(*p);
    return p;
}

// Audio class: any time, also while running.
void ConnectPort(LV2_Handle h, uint32_t port, void* data) {
    Plugin& p = *static_cast<Plugin*>(h);
    if (port <= kInRight)
        p.audioIn[port - kInLeft] = static_cast<const float*>(data);
    else if (port <= kOutRight)
        p.audioOut[port - kOutLeft] = static_cast<float*>(data);
    else if (port < ControlPort(p.parameterCount))
        p.control[port - kFirstControlPort] = static_cast<const float*>(data);
    else if (port < MonitorPort(p.parameterCount, p.parameterCount))
        p.monitor[port - MonitorPort(p.parameterCount, 0)] = static_cast<float*>(data);
    else if (port == LatencyPort(p.parameterCount))
        p.latency = static_cast<float*>(data);
}

// Instantiation class. A second activation starts from a fresh instance, since the
// component keeps its signal history across Reset; the saved state (current preset)
// goes across.
void Activate(LV2_Handle h) {
    Plugin& p = *static_cast<Plugin*>(h);
    if (p.rendered && p.unit) {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        if (AudioUnitGetProperty(p.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                 &state, &size) != noErr)
            state = nullptr;
        UInt32 bound = p.maxSlice;
        CloseUnit(p);
        if (OpenUnit(p, bound) && state)
            AudioUnitSetProperty(p.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                 &state, sizeof state);
        if (state) CFRelease(state);
    }
    p.active = p.unit != nullptr;
}

void Silence(Plugin& p, uint32_t from, uint32_t frames) {
    for (float* out : p.audioOut)
        if (out) std::memset(out + from, 0, frames * sizeof(float));
}

// Audio class. Allocates nothing, locks nothing, makes no system call, logs nothing.
void Run(LV2_Handle h, uint32_t frames) {
    Plugin& p = *static_cast<Plugin*>(h);
    if (p.latency) *p.latency = p.latencyFrames;
    if (!p.active || !p.audioIn[0] || !p.audioIn[1] || !p.audioOut[0] || !p.audioOut[1]) {
        Silence(p, 0, frames);
        return;
    }
    bool passingOn = false;
    for (UInt32 i = 0; i < p.parameterCount; ++i) {
        if (!p.control[i]) continue; // unconnected: the parameter keeps its value
        float v = *p.control[i];
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (!p.pending[i] && bits == p.lastBits[i]) continue;
        if (!passingOn) {
            passingOn = true;
            // Acquire as well: the values passed on below cannot come before the step.
            p.passing.fetch_add(1, std::memory_order_acq_rel);
        }
        p.pending[i] = false;
        p.lastBits[i] = bits;
        if (IsSwitch(p, i)) v = SwitchFromEnabled(v);
        // A value the component refuses (not finite) leaves the parameter as it was.
        AudioUnitSetParameter(p.unit, p.ids[i], kAudioUnitScope_Global, 0, v, 0);
    }
    if (passingOn) p.passing.fetch_add(1, std::memory_order_release);
    for (uint32_t done = 0; done < frames;) {
        UInt32 n = frames - done < p.maxSlice ? UInt32(frames - done) : p.maxSlice;
        for (UInt32 c = 0; c < 2; ++c)
            p.sliceIn[c] = p.audioIn[c] + done;
        AudioBufferList* out = p.outList.point(p.audioOut[0] + done, p.audioOut[1] + done, n);
        p.sliceFrames = n;
        AudioTimeStamp stamp{};
        stamp.mSampleTime = p.sampleTime;
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        if (AudioUnitRender(p.unit, &flags, &stamp, 0, n, out) != noErr) {
            Silence(p, done, n);
        } else {
            // The component may answer with buffers of its own; the host reads its ports.
            for (UInt32 c = 0; c < 2; ++c)
                if (out->mBuffers[c].mData != p.audioOut[c] + done)
                    std::memcpy(p.audioOut[c] + done, out->mBuffers[c].mData, n * sizeof(float));
        }
        p.sampleTime += n;
        done += n;
    }
    p.rendered = true;
    for (UInt32 i = 0; i < p.parameterCount; ++i) {
        AudioUnitParameterValue v = 0;
        if (p.monitor[i] &&
            AudioUnitGetParameter(p.unit, p.ids[i], kAudioUnitScope_Global, 0, &v) == noErr)
            *p.monitor[i] = IsSwitch(p, i) ? EnabledFromSwitch(v) : v;
    }
    if (PublishDrawnValues(p) && p.queueDraw) p.queueDraw->queue_draw(p.queueDraw->handle);
}

// Instantiation class.
void Deactivate(LV2_Handle h) {
    static_cast<Plugin*>(h)->active = false;
}

// Instantiation class.
void Cleanup(LV2_Handle h) {
    Plugin* p = static_cast<Plugin*>(h);
    if (p->picture) p->display->destroy(p->picture);
    CloseUnit(*p);
    delete p;
}

// A host thread, never the audio thread; one call at a time. The picture follows the values
// run() last published.
InlineDisplaySurface* Render(LV2_Handle h, uint32_t w, uint32_t maxHeight) {
    Plugin& p = *static_cast<Plugin*>(h);
    if (!p.drawsBand || p.displayFailed) return nullptr;
    if (!p.picture) {
        const std::string library = p.bundle + kBandDisplayLibrary;
        CFStringRef why = nullptr;
        auto entry = reinterpret_cast<BandDisplayEntry>(
            HWLibraryGetFunction(library.c_str(), kBandDisplaySymbol, &why));
        p.display = entry ? entry() : nullptr;
        p.picture = p.display ? p.display->create() : nullptr;
        if (!p.picture) {
            char reason[512] = "";
            if (why) {
                CFStringGetCString(why, reason, sizeof reason, kCFStringEncodingUTF8);
                CFRelease(why);
            }
            lv2_log_warning(&p.logger, "hushwell: no inline display: %s\n",
                            reason[0] ? reason : "cannot set up its drawing");
            p.displayFailed = true;
            return nullptr;
        }
    }
    const BandValues values{p.shown[0].load(std::memory_order_relaxed),
                            p.shown[1].load(std::memory_order_relaxed),
                            p.shown[2].load(std::memory_order_relaxed)};
    return p.display->render(p.picture, w, maxHeight, values);
}

// The instance state as the XML property list the command-line host's --save-state writes,
// stored as a string (the bytes and a terminating NUL), named after the preset whose values
// it holds (the host loads presets through the ports, unseen by the component).
// A threading class of its own: never beside an Instantiation function, but beside run() on
// any other thread. The two meet only in the component's parameter values, which the kit
// keeps in atomics and `passing` keeps whole, and in the instance registry (the scratch
// instance that finds the name), which is made for that.
LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t, const LV2_Feature* const*) {
    Plugin& p = *static_cast<Plugin*>(h);
    if (!p.map) return LV2_STATE_ERR_NO_FEATURE;
    CFPropertyListRef plist = nullptr;
    for (;;) {
        const std::uint32_t before = p.passing.load(std::memory_order_acquire);
        if (before % 2) {
            std::this_thread::yield(); // run() is passing values on: a few calls
            continue;
        }
        UInt32 size = sizeof plist;
        OSStatus st = AudioUnitGetProperty(p.unit, kAudioUnitProperty_ClassInfo,
                                           kAudioUnitScope_Global, 0, &plist, &size);
        if (st != noErr || !plist) return LV2_STATE_ERR_UNKNOWN;
        // A read-modify-write that changes nothing, for its release half: the values read above
        // cannot come after it. (ThreadSanitizer does not follow a fence.)
        if (p.passing.fetch_add(0, std::memory_order_acq_rel) == before) break;
        CFRelease(plist);
        plist = nullptr;
    }
    CFPropertyListRef named = NamedAfterItsValues(p.component, plist);
    CFRelease(plist);
    if (!named) return LV2_STATE_ERR_UNKNOWN;
    CFDataRef data =
        CFPropertyListCreateData(nullptr, named, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(named);
    if (!data) return LV2_STATE_ERR_UNKNOWN;
    std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                      std::size_t(CFDataGetLength(data)));
    CFRelease(data);
    return store(handle, p.stateKey, bytes.c_str(), bytes.size() + 1, p.atomString,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// Instantiation class. A state the component refuses changes nothing. The control ports stay
// the truth for the parameters: their values are passed on again at the next run().
LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, uint32_t, const LV2_Feature* const*) {
    Plugin& p = *static_cast<Plugin*>(h);
    if (!p.map) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const char* value =
        static_cast<const char*>(retrieve(handle, p.stateKey, &size, &type, &flags));
    if (!value) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != p.atomString || size == 0 || value[size - 1] != '\0') return LV2_STATE_ERR_BAD_TYPE;
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(value), CFIndex(size - 1));
    CFPropertyListRef plist = data ? CFPropertyListCreateWithData(
                                         nullptr, data, kCFPropertyListImmutable, nullptr, nullptr)
                                   : nullptr;
    if (data) CFRelease(data);
    if (!plist) return LV2_STATE_ERR_UNKNOWN;
    OSStatus st = AudioUnitSetProperty(p.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                       0, &plist, sizeof plist);
    CFRelease(plist);
    if (st != noErr) {
        Note(p, "restoring the saved state", st);
        return LV2_STATE_ERR_UNKNOWN;
    }
    for (UInt32 i = 0; i < p.parameterCount; ++i)
        p.pending[i] = true;
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kState{&Save, &Restore};
const InlineDisplayInterface kInlineDisplay{&Render};

// Discovery class. The inline display draws the first effect's band; the second has none.
const void* ExtensionData(const char* uri) {
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return &kState;
    if (std::strcmp(uri, kInlineDisplayInterfaceURI) == 0) return &kInlineDisplay;
    return nullptr;
}
const void* StereoExtensionData(const char* uri) {
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

const LV2_Descriptor kDescriptors[kEffectCount] = {
    {kEffects[kFirstEffect].uri, &Instantiate, &ConnectPort, &Activate, &Run, &Deactivate, &Cleanup,
     &ExtensionData},
    {kEffects[kStereoEffect].uri, &Instantiate, &ConnectPort, &Activate, &Run, &Deactivate,
     &Cleanup, &StereoExtensionData},
};

} // namespace
} // namespace hwlv2

// Discovery class: the binary's only export.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < hwlv2::kEffectCount ? &hwlv2::kDescriptors[index] : nullptr;
}
