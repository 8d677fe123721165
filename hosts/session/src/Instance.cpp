// Host-side calls into the component.
#include "session/Instance.h"

#include "session/CommandError.h"
#include "session/Numbers.h"

#include "hushwell_Identity.h"

#include <CoreFoundation/CFPropertyList.h>

#include <cstring>
#include <memory>

namespace hwsession {
namespace {

// Wraps the C interface of audio components in C++ types and turns failed calls into exceptions,
// except where a missing property is an ordinary answer. LoadComponent registers a bundle and
// picks an effect from it, an Instance opens that effect and owns its handle, and a Renderer
// drives the instance block by block. The component pulls its input through a callback while it
// renders, so attach has to come before the first block. Core Foundation names and lists are
// copied into standard strings and vectors, and references handed over are released here.
std::string ToString(CFStringRef s) {
    if (!s) return {};
    const char* text = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    return text ? text : "";
}

// For references this code owns, from a Create or Copy call or handed over by a property. A
// borrowed reference must not go into a holder, or it would be released once too often.
struct CFReleaser {
    void operator()(CFTypeRef cf) const {
        if (cf) CFRelease(cf);
    }
};
// The Core Foundation reference types are pointers already, while unique_ptr wants the type
// pointed to.
template <class T> using CFHolder = std::unique_ptr<std::remove_pointer_t<T>, CFReleaser>;

// Takes the highest byte first: 0x61756678 gives 0x61, 0x75, 0x66 and 0x78, which is "aufx".
std::string FourCCText(OSType code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((code >> shift) & 0xFF);
    return s;
}

// `what` starts the message, so it is phrased as an activity: "rendering" with status -10876 gives
// "rendering failed (status -10876, no input connection)".
void Check(OSStatus status, const std::string& what) {
    if (status != noErr) throw Failure(what + " failed (" + StatusText(status) + ")");
}

} // namespace

std::string StatusText(OSStatus status) {
    switch (status) {
    case kAudioUnitErr_InvalidProperty:
        return "status -10879, invalid property";
    case kAudioUnitErr_InvalidParameter:
        return "status -10878, invalid parameter";
    case kAudioUnitErr_NoConnection:
        return "status -10876, no input connection";
    case kAudioUnitErr_FormatNotSupported:
        return "status -10868, format not supported";
    case kAudioUnitErr_InvalidPropertyValue:
        return "status -10851, invalid property value";
    case kAudioUnitErr_InvalidScope:
        return "status -10866, invalid scope";
    case fnfErr:
        return "status -43, file not found";
    case memFullErr:
        return "status -108, out of memory";
    default:
        // Other codes keep their bare number, as in "status -50".
        return "status " + std::to_string(status);
    }
}

std::string UnitName(AudioUnitParameterUnit unit) {
    switch (unit) {
    case kAudioUnitParameterUnit_Generic:
        return "generic";
    case kAudioUnitParameterUnit_Indexed:
        return "indexed";
    case kAudioUnitParameterUnit_Boolean:
        return "boolean";
    case kAudioUnitParameterUnit_Percent:
        return "percent";
    case kAudioUnitParameterUnit_Seconds:
        return "seconds";
    case kAudioUnitParameterUnit_SampleFrames:
        return "frames";
    case kAudioUnitParameterUnit_Hertz:
        return "Hz";
    case kAudioUnitParameterUnit_Cents:
        return "cents";
    case kAudioUnitParameterUnit_Decibels:
        return "dB";
    case kAudioUnitParameterUnit_LinearGain:
        return "linear gain";
    case kAudioUnitParameterUnit_Milliseconds:
        return "ms";
    case kAudioUnitParameterUnit_Ratio:
        return "ratio";
    default:
        // An unlisted unit still yields text, so range notes and listings have something to print.
        return "unit " + std::to_string(unit);
    }
}

// Subtype 0 accepts the component that registration returns, provided it is an effect. Another
// subtype is searched for among the registered effects and must come from this bundle.
AudioComponent LoadComponent(const std::string& bundlePath, OSType subtype) {
    AudioComponent registered = nullptr;
    CFStringRef why = nullptr;
    OSStatus status = AudioComponentRegisterBundle(bundlePath.c_str(), &registered, &why);
    if (status != noErr || !registered) {
        // The loader's own explanation is preferred to the bare status. It is copied into reason
        // first, because the reference is released before the throw.
        std::string reason = why ? ToString(why) : StatusText(status);
        if (why) CFRelease(why);
        throw Failure(bundlePath + ": cannot load the component: " + reason);
    }
    AudioComponentDescription desc{};
    if (subtype == 0) {
        if (AudioComponentGetDescription(registered, &desc) != noErr ||
            desc.componentType != kAudioUnitType_Effect)
            throw Failure(bundlePath + ": the bundle holds no effect component");
        return registered;
    }
    // Another bundle may hold a component of the same description: only this one's counts.
    const AudioComponentDescription wanted{kAudioUnitType_Effect, subtype, 0, 0, 0};
    const CFBundleRef bundle = HWAudioComponentGetBundle(registered);
    // The zero fields of `wanted` match anything, so the search passes through registered effects
    // of this subtype from other bundles too.
    for (AudioComponent c = AudioComponentFindNext(nullptr, &wanted); c;
         c = AudioComponentFindNext(c, &wanted))
        if (HWAudioComponentGetBundle(c) == bundle) return c;
    throw Failure(bundlePath + ": the bundle holds no effect component of subtype " +
                  FourCCText(subtype));
}

// Throws when the component cannot be opened, so a constructed Instance holds a unit. Format,
// block size and initialisation are separate calls.
Instance::Instance(AudioComponent component) {
    Check(AudioComponentInstanceNew(component, &mUnit), "opening an instance of the component");
}

// Uninitialising comes before disposal and is done whether or not initialize() was called.
Instance::~Instance() {
    if (mUnit) {
        AudioUnitUninitialize(mUnit);
        AudioComponentInstanceDispose(mUnit);
    }
}

// Asks for the list's size, then the ids, then the details of one id after another. A failure to
// read the list or a parameter's info throws; missing value strings do not.
std::vector<ParameterRow> Instance::parameters() const {
    UInt32 size = 0;
    Boolean writable = false;
    Check(AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                                   0, &size, &writable),
          "reading the parameter list");
    // The size is in bytes: 44 bytes make 11 ids of four bytes.
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                               ids.data(), &size),
          "reading the parameter list");
    // The second call sets size to what it wrote, so ids that were announced but not delivered are
    // dropped.
    ids.resize(size / sizeof(AudioUnitParameterID));
    std::vector<ParameterRow> rows;
    for (AudioUnitParameterID id : ids) {
        ParameterRow row{id, {}, {}, {}};
        UInt32 infoSize = sizeof row.info;
        // For this property the element argument carries the parameter id.
        Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   id, &row.info, &infoSize),
              "reading parameter " + std::to_string(id));
        // The Core Foundation name is preferred. The fallback is a fixed array that may be full
        // without a terminating zero, hence the bounded length.
        row.name =
            (row.info.flags & kAudioUnitParameterFlag_HasCFNameString) && row.info.cfNameString
                ? ToString(row.info.cfNameString)
                : std::string(row.info.name, strnlen(row.info.name, sizeof row.info.name));
        // With this flag the reference belongs to the caller. The name has been copied by now; use
        // row.name from here on, as the pointer left in row.info may no longer be valid.
        if (row.info.flags & kAudioUnitParameterFlag_CFNameRelease)
            CFRelease(row.info.cfNameString);
        UInt32 stringsSize = 0;
        // Not wrapped in Check, because many parameters have no value strings; their list stays
        // empty.
        if (AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterValueStrings,
                                     kAudioUnitScope_Global, id, &stringsSize,
                                     &writable) == noErr) {
            CFArrayRef strings = nullptr;
            stringsSize = sizeof strings;
            if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueStrings,
                                     kAudioUnitScope_Global, id, &strings, &stringsSize) == noErr &&
                strings) {
                for (CFIndex i = 0; i < CFArrayGetCount(strings); ++i)
                    row.valueStrings.push_back(
                        ToString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, i))));
                // The array is the caller's to release, its strings are not; they were copied in
                // the loop.
                CFRelease(strings);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<ParameterName> NamesOf(const std::vector<ParameterRow>& rows) {
    std::vector<ParameterName> names;
    for (const ParameterRow& row : rows)
        names.push_back({row.id, row.name});
    return names;
}

