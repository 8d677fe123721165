// Runs a fuzz input as host calls on a fresh instance; every returned object is released,
// so that a leak anywhere shows up in the leak checker.
#include "fuzz_ops.h"
#include "hushwell_Identity.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {
// Decodes a byte string into a sequence of audio unit calls. The first byte picks the component,
// and each later operation byte, taken modulo kOpCount, selects a call whose operands come from
// the bytes after it. All reads go through one Reader, so every operation starts where the
// previous one stopped. An operation with too few bytes left is skipped, and the loop goes on with
// whatever remains. Most results are ignored; a successful get decides what is released, and a
// successful render moves the clock.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool Has(size_t k) const { return n >= k; }
    // Does no bounds check of its own. Callers must ask Has for the full operand size first,
    // because at n = 0 this would read past the input and wrap n to a huge count.
    uint8_t U8() {
        uint8_t v = *p;
        ++p, --n;
        return v;
    }
    // Little-endian whatever the host: the bytes 01 02 00 00 give 513.
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(U8()) << (8 * i);
        return v;
    }
    uint16_t U16() {
        // The low byte is read in its own statement because the order of two U8 calls within one
        // expression is not fixed.
        uint16_t lo = U8();
        return uint16_t(lo | (uint16_t(U8()) << 8));
    }
};

// Properties whose values are plain bytes; pointer-carrying ones get built values instead.
const AudioUnitPropertyID kPlain[] = {
    kAudioUnitProperty_SampleRate,
    kAudioUnitProperty_StreamFormat,
    kAudioUnitProperty_MaximumFramesPerSlice,
    kAudioUnitProperty_BypassEffect,
    kAudioUnitProperty_InPlaceProcessing,
    kAudioUnitProperty_ParameterList,
    kAudioUnitProperty_ElementCount,
    kAudioUnitProperty_Latency,
    kAudioUnitProperty_TailTime,
    kAudioUnitProperty_ParameterInfo,
    kAudioUnitProperty_CocoaUI,
    kAudioUnitProperty_FactoryPresets,
    kAudioUnitProperty_ParameterValueStrings,
    kAudioUnitProperty_LastRenderError,
};
// Used where no input bytes are passed in as a value, so pointer-carrying properties can be listed
// too. Reordering or adding entries changes what the bytes of existing inputs mean.
const AudioUnitPropertyID kAll[] = {
    kAudioUnitProperty_ClassInfo,
    kAudioUnitProperty_MakeConnection,
    kAudioUnitProperty_SampleRate,
    kAudioUnitProperty_ParameterList,
    kAudioUnitProperty_ParameterInfo,
    kAudioUnitProperty_StreamFormat,
    kAudioUnitProperty_ElementCount,
    kAudioUnitProperty_Latency,
    kAudioUnitProperty_MaximumFramesPerSlice,
    kAudioUnitProperty_ParameterValueStrings,
    kAudioUnitProperty_TailTime,
    kAudioUnitProperty_BypassEffect,
    kAudioUnitProperty_SetRenderCallback,
    kAudioUnitProperty_FactoryPresets,
    kAudioUnitProperty_InPlaceProcessing,
    kAudioUnitProperty_CocoaUI,
    kAudioUnitProperty_PresentPreset,
};

OSStatus Silence(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                 AudioBufferList* data) {
    // Despite the name it writes a small sawtooth, 0 to 0.16 repeating every 17 frames, the same
    // in each buffer. Every mData must point to room for that many floats.
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        for (UInt32 i = 0; i < frames; ++i)
            static_cast<float*>(data->mBuffers[c].mData)[i] = float(i % 17) * 0.01f;
    return noErr;
}

// Releases what a successful get handed over.
void ReleaseResult(AudioUnitPropertyID id, const unsigned char* buf) {
    CFTypeRef obj = nullptr;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_FactoryPresets:
    case kAudioUnitProperty_CocoaUI:
        // Copied bytewise because the buffer is a plain byte array with no promise of pointer
        // alignment.
        std::memcpy(&obj, buf, sizeof obj);
        break;
    case kAudioUnitProperty_PresentPreset:
        // The name sits behind the preset number, so the pointer is not at the start of the
        // buffer.
        std::memcpy(&obj, buf + offsetof(AUPreset, presetName), sizeof obj);
        break;
    default:
        return;
    }
    // CFRelease must not be given null, and a successful get may leave the reference null.
    if (obj) CFRelease(obj);
}
} // namespace

// Bytes below 200 wrap round the 17 known properties, so 20 gives entry 3, the parameter list.
// Bytes from 200 to 255 are passed on as raw numbers to try other ids.
AudioUnitPropertyID HWFuzzPropertyID(uint8_t b) {
    return b < 200 ? kAll[b % (sizeof kAll / sizeof kAll[0])] : AudioUnitPropertyID(b);
}

