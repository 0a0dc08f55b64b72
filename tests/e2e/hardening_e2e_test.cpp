// The display against what a plant meets outside the happy path: one signal
// during a start-up of many boxes, a stop on a disk that cannot take
// REKIS.BIN, a word memory section made beforehand by another user, a
// refused second start on a serial port.
#include "tests/e2e/e2e_util.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kStopMs = 30000;  // a stop on a loaded machine under ASan

// One SIGTERM while start-up shows the first of several boxes (no
// REKIS.BIN, two bad update lists, a missing PC program) ends the start-up:
// the later steps never run, so their boxes never come, and the program
// ends cleanly.
TEST(E2eStartupStop, OneSignalEndsAStartupOfManyBoxes) {
  TPlant plant;
  TSectionView view(plant.Shm);
  plant.WriteSettings("", "47FF", "", "LogFile=PUUTTUU\r\n");
  plant.Write("STATUS.UPD", "99999 10\r\n");
  plant.Write("SIVU1.UPD", "99998 10\r\n");
  TProcess display;
  ASSERT_TRUE(plant.StartDisplay(display));
  // The section exists only after the signals are taken.
  ASSERT_TRUE(WaitUntil([&] { return view.Open(); }, kStartMs)) << display.Logs();
  view.Close();
  ASSERT_TRUE(display.Signal(SIGTERM, kStopMs)) << "still running after one SIGTERM\n" << display.Logs();
  EXPECT_TRUE(display.ExitedCleanly()) << display.Status << "\n" << display.Logs();
  EXPECT_EQ(display.Errors().find("Log.ohjelma"), std::string::npos) << "the PC program was still started";
  EXPECT_EQ(SectionSize(plant.Shm), -1);
}

// --- A disk that cannot take REKIS.BIN ---------------------------------------

enum class TDisk { ReadOnly, Full };
struct TDiskCase {
  const char* Name;
  TDisk Disk;
};
void PrintTo(const TDiskCase& c, std::ostream* os) { *os << c.Name; }

constexpr int kNoMount = 77;  // the child's status when it may not mount

