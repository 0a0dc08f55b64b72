// Operator input on the real main window: page keys with the file search,
// Tab between the last two pages, "Sivulle..", the passwords, dragging with
// the right button, the page menu, clicks with and without the permission,
// the pointer over clickable symbols and the cursor keys.
#include <QAction>
#include <QMenu>

#include "page/drawcontext.h"
#include "page/graphobject.h"
#include "runtime/devicedialog.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// Every feature of the menu table counted as built: the Part's enable rules
// alone, for commands whose feature lands later.
bool AllFeaturesBuilt(TMenuFeature) {
  return true;
}


// The base fixture supplies the Plant, Form and Recorder used throughout. StartOnPage builds a
// display on a known page with its timer stopped, and Key then feeds the page widget, so the tests
// see just the changes they cause themselves.
class InputTest : public TRuntimeTest {
 protected:
  // The page word and the settings must be in place before Start, which reads them while opening
  // the first page. Note that misc and extra reach WriteSettings in the opposite order. Page must
  // lie in 0..65535, because the cast to the 16-bit register would wrap a larger number.
  void StartOnPage(int page, const std::string& misc = "", const std::string& extra = "") {
    Plant.WriteRegisters({{2056, static_cast<uint16_t>(page)}});
    Plant.WriteSettings(extra, misc);
    Start();
    // With the timer stopped no tick arrives on its own. A test that wants one calls Timer1Timer
    // itself, which lets it tell a page opened at once from one opened by the tick.
    Form->RefreshTimer().stop();
    Form->Page()->setFocus();
  }
  // The press and release go straight to the page widget, whichever window is active. Focus is
  // therefore not tested here but in PageKeysReachThePageWithoutAClickFirst.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Form->Page(), static_cast<Qt::Key>(key), mods);
  }
};