// Reads the whole table, value strings included, on every call, so fetch the names once when
// resolving several.
std::vector<ParameterName> Instance::parameterNames() const {
    return NamesOf(parameters());
}

// A component without factory presets gives an empty list, not an error.
std::vector<PresetRow> Instance::factoryPresets() const {
    CFArrayRef list = nullptr;
    UInt32 size = sizeof list;
    std::vector<PresetRow> rows;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                             &list, &size) != noErr ||
        !list)
        return rows;
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        // The elements are plain AUPreset structures, not Core Foundation objects, and are used
        // while the array is still held.
        const AUPreset* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(list, i));
        if (p) rows.push_back({p->presetNumber, ToString(p->presetName)});
    }
    CFRelease(list);
    return rows;
}

// Empty when the component does not answer the property.
std::optional<PresetRow> Instance::currentPreset() const {
    AUPreset preset{};
    UInt32 size = sizeof preset;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                             &preset, &size) != noErr)
        return std::nullopt;
    PresetRow row{preset.presetNumber, ToString(preset.presetName)};
    if (preset.presetName) CFRelease(preset.presetName); // the property hands over a reference
    return row;
}

void Instance::applyPreset(const std::string& token) {
    std::vector<PresetRow> presets = factoryPresets();
    // Points into presets, which must therefore stay unchanged until the end.
    const PresetRow* chosen = nullptr;
    // A whole number is matched against preset numbers alone: "2" means preset 2 even if another
    // one is named "2". Other text is compared with the names, ignoring case.
    std::optional<std::int64_t> number = ParseWholeNumber(Trim(token));
    for (const PresetRow& p : presets)
        if (number ? std::int64_t(p.number) == *number : EqualsIgnoreCase(p.name, Trim(token)))
            chosen = &p;
    if (!chosen) {
        std::string known;
        // Builds the list for the message, such as "0 Flat, 1 Warm".
        for (const PresetRow& p : presets)
            known += (known.empty() ? "" : ", ") + std::to_string(p.number) + " " + p.name;
        throw UsageError("--preset " + token + ": no such factory preset (" + known + ")");
    }
    // The holder keeps the name alive through the call below, since the structure just borrows it.
    CFHolder<CFStringRef> name(
        CFStringCreateWithCString(nullptr, chosen->name.c_str(), kCFStringEncodingUTF8));
    AUPreset preset{chosen->number, name.get()};
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                               &preset, sizeof preset),
          "applying preset " + chosen->name);
}

