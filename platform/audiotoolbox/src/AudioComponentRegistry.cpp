// Component bundles: registration from a folder (Info read strictly), finding by
// description, and making and disposing of instances on either entry path.
#include "HostInternal.h"
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// Guards the component list. Entries are filled in before they are listed and not changed here
// afterwards, so the getters below read them without it.
std::mutex sLock;
std::vector<OpaqueAudioComponent*>& Components() {
    static auto* v = new std::vector<OpaqueAudioComponent*>(); // components stay for the process
    return *v;
}

// A missing key and text that cannot be had as UTF-8 both give an empty string, which callers
// treat as absent. The result is a copy and outlives the bundle.
std::string InfoText(CFBundleRef b, const char* key) {
    CFTypeRef v = CFBundleGetValueForInfoDictionaryKey(b, __CFStringMakeConstantString(key));
    const char* t =
        v ? CFStringGetCStringPtr(static_cast<CFStringRef>(v), kCFStringEncodingUTF8) : nullptr;
    return t ? t : "";
}

// Spaces count as printable. Length is in bytes: "aufx" passes, "aux" does not. out is written
// only on success.
bool FourCC(const std::string& s, OSType& out) {
    if (s.size() != 4) return false;
    // Bytes of multi-byte UTF-8 fail whether char is signed (below 0x20) or unsigned (above 0x7E).
    for (char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    out = HWFourCC({s[0], s[1], s[2], s[3], '\0'});
    return true;
}

// Letters, digits and underscore, not starting with a digit: the form of a C function name, as
// dlsym will look it up.
bool Identifier(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

// Decimal or 0x-prefixed hexadecimal, fitting 32 bits.
bool Version(const std::string& s, UInt32& out) {
    // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and fails at the
    // x. "0x10203" gives 66051.
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    size_t i = hex ? 2 : 0;
    // Catches empty text, since a hexadecimal prefix is accepted only with something after it.
    if (i >= s.size()) return false;
    UInt64 v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d = (c >= '0' && c <= '9')          ? c - '0'
                : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                : -1;
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + UInt64(d);
        // Tested after each digit, so v stays far below the 64-bit limit however long the text is.
        // "4294967295" passes and "4294967296" fails.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = UInt32(v);
    return true;
}

// The keys that describe one component. The first component's stand alone; those of
// component n (2 and up) carry the suffix ".n".
constexpr const char* kComponentKeys[] = {
    "AudioComponentType",  "AudioComponentSubType", "AudioComponentManufacturer",
    "AudioComponentName",  "AudioComponentVersion", "AudioComponentFactoryFunction",
    "ComponentEntryPoint",
};
// ComponentNumber reads at most two digits, so a limit above 99 would need a change there too.
constexpr int kMaxComponents = 16;

// After a successful read the name and factory are not empty; an empty entry means that the
// component has no single entry point.
struct ComponentEntry {
    AudioComponentDescription desc{};
    std::string name;
    UInt32 version = 0;
    std::string factory, entry;
};

// A decimal number from 1 to kMaxComponents without sign or leading zero; 0 otherwise.
int ComponentNumber(const std::string& s) {
    // Refusing leading zeros gives each number one spelling: "2" is taken, while "02", "+2" and
    // "0" give 0.
    if (s.empty() || s.size() > 2 || s[0] == '0') return 0;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n <= kMaxComponents ? n : 0;
}

// Component n's entry (1: the keys without suffix; later ones default their type,
// manufacturer and version to the first's); false with the reason in why.
bool ReadComponent(CFBundleRef b, int n, const ComponentEntry* first, ComponentEntry& out,
                   std::string& why) {
    // For n = 3 the name is read from "AudioComponentName.3"; the same suffix goes into error
    // messages, so they show the key as written in the Info.
    const std::string suffix = n == 1 ? "" : "." + std::to_string(n);
    auto text = [&](const char* key) { return InfoText(b, (key + suffix).c_str()); };
    auto fail = [&](const char* key, const std::string& msg) {
        why = key + suffix + msg;
        return false;
    };
    // Only an absent code falls back to the first component's. One that is present but malformed
    // is an error, and for component 1, where first is null, absence is an error too.
    auto code = [&](const char* key, OSType fallback, OSType& value) {
        std::string t = text(key);
        if (t.empty() && first) {
            value = fallback;
            return true;
        }
        return FourCC(t, value) || fail(key, " must be four printable characters");
    };
    if (!code("AudioComponentType", first ? first->desc.componentType : 0, out.desc.componentType))
        return false;
    // No default here: components that inherit type and manufacturer can differ only by subtype.
    if (!FourCC(text("AudioComponentSubType"), out.desc.componentSubType))
        return fail("AudioComponentSubType", " must be four printable characters");
    if (!code("AudioComponentManufacturer", first ? first->desc.componentManufacturer : 0,
              out.desc.componentManufacturer))
        return false;
    out.name = text("AudioComponentName");
    if (out.name.empty()) return fail("AudioComponentName", " is missing");
    std::string version = text("AudioComponentVersion");
    if (version.empty() && first)
        out.version = first->version;
    else if (!Version(version, out.version))
        return fail("AudioComponentVersion", " must be a 32-bit number");
    out.factory = text("AudioComponentFactoryFunction");
    if (!Identifier(out.factory))
        return fail("AudioComponentFactoryFunction", " must name a function");
    // Optional. Without it the component can be opened through its factory but not through
    // HWAudioComponentInstanceNewWithEntry.
    out.entry = text("ComponentEntryPoint");
    if (!out.entry.empty() && !Identifier(out.entry))
        return fail("ComponentEntryPoint", " must name a function");
    return true;
}

// Every component the Info describes, the first first; empty with the reason in why. A key
// of a component the count leaves out, or two components alike, make the whole Info bad.
std::vector<ComponentEntry> ReadComponents(CFBundleRef b, std::string& why) {
    // Without an AudioComponentCount key the Info describes one component. "0", "17" and other
    // unusable text are refused, not replaced by 1.
    int count = 1;
    std::string countText = InfoText(b, "AudioComponentCount");
    if (!countText.empty() && !(count = ComponentNumber(countText))) {
        why = "AudioComponentCount must be a whole number from 1 to " +
              std::to_string(kMaxComponents);
        return {};
    }
    CFDictionaryRef dict = CFBundleGetInfoDictionary(b);
    std::vector<const void*> keys(size_t(CFDictionaryGetCount(dict)));
    CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    // Walks all keys in the dictionary, because asking only for the expected ones would never
    // reveal a key whose number is too high.
    for (const void* k : keys) {
        const char* t = CFStringGetCStringPtr(static_cast<CFStringRef>(k), kCFStringEncodingUTF8);
        std::string key = t ? t : "";
        size_t dot = key.find('.');
        if (dot == std::string::npos) continue;
        bool ours = false;
        // The part before the first dot must equal a whole key name. For "AudioComponentName.3"
        // that is the first 18 characters.
        for (const char* base : kComponentKeys)
            ours |= key.compare(0, dot, base) == 0 && std::strlen(base) == dot;
        if (!ours) continue;
        int n = ComponentNumber(key.substr(dot + 1));
        // ComponentNumber gives 0 for an unreadable suffix, so the lower bound covers that as well
        // as ".1". With a count of 2, ".3" is refused.
        if (n < 2 || n > count) {
            why = key + ": names no component of the " + std::to_string(count) +
                  " that AudioComponentCount gives (the first component's keys carry no number)";
            return {};
        }
    }
    // Full size from the start, so the pointer to the first entry passed to ReadComponent stays
    // valid.
    std::vector<ComponentEntry> all(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        // Component 1 is read first because the others take defaults from it.
        if (!ReadComponent(b, n, n == 1 ? nullptr : &all[0], all[size_t(n - 1)], why)) return {};
        // Compares with each earlier component after defaults are filled in, so an inherited code
        // counts like a written one. Sixteen components make at most 120 comparisons.
        for (int m = 1; m < n; ++m) {
            const AudioComponentDescription &x = all[size_t(m - 1)].desc,
                                            &y = all[size_t(n - 1)].desc;
            if (x.componentType == y.componentType && x.componentSubType == y.componentSubType &&
                x.componentManufacturer == y.componentManufacturer) {
                why = "components " + std::to_string(m) + " and " + std::to_string(n) +
                      " have the same type, subtype and manufacturer";
                return {};
            }
        }
    }
    return all;
}

// A zero field in want matches anything, so a description with only the type set finds every
// component of that type. Flags are not compared.
bool Matches(const AudioComponentDescription& have, const AudioComponentDescription& want) {
    return (!want.componentType || want.componentType == have.componentType) &&
           (!want.componentSubType || want.componentSubType == have.componentSubType) &&
           (!want.componentManufacturer ||
            want.componentManufacturer == have.componentManufacturer);
}
} // namespace

// Registers all components of the bundle or none, and hands back the first. Registering the same
// bundle again succeeds and returns the component already listed.
extern "C" OSStatus AudioComponentRegisterBundle(const char* bundlePath,
                                                 AudioComponent* outComponent,
                                                 CFStringRef* outErrorDescription) {
    if (outErrorDescription) *outErrorDescription = nullptr;
    if (outComponent) *outComponent = nullptr;
    // Builds the text only if the caller asked for it; the caller then owns the string and must
    // release it.
    auto fail = [&](OSStatus st, const std::string& why) {
        if (outErrorDescription)
            *outErrorDescription =
                CFStringCreateWithCString(nullptr, why.c_str(), kCFStringEncodingUTF8);
        return st;
    };
    if (!bundlePath || !*bundlePath)
        return fail(kAudio_ParamError, "component bundle: no path given");
    CFURLRef url =
        CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(bundlePath),
                                                CFIndex(std::strlen(bundlePath)), true);
    if (!url)
        return fail(kAudio_ParamError,
                    std::string("component bundle ") + bundlePath + ": not a usable path");
    CFStringRef why = nullptr;
    CFBundleRef bundle = HWBundleCreateWithError(url, &why);
    CFRelease(url);
    if (!bundle) {
        // The text is copied before why is released, because the C string belongs to it.
        std::string text = why ? CFStringGetCStringPtr(why, kCFStringEncodingUTF8) : "unreadable";
        if (why) CFRelease(why);
        return fail(fnfErr, text);
    }
    // The path is taken from the bundle, not from the caller's text, and is what the duplicate
    // check below compares.
    CFURLRef burl = CFBundleCopyBundleURL(bundle);
    char path[4096] = "";
    CFURLGetFileSystemRepresentation(burl, true, reinterpret_cast<UInt8*>(path), sizeof path);
    CFRelease(burl);

    // Held from the duplicate check until the components are listed, so two threads cannot both
    // register one bundle. dlopen runs under it, so a library's initialisers must not call
    // AudioComponentFindNext or register a bundle: they would deadlock.
    std::lock_guard<std::mutex> hold(sLock);
    // Components of a bundle are listed in order, so the first match is its first component. The
    // bundle just made is released, as the listed ones hold their own.
    for (OpaqueAudioComponent* c : Components())
        if (c->path == path) {
            CFRelease(bundle);
            if (outComponent) *outComponent = c;
            return noErr;
        }

    std::string info = std::string(path) + "/Contents/Info: ";
    // Releases the bundle as well as reporting, so a caller must return at once.
    auto bad = [&](const std::string& msg) {
        CFRelease(bundle);
        return fail(kAudioUnitErr_InvalidFile, info + msg);
    };
    std::string invalid;
    std::vector<ComponentEntry> entries = ReadComponents(bundle, invalid);
    if (entries.empty()) return bad(invalid);
    std::string exe = InfoText(bundle, "CFBundleExecutable");
    CFURLRef exeURL = exe.empty() ? nullptr : CFBundleCopyExecutableURL(bundle);
    if (!exeURL) return bad("CFBundleExecutable must name a file in Contents/Linux");
    char exePath[4096] = "";
    CFURLGetFileSystemRepresentation(exeURL, true, reinterpret_cast<UInt8*>(exePath),
                                     sizeof exePath);
    CFRelease(exeURL);

    // RTLD_NOW makes an unresolved symbol fail here and not in a later call; RTLD_LOCAL keeps the
    // library's symbols apart, so two bundles may export a factory of the same name.
    void* lib = dlopen(exePath, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // Read before anything else runs, since a further dl call could replace the message.
        const char* e = dlerror();
        CFRelease(bundle);
        return fail(fnfErr, std::string("component bundle ") + path + ": cannot load " + exePath +
                                ": " + (e ? e : "?"));
    }
    // Every function is found before any component is registered: all of them or none.
    std::vector<std::pair<void*, void*>> functions;
    for (const ComponentEntry& c : entries) {
        void* f = dlsym(lib, c.factory.c_str());
        void* en = c.entry.empty() ? nullptr : dlsym(lib, c.entry.c_str());
        if (!f || (!c.entry.empty() && !en)) {
            dlclose(lib);
            CFRelease(bundle);
            return fail(kAudioUnitErr_InvalidFile, std::string("component bundle ") + path + ": " +
                                                       exe + " does not export " +
                                                       (!f ? c.factory : c.entry));
        }
        functions.emplace_back(f, en);
    }
    OpaqueAudioComponent* first = nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* c = new OpaqueAudioComponent();
        c->path = path;
        // The first component takes over the reference from creation and each later one adds its
        // own: three components hold three references.
        c->bundle = i == 0 ? bundle : static_cast<CFBundleRef>(const_cast<void*>(CFRetain(bundle)));
        c->desc = entries[i].desc;
        c->name =
            CFStringCreateWithCString(nullptr, entries[i].name.c_str(), kCFStringEncodingUTF8);
        c->version = entries[i].version;
        // All components of the bundle share this one handle, which stays open because they stay
        // for the process.
        c->library = lib;
        c->factory = reinterpret_cast<AudioComponentFactoryFunction>(functions[i].first);
        c->entry = reinterpret_cast<HWComponentEntry>(functions[i].second);
        Components().push_back(c);
        if (!first) first = c;
    }
    if (outComponent) *outComponent = first;
    return noErr;
}

