/*
 * Prints a component's identity, parameters, presets, latency and tail as text. RunInfo checks the
 * rate and loads the component; PrintInfo asks the component for its identity and an Instance set
 * to that rate for the rest. Where a current preset is reported, a second Instance with that
 * preset applied serves as the yardstick for the first one's values. Single prints go unchecked,
 * because RunInfo looks at the stream's state once at the end.
 */
#include "Info.h"

#include "Installation.h"

#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/Instance.h"
#include "session/Numbers.h"
#include "session/ParameterAliases.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace hwcli {
using namespace hwsession;
namespace {

// The component's pass-through switch, by the name it reports.
constexpr const char* kSwitchName = "Vocal Reduction";

} // namespace

// Walks the table in its own order, which is also the order of the output, and takes each named
// bit out of rest; what remains is printed as one hex number. Readable and writable with the
// unnamed bit 0 also set, 0xC0000001, gives "readable, writable, 0x00000001", and 0 gives "none".
std::string FlagNames(AudioUnitParameterOptions flags) {
    static const struct {
        AudioUnitParameterOptions bit;
        const char* name;
    } kNames[] = {
        {kAudioUnitParameterFlag_IsReadable, "readable"},
        {kAudioUnitParameterFlag_IsWritable, "writable"},
        {kAudioUnitParameterFlag_HasCFNameString, "has-name-string"},
        {kAudioUnitParameterFlag_NonRealTime, "non-real-time"},
        {kAudioUnitParameterFlag_DisplayLogarithmic, "display-logarithmic"},
        {kAudioUnitParameterFlag_IsHighResolution, "high-resolution"},
        {kAudioUnitParameterFlag_CanRamp, "can-ramp"},
        {kAudioUnitParameterFlag_ExpertMode, "expert"},
        {kAudioUnitParameterFlag_ValuesHaveStrings, "values-have-strings"},
        {kAudioUnitParameterFlag_HasClump, "has-clump"},
        {kAudioUnitParameterFlag_MeterReadOnly, "meter"},
        {kAudioUnitParameterFlag_IsGlobalMeta, "global-meta"},
        {kAudioUnitParameterFlag_IsElementMeta, "element-meta"},
        {kAudioUnitParameterFlag_CFNameRelease, "name-release"},
    };
    std::string text;
    AudioUnitParameterOptions rest = flags;
    for (const auto& n : kNames)
        if (flags & n.bit) {
            text += (text.empty() ? "" : ", ") + std::string(n.name);
            rest &= ~n.bit;
        }
    if (rest) {
        // "0x", eight digits and the terminator need 11 bytes.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08" PRIX32, rest);
        text += (text.empty() ? "" : ", ") + std::string(hex);
    }
    return text.empty() ? "none" : text;
}

