// The bulk page changes through their boxes on the real main window in the
// drawing mode: word rules with the later rule deciding and the "Filter"
// strip, a change past MaxWord refused, colours through the colour box's
// change form, symbol formats, fonts, the "Valmis" report, "Win -> Dos" and
// back giving the page's bytes again; background image editing: selection by
// clicks, "Muuta kokoa", "Uusi Image", "Poista Image" and the save question.
#include "runtime/bulkboxes.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <fstream>
#include <sstream>

#include "editor/piirtothread.h"
#include "editor/symbox.h"
#include "foundation/inifile.h"
#include "page/drawcontext.h"
#include "page/images.h"
#include "page/primitives.h"
#include "page/symbols.h"
#include "runtime/drawmode.h"
#include "runtime/imageedit.h"
#include "runtime/outputhooks.h"
#include "tests/runtime/plant.h"
#include "ui_colorbox2.h"
#include "ui_kovform.h"
#include "ui_muutafontbox.h"
#include "ui_muutasymbox1.h"
#include "ui_muutawbox1.h"

namespace kovtest {
namespace {

// The tests address these by list order: 0 is the NUM, 1 the SET, 2 the TXT. The TXT names no
// RunWord and so has run word 0, which a rule starting from 0 also reaches.
const char* const kSymbols =
    "161 TSymNum Word=160 ParamLow=0x52 ParamHigh=0x02 RunWord=150 RunMask=0xFFFF AlarmWord=0xFFFF X=10 Y=10 "
    "LineColour=1 FillColour=12 Font=2 Size=7\n"
    "164 TSymSet SetWord=20 SetMask=0x0001 Left=90 Top=90 Right=110 Bottom=110\n"
    "162 TSymTxt Word=300 ParamLow=12 ParamHigh=0x80 RunMask=0xFFFF AlarmWord=0xFFFF X=300 Y=300 "
    "LineColour=4 "
    "FillColour=15 Font=1 Size=9\n";

// Entry 0 is the rectangle, entry 1 the text. The doubled backslashes leave the escapes to the
// page writer; once loaded, the text holds the single bytes E4, F6 and B0.
const char* const kGraphs =
    "152 TGraphRect X=10 Y=100 LineColour=4 FillColour=0 Raster=1 Step=0 LineStyle=0 LineWidth=1 Button=0 "
    "X2=60 "
    "Y2=40\n"
    "154 TGraphText X=200 Y=60 LineColour=1 FillColour=15 Font=0 Size=2 Text=\"L\\xE4mp\\xF6 \\xB0C\"\n";

// Binary mode keeps CR LF as it is, so files can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class BulkBoxTest : public TRuntimeTest {
 protected:
  void TearDown() override {
    FileDialogHook = nullptr;
    TRuntimeTest::TearDown();
  }
  // The files must be in place before Start, which opens page 3 from them. The drawing mode is
  // entered only once the first full redraw is over, and the count at the end shows that all three
  // symbols were read.
  void StartDrawing(const std::string& misc = "") {
    Plant.WritePage("SIVU3.GRF", kGraphs);
    Plant.WritePage("SIVU3.SMB", kSymbols);
    Plant.WriteRegisters({{2056, 3}});
    Plant.WriteSettings("", misc);
    Start();
    ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
    // Rule files such as WrdMuut.txt are then read and written in the test's own directory. This
    // has to come before a box is opened, because opening lists the kept rules.
    Boxes().RuleDir = Plant.Dir;
    Form->Form()->PiirtoSivu1->trigger();
    ASSERT_TRUE(Draw().On());
    ASSERT_EQ(SymList->Count(), 3);
  }
  TDrawMode& Draw() { return DrawModeOf(Form.get()); }
  TBulkBoxes& Boxes() { return BulkBoxesOf(Form.get()); }
  Ui::TMuutaWBox1& W() { return *Boxes().WordForm(); }
  // A name may belong to an action or to a submenu. A submenu is represented by its menuAction,
  // which carries the enabled state, so callers can treat both alike.
  QAction* Item(const char* name) {
    auto* a = Form->findChild<QAction*>(QString::fromLatin1(name));
    if (auto* menu = a ? nullptr : Form->findChild<QMenu*>(QString::fromLatin1(name))) a = menu->menuAction();
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // A disabled item fails the test, since a user could not choose it.
  void Trigger(const char* name) {
    QAction* a = Item(name);
    ASSERT_TRUE(a && a->isEnabled()) << name;
    a->trigger();
  }
  // Near the left edge: a check box takes clicks on its indicator and text only.
  static void Click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
  }
  // MuutaW1 moves the fields into the rule list; Muuta1, clicked by the tests themselves, carries
  // the change out. Without c the third field keeps its text.
  void AddRule(const char* a, const char* b, const char* c = nullptr) {
    W().AlkuW1->setText(QString::fromLatin1(a));
    W().LoppuW1->setText(QString::fromLatin1(b));
    if (c) W().AddW1->setText(QString::fromLatin1(c));
    Click(W().MuutaW1);
  }
  TGraphSym& Sym(int i) { return *dynamic_cast<TGraphSym*>((*SymList)[i]); }
  // Empty when no message has been shown, which lets a case with an empty Report expect silence.
  std::string LastMessage() const { return Recorder.Messages.empty() ? "" : Recorder.Messages.back().Text; }
};

// A rule is first word, last word and the amount to add. The four numbers are the words expected
// afterwards; the page starts with 160, 150, 20 and 300.
struct TWordCase {
  const char* Name;
  std::vector<std::vector<const char*>> Rules;
  std::vector<const char*> Kinds;  // "Filter" on with these ticked; empty: off
  int NumWord, NumRun, SetWord, TxtWord;
  const char* Report;  // empty: no report
  bool InBox = false;  // "Vain hakurudussa" with a search box round the NUM and the SET
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TWordCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TWordCase& c, std::ostream* os) {
  *os << c.Name;
}

class WordBoxTest : public BulkBoxTest, public ::testing::WithParamInterface<TWordCase> {};

// Runs one case through the box as a user would: every rule but the last goes into the list, the
// last stays in the fields, then the change is carried out and page, report and rule file are
// checked.
TEST_P(WordBoxTest, RulesFromTheBoxMoveTheWords) {
  const TWordCase& c = GetParam();
  StartDrawing();
  Trigger("WordienMuutos1");
  QFrame* box = Boxes().WordBox();
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(box->pos(), QPoint(60, 50));
  EXPECT_EQ(W().AlkuWHead1->text(), "AlkuW");
  EXPECT_TRUE(W().AddW1->isVisible());
  EXPECT_EQ(W().MuutaWList1->count(), 0);
  // Written as i + 1 < size, so a case with one rule adds nothing to the list here.
  for (size_t i = 0; i + 1 < c.Rules.size(); ++i) AddRule(c.Rules[i][0], c.Rules[i][1], c.Rules[i][2]);
  // With no kinds given the filter stays off and symbols of every kind are open to the rules.
  if (!c.Kinds.empty()) {
    Click(W().Filter1);
    QFrame* strip = Boxes().SymBox();
    ASSERT_TRUE(strip->isVisible());
    // The filter strip is the symbol box cut down to a height of 50, placed directly under the
    // word box. Opened from its own menu item the same box is 217 high.
    EXPECT_EQ(strip->geometry(), QRect(60, 50 + box->height(), strip->width(), 50));
    for (const char* kind : c.Kinds) Click(strip->findChild<QCheckBox*>(QStringLiteral("Kind%1").arg(kind)));
  }
  if (c.InBox) {
    // The NUM at (10, 10) and the SET at 90 to 110 lie inside; the TXT at (300, 300) lies outside
    // and must keep its word.
    EditorState.SearchRect = TKovRect{0, 0, 150, 150};
    EditorState.SearchBoxOn = true;
    Click(W().VainHaku1);
  }
  // The last rule stays in the fields: "Muuta" adds it first.
  const auto& last = c.Rules.back();
  W().AlkuW1->setText(QString::fromLatin1(last[0]));
  W().LoppuW1->setText(QString::fromLatin1(last[1]));
  W().AddW1->setText(QString::fromLatin1(last[2]));
  Click(W().Muuta1);
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(Boxes().SymBox()->isVisible());
  EXPECT_EQ(Sym(0).Word, c.NumWord);
  EXPECT_EQ(Sym(0).RunWord, c.NumRun);
  EXPECT_EQ(Sym(1).Word, c.SetWord);
  EXPECT_EQ(Sym(2).Word, c.TxtWord);
  EXPECT_EQ(LastMessage(), c.Report);
  if (*c.Report) {
    EXPECT_EQ(Recorder.Messages.back().Caption, "Valmis");
  }
  // A report and the modified mark go together: a change that touches nothing leaves the page
  // unmodified.
  EXPECT_EQ(EditorState.Modified.load(), *c.Report != '\0');
  // The rules are kept, the last one added once.
  std::string kept;
  // For the first case the file must read "100, 199, 1000" and "150, 250, 10", each ended by CR
  // LF.
  for (const auto& r : c.Rules) kept += std::string(r[0]) + ", " + r[1] + ", " + r[2] + "\r\n";
  EXPECT_EQ(FileText(Plant.Dir + "WrdMuut.txt"), kept);
  // The answer has to be queued before End, which asks whether to save a modified page. No drops
  // the changes.
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Draw().End());
}

