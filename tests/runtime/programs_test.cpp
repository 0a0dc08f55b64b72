// The programs the display starts and the help: the modem step on word 2025
// with a stand-in modem program that records its arguments, the external
// program, the help file, the change of the page folder.
#include "runtime/programs.h"

#include <sys/stat.h>

#include <QAction>
#include <QTextBrowser>
#include <filesystem>
#include <sstream>

#include "foundation/wordmem.h"
#include "runtime/outputhooks.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// Reads the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Words 2026..2034 from a text of up to 18 bytes, low byte first.
void SetModemText(const std::string& text) {
  for (int i = 0; i < 9; ++i) {
    // The text is padded with zero bytes, and anything past 18 bytes is dropped. "112" gives
    // 0x3131, 0x0032 and seven zero words. The cast to unsigned char matters for bytes such as
    // 0x80: sign extension would otherwise fill the high byte of the word.
    const auto lo = static_cast<unsigned char>(2 * i < static_cast<int>(text.size()) ? text[2 * i] : 0);
    const auto hi =
        static_cast<unsigned char>(2 * i + 1 < static_cast<int>(text.size()) ? text[2 * i + 1] : 0);
    SetWord(kWordModemText + i, static_cast<uint16_t>(lo | (hi << 8)));
  }
}

class ProgramsTest : public TRuntimeTest {
 protected:
  // The help path points into the plant, where no such file exists until a test writes one.
  void SetUp() override { HelpFileInstead = Plant.Dir + "kovview.html"; }
  // These are globals as well, so they are put back before the next test starts.
  void TearDown() override {
    FileDialogHook = nullptr;
    OpenUrlHook = nullptr;
    HelpFileInstead.clear();
    TRuntimeTest::TearDown();
  }
  // A stand-in program that writes its argument count and arguments, one a
  // line, to its own path + ".args" (renamed into place when complete).
  void WriteStandIn(const std::string& name) {
    // The rename makes the record appear in one step, so a test that waits for the file cannot
    // read half of it. The leading count keeps the file from being empty when there are no
    // arguments.
    Plant.Write(
        name,
        "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    ::chmod((Plant.Dir + name).c_str(), 0755);
  }
  // The arguments the stand-in recorded, once it has; the file is taken.
  std::vector<std::string> RecordedArgs(const std::string& name) {
    const std::string file = Plant.Dir + name + ".args";
    // A timeout returns a marker instead of an empty list, because an empty list means that the
    // program started without arguments.
    if (!WaitFor([&] { return std::filesystem::exists(file); }, 30000)) return {"<not started>"};
    std::istringstream in(ReadAll(file));
    // Taking the file away lets a later check tell a new start from this one.
    std::filesystem::remove(file);
    std::vector<std::string> lines;
    std::string line;
    // A start with one argument records "1" and then the argument, so dropping the first line
    // leaves {"0401234567"} for the first modem case.
    std::getline(in, line);  // the count
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  void StartWithModem() {
    WriteStandIn("modem");
    Plant.WriteRegisters({{2056, 1}});
    Plant.WriteSettings("[FILES]\r\nModemExe=MODEM.EXE\r\n");
    Start();
    ASSERT_TRUE(ModemExeOn);
    Form->RefreshTimer().stop();
  }
};

TEST_F(ProgramsTest, ModemStepStartsTheProgramWithThePrintableNumber) {
  StartWithModem();
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Args;  // empty: nothing started
  };
  // Blanks, control bytes and bytes from 0x80 up are dropped, the rest is kept in order. The
  // second text is split into several literals because a hex escape takes in every hex digit that
  // follows it: "\x0109" would not be the byte 1 followed by "09".
  const TCase cases[] = {
      {"a telephone number with blanks", "040 123 4567", {"0401234567"}},
      {"garbage stays out",
       std::string("\x01"
                   "09\t12\x80"
                   "3\xFF",
                   9),
       {"09123"}},
      {"a shell command is one argument", "12;rm -rf /", {"12;rm-rf/"}},
      {"nothing printable", std::string("\x01\x02   \t", 6), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The previous case leaves the countdown running, so it is cleared to give each case the same
    // start.
    Form->ModemCountdown = 0;
    SetModemText(c.Text);
    SetWord(kWordModem, 2);
    ModemStep(*Form);
    // With no printable character left the request is answered with 0 at once, and no program is
    // started with an empty number.
    if (c.Args.empty()) {
      EXPECT_EQ(GetWord(kWordModem), 0);
      EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "modem.args"));
      continue;
    }
    // The word goes from 2, the request, to 1 while the countdown runs.
    EXPECT_EQ(GetWord(kWordModem), 1);
    EXPECT_EQ(Form->ModemCountdown, kModemRunTicks);
    EXPECT_EQ(RecordedArgs("modem"), c.Args);
  }
}

