// Tag text for the containers whose tags are UTF-8 by definition (FLAC, Ogg, CAF). Tags read
// from a WAV's INFO list or an ID3v1 tag carry bytes in whatever encoding their writer used,
// Latin-1 most often, and FLAC's comment writer fails on text that is not UTF-8.
#pragma once
#include <string>

namespace hwcli {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, and neither of the
// noncharacters U+FFFE and U+FFFF, which FLAC's comment check refuses too.
bool IsUtf8(const std::string& text);

// The text itself when it is UTF-8; otherwise each byte read as Latin-1, with the letters
// Windows-1252 puts at 0x80 to 0x9F (where Latin-1 has control codes no tag means), as web
// browsers read text labelled Latin-1. The five bytes Windows-1252 leaves out become U+FFFD.
std::string AsUtf8(const std::string& text);

} // namespace hwcli
