// Symbols through the parameter box's values: each kind placed with its
// questions ("Jatka" posts Enter), Esc at a question discarding it, a change
// in place ("Valmis" posts Esc) and the copy series.
#include <functional>

#include "editor/symboxrules.h"
#include "editor_fixture.h"

namespace {

// Places and changes symbols through the drawing thread. The tests write the parameter box's
// values straight into EditorState.CurSym, close the box by its flags and a posted Enter or Esc,
// and then answer the thread's questions with clicks. The thread must be running and symbol mode
// on before a box is closed. An existing symbol must also be selected before its values are
// loaded. Results are read from SymList when the thread waits again.
class EditorSymbolTest : public EditorFixture {
 public:
  using EditorFixture::Click;
  using EditorFixture::Key;

  // The box closed with "Jatka" (Enter) or "Valmis" (Esc) after its values
  // were set.
  void CloseBox(int code) {
    // Both flags are written before the key is posted, because posting publishes them to the
    // thread and wakes it.
    EditorState.SymBoxShown = false;
    EditorState.SymBoxDone = true;
    Key(code);
  }
  // CurSym's other values must be in place before this call, since the Enter at its end makes the
  // thread take them.
  void NewSymbol(int type) {
    EditorState.NewSymbolType = type;
    EditorState.CurSym.KindMask = KindMaskOf(type);
    EditorState.SymBoxShown = true;
    CloseBox(kKeyEnter);
  }
  // Opens the box on the selected symbol as "Uusi"/"Muuta" does.
  void OpenBoxOnSelection() {
    // A failed ASSERT leaves only this helper, not the test that called it; SymBoxShown then stays
    // as it was.
    ASSERT_TRUE(LoadSymBoxState());
    EditorState.SymBoxShown = true;
  }
};

struct TSymCase {
  const char* Name;
  int Type;
  std::function<void(EditorSymbolTest&)> Answer;  // the placement questions
  std::function<void(TGraphSym&)> Check;          // nullptr: discarded
};
// GoogleTest finds this by the argument's namespace and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const TSymCase& c, std::ostream* os) {
  *os << c.Name;
}

class SymbolKindTest : public EditorSymbolTest, public ::testing::WithParamInterface<TSymCase> {};

TEST_P(SymbolKindTest, PlacedThroughTheBoxValues) {
  const TSymCase& c = GetParam();
  StartThread();
  SymbolModeOn();
  EXPECT_EQ(View.LastPrompt(), "Symbolien haku");
  // One set of values serves every row, and each kind picks what it uses: Num reads Word, while
  // Bar and Curve take MaxValue as their Param. They are set after SymbolModeOn, which itself
  // writes to CurSym.
  EditorState.CurSym.Word = 321;
  EditorState.CurSym.RunWord = 300;
  EditorState.CurSym.RunBitKind = bkSingle;
  EditorState.CurSym.RunBit = 5;
  EditorState.CurSym.Digits = 4;
  EditorState.CurSym.MaxValue = 500;
  EditorState.CurPoint.LineColour = 3;
  NewSymbol(c.Type);
  c.Answer(*this);
  // The search prompt returns whether the symbol was placed or discarded, so it marks the end of
  // both kinds of row.
  ASSERT_TRUE(WaitUntil([&] { return View.LastPrompt() == "Symbolien haku"; }));
  if (!c.Check) {
    EXPECT_EQ(SymList->Count(), 0);
    return;
  }
  ASSERT_EQ(SymList->Count(), 1);
  auto& s = static_cast<TGraphSym&>(*(*SymList)[0]);
  EXPECT_EQ(s.Kind, c.Type);
  c.Check(s);
  EXPECT_TRUE(EditorState.Modified);
}