// Starts kovview in a mount namespace of its own where the plant's folder
// is read-only, or a small tmpfs filled up after REKIS.BIN. Everything the
// child does after fork is a plain system call.
bool StartOnDisk(TProcess& p, TPlant& plant, TDisk disk) {
  p.OutPath = plant.Log("kovview.out");
  p.ErrPath = plant.Log("kovview.err");
  std::vector<std::string> argStore = {Kovview(), plant.Stem()};
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  envStore.push_back("QT_QPA_PLATFORM=offscreen");
  envStore.push_back("XDG_RUNTIME_DIR=" + plant.Dir);
  std::vector<char*> argv, envp;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = plant.Dir;
  const std::string disk2 = plant.Dir + "disk";
  const std::string rekis = disk2 + "/REKIS.BIN";
  const std::string filler = disk2 + "/filler";
  const std::string image(36864, '\x07');
  static char zeros[65536];
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The logs are opened before the folder turns read-only.
    const int out = ::open(p.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(p.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(kNoMount + 1);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoMount);
    if (disk == TDisk::ReadOnly) {
      if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        ::_exit(kNoMount);
    } else {
      if (::mount("tmpfs", disk2.c_str(), "tmpfs", 0, "size=256k") != 0) ::_exit(kNoMount);
      int fd = ::open(rekis.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) ::_exit(kNoMount);
      ::close(fd);
      fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (int i = 0; fd >= 0 && i < 1000 && ::write(fd, zeros, sizeof zeros) > 0; ++i) {
      }
      for (int i = 0; fd >= 0 && i < 100000 && ::write(fd, zeros, 1) > 0; ++i) {
      }
      ::close(fd);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(kNoMount + 1);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(kNoMount + 2);
  }
  p.Pid = pid;
  return true;
}

class E2eUnwritableDisk : public ::testing::TestWithParam<TDiskCase> {};

// SIGTERM on a display whose REKIS.BIN cannot be written shows no box: the
// message goes to stderr, the old file stays and the program ends at once
// with a failure status.
TEST_P(E2eUnwritableDisk, SigtermEndsWithAFailureAndNoBox) {
  const TDiskCase& c = GetParam();
  TPlant plant;
  TSectionView view(plant.Shm);
  if (c.Disk == TDisk::ReadOnly) {
    plant.WriteSettings();
    plant.WriteRegisters({{600, 11}});
  } else {
    std::filesystem::create_directory(plant.Dir + "disk");
    const std::string text = "[FILES]\r\nOletDir=" + plant.Dir + "disk/\r\n[MISC]\r\nShmName=" + plant.Shm + "\r\n";
    plant.Write("KOV.INI", text);
  }
  TProcess display;
  ASSERT_TRUE(StartOnDisk(display, plant, c.Disk));
  const bool up = WaitUntil([&] { return view.Word(2050) >= 2000 || !display.Running(); }, kStartMs);
  if (!display.Running() && WIFEXITED(display.Status) && WEXITSTATUS(display.Status) == kNoMount)
    GTEST_SKIP() << "this test may not mount";
  ASSERT_TRUE(up && display.Running()) << display.Status << "\n" << display.Logs();
  view.Close();
  ASSERT_TRUE(display.Signal(SIGTERM, kStopMs)) << "still running after SIGTERM\n" << display.Logs();
  ASSERT_TRUE(WIFEXITED(display.Status)) << display.Status << "\n" << display.Logs();
  EXPECT_EQ(WEXITSTATUS(display.Status), 1) << display.Logs();
  EXPECT_NE(display.Errors().find("REKIS.BIN ei voi kirjoittaa !"), std::string::npos) << display.Logs();
  if (c.Disk == TDisk::ReadOnly) {
    EXPECT_EQ(plant.RegisterWord(600), 11);
  }
  EXPECT_EQ(SectionSize(plant.Shm), -1);
}

INSTANTIATE_TEST_SUITE_P(Disks, E2eUnwritableDisk,
                         ::testing::Values(TDiskCase{"ReadOnlyMount", TDisk::ReadOnly},
                                           TDiskCase{"FullDisk", TDisk::Full}),
                         [](const ::testing::TestParamInfo<TDiskCase>& i) { return std::string(i.param.Name); });

// --- A section made beforehand by another user -------------------------------

// The other user (nobody) creates the section readable and writable by all,
// with a marker in word 2050, and leaves it there.
bool PlantForeignSection(const std::string& shm, size_t bytes) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
    const int fd = ::shm_open(("/" + shm).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) ::_exit(2);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) ::_exit(3);
    static_cast<uint16_t*>(p)[2050] = 1234;
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(E2eForeignSection, DisplayAndToolsRefuseIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's section needs a second uid (run as root)";
  TPlant plant;
  plant.WriteSettings();
  plant.WriteRegisters({{600, 11}});
  ASSERT_TRUE(PlantForeignSection(plant.Shm, 36864));

  TRunResult get = plant.Words({"get", "2050"});
  EXPECT_EQ(get.Exit, 1) << get.Out << get.Err;
  EXPECT_NE(get.Err.find("nobody"), std::string::npos) << get.Err;
  plant.Write("LOGIC.PRG", "inp #7\r\nout 2050\r\nstop\r\n");
  TRunResult run = RunToEnd({Kovtool(), "asm", "pc", plant.Dir + "LOGIC.PRG", "--settings", plant.Settings(), "--run", "1"},
                            plant.Log("asm"));
  EXPECT_EQ(run.Exit, 1) << run.Out << run.Err;
  EXPECT_NE(run.Err.find("nobody"), std::string::npos) << run.Err;

  TProcess display;
  ASSERT_TRUE(plant.StartDisplay(display));
  // The refusal is on stderr and in a box; a stop closes the box.
  ASSERT_TRUE(WaitUntil([&] { return display.Errors().find("nobody") != std::string::npos; }, kStartMs))
      << display.Logs();
  EXPECT_NE(display.Errors().find("/dev/shm/" + plant.Shm), std::string::npos) << display.Logs();
  ASSERT_TRUE(display.Signal(SIGTERM, kStopMs)) << display.Logs();
  ASSERT_TRUE(WIFEXITED(display.Status)) << display.Logs();
  EXPECT_EQ(WEXITSTATUS(display.Status), 1);
  TSectionView view(plant.Shm);
  EXPECT_EQ(view.Word(2050), 1234) << "the display wrote into the other user's section";
  EXPECT_EQ(view.Word(600), 0) << "the registers went into the other user's section";
  EXPECT_EQ(plant.RegisterWord(600), 11);
}

