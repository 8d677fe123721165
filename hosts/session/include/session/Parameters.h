// Turning what a user calls a parameter (an id or a name) into the component's id.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hwsession {

// One parameter as the component reports it.
struct ParameterName {
    std::uint32_t id;
    std::string name;
};

// token is an id the component lists or a name, case-insensitive. A name that two
// parameters share is refused with their ids. where prefixes the message ("--set", "a.txt:3").
std::uint32_t ResolveParameter(const std::vector<ParameterName>& parameters,
                               const std::string& token, const std::string& where);

// "PARAM=VALUE", split at the last '='; VALUE is a finite number or a word, which must be
// one of the parameter's value strings (its index is the value).
struct Assignment {
    std::string parameter;
    float value;
    std::string valueString; // the word, until ResolveValueString has given its index
};

// The index of `word` (case-insensitive) among the parameter's value strings; throws a usage
// error naming them otherwise, after `where` ("--set Vocal Reduction=On").
float ResolveValueString(const std::string& where, const std::string& word,
                         const std::vector<std::string>& valueStrings);
// Whether a value that is no finite number may be one of a parameter's value strings: a word,
// not a spelling of NaN or infinity.
bool IsValueWord(const std::string& text);
Assignment ParseAssignment(const std::string& text);

// An argument that stands right after a --set's value and reads as another PARAM=VALUE (a
// number or a plain word after its last '='): a second value given to one --set, which takes
// one. Whether it is rather a file name is for the caller to decide.
struct StrayAssignment {
    std::string set; // the value the --set took
    std::string stray;
};
// Those of a command line, in order; nothing after "--" is an option's.
std::vector<StrayAssignment> StrayAssignments(const std::vector<std::string>& args);

// "a", "a and b", "a, b and c".
std::string ListWithAnd(const std::vector<std::string>& items);

std::string Trim(const std::string& text);
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

} // namespace hwsession
