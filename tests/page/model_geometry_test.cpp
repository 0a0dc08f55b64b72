// Geometry of the page objects without drawing: angles and arc end points,
// bounds (texts, groups, lists), moves in normal and area mode, the snap
// search and handle drags, and the bulk colour and font changes.
#include <gtest/gtest.h>

#include <climits>

#include "model_fixture.h"
#include "page/groups.h"
#include "page/kovlist.h"

namespace {

struct TAngleCase {
  const char* Name;
  int Dx, Dy, Angle;
};

class AngleOfTest : public ::testing::TestWithParam<TAngleCase> {};

// Dy counts upwards here. The other quadrants mirror the truncated first one: 44 for (10, 10)
// leads to 180 - 44 = 136, 180 + 44 = 224 and 360 - 44 = 316.
TEST_P(AngleOfTest, Degrees) {
  EXPECT_EQ(AngleOf(GetParam().Dx, GetParam().Dy), GetParam().Angle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AngleOfTest,
    ::testing::Values(TAngleCase{"StraightDown", 0, -5, 270}, TAngleCase{"StraightUp", 0, 5, 90},
                      TAngleCase{"ZeroOffsetCountsAsUp", 0, 0, 90}, TAngleCase{"Left", -3, 0, 180},
                      TAngleCase{"Right", 5, 0, 0},
                      TAngleCase{"DiagonalTruncatedBy5729", 10, 10, 44},  // atan 1 * 57.29 = 44.99
                      TAngleCase{"SecondQuadrant", -10, 10, 136}, TAngleCase{"ThirdQuadrant", -10, -10, 224},
                      TAngleCase{"FourthQuadrant", 10, -10, 316}, TAngleCase{"Steep", 1, 100, 89}),
    [](const auto& row) { return std::string(row.param.Name); });

// One row for the reverse direction, angle and radius to offset. Dy is in screen direction,
// growing downwards, so 90 degrees gives -50, the opposite sign from the AngleOf rows.
struct TOffsetCase {
  const char* Name;
  int Angle, Radius, Dx, Dy;
};

class ArcOffsetTest : public ::testing::TestWithParam<TOffsetCase> {};

// Offsets are rounded, not truncated: at 30 degrees and radius 100 the cosine gives 86.6, and 87
// is expected. At 45 degrees and radius 10 it gives 7.07, hence 7.
TEST_P(ArcOffsetTest, EndPointOffsets) {
  int32_t dx = 0, dy = 0;
  ArcOffset(GetParam().Angle, GetParam().Radius, dx, dy);
  EXPECT_EQ(dx, GetParam().Dx);
  EXPECT_EQ(dy, GetParam().Dy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArcOffsetTest,
    ::testing::Values(TOffsetCase{"East", 0, 50, 50, 0}, TOffsetCase{"NorthIsUp", 90, 50, 0, -50},
                      TOffsetCase{"West", 180, 50, -50, 0}, TOffsetCase{"South", 270, 50, 0, 50},
                      TOffsetCase{"Diagonal", 45, 10, 7, -7}, TOffsetCase{"Thirty", 30, 100, 87, -50}),
    [](const auto& row) { return std::string(row.param.Name); });

class GeometryTest : public ModelTest {};

// The anchor is the lower left corner of the text. The width is characters * height * 100 / 150:
// font 3 size 1 is 12 high, so three letters take 3 * 12 * 100 / 150 = 24.
TEST_F(GeometryTest, TextBounds) {
  TGraphText t;
  t.X = 100;
  t.Y = 200;
  t.Font = 3;
  t.Size = 1;
  t.Text = "abc";
  TKovRect r;
  t.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{100, 188, 124, 200}));
  // Turned, the box lies above and to the left of the anchor: the width of 24 now runs upwards
  // (200 - 24 = 176) and the height of 12 runs left (100 - 12 = 88).
  t.Rotated = 1;
  t.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{88, 176, 100, 200}));
  // A font above 10 is set to 0 in the object; size 0 counts as 1.
  t.Rotated = 0;
  t.Font = 12;
  t.Size = 0;
  t.GetBounds(r);
  EXPECT_EQ(t.Font, 0);
  EXPECT_EQ(r, (TKovRect{100, 193, 114, 200}));  // font 0 size 1 is 7; 21 * 100 / 150 = 14
  DrawContext.ZoomX = DrawContext.ZoomY = 200;
  t.Font = 3;
  t.Size = 1;
  t.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{100, 176, 148, 200}));
  // A size from a garbled settings file: the bounds saturate, nothing wraps.
  DrawContext.ZoomX = DrawContext.ZoomY = 100;
  // The same height in every slot makes the result independent of the size index. 255 letters then
  // need 255 * 100000000 * 100 / 150, about 17 thousand million, far beyond INT32_MAX, while the
  // top edge still fits.
  for (int32_t& v : FontTable[3].Size) v = 100000000;
  t.Text.assign(255, 'W');
  t.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{100, 200 - 100000000, INT32_MAX, 200}));
  t.Rotated = 1;
  t.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{100 - 100000000, INT32_MIN, 100, 200}));
  // A group around such a text: its widening and margin saturate too.
  TGraphGroup g;
  g.Members->Add(CopyObject(t));
  g.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{0, 0, 110, 210}));  // negative left and top made 0
  t.Rotated = 0;
  g.Members->Clear();
  g.Members->Add(CopyObject(t));
  // Upright again, the right edge is INT32_MAX already; adding the margin of 10 must leave it
  // there.
  g.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{0, 0, INT32_MAX, 210}));
}

