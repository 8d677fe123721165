/*
 * Makes a uniquely named folder under the system's temporary path and removes the whole tree in
 * the destructor. write() takes paths relative to that folder and hands the bytes to WriteBytes(),
 * which, like ReadBytes(), also works on any path by itself.
 */
#include "temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hwtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "hwtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    mPath = pattern;
}

TempDir::~TempDir() {
    // A test may have taken our own rights away to provoke a failure.
    std::error_code ec;
    fs::permissions(mPath, fs::perms::owner_all, fs::perm_options::add, ec);
    // The error_code form, since an exception leaving a destructor would end the process.
    fs::remove_all(mPath, ec);
}

std::string TempDir::write(const std::string& rel, const std::string& bytes) const {
    fs::path p = fs::path(mPath) / rel;
    fs::create_directories(p.parent_path());
    WriteBytes(p.string(), bytes);
    return p.string();
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mPath))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace hwtest
