// The drawing mode on the real main window: on and off for a page, the
// status page and a page by name; shapes drawn with the mouse and keys; the
// save question's Yes, No and Cancel; the saved files read back by kovtool;
// a save that fails; the window close; the keep-aside at the end; End and
// Ctrl+End; the palette's focus rule.
#include "runtime/drawmode.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <csignal>

#include "editor/palette.h"
#include "editor/piirtothread.h"
#include "editor/symbox.h"
#include "page/drawcontext.h"
#include "page/primitives.h"
#include "runtime/application.h"
#include "tests/runtime/plant.h"
#include "tests/support/support.h"
#include "ui_kovform.h"
#include "ui_symbox1.h"

namespace kovtest {
namespace {

// Makes one newline-terminated text record, so calls can be joined with + into a page of several
// objects, as StartPlant does for oma.grf. Only the corners and the line colour vary.
std::string Rect(int x, int y, int x2, int y2, int colour) {
  return "152 TGraphRect X=" + std::to_string(x) + " Y=" + std::to_string(y) +
         " LineColour=" + std::to_string(colour) +
         " FillColour=0 Raster=1 Step=0 LineStyle=0 LineWidth=1 Button=0 X2=" + std::to_string(x2) +
         " Y2=" + std::to_string(y2) + "\n";
}

// Fixture that drives the drawing mode through real mouse and key events. The events are handled
// on a separate drawing thread, so the helpers wait for it before a test looks at the shared
// GraphList, SymList or EditorState.
class DrawModeTest : public TRuntimeTest {
 protected:
  // All files have to be in place before Start(). The object counts and positions differ on
  // purpose: page 3 and the status page have one rectangle each, at X 10 and X 300, and oma.grf
  // has two, so a test can tell from GraphList which page it holds. The function must stay void,
  // because a failed ASSERT_TRUE returns without a value.
  void StartPlant() {
    Plant.WritePage("SIVU3.GRF", Rect(10, 100, 60, 40, 4));
    Plant.WritePage("STATUS.GRF", Rect(300, 300, 340, 260, 5));
    Plant.WritePage("oma.grf", Rect(200, 200, 220, 180, 6) + Rect(1, 2, 3, 4, 7));
    Plant.WriteRegisters({{2056, 3}});
    Plant.WriteSettings();
    Start();
    ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  }
  TDrawMode& Mode() { return DrawModeOf(Form.get()); }
  void Click(int x, int y, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(Viewport(), Qt::LeftButton, mods, QPoint(x, y));
    WaitIdle();
  }
  void Key(int key, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(Viewport(), static_cast<Qt::Key>(key), mods);
    WaitIdle();
  }
  // Until the thread took every event and waits for the next one.
  void WaitIdle() {
    // Click and Key end here, so they can be used only while the mode has a drawing thread.
    TPiirtoThread* t = Mode().Thread();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(WaitFor(
        [&] {
          // An event can be in three places: still pending in EditorState, held back for the feed
          // timer, or taken by the thread but not finished. All three must be clear, otherwise the
          // next line of a test could read a half-made change.
          return !EditorState.EventPending && !Mode().FeedTimerActive() && t->IdleAfter(t->EventsTaken());
        },
        30000));
  }
  int DumpCount(const std::string& file, const std::string& what) {
    // The saved file is read by kovtool in its own process, so the count comes from what is on
    // disk and not from the lists in memory.
    const TProgramRun run = RunProgram({BuiltProgram("kovtool"), "page", "dump", Plant.Dir + file}, 60000);
    EXPECT_EQ(run.Status, 0) << run.Err;
    int n = 0;
    // Counts every place where the text occurs in the dump, also inside longer words, so the name
    // passed must be specific enough. With no match find returns npos at once and the count is 0.
    for (size_t p = run.Out.find(what); p != std::string::npos; p = run.Out.find(what, p + 1)) ++n;
    return n;
  }
  // Draws from corner (20, 80) to corner (120, 30) with the tool of tag 6. The wait at the end
  // proves something only if Modified was clear before the call, so use it for the first change of
  // a test.
  void DrawRectangle() {
    Mode().Palette()->SpeedButtonsClick(6);
    Click(20, 80);
    Click(120, 30);
    ASSERT_TRUE(WaitFor([&] { return EditorState.Modified.load(); }, 30000));
  }
};

struct TPageCase {
  const char* Name;
  int Tag;
  int Number;
  int Objects;  // in GraphList while editing
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TPageCase. A failing case is then printed by name instead of as raw bytes.
void PrintTo(const TPageCase& c, std::ostream* os) {
  *os << c.Name;
}

class DrawModePageTest : public DrawModeTest, public ::testing::WithParamInterface<TPageCase> {};

TEST_P(DrawModePageTest, OnAndOffForEachKindOfPage) {
  const TPageCase& c = GetParam();
  StartPlant();
  // The file chooser and the input answer must be set before DrawStartClick, which asks for them
  // while it runs.
  if (c.Tag == dsPageName) Mode().ChoosePageFile = [&] { return Plant.Dir + "oma.grf"; };
  if (c.Tag == dsPageNumber) Recorder.InputAnswers.push_back("3");
  Mode().DrawStartClick(c.Tag);
  ASSERT_TRUE(Mode().On());
  EXPECT_TRUE(Mode().Palette()->isVisible());
  EXPECT_TRUE(DrawContext.ToolPaletteShown);
  EXPECT_EQ(Mode().Page.Number, c.Number);
  // The page is edited without the status layer merged in.
  ASSERT_NE(GraphList, nullptr);
  // With the status layer merged in, page 3 would give 2 here (1 + 1) instead of the expected 1.
  EXPECT_EQ(GraphList->Count(), c.Objects);
  EXPECT_FALSE(Form->Form()->PiirtoSivu1->isEnabled());
  EXPECT_TRUE(Form->Form()->PiirtoLopeta1->isEnabled());
  EXPECT_TRUE(Form->Form()->XYCoord->isVisible());
  // Leaving without a change asks nothing.
  Form->Form()->PiirtoLopeta1->trigger();
  EXPECT_FALSE(Mode().On());
  EXPECT_FALSE(Mode().Palette()->isVisible());
  EXPECT_TRUE(Recorder.Messages.empty());
  EXPECT_EQ(GraphList->Count(), 2);  // page 3 with the status layer again
}

// PageName expects 2 objects because oma.grf is written with two rectangles; a change to the files
// in StartPlant has to be followed here.
const TPageCase kPages[] = {
    {"Page", dsPage, 3, 1},
    {"Status", dsStatus, kStatusPageNumber, 1},
    {"PageNumber", dsPageNumber, 3, 1},
    {"PageName", dsPageName, kPageByName, 2},
};
// The names become part of the test names, so they must be unique and have only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, DrawModePageTest, ::testing::ValuesIn(kPages),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(DrawModeTest, DrawnShapesAreSavedOnYes) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  DrawRectangle();
  Mode().Palette()->SpeedButtonsClick(3);
  Click(30, 150);
  QTest::keyClicks(Viewport(), "Ab");
  WaitIdle();
  Key(Qt::Key_Return);
  // Three objects: the rectangle from the file, the drawn one, and the text, which is added last
  // and so has index 2.
  ASSERT_TRUE(WaitFor([&] { return GraphList->Count() == 3; }, 30000));
  EXPECT_EQ(static_cast<TGraphText*>((*GraphList)[2])->Text, "Ab");
  // Answers are queued before the call that asks, since End() returns only after the question has
  // been answered.
  Recorder.MessageAnswers.push_back(TMsgAnswer::Yes);
  EXPECT_TRUE(Mode().End());
  EXPECT_TRUE(Recorder.Shown("Tallennetaanko piirtomuutokset?"));
  EXPECT_FALSE(EditorState.Modified);
  EXPECT_EQ(DumpCount("SIVU3.GRF", "TGraphRect"), 2);
  EXPECT_EQ(DumpCount("SIVU3.GRF", "TGraphText"), 1);
  EXPECT_EQ(DumpCount("SIVU3.SMB", "TSym"), 0);
}

TEST_F(DrawModeTest, NoDiscardsAndReadsThePageAgain) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  DrawRectangle();
  ASSERT_EQ(GraphList->Count(), 2);
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Mode().End());
  EXPECT_EQ(DumpCount("SIVU3.GRF", "TGraphRect"), 1);
  // The page shown is read from its files: its rectangle and the status one.
  ASSERT_EQ(GraphList->Count(), 2);
  // The count was 2 before End() as well (file and drawn rectangle), so it can't show that the
  // page was read again. X = 300 does: it belongs to the status rectangle, which is not in the
  // list while page 3 is edited.
  EXPECT_EQ((*GraphList)[1]->X, 300);
}

