// hushwell-docs OUTDIR: writes the manual pages (OUTDIR/man1/) and the shell completion
// (OUTDIR/completion/) from hushwell's command line. Run by the build, not installed.
#include "CommandLine.h"
#include "Completion.h"
#include "ManualPage.h"

#include "hushwell_Build.h"
#include "hushwell_Identity.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Whole or not at all, so that a failed run leaves nothing the build would take as written.
bool Write(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path partial = path.string() + ".partial";
    bool written;
    {
        std::ofstream out(partial, std::ios::binary);
        written = !ec && out && (out << text).flush();
    }
    if (written) std::filesystem::rename(partial, path, ec);
    written = written && !ec;
    if (!written) std::filesystem::remove(partial, ec);
    return written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hushwell-docs OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    hwcli::CommandLine line;
    const hwdocs::PageIdentity id{HW_VERSION_STRING, HW_SOURCE_DATE};
    bool ok = Write(dir / "man1" / hwdocs::PageFileName(nullptr),
                    hwdocs::ManualPage(line.app, nullptr, id));
    for (const CLI::App* c : line.commands())
        ok = ok &&
             Write(dir / "man1" / hwdocs::PageFileName(c), hwdocs::ManualPage(line.app, c, id));
    ok = ok && Write(dir / "completion" / "hushwell", hwdocs::BashCompletion(line.app));
    ok = ok && Write(dir / "completion" / "_hushwell", hwdocs::ZshCompletion(line.app));
    if (!ok) {
        std::fprintf(stderr, "hushwell-docs: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
