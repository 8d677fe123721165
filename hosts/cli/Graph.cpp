#include "Graph.h"

#include "CliError.h"
#include "Numbers.h"
#include "Process.h"

#include "GraphPicture.h"
#include "waveformGraphSnapshot.h" // its size limits only: the drawing is loaded on demand

#include <CoreFoundation/HWLibrary.h>

#include <filesystem>

namespace hwcli {

int RunGraph(const GraphOptions& options) {
    std::optional<PixelSize> size = ParsePixelSize(options.size, kGraphPictureMaxSide);
    if (!size || size->width < kGraphPictureMinWidth || size->height < kGraphPictureMinHeight)
        throw UsageError("--size " + options.size + ": expected WxH from " +
                         GraphPictureSizeSpan());
    const std::string& out = options.out;
    std::string ext = std::filesystem::path(out).extension().string();
    if (ext.size() != 4 || !EqualsIgnoreCase(ext, ".png"))
        throw UsageError(out + ": the graph is written as PNG; give a name ending in .png");
    ProcessSettings settings = CommonSettings(options.common);
    Instance instance(settings.component);
    Configure(instance, settings, 44100.0);
    // The graph's three values, found by the names the component reports for them.
    const std::vector<ParameterName> names = instance.parameterNames();
    auto value = [&](const char* name) {
        return instance.parameter(ResolveParameter(names, name, "graph"));
    };
    float intensity = value("Intensity"), target = value("Target"), width = value("Width");
    const std::string library = DefaultGraphLibraryPath();
    CFStringRef why = nullptr;
    auto write = reinterpret_cast<WriteGraphPictureFunction>(
        HWLibraryGetFunction(library.c_str(), kWriteGraphPictureSymbol, &why));
    if (!write) {
        const char* text = why ? CFStringGetCStringPtr(why, kCFStringEncodingUTF8) : nullptr;
        std::string reason = text ? text : library;
        if (why) CFRelease(why);
        throw Failure("cannot draw: " + reason);
    }
    std::string error;
    if (!write({out, size->width, size->height, target, width, intensity}, error))
        throw Failure(out + ": " + error);
    return kExitOk;
}

} // namespace hwcli
