// Automation files: one parameter change a line, "FRAME PARAM VALUE", in time order; VALUE is
// a number or one of the parameter's value strings.
#pragma once
#include "session/Parameters.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hwcli {

// A line as written; the time is kept as typed until the file's sample rate is known.
struct AutomationLine {
    int lineNumber;
    bool inSeconds;
    std::int64_t frame; // when !inSeconds
    double seconds;     // when inSeconds
    std::string parameter;
    float value;
    // A word for one of the parameter's value strings ("Active"), as --set takes it; its index
    // becomes the value once the component is known.
    std::string valueString = {};
};

struct AutomationEvent {
    std::int64_t frame;
    std::uint32_t parameter;
    float value;
};

// Throws CommandError (status 1) naming fileName and the line for anything malformed.
std::vector<AutomationLine> ParseAutomation(const std::string& text, const std::string& fileName);

// Seconds become the nearest frame at sampleRate; events must not go back in time.
std::vector<AutomationEvent>
ResolveAutomation(const std::vector<AutomationLine>& lines, double sampleRate,
                  const std::vector<hwsession::ParameterName>& parameters,
                  const std::string& fileName);

// Throws Failure naming fileName and the line for a parameter that is unknown or shared by
// two; needs no sample rate, so it can run once before any file is opened.
void CheckAutomationParameters(const std::vector<AutomationLine>& lines,
                               const std::vector<hwsession::ParameterName>& parameters,
                               const std::string& fileName);

} // namespace hwcli
