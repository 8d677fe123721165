// Helpers for the graph tests.
#include "graph_test_support.h"
#include "hushwell_Identity.h"
#include <CoreFoundation/CFBundle.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Gives tests a captured log, scratch folders, a registered component bundle and a filter for draw
// operations. The log and the folders are tied to object lifetime: constructors install or create,
// destructors restore or delete. The log sink holds a pointer to its object, so that object must
// stay in place while installed, and nested captures must end in reverse order. The bundle is
// built once per process, on the first request.
CapturedLog::CapturedLog() {
    previous = NSLogSetSink([this](const std::string& line) { lines.push_back(line); });
}

CapturedLog::~CapturedLog() {
    NSLogSetSink(previous);
}

ScratchFolder::ScratchFolder() {
    std::string base =
        (std::filesystem::temp_directory_path() / "hw_graph_scratch_XXXXXX").string();
    if (!mkdtemp(base.data())) throw std::runtime_error("no temporary folder");
    path = base;
}

ScratchFolder::~ScratchFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

namespace {
// The folder goes when the process ends; the registration lasts as long as the process.
struct TempFolder {
    std::string path;
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
} // namespace

std::string RegisterComponentBundleWithMarker() {
    static TempFolder folder;
    // The static initialiser runs once, and later calls return the same path. If it throws, the
    // next call tries again.
    static const std::string picture = [] {
        namespace fs = std::filesystem;
        std::string base = (fs::temp_directory_path() / "hw_graph_tests_XXXXXX").string();
        if (!mkdtemp(base.data())) throw std::runtime_error("no temporary folder");
        // Recorded before anything is put in the folder, so a later throw still leaves it to be
        // deleted at exit.
        folder.path = base;
        fs::path bundle = fs::path(base) / "hushwell.component";
        fs::create_directories(bundle / "Contents" / "Resources");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // CFBundleCreate reads the folder.
        std::ofstream(bundle / "Contents" / "Info")
            << "CFBundleIdentifier = " HW_BUNDLE_IDENTIFIER "\n";
        fs::path png = bundle / "Contents" / "Resources" / "arrowGlass.png";
        fs::copy_file(HW_ARROWGLASS_PNG, png, fs::copy_options::overwrite_existing);
        std::string path = bundle.string();
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()), CFIndex(path.size()),
            true);
        // The bundle reference is kept unreleased on purpose of the registration, which must
        // outlast this call.
        CFBundleRef b = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
        if (url) CFRelease(url);
        if (!b) throw std::runtime_error("the test bundle did not register");
        return png.string();
    }();
    return picture;
}

std::vector<HWDrawOp> OpsOfKind(const std::vector<HWDrawOp>& ops, HWDrawOp::Kind kind) {
    std::vector<HWDrawOp> out;
    for (const auto& o : ops)
        if (o.kind == kind) out.push_back(o);
    return out;
}
