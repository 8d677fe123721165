// The headless picture for the command-line tool: checks on its arguments and its file.
#include "graph_test_support.h"
#include "waveformGraphSnapshot.h"
#include <AppKit/HWCairoContext.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
struct Snapshot : ::testing::Test {
    CapturedLog log;
    TempDir scratch;
    fs::path dir = scratch.path();
    std::size_t files() const {
        return std::size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

TEST_F(Snapshot, DrawsTheGraphOverTheWhitePanel) {
    fs::path out = dir / "graph.png";
    std::string error;
    ASSERT_TRUE(WriteGraphPNG(out, 500, 200, 1600, 2000, 50, error)) << error;
    EXPECT_EQ(files(), 1u);
    auto picture = NSImage::initWithContentsOfFile(out);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size(), NSMakeSize(500, 200));
    // Read it back through a Cairo context to look at its pixels.
    HWCairoContext ctx(500, 200);
    NSGraphicsContext::pushCurrentContext(&ctx);
    picture->drawInRect(NSMakeRect(0, 0, 500, 200), NSZeroRect, NSCompositingOperationCopy, 1.0);
    NSGraphicsContext::restoreCurrentContext();
    EXPECT_EQ(ctx.pixelAt(0, 0), (HWPixel{255, 255, 255, 255})); // the panel in the corner
    EXPECT_EQ(ctx.pixelAt(450, 150), (HWPixel{0, 0, 0, 255}));   // the plotting area
    EXPECT_EQ(ctx.pixelAt(211, 102), (HWPixel{255, 0, 0, 255})); // the target's dot
    // The values went in through the setters, as the panel pushes them.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"waveformView....initWithFrame",
                                                   "Intensity....50.000000"}));
}