const TSymCase kSymbols[] = {
    {"Num", kindSymNum, [](EditorSymbolTest& t) { t.Click(200, 100); },
     [](TGraphSym& s) {
       EXPECT_EQ(s.X, 200);
       EXPECT_EQ(s.Y, 100);
       EXPECT_EQ(s.Word, 321);
       EXPECT_EQ(s.RunWord, 300);
       EXPECT_EQ(s.RunMask, 1 << 5);
       EXPECT_EQ(s.LineColour, 3);
       // Num keeps the 4 digits above the low four bits, 4 << 4 = 64; Txt below keeps the same 4
       // unshifted.
       EXPECT_EQ(s.ParamLow(), 4 << 4);
     }},
    {"NumEsc", kindSymNum, [](EditorSymbolTest& t) { t.Key(kKeyEsc); }, nullptr},
    {"Txt", kindSymTxt, [](EditorSymbolTest& t) { t.Click(20, 30); },
     [](TGraphSym& s) {
       EXPECT_EQ(s.X, 20);
       EXPECT_EQ(s.ParamLow(), 4);
     }},
    {"Bar", kindSymBar,
     [](EditorSymbolTest& t) {
       // The first click is the symbol's place; the next two are opposite corners of the bar.
       t.Click(50, 150);
       t.Click(40, 160);
       t.Click(60, 60);
     },
     [](TGraphSym& s) {
       auto& b = static_cast<TSymBar&>(s);
       EXPECT_EQ(b.X, 50);
       EXPECT_EQ(b.Y, 150);
       // The corners (40, 160) and (60, 60) are stored in order as left 40, top 60, right 60,
       // bottom 160.
       EXPECT_EQ(b.BarRect, (TKovRect{40, 60, 60, 160}));
       EXPECT_EQ(b.Param, 500);
     }},
    {"BarEscAtCorner", kindSymBar,
     [](EditorSymbolTest& t) {
       t.Click(50, 150);
       // Esc at a later question drops the whole symbol, though its place was already given.
       t.Key(kKeyEsc);
     },
     nullptr},
    {"Set", kindSymSet,
     [](EditorSymbolTest& t) {
       t.Click(10, 50);
       t.Click(30, 20);
     },
     [](TGraphSym& s) {
       auto& set = static_cast<TSymSet&>(s);
       EXPECT_EQ(set.ClickRect, (TKovRect{10, 20, 30, 50}));
       // No click gives the place; it is the middle of the click area: (10 + 30) / 2 = 20 and (20
       // + 50) / 2 = 35.
       EXPECT_EQ(set.X, 20);
       EXPECT_EQ(set.Y, 35);
       // Set gets its word and bit from the Run values, so bit 5 of word 300 arrives as mask 32.
       EXPECT_EQ(set.SetWord, 300);
       EXPECT_EQ(set.SetMask, 1 << 5);
     }},
    {"Curve", kindSymCurve,
     [](EditorSymbolTest& t) {
       t.Click(100, 200);
       t.Click(100, 200);
       t.Click(300, 50);
     },
     [](TGraphSym& s) {
       auto& c = static_cast<TSymCurve&>(s);
       EXPECT_EQ(c.X, 100);
       EXPECT_EQ(c.Top, 50);
       EXPECT_EQ(c.Bottom, 200);
       // The step is the distance from the curve's start to the last click, 300 - 100 = 200.
       EXPECT_EQ(c.XStep, 200);
       EXPECT_EQ(c.Param, 500);
     }},
    {"Sym", kindSymSym,
     [](EditorSymbolTest& t) {
       // The picture: one rectangle drawn with the shape loop, then "Valmis".
       ASSERT_TRUE(t.WaitUntil([&] { return t.View.PictureMode; }));
       // With a shape tool chosen, the clicks draw into the symbol's own picture and not into the
       // page.
       t.Tool(kindRect);
       t.Click(10, 40);
       t.Click(30, 20);
       EditorState.ToolType = kToolSymbolMode;
       // The key carries no command; it wakes the thread so that it sees the tool change and ends
       // the picture.
       t.Key(0);
     },
     [](TGraphSym& s) {
       auto& sym = static_cast<TSymSym&>(s);
       ASSERT_EQ(sym.Members.Count(), 1);
       EXPECT_EQ(sym.Members[0]->Kind, kindRect);
       // No place is asked after the picture: the symbol takes the rectangle's first corner.
       EXPECT_EQ(sym.X, 10);
       EXPECT_EQ(sym.Y, 40);
     }},
    {"SymWithoutPicture", kindSymSym,
     [](EditorSymbolTest& t) {
       ASSERT_TRUE(t.WaitUntil([&] { return t.View.PictureMode; }));
       EditorState.ToolType = kToolSymbolMode;
       t.Key(0);
     },
     nullptr},
};

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, SymbolKindTest, ::testing::ValuesIn(kSymbols),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(EditorSymbolTest, ValmisChangesInPlaceWithoutQuestions) {
  // The list holds this same object, so n shows whether the change was made in place or in a new
  // symbol.
  auto* n = new TSymNum;
  n->X = 100, n->Y = 100, n->Word = 100;
  SymList->Add(n);
  StartThread();
  SymbolModeOn();
  Key(kKeyTab);
  ASSERT_EQ(EditorState.SelIndex, 0);
  OpenBoxOnSelection();
  EXPECT_EQ(EditorState.CurSym.Word, 100);
  EditorState.CurSym.Word = 555;
  CloseBox(kKeyEsc);
  ASSERT_TRUE(WaitUntil([&] { return !EditorState.EditingSymbol; }));
  EXPECT_EQ(n->Word, 555);
  EXPECT_EQ(n->X, 100);
  EXPECT_EQ(SymList->Count(), 1);
}