// The report counts hits per rule, not symbols. In the first case 160 and 150 each lie in both
// ranges, which makes 4, while the words end at 160 + 10 and 150 + 10 and not at 1160 and 1150.
// The word 0xFFFF lies outside every range used here.
const TWordCase kWordCases[] = {
    // 160 and 150 move by both rules; the later one decides, from the old values.
    {"LaterRuleDecides",
     {{"100", "199", "1000"}, {"150", "250", "10"}},
     {},
     170,
     160,
     20,
     300,
     "4 kohdetta muutettu !"},
    // The TXT's run word 0 moves with it.
    {"FilterTxtOnly", {{"0", "400", "5"}}, {"TXT"}, 160, 150, 20, 305, "2 kohdetta muutettu !"},
    {"FilterSetOnly", {{"0", "400", "1"}}, {"SET"}, 160, 150, 21, 300, "1 kohdetta muutettu !"},
    {"InsideTheSearchBox", {{"0", "400", "5"}}, {}, 165, 155, 25, 300, "3 kohdetta muutettu !", true},
    {"NothingInRange", {{"1000", "2000", "3"}}, {}, 160, 150, 20, 300, ""},
};
// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Rules, WordBoxTest, ::testing::ValuesIn(kWordCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// The range 0 to 400 also holds 160, 150 and 300, which could all move down by 50. None of them
// may move: one impossible result refuses the whole change, and the box stays open with its rules.
TEST_F(BulkBoxTest, AChangePastTheMemoryIsRefusedAndThePageStays) {
  StartDrawing();
  Trigger("WordienMuutos1");
  // 20 - 50 would wrap to 65506, a word the memory does not have.
  AddRule("0", "400", "-50");
  ASSERT_EQ(W().MuutaWList1->count(), 1);
  Click(W().Muuta1);
  EXPECT_EQ(Sym(0).Word, 160);
  EXPECT_EQ(Sym(1).Word, 20);
  EXPECT_EQ(Sym(2).Word, 300);
  EXPECT_FALSE(EditorState.Modified);
  ASSERT_FALSE(Recorder.Messages.empty());
  // The message has to name the word that cannot move.
  EXPECT_NE(LastMessage().find("20"), std::string::npos) << LastMessage();
  EXPECT_TRUE(Boxes().WordBox()->isVisible());
  // Clicking the rule takes it back into the fields for mending.
  QListWidget* list = W().MuutaWList1;
  // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
  // list widget.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(W().AddW1->text(), "-50");
  W().AlkuW1->setText(QStringLiteral("100"));
  Click(W().Muuta1);
  // With the range now 100 to 400, 160, 150 and 300 each lose 50, which gives the report's 3. Word
  // 20 is out of range and no longer blocks the change.
  EXPECT_EQ(Sym(0).Word, 110);
  EXPECT_EQ(Sym(0).RunWord, 100);
  EXPECT_EQ(Sym(1).Word, 20);
  EXPECT_EQ(Sym(2).Word, 250);
  EXPECT_EQ(LastMessage(), "3 kohdetta muutettu !");
  // An invalid rule is not added; the box keeps its mode and rules.
  Trigger("WordienMuutos1");
  // The list shows the rule kept by the change just made, read back when the box opens.
  EXPECT_EQ(W().MuutaWList1->count(), 1);
  // The first rule has its range reversed, the second would add nothing; neither reaches the list.
  AddRule("200", "100", "5");
  AddRule("1", "2", "0");
  EXPECT_EQ(W().MuutaWList1->count(), 1);
  Click(W().Peruuta1);
  EXPECT_FALSE(Boxes().WordBox()->isVisible());
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Draw().End());
}

