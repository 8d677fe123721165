// Writes the Turtle of hushwell.lv2 (manifest.ttl, and for each plug-in its description and
// presets: hushwell.ttl and presets.ttl, hushwell-stereo.ttl and hushwell-stereo-presets.ttl)
// from what each effect component itself reports through the host API: parameter info, value
// strings, factory presets, latency, name and version. Run by the build; nothing here retypes
// a parameter.
//
//   hushwell_lv2_turtle COMPONENT_BUNDLE OUT_DIR BINARY_NAME [UI_BINARY_NAME]
#include "InlineDisplay.h"
#include "PortLayout.h"

#include "hushwell_ParameterIds.h"
#include "hushwell_StereoParameterIds.h"
#include "session/CommandError.h"
#include "session/Instance.h"
#include "session/ParameterAliases.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>

namespace {

using hwsession::Failure;
using hwsession::Instance;

// The parameters whose range follows the sample rate are stated once, as fixed ranges that
// cover these rates: the lowest minimum and the highest maximum the component reports at
// any of them. The ranges also take in every factory preset's values, so that a host that
// holds a control to its range still applies each preset whole. Values outside are still
// passed on unchanged.
constexpr double kCoveredRates[] = {44100.0, 48000.0};

// What each parameter does, for the ports' comments; a parameter not listed is described by
// its name alone. No numbers here: ranges come from the component.
struct Description {
    AudioUnitParameterID id;
    const char* text;
};
constexpr Description kFirstDescriptions[] = {
    {kParam_VocalReduction, "On processes; off passes the input through untouched."},
    {kParam_Intensity,
     "How much of the centre is taken out inside the band: the weight of the left channel, "
     "direct and delayed, subtracted from the right."},
    {kParam_PhaseAdjust, "Delay of the copy of the left channel that is subtracted beside it."},
    {kParam_BassCorrection, "Corner frequency of the bass correction after the cancellation."},
    {kParam_BassCutBoost, "Gain of the bass correction."},
    {kParam_TrebleCorrection, "Corner frequency of the treble correction after the cancellation."},
    {kParam_TrebleCutBoost, "Gain of the treble correction."},
    {kParam_Target, "Centre frequency of the band in which the centre is taken out."},
    {kParam_Width, "Width of the band in which the centre is taken out, around Target."},
};
constexpr Description kStereoDescriptions[] = {
    {kStereoParam_LowFrequency,
     "Lower edge of the band in which the centre is taken out; below it everything passes, so "
     "that kick and bass stay."},
    {kStereoParam_HighFrequency,
     "Upper edge of the band in which the centre is taken out; a band whose lower edge lies at "
     "or above it takes out nothing."},
    {kStereoParam_Strength, "How much of the centre estimate is taken out (or kept, in Isolate)."},
    {kStereoParam_CentreWidth,
     "How far from the centre a source may be panned and still count as the voice, in percent "
     "of the way to one side."},
    {kStereoParam_Smoothing,
     "How long and how wide the estimate of the centre is averaged: more is steadier against "
     "warbling and blurs onsets."},
    {kStereoParam_Output,
     "Remove gives the mix without the centre, Isolate the centre alone; the two add up to the "
     "input."},
};

// What the Turtle says of a plug-in beyond what its component reports.
struct PluginText {
    const hwlv2::Effect& effect;
    const char *ttl, *presets; // the files of its description and of its presets
    std::span<const Description> descriptions;
    const char* outputs; // what the audio outputs carry
    bool inlineDisplay, ui;
};
const PluginText kPlugins[] = {
    {hwlv2::kEffects[hwlv2::kFirstEffect], "hushwell.ttl", "presets.ttl", kFirstDescriptions,
     "while processing, both outputs carry the same signal.", true, true},
    {hwlv2::kEffects[hwlv2::kStereoEffect], "hushwell-stereo.ttl", "hushwell-stereo-presets.ttl",
     kStereoDescriptions, "panned sources keep their place in the stereo image.", false, true},
};

std::string Literal(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// The shortest decimal that reads back as the same float through a double (as lilv reads
// it); the exact value of the float where the short form would not.
std::string Number(float v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    if (ec != std::errc() || float(std::strtod(s.c_str(), nullptr)) != v) {
        std::snprintf(buf, sizeof buf, "%.17g", double(v));
        s = buf;
    }
    // A decimal point keeps the literal an xsd:decimal, as the ranges of float ports are.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    else if (s.find('.') == std::string::npos) {
        std::size_t e = s.find_first_of("eE");
        s.insert(e, ".0");
    }
    return s;
}

// The shortest decimal that reads back as the same float, for text a person reads.
std::string Plain(float v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(v);
}

// "Phase Adjust" -> "phase_adjust".
std::string SymbolStem(const std::string& name) {
    std::string s;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            s += char(std::tolower(static_cast<unsigned char>(c)));
        else if (!s.empty() && s.back() != '_')
            s += '_';
    }
    while (!s.empty() && s.back() == '_')
        s.pop_back();
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) s = "p_" + s;
    return s;
}