TEST_F(DrawModeTest, CancelKeepsTheModeAndTheWindow) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  DrawRectangle();
  Recorder.MessageAnswers.push_back(TMsgAnswer::Cancel);
  EXPECT_FALSE(Mode().End());
  EXPECT_TRUE(Mode().On());
  EXPECT_TRUE(Mode().Palette()->isVisible());
  EXPECT_TRUE(EditorState.Modified);
  // The window close asks the same question; Cancel keeps the window.
  Recorder.MessageAnswers.push_back(TMsgAnswer::Cancel);
  EXPECT_FALSE(Form->close());
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Mode().On());
  // The mode is still on after both Cancels, so a third answer is needed to leave it.
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Mode().End());
}

TEST_F(DrawModeTest, APageWithoutFilesStartsEmptyAndTheSaveMakesThem) {
  StartPlant();
  Recorder.InputAnswers.push_back("7");
  Mode().DrawStartClick(dsPageNumber);
  ASSERT_TRUE(Mode().On());
  EXPECT_TRUE(GraphList->Empty());
  // End on a page without objects: the search's starting point (0, 0).
  Form->MousePoint = QPoint(50, 60);
  Key(Qt::Key_End);
  EXPECT_EQ(Form->MousePoint, QPoint(0, 0));
  DrawRectangle();
  Recorder.MessageAnswers.push_back(TMsgAnswer::Yes);
  EXPECT_TRUE(Mode().End());
  EXPECT_EQ(DumpCount("SIVU7.GRF", "TGraphRect"), 1);
  // The symbol file is made too, although no symbol was drawn.
  EXPECT_TRUE(Plant.Exists("SIVU7.SMB"));
}