// The word box is reused for colours: the add field is hidden, the headings change, and the colour
// box supplies the old and the new colour. The kept rule 7 to 8 is applied too, but nothing on the
// page has colour 7, so the count stays at 2.
TEST_F(BulkBoxTest, ColoursChosenInTheColourBoxReplaceColours) {
  Plant.Write("ColMuut.txt", "7, 8\r\n");
  StartDrawing();
  Trigger("VarienMuutos1");
  ASSERT_EQ(Boxes().Mode(), TBulkBoxes::mColours);
  EXPECT_EQ(Boxes().WordBox()->pos(), QPoint(128, 50));
  EXPECT_FALSE(W().AddW1->isVisible());
  EXPECT_EQ(W().AlkuWHead1->text(), "Nyk.");
  EXPECT_EQ(W().LoppuWHead1->text(), "Uusi");
  ASSERT_EQ(W().MuutaWList1->count(), 1);
  EXPECT_EQ(W().MuutaWList1->item(0)->text(), "7, 8");
  TColorBox2* colours = Draw().ColourBox();
  ASSERT_TRUE(colours->isVisible());
  EXPECT_TRUE(colours->InChangeForm());
  EXPECT_EQ(colours->size(), QSize(89, 311));
  EXPECT_EQ(colours->Form()->ColourHead1->text(), " Nyk.    Uusi");
  // No row is current at first, so selecting row 4 below really changes the current row.
  EXPECT_EQ(colours->Form()->LineColours1->currentRow(), -1);
  const uint8_t drawingColour = EditorState.CurPoint.LineColour;
  // Row numbers are colour numbers: the line list fills the old colour, the fill list the new one.
  colours->Form()->LineColours1->setCurrentRow(4);
  colours->Form()->FillColours1->setCurrentRow(12);
  EXPECT_EQ(W().AlkuW1->text(), "4");
  EXPECT_EQ(W().LoppuW1->text(), "12");
  EXPECT_EQ(EditorState.CurPoint.LineColour, drawingColour) << "the drawing colour stays";
  Click(W().Muuta1);
  // The rectangle's line and the TXT's line colour 4.
  EXPECT_EQ((*GraphList)[0]->LineColour, 12);
  EXPECT_EQ(Sym(2).LineColour, 12);
  EXPECT_EQ(LastMessage(), "2 kohdetta muutettu !");
  // The rule still in the fields is added after the kept one, as with the word rules.
  EXPECT_EQ(FileText(Plant.Dir + "ColMuut.txt"), "7, 8\r\n4, 12\r\n");
  EXPECT_FALSE(colours->isVisible());
  // The page shows the new colour (the left edge of the rectangle).
  ASSERT_TRUE(WaitFor([&] { return CanvasPixel(10, 70) == (PageColours[12] & 0xFFFFFF); }, 30000));
  // The colour box opens in its normal form again.
  Trigger("VaritBox1");
  EXPECT_FALSE(colours->InChangeForm());
  EXPECT_EQ(colours->size(), QSize(129, 409));
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Draw().End());
}

