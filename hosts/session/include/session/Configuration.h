// Bringing a fresh instance to what the user asked for, as every host does it: a saved state,
// a factory preset, single parameters (--set PARAM=VALUE) and bypass, in that order; the notes
// on values outside the ranges the component reports; and the state saved again afterwards.
#pragma once
#include "session/Instance.h"
#include "session/Parameters.h"
#include "session/SafeOutput.h"

#include <optional>
#include <string>
#include <vector>

namespace hwsession {

// Options every host that configures an instance takes, as typed.
struct CommonOptions {
    std::string component; // the bundle; empty: the one installed with the host
    std::optional<std::string> preset;
    std::vector<std::string> sets;   // "PARAM=VALUE"
    std::string effect = "hushwell"; // which of the bundle's effects: hushwell or stereo
};

// The same, checked, with the component loaded and what the host adds to them.
struct Configuration {
    AudioComponent component = nullptr;
    std::optional<std::string> preset;
    std::vector<Assignment> sets;
    UInt32 blockSize = 512; // the maximum frames per slice
    bool bypass = false;
    std::string stateFile; // empty: none
    std::string stateBytes;
};

// The subtype LoadComponent takes for --effect NAME: hushwell is the bundle's first component
// (0), stereo the second effect's; throws a usage error for any other name.
OSType EffectSubtype(const std::string& effect);

// The preset and --set values, checked; the component is the caller's to load.
Configuration ParseConfiguration(const CommonOptions& options);
// The same with the component at bundlePath loaded and each --set word turned into the index
// of its value string.
Configuration LoadConfiguration(const CommonOptions& options, const std::string& bundlePath);

// The bytes of a saved state (standard input for "-"); one longer than a property list may be
// is refused unread.
std::string ReadSavedState(const std::string& path);

// Turns each word of --set into the index of that value string of its parameter; throws a
// usage error for a word the parameter does not have.
void ResolveValueStrings(Configuration& configuration, const Instance& instance);
// The index of `word` among the value strings of the parameter `parameter` names (as --set
// and the automation name it, at `where`); `what` heads the message when it has no such value.
float ResolveValueWord(const std::vector<ParameterRow>& rows, const std::string& parameter,
                       const std::string& word, const std::string& where, const std::string& what);

// Brings a fresh instance to the configuration, in order: saved state, preset, single
// parameters, bypass. The stream format and the block size are set first.
void Configure(Instance& instance, const Configuration& configuration, double sampleRate);

// Whether a value lies outside the range the row reports (NaN does), and that range as a note
// names it ("its range 500 to 10000 Hz").
bool OutsideRange(const ParameterRow& row, float value);
std::string RangeText(const ParameterRow& row);
// The --set values and the defaults that lie outside the ranges the configured instance
// reports ("--set Target=1e+30 is outside its range 500 to 10000 Hz"); they are passed on all
// the same.
std::vector<std::string> OutOfRangeValues(const Instance& instance,
                                          const Configuration& configuration);
// One of those as the user reads it; `at` says where it applies when not everywhere.
void NoteOutOfRangeValue(const std::string& value, const std::string& at = {});
// Each of OutOfRangeValues once, for a configuration on which nothing is rendered yet.
void NoteValuesOutOfRange(const Instance& instance, const Configuration& configuration);

// Writes the instance's state into `out` and gives it its name; throws Failure naming the
// file, which then stays as it was.
void SaveState(const Instance& instance, PendingFile& out);

} // namespace hwsession