TEST_F(DrawModeTest, AFailedSaveKeepsTheModeOn) {
  StartPlant();
  // A directory with the page file's own name makes the write fail, whatever rights the user
  // running the test has.
  std::filesystem::create_directory(Plant.Dir + "SIVU5.GRF");
  Recorder.InputAnswers.push_back("5");
  Mode().DrawStartClick(dsPageNumber);
  ASSERT_TRUE(Mode().On());
  DrawRectangle();
  Recorder.MessageAnswers.push_back(TMsgAnswer::Yes);
  EXPECT_FALSE(Mode().End());
  EXPECT_TRUE(Mode().On());
  EXPECT_TRUE(EditorState.Modified);
  bool warned = false;
  // The save question may be among the recorded messages too, so all of them are searched, and
  // only for a part of the text.
  for (const auto& m : Recorder.Messages)
    warned |= m.Text.find("Sivua ei voitu tallentaa") != std::string::npos;
  EXPECT_TRUE(warned);
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Mode().End());
}

TEST_F(DrawModeTest, TheEndOfTheProgramKeepsTheEditAside) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  DrawRectangle();
  const std::string before = TTempDir::ReadAll(Plant.Dir + "SIVU3.GRF");
  Form->Kov1Destroy();
  // No answer was queued and no message recorded: this way out doesn't ask, it leaves the page
  // file as it was and writes the edit beside it with the ending .unsaved.
  EXPECT_TRUE(Recorder.Messages.empty());
  EXPECT_EQ(TTempDir::ReadAll(Plant.Dir + "SIVU3.GRF"), before);
  EXPECT_EQ(DumpCount("SIVU3.GRF.unsaved", "TGraphRect"), 2);
  EXPECT_TRUE(Plant.Exists("SIVU3.SMB.unsaved"));
}

