// The report library on the real main window: the start calls and the
// periodic call, the shutdown's wait, libraries that cannot serve, the
// project's library writing reports that the viewers open.
#include "runtime/reports.h"

#include <dlfcn.h>

#include <QAction>
#include <QTimer>
#include <filesystem>
#include <sstream>

#include "foundation/inifile.h"
#include "foundation/wordmem.h"
#include "runtime/outputhooks.h"
#include "runtime/reportviewer.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// A missing file gives an empty list, which lets a test poll for the library's record before its
// first call. A carriage return at the end of a line is kept.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(f, line)) lines.push_back(line);
  return lines;
}

// A missing or unnamed file reads as empty, so the waiting loops below simply find no match and
// try again.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Uses the same %p format as the recording library. Both run in one process, so equal pointers
// give equal text.
std::string Address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

class ReportsTest : public TRuntimeTest {
 protected:
  // Some tests move the current directory into the plant. It belongs to the whole process, so it
  // is saved here and put back in TearDown.
  void SetUp() override { Cwd = std::filesystem::current_path(); }
  void TearDown() override {
    ViewerHook = nullptr;
    TRuntimeTest::TearDown();
    std::filesystem::current_path(Cwd);
  }
  // The library under the name the plant's RapDll finds.
  void Link(const char* target, const std::string& name) {
    std::filesystem::create_symlink(target, Plant.Dir + name);
  }
  std::string Calls() const { return Plant.Dir + "calls.txt"; }
  std::filesystem::path Cwd;
};