struct PageKeyCase {
  const char* name;
  int from;
  int key;
  int expect;  // page shown afterwards
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages. Without it the struct would be shown as raw bytes, so it has to stay in the namespace
// of the struct.
void PrintTo(const PageKeyCase& c, std::ostream* os) {
  *os << c.name;
}
class PageKeyTest : public InputTest, public ::testing::WithParamInterface<PageKeyCase> {};

// The files are empty because the search goes by name alone. From page 2, Page Up passes over
// SIVU50X.GRF and lands on 100, although MaxSivu is 99.
TEST_P(PageKeyTest, PageUpAndDownFindTheNextPageFile) {
  const PageKeyCase& c = GetParam();
  // Pages 1, 2 and 100, in any case and with any extension; MaxSivu 99.
  Plant.Write("SIVU1.GRF", "");
  // Page 2 exists just through this lower-case settings file, so Page Down from 100 reaching 2
  // proves that an .ini counts as a page file.
  Plant.Write("sivu2.ini", "");
  Plant.Write("Sivu100.SMB", "");
  Plant.Write("SIVU50X.GRF", "");  // not a page name
  StartOnPage(c.from, "MaxSivu=99");
  Key(c.key);
  // No tick has run since the key, so the handler itself must both write the page word and open
  // the page.
  EXPECT_EQ(GetWord(2056), c.expect);
  EXPECT_EQ(Form->ShownPage, c.expect);
}

// Page 0 has no file here. Page Down from 1 therefore stays on 1, while Page Up from 0 still finds
// 1: the current page needs no file, but the target does.
INSTANTIATE_TEST_SUITE_P(
    Keys, PageKeyTest,
    ::testing::Values(PageKeyCase{"UpFrom2ReachesOneAboveMaxSivu", 2, Qt::Key_PageUp, 100},
                      PageKeyCase{"UpOnLastPageDoesNothing", 100, Qt::Key_PageUp, 100},
                      PageKeyCase{"UpFromBetweenFindsNextFile", 0, Qt::Key_PageUp, 1},
                      PageKeyCase{"DownFrom100SkipsMissingPages", 100, Qt::Key_PageDown, 2},
                      PageKeyCase{"DownOnPage0DoesNothing", 0, Qt::Key_PageDown, 0},
                      PageKeyCase{"DownFrom1ReachesNoFileBelow", 1, Qt::Key_PageDown, 1}),
    [](const ::testing::TestParamInfo<PageKeyCase>& i) { return std::string(i.param.name); });

// MaxSivu is set above 70000 so that the limit cannot be what rejects that page. The start page 3
// lies between the two names with leading zeros, so one key press tests each of them.
TEST_F(InputTest, PageSearchTakesOnlyNamesOfPagesThePageWordCanHold) {
  // "SIVU" + 7 is "SIVU7": a name with leading zeros is no page; page 70000
  // does not fit the 16-bit page word.
  Plant.Write("SIVU007.GRF", "");
  Plant.Write("SIVU01.INI", "");
  // Cut to 16 bits, 70000 would become 70000 - 65536 = 4464, and Page Up would open a page that
  // has no file.
  Plant.Write("SIVU70000.GRF", "");
  StartOnPage(3, "MaxSivu=100000");
  Key(Qt::Key_PageUp);
  EXPECT_EQ(GetWord(2056), 3);
  EXPECT_EQ(Form->ShownPage, 3);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(GetWord(2056), 3);
  EXPECT_EQ(Form->ShownPage, 3);
}

// 2147483647 is the largest signed 32-bit value. A search bound computed as MaxSivu + 1 in an int
// would overflow, and page 9 would not be found.
TEST_F(InputTest, PageUpUnderTheLargestMaxSivuFindsTheNextPage) {
  Plant.Write("SIVU9.GRF", "");
  StartOnPage(3, "MaxSivu=2147483647");
  Key(Qt::Key_PageUp);
  EXPECT_EQ(GetWord(2056), 9);
  EXPECT_EQ(Form->ShownPage, 9);
  Key(Qt::Key_PageUp);  // nothing above 9
  EXPECT_EQ(Form->ShownPage, 9);
}

TEST_F(InputTest, PageKeysReachThePageWithoutAClickFirst) {
  // The operator presses Page Up on a freshly opened display: the key goes
  // to whatever has the keyboard focus in the active window.
  Plant.Write("SIVU4.GRF", "");
  // The start is spelled out instead of calling StartOnPage, whose setFocus would hide a display
  // that opens without focus on the page.
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  Form->RefreshTimer().stop();
  Form->activateWindow();
  // A window that is not active has no focus to deliver the key to. Stopping here keeps that apart
  // from a page that fails to take the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  // Sending the key to the native window handle makes Qt choose the receiver by focus, where Key
  // names the page widget directly.
  QTest::keyClick(Form->windowHandle(), Qt::Key_PageUp);
  EXPECT_EQ(Form->ShownPage, 4);
}

TEST_F(InputTest, TabSwitchesBetweenTheLastTwoPages) {
  StartOnPage(3);
  // The word is changed as if from outside, and the tick opens page 5. That leaves 3 as the
  // previous page, the one the first Tab must return to.
  SetWord(2056, 5);
  Form->Timer1Timer();
  ASSERT_EQ(Form->ShownPage, 5);
  // Each Tab swaps the shown and the previous page, so from 5 the sequence is 3, 5, 3. A Tab that
  // forgot to store the page it left would fail at the second step.
  const int expect[] = {3, 5, 3};
  for (int page : expect) {
    Key(Qt::Key_Tab);
    EXPECT_EQ(Form->ShownPage, page);
    EXPECT_EQ(GetWord(2056), page);
  }
}

struct GotoCase {
  const char* name;
  const char* answer;
  int expect;
};
void PrintTo(const GotoCase& c, std::ostream* os) {
  *os << c.name;
}
class GotoPageTest : public InputTest, public ::testing::WithParamInterface<GotoCase> {};

TEST_P(GotoPageTest, AnswerIsWrittenToThePageWordAndOpensOnTheTick) {
  const GotoCase& c = GetParam();
  StartOnPage(3);
  // The answer has to be queued before the trigger, because the command asks for it and uses it
  // before trigger returns.
  Recorder.InputAnswers = {std::string(c.answer)};
  Form->Form()->Sivulle1->trigger();
  ASSERT_EQ(Recorder.Inputs.size(), 1u);
  EXPECT_EQ(Recorder.Inputs[0].Caption, "");
  EXPECT_EQ(Recorder.Inputs[0].Prompt, "Mene sivulle:");
  // The box offers the page now shown, here 3, as its default.
  EXPECT_EQ(Recorder.Inputs[0].Default, "3");
  // The command writes just the word. With the answer "12" the word is 12 while page 3 is still
  // shown, until the tick compares them and opens page 12.
  EXPECT_EQ(GetWord(2056), c.expect);
  EXPECT_EQ(Form->ShownPage, 3);  // the tick opens it
  Form->Timer1Timer();
  EXPECT_EQ(Form->ShownPage, c.expect);
}

// Text that is no number gives page 0 instead of being refused, the $ prefix is read as
// hexadecimal (0x10 = 16), and 500 is written without being limited.
INSTANTIATE_TEST_SUITE_P(
    Answers, GotoPageTest,
    ::testing::Values(GotoCase{"Number", "12", 12}, GotoCase{"LettersOpenPage0", "abc", 0},
                      GotoCase{"BeyondMaxSivu", "500", 500}, GotoCase{"Hexadecimal", "$10", 16}),
    [](const ::testing::TestParamInfo<GotoCase>& i) { return std::string(i.param.name); });

TEST_F(InputTest, WrongPasswordTakesThePermissionAway) {
  Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50));
  StartOnPage(3, "PassWord=4711");
  Ui::TKovForm1* ui = Form->Form();
  // A configured PassWord makes the display start without the permission; the first right answer
  // grants it.
  ASSERT_FALSE(ChangeAllowed);
  // The right password comes before each wrong answer, so every false result shows a permission
  // being taken away and not one that was missing already.
  struct Step {
    const char* answer;
    bool allowed;
  };
  // nullptr: the box is cancelled, which answers its default "0".
  for (const Step& s : {Step{"4711", true}, Step{"1234", false}, Step{"4711", true}, Step{"kissa", false},
                        Step{"4711", true}, Step{nullptr, false}}) {
    // One answer is queued per pass. An empty optional stands for a cancelled box, which counts as
    // a wrong password here because \"0\" is not 4711.
    Recorder.InputAnswers = {s.answer ? std::optional<std::string>(s.answer) : std::nullopt};
    ui->PassWord2->trigger();
    EXPECT_EQ(ChangeAllowed, s.allowed) << (s.answer ? s.answer : "cancelled");
    // The rule of "Laitemäärittelyt ", as once device definitions are built.
    Form->UpdateMenuState(AllFeaturesBuilt);
    EXPECT_EQ(ui->PopUp1->isEnabled(), s.allowed) << (s.answer ? s.answer : "cancelled");
  }
  for (const TInputRequest& r : Recorder.Inputs) {
    EXPECT_EQ(r.Caption, "Salasana");
    EXPECT_EQ(r.Prompt, "Anna muokkauksen salasana");
    EXPECT_EQ(r.Default, "0");
    EXPECT_TRUE(r.Masked);
  }
}