TEST_F(BulkBoxTest, SymbolFormatsAndFonts) {
  StartDrawing();
  Trigger("Symbolimuutoksia1");
  QFrame* box = Boxes().SymBox();
  Ui::TMuutaSymBox1& s = *Boxes().SymForm();
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(box->geometry(), QRect(60, 50, box->width(), 217));
  // Nothing ticked: the report comes all the same.
  Click(s.SymMuuta1);
  // Unlike the word rules, this box reports even when nothing changed, but it must not mark the
  // page modified.
  EXPECT_EQ(LastMessage(), "0 kohdetta muutettu !");
  EXPECT_FALSE(EditorState.Modified);
  Trigger("Symbolimuutoksia1");
  Click(s.KindNUM);
  // Each value has its own tick box beside the kind's.
  Click(s.KokLuvutOn);
  s.KokLuvut1->setText(QStringLiteral("12"));
  Click(s.DesOn);
  s.Des1->setText(QStringLiteral("9"));
  Click(s.OptioOn);
  s.Optio1->setText(QStringLiteral("9"));
  Click(s.SymMuuta1);
  // The 12 whole digits are the high half of the byte and the 9 decimals the low half: 0xC9, where
  // the page had 0x52.
  EXPECT_EQ(Sym(0).ParamLow(), 0xC9);
  EXPECT_EQ(Sym(0).Option, 1);
  EXPECT_EQ(Sym(2).Option, 0) << "TXT not ticked";
  // One NUM gives 3: whole digits, decimals and option are counted separately.
  EXPECT_EQ(LastMessage(), "3 kohdetta muutettu !");
  EXPECT_TRUE(EditorState.Modified);
  EXPECT_FALSE(box->isVisible());

  // Fonts: +3 steps (the text 2 -> 5, NUM 7 and TXT 9 both end at 10), then
  // index 1 -> 5 of the TXT only.
  Trigger("FonttiMuutos1");
  Ui::TMuutaFontBox& f = *Boxes().FontForm();
  ASSERT_TRUE(Boxes().FontBox()->isVisible());
  EXPECT_EQ(Boxes().FontBox()->pos(), QPoint(100, 50));
  f.Askel1->setValue(3);
  Click(f.FontMuuta1);
  EXPECT_EQ(LastMessage(), "3 kohdetta muutettu !");
  Trigger("FonttiMuutos1");
  // A step of 0 leaves the sizes alone, so this round tests only the font replacement.
  f.Askel1->setValue(0);
  f.FontFrom1->setText(QStringLiteral("1"));
  f.FontTo1->setText(QStringLiteral("5"));
  Click(f.FontMuuta1);
  EXPECT_EQ(LastMessage(), "1 kohdetta muutettu !");
  EXPECT_EQ(static_cast<int>(dynamic_cast<TSymTxt&>(Sym(2)).Font), 5);
  // A font outside 0..10: both fields read 0 and nothing changes.
  const size_t messages = Recorder.Messages.size();
  Trigger("FonttiMuutos1");
  f.FontFrom1->setText(QStringLiteral("5"));
  f.FontTo1->setText(QStringLiteral("11"));
  Click(f.FontMuuta1);
  EXPECT_EQ(f.FontFrom1->text(), "0");
  EXPECT_EQ(f.FontTo1->text(), "0");
  // The refusal is silent, so the count of messages must not grow, although the box closes.
  EXPECT_EQ(Recorder.Messages.size(), messages);
  EXPECT_FALSE(Boxes().FontBox()->isVisible());
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Draw().End());
}

