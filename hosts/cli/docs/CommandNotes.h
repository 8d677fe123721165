// What the manual pages and the completion say beyond the options themselves: examples, the
// files each command uses, the exit statuses, and what kind of word each option takes. Kept
// beside the command line so that the tests check every example against it.
#pragma once
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace hwdocs {

struct Example {
    std::string line; // as typed at a shell
    std::string what;
};

struct FileNote {
    std::string path;
    std::string what;
};

struct CommandNotes {
    std::vector<Example> examples;
    std::vector<FileNote> files;
};

// The notes of a command, or of hushwell itself for "".
CommandNotes NotesFor(const std::string& command);

struct ExitStatus {
    std::string status; // "0", "128 + signal"
    std::string meaning;
};
// Every command's: the README's table says the same.
std::vector<ExitStatus> ExitStatuses();

// What an option's value (or a positional argument) is, for completion.
enum class WordKind {
    None,
    AnyFile,
    Directory,
    AudioFile,
    PngFile,
    StateFile,
    Preset,
    Parameter,
    SampleFormat,
    OutputType
};
WordKind KindOf(const std::string& command, const CLI::Option& option);

} // namespace hwdocs
