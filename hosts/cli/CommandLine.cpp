// hushwell's commands and their options (CommandLine.h).
#include "CommandLine.h"

#include "AudioFile.h"
#include "hushwell_Build.h"
#include "hushwell_Identity.h"
#include "waveformGraphSnapshot.h" // the graph's size limits only

namespace hwcli {
namespace {

// CLI11 keeps a reference to the string and writes through it during parsing, so the string must
// outlive the command. Without --component it stays as it was. CLI11 refuses a second option of
// the same name on one command by throwing OptionAlreadyAdded, so call this once per command,
// either directly or through AddCommon.
void AddComponentOption(CLI::App* cmd, std::string& component) {
    cmd->add_option("--component", component,
                    "The component bundle to load (default: the one installed with hushwell)")
        ->type_name("PATH");
}

// type_name only changes what the help shows. No validator is attached, so the parser accepts any
// word here, and code that reads the string has to deal with one that is neither of the two.
void AddEffectOption(CLI::App* cmd, std::string& effect) {
    cmd->add_option("--effect", effect,
                    "Which effect of the bundle: hushwell (the default: the centre cancel, both "
                    "outputs the same) or stereo (hushwell Stereo: per-frequency centre "
                    "extraction that keeps the stereo image, Output Remove or Isolate)")
        ->type_name("hushwell|stereo");
}

// Shared by process, graph and edit, which all start from a preset plus changes. It brings
// --component and --effect along, so a command that calls it must not add those two again; info
// and live call the two helpers themselves.
void AddCommon(CLI::App* cmd, CommonOptions& o) {
    cmd->add_option("--preset", o.preset,
                    "Apply a factory preset (name, case-insensitive, or number) through the "
                    "present-preset property")
        ->type_name("NAME|NUMBER");
    // Left alone, a list option in CLI11 goes on taking words: "--set Target=3500 in.wav out.wav"
    // would swallow both files. expected(1) with allow_extra_args(false) stops each --set after
    // one word, and take_all then keeps the values of repeated --set options, in the order typed,
    // instead of rejecting the second.
    cmd->add_option("--set", o.sets,
                    "Set one parameter after the preset; one PARAM=VALUE for each --set "
                    "(--set Target=3500 --set Width=2000). PARAM is an id or a name "
                    "(case-insensitive; the two \"Cut / Boost\" are also \"Bass Cut / Boost\" "
                    "and \"Treble Cut / Boost\"), VALUE any finite number, passed on unclamped "
                    "(with a note when outside the reported range), or one of the parameter's "
                    "value strings (\"Vocal Reduction=Active\")")
        ->type_name("PARAM=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    AddComponentOption(cmd, o.component);
    AddEffectOption(cmd, o.effect);
}

// process, graph and edit replace the files they write alike.
void AddForce(CLI::App* cmd, bool& force, const std::string& replaced) {
    // The caller's phrase lands between "Replace" and "that is read-only", so it must be a
    // singular noun with its article: "a PNG file" gives "Replace a PNG file that is read-only."
    cmd->add_flag("--force", force,
                  "Replace " + replaced +
                      " that is read-only. Without it, such a file is refused; any replaced file "
                      "keeps its mode and owner, and a symbolic link is written through to its "
                      "target");
}

CLI::App* AddProcess(CLI::App& app, ProcessOptions& o) {
    // The bit-exact claim follows from the 24-bit significand of a 32-bit float: it holds every
    // 16- and 24-bit sample exactly, but not every 32-bit one. The integer 16777217 (2^24 + 1),
    // for one, rounds to 16777216. The text before the first colon doubles as the command's line
    // in the short usage, through Summary.
    CLI::App* cmd = app.add_subcommand(
        "process", "Render audio files through the component: IN OUT, or --output-dir DIR IN.... "
                   "WAV, RF64, W64, FLAC, AIFF, CAF, AU, OGG/Vorbis, Opus or MP3, mono or "
                   "stereo, " +
                       SampleRateSpan() +
                       " Hz; a mono file feeds both inputs and is written from the left output. "
                       "The output appears only when complete. With hushwell both output "
                       "channels carry the same signal (the effect's design): the stereo image "
                       "is lost; --effect stereo keeps it. A latency the component reports is "
                       "compensated: the output lines up with the input and is as long. Samples "
                       "are processed as 32-bit float, so --bypass is bit-exact for 16/24-bit "
                       "and float input, not for 32-bit integer or 64-bit float input. Values "
                       "far outside a parameter's range can make the output NaN or infinite; "
                       "such samples are counted and reported");
    // The count of files is checked by RunProcess, which says what was expected.
    cmd->add_option("files", o.files,
                    "IN OUT, or the inputs when --output-dir is given. - as IN reads standard "
                    "input (a pipe is read whole first); - as OUT writes standard output, with "
                    "--type: a WAV into a pipe streams with its length left open, any other "
                    "container comes out whole at the end. Standard output and devices such as "
                    "/dev/null are written directly, not atomically")
        ->type_name("FILE");
    // The folder is not created: RunBatch throws before any input is opened when it does not
    // exist.
    cmd->add_option("--output-dir", o.outputDir,
                    "Process every input into DIR (an existing folder) under its own name, "
                    "in parallel")
        ->type_name("DIR");
    // An upper bound, not a promise. RunBatch lowers it to the number of inputs, then to what the
    // open-file limit allows, after raising that to its hard limit: with 1024 files, (1024 - 32) /
    // 8 = 124 jobs at most.
    cmd->add_option("-j,--jobs", o.jobs,
                    "Files processed at once with --output-dir (default: "
                    "the number of cores); each gets its own instance")
        ->type_name("N");
    AddCommon(cmd, o.common);
    // A time in seconds depends on the file's rate: 12.5s is frame 551250 at 44100 Hz and 600000
    // at 48000 Hz. When two lines set one parameter at the same frame, ChunkRenderer merges them
    // and the later line wins.
    cmd->add_option("--automation", o.automation,
                    "FILE of parameter changes, one a line: FRAME PARAM VALUE, FRAME a whole "
                    "number of frames from the start or seconds with an s suffix (12.5s, the "
                    "nearest frame), PARAM and VALUE as for --set (a value string too: 0 Vocal "
                    "Reduction Active); '#' starts a comment; in time order. "
                    "Each takes effect at exactly its frame; - reads standard input")
        ->type_name("FILE");
    // The default is read from o.blockSize while the help is built, so it must be set before this
    // runs. The parser does not enforce the range, and the lower bound matters:
    // ChunkRenderer::render steps forward by the block size, and a step of 0 would loop forever. A
    // chunk that is no multiple ends in a shorter call: 1000 frames at 512 are rendered as 512 and
    // 488.
    cmd->add_option("--block-size", o.blockSize,
                    "Frames per render call and the maximum frames per slice, 1 to " +
                        std::to_string(kMaxBlockSize) + " (default " + o.blockSize + ")")
        ->type_name("N");
    cmd->add_flag("--bypass", o.bypass, "Set the component's bypass property: output = input");
    cmd->add_option("--state", o.state,
                    "Restore a saved instance state (a property list "
                    "written by --save-state) before the preset and --set")
        ->type_name("FILE");
    cmd->add_option("--save-state", o.saveState,
                    "Write the instance state the render started from to FILE")
        ->type_name("FILE");
    cmd->add_option("--format", o.format,
                    "Output samples: pcm8, pcm16, pcm24, pcm32, float or double, any case "
                    "(default: the input's; float for an encoded input). Clipping in a "
                    "conversion to integers is counted and reported")
        ->type_name("FORMAT");
    // The extension goes without its dot, since PlanOutputs puts one between stem and type.
    // Changing the container can make names collide: with wav, a/song.flac and b/song.aiff both
    // become song.wav, and the second input fails without being run.
    cmd->add_option("--type", o.type,
                    "The output container, by extension: " + OutputTypeList() +
                        " (default: OUT's extension; with --output-dir, each output is "
                        "named IN's stem with this extension). A WAV that would pass 4 GiB is "
                        "written as RF64")
        ->type_name("EXT");
    AddForce(cmd, o.force, "an output (or --save-state file)");
    cmd->add_flag("--no-sync", o.noSync,
                  "For scratch output: do not wait for the data to reach the disk before the "
                  "output gets its name (faster; after a power cut the file may be damaged)");
    // In a batch this silences the notes and the success line only. Summarise still reports failed
    // and unstarted files on standard error.
    cmd->add_flag("-q,--quiet", o.quiet,
                  "No progress bar and no notes (the progress bar shows only on a terminal)");
    return cmd;
}

// No preset, --set or state here, so AddCommon would offer options that info has no field for in
// this function; the two bundle options are added singly.
CLI::App* AddInfo(CLI::App& app, InfoOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "info", "Print what a host learns about the component: description, version, "
                "parameters, presets, latency and tail");
    AddComponentOption(cmd, o.component);
    AddEffectOption(cmd, o.effect);
    cmd->add_option("--rate", o.rate,
                    "Sample rate for the parameter ranges, " + SampleRateSpan() + " (default " +
                        o.rate + ")")
        ->type_name("HZ");
    return cmd;
}

CLI::App* AddGraph(CLI::App& app, GraphOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "graph", "Draw the editor's graph of the cancelled band for the given settings into a PNG "
                 "(with --effect stereo, the stereo effect's band: Low to High Frequency, as "
                 "deep as its Strength)");
    // A name without dashes makes a positional argument in CLI11. Unlike the files of process, a
    // missing OUT is rejected by the parser itself, through required().
    cmd->add_option("OUT", o.out, "The PNG file to write (a name ending in .png)")
        ->required()
        ->type_name("FILE");
    AddCommon(cmd, o.common);
    cmd->add_option("--size", o.size,
                    "WxH in pixels, " + GraphPictureSizeSpan() + " (default " + o.size + ")")
        ->type_name("WxH");
    AddForce(cmd, o.force, "a PNG file");
    return cmd;
}

CLI::App* AddEdit(CLI::App& app, EditOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "edit", "Open the component's editor in a window titled \"hushwell\" (\"hushwell "
                "Stereo\" with --effect stereo); closing it ends the command, as do Ctrl-C and "
                "SIGTERM (status 130 and 143)");
    AddCommon(cmd, o.common);
    cmd->add_option(
           "--state", o.state,
           "Restore a saved instance state (as process --state) before the preset and --set")
        ->type_name("FILE");
    // The same name as in process but another moment: process saves the state its render started
    // from, edit the state at the time the window closes.
    cmd->add_option(
           "--save-state", o.saveState,
           "When the window closes, write the instance state to FILE (for process --state)")
        ->type_name("FILE");
    AddForce(cmd, o.force, "a --save-state file");
    cmd->add_option("--scale", o.scale,
                    "Pixels per unit of the panel, 1 to 4 (2 on a 4K screen; default GDK_SCALE, "
                    "else 1)")
        ->type_name("S");
    cmd->add_flag("-v,--verbose", o.verbose,
                  "Print every parameter change and gesture the editor sends, one a line; the "
                  "editor's own log goes to standard error");
    return cmd;
}

