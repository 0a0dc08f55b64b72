// The symbol box's entry rules, the synchronous call on its own, and the
// page save with its keep-aside copies.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "editor/construct.h"
#include "editor/savepage.h"
#include "editor/symboxrules.h"
#include "editor/synccall.h"
#include "foundation/settings.h"
#include "page/editorstate.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/primitives.h"
#include "tests/support/support.h"

namespace {

// Checks the symbol box's entry rules by feeding keys and strings to plain functions, with no
// drawing thread running. The synchronous call is tested with a worker of its own, whose calls the
// test's thread drains. The page save tests fill the global lists, write into a temporary
// directory and read the files back. EditorState and the page lists are global, so the tests that
// use them reset them before and after.
struct TBitKeyCase {
  const char* Name;
  const char* Mode;
  const char* Keys;
  const char* Result;
};

TEST(SymBoxRulesTest, BitFieldEntry) {
  const TBitKeyCase cases[] = {
      {"single bit keeps one digit", ".", "12", "2"},    {"mask appends digits", ".#", "12", "12"},
      {"single bit takes a hex letter", ".", "1A", "A"}, {"mask refuses letters", ".#", "1A", "1"},
      {"mask clears a letter first", ".#", "", ""},      {"Y and N in single bit", ".", "yn", "N"},
  };
  // Each key acts on the text the earlier keys left. In mode "." the text holds one character, so
  // "12" gives "1" and then "2"; in mode ".#" it grows to "12".
  for (const auto& c : cases) {
    std::string text;
    for (const char* k = c.Keys; *k; ++k) BitFieldKey(text, c.Mode, *k);
    EXPECT_EQ(text, c.Result) << c.Name;
  }
  // A letter left over from single bit mode must not stay in front of a mask: 7 turns "Y" into
  // "7", not "Y7".
  std::string t = "Y";
  EXPECT_TRUE(BitFieldKey(t, ".#", '7'));
  EXPECT_EQ(t, "7");
  EXPECT_FALSE(BitFieldKey(t, ".", '*'));
  // Code 8 is backspace; it takes the one remaining character and counts as an accepted key.
  EXPECT_TRUE(BitFieldKey(t, ".", 8));
  EXPECT_EQ(t, "");
}

// Mode is the mode before the switch. Leaving "." turns a bit number into its mask, so hex A
// becomes 1 << 10 = 1024; leaving ".#" goes the other way. 65535 and 0 pair with Y and N. "12" is
// no single bit digit and gives 0, and an empty mask stays empty while an empty bit becomes 0.
TEST(SymBoxRulesTest, ToggleBitMode) {
  struct {
    const char* From;
    const char* Mode;
    const char* To;
  } cases[] = {
      {"A", ".", "1024"}, {"1024", ".#", "A"}, {"65535", ".#", "Y"}, {"0", ".#", "N"}, {"", ".#", ""},
      {"", ".", "0"},     {"Y", ".", "65535"}, {"N", ".", "0"},      {"12", ".", "0"}, {"3", ".", "8"},
  };
  for (const auto& c : cases) {
    // The function flips the mode in place, so it gets a copy and the table row stays as the
    // reference.
    std::string mode = c.Mode;
    EXPECT_EQ(ToggleBitMode(c.From, mode), c.To) << c.From << " " << c.Mode;
    EXPECT_EQ(mode, std::string(c.Mode) == "." ? ".#" : ".");
  }
}

// The four calls share prevKind and prevBit, so their order matters. Bit 3 becomes mask 1 << 3 = 8
// when the entry turns into a mask, and 8 becomes bit 3 again when "F" makes it a single bit.
TEST(SymBoxRulesTest, ParseBitFieldConvertsThePreviousBit) {
  int32_t kind = 0, value = 0, prevKind = bkSingle, prevBit = 3;
  ParseBitField("24", ".#", kind, value, prevKind, prevBit);
  EXPECT_EQ(kind, bkMask);
  EXPECT_EQ(value, 24);
  EXPECT_EQ(prevKind, bkMask);
  EXPECT_EQ(prevBit, 8);
  ParseBitField("F", ".", kind, value, prevKind, prevBit);
  EXPECT_EQ(kind, bkSingle);
  EXPECT_EQ(value, 15);
  EXPECT_EQ(prevBit, 3);
  ParseBitField("Y", ".", kind, value, prevKind, prevBit);
  EXPECT_EQ(kind, bkAll);
  EXPECT_EQ(value, 65535);
  ParseBitField("", ".", kind, value, prevKind, prevBit);
  EXPECT_EQ(kind, bkNone);
  EXPECT_EQ(value, 0);
}

TEST(SymBoxRulesTest, KindsAndControls) {
  // Types count from 160 and the mask has one bit for each: 161 gives 1 << 1 = 2, and 32 = 1 << 5
  // leads back to 165. The mask 255 pairs with type 170.
  EXPECT_EQ(KindMaskOf(161), 2);
  EXPECT_EQ(KindMaskOf(170), 255);
  EXPECT_EQ(SymbolTypeOf(32), 165);
  EXPECT_EQ(SymbolTypeOf(255), 170);
  EXPECT_TRUE(ControlShown(2048, 32));    // curve-only controls with CURV
  EXPECT_FALSE(ControlShown(2048, 255));  // not with no kind
  EXPECT_TRUE(ControlShown(46, 2));       // "Word:" with NUM
  EXPECT_FALSE(ControlShown(46, 1));      // not with SYM
  // With the flag set, 40000 comes down by 32768 to 7232; an empty text stays empty.
  EXPECT_EQ(MaxValueText("40000", true), "7232");
  EXPECT_EQ(MaxValueText("40000", false), "40000");
  EXPECT_EQ(MaxValueText("", true), "");
  std::string n = "12";
  // Two characters already fill a limit of 2, and a letter is refused even where there is room.
  EXPECT_FALSE(NumberFieldKey(n, 2, '3'));
  EXPECT_FALSE(NumberFieldKey(n, 5, 'x'));
  EXPECT_EQ(FieldNumber(""), 0);
  EXPECT_EQ(FieldNumber("x1"), 0);
}

TEST(SyncCallTest, CallsRunOnTheDrainingThread) {
  TSyncCall sync;
  std::thread::id ranOn;
  std::atomic<bool> done{false};
  std::thread t([&] {
    sync.Call([&] { ranOn = std::this_thread::get_id(); });
    done = true;
  });
  // The worker waits inside Call until this thread runs its function, so the loop has to keep
  // draining; the deadline bounds it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < end) sync.DrainFor(std::chrono::milliseconds(5));
  // The worker's lambda refers to sync, ranOn and done, so it must have ended before they go out
  // of scope.
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

class SavePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetPageLists();
    EditorState.Reset();
    GraphList = new TKovList;
    SymList = new TKovList;
    auto* r = new TGraphRect;
    r->X = 1, r->Y = 2, r->X2 = 3, r->Y2 = 4;
    GraphList->Add(r);
    Dir = Temp.Path();
  }
  void TearDown() override {
    ResetPageLists();
    EditorState.Reset();
  }
  // Declared before Dir and kept for the whole test, so the directory outlives the files that the
  // test reads back.
  kovtest::TTempDir Temp;
  std::string Dir;
};

