// Host-side calls into the component.
#include "Session.h"

#include "CliError.h"
#include "Numbers.h"

#include <CoreFoundation/CFPropertyList.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace hwcli {
namespace {

// Copies the text out as UTF-8, so the result stays valid after the CFString is released; callers
// here rely on that and release right afterwards. A null string gives an empty one, so optional
// names can be passed unchecked.
std::string ToString(CFStringRef s) {
    if (!s) return {};
    const char* text = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
    return text ? text : "";
}

// Deleter that lets unique_ptr own a Core Foundation reference and give it up with CFRelease on
// each way out, exceptions included.
struct CFReleaser {
    void operator()(CFTypeRef cf) const {
        if (cf) CFRelease(cf);
    }
};
// The CF reference types are already pointers, so the pointer is stripped here and unique_ptr puts
// it back: a CFHolder<CFStringRef> stores a CFStringRef. Wrap only references that the caller
// owns, since the holder releases once.
template <class T> using CFHolder = std::unique_ptr<std::remove_pointer_t<T>, CFReleaser>;

// Turns a failing status into an exception, so the calls below can be written one after another.
// `what` is phrased to read before "failed", as in "rendering failed (status -10868, format not
// supported)".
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
        return "status " + std::to_string(status);
    }
}

std::string ReadSavedState(const std::string& path) {
    return ReadTextFile(path, "the saved state", std::size_t(kHWPropertyListMaxBytes));
}

// Resolves the running program through /proc, so the default paths below do not depend on the
// current directory. For a program at /usr/bin/tool the result is /usr/bin; if the link cannot be
// read it is ".".
std::string ExecutableDirectory() {
    char path[PATH_MAX];
    // readlink does not terminate what it writes, so one byte is held back for the zero stored at
    // path[n].
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    return p.substr(0, p.find_last_of('/'));
}

// The macro is a string literal joined to the "/" at compile time, so the bundle is looked for
// relative to the program's own directory.
std::string DefaultBundlePath() {
    return ExecutableDirectory() + "/" HW_BUNDLE_FROM_BIN;
}

std::string DefaultGraphLibraryPath() {
    return ExecutableDirectory() + "/" HW_GRAPH_FROM_BIN;
}

// Registers the bundle and returns its component, or throws a message that starts with the bundle
// path. A success status that comes without a component is treated as a failure too.
AudioComponent LoadComponent(const std::string& bundlePath) {
    AudioComponent registered = nullptr;
    CFStringRef why = nullptr;
    OSStatus status = AudioComponentRegisterBundle(bundlePath.c_str(), &registered, &why);
    if (status != noErr || !registered) {
        // The loader's own explanation is preferred over the status number. Its text has to be
        // copied before the reference is released on the next line.
        std::string reason = why ? ToString(why) : StatusText(status);
        if (why) CFRelease(why);
        throw Failure(bundlePath + ": cannot load the component: " + reason);
    }
    // A bundle can register successfully and still hold another kind of component, so the type is
    // checked before anything is opened from it.
    AudioComponentDescription desc{};
    if (AudioComponentGetDescription(registered, &desc) != noErr ||
        desc.componentType != kAudioUnitType_Effect)
        throw Failure(bundlePath + ": the bundle holds no effect component");
    return registered;
}

Instance::Instance(AudioComponent component) {
    Check(AudioComponentInstanceNew(component, &mUnit), "opening an instance of the component");
}

// Uninitialises before disposing, the reverse of opening and initialising. Nothing is checked, as
// a destructor should not throw.
Instance::~Instance() {
    if (mUnit) {
        AudioUnitUninitialize(mUnit);
        AudioComponentInstanceDispose(mUnit);
    }
}

// Asks for the list's size, fetches the ids, then queries each one for its info and its value
// names. A failure on the list or on an info throws; missing value names just leave valueStrings
// empty.
std::vector<ParameterRow> Instance::parameters() const {
    UInt32 size = 0;
    Boolean writable = false;
    Check(AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                                   0, &size, &writable),
          "reading the parameter list");
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                               ids.data(), &size),
          "reading the parameter list");
    // The second call writes back how many bytes it really filled in, so the list is cut to that
    // before the loop uses it.
    ids.resize(size / sizeof(AudioUnitParameterID));
    std::vector<ParameterRow> rows;
    for (AudioUnitParameterID id : ids) {
        ParameterRow row{id, {}, {}, {}};
        UInt32 infoSize = sizeof row.info;
        Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   id, &row.info, &infoSize),
              "reading parameter " + std::to_string(id));
        // The CFString name wins when the flag says there is one. Otherwise the fixed char array
        // is used, with strnlen bounding the read in case the name fills it without a terminator.
        row.name =
            (row.info.flags & kAudioUnitParameterFlag_HasCFNameString) && row.info.cfNameString
                ? ToString(row.info.cfNameString)
                : std::string(row.info.name, strnlen(row.info.name, sizeof row.info.name));
        // This flag means the reference was handed to the caller, so it is released here; row.name
        // already holds its own copy. The pointer left in row.info must not be used as a string
        // afterwards.
        if (row.info.flags & kAudioUnitParameterFlag_CFNameRelease)
            CFRelease(row.info.cfNameString);
        UInt32 stringsSize = 0;
        // Parameters without named values refuse this property, so a failing status is an ordinary
        // answer here and does not go through Check.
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
                // The array came with a reference of its own, and its strings have been copied by
                // now.
                CFRelease(strings);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Runs the full parameters() query, value names included, and keeps only id and name, so it is
