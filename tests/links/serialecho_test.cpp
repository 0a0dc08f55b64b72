// The echo read-back of the serial link and the waits of the port, on a
// pseudo-terminal made with openpty (no relay in between, so the test
// decides when each byte reaches the line).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/framedprotocol.h"
#include "links/kovthread.h"
#include "links/netstream.h"
#include "links/serialthread.h"
#include "tests/support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TRawPty {
  int Master = -1;
  int Slave = -1;
  std::string SlavePath;
  TRawPty() {
    char name[256] = {};
    if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) return;
    SlavePath = name;
    fcntl(Master, F_SETFD, FD_CLOEXEC);
    fcntl(Slave, F_SETFD, FD_CLOEXEC);
  }
  ~TRawPty() {
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
};

// The first-byte wait of a read is never shorter than asked: it is taken
// from a deadline in microseconds (a whole-millisecond count of the time
// left turned 2 ms into 1 ms).
TEST(SerialPortWait, ReadWithoutBytesWaitsTheWholeTime) {
  TRawPty pty;
  ASSERT_FALSE(pty.SlavePath.empty());
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath, TPortSettings{}));
  for (int32_t ms : {1, 2, 3, 7}) {
    uint8_t buf[16];
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf, ms, ms), 0);
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    EXPECT_GE(us, ms * 1000) << ms << " ms";
  }
}

// A link whose port the test can look at.
class TEchoLink : public TComThread {
 public:
  using TComThread::TComThread;
  int Fd() const { return Port.Handle(); }
};

// A line whose echo comes back 1.5 ms after the request (a late RS-485
// adapter) and whose reply follows: the echo is read back within the 2 ms
// window, so nothing of it is left for the reply's read, and the reply is
// good. A busy machine may delay the peer past the window now and then, so
// the exchange is tried until one shows the echo taken (every exchange
// must be good all the same).
TEST(SerialEcho, LateEchoIsReadBackAndNotTakenForTheReply) {
  kovtest::TWordMemory words(18431);
  ASSERT_TRUE(words.Ok());
  TRawPty pty;
  ASSERT_FALSE(pty.SlavePath.empty());
  TEchoLink link(pty.SlavePath, TPortSettings{}, 0x78, 0x6F);
  ASSERT_TRUE(link.PortOpen());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(200, 20)}));

  std::atomic<bool> echoed{false}, checked{false}, stop{false};
  std::thread peer([&] {
    uint8_t buf[kRxBufSize];
    size_t len = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!stop && Clock::now() < deadline) {
      pollfd p{pty.Master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(pty.Master, buf + len, sizeof buf - len);
      if (n <= 0) continue;
      len += static_cast<size_t>(n);
      size_t end = 0;
      if (ScanFrame(buf, len, 0xEF, 0x78, &end) != TFrameScan::Complete) {
        if (len == sizeof buf) len = 0;
        continue;
      }
      // 1.5 ms after the request: its echo, waited for on the clock.
      const auto at = Clock::now() + std::chrono::microseconds(1500);
      while (Clock::now() < at) {
      }
      if (write(pty.Master, buf, end) != static_cast<ssize_t>(end)) return;
      echoed = true;
      for (int i = 0; i < 10000 && !checked && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      checked = false;
      uint8_t reply[kPayloadSize];
      PutHeader(reply, 0xF8, 0xEF, 23, 20, 200);
      for (int k = 0; k < 20; ++k) reply[6 + k] = static_cast<uint8_t>(k + 1);
      uint8_t frame[kSendBufSize];
      const int32_t frameLen = WrapFrame(reply, 26, frame);
      if (write(pty.Master, frame, static_cast<size_t>(frameLen)) != frameLen) return;
      len = 0;
    }
  });

  bool taken = false;
  int tries = 0;
  for (; tries < 30 && !taken; ++tries) {
    SetWord(kFailCountWord, 0);
    SetWord(200, 0);
    echoed = false;
    ASSERT_TRUE(link.StartPollRead());  // the request goes out and its echo is read back
    ASSERT_TRUE(kovtest::WaitUntil([&] { return echoed.load(); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int pending = -1;
    ASSERT_EQ(ioctl(link.Fd(), FIONREAD, &pending), 0);
    taken = pending == 0;
    checked = true;
    link.CheckPollReply();
    EXPECT_EQ(GetWord(kFailCountWord), 0) << "try " << tries;
    EXPECT_EQ(GetWord(200), 0x0201) << "try " << tries;
  }
  stop = true;
  peer.join();
  ReplacePollList(nullptr);
  EXPECT_TRUE(taken) << "the echo was never read back in " << tries << " tries";
}

}  // namespace
