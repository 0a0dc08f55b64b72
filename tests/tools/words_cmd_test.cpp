// kovtool words against a word memory section this test owns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "tests/foundation/fixture.h"

// Starts the built kovtool as a child process on a word memory section the fixture creates, then
// compares its exit status, its output and the words left in memory. The settings file written in
// SetUp names that section, so the child and the test work on the same words. TTool spawns in its
// constructor and gathers output through two pipes. Finish reaps the child and completes both
// texts, so the tests call it before they compare them. The watch tests first use WaitLines to
// stay in step with the running child.
extern char** environ;

namespace {

constexpr int kToolTimeoutMs = 10000;

// Without KOV_BIN_DIR the program is expected in the current directory; posix_spawn does not
// search PATH.
std::string Kovtool() {
  const char* bin = std::getenv("KOV_BIN_DIR");
  return std::string(bin ? bin : ".") + "/kovtool";
}

// A started kovtool with its stdout and stderr.
class TTool {
 public:
  explicit TTool(const std::vector<std::string>& args) {
    std::vector<std::string> all{Kovtool(), "words"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must be complete here: a later insert could move
    // them.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    // posix_spawn returns an error number and may leave the pid unspecified, hence the reset to
    // -1.
    if (posix_spawn(&Pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write ends, or reading would never reach end of file after the
    // child has ended.
    close(out[1]);
    close(err[1]);
    Out_ = out[0];
    Err_ = err[0];
  }
  ~TTool() {
    // Once Finish has reaped the child its pid may belong to another process, so Done_ blocks a
    // second kill.
    if (Pid_ > 0 && !Done_) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
    if (Out_ >= 0) close(Out_);
    if (Err_ >= 0) close(Err_);
  }

  // Reads stdout until it holds n lines; false after timeoutMs.
  bool WaitLines(size_t n, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Lines() < n) {
      // Each poll gets only the time that is left, so output arriving in small pieces cannot
      // stretch the total wait.
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      pollfd p{Out_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buf[512];
      ssize_t r = read(Out_, buf, sizeof buf);
      // End of file or a read error: no more lines can come, so there is no point in waiting for
      // the deadline.
      if (r <= 0) return Lines() >= n;
      Stdout.append(buf, static_cast<size_t>(r));
    }
    return true;
  }

  // Waits for the end (killing it after the timeout); returns the exit status.
  int Finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
    int status = 0;
    for (;;) {
      // Both pipes are emptied while waiting; a child blocked on a full pipe would never end.
      Drain(Out_, Stdout);
      Drain(Err_, Stderr);
      pid_t r = waitpid(Pid_, &status, WNOHANG);
      if (r == Pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(Pid_, SIGKILL);
        waitpid(Pid_, &status, 0);
        Done_ = true;
        return -1;
      }
      pollfd p[2] = {{Out_, POLLIN, 0}, {Err_, POLLIN, 0}};
      poll(p, 2, 20);
    }
    Done_ = true;
    // The child may have written between the last drain and its end; that output is still in the
    // pipes.
    Drain(Out_, Stdout);
    Drain(Err_, Stderr);
    // Death by a signal gives -1, which no normal exit status (0..255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Only asks the child to end; Finish must follow to reap it and get the status.
  void Stop() {
    if (Pid_ > 0) kill(Pid_, SIGTERM);
  }

  std::string Stdout, Stderr;

 private:
  size_t Lines() const { return static_cast<size_t>(std::count(Stdout.begin(), Stdout.end(), '\n')); }
  // Takes what is there without blocking (poll with timeout 0), at most 1000 reads of 512 bytes a
  // call, so endless output cannot hold up the deadline check in Finish.
  static void Drain(int fd, std::string& into) {
    for (int i = 0; i < 1000; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return;
      char buf[512];
      ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) return;
      into.append(buf, static_cast<size_t>(r));
    }
  }
  pid_t Pid_ = -1;
  int Out_ = -1, Err_ = -1;
  bool Done_ = false;
};

class KovtoolWords : public kovtest::TFoundationTest {
 protected:
  void SetUp() override {
    kovtest::TFoundationTest::SetUp();
    MaxWord = 32768;  // what MaxWord=8000 in the settings gives
    ASSERT_TRUE(CreateWordMemory());
    // MaxWord is hexadecimal in the file: 8000 is the 32768 set above. The text after ";" must not
    // become part of the name, or the child would look for another section.
    Settings = Dir.Write("Plant/KOV.INI", "[MISC]\r\nMaxWord=8000\r\nShmName=" + ShmName + " ; testi\r\n");
  }
  std::string Settings;
};

struct TRunCase {
  const char* Name;
  std::vector<std::string> Args;  // after --settings FILE
  int Status;
  const char* Stdout;
};
void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.Name; }

class KovtoolWordsRun : public KovtoolWords, public ::testing::WithParamInterface<TRunCase> {};

TEST_P(KovtoolWordsRun, Runs) {
  // "GetThree" reads 100..102 and expects "7 65535 0", so word 102 must still be 0. Word 32768
  // equals MaxWord and is the last valid one.
  SetWord(100, 7);
  SetWord(101, 65535);
  SetWord(32768, 42);
  std::vector<std::string> args{"--settings", Settings};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  TTool tool(args);
  EXPECT_EQ(tool.Finish(), GetParam().Status) << tool.Stderr;
  EXPECT_EQ(tool.Stdout, GetParam().Stdout);
  if (GetParam().Status) {
    EXPECT_FALSE(tool.Stderr.empty());
  }
}

// Failing rows expect empty stdout: "GetPastMaxWord" asks for 32768 and 32769 and must not print
// even the valid first word.
INSTANTIATE_TEST_SUITE_P(
    Cases, KovtoolWordsRun,
    ::testing::Values(TRunCase{"GetOne", {"get", "100"}, 0, "7\n"},
                      TRunCase{"GetThree", {"get", "100", "3"}, 0, "7 65535 0\n"},
                      TRunCase{"GetLastWord", {"get", "32768"}, 0, "42\n"},
                      TRunCase{"GetPastMaxWord", {"get", "32768", "2"}, 1, ""},
                      TRunCase{"GetNotANumber", {"get", "1x"}, 1, ""},
                      TRunCase{"GetZeroCount", {"get", "1", "0"}, 1, ""},
                      TRunCase{"SetValueTooBig", {"set", "5", "1", "65536"}, 1, ""},
                      TRunCase{"SetPastMaxWord", {"set", "32768", "1", "2"}, 1, ""},
                      TRunCase{"SetNegative", {"set", "5", "-1"}, 1, ""},
                      TRunCase{"SetNoValue", {"set", "5"}, 1, ""},
                      TRunCase{"Unknown", {"frob", "5"}, 1, ""}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(KovtoolWords, SetWritesConsecutiveWordsInAnyBase) {
  TTool tool({"--settings", Settings, "set", "2000", "12", "$1F", "0xBEEF", "65535"});
  ASSERT_EQ(tool.Finish(), 0) << tool.Stderr;
  EXPECT_EQ(GetWord(2000), 12);
  EXPECT_EQ(GetWord(2001), 31);
  EXPECT_EQ(GetWord(2002), 0xBEEF);
  EXPECT_EQ(GetWord(2003), 65535);
  // Four values fill 2000..2003; the word after them must stay untouched.
  EXPECT_EQ(GetWord(2004), 0);

  SetWord(5, 9);
  // 70000 is above 65535. The good value 1 comes first, so word 5 would change if values were
  // stored as they are parsed.
  TTool bad({"--settings", Settings, "set", "5", "1", "70000"});
  EXPECT_EQ(bad.Finish(), 1);
  EXPECT_EQ(GetWord(5), 9) << "nothing is written when one value is bad";
}

TEST_F(KovtoolWords, NeverCreatesASection) {
  std::string other = kovtest::UniqueShmName("none");
  std::string file = Dir.Write("Other/KOV.INI", "[MISC]\r\nShmName=" + other + "\r\n");
  TTool tool({"--settings", file, "get", "1"});
  EXPECT_EQ(tool.Finish(), 1);
  EXPECT_NE(tool.Stderr.find(other), std::string::npos) << tool.Stderr;
  // Without O_CREAT this opens only an existing section, so a failure proves that the tool made
  // none.
  int fd = shm_open(ShmObjectName(other).c_str(), O_RDONLY, 0);
  EXPECT_LT(fd, 0);
  if (fd >= 0) close(fd);

  // The settings say a bigger memory than the section has.
  std::string big = Dir.Write("Big/KOV.INI", "[MISC]\r\nMaxWord=FFFF\r\nShmName=" + ShmName + "\r\n");
  // FFFF asks for 65535 words, but the section was created for 32768.
  TTool tooBig({"--settings", big, "get", "1"});
  EXPECT_EQ(tooBig.Finish(), 1);

  TTool missing({"--settings", Dir.Path() + "nothing.ini", "get", "1"});
  EXPECT_EQ(missing.Finish(), 1);
}

TEST_F(KovtoolWords, WatchPrintsEveryChange) {
  SetWord(300, 1);
  TTool tool({"--settings", Settings, "watch", "300", "2"});
  // Each change waits for the line before it; two quick changes could otherwise show up as a
  // single line.
  ASSERT_TRUE(tool.WaitLines(1, kToolTimeoutMs)) << tool.Stdout;
  SetWord(301, 5);
  ASSERT_TRUE(tool.WaitLines(2, kToolTimeoutMs)) << tool.Stdout;
  SetWord(300, 2);
  ASSERT_TRUE(tool.WaitLines(3, kToolTimeoutMs)) << tool.Stdout;
  tool.Stop();
  // Status 0 after SIGTERM means the tool ended by itself; a child killed by the signal would give
  // -1.
  EXPECT_EQ(tool.Finish(), 0);
  EXPECT_EQ(tool.Stdout, "1 0\n1 5\n2 5\n");
}

}  // namespace

namespace {

// The display ends (its section is removed): watch says so and fails
// rather than showing the last values forever.
TEST_F(KovtoolWords, WatchEndsWhenTheDisplayEnds) {
  TTool tool({"--settings", Settings, "watch", "300"});
  ASSERT_TRUE(tool.WaitLines(1, kToolTimeoutMs)) << tool.Stdout;
  // Unlinking removes just the name; a mapping the tool already holds stays readable, so the loss
  // does not show in the words themselves.
  shm_unlink(ShmObjectName(ShmName).c_str());
  EXPECT_EQ(tool.Finish(), 1);
  EXPECT_NE(tool.Stderr.find("gone"), std::string::npos) << tool.Stderr;
}

// Without a display's link nothing empties the block-write mailbox
// (words 1998..2000).
TEST_F(KovtoolWords, SendRefusesWordsInsideTheMailbox) {
  // The first case starts inside the mailbox; the second covers 1996..1998 and touches only its
  // first word.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"1999", "5"},
                                                std::vector<std::string>{"1996", "1", "2", "3"}}) {
    SCOPED_TRACE(words[0]);
    std::vector<std::string> args{"--settings", Settings, "send"};
    args.insert(args.end(), words.begin(), words.end());
    TTool tool(args);
    EXPECT_EQ(tool.Finish(), 1);
    EXPECT_NE(tool.Stderr.find("mailbox"), std::string::npos) << tool.Stderr;
    EXPECT_EQ(GetWord(1998), 0);
    EXPECT_EQ(GetWord(1999), 0);
    EXPECT_EQ(GetWord(2000), 0) << "nothing is queued";
  }
}

TEST_F(KovtoolWords, SendThatNoLinkTakesIsWithdrawn) {
  TTool tool({"--settings", Settings, "send", "300", "1", "2"});
  // The tool has to give up by itself within Finish's 10 s; being killed there would give -1
  // instead of 1.
  EXPECT_EQ(tool.Finish(), 1);
  EXPECT_NE(tool.Stderr.find("withdrawn"), std::string::npos) << tool.Stderr;
  EXPECT_EQ(GetWord(300), 1) << "the words stay stored locally";
  EXPECT_EQ(GetWord(2000), 0) << "the mailbox is free for the next send";
}

}  // namespace
