// Shell completion for hushwell, written from the command line's own tree: the commands,
// each one's options, and what kind of word each option takes. Preset and parameter names
// are asked of the component (`hushwell info`) when completing, so that they follow
// --component.
#pragma once
#include <CLI/CLI.hpp>

#include <string>

namespace hwdocs {

// A script for bash-completion, defining _hushwell and completing hushwell with it.
std::string BashCompletion(const CLI::App& program);
// A zsh completion function (_hushwell), from the same tree and with the same kinds of word.
std::string ZshCompletion(const CLI::App& program);

} // namespace hwdocs