// Takes the highest byte first, so 0x61756678 reads "aufx". The result has four characters
// whatever the code: a byte outside printable ASCII becomes '?', which keeps control characters
// off the terminal.
std::string FourCC(OSType code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

void PrintInfo(std::FILE* out, AudioComponent component, const std::string& bundlePath,
               double sampleRate) {
    AudioComponentDescription desc{};
    AudioComponentGetDescription(component, &desc);
    CFStringRef name = nullptr;
    std::string nameText = "(unnamed)";
    // The Copy call hands over ownership, so the name is released here, after its text has been
    // copied. If no direct UTF-8 pointer is to be had, "(unnamed)" stays.
    if (AudioComponentCopyName(component, &name) == noErr && name) {
        if (const char* t = CFStringGetCStringPtr(name, kCFStringEncodingUTF8)) nameText = t;
        CFRelease(name);
    }
    UInt32 version = 0;
    AudioComponentGetVersion(component, &version);
    std::fprintf(out, "Component:  %s\n", nameText.c_str());
    std::fprintf(out, "Bundle:     %s\n", bundlePath.c_str());
    std::fprintf(out, "Type:       %s  subtype %s  manufacturer %s\n",
                 FourCC(desc.componentType).c_str(), FourCC(desc.componentSubType).c_str(),
                 FourCC(desc.componentManufacturer).c_str());
    // The version packs the major number in the upper 16 bits and two further numbers in a byte
    // each: 0x00010203 prints as 1.2.3.
    std::fprintf(out, "Version:    %u.%u.%u (0x%08X)\n", version >> 16, (version >> 8) & 0xFF,
                 version & 0xFF, version);

    Instance instance(component);
    // Set before the parameters are read, since the ranges listed below are those at this rate.
    instance.setSampleRate(sampleRate);
    std::fprintf(out, "\nParameters (ranges at %g Hz):\n", sampleRate);
    for (const ParameterRow& p : instance.parameters()) {
        std::fprintf(out, "  %2u  %-18s  %-8s  %g to %g, default %g, value %g\n", p.id,
                     p.name.c_str(), UnitName(p.info.unit).c_str(), p.info.minValue,
                     p.info.maxValue, p.info.defaultValue, instance.parameter(p.id));
        // Written as a negated "inside" test so that a NaN default, for which every comparison is
        // false, is reported too.
        if (!(p.info.defaultValue >= p.info.minValue && p.info.defaultValue <= p.info.maxValue))
            std::fprintf(out, "      the default lies outside the range at this rate\n");
        std::fprintf(out, "      flags 0x%08X: %s\n", p.info.flags,
                     FlagNames(p.info.flags).c_str());
        if (!p.valueStrings.empty()) {
            // The switch's labels read the wrong way round: 0 processes, any other whole
            // number passes the input through. What each does is said beside it.
            const bool isSwitch = p.name == kSwitchName && p.valueStrings.size() == 2;
            std::fprintf(out, "      values:");
            for (std::size_t i = 0; i < p.valueStrings.size(); ++i)
                std::fprintf(out, "%s %zu = \"%s\"%s", i ? "," : "", i, p.valueStrings[i].c_str(),
                             !isSwitch ? ""
                             : i == 0  ? " (processes)"
                                       : " (passes through)");
            std::fprintf(out, "\n");
        }
        // There is no break: a parameter with several aliases gets a line for each.
        for (const hwsession::ParameterAlias& alias : hwsession::kParameterAliases)
            if (hwsession::AliasNames(alias, p.id, p.name))
                std::fprintf(out, "      also called \"%s\"\n", alias.name);
    }
    std::fprintf(out, "\nFactory presets:\n");
    for (const PresetRow& p : instance.factoryPresets())
        std::fprintf(out, "  %2d  %s\n", p.number, p.name.c_str());
    if (std::optional<PresetRow> current = instance.currentPreset()) {
        std::fprintf(out, "Current preset: %d %s\n", current->number, current->name.c_str());
        // A new instance names a preset while its parameters hold other values; say which.
        Instance applied(component);
        // The same rate as the first instance, so that a difference found below comes from the
        // preset and not from the rate.
        applied.setSampleRate(sampleRate);
        applied.applyPreset(std::to_string(current->number));
        std::vector<std::string> differ;
        for (const ParameterRow& p : instance.parameters()) {
            float now = instance.parameter(p.id), preset = applied.parameter(p.id);
            // An exact comparison: even the smallest difference in a float is listed.
            if (now != preset)
                differ.push_back(p.name + " " + ShortestFloat(now) + " (the preset's " +
                                 ShortestFloat(preset) + ")");
        }
        if (!differ.empty())
            std::fprintf(out, "                but the parameters are not its values: %s\n",
                         ListWithAnd(differ).c_str());
    } else {
        std::fprintf(out, "Current preset: none\n");
    }

    OSStatus status = noErr;
    std::optional<Float64> latency = instance.float64Property(kAudioUnitProperty_Latency, &status);
    // Frames are seconds times the rate, so 0.01 s at 44100 Hz shows 441 frames; a latency of zero
    // is printed without them.
    if (latency && *latency != 0)
        std::fprintf(out, "Latency:    %g s (%.0f frames at %g Hz)\n", *latency,
                     *latency * sampleRate, sampleRate);
    else if (latency)
        std::fprintf(out, "Latency:    %g s\n", *latency);
    else
        std::fprintf(out, "Latency:    not reported by the component (%s)\n",
                     StatusText(status).c_str());
    // status is reused here and read only when no value came back. An invalid property means the
    // component has no such thing to report, which is told apart from a query that failed for
    // another reason.
    std::optional<Float64> tail = instance.float64Property(kAudioUnitProperty_TailTime, &status);
    if (tail)
        std::fprintf(out, "Tail time:  %g s\n", *tail);
    else if (status == kAudioUnitErr_InvalidProperty)
        std::fprintf(out, "Tail time:  none: the component does not report a tail, so hosts "
                          "take its output to end with the input\n");
    else
        std::fprintf(out, "Tail time:  not reported by the component (%s)\n",
                     StatusText(status).c_str());
}

int RunInfo(const InfoOptions& options) {
    // An unreadable number and one out of range get the same message, which names the accepted
    // span.
    std::optional<std::int64_t> rate = ParseWholeNumber(options.rate);
    if (!rate || *rate < kMinSampleRate || *rate > kMaxSampleRate)
        throw UsageError("--rate " + options.rate + ": expected a sample rate from " +
                         SampleRateSpan());
    std::string bundle = BundlePath(options.component);
    // The effect name is resolved and the component loaded before PrintInfo is entered, so a
    // failure in either leaves standard output empty.
    PrintInfo(stdout, LoadComponent(bundle, EffectSubtype(options.effect)), bundle, double(*rate));
    // A listing that did not arrive (a full disk, a closed pipe) is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("standard output: write failed: ") + std::strerror(errno));
    return kExitOk;
}

} // namespace hwcli
