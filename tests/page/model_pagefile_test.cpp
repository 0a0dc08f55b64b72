// Page files and object records: files built byte by byte from the record
// layouts read and write back identically, zoom on reading, the header, and
// damaged files (every truncation, unknown tags, negative counts, hostile
// nesting) that must end the list without a crash.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "model_fixture.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/kovstream.h"
#include "page/pagefile.h"
#include "page/symbols.h"

namespace {

// Every static tag once, a group holding a rectangle and a group with a
// circle. Coordinates chosen so that zoom 150 gives exact halves too.
TBytes PaintRec() {
  // Layout: tag, common part, then the four edges of FillRect. The fill colour 5 makes the object
  // filled; 255 in that place, as in CircleRec, means unfilled.
  return TBytes().u16(150).common(30, 40, 1, 5, 2, 7).u16(10).u16(20).u16(100).u16(200);
}
TBytes CircleRec() {
  return TBytes().u16(151).common(100, 100, 3, 255).linepart(0, 2).u16(20).u16(10);
}
TBytes RectRec() {
  // The true sets the button bit, which shares its field with the line width.
  return TBytes().u16(152).common(10, 300, 4, 6, 5).linepart(1, 1, true).u16(200).u16(250);
}
TBytes PolyRec() {
  // The common part holds the start (50, 60). The count 3 covers the points after it, so the
  // reader ends up with four, and the last equals the start.
  return TBytes()
      .u16(153)
      .common(50, 60, 2, 255)
      .linepart(2, 1)
      .u16(3)
      .u16(70)
      .u16(80)
      .u16(90)
      .u16(60)
      .u16(50)
      .u16(60);
}
TBytes TextRec() {
  return TBytes().u16(154).common(100, 200, 1, 255).u8(3).u8(1).u8(0).str("abc");
}
TBytes ArcRec() {
  // Start angle, end angle, radius. The end point offsets are not stored; they are worked out on
  // reading.
  return TBytes().u16(155).common(300, 300, 5, 255).linepart(3, 1).u16(0).u16(90).u16(50);
}
TBytes GroupRec() {
  // After the name come the member count and the members as full records, tag included. The count
  // covers direct members alone: the outer group says 2 although three records lie within it.
  TBytes inner = TBytes().u16(156).common(20, 30, 0, 255).str("Sis\xE4").u16(1).add(CircleRec());
  return TBytes().u16(156).common(10, 5, 0, 255).str("Pumppu").u16(2).add(RectRec()).add(inner);
}

TBytes StaticPage() {
  // The 7 counts top-level records. Tests pick objects by this order, and WholeObjectsIn repeats
  // it, so a new record has to go into both.
  return PageHeader(7)
      .add(PaintRec())
      .add(CircleRec())
      .add(RectRec())
      .add(PolyRec())
      .add(TextRec())
      .add(ArcRec())
      .add(GroupRec());
}

std::vector<uint8_t> ReadBack(const std::vector<uint8_t>& bytes, int* count = nullptr) {
  TKovList* list = nullptr;
  // EXPECT and not ASSERT, since ASSERT needs a function returning void. If no list comes back,
  // the result is empty and count is left as it was.
  EXPECT_EQ(LoadObjectBytes(true, bytes, list), TLoadResult::Loaded);
  if (list == nullptr) return {};
  if (count != nullptr) *count = list->Count();
  std::vector<uint8_t> out = ObjectFileBytes(*list);
  delete list;
  return out;
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class PageFileTest : public ModelTest {
 protected:
  void SetUp() override {
    // The base goes first, so whatever it sets, EditorOpen ends up true.
    ModelTest::SetUp();
    ModelEdit.EditorOpen = true;  // groups keep their names, as in the editor
  }
};

TEST_F(PageFileTest, EveryStaticRecordReadsAndWritesBackByteForByte) {
  const TBytes page = StaticPage();
  int count = 0;
  EXPECT_EQ(ReadBack(page.B, &count), page.B);
  EXPECT_EQ(count, 7);
}

TEST_F(PageFileTest, SaveAndLoadThroughRealFiles) {
  TTempDir dir;
  const std::string in = dir.File("SIVU1.GRF"), out = dir.File("copy.grf");
  WriteFile(in, StaticPage().B);
  TKovList* list = nullptr;
  // The file on disk is SIVU1.GRF; the name asked for differs in case, so the loader has to find
  // it without regard to case.
  ASSERT_EQ(LoadObjectFile(true, dir.File("sivu1.grf"), list), TLoadResult::Loaded);  // any case
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(SaveObjectFile(out, list));
  std::vector<uint8_t> written;
  ASSERT_TRUE(ReadFileBytes(out, written));
  EXPECT_EQ(written, StaticPage().B);
  delete list;
}

TEST_F(PageFileTest, FieldsAsRead) {
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, StaticPage().B, list), TLoadResult::Loaded);
  // Owns the list from here on, so a failing ASSERT that leaves the test early does not leak it.
  std::unique_ptr<TKovList> owner(list);
  auto* paint = dynamic_cast<TGraphPaint*>((*list)[0]);
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->FillRect, (TKovRect{10, 20, 100, 200}));
  EXPECT_TRUE(paint->Filled);
  EXPECT_EQ(paint->Step, 7);
  auto* circle = dynamic_cast<TGraphCircle*>((*list)[1]);
  ASSERT_NE(circle, nullptr);
  EXPECT_FALSE(circle->Filled);
  EXPECT_EQ(circle->LineWidth, 2);
  auto* rect = dynamic_cast<TGraphRect*>((*list)[2]);
  ASSERT_NE(rect, nullptr);
  EXPECT_TRUE(rect->Button);
  EXPECT_EQ(rect->LineWidth, 1);  // the button bit is not part of the width
  auto* poly = dynamic_cast<TGraphPoly*>((*list)[3]);
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(poly->Points.size(), 4u);
  EXPECT_EQ(poly->Points[0], (TKovPoint{50, 60}));
  EXPECT_EQ(poly->Points[3], (TKovPoint{50, 60}));
  auto* arc = dynamic_cast<TGraphArc*>((*list)[5]);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->StartDX, 50);
  EXPECT_EQ(arc->StartDY, 0);
  EXPECT_EQ(arc->EndDX, 0);
  EXPECT_EQ(arc->EndDY, -50);  // 90 degrees points up
  auto* group = dynamic_cast<TGraphGroup*>((*list)[6]);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Name, "Pumppu");
  ASSERT_EQ(group->Members->Count(), 2);
  auto* inner = dynamic_cast<TGraphGroup*>((*group->Members)[1]);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Members->Count(), 1);
}

