// Parameter lookup by id or name, against the names the component itself reports.
#include "session/Parameters.h"

#include "session/CommandError.h"
#include "session/Numbers.h"
#include "session/ParameterAliases.h"

#include <cctype>
#include <string>

namespace hwsession {

// Turns what a user typed about parameters into ids and values, throwing UsageError with a message
// that says what was wrong. ParseAssignment splits PARAM=VALUE and keeps a value that is a word as
// text, because words can be resolved only against a parameter's value strings, which
// ResolveValueString does. ResolveParameter maps a name, alias or number to an id.
// StrayAssignments looks through raw arguments for assignments that follow a --set without one of
// their own. Trim and EqualsIgnoreCase make the matching tolerant of blanks and case.
std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char
    // for bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string ListWithAnd(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Three items read "a, b and c"; two read "a and b".
        if (i) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

std::uint32_t ResolveParameter(const std::vector<ParameterName>& parameters,
                               const std::string& token, const std::string& where) {
    std::string wanted = Trim(token);
    if (wanted.empty()) throw UsageError(where + ": no parameter given");
    // Digits are taken as an id and never fall back to names, so a parameter named "2" cannot be
    // reached by that name. Digits too large for 64 bits do not parse and go on to the name
    // lookup.
    if (std::optional<std::int64_t> id = ParseWholeNumber(wanted)) {
        for (const ParameterName& p : parameters)
            if (std::int64_t(p.id) == *id) return p.id;
        throw UsageError(where + ": no parameter with id " + wanted);
    }
    std::vector<const ParameterName*> matches;
    for (const ParameterName& p : parameters)
        if (EqualsIgnoreCase(p.name, wanted)) matches.push_back(&p);
    // A name that fits exactly one parameter wins over any alias. With no match or several, the
    // aliases get their turn before an error is raised.
    if (matches.size() == 1) return matches.front()->id;
    for (const hwsession::ParameterAlias& alias : hwsession::kParameterAliases) {
        if (!EqualsIgnoreCase(alias.name, wanted)) continue;
        for (const ParameterName& p : parameters)
            if (AliasNames(alias, p.id, p.name)) return p.id;
    }
    if (matches.empty()) throw UsageError(where + ": unknown parameter \"" + wanted + "\"");
    // Only a name shared by two or more parameters gets here; the message lists their ids and
    // whichever aliases would tell them apart.
    std::vector<std::string> ids;
    for (const ParameterName* p : matches)
        ids.push_back(std::to_string(p->id));
    std::vector<std::string> aliases;
    for (const ParameterName* p : matches)
        for (const hwsession::ParameterAlias& alias : hwsession::kParameterAliases)
            if (AliasNames(alias, p->id, p->name))
                aliases.push_back("\"" + std::string(alias.name) + "\" (" + std::to_string(p->id) +
                                  ")");
    throw UsageError(where + ": \"" + wanted + "\" names parameters " + ListWithAnd(ids) +
                     "; give the id" + (aliases.empty() ? "" : " or " + ListWithAnd(aliases)));
}

// ParseFiniteFloat refuses "nan" and "inf"; were they not excluded here, ParseAssignment would
// keep them as value words.
bool IsValueWord(const std::string& text) {
    return !text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) &&
           !EqualsIgnoreCase(text, "nan") && !EqualsIgnoreCase(text, "inf") &&
           !EqualsIgnoreCase(text, "infinity");
}

Assignment ParseAssignment(const std::string& text) {
    // The last equals sign splits, so a name may contain one: "a=b=2" gives the name "a=b" and the
    // value 2.
    std::size_t eq = text.rfind('=');
    if (eq == std::string::npos) throw UsageError("--set " + text + ": expected PARAM=VALUE");
    std::string valueText = Trim(text.substr(eq + 1));
    std::optional<float> value = ParseFiniteFloat(valueText);
    // A word may be one of the parameter's value strings ("Active"); that is known only
    // once the component is there. Numbers that are not finite are refused here.
    if (!value && !IsValueWord(valueText))
        throw UsageError("--set " + text + ": \"" + valueText +
                         "\" is not a finite number within the 32-bit float range");
    // A non-empty third field means the value is still a word, and the 0 beside it is a
    // placeholder.
    return Assignment{Trim(text.substr(0, eq)), value ? *value : 0.0f, value ? "" : valueText};
}

std::vector<StrayAssignment> StrayAssignments(const std::vector<std::string>& args) {
    auto readsAsAssignment = [](const std::string& text) {
        std::size_t eq = text.rfind('=');
        if (text.empty() || text[0] == '-' || eq == std::string::npos ||
            Trim(text.substr(0, eq)).empty())
            return false;
        const std::string value = Trim(text.substr(eq + 1));
        bool word = !value.empty();
        for (char c : value)
            word = word && std::isalpha(static_cast<unsigned char>(c));
        return word || ParseFiniteFloat(value).has_value();
    };
    std::vector<StrayAssignment> strays;
    // For "--set A=1 B=2 C=3" this reports B=2 paired with A=1, but not C=3, since only the
    // argument right after a set is examined.
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        std::string set;
        if (args[i] == "--set" && i + 1 < args.size())
            set = args[++i];
        else if (args[i].rfind("--set=", 0) == 0)
            set = args[i].substr(6);
        else
            continue;
        if (i + 1 < args.size() && readsAsAssignment(args[i + 1]))
            strays.push_back({set, args[i + 1]});
    }
    return strays;
}

float ResolveValueString(const std::string& where, const std::string& word,
                         const std::vector<std::string>& valueStrings) {
    // The value is the string's position: with "Off" and "Active", "active" gives 1. Of equal
    // strings the first wins.
    for (std::size_t i = 0; i < valueStrings.size(); ++i)
        if (EqualsIgnoreCase(valueStrings[i], word)) return float(i);
    std::vector<std::string> quoted;
    for (std::size_t i = 0; i < valueStrings.size(); ++i)
        quoted.push_back("\"" + valueStrings[i] + "\" (" + std::to_string(i) + ")");
    throw UsageError(where + ": " +
                     (valueStrings.empty()
                          ? "this parameter takes numbers only"
                          : "not a number nor one of its values " + ListWithAnd(quoted)));
}

} // namespace hwsession