std::string Slug(const std::string& name) {
    std::string s = SymbolStem(name);
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
}

struct Unit {
    const char* uri;    // null: no LV2 unit
    const char* symbol; // as a person writes it after a number ("" for none)
};

Unit UnitOf(AudioUnitParameterUnit unit) {
    switch (unit) {
    case kAudioUnitParameterUnit_Percent:
        return {"units:pc", " %"};
    case kAudioUnitParameterUnit_Seconds:
        return {"units:s", " s"};
    case kAudioUnitParameterUnit_Hertz:
        return {"units:hz", " Hz"};
    case kAudioUnitParameterUnit_Decibels:
        return {"units:db", " dB"};
    case kAudioUnitParameterUnit_Milliseconds:
        return {"units:ms", " ms"};
    case kAudioUnitParameterUnit_Cents:
        return {"units:cent", " cents"};
    case kAudioUnitParameterUnit_RelativeSemiTones:
        return {"units:semitone12TET", " semitones"};
    case kAudioUnitParameterUnit_MIDINoteNumber:
        return {"units:midiNote", ""};
    case kAudioUnitParameterUnit_Degrees:
        return {"units:degree", " degrees"};
    case kAudioUnitParameterUnit_SampleFrames:
        return {"units:frame", " frames"};
    default:
        return {nullptr, ""};
    }
}

struct Port {
    hwsession::ParameterRow row;                   // at the first covered rate
    bool isSwitch;                                 // the first effect's pass-through switch
    float min, max;                                // what the Turtle declares
    std::vector<std::pair<float, float>> reported; // the component's range at each covered rate
    std::string symbol;
    std::string presetsBeyond; // "Metal 0.22 s", the preset values outside every reported range
};

struct Preset {
    std::string name, uri;
    std::vector<std::pair<std::size_t, float>> values; // port (index into the ports), value
};

void Write(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        f.close();
        if (!f) throw Failure(tmp + ": cannot write");
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw Failure(path + ": cannot write");
}

// Frequencies read on a logarithmic scale, as the editor's graph shows them.
bool Logarithmic(const Port& p) {
    return (p.row.info.flags & kAudioUnitParameterFlag_DisplayLogarithmic) ||
           (p.row.info.unit == kAudioUnitParameterUnit_Hertz && p.min > 0);
}

// The lines a control and its monitor share: the range, the unit and the kind of value.
std::string ValueLines(const Port& p) {
    std::ostringstream out;
    const AudioUnitParameterInfo& info = p.row.info;
    if (p.isSwitch) {
        // The component's value strings describe the stored value, which reads backwards
        // here, so the points say what happens.
        out << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
            << "        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n"
            << "        lv2:scalePoint [ rdfs:label \"Off (pass-through)\" ; rdf:value 0.0 ] "
               ", [ rdfs:label \"On\" ; rdf:value 1.0 ] ;\n";
        return out.str();
    }
    out << "        lv2:minimum " << Number(p.min) << " ;\n"
        << "        lv2:maximum " << Number(p.max) << " ;\n";
    if (const char* unit = UnitOf(info.unit).uri) out << "        units:unit " << unit << " ;\n";
    if (info.unit == kAudioUnitParameterUnit_Indexed ||
        info.unit == kAudioUnitParameterUnit_Boolean) {
        out << "        lv2:portProperty lv2:integer"
            << (p.row.valueStrings.empty() ? "" : " , lv2:enumeration") << " ;\n";
        for (std::size_t v = 0; v < p.row.valueStrings.size(); ++v)
            out << "        lv2:scalePoint [ rdfs:label " << Literal(p.row.valueStrings[v])
                << " ; rdf:value " << Number(info.minValue + float(v)) << " ] ;\n";
    }
    if (Logarithmic(p)) out << "        lv2:portProperty pprops:logarithmic ;\n";
    return out.str();
}

