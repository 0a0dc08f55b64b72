// The main window: its Finnish menus, the enable and visible rules of the
// start-up, the close commands with and without saving the registers, a stop
// by SIGTERM, and the single-instance test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTcpServer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "links/linkcontrol.h"
#include "links/netserver.h"
#include "runtime/instancelock.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

// Runs the main window in two ways. Most tests start the form inside the test process, on a plant
// folder with its own settings and registers, and read its menus, flags and shared words directly.
// The KovviewProcess tests start the built program as a child instead, and judge it by its exit
// status, its output, the shared memory and the register file. Those starts hand on this process's
// environment, which is why environ is declared here. The lock tests use TInstanceLock by itself.
extern char** environ;

namespace kovtest {
namespace {

// Caption of the top-level menus, in order.
TEST_F(TRuntimeTest, MenuBarShowsTheFinnishMenusInOrder) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();
  Start();
  std::vector<std::string> visible;
  // Hidden menus are left out, so the list is what the user sees.
  for (QAction* a : Form->menuBar()->actions())
    if (a->isVisible()) visible.push_back(a->text().toStdString());
  // The trailing spaces belong to the captions and are compared too.
  const std::vector<std::string> expect = {"Asetukset", "Muokkaa", "Piirto  ", "Raportit    ", "Ohje"};
  EXPECT_EQ(visible, expect);
}

struct CaptionCase {
  const char* menu;  // object name of the menu holding the command
  // In menu order, hidden commands included, separators left out.
  std::vector<const char*> captions;
};
// GoogleTest finds this by the type's namespace and prints the case by name instead of as raw
// bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) {
  *os << c.menu;
}

class MenuCaptionTest : public TRuntimeTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(MenuCaptionTest, CommandsCarryTheirCaptions) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();
  Start();
  const CaptionCase& c = GetParam();
  // The menu is looked up by its object name, so renaming it in the form breaks the case at the
  // check below.
  auto* menu = Form->findChild<QMenu*>(c.menu);
  ASSERT_NE(menu, nullptr);
  // An item with an empty caption is kept, so the empty string in the list of Asetukset1 stands
  // for a real command.
  std::vector<std::string> got;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) got.push_back(a->text().toStdString());
  std::vector<std::string> expect(c.captions.begin(), c.captions.end());
  EXPECT_EQ(got, expect);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, MenuCaptionTest,
    ::testing::Values(
        CaptionCase{"Asetukset1",
                    {"Näppäimistö", "Tulosta...", "Tulosta 2x", "", "Hakemisto", "Yhteys etäkäyttön",
                     "Lopeta", "Lopeta tallentamatta"}},
        CaptionCase{
            "Muokkaa1",
            {"Zoom", "Fontit", "Värit", "Kuvan tallennus", "Datan tallennus", "INI File", "SivuINI File",
             "PC Program", "KOV Logedit", "SubEdit", "Laitemäärittelyt ", "Muutoksien PassWord"}},
        CaptionCase{"KuvanTall1",
                    {"Määritä rajat", "Määritä Zoom", "Tallenna kuva", "Tallenna kuvasarja", "JPG-laatu"}},
        CaptionCase{"DatanTall1", {"Tallenna logiikalta", "Palauta logiikalle", "Hexaohjelma logiikalle"}},
        CaptionCase{"Raportit1", {"Tuotanto", "Hälytykset", "Mittaukset", "Info Text", "Palvelinkone"}},
        CaptionCase{"Ohje1", {"Ohje", "Ohjelmatiedot"}}, CaptionCase{"PopupMenu2", {"Sivulle..", "Password"}},
        CaptionCase{"PopupMenu1", {"Nimi", "Muistio", "Laitetiedot"}}),
    [](const ::testing::TestParamInfo<CaptionCase>& i) { return std::string(i.param.menu); });