// Converts the page's text between Windows-1252 and the DOS code page, saves it each way and
// compares the files. For example ä goes from E4 to 84, ö from F6 to 94 and ° from B0 to F8.
TEST_F(BulkBoxTest, WinToDosAndBackGiveTheOriginalBytes) {
  StartDrawing("ScandConv=0\r\n");
  const std::string original = FileText(Plant.Dir + "SIVU3.GRF");
  // Looks the object up on every call, because the conversion reads the page again and a kept
  // reference could point to a deleted object.
  auto text = [] { return dynamic_cast<TGraphText&>(*(*GraphList)[1]).Text; };
  // The literal is split before C because C is a hex digit: "\xB0C" would be read as one escape.
  ASSERT_EQ(text(),
            "L\xE4mp\xF6 \xB0"
            "C");
  // An unsaved edit is lost: the page is read again from its files.
  (*GraphList)[0]->LineColour = 9;
  Trigger("WinDos1");
  EXPECT_TRUE(EditorState.Modified);
  EXPECT_EQ((*GraphList)[0]->LineColour, 4);
  EXPECT_EQ(text(),
            "L\x84mp\x94 \xF8"
            "C");
  Recorder.MessageAnswers.push_back(TMsgAnswer::Yes);
  ASSERT_TRUE(Draw().End());
  EXPECT_NE(FileText(Plant.Dir + "SIVU3.GRF"), original);
  Form->Form()->PiirtoSivu1->trigger();
  ASSERT_TRUE(Draw().On());
  Trigger("DosWin1");
  EXPECT_EQ(text(),
            "L\xE4mp\xF6 \xB0"
            "C");
  Recorder.MessageAnswers.push_back(TMsgAnswer::Yes);
  ASSERT_TRUE(Draw().End());
  // Equal bytes show that the two conversions undo each other and that saving adds nothing of its
  // own.
  EXPECT_EQ(FileText(Plant.Dir + "SIVU3.GRF"), original);
}

