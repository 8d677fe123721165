// Writes the fuzz target's seed corpus into the folder given: for each component of the
// bundle, sequences of valid calls and a state saved by the component itself; and for the
// second, every parameter (Output among them) and the bypass changed between renders.
#include "fuzz_ops.h"
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {
// Builds byte streams in the format fuzz_ops.h describes and writes each one to its own file. A
// stream grows through chained calls that append to one vector and return the same object, so call
// order is byte order, and operand order and widths must match that format. main asks for five
// streams per component and then two more for component 1, twelve files in all. Only the state
// stream opens an instance of the component. The first failure stops the remaining work and gives
// exit status 1.
struct Seed {
    std::vector<uint8_t> b;
    Seed& U8(uint8_t v) { return b.push_back(v), *this; }
    // Shifting puts the low byte first whatever the host's order: 512 becomes 0x00 0x02. U32
    // builds on this, low half first.
    Seed& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Seed& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    // Sends the float's bit pattern, not its rounded value: 50.0f is 0x42480000 and goes out as 00
    // 00 48 42.
    Seed& F32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    // Copies memory as it lies, so numbers passed here keep the host's byte order, unlike those
    // sent through U16 and U32.
    Seed& Bytes(const void* p, size_t n) {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
};

// Index bytes as FuzzOps reads them.
uint8_t AllIndex(AudioUnitPropertyID id) {
    // Inverts HWFuzzPropertyID by trying index bytes from 0 to 199, so the lowest match wins if
    // several bytes give the same property. Without a match the result is 255, which callers write
    // into the stream unchecked.
    for (uint8_t i = 0; i < 200; ++i)
        if (HWFuzzPropertyID(i) == id) return i;
    return 255;
}
// Positions in FuzzOps' list of plain-value properties.
enum : uint8_t {
    kPlainSampleRate,
    kPlainStreamFormat,
    kPlainMaxFrames,
    kPlainBypass,
    kPlainInPlace
};

// A seed for one component: its first byte picks it.
Seed Start(uint8_t component) {
    Seed s;
    s.U8(component);
    return s;
}

bool Write(const std::string& dir, const std::string& name, const Seed& s) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(s.b.data(), 1, s.b.size(), f) == s.b.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only here.
    return std::fclose(f) == 0 && ok;
}

// Asks a fresh, uninitialised instance for its ClassInfo and returns it as XML bytes. Any step
// that fails leaves the result empty, which WriteSeeds treats as an error.
std::vector<uint8_t> SavedStateXML(uint8_t component) {
    AudioUnit u = nullptr;
    std::vector<uint8_t> out;
    if (AudioComponentInstanceNew(HWFuzzComponent(component), &u) != noErr) return out;
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    if (AudioUnitGetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                             &size) == noErr) {
        CFDataRef xml =
            CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
        if (xml) {
            out.assign(CFDataGetBytePtr(xml), CFDataGetBytePtr(xml) + CFDataGetLength(xml));
            CFRelease(xml);
        }
        // The caller owns the property list that ClassInfo hands out, so it is released here
        // whether or not the XML conversion worked.
        CFRelease(state);
    }
    AudioComponentInstanceDispose(u);
    return out;
}
// The seeds of one component, each named after it.
bool WriteSeeds(const std::string& dir, uint8_t component) {
    std::vector<uint8_t> xml = SavedStateXML(component);
    // RestoreXML carries its length in 16 bits. A state of 70000 bytes would be announced as 4464,
    // and the rest would be read as further calls.
    if (xml.empty() || xml.size() > 0xFFFF) {
        std::fprintf(stderr, "hw_fuzz_seeds: could not save a state of component %d\n", component);
        return false;
    }
    Seed state = Start(component);
    state.U8(kOpRestoreXML).U16(uint16_t(xml.size())).Bytes(xml.data(), xml.size());
    state.U8(kOpGetProperty).U8(AllIndex(kAudioUnitProperty_ClassInfo)).U8(0).U8(0).U8(8);

    // The callback is connected and the unit initialised before the first render, so that the
    // renders have input to pull. The second one sets bit 0 and lets the unit supply the buffers.
    Seed render = Start(component);
    render.U8(kOpConnect).U8(0).U8(kOpLifecycle).U8(0);
    render.U8(kOpRender).U16(512).U8(0).U8(kOpRender).U16(256).U8(1).U8(kOpRender).U16(64).U8(2);

    Seed schedule = Start(component);
    schedule.U8(kOpConnect).U8(0).U8(kOpLifecycle).U8(0).U8(kOpSchedule).U8(2);
    schedule.U8(kParameterEvent_Immediate).U8(1).U32(100).U32(0).F32(50.0f).F32(0.0f);
    // The ramp starts at frame 200 and lasts 128 frames, so it ends at 328, inside the 512-frame
    // render that follows.
    schedule.U8(kParameterEvent_Ramped).U8(7).U32(200).U32(128).F32(3000.0f).F32(4000.0f);
    schedule.U8(kOpRender).U16(512).U8(0);

    Seed props = Start(component);
    Float64 sr = 48000.0;
    props.U8(kOpSetProperty)
        .U8(kPlainSampleRate)
        .U8(kAudioUnitScope_Output)
        .U8(0)
        .U8(8)
        .Bytes(&sr, 8);
    // Uses the same 48000 Hz as the output rate set just before, so the two sides agree.
    const AudioStreamBasicDescription f = HWCanonicalFormat(48000.0, 2);
    props.U8(kOpSetProperty)
        .U8(kPlainStreamFormat)
        .U8(kAudioUnitScope_Input)
        .U8(0)
        .U8(sizeof f)
        .Bytes(&f, sizeof f);
    UInt32 frames = 512, on = 1, off = 0;
    props.U8(kOpSetProperty).U8(kPlainMaxFrames).U8(0).U8(0).U8(4).Bytes(&frames, 4);
    props.U8(kOpSetProperty).U8(kPlainBypass).U8(0).U8(0).U8(4).Bytes(&on, 4);
    props.U8(kOpSetProperty).U8(kPlainInPlace).U8(0).U8(0).U8(4).Bytes(&off, 4);
    // Reads take their index from AllIndex, while the writes above use the kPlain positions; the
    // two numberings are not interchangeable. The size of 255 is the largest one byte can hold.
    for (AudioUnitPropertyID id :
         {kAudioUnitProperty_ClassInfo, kAudioUnitProperty_ParameterList,
          kAudioUnitProperty_ParameterInfo, kAudioUnitProperty_ParameterValueStrings,
          kAudioUnitProperty_FactoryPresets, kAudioUnitProperty_CocoaUI,
          kAudioUnitProperty_PresentPreset, kAudioUnitProperty_StreamFormat})
        props.U8(kOpGetProperty)
            .U8(AllIndex(id))
            .U8(id == kAudioUnitProperty_StreamFormat ? 1 : 0)
            .U8(0)
            .U8(255);
    props.U8(kOpPropertyInfo).U8(AllIndex(kAudioUnitProperty_TailTime)).U8(0).U8(0);

    // Covers the three name kinds: none, a string and a non-string object. The string goes with
    // number -1, sent as FF FF FF FF, since negative numbers mark user presets. A parameter change
    // follows before the present preset is read back.
    Seed presets = Start(component);
    presets.U8(kOpPreset)
        .U32(3)
        .U8(0)
        .U8(kOpPreset)
        .U32(uint32_t(-1))
        .U8(1)
        .U8(kOpPreset)
        .U32(4)
        .U8(2);
    presets.U8(kOpSetParameter).U8(2).U8(0).U8(0).F32(0.22f);
    presets.U8(kOpGetProperty).U8(AllIndex(kAudioUnitProperty_PresentPreset)).U8(0).U8(0).U8(16);

    const std::string p = std::to_string(component) + "-";
    return Write(dir, p + "state", state) && Write(dir, p + "render", render) &&
           Write(dir, p + "schedule", schedule) && Write(dir, p + "properties", props) &&
           Write(dir, p + "presets", presets);
}

