/*
 * Draws one effect's graph as a PNG. RunGraph refuses a bad size or file name first, then
 * configures an Instance and reads three values back from it. Those go to a drawing function
 * fetched from a library at run time, which never sees the file: it passes its bytes to a writer
 * on a PendingFile's descriptor, and the file is committed only once it is complete, synced and
 * closed.
 */
#include "Graph.h"

#include "GraphPicture.h"
#include "Installation.h"
#include "waveformGraphSnapshot.h" // its size limits only: the drawing is loaded on demand

#include "session/CommandError.h"
#include "session/Configuration.h"
#include "session/Numbers.h"
#include "session/SafeOutput.h"

#include <CoreFoundation/HWLibrary.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace hwcli {
using namespace hwsession;

namespace {
// The drawing library's function of that name, loaded now.
void* DrawingFunction(const char* symbol) {
    const std::string library = DefaultGraphLibraryPath();
    CFStringRef why = nullptr;
    void* function = HWLibraryGetFunction(library.c_str(), symbol, &why);
    if (!function) {
        // CFStringGetCStringPtr may give null even for a good string; the library's path then
        // stands in. The text is copied before why is released, since the pointer leads into it.
        const char* text = why ? CFStringGetCStringPtr(why, kCFStringEncodingUTF8) : nullptr;
        std::string reason = text ? text : library;
        if (why) CFRelease(why);
        throw Failure("cannot draw: " + reason);
    }
    return function;
}

using Writer = std::function<bool(const unsigned char*, std::size_t)>;
using Drawing = std::function<bool(const Writer&, std::string&)>;

// The picture's values drawn by the library's function for them, to whatever writer it is given.
template <class Picture> Drawing DrawingOf(Picture picture, const char* symbol) {
    using Function = bool (*)(const Picture&, std::string&);
    // Nothing here checks that symbol takes a Picture, so each caller must pair the two as
    // GraphPicture.h does.
    auto function = reinterpret_cast<Function>(DrawingFunction(symbol));
    return [picture, function](const Writer& write, std::string& error) mutable {
        picture.write = write;
        return function(picture, error);
    };
}
} // namespace

int RunGraph(const GraphOptions& options) {
    const bool stereo = EffectSubtype(options.common.effect) != 0;
    std::optional<PixelSize> size = ParsePixelSize(options.size, kGraphPictureMaxSide);
    if (!size || size->width < kGraphPictureMinWidth || size->height < kGraphPictureMinHeight)
        throw UsageError("--size " + options.size + ": expected WxH from " +
                         GraphPictureSizeSpan());
    const std::string& out = options.out;
    // The extension includes its dot, so "a.PNG" passes with four characters, while a file named
    // just ".png" has none and is refused.
    std::string ext = std::filesystem::path(out).extension().string();
    if (ext.size() != 4 || !EqualsIgnoreCase(ext, ".png"))
        throw UsageError(out + ": the graph is written as PNG; give a name ending in .png");
    const Configuration configuration =
        LoadConfiguration(options.common, BundlePath(options.common.component));
    Instance instance(configuration.component);
    constexpr int kRate = 44100;
    Configure(instance, configuration, kRate);
    NoteValuesOutOfRange(instance, configuration);
    // The graph's three values, found by the names the component reports for them.
    const std::vector<ParameterName> names = instance.parameterNames();
    auto value = [&](const char* name) {
        return instance.parameter(ResolveParameter(names, name, "graph"));
    };
    // Only the chosen branch runs, so the other effect's parameter names are never looked up. The
    // null writer is filled in when the drawing is called.
    const Drawing draw =
        stereo ? DrawingOf(StereoGraphPicture{nullptr, size->width, size->height,
                                              value("Low Frequency"), value("High Frequency"),
                                              value("Strength")},
                           kWriteStereoGraphPictureSymbol)
               : DrawingOf(GraphPicture{nullptr, size->width, size->height, value("Target"),
                                        value("Width"), value("Intensity")},
                           kWriteGraphPictureSymbol);

    // The picture follows process's rules for its output: unnamed until complete, a link
    // written through, a read-only file kept unless forced, Ctrl-C heeded.
    PendingFile picture(out, PendingOptions{options.force, true});
    const int fd = picture.releaseDescriptor();
    int writeError = 0;
    auto write = [&](const unsigned char* data, std::size_t bytes) {
        // An interrupt stops the drawing with writeError still 0.
        if (Interrupted()) return false;
        if (WriteFully(fd, data, bytes)) return true;
        writeError = errno;
        return false;
    };
    std::string error;
    bool drawn = draw(write, error);
    if (drawn && ::fsync(fd) != 0) drawn = false, writeError = errno;
    // The descriptor is closed even after a failure, but an earlier error keeps its place as the
    // cause.
    if (::close(fd) != 0 && drawn) drawn = false, writeError = errno;
    // Tested before drawn, as an interrupted drawing also comes back false and would be reported
    // as a failure.
    if (Interrupted()) throw CommandError(kExitInterrupted, out + ": interrupted");
    if (!drawn)
        throw Failure(
            out + ": " +
            (writeError ? "write failed: " + std::string(std::strerror(writeError)) : error));
    picture.commit();
    return kExitOk;
}

} // namespace hwcli