// The final 0 is the frame offset, so the change applies from the start of the next block. Changes
// inside a block go through the events given to Renderer.
void Instance::setParameter(AudioUnitParameterID id, float value) {
    Check(AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0),
          "setting parameter " + std::to_string(id));
}

float Instance::parameter(AudioUnitParameterID id) const {
    AudioUnitParameterValue value = 0;
    Check(AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value),
          "reading parameter " + std::to_string(id));
    return value;
}

void Instance::setSampleRate(double rate) {
    // Two channels, with the same format for input and output.
    const AudioStreamBasicDescription format = HWCanonicalFormat(rate, 2);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                   sizeof format),
              "setting the stream format to " + std::to_string(int(rate)) + " Hz");
}

// Renderer is given its own limit separately and checks against that one, so both should get the
// same block size.
void Instance::setMaximumFramesPerSlice(UInt32 frames) {
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice,
                               kAudioUnitScope_Global, 0, &frames, sizeof frames),
          "setting the block size");
}

void Instance::setBypass(bool on) {
    // The property takes a 32-bit integer, not a bool.
    UInt32 value = on ? 1 : 0;
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                               &value, sizeof value),
          "setting bypass");
}

void Instance::initialize() {
    Check(AudioUnitInitialize(mUnit), "initialising the component");
}

