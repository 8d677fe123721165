// Names for the two parameters the component reports under one name, "Cut / Boost": each
// host offers them beside the component's own names (the command line's --set and
// automation) and as its identifiers (an LV2 port symbol). The component's name alone never
// tells the two apart, so they are found by id.
#pragma once
#include "hushwell_ParameterIds.h"

#include <cstdint>
#include <string_view>

namespace hwsession {

struct ParameterAlias {
    std::uint32_t id;
    const char* name;     // as a user types it, case-insensitive
    const char* symbol;   // an identifier: lower case, digits and underscores
    const char* reported; // the name the parameter it stands for reports
};

inline constexpr ParameterAlias kParameterAliases[] = {
    {kParam_BassCutBoost, "Bass Cut / Boost", "bass_cut_boost", "Cut / Boost"},
    {kParam_TrebleCutBoost, "Treble Cut / Boost", "treble_cut_boost", "Cut / Boost"},
};

// Whether the alias names the parameter with this id and reported name: another effect of
// the bundle numbers its own parameters, and its id 4 is no Cut / Boost.
inline bool AliasNames(const ParameterAlias& alias, std::uint32_t id, std::string_view reported) {
    return alias.id == id && reported == alias.reported;
}

} // namespace hwsession
