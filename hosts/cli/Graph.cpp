#include "Graph.h"

#include "CliError.h"
#include "Numbers.h"
#include "Process.h"

#include "AppKit/NSLog.h"
#include "waveformGraphSnapshot.h"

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
    // The view's diagnostic lines belong to the system log, which a terminal user never
    // sees on the platform either; they stay out of this command's output.
    NSLogSetSink([](const std::string&) {});
    std::string error;
    if (!WriteGraphPNG(out, size->width, size->height, target, width, intensity, error))
        throw Failure(out + ": " + error);
    return kExitOk;
}

} // namespace hwcli