TEST_F(ReportsTest, StartCallsThenThePeriodicCallWithTheWordMemory) {
  Link(KOV_RECORD_RAP, "Rec.so");
  std::filesystem::create_directory(Plant.Dir + "hal");
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings("", "Lang=1\r\nHalKpl=3\r\n[FILES]\r\nRapDll=Rec.DLL\r\nHalFile=hal\\\r\n");
  // The settings name their folders relative to the plant.
  ASSERT_EQ(::chdir(Plant.Dir.c_str()), 0);
  Start();
  ASSERT_NE(ReportEntry, nullptr);
  // Three start calls come first, then the periodic ones. Waiting for five lines means that the
  // fourth, the first periodic call, has been written in full.
  ASSERT_TRUE(WaitFor([&] { return Lines(Calls()).size() >= 5; }, 30000));
  const std::vector<std::string> lines = Lines(Calls());
  // The relative "hal\" arrives as a full path with a forward slash, and the two report places
  // that this test does not set arrive as NUL.
  EXPECT_EQ(lines[0], "0 OletDir=" + Plant.Dir + " HalFile=" + Plant.Dir +
                          "hal/ RapDir=NUL PrtFile=NUL Kieli=1 HalKpl=3");
  EXPECT_EQ(lines[1], "2 2071");
  EXPECT_EQ(lines[2], "1 " + Address(WordMem));
  EXPECT_EQ(lines[3], "-1 " + Address(WordMem));
  EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(ReportsTest, ShutdownWaitsWhileTheLibraryIsInsideACall) {
  Link(KOV_RECORD_RAP, "rec.so");
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings("", "[FILES]\r\nRapDll=REC.DLL\r\nHalFile=" + Plant.Dir + "\r\n");
  Start();
  ASSERT_NE(ReportEntry, nullptr);
  const std::string lib = Plant.Dir + "rec.so";
  // As if the library's call ran a loop of its own: the shutdown starts
  // inside it and must not unload the library before the call returns.
  Form->ReportBusy = true;
  bool loadedWhileBusy = false;
  // The timer can fire only if the shutdown keeps handling events while it waits. If it never
  // fired, loadedWhileBusy would stay false and the test would fail.
  QTimer::singleShot(300, [&] {
    // RTLD_NOLOAD loads nothing: it returns a handle only when the library is already mapped. Such
    // a handle adds a reference, so it has to be closed again or the library would stay mapped
    // through the shutdown.
    void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    loadedWhileBusy = h != nullptr;
    if (h) ::dlclose(h);
    // Cleared after the look at the library, because this is what allows the shutdown to go on and
    // unload it.
    Form->ReportBusy = false;
  });
  Form->Kov1Destroy();
  EXPECT_TRUE(loadedWhileBusy);
  EXPECT_FALSE(Form->ReportBusy);
  void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(h, nullptr) << "unloaded at shutdown";
  if (h) ::dlclose(h);
  EXPECT_EQ(ReportLib, nullptr);
}

TEST_F(ReportsTest, ShutdownKeepsALibraryMappedWhoseCallNeverReturns) {
  Link(KOV_RECORD_RAP, "stuck.so");
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings("", "[FILES]\r\nRapDll=STUCK.DLL\r\nHalFile=" + Plant.Dir + "\r\n");
  Start();
  ASSERT_NE(ReportEntry, nullptr);
  Form->ReportBusy = true;  // a call that never returns within the wait
  Form->Kov1Destroy();
  // The entry is dropped, so no new call can begin, but the code stays mapped: unloading it would
  // pull the instructions away from under the call still running.
  EXPECT_EQ(ReportEntry, nullptr);
  void* h = ::dlopen((Plant.Dir + "stuck.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(h, nullptr) << "still mapped under the running call";
  if (h) ::dlclose(h);
  // Cleared so that the teardown does not meet a call that still seems to be running.
  Form->ReportBusy = false;
}

TEST_F(ReportsTest, ALibraryThatCannotServeGivesNoReportsAndNoMessage) {
  struct TCase {
    const char* Name;
    std::function<void()> Make;
    const char* RapDll;
  };
  // The last case links a library that works under its own name, so it is the file name alone that
  // gets it refused. All four must end alike: no entry, no handle, no timer and no message.
  const TCase cases[] = {
      {"no entry", [this] { Link(KOV_NOENTRY_RAP, "Bad.so"); }, "Bad.DLL"},
      {"a text file", [this] { Plant.Write("Bad.so", "not a library\n"); }, "Bad.DLL"},
      {"missing", [] {}, "Bad.DLL"},
      {"not a library name", [this] { Link(KOV_RECORD_RAP, "Bad.exe"); }, "Bad.exe"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Make();
    Plant.WriteRegisters({{2056, 1}});
    Plant.WriteSettings("",
                        std::string("[FILES]\r\nRapDll=") + c.RapDll + "\r\nHalFile=" + Plant.Dir + "\r\n");
    Start();
    EXPECT_EQ(ReportEntry, nullptr);
    EXPECT_EQ(ReportLib, nullptr);
    EXPECT_FALSE(Form->ReportTimer().isActive());
    EXPECT_TRUE(Recorder.Messages.empty());
    Stop();
    // Both names are removed because the cases differ in which one they make, and removing a
    // missing file is no error. For a symlink this takes away the link and not the library, so the
    // next case can use the name again.
    std::filesystem::remove(Plant.Dir + "Bad.so");
    std::filesystem::remove(Plant.Dir + "Bad.exe");
  }
}

TEST_F(ReportsTest, TheViewerOpensTheLatestReportOfTheNameFile) {
  std::filesystem::create_directory(Plant.Dir + "hal");
  // Each report kind has its name file in its own folder: HalFile leads to hal/RAPORT.INI, while
  // PrtFile, a file name without a folder, leads to the one in the plant itself. Different
  // LastName values show which of them was read.
  Plant.Write("hal/RAPORT.INI", "[Names]\r\nLastName=HAL20270105.TXT\r\n");
  Plant.Write("RAPORT.INI", "[Names]\r\nLastName=TUO1.TXT\r\n");
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings("", "[FILES]\r\nHalFile=hal\\\r\nPrtFile=tuotanto.txt\r\nRapDir=NUL\r\n");
  ASSERT_EQ(::chdir(Plant.Dir.c_str()), 0);
  Start();
  std::vector<TViewerCall> calls;
  ViewerHook = [&](const TViewerCall& c) { calls.push_back(c); };
  struct TCase {
    QAction* Item;
    std::string File, Dir;
  };
  const TCase cases[] = {
      {Form->Form()->Halytykset1, Plant.Dir + "hal/HAL20270105.TXT", Plant.Dir + "hal/"},
      {Form->Form()->Tuotanto1, Plant.Dir + "TUO1.TXT", Plant.Dir},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    calls.clear();
    ASSERT_TRUE(c.Item->isEnabled());
    c.Item->trigger();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].InfoText);
    EXPECT_EQ(calls[0].Files, QStringList{QString::fromStdString(c.File)});
    EXPECT_EQ(calls[0].StartDir.toStdString(), c.Dir);
  }
  // RapDir=NUL means that there is no such report, so its menu item is greyed out.
  EXPECT_FALSE(Form->Form()->Mittaukset1->isEnabled());
  calls.clear();
  Form->Form()->InfoText1->trigger();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].InfoText);
}