TEST_F(InputTest, EditingPasswordOpensAndClosesTheEditingCommands) {
  StartOnPage(3, "MuokPasW=99");
  Ui::TKovForm1* ui = Form->Form();
  ASSERT_FALSE(ui->IniFile1->isEnabled());
  // The two answers are used in order: 99 matches MuokPasW and opens editing, 98 does not and
  // closes it again.
  Recorder.InputAnswers = {std::string("99"), std::string("98")};
  ui->PassWord1->trigger();
  EXPECT_TRUE(Form->EditingOpen);
  // The rule of the editing commands, as once their features are built.
  Form->UpdateMenuState(AllFeaturesBuilt);
  EXPECT_TRUE(ui->IniFile1->isEnabled());
  ui->PassWord1->trigger();
  EXPECT_FALSE(Form->EditingOpen);
  Form->UpdateMenuState(AllFeaturesBuilt);
  EXPECT_FALSE(ui->ImageMuokkaus1->isEnabled());
}

// The same page holds both kinds of target: the first click must leave word 500 at 0, the second
// must change the page although PassWord was not given. The points (30,30) and (120,30) lie inside
// the areas 10..50 and 100..140.
TEST_F(InputTest, ClicksWithoutThePermissionReachOnlyThePageWord) {
  // A bit on word 500 and a page button for page 5 (value 5 = NOT 0xFFFA).
  Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50) + SetArea(2056, 0xFFFA, 100, 10, 140, 50));
  StartOnPage(3, "PassWord=4711");
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_EQ(GetWord(500), 0);
  QTest::mouseClick(Viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(120, 30));
  EXPECT_EQ(GetWord(2056), 5);
  EXPECT_EQ(Form->ShownPage, 5);  // at once, without the tick
}

