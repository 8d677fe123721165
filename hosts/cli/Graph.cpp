#include "Graph.h"

#include "CliError.h"
#include "Numbers.h"
#include "Process.h"

#include "AppKit/NSLog.h"
#include "waveformGraphSnapshot.h"

#include <filesystem>

namespace hwcli {
namespace {

constexpr int kMaxGraphSide = 8192;
// The smallest picture in which the graph's frame is not empty.
constexpr int kMinGraphWidth = 56, kMinGraphHeight = 31;

} // namespace

int RunGraph(const GraphOptions& options) {
    std::optional<PixelSize> size = ParsePixelSize(options.size, kMaxGraphSide);
    if (!size || size->width < kMinGraphWidth || size->height < kMinGraphHeight)
        throw UsageError("--size " + options.size + ": expected WxH from 56x31 to 8192x8192");
    const std::string& out = options.out;
    std::string ext = std::filesystem::path(out).extension().string();
    if (ext.size() != 4 || !EqualsIgnoreCase(ext, ".png"))
        throw UsageError(out + ": the graph is written as PNG; give a name ending in .png");
    ProcessSettings settings = CommonSettings(options.common);
    Instance instance(settings.component);
    Configure(instance, settings, 44100.0);
    float intensity = instance.parameter(1), target = instance.parameter(7),
          width = instance.parameter(8);
    // The view's diagnostic lines belong to the system log, which a terminal user never
    // sees on the platform either; they stay out of this command's output.
    NSLogSetSink([](const std::string&) {});
    std::string error;
    if (!WriteGraphPNG(out, size->width, size->height, target, width, intensity, error))
        throw Failure(out + ": " + error);
    return kExitOk;
}

} // namespace hwcli