// --- A refused second start on a serial port ---------------------------------

TEST(E2eSerialSecondStart, LeavesNoSectionBehind) {
  TPlant plant{"KovE2eTwo"};
  TProcess socat;
  ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + plant.Dir + "plc",
                           "pty,raw,echo=0,link=" + plant.Dir + "kov"},
                          plant.Dir, plant.Log("socat")));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(plant.Dir + "kov"); }, 10000)) << socat.Logs();
  plant.WriteSettings("[COMM]\nLink=Serial\nComPort=" + plant.Dir + "kov");
  plant.WriteRegisters({{2056, 1}});
  const std::string secondShm = plant.Shm + "_2";
  plant.ExtraShm.push_back(secondShm);
  std::string second = ReadFile(plant.Settings());
  second.replace(second.find("ShmName=" + plant.Shm), 8 + plant.Shm.size(), "ShmName=" + secondShm);
  plant.Write("KOV2.INI", second);

  TProcess first;
  TSectionView view(plant.Shm);
  ASSERT_TRUE(plant.StartDisplay(first));
  ASSERT_TRUE(WaitForClock(view)) << first.Logs();
  TProcess refused;
  ASSERT_TRUE(refused.Start({Kovview(), plant.Dir + "KOV2"}, plant.Dir, plant.Log("kovview-2"),
                            {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + plant.Dir}));
  EXPECT_TRUE(WaitUntil([&] { return !refused.Running(); }, kStopMs)) << refused.Logs();
  refused.Stop();
  // Refused: it ends by itself with a failure status, not by a signal.
  EXPECT_TRUE(WIFEXITED(refused.Status) && WEXITSTATUS(refused.Status) == 1) << refused.Logs();
  EXPECT_EQ(SectionSize(secondShm), -1) << "the refused start left its section";
  EXPECT_TRUE(first.Running());
  view.Close();
  EXPECT_TRUE(first.Stop());
  socat.Stop();
}

// --- A display started again on the same pseudo-terminal pair ---------------

// The default parity (even) on a socat pair with the simulator on its end:
// the second and third start poll as the first did.
TEST(E2eSerialRestart, ThreeStartsWithTheDefaultParityAllPoll) {
  TPlant plant{"KovE2eRe"};
  TProcess socat, sim;
  ASSERT_TRUE(socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + plant.Dir + "plc",
                           "pty,raw,echo=0,link=" + plant.Dir + "kov"},
                          plant.Dir, plant.Log("socat")));
  ASSERT_TRUE(WaitUntil(
      [&] { return std::filesystem::exists(plant.Dir + "plc") && std::filesystem::exists(plant.Dir + "kov"); },
      10000))
      << socat.Logs();
  plant.WriteSettings("[COMM]\nLink=Serial\nComPort=" + plant.Dir + "kov");  // no Parity key: even
  plant.Write("SIVU1.UPD", "101 10\r\n");
  plant.WriteRegisters({{2056, 1}});
  ASSERT_TRUE(sim.Start({Kovtool(), "plc-sim", "--serial", plant.Dir + "plc", "--animate"}, plant.Dir,
                        plant.Log("plcsim")));
  ASSERT_TRUE(WaitUntil([&] { return sim.Output().find("ready") != std::string::npos; }, 10000)) << sim.Logs();
  for (int start = 0; start < 3; ++start) {
    TProcess display;
    TSectionView view(plant.Shm);
    ASSERT_TRUE(plant.StartDisplay(display, "kovview-" + std::to_string(start)));
    ASSERT_TRUE(WaitForClock(view)) << display.Logs();
    // The simulator's counter (word 102) arrives: the link polls.
    const int counter = view.Word(102);
    EXPECT_TRUE(WaitUntil([&] { return view.Word(102) != counter && view.Word(102) > 0; }, kStartMs))
        << "start " << start << " does not poll\n" << display.Logs();
    EXPECT_EQ(display.Errors().find("Com-portti ei toimi"), std::string::npos) << display.Logs();
    view.Close();
    ASSERT_TRUE(display.Stop(kStopMs)) << display.Logs();
    EXPECT_TRUE(display.ExitedCleanly()) << display.Logs();
  }
  EXPECT_TRUE(sim.Running()) << sim.Logs();
  sim.Stop();
  socat.Stop();
}

}  // namespace
}  // namespace e2e