// One set of start-up settings and the state that must follow from it.
struct RuleCase {
  const char* name;
  const char* misc;   // MISC keys
  const char* files;  // FILES keys ("%" stands for the plant folder)
  bool passWordShown;
  bool deviceDefsEnabled;
  bool editingEnabled;
  bool tuotantoEnabled;
  bool halytyksetEnabled;
};
void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupRuleTest : public TRuntimeTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(StartupRuleTest, SettingsDecideWhatIsShownAndEnabled) {
  const RuleCase& c = GetParam();
  std::string files = c.files;
  // Each percent sign is replaced by the plant folder, one per round. The loop ends because the
  // folder's name has no percent sign of its own.
  for (size_t p; (p = files.find('%')) != std::string::npos;) files.replace(p, 1, Plant.Dir);
  Plant.WriteRegisters({});
  Plant.WriteSettings("[FILES]\r\n" + files, c.misc);
  Start();
  // The rules alone: every feature counts as built.
  Form->UpdateMenuState([](TMenuFeature) { return true; });
  Ui::TKovForm1* ui = Form->Form();
  EXPECT_EQ(ui->PassWord2->isVisible(), c.passWordShown);
  EXPECT_EQ(ui->Password2->isVisible(), c.passWordShown);
  // A change password in the settings means that changes are not allowed right after the start.
  EXPECT_EQ(ChangeAllowed, !c.passWordShown);
  EXPECT_EQ(ui->PopUp1->isEnabled(), c.deviceDefsEnabled);
  // These commands and menus follow one rule together, the editing password; they must all be on
  // or all off.
  for (QAction* a : {ui->IniFile1, ui->PcProgram1, ui->KovLogedit1, ui->Fontit1, ui->Varit1,
                     ui->PiirtoOhjelma1->menuAction(), ui->KuvanTall1->menuAction(),
                     ui->DatanTall1->menuAction(), ui->UpdTeko1->menuAction(), ui->ImageMuokkaus1})
    EXPECT_EQ(a->isEnabled(), c.editingEnabled) << a->text().toStdString();
  EXPECT_EQ(Form->EditingOpen, c.editingEnabled);
  EXPECT_EQ(ui->Tuotanto1->isEnabled(), c.tuotantoEnabled);
  EXPECT_EQ(ui->Halytykset1->isEnabled(), c.halytyksetEnabled);
  // From here on the expectations are the same in every case, whatever the passwords and files
  // are.
  EXPECT_FALSE(ui->Mittaukset1->isEnabled());
  EXPECT_FALSE(ui->Reseptit1->isVisible());
  EXPECT_FALSE(ui->Yhteys1->isVisible());
  EXPECT_FALSE(ui->HexOhjelma1->isVisible());
  const QList<QAction*> items = ui->Asetukset1->actions();
  // The item just before Hakemisto1 is its separator, which is hidden as long as no external
  // program is set.
  EXPECT_FALSE(items[items.indexOf(ui->Hakemisto1) - 1]->isVisible());
  EXPECT_FALSE(ui->SaveRek1->isVisible());
}

