// The primitives drawn on a QImage through the program's drawing context:
// button bevels, the solid fill in the background colour, polygon against
// polyline, arc ends, the selection flash and the blinking colours, flood
// fills and groups.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "model_fixture.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/symbols.h"
#include "foundation/wordmem.h"

namespace {

// Creates the one QGuiApplication of the test process on the first call; later calls find the
// static pointer set and do nothing. Qt keeps references to argc and argv for the life of the
// application, which is why they are static here and not locals.
void EnsureApp() {
  static QGuiApplication* app = [] {
    static int argc = 1;
    static char name[] = "model_draw_test";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// Opaque white, the clearing colour. The pixel readers below force alpha to FF, so comparisons
// with this value depend on red, green and blue alone.
constexpr QRgb kWhite = 0xFFFFFFFF;

class DrawTest : public ModelTest {
 protected:
  // The base SetUp resets the shared tables before anything is drawn. SetTarget comes last because
  // it takes the address of Image, which must already have its final size and content.
  void SetUp() override {
    EnsureApp();
    ModelTest::SetUp();
    Image = QImage(200, 200, QImage::Format_RGB32);
    Image.fill(kWhite);
    DrawContext.SetTarget(&Image);
  }
  // DrawContext is shared by all tests and outlives Image, so the target is let go before the
  // fixture is destroyed. BlinkPhase is put back here because the base class does not touch it.
  void TearDown() override {
    DrawContext.ReleaseTarget();
    DrawContext.EndDraw();
    BlinkPhase = false;
    ModelTest::TearDown();
  }
  // Releases the target before reading, so the pixel is taken from Image after drawing has let go
  // of it. Tests go on drawing afterwards without calling SetTarget again.
  QRgb Px(int x, int y) {
    DrawContext.ReleaseTarget();
    return Image.pixel(x, y) | 0xFF000000u;
  }
  static QRgb Colour(int index) { return PageColours[index] | 0xFF000000u; }
  // Count of pixels of one colour inside a rectangle (right/bottom excluded).
  int CountIn(int l, int t, int r, int b, QRgb rgb) {
    // With right and bottom excluded, (30, 30, 90, 90) covers 60 * 60 = 3600 pixels. A box given
    // by inclusive bounds needs 1 added to its right and bottom.
    DrawContext.ReleaseTarget();
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        if ((Image.pixel(x, y) | 0xFF000000u) == rgb) ++n;
    return n;
  }
  // Keeps an object alive for the test.
  template <class T>
  T* Keep(std::unique_ptr<T> p) {
    // The raw pointer stays valid until the fixture is destroyed: growth of Kept moves the
    // unique_ptrs, not the objects they own.
    T* raw = p.get();
    Kept.emplace_back(std::move(p));
    return raw;
  }
  QImage Image;
  std::vector<std::unique_ptr<TGraphObject>> Kept;
};

// (x, y) is the first clicked corner and (x2, y2) the opposite one, in either order; they are
// stored unsorted because the direction can matter, as it does for buttons. Fields not set here
// keep their constructor values, and the tests count on a rectangle starting unfilled and
// unselected.
std::unique_ptr<TGraphRect> MakeRect(int x, int y, int x2, int y2, int line) {
  auto r = std::make_unique<TGraphRect>();
  r->X = static_cast<int16_t>(x);
  r->Y = static_cast<int16_t>(y);
  r->X2 = static_cast<int16_t>(x2);
  r->Y2 = static_cast<int16_t>(y2);
  r->LineColour = static_cast<uint8_t>(line);
  r->LineWidth = 1;
  return r;
}

// Both colours are page colour indexes. LineColour is expected on the lower and right edges,
// UpperLeftColour on the other two.
struct TBevelCase {
  const char* Name;
  int LineColour;
  int UpperLeftColour;
};

class ButtonBevelTest : public DrawTest, public ::testing::WithParamInterface<TBevelCase> {};

TEST_P(ButtonBevelTest, UpperAndLeftEdgesTakeTheContrastColour) {
  // Drawn from the lower-left corner: a raised button.
  TGraphRect& r = *Keep(MakeRect(20, 160, 160, 20, GetParam().LineColour));
  // Y grows downwards, so (20, 160) to (160, 20) runs from lower left to upper right. The probes
  // at 90 sit in the middle of each side, away from the corners where the two bevel colours meet.
  r.Button = true;
  r.LineWidth = 4;
  EXPECT_EQ(r.Bevel(), 3);
  r.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(20, 90), Colour(GetParam().UpperLeftColour)) << "left edge";
  EXPECT_EQ(Px(90, 20), Colour(GetParam().UpperLeftColour)) << "upper edge";
  EXPECT_EQ(Px(90, 160), Colour(GetParam().LineColour)) << "lower edge";
  EXPECT_EQ(Px(160, 90), Colour(GetParam().LineColour)) << "right edge";
  EXPECT_EQ(Px(90, 90), kWhite) << "unfilled inside";
}

// The last argument names each case after its Name field, so a failure shows that text instead of
// an index. The names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonBevelTest,
                         ::testing::Values(TBevelCase{"LightLineGetsBlack", 12, 1},
                                           TBevelCase{"DarkLineGetsWhite", 3, 15}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(DrawTest, PlainRectangleCoversBothClickedCorners) {
  TGraphRect& r = *Keep(MakeRect(20, 100, 80, 40, 4));
  // The corners span x 20..80 and y 40..100, so the last probe, (50, 70), is the exact centre and
  // shows that an unfilled rectangle leaves its inside alone.
  r.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(20, 100), Colour(4));  // lower-left corner, one row below the top
  EXPECT_EQ(Px(80, 41), Colour(4));
  EXPECT_EQ(Px(50, 70), kWhite);
}

TEST_F(DrawTest, FillInTheBackgroundColourIsAlwaysSolid) {
  TGraphRect& r = *Keep(MakeRect(20, 100, 100, 20, 1));
  r.Filled = true;
  r.FillColour = 4;
  r.Raster = 5;
  // The first argument replaces the line colour and the second the fill colour; kOwnColour keeps
  // the object's own. Here only the fill is forced to 0, although raster 5 and fill colour 4 are
  // still set.
  r.Draw(kOwnColour, 0);
  // Strictly inside: every pixel page colour 0, none of the pattern's.
  EXPECT_EQ(CountIn(30, 30, 90, 90, Colour(0)), 60 * 60);

  Image.fill(kWhite);
  // With its own colours the same raster must show both colours. The two counts adding up to 3600
  // proves that the pattern's gaps are painted in page colour 0 and no third colour appears.
  r.Draw(kOwnColour, kOwnColour);
  const int fill = CountIn(30, 30, 90, 90, Colour(4));
  const int back = CountIn(30, 30, 90, 90, Colour(0));
  EXPECT_GT(fill, 0);
  EXPECT_GT(back, 0);
  EXPECT_EQ(fill + back, 60 * 60);
}

TEST_F(DrawTest, AlternateRasterSwapsThePatternColoursOfRectanglesOnly) {
  // The same pattern fill with and without the SCREEN Raster bit 1: every
  // pixel that was the fill colour becomes page colour 0 and the other way.
  auto draw = [&](TGraphObject& o) {
    // Each call starts from white and returns a deep copy, so a later call cannot alter an earlier
    // result. The copied square, 30..89 both ways, lies strictly inside the rectangle 20..100 and
    // holds no edge pixels.
    Image.fill(kWhite);
    o.Draw(kOwnColour, kOwnColour);
    DrawContext.EndDraw();
    DrawContext.ReleaseTarget();
    return Image.copy(30, 30, 60, 60);
  };
  TGraphRect& r = *Keep(MakeRect(20, 100, 100, 20, 1));
  r.Filled = true;
  r.FillColour = 4;
  r.Raster = 5;
  const QImage normal = draw(r);
  Vakiot.RasterAlt = true;
  const QImage swapped = draw(r);
  int mismatches = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const QRgb a = normal.pixel(x, y) | 0xFF000000u, b = swapped.pixel(x, y) | 0xFF000000u;
      // A pixel that is neither colour 4 nor colour 0 also counts as a mismatch, so the check
      // rules out stray colours as well as unswapped ones.
      const bool complement = (a == Colour(4) && b == Colour(0)) || (a == Colour(0) && b == Colour(4));
      if (!complement) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);

  TGraphCircle c;  // not a rectangle: no swap
  c.X = 60;
  c.Y = 60;
  // The copied square fits inside the disc: its farthest corner, (30, 30), is about 42 pixels from
  // the centre (60, 60), below the radius of 50. Only the pattern is compared, never the outline.
  c.RadiusX = c.RadiusY = 50;
  c.Filled = true;
  c.FillColour = 4;
  c.Raster = 5;
  c.LineColour = 1;
  const QImage circleAlt = draw(c);
  Vakiot.RasterAlt = false;
  EXPECT_EQ(draw(c), circleAlt);
}

TEST_F(DrawTest, FilledPolylineIsThePolygonWithoutItsLastPoint) {
  TGraphPoly p;
  p.X = 20;
  p.Y = 20;
  // Count is one less than the number of points, so it is the index of the last one. Unfilled, the
  // segments 0-1, 1-2 and 2-3 are drawn; filled, only points 0, 1 and 2 form the shape.
  p.Count = 3;
  p.Points = {{20, 20}, {180, 20}, {180, 180}, {20, 180}};
  p.LineColour = 2;
  p.LineWidth = 1;
  p.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(100, 180), Colour(2)) << "unfilled: segment 2-3 drawn";
  EXPECT_EQ(Px(20, 100), kWhite) << "segment 3-0 is not part of the polyline";