TEST_F(ProgramsTest, ModemWordReadsOneForTheCountdownThenZero) {
  StartWithModem();
  SetModemText("5551234");
  SetWord(kWordModem, 2);
  Form->Timer1Timer();  // the refresh tick takes the step
  ASSERT_EQ(GetWord(kWordModem), 1);
  EXPECT_EQ(RecordedArgs("modem"), std::vector<std::string>{"5551234"});
  // The tick above started the countdown, so kModemRunTicks - 1 further steps must still read 1
  // and the step after the loop brings the word to 0.
  for (int tick = 1; tick < kModemRunTicks; ++tick) {
    ModemStep(*Form);
    ASSERT_EQ(GetWord(kWordModem), 1) << "tick " << tick;
  }
  ModemStep(*Form);
  EXPECT_EQ(GetWord(kWordModem), 0);
  // RecordedArgs removed the first record, so a file here could come only from a second start.
  EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "modem.args")) << "not started again";
}

TEST_F(ProgramsTest, ModemRequestWrittenAgainWhileRunningStartsAtOnce) {
  StartWithModem();
  SetModemText("112");
  SetWord(kWordModem, 2);
  ModemStep(*Form);
  ASSERT_EQ(RecordedArgs("modem"), std::vector<std::string>{"112"});
  // A hundred steps use up part of the countdown, so the full value expected below proves that it
  // was set anew and did not just go on.
  for (int i = 0; i < 100; ++i) ModemStep(*Form);
  ASSERT_EQ(GetWord(kWordModem), 1);
  SetModemText("113");
  SetWord(kWordModem, 2);
  ModemStep(*Form);
  EXPECT_EQ(GetWord(kWordModem), 1);
  EXPECT_EQ(Form->ModemCountdown, kModemRunTicks);
  EXPECT_EQ(RecordedArgs("modem"), std::vector<std::string>{"113"});
}

TEST_F(ProgramsTest, ModemProgramThatCannotStartClearsTheWordSilently) {
  StartWithModem();
  // The program goes away after Start has accepted it, so the failure happens at the launch and
  // not while the settings are read.
  std::filesystem::remove(Plant.Dir + "modem");
  SetModemText("112");
  SetWord(kWordModem, 2);
  ModemStep(*Form);
  EXPECT_EQ(GetWord(kWordModem), 0);
  EXPECT_EQ(Form->ModemCountdown, 0);
  // Listing the messages, not just counting them, puts the text of an unexpected box into the test
  // output.
  for (const auto& m : Recorder.Messages) ADD_FAILURE() << m.Caption << ": " << m.Text;
}

TEST_F(ProgramsTest, ExternalProgramStartsWithoutArgumentsOrSaysWhyNot) {
  WriteStandIn("resepti");
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings("[EXTAPP]\r\nName=RESEPTI.EXE\r\nTitle=Reseptit\r\n");
  Start();
  ASSERT_TRUE(ExtAppOn);
  QAction* item = Form->Form()->Reseptit1;
  EXPECT_EQ(item->text().toStdString(), "Reseptit");
  item->trigger();
  // An empty list means started without arguments; a program that did not start would give the
  // "<not started>" marker.
  EXPECT_EQ(RecordedArgs("resepti"), std::vector<std::string>{});
  EXPECT_TRUE(Recorder.Messages.empty());
  std::filesystem::remove(Plant.Dir + "resepti");
  item->trigger();
  ASSERT_EQ(Recorder.Messages.size(), 1u);
  // Error 2 is ENOENT on Linux, as the file was removed just before.
  EXPECT_EQ(Recorder.Messages[0].Text, "Ohjelma " + Plant.Dir + "resepti ei aukea, virhe 2");
}