TEST_F(BulkBoxTest, TheChangesNeedTheDrawingMode) {
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  // The drawing mode is not entered here, so these items must exist but be disabled.
  for (const char* name : {"Sivumuutokset1", "WordienMuutos1", "VarienMuutos1", "WinDos1", "FonttiMuutos1"})
    EXPECT_FALSE(Item(name)->isEnabled()) << name;
}

// ---- Background images ---------------------------------------------------------------

class ImageEditTest : public TRuntimeTest {
 protected:
  void TearDown() override {
    // The hook is global and a test may leave in it a lambda holding this fixture's address, so it
    // is cleared before the fixture goes away.
    FileDialogHook = nullptr;
    TRuntimeTest::TearDown();
  }
  void StartImages() {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
      QImage image(10, 10, QImage::Format_RGB32);
      // One plain colour per file, so a single pixel tells which image is drawn.
      image.fill(name[0] == 'a' ? Qt::red : name[0] == 'b' ? Qt::green : Qt::blue);
      ASSERT_TRUE(image.save(QString::fromStdString(Plant.Dir + name), "BMP"));
    }
    // The images cover (50, 60) to (150, 140) and (100, 100) to (200, 200). They overlap from
    // (100, 100) to (150, 140), which the selection test relies on.
    Plant.Write("SIVU3.INI",
                "[IMAGE1]\r\nOrigX=50\r\nOrigY=60\r\nWidth=100\r\nHeight=80\r\nFile=a.bmp\r\n"
                "[IMAGE2]\r\nOrigX=100\r\nOrigY=100\r\nWidth=100\r\nHeight=100\r\nFile=b.bmp\r\n");
    Plant.WritePage("SIVU3.GRF", "");
    Plant.WriteRegisters({{2056, 3}});
    Plant.WriteSettings();
    Start();
    ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
    ASSERT_NE(DrawContext.Images, nullptr);
    ASSERT_EQ(DrawContext.Images->Count(), 2);
    Trigger("ImageMuokkaus1");
    ASSERT_TRUE(Edit().On());
  }
  TImageEdit& Edit() { return ImageEditOf(Form.get()); }
  void Trigger(const char* name) {
    auto* a = Form->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_TRUE(a && a->isEnabled()) << name;
    a->trigger();
  }
  // Finds an item by its visible text; the items can be reached whether or not the menu is
  // showing.
  QAction* PopupItem(const char* text) {
    for (QAction* a : Edit().Menu()->actions())
      if (a->text() == QString::fromUtf8(text)) return a;
    ADD_FAILURE() << text;
    return nullptr;
  }
  void Click(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(Viewport(), button, {}, QPoint(x, y));
    QApplication::processEvents();
  }
  QString Caption() const { return Form->Form()->SymTekoTxt->text(); }
  TKovRect Rect(int i) const { return DrawContext.Images->Entries[static_cast<size_t>(i)].Image.ImageRect; }
  // "-" marks a missing key, which tells an erased section from one with an empty value.
  std::string Ini(const char* section, const char* key) const {
    return IniReadString(Plant.Dir + "SIVU3.INI", section, key, "-");
  }
};

