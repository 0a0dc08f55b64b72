// The runtime with a real serial link on a pseudo-terminal pair (socat): the
// poll list follows the page shown, and the minute hands the clock block to
// the link thread unless the link is busy.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/updlist.h"
#include "links/kovthread.h"
#include "links/linkcontrol.h"
#include "page/drawcontext.h"
#include "tests/runtime/plant.h"

// POSIX leaves the declaration of environ to the program; it is handed to posix_spawnp so that
// socat gets the same environment.
extern char** environ;

namespace kovtest {
namespace {

// socat joins two pseudo-terminals, "plc" and "kov", in the plant's directory. The program opens
// "kov" as its serial port, and nothing answers at the other end.
class SerialLinkTest : public TRuntimeTest {
 protected:
  void SetUp() override {
    const std::string a = "pty,raw,echo=0,link=" + Plant.Dir + "plc";
    const std::string b = "pty,raw,echo=0,link=" + Plant.Dir + "kov";
    // posix_spawnp wants pointers to non-const char but does not change the strings. `a` and `b`
    // must live until the call returns.
    std::vector<char*> argv = {const_cast<char*>("socat"), const_cast<char*>(a.c_str()),
                               const_cast<char*>(b.c_str()), nullptr};
    // The error number is the return value itself, so 0 is the only success.
    ASSERT_EQ(posix_spawnp(&Socat, "socat", nullptr, nullptr, argv.data(), environ), 0);
    // The links appear some time after socat has started, so they are waited for, at most 10
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(Plant.Exists("plc") && Plant.Exists("kov")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Plant.Exists("kov"));
  }
  void TearDown() override {
    // The runtime stops first, while its port still has a living other end.
    Stop();
    // Zero means that nothing was started, and kill with 0 would signal the test's own process
    // group. waitpid then collects the child so that no zombie is left.
    if (Socat > 0) {
      ::kill(Socat, SIGTERM);
      int status = 0;
      ::waitpid(Socat, &status, 0);
    }
  }
  // Files of a test must be written before this call. A failed assertion in here returns from the
  // helper only, not from the test.
  void StartSerial(int page) {
    Plant.WriteRegisters({{2056, static_cast<uint16_t>(page)}});
    Plant.WriteSettings("[COMM]\r\nLink=Serial\r\nComPort=" + Plant.Dir + "kov", "TermType=M");
    Start();
    ASSERT_TRUE(SerialLink);
    ASSERT_TRUE(ClockToPlc);
    Form->RefreshTimer().stop();
  }
  static std::vector<uint32_t> Polled() {
    // The list is shared with the link thread, so it is copied under its lock. A list not yet set
    // counts as empty.
    std::lock_guard<std::mutex> lock(PollListLock);
    return PollList ? *PollList : std::vector<uint32_t>();
  }

  pid_t Socat = 0;
};

// The page's own entries come first and those of STATUS.UPD last. Blank and comma both separate
// address from length. Page 9 has no file, so only the status entry is left and nothing of page 4
// stays behind.
TEST_F(SerialLinkTest, PollListFollowsThePageWithTheStatusListAppended) {
  Plant.Write("SIVU3.UPD", "100 20\r\n300 4\r\n");
  Plant.Write("SIVU4.UPD", "500,40\r\n");
  Plant.Write("STATUS.UPD", "2040 20\r\n");
  StartSerial(3);
  ASSERT_NE(CurrentLinkThread(), nullptr);
  EXPECT_EQ(Polled(),
            (std::vector<uint32_t>{MakeUpdEntry(100, 20), MakeUpdEntry(300, 4), MakeUpdEntry(2040, 20)}));
  SetWord(2056, 4);
  Form->Timer1Timer();
  EXPECT_EQ(Polled(), (std::vector<uint32_t>{MakeUpdEntry(500, 40), MakeUpdEntry(2040, 20)}));
  SetWord(2056, 9);  // no list of its own
  Form->Timer1Timer();
  EXPECT_EQ(Polled(), (std::vector<uint32_t>{MakeUpdEntry(2040, 20)}));
}

TEST_F(SerialLinkTest, MinuteHandsTheClockBlockUnlessTheLinkIsBusy) {
  StartSerial(3);
  TKovThread* link = CurrentLinkThread();
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  std::tm now = {};
  // tm_mon counts from 0 and tm_year from 1900, so 11 is December.
  now.tm_year = 126, now.tm_mon = 11, now.tm_mday = 18, now.tm_hour = 10, now.tm_min = 20, now.tm_sec = 7;
  // `now` is captured by reference: changing tm_min further down moves the clock that the form
  // reads.
  Form->UpdateClock = [&now] { UpdateClockWords(now); };
  // Four ticks make a second. The loop ends on the tick where the count divides by 4, wherever it
  // stood before.
  auto runSecond = [&] {
    for (int i = 0; i < 4; ++i) {
      Form->Timer1Timer();
      if (Form->TickCount % 4 == 0) return;
    }
  };

  // Paused: the minute comes, the clock stays with the display.
  link->PauseRequest = true;
  runSecond();
  EXPECT_EQ(GetWord(100) & 0x40, 0x40);
  EXPECT_NE(link->WriteAddr, 2048);
  link->PauseRequest = false;
  // The thread leaves its pause in its own time. Without this wait the link could still count as
  // busy at the next minute.
  ASSERT_TRUE(WaitFor([&] { return !link->Paused.load(); }));

  // The next minute goes to the link: words 2048..2054, 14 bytes.
  now.tm_min = 21;
  runSecond();
  EXPECT_EQ(GetWord(100) & 0x40, 0x40);
  EXPECT_EQ(link->WriteAddr, 2048);
  EXPECT_EQ(link->WriteLen, 14);
  uint8_t expect[14];
  for (int i = 0; i < 7; ++i) {
    // Each word goes out low byte first: the 18 in word 2048 becomes the bytes 18 and 0.
    expect[2 * i] = static_cast<uint8_t>(GetWord(2048 + i) & 0xFF);
    expect[2 * i + 1] = static_cast<uint8_t>(GetWord(2048 + i) >> 8);
  }
  EXPECT_EQ(std::memcmp(link->WriteData, expect, 14), 0);
  // Word 2048 holds the day of the month and 2052 the minute, which shows that the block carries
  // the new minute and not the one missed during the pause.
  EXPECT_EQ(GetWord(2048), 18);
  EXPECT_EQ(GetWord(2052), 21);
}

}  // namespace
}  // namespace kovtest