// Returns the state as XML property list text, the form SaveState writes and restoreState reads
// back.
std::string Instance::saveState() const {
    CFPropertyListRef plist = nullptr;
    UInt32 size = sizeof plist;
    Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                               &plist, &size),
          "reading the instance state");
    // The property hands over a reference; the holder releases it on the throwing path as well.
    CFHolder<CFPropertyListRef> holder(plist);
    CFErrorRef error = nullptr;
    CFHolder<CFDataRef> data(
        CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, &error));
    if (!data) {
        // The copied description is ours to release. Its temporary holder lives until ToString has
        // made a copy.
        std::string why = error
                              ? ToString(CFHolder<CFStringRef>(CFErrorCopyDescription(error)).get())
                              : "not a property list";
        if (error) CFRelease(error);
        throw Failure("saving the instance state failed: " + why);
    }
    // The length is passed along because the data has no terminating zero.
    const UInt8* bytes = CFDataGetBytePtr(data.get());
    return std::string(reinterpret_cast<const char*>(bytes),
                       std::size_t(CFDataGetLength(data.get())));
}

namespace {

// When a refused state is the bundle's other effect's, which effect it is for; else empty.
std::string OtherEffectsState(CFPropertyListRef plist, AudioUnit unit) {
    // The effect of the running instance, to compare with the one the state was saved from.
    AudioComponentDescription ours{};
    if (AudioComponentGetDescription(AudioComponentInstanceGetComponent(unit), &ours) != noErr)
        return {};
    // An OSType is unsigned, so -1 matches no effect when the state has no usable subtype.
    SInt64 subtype = -1;
    // A property list may have an array or a string at its top, so the type is checked before the
    // cast; the entry's type is checked below for the same reason.
    if (CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
        const void* n = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("subtype"));
        if (n && CFGetTypeID(n) == CFNumberGetTypeID())
            CFNumberGetValue(static_cast<CFNumberRef>(n), kCFNumberSInt64Type, &subtype);
    }
    struct Effect {
        const char* option;
        const char* name;
        OSType subtype;
    };
    const Effect effects[] = {{"hushwell", "hushwell", HWFourCC(HW_COMPONENT_SUBTYPE)},
                              {"stereo", "hushwell Stereo", HWFourCC(HW_STEREO_SUBTYPE)}};
    const Effect *theirs = nullptr, *mine = nullptr;
    for (const Effect& e : effects) {
        // Compared in 64 bits, so a number too large for an OSType is not cut down into a match.
        if (subtype == SInt64(e.subtype)) theirs = &e;
        if (ours.componentSubType == e.subtype) mine = &e;
    }
    // A refused state of this same effect has some other cause, and the caller then reports the
    // status.
    if (!theirs || !mine || theirs == mine) return {};
    return std::string("a saved state of ") + theirs->name + " (--effect " + theirs->option +
           "), not of " + mine->name + " (--effect " + mine->option +
           "): each effect keeps a state of its own";
}

} // namespace

// `source` names the file in the messages. Bytes that are no property list are refused before the
// component is asked; whether the contents fit is for the component to decide.
void Instance::restoreState(const std::string& bytes, const std::string& source) {
    CFHolder<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size())));
    CFErrorRef error = nullptr;
    CFHolder<CFPropertyListRef> plist(CFPropertyListCreateWithData(
        nullptr, data.get(), kCFPropertyListImmutable, nullptr, &error));
    if (!plist) {
        std::string why = error
                              ? ToString(CFHolder<CFStringRef>(CFErrorCopyDescription(error)).get())
                              : "not a property list";
        if (error) CFRelease(error);
        throw Failure(source + ": not a saved state: " + why);
    }
    // The property takes the address of a reference, so the reference needs a variable of its own.
    CFPropertyListRef value = plist.get();
    OSStatus status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo,
                                           kAudioUnitScope_Global, 0, &value, sizeof value);
    if (status == noErr) return;
    // Looked into after a refusal, just to give a clearer message than the status would.
    if (std::string other = OtherEffectsState(value, mUnit); !other.empty())
        throw Failure(source + ": " + other);
    throw Failure(source + ": the component refused this state (" + StatusText(status) + ")");
}

// `status`, when given, receives the call's result. An answer of the wrong size also returns
// nothing, even though the status is then noErr.
std::optional<Float64> Instance::float64Property(AudioUnitPropertyID id, OSStatus* status) const {
    Float64 value = 0;
    UInt32 size = sizeof value;
    OSStatus st = AudioUnitGetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, &size);
    if (status) *status = st;
    if (st != noErr || size != sizeof value) return std::nullopt;
    return value;
}