TEST_F(ProgramsTest, HelpOpensTheProgramsHtmlOrNamesTheMissingFile) {
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings();
  Start();
  std::vector<QUrl> opened;
  // Returning true reports that a browser took the address, so the program's own help window must
  // not appear; the last check of this test looks for it.
  OpenUrlHook = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  const std::string help = HelpFile();
  ASSERT_FALSE(std::filesystem::exists(help)) << help;
  Form->Form()->OhjeItem1->trigger();
  ASSERT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(Recorder.Messages[0].Text, "Ohjetiedostoa " + help + " ei löydy");
  EXPECT_TRUE(opened.empty());

  { std::ofstream(help) << "<html></html>\n"; }
  Form->Form()->OhjeItem1->trigger();
  Form->Form()->Ohjelmatiedot1->trigger();
  // The missing file opened nothing, so these two addresses come from the two menu items triggered
  // after the file was written. The second one adds the topic as a fragment.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(help)));
  EXPECT_EQ(opened[1].fragment().toStdString(), "ohjelmatiedot");
  EXPECT_EQ(Form->Form()->OhjeItem1->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(Form->findChild<QTextBrowser*>("HelpWindow"), nullptr);
}

TEST_F(ProgramsTest, WithoutABrowserTheHelpOpensInAWindowOfItsOwn) {
  const char* bin = std::getenv("KOV_BIN_DIR");
  if (!bin) GTEST_SKIP() << "KOV_BIN_DIR not set";
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings();
  Start();
  // Returning false stands for a system without a browser and sends the help to its own window.
  OpenUrlHook = [](const QUrl&) { return false; };
  // The installed help, as the program finds it beside itself.
  const std::string help = std::string(bin) + "/kovview.html";
  ASSERT_TRUE(std::filesystem::exists(help));
  // Replaces the path from SetUp with the real help file. This works after Start because the path
  // is looked up when the menu item is triggered.
  HelpFileInstead = help;
  Form->Form()->Ohjelmatiedot1->trigger();
  auto* window = Form->findChild<QTextBrowser*>("HelpWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->source().fragment().toStdString(), "ohjelmatiedot");
  EXPECT_TRUE(window->toPlainText().contains("KovView, versio " KOV_VERSION));
  EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(ProgramsTest, HakemistoWritesTheNewFolderAndOpensThePageFromIt) {
  std::filesystem::create_directory(Plant.Dir + "muut");
  Plant.Write("muut/SIVU1.GRF", "");
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings();
  Start();
  TFileDialogRequest asked;
  FileDialogHook = [&](TFileDialogRequest& r) {
    // The request is copied before the answer overwrites FileName, so the checks below see what
    // the program proposed.
    asked = r;
    r.FileName = QString::fromStdString(Plant.Dir + "muut/Sivu1.grf");
    return true;
  };
  Form->Form()->Hakemisto1->trigger();
  EXPECT_EQ(asked.Directory.toStdString(), Plant.Dir);
  EXPECT_EQ(asked.FileName.toStdString(), "Sivu1.grf");
  EXPECT_EQ(asked.Filters, QStringList{"Grafiikkatiedostot (*.grf)"});
  EXPECT_EQ(Vakiot.OletDir, Plant.Dir + "muut/");
  // The new folder must reach the settings file as well as memory, or it would be lost at the next
  // start.
  EXPECT_NE(ReadAll(Plant.Dir + "KOV.INI").find("OletDir=" + Plant.Dir + "muut/\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kovtest

namespace kovtest {
namespace {

TEST(HelpFile, IsInstalledBesideTheProgramAndItsFirstTopicNamesIt) {
  const char* bin = std::getenv("KOV_BIN_DIR");
  if (!bin) GTEST_SKIP() << "KOV_BIN_DIR not set";
  const std::string help = std::string(bin) + "/kovview.html";
  ASSERT_TRUE(std::filesystem::exists(help)) << help;
  const std::string text = ReadAll(help);
  const size_t topic = text.find("<h2 id=\"ohjelmatiedot\">");
  ASSERT_NE(topic, std::string::npos);
  // The first search found this topic by its id. Finding the same position for any h2 with an id
  // proves that no other topic comes before it.
  EXPECT_EQ(text.find("<h2 id="), topic) << "the first topic";
  // The search begins at the topic, so a version named earlier in the page does not count.
  EXPECT_NE(text.find("<b>KovView</b>, versio " KOV_VERSION, topic), std::string::npos);
  EXPECT_NE(text.find("lang=\"fi\""), std::string::npos);
}

}  // namespace
}  // namespace kovtest