TEST_F(DrawModeTest, SigtermWhileDrawingKeepsTheEditAsideWithoutABox) {
  StartPlant();
  // Must come before the raise: the default action of SIGTERM would end the whole test program.
  InstallTerminationSignals();
  Mode().DrawStartClick(dsPage);
  DrawRectangle();
  const std::string before = TTempDir::ReadAll(Plant.Dir + "SIVU3.GRF");
  ::raise(SIGTERM);
  // The mode doesn't have to be off when raise returns, so the test waits for it.
  ASSERT_TRUE(WaitFor([&] { return !Mode().On(); }, 30000));
  EXPECT_TRUE(Recorder.Messages.empty());
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(TTempDir::ReadAll(Plant.Dir + "SIVU3.GRF"), before);
  EXPECT_EQ(DumpCount("SIVU3.GRF.unsaved", "TGraphRect"), 2);
}

TEST_F(DrawModeTest, EndSnapsAndCtrlEndMovesThePoint) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  Form->MousePoint = QPoint(0, 0);
  Key(Qt::Key_End);
  const QPoint snapped = Form->MousePoint;
  auto* r = static_cast<TGraphRect*>((*GraphList)[0]);
  // Any corner of the rectangle is accepted; the test doesn't fix which one is chosen.
  EXPECT_TRUE((snapped.x() == r->X || snapped.x() == r->X2) && (snapped.y() == r->Y || snapped.y() == r->Y2));
  Key(Qt::Key_Left, Qt::ControlModifier);
  Key(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(Form->MousePoint, snapped - QPoint(2, 0));
  Key(Qt::Key_End, Qt::ControlModifier);
  // The corner follows the point. For example, from a snap to (10, 40) two steps left give (8,
  // 40), and Ctrl+End makes X 8. Either side may have moved, so both are checked.
  EXPECT_TRUE(r->X == snapped.x() - 2 || r->X2 == snapped.x() - 2);
  EXPECT_TRUE(EditorState.Modified);
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Mode().End());
}

TEST_F(DrawModeTest, PaletteHandlersGiveTheFocusBack) {
  StartPlant();
  Form->activateWindow();
  Mode().DrawStartClick(dsPage);
  for (int tag = 1; tag <= 7; ++tag) {
    Mode().Palette()->ToolButton(tag)->click();
    EXPECT_EQ(EditorState.ToolType, ToolTypeOfTag(tag));
    EXPECT_EQ(Mode().Palette()->Prompt(), QString::fromUtf8(ToolPromptOfTag(tag)));
    // On a platform that doesn't activate the window there is no focus widget at all, so null is
    // accepted. The next check holds for null too, as isAncestorOf then returns false.
    EXPECT_TRUE(Form->Page()->hasFocus() || QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == Form->Page());
    EXPECT_FALSE(Mode().Palette()->isAncestorOf(QApplication::focusWidget()));
  }
  // Digit keys click the tool buttons.
  Key(Qt::Key_5);
  EXPECT_EQ(EditorState.ToolType, kindCircle);
  Mode().Palette()->EndPiirto1Click();  // nothing else open: the mode ends
  EXPECT_FALSE(Mode().On());
}