// better called once than inside a loop.
std::vector<ParameterName> Instance::parameterNames() const {
    std::vector<ParameterName> names;
    for (const ParameterRow& row : parameters())
        names.push_back({row.id, row.name});
    return names;
}

// A component that refuses the property, or returns no list, gives an empty result instead of an
// exception.
std::vector<PresetRow> Instance::factoryPresets() const {
    CFArrayRef list = nullptr;
    UInt32 size = sizeof list;
    std::vector<PresetRow> rows;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                             &list, &size) != noErr ||
        !list)
        return rows;
    // The entries are pointers to AUPreset structures reached through the array, so numbers and
    // names are copied into rows before the array is released.
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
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

// A token that parses as a whole number is compared with preset numbers only; any other is
// compared with names, ignoring case. So "3" picks preset number 3, even if some preset is named
// "3".
void Instance::applyPreset(const std::string& token) {
    std::vector<PresetRow> presets = factoryPresets();
    const PresetRow* chosen = nullptr;
    std::optional<std::int64_t> number = ParseWholeNumber(Trim(token));
    // The comparison is made in 64 bits, so a number too large for a preset number matches nothing
    // instead of wrapping onto a real one. The loop does not stop at a match: with duplicates the
    // last one is taken.
    for (const PresetRow& p : presets)
        if (number ? std::int64_t(p.number) == *number : EqualsIgnoreCase(p.name, Trim(token)))
            chosen = &p;
    if (!chosen) {
        std::string known;
        for (const PresetRow& p : presets)
            known += (known.empty() ? "" : ", ") + std::to_string(p.number) + " " + p.name;
        throw UsageError("--preset " + token + ": no such factory preset (" + known + ")");
    }
    // The preset structure only borrows this string, so the holder has to outlive the property
    // call below.
    CFHolder<CFStringRef> name(
        CFStringCreateWithCString(nullptr, chosen->name.c_str(), kCFStringEncodingUTF8));
    AUPreset preset{chosen->number, name.get()};
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                               &preset, sizeof preset),
          "applying preset " + chosen->name);
}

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

// Input and output get the same two-channel format, one scope after the other. If the second is
// refused, the first has already been changed. The message shows the rate cut to whole hertz.
void Instance::setSampleRate(double rate) {
    const AudioStreamBasicDescription format = HWCanonicalFormat(rate, 2);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                   sizeof format),
              "setting the stream format to " + std::to_string(int(rate)) + " Hz");
}

void Instance::setMaximumFramesPerSlice(UInt32 frames) {
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice,
                               kAudioUnitScope_Global, 0, &frames, sizeof frames),
          "setting the block size");
}

void Instance::setBypass(bool on) {
    UInt32 value = on ? 1 : 0;
    Check(AudioUnitSetProperty(mUnit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                               &value, sizeof value),
          "setting bypass");
}

// In the Audio Unit model the stream format and the maximum block size are settled before this
// call, since initialising is where a component prepares its resources for them.
void Instance::initialize() {
    Check(AudioUnitInitialize(mUnit), "initialising the component");
}

// Fetches the state as a property list and serialises it to XML, the form restoreState can parse
// again.
std::string Instance::saveState() const {
    CFPropertyListRef plist = nullptr;
    UInt32 size = sizeof plist;
    Check(AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                               &plist, &size),
          "reading the instance state");
    // The property hands over a reference; holding it at once means it is released on the throwing
    // path as well.
    CFHolder<CFPropertyListRef> holder(plist);
    CFErrorRef error = nullptr;
    CFHolder<CFDataRef> data(
        CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, &error));
    if (!data) {
        // The copied description is held by a temporary that lives until the end of this
        // statement, long enough for ToString to copy its text.
        std::string why = error
                              ? ToString(CFHolder<CFStringRef>(CFErrorCopyDescription(error)).get())
                              : "not a property list";
        if (error) CFRelease(error);
        throw Failure("saving the instance state failed: " + why);
    }
    const UInt8* bytes = CFDataGetBytePtr(data.get());
    return std::string(reinterpret_cast<const char*>(bytes),
                       std::size_t(CFDataGetLength(data.get())));
}

