// The view and drawing layer on its own: rectangle rules, paths, pictures, text attributes,
// formatting, views, notifications, bundles, the log and the assertion handler.
#include "drawing_capture.h"
#include <AppKit/AppKit.h>
#include <cmath>
#include "hushwell_Identity.h"
#include "marker_bundle.h"
#include "temp_dir.h"
#include <AppKit/HWCairoContext.h>
#include <AppKit/HWAppKitTesting.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace hwtest;

// Each edge is rounded outward on its own, and the size follows from the rounded edges instead of
// being rounded itself. In the first case x runs from 70.5 to 100.5, which becomes 70 to 101, so a
// width of 30 grows to 31. A side that is zero, negative or NaN gives NSZeroRect, and the origin
// is dropped with it.
TEST(Rects, IntegralRectRoundsOriginDownAndFarEdgesUp) {
    struct Case {
        NSRect in, out;
    } cases[] = {
        {NSMakeRect(70.5, 20, 30, 30), NSMakeRect(70, 20, 31, 30)},
        {NSMakeRect(198, 89, 30, 30), NSMakeRect(198, 89, 30, 30)},
        {NSMakeRect(-0.5, 1.25, 2, 2), NSMakeRect(-1, 1, 3, 3)},
        {NSMakeRect(5, 5, 0, 10), NSZeroRect},
        {NSMakeRect(5, 5, 10, -1), NSZeroRect},
        {NSMakeRect(5, 5, NAN, 10), NSZeroRect},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSIntegralRect(c.in), c.out);
}

TEST(Rects, IntersectionCutsAndDisjointGivesZero) {
    // Across, the overlap runs from 35 to the nearer right edge, 500 and not 508, so the width
    // shrinks from 473 to 465. Upward, 20 to 190 lies within 0 to 200 and the height stays 170.
    EXPECT_EQ(NSIntersectionRect(NSMakeRect(0, 0, 500, 200), NSMakeRect(35, 20, 473, 170)),
              NSMakeRect(35, 20, 465, 170));
    // The two share the edge x = 10 but no area. The answer is the zero rectangle, not one of zero
    // width at x = 10.
    EXPECT_EQ(NSIntersectionRect(NSMakeRect(0, 0, 10, 10), NSMakeRect(10, 0, 5, 5)), NSZeroRect);
}

// Half-open edges let a point on the border of two adjoining rectangles belong to just one of
// them. Across, 10 is in and 40 is out in both modes. Upward the open end swaps: unflipped takes y
// above 20 up to and including 60, flipped takes 20 up to but not including 60.
TEST(Rects, MouseInRectOwnsLeftAndTopEdgesInUnflippedView) {
    NSRect r = NSMakeRect(10, 20, 30, 40); // x 10..40, y 20..60
    struct Case {
        NSPoint p;
        bool unflipped, flipped;
    } cases[] = {
        {{10, 30}, true, true},  {{40, 30}, false, false},   {{20, 60}, true, false},
        {{20, 20}, false, true}, {{39.9, 20.1}, true, true}, {{9.9, 30}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSMouseInRect(c.p, r, false), c.unflipped) << c.p.x << "," << c.p.y;
        EXPECT_EQ(NSMouseInRect(c.p, r, true), c.flipped) << c.p.x << "," << c.p.y;
    }
    // A plain NSView is unflipped, so mouse() must give the unflipped answers from the table: the
    // top edge is in, the bottom edge out.
    NSView v(NSMakeRect(0, 0, 100, 100));
    EXPECT_TRUE(v.mouse(NSMakePoint(20, 60), r));
    EXPECT_FALSE(v.mouse(NSMakePoint(20, 20), r));
}

TEST(Colors, NamedColoursHaveTheirComponents) {
    EXPECT_EQ(NSColor::grayColor(), NSColor(0.5, 0.5, 0.5, 1));
    // The new alpha replaces the old one and leaves the other components as they were.
    EXPECT_EQ(NSColor::yellowColor().colorWithAlphaComponent(0.95), NSColor(1, 1, 0, 0.95));
    EXPECT_EQ(NSColor::colorWithDeviceWhite(0.7, 0.3), NSColor(0.7, 0.7, 0.7, 0.3));
    EXPECT_DOUBLE_EQ(NSColor::darkGrayColor().redComponent(), 1.0 / 3.0);
}

