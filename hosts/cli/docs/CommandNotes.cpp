/*
 * Supplies the hand-written facts that the option tree cannot give: examples and files for each
 * command, the exit statuses, and the kind of word an option takes. ManualPage prints what
 * NotesFor and ExitStatuses return, while both completion scripts ask KindOf about each option
 * they list. Commands and options are recognised by comparing text, so a renamed command,
 * positional or type name must be changed here as well.
 */
#include "CommandNotes.h"

#include "session/CommandError.h"

namespace hwdocs {

// Tests the command names one after another and returns from the first match. A name without a
// branch here gets the general notes at the end without any error, so a new command needs its own
// branch to have its own examples.
CommandNotes NotesFor(const std::string& command) {
    // Shared by the branches below whose command loads the component, so that the wording is the
    // same on each page.
    const FileNote component{HW_DOCS_COMPONENT, "The component that every command loads, unless "
                                                "--component names another."};
    // The example lines are plain shell text, with no roff escapes: ManualPage escapes them when
    // it prints them, so escaping here would show up twice.
    if (command == "process")
        return {
            {
                {"hushwell process IN.wav OUT.wav", "Process a file with the default settings."},
                {"hushwell process --preset Metal --set Target=3500 IN.flac OUT.flac",
                 "Apply a factory preset, then move the target frequency."},
                {"hushwell process --automation moves.txt IN.wav OUT.wav",
                 "Change parameters during the file; each line of moves.txt is FRAME|SECONDSs "
                 "PARAM VALUE."},
                {"hushwell process --output-dir done/ -j 4 songs/*.wav",
                 "Process many files, four at a time, into the folder done/."},
                {"sox in.mp3 -t wav - | hushwell process - --type flac - > out.flac",
                 "Read standard input and write FLAC to standard output."},
                {"hushwell process --state mine.plist IN.wav OUT.wav",
                 "Use the settings saved by hushwell edit or a plug-in host."},
            },
            {component}};
    if (command == "info")
        return {{{"hushwell info", "Parameters, ranges, presets, latency and tail."},
                 {"hushwell info --rate 96000", "The ranges at 96 kHz."}},
                {component}};
    if (command == "graph")
        return {{{"hushwell graph band.png --preset Jazz --size 500x200",
                  "The editor's graph for the Jazz preset."},
                 {"hushwell graph --effect stereo band.png --set \"Low Frequency=200\"",
                  "The stereo effect's band, from 200 Hz to its High Frequency."}},
                {component}};
    if (command == "edit")
        return {
            {{"hushwell edit --preset Metal --save-state mine.plist",
              "Start from a preset; the state is saved when the window closes."},
             {"hushwell edit --state mine.plist --scale 2", "A 1280x880 panel for a 4K screen."},
             {"hushwell edit --effect stereo --preset Gentle",
              "The stereo effect's panel: drag the band's edges on its graph."}},
            {component, {HW_DOCS_EDITOR, "The program that opens the window."}}};
    // The settings paths keep $XDG_CONFIG_HOME as text, since it depends on the reader's
    // environment and not on the machine that builds the page. There are two entries because each
    // effect has a settings file of its own.
    if (command == "live")
        return {{{"hushwell live", "A sink \"hushwell\" forwarding to the default output."},
                 {"hushwell live --no-editor --set Intensity=80", "Without a window."},
                 {"hushwell live --jack",
                  "A JACK client, its outputs connected to the system playback ports."},
                 {"hushwell live --list", "The outputs it could forward to."},
                 {"hushwell live --effect stereo --no-editor",
                  "hushwell Stereo, 2047 frames late, the delay reported to the graph."}},
                {{"$XDG_CONFIG_HOME/hushwell/live.plist",
                  "The settings live starts from and saves (~/.config/hushwell/ when "
                  "XDG_CONFIG_HOME is unset); a damaged one is renamed live.plist.damaged-TIME "
                  "and live starts from the defaults."},
                 {"$XDG_CONFIG_HOME/hushwell/live-stereo.plist",
                  "The same for --effect stereo: each effect keeps its own."},
                 component,
                 {HW_DOCS_LIVE, "The program that runs on the sound server."}}};
    // The one command without the component note, because it loads none.
    if (command == "analyze")
        return {{{"hushwell analyze song.flac",
                  "Where the song's centred energy is, whether either effect will work, and "
                  "settings to try."},
                 {"hushwell analyze --json song.wav > song.json", "The same for a script."}},
                {{"FILE", "Only read: analyze loads no component and writes no file."}}};
    // Reached for "", the program's own page, and for any command not matched above.
    return {
        {{"hushwell process IN.wav OUT.wav", "Process a file with the default settings."},
         {"hushwell info", "What the component offers: parameters, presets, latency."},
         {"hushwell edit --save-state mine.plist", "Edit the settings in a window and keep them."},
         {"hushwell live", "Process whatever the desktop plays."}},
        {component, {HW_DOCS_LV2, "The LV2 plug-in, for plug-in hosts."}}};
}

// The first three numbers come from the constants in CommandError.h, so the page follows them if
// they change. The last entry is text because it stands for a range of values: SIGINT is 2, which
// gives 128 + 2 = 130, and SIGTERM is 15, which gives 143.
std::vector<ExitStatus> ExitStatuses() {
    using namespace hwsession;
    return {
        {std::to_string(kExitOk), "done"},
        {std::to_string(kExitFailure),
         "failed (a file, the disk, the X server); nothing half-written is left"},
        {std::to_string(kExitUsage), "bad command line"},
        {"128 + signal", "interrupted: 130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP (edit and "
                         "live still save their state)"},
    };
}

// Goes from the specific to the general: first the command and positional name, then the option
// name, then the type text. The first match wins.
WordKind KindOf(const std::string& command, const CLI::Option& option) {
    // CLI11 gives an option's name with its dashes, hence "--state" below, but a positional's bare
    // name only when asked with true.
    const std::string name = option.nonpositional() ? option.get_name() : option.get_name(true);
    if (command == "process" && name == "files") return WordKind::AudioFile;
    if (command == "analyze" && name == "FILE") return WordKind::AudioFile;
    if (command == "graph" && name == "OUT") return WordKind::PngFile;
    // Tested before the types, so that these two offer state files whatever their type text is; a
    // type of FILE would otherwise offer files of any kind.
    if (name == "--state" || name == "--save-state") return WordKind::StateFile;
    // From here on only the type text counts, compared exactly and with case, so one rule serves
    // every command that has an option of that type.
    const std::string type = option.get_type_name();
    if (type == "FILE") return WordKind::AnyFile;
    // A component is a bundle: a folder.
    if (type == "DIR" || type == "PATH") return WordKind::Directory;
    if (type == "NAME|NUMBER") return WordKind::Preset;
    if (type == "PARAM=VALUE") return WordKind::Parameter;
    if (type == "FORMAT") return WordKind::SampleFormat;
    if (type == "EXT") return WordKind::OutputType;
    // Not an error: completion then offers nothing for the value, as is right for a plain number.
    return WordKind::None;
}

} // namespace hwdocs
