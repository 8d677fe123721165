// A scratch folder per test, removed afterwards, with helpers to lay out bundles.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Creates a uniquely named folder on construction and deletes it with its contents on destruction,
// so files written through it last as long as the object. Path() is empty if creation failed.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "hwtest-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
        mPath = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
    }
    const std::string& Path() const { return mPath; }
    std::string Write(const std::string& rel, const std::string& text) const {
        std::filesystem::path p = std::filesystem::path(mPath) / rel;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

private:
    std::string mPath;
};