// The second effect between renders: every parameter moved in its range (Output to Isolate and
// back, the band crossed and emptied), ramps, the bypass on and off, in place and in the
// unit's own buffers, a reset; and rates whose transform differs, down to the smallest
// positive one (refused).
bool WriteStereoSeeds(const std::string& dir) {
    Seed s = Start(1);
    s.U8(kOpConnect).U8(0).U8(kOpLifecycle).U8(0).U8(kOpRender).U16(1024).U8(0);
    // Pairs of parameter id and value, applied in order with a render after each. Order matters:
    // parameter 0 goes to 9000 while parameter 1 still holds 5000, which crosses the band, and
    // then 1 drops to 200.
    const float moved[][2] = {{0, 300.0f}, {1, 5000.0f}, {2, 60.0f},  {3, 80.0f}, {4, 0.0f},
                              {5, 1.0f},   {0, 9000.0f}, {1, 200.0f}, {4, 100.0f}};
    for (const auto& m : moved)
        s.U8(kOpSetParameter).U8(uint8_t(m[0])).U8(0).U8(0).F32(m[1]).U8(kOpRender).U16(700).U8(1);
    UInt32 on = 1, off = 0;
    s.U8(kOpSetProperty).U8(kPlainBypass).U8(0).U8(0).U8(4).Bytes(&on, 4);
    // Parameter 5, set to 1 in the table, returns to 0 while the bypass is on, so the change has
    // already happened when the bypass is lifted.
    s.U8(kOpRender).U16(1156).U8(0).U8(kOpSetParameter).U8(5).U8(0).U8(0).F32(0.0f);
    s.U8(kOpRender).U16(300).U8(1);
    s.U8(kOpSetProperty).U8(kPlainBypass).U8(0).U8(0).U8(4).Bytes(&off, 4);
    s.U8(kOpSchedule).U8(2);
    s.U8(kParameterEvent_Ramped).U8(3).U32(0).U32(512).F32(10.0f).F32(90.0f);
    s.U8(kParameterEvent_Immediate).U8(2).U32(100).U32(0).F32(100.0f).F32(0.0f);
    s.U8(kOpRender).U16(512).U8(0).U8(kOpLifecycle).U8(2).U8(kOpRender).U16(64).U8(0);

    Seed rates = Start(1);
    for (Float64 sr : {22050.0, 96000.0, 192000.0, std::numeric_limits<Float64>::denorm_min()}) {
        // An Audio Unit's sample rate is to be set while it is uninitialised, so each round starts
        // by undoing the initialisation that ended the previous one. Latency is then queried at
        // the new rate before the unit is initialised and rendered again.
        rates.U8(kOpLifecycle).U8(1);
        rates.U8(kOpSetProperty)
            .U8(kPlainSampleRate)
            .U8(kAudioUnitScope_Output)
            .U8(0)
            .U8(8)
            .Bytes(&sr, 8);
        rates.U8(kOpPropertyInfo).U8(AllIndex(kAudioUnitProperty_Latency)).U8(0).U8(0);
        rates.U8(kOpGetProperty).U8(AllIndex(kAudioUnitProperty_Latency)).U8(0).U8(0).U8(8);
        rates.U8(kOpConnect).U8(0).U8(kOpLifecycle).U8(0).U8(kOpRender).U16(900).U8(0);
    }
    return Write(dir, "1-parameters", s) && Write(dir, "1-rates", rates);
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hw_fuzz_seeds FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;
    // The folder must already exist, because fopen creates files but no directories.
    for (uint8_t component = 0; ok && component < kFuzzComponentCount; ++component)
        ok = WriteSeeds(dir, component);
    ok = ok && WriteStereoSeeds(dir);
    if (!ok) std::fprintf(stderr, "hw_fuzz_seeds: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