TEST_F(DrawModeTest, SymbolBoxEntryRules) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  Mode().Palette()->SymButtonClick();
  WaitIdle();
  Mode().Palette()->NewSym1Click();
  TSymBox1* box = Mode().SymBox();
  auto* ui = box->Form();
  ASSERT_TRUE(box->isVisible());
  EXPECT_TRUE(Mode().FontBox()->isVisible());
  EXPECT_TRUE(Mode().ColourBox()->isVisible());
  EXPECT_EQ(box->pos(), QPoint(304, 50));
  EXPECT_FALSE(ui->Jatka1->isEnabled());
  EXPECT_TRUE(ui->SymSet2->isVisible());        // no kind: every general control
  EXPECT_FALSE(ui->CurveMaxKpl1->isVisible());  // but not the curve-only ones
  ui->SymNum1->click();
  EXPECT_EQ(EditorState.NewSymbolType, kindSymNum);
  EXPECT_TRUE(ui->Jatka1->isEnabled());
  EXPECT_FALSE(ui->SymSet2->isVisible());
  EXPECT_TRUE(ui->NumSign1->isVisible());
  ui->SymNum1->click();  // the same kind again releases it
  EXPECT_EQ(EditorState.NewSymbolType, kToolSymbolMode);
  EXPECT_FALSE(ui->Jatka1->isEnabled());
  EXPECT_TRUE(ui->SymSet2->isVisible());
  // Bit fields: "." keeps one character; ".#" appends.
  ui->RunBit1->setText(QString());
  QTest::keyClicks(ui->RunBit1, "12");
  // The second digit replaces the first, so typing "12" leaves "2".
  EXPECT_EQ(ui->RunBit1->text(), QStringLiteral("2"));
  box->ToggleBitMode(false);
  EXPECT_EQ(ui->RunBit2->text(), QStringLiteral(".#"));
  // The switch converts the value as well as the label: 2 becomes 4, as bit number 2 has the
  // weight 1 << 2.
  EXPECT_EQ(ui->RunBit1->text(), QStringLiteral("4"));
  QTest::keyClicks(ui->RunBit1, "5");
  EXPECT_EQ(ui->RunBit1->text(), QStringLiteral("45"));
  // "Max.luku" with "W" pressed keeps the low 15 bits.
  ui->SymBar1->click();
  ui->WordSize16->click();
  ui->MaxLuku2->setText(QString());
  QTest::keyClicks(ui->MaxLuku2, "40000");
  // 40000 - 32768 = 7232. The shorter values on the way (4, 40, 400, 4000) fit in 15 bits and are
  // unchanged, so only the last digit triggers the cut.
  EXPECT_EQ(ui->MaxLuku2->text(), QStringLiteral("7232"));
  // Keys on the page while the box is shown: "#" toggles the run pair's bit
  // mode (the alarm pair's with the alarm button pressed), "k" presses the
  // run colour button; nothing reaches the drawing thread.
  const int taken = Mode().Thread()->EventsTaken();
  ui->StopButton1->click();
  EXPECT_EQ(EditorState.CurSym.ColourSlot, 1);
  QTest::keyClick(Viewport(), 'k');
  EXPECT_EQ(EditorState.CurSym.ColourSlot, 0);
  EXPECT_TRUE(ui->RunButton1->isChecked());
  const QString mode = ui->RunBit2->text();
  QTest::keyClick(Viewport(), '#');
  // Compared with the text read just before, not with a fixed one, because the mode has already
  // been switched earlier in this test.
  EXPECT_NE(ui->RunBit2->text(), mode);
  ui->HalButton1->click();
  const QString alarmMode = ui->HalBit2->text();
  QTest::keyClick(Viewport(), '#');
  EXPECT_NE(ui->HalBit2->text(), alarmMode);
  EXPECT_EQ(Mode().Thread()->EventsTaken(), taken);
  // "1 of 16" and "Klik-esto" exclude each other.
  ui->SymSet1->click();
  ui->SymSet2->click();
  ui->SymSet3->click();
  EXPECT_FALSE(ui->SymSet2->isChecked());
  EXPECT_TRUE(ui->SymSet3->isChecked());
  ui->SymBar1->click();
  EXPECT_EQ(EditorState.NewSymbolType, kindSymBar);
  // "Peruuta" first clears the kind, then closes the box.
  box->PeruutaClick();
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(EditorState.NewSymbolType, kToolSymbolMode);
  box->PeruutaClick();
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(Mode().FontBox()->isVisible());
  WaitIdle();
  EXPECT_TRUE(SymList->Empty());
}

