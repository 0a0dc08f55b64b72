// The clipboard, the deletion lists and their file pair, group split, a
// SYM's picture replaced, and the component library's row layout.
#include <gtest/gtest.h>

#include <memory>

#include "editor/components.h"
#include "page/groups.h"
#include "page/pagefile.h"
#include "page/pagetext.h"
#include "page/symbols.h"
#include "tests/editor/pagebuild.h"
#include "tests/support/support.h"

namespace {

std::unique_ptr<TKovList> Build(const std::string& body) { return BuildList(body); }

// The rectangle is 20 x 20 with its anchor at x, y. The text ends in a newline, so calls can be
// joined into one page body; two spaces put in front make it a member of the object above it.
std::string Rect(int x, int y) {
  return "152 TGraphRect X=" + std::to_string(x) + " Y=" + std::to_string(y) +
         " LineColour=1 FillColour=none LineStyle=0 LineWidth=1 X2=" + std::to_string(x + 20) +
         " Y2=" + std::to_string(y + 20) + "\n";
}

const char* const kNum =
    "161 TSymNum Word=160 ParamLow=0x52 ParamHigh=0x02 RunMask=0xFFFF AlarmWord=0xFFFF X=10 Y=10 LineColour=1 "
    "FillColour=12 Font=2 Size=7\n";
// The indented circle is the SYM's one member. kSym followed by kNum therefore gives two objects,
// the SYM at index 0 and the NUM at index 1.
const char* const kSym =
    "160 TSymSym RunWord=103 RunMask=0x0004 AlarmWord=110 AlarmMask=0x0004 AlarmLineColour=1 AlarmFillColour=8 "
    "StopLineColour=1 StopFillColour=6\n"
    "  151 TGraphCircle X=290 Y=390 LineColour=1 FillColour=10 Raster=1 LineWidth=2 RadiusX=22 RadiusY=22\n";

// Kind is the object number that starts a line of page text (156 a group, 152 a rectangle); Tool
// is the editor's current mode or drawing tool. The symbol and the group are each tried in both
// modes, with opposite answers.
struct TPasteCase {
  const char* Name;
  int32_t Kind, Tool;
  bool Accepted;
};
void PrintTo(const TPasteCase& c, std::ostream* os) { *os << c.Name; }
class Paste : public ::testing::TestWithParam<TPasteCase> {};
TEST_P(Paste, BelongsToItsMode) { EXPECT_EQ(PasteAccepted(GetParam().Kind, GetParam().Tool), GetParam().Accepted); }
INSTANTIATE_TEST_SUITE_P(Cases, Paste,
                         ::testing::Values(TPasteCase{"SymbolInSymbolMode", kindSymNum, kToolSymbolMode, true},
                                           TPasteCase{"SymbolInTheBasePicture", kindSymNum, kToolSelect, false},
                                           TPasteCase{"GroupInSymbolMode", 156, kToolSymbolMode, false},
                                           TPasteCase{"GroupInTheBasePicture", 156, kToolSelect, true},
                                           TPasteCase{"RectangleWhileDrawing", 152, 52, false}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Clipboard, KeepsOneObjectAndGivesItAgain) {
  TEditorClipboard clip;
  EXPECT_TRUE(clip.Empty());
  EXPECT_EQ(clip.Read(), nullptr);
  auto list = Build(kNum);
  clip.Copy(*(*list)[0]);
  EXPECT_FALSE(clip.Empty());
  auto a = clip.Read();
  // A second Read still finds the object: reading does not use up the clipboard, so one copy can
  // be pasted repeatedly.
  auto b = clip.Read();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Kind, kindSymNum);
  EXPECT_EQ(dynamic_cast<TGraphSym&>(*b).Word, 160);
  // The desktop clipboard's bytes: one readable object or nothing changes.
  TEditorClipboard other;
  EXPECT_TRUE(other.SetBytes(clip.Bytes()));
  EXPECT_EQ(other.Bytes(), clip.Bytes());
  // Two bytes short, the object no longer reads whole and is refused. The last check shows that a
  // refusal leaves the earlier contents in place.
  std::vector<uint8_t> garbage = clip.Bytes();
  garbage.resize(garbage.size() - 2);
  EXPECT_FALSE(other.SetBytes(garbage));
  EXPECT_FALSE(other.SetBytes({1, 2, 3}));
  EXPECT_EQ(other.Bytes(), clip.Bytes());
}

TEST(Deletions, InTheBoxInReverseOrderAndRestored) {
  auto page = Build(Rect(10, 10) + Rect(100, 10) + Rect(200, 10) + Rect(110, 20) + Rect(400, 10));
  TKovList deleted;
  TBoxLimit box;
  box.On = true;
  box.Box = {90, 0, 150, 100};  // the anchors 100,10 and 110,20
  EXPECT_EQ(DeleteInto(*page, deleted, box), 2);
  ASSERT_EQ(deleted.Count(), 2);
  // The page is walked backwards, so index 3 (X 110) goes before index 1 (X 100), and taking one
  // out does not move those still to be visited.
  EXPECT_EQ(deleted[0]->X, 110);  // walked from the last object
  EXPECT_EQ(deleted[1]->X, 100);
  EXPECT_EQ(page->Count(), 3);
  EXPECT_EQ(RestoreAll(deleted, *page), 2);
  EXPECT_TRUE(deleted.Empty());
  // Restoring does not bring back the old order: the rectangle at X 100 was at index 1 and is now
  // last, at index 4.
  EXPECT_EQ((*page)[4]->X, 100);
}

TEST(Deletions, TheFilePairRoundTripsByteForByte) {
  kovtest::TTempDir dir;
  auto g = Build(Rect(10, 10) + Rect(50, 60));
  auto s = Build(kNum);
  const std::string file = dir / "Poistot.grf";
  ASSERT_TRUE(SaveDeletionFiles(file, *g, *s));
  EXPECT_EQ(SymbolTwinName(file), dir / "Poistot.SMB");
  // Comparing the bytes of a second save with the first catches a field lost in loading, which the
  // counts alone would miss.
  const std::string grf = dir.Read("Poistot.grf"), smb = dir.Read("Poistot.SMB");
  TKovList g2, s2;
  LoadDeletionFiles(file, g2, s2);
  EXPECT_EQ(g2.Count(), 2);
  EXPECT_EQ(s2.Count(), 1);
  ASSERT_TRUE(SaveDeletionFiles(dir / "again.grf", g2, s2));
  EXPECT_EQ(dir.Read("again.grf"), grf);
  EXPECT_EQ(dir.Read("again.SMB"), smb);
  // A missing pair empties the lists; a damaged one gives what it holds.
  LoadDeletionFiles(dir / "none.grf", g2, s2);
  // g2 held two objects and s2 one before this call, so loading replaces the contents of the lists
  // and does not add to them.
  EXPECT_TRUE(g2.Empty() && s2.Empty());
  dir.Write("cut.grf", grf.substr(0, grf.size() - 5));
  LoadDeletionFiles(dir / "cut.grf", g2, s2);
  // The cut falls in the second rectangle; the first one, read whole, is kept.
  EXPECT_EQ(g2.Count(), 1);
}

TEST(Groups, SplitPutsTheMembersBackAtTheirPlaces) {
  auto page = Build(Rect(5, 5) + "156 TGraphGroup X=330 Y=200\n  " + Rect(300, 180) + "  " + Rect(700, 400));
  ASSERT_EQ(page->Count(), 2);
  // Index 0 is a plain rectangle, so there is nothing to split and the call returns false.
  EXPECT_FALSE(SplitGroup(*page, 0, *page));
  ASSERT_TRUE(SplitGroup(*page, 1, *page));
  ASSERT_EQ(page->Count(), 3);
  // The members take over the group's index, 1, and the one after it. Their coordinates are page
  // coordinates already: the group's own 330, 200 is not added to them.
  EXPECT_EQ((*page)[1]->X, 300);
  EXPECT_EQ((*page)[2]->X, 700);
  EXPECT_EQ((*page)[2]->Y, 400);
}

TEST(ReplaceContents, ASymTakesThePictureAndKeepsItsWords) {
  auto page = Build(kSym);
  auto clip = Build(std::string(kSym) + kNum);
  auto& target = dynamic_cast<TSymSym&>(*(*page)[0]);
  auto& source = dynamic_cast<TSymSym&>(*(*clip)[0]);
  // The two SYMs come from the same text, so source and target are given different values here;
  // otherwise the checks below could not tell a copied field from a kept one.
  source.StopFillColour = 3;
  source.Members.Add((*clip).Extract(1));  // a second member in the new picture
  target.RunWord = 999;
  auto nums = Build(kNum);
  // A NUM has no picture to give, so it is refused as a source.
  EXPECT_FALSE(ReplaceSymPicture(target, *(*nums)[0]));
  ASSERT_TRUE(ReplaceSymPicture(target, source));
  EXPECT_EQ(target.Members.Count(), 2);
  // The member lists are exchanged: the target goes from 1 to 2 and the source from 2 to 1. A
  // caller must not expect the source to be unchanged afterwards.
  EXPECT_EQ(source.Members.Count(), 1);
  EXPECT_EQ(target.StopFillColour, 3);
  EXPECT_EQ(target.RunWord, 999);
}

// Groups of 300 x 120: rows at x 12, 314, 616, the fourth in a new row at
// y 162 (2 below the library's lowest edge, 160).
TEST(Library, RowLayoutAtItsEdge) {
  TKovList library;
  // Each step is the group's size plus a gap of 2: 12 + 300 + 2 = 314, 314 + 300 + 2 = 616, and
  // for the new row 40 + 120 + 2 = 162.
  const int expectX[] = {12, 314, 616, 12, 314};
  const int expectY[] = {40, 40, 40, 162, 162};
  for (int i = 0; i < 5; ++i) {
    // A member rectangle of 280 x 100 in a group: bounds grow by 10 all round.
    auto made = Build("156 TGraphGroup X=500 Y=500\n  152 TGraphRect X=500 Y=500 LineColour=1 FillColour=none "
                      "LineStyle=0 LineWidth=1 X2=780 Y2=600\n");
    std::unique_ptr<TGraphObject> group(made->Extract(0));
    TKovRect b;
    group->GetBounds(b);
    // The expected places hold only for this size: 280 + 2 * 10 = 300 wide and 100 + 2 * 10 = 120
    // high.
    ASSERT_EQ(b.Right - b.Left, 300);
    ASSERT_EQ(b.Bottom - b.Top, 120);
    // This only moves the group, judging by what the library already holds. The group has to be
    // added afterwards, or the next one would find the library empty and land at 12, 40 again.
    PlaceInLibrary(library, *group);
    group->GetBounds(b);
    EXPECT_EQ(b.Left, expectX[i]) << "group " << i + 1;
    EXPECT_EQ(b.Top, expectY[i]) << "group " << i + 1;
    // The list takes over the object; until release the unique_ptr frees it if an ASSERT leaves
    // the test early.
    library.Add(group.release());
  }
}

}  // namespace