CLI::App* AddLive(CLI::App& app, hwlive::LiveOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "live", "Reduce the vocal of whatever the desktop plays: a PipeWire sink named "
                "\"hushwell\" (or a JACK client) forwarding to the real output, with the editor "
                "attached; the settings are kept in $XDG_CONFIG_HOME/hushwell/live.plist "
                "(live-stereo.plist for --effect stereo, whose 2047 frames of latency are "
                "reported to the graph). Closing the window ends it, as do Ctrl-C and SIGTERM "
                "(status 130 and 143)");
    // AddLiveOptions registers on the same command as the two calls after it, so it must not add
    // --component or --effect itself, or CLI11 throws while the command line is being built.
    hwlive::AddLiveOptions(cmd, o);
    AddComponentOption(cmd, o.common.component);
    AddEffectOption(cmd, o.common.effect);
    return cmd;
}

// The command has no --component or --effect: the "--effect stereo" in its text belongs to the
// suggestions, and typing it after analyze is an error. The thresholds are typed out as plain
// text, so a change in the analysis needs the same change here. Two of the rules in numbers: gains
// of 0.6 and 0.8 give a centred share of 2 x 0.36 = 0.72; a pan of 20 % suggests a Centre Width of
// 30, while 5 % is lifted from 7.5 to 10 and 40 % held at 50.
CLI::App* AddAnalyze(CLI::App& app, AnalyzeOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "analyze",
        "Say whether the effects will work on a song: measure, per octave band (31.5 Hz to "
        "16 kHz), the level, the share of the file's energy, how much of it is centred and the "
        "channels' correlation, judge whether the effects are likely to work, and suggest "
        "--set lines for both (hushwell, "
        "and hushwell Stereo with --effect stereo). Reads any file process reads. "
        "Centred energy: per frequency, averaged over 0.1 s, the part the two channels share "
        "in phase (the cross-spectrum's real part, at most the weaker channel's power): all "
        "of a centred source, the common part of a panned one (2 gL^2 of it for gains "
        "gL < gR), none of a hard-panned or decorrelated one; opposite phase counts against. "
        "A band is flagged \"centred\" when it lies from 177 Hz to 11.3 kHz (where a voice "
        "is; below, centred sound is kick and bass, which stay), is within 40 dB of the "
        "loudest band, at least 40 % of it is centred, and at least half of its energy where one "
        "source dominates (the channels coherent) lies within 20 % of the way from the centre "
        "to a side (a panned source's common part is no voice). The outlook, by the first rule "
        "that applies, taking the bands within 40 dB of the loudest: a mono file, a silent "
        "file, a file whose every band is at least 97 % centred (dual mono: removing the "
        "centre removes everything), or one whose every band has its channels correlated "
        "0.98 or more (or -0.98 or less) or one channel silent (one signal, panned or "
        "inverted) will not work; with a flagged band, likely to work (the suggestions span "
        "the flagged bands); with a band from 177 Hz to 11.3 kHz at least 20 % centred, may "
        "work partly; else will not work (a wide or decorrelated mix). "
        "Suggestions: Target and Width to cover that band, Intensity to match the balance of "
        "the centred content (read where it dominates: channels within about 3 dB); Low and "
        "High Frequency on the band, Strength 100, Centre Width (% of the way from the centre "
        "to a side) 1.5 times the pan within which 90 % of the band's coherent energy lies, "
        "10 to 50, and short of the nearest source panned beyond that with 5 % of it; "
        "Smoothing 50 %, or 70 % when less than half the band's energy is where one source "
        "dominates; "
        "Output Remove. The file must hold one analysis frame (4096 frames at 44.1 or 48 "
        "kHz, about 93 ms at any rate). Nothing is printed unless the whole file was read");
    cmd->add_option("FILE", o.file, "The audio file; - reads standard input")
        ->required()
        ->type_name("FILE");
    // The keys and the words for outlook and finding are what scripts match on, and this literal
    // text is not generated from the writer, so keep the two in step.
    cmd->add_flag(
        "--json", o.json,
        "Print one JSON object instead (schema 1): schema, file (FILE as given), sample_rate, "
        "channels, frames, seconds, frame_length, hop, level_dbfs, centred_share, "
        "correlation, bands (each centre_hz, low_hz, high_hz, level_dbfs, "
        "energy_share, centred_share, correlation, centred), outlook (likely, "
        "partly, will-not), finding (centred-voice, spread-centre, mono-file, "
        "silent, dual-mono, one-signal, wide), reason, band_hz ([low, high] or "
        "null), effects (each name, option, outlook, note, settings: name to value "
        "as --set takes it, set: the --set line). Shares are 0 to 1; a level or "
        "correlation that does not exist (silence) is null");
    cmd->add_flag("-q,--quiet", o.quiet,
                  "No progress bar and no notes (the progress bar shows only on a "
                  "terminal)");
    return cmd;
}

} // namespace

