// What `hushwell live` is asked to do, as typed: `hushwell` binds these and hands them to the
// live program, which binds the same options, so that both read one command line alike.
#pragma once
#include "session/Configuration.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace hwlive {

struct LiveOptions {
    hwsession::CommonOptions common;
    std::string state;     // empty: the default state file
    std::string saveState; // empty: the default state file
    std::string target;
    bool jack = false;
    bool makeDefault = false;
    bool noEditor = false;
    bool keepRunning = false;
    bool noConnect = false;
    bool list = false;
    bool verbose = false;
};

// The options both programs take, but --component and --effect, which each binds itself (the
// live program's --effect is handed on only when it is not the default).
inline void AddLiveOptions(CLI::App* cmd, LiveOptions& o) {
    cmd->add_flag("--jack", o.jack,
                  "Run as a JACK client with two inputs and two outputs instead of a PipeWire "
                  "sink");
    cmd->add_option("--target", o.target,
                    "The output to forward to (see --list; default: the default output, "
                    "followed when it changes)")
        ->type_name("NODE");
    cmd->add_flag("--make-default", o.makeDefault,
                  "Make the hushwell sink the default output while live runs; the previous "
                  "default is given back when it ends");
    cmd->add_flag("--no-editor", o.noEditor, "Run without a window (and without X)");
    cmd->add_flag("--keep-running", o.keepRunning,
                  "Keep running when the window is closed, until Ctrl-C or SIGTERM");
    cmd->add_flag("--no-connect", o.noConnect,
                  "JACK: leave the outputs unconnected instead of connecting them to the system "
                  "playback ports (the inputs are never connected)");
    cmd->add_flag("--list", o.list, "List the outputs live could forward to, and end");
    cmd->add_flag("-v,--verbose", o.verbose,
                  "Print connection events, xruns, rate or quantum changes and parameter "
                  "changes as they happen");
    cmd->add_option("--preset", o.common.preset,
                    "Apply a factory preset (name or number) after the saved state")
        ->type_name("NAME|NUMBER");
    cmd->add_option("--set", o.common.sets,
                    "Set one parameter after the preset, PARAM=VALUE as for process")
        ->type_name("PARAM=VALUE")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_option("--state", o.state,
                    "Start from this saved state instead of "
                    "$XDG_CONFIG_HOME/hushwell/live.plist")
        ->type_name("FILE");
    cmd->add_option("--save-state", o.saveState,
                    "Save the state to FILE instead of $XDG_CONFIG_HOME/hushwell/live.plist "
                    "(at the end and 2 s after the last change)")
        ->type_name("FILE");
}

// The live program's command line for these options (after the program and --component).
inline std::vector<std::string> LiveArguments(const LiveOptions& o) {
    std::vector<std::string> args;
    for (auto [flag, on] : {std::pair{"--jack", o.jack},
                            {"--make-default", o.makeDefault},
                            {"--no-editor", o.noEditor},
                            {"--keep-running", o.keepRunning},
                            {"--no-connect", o.noConnect},
                            {"--list", o.list},
                            {"-v", o.verbose}})
        if (on) args.push_back(flag);
    if (!o.target.empty()) args.insert(args.end(), {"--target", o.target});
    if (o.common.effect != hwsession::CommonOptions{}.effect)
        args.insert(args.end(), {"--effect", o.common.effect});
    if (o.common.preset) args.insert(args.end(), {"--preset", *o.common.preset});
    for (const std::string& s : o.common.sets)
        args.insert(args.end(), {"--set", s});
    if (!o.state.empty()) args.insert(args.end(), {"--state", o.state});
    if (!o.saveState.empty()) args.insert(args.end(), {"--save-state", o.saveState});
    return args;
}

} // namespace hwlive
