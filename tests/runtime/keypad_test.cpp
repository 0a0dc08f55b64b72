// The keypad dialog: placement, selection, maximum length, keys or no keys,
// driven by real key and mouse events while the dialog runs modally.
#include "runtime/keypad.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/runtime/qt_app.h"

namespace {

// `point` is the place of the value in the window. `expectDialog` is in window coordinates, while
// `expectEdit` is counted from the dialog's own corner.
struct LayoutCase {
  const char* name;
  QSize edit;
  QPoint point;
  bool showKeys;
  QRect expectDialog;
  QPoint expectEdit;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class KeypadLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Pure arithmetic, so no window is needed: the key panel is taken as 99 by 132 and the window as
// 800 by 600. The panel's place is directly under the edit field, whether the keys are shown or
// not.
TEST_P(KeypadLayoutTest, PlacesDialogOverTheValue) {
  const LayoutCase& c = GetParam();
  const QRect bounds(0, 0, 800, 600);
  const TKeypadLayout l = KeypadLayout(c.edit, QSize(99, 132), c.point, bounds, c.showKeys);
  EXPECT_EQ(l.Dialog, c.expectDialog);
  EXPECT_EQ(l.EditPos, c.expectEdit);
  EXPECT_EQ(l.PanelPos, QPoint(0, c.edit.height()));
}

// First case: x = 100 - 2 = 98, y = 100 - 14 = 86, width the larger of 50 and 99, height 21 + 132
// = 153. At x 740 the dialog stops at 800 - 99 = 701 and the field moves in by 738 - 701 = 37. At
// 799 that would be 96, held to 99 - 50 = 49. At the bottom y is 600 - 153 = 447.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeypadLayoutTest,
    ::testing::Values(
        // 2/3 of 21 is 14: the edit field's top sits 14 pixels above the value point.
        LayoutCase{"InsideWithKeys", {50, 21}, {100, 100}, true, {98, 86, 99, 153}, {0, 0}},
        LayoutCase{"InsideWithoutKeys", {50, 21}, {100, 100}, false, {98, 86, 50, 21}, {0, 0}},
        LayoutCase{"WideEditWithKeys", {150, 21}, {100, 100}, true, {98, 86, 150, 153}, {0, 0}},
        // At the right edge the dialog ends at the window's edge and the edit
        // field moves inside it so it still starts at point.x - 2.
        LayoutCase{"RightEdgeKeepsEditOverValue", {50, 21}, {740, 100}, true, {701, 86, 99, 153}, {37, 0}},
        LayoutCase{"RightEdgeWithoutKeys", {50, 21}, {790, 100}, false, {750, 86, 50, 21}, {0, 0}},
        LayoutCase{
            "RightEdgeEditClampedInsideDialog", {50, 21}, {799, 100}, true, {701, 86, 99, 153}, {49, 0}},
        LayoutCase{"BottomEdgeMovesUp", {50, 21}, {100, 590}, true, {98, 447, 99, 153}, {0, 0}},
        LayoutCase{"TopLeftCornerClampedToZero", {50, 21}, {0, 5}, false, {0, 0, 50, 21}, {0, 0}}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// Runs `drive` on the dialog once it is shown modally; bounded in time.
void WhileModal(TDialogForm2& dialog, std::function<void()> drive) {
  // Has to be called before Execute, which blocks until the dialog closes: the timer then fires
  // inside the dialog's own event loop. The dialog owns the timer, so it goes away with it.
  auto* poll = new QTimer(&dialog);
  // Shared with the callback, which runs after this function has returned; a local clock would be
  // gone by then.
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, drive, started] {
    if (dialog.isVisible()) {
      // Stopped before `drive`, because the events sent there can let the timer fire again and run
      // the same steps twice.
      poll->stop();
      drive();
    } else if (started->elapsed() > 5000) {
      poll->stop();
      ADD_FAILURE() << "keypad never became visible";
    }
  });
  poll->start(5);
}

// Gives each dialog a visible parent window of 800 by 600, the same size as the bounds of the
// layout cases.
class KeypadDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setGeometry(0, 0, 800, 600);
    window.show();
  }
  // Must stay above `window`: members are constructed in the order they are declared, and a
  // QWidget can't be made before the QApplication exists.
  QApplication* app = TestApp();
  QMainWindow window;
};

// `text` is the value before editing. It decides both what is selected at the start and how many
// characters fit.
struct TypingCase {
  const char* name;
  const char* text;
  bool numeric;
  const char* typed;
  const char* expect;
};

void PrintTo(const TypingCase& c, std::ostream* os) {
  *os << c.name;
}

class KeypadTypingTest : public KeypadDialogTest, public ::testing::WithParamInterface<TypingCase> {};