// The record does hold the name Pumppu; with EditorOpen false the object ends up with an empty
// one.
TEST_F(PageFileTest, OutsideTheEditorGroupNamesAreDropped) {
  ModelEdit.EditorOpen = false;
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, PageHeader(1).add(GroupRec()).B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  EXPECT_EQ(dynamic_cast<TGraphGroup*>((*list)[0])->Name, "");
}

TEST_F(PageFileTest, PolylineStartAbove10000IsShiftedOnlyForDrawing) {
  const TBytes page =
      PageHeader(1).add(TBytes().u16(153).common(10001, 50, 1, 255).linepart(0, 1).u16(1).u16(20).u16(30));
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, page.B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  auto* poly = dynamic_cast<TGraphPoly*>((*list)[0]);
  ASSERT_NE(poly, nullptr);
  // Points[0] is the start less 16384: 10001 - 16384 = -6383. X keeps the value from the file, and
  // the writer must take the start from there, or the bytes compared below would differ.
  EXPECT_EQ(poly->X, 10001);
  EXPECT_EQ(poly->Points[0], (TKovPoint{-6383, 50}));
  EXPECT_EQ(ObjectFileBytes(*list), page.B);
}

TEST_F(PageFileTest, LongestTextReadsBackWhole) {
  const std::string text(255, 'x');
  const TBytes page = PageHeader(1).add(TBytes().u16(154).common(1, 2, 1, 255).u8(0).u8(1).u8(0).str(text));
  EXPECT_EQ(ReadBack(page.B), page.B);
}

