// The drawing half of `hushwell graph`, built as a library of its own that the program loads
// only for that command: the drawing stack would otherwise cost every command its start-up.
#pragma once
#include <string>

namespace hwcli {

struct GraphPicture {
    std::string path;
    int width, height;
    float target, bandWidth, intensity;
};

// Writes the PNG; on failure says why in error and returns false.
using WriteGraphPictureFunction = bool (*)(const GraphPicture& picture, std::string& error);
inline constexpr const char* kWriteGraphPictureSymbol = "hwcli_WriteGraphPicture";

} // namespace hwcli
