// The menu commands of "Datan tallennus" with the real progress form,
// offscreen, against kovtool plc-sim over a socat pseudo-terminal pair: the
// bar follows the transfer, the form hides at its end, the save dialog
// writes the file, and "Keskeytä" ends a transfer that makes no progress.
#include "plctools/siirtoform.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/updlist.h"
#include "links/linkcontrol.h"
#include "plctools/editforms.h"
#include "plctools/texteditors.h"
#include "plctools/transfer.h"
#include "tests/links/linktest_util.h"
#include "ui_siirtoform.h"

namespace {

using namespace linktest;

constexpr int kEndMs = 120000;  // generous: a loaded CI machine under the sanitizers

QApplication* App() {
  static int argc = 1;
  static char name[] = "plctools_siirtoform_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

class ProgressForm : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    StopLinkThread();
    Vakiot = TVakiot();
    ASSERT_TRUE(Pty.Ready);
    SavedDialogs = EditorDialogs;
    EditorDialogs.SaveFile = [this](QWidget*, const QString& dir, const QString& name, const QString& filter,
                                    int) {
      ++SaveAsked;
      EXPECT_EQ(name, "Wordmem1.bin");
      EXPECT_EQ(dir.toStdString(), Dir.Path());
      EXPECT_TRUE(filter.startsWith(QString::fromUtf8("Binääritiedosto (*.bin)|*.bin|Tekstitiedostot")));
      return QString::fromStdString(Dir / "saved.bin");
    };
    EditorDialogs.OpenFiles = [this](QWidget*, const QString&, const QString& name, const QString&, int,
                                     bool) {
      EXPECT_EQ(name, "Wordmem1.bin");
      return QStringList{QString::fromStdString(Dir / "Wordmem1.bin")};
    };
    SetMessageHandler([this](const TMessageRequest& r) {
      Messages.push_back(r.Text);
      return TMsgAnswer::Yes;
    });
    ASSERT_TRUE(Sim.Start(Pty.B, {"--dump", Dir / "image.bin"}));
    Vakiot.ComPort = Pty.A;
    Vakiot.OletDir = Dir.Path();
    SerialLink = true;
    ASSERT_TRUE(StartLinkThread());
    ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 10)}));
    InstallTransferWindows(nullptr);
    ASSERT_NE(SiirtoForm1(), nullptr);
  }
  void TearDown() override {
    if (Sim.Child.Pid > 0) ::kill(Sim.Child.Pid, SIGCONT);
    StopLinkThread();
    Sim.Stop();
    EditorDialogs = SavedDialogs;
    TransferHooks = TTransferHooks();
    SetMessageHandler(nullptr);
    FreeUpdateLists();
    SerialLink = false;
    Vakiot = TVakiot();
  }
  // Runs the event loop until the form is hidden again; records the bar.
  bool RunUntilHidden(std::vector<int>& bar) {
    TSiirtoForm1* form = SiirtoForm1();
    QElapsedTimer t;
    t.start();
    while (form->isVisible() && t.elapsed() < kEndMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      bar.push_back(form->Form()->ProgressBar1->value());
      QThread::msleep(10);
    }
    return !form->isVisible();
  }

  TWordMemory Memory;
  TTempDir Dir;
  TPtyPair Pty{Dir};
  TPlcSimProcess Sim;
  TEditorDialogs SavedDialogs;
  std::vector<std::string> Messages;
  int SaveAsked = 0;
};

TEST_F(ProgressForm, RestoreAndSaveThroughTheMenuCommands) {
  std::string pattern(18432 * 2, '\0');
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<char>(k * 13 + 5);
  Dir.Write("Wordmem1.bin", pattern);

  TSiirtoForm1* form = SiirtoForm1();
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Siirto Käynnissä"));
  EXPECT_EQ(form->Form()->Keskeyta1->text(), QString::fromUtf8("Keskeytä"));
  RestoreDataWordsMenuCommand();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "CPU-kortin data-alue korvataan tiedostossa olevalla, jatketaanko ?");
  EXPECT_TRUE(form->isVisible());
  std::vector<int> bar;
  ASSERT_TRUE(RunUntilHidden(bar));
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << "the bar never goes back";
  EXPECT_EQ(form->Form()->ProgressBar1->value(), 0) << "reset at the end";
  EXPECT_EQ(SaveAsked, 0);

  SaveDataWordsCommand();
  bar.clear();
  ASSERT_TRUE(RunUntilHidden(bar));
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
  EXPECT_EQ(SaveAsked, 1);
  const std::string saved = Dir.Read("saved.bin");
  ASSERT_EQ(saved.size(), pattern.size());
  EXPECT_EQ(saved.substr(0, 2 * 18431), pattern.substr(0, 2 * 18431));
  EXPECT_EQ(Messages.size(), 1u);
}

// A save that makes no progress (the PLC is stopped): "Keskeytä" ends it;
// the form hides and the partly read words are offered for saving, unless
// the link's fault bit was seen first (then the message and no file).
TEST_F(ProgressForm, AbortEndsATransferThatMakesNoProgress) {
  ::kill(Sim.Child.Pid, SIGSTOP);
  SaveDataWordsCommand();
  TSiirtoForm1* form = SiirtoForm1();
  ASSERT_TRUE(form->isVisible());
  QTest::mouseClick(form->Form()->Keskeyta1, Qt::LeftButton);
  std::vector<int> bar;
  ASSERT_TRUE(RunUntilHidden(bar));
  EXPECT_FALSE(TransferActive.load());
  EXPECT_FALSE(TransferOwnsBuffer());
  const bool lost = std::find(Messages.begin(), Messages.end(), kTransferLostText) != Messages.end();
  EXPECT_EQ(SaveAsked, lost ? 0 : 1);
}

}  // namespace