struct TConversionCase {
  const char* Name;
  // The setting and the command work separately: either one alone turns the conversion on, as the
  // first two rows show.
  bool ConvertTexts;
  TTextConversion Command;
  std::string In, Out;
};

class TextConversionTest : public PageFileTest, public ::testing::WithParamInterface<TConversionCase> {};

TEST_P(TextConversionTest, TextsReadWithTheDosLetters) {
  const TConversionCase& c = GetParam();
  // Both have to be set before the load, because the letters are converted while the record is
  // read, not when the text is shown.
  Vakiot.ConvertTexts = c.ConvertTexts;
  PageTextConversion = c.Command;
  TKovList* list = nullptr;
  const TBytes page = PageHeader(1).add(TBytes().u16(154).common(1, 2, 1, 255).u8(0).u8(1).u8(0).str(c.In));
  ASSERT_EQ(LoadObjectBytes(true, page.B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  EXPECT_EQ(dynamic_cast<TGraphText*>((*list)[0])->Text, c.Out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextConversionTest,
    ::testing::Values(
        TConversionCase{"DosCodesBecomeWindowsLetters", true, TTextConversion::None,
                        "\xF8\x84\x94\x8F\x86\x8E\x99\xF1 A", "\xB0\xE4\xF6\xC5\xE5\xC4\xD6\xB1 A"},
        TConversionCase{"EditorDosToWinCommand", false, TTextConversion::DosToWin, "\x84", "\xE4"},
        TConversionCase{"NoConversionWhenOff", false, TTextConversion::None, "\x84\xE4", "\x84\xE4"},
        TConversionCase{"EditorWinToDosCommand", false, TTextConversion::WinToDos, "\xE4\xF6", "\x84\x94"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Header hint: 50, raised by 20 until it is at least count + 8.
struct THintCase {
  const char* Name;
  int Count;
  // 63 objects need 63 + 8 = 71, so 50 goes to 70 and on to 90; 42 need exactly 50 and stay there.
  int Hint;
};

class CapacityHintTest : public ::testing::TestWithParam<THintCase> {};

TEST_P(CapacityHintTest, HintFollowsCount) {
  TKovList list;
  for (int i = 0; i < GetParam().Count; ++i) list.Add(new TGraphObject);
  const std::vector<uint8_t> bytes = ObjectFileBytes(list);
  // The header is four 16-bit words, low byte first; the length is checked before they are
  // indexed.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 50);
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), GetParam().Count);
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), GetParam().Hint);
  EXPECT_EQ(bytes[6] | (bytes[7] << 8), 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, CapacityHintTest,
                         ::testing::Values(THintCase{"Empty", 0, 50}, THintCase{"FortyTwo", 42, 50},
                                           THintCase{"FortyThree", 43, 70}, THintCase{"SixtyThree", 63, 90}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(PageFileTest, EmptyListWritesEightBytes) {
  TTempDir dir;
  TKovList list;
  ASSERT_TRUE(SaveObjectFile(dir.File("empty.grf"), &list));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(dir.File("empty.grf"), bytes));
  EXPECT_EQ(bytes, PageHeader(0).B);
}

TEST_F(PageFileTest, SaveReportsAFailedWriteAndKeepsTheOldFile) {
  TTempDir dir;
  TKovList list;
  list.Add(new TGraphCircle);
  EXPECT_FALSE(SaveObjectFile(dir.File("no/such/dir/SIVU1.GRF"), &list));
  EXPECT_TRUE(SaveObjectFile(dir.File("SIVU1.GRF"), nullptr)) << "an absent list writes nothing";
  EXPECT_FALSE(std::filesystem::exists(dir.File("SIVU1.GRF")));
  // Written over an existing file, the page is replaced whole.
  WriteFile(dir.File("SIVU1.GRF"), StaticPage().B);
  // The old page is longer than the new one, so a tail left from it would show in the comparison.
  ASSERT_TRUE(SaveObjectFile(dir.File("SIVU1.GRF"), &list));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileBytes(dir.File("SIVU1.GRF"), bytes));
  EXPECT_EQ(bytes, ObjectFileBytes(list));
  // The directory must hold SIVU1.GRF and nothing else after the saves above.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
      1)
      << "no temporary left behind";
}

TEST_F(PageFileTest, ZoomOnReadScalesPositionsWidthsRadiiAndTextSizes) {
  // Zoom is applied while the records are read, so it has to be set before the load.
  DrawContext.ZoomX = DrawContext.ZoomY = 150;
  // Expected record by record; 7.5 and 1.5 round away from zero; font 3
  // size 1 (12) zoomed is 18, nearest table size 21 (index 4; 15 and 21 tie).
  const TBytes paint = TBytes().u16(150).common(45, 60, 1, 5, 2, 7).u16(15).u16(30).u16(150).u16(300);
  const TBytes circle = TBytes().u16(151).common(150, 150, 3, 255).linepart(0, 3).u16(30).u16(15);
  const TBytes rect = TBytes().u16(152).common(15, 450, 4, 6, 5).linepart(1, 2, true).u16(300).u16(375);
  const TBytes poly = TBytes()
                          .u16(153)
                          .common(75, 90, 2, 255)
                          .linepart(2, 2)
                          .u16(3)
                          .u16(105)
                          .u16(120)
                          .u16(135)
                          .u16(90)
                          .u16(75)
                          .u16(90);
  const TBytes text = TBytes().u16(154).common(150, 300, 1, 255).u8(3).u8(4).u8(0).str("abc");
  // The angles stay at 0 and 90; position, width and radius are scaled.
  const TBytes arc = TBytes().u16(155).common(450, 450, 5, 255).linepart(3, 2).u16(0).u16(90).u16(75);
  const TBytes inner = TBytes().u16(156).common(30, 45, 0, 255).str("Sis\xE4").u16(1).add(circle);
  // 5 * 1.5 = 7.5 gives the 8. Zoom reaches members at both depths just once, so the records built
  // above can be reused inside the groups.
  const TBytes group = TBytes().u16(156).common(15, 8, 0, 255).str("Pumppu").u16(2).add(rect).add(inner);
  const TBytes expected =
      PageHeader(7).add(paint).add(circle).add(rect).add(poly).add(text).add(arc).add(group);

  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, StaticPage().B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  // The stored text size is re-mapped when written at a zoom other than 100;
  // write at 150 as the display holds it.
  EXPECT_EQ(ObjectFileBytes(*list), expected.B);
}

TEST_F(PageFileTest, ZoomedRectangleWithNegativeCornerBecomesEmpty) {
  // The origin is subtracted on reading: the anchor goes from 60 to 10, but the left edge from 10
  // to -40. The rectangle is then made empty as a whole, and the object itself stays in the list.
  DrawContext.OriginX = 50;  // an exported area starting right of the fill
  const TBytes page =
      PageHeader(1).add(TBytes().u16(150).common(60, 40, 1, 5).u16(10).u16(20).u16(100).u16(200));
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, page.B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(dynamic_cast<TGraphPaint*>((*list)[0])->FillRect, TKovRect{});
  EXPECT_EQ((*list)[0]->X, 10);
}

// --- Damaged files ---------------------------------------------------------

// Number of whole top-level objects in the first n bytes of StaticPage.
int WholeObjectsIn(size_t n) {
  // Has to list the records in the order of StaticPage. The sum starts behind the 8 header bytes,
  // and a record that ends exactly at n counts as whole.
  const std::vector<TBytes> recs = {PaintRec(), CircleRec(), RectRec(), PolyRec(),
                                    TextRec(),  ArcRec(),    GroupRec()};
  size_t end = 8;
  int whole = 0;
  for (const TBytes& r : recs) {
    end += r.B.size();
    if (end > n) break;
    ++whole;
  }
  return whole;
}

TEST_F(PageFileTest, EveryTruncationEndsTheListCleanly) {
  const std::vector<uint8_t> full = StaticPage().B;
  // Runs through the lengths below the full one, so cuts fall inside each record and also exactly
  // between two of them.
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    TKovList* list = nullptr;
    const TLoadResult r = LoadObjectBytes(true, cut, list);
    std::unique_ptr<TKovList> owner(list);
    // Less than the 8 header bytes is no page file and gives no list; from 8 bytes on the load
    // succeeds, if need be with an empty list.
    if (n < 8) {
      EXPECT_EQ(r, TLoadResult::NotPageFile);
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_EQ(r, TLoadResult::Loaded);
    ASSERT_NE(list, nullptr);
    // A cut group keeps the members read before the cut; every other cut
    // record is left out.
    const int whole = WholeObjectsIn(n);
    EXPECT_GE(list->Count(), whole);
    EXPECT_LE(list->Count(), whole + 1);
    // The extra object has to be the cut group, at index whole, right behind the complete records.
    if (list->Count() == whole + 1) {
      EXPECT_EQ((*list)[whole]->Kind, kindGroup);
    }
  }
}

TEST_F(PageFileTest, CountLargerThanTheRecordsYieldsTheRecordsPresent) {
  // ReadBack also demands Loaded, so a count that is too high is no error. The bytes are not
  // compared, as the rewritten header says 2.
  const TBytes page = PageHeader(40).add(CircleRec()).add(RectRec());
  int count = 0;
  ReadBack(page.B, &count);
  EXPECT_EQ(count, 2);
}

struct TUnknownTagCase {
  const char* Name;
  int Tag;
};

class UnknownTagTest : public PageFileTest, public ::testing::WithParamInterface<TUnknownTagCase> {};

TEST_P(UnknownTagTest, EndsTheListKeepingTheObjectsBefore) {
  // The length of an unknown record cannot be known, so reading cannot go on behind it: the
  // rectangle after it is lost although it is intact.
  const TBytes page = PageHeader(3).add(CircleRec()).add(TBytes().u16(GetParam().Tag).u16(0)).add(RectRec());
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, page.B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ((*list)[0]->Kind, kindCircle);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnknownTagTest,
                         ::testing::Values(TUnknownTagCase{"Zero", 0}, TUnknownTagCase{"Below", 149},
                                           TUnknownTagCase{"Unassigned157", 157},
                                           TUnknownTagCase{"Unassigned159", 159},
                                           TUnknownTagCase{"Above", 166}, TUnknownTagCase{"High", 0xFFFF}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(PageFileTest, UnknownTagInsideAGroupEndsItsMembers) {
  // The group claims 3 members. The unassigned tag 158 ends them after the circle, and the group
  // is kept with the one it has.
  const TBytes group = TBytes()
                           .u16(156)
                           .common(0, 0, 0, 255)
                           .str("g")
                           .u16(3)
                           .add(CircleRec())
                           .add(TBytes().u16(158))
                           .add(RectRec());
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, PageHeader(1).add(group).B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(dynamic_cast<TGraphGroup*>((*list)[0])->Members->Count(), 1);
}

TEST_F(PageFileTest, NegativePolylineCountIsABadRecord) {
  // 0xFFFF is read as a signed 16-bit value, -1. The polyline is left out and the circle before it
  // stays.
  const TBytes page =
      PageHeader(2).add(CircleRec()).add(TBytes().u16(153).common(0, 0, 1, 255).linepart(0, 1).u16(0xFFFF));
  int count = 0;
  ReadBack(page.B, &count);
  EXPECT_EQ(count, 1);
}

TEST_F(PageFileTest, NegativeHeaderCountIsAnErrorTheCallerSees) {
  // 0x8000 is -32768 as a signed 16-bit number. A fresh list stays null on this error, and an
  // existing one keeps its pointer and its content.
  const TBytes page = PageHeader(0x8000).add(CircleRec());
  TKovList* fresh = nullptr;
  EXPECT_EQ(LoadObjectBytes(true, page.B, fresh), TLoadResult::BadCount);
  EXPECT_EQ(fresh, nullptr);

  auto* existing = new TKovList;
  existing->Add(new TGraphCircle);
  TKovList* list = existing;
  EXPECT_EQ(LoadObjectBytes(false, page.B, list), TLoadResult::BadCount);
  EXPECT_EQ(list, existing);
  EXPECT_EQ(list->Count(), 1);
  delete list;
}

TEST_F(PageFileTest, DeepNestingIsCutWithoutExhaustingTheStack) {
  // 5000 groups each holding the next: far deeper than any page needs.
  const int depth = 5000;
  TBytes page = PageHeader(1);
  // Each group has one member, the next record, so the file is a single chain with the circle at
  // its end.
  for (int i = 0; i < depth; ++i) page.u16(156).common(0, 0, 0, 255).str("").u16(1);
  page.add(CircleRec());
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, page.B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  int levels = 0;
  TKovList* cur = list;
  while (cur->Count() == 1 && levels <= depth) {
    auto* g = dynamic_cast<TGraphGroup*>((*cur)[0]);
    if (g == nullptr) break;
    cur = g->Members.get();
    ++levels;
  }
  EXPECT_EQ(levels, kMaxNesting);
  // The deepest group kept has lost its member: the reader cuts below it and does not drop the
  // chain above.
  EXPECT_EQ(cur->Count(), 0);
}

TEST_F(PageFileTest, HostileMemberCountsDoNotReserveMemory) {
  // Thousands of groups each claiming 65535 members but holding none.
  TBytes page = PageHeader(30000);
  // The 157 is read as the first member's tag and used up with that, so the next group's tag
  // follows directly.
  for (int i = 0; i < 30000; ++i) page.u16(156).common(0, 0, 0, 255).str("").u16(0xFFFF).u16(157);
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, page.B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  // Each group's members end at the unknown tag; the page goes on with the
  // next group.
  EXPECT_EQ(list->Count(), 30000);
}

// --- LoadObjectFile's list handling ---------------------------------------

TEST_F(PageFileTest, MissingFileGivesAnEmptyListWhenAFreshOneIsWanted) {
  TTempDir dir;
  TKovList* list = nullptr;
  // Missing still gives a list, empty but not null, unlike NotPageFile and BadCount.
  EXPECT_EQ(LoadObjectFile(true, dir.File("SIVU7.GRF"), list), TLoadResult::Missing);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 0);
  delete list;
}

TEST_F(PageFileTest, NotAPageFileLeavesNoListOrTheOldOne) {
  TTempDir dir;
  // The first header word is 51 instead of 50; the rest is well formed, so that word alone makes
  // the file no page.
  WriteFile(dir.File("bad.grf"), TBytes().u16(51).u16(1).u16(50).u16(20).add(CircleRec()).B);
  // With true the load takes over the list passed in: the pointer is null afterwards and the test
  // has nothing to delete. With false the old list stays with the caller.
  TKovList* list = new TKovList;
  list->Add(new TGraphRect);
  EXPECT_EQ(LoadObjectFile(true, dir.File("bad.grf"), list), TLoadResult::NotPageFile);
  EXPECT_EQ(list, nullptr);

  auto* existing = new TKovList;
  existing->Add(new TGraphRect);
  list = existing;
  EXPECT_EQ(LoadObjectFile(false, dir.File("bad.grf"), list), TLoadResult::NotPageFile);
  EXPECT_EQ(list, existing);
  EXPECT_EQ(list->Count(), 1);
  delete list;
}

TEST_F(PageFileTest, AFifoOrDirectoryUnderThePageNameIsAnEmptyPage) {
  TTempDir dir;
  // Nothing writes to this FIFO, so an ordinary open for reading would wait without end.
  ASSERT_EQ(mkfifo(dir.File("SIVU1.GRF").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("SIVU2.GRF"));
  for (const char* name : {"SIVU1.GRF", "SIVU2.GRF"}) {
    TKovList* list = nullptr;
    EXPECT_EQ(LoadObjectFile(true, dir.File(name), list), TLoadResult::Missing) << name;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0);
    delete list;
  }
}

// A damaged file system may report a page of gigabytes (a sparse file here):
// the page is read as far as a page can go, not into memory whole.
TEST_F(PageFileTest, AHugeFileIsReadOnlyAsFarAsAPageCanGo) {
  TTempDir dir;
  const std::string path = dir.File("SIVU1.GRF");
  {
    std::ofstream out(path, std::ios::binary);
    // The header promises 3 objects but one follows, so the reader goes on into the zeros, and tag
    // 0 ends the list.
    const TBytes page = PageHeader(3).add(RectRec());
    out.write(reinterpret_cast<const char*>(page.B.data()), static_cast<std::streamsize>(page.B.size()));
  }
  // Extends the file to 2 GiB without writing data. The off_t keeps the shift out of int, where 2
  // << 30 would overflow.
  ASSERT_EQ(truncate(path.c_str(), off_t{2} << 30), 0);
  rusage before{}, after{};
  // ru_maxrss is the peak of the process so far, in kB on Linux, so the difference shows how far
  // the load raised that peak. The limit is 256 MiB, well below the file's size.
  getrusage(RUSAGE_SELF, &before);
  TKovList* list = nullptr;
  EXPECT_EQ(LoadObjectFile(true, path, list), TLoadResult::Loaded);
  getrusage(RUSAGE_SELF, &after);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 1);  // the zeros behind the rectangle are no object
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "kB more at the peak";
  delete list;
}

TEST_F(PageFileTest, AppendAddsBehindTheExistingObjects) {
  TTempDir dir;
  WriteFile(dir.File("a.grf"), PageHeader(1).add(CircleRec()).B);
  WriteFile(dir.File("b.grf"), PageHeader(1).add(RectRec()).B);
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectFile(true, dir.File("a.grf"), list), TLoadResult::Loaded);
  ASSERT_EQ(LoadObjectFile(false, dir.File("b.grf"), list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ((*list)[0]->Kind, kindCircle);
  EXPECT_EQ((*list)[1]->Kind, kindRect);
}

// The symbol readers see LoadingSymList() only while SymList loads.
bool SeenLoading = false;
class TProbe : public TGraphSym {
 public:
  // Notes what LoadingSymList says during the read and offers the object for clicks without a
  // condition of its own; whether it is taken is decided in RegisterClickable. ReadSymPart then
  // has to read the record's fields, and its result is passed on.
  bool CreateFromStream(TKovStream& s) override {
    SeenLoading = LoadingSymList();
    RegisterClickable(this);
    return ReadSymPart(s);
  }
};

TEST_F(PageFileTest, ClickableRegistrationOnlyWhileSymListLoads) {
  // The factory table is shared by the tests, so the old entry is kept and put back at the end.
  const TObjectFactory saved = ObjectFactory(kindSymNum);
  ASSERT_TRUE(RegisterObjectClass(kindSymNum, [] { return static_cast<TGraphObject*>(new TProbe); }));
  const TBytes page = PageHeader(1).add(TBytes().u16(161).sympart(100, 0x50, 0x83));
  TTempDir dir;
  WriteFile(dir.File("SIVU1.SMB"), page.B);

  TKovList* other = nullptr;
  ASSERT_EQ(LoadObjectFile(true, dir.File("SIVU1.SMB"), other), TLoadResult::Loaded);
  EXPECT_FALSE(SeenLoading);
  EXPECT_TRUE(ClickableList.empty());
  delete other;

  // Same file as before; the one difference is that the target is SymList itself, and that turns
  // registration on.
  ASSERT_EQ(LoadObjectFile(true, dir.File("SIVU1.SMB"), SymList), TLoadResult::Loaded);
  EXPECT_TRUE(SeenLoading);
  ASSERT_EQ(ClickableList.size(), 1u);
  // The clickable list points at the object in SymList and holds no copy, so its entry is good for
  // as long as that object lives.
  EXPECT_EQ(ClickableList[0], (*SymList)[0]);
  EXPECT_FALSE(LoadingSymList());
  RegisterObjectClass(kindSymNum, saved);
}

TEST_F(PageFileTest, UnregisteredSymbolTagEndsTheList) {
  const TObjectFactory saved = ObjectFactory(kindSymBar);
  // A null factory makes the tag unknown to the reader, which then ends the list as for an
  // unassigned number.
  RegisterObjectClass(kindSymBar, nullptr);
  const TBytes page = PageHeader(2).add(CircleRec()).add(TBytes().u16(163).sympart(1, 0, 0));
  int count = 0;
  ReadBack(page.B, &count);
  EXPECT_EQ(count, 1);
  RegisterObjectClass(kindSymBar, saved);
}

// --- Deep copies --------------------------------------------------------------

TEST_F(PageFileTest, DeepCopiesAreIndependentAndEqual) {
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, StaticPage().B, list), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(list);
  // Index 6 is the outer group, the one top-level object with members, so the copy has to go down
  // two levels.
  std::unique_ptr<TGraphObject> copy(CopyObject(*(*list)[6]));
  ASSERT_NE(copy, nullptr);
  copy->MoveBy(5, 5);
  TKovStream a, b;
  WriteObject(*(*list)[6], a);
  WriteObject(*copy, b);
  EXPECT_NE(a.Data(), b.Data());
  // Taken after the first copy was moved: bytes equal to the original page show that the move
  // reached no member of the original.
  std::unique_ptr<TKovList> whole = CopyList(*list);
  EXPECT_EQ(ObjectFileBytes(*whole), StaticPage().B);
}

TEST_F(PageFileTest, EmptyGroupIsWrittenWithZeroMembersAndReadsBack) {
  TKovList list;
  auto* g = new TGraphGroup;
  list.Add(g);
  const std::vector<uint8_t> bytes = ObjectFileBytes(list);
  TKovList* back = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, bytes, back), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owner(back);
  ASSERT_EQ(back->Count(), 1);
  auto* g2 = dynamic_cast<TGraphGroup*>((*back)[0]);
  ASSERT_NE(g2, nullptr);
  // The name a new group gets by itself. It survives the reading because the fixture has
  // EditorOpen set.
  EXPECT_EQ(g2->Name, "Nimet\xF6n");
  EXPECT_EQ(g2->Members->Count(), 0);
}

}  // namespace