// Returns a heap rectangle that the caller must put in a list or hold in a unique_ptr. The corners
// are stored as 16 bits, so values must fit that range, and they keep the order given.
TGraphRect* NewRect(int x, int y, int x2, int y2) {
  auto* r = new TGraphRect;
  r->X = static_cast<int16_t>(x);
  r->Y = static_cast<int16_t>(y);
  r->X2 = static_cast<int16_t>(x2);
  r->Y2 = static_cast<int16_t>(y2);
  return r;
}

TEST_F(GeometryTest, GroupAndListBounds) {
  TGraphGroup g;
  g.X = 10;
  g.Y = 5;
  g.Members->Add(NewRect(10, 5, 40, 15));
  // The rectangle goes in as a start value and comes out as the result. The member is 30 by 10,
  // and both sides are widened to 100 about the middle (25, 10); the group then adds 10 on each
  // side.
  TKovRect r{10, 5, 10, 5};
  GetListBounds(*g.Members, r);
  EXPECT_EQ(r, (TKovRect{0, 0, 75, 60}));  // (-25, -40, 75, 60) before the clamp
  g.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{0, 0, 85, 70}));

  TKovList odd;
  // The width of 31 lacks 69, and half of that truncates to 34: 100 - 34 = 66 and 131 + 34 = 165.
  odd.Add(NewRect(100, 300, 131, 400));
  TKovRect o{100, 300, 100, 300};
  GetListBounds(odd, o);
  EXPECT_EQ(o.Left, 66);
  EXPECT_EQ(o.Right, 165);  // width 99

  TKovList empty;
  TKovRect e{-5, -5, 3, 3};
  GetListBounds(empty, e);
  EXPECT_EQ(e, (TKovRect{-5, -5, 3, 3}));  // unchanged, not clamped

  // Without members the group falls back on its anchor with the margin of 10 around it; the
  // widening to 100 does not apply.
  TGraphGroup lone;
  lone.X = 50;
  lone.Y = 60;
  lone.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{40, 50, 60, 70}));
}

TEST_F(GeometryTest, BoundsOfShapes) {
  TGraphCircle c;
  c.X = 50;
  c.Y = 40;
  c.RadiusX = 10;
  c.RadiusY = 5;
  TKovRect r;
  c.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{40, 35, 60, 45}));
  std::unique_ptr<TGraphRect> rect(NewRect(10, 90, 5, 20));
  rect->GetBounds(r);
  EXPECT_EQ(r, (TKovRect{10, 90, 5, 20}));  // not normalised
  TGraphPoly p;
  p.X = 10;
  p.Y = 10;
  // Count is the number of points after the start, so Points holds Count + 1 entries with the
  // start at index 0. The negative left edge is kept, unlike in a group.
  p.Count = 2;
  p.Points = {{10, 10}, {-5, 30}, {40, 0}};
  p.GetBounds(r);
  EXPECT_EQ(r, (TKovRect{-5, 0, 40, 30}));
}