// A NUM whose word went from 100 to 101 and whose place moved 20 pixels to
// the right, with three copies: the symbol keeps word 100; copies stand at
// +20, +40, +60 with words 101, 102, 103.
class CopySeriesTest : public EditorSymbolTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CopySeriesTest, ThreeCopiesAtTwentyPixels) {
  const bool accept = GetParam();
  auto* n = new TSymNum;
  n->X = 100, n->Y = 100, n->Word = 100;
  SymList->Add(n);
  StartThread();
  SymbolModeOn();
  Key(kKeyTab);
  OpenBoxOnSelection();
  // The copies' steps are differences from the original: 101 - 100 = 1 for the word and, with the
  // click below, 120 - 100 = 20 pixels.
  EditorState.CurSym.Word = 101;
  EditorState.CurSym.CopyCount = 3;
  CloseBox(kKeyEnter);  // "Jatka": the place of the first copy is asked
  EXPECT_EQ(View.LastPrompt(), "Aloituspiste");
  Click(120, 100);
  EXPECT_EQ(View.LastPrompt(), "Enter hyväksyy");
  // The copies are in the list before they are accepted; Esc has to take them out again.
  ASSERT_EQ(SymList->Count(), 4);
  EXPECT_EQ(n->Word, 100);
  EXPECT_EQ(n->X, 100);
  for (int i = 1; i <= 3; ++i) {
    auto* c = Sym<TSymNum>(i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->X, 100 + 20 * i);
    EXPECT_EQ(c->Word, 100 + i);
  }
  Key(accept ? kKeyEnter : kKeyEsc);
  ASSERT_TRUE(WaitUntil([&] { return View.LastPrompt() == "Symbolien haku"; }));
  EXPECT_EQ(SymList->Count(), accept ? 4 : 1);
  EXPECT_EQ((*SymList)[0], n);
}

INSTANTIATE_TEST_SUITE_P(EnterOrEsc, CopySeriesTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Accepted" : "Removed"; });

// Bit 14 changed to 15 makes a step of one bit. The first copy gets bit 15 of word 10; the second
// would need bit 16 and so gets bit 0 of word 11.
TEST_F(EditorSymbolTest, SingleBitCopySeriesCarriesIntoTheNextWord) {
  auto* n = new TSymNum;
  n->X = 10, n->Y = 10, n->RunWord = 10, n->RunMask = 1 << 14;
  SymList->Add(n);
  StartThread();
  SymbolModeOn();
  Key(kKeyTab);
  OpenBoxOnSelection();
  ASSERT_EQ(EditorState.CurSym.RunBitKind, bkSingle);
  ASSERT_EQ(EditorState.CurSym.RunBit, 14);
  EditorState.CurSym.RunBit = 15;
  EditorState.CurSym.CopyCount = 2;
  CloseBox(kKeyEnter);
  // Only Y differs, by 20, which is enough of an offset for the copies to be made.
  Click(10, 30);
  ASSERT_EQ(SymList->Count(), 3);
  EXPECT_EQ(Sym<TSymNum>(1)->RunWord, 10);
  EXPECT_EQ(Sym<TSymNum>(1)->RunMask, 1 << 15);
  EXPECT_EQ(Sym<TSymNum>(2)->RunWord, 11);
  EXPECT_EQ(Sym<TSymNum>(2)->RunMask, 1 << 0);
  Key(kKeyEnter);
}

TEST_F(EditorSymbolTest, ZeroOffsetCopiesNothing) {
  auto* n = new TSymNum;
  n->X = 10, n->Y = 10, n->Word = 7;
  SymList->Add(n);
  StartThread();
  SymbolModeOn();
  Key(kKeyTab);
  OpenBoxOnSelection();
  EditorState.CurSym.Word = 8;
  EditorState.CurSym.CopyCount = 2;
  CloseBox(kKeyEnter);
  // The click falls on the symbol's own place. With no offset there are no copies, and the word
  // goes back from 8 to 7.
  Click(10, 10);
  ASSERT_TRUE(WaitUntil([&] { return !EditorState.EditingSymbol; }));
  EXPECT_EQ(SymList->Count(), 1);
  EXPECT_EQ(n->Word, 7);
}

}  // namespace
