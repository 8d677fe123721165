/*
 * Builds a minimal bundle on disk and creates a CFBundle from it, all in the initialiser of a
 * function-local static, so that later calls only return the stored path.
 */
#include "marker_bundle.h"
#include "hushwell_Identity.h"
#include "temp_dir.h"
#include <CoreFoundation/CFBundle.h>
#include <filesystem>
#include <stdexcept>

namespace hwtest {

std::string RegisterComponentBundleWithMarker() {
    // Declared before picture because the initialiser below writes into it.
    static TempDir folder;
    static const std::string picture = [] {
        namespace fs = std::filesystem;
        folder.write("hushwell.component/Contents/Info",
                     "CFBundleIdentifier = " HW_BUNDLE_IDENTIFIER "\n");
        std::string png = folder.file("hushwell.component/Contents/Resources/arrowGlass.png");
        fs::create_directories(fs::path(png).parent_path());
        // A throw further down leaves picture uninitialised, and the next call runs all this
        // again; overwriting lets the copy succeed over the file of the failed attempt.
        fs::copy_file(HW_ARROWGLASS_PNG, png, fs::copy_options::overwrite_existing);
        std::string path = folder.file("hushwell.component");
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()), CFIndex(path.size()),
            true);
        CFBundleRef b = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
        if (url) CFRelease(url);
        if (!b) throw std::runtime_error("the test bundle did not register");
        return png;
    }();
    return picture;
}

} // namespace hwtest