// `text` goes in as the old value and comes back as the new one. The keys are typed without moving
// the caret or selecting first, so the result shows what Execute had selected.
TEST_P(KeypadTypingTest, SelectionAndMaximumLength) {
  const TypingCase& c = GetParam();
  TDialogForm2 dialog(&window);
  QString text = QString::fromUtf8(c.text);
  WhileModal(dialog, [&] {
    QTest::keyClicks(dialog.EditField(), QString::fromUtf8(c.typed));
    QTest::keyClick(dialog.EditField(), Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute(text, QPoint(100, 100), false, c.numeric, QFont()));
  EXPECT_EQ(text.toStdString(), c.expect);
  EXPECT_FALSE(dialog.isVisible());
}

// For a number with a sign or a blank in front, the selection starts after it: typing 42 over "
// 123" gives " 42". The length stays at that of the old value, so of "42139" only 421 fits beside
// the blank. In text mode, or without a sign, everything is selected and replaced.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeypadTypingTest,
    ::testing::Values(TypingCase{"BlankSignStaysNumeric", " 123", true, "42", " 42"},
                      TypingCase{"MinusSignStaysNumeric", "-123", true, "7", "-7"},
                      TypingCase{"NoLongerThanTheValue", " 123", true, "42139", " 421"},
                      TypingCase{"TextModeSelectsAll", " abc", false, "xy", "xy"},
                      TypingCase{"UnsignedNumberSelectsAll", "5678", true, "123456", "1234"}),
    [](const ::testing::TestParamInfo<TypingCase>& i) { return std::string(i.param.name); });

TEST_F(KeypadDialogTest, EscapeCancelsAndKeepsText) {
  TDialogForm2 dialog(&window);
  QString text = " 123";
  WhileModal(dialog, [&] {
    QTest::keyClicks(dialog.EditField(), "99");
    QTest::keyClick(dialog.EditField(), Qt::Key_Escape);
  });
  // The typed 99 is dropped: on a cancel Execute returns false and leaves the caller's string
  // alone.
  EXPECT_FALSE(dialog.Execute(text, QPoint(100, 100), true, true, QFont()));
  EXPECT_EQ(text, " 123");
}

TEST_F(KeypadDialogTest, DigitButtonsTypeAtTheCaretAndEnterAccepts) {
  TDialogForm2 dialog(&window);
  QString text = " 123";
  WhileModal(dialog, [&] {
    // Checked inside the callback, since the panel can be seen only while Execute is running.
    EXPECT_TRUE(dialog.KeyPanel()->isVisible());
    for (const char* name : {"Button4", "Button2"})
      QTest::mouseClick(dialog.findChild<QPushButton*>(name), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton*>("ButtonEnt"), Qt::LeftButton);
  });
  ASSERT_TRUE(dialog.Execute(text, QPoint(100, 100), true, true, QFont()));
  // The two clicks replace the selected digits and keep the blank, as typing on the keyboard does.
  EXPECT_EQ(text, " 42");
}

TEST_F(KeypadDialogTest, EscButtonCancels) {
  TDialogForm2 dialog(&window);
  QString text = "12";
  WhileModal(dialog, [&] { QTest::mouseClick(dialog.findChild<QPushButton*>("ButtonEsc"), Qt::LeftButton); });
  // The button must end the dialog just as the Escape key does.
  EXPECT_FALSE(dialog.Execute(text, QPoint(100, 100), true, true, QFont()));
  EXPECT_EQ(text, "12");
}

struct ShapeCase {
  const char* name;
  bool showKeys;
};
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class KeypadShapeTest : public KeypadDialogTest, public ::testing::WithParamInterface<ShapeCase> {};

// Compares the dialog's real size with the layout: the field alone, or the field with the panel
// below it and a window mask around the two.
TEST_P(KeypadShapeTest, DialogIsEditAloneOrEditWithKeys) {
  const bool keys = GetParam().showKeys;
  TDialogForm2 dialog(&window);
  dialog.SetBounds(QRect(0, 0, 800, 600));
  QString text = "12";
  QSize shown, editSize;
  // One start value is wrong in either case: `masked` with the keys and `panelShown` without them.
  // If the callback never ran, the checks would fail instead of passing on untouched values.
  bool panelShown = true, masked = false;
  // The sizes are copied while the dialog is open, because it is closed by the time Execute
  // returns. Escape ends it, and the result is of no interest here.
  WhileModal(dialog, [&] {
    shown = dialog.size();
    editSize = dialog.EditField()->size();
    panelShown = dialog.KeyPanel()->isVisible();
    masked = !dialog.mask().isEmpty();
    QTest::keyClick(dialog.EditField(), Qt::Key_Escape);
  });
  dialog.Execute(text, QPoint(100, 100), keys, true, QFont());
  // The text "12" has two characters and the field is three S wide. The width is measured with the
  // same default font that Execute is given.
  const int sWidth = QFontMetrics(QFont()).horizontalAdvance('S');
  EXPECT_EQ(editSize.width(), 3 * sWidth);
  EXPECT_EQ(panelShown, keys);
  EXPECT_EQ(masked, keys);
  // The panel sets a least width of 99, so a narrow field does not make the dialog narrower than
  // the keys.
  if (keys)
    EXPECT_EQ(shown, QSize(std::max(editSize.width(), 99), editSize.height() + 132));
  else
    EXPECT_EQ(shown, editSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeypadShapeTest,
                         ::testing::Values(ShapeCase{"WithKeys", true}, ShapeCase{"WithoutKeys", false}),
                         [](const ::testing::TestParamInfo<ShapeCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
