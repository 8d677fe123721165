// A fresh scratch folder per test, removed with everything in it, and whole-file reads and
// writes.
#pragma once
#include <string>
#include <vector>

namespace hwtest {

class TempDir {
public:
    // Throws std::runtime_error when no folder can be made.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }
    // Writes bytes to the file rel below the folder, making the folders on the way; returns
    // the file's path.
    std::string write(const std::string& rel, const std::string& bytes) const;
    // Every entry's name, hidden ones included, sorted.
    std::vector<std::string> entries() const;

private:
    std::string mPath;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

} // namespace hwtest