TEST_F(ImageEditTest, ClicksSelectAndCycleAndTwoClicksResize) {
  StartImages();
  EXPECT_FALSE(Form->Form()->PiirtoOhjelma1->menuAction()->isEnabled())
      << "no drawing while images are edited";
  // (120, 120) lies in both images: the clicks go round them.
  Click(120, 120);
  ASSERT_EQ(Edit().Selected(), 0);
  // The selection is shown with the editor's search box, set to the image's rectangle.
  EXPECT_TRUE(EditorState.SearchBoxOn);
  EXPECT_EQ(EditorState.SearchRect, (TKovRect{50, 60, 150, 140}));
  EXPECT_EQ(Edit().Menu()->actions()[0]->text(), "a.bmp");
  Click(120, 120);
  EXPECT_EQ(Edit().Selected(), 1);
  EXPECT_EQ(Edit().Menu()->actions()[0]->text(), "b.bmp");
  Click(120, 120);
  EXPECT_EQ(Edit().Selected(), 0);
  // A right click keeps the selection; a left click outside every image
  // selects nothing, and the pop-up then offers no resize.
  Click(400, 400, Qt::RightButton);
  EXPECT_EQ(Edit().Selected(), 0);
  Edit().Menu()->hide();
  Click(400, 400);
  Click(400, 400, Qt::RightButton);
  EXPECT_EQ(Edit().Selected(), -1);
  EXPECT_FALSE(EditorState.SearchBoxOn);
  EXPECT_FALSE(PopupItem("Muuta kokoa")->isEnabled());
  EXPECT_FALSE(PopupItem("Poista Image")->isEnabled());
  Edit().Menu()->hide();
  // With nothing selected, a right click on an image selects it. The point (180, 180) lies in the
  // second image only.
  Click(180, 180, Qt::RightButton);
  EXPECT_EQ(Edit().Selected(), 1);
  EXPECT_TRUE(PopupItem("Muuta kokoa")->isEnabled());
  Edit().Menu()->hide();
  PopupItem("Muuta kokoa")->trigger();
  EXPECT_EQ(Caption(), "Vasen alanurkka");
  Click(10, 300);
  EXPECT_EQ(Caption(), QString::fromUtf8("Oikea ylänurkka"));
  Click(200, 150);
  // The first click gave left 10 and bottom 300, the second right 200 and top 150; y grows
  // downwards.
  EXPECT_EQ(Rect(1), (TKovRect{10, 150, 200, 300}));
  EXPECT_TRUE(DrawContext.Images->Changed);
  // The resized image is drawn there (green), not where it was.
  ASSERT_TRUE(WaitFor([&] { return CanvasPixel(20, 290) == 0x00FF00; }, 30000));

  // "Uusi Image": the next number, 20 x 20 at the pointer, then resized.
  FileDialogHook = [this](TFileDialogRequest& r) {
    EXPECT_EQ(r.Filters, QStringList{"Imagetiedostot(*.wmf *.jpg *.bmp)"});
    r.FileName = QString::fromStdString(Plant.Dir + "c.bmp");
    return true;
  };
  // This click sets the pointer position at which the new image is placed. Its 20 x 20 size gives
  // the rectangle (300, 50) to (320, 70).
  Click(300, 50, Qt::RightButton);
  Edit().Menu()->hide();
  PopupItem("Uusi Image")->trigger();
  ASSERT_EQ(DrawContext.Images->Count(), 3);
  // The index is the number of the section the image is saved under, here IMAGE3.
  EXPECT_EQ(DrawContext.Images->Entries[2].Image.Index, 3);
  EXPECT_EQ(Rect(2), (TKovRect{300, 50, 320, 70}));
  EXPECT_EQ(Edit().Selected(), 2);
  // Adding an image goes straight into the two-click resize, with no menu choice between.
  EXPECT_EQ(Caption(), "Vasen alanurkka");
  Click(300, 100);
  Click(350, 40);
  EXPECT_EQ(Rect(2), (TKovRect{300, 40, 350, 100}));

  // The end saves on OK.
  Recorder.MessageAnswers.push_back(TMsgAnswer::Ok);
  // The same menu item starts and ends the editing.
  Trigger("ImageMuokkaus1");
  EXPECT_FALSE(Edit().On());
  EXPECT_TRUE(Recorder.Shown("Tallennetaanko Imagemuutokset?"));
  EXPECT_EQ(Ini("IMAGE2", "OrigX"), "10");
  EXPECT_EQ(Ini("IMAGE2", "OrigY"), "150");
  // The file holds origin and size, not corners: 200 - 10 = 190 here and 350 - 300 = 50 for the
  // third image.
  EXPECT_EQ(Ini("IMAGE2", "Width"), "190");
  EXPECT_EQ(Ini("IMAGE3", "File"), "c.bmp");
  EXPECT_EQ(Ini("IMAGE3", "Width"), "50");
  EXPECT_EQ(Ini("IMAGE1", "OrigX"), "50");
  EXPECT_FALSE(EditorState.SearchBoxOn);
  EXPECT_TRUE(Form->Form()->PiirtoOhjelma1->menuAction()->isEnabled());
}