TEST(BezierPath, OvalAndRoundedRectStayInsideTheirRectangles) {
    NSBezierPath oval;
    oval.appendBezierPathWithOvalInRect(NSMakeRect(201, 92, 24, 24));
    // The control points of the quarter curves lie on the sides of the rectangle, so their bounds
    // equal it exactly, with no tolerance needed.
    EXPECT_EQ(oval.controlPointBounds(), NSMakeRect(201, 92, 24, 24));
    EXPECT_EQ(oval.segments().size(), 6u); // move, four quarter curves, close
    NSBezierPath round;
    round.appendBezierPathWithRoundedRect(NSMakeRect(70, 20, 31, 30), 5, 5);
    EXPECT_EQ(round.controlPointBounds(), NSMakeRect(70, 20, 31, 30));
    // The outline starts on the bottom edge just past the corner: 70 plus the radius 5 gives x =
    // 75.
    EXPECT_EQ(round.segments().front().points[0], NSMakePoint(75, 20));
    NSBezierPath empty;
    // An empty rectangle adds no segment at all, not even a move, so isEmpty() still holds.
    empty.appendBezierPathWithOvalInRect(NSZeroRect);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(BezierPath, LineWidthFollowsTheDefaultUntilSet) {
    // The default width is static and shared by the whole test program, which is why each change
    // in this test is followed by a return to 1.
    NSBezierPath::setDefaultLineWidth(3);
    NSBezierPath p;
    EXPECT_EQ(p.lineWidth(), 3);
    p.setLineWidth(1);
    NSBezierPath::setDefaultLineWidth(1);
    EXPECT_EQ(p.lineWidth(), 1);
    CurrentRecording rec;
    NSColor::redColor().set();
    NSBezierPath::setDefaultLineWidth(2);
    // The static call has no path object to carry a width, so the stroke must take the default of
    // the moment, 2, and the colour last set.
    NSBezierPath::strokeLineFromPoint(NSMakePoint(1, 2), NSMakePoint(3, 4));
    NSBezierPath::setDefaultLineWidth(1);
    ASSERT_EQ(rec.ops().size(), 1u);
    EXPECT_EQ(rec.ops()[0].kind, HWDrawOp::Kind::StrokePath);
    EXPECT_EQ(rec.ops()[0].lineWidth, 2);
    EXPECT_EQ(rec.ops()[0].color, NSColor::redColor());
    // Segment 0 is the move to the start, so the line's end point is in segment 1.
    EXPECT_EQ(rec.ops()[0].path[1].points[0], NSMakePoint(3, 4));
}

TEST(BezierPath, CreationCanBeMadeToFail) {
    // The switch is global. It must be turned off again before the test ends, or later calls of
    // bezierPath() in the same run would return null.
    NSBezierPathSetCreationFailsForTesting(true);
    EXPECT_EQ(NSBezierPath::bezierPath(), nullptr);
    NSBezierPathSetCreationFailsForTesting(false);
    EXPECT_NE(NSBezierPath::bezierPath(), nullptr);
}

TEST(Drawing, NothingHappensWithoutACurrentContext) {
    // A context left pushed by an earlier test would take the drawing below and make this test
    // meaningless, so it stops here in that case. The calls themselves leave nothing to compare:
    // the test passes if they return.
    ASSERT_EQ(NSGraphicsContext::currentContext(), nullptr);
    NSColor::redColor().set();
    NSRectFill(NSMakeRect(0, 0, 10, 10));
    NSFrameRect(NSMakeRect(0, 0, 10, 10));
    NSStringDrawInRect("x", NSMakeRect(0, 0, 10, 10), NSDictionary());
}

TEST(Drawing, EmptyRectanglesFillAndFrameNothing) {
    CurrentRecording rec;
    NSRectFill(NSZeroRect);
    // One side of zero is enough to count as empty, even though the width here is 2.
    NSFrameRect(NSMakeRect(5, 5, 2, 0));
    EXPECT_TRUE(rec.ops().empty());
}

TEST(Image, LockFocusSendsDrawingIntoThePictureOfTheSameBackend) {
    CurrentRecording rec;
    NSImage image(NSMakeSize(50, 40));
    // From here until unlockFocus() the picture is the current target, and afterwards the
    // recording is again. Each must end up with just its own fill. That HWRecordedOps can read the
    // picture at all shows that it took its kind of backend from the context current at the time.
    image.lockFocus();
    NSColor::blackColor().set();
    NSRectFill(NSMakeRect(1, 2, 3, 4));
    image.unlockFocus();
    NSColor::whiteColor().set();
    NSRectFill(NSMakeRect(5, 6, 7, 8));
    ASSERT_EQ(HWRecordedOps(image).size(), 1u);
    EXPECT_EQ(HWRecordedOps(image)[0].rect, NSMakeRect(1, 2, 3, 4));
    EXPECT_EQ(HWRecordedOps(image)[0].color, NSColor::blackColor());
    ASSERT_EQ(rec.ops().size(), 1u);
    EXPECT_EQ(rec.ops()[0].color, NSColor::whiteColor());
}

TEST(Image, UnreadableFilesGiveNoPicture) {
    TempDir scratch;
    const std::string dir = scratch.path();
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is read.
    std::ofstream(dir + "/not.png") << "not a picture";
    // Opening and closing the stream without writing leaves a file of zero bytes.
    std::ofstream(dir + "/empty.png");
    for (const std::string& path :
         {dir + "/not.png", dir + "/empty.png", dir + "/missing.png", std::string(), dir})
        EXPECT_EQ(NSImage::initWithContentsOfFile(path), nullptr) << path;
}

TEST(Image, MarkerPictureReadsAtItsPixelSize) {
    auto image = NSImage::initWithContentsOfFile(HW_ARROWGLASS_PNG);
    ASSERT_NE(image, nullptr);
    // One pixel counts as one unit, so the size in units is the file's size in pixels.
    EXPECT_EQ(image->size(), NSMakeSize(34, 34));
    EXPECT_EQ(image->sourcePath(), HW_ARROWGLASS_PNG);
}

// Coordinates and pixelAt() both count y from the bottom. A picture that came back upside down
// would put the yellow square in rows 0 and 1 instead of 8 and 9, which the checks would catch.
TEST(Cairo, FillsLandOnUnflippedPixelsAndPicturesCompositeBack) {
    HWCairoContext ctx(20, 10);
    ASSERT_TRUE(ctx.ok());
    NSGraphicsContext::pushCurrentContext(&ctx);
    NSColor::redColor().set();
    NSRectFill(NSMakeRect(0, 0, 4, 2)); // lower left corner
    NSImage picture(NSMakeSize(20, 10));
    picture.lockFocus();
    NSColor::yellowColor().set();
    NSRectFill(NSMakeRect(10, 8, 2, 2)); // upper part of the picture
    picture.unlockFocus();
    // The picture covers the whole surface, but its transparent parts leave the red below
    // untouched under source-over.
    picture.drawInRect(NSMakeRect(0, 0, 20, 10), NSMakeRect(0, 0, 20, 10),
                       NSCompositingOperationSourceOver, 1.0);
    NSGraphicsContext::restoreCurrentContext();
    EXPECT_EQ(ctx.pixelAt(0, 0), (HWPixel{255, 0, 0, 255}));
    EXPECT_EQ(ctx.pixelAt(3, 1), (HWPixel{255, 0, 0, 255}));
    // The fill is 4 wide, so column 3 is its last and column 4 must be clear. The other clear
    // checks also sit just outside a figure or at the far end of the surface.
    EXPECT_EQ(ctx.pixelAt(4, 0), (HWPixel{0, 0, 0, 0}));
    EXPECT_EQ(ctx.pixelAt(0, 9), (HWPixel{0, 0, 0, 0}));
    EXPECT_EQ(ctx.pixelAt(10, 9), (HWPixel{255, 255, 0, 255}));
    EXPECT_EQ(ctx.pixelAt(11, 8), (HWPixel{255, 255, 0, 255}));
    EXPECT_EQ(ctx.pixelAt(10, 7), (HWPixel{0, 0, 0, 0}));
}

// The memory handed on runs top row first: a fill at the lower left lands in the last rows.
TEST(Cairo, PixelMemoryIsPremultipliedArgbTopRowFirst) {
    HWCairoContext ctx(5, 3);
    ASSERT_TRUE(ctx.ok());
    NSGraphicsContext::pushCurrentContext(&ctx);
    NSColor::redColor().colorWithAlphaComponent(0.5).set();
    NSRectFill(NSMakeRect(0, 0, 1, 1));
    NSGraphicsContext::restoreCurrentContext();
    const unsigned char* data = ctx.pixels();
    ASSERT_NE(data, nullptr);
    // The stride is in bytes and may exceed the 20 that five pixels need, because rows can be
    // padded. Stepping through the memory by width instead of stride would then read the wrong
    // row.
    ASSERT_GE(ctx.stride(), 5 * 4);
    auto word = [&](int column, int row) {
        std::uint32_t v;
        // Copying into a 32-bit word avoids alignment trouble and reads the pixel in the machine's
        // own byte order, so alpha is in the top eight bits on any machine.
        std::memcpy(&v, data + std::size_t(row) * std::size_t(ctx.stride()) + column * 4, 4);
        return v;
    };
    // Half-transparent red, premultiplied: the red byte equals the alpha byte (about half).
    const std::uint32_t red = word(0, 2);
    // Half of 255 is 127.5, so both 127 and 128 are accepted.
    EXPECT_NEAR(double(red >> 24), 127.5, 1.0);
    // Without premultiplication red would be 255 here, about twice the alpha.
    EXPECT_EQ((red >> 16) & 0xff, red >> 24);
    EXPECT_EQ(red & 0xffff, 0u);
    EXPECT_EQ(word(0, 0), 0u);
    EXPECT_EQ(word(1, 2), 0u);
}

// At 2 pixels per unit figures land on twice the pixels, and a picture made while the context
// is current has the context's pixels, so that what is drawn into it half a unit off the
// whole units comes back in whole pixels (a picture at one pixel per unit would come back
// as half-covered pixels, spread over four).
TEST(Cairo, AtAScaleFiguresAndPicturesLandOnThePixelsOfThatScale) {
    HWCairoContext ctx(20, 10, 2);
    ASSERT_TRUE(ctx.ok());
    EXPECT_EQ(ctx.width(), 40);
    EXPECT_EQ(ctx.height(), 20);
    EXPECT_EQ(ctx.scale(), 2);
    NSGraphicsContext::pushCurrentContext(&ctx);
    NSColor::redColor().set();
    NSRectFill(NSMakeRect(0, 0, 4, 2));
    // The picture has to be made after the context is pushed, since that is where it gets its
    // scale from.
    NSImage picture(NSMakeSize(20, 10));
    picture.lockFocus();
    NSColor::yellowColor().set();
    // Across, 10.5 to 11.5 units become pixels 21 to 23, so columns 21 and 22 are filled. Upward,
    // 8 to 9 become 16 to 18, so rows 16 and 17 are.
    NSRectFill(NSMakeRect(10.5, 8, 1, 1));
    picture.unlockFocus();
    picture.drawInRect(NSMakeRect(0, 0, 20, 10), NSMakeRect(0, 0, 20, 10),
                       NSCompositingOperationSourceOver, 1.0);
    NSGraphicsContext::restoreCurrentContext();
    const HWPixel red{255, 0, 0, 255}, yellow{255, 255, 0, 255}, none{0, 0, 0, 0};
    EXPECT_EQ(ctx.pixelAt(0, 0), red);
    // The 4 by 2 unit fill covers 8 by 4 pixels, so (7, 3) is its far corner and column 8 and row
    // 4 are the first ones outside.
    EXPECT_EQ(ctx.pixelAt(7, 3), red);
    EXPECT_EQ(ctx.pixelAt(8, 0), none);
    EXPECT_EQ(ctx.pixelAt(0, 4), none);
    for (int y : {16, 17}) {
        EXPECT_EQ(ctx.pixelAt(20, y), none);
        EXPECT_EQ(ctx.pixelAt(21, y), yellow);
        EXPECT_EQ(ctx.pixelAt(22, y), yellow);
        EXPECT_EQ(ctx.pixelAt(23, y), none);
    }
    EXPECT_EQ(ctx.pixelAt(21, 15), none);
    EXPECT_EQ(ctx.pixelAt(21, 18), none);
}

TEST(Cairo, OutOfRangeSizesGiveAContextThatIsNotOk) {
    // NaN is tried because it compares false with everything, so a check for too small or too
    // large would let it through.
    for (double scale : {0.5, 4.5, std::nan("")}) {
        HWCairoContext ctx(10, 10, scale);
        EXPECT_FALSE(ctx.ok()) << scale;
    }
    // A size of zero, a negative one and one far too large must all be refused without throwing.
    // The object still exists and answers with null memory, a zero stride and a failed write that
    // gives a reason.
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {40000, 10}}) {
        HWCairoContext ctx(w, h);
        EXPECT_FALSE(ctx.ok());
        EXPECT_EQ(ctx.pixels(), nullptr);
        EXPECT_EQ(ctx.stride(), 0);
        std::string error;
        EXPECT_FALSE(ctx.writePNG("/tmp/never.png", error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Cairo, WritePNGReplacesWholeOrLeavesTheFileAlone) {
    TempDir scratch;
    const fs::path dir = scratch.path();
    fs::path out = dir / "p.png";
    std::ofstream(out) << "old";
    HWCairoContext ctx(8, 8);
    std::string error;
    ASSERT_TRUE(ctx.writePNG(out, error)) << error;
    // The file held the text "old", which is no picture, so loading it proves that the new
    // contents took its place.
    EXPECT_NE(NSImage::initWithContentsOfFile(out), nullptr);
    // Exactly one entry in the directory means that no temporary file was left beside the picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(ctx.writePNG((dir / "no" / "such" / "p.png").string(), error));
    // The caller names the file; the reason is the context's to give.
    EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;
    // The failed write neither created the missing directories nor left a partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(Text, AttributesFallBackToToolkitDefaults) {
    NSDictionary none;
    EXPECT_EQ(none.font(), NSFont::systemFontOfSize(12));
    EXPECT_EQ(none.alignment(), NSTextAlignmentLeft);
    EXPECT_EQ(none.foregroundColor(), NSColor::blackColor());
    NSDictionary d;
    NSMutableParagraphStyle style(NSParagraphStyle::defaultParagraphStyle());
    style.setAlignment(NSTextAlignmentRight);
    d.setObject(style, NSParagraphStyleAttributeName);
    // The entry is present but holds a colour. It must count as missing, so the font falls back to
    // 12 points while the alignment set beside it is still read.
    d.setObject(NSColor::redColor(), NSFontAttributeName); // wrong kind under the font name
    EXPECT_EQ(d.alignment(), NSTextAlignmentRight);
    EXPECT_EQ(d.font(), NSFont::systemFontOfSize(12));
}

TEST(Text, LocalizedFormatUsesTheLocaleSeparatorForFractionsOnly) {
    NSLocaleSetDecimalSeparatorForTesting(",");
    // 1.25 is exact in binary, so the tie rounds to the even digit and gives 1,2 rather than 1,3.
    EXPECT_EQ(NSStringLocalizedWithFormat("%.1f", 1.25), "1,2");
    EXPECT_EQ(NSStringLocalizedWithFormat("%.0f", 16.0), "16");
    // Only the separator that a number conversion writes is replaced. The point in the literal
    // "v." and the one inside the string argument stay, which a search and replace over the
    // finished text would break.
    EXPECT_EQ(NSStringLocalizedWithFormat("v.%d %s %.2f%%", 40, "a.b", 0.5), "v.40 a.b 0,50%");
    NSLocaleSetDecimalSeparatorForTesting("");
    // The expected text is now built from the separator in force, so the test does not depend on
    // the locale of the machine.
    EXPECT_EQ(NSStringLocalizedWithFormat("%.1f", 1.25), "1" + NSLocaleDecimalSeparator() + "2");
    // The field width still holds with the separator in it: two spaces, the 2, the separator and
    // the 0 make five.
    EXPECT_EQ(NSStringLocalizedWithFormat("%d|%5.1f|%ld", -3, 2.0, 7L),
              "-3|  2" + NSLocaleDecimalSeparator() + "0|7");
}

TEST(Text, DrawingIsRecordedWithItsAttributes) {
    CurrentRecording rec;
    NSDictionary d;
    d.setObject(NSFont::systemFontOfSize(9), NSFontAttributeName);
    d.setObject(NSColor::colorWithDeviceWhite(0.8, 1), NSForegroundColorAttributeName);
    NSStringDrawInRect("400Hz", NSMakeRect(19, 0, 33, 12), d);
    ASSERT_EQ(rec.ops().size(), 1u);
    EXPECT_EQ(rec.ops()[0].text, "400Hz");
    EXPECT_EQ(rec.ops()[0].font.pointSize, 9);
    EXPECT_EQ(rec.ops()[0].color, NSColor::colorWithDeviceWhite(0.8, 1));
}

TEST(Text, CairoTextLandsInsideItsRectangle) {
    HWCairoContext ctx(40, 20);
    NSGraphicsContext::pushCurrentContext(&ctx);
    NSDictionary d;
    d.setObject(NSFont::systemFontOfSize(9), NSFontAttributeName);
    d.setObject(NSColor::whiteColor(), NSForegroundColorAttributeName);
    NSStringDrawInRect("88", NSMakeRect(0, 8, 40, 12), d);
    NSGraphicsContext::restoreCurrentContext();
    // Any alpha above zero counts, so faint antialiased edges that spill below y = 8 would be
    // caught too. The lower limit of 10 is kept small so as not to depend on the shape of the
    // font.
    int inside = 0, outside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            if (ctx.pixelAt(x, y).a) ++(y >= 8 ? inside : outside);
    EXPECT_GT(inside, 10);
    EXPECT_EQ(outside, 0);
}

namespace {
// Records each rectangle it is asked to draw and leaves a one-unit mark at its own origin. Where
// that mark lands in the recording shows which offset was in force.
struct Painter : NSView {
    using NSView::NSView;
    std::vector<NSRect> drawn;
    void drawRect(NSRect r) override {
        drawn.push_back(r);
        NSColor::redColor().set();
        NSRectFill(NSMakeRect(0, 0, 1, 1));
    }
};
} // namespace

TEST(View, SubviewsDrawInTheirOwnCoordinatesAndConvertWindowPoints) {
    CurrentRecording rec;
    auto root = std::make_unique<Painter>(NSMakeRect(0, 0, 300, 200));
    // The root owns the child through the unique_ptr handed over, so this raw pointer is good only
    // as long as the root keeps it. The cast holds because the view was made as a Painter.
    auto* child = static_cast<Painter*>(
        root->addSubview(std::make_unique<Painter>(NSMakeRect(40, 30, 100, 50))));
    root->display();
    ASSERT_EQ(child->drawn.size(), 1u);
    EXPECT_EQ(child->drawn[0], NSMakeRect(0, 0, 100, 50));
    ASSERT_EQ(rec.ops().size(), 2u);
    // The parent draws before its subviews, so the child's mark is the second operation. It was
    // drawn at (0, 0) and arrives at the child's frame origin.
    EXPECT_EQ(rec.ops()[1].rect, NSMakeRect(40, 30, 1, 1));
    // A null view stands for window coordinates: (50, 35) less the child's origin (40, 30) gives
    // (10, 5). The next check goes the other way and adds the origin.
    EXPECT_EQ(child->convertPoint(NSMakePoint(50, 35), nullptr), NSMakePoint(10, 5));
    EXPECT_EQ(root->convertPoint(NSMakePoint(1, 2), child), NSMakePoint(41, 32));
    EXPECT_EQ(child->superview(), root.get());
    EXPECT_EQ(root->addSubview(nullptr), nullptr);
}

TEST(View, RedisplayRequestsGatherAndDisplayClearsThemFirst) {
    CurrentRecording rec;
    Painter v(NSMakeRect(0, 0, 100, 100));
    EXPECT_FALSE(v.needsDisplay());
    EXPECT_FALSE(v.displayIfNeeded());
    v.setNeedsDisplayInRect(NSMakeRect(10, 10, 5, 5));
    v.setNeedsDisplayInRect(NSMakeRect(50, 50, 5, 5));
    // Requests are merged into one bounding rectangle and not kept as a list. From 10 to 55 is 45
    // each way, so the area between the two is redrawn as well.
    EXPECT_EQ(v.rectNeedingDisplay(), NSMakeRect(10, 10, 45, 45));
    EXPECT_TRUE(v.displayIfNeeded());
    EXPECT_EQ(v.drawn.back(), NSMakeRect(10, 10, 45, 45));
    EXPECT_FALSE(v.needsDisplay());
    v.setNeedsDisplayInRect(NSMakeRect(200, 200, 5, 5)); // outside the bounds
    EXPECT_FALSE(v.needsDisplay());
    v.setNeedsDisplay(true);
    EXPECT_EQ(v.rectNeedingDisplay(), v.bounds());
    v.setNeedsDisplay(false);
    EXPECT_FALSE(v.needsDisplay());
}

TEST(View, FrameChangesPostOnlyWhenAskedTo) {
    NSView v(NSMakeRect(0, 0, 10, 10));
    int posted = 0;
    // The address of the counter serves as the observer's key, and the last argument limits
    // delivery to changes of this view.
    NSNotificationCenter::defaultCenter().addObserver(
        &posted, [&](const NSNotification&) { ++posted; }, NSViewFrameDidChangeNotification, &v);
    v.setFrameSize(NSMakeSize(20, 20));
    EXPECT_EQ(posted, 0);
    v.setPostsFrameChangedNotifications(true);
    v.setFrameSize(NSMakeSize(30, 30));
    // Only the origin changes here, since the size is already 30 by 30, and that must post as
    // well.
    v.setFrame(NSMakeRect(1, 1, 30, 30));
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(v.frame(), NSMakeRect(1, 1, 30, 30));
    // The default centre outlives this test while the handler refers to a local variable, so a
    // registration left behind would later write to a dead counter.
    NSNotificationCenter::defaultCenter().removeObserver(&posted);
}

TEST(Notifications, DeliveredInOrderToMatchingObserversOnly) {
    auto& centre = NSNotificationCenter::defaultCenter();
    // These integers are never counted with. Only their addresses matter, as distinct keys for
    // observers and posting objects.
    int a = 0, b = 0, objectOne = 0, objectTwo = 0;
    std::vector<std::string> seen;
    centre.addObserver(
        &a, [&](const NSNotification& n) { seen.push_back("a:" + n.name); }, "N", &objectOne);
    centre.addObserver(
        &b, [&](const NSNotification& n) { seen.push_back("b:" + n.name); }, "", nullptr);
    centre.addObserver(
        &a, [&](const NSNotification& n) { seen.push_back("a2:" + n.name); }, "M", &objectOne);
    centre.postNotificationName("N", &objectOne);
    centre.postNotificationName("N", &objectTwo);
    centre.postNotificationName("M", &objectOne);
    // The post from objectTwo reaches b alone, because a asked for objectOne. For "M", b comes
    // before a2 because it was registered earlier: order follows registration, not how closely an
    // observer matches.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:N", "b:N", "b:N", "b:M", "a2:M"}));
    seen.clear();
    // Removing by name with a null object takes away a's entry for "N", although that was
    // registered for objectOne, and leaves its entry for "M" in place.
    centre.removeObserver(&a, "N", nullptr);
    centre.postNotificationName("N", &objectOne);
    centre.postNotificationName("M", &objectOne);
    EXPECT_EQ(seen, (std::vector<std::string>{"b:N", "b:M", "a2:M"}));
    centre.removeObserver(&a);
    centre.removeObserver(&b);
    seen.clear();
    centre.postNotificationName("M", &objectOne);
    EXPECT_TRUE(seen.empty());
}

TEST(Notifications, HandlersMayRemoveAndAddObserversWhilePosted) {
    auto& centre = NSNotificationCenter::defaultCenter();
    int first = 0, second = 0, late = 0;
    std::vector<std::string> seen;
    centre.addObserver(
        &first,
        [&](const NSNotification&) {
            seen.push_back("first");
            // The removal takes effect within the post under way: second was registered when the
            // post began but must not be called any more.
            centre.removeObserver(&second);
            // An observer added during a post waits for the next one, so a handler that keeps
            // adding observers cannot make a single post run on without end.
            centre.addObserver(
                &late, [&](const NSNotification&) { seen.push_back("late"); }, "X", nullptr);
        },
        "X", nullptr);
    centre.addObserver(
        &second, [&](const NSNotification&) { seen.push_back("second"); }, "X", nullptr);
    centre.postNotificationName("X", nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
    // Without this the second post would run the first handler again, which would record another
    // "first" and register late once more.
    centre.removeObserver(&first);
    centre.postNotificationName("X", nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "late"}));
    centre.removeObserver(&late);
}

TEST(Bundle, FindsTheRegisteredBundleAndItsResourcesOnly) {
    std::string picture = RegisterComponentBundleWithMarker();
    NSBundle* b = NSBundle::bundleWithIdentifier(HW_BUNDLE_IDENTIFIER);
    ASSERT_NE(b, nullptr);
    // Looking the bundle up again gives the same object, so callers may compare or keep the
    // pointer.
    EXPECT_EQ(NSBundle::bundleWithIdentifier(HW_BUNDLE_IDENTIFIER), b);
    EXPECT_EQ(fs::path(b->pathForResource("arrowGlass", "png")), fs::path(picture));
    EXPECT_EQ(b->pathForResource("arrowGlass", "jpg"), "");
    // A name that climbs out of the resource directory finds nothing. Like every failed lookup
    // here it gives an empty path, not an exception.
    EXPECT_EQ(b->pathForResource("../Info", ""), "");
    EXPECT_EQ(b->pathForResource("", "png"), "");
    EXPECT_EQ(NSBundle::bundleWithIdentifier("com.example.none"), nullptr);
    EXPECT_EQ(NSBundle::bundleWithIdentifier(""), nullptr);
}

TEST(Log, LinesGoToTheSinkWithoutTheirLineFeed) {
    CapturedLog log;
    NSLog("awake from NIB....\n");
    NSLog("parameter value= %f", 2.5);
    // Each call makes one entry. The line feed at the end of the first is dropped, and %f writes
    // its usual six decimals.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"awake from NIB....", "parameter value= 2.500000"}));
}

TEST(AssertionHandler, ReportsTheMethodFileAndLineThenRaises) {
    CapturedLog log;
    try {
        // The call must not return, so reaching the line after it is a failure. The null object
        // shows that the handler can report without one.
        NSAssertionHandler::currentHandler().handleFailureInMethod("-[X y:]", nullptr, "X.cpp", 12,
                                                                   "went wrong");
        FAIL() << "no exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
        EXPECT_EQ(e.reason(), "went wrong");
    }
    // The log tells where it happened and the exception tells why: the reason is not repeated in
    // the log line.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"*** Assertion failure in -[X y:], X.cpp:12"}));
}

TEST(Cairo, FiguresThatAreNotFiniteAreLeftOut) {
    HWCairoContext ctx(10, 10);
    NSGraphicsContext::pushCurrentContext(&ctx);
    NSColor::redColor().set();
    NSRectFill(NSMakeRect(NAN, 0, 5, 5));
    // Cut to the surface, this rectangle would cover (4, 1), so that pixel shows it was dropped
    // whole rather than clipped.
    NSRectFill(NSMakeRect(0, 0, INFINITY, 5));
    NSBezierPath path;
    path.moveToPoint(NSMakePoint(0, 0));
    path.lineToPoint(NSMakePoint(NAN, 8));
    path.lineToPoint(NSMakePoint(8, 0));
    // A path with one bad point is left out entirely. If only that point were skipped, the stroke
    // from (0, 0) to (8, 0) would tint pixel (0, 0), which is checked below.
    path.fill();
    path.stroke();
    NSStringDrawInRect("x", NSMakeRect(0, -INFINITY, 10, INFINITY), NSDictionary());
    // Cairo keeps its first error and ignores all later drawing on that context. This last fill
    // therefore proves that none of the bad values ever reached it.
    NSRectFill(NSMakeRect(1, 1, 1, 1)); // and the context still draws
    NSGraphicsContext::restoreCurrentContext();
    EXPECT_TRUE(ctx.ok());
    EXPECT_EQ(ctx.pixelAt(0, 0).a, 0);
    EXPECT_EQ(ctx.pixelAt(4, 1).a, 0);
    EXPECT_EQ(ctx.pixelAt(1, 1), (HWPixel{255, 0, 0, 255}));
}

TEST(Text, LocalizedFormatTakesStarArgumentsAndStopsAtUnknownConversions) {
    NSLocaleSetDecimalSeparatorForTesting(",");
    // Each star uses up an argument of its own before the value: 4 is the width for 7, and 2 the
    // precision for 1.5. Missing one would shift all the arguments after it.
    EXPECT_EQ(NSStringLocalizedWithFormat("[%*d|%.*f]", 4, 7, 2, 1.5), "[   7|1,50]");
    EXPECT_EQ(NSStringLocalizedWithFormat("%lld %zu %c", 5LL, size_t(6), 'x'), "5 6 x");
    int written = 0;
    // At %n formatting stops and the rest is copied as it stands, the later %d included, because
    // the place of the arguments is no longer known. The pointer is not written through, so
    // written stays 0.
    EXPECT_EQ(NSStringLocalizedWithFormat("a %d %n %d", 1, &written, 2), "a 1 %n %d");
    EXPECT_EQ(written, 0);
    // Not a literal, so the compiler lets it through; the argument is one it never reads.
    const std::string trailing = "tail %";
    EXPECT_EQ(NSStringLocalizedWithFormat(trailing.c_str(), 0), "tail %");
    // The comma set at the start is global and would otherwise carry over into the formatting of
    // later tests.
    NSLocaleSetDecimalSeparatorForTesting("");
}
