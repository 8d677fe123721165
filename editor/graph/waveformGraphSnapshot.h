// Headless pictures of the graphs, for the command-line tool: the view over the panel's
// background, for the first effect and for the stereo one.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

// The picture sizes WriteGraphPNG draws: beyond them the graph frame is empty or inverted.
constexpr int kGraphPictureMinWidth = 56, kGraphPictureMinHeight = 31;
constexpr int kGraphPictureMaxSide = 8192;

// The span of sizes above, "56x31 to 8192x8192", for messages.
inline std::string GraphPictureSizeSpan() {
    return std::to_string(kGraphPictureMinWidth) + "x" + std::to_string(kGraphPictureMinHeight) +
           " to " + std::to_string(kGraphPictureMaxSide) + "x" +
           std::to_string(kGraphPictureMaxSide);
}

// Draws the graph for the given values over the panel's background into a PNG at path.
// Unlike the panel, the picture keeps the band to the plot, wherever the values put it. The
// file appears whole or not at all (written beside path, then renamed); on failure error
// says why and false is returned.
bool WriteGraphPNG(const std::string& path, int width, int height, float targetHz, float widthHz,
                   float intensityPercent, std::string& error);

// The same picture, handed to `write` piece by piece as it is encoded, for a caller that
// places the file itself; `write` returns false to stop, and the call then fails.
using GraphPNGWriter = std::function<bool(const unsigned char* data, std::size_t size)>;
bool WriteGraphPNG(const GraphPNGWriter& write, int width, int height, float targetHz,
                   float widthHz, float intensityPercent, std::string& error);

// The stereo effect's graph for the given band and Strength, by the same rules.
bool WriteStereoGraphPNG(const GraphPNGWriter& write, int width, int height, float lowHz,
                         float highHz, float strengthPercent, std::string& error);
