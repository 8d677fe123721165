// Writes the fuzz target's seed corpus into the folder given: sequences of valid calls, and
// a state saved by the component itself.
#include "fuzz_ops.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {
struct Seed {
    std::vector<uint8_t> b;
    Seed& U8(uint8_t v) { return b.push_back(v), *this; }
    Seed& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    Seed& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    Seed& F32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    Seed& Bytes(const void* p, size_t n) {
        auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
};

// Index bytes as FuzzOps reads them.
uint8_t AllIndex(AudioUnitPropertyID id) {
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

bool Write(const std::string& dir, const char* name, const Seed& s) {
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(s.b.data(), 1, s.b.size(), f) == s.b.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> SavedStateXML() {
    AudioComponent c = nullptr;
    AudioUnit u = nullptr;
    std::vector<uint8_t> out;
    if (AudioComponentRegisterBundle(HW_COMPONENT_BUNDLE, &c, nullptr) != noErr ||
        AudioComponentInstanceNew(c, &u) != noErr)
        return out;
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
        CFRelease(state);
    }
    AudioComponentInstanceDispose(u);
    return out;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hw_fuzz_seeds FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<uint8_t> xml = SavedStateXML();
    if (xml.empty() || xml.size() > 0xFFFF) {
        std::fprintf(stderr, "hw_fuzz_seeds: could not save a state\n");
        return 1;
    }
    Seed state;
    state.U8(kOpRestoreXML).U16(uint16_t(xml.size())).Bytes(xml.data(), xml.size());
    state.U8(kOpGetProperty).U8(AllIndex(kAudioUnitProperty_ClassInfo)).U8(0).U8(0).U8(8);

    Seed render;
    render.U8(kOpConnect).U8(0).U8(kOpLifecycle).U8(0);
    render.U8(kOpRender).U16(512).U8(0).U8(kOpRender).U16(256).U8(1).U8(kOpRender).U16(64).U8(2);

    Seed schedule;
    schedule.U8(kOpConnect).U8(0).U8(kOpLifecycle).U8(0).U8(kOpSchedule).U8(2);
    schedule.U8(kParameterEvent_Immediate).U8(1).U32(100).U32(0).F32(50.0f).F32(0.0f);
    schedule.U8(kParameterEvent_Ramped).U8(7).U32(200).U32(128).F32(3000.0f).F32(4000.0f);
    schedule.U8(kOpRender).U16(512).U8(0);

    Seed props;
    Float64 sr = 48000.0;
    props.U8(kOpSetProperty)
        .U8(kPlainSampleRate)
        .U8(kAudioUnitScope_Output)
        .U8(0)
        .U8(8)
        .Bytes(&sr, 8);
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

    Seed presets;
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

    bool ok = Write(dir, "state", state) && Write(dir, "render", render) &&
              Write(dir, "schedule", schedule) && Write(dir, "properties", props) &&
              Write(dir, "presets", presets);
    if (!ok) std::fprintf(stderr, "hw_fuzz_seeds: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
