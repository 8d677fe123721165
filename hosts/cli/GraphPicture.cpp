#include "GraphPicture.h"

#include "AppKit/NSLog.h"
#include "waveformGraphSnapshot.h"

extern "C" __attribute__((visibility("default"))) bool
hwcli_WriteGraphPicture(const hwcli::GraphPicture& picture, std::string& error) {
    // The view's diagnostic lines belong to the system log, which a terminal user never
    // sees on the platform either; they stay out of this command's output.
    NSLogSetSink([](const std::string&) {});
    return WriteGraphPNG(picture.write, picture.width, picture.height, picture.target,
                         picture.bandWidth, picture.intensity, error);
}

// The type the program calls it through must stay the one defined here.
static_assert(sizeof(&hwcli_WriteGraphPicture) == sizeof(hwcli::WriteGraphPictureFunction));