TEST_F(InputTest, ClicksWithThePermissionSetBitsLeftOrMiddle) {
  Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50));
  StartOnPage(3);
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_EQ(GetWord(500), 1);
  // A click flips the bit, whichever of the two buttons is used: left takes word 500 from 0 to 1,
  // middle takes it back to 0. Enter and Space below continue the same alternation at (30,30),
  // where this click left the mouse point.
  QTest::mouseClick(Viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_EQ(GetWord(500), 0);
  // Enter clicks at the mouse point as well, and takes the search frame off.
  ModelEdit.SearchBoxOn = true;
  Key(Qt::Key_Return);
  EXPECT_EQ(GetWord(500), 1);
  EXPECT_EQ(Form->ShownPage, 3);
  EXPECT_FALSE(ModelEdit.SearchBoxOn);
  // ModelEdit is shared state, so the frame is switched off here even if the check above has
  // failed.
  ModelEdit.SearchBoxOn = false;
  Key(Qt::Key_Space);
  EXPECT_EQ(GetWord(500), 0);
}

TEST_F(InputTest, PointerIsAHandOverClickableSymbols) {
  Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50));
  StartOnPage(3);
  // The flag and the real cursor shape are both checked, since the flag alone would not show that
  // the viewport's cursor changed. The second point, (300,300), is well outside the symbol's
  // 10..50 area.
  QTest::mouseMove(Viewport(), QPoint(30, 30));
  EXPECT_TRUE(Form->HandCursor);
  EXPECT_EQ(Viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(Viewport(), QPoint(300, 300));
  EXPECT_FALSE(Form->HandCursor);
  EXPECT_EQ(Viewport()->cursor().shape(), Qt::ArrowCursor);
}

// Builds the event by hand so that a drag can carry exact button states. The button argument is
// the one that caused the event, NoButton for a move; buttons are those held after it, so a
// release of the last button passes NoButton. sendEvent returns after delivery, which lets the
// event live on the stack.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(InputTest, RightButtonDragScrollsThePageUntilReleased) {
  // The page is made 3000 by 3000 so that there is room to scroll around 500 in both directions.
  StartOnPage(3, "", "[SCREEN]\r\nWidth=3000\r\nHeight=3000");
  Form->SetScroll(500, 500);
  QWidget* v = Viewport();
  SendMouse(v, QEvent::MouseButtonPress, QPoint(200, 200), Qt::RightButton, Qt::RightButton);
  // The press has opened the page menu as well. Hiding it must not end the drag, which the next
  // check confirms.
  Form->PopupMenu2()->hide();
  EXPECT_TRUE(Form->RightDrag);
  SendMouse(v, QEvent::MouseMove, QPoint(160, 170), Qt::NoButton, Qt::RightButton);
  // The page follows the pointer, so the scroll moves against it: x goes from 200 to 160, giving
  // 500 + 40 = 540, and y from 200 to 170, giving 500 + 30 = 530. The next move, 10 right and 20
  // down, gives 530 and 510.
  EXPECT_EQ(Form->ScrollX(), 540);
  EXPECT_EQ(Form->ScrollY(), 530);
  SendMouse(v, QEvent::MouseMove, QPoint(170, 190), Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(Form->ScrollX(), 530);
  EXPECT_EQ(Form->ScrollY(), 510);
  SendMouse(v, QEvent::MouseButtonRelease, QPoint(170, 190), Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(Form->RightDrag);
  SendMouse(v, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(Form->ScrollX(), 530);
  EXPECT_EQ(Form->ScrollY(), 510);
  // After the release a move leaves the scroll alone but still updates the mouse point, which is
  // kept in page coordinates: 100 + 530 = 630 and 100 + 510 = 610.
  EXPECT_EQ(Form->MousePoint, QPoint(630, 610));
}

TEST_F(InputTest, OnlyTheLeftButtonsDoubleClickSwitchesTheZoom) {
  Plant.Write("SIVU3.INI", "[SCREEN]\r\nZoomX2=50\r\nZoomY2=50\r\n");
  Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50));
  StartOnPage(3);
  // ZoomX2 and ZoomY2 in the page's settings turn AltZoom on. Without it the left double click at
  // the end would have no second zoom to switch to.
  ASSERT_TRUE(AltZoom);
  QWidget* v = Viewport();
  // Qt delivers the second press of a double click as MouseButtonDblClick, not as another
  // MouseButtonPress, and this sequence keeps that order.
  auto doubleClick = [&](Qt::MouseButton button, QPoint at) {
    SendMouse(v, QEvent::MouseButtonPress, at, button, button);
    SendMouse(v, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    SendMouse(v, QEvent::MouseButtonDblClick, at, button, button);
    SendMouse(v, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
  };
  // Middle: two presses on the SET symbol, the bit set and cleared again.
  doubleClick(Qt::MiddleButton, QPoint(30, 30));
  // If the double-click event were not treated as a second press, the bit would have been flipped
  // once and the word would be 1.
  EXPECT_EQ(GetWord(500), 0);
  EXPECT_EQ(DefZoom, 0);
  EXPECT_EQ(DrawContext.ZoomX, 100);
  // Right: two right presses (no menu on this page), no zoom change.
  doubleClick(Qt::RightButton, QPoint(300, 300));
  EXPECT_EQ(DefZoom, 0);
  EXPECT_EQ(DrawContext.ZoomX, 100);
  // Left: the alternative zoom.
  doubleClick(Qt::LeftButton, QPoint(300, 300));
  EXPECT_EQ(DefZoom, 1);
  EXPECT_EQ(DrawContext.ZoomX, 50);
}

struct MenuCase {
  const char* name;
  const char* pageIni;  // SIVU3.INI
  bool menuOpens;
};
void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << c.name;
}
class PageMenuTest : public InputTest, public ::testing::WithParamInterface<MenuCase> {};

// The alternative zoom settings take the page menu away. No Popup.ini is written, so the SET
// symbol has no device definition and the click on it must behave like one on empty page.
TEST_P(PageMenuTest, RightClickOpensThePageMenuUnlessAlternativeZoom) {
  const MenuCase& c = GetParam();
  Plant.Write("SIVU3.INI", c.pageIni);
  Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50));
  StartOnPage(3);
  for (QPoint at : {QPoint(300, 300), QPoint(30, 30)}) {  // outside any symbol, on a SET symbol
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(Form->PopupMenu2()->isVisible(), c.menuOpens);
    EXPECT_FALSE(Form->PopupMenu1()->isVisible());
    // The menu is closed before the next pass so that its visibility there comes from that pass's
    // own click.
    Form->PopupMenu2()->hide();
  }
  EXPECT_EQ(GetWord(500), 0);  // a right click sets nothing
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageMenuTest,
    ::testing::Values(MenuCase{"NormalPage", "", true},
                      MenuCase{"AlternativeZoom", "[SCREEN]\r\nZoomX2=50\r\nZoomY2=50\r\n", false}),
    [](const ::testing::TestParamInfo<MenuCase>& i) { return std::string(i.param.name); });