// --- Moves ----------------------------------------------------------------------

struct TRectMoveCase {
  const char* Name;
  bool AreaMode;
  TKovRect Before, After;
  // Return value expected from MoveRectBy: true as soon as some edge has moved, even if others
  // stayed.
  bool Moved;
};

class RectangleRuleTest : public ModelTest, public ::testing::WithParamInterface<TRectMoveCase> {};

TEST_P(RectangleRuleTest, EdgesInsideTheBoxMove) {
  ModelEdit.MoveInBoxOnly = GetParam().AreaMode;
  // Set for the normal mode row too: that row lies outside this box and still moves whole. In area
  // mode the edges are judged separately: of 150 to 250 the left edge goes to 155 and the right
  // edge stays.
  ModelEdit.SavedRect = {100, 100, 200, 200};
  TKovRect r = GetParam().Before;
  EXPECT_EQ(MoveRectBy(r, 5, 7), GetParam().Moved);
  EXPECT_EQ(r, GetParam().After);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectangleRuleTest,
    ::testing::Values(
        TRectMoveCase{"NormalMovesAll", false, {0, 0, 10, 10}, {5, 7, 15, 17}, true},
        TRectMoveCase{"AreaInsideMovesAll", true, {110, 120, 150, 160}, {115, 127, 155, 167}, true},
        TRectMoveCase{"AreaOutsideStays", true, {0, 0, 10, 10}, {0, 0, 10, 10}, false},
        TRectMoveCase{"AreaTouchingEdgeCounts", true, {50, 50, 100, 100}, {50, 50, 105, 107}, true},
        TRectMoveCase{"AreaCrossingStretches", true, {150, 150, 250, 250}, {155, 157, 250, 250}, true}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(GeometryTest, AreaModeMovesOnlyPointsInsideTheBox) {
  ModelEdit.MoveInBoxOnly = true;
  ModelEdit.SavedRect = {0, 0, 100, 100};
  TGraphPoly p;
  p.X = 10;
  p.Y = 10;
  p.Count = 3;
  p.Points = {{10, 10}, {50, 50}, {150, 50}, {150, 150}};
  p.MoveBy(3, 4);
  // X and Y repeat Points[0], so a move has to change both together.
  EXPECT_EQ(p.X, 13);
  EXPECT_EQ(p.Points, (std::vector<TKovPoint>{{13, 14}, {53, 54}, {150, 50}, {150, 150}}));

  // Corners are tested as points, not axis by axis: Y2 = 10 is within the box's height, but X2 =
  // 300 is outside, so neither of the two moves.
  std::unique_ptr<TGraphRect> r(NewRect(20, 90, 300, 10));
  r->MoveBy(3, 4);
  EXPECT_EQ(r->X, 23);
  EXPECT_EQ(r->Y, 94);
  EXPECT_EQ(r->X2, 300);  // the second corner lies outside
  EXPECT_EQ(r->Y2, 10);

  TGraphText t;  // anchor outside: stays
  t.X = 200;
  t.Y = 200;
  t.MoveBy(3, 4);
  EXPECT_EQ(t.X, 200);
}

TEST_F(GeometryTest, GroupMovesMembersAndFrame) {
  TGraphGroup g;
  g.X = 10;
  g.Y = 10;
  g.Members->Add(NewRect(10, 10, 200, 200));
  g.MoveBy(5, 5);
  EXPECT_EQ(g.X, 15);
  auto* r = dynamic_cast<TGraphRect*>((*g.Members)[0]);
  EXPECT_EQ(r->X2, 205);
  EXPECT_EQ(r->Y2, 205);
  // The frame is worked out again from the moved member, 15 to 205, with the margin of 10 on each
  // side.
  EXPECT_EQ(g.Frame, (TKovRect{5, 5, 215, 215}));
}

// --- Snap search and handle drags --------------------------------------------

TEST_F(GeometryTest, NearestPointTiesKeepTheFirstObject) {
  TKovList list;
  TGraphRect* a = NewRect(10, 10, 50, 50);
  // Both rectangles have a corner at (50, 50), equally far from (52, 49). The first one stays, so
  // a later object has to be strictly nearer to replace it.
  TGraphRect* b = NewRect(50, 50, 90, 90);
  list.Add(a);
  list.Add(b);
  int32_t x = -1, y = -1, best = -1;
  list.NearestPoint(x, y, best, 52, 49, true);
  EXPECT_EQ(ModelEdit.Nearest, a);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(best, 2);  // sqrt(5) rounded
}

TEST_F(GeometryTest, NearestPointInAGroupReportsTheGroup) {
  TKovList list;
  auto* g = new TGraphGroup;
  // The group's own anchor is far away; the corner (20, 20) of its member wins the search. The
  // coordinates are the member's, but the object reported is the group.
  g->X = 500;
  g->Y = 500;
  g->Members->Add(NewRect(10, 10, 20, 20));
  list.Add(NewRect(100, 100, 200, 200));
  list.Add(g);
  int32_t x, y, best;
  list.NearestPoint(x, y, best, 21, 21, true);
  EXPECT_EQ(ModelEdit.Nearest, g);
  EXPECT_EQ(x, 20);
}

TEST_F(GeometryTest, DraggingACircleCentreKeepsLeftAndTopPoints) {
  TGraphCircle c;
  c.X = 100;
  c.Y = 100;
  c.RadiusX = 20;
  c.RadiusY = 10;
  // The point to drag is found by its old coordinates. The centre goes to 110 while the left point
  // stays at 80, so RadiusX is 110 - 80 = 30; likewise RadiusY is 105 - 90 = 15.
  c.MovePoint(100, 100, 110, 105);
  EXPECT_EQ(c.X, 110);
  EXPECT_EQ(c.RadiusX, 30);       // left point stays at 80
  EXPECT_EQ(c.RadiusY, 15);       // top point stays at 90
  c.MovePoint(80, 105, 70, 105);  // the left point
  EXPECT_EQ(c.RadiusX, 40);
}

TEST_F(GeometryTest, DraggingAnArcEndRecomputesRadiusAndAngles) {
  TGraphArc a;
  a.X = 100;
  a.Y = 100;
  a.Radius = 50;
  a.StartAngle = 0;
  a.EndAngle = 90;
  a.ComputeOffsets();
  a.MovePoint(150, 100, 100, 40);  // start point to straight up, 60 away
  EXPECT_EQ(a.Radius, 60);
  EXPECT_EQ(a.StartAngle, 90);
  EXPECT_EQ(a.EndAngle, 90);
  EXPECT_EQ(a.StartDY, -60);
  // The end keeps its 90 degrees but follows the new radius, from -50 to -60.
  EXPECT_EQ(a.EndDY, -60);
}

TEST_F(GeometryTest, PolylineMovePointMovesEveryMatch) {
  TGraphPoly p;
  p.X = 10;
  p.Y = 10;
  p.Count = 2;
  // A closed polyline: start and last point coincide. Both have to move, or the drag would open
  // the figure.
  p.Points = {{10, 10}, {30, 30}, {10, 10}};
  p.MovePoint(10, 10, 0, 5);
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Points, (std::vector<TKovPoint>{{0, 5}, {30, 30}, {0, 5}}));
}

// --- Bulk changes ----------------------------------------------------------------

TEST_F(GeometryTest, ReplaceColoursMatchesTheUnchangedReference) {
  TKovList list;
  auto* r = NewRect(10, 10, 20, 20);
  r->LineColour = 4;
  r->FillColour = 4;
  list.Add(r);
  // The reference is a copy taken before the first rule; matches are looked up in it and results
  // go to list.
  std::unique_ptr<TKovList> ref = CopyList(list);
  // Rule 4 -> 5 then 5 -> 6: the second rule must not see the first's result.
  list.ReplaceColours(*ref, 4, 5);
  list.ReplaceColours(*ref, 5, 6);
  EXPECT_EQ(r->LineColour, 5);
  EXPECT_EQ(r->FillColour, 255);  // unfilled: written as 255, the reference holds 255
  EXPECT_EQ(ModelEdit.ChangeCount, 1);
}

TEST_F(GeometryTest, ReplaceColoursSkipsObjectsOutsideTheSearchBox) {
  TKovList list;
  list.Add(NewRect(10, 10, 20, 20));
  list.Add(NewRect(500, 500, 520, 520));
  for (TGraphObject* o : list) o->LineColour = 2;
  std::unique_ptr<TKovList> ref = CopyList(list);
  ModelEdit.SearchBoxOn = true;
  ModelEdit.ColoursInBoxOnly = true;
  ModelEdit.SearchRect = {0, 0, 100, 100};
  list.ReplaceColours(*ref, 2, 9);
  EXPECT_EQ(list[0]->LineColour, 9);
  EXPECT_EQ(list[1]->LineColour, 2);
}

TEST_F(GeometryTest, ReplaceColoursReachesTheFourStateColoursOfASymbol) {
  TGraphSym sym, ref;
  // The reference gets the same values as sym. Colour 3 sits in four of the fields with 1 and 2
  // between them, so the test shows that fields are judged separately and counted one by one.
  for (TGraphSym* p : {&sym, &ref}) {
    p->LineColour = 1;
    p->FillColour = 3;
    p->AlarmLineColour = 3;
    p->AlarmFillColour = 2;
    p->StopLineColour = 3;
    p->StopFillColour = 3;
  }
  sym.ReplaceColours(ref, 3, 9);
  EXPECT_EQ(sym.LineColour, 1);
  EXPECT_EQ(sym.FillColour, 9);
  EXPECT_EQ(sym.AlarmLineColour, 9);
  EXPECT_EQ(sym.AlarmFillColour, 2);
  EXPECT_EQ(sym.StopLineColour, 9);
  EXPECT_EQ(sym.StopFillColour, 9);
  EXPECT_EQ(ModelEdit.ChangeCount, 4);
}

struct TFontCase {
  const char* Name;
  // Step is added to Size and the sum held within 1 to 10: 2 - 5 = -3 becomes 1. The face changes
  // if the text has OldFont and NewFont is in range; 11 is refused.
  int Size, Font, Step, OldFont, NewFont;
  // WantCount is one for a size that really changed plus one for a changed face, so Both gives 2,
  // while 10 + 1 held at 10 gives 0.
  int WantSize, WantFont, WantCount;
};

class ChangeFontTest : public ModelTest, public ::testing::WithParamInterface<TFontCase> {};

TEST_P(ChangeFontTest, SizesAndFaces) {
  const TFontCase& c = GetParam();
  TGraphText t;
  t.Size = static_cast<uint8_t>(c.Size);
  t.Font = static_cast<uint8_t>(c.Font);
  t.ChangeFont(c.Step, c.OldFont, c.NewFont);
  EXPECT_EQ(t.Size, c.WantSize);
  EXPECT_EQ(t.Font, c.WantFont);
  EXPECT_EQ(ModelEdit.ChangeCount, c.WantCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeFontTest,
                         ::testing::Values(TFontCase{"StepUp", 3, 0, 2, 0, 0, 5, 0, 1},
                                           TFontCase{"ClampedAtTenNotCounted", 10, 0, 1, 0, 0, 10, 0, 0},
                                           TFontCase{"ClampedAtOne", 2, 0, -5, 0, 0, 1, 0, 1},
                                           TFontCase{"FaceChange", 3, 4, 0, 4, 9, 3, 9, 1},
                                           TFontCase{"OtherFaceLeft", 3, 5, 0, 4, 9, 3, 5, 0},
                                           TFontCase{"NewFaceOutOfRange", 3, 4, 0, 4, 11, 3, 4, 0},
                                           TFontCase{"Both", 3, 4, 1, 4, 2, 4, 2, 2}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(GeometryTest, ChangeFontLeavesTextsOutsideTheSearchBox) {
  TGraphText t;
  t.X = 300;
  t.Y = 300;
  t.Size = 3;
  ModelEdit.SearchBoxOn = true;
  ModelEdit.FontsInBoxOnly = true;
  ModelEdit.SearchRect = {0, 0, 100, 100};
  t.ChangeFont(1, 0, 0);
  EXPECT_EQ(t.Size, 3);
  // SearchBoxOn stays set; with FontsInBoxOnly off the box no longer holds the text back.
  ModelEdit.FontsInBoxOnly = false;
  t.ChangeFont(1, 0, 0);
  EXPECT_EQ(t.Size, 4);
}

}  // namespace