// Parses the bytes first and gives them to the component only if they form a property list, so
// malformed input leaves the instance untouched. `source` names where the bytes came from and is
// used only in the messages.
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
    // The property's value is the reference itself, so its address is passed with the size of a
    // pointer; the holder keeps ownership throughout.
    CFPropertyListRef value = plist.get();
    OSStatus status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo,
                                           kAudioUnitScope_Global, 0, &value, sizeof value);
    if (status != noErr)
        throw Failure(source + ": the component refused this state (" + StatusText(status) + ")");
}

// Never throws. The raw status goes to `status` when given, on success too. An answer of another
// size than a Float64 gives an empty result although the status is noErr, so test the result and
// not just the status.
std::optional<Float64> Instance::float64Property(AudioUnitPropertyID id, OSStatus* status) const {
    Float64 value = 0;
    UInt32 size = sizeof value;
    OSStatus st = AudioUnitGetProperty(mUnit, id, kAudioUnitScope_Global, 0, &value, &size);
    if (status) *status = st;
    if (st != noErr || size != sizeof value) return std::nullopt;
    return value;
}

// The output buffers are sized once for the largest block, so render() needs no allocation for
// them.
Renderer::Renderer(Instance& instance, UInt32 maxFrames)
    : mInstance(instance), mMaxFrames(maxFrames) {
    mOut[0].assign(maxFrames, 0.0f);
    mOut[1].assign(maxFrames, 0.0f);
}

// Registers this object's address as the callback's context, so the Renderer must neither move nor
// be destroyed while the component may still ask for input.
void Renderer::attach() {
    AURenderCallbackStruct callback{&Renderer::Input, this};
    Check(AudioUnitSetProperty(mInstance.unit(), kAudioUnitProperty_SetRenderCallback,
                               kAudioUnitScope_Input, 0, &callback, sizeof callback),
          "connecting the input");
}