TEST_F(InputTest, SetSymbolWithADeviceDefinitionOffersItsDeviceMenu) {
  // [ITEMS] of "Popup.ini": name, memo file, information file and tag.
  Plant.Write("Popup.ini",
              "[ITEMS]\r\n500.0=Pumppu \xE4, pumppu1, pumput, 0003\r\n501.#384=, muistio2\r\n"
              "502.#255=,, venttiilit\r\n");
  // Each symbol tests another form of key: mask 1 on word 500 is looked up as 500.0, 384 on 501 as
  // 501.#384 and 0xFF00 on 502 as 502.#255. Word 503 has no entry.
  Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50) + SetArea(501, 384, 100, 10, 140, 50) +
                                   SetArea(502, 0xFF00, 200, 10, 240, 50) + SetArea(503, 2, 300, 10, 340, 50));
  StartOnPage(3);
  Ui::TKovForm1* ui = Form->Form();
  struct Row {
    int x;
    const char* name;  // nullptr: the item is hidden
    bool memo, info;
  };
  // An empty field hides its menu item: 501 has just a memo and 502 just an information file. The
  // name is stored with the single byte E4 and must come out as a proper ä.
  for (const Row& r : {Row{30, "Pumppu ä", true, true}, Row{120, nullptr, true, false},
                       Row{220, nullptr, false, true}}) {
    SCOPED_TRACE(r.x);
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(r.x, 30));
    EXPECT_TRUE(Form->PopupMenu1()->isVisible());
    EXPECT_FALSE(Form->PopupMenu2()->isVisible());
    EXPECT_EQ(ui->Nimi1->isVisible(), r.name != nullptr);
    if (r.name) {
      EXPECT_EQ(ui->Nimi1->text().toStdString(), r.name);
    }
    EXPECT_EQ(ui->Muistio1->isVisible(), r.memo);
    EXPECT_EQ(ui->Laitetiedot1->isVisible(), r.info);
    Form->PopupMenu1()->hide();
  }
  // The tag 0003 of the first symbol must not linger after clicking 502, which has none.
  EXPECT_EQ(PopVakiot.Tag, "");
  EXPECT_EQ(PopVakiotLast.Key, "502.#255");
  // Without a definition the page menu opens, and the last definition stays
  // the previous item.
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(320, 30));
  EXPECT_FALSE(Form->PopupMenu1()->isVisible());
  EXPECT_TRUE(Form->PopupMenu2()->isVisible());
  Form->PopupMenu2()->hide();
  // Mask 2 is bit 1, hence 503.1. The key is set even when the lookup finds nothing, while
  // PopVakiotLast keeps the last definition that was found.
  EXPECT_EQ(PopVakiot.Key, "503.1");
  EXPECT_FALSE(PopVakiot.Found);
  EXPECT_EQ(PopVakiotLast.Key, "502.#255");
  // The first definition, read again: all four fields.
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
  Form->PopupMenu1()->hide();
  EXPECT_EQ(PopVakiot.Memo, "pumppu1");
  EXPECT_EQ(PopVakiot.Info, "pumput");
  EXPECT_EQ(PopVakiot.Tag, "0003");
  // In the device-definition mode the click is the definition dialog's (the
  // mode's command is switched on as once device definitions are built).
  Form->UpdateMenuState(AllFeaturesBuilt);
  ui->PopUp1->trigger();
  int dialogs = 0;
  // The hook takes the dialog's place and counts the calls, so the test can run without anyone
  // closing a dialog.
  DeviceDialogHook = [&](TPopForm2&) {
    ++dialogs;
    return false;
  };
  QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
  // The hook outlives this test but its lambda refers to the local dialogs counter, so it must be
  // cleared before the function returns.
  DeviceDialogHook = {};
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(Form->PopupMenu1()->isVisible());
  EXPECT_FALSE(Form->PopupMenu2()->isVisible());
}

