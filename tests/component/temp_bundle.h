// A bundle folder in a scratch directory whose Info the test writes and whose executable
// is the built hushwell.so, linked in place.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

struct TempBundle {
    std::string root, path;
    explicit TempBundle(const std::string& info, bool withResources = false) {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "hwbundle-XXXXXX").string();
        root = mkdtemp(tmpl.data()) ? tmpl : std::string();
        path = root + "/test.component";
        fs::create_directories(path + "/Contents/Linux");
        std::ofstream(path + "/Contents/Info") << info;
        std::string built = std::string(HW_COMPONENT_BUNDLE) + "/Contents/Linux/hushwell.so";
        fs::create_symlink(built, path + "/Contents/Linux/hushwell.so");
        if (withResources) fs::create_directories(path + "/Contents/Resources");
    }
    void Write(const std::string& rel, const std::string& text) const {
        std::filesystem::path p = std::filesystem::path(path) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    ~TempBundle() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};