TEST_F(Snapshot, OtherSizesScaleTheGraphFrame) {
    std::string error;
    ASSERT_TRUE(WriteGraphPNG(dir / "g.png", 800, 300, 5000, 1000, 80, error)) << error;
    auto picture = NSImage::initWithContentsOfFile(dir / "g.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size(), NSMakeSize(800, 300));
}

TEST_F(Snapshot, BadArgumentsAreRefusedAndLeaveTheFileAlone) {
    fs::path out = dir / "keep.png";
    std::ofstream(out) << "previous";
    struct Case {
        int w, h;
        float f, width, intensity;
        const char* mention;
    } cases[] = {
        {55, 200, 1600, 2000, 50, "55x200"},
        {500, 30, 1600, 2000, 50, "500x30"},
        {0, 0, 1600, 2000, 50, "0x0"},
        {-4, 200, 1600, 2000, 50, "-4x200"},
        {9000, 200, 1600, 2000, 50, "9000x200"},
        {500, 200, NAN, 2000, 50, "finite"},
        {500, 200, 1600, INFINITY, 50, "finite"},
        {500, 200, 1600, 2000, -NAN, "finite"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteGraphPNG(out, c.w, c.h, c.f, c.width, c.intensity, error));
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    }
    EXPECT_EQ(contents(out), "previous");
    EXPECT_EQ(files(), 1u);
}

TEST_F(Snapshot, UnwritablePlaceFailsWithoutLeavingAnything) {
    std::string error;
    EXPECT_FALSE(WriteGraphPNG(dir / "missing" / "g.png", 500, 200, 1600, 2000, 50, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteGraphPNG(dir, 500, 200, 1600, 2000, 50, error)); // a folder stands there
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(files(), 0u);
}

TEST_F(Snapshot, ReplacesAnExistingPicture) {
    fs::path out = dir / "g.png";
    std::ofstream(out) << "previous";
    std::string error;
    ASSERT_TRUE(WriteGraphPNG(out, 500, 200, 1600, 2000, 50, error)) << error;
    EXPECT_NE(NSImage::initWithContentsOfFile(out), nullptr);
    EXPECT_EQ(files(), 1u);
}

TEST_F(Snapshot, ANameOfTheLongestLengthAFolderTakesIsWritten) {
    // 255 bytes is the usual limit of one name; the hidden temporary must not add to it.
    fs::path out = dir / (std::string(251, 'g') + ".png");
    std::string error;
    ASSERT_TRUE(WriteGraphPNG(out, 500, 200, 1600, 2000, 50, error)) << error;
    EXPECT_NE(NSImage::initWithContentsOfFile(out), nullptr);
    EXPECT_EQ(files(), 1u);
}

namespace {
// A picture's pixels, read back through a Cairo context.
std::unique_ptr<HWCairoContext> pixelsOf(const fs::path& path, int width, int height) {
    auto picture = NSImage::initWithContentsOfFile(path);
    auto ctx = std::make_unique<HWCairoContext>(width, height);
    if (!picture) return ctx;
    NSGraphicsContext::pushCurrentContext(ctx.get());
    picture->drawInRect(NSMakeRect(0, 0, width, height), NSZeroRect, NSCompositingOperationCopy,
                        1.0);
    NSGraphicsContext::restoreCurrentContext();
    return ctx;
}

// The first pixel where two pictures differ among those `outside` picks, as "x,y"; "" if none.
template <typename Outside>
std::string firstDifference(const HWCairoContext& a, const HWCairoContext& b, Outside outside) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (outside(x, y) && !(a.pixelAt(x, y) == b.pixelAt(x, y)))
                return std::to_string(x) + "," + std::to_string(y);
    return "";
}
} // namespace

TEST_F(Snapshot, TheBandStaysInsideThePlotWhereverTheValuesPutIt) {
    // 500 x 200: the plot runs from x = 35 to 480, and from its bottom line at y = 19 to its
    // top line at y = 189 (margins of 35, 20, 20 and 10). These crosshairs lie off the picture
    // or inside the plot, and the intensity marker (drawn where the component's bundle is
    // known) keeps to x < 18: elsewhere outside the plot, only the band could differ from a
    // picture whose overlays all lie inside.
    std::string error;
    struct Case {
        float target, width, intensity;
    } cases[] = {{1600, 2000, 150}, {1600, 2000, -50}, {1600, 2000, 1e9f}, {500, 12000, 90}};
    ASSERT_TRUE(WriteGraphPNG(dir / "inside.png", 500, 200, 1600, 2000, 50, error)) << error;
    auto inside = pixelsOf(dir / "inside.png", 500, 200);
    auto outsidePlot = [](int x, int y) {
        return x >= 18 && (x < 35 || x >= 480 || y < 19 || y >= 189);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + " " + std::to_string(c.width) + " " +
                     std::to_string(c.intensity));
        ASSERT_TRUE(WriteGraphPNG(dir / "g.png", 500, 200, c.target, c.width, c.intensity, error))
            << error;
        auto picture = pixelsOf(dir / "g.png", 500, 200);
        EXPECT_EQ(firstDifference(*picture, *inside, outsidePlot), "");
    }
}

TEST_F(Snapshot, AWriterGetsThePictureTheFileWouldHold) {
    std::string error;
    ASSERT_TRUE(WriteGraphPNG(dir / "g.png", 300, 120, 2500, 1500, 70, error)) << error;
    std::string bytes;
    ASSERT_TRUE(WriteGraphPNG(
        [&](const unsigned char* data, std::size_t size) {
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        },
        300, 120, 2500, 1500, 70, error))
        << error;
    EXPECT_EQ(bytes, contents(dir / "g.png"));
    // A writer that stops fails the picture; bad values are refused before any writing.
    int calls = 0;
    auto refusing = [&](const unsigned char*, std::size_t) { return ++calls, false; };
    EXPECT_FALSE(WriteGraphPNG(refusing, 300, 120, 2500, 1500, 70, error));
    EXPECT_EQ(calls, 1);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(WriteGraphPNG(refusing, 300, 120, NAN, 1500, 70, error));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(files(), 1u);
}