  Image.fill(kWhite);
  p.Filled = true;
  p.FillColour = 5;
  p.Raster = 1;
  p.Draw(kOwnColour, kOwnColour);
  // The triangle's long side is the diagonal x = y from (20, 20) to (180, 180). (150, 60) lies
  // above it and is filled; (50, 150) lies below it and stays white.
  EXPECT_EQ(Px(150, 60), Colour(5)) << "inside the triangle 0-1-2";
  EXPECT_EQ(Px(50, 150), kWhite) << "outside the triangle";
  EXPECT_EQ(Px(100, 180), kWhite) << "no edge 2-3";
}

TEST_F(DrawTest, ArcRunsCounterClockwiseBetweenItsEnds) {
  TGraphArc a;
  a.X = 100;
  a.Y = 100;
  a.Radius = 50;
  a.StartAngle = 0;
  a.EndAngle = 90;
  a.LineColour = 4;
  a.LineWidth = 1;
  // Called once the radius and both angles are set, since it takes no arguments and can work only
  // from the fields, and before the arc is drawn.
  a.ComputeOffsets();
  a.Draw(kOwnColour, kOwnColour);
  // Near the ends and the middle of the upper-right quarter.
  EXPECT_GT(CountIn(145, 90, 152, 100, Colour(4)), 0) << "start at east";
  EXPECT_GT(CountIn(100, 48, 110, 55, Colour(4)), 0) << "end at north";
  // At 45 degrees the offset is 50 * 0.707, about 35, giving (135, 65), the middle of this box. An
  // arc running the other way from east to north would pass through the two quarters checked as
  // empty.
  EXPECT_GT(CountIn(130, 60, 140, 70, Colour(4)), 0) << "45 degrees";
  EXPECT_EQ(CountIn(55, 105, 100, 152, Colour(4)), 0) << "lower-left quarter stays empty";
  EXPECT_EQ(CountIn(52, 48, 95, 95, Colour(4)), 0) << "upper-left quarter stays empty";
}