// A numbered page is named by its number and the status page has a fixed name. A page by name
// already carries its directory, so Dir is not put in front again, and its extension is replaced.
TEST_F(SavePageTest, FileNamesOfEachKindOfPage) {
  EXPECT_EQ(PageGraphFile(TEditedPage{12, ""}, Dir), Dir + "SIVU12.GRF");
  EXPECT_EQ(PageSymbolFile(TEditedPage{kStatusPageNumber, ""}, Dir), Dir + "STATUS.SMB");
  EXPECT_EQ(PageSymbolFile(TEditedPage{kPageByName, Dir + "oma.grf"}, Dir), Dir + "oma.SMB");
}

TEST_F(SavePageTest, SavesBothFilesAndClearsModified) {
  EditorState.Modified = true;
  ASSERT_TRUE(SavePage(TEditedPage{3, ""}, Dir));
  EXPECT_FALSE(EditorState.Modified);
  TKovList* back = nullptr;
  ASSERT_EQ(LoadObjectFile(true, Dir + "SIVU3.GRF", back), TLoadResult::Loaded);
  ASSERT_EQ(back->Count(), 1);
  // Comparing the serialised bytes covers whatever the format stores, not just the fields the
  // fixture set.
  EXPECT_EQ(ObjectFileBytes(*back), ObjectFileBytes(*GraphList));
  delete back;
  std::ifstream smb(Dir + "SIVU3.SMB", std::ios::binary);
  EXPECT_TRUE(smb.good());
}

// The flag may clear only after a successful write; otherwise the unsaved changes would look
// saved.
TEST_F(SavePageTest, UnwritableFileKeepsModified) {
  EditorState.Modified = true;
  EXPECT_FALSE(SavePage(TEditedPage{3, ""}, Dir + "missing/dir/"));
  EXPECT_TRUE(EditorState.Modified);
}

TEST_F(SavePageTest, KeepAsideLeavesThePageFilesAlone) {
  ASSERT_TRUE(SavePage(TEditedPage{4, ""}, Dir));
  // The second object makes the two files tell apart: the page saved earlier holds one, the kept
  // copy two.
  GraphList->Add(new TGraphRect);
  ASSERT_TRUE(KeepUnsavedPage(TEditedPage{4, ""}, Dir));
  TKovList* page = nullptr;
  TKovList* kept = nullptr;
  ASSERT_EQ(LoadObjectFile(true, Dir + "SIVU4.GRF", page), TLoadResult::Loaded);
  ASSERT_EQ(LoadObjectFile(true, Dir + "SIVU4.GRF.unsaved", kept), TLoadResult::Loaded);
  EXPECT_EQ(page->Count(), 1);
  EXPECT_EQ(kept->Count(), 2);
  delete page;
  delete kept;
  std::ifstream smb(Dir + "SIVU4.SMB.unsaved", std::ios::binary);
  EXPECT_TRUE(smb.good());
}

}  // namespace

namespace {

TEST(GroupCreateNewTest, TakesTheCurrentPointAndAsksNothing) {
  EditorState.Reset();
  EditorState.CurPoint = TPointAttr{12, 34, 5, 6, 2, 0};
  std::unique_ptr<TGraphGroup> g(CreateNewGroup());
  EXPECT_EQ(g->Kind, kindGroup);
  // The name is held in a one-byte encoding; the hex escape ends at the n, which is no hex digit.
  EXPECT_EQ(g->Name, "Nimet\xf6n");
  EXPECT_EQ(g->X, 12);
  EXPECT_EQ(g->Y, 34);
  EXPECT_EQ(g->LineColour, 5);
  EXPECT_EQ(g->FillColour, 6);
  ASSERT_NE(g->Members, nullptr);
  EXPECT_TRUE(g->Members->Empty());
  EditorState.Reset();
}

}  // namespace
