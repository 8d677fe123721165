// Configuring an instance from what the user typed, and the notes on what lies outside the
// component's ranges.
#include "session/Configuration.h"

#include "session/CommandError.h"
#include "session/Numbers.h"

#include "hushwell_Identity.h"

#include <CoreFoundation/CFPropertyList.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace hwsession {

// Turns command-line options into settings on an instance and reports values outside a parameter's
// range. ParseConfiguration works on the text alone; LoadConfiguration goes on to load the
// component and swaps value words for their indexes, which takes an instance to ask. Configure
// then applies the result in an order where later steps override earlier ones. The range functions
// read from an instance that is already configured and change no value. SaveState goes the other
// way and writes an instance's state through a pending file.
OSType EffectSubtype(const std::string& effect) {
    if (effect == "hushwell") return 0;
    if (effect == "stereo") return HWFourCC(HW_STEREO_SUBTYPE);
    throw UsageError("--effect " + effect + ": use hushwell or stereo");
}

// Needs no component, so a setting may still hold a word in valueString afterwards. The block
// size, state and bypass that Configure reads are not filled in here.
Configuration ParseConfiguration(const CommonOptions& options) {
    Configuration configuration;
    configuration.preset = options.preset;
    for (const std::string& s : options.sets)
        configuration.sets.push_back(ParseAssignment(s));
    return configuration;
}

Configuration LoadConfiguration(const CommonOptions& options, const std::string& bundlePath) {
    Configuration configuration = ParseConfiguration(options);
    configuration.component = LoadComponent(bundlePath, EffectSubtype(options.effect));
    // The temporary instance exists to list the value strings and is closed at the end of this
    // statement.
    ResolveValueStrings(configuration, Instance(configuration.component));
    return configuration;
}

std::string ReadSavedState(const std::string& path) {
    // The limit makes ReadTextFile refuse an oversized state instead of handing it on to the
    // property list parser.
    return ReadTextFile(path, "the saved state", std::size_t(kHWPropertyListMaxBytes));
}

// The parameter is found by name first and its row by id, because two rows can share a name.
// `where` prefixes errors about the parameter, `what` those about the word.
float ResolveValueWord(const std::vector<ParameterRow>& rows, const std::string& parameter,
                       const std::string& word, const std::string& where, const std::string& what) {
    AudioUnitParameterID id = ResolveParameter(NamesOf(rows), parameter, where);
    for (const ParameterRow& row : rows)
        if (row.id == id) return ResolveValueString(what, word, row.valueStrings);
    return 0.0f;
}

void ResolveValueStrings(Configuration& configuration, const Instance& instance) {
    std::vector<ParameterRow> rows; // read once, when a word needs them
    for (Assignment& a : configuration.sets) {
        // A numeric setting already has its value.
        if (a.valueString.empty()) continue;
        if (rows.empty()) rows = instance.parameters();
        a.value = ResolveValueWord(rows, a.parameter, a.valueString, "--set " + a.parameter,
                                   "--set " + a.parameter + "=" + a.valueString);
        // An empty string marks the setting as resolved, so a second call passes over it.
        a.valueString.clear();
    }
}

// Words must have been resolved before this, since a.value is passed on as it stands. The preset
// goes on top of a restored state and the single settings on top of both, so a --set wins over the
// same parameter in either. Initialising the instance is left to the caller.
void Configure(Instance& instance, const Configuration& configuration, double sampleRate) {
    instance.setSampleRate(sampleRate);
    instance.setMaximumFramesPerSlice(configuration.blockSize);
    if (!configuration.stateFile.empty())
        instance.restoreState(configuration.stateBytes, configuration.stateFile);
    if (configuration.preset) instance.applyPreset(*configuration.preset);
    if (!configuration.sets.empty()) {
        std::vector<ParameterName> names = instance.parameterNames();
        for (const Assignment& a : configuration.sets)
            instance.setParameter(ResolveParameter(names, a.parameter, "--set " + a.parameter),
                                  a.value);
    }
    // False leaves alone whatever bypass the instance already has.
    if (configuration.bypass) instance.setBypass(true);
}

bool OutsideRange(const ParameterRow& row, float value) {
    // Both ends belong to the range. The negated test makes NaN count as outside, as its
    // comparisons are false.
    return !(value >= row.info.minValue && value <= row.info.maxValue);
}

std::string RangeText(const ParameterRow& row) {
    AudioUnitParameterUnit unit = row.info.unit;
    // These units add nothing to a bare number. A decibel range of 0 to 10 reads "its range 0 to
    // 10 dB", an indexed one just "its range 0 to 10".
    bool plain = unit == kAudioUnitParameterUnit_Generic ||
                 unit == kAudioUnitParameterUnit_Indexed || unit == kAudioUnitParameterUnit_Boolean;
    return "its range " + ShortestFloat(row.info.minValue) + " to " +
           ShortestFloat(row.info.maxValue) + (plain ? "" : " " + UnitName(unit));
}

std::vector<std::string> OutOfRangeValues(const Instance& instance,
                                          const Configuration& configuration) {
    std::vector<std::string> notes;
    std::vector<ParameterRow> rows = instance.parameters();
    const std::vector<ParameterName> names = NamesOf(rows);
    // Ids set explicitly, so that the second loop does not report them again.
    std::vector<AudioUnitParameterID> set;
    for (const Assignment& a : configuration.sets) {
        AudioUnitParameterID id = ResolveParameter(names, a.parameter, "--set " + a.parameter);
        set.push_back(id);
        for (const ParameterRow& row : rows)
            if (row.id == id && OutsideRange(row, a.value))
                notes.push_back("--set " + a.parameter + "=" + ShortestFloat(a.value) +
                                " is outside " + RangeText(row));
    }
    // A default that the range at this rate leaves out (Treble Correction's at 96 kHz, say).
    for (const ParameterRow& row : rows) {
        if (std::find(set.begin(), set.end(), row.id) != set.end()) continue;
        float value = instance.parameter(row.id);
        // A value that differs from the default came from a preset or a state and gets no note.
        if (value == row.info.defaultValue && OutsideRange(row, value))
            notes.push_back(row.name + "'s default " + ShortestFloat(value) + " is outside " +
                            RangeText(row));
    }
    return notes;
}

void NoteOutOfRangeValue(const std::string& value, const std::string& at) {
    Note(value + at + "; passed on unchanged");
}

void NoteValuesOutOfRange(const Instance& instance, const Configuration& configuration) {
    const std::vector<std::string> values = OutOfRangeValues(instance, configuration);
    // The search stops before v, so getting v back means that no earlier note has the same text.
    for (auto v = values.begin(); v != values.end(); ++v)
        if (std::find(values.begin(), v, *v) == v) NoteOutOfRangeValue(*v); // each one once
}

void SaveState(const Instance& instance, PendingFile& out) {
    const std::string bytes = instance.saveState();
    int fd = out.releaseDescriptor();
    // The data is synced before commit names the file, so the final name does not appear ahead of
    // its contents.
    bool ok = WriteFully(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // Closing can also report a failed write, and it happens even after an error so that the
    // descriptor is not leaked.
    if (::close(fd) != 0) ok = false;
    // Throwing before commit leaves the old file in place; the PendingFile removes the pending
    // one.
    if (!ok) throw Failure(out.finalPath() + ": write failed: " + std::strerror(errno));
    out.commit();
}

} // namespace hwsession