TEST_F(ImageEditTest, CancelDiscardsAndDeleteErasesTheSection) {
  StartImages();
  const std::string before = Plant.Dir + "SIVU3.INI";
  const std::string bytes = FileText(before);
  Click(60, 70);
  ASSERT_EQ(Edit().Selected(), 0);
  Edit().MuutaKokoaClick();
  Click(0, 300);
  Click(40, 250);
  ASSERT_TRUE(DrawContext.Images->Changed);
  // Cancel: the file stays, the page shows its images as the file has them.
  Recorder.MessageAnswers.push_back(TMsgAnswer::Cancel);
  // Cancel does not keep the mode on: the editing ends and the changes are dropped.
  EXPECT_TRUE(Edit().End());
  EXPECT_EQ(FileText(before), bytes);
  ASSERT_EQ(DrawContext.Images->Count(), 2);
  // The rectangle is the file's again, not the (0, 250) to (40, 300) set by the clicks.
  EXPECT_EQ(Rect(0), (TKovRect{50, 60, 150, 140}));
  // "Poista Image" after its question; Cancel first keeps it.
  Trigger("ImageMuokkaus1");
  Click(180, 180);
  ASSERT_EQ(Edit().Selected(), 1);
  Recorder.MessageAnswers.push_back(TMsgAnswer::Cancel);
  PopupItem("Poista Image")->trigger();
  EXPECT_EQ(DrawContext.Images->Count(), 2);
  Recorder.MessageAnswers.push_back(TMsgAnswer::Ok);
  PopupItem("Poista Image")->trigger();
  EXPECT_TRUE(Recorder.Shown("Poistetaanko Image?"));
  // The section is gone from the file as soon as the deletion is confirmed, without waiting for
  // the end of the editing.
  EXPECT_EQ(Ini("IMAGE2", "OrigX"), "-");
  EXPECT_EQ(Ini("IMAGE1", "OrigX"), "50");
  ASSERT_EQ(DrawContext.Images->Count(), 1);
  // Nothing changed since: the end asks nothing.
  const size_t asked = Recorder.Messages.size();
  PopupItem("Lopeta Muokkaus")->trigger();
  EXPECT_FALSE(Edit().On());
  EXPECT_EQ(Recorder.Messages.size(), asked);
}

TEST_F(ImageEditTest, TheWindowCloseEndsImageEditingWithItsQuestion) {
  StartImages();
  Click(60, 70);
  Edit().MuutaKokoaClick();
  Click(0, 300);
  Click(40, 250);
  Recorder.MessageAnswers.push_back(TMsgAnswer::Ok);
  // Starts as false, so only the close query itself can allow the closing.
  bool canClose = false;
  Form->FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_FALSE(Edit().On());
  // The resize gave (0, 250) to (40, 300), saved as origin x 0 and height 300 - 250 = 50.
  EXPECT_EQ(Ini("IMAGE1", "OrigX"), "0");
  EXPECT_EQ(Ini("IMAGE1", "Height"), "50");
}

}  // namespace
}  // namespace kovtest