// Called by the component from within AudioUnitRender. It serves the block that run() stored in
// mInput, from its start, and refuses a request for more frames than that block holds. Buffers
// beyond the second are left as they are.
OSStatus Renderer::Input(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
    Renderer* r = static_cast<Renderer*>(self);
    if (!data || frames > r->mInputFrames) return kAudio_ParamError;
    for (UInt32 c = 0; c < data->mNumberBuffers && c < 2; ++c) {
        AudioBuffer& b = data->mBuffers[c];
        // Our memory is handed over instead of copied into the component's: rendering in
        // place then needs no copy at all.
        b.mData = r->mInput[c];
        b.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

// Renders into the Renderer's own buffers. The returned pointers lead there or to memory the
// component chose, so use or copy the samples before the next render.
void Renderer::render(float* left, float* right, UInt32 frames,
                      const AudioUnitParameterEvent* events, UInt32 eventCount,
                      const float*& outLeft, const float*& outRight) {
    run(left, right, mOut[0].data(), mOut[1].data(), frames, events, eventCount, outLeft, outRight);
}

// Gives the component the same memory for input and output, then makes sure the result ends up
// there.
void Renderer::renderInPlace(float* left, float* right, UInt32 frames,
                             const AudioUnitParameterEvent* events, UInt32 eventCount) {
    const float* outLeft = nullptr;
    const float* outRight = nullptr;
    run(left, right, left, right, frames, events, eventCount, outLeft, outRight);
    // The component may hand back buffers of its own instead.
    if (outLeft != left) std::memcpy(left, outLeft, frames * sizeof(float));
    if (outRight != right) std::memcpy(right, outRight, frames * sizeof(float));
}

// Shared by both render forms. Events are scheduled first because their offsets count from the
// start of the render that follows, and the input is stored before AudioUnitRender because that
// call pulls it through Input().
void Renderer::run(float* left, float* right, float* intoLeft, float* intoRight, UInt32 frames,
                   const AudioUnitParameterEvent* events, UInt32 eventCount, const float*& outLeft,
                   const float*& outRight) {
    if (frames > mMaxFrames) throw Failure("block larger than the block size");
    if (eventCount > 0)
        Check(AudioUnitScheduleParameters(mInstance.unit(), events, eventCount),
              "scheduling automation");
    mInput[0] = left;
    mInput[1] = right;
    mInputFrames = frames;
    AudioBufferList* out = mOutList.point(intoLeft, intoRight, frames);
    AudioTimeStamp stamp{};
    stamp.mSampleTime = mSampleTime;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    Check(AudioUnitRender(mInstance.unit(), &flags, &stamp, 0, frames, out), "rendering");
    // Advances only after a successful render, so consecutive blocks are stamped without gaps:
    // three blocks of 512 start at 0, 512 and 1024.
    mSampleTime += frames;
    // Read back from the list after rendering, because the component may have replaced the
    // pointers it was given.
    outLeft = static_cast<const float*>(out->mBuffers[0].mData);
    outRight = static_cast<const float*>(out->mBuffers[1].mData);
}

ChunkRenderer::ChunkRenderer(Renderer& renderer, UInt32 blockSize,
                             const std::vector<AutomationEvent>& events)
    : mRenderer(renderer), mBlock(blockSize), mEvents(events) {
    mScheduled.reserve(events.size() < 64 ? events.size() : 64);
}

// Fills mScheduled with the events from mPosition up to but excluding `end`, and returns the frame
// where the render must stop: `end`, or an earlier one if the events are too many for one call.
// mNextEvent carries over between calls, so events must be sorted by frame and none may lie before
// mPosition.
std::int64_t ChunkRenderer::scheduleUpTo(std::int64_t end) {
    mScheduled.clear();
    std::size_t frameFirst = 0;      // where in mScheduled the current frame's events start
    std::size_t frameFirstEvent = 0; // and where in mEvents
    // No event at a non-negative frame matches this, so the first one opens a new group.
    std::int64_t frame = -1;
    for (; mNextEvent < mEvents.size() && mEvents[mNextEvent].frame < end; ++mNextEvent) {
        const AutomationEvent& ev = mEvents[mNextEvent];
        if (ev.frame != frame) {
            frame = ev.frame;
            frameFirst = mScheduled.size();
            frameFirstEvent = mNextEvent;
        }
        // Changes of one parameter at one frame: the last one is the value it takes.
        bool merged = false;
        // Searches only the current frame's entries, so the same parameter at an earlier frame
        // keeps its own event. Merging comes before the limit check because it adds no entry.
        for (std::size_t i = frameFirst; i < mScheduled.size() && !merged; ++i) {
            if (mScheduled[i].parameter != ev.parameter) continue;
            mScheduled[i].eventValues.immediate.value = ev.value;
            merged = true;
        }
        if (merged) continue;
        // One call takes only so many events: the call ends where this frame's begin, and
        // the next call starts with them, as a smaller block would.
        if (mScheduled.size() == kMaxEventsPerRender && frameFirst > 0) {
            mScheduled.resize(frameFirst);
            mNextEvent = frameFirstEvent;
            return frame;
        }
        AudioUnitParameterEvent e{};
        e.scope = kAudioUnitScope_Global;
        e.element = 0;
        e.parameter = ev.parameter;
        e.eventType = kParameterEvent_Immediate;
        // Relative to the slice about to be rendered: an event at frame 1100 with mPosition at
        // 1024 gets offset 76.
        e.eventValues.immediate.bufferOffset = UInt32(ev.frame - mPosition);
        e.eventValues.immediate.value = ev.value;
        mScheduled.push_back(e);
    }
    return end;
}

// Cuts the chunk into blocks, the last one possibly shorter: 1000 frames at a block size of 512
// give 512 and 488. mPosition runs on across calls, so chunks must arrive in order. The block size
// must be above zero and no larger than the Renderer's maximum, or run() throws.
void ChunkRenderer::render(float* left, float* right, std::size_t frames) {
    for (std::size_t offset = 0; offset < frames; offset += mBlock) {
        const std::size_t n = std::min(mBlock, frames - offset);
        const std::int64_t blockEnd = mPosition + std::int64_t(n);
        // Usually one pass. If scheduleUpTo stops early, the rest of the block follows in further
        // slices: a block from 1024 to 1536 stopped at 1100 is rendered as 76 and then 436 frames.
        for (std::size_t done = offset; done < offset + n;) {
            const std::size_t slice = std::size_t(scheduleUpTo(blockEnd) - mPosition);
            mRenderer.renderInPlace(left + done, right + done, UInt32(slice), mScheduled.data(),
                                    UInt32(mScheduled.size()));
            // Must follow the render and precede the next scheduleUpTo, which measures its offsets
            // from here.
            mPosition += std::int64_t(slice);
            done += slice;
        }
    }
}

} // namespace hwcli
