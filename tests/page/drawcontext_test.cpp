// Pixel tests of the drawing context on an offscreen RGB32 image.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontInfo>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <climits>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "page/graphobject.h"

namespace {

using DrawContextTest = DrawFixture;

// ---- Shapes and their pixel coverage --------------------------------------

struct ShapeCase {
  const char* name;
  bool ellipse;
  int penWidthByte;  // high byte of the style word
  // Right and Bottom lie one past the shape: {10, 10, 30, 20} covers columns 10 to 29 and rows 10
  // to 19.
  TKovRect box;
};

class ShapeCoverage : public DrawFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeCoverage, CoversLeftTopButNotRightBottom) {
  const ShapeCase& c = GetParam();
  // The width byte goes into the high half of the style word. Bytes 0 and 1 must both give a
  // one-pixel pen, which is why the cases with either expect the same coverage.
  dc_->SetPen(nullptr, static_cast<uint16_t>(c.penWidthByte << 8), 1, 1);  // colour 1: black
  dc_->SetBkColor(kRed);
  dc_->SetBrush(1, kRed);
  if (c.ellipse) {
    dc_->Ellipse(c.box.Left, c.box.Top, c.box.Right, c.box.Bottom);
  } else {
    dc_->Rectangle(c.box.Left, c.box.Top, c.box.Right, c.box.Bottom);
  }
  // QRect built from two points includes both of them, hence the - 1 on the exclusive edges.
  EXPECT_EQ(Ink(), QRect(QPoint(c.box.Left, c.box.Top), QPoint(c.box.Right - 1, c.box.Bottom - 1)));
  const int cx = (c.box.Left + c.box.Right) / 2, cy = (c.box.Top + c.box.Bottom) / 2;
  EXPECT_EQ(Px(cx, cy), kRed) << "inside is the brush";
  // Only a rectangle has straight sides on which the ring can be checked pixel by pixel; for an
  // ellipse the bounding box and the centre are enough.
  if (!c.ellipse) {
    // One-pixel pens draw a ring one pixel thick.
    EXPECT_EQ(Px(c.box.Left, cy), kBlack);
    EXPECT_EQ(Px(c.box.Right - 1, cy), kBlack);
    EXPECT_EQ(Px(c.box.Left + 1, cy), kRed);
    // Row Bottom - 1 belongs to the ring, so Bottom - 2 is the last row of the brush.
    EXPECT_EQ(Px(cx, c.box.Bottom - 2), kRed);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShapeCoverage,
                         ::testing::Values(ShapeCase{"RectPen0", false, 0, {10, 10, 30, 20}},
                                           ShapeCase{"RectPen1", false, 1, {10, 10, 30, 20}},
                                           ShapeCase{"RectOddSize", false, 1, {3, 7, 16, 40}},
                                           ShapeCase{"EllipsePen0", true, 0, {10, 10, 50, 30}},
                                           ShapeCase{"EllipsePen1", true, 1, {20, 5, 41, 46}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DrawContextTest, HollowRectangleLeavesInside) {
  dc_->SetPen(nullptr, 0, 1, 1);
  dc_->SetBrush(0, kRed);
  dc_->Rectangle(10, 10, 20, 20);
  EXPECT_EQ(Px(15, 15), kWhite);
  EXPECT_EQ(Px(10, 15), kBlack);
  // Four sides of 10 pixels share their 4 corners: 4 * 10 - 4 = 36.
  EXPECT_EQ(CountColour(kBlack), 36);  // 10 x 10 ring
}

TEST_F(DrawContextTest, WidePenIsThickerThanOnePixel) {
  dc_->SetPen(nullptr, 5 << 8, 1, 1);
  dc_->MoveTo(20, 50);
  dc_->LineTo(120, 50);
  int rows = 0;
  // Counts the black pixels in one column far from both ends, so the shape of the line's caps has
  // no influence on the thickness.
  for (int y = 40; y < 60; ++y) rows += Px(70, y) == kBlack;
  EXPECT_EQ(rows, 5);
}

struct LineCase {
  const char* name;
  // lastDrawn is the pixel just before the end point, and notDrawn is the end point itself.
  QPoint from, to, lastDrawn, notDrawn;
};

class LineEnds : public DrawFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineEnds, LineToLeavesOutItsLastPixel) {
  const LineCase& c = GetParam();
  dc_->SetPen(nullptr, 0, 1, 1);
  dc_->MoveTo(c.from.x(), c.from.y());
  dc_->LineTo(c.to.x(), c.to.y());
  EXPECT_EQ(Px(c.from.x(), c.from.y()), kBlack);
  EXPECT_EQ(Px(c.lastDrawn.x(), c.lastDrawn.y()), kBlack);
  EXPECT_EQ(Px(c.notDrawn.x(), c.notDrawn.y()), kWhite);
}

// The pixel left out is the one at the destination, not the one with the larger coordinate: going
// left from 15 to 5 draws columns 15 down to 6. Joined lines thus don't paint their common point
// twice, which would erase it under an XOR pen.
INSTANTIATE_TEST_SUITE_P(Cases, LineEnds,
                         ::testing::Values(LineCase{"Right", {5, 5}, {15, 5}, {14, 5}, {15, 5}},
                                           LineCase{"Left", {15, 9}, {5, 9}, {6, 9}, {5, 9}},
                                           LineCase{"Down", {7, 20}, {7, 30}, {7, 29}, {7, 30}},
                                           LineCase{"Diagonal", {40, 40}, {50, 50}, {49, 49}, {50, 50}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DrawContextTest, DottedPenLeavesGaps) {
  dc_->SetPen(nullptr, kPenDot, 1, 1);
  dc_->MoveTo(10, 10);
  dc_->LineTo(110, 10);
  const int black = CountColour(kBlack);
  // With runs of 3 on and 3 off, the 100 pixels hold 16 full periods and 4 more, which makes 51
  // black. The wide bounds only have to tell a dotted line from a solid or an empty one.
  EXPECT_GT(black, 20);
  EXPECT_LT(black, 80);
}

// The pixels of a one-pixel line as the stepping algorithm lays them, from a
// up to, not including, b; the dash patterns' "on" runs (3/3, 9/6/3/6, 18/6).
std::vector<QPoint> SteppedLine(QPoint a, QPoint b, int style) {
  // Indexed by the style in the low byte of the style word. Entries at even places are drawn runs
  // and those at odd places are gaps; the empty first pattern means a solid line.
  static const std::vector<int> patterns[4] = {{}, {3, 3}, {9, 6, 3, 6}, {18, 6}};
  const std::vector<int>& dash = patterns[style];
  int period = 0;
  for (int d : dash) period += d;
  std::vector<QPoint> out;
  // dy is kept negative, so that a single error term serves lines of any slope and direction.
  const int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
  const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
  int err = dx + dy, x = a.x(), y = a.y();
  // Ends on reaching b before storing it, so b is left out and a line with equal ends is empty.
  // The counter i runs from the true start, also outside the image, and so fixes the phase of the
  // dashes: a clipped line must continue the pattern, not restart it at the edge.
  for (int i = 0; x != b.x() || y != b.y(); ++i) {
    bool on = true;
    if (period > 0) {
      // Finds the run that step i falls in. For {9, 6, 3, 6} and i = 40 the position is 16; taking
      // off 9 and 6 leaves 1 in run 2, which is even, so the pixel is drawn.
      int pos = i % period, k = 0;
      while (pos >= dash[static_cast<size_t>(k)]) pos -= dash[static_cast<size_t>(k++)];
      on = k % 2 == 0;
    }
    if (on) out.emplace_back(x, y);
    // Doubled once before both tests, so that one step can move in x and y together. From (0,0) to
    // (3,1) the error starts at 2 and the pixels are (0,0), (1,0) and (2,1).
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
  return out;
}

// Lines that start or end far outside the image lay exactly the pixels the
// stepping algorithm gives inside it, written straight or through the
// painter (the XOR pen), in every pen style.
TEST_F(DrawContextTest, LinesPartlyOutsideLayTheSteppedPixels) {
  // A fixed start value gives the same lines on every run, so a failing round can be repeated. It
  // must not be zero, because shifts and XORs would then yield zero for ever.
  uint32_t rng = 0x9E3779B9u;
  auto next = [&rng](int lo, int hi) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return lo + static_cast<int>(rng % static_cast<uint32_t>(hi - lo + 1));
  };
  for (int round = 0; round < 300; ++round) {
    const QPoint a(next(-400, 600), next(-400, 550)), b(next(-400, 600), next(-400, 550));
    // Styles repeat every 4 rounds and the XOR pen every 3, so any 12 rounds in a row cover each
    // style with each kind of pen.
    const int style = round % 4;
    const bool xorPen = round % 3 == 0;
    image_.fill(xorPen ? kBlack : kWhite);
    dc_->SetPen(nullptr, static_cast<uint16_t>(style | (1 << 8)), 1, 1);
    if (xorPen) {
      dc_->SetPen(nullptr, static_cast<uint16_t>(style | (1 << 8)), 15, 15);  // white over black
      // Must follow SetPen, which puts the raster operation back to CopyPen; the other way round
      // the line would be drawn as a plain copy.
      dc_->SetRop2(TRop2::XorPen);
    }
    dc_->MoveTo(a.x(), a.y());
    dc_->LineTo(b.x(), b.y());
    QImage expected(image_.size(), QImage::Format_RGB32);
    expected.fill(xorPen ? kBlack : kWhite);
    for (const QPoint& p : SteppedLine(a, b, style))
      if (expected.rect().contains(p)) expected.setPixel(p, xorPen ? kWhite : kBlack);
    // Ends the painter's work first, so that the image compared holds all of the line.
    dc_->ReleaseTarget();
    ASSERT_EQ(image_, expected) << "round " << round << " from " << a.x() << "," << a.y() << " to " << b.x() << ","
                                << b.y() << " style " << style << (xorPen ? " xor" : "");
  }
}

// End points billions of pixels apart (coordinates the zoom saturated) draw
// their visible part, without stepping through the rest or overflowing.
TEST_F(DrawContextTest, FarApartEndPointsDrawTheirVisiblePart) {
  for (const bool xorPen : {false, true}) {
    image_.fill(kWhite);
    // White XOR white is black, so both passes leave black pixels on white and can share the same
    // checks.
    dc_->SetPen(nullptr, 1 << 8, xorPen ? 15 : 1, 1);  // black, or white XOR white
    if (xorPen) dc_->SetRop2(TRop2::XorPen);
    dc_->MoveTo(-2000000000, 10);
    // The ends are 4,000,000,000 apart in x, more than a 32-bit int can hold, so even their
    // difference has to be taken in a wider type. Column 0 lies halfway, at y = 10 + 10 / 2 = 15,
    // and 200 columns further the height has not changed by a visible amount.
    dc_->LineTo(2000000000, 20);  // y = 15 all across the image
    dc_->SetRop2(TRop2::CopyPen);
    EXPECT_EQ(Ink(), QRect(0, 15, 200, 1)) << (xorPen ? "xor" : "copy");
    EXPECT_EQ(CountColour(kBlack), 200);
  }
}

// ---- Pattern brushes ------------------------------------------------------

struct PatternCase {
  const char* name;
  int raster;
  int rasterKey;  // SCREEN Raster
  QPoint windowOrigin;
};

class PatternBrush : public DrawFixture, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternBrush, OneBitsInBackgroundZeroBitsInTextAlignedToDevice) {
  const PatternCase& c = GetParam();
  Vakiot.Raster = c.rasterKey;
  // Set before the brush is chosen, because choosing a pattern brush copies this colour into the
  // text colour.
  PageColours[0] = kGreen;
  dc_->SetWindowOrigin(c.windowOrigin.x(), c.windowOrigin.y());
  dc_->SetBrush(c.raster, kRed);
  dc_->SetBkColor(kRed);  // the object's fill colour
  EXPECT_EQ(dc_->TextColor(), kGreen) << "a pattern brush sets the text colour to page colour 0";
  // The origin is added to every edge, so the device rectangle is the same in each case, (3,5) to
  // (43,37). Its corner is not a multiple of 8, so a pattern anchored to the rectangle or to
  // logical coordinates instead of the device would fail.
  const TKovRect r{c.windowOrigin.x() + 3, c.windowOrigin.y() + 5, c.windowOrigin.x() + 43, c.windowOrigin.y() + 37};
  dc_->FillRect(r);
  int wrong = 0;
  for (int y = 5; y < 37; ++y)
    for (int x = 3; x < 43; ++x) {
      const uint8_t bits = RasterRow(c.raster, y & 7);
      // Bit 7 is the leftmost pixel of each group of eight. For raster 3 in set 0, row 0 is 0x01,
      // so only columns with x & 7 equal to 7 are red and the rest are green.
      const QRgb want = ((bits >> (7 - (x & 7))) & 1) ? kRed : kGreen;
      wrong += Px(x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Px(43, 20), kWhite);
  EXPECT_EQ(Px(20, 37), kWhite);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatternBrush,
                         ::testing::Values(PatternCase{"Stripes", 2, 0, {0, 0}}, PatternCase{"Diagonal", 3, 0, {0, 0}},
                                           PatternCase{"DiagonalShifted", 3, 0, {5, 3}},
                                           PatternCase{"Cross", 8, 0, {0, 0}}, PatternCase{"Checker", 9, 0, {1, 0}},
                                           PatternCase{"SparseSetOne", 10, 1, {0, 0}},
                                           PatternCase{"DenseSetOneShifted", 11, 1, {7, 6}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DrawContextTest, SolidRastersAndHollow) {
  // Three numbers that all give a plain fill; the colour comes straight from the brush argument,
  // without text or background colour.
  for (int raster : {1, 12, 15}) {
    image_.fill(kWhite);
    dc_->SetBrush(raster, kBlue);
    dc_->FillRect(TKovRect{0, 0, 10, 10});
    EXPECT_EQ(CountColour(kBlue), 100) << raster;
  }
  image_.fill(kWhite);
  dc_->SetBrush(0, kBlue);
  dc_->FillRect(TKovRect{0, 0, 10, 10});
  EXPECT_EQ(CountColour(kBlue), 0);
}

// ---- Raster operations ----------------------------------------------------

TEST_F(DrawContextTest, SearchFrameInvertsAndTwiceRemoves) {
  dc_->SetWindowTarget(&image_);
  dc_->SetBrush(1, kRed);
  dc_->FillRect(TKovRect{0, 0, 50, 50});
  // The comma expression releases the target before the copy is made, so the copy includes the red
  // square.
  const QImage before = (dc_->ReleaseTarget(), image_.copy());
  dc_->DrawSearchFrame(TKovRect{10, 10, 40, 30});
  EXPECT_EQ(Px(10, 10), qRgb(0, 255, 255));  // red inverted
  EXPECT_EQ(Px(40, 30), qRgb(0, 255, 255));  // the frame closes on its corners
  EXPECT_EQ(Px(25, 10), qRgb(0, 255, 255));
  // A second frame is drawn and removed while the first one stays, which shows that the frames do
  // not depend on each other. The first goes last, and only then must the image equal the copy.
  dc_->DrawSearchFrame(TKovRect{60, 60, 90, 80});
  EXPECT_EQ(Px(75, 60), qRgb(0, 0, 0));  // white inverted
  dc_->DrawSearchFrame(TKovRect{60, 60, 90, 80});
  EXPECT_EQ(Px(25, 20), kRed);
  // The frame needs an inverting operation, and leaving that in force would spoil whatever is
  // drawn next.
  EXPECT_EQ(dc_->Rop2(), TRop2::CopyPen);
  dc_->DrawSearchFrame(TKovRect{10, 10, 40, 30});
  dc_->ReleaseTarget();
  EXPECT_EQ(image_, before);
}

// After a list is drawn the canvas has its own thin pen again: the search
// frame of the editor is one pixel wide whatever pen the last object used.
TEST_F(DrawContextTest, SearchFrameAfterAListTakesTheCanvasPen) {
  dc_->SetWindowTarget(&image_);
  dc_->SetPen(nullptr, kPenDash | (9 << 8), 1, 1);  // wide
  dc_->MoveTo(0, 140);
  dc_->LineTo(10, 140);
  dc_->SetPen(nullptr, kPenDot | (1 << 8), 1, 1);  // dotted
  // Gives the canvas its own pen back; without this the frame would be drawn with the dotted pen
  // set just above.
  dc_->EndDraw();
  image_.fill(kWhite);
  dc_->DrawSearchFrame(TKovRect{10, 10, 40, 30});
  // The corners are included, so the outline is 31 by 21 pixels: 2 * 31 + 2 * 19 = 100, the same
  // as 2 * 30 + 2 * 20. A corner inverted twice would be white again and missing from the count.
  EXPECT_EQ(CountColour(kBlack), 2 * 30 + 2 * 20);  // every pixel of the outline once
  EXPECT_EQ(Ink(), QRect(QPoint(10, 10), QPoint(40, 30)));
}

TEST_F(DrawContextTest, XorPenTwiceRestores) {
  image_.fill(qRgb(0x12, 0x34, 0x56));
  const QImage before = image_.copy();
  dc_->SetSolidPen(1, qRgb(0xFF, 0x00, 0x0F));
  dc_->SetRop2(TRop2::XorPen);
  dc_->MoveTo(5, 5);
  dc_->LineTo(50, 5);
  // Worked out per channel: 0x12 ^ 0xFF = 0xED, 0x34 ^ 0x00 = 0x34 and 0x56 ^ 0x0F = 0x59.
  EXPECT_EQ(Px(10, 5), qRgb(0xED, 0x34, 0x59));
  dc_->MoveTo(5, 5);
  dc_->LineTo(50, 5);
  dc_->ReleaseTarget();
  EXPECT_EQ(image_, before);
}

// ---- Flood fill -----------------------------------------------------------

class FloodFillTest : public DrawFixture {
 protected:
  void SetUp() override {
    // Has to run first, since it creates the drawing context and the white image used below.
    DrawFixture::SetUp();
    // A blue frame (20,20)-(60,50) with a blue bar across it at y = 35.
    dc_->SetSolidPen(1, kBlue);
    dc_->SetBrush(0, 0);
    // Right and bottom are exclusive, hence 61 and 51 for a frame that ends at 60 and 50. Each
    // half inside is 39 columns (21 to 59) by 14 rows (21 to 34, or 36 to 49).
    dc_->Rectangle(20, 20, 61, 51);
    dc_->MoveTo(20, 35);
    // LineTo leaves out its end, so 61 takes the bar up to column 60; the right side of the frame
    // is already blue there.
    dc_->LineTo(61, 35);
  }
};

TEST_F(FloodFillTest, StopsAtBorderColour) {
  dc_->SetBrush(1, kRed);
  // The last argument is the colour that stops the fill, not the colour to be replaced.
  EXPECT_TRUE(dc_->FloodFill(30, 25, kBlue));
  EXPECT_EQ(Px(30, 25), kRed);
  EXPECT_EQ(Px(21, 21), kRed);
  EXPECT_EQ(Px(59, 34), kRed);
  EXPECT_EQ(Px(30, 40), kWhite) << "below the bar is another area";
  EXPECT_EQ(Px(10, 10), kWhite);
  EXPECT_EQ(Px(20, 25), kBlue);
  EXPECT_EQ(CountColour(kRed), 39 * 14);
}

TEST_F(FloodFillTest, FillsThroughOtherColoursButNotTheBorder) {
  dc_->SetSolidPen(1, kGreen);
  dc_->MoveTo(25, 40);
  dc_->LineTo(55, 40);
  dc_->SetBrush(1, kRed);
  EXPECT_TRUE(dc_->FloodFill(30, 45, kBlue));
  EXPECT_EQ(Px(30, 40), kRed) << "a green line is no border";
  // The same count as for an empty half: the pixels of the green line are painted over too.
  EXPECT_EQ(CountColour(kRed), 39 * 14);
}

struct FillInCase {
  const char* name;
  // All four edges belong to the clip, unlike in FillRect and Rectangle, where right and bottom
  // are left out.
  TKovRect rect;
  QPoint seed;
  // The expected return value: false when the seed lies outside the rectangle or on the border
  // colour, and then nothing is painted.
  bool fills;
  int redPixels;
};

class FloodFillInCases : public FloodFillTest, public ::testing::WithParamInterface<FillInCase> {};

TEST_P(FloodFillInCases, ClippedToRectWithRightAndBottomEdges) {
  const FillInCase& c = GetParam();
  dc_->SetBrush(1, kRed);
  EXPECT_EQ(dc_->FloodFillIn(c.rect, c.seed.x(), c.seed.y(), kBlue), c.fills);
  EXPECT_EQ(CountColour(kRed), c.redPixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloodFillInCases,
    ::testing::Values(FillInCase{"WholeArea", {0, 0, 199, 149}, {30, 25}, true, 39 * 14},
                      // x 25..35 and y 22..30, edges included: 11 x 9.
                      FillInCase{"ClipInside", {25, 22, 35, 30}, {30, 25}, true, 11 * 9},
                      FillInCase{"SeedOnRightEdge", {25, 22, 35, 30}, {35, 30}, true, 11 * 9},
                      FillInCase{"SeedOutside", {25, 22, 35, 30}, {36, 25}, false, 0},
                      FillInCase{"SeedOnBorder", {0, 0, 199, 149}, {20, 25}, false, 0},
                      FillInCase{"OutsideFrame", {0, 0, 10, 10}, {5, 5}, true, 121}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FloodFillTest, PatternFillAlignedToDevice) {
  PageColours[0] = kGreen;
  dc_->SetWindowOrigin(3, 2);
  dc_->SetBrush(9, kRed);
  dc_->SetBkColor(kRed);
  // The origin is added to the seed, because the fill takes logical coordinates: (33,27) is device
  // pixel (30,25).
  EXPECT_TRUE(dc_->FloodFill(30 + 3, 25 + 2, kBlue));
  int wrong = 0;
  // The loop runs over device pixels, and the pattern is looked up by them without the origin.
  for (int y = 21; y < 35; ++y)
    for (int x = 21; x < 60; ++x) {
      const QRgb want = ((RasterRow(9, y & 7) >> (7 - (x & 7))) & 1) ? kRed : kGreen;
      wrong += Px(x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(FloodFillTest, WindowOriginShiftsLogicalCoordinates) {
  dc_->SetWindowOrigin(10, 10);
  dc_->SetBrush(1, kRed);
  const TKovRect logical{35, 32, 45, 40};  // device (25,22)-(35,30)
  EXPECT_TRUE(dc_->FloodFillIn(logical, 40, 35, kBlue));
  EXPECT_EQ(CountColour(kRed), 11 * 9);
  // GetPixel takes logical coordinates as well: (35,32) is device pixel (25,22), the first corner
  // of the clip.
  EXPECT_EQ(dc_->GetPixel(35, 32), kRed);
}

// ---- Arcs -----------------------------------------------------------------

TEST_F(DrawContextTest, ArcRunsCounterClockwise) {
  dc_->SetPen(nullptr, 0, 1, 1);
  // Circle centred at (50, 50), radius 20: from 3 o'clock to 12 o'clock.
  dc_->Arc(30, 30, 71, 71, 70, 50, 50, 30);
  const QRect upperRight = Ink();
  EXPECT_GE(upperRight.left(), 48);
  EXPECT_LE(upperRight.bottom(), 52);
  image_.fill(kWhite);
  // The other way round: 12 o'clock to 3 o'clock is three quarters.
  dc_->Arc(30, 30, 71, 71, 50, 30, 70, 50);
  const QRect threeQuarters = Ink();
  EXPECT_LE(threeQuarters.left(), 31);
  EXPECT_GE(threeQuarters.bottom(), 69);
  // 14 pixels out in both directions is about 19.8 from the centre, so this point and its mirror
  // below lie on the circle of radius 20, one in the missing quarter and the other in the drawn
  // part.
  EXPECT_EQ(Px(64, 36), kWhite) << "upper-right quadrant stays empty";
  EXPECT_EQ(Px(64, 64), kBlack);
  // Searches an area instead of a single pixel, because it only matters that the arc passes
  // through this quarter.
  bool lowerLeft = false;
  for (int y = 55; y < 71; ++y)
    for (int x = 30; x < 45; ++x) lowerLeft |= Px(x, y) == kBlack;
  EXPECT_TRUE(lowerLeft);
}

TEST_F(DrawContextTest, PieFillsItsWedge) {
  dc_->SetPen(nullptr, 0, 1, 1);
  dc_->SetBrush(1, kRed);
  dc_->Pie(30, 30, 71, 71, 70, 50, 50, 30);  // 3 o'clock to 12 o'clock
  // One point at the same distance from the centre in each of three quarters; only the upper-right
  // one is in the wedge.
  EXPECT_EQ(Px(58, 42), kRed);
  EXPECT_EQ(Px(42, 58), kWhite);
  EXPECT_EQ(Px(42, 42), kWhite);
}

TEST_F(DrawContextTest, PolygonFillModes) {
  // A five-pointed star drawn in one stroke: its centre is inside for the
  // winding rule and outside for the alternate rule.
  const QPoint star[5] = {{100, 10}, {130, 100}, {55, 45}, {145, 45}, {70, 100}};
  struct Case {
    bool winding;
    QRgb centre;
  };
  for (const Case c : {Case{true, kRed}, Case{false, kWhite}}) {
    image_.fill(kWhite);
    // Without a pen only the fill puts down pixels, so the outline cannot hide a wrong fill.
    dc_->SetNullPen();
    dc_->SetBrush(1, kRed);
    dc_->SetPolyFillWinding(c.winding);
    dc_->Polygon(star, 5);
    // The stroke goes round the centre twice in the same direction. A winding number of 2 is not
    // zero, so the winding rule fills it, while an even number of crossings leaves it empty under
    // the alternate rule.
    EXPECT_EQ(Px(100, 55), c.centre) << c.winding;
    EXPECT_EQ(Px(100, 25), kRed) << "a point of the star";
  }
}

TEST_F(DrawContextTest, ArcWithEqualRadialsIsFullCircle) {
  dc_->SetPen(nullptr, 0, 1, 1);
  // Equal start and end directions could also mean an empty arc; here they must give the whole
  // circle, which touches all four sides of its box.
  dc_->Arc(30, 30, 71, 71, 70, 50, 70, 50);
  EXPECT_EQ(Ink(), QRect(QPoint(30, 30), QPoint(70, 70)));
}

// ---- Fonts and text -------------------------------------------------------

struct FontHeightCase {
  const char* name;
  int font, size, zoomY, rotated;
  // Negative, as for a GDI font height that measures the characters rather than the whole cell.
  int32_t height;
  const char* family;
};

class FontHeights : public DrawFixture, public ::testing::WithParamInterface<FontHeightCase> {};

TEST_P(FontHeights, HeightFromTableAndZoom) {
  const FontHeightCase& c = GetParam();
  // Set before SetTextFont, since the height is worked out from the zoom when the font is chosen.
  dc_->ZoomY = c.zoomY;
  dc_->SetTextFont(kTaLeft, kBlack, c.font, c.size, c.rotated);
  EXPECT_EQ(dc_->FontHeight(), c.height);
  EXPECT_EQ(dc_->CurrentFont().family().toStdString(), c.family);
  EXPECT_EQ(dc_->CurrentFont().pixelSize(), -c.height);
}

// The height is the table size * zoom / 74, rounded: 12 * 100 / 74 = 16.2 gives 16, and 14 * 100 /
// 74 = 18.9 gives 19. Size 4 of font 1 is 21, so the rotated case gets 28; rotation also replaces
// the face from the table with Arial.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontHeights,
    ::testing::Values(FontHeightCase{"Font1Size1", 1, 1, 100, 0, -16, "Times New Roman"},
                      FontHeightCase{"Font1Size1Zoom200", 1, 1, 200, 0, -32, "Times New Roman"},
                      FontHeightCase{"Font9Size10", 9, 10, 100, 0, -216, "Arial"},
                      FontHeightCase{"FontAbove10IsFont0", 12, 2, 100, 0, -19, "Small Fonts"},
                      FontHeightCase{"SizeOutOfRangeIsSize1", 3, 0, 100, 0, -16, "Times New Roman"},
                      FontHeightCase{"RotatedIsArial", 1, 4, 100, 1, -28, "Arial"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DrawContextTest, FacesResolveToLiberation) {
  struct Face {
    int font;
    const char* resolved;
  };
  FontTable[4].Name = "Courier New";
  for (const Face f : {Face{2, "Liberation Sans"}, Face{3, "Liberation Serif"}, Face{4, "Liberation Mono"}}) {
    dc_->SetTextFont(kTaLeft, kBlack, f.font, 5, 0);
    // CurrentFont holds the face asked for, while QFontInfo tells which one was really found. The
    // result therefore depends on the fonts and substitution rules of the machine.
    EXPECT_EQ(QFontInfo(dc_->CurrentFont()).family().toStdString(), f.resolved) << f.font;
  }
}

TEST_F(DrawContextTest, TextSitsOnItsBaseline) {
  dc_->SetTextFont(kTaLeft, kBlack, 9, 3, 0);  // 30 * 100 / 74 = 41 pixels
  // With an opaque background the text cell would be painted as well; transparent text leaves
  // nothing but glyph pixels for Ink to measure.
  dc_->SetBkMode(false);
  dc_->TextOut(20, 100, std::string("HHH"));
  const QRect ink = Ink();
  EXPECT_GE(ink.left(), 20);
  EXPECT_LE(ink.left(), 24);
  EXPECT_EQ(ink.bottom(), 99);  // capitals end right above the baseline
  EXPECT_GT(ink.width(), ink.height());
  EXPECT_GT(ink.height(), 20);
}

TEST_F(DrawContextTest, RotatedTextRunsUpwardsLeftOfItsPoint) {
  dc_->SetTextFont(kTaLeft, kBlack, 9, 3, 1);
  dc_->SetBkMode(false);
  dc_->TextOut(100, 140, std::string("HHH"));
  const QRect ink = Ink();
  EXPECT_GT(ink.height(), ink.width()) << "turned 90 degrees";
  // As with level text, the baseline itself stays free, so the ink ends one pixel before it, at
  // column 99.
  EXPECT_EQ(ink.right(), 99);    // the baseline is the column x = 100
  EXPECT_LE(ink.bottom(), 140);  // starts at the point and goes up
  EXPECT_GE(ink.bottom(), 136);
  EXPECT_GT(ink.width(), 20);
}

struct AlignCase {
  const char* name;
  int align;
  int wantLeft, wantRight;  // ink edges around x = 100, -1 = not checked
  int wantTop, wantBottom;  // around y = 75
};

class TextAlignment : public DrawFixture, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(TextAlignment, InkAroundTheReferencePoint) {
  const AlignCase& c = GetParam();
  dc_->SetTextFont(kTaLeft, kBlack, 9, 2, 0);  // 26 * 100 / 74 = 35 pixels
  // Replaces the alignment given to SetTextFont just above, so the order of the two calls matters.
  dc_->SetTextAlign(c.align);
  dc_->SetBkMode(false);
  dc_->TextOut(100, 75, std::string("HH"));
  const QRect ink = Ink();
  ASSERT_FALSE(ink.isNull());
  const int tolerance = 4;  // side bearings of the glyphs
  if (c.wantLeft >= 0) {
    EXPECT_NEAR(ink.left(), c.wantLeft, tolerance);
  }
  if (c.wantRight >= 0) {
    EXPECT_NEAR(ink.right(), c.wantRight, tolerance);
  }
  if (c.wantTop >= 0) {
    EXPECT_GE(ink.top(), c.wantTop);
  }
  if (c.wantBottom >= 0) {
    EXPECT_LE(ink.bottom(), c.wantBottom);
  }
  // This case names no left or right edge, so its horizontal position is checked by the middle of
  // the ink alone.
  if (c.align == (kTaCenter | kTaBaseline)) {
    EXPECT_NEAR((ink.left() + ink.right()) / 2, 100, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextAlignment,
                         ::testing::Values(AlignCase{"LeftBaseline", kTaLeft | kTaBaseline, 100, -1, -1, 74},
                                           AlignCase{"RightBaseline", kTaRight | kTaBaseline, -1, 99, -1, 74},
                                           AlignCase{"CenterBaseline", kTaCenter | kTaBaseline, -1, -1, -1, 74},
                                           AlignCase{"LeftTop", kTaLeft | kTaTop, 100, -1, 75, -1},
                                           AlignCase{"LeftBottom", kTaLeft | kTaBottom, 100, -1, -1, 74}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DrawContextTest, PaintDeviceTargetDrawsWithoutPixelAccess) {
  // A printer-like target: any QPaintDevice that is not an image.
  QTemporaryDir dir;
  // Declared after the directory and so destroyed before it; the writer is gone when its folder is
  // removed.
  QPdfWriter pdf(dir.path() + "/p.pdf");
  dc_->SetTarget(static_cast<QPaintDevice*>(&pdf));
  EXPECT_EQ(dc_->TargetImage(), nullptr);
  dc_->PrintingMode = true;
  dc_->BeginDraw();
  dc_->SetPen(nullptr, 0, 1, 1);
  dc_->SetBrush(3, kRed);
  dc_->Rectangle(10, 10, 100, 60);
  dc_->SetTextFont(kTaLeft, kBlack, 2, 5, 0);
  dc_->TextOut(20, 80, std::string("Tulostus"));
  // Nothing can be read back from such a device, so the fill reports false, and reading a pixel
  // gives the same value as a point outside an image.
  EXPECT_FALSE(dc_->FloodFill(50, 30, kBlack));
  EXPECT_EQ(dc_->GetPixel(50, 30), 0xFFFFFFFFu);
  dc_->EndDraw();
  dc_->ReleaseTarget();
  // Checked after the target is released, when the painter has finished. The size only shows that
  // something was written.
  EXPECT_GT(QFileInfo(dir.path() + "/p.pdf").size(), 500);
}

TEST_F(DrawContextTest, OpaqueTextFillsItsCellWithTheBackground) {
  dc_->SetTextFont(kTaLeft, kBlack, 2, 10, 0);
  dc_->SetBkMode(true);
  dc_->SetBkColor(kRed);
  // A narrow letter leaves most of its cell free, so plenty of background is there to count.
  dc_->TextOut(10, 60, std::string("i"));
  EXPECT_GT(CountColour(kRed), 20);
  EXPECT_GT(CountColour(kBlack), 5);
  dc_->SetBkMode(false);
  image_.fill(kWhite);
  dc_->TextOut(10, 60, std::string("i"));
  EXPECT_EQ(CountColour(kRed), 0);
}

TEST_F(DrawContextTest, CharacterSpacingWidensText) {
  dc_->SetTextFont(kTaLeft, kBlack, 2, 10, 0);
  dc_->SetBkMode(false);
  dc_->TextOut(5, 60, std::string("IIIII"));
  const int plain = Ink().width();
  image_.fill(kWhite);
  FontTable[2].Space[9] = 6;
  // Drops the cached font. The next SetTextFont has the same arguments and would otherwise find
  // that font and keep the old spacing.
  dc_->EndDraw();
  dc_->SetTextFont(kTaLeft, kBlack, 2, 10, 0);
  EXPECT_EQ(dc_->CharacterExtra(), 6);
  dc_->TextOut(5, 60, std::string("IIIII"));
  // Five letters have four gaps between them; the space after the last letter leaves no ink.
  EXPECT_EQ(Ink().width(), plain + 4 * 6);
  dc_->EndDraw();
  EXPECT_EQ(dc_->CharacterExtra(), 0);
}

TEST_F(DrawContextTest, Cp1252TextIsConverted) {
  // 0x80 tells the code pages apart: it is the euro sign in CP1252 but a control code in Latin-1.
  EXPECT_EQ(StringFromCp1252("\xE4\xF6\x80"), QString::fromUtf8("äö€"));
}

// ---- Caches ---------------------------------------------------------------

TEST_F(DrawContextTest, OneEntryCachesUntilEndDraw) {
  // Only differences from these counts are compared, so objects made during set-up do not matter.
  const int pens = dc_->PensCreated(), brushes = dc_->BrushesCreated(), fonts = dc_->FontsCreated();
  for (int i = 0; i < 5; ++i) {
    dc_->SetPen(nullptr, 0x0100, 3, 3);
    dc_->SetBrush(5, kRed);
    dc_->SetTextFont(kTaLeft, kBlack, 1, 2, 0);
  }
  EXPECT_EQ(dc_->PensCreated() - pens, 1);
  EXPECT_EQ(dc_->BrushesCreated() - brushes, 1);
  EXPECT_EQ(dc_->FontsCreated() - fonts, 1);
  dc_->SetPen(nullptr, 0x0100, 4, 4);
  dc_->SetPen(nullptr, 0x0100, 3, 3);
  // With one entry, pen 4 pushes out pen 3, and coming back to 3 has to create it again: 1 + 2 =
  // 3.
  EXPECT_EQ(dc_->PensCreated() - pens, 3);
  dc_->EndDraw();
  dc_->SetTextFont(kTaLeft, kBlack, 1, 2, 0);
  EXPECT_EQ(dc_->FontsCreated() - fonts, 2);
}

TEST_F(DrawContextTest, CachedPenSurvivesAPenOutsideTheCache) {
  dc_->SetPen(nullptr, 0, 12, 12);  // red
  dc_->SetSolidPen(1, kBlue);
  // The same arguments as two lines above. The cache must not take this pen as still in use, or
  // drawing would go on in blue.
  dc_->SetPen(nullptr, 0, 12, 12);
  EXPECT_EQ(dc_->PenColour(), qRgb(255, 0, 0));
}

// ---- Colours resolved for drawing -----------------------------------------

TEST_F(DrawContextTest, ResolveColourMarksBlinkingObjects) {
  struct Case {
    // 255 in arg means the object's own colour. Any other arg wins over it and is cut to its low
    // four bits, so 0x13 is colour 3.
    uint8_t arg, own;
    QRgb rgb;
    bool blinks;
  };
  // In this phase the blinking entries show their base colours, which are the values expected for
  // 7 and 8 below.
  BlinkPhase = true;
  UpdateBlinkColours();
  for (const Case c : {Case{255, 3, qRgb(0, 0, 128), false}, Case{4, 3, qRgb(128, 0, 0), false},
                       Case{255, 7, qRgb(0, 0, 252), true}, Case{8, 1, qRgb(252, 0, 0), true},
                       Case{0x13, 0, qRgb(0, 0, 128), false}}) {
    bool redraw = false;
    // A global flag that would stay set from an earlier round, so it is cleared before each case
    // together with redraw.
    SomethingBlinks = false;
    EXPECT_EQ(dc_->ResolveColour(&redraw, c.arg, c.own), c.rgb) << int(c.arg);
    EXPECT_EQ(redraw, c.blinks) << int(c.arg);
    EXPECT_EQ(SomethingBlinks, c.blinks) << int(c.arg);
  }
}

TEST_F(DrawContextTest, SetPenWidthRulesAndBlinkMarking) {
  struct Case {
    uint16_t style;
    int thickness;
  };
  // Solid: width = high byte & 15; other styles: high byte & 1 (one pixel).
  for (const Case c : {Case{0x0300, 3}, Case{0x1F00, 15}, Case{0x0000, 1}, Case{0x0100, 1}, Case{0x0301, 1},
                       Case{0x0203, 1}, Case{0x0F02, 1}}) {
    bool redraw = false;
    // An operation that SetPen has to undo, so that the check below fails if SetPen leaves it
    // alone.
    dc_->SetRop2(TRop2::Not);
    dc_->SetPen(&redraw, c.style, 2, 2);
    EXPECT_EQ(dc_->Rop2(), TRop2::CopyPen);
    EXPECT_FALSE(redraw);
    image_.fill(kWhite);
    dc_->MoveTo(20, 70);
    dc_->LineTo(180, 70);
    // Takes the thickest column, because broken lines have columns without any ink. Starting at 40
    // and stopping at 160 keeps the ends of the line out.
    int thickest = 0;
    for (int x = 40; x < 160; ++x) {
      int n = 0;
      for (int y = 50; y < 90; ++y) n += Px(x, y) == PageColours[2];
      thickest = std::max(thickest, n);
    }
    EXPECT_EQ(thickest, c.thickness) << std::hex << c.style;
  }
  bool redraw = false;
  // The object's own colour 8 lies in the blinking range, so the object must be marked for
  // redrawing.
  dc_->SetPen(&redraw, 0, 255, 8);
  EXPECT_TRUE(redraw);
}

// ---- Zoom, origin, grid ---------------------------------------------------

struct ZoomCase {
  const char* name;
  int zoomX, zoomY, originX, originY;
  int x, y, w, h;
  TKovRect rect;
};

class ZoomMapping : public DrawFixture, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomMapping, PointsAndRects) {
  const ZoomCase& c = GetParam();
  dc_->ZoomX = c.zoomX;
  dc_->ZoomY = c.zoomY;
  dc_->OriginX = c.originX;
  dc_->OriginY = c.originY;
  TKovRect r;
  dc_->ZoomRect(c.x, c.y, c.w, c.h, r);
  EXPECT_EQ(r, c.rect);
  // A rectangle that came out empty has lost its corner, so there is nothing to compare the point
  // with.
  if (c.rect != TKovRect{}) {
    int32_t px = c.x, py = c.y;
    dc_->ZoomPoint(px, py);
    EXPECT_EQ(px, c.rect.Left);
    EXPECT_EQ(py, c.rect.Top);
  }
}

// Position and size are rounded separately and then added: at zoom 150, x = 1 gives 1.5 and so 2,
// width 3 gives 4.5 and so 5, and the right edge is 7, where scaling 1 + 3 at once would give 6.
// The origin is taken off the position only: 150 - 100 = 50. A position that falls below zero
// empties the whole rectangle.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomMapping,
    ::testing::Values(ZoomCase{"Identity", 100, 100, 0, 0, 10, 20, 50, 40, {10, 20, 60, 60}},
                      ZoomCase{"Zoom200", 200, 200, 0, 0, 10, 20, 50, 40, {20, 40, 120, 120}},
                      ZoomCase{"HalvesRoundAway", 150, 50, 0, 0, 1, 1, 3, 3, {2, 1, 7, 3}},
                      ZoomCase{"Origin", 100, 100, 100, 50, 150, 80, 10, 10, {50, 30, 60, 40}},
                      ZoomCase{"NegativeEmpties", 100, 100, 100, 0, 50, 10, 10, 10, {0, 0, 0, 0}},
                      // Values from a damaged settings file saturate instead of wrapping.
                      ZoomCase{"HugeSaturates", 200, 200, 0, 0, 2000000000, 5, 2000000000, 5,
                               {INT32_MAX, 10, INT32_MAX, 20}},
                      ZoomCase{"HugeNegativeEmpties", 100, 100, 0, 0, -2147483647, 0, 5, 5, {0, 0, 0, 0}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DrawContextTest, SnapToGrid) {
  struct Case {
    bool ticked;
    int grid, v, want;
  };
  // Rounds to the nearest multiple with halves going up: 25 / 10 = 2.5 gives 30, while 12 / 5 =
  // 2.4 gives 10. With the grid unticked or a size of 0 the value comes back as it was, which also
  // avoids a division by zero.
  for (const Case c : {Case{true, 10, 25, 30}, Case{true, 20, 25, 20}, Case{true, 3, 25, 24}, Case{true, 5, 12, 10},
                       Case{true, 5, 13, 15}, Case{false, 10, 25, 25}, Case{true, 0, 25, 25}, Case{true, 1, 7, 7}}) {
    dc_->GridTicked = c.ticked;
    Vakiot.GridSize = c.grid;
    EXPECT_EQ(dc_->SnapToGrid(c.v), c.want) << c.grid << " " << c.v;
  }
}

TEST_F(DrawContextTest, GridLineDistances) {
  struct Case {
    int grid, step;
  };
  dc_->GridTicked = true;
  // The distance is a multiple of the grid size, 4 * 3 = 12 or 16 * 1 = 16, so fine grids are not
  // drawn solid and each line still falls on a grid point.
  for (const Case c : {Case{3, 12}, Case{5, 10}, Case{1, 16}, Case{10, 20}, Case{25, 25}}) {
    Vakiot.GridSize = c.grid;
    image_.fill(kWhite);
    dc_->DrawGrid();
    std::vector<int> columns;
    // A column counts only if it is grey in two rows; a level line running along one of them would
    // otherwise turn every column into a hit.
    for (int x = 0; x < image_.width(); ++x)
      if (Px(x, 100) == qRgb(200, 200, 200) && Px(x, 45) == qRgb(200, 200, 200)) columns.push_back(x);
    // Stops the test here when there are too few lines, since the next checks read the first two
    // entries.
    ASSERT_GE(columns.size(), 2u) << c.grid;
    EXPECT_EQ(columns[0], c.step) << c.grid;
    EXPECT_EQ(columns[1] - columns[0], c.step) << c.grid;
    EXPECT_LT(columns.back(), image_.width() - 10);
    EXPECT_EQ(Px(c.step, 39), kWhite) << "vertical lines start at y = 40";
  }
}

TEST_F(DrawContextTest, BeginDrawClearsOnceAndSetsFullRedraw) {
  BackgroundColour = kBlue;
  dc_->BeginDraw();
  EXPECT_TRUE(dc_->Prepared);
  EXPECT_TRUE(dc_->FullRedraw);
  EXPECT_EQ(CountColour(kBlue), 200 * 150);
  dc_->SetBrush(1, kRed);
  dc_->FillRect(TKovRect{0, 0, 10, 10});
  // Cleared by hand to show that BeginDraw sets it again even when the canvas is already prepared
  // and is not wiped.
  dc_->FullRedraw = false;
  dc_->BeginDraw();  // prepared: nothing cleared
  EXPECT_EQ(CountColour(kRed), 100);
  EXPECT_TRUE(dc_->FullRedraw);
  dc_->Prepared = false;
  dc_->MonochromeMode = true;
  dc_->BeginDraw();
  // In monochrome mode the canvas becomes white although the background colour is still blue.
  EXPECT_EQ(CountColour(kWhite), 200 * 150);
  dc_->Prepared = false;
  dc_->PrintingMode = true;
  dc_->FillRect(TKovRect{0, 0, 10, 10});
  dc_->BeginDraw();
  // When printing, nothing is cleared even though the canvas is not prepared, so the square drawn
  // before the call remains.
  EXPECT_EQ(CountColour(kRed), 100);
}

TEST_F(DrawContextTest, BeginDrawOnWindowScrollsAndDrawsGridInEditor) {
  dc_->SetWindowTarget(&image_);
  dc_->ScrollX = 30;
  dc_->ScrollY = 7;
  dc_->ToolPaletteShown = true;
  dc_->GridTicked = true;
  Vakiot.GridSize = 5;
  dc_->BeginDraw();
  // For a window target the scroll position becomes the origin, so logical point (30,7) is drawn
  // at the top left pixel.
  EXPECT_EQ(dc_->WindowOrigin(), QPoint(30, 7));
  EXPECT_GT(CountColour(qRgb(200, 200, 200)), 100);
  // Makes the next call clear the canvas, which wipes the first grid. The grid is still ticked, so
  // only the hidden tool palette keeps it from coming back.
  dc_->Prepared = false;
  dc_->ToolPaletteShown = false;
  dc_->BeginDraw();
  EXPECT_EQ(CountColour(qRgb(200, 200, 200)), 0);
}

TEST_F(DrawContextTest, PixelAccessOutsideImage) {
  dc_->SetPixel(-1, 5, kRed);
  dc_->SetPixel(500, 5, kRed);
  dc_->SetPixel(3, 4, kRed);
  EXPECT_EQ(dc_->GetPixel(3, 4), kRed);
  EXPECT_EQ(dc_->GetPixel(-1, 5), 0xFFFFFFFFu);
  // Writes to the left and right of the image are dropped without wrapping into another row, so
  // one red pixel is left.
  EXPECT_EQ(CountColour(kRed), 1);
}

}  // namespace