// PassWord only closes the device definitions and MuokPasW only closes the editing commands.
// PrtFile=NUL counts as no file, so Tuotanto1 stays off, while a real HalFile turns on
// Halytykset1.
INSTANTIATE_TEST_SUITE_P(
    Rules, StartupRuleTest,
    ::testing::Values(RuleCase{"NoPasswords", "", "", false, true, true, false, false},
                      RuleCase{"ChangePasswordSet", "PassWord=1234", "", true, false, true, false, false},
                      RuleCase{"EditingPasswordSet", "MuokPasW=77", "", false, true, false, false, false},
                      RuleCase{"PrtFileNulHalFileSet", "", "PrtFile=NUL\r\nHalFile=%HAL.TXT", false, true,
                               true, false, true}),
    [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

TEST_F(TRuntimeTest, ExternalProgramShowsTheRecipeItemWithItsTitle) {
  Plant.WriteRegisters({});
  // The file is in upper case and the setting in lower case, so the program has to be found
  // without regard to case.
  Plant.Write("RESEPTI.EXE", "");
  ::chmod((Plant.Dir + "RESEPTI.EXE").c_str(), 0755);
  Plant.WriteSettings("[EXTAPP]\r\nName=resepti.exe\r\nTitle=Reseptit 2");
  Start();
  ASSERT_TRUE(ExtAppOn);
  Ui::TKovForm1* ui = Form->Form();
  EXPECT_TRUE(ui->Reseptit1->isVisible());
  EXPECT_EQ(ui->Reseptit1->text().toStdString(), "Reseptit 2");
  // The separator above "Hakemisto" comes and goes with it.
  const QList<QAction*> items = ui->Asetukset1->actions();
  const qsizetype i = items.indexOf(ui->Hakemisto1);
  ASSERT_GT(i, 0);
  EXPECT_TRUE(items[i - 1]->isSeparator());
  EXPECT_TRUE(items[i - 1]->isVisible());
}

TEST_F(TRuntimeTest, StartsOnThePageOfTheSavedRegisters) {
  // The words besides 2056 start out non-zero so that their zeroes below prove the start-up
  // cleared them, and did not merely find them empty.
  Plant.WriteRegisters({{2056, 7}, {2000, 5}, {2008, 9}, {2009, 3}, {2044, 0xFFFF}});
  Plant.WriteSettings();
  Start();
  EXPECT_EQ(Form->ShownPage, 7);
  EXPECT_EQ(Form->ShownPageWord, 7);
  EXPECT_EQ(GetWord(2000), 0);  // the block mailboxes
  EXPECT_EQ(GetWord(2008), 0);
  EXPECT_EQ(GetWord(2009), 0);  // the print request
  EXPECT_EQ(GetWord(2044), 0);  // no link mode
  EXPECT_NE(GetWord(2048), 0);  // the clock words
  EXPECT_TRUE(Form->RefreshTimer().isActive());
  EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(TRuntimeTest, MissingRegistersAreReportedAndStartGoesOn) {
  // No register file is written here, so the start finds no REKIS.BIN.
  Plant.WriteSettings();
  Start();
  EXPECT_TRUE(Recorder.Shown("REKIS.BIN ei löydy !"));
  EXPECT_FALSE(Closing);
  EXPECT_TRUE(Form->RefreshTimer().isActive());
}

struct CloseCase {
  const char* name;
  const char* command;  // object name of the menu command
  const char* misc;
  // Whether the register file must hold the new value afterwards.
  bool saved;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class CloseTest : public TRuntimeTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, RegistersSavedOnlyWhenAsked) {
  const CloseCase& c = GetParam();
  Plant.WriteRegisters({{600, 11}});
  Plant.WriteSettings("", c.misc);
  Start();
  // The file holds 11 and the memory now 4321, so the word read back at the end tells whether a
  // save took place.
  SetWord(600, 4321);
  Form->findChild<QAction*>(c.command)->trigger();
  EXPECT_FALSE(Form->isVisible());  // closed without a question
  EXPECT_TRUE(Recorder.Messages.empty());
  // The file is read only after the shutdown has run, which a real close would also go through.
  Form->Kov1Destroy();
  EXPECT_EQ(Plant.RegisterWord(600), c.saved ? 4321 : 11);
}

// Saving needs both the right command and the setting: Lopeta1 saves by default, but not with
// RekisSave=0, and LopetaTall1 does not save.
INSTANTIATE_TEST_SUITE_P(
    Commands, CloseTest,
    ::testing::Values(CloseCase{"LopetaSaves", "Lopeta1", "", true},
                      CloseCase{"LopetaTallentamattaKeepsFile", "LopetaTall1", "", false},
                      CloseCase{"RekisSaveOffKeepsFile", "Lopeta1", "RekisSave=0", false}),
    [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

// The program itself on a temporary plant: SIGTERM ends it like "Lopeta".
TEST(KovviewProcess, SigtermSavesTheRegisters) {
  // The folder of the built programs comes from the environment, and without it the test fails
  // here.
  const char* bin = std::getenv("KOV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string exe = std::string(bin) + "/kovview";
  ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
  TPlant plant;
  plant.WriteRegisters({{600, 11}});
  plant.WriteSettings();
  // The program takes the path without its extension: KOV stands for KOV.INI in the plant folder.
  const std::string stem = plant.Dir + "KOV";
  // posix_spawn wants a list that ends with a null pointer. The casts only satisfy its signature,
  // and both strings live until after the call.
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(stem.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);

  // Running: its start-up wrote the clock words into the shared memory.
  uint16_t* words = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The shared memory does not exist until the child has created it, so opening is tried again
  // every 20 ms. Waiting for word 2048 also matters for the store to word 600 below, which a
  // start-up still loading its registers could overwrite with 11.
  while (std::chrono::steady_clock::now() < deadline) {
    if (!words) words = OpenExistingWordMemory(plant.ShmName, 18431);
    // The child writes this memory at the same time, so the words are read and written through
    // atomic_ref.
    if (words && std::atomic_ref<uint16_t>(words[2048]).load() != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(words, nullptr);
  ASSERT_NE(std::atomic_ref<uint16_t>(words[2048]).load(), 0);
  std::atomic_ref<uint16_t>(words[600]).store(4321);
  // The mapping is given back with the same length it was opened with; the child keeps its own.
  CloseWordMemory(words, 18431);

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  pid_t done = 0;
  // Up to 600 rounds of 50 ms, about 30 seconds. With WNOHANG, waitpid returns 0 while the child
  // is still running.
  for (int i = 0; i < 600 && done == 0; ++i) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A child that hangs is killed and waited for before the test fails, so it does not outlive the
  // test.
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "kovview did not end after SIGTERM";
  }
  // A normal exit, and not death by the signal, shows that the program handled SIGTERM itself.
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(plant.RegisterWord(600), 4321);
}

// Runs kovview with the arguments (and extra environment), its output into
// files; returns the exit status, or -1 when it did not end in time.
struct TRunResult {
  // Stays -1 unless the program was started and also ended in time, so -1 never stands for an exit
  // status.
  int Status = -1;
  std::string Out, Err;
};
TRunResult RunKovview(const std::vector<std::string>& args, const std::string& dir,
                      const std::vector<std::string>& extraEnv = {}) {
  // KOV_BIN_DIR must be set before this is called.
  const std::string exe = std::string(std::getenv("KOV_BIN_DIR")) + "/kovview";
  std::vector<std::string> words = {exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The list holds pointers into the strings of words, so words must not change again before the
  // spawn. The same goes for envText below.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The extra entries come first because getenv returns the first match, which lets them win over
  // the inherited ones.
  std::vector<std::string> envText = extraEnv;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string out = dir + "out.txt", err = dir + "err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files and not to pipes, so a child that writes a lot cannot block while nobody
  // reads.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  TRunResult r;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 1200 && done == 0; ++i) {  // 60 s
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On a time-out the child is killed and reaped, and the output is not read.
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return r;
  }
  // An end by signal is given as 128 plus its number, as a shell does: SIGKILL, 9, becomes 137.
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  r.Out = slurp(out);
  r.Err = slurp(err);
  return r;
}

// --help and --version answer and end: no display, no file, no memory.
TEST(KovviewProcess, HelpAndVersionAnswerAndEnd) {
  TPlant plant;
  struct TCase {
    const char* arg;
    const char* says;
  };
  for (const TCase& c : {TCase{"--help", "usage: kovview [STEM]"}, TCase{"--version", "kovview 0."}}) {
    // A new name for each round, so a memory object found under it could only come from this run.
    const std::string shm = UniqueName("KovHelpTest");
    plant.Write("KOV.INI", "[MISC]\r\nShmName=" + shm + "\r\n");
    // Qt has no platform called none, so the program would fail here if it opened a display. The
    // stem is passed as well, to show that the option wins over a normal start.
    const TRunResult r = RunKovview({c.arg, plant.Dir + "KOV"}, plant.Dir, {"QT_QPA_PLATFORM=none"});
    EXPECT_EQ(r.Status, 0) << c.arg << r.Err;
    EXPECT_NE(r.Out.find(c.says), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err, "") << c.arg;
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + shm)) << c.arg;
    EXPECT_FALSE(std::filesystem::exists(plant.Dir + "REKIS.BIN"));
  }
  const TRunResult help = RunKovview({"--help"}, plant.Dir);
  // The help has to name the settings, files and variables that a user needs to know about.
  for (const char* word : {"ShmName", "XDG_RUNTIME_DIR", ".lock", "DISPLAY", ".INI"})
    EXPECT_NE(help.Out.find(word), std::string::npos) << word;
}

// A second display on a held port ends at once with a failure and says so.
TEST(KovviewProcess, SecondStartFailsAndSaysSo) {
  TestApp();
  TPlant plant;
  plant.WriteRegisters({});
  const std::string port = UniqueName("ttyKovSecond");
  plant.WriteSettings("[COMM]\r\nLink=Serial\r\nComPort=" + port);
  TInstanceLock running;
  // The test itself plays the first display. The title must be built as the program does it, with
  // the port's name after " KovView ".
  ASSERT_TRUE(running.Acquire(" KovView " + port));
  const TRunResult r = RunKovview({plant.Dir + "KOV"}, plant.Dir);
  EXPECT_NE(r.Status, 0);
  // Checked apart from 0, as -1 also differs from 0 but means a time-out or a failed start.
  EXPECT_NE(r.Status, -1) << "kovview did not end";
  EXPECT_NE(r.Err.find("Ohjelma on jo käynnissä"), std::string::npos) << r.Err;
}

TEST_F(TRuntimeTest, NetworkClientShowsTheRemoteClockAndItsServer) {
  QTcpServer remote;  // the other display, on loopback
  // Port 0 lets the system pick a free one. This side only listens and sends no data.
  ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, 0));
  Plant.WriteRegisters({});
  Plant.Write("NET.UPD", "100,20\r\n");
  Plant.WriteSettings("[NET]\r\nIPServer=127.0.0.1\r\nIPPort=" + std::to_string(remote.serverPort()));
  Start();
  ASSERT_TRUE(NetClient);
  EXPECT_EQ(Form->TitleText, " KovView ");
  EXPECT_EQ(Form->windowTitle().toStdString(), "KovView");
  EXPECT_NE(CurrentLinkThread(), nullptr);
  Ui::TKovForm1* ui = Form->Form();
  EXPECT_EQ(ui->Palvelinkone1->text().toStdString(), "127.0.0.1");
  EXPECT_TRUE(Form->MenuConditions().ServerKnown);
  EXPECT_EQ(GetWord(2048), 0);  // the remote side's clock is shown
  // The low byte of word 2044 tells the link mode: bit 3, value 8, for a network client.
  EXPECT_EQ(GetWord(2044) & 0xFF, 1u << 3);
}

TEST_F(TRuntimeTest, ServerPortInUseIsReportedAndThePageStillOpens) {
  QTcpServer occupant;
  // The port stays taken for the whole test, on all addresses, so the display cannot listen on it.
  ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
  Plant.WritePage("SIVU3.GRF", "");
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings("[NET]\r\nIPPort=" + std::to_string(occupant.serverPort()));
  Start();
  const std::string text = "Verkkoyhteys ei avaudu, portti " + std::to_string(occupant.serverPort());
  ASSERT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(Recorder.Messages[0].Text, text);
  EXPECT_EQ(Recorder.Messages[0].Caption, "Varoitus");
  // After the failure the display no longer counts as a server, and the start goes on to page 3.
  EXPECT_FALSE(NetServer);
  EXPECT_FALSE(ServerOpen);
  EXPECT_EQ(Form->ShownPage, 3);
  EXPECT_TRUE(Form->RefreshTimer().isActive());
  EXPECT_FALSE(Form->Form()->Palvelinkone1->isEnabled());
}

TEST_F(TRuntimeTest, ServerOpensItsListeningSocket) {
  Plant.WriteRegisters({});
  Plant.WriteSettings("[NET]\r\nIPPort=0");
  QTcpServer probe;  // find a free port, then give it to the display
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  // Read before the close, since a closed QTcpServer reports port 0.
  const quint16 port = probe.serverPort();
  probe.close();
  Plant.WriteSettings("[NET]\r\nIPPort=" + std::to_string(port) + "\r\nAllowFrom=127.0.0.1");
  Start();
  ASSERT_TRUE(NetServer);
  EXPECT_TRUE(ServerOpen);
  EXPECT_TRUE(Recorder.Messages.empty());
  // Bit 4, value 16, marks the network server, where the client has bit 3.
  EXPECT_EQ(GetWord(2044) & 0xFF, 1u << 4);
  Form->Kov1Destroy();
  // The shutdown must also close the listening socket.
  EXPECT_FALSE(NetServerOpen());
}

TEST(InstanceLock, OneHolderPerTitle) {
  const std::string title = " KovView " + UniqueName("/dev/ttyTest");
  TInstanceLock first, second, other;
  EXPECT_TRUE(first.Acquire(title));
  // Both locks live in one process, so the refusal must work between two objects, not just between
  // two programs.
  EXPECT_FALSE(second.Acquire(title));
  // One more letter makes another title, and with it another lock.
  EXPECT_TRUE(other.Acquire(title + "x"));
  first.Release();
  EXPECT_TRUE(second.Acquire(title));
  const std::string path = TInstanceLock::LockPath("a/b c");
  // The slash and the space become underscores, so a device path in the title still gives one file
  // name inside the lock folder.
  EXPECT_EQ(path, TInstanceLock::LockFolder() + "/kovview-a_b_c.lock");
}

TEST(InstanceLock, RefusedStartAsksTheHolderToComeForward) {
  TestApp();
  const std::string title = " KovView " + UniqueName("ttyShow");
  TInstanceLock holder;
  ASSERT_TRUE(holder.Acquire(title));
  int shown = 0;
  holder.ListenForShow([&shown] { ++shown; });
  std::atomic<bool> answered{false};
  // The question blocks until it is answered or 5000 ms have passed, while the holder answers from
  // the event loop of the main thread. Asked on the main thread, it would wait for itself.
  std::thread second([&] { answered = TInstanceLock::AskHolderToShow(title, 5000); });
  QElapsedTimer t;
  t.start();
  while (shown == 0 && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // The thread must be done before answered is read.
  second.join();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(answered);
  holder.Release();
  EXPECT_FALSE(TInstanceLock::AskHolderToShow(title, 200));  // nobody listens any more
}

TEST_F(TRuntimeTest, SecondInstanceWithTheSameTitleEnds) {
  Plant.WriteRegisters({{600, 11}});
  const std::string port = UniqueName("ttyKovTest");
  Plant.WriteSettings("[COMM]\r\nLink=Serial\r\nComPort=" + port);
  TInstanceLock running;
  ASSERT_TRUE(running.Acquire(" KovView " + port));
  Start();
  EXPECT_TRUE(Closing);
  // The refusal is kept as a start message, and the refresh timer has not been started.
  EXPECT_EQ(Form->LastStartMessage().toStdString(), "Ohjelma on jo käynnissä");
  EXPECT_FALSE(Form->RefreshTimer().isActive());
  // The changed word must not reach the file, which belongs to the display already running.
  SetWord(600, 99);
  Form->Kov1Destroy();
  EXPECT_EQ(Plant.RegisterWord(600), 11);  // this one ends without saving
}

// One device under two names: the second start is refused all the same.
TEST_F(TRuntimeTest, SecondInstanceOnTheSameDeviceUnderAnotherNameEnds) {
  const std::string device = Plant.Dir + "ttyKov0";
  // An ordinary file stands in for the device; only its path matters here.
  std::ofstream(device).put('\0');
  std::filesystem::create_symlink(device, Plant.Dir + "link-to-port");
  Plant.WriteSettings("[COMM]\r\nLink=Serial\r\nComPort=" + Plant.Dir + "link-to-port");
  TInstanceLock running;
  // The title is built from the resolved path, because the plant folder may itself lie behind a
  // link. The settings name the link, so the start is refused only if the program resolves it too.
  // The buffer comes from malloc and is freed below.
  char* real = ::realpath(device.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  ASSERT_TRUE(running.Acquire(" KovView " + std::string(real)));
  std::free(real);
  Start();
  EXPECT_TRUE(Closing);
  EXPECT_EQ(Form->LastStartMessage().toStdString(), "Ohjelma on jo käynnissä");
  Form->Kov1Destroy();
}

}  // namespace
}  // namespace kovtest