// Shown is the page colour index expected on the edge for the given line colour and BlinkPhase.
struct TSelectCase {
  const char* Name;
  int LineColour;
  bool Phase;
  int Shown;
};

class SelectionFlashTest : public DrawTest, public ::testing::WithParamInterface<TSelectCase> {};

TEST_P(SelectionFlashTest, SelectedObjectAlternatesWithTheBackground) {
  TGraphRect& r = *Keep(MakeRect(20, 100, 100, 20, GetParam().LineColour));
  r.Selected = true;
  BlinkPhase = GetParam().Phase;
  r.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(20, 60), Colour(GetParam().Shown));
  // Redraw must be set in both phases, even when the object has just been shown in its own colour;
  // otherwise a pass over flagged objects would skip it and the flash would stop.
  EXPECT_TRUE(r.Redraw);
}

// In the on phase colour 4 gives way to background 0. An object whose own colour is already 0
// would not change, so it shows 1 instead and still flashes.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionFlashTest,
                         ::testing::Values(TSelectCase{"OwnColourOff", 4, false, 4},
                                           TSelectCase{"BackgroundOn", 4, true, 0},
                                           TSelectCase{"BlackWhenOwnIsBackground", 0, true, 1},
                                           TSelectCase{"BackgroundColourOff", 0, false, 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Redraw is the flag expected after one draw of an unselected rectangle, so blinking colours are
// the only thing that can set it.
struct TBlinkCase {
  const char* Name;
  int LineColour, FillColour;
  bool Filled;
  bool Redraw;
};

class BlinkRedrawTest : public DrawTest, public ::testing::WithParamInterface<TBlinkCase> {};

TEST_P(BlinkRedrawTest, BlinkingColoursKeepTheObjectRedrawing) {
  // Built-in blinking range 7..8.
  TGraphRect& r = *Keep(MakeRect(20, 100, 100, 20, GetParam().LineColour));
  r.Filled = GetParam().Filled;
  r.FillColour = static_cast<uint8_t>(GetParam().FillColour);
  r.Raster = 1;
  r.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(r.Redraw, GetParam().Redraw);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlinkRedrawTest,
                         ::testing::Values(TBlinkCase{"SteadyColours", 4, 5, true, false},
                                           TBlinkCase{"BlinkingLine", 7, 5, true, true},
                                           TBlinkCase{"BlinkingFill", 4, 8, true, true},
                                           TBlinkCase{"SteadyLineLastBlinkIsNotCarried", 9, 5, false, false}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(DrawTest, UpdatedBlinkColoursReachTheNextDraw) {
  TGraphRect& r = *Keep(MakeRect(20, 100, 100, 20, 7));
  Vakiot.FirstBl = 7;
  Vakiot.LastBl = 8;
  BlinkPhase = true;
  // Called after the phase is set, because the phase decides the outcome: colour 7 shows
  // BaseColours[7] while it is true and BlinkColours[7] while it is false.
  UpdateBlinkColours();
  r.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(20, 60), BaseColours[7] | 0xFF000000u);
  DrawContext.EndDraw();  // as after every list pass
  BlinkPhase = false;
  UpdateBlinkColours();
  r.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(20, 60), BlinkColours[7] | 0xFF000000u);
  // The base TearDown does not reset the colour tables, so the blinking entries are put back here.
  ResetColourAndFontTables();
}

TEST_F(DrawTest, FloodFillStopsAtTheLineColourAndItsRectangle) {
  TGraphRect& frame = *Keep(MakeRect(20, 120, 120, 20, 1));
  // The border must be on the image before the fill is drawn, because the flood stops at pixels of
  // the paint object's LineColour, here 1.
  frame.Draw(kOwnColour, kOwnColour);
  TGraphPaint paint;
  paint.X = 60;
  paint.Y = 60;
  paint.LineColour = 1;
  paint.FillColour = 10;
  paint.Raster = 1;
  paint.Filled = true;
  paint.FillRect = {0, 0, 80, 200};  // cuts the framed area at x = 80
  paint.Draw(kOwnColour, kOwnColour);
  // The frame encloses x 20..120, but FillRect ends at 80. The seed (60, 60) therefore fills up to
  // and including x = 80, and (90, 50) stays white although it is inside the frame.
  EXPECT_EQ(Px(50, 50), Colour(10));
  EXPECT_EQ(Px(80, 50), Colour(10)) << "right edge of the rectangle included";
  EXPECT_EQ(Px(90, 50), kWhite) << "beyond the rectangle";
  EXPECT_EQ(Px(150, 50), kWhite) << "beyond the border";

  // The frame is not drawn again, so only the seed test can keep the image empty: x = 150 lies
  // outside 0..80.
  Image.fill(kWhite);
  paint.X = 150;  // seed outside FillRect: nothing
  paint.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(CountIn(0, 0, 200, 200, Colour(10)), 0);
}

TEST_F(DrawTest, SelectedFillFlashesItsFillNotItsBorder) {
  TGraphRect& frame = *Keep(MakeRect(20, 120, 120, 20, 1));
  TGraphPaint paint;
  paint.X = 60;
  paint.Y = 60;
  paint.LineColour = 1;
  paint.FillColour = 10;
  paint.Raster = 1;
  paint.Filled = true;
  paint.FillRect = {0, 0, 200, 200};
  paint.Selected = true;
  BlinkPhase = true;
  // The frame is not selected, so it keeps colour 1 even in the on phase. The paint object's
  // LineColour must not flash either, as it is the colour the flood looks for.
  frame.Draw(kOwnColour, kOwnColour);
  paint.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(60, 60), Colour(0)) << "fill flashes to the background";
  EXPECT_EQ(Px(20, 60), Colour(1)) << "the border stays";
  EXPECT_TRUE(paint.Redraw);
  Image.fill(kWhite);
  BlinkPhase = false;
  paint.Selected = false;
  // Clearing the image also wiped the border, so the frame is drawn again before the fill that
  // depends on it.
  frame.Draw(kOwnColour, kOwnColour);
  paint.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(60, 60), Colour(10));
  EXPECT_FALSE(paint.Redraw);
}

