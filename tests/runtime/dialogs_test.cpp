// The message service's Qt dialogs: Finnish buttons, the answer of the
// button pressed, masked password entry, cancel; and a box asked from
// another thread is shown by the main thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <thread>

#include "runtime/application.h"
#include "runtime/kovform.h"
#include "tests/runtime/qt_app.h"

namespace {

// Runs drive on the first modal box that opens; bounded in time.
void WhenModal(std::function<void(QWidget*)> drive) {
  // The dialog calls block in their own modal event loop, so the driver has to be armed before
  // them. The timer fires inside that loop and finds the box there.
  auto* poll = new QTimer(qApp);
  // Shared, because the timer's lambda goes on using the clock after WhenModal has returned.
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, drive, started] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // Stopped before drive runs: a click or key press in drive can process events, and another
      // tick would drive the box twice.
      poll->stop();
      poll->deleteLater();
      drive(w);
    } else if (started->elapsed() > 5000) {
      poll->stop();
      poll->deleteLater();
      ADD_FAILURE() << "no box opened";
    }
  });
  poll->start(5);
}

// Gives the first exact match or null. The text is compared raw, so an "&" marking a shortcut
// would count as part of it.
QAbstractButton* ButtonWithText(QWidget* box, const QString& text) {
  for (auto* b : box->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// The order in shown doesn't matter, as both lists are sorted before they are compared.
struct ButtonCase {
  const char* name;
  TMsgButtons buttons;
  const char* press;
  TMsgAnswer expect;
  std::vector<const char*> shown;
};
void PrintTo(const ButtonCase& c, std::ostream* os) {
  *os << c.name;
}
class MessageDialogTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(MessageDialogTest, FinnishButtonsGiveTheirAnswers) {
  // Comes first, since widgets need a QApplication and WhenModal hangs its timer on qApp.
  TestApp();
  const ButtonCase& c = GetParam();
  std::vector<std::string> texts;
  std::string caption, text;
  // Capturing by reference works because ShowQtMessage returns only after the click, while these
  // locals are still alive.
  WhenModal([&](QWidget* box) {
    caption = box->windowTitle().toStdString();
    // If the box isn't a QMessageBox, text stays empty and the comparison below fails.
    if (auto* m = qobject_cast<QMessageBox*>(box)) text = m->text().toStdString();
    for (auto* b : box->findChildren<QAbstractButton*>())
      if (!b->text().isEmpty()) texts.push_back(b->text().toStdString());
    QAbstractButton* b = ButtonWithText(box, QString::fromUtf8(c.press));
    // ASSERT macros return from the function they stand in, here the lambda, which is why it must
    // return void.
    ASSERT_NE(b, nullptr) << c.press;
    QTest::mouseClick(b, Qt::LeftButton);
  });
  TMessageRequest r;
  r.Caption = "Varoitus";
  r.Text = "Tallennetaanko muutokset?";
  r.Buttons = c.buttons;
  EXPECT_EQ(ShowQtMessage(r), c.expect);
  EXPECT_EQ(caption, "Varoitus");
  EXPECT_EQ(text, "Tallennetaanko muutokset?");
  std::vector<std::string> expect(c.shown.begin(), c.shown.end());
  std::sort(texts.begin(), texts.end());
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(texts, expect);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, MessageDialogTest,
    ::testing::Values(
        ButtonCase{"Ok", TMsgButtons::Ok, "OK", TMsgAnswer::Ok, {"OK"}},
        ButtonCase{"Yes", TMsgButtons::YesNo, "Kyllä", TMsgAnswer::Yes, {"Kyllä", "Ei"}},
        ButtonCase{"No", TMsgButtons::YesNo, "Ei", TMsgAnswer::No, {"Kyllä", "Ei"}},
        ButtonCase{
            "Cancel", TMsgButtons::YesNoCancel, "Peruuta", TMsgAnswer::Cancel, {"Kyllä", "Ei", "Peruuta"}}),
    [](const ::testing::TestParamInfo<ButtonCase>& i) { return std::string(i.param.name); });

TEST(InputDialog, PasswordIsMaskedAndTheAnswerReturned) {
  TestApp();
  bool masked = false;
  WhenModal([&](QWidget* box) {
    auto* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    masked = edit->echoMode() == QLineEdit::Password;
    // The field opens with "0" in it. Selecting everything makes the typed digits replace it, so
    // the answer is "4711" without a leftover zero.
    edit->selectAll();
    QTest::keyClicks(edit, "4711");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  TInputRequest r{"Salasana", "Anna muokkauksen salasana", "0", true};
  EXPECT_EQ(ShowQtInput(r), std::optional<std::string>("4711"));
  EXPECT_TRUE(masked);
}

// Cancel must give nullopt, neither an empty string nor the "3" the field was opened with.
TEST(InputDialog, CancelGivesNoAnswer) {
  TestApp();
  WhenModal([](QWidget* box) { QTest::mouseClick(ButtonWithText(box, "Peruuta"), Qt::LeftButton); });
  TInputRequest r{"", "Mene sivulle:", "3", false};
  EXPECT_EQ(ShowQtInput(r), std::nullopt);
}

TEST(MessageDialog, NoticeFromAnotherThreadIsShownByTheMainThreadWithoutHoldingTheThread) {
  TestApp();
  // Atomic, because the asker thread writes it while the main thread may be reading it in the
  // driver.
  std::atomic<bool> done{false};
  std::thread::id shownOn;
  bool askerWasDone = false;
  WhenModal([&](QWidget* box) {
    shownOn = std::this_thread::get_id();
    // Read before the click: after the answer, a finished asker would prove nothing.
    askerWasDone = done;
    QTest::mouseClick(ButtonWithText(box, "OK"), Qt::LeftButton);
  });
  TMsgAnswer answer = TMsgAnswer::Cancel;
  std::thread asker([&] {
    answer = ShowQtMessage(
        TMessageRequest{"Varoitus", "Verkkoyhteys etäohjelmaan ei toimi", TMsgButtons::Ok, TMsgAnswer::Ok});
    done = true;
  });
  // No exec() runs here, so the test pumps events itself to let the box open. A default thread id
  // means "not shown yet"; the loop ends once the driver has stored a real one, or after 5
  // seconds.
  QElapsedTimer t;
  t.start();
  while (shownOn == std::thread::id() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joining makes the asker's write to answer visible here, so answer needs no atomic.
  asker.join();
  EXPECT_EQ(answer, TMsgAnswer::Ok);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  EXPECT_TRUE(askerWasDone);  // the link thread went on before the box was answered
}

// The request carries Yes and answer starts as Cancel, so No can only come from the button
// pressed.
TEST(MessageDialog, QuestionFromAnotherThreadWaitsForTheMainThreadsAnswer) {
  TestApp();
  std::thread::id shownOn;
  WhenModal([&](QWidget* box) {
    shownOn = std::this_thread::get_id();
    QTest::mouseClick(ButtonWithText(box, "Ei"), Qt::LeftButton);
  });
  std::atomic<bool> done{false};
  TMsgAnswer answer = TMsgAnswer::Cancel;
  std::thread asker([&] {
    answer = ShowQtMessage(TMessageRequest{"", "Jatketaanko?", TMsgButtons::YesNo, TMsgAnswer::Yes});
    done = true;
  });
  // Events must be pumped before the join. The asker waits for the main thread's answer, and
  // joining first would leave each waiting for the other.
  QElapsedTimer t;
  t.start();
  while (!done && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  EXPECT_EQ(answer, TMsgAnswer::No);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST(MessageDialog, ThreadAskingDuringShutdownGetsTheDefaultWithoutABox) {
  TestApp();
  Closing = true;
  // Starts as "x", so nullopt at the end shows that the call itself returned it.
  std::optional<std::string> answer = std::string("x");
  std::thread asker([&] { answer = ShowQtInput(TInputRequest{"", "Mene sivulle:", "3", false}); });
  asker.join();  // returns although the main thread serves nothing
  // Gives a box that was queued by mistake its chance to open before the check.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(answer, std::nullopt);
  // Closing is global; left true, it would change the tests that run after this one in the same
  // process.
  Closing = false;
}

}  // namespace
