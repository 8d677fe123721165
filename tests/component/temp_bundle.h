// A bundle folder in a scratch directory whose Info the test writes and whose executable
// is the built hushwell.so, linked in place.
#pragma once
#include "temp_dir.h"
#include <filesystem>
#include <string>

struct TempBundle {
    hwtest::TempDir root;
    std::string path = root.file("test.component");
    explicit TempBundle(const std::string& info, bool withResources = false) {
        namespace fs = std::filesystem;
        Write("Contents/Info", info);
        fs::create_directories(path + "/Contents/Linux");
        std::string built = std::string(HW_COMPONENT_BUNDLE) + "/Contents/Linux/hushwell.so";
        fs::create_symlink(built, path + "/Contents/Linux/hushwell.so");
        if (withResources) fs::create_directories(path + "/Contents/Resources");
    }
    void Write(const std::string& rel, const std::string& text) const {
        root.write("test.component/" + rel, text);
    }
};