extern "C" AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                                 const AudioComponentDescription* inDesc) {
    std::lock_guard<std::mutex> hold(sLock);
    const auto& all = Components();
    size_t i = 0;
    if (inComponent) {
        // The search resumes just behind inComponent. One that is not in the list ends the search
        // instead of starting it over, which could make a caller's loop endless.
        while (i < all.size() && all[i] != inComponent)
            ++i;
        if (i == all.size()) return nullptr;
        ++i;
    }
    for (; i < all.size(); ++i)
        if (!inDesc || Matches(all[i]->desc, *inDesc)) return all[i];
    return nullptr;
}

extern "C" OSStatus AudioComponentGetDescription(AudioComponent c,
                                                 AudioComponentDescription* outDesc) {
    if (!c || !outDesc) return kAudio_ParamError;
    *outDesc = c->desc;
    return noErr;
}

extern "C" OSStatus AudioComponentCopyName(AudioComponent c, CFStringRef* outName) {
    // The name is retained for the caller, who must release it.
    if (!c || !outName) return kAudio_ParamError;
    *outName = static_cast<CFStringRef>(CFRetain(c->name));
    return noErr;
}

// Lent without a retain: the component keeps ownership, so the caller must not release it.
extern "C" CFBundleRef HWAudioComponentGetBundle(AudioComponent c) {
    return c ? c->bundle : nullptr;
}