// --- Live symbol records through the symbol classes ----------------------------

namespace {

TEST_F(PageFileTest, SymbolLayerReadsAndWritesBackByteForByte) {
  // Has to come before the load, since a symbol tag without a factory ends the list.
  RegisterSymbolClasses();
  const TBytes rect = TBytes().u16(152).common(10, 20, 4, 6, 5).linepart(1, 1).u16(30).u16(5);
  // Its anchor and line colour differ from the rectangle's, so the checks at the end tell which
  // member the symbol took them from.
  const TBytes circle = TBytes().u16(151).common(20, 12, 3, 255).linepart(0, 1).u16(4).u16(4);
  const TBytes group = TBytes().u16(156).common(10, 5, 0, 255).str("Pumppu").u16(1).add(circle);
  const TBytes page =
      PageHeader(6)
          .add(TBytes().u16(160).sympart(100, 3, 0x20, 101, 1, 102, 2).add(rect).add(circle).add(group))
          .add(LiveSymbolRecords());
  TTempDir dir;
  WriteFile(dir.File("SIVU1.SMB"), page.B);
  ASSERT_EQ(LoadObjectFile(true, dir.File("SIVU1.SMB"), SymList), TLoadResult::Loaded);
  ASSERT_NE(SymList, nullptr);
  EXPECT_EQ(SymList->Count(), 6);
  EXPECT_EQ(ObjectFileBytes(*SymList), page.B);
  // NUM and TXT with the change permission and the SET area register while
  // the symbol layer loads; the SET with the click block goes to its own list.
  EXPECT_EQ(ClickableList.size(), 2u);
  EXPECT_EQ(ClickBlockList.size(), 1u);
  // A SYM takes its anchor and colours from its first member.
  EXPECT_EQ((*SymList)[0]->X, 10);
  EXPECT_EQ((*SymList)[0]->Y, 20);
  EXPECT_EQ((*SymList)[0]->LineColour, 4);
}

}  // namespace
