#include "GraphPicture.h"

#include "AppKit/NSLog.h"
#include "waveformGraphSnapshot.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) bool
hwcli_WriteGraphPicture(const hwcli::GraphPicture& picture, std::string& error) {
    // The view's diagnostic lines belong to the system log, which a terminal user never
    // sees on the platform either; they stay out of this command's output.
    NSLogSetSink([](const std::string&) {});
    return WriteGraphPNG(picture.write, picture.width, picture.height, picture.target,
                         picture.bandWidth, picture.intensity, error);
}

extern "C" __attribute__((visibility("default"))) bool
hwcli_WriteStereoGraphPicture(const hwcli::StereoGraphPicture& picture, std::string& error) {
    NSLogSetSink([](const std::string&) {});
    return WriteStereoGraphPNG(picture.write, picture.width, picture.height, picture.lowFrequency,
                               picture.highFrequency, picture.strength, error);
}

// The types the program calls them through must stay the ones defined here.
static_assert(std::is_same_v<decltype(&hwcli_WriteGraphPicture), hwcli::WriteGraphPictureFunction>);
static_assert(std::is_same_v<decltype(&hwcli_WriteStereoGraphPicture),
                             hwcli::WriteStereoGraphPictureFunction>);