extern "C" OSStatus AudioComponentGetVersion(AudioComponent c, UInt32* outVersion) {
    if (!c || !outVersion) return kAudio_ParamError;
    *outVersion = c->version;
    return noErr;
}

extern "C" OSStatus AudioComponentInstanceNew(AudioComponent c,
                                              AudioComponentInstance* outInstance) {
    if (!c || !outInstance) return kAudio_ParamError;
    *outInstance = nullptr;
    // The description tells a factory shared by several components which one is wanted.
    AudioComponentPlugInInterface* plugIn = c->factory(&c->desc);
    if (!plugIn) return memFullErr;
    auto* rec = new ComponentInstanceRecord();
    rec->component = c;
    rec->plugIn = plugIn;
    HWInstanceAdd(rec); // the component may call back with its instance while it opens
    OSStatus st = plugIn->Open(plugIn, rec);
    if (st != noErr) {
        // Same order as disposal: out of the live set, then Close, then the record. The caller's
        // pointer stays null.
        HWInstanceRemove(rec);
        plugIn->Close(plugIn); // frees what the factory made
        delete rec;
        return st;
    }
    *outInstance = rec;
    return noErr;
}

// Builds a parameter block for the entry path: args in call order, one long each.
OSStatus HWCallEntry(ComponentInstanceRecord* rec, SInt16 what, const long* args, UInt32 n) {
    // Callers must keep n within this; the longest calls in AudioUnitCalls pass five.
    constexpr UInt32 kMaxArgs = 8;
    // Sized by hand because the arguments run on from the params member. The alignment lets the
    // block hold a ComponentParameters.
    alignas(ComponentParameters) unsigned char
        block[offsetof(ComponentParameters, params) + kMaxArgs * sizeof(long)]{};
    auto* p = new (block) ComponentParameters{};
    p->flags = 0;
    // A size in bytes, not a count: five arguments of 8 bytes give 40.
    p->paramSize = UInt8(n * sizeof(long));
    p->what = what;
    // With no arguments args may be null, so it is not touched.
    if (n) std::memcpy(block + offsetof(ComponentParameters, params), args, n * sizeof(long));
    // Storage is read at each call, so the component gets back what it last stored with
    // SetComponentInstanceStorage.
    return rec->component->entry(p, rec->storage);
}

