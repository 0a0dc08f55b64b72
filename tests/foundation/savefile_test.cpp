// Saves that survive a kill -9 and a power cut: ReplaceFile flushes the new
// file before its rename and the folder after it, a save killed half-way
// leaves the old or the new file whole, and its leftover goes at the next
// start while a save that still runs keeps its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "foundation/inifile.h"
#include "tests/foundation/fixture.h"

namespace {

namespace fs = std::filesystem;

class FoundSaveFile : public kovtest::TFoundationTest {};

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.find(".kovsave-") != std::string::npos) names.push_back(n);
  }
  return names;
}

TEST_F(FoundSaveFile, LeftoversGoUnlessASaveHoldsThem) {
  Dir.Write("REKIS.BIN", "old");
  Dir.Write("REKIS.BIN.kovsave-a1B2c3", "killed save");
  Dir.Write("REKIS.BIN.kovsave-Held00", "save under way");
  Dir.Write("REKIS.BIN.kovsave-toolong7", "not of the pattern");
  Dir.Write("REKIS.BIN.backup", "the engineer's copy");
  Dir.Write("KOV.INI.kovsave-x1y2z3", "another file's leftover");
  const int held = ::open(Dir.File("REKIS.BIN.kovsave-Held00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(RemoveSaveLeftovers(Dir.File("rekis.bin")), 1) << "found whatever its case";
  EXPECT_FALSE(fs::exists(Dir.File("REKIS.BIN.kovsave-a1B2c3")));
  for (const char* kept : {"REKIS.BIN", "REKIS.BIN.kovsave-Held00", "REKIS.BIN.kovsave-toolong7", "REKIS.BIN.backup",
                           "KOV.INI.kovsave-x1y2z3"})
    EXPECT_TRUE(fs::exists(Dir.File(kept))) << kept;
  ::close(held);
  EXPECT_EQ(RemoveSaveLeftovers(Dir.File("REKIS.BIN")), 1) << "the save has ended";

  // No file name: nothing is looked for (not in the working directory).
  EXPECT_EQ(RemoveSaveLeftovers(""), 0);

  // A leftover that is a link is not followed, nor removed.
  fs::create_symlink(Dir.File("REKIS.BIN"), Dir.File("REKIS.BIN.kovsave-link00"));
  EXPECT_EQ(RemoveSaveLeftovers(Dir.File("REKIS.BIN")), 0);
  EXPECT_EQ(Dir.Read("REKIS.BIN"), "old");
}

// A child saves REKIS.BIN over and over (each image one value in every
// word); it is killed at a random moment. The file is always a whole image,
// and the start-up after the kill leaves no leftover beside it.
TEST_F(FoundSaveFile, KillDuringSavesLeavesAWholeImage) {
  constexpr int kRounds = 30;
  constexpr int kChildSaves = 200000;        // the child's own bound, far past any round
  constexpr int kFirstSaveWaitMs = 30000;  // a loaded machine under ASan starts slowly
  MaxWord = 0xFFFF;  // 128 KB an image: a kill often lands inside a save
  Vakiot.OletDir = Dir.Path();
  ASSERT_TRUE(CreateWordMemory());
  const std::string file = Dir.File("REKIS.BIN");
  const size_t imageBytes = (static_cast<size_t>(MaxWord) + 1) * 2;
  ASSERT_TRUE(SaveRegisters());
  std::mt19937 random(12345);
  int leftoversSeen = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto before = fs::last_write_time(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 1; i <= kChildSaves; ++i) {
        const uint16_t v = static_cast<uint16_t>(round * 1000 + i);
        for (int32_t w = 0; w <= MaxWord; ++w) WordMem[w] = v;
        if (!SaveRegisters()) ::_exit(2);
      }
      ::_exit(0);
    }
    // Saves have begun once the file changed; then a kill at a random point.
    const bool saving = kovtest::WaitUntil([&] { return fs::last_write_time(file) != before; }, kFirstSaveWaitMs);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(saving) << "round " << round << ": the child never saved";
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself, status " << status;

    const std::string bytes = kovtest::TTempDir::ReadAll(file);
    ASSERT_EQ(bytes.size(), imageBytes) << "round " << round;
    for (size_t i = 2; i < bytes.size(); i += 2)
      ASSERT_TRUE(bytes[i] == bytes[0] && bytes[i + 1] == bytes[1]) << "round " << round << ": mixed image at " << i;
    leftoversSeen += !Leftovers(Dir.Path()).empty();
    LoadRegisters();  // the next start
    ASSERT_TRUE(Leftovers(Dir.Path()).empty()) << "round " << round;
  }
  RecordProperty("RoundsWithALeftover", leftoversSeen);
}

// The order of the calls a save makes, as strace sees them in kovtool: the
// new file is flushed before it is renamed over the old one, and the folder
// after the rename.
TEST(FoundSaveOrder, FlushBeforeAndAfterTheRename) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  kovtest::TTempDir dir;
  dir.Write("page.txt", "152 TGraphRect X=10 Y=20 X2=30 Y2=40\n");
  const std::string log = dir.File("strace.log");
  // The leak check at exit does not run under a tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan ? asan : "";
  const std::string traced = saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0";
  setenv("ASAN_OPTIONS", traced.c_str(), 1);
  kovtest::TProgramRun run =
      kovtest::RunProgram({"/usr/bin/strace", "-f", "-qq", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                           kovtest::BuiltProgram("kovtool"), "page", "build", dir.File("page.txt"), dir.File("PAGE.GRF")},
                          60000);
  if (asan)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
  if (run.Status != 0 && run.Err.find("ptrace") != std::string::npos) GTEST_SKIP() << "no ptrace here: " << run.Err;
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  ASSERT_TRUE(fs::exists(dir.File("PAGE.GRF")));
  std::vector<std::string> calls;
  std::istringstream lines(kovtest::TTempDir::ReadAll(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos)
      calls.push_back("sync");
    else if (line.find("rename") != std::string::npos && line.find(".kovsave-") != std::string::npos)
      calls.push_back("rename");
  }
  const auto rename = std::find(calls.begin(), calls.end(), "rename");
  ASSERT_NE(rename, calls.end()) << kovtest::TTempDir::ReadAll(log);
  EXPECT_NE(std::find(calls.begin(), rename, "sync"), rename) << "no flush of the new file before the rename";
  EXPECT_NE(std::find(rename, calls.end(), "sync"), calls.end()) << "no flush of the folder after the rename";
}

}  // namespace
