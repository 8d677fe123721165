// The drawing half of `hushwell graph`, built as a library of its own that the program loads
// only for that command: the drawing stack would otherwise cost every command its start-up.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace hwcli {

struct GraphPicture {
    // Takes the PNG piece by piece as it is encoded; false stops the writing. The program
    // places the file, by the rules every file it writes follows.
    std::function<bool(const unsigned char* data, std::size_t size)> write;
    int width, height;
    float target, bandWidth, intensity;
};

// Draws the picture and hands it to picture.write; on failure says why in error and returns
// false.
using WriteGraphPictureFunction = bool (*)(const GraphPicture& picture, std::string& error);
inline constexpr const char* kWriteGraphPictureSymbol = "hwcli_WriteGraphPicture";

// The stereo effect's graph: its band and Strength.
struct StereoGraphPicture {
    std::function<bool(const unsigned char* data, std::size_t size)> write;
    int width, height;
    float lowFrequency, highFrequency, strength;
};
using WriteStereoGraphPictureFunction = bool (*)(const StereoGraphPicture& picture,
                                                 std::string& error);
inline constexpr const char* kWriteStereoGraphPictureSymbol = "hwcli_WriteStereoGraphPicture";

} // namespace hwcli
