// Parsing and resolving automation files.
#include "Automation.h"

#include "session/CommandError.h"
#include "session/Numbers.h"

#include <cmath>
#include <sstream>

namespace hwcli {
using namespace hwsession;
namespace {

// The prefix shared by parse and resolve errors, so both point at a line the same way:
// "moves.txt:12".
std::string Where(const std::string& fileName, int line) {
    return fileName + ":" + std::to_string(line);
}

// Turns a line's parameter name into its number. ResolveAutomation and CheckAutomationParameters
// both go through here, so a bad name fails with the same text in either.
std::uint32_t LineParameter(const AutomationLine& line,
                            const std::vector<ParameterName>& parameters,
                            const std::string& fileName) {
    try {
        return ResolveParameter(parameters, line.parameter, Where(fileName, line.lineNumber));
    } catch (const CommandError& e) {
        throw Failure(e.what()); // a bad name inside a file is the file's fault
    }
}

} // namespace

// Stops at the first bad line by throwing, so a caller never gets part of a file; a text with no
// entries gives an empty list. Whether times ascend is not checked here: seconds and frames cannot
// be compared until the sample rate is known.
std::vector<AutomationLine> ParseAutomation(const std::string& text, const std::string& fileName) {
    std::vector<AutomationLine> lines;
    // A byte-order mark some editors put first is not part of the first line.
    const bool bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
    std::istringstream in(bom ? text.substr(3) : text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line.
        std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        auto fail = [&](const std::string& why) {
            return Failure(Where(fileName, number) + ": " + why);
        };
        // The parameter name may hold spaces ("Cut / Boost"): time first, value last.
        std::size_t timeEnd = line.find_first_of(" \t");
        std::size_t valueStart = line.find_last_of(" \t");
        // No blank gives npos, a single blank gives the same position twice. In "48000 Cut / Boost
        // -3" the positions are 5 and 17, leaving "Cut / Boost" between them.
        if (timeEnd == std::string::npos || timeEnd == valueStart)
            throw fail("expected FRAME PARAM VALUE");
        std::string time = line.substr(0, timeEnd);
        std::string parameter = Trim(line.substr(timeEnd, valueStart - timeEnd));
        std::string valueText = line.substr(valueStart + 1);

        AutomationLine entry{number, false, 0, 0.0, parameter, 0.0f};
        if (time.back() == 's') {
            std::optional<double> seconds = ParseSeconds(time.substr(0, time.size() - 1));
            if (!seconds) throw fail("\"" + time + "\" is not a time in seconds");
            entry.inSeconds = true;
            entry.seconds = *seconds;
        } else {
            std::optional<std::int64_t> frame = ParseWholeNumber(time);
            // The two hints come before the plain refusal, which would otherwise hide them: "1.5S"
            // is answered with "1.5s", and so is a bare "1.5".
            if (!frame && time.back() == 'S' && ParseSeconds(time.substr(0, time.size() - 1)))
                throw fail("\"" + time + "\": seconds take a lower-case s (" +
                           time.substr(0, time.size() - 1) + "s)");
            if (!frame && ParseSeconds(time))
                throw fail("\"" + time + "\" is not a whole number of frames; for seconds add s (" +
                           time + "s)");
            if (!frame) throw fail("\"" + time + "\" is not a whole number of frames");
            entry.frame = *frame;
        }
        std::optional<float> value = ParseFiniteFloat(valueText);
        if (!value && !IsValueWord(valueText))
            throw fail("\"" + valueText +
                       "\" is not a finite number within the 32-bit float range");
        // A word accepted by IsValueWord leaves 0 here and keeps its text in valueString.
        entry.value = value.value_or(0.0f);
        if (!value) entry.valueString = valueText;
        lines.push_back(entry);
    }
    return lines;
}

std::vector<AutomationEvent> ResolveAutomation(const std::vector<AutomationLine>& lines,
                                               double sampleRate,
                                               const std::vector<ParameterName>& parameters,
                                               const std::string& fileName) {
    std::vector<AutomationEvent> events;
    events.reserve(lines.size());
    for (const AutomationLine& line : lines) {
        std::string where = Where(fileName, line.lineNumber);
        std::int64_t frame = line.frame;
        if (line.inSeconds) {
            // Rounds to a whole frame: 0.0101 s at 48000 Hz is 484.8, so frame 485.
            double frames = std::nearbyint(line.seconds * sampleRate);
            // Tested before the cast, which is undefined for a value outside 64 bits; written
            // negated so that a NaN is refused too.
            if (!(frames < 9.0e18)) throw Failure(where + ": time out of range");
            frame = static_cast<std::int64_t>(frames);
        }
        // Compared in frames, after conversion, so a file may mix both units: at 48000 Hz "1s" may
        // follow 47000 but not 48001. Equal frames pass and keep their file order.
        if (!events.empty() && frame < events.back().frame)
            throw Failure(where + ": event at frame " + std::to_string(frame) +
                          " comes before the previous one at frame " +
                          std::to_string(events.back().frame));
        events.push_back(
            AutomationEvent{frame, LineParameter(line, parameters, fileName), line.value});
    }
    return events;
}

// Called for the throw alone, the resolved numbers being dropped. It needs no sample rate, and so
// checks neither times nor their order.
void CheckAutomationParameters(const std::vector<AutomationLine>& lines,
                               const std::vector<ParameterName>& parameters,
                               const std::string& fileName) {
    for (const AutomationLine& line : lines)
        LineParameter(line, parameters, fileName);
}

} // namespace hwcli