// A mask with one bit gives the bit number as a hexadecimal digit: 8 is bit 3, 0x800 is bit 11 and
// so B. 384 has two bits and is written as the number, while 0xFF00 is written as its complement,
// 0x00FF = 255. The masks 0xFFFF and 0 have letters of their own.
TEST_F(InputTest, DeviceKeyFollowsTheSetSymbolsMask) {
  struct Row {
    uint16_t mask;
    const char* key;
  };
  const Row rows[] = {{8, "1234.3"},      {0x800, "1234.B"},      {0xFFFF, "1234.Y"},
                      {384, "1234.#384"}, {0xFF00, "1234.#255"}, {0, "1234.N"}};
  std::string page;
  // The symbols are 40 wide and start 60 apart: 10..50, 70..110 and so on. The clicks at 30 + 60 *
  // i hit the middle of each.
  for (int i = 0; i < 6; ++i) page += SetArea(1234, rows[i].mask, 10 + 60 * i, 10, 50 + 60 * i, 50);
  Plant.WritePage("SIVU3.SMB", page);
  StartOnPage(3);
  for (int i = 0; i < 6; ++i) {
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30 + 60 * i, 30));
    Form->PopupMenu2()->hide();
    EXPECT_EQ(PopVakiot.Key, rows[i].key) << "mask " << rows[i].mask;
  }
}

struct ArrowCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  const char* screen;
  QPoint expect;  // from the mouse point (100, 100)
};
void PrintTo(const ArrowCase& c, std::ostream* os) {
  *os << c.name;
}
class ArrowKeyTest : public InputTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowKeyTest, CursorKeysMoveTheMousePoint) {
  const ArrowCase& c = GetParam();
  StartOnPage(3, "", c.screen);
  QTest::mouseMove(Viewport(), QPoint(100, 100));
  // The expected points are counted from (100,100), so a wrong start would make the check after
  // the key meaningless. The page is not scrolled, so viewport and page coordinates agree.
  ASSERT_EQ(Form->MousePoint, QPoint(100, 100));
  Key(c.key, c.mods);
  EXPECT_EQ(Form->MousePoint, c.expect);
}