// What the control does, then where its declared range differs from the component's own.
std::string Comment(const Port& p, std::span<const Description> descriptions) {
    const char* unit = UnitOf(p.row.info.unit).symbol;
    std::string text = p.row.name + ".";
    for (const Description& d : descriptions)
        if (d.id == p.row.id) text = d.text;
    auto range = [&](std::pair<float, float> r) {
        return Plain(r.first) + " to " + Plain(r.second) + unit;
    };
    bool follows = false;
    for (const auto& r : p.reported)
        follows = follows || r != p.reported.front();
    if (follows) {
        text += " The effect's range follows the sample rate:";
        for (std::size_t k = 0; k < p.reported.size(); ++k)
            text += std::string(k ? "," : "") + " " + range(p.reported[k]) + " at " +
                    Plain(float(kCoveredRates[k])) + " Hz";
        text += ".";
    }
    if (!p.presetsBeyond.empty())
        text += " Declared wider than the effect's own range" +
                (follows ? std::string() : " (" + range(p.reported.front()) + ")") +
                " for the factory presets: " + p.presetsBeyond + ".";
    return text;
}

const char* kPrefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                        "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                        "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                        "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                        "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Writes the plug-in's description and presets; returns its part of the manifest.
std::string GeneratePlugin(const PluginText& plugin, const std::string& bundle,
                           const std::string& outDir, const std::string& binary,
                           const std::string& uiBinary) {
    using namespace hwlv2;
    AudioComponent component = hwsession::LoadComponent(bundle, plugin.effect.subtype);
    const std::string uri = plugin.effect.uri;

    // Parameters at every covered rate; the ranges are merged.
    std::vector<Port> ports;
    Float64 latency = 0;
    for (double rate : kCoveredRates) {
        Instance instance(component);
        instance.setSampleRate(rate);
        std::vector<hwsession::ParameterRow> rows = instance.parameters();
        if (rows.size() > kMaxParameters) throw Failure("the component lists too many parameters");
        if (ports.empty()) {
            for (const hwsession::ParameterRow& r : rows)
                ports.push_back({r,
                                 plugin.effect.hasSwitch && r.id == kSwitchParameter,
                                 r.info.minValue,
                                 r.info.maxValue,
                                 {},
                                 {},
                                 {}});
        } else if (rows.size() != ports.size()) {
            throw Failure("the parameter list changes with the sample rate");
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id != ports[i].row.id)
                throw Failure("the parameter list changes with the sample rate");
            ports[i].min = std::min(ports[i].min, rows[i].info.minValue);
            ports[i].max = std::max(ports[i].max, rows[i].info.maxValue);
            ports[i].reported.push_back({rows[i].info.minValue, rows[i].info.maxValue});
        }
        OSStatus st = noErr;
        if (auto l = instance.float64Property(kAudioUnitProperty_Latency, &st))
            latency = std::max(latency, *l);
    }
    // Symbols from the names; the parameters that share a name go by the names every host of
    // ours gives them (and by their id, should another share one).
    std::map<std::string, int> uses;
    for (const Port& p : ports)
        ++uses[SymbolStem(p.row.name)];
    for (Port& p : ports) {
        std::string stem = SymbolStem(p.row.name);
        p.symbol = uses[stem] > 1 ? stem + "_" + std::to_string(p.row.id) : stem;
        for (const hwsession::ParameterAlias& alias : hwsession::kParameterAliases)
            if (hwsession::AliasNames(alias, p.row.id, p.row.name)) {
                p.symbol = alias.symbol;
                p.row.name = alias.name;
                break;
            }
    }

    // Presets: every parameter starts at a value no preset holds, so that the ones a preset
    // sets are exactly those that changed.
    const float kUnset = -1234567.0f;
    std::vector<Preset> presets;
    {
        Instance lister(component);
        for (const hwsession::PresetRow& row : lister.factoryPresets()) {
            Instance instance(component);
            for (const Port& p : ports)
                instance.setParameter(p.row.id, kUnset);
            instance.applyPreset(std::to_string(row.number));
            Preset preset{row.name, uri + "#preset-" + Slug(row.name), {}};
            for (std::size_t i = 0; i < ports.size(); ++i) {
                float v = instance.parameter(ports[i].row.id);
                if (v == kUnset) continue;
                if (ports[i].isSwitch) v = EnabledFromSwitch(v);
                preset.values.push_back({i, v});
            }
            presets.push_back(preset);
        }
    }
    for (const Preset& preset : presets)
        for (auto [i, v] : preset.values) {
            Port& p = ports[i];
            if (p.isSwitch) continue; // its port has a range of its own
            p.min = std::min(p.min, v);
            p.max = std::max(p.max, v);
            bool outside = true;
            for (auto [lo, hi] : p.reported)
                outside = outside && (v < lo || v > hi);
            if (outside)
                p.presetsBeyond += (p.presetsBeyond.empty() ? "" : ", ") + preset.name + " " +
                                   Plain(v) + UnitOf(p.row.info.unit).symbol;
        }

    std::string fullName;
    {
        CFStringRef name = nullptr;
        if (AudioComponentCopyName(component, &name) == noErr && name) {
            char buf[256] = "";
            CFStringGetCString(name, buf, sizeof buf, kCFStringEncodingUTF8);
            fullName = buf;
            CFRelease(name);
        }
    }
    // "Maker: product", the component's naming.
    std::size_t colon = fullName.find(": ");
    std::string maker = colon == std::string::npos ? "" : fullName.substr(0, colon);
    std::string product = colon == std::string::npos ? fullName : fullName.substr(colon + 2);
    UInt32 version = 0;
    AudioComponentGetVersion(component, &version);

    std::ostringstream manifest;
    manifest << "<" << uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary
             << "> ;\n    rdfs:seeAlso <" << plugin.ttl << "> .\n";
    for (const Preset& p : presets)
        manifest << "\n<" << p.uri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << uri
                 << "> ;\n    rdfs:label " << Literal(p.name) << " ;\n    rdfs:seeAlso <"
                 << plugin.presets << "> .\n";

    std::ostringstream ttl;
    ttl << kPrefixes << "<" << uri << "#in>\n    a pg:StereoGroup , pg:InputGroup ;\n"
        << "    lv2:symbol \"in\" ;\n    lv2:name \"Input\" .\n\n"
        << "<" << uri << "#out>\n    a pg:StereoGroup , pg:OutputGroup ;\n"
        << "    lv2:symbol \"out\" ;\n    lv2:name \"Output\" .\n\n"
        << "<" << uri << ">\n    a lv2:Plugin , lv2:SpatialPlugin , doap:Project ;\n"
        << "    doap:name " << Literal(product) << " ;\n";
    if (!maker.empty()) ttl << "    doap:maintainer [ foaf:name " << Literal(maker) << " ] ;\n";
    ttl << "    lv2:minorVersion " << ((version >> 8) & 0xFF) << " ;\n"
        << "    lv2:microVersion " << (version & 0xFF) << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , log:log ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength ;\n"
        << "    lv2:extensionData state:interface ;\n";
    if (plugin.inlineDisplay)
        ttl << "    lv2:optionalFeature <" << kInlineDisplayQueueDrawURI << "> ;\n"
            << "    lv2:extensionData <" << kInlineDisplayInterfaceURI << "> ;\n";
    const bool ui = plugin.ui && !uiBinary.empty();
    if (ui) ttl << "    ui:ui <" << plugin.effect.uiUri << "> ;\n";
    ttl << "    pg:mainInput <" << uri << "#in> ;\n"
        << "    pg:mainOutput <" << uri << "#out> ;\n"
        << "    lv2:port";
    struct Audio {
        std::uint32_t index;
        const char *kind, *symbol, *name, *group, *side;
        std::string comment;
    } const audio[] = {
        {kInLeft, "lv2:InputPort", "in_l", "Left in", "in", "pg:left",
         "Left channel of the stereo mix."},
        {kInRight, "lv2:InputPort", "in_r", "Right in", "in", "pg:right",
         "Right channel of the stereo mix."},
        {kOutLeft, "lv2:OutputPort", "out_l", "Left out", "out", "pg:left",
         std::string("Left channel of the result; ") + plugin.outputs},
        {kOutRight, "lv2:OutputPort", "out_r", "Right out", "out", "pg:right",
         std::string("Right channel of the result; ") + plugin.outputs},
    };
    const char* sep = " [\n";
    for (const Audio& a : audio) {
        ttl << sep << "        a lv2:AudioPort , " << a.kind << " ;\n"
            << "        lv2:index " << a.index << " ;\n"
            << "        lv2:symbol \"" << a.symbol << "\" ;\n"
            << "        lv2:name \"" << a.name << "\" ;\n"
            << "        rdfs:comment " << Literal(a.comment) << " ;\n"
            << "        pg:group <" << uri << "#" << a.group << "> ;\n"
            << "        lv2:designation " << a.side << " ;\n    ]";
        sep = " , [\n";
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Port& p = ports[i];
        const AudioUnitParameterInfo& info = p.row.info;
        ttl << sep << "        a lv2:ControlPort , lv2:InputPort ;\n"
            << "        lv2:index " << ControlPort(std::uint32_t(i)) << " ;\n"
            << "        lv2:symbol \"" << p.symbol << "\" ;\n"
            << "        lv2:name " << Literal(p.row.name) << " ;\n"
            << "        rdfs:comment " << Literal(Comment(p, plugin.descriptions)) << " ;\n";
        if (p.isSwitch)
            // The host's bypass control drives it. Not lv2:toggled: GStreamer's element starts
            // toggled ports at false whatever the default, which would leave the effect off.
            ttl << "        lv2:designation lv2:enabled ;\n"
                << "        lv2:default " << Number(EnabledFromSwitch(info.defaultValue)) << " ;\n";
        else
            ttl << "        lv2:default " << Number(info.defaultValue) << " ;\n";
        ttl << ValueLines(p) << "    ]";
    }
    // Monitors: what the component holds once a run has passed the controls on (a refused
    // value shows as the one kept), for hosts that show output controls; in the control's
    // range and unit, and off the generic controls, which show the control itself.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Port& p = ports[i];
        ttl << sep << "        a lv2:ControlPort , lv2:OutputPort ;\n"
            << "        lv2:index " << MonitorPort(std::uint32_t(ports.size()), std::uint32_t(i))
            << " ;\n        lv2:symbol \"" << p.symbol << "_out\" ;\n"
            << "        lv2:name " << Literal(p.row.name + " (in use)") << " ;\n"
            << "        rdfs:comment "
            << Literal("The value of " + p.row.name +
                       " the plug-in is using, read back after each run.")
            << " ;\n"
            << ValueLines(p) << "        lv2:portProperty pprops:notOnGUI ;\n    ]";
    }
    if (latency > 0)
        ttl << sep << "        a lv2:ControlPort , lv2:OutputPort ;\n"
            << "        lv2:index " << LatencyPort(std::uint32_t(ports.size())) << " ;\n"
            << "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
            << "        rdfs:comment \"The latency the effect reports, in frames.\" ;\n"
            << "        lv2:designation lv2:latency ;\n"
            << "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
            << "        units:unit units:frame ;\n    ]";
    ttl << " .\n";
    // The inline display's terms, which no installed schema defines.
    if (plugin.inlineDisplay)
        ttl << "\n<" << kInlineDisplayQueueDrawURI << "> a lv2:Feature .\n<"
            << kInlineDisplayInterfaceURI << "> a lv2:ExtensionData .\n";
    if (ui) {
        // The editor panel; it needs the host's idle call, since it has no thread of its own.
        ttl << "\n<" << plugin.effect.uiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << uiBinary
            << "> ;\n"
            << "    lv2:requiredFeature ui:idleInterface ;\n"
            << "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , log:log , urid:map ,\n"
            << "        opts:options ;\n"
            // The host's interface scale, and the rate the mirror instance is set up at.
            << "    opts:supportedOption ui:scaleFactor ,\n"
            << "        <http://lv2plug.in/ns/ext/parameters#sampleRate> ;\n"
            << "    lv2:extensionData ui:idleInterface , ui:showInterface ;\n"
            << "    ui:portNotification";
        // The panel shows every parameter: it hears each control's value.
        sep = " [\n";
        for (const Port& p : ports) {
            ttl << sep << "        a ui:PortNotification ;\n        ui:plugin <" << uri
                << "> ;\n        lv2:symbol \"" << p.symbol
                << "\" ;\n        ui:protocol ui:floatProtocol ;\n    ]";
            sep = " , [\n";
        }
        ttl << " .\n";
    }

    std::ostringstream pset;
    pset << kPrefixes;
    for (const Preset& p : presets) {
        pset << "<" << p.uri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << uri
             << "> ;\n    rdfs:label " << Literal(p.name) << " ;\n    lv2:port";
        const char* s = " [\n";
        for (const auto& [port, value] : p.values) {
            pset << s << "        lv2:symbol \"" << ports[port].symbol
                 << "\" ;\n        pset:value " << Number(value) << " ;\n    ]";
            s = " , [\n";
        }
        pset << " .\n\n";
    }

    Write(outDir + "/" + plugin.ttl, ttl.str());
    Write(outDir + "/" + plugin.presets, pset.str());
    return manifest.str();
}

void Generate(const std::string& bundle, const std::string& outDir, const std::string& binary,
              const std::string& uiBinary) {
    std::string manifest = kPrefixes;
    const char* sep = "";
    for (const PluginText& plugin : kPlugins) {
        manifest += sep + GeneratePlugin(plugin, bundle, outDir, binary, uiBinary);
        sep = "\n";
    }
    Write(outDir + "/manifest.ttl", manifest);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s COMPONENT_BUNDLE OUT_DIR BINARY_NAME [UI_BINARY_NAME]\n",
                     argv[0]);
        return 2;
    }
    try {
        Generate(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