// The HW_ macros must be string literals, since the first lines are joined by the compiler from
// adjacent literals. The last line carries no newline.
std::string VersionText() {
    std::string text =
        "hushwell " HW_VERSION_STRING "\n"
        "component " HW_BUNDLE_IDENTIFIER " " HW_VERSION_STRING " (" HW_COMPONENT_TYPE
        " " HW_COMPONENT_SUBTYPE " " HW_COMPONENT_MANUFACTURER ")\n";
    // An empty revision begins with its terminating null, which tests false, and the source line
    // is left out.
    if (*HW_SOURCE_REVISION) text += "source " HW_SOURCE_REVISION "\n";
    return text + "build " HW_BUILD_TYPE;
}

// The Add functions give CLI11 references to this object's option members, so a CommandLine has to
// stay where it was constructed: a copy's parser would still write into the original's options.
CommandLine::CommandLine()
    : app("hushwell: reduces the centre-panned vocal of a stereo mix, through the hushwell "
          "component.") {
    app.set_version_flag("-V,--version", VersionText(),
                         "Print the version and the build's "
                         "identity, and end");
    // Exactly one command. Once it is found, CLI11 stops looking for others, so in "process info
    // out.wav" the word info is a file name.
    app.require_subcommand(1, 1);
    // The order of these calls is the order in which the short usage lists the commands.
    process = AddProcess(app, processOptions);
    info = AddInfo(app, infoOptions);
    graph = AddGraph(app, graphOptions);
    edit = AddEdit(app, editOptions);
    live = AddLive(app, liveOptions);
    analyze = AddAnalyze(app, analyzeOptions);
}

std::vector<const CLI::App*> CommandLine::commands() const {
    // The empty filter matters: it selects every registered subcommand, whereas get_subcommands()
    // without an argument returns only those found by the last parse.
    return app.get_subcommands({});
}

std::string Summary(const CLI::App& command) {
    const std::string& d = command.get_description();
    // With neither mark in the description, find_first_of returns npos and substr keeps the whole
    // text. For process the cut leaves "Render audio files through the component".
    return d.substr(0, d.find_first_of(":;"));
}

std::string CommandLine::shortUsage() const {
    std::string text = "usage: hushwell COMMAND [OPTIONS] [FILE...]\n\ncommands:\n";
    for (const CLI::App* c : commands()) {
        std::string name = c->get_name();
        // Pads names to a column of 10: "edit" gets 6 spaces, "process" 3. A name must stay
        // shorter than 10 characters to leave a gap; beyond 10 the unsigned subtraction wraps to a
        // huge count and the string constructor throws.
        text += "  " + name + std::string(10 - name.size(), ' ') + Summary(*c) + "\n";
    }
    return text + "\n'hushwell COMMAND --help' lists a command's options; 'man hushwell' is the "
                  "manual.\n";
}

} // namespace hwcli
