#include "StateName.h"

#include "PortLayout.h"

#include <cstring>
#include <vector>

namespace hwlv2 {
namespace {

struct Scratch {
    AudioUnit unit = nullptr;
    ~Scratch() {
        if (unit) AudioComponentInstanceDispose(unit);
    }
};

bool Restore(AudioUnit unit, CFPropertyListRef state) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &state, sizeof state) == noErr;
}

// Every parameter's value as bits, so that -0 and 0 differ as they do in the state.
bool Values(AudioUnit unit, const std::vector<AudioUnitParameterID>& ids,
            std::vector<std::uint32_t>& bits) {
    bits.assign(ids.size(), 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        AudioUnitParameterValue v = 0;
        if (AudioUnitGetParameter(unit, ids[i], kAudioUnitScope_Global, 0, &v) != noErr)
            return false;
        std::memcpy(&bits[i], &v, sizeof v);
    }
    return true;
}

// The preset whose values the state holds, retained; null when there is none, and `failed`
// when the component could not be asked. Applying a preset changes only what it sets, so the
// state holds a preset's values exactly when applying it to the state changes nothing.
CFStringRef CopyHeldPreset(AudioComponent component, CFPropertyListRef state, bool& failed) {
    failed = true;
    Scratch s;
    if (AudioComponentInstanceNew(component, &s.unit) != noErr) {
        s.unit = nullptr;
        return nullptr;
    }
    UInt32 size = 0;
    Boolean writable = false;
    if (AudioUnitGetPropertyInfo(s.unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                                 0, &size, &writable) != noErr ||
        size > kMaxParameters * sizeof(AudioUnitParameterID))
        return nullptr;
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (!ids.empty() && AudioUnitGetProperty(s.unit, kAudioUnitProperty_ParameterList,
                                             kAudioUnitScope_Global, 0, ids.data(), &size) != noErr)
        return nullptr;
    ids.resize(size / sizeof(AudioUnitParameterID));
    std::vector<std::uint32_t> held, applied;
    if (!Restore(s.unit, state) || !Values(s.unit, ids, held)) return nullptr;

    CFArrayRef presets = nullptr;
    size = sizeof presets;
    failed = false;
    if (AudioUnitGetProperty(s.unit, kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0,
                             &presets, &size) != noErr ||
        !presets)
        return nullptr; // no factory presets: none is held
    CFStringRef name = nullptr;
    for (CFIndex i = 0; i < CFArrayGetCount(presets) && !name && !failed; ++i) {
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
        if (!preset || !preset->presetName) continue;
        AUPreset p = *preset;
        if (AudioUnitSetProperty(s.unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                 0, &p, sizeof p) != noErr)
            continue; // a preset the component does not apply is held by no state
        if (!Values(s.unit, ids, applied) || !Restore(s.unit, state))
            failed = true;
        else if (applied == held)
            name = static_cast<CFStringRef>(CFRetain(preset->presetName));
    }
    CFRelease(presets);
    if (failed && name) {
        CFRelease(name);
        name = nullptr;
    }
    return name;
}

} // namespace

CFPropertyListRef NamedAfterItsValues(AudioComponent component, CFPropertyListRef state) {
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID()) return nullptr;
    bool failed = false;
    CFStringRef preset = CopyHeldPreset(component, state, failed);
    if (failed) return nullptr;
    auto dict = static_cast<CFDictionaryRef>(state);
    std::vector<const void*> keys(std::size_t(CFDictionaryGetCount(dict)));
    std::vector<const void*> values(keys.size());
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    CFMutableDictionaryRef named = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (std::size_t i = 0; i < keys.size(); ++i)
        CFDictionarySetValue(named, keys[i], values[i]);
    CFStringRef name =
        preset ? preset : CFStringCreateWithCString(nullptr, kNoPresetName, kCFStringEncodingUTF8);
    if (!name) {
        CFRelease(named);
        return nullptr;
    }
    CFDictionarySetValue(named, CFSTR("name"), name);
    CFRelease(name);
    return named;
}

} // namespace hwlv2