TEST_F(DrawTest, GroupDrawsMembersAndRedrawsWhenOneBlinks) {
  TGraphGroup g;
  // release() gives up the unique_ptr's ownership, leaving the pointer with the member list.
  g.Members->Add(MakeRect(20, 60, 60, 20, 4).release());
  g.Draw(kOwnColour, kOwnColour);
  EXPECT_EQ(Px(20, 40), Colour(4));
  EXPECT_FALSE(g.Redraw);

  // Colour 8 is in the built-in blinking range, so one such member is enough to turn the group's
  // Redraw on.
  g.Members->Add(MakeRect(100, 160, 160, 100, 8).release());
  g.Draw(kOwnColour, kOwnColour);
  EXPECT_TRUE(g.Redraw);

  // With arguments, every member draws in them.
  Image.fill(kWhite);
  g.Draw(3, 3);
  EXPECT_EQ(Px(20, 40), Colour(3));
  EXPECT_EQ(Px(100, 130), Colour(3));
}

// A nested group starts the blink state afresh when it draws; the group
// around it still blinks for the member drawn before it.
TEST_F(DrawTest, GroupKeepsBlinkingWhenASteadyGroupFollowsItsBlinkingMember) {
  TGraphGroup outer;
  // The order matters: the blinking member comes first and the steady inner group last, so a group
  // that kept only the result of its last member would end up with Redraw false.
  outer.Members->Add(MakeRect(100, 160, 160, 100, 8).release());
  auto inner = std::make_unique<TGraphGroup>();
  inner->Members->Add(MakeRect(20, 60, 60, 20, 4).release());
  outer.Members->Add(inner.release());
  outer.Draw(kOwnColour, kOwnColour);
  EXPECT_TRUE(outer.Redraw);
  EXPECT_TRUE(SomethingBlinks);
}

