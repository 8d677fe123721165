// `hushwell graph` writes its PNG by the rules process follows for its output, and notes
// values outside their ranges as process does.
#include "cli_harness.h"
#include "temp_dir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

using namespace hwtest;

namespace {

bool IsPng(const std::string& bytes) {
    return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// Starts a picture large enough to take seconds, with the interrupting signals at their
// defaults; returns once its pending file is open in `folder`.
pid_t StartLargeGraph(const std::string& out, const std::string& folder) {
    std::vector<std::string> args{HushwellPath(), "graph", out, "--size", "8192x8192"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    EXPECT_TRUE(WaitUntilWritingInto(pid, folder));
    return pid;
}

} // namespace

TEST(GraphFiles, AReadOnlyPictureNeedsForceALinkIsWrittenThroughAndAPipeIsRefused) {
    TempDir dir;
    const std::string locked = dir.file("locked.png");
    WriteBytes(locked, "a picture kept");
    ::chmod(locked.c_str(), 0444);
    RunResult r = RunHushwell({"graph", locked});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hushwell: " + locked + ": is read-only; use --force to replace it\n");
    EXPECT_EQ(ReadBytes(locked), "a picture kept");
    r = RunHushwell({"graph", "--force", locked});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsPng(ReadBytes(locked)));
    struct stat st {};
    ASSERT_EQ(::stat(locked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    std::filesystem::create_directory(dir.file("art"));
    WriteBytes(dir.file("art/band.png"), "old");
    std::filesystem::create_symlink("art/band.png", dir.file("link.png"));
    r = RunHushwell({"graph", dir.file("link.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.png")));
    EXPECT_TRUE(IsPng(ReadBytes(dir.file("art/band.png"))));

    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0644), 0);
    r = RunHushwell({"graph", dir.file("pipe.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pipe.png: not a regular file; refusing to replace it"), std::string::npos)
        << r.err;
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"art", "link.png", "locked.png", "pipe.png"}));
}

TEST(GraphFiles, ASignalDuringALargePictureEndsItAndLeavesTheOldOneAlone) {
    const struct {
        std::vector<int> signals;
        int status; // -1: killed
    } cases[] = {{{SIGINT}, 130}, {{SIGTERM}, 143}, {{SIGINT, SIGINT}, 130}, {{SIGKILL}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signals.size() == 2 ? "two interrupts" : strsignal(c.signals[0]));
        TempDir dir;
        WriteBytes(dir.file("old.png"), "the previous picture");
        pid_t pid = StartLargeGraph(dir.file("old.png"), dir.path());
        for (int sig : c.signals)
            ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (c.status < 0) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.status);
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.png"});
        EXPECT_EQ(ReadBytes(dir.file("old.png")), "the previous picture");
    }
}

TEST(GraphFiles, ValuesOutsideTheirRangesAreNotedAsProcessNotesThem) {
    TempDir dir;
    RunResult r = RunHushwell(
        {"graph", dir.file("g.png"), "--set", "Intensity=150", "--set", "Bass Correction=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pass = "; passed on unchanged\n";
    EXPECT_EQ(r.err, "hushwell: note: --set Intensity=150 is outside its range 0 to 100 percent" +
                         pass +
                         "hushwell: note: --set Bass Correction=0 is outside its range 20 to "
                         "11025 Hz" +
                         pass);
    EXPECT_TRUE(IsPng(ReadBytes(dir.file("g.png"))));
}

namespace {
// Whether the pixel at column x, row y (counted down from the top) of a PNG is pure red; false
// for a picture that cannot be read or a pixel outside it.
struct PngPixels {
    cairo_surface_t* surface;
    explicit PngPixels(const std::string& path)
        : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~PngPixels() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    bool red(int x, int y) const {
        if (!ok() || x < 0 || y < 0 || x >= width() || y >= height()) return false;
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        std::uint32_t p;
        std::memcpy(&p, row + 4 * x, sizeof p);
        return p == 0xffff0000u; // opaque, red only
    }
};
} // namespace

// The stereo graph's plot lies inside the view's margins (35 left, 20 below, 20 right, 10
// above); across it, frequency on a log scale from 20 Hz to 20 kHz. Each edge of the band is
// one red column at its frequency, the full height of the plot.
TEST(Graph, TheStereoPictureShowsTheBandsEdgesAtTheirFrequencies) {
    TempDir dir;
    const struct Case {
        std::vector<std::string> args;
        int width, height;
        double low, high;
    } cases[] = {
        {{}, 500, 200, 120, 8000},
        {{"--set", "Low Frequency=250", "--set", "High Frequency=4000"}, 500, 200, 250, 4000},
        {{"--size", "800x300", "--preset", "Gentle"}, 800, 300, 150, 7000},
        {{"--size", "320x120", "--set", "0=60", "--set", "1=15000"}, 320, 120, 60, 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<std::string> args{"graph", "--effect", "stereo", dir.file("s.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunHushwell(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        PngPixels png(dir.file("s.png"));
        ASSERT_TRUE(png.ok());
        EXPECT_EQ(png.width(), c.width);
        EXPECT_EQ(png.height(), c.height);
        const double plotX = 35, plotW = c.width - 55, plotH = c.height - 30;
        auto column = [&](double f) {
            return int(std::floor(plotX + plotW * std::log10(f / 20) / 3));
        };
        // Rows from the top: the plot runs from 10 below the top to 20 above the bottom; its
        // lowest 18 hold the edges' handles.
        for (int row : {12, 10 + int(plotH / 2), 10 + int(plotH) - 20}) {
            for (double f : {c.low, c.high}) {
                EXPECT_TRUE(png.red(column(f), row)) << f << " at row " << row;
                EXPECT_FALSE(png.red(column(f) - 2, row)) << f << " at row " << row;
                EXPECT_FALSE(png.red(column(f) + 2, row)) << f << " at row " << row;
            }
        }
    }
    // Bad values change nothing: the picture is refused before a file is made.
    RunResult r =
        RunHushwell({"graph", "--effect", "stereo", dir.file("t.png"), "--set", "Strength=nan"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.png"});
}
