// `hushwell analyze`: how centred a stereo file is, band by band, whether the effects can
// work on it, and the settings to start from; as text, or as JSON for scripts.
#pragma once
#include "Analysis.h"
#include "Options.h"

#include <string>

namespace hwcli {

// The report for a finished analysis: the text a user reads, or the JSON document (its
// schema is the one `hushwell analyze --help` and the README describe).
std::string AnalysisText(const std::string& name, const AnalysisResult& result,
                         const Advice& advice);
std::string AnalysisJson(const std::string& name, const AnalysisResult& result,
                         const Advice& advice);

// Reads the whole file first: on any failure nothing is written to standard output.
int RunAnalyze(const AnalyzeOptions& options);

} // namespace hwcli