TEST_F(DrawModeTest, SymbolBoxOnAnExistingSymbol) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  Mode().Palette()->SymButtonClick();
  WaitIdle();
  Mode().Palette()->NewSym1Click();
  TSymBox1* box = Mode().SymBox();
  auto* ui = box->Form();
  ui->SymTxt1->click();
  ui->Word2->setText(QStringLiteral("222"));
  ui->Jatka1->click();
  // The thread must have taken the symbol's settings before the click that places it.
  WaitIdle();
  Click(300, 300);
  ASSERT_TRUE(WaitFor([&] { return SymList->Count() == 1; }, 30000));
  EXPECT_EQ(static_cast<TGraphSym*>((*SymList)[0])->Word, 222);
  Key(Qt::Key_Tab);
  ASSERT_TRUE(WaitFor([&] { return EditorState.SelIndex == 0; }, 30000));
  // With a symbol selected, the same button opens the box on that symbol instead of starting a new
  // one.
  Mode().Palette()->NewSym1Click();
  ASSERT_TRUE(box->isVisible());
  EXPECT_TRUE(EditorState.EditingSymbol);
  EXPECT_EQ(ui->Word2->text(), QStringLiteral("222"));
  ui->SymNum1->click();  // the kind of an existing symbol stays
  EXPECT_EQ(EditorState.NewSymbolType, kindSymTxt);
  EXPECT_TRUE(ui->SymValm->isEnabled());
  ui->CopyKpl1->setText(QStringLiteral("2"));
  EXPECT_FALSE(ui->SymValm->isEnabled());
  // Back to 0 copies first: a click on a disabled button does nothing, and the new word would
  // never be applied.
  ui->CopyKpl1->setText(QStringLiteral("0"));
  ui->Word2->setText(QStringLiteral("333"));
  ui->SymValm->click();
  ASSERT_TRUE(WaitFor([&] { return static_cast<TGraphSym*>((*SymList)[0])->Word == 333; }, 30000));
  WaitIdle();
  // Still one symbol: the change was made in place and no second one was added.
  EXPECT_EQ(SymList->Count(), 1);
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  EXPECT_TRUE(Mode().End());
}

TEST_F(DrawModeTest, TheSelectionBlinksWithoutBlinkingColours) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  // With the timer stopped, only the direct Timer1Timer calls below change the blink phase.
  Form->RefreshTimer().stop();
  Key(Qt::Key_Tab);
  ASSERT_EQ(EditorState.SelIndex, 0);
  // The point lies on the left side of page 3's rectangle (X 10, Y from 40 to 100), which Tab has
  // just selected.
  const QRgb a = CanvasPixel(10, 70);
  Form->Timer1Timer();
  const QRgb b = CanvasPixel(10, 70);
  Form->Timer1Timer();
  EXPECT_NE(a, b);
  EXPECT_EQ(CanvasPixel(10, 70), a);
  Form->RefreshTimer().stop();
  Mode().Palette()->EndPiirto1Click();
}

TEST_F(DrawModeTest, PaletteDraggedAboveTheScreenStopsAtTheTop) {
  StartPlant();
  Mode().DrawStartClick(dsPage);
  TToolForm1* palette = Mode().Palette();
  palette->move(100, 200);
  auto* label = palette->findChild<QLabel*>(QStringLiteral("IlmTxt"));
  ASSERT_NE(label, nullptr);
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(30, -590));
  // The drag is (30 - 10, -590 - 10) = (20, -600). From (100, 200) that would give (120, -400);
  // the top is held at 0 while x takes the full 20.
  EXPECT_EQ(palette->pos().y(), 0);
  EXPECT_EQ(palette->pos().x(), 120);
}

}  // namespace
}  // namespace kovtest