// A plain key moves 8, with Ctrl 1 and with Shift 40. GridSize=5 replaces the plain step, and y
// grows downwards, so Up gives 100 - 5 = 95.
INSTANTIATE_TEST_SUITE_P(
    Keys, ArrowKeyTest,
    ::testing::Values(ArrowCase{"RightEight", Qt::Key_Right, Qt::NoModifier, "", {108, 100}},
                      ArrowCase{"LeftCtrlOne", Qt::Key_Left, Qt::ControlModifier, "", {99, 100}},
                      ArrowCase{"DownShiftForty", Qt::Key_Down, Qt::ShiftModifier, "", {100, 140}},
                      ArrowCase{
                          "UpGridSize", Qt::Key_Up, Qt::NoModifier, "[SCREEN]\r\nGridSize=5", {100, 95}}),
    [](const ::testing::TestParamInfo<ArrowCase>& i) { return std::string(i.param.name); });

// The rectangle's corners include (200,200) and (260,150). From (190,210) the first is 10 away on
// each axis and the second 70 and 60, so End must choose the first.
TEST_F(InputTest, EndMovesToTheNearestHandlePoint) {
  Plant.WritePage(
      "SIVU3.GRF",
      "152 TGraphRect X=200 Y=200 LineColour=1 FillColour=1 Raster=1 Step=0 LineStyle=0 LineWidth=1 "
      "Button=0 X2=260 Y2=150\n");
  StartOnPage(3);
  QTest::mouseMove(Viewport(), QPoint(190, 210));
  Key(Qt::Key_End);
  EXPECT_EQ(Form->MousePoint, QPoint(200, 200));
  // The first End has moved the mouse point, so it is put back before Ctrl+End, which must leave
  // it where it is.
  QTest::mouseMove(Viewport(), QPoint(190, 210));
  Key(Qt::Key_End, Qt::ControlModifier);  // the editor's
  EXPECT_EQ(Form->MousePoint, QPoint(190, 210));
}

TEST_F(InputTest, DeviceDefinitionModeTogglesItsPromptAndCaption) {
  StartOnPage(3);
  Ui::TKovForm1* ui = Form->Form();
  // The mode's commands, as once device definitions are built.
  Form->UpdateMenuState(AllFeaturesBuilt);
  ui->PopUp1->trigger();
  EXPECT_TRUE(Form->DeviceDefMode);
  EXPECT_TRUE(ui->SymTekoTxt->isVisible());
  EXPECT_EQ(ui->SymTekoTxt->text().toStdString(), "LAITEMÄÄRITTELYT, KLIKKAA HIIREN OIKEALLA NAPILLA");
  EXPECT_EQ(ui->PopUp1->text().toStdString(), "Lopeta laitemäärittely");
  // The same command starts and ends the mode, and its menu text changes to tell which of the two
  // comes next.
  ui->PopUp1->trigger();
  EXPECT_FALSE(Form->DeviceDefMode);
  EXPECT_FALSE(ui->SymTekoTxt->isVisible());
  EXPECT_EQ(ui->PopUp1->text().toStdString(), "Laitemäärittelyt");
  // A click on the prompt ends the mode as well.
  ui->PopUp1->trigger();
  ASSERT_TRUE(Form->DeviceDefMode);
  // Ending through the prompt has to restore the same state as the command does: the mode off, the
  // prompt hidden and emptied, and the command's starting text back.
  ui->SymTekoTxt->trigger();
  EXPECT_FALSE(Form->DeviceDefMode);
  EXPECT_FALSE(ui->SymTekoTxt->isVisible());
  EXPECT_EQ(ui->SymTekoTxt->text().toStdString(), "");
  EXPECT_EQ(ui->PopUp1->text().toStdString(), "Laitemäärittelyt");
}

// The check mark and SymbolMenu.Keyboard must agree both after loading EditKbrd=1 and after the
// item is triggered. A menu item that changed its mark alone would leave the keypad setting on.
TEST_F(InputTest, KeyboardItemDecidesTheKeypadKeys) {
  StartOnPage(3, "EditKbrd=1");
  Ui::TKovForm1* ui = Form->Form();
  EXPECT_TRUE(ui->Keybrd1->isChecked());
  EXPECT_TRUE(SymbolMenu.Keyboard);
  ui->Keybrd1->trigger();
  EXPECT_FALSE(ui->Keybrd1->isChecked());
  EXPECT_FALSE(SymbolMenu.Keyboard);
}

}  // namespace
}  // namespace kovtest