TEST_F(ReportsTest, TheProjectLibraryWritesReportsTheViewersOpen) {
  std::filesystem::create_directory(Plant.Dir + "hal");
  std::filesystem::create_directory(Plant.Dir + "mit");
  Link(KOV_PROJECT_RAP, "libKovRaportit.so");
  // Bit1=110.2 is bit 2 of word 110, which the test sets and clears below with the mask 4 (1 <<
  // 2). Word1 reports word 101, planted as 77, so the measurement line must read "Pinta 77".
  Plant.Write("RAPORT.INI",
              "; the plant's report settings\r\n[Halytykset]\r\nBit1=110.2,Pumppu P1 vika\r\n"
              "[Mittaukset]\r\nInterval=1\r\nWord1=101,Pinta\r\n");
  Plant.WriteRegisters({{2056, 1}, {101, 77}});
  Plant.WriteSettings("", "[FILES]\r\nRapDll=KovRaportit.DLL\r\nHalFile=hal\\\r\nRapDir=mit\\\r\n");
  ASSERT_EQ(::chdir(Plant.Dir.c_str()), 0);
  Start();
  ASSERT_NE(ReportEntry, nullptr);
  SetWordBits(110, 4);
  // The lambda is called on the spot so that the path can be const. The file name is asked for
  // again on each poll because the report does not exist at first. After a timeout the last name
  // is still returned, and the check below then fails and prints it.
  const std::string halReport = [&] {
    std::string f;
    WaitFor(
        [&] {
          f = LatestReportFile(Vakiot.HalFile);
          // The two \xC4 bytes are the letter Ä in Latin-1; in UTF-8 each would take two bytes and
          // the search would find nothing.
          return ReadAll(f).find("Pumppu P1 vika  P\xC4\xC4LLE") != std::string::npos;
        },
        30000);
    return f;
  }();
  EXPECT_NE(ReadAll(halReport).find("Pumppu P1 vika  P\xC4\xC4LLE\r\n"), std::string::npos) << halReport;
  EXPECT_EQ(DirectoryOf(halReport), Plant.Dir + "hal/");
  ClearWordBits(110, 4);
  // The alarm going off must be written to the same file that recorded it coming on.
  EXPECT_TRUE(
      WaitFor([&] { return ReadAll(halReport).find("Pumppu P1 vika  POIS") != std::string::npos; }, 30000));
  EXPECT_TRUE(WaitFor(
      [&] { return ReadAll(LatestReportFile(Vakiot.RapDir)).find("Pinta 77") != std::string::npos; }, 30000));
  // The settings in OletDir's RAPORT.INI stay as they were.
  EXPECT_EQ(ReadAll(Plant.Dir + "RAPORT.INI").find("LastName"), std::string::npos);

  std::vector<TViewerCall> calls;
  ViewerHook = [&](const TViewerCall& c) { calls.push_back(c); };
  Form->Form()->Halytykset1->trigger();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Files, QStringList{QString::fromStdString(halReport)});
}

TEST_F(ReportsTest, PalvelinkoneStartsInTheServersFolderOrSaysItIsMissing) {
  std::filesystem::create_directory(Plant.Dir + "palvelin");
  Plant.Write("palvelin/HAL1.TXT", "raportti\r\n");
  Plant.WriteRegisters({{2056, 1}});
  struct TCase {
    const char* Name;
    std::string ServerDir;
    std::string Start;    // where the dialog starts
    std::string Message;  // the missing folder named, "" none
  };
  // An existing folder is where the dialog starts. A missing one is named in a message, but the
  // dialog still opens, in the program directory, and the chosen file is still shown.
  const TCase cases[] = {
      {"NET ServerDir", "palvelin\\", "palvelin/", ""},
      {"missing folder", "puuttuu", "", "puuttuu/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Plant.WriteSettings("[NET]\r\nIPServer=10.0.0.9\r\nServerDir=" + c.ServerDir + "\r\n");
    Start();
    ASSERT_EQ(::chdir(Plant.Dir.c_str()), 0);
    TFileDialogRequest asked;
    std::vector<TViewerCall> shown;
    FileDialogHook = [&](TFileDialogRequest& r) {
      asked = r;
      r.FileName = QString::fromStdString(Plant.Dir + "palvelin/HAL1.TXT");
      return true;
    };
    ViewerHook = [&](const TViewerCall& v) { shown.push_back(v); };
    // From the root directory a relative ServerDir could not be found by way of the current
    // directory, so the checks below show that it is resolved against the plant.
    ASSERT_EQ(::chdir("/"), 0);  // a dialog that moved the current directory
    ServrapClick(*Form);
    EXPECT_EQ(asked.Directory.toStdString(), c.Start.empty() ? ProgramDir : Plant.Dir + c.Start);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Files, QStringList{QString::fromStdString(Plant.Dir + "palvelin/HAL1.TXT")});
    // The current directory was "/" before the click, so the click itself must have moved it.
    EXPECT_EQ(std::filesystem::current_path().string() + "/", ProgramDir) << "back in the program directory";
    if (c.Message.empty()) {
      EXPECT_TRUE(Recorder.Messages.empty());
    } else {
      ASSERT_EQ(Recorder.Messages.size(), 1u);
      EXPECT_EQ(Recorder.Messages[0].Text, "Kansiota " + Plant.Dir + c.Message + " ei ole");
    }
    FileDialogHook = nullptr;
    // Messages add up over the loop, and the count is checked for each case.
    Recorder.Messages.clear();
    Stop();
  }
}

TEST(ServerReportDir, DefaultsToTheServersMountUnderMnt) {
  ResetSettings();
  Vakiot.IPServer = "10.0.0.9";
  // With no settings file to read, no ServerDir can be found and the default built from the
  // server's name applies.
  MainIniPath = "/nonexistent/KOV.INI";
  EXPECT_EQ(ServerReportDir(), "/mnt/10.0.0.9/");
  // The settings are globals, so the server set here is cleared for the tests that follow.
  ResetSettings();
}

}  // namespace
}  // namespace kovtest