Renderer::Renderer(Instance& instance, UInt32 maxFrames)
    : mInstance(instance), mMaxFrames(maxFrames) {
    // Both output buffers get their full size here, so rendering a block does not allocate them.
    mOut[0].assign(maxFrames, 0.0f);
    mOut[1].assign(maxFrames, 0.0f);
}

// The component keeps the address of this Renderer, which must therefore stay where it is for as
// long as the instance may render.
void Renderer::attach() {
    AURenderCallbackStruct callback{&Renderer::Input, this};
    Check(AudioUnitSetProperty(mInstance.unit(), kAudioUnitProperty_SetRenderCallback,
                               kAudioUnitScope_Input, 0, &callback, sizeof callback),
          "connecting the input");
}

// Called by the component from within AudioUnitRender, with the Renderer that attach registered as
// self.
OSStatus Renderer::Input(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
    Renderer* r = static_cast<Renderer*>(self);
    // The input pointers cover just the current block, so a request for more frames would read
    // past their end.
    if (!data || frames > r->mInputFrames) return kAudio_ParamError;
    // Two channels are supplied; further buffers are left as they came.
    for (UInt32 c = 0; c < data->mNumberBuffers && c < 2; ++c) {
        AudioBuffer& b = data->mBuffers[c];
        // Our memory is handed over instead of copied into the component's: rendering in
        // place then needs no copy at all.
        b.mData = r->mInput[c];
        b.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

// The results may lie in mOut or in memory of the component's, so read them through outLeft and
// outRight, and before the next block overwrites them.
void Renderer::render(float* left, float* right, UInt32 frames,
                      const AudioUnitParameterEvent* events, UInt32 eventCount,
                      const float*& outLeft, const float*& outRight) {
    run(left, right, mOut[0].data(), mOut[1].data(), frames, events, eventCount, outLeft, outRight);
}

// Offers the input buffers as the output too, so the samples passed in are replaced by the result.
void Renderer::renderInPlace(float* left, float* right, UInt32 frames,
                             const AudioUnitParameterEvent* events, UInt32 eventCount) {
    const float* outLeft = nullptr;
    const float* outRight = nullptr;
    run(left, right, left, right, frames, events, eventCount, outLeft, outRight);
    // The component may hand back buffers of its own instead.
    if (outLeft != left) std::memcpy(left, outLeft, frames * sizeof(float));
    // The channels are tested separately, as one may have been replaced without the other. Copying
    // a buffer onto itself is skipped, since memcpy does not allow overlap.
    if (outRight != right) std::memcpy(right, outRight, frames * sizeof(float));
}

void Renderer::run(float* left, float* right, float* intoLeft, float* intoRight, UInt32 frames,
                   const AudioUnitParameterEvent* events, UInt32 eventCount, const float*& outLeft,
                   const float*& outRight) {
    // Comes before any state changes, so an oversized block leaves the input pointers and the
    // sample time as they were.
    if (frames > mMaxFrames) throw Failure("block larger than the block size");
    // Scheduled right before the render call, so the events' frame offsets count from the start of
    // this block.
    if (eventCount > 0)
        Check(AudioUnitScheduleParameters(mInstance.unit(), events, eventCount),
              "scheduling automation");
    // Set before AudioUnitRender, because Input reads these three fields during that call.
    mInput[0] = left;
    mInput[1] = right;
    mInputFrames = frames;
    AudioBufferList* out = mOutList.point(intoLeft, intoRight, frames);
    AudioTimeStamp stamp{};
    stamp.mSampleTime = mSampleTime;
    // Tells the component that the sample time is the one field of the stamp to rely on.
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    Check(AudioUnitRender(mInstance.unit(), &flags, &stamp, 0, frames, out), "rendering");
    // Moves on after a successful render, since Check throws otherwise. With blocks of 512 frames,
    // successive stamps lie 512 apart.
    mSampleTime += frames;
    // Taken from the list and not from intoLeft and intoRight, because the component may have put
    // its own pointers there.
    outLeft = static_cast<const float*>(out->mBuffers[0].mData);
    outRight = static_cast<const float*>(out->mBuffers[1].mData);
}

} // namespace hwsession