TEST_F(DrawTest, DrawAllWithoutAllRedrawsOnlyFlaggedObjects) {
  TKovList list;
  list.Add(MakeRect(20, 60, 60, 20, 4).release());
  list.Add(MakeRect(100, 160, 160, 100, 4).release());
  // The full pass draws both rectangles and, their colours being steady, leaves neither flagged.
  // The image is then cleared, so whatever shows later comes from the second pass.
  list.DrawAll(kOwnColour, kOwnColour, true);
  Image.fill(kWhite);
  list[1]->Selected = true;
  // Only the second rectangle is selected, so only it returns, in its own colour 4 because
  // BlinkPhase is false. The pass must also leave the context unprepared, so that the next one
  // prepares afresh.
  list.DrawAll(kOwnColour, kOwnColour, false);
  EXPECT_EQ(Px(20, 40), kWhite);
  EXPECT_EQ(Px(100, 130), Colour(4));
  EXPECT_FALSE(DrawContext.Prepared);
}

TEST_F(DrawTest, TextDrawsInsideItsBounds) {
  TGraphText t;
  t.X = 20;
  t.Y = 100;
  t.Font = 9;
  t.Size = 3;
  t.LineColour = 1;
  t.Text = "HHH";
  t.Draw(kOwnColour, kOwnColour);
  TKovRect b;
  t.GetBounds(b);
  // The bounds take a character as two thirds of the size: the text starts
  // at the anchor and stands on the baseline.
  EXPECT_GT(CountIn(b.Left, b.Top, b.Right + 1, b.Bottom + 1, Colour(1)), 0);
  EXPECT_EQ(CountIn(0, 0, b.Left - 1, 200, Colour(1)), 0) << "nothing left of the anchor";
  EXPECT_EQ(CountIn(0, b.Bottom + 2, 200, 200, Colour(1)), 0) << "nothing below the baseline";
}