AudioComponent HWFuzzComponent(uint8_t which) {
    // Built on the first call only, so the bundle is registered once per process however many
    // inputs run.
    static const std::array<AudioComponent, kFuzzComponentCount> components = [] {
        AudioComponent first = nullptr;
        if (AudioComponentRegisterBundle(HW_COMPONENT_BUNDLE, &first, nullptr) != noErr)
            std::abort();
        // The zero fields act as wildcards, so type and subtype alone select the second component.
        // The search comes after the registration, which makes the bundle's components known.
        const AudioComponentDescription stereo{kAudioUnitType_Effect, HWFourCC(HW_STEREO_SUBTYPE),
                                               0, 0, 0};
        AudioComponent second = AudioComponentFindNext(nullptr, &stereo);
        if (!second) std::abort();
        return std::array<AudioComponent, kFuzzComponentCount>{first, second};
    }();
    return components[which % kFuzzComponentCount];
}

void HWFuzzRun(const uint8_t* data, size_t size) {
    if (size == 0) return;
    AudioUnit u = nullptr;
    // A failure here is a broken setup and not a finding, so it stops the run instead of letting
    // every input pass without testing anything.
    if (AudioComponentInstanceNew(HWFuzzComponent(data[0]), &u) != noErr) std::abort();
    Reader r{data + 1, size - 1};
    Float64 time = 0;
    // Each pass consumes at least the operation byte, so the loop always ends.
    while (r.Has(1)) {
        uint8_t op = r.U8() % kOpCount;
        switch (op) {
        case kOpSetProperty: {
            // Covers the three selectors and the length byte; the payload is checked separately
            // once its length is known.
            if (!r.Has(4)) break;
            AudioUnitPropertyID id = kPlain[r.U8() % (sizeof kPlain / sizeof kPlain[0])];
            AudioUnitScope scope = r.U8() % 6;
            AudioUnitElement el = r.U8() % 3;
            size_t n = r.U8();
            if (!r.Has(n)) break;
            // An exact-size copy lets a memory checker notice a read beyond n, which would
            // otherwise land in the rest of the input.
            std::vector<uint8_t> bytes(r.p, r.p + n);
            r.p += n, r.n -= n;
            AudioUnitSetProperty(u, id, scope, el, bytes.empty() ? nullptr : bytes.data(),
                                 UInt32(n));
            break;
        }
        case kOpGetProperty: {
            if (!r.Has(4)) break;
            AudioUnitPropertyID id = HWFuzzPropertyID(r.U8());
            AudioUnitScope scope = r.U8() % 6;
            AudioUnitElement el = r.U8() % 10;
            UInt32 n = r.U8();
            // The extra byte keeps the pointer non-null when n is 0, so a zero size is tried with
            // a real buffer.
            std::vector<unsigned char> buf(n + 1);
            UInt32 io = n;
            if (AudioUnitGetProperty(u, id, scope, el, buf.data(), &io) == noErr)
                ReleaseResult(id, buf.data());
            break;
        }
        case kOpPropertyInfo: {
            if (!r.Has(3)) break;
            AudioUnitPropertyID id = HWFuzzPropertyID(r.U8());
            UInt32 sz;
            Boolean w;
            AudioUnitScope scope = r.U8() % 6;
            AudioUnitGetPropertyInfo(u, id, scope, r.U8() % 10, &sz, &w);
            break;
        }
        case kOpRestoreXML: {
            if (!r.Has(2)) break;
            size_t n = r.U16();
            // A length beyond the input is cut down instead of skipping the operation, so a
            // document at the end is still parsed.
            if (n > r.n) n = r.n;
            CFDataRef d = CFDataCreate(nullptr, r.p, CFIndex(n));
            r.p += n, r.n -= n;
            CFErrorRef err = nullptr;
            CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, d, 0, nullptr, &err);
            if (plist) {
                // The value of this property is the reference itself, hence the address of plist.
                // It is released below, so the unit has to retain whatever it keeps.
                AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                     &plist, sizeof plist);
                // Writes the parsed list out again so that the XML writer is exercised on the same
                // data.
                CFDataRef back = CFPropertyListCreateData(
                    nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
                if (back) CFRelease(back);
                CFRelease(plist);
            }
            if (err) CFRelease(err);
            CFRelease(d);
            break;
        }
        case kOpSetParameter: {
            if (!r.Has(7)) break;
            AudioUnitParameterID id = r.U8() % 12;
            AudioUnitScope scope = r.U8() % 4;
            AudioUnitElement el = r.U8() % 2;
            // Taking the raw bits reaches every float, NaN and infinities included; 0x7FC00000,
            // for example, is a quiet NaN.
            uint32_t bits = r.U32();
            float v;
            std::memcpy(&v, &bits, 4);
            AudioUnitSetParameter(u, id, scope, el, v, 0);
            break;
        }
        case kOpSchedule: {
            if (!r.Has(1)) break;
            size_t count = r.U8() % 8;
            std::vector<AudioUnitParameterEvent> ev;
            // An event takes 18 bytes: type, parameter and four 32-bit words. If the input runs
            // out, the events read so far are still scheduled.
            for (size_t i = 0; i < count && r.Has(18); ++i) {
                AudioUnitParameterEvent e{};
                e.scope = kAudioUnitScope_Global;
                // Gives 1, 2 or 3: immediate, ramped, and a value that is neither, which is filled
                // in like an immediate event.
                e.eventType = AUParameterEventType(1 + r.U8() % 3);
                e.parameter = r.U8() % 10;
                uint32_t off = r.U32(), dur = r.U32(), a = r.U32(), b = r.U32();
                if (e.eventType == kParameterEvent_Ramped) {
                    // The ramp offset is signed, so large words become negative starts, whereas
                    // the immediate offset below stays unsigned.
                    e.eventValues.ramp.startBufferOffset = SInt32(off);
                    e.eventValues.ramp.durationInFrames = dur;
                    std::memcpy(&e.eventValues.ramp.startValue, &a, 4);
                    std::memcpy(&e.eventValues.ramp.endValue, &b, 4);
                } else {
                    e.eventValues.immediate.bufferOffset = off;
                    std::memcpy(&e.eventValues.immediate.value, &a, 4);
                }
                ev.push_back(e);
            }
            AudioUnitScheduleParameters(u, ev.data(), UInt32(ev.size()));
            break;
        }
        case kOpRender: {
            if (!r.Has(3)) break;
            UInt32 frames = r.U16() % 2048;
            uint8_t how = r.U8();
            std::vector<float> mem[2];
            HWStereoBufferList list; // empty: the unit's own memory
            if (!(how & 1)) {
                for (int c = 0; c < 2; ++c)
                    mem[c].assign(frames + 1, 0.0f);
                list.point(mem[0].data(), mem[1].data(), frames);
            }
            AudioUnitRenderActionFlags flags =
                (how & 2) ? kAudioUnitRenderAction_OutputIsSilence : 0;
            AudioTimeStamp ts{};
            ts.mSampleTime = time;
            // The clock advances only after a successful render, so a failed one is followed by a
            // call at the same sample time.
            if (AudioUnitRender(u, &flags, &ts, 0, frames, list.get()) == noErr) time += frames;
            break;
        }
        case kOpLifecycle: {
            if (!r.Has(1)) break;
            uint8_t what = r.U8() % 3;
            if (what == 0)
                AudioUnitInitialize(u);
            else if (what == 1)
                AudioUnitUninitialize(u);
            else
                AudioUnitReset(u, kAudioUnitScope_Global, 0);
            break;
        }
        case kOpPreset: {
            if (!r.Has(5)) break;
            AUPreset p{SInt32(r.U32()), nullptr};
            uint8_t name = r.U8() % 3;
            // Name 1 gives a real string, 2 passes a boolean object where a string belongs, and 0
            // passes null. Only the string was created here, so only it is released after the
            // call.
            CFStringRef s = name == 1
                                ? CFStringCreateWithCString(nullptr, "fuzz", kCFStringEncodingUTF8)
                                : nullptr;
            p.presetName = name == 1   ? s
                           : name == 2 ? reinterpret_cast<CFStringRef>(kCFBooleanTrue)
                                       : nullptr;
            AudioUnitSetProperty(u, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &p,
                                 sizeof p);
            if (s) CFRelease(s);
            break;
        }
        case kOpConnect: {
            if (!r.Has(1)) break;
            uint8_t what = r.U8() % 4;
            if (what <= 1) {
                // Choice 0 installs the generator and 1 passes a null callback.
                AURenderCallbackStruct cb{what == 0 ? Silence : nullptr, nullptr};
                AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                                     0, &cb, sizeof cb);
            } else {
                // Choice 2 connects the unit's output to its own input 0, a feedback loop; choice
                // 3 names input 5 instead.
                AudioUnitConnection c{u, 0, what == 2 ? 0u : 5u};
                AudioUnitSetProperty(u, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                                     &c, sizeof c);
            }
            break;
        }
        }
    }
    // Reached from every path once the instance exists, since the breaks above leave only the
    // switch or an inner loop.
    AudioComponentInstanceDispose(u);
}