extern "C" OSStatus HWAudioComponentInstanceNewWithEntry(AudioComponent c,
                                                         AudioComponentInstance* outInstance) {
    if (!c || !outInstance) return kAudio_ParamError;
    *outInstance = nullptr;
    if (!c->entry) return kAudio_ParamError;
    auto* rec = new ComponentInstanceRecord();
    rec->component = c;
    // The open selector's one argument is the instance itself.
    long arg = reinterpret_cast<long>(rec);
    HWInstanceAdd(rec); // the open selector stores the instance's storage through it
    OSStatus st = HWCallEntry(rec, kComponentOpenSelect, &arg, 1);
    // No close call follows a failed open on this path, unlike the factory path; only the record
    // is dropped.
    if (st != noErr) {
        HWInstanceRemove(rec);
        delete rec;
        return st;
    }
    *outInstance = rec;
    return noErr;
}

extern "C" OSStatus AudioComponentInstanceDispose(AudioComponentInstance ci) {
    ComponentInstanceRecord* rec = HWLiveInstance(ci);
    // A null handle is a parameter error; one that is not live, such as an instance already
    // disposed, is a bad instance.
    if (!rec) return ci ? OSStatus(badComponentInstance) : kAudio_ParamError;
    // Out of the set first, so that nothing reaches the instance while it closes.
    HWInstanceRemove(rec);
    // Before the record is deleted, so listeners hold no registration or queued change for its
    // address.
    HWListenerForgetInstance(rec);
    OSStatus st = rec->plugIn ? rec->plugIn->Close(rec->plugIn)
                              : HWCallEntry(rec, kComponentCloseSelect, nullptr, 0);
    // Freed whatever Close answered, so an error status does not mean that the instance can still
    // be used.
    delete rec;
    return st;
}

extern "C" AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance ci) {
    ComponentInstanceRecord* rec = HWLiveInstance(ci);
    return rec ? rec->component : nullptr;
}

extern "C" void SetComponentInstanceStorage(AudioComponentInstance ci, void* storage) {
    // Works during the open call too, since the record joins the live set before it. For an
    // instance that is not live nothing happens.
    if (ComponentInstanceRecord* rec = HWLiveInstance(ci)) rec->storage = storage;
}

extern "C" void* GetComponentInstanceStorage(AudioComponentInstance ci) {
    ComponentInstanceRecord* rec = HWLiveInstance(ci);
    return rec ? rec->storage : nullptr;
}

extern "C" ComponentResult GetComponentVersion(AudioComponentInstance ci) {
    ComponentInstanceRecord* rec = HWLiveInstance(ci);
    if (!rec) return ci ? OSStatus(badComponentInstance) : OSStatus(kAudio_ParamError);
    // The version selector exists only on the entry path; a factory-made instance is told that the
    // selector is unknown.
    if (rec->plugIn) return badComponentSelector;
    return HWCallEntry(rec, kComponentVersionSelect, nullptr, 0);
}