// Damaged pages draw without a crash: a page of every kind of object with a
// few bytes changed at random is read and drawn whole, pictures and symbols,
// on a window target scrolled a little (bounded rounds).
TEST_F(DrawTest, MutatedPagesDrawWithoutCrash) {
  const TBytes objects = TBytes()
                             .add(TBytes().u16(152).common(10, 150, 4, 6, 5).linepart(1, 3, true).u16(120).u16(60))
                             .add(TBytes().u16(151).common(100, 100, 3, 8, 9).linepart(0, 2).u16(40).u16(30))
                             .add(TBytes().u16(153).common(20, 20, 2, 5, 2).linepart(2, 1).u16(3).u16(90).u16(30).u16(60).u16(120).u16(10).u16(150))
                             .add(TBytes().u16(155).common(90, 90, 1, 255).linepart(3, 1).u16(30).u16(200).u16(50))
                             .add(TBytes().u16(150).common(100, 100, 3, 7, 3).u16(0).u16(0).u16(199).u16(199))
                             .add(TBytes().u16(154).common(30, 180, 1, 14).u8(9).u8(3).u8(1).str("Pumppu"))
                             .add(TBytes().u16(156).common(0, 0, 1, 255).str("G").u16(2)
                                      .add(TBytes().u16(152).common(5, 50, 12, 255).linepart(0, 1).u16(50).u16(5))
                                      .add(TBytes().u16(154).common(5, 60, 1, 255).u8(2).u8(10).u8(0).str("abc")))
                             .add(TBytes().u16(160).sympart(10, 1, 0x10, 11, 1, 12, 2)
                                      .add(TBytes().u16(151).common(150, 150, 2, 10).linepart(0, 1).u16(10).u16(10)))
                             .add(LiveSymbolRecords());
  // The count of 13 is the eight records built above plus the five live symbols. The two members
  // of the group and the picture inside record 160 are nested and not counted.
  const std::vector<uint8_t> page = PageHeader(13).add(objects).B;
  // One element more than MaxWord makes MaxWord itself a valid index. The vector is local, so
  // WordMem must be pointed back before it goes out of scope.
  std::vector<uint16_t> words(static_cast<size_t>(MaxWord) + 1, 0x5A5A);
  uint16_t* const savedWords = WordMem;
  WordMem = words.data();
  RegisterSymbolClasses();
  // A xorshift generator with a fixed start value, so every run makes the same changes and a
  // failing round can be repeated. The start value must not be zero, as the generator would then
  // return zero for ever.
  uint32_t rng = 0x1234567u;
  auto next = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
  };
  DrawContext.ScrollX = 7;
  DrawContext.ScrollY = 3;
  DrawContext.SetWindowTarget(&Image);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = page;
    const int changes = 1 + static_cast<int>(next() % 8);
    // Offsets start at 8 to keep the four 16-bit header fields intact, so the object count stays
    // right. The same byte can be picked twice, so a round may change fewer bytes than drawn.
    for (int c = 0; c < changes; ++c) bytes[8 + next() % (bytes.size() - 8)] = static_cast<uint8_t>(next());
    DrawContext.ZoomX = DrawContext.ZoomY = round % 5 == 0 ? 150 : 100;
    TKovList* list = nullptr;
    // Damaged records must still give Loaded, not an error. The list may come back empty, which is
    // why the first object is selected only after a check.
    ASSERT_EQ(LoadObjectBytes(true, bytes, list), TLoadResult::Loaded);
    ASSERT_NE(list, nullptr);
    BlinkPhase = round % 2 == 0;
    if (!list->Empty()) (*list)[0]->Selected = true;
    // Zoom and phase change from round to round, so the context is marked unprepared before
    // BeginDraw.
    DrawContext.Prepared = false;
    DrawContext.BeginDraw();
    list->DrawAll(kOwnColour, kOwnColour, true);
    DrawSymbolLayer(list);
    list->DrawAll(kOwnColour, kOwnColour, false);
    delete list;
  }
  // The base TearDown resets the zoom but not the scroll, so the scroll is cleared here and the
  // plain image target set again.
  DrawContext.ScrollX = DrawContext.ScrollY = 0;
  DrawContext.SetTarget(&Image);
  WordMem = savedWords;
}

}  // namespace
