// The running serial link thread against kovtool plc-sim over a socat
// pseudo-terminal pair: polling mirrors the simulator's image, writes reach
// it, faults raise the failure count and the fault bit and the link recovers,
// the start-up and shutdown steps, and kovtool words send.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages.h"
#include "foundation/updlist.h"
#include "links/linkcontrol.h"
#include "links/netlinks.h"
#include "links/requestwrite.h"
#include "links/serialthread.h"
#include "tests/links/linktest_util.h"
#include "tools/commands.h"

namespace {

using namespace linktest;

constexpr int kWaitMs = 10000;

class LinkIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ASSERT_TRUE(Pty.Ready) << "socat pty pair";
  }
  void TearDown() override {
    StopLinkThread();
    Sim.Stop();
    Reset();
  }
  static void Reset() { ResetLinkState(); }
  void StartSim(std::vector<std::string> options = {}) {
    options.push_back("--dump");
    options.push_back(Dir / "image.bin");
    ASSERT_TRUE(Sim.Start(Pty.B, options)) << "plc-sim did not get ready";
  }
  // A running TComThread on side A, as the start-up creates it.
  void StartLink() {
    Vakiot.ComPort = Pty.A;
    Vakiot.OletDir = Dir.Path();
    SerialLink = true;
    ASSERT_TRUE(StartLinkThread());
  }
  std::vector<uint16_t> StopAndDump() {
    StopLinkThread();
    Sim.Stop();
    return ReadDump(Dir / "image.bin");
  }

  TWordMemory Memory;
  TTempDir Dir;
  TPtyPair Pty{Dir};
  TPlcSimProcess Sim;
};

TEST_F(LinkIntegration, PollingMirrorsTheImageAndWritesReachIt) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--animate"}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 40), MakeUpdEntry(300, 20)}));

  // The animated counter moves in the local words: polling runs.
  ASSERT_TRUE(WaitUntil([] { return GetWord(102) >= 3; }, kWaitMs));
  ASSERT_TRUE(WaitUntil([] { return (GetWord(kStatusWord) & kPollWrapBit) != 0; }, kWaitMs));

  const uint8_t values[] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
  RequestWrite(values, 300, sizeof values, true);
  ASSERT_TRUE(WaitUntil([] { return !LinkThread->WritePending; }, kWaitMs));
  // Wipe the local copy: the next polls bring the simulator's words back.
  for (int k = 0; k < 5; ++k) SetWord(300 + k, 0);
  ASSERT_TRUE(WaitUntil(
      [] {
        for (int k = 0; k < 5; ++k)
          if (GetWord(300 + k) != k + 1) return false;
        return true;
      },
      kWaitMs));
  EXPECT_EQ(GetWord(kFailCountWord), 0);
  EXPECT_EQ(GetWord(LinkStatusWord) & kLinkFaultBit, 0);

  const std::vector<uint16_t> image = StopAndDump();
  ASSERT_GE(image.size(), 320u);
  for (int w = 300; w < 310; ++w) EXPECT_EQ(image[w], GetWord(w)) << "word " << w;
  for (int w = 106; w < 120; ++w) EXPECT_EQ(image[w], GetWord(w)) << "word " << w;
}

TEST_F(LinkIntegration, NoiseBeforeEveryReplyDoesNotDisturbTheLink) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--animate", "--noise"}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 12)}));
  ASSERT_TRUE(WaitUntil([] { return GetWord(102) >= 5; }, kWaitMs));
  EXPECT_EQ(GetWord(kFailCountWord), 0);
}

struct TFaultCase {
  const char* Name;
  std::vector<std::string> Options;
};
void PrintTo(const TFaultCase& c, std::ostream* os) {
  *os << c.Name;
}

const TFaultCase kFaults[] = {
    {"EveryRequestDropped", {"--drop", "1"}},
    {"EveryReplyCorrupted", {"--corrupt", "1"}},
};

class LinkFaults : public LinkIntegration, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(LinkFaults, FaultBitRisesAndFallsWhenTheFaultsStop) {
  ASSERT_NO_FATAL_FAILURE(StartSim(GetParam().Options));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 4)}));
  // Watch the count climb: the bit never shows before the seventh failure.
  // The bit is read before the count, so a bit seen set was set with a count
  // of at least seven (the link counts first).
  bool faultBelowSeven = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const bool fault = GetWord(LinkStatusWord) & kLinkFaultBit;
        const uint16_t count = GetWord(kFailCountWord);
        if (fault && count < 7) faultBelowSeven = true;
        return count >= 7 && fault;
      },
      kWaitMs));
  EXPECT_FALSE(faultBelowSeven);

  // The faults stop (SIGUSR1 to the simulator): the next good exchange
  // clears both words.
  ASSERT_EQ(kill(Sim.Child.Pid, SIGUSR1), 0);
  ASSERT_TRUE(WaitUntil(
      [] { return GetWord(kFailCountWord) == 0 && !(GetWord(LinkStatusWord) & kLinkFaultBit); }, kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<TFaultCase>& p) {
                           return std::string(p.param.Name);
                         });

// A PLC on side B written by hand, so that the test decides how its reply
// reaches the line: in pieces with gaps between them (a UART's receive
// FIFO, a USB adapter's latency timer), after a late echo of the request,
// after stray bytes. It answers reads of any words with byte k = k + 1.
struct TPacedReply {
  const char* Name;
  int32_t PieceBytes;  // the reply goes out in pieces of this many bytes
  int32_t GapMs;       // before the reply, and between its pieces
  bool Echo;           // the request comes back first, as on an RS-485 line
  bool Noise;          // stray bytes (with a lone STX) come first
};
void PrintTo(const TPacedReply& c, std::ostream* os) {
  *os << c.Name;
}

const TPacedReply kPaced[] = {
    {"PiecesWithGapsOfTwentyFiveMs", 4, 25, false, false},
    {"LateEchoThenReplyInPieces", 8, 20, true, false},
    {"NoiseThenReplyAfterAPause", 64, 60, false, true},
};

class PacedReplies : public LinkIntegration, public ::testing::WithParamInterface<TPacedReply> {};

TEST_P(PacedReplies, ReplyThatComesInPiecesIsReadWhole) {
  const TPacedReply c = GetParam();
  TSerialPort peer;
  ASSERT_TRUE(peer.Open(Pty.B, TPortSettings{}));
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread plc([&] {
    struct TFeed {
      TSerialPort* Port;
      TFrameBuffers* B;
      static bool More(void* self) {
        auto* f = static_cast<TFeed*>(self);
        const int32_t n = f->Port->Read(f->B->RxBuf + f->B->RxLen, kRxBufSize - f->B->RxLen, 100, 5);
        f->B->RxLen += n;
        return n > 0;
      }
    };
    TFrameBuffers b;
    TFeed feed{&peer, &b};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (ReadFrame(b, 0xEF, 0x78, &TFeed::More, &feed) != TFrameStatus::Good || b.Reply[0] != 3) continue;
      uint8_t request[kPayloadSize] = {0xEF, 0x78};
      std::memcpy(request + 2, b.Reply, static_cast<size_t>(b.ReplyLen));
      uint8_t requestFrame[kSendBufSize];
      const int32_t requestLen = WrapFrame(request, b.ReplyLen + 2, requestFrame);
      const uint8_t count = b.Reply[3];
      uint8_t reply[kPayloadSize];
      PutHeader(reply, 0xF8, 0xEF, static_cast<uint8_t>(count + 3), count,
                static_cast<uint16_t>(b.Reply[1] << 8 | b.Reply[2]));
      for (int k = 0; k < count; ++k) reply[6 + k] = static_cast<uint8_t>(k + 1);
      uint8_t frame[kSendBufSize];
      const int32_t len = WrapFrame(reply, count + 6, frame);
      auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(c.GapMs)); };
      if (c.Echo) {
        pause();
        peer.Write(requestFrame, requestLen, 1000);
      }
      if (c.Noise) {
        const uint8_t noise[] = {0x55, 0x02, 0xAA, 0x13};
        peer.Write(noise, sizeof noise, 1000);
      }
      for (int32_t sent = 0; sent < len; sent += c.PieceBytes) {
        pause();
        peer.Write(frame + sent, std::min(c.PieceBytes, len - sent), 1000);
      }
      ++answered;
    }
  });
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(200, 20)}));
  // Every exchange is good: the failure count never leaves 0.
  uint16_t worst = 0;
  const bool done = WaitUntil(
      [&] {
        worst = std::max(worst, GetWord(kFailCountWord));
        return answered >= 4;
      },
      kWaitMs);
  const uint16_t word200 = GetWord(200), word209 = GetWord(209);
  StopLinkThread();
  stop = true;
  plc.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(worst, 0);
  EXPECT_EQ(word200, 0x0201);
  EXPECT_EQ(word209, 0x1413);
}

INSTANTIATE_TEST_SUITE_P(Lines, PacedReplies, ::testing::ValuesIn(kPaced),
                         [](const ::testing::TestParamInfo<TPacedReply>& p) {
                           return std::string(p.param.Name);
                         });

// A peer that dribbles a stray byte now and then, never a frame: each
// exchange still ends within its bound and is counted.
TEST_F(LinkIntegration, DribblingPeerCannotHoldAnExchange) {
  TSerialPort peer;
  ASSERT_TRUE(peer.Open(Pty.B, TPortSettings{}));
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      const uint8_t b = 0x55;
      peer.Write(&b, 1, 100);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 4)}));
  const bool counted = WaitUntil([] { return GetWord(kFailCountWord) >= 2; }, 15000);
  const auto before = std::chrono::steady_clock::now();
  StopLinkThread();
  const auto stopMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
  stop = true;
  dribble.join();
  EXPECT_TRUE(counted);
  EXPECT_LT(stopMs, 5000);
}

TEST_F(LinkIntegration, EndlessGarbageIsCountedAndNeverHangsTheThread) {
  TSerialPort peer;
  ASSERT_TRUE(peer.Open(Pty.B, TPortSettings{}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 40)}));
  // A peer that never stops talking: random bytes with many STX and ETX,
  // never a gap for the reader to end on.
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    uint32_t x = 12345;
    uint8_t buf[64];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      for (auto& c : buf) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>((x >> 16) % 5 == 0 ? 0x02 + (x >> 8) % 2 : x >> 20);
      }
      peer.Write(buf, sizeof buf, 100);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  const bool faulted = WaitUntil([] { return GetWord(kFailCountWord) >= 7; }, kWaitMs);
  const auto before = std::chrono::steady_clock::now();
  StopLinkThread();
  const auto stopMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
          .count();
  stop = true;
  noise.join();
  EXPECT_TRUE(faulted);
  EXPECT_TRUE(GetWord(LinkStatusWord) & kLinkFaultBit);
  EXPECT_LT(stopMs, 5000);
  // Nothing of the garbage landed in the polled words.
  for (int w = 101; w < 120; ++w) EXPECT_EQ(GetWord(w), 0) << "word " << w;
}

// The simulator's TCP side speaks the same frames.
TEST(PlcSimTcp, AnswersWritesAndReadsOnLoopback) {
  TChild sim;
  ASSERT_TRUE(sim.Spawn({KovTool(), "plc-sim", "--tcp", "0"}));
  std::string line;
  ASSERT_TRUE(sim.WaitForLine("ready ", 10000, &line));
  const int port = std::atoi(line.c_str() + 6);
  ASSERT_GT(port, 0);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct TSocketFeed {
    int Fd;
    TFrameBuffers* B;
    static bool More(void* self) {
      auto* f = static_cast<TSocketFeed*>(self);
      pollfd p{f->Fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
      const ssize_t n = read(f->Fd, f->B->RxBuf + f->B->RxLen, static_cast<size_t>(kRxBufSize - f->B->RxLen));
      if (n <= 0) return false;
      f->B->RxLen += static_cast<int32_t>(n);
      return true;
    }
  };
  TFrameBuffers b;
  TSocketFeed feed{fd, &b};
  // Write 0x1234 to word 100, then read it back.
  const uint8_t write[] = {0xEF, 0x78, 0x05, 0x00, 0x64, 0x02, 0x34, 0x12};
  uint8_t frame[kSendBufSize];
  int32_t n = WrapFrame(write, sizeof write, frame);
  ASSERT_EQ(send(fd, frame, static_cast<size_t>(n), 0), n);
  ASSERT_EQ(ReadFrame(b, 0xF8, 0xEF, &TSocketFeed::More, &feed), TFrameStatus::Good);
  EXPECT_TRUE(IsWriteAck(b));
  const uint8_t read[] = {0xEF, 0x78, 0x03, 0x00, 0x64, 0x02};
  n = WrapFrame(read, sizeof read, frame);
  ASSERT_EQ(send(fd, frame, static_cast<size_t>(n), 0), n);
  ASSERT_EQ(ReadFrame(b, 0xF8, 0xEF, &TSocketFeed::More, &feed), TFrameStatus::Good);
  ASSERT_TRUE(IsReadReply(b, 100, 2));
  EXPECT_EQ(b.Reply[4], 0x34);
  EXPECT_EQ(b.Reply[5], 0x12);
  close(fd);

  // The next client (a display started again) is served the same image.
  const int again = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(again, 0);
  ASSERT_EQ(connect(again, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  feed.Fd = again;
  ASSERT_EQ(send(again, frame, static_cast<size_t>(n), 0), n);
  ASSERT_EQ(ReadFrame(b, 0xF8, 0xEF, &TSocketFeed::More, &feed), TFrameStatus::Good);
  ASSERT_TRUE(IsReadReply(b, 100, 2));
  EXPECT_EQ(b.Reply[4], 0x34);
  EXPECT_EQ(b.Reply[5], 0x12);
  close(again);
  EXPECT_EQ(sim.Stop(), 0);
}

TEST(PlcSimOptions, BadCommandLinesEndWithStatusOne) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--serial", "/dev/null", "--tcp", "0"},
      {"--tcp", "x"},
      {"--tcp", "70000"},
      {"--own", "300", "--tcp", "0"},
      {"--words", "0", "--tcp", "0"},
      {"--drop", "--tcp", "0"},
      {"--bogus", "--tcp", "0"},
      {"--serial", "/nonexistent/port"},
      {"--tcp", "0", "--bind", "not-an-address"},
  };
  for (const auto& options : bad) {
    std::vector<std::string> args = {KovTool(), "plc-sim"};
    args.insert(args.end(), options.begin(), options.end());
    TChild sim;
    ASSERT_TRUE(sim.Spawn(args, true));
    EXPECT_EQ(sim.Wait(10000), 1) << (options.empty() ? std::string("(none)") : options[0]);
  }
}

TEST_F(LinkIntegration, WordsSendGoesThroughTheBlockWriteMailbox) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ASSERT_NO_FATAL_FAILURE(StartLink());
  std::vector<std::string> args = {"send", "300", "1", "2", "$3"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(WordsSendCommand(static_cast<int>(argv.size()), argv.data()), 0);
  EXPECT_EQ(GetWord(kBlockWriteCountWord), 0);
  EXPECT_EQ(GetWord(300), 1);
  // The mailbox is free once the step is sent, before the simulator has
  // taken it: read the words back before the simulator is stopped.
  for (int k = 0; k < 3; ++k) SetWord(300 + k, 0);
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(300, 6)}));
  EXPECT_TRUE(WaitUntil([] { return GetWord(300) == 1 && GetWord(301) == 2 && GetWord(302) == 3; }, kWaitMs));
  const std::vector<uint16_t> image = StopAndDump();
  ASSERT_GE(image.size(), 303u);
  EXPECT_EQ(image[300], 1);
  EXPECT_EQ(image[301], 2);
  EXPECT_EQ(image[302], 3);
}

TEST_F(LinkIntegration, WordsSendRefusesBadArguments) {
  const std::vector<std::vector<std::string>> bad = {
      {"send", "300"}, {"send", "x", "1"}, {"send", "300", "65536"}, {"send", "18431", "1", "2"}};
  for (auto args : bad) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    EXPECT_EQ(WordsSendCommand(static_cast<int>(argv.size()), argv.data()), 1) << args.size();
  }
  EXPECT_EQ(GetWord(kBlockWriteCountWord), 0);
}

TEST_F(LinkIntegration, WordsSendWithoutADisplayTimesOut) {
  std::vector<std::string> args = {"send", "300", "7"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(WordsSendCommand(static_cast<int>(argv.size()), argv.data()), 1);
}

TEST_F(LinkIntegration, StartUpLoadsTheWriteListAndShutdownEndsTheThread) {
  std::ofstream(Dir / "SET.UPD") << "500 4\r\n600 100\r\n";
  SetWord(kBlockWriteCountWord, 5);
  SetWord(kBlockReadCountWord, 5);
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ASSERT_NE(CurrentLinkThread(), nullptr);
  EXPECT_TRUE(LinkCarriesWrites());
  ASSERT_TRUE(WriteList);
  EXPECT_EQ(WriteList->size(), 2u);
  EXPECT_EQ(GetWord(kBlockWriteCountWord), 0);
  EXPECT_EQ(GetWord(kBlockReadCountWord), 0);
  StopLinkThread();
  EXPECT_EQ(CurrentLinkThread(), nullptr);
  EXPECT_FALSE(LinkCarriesWrites());
}

TEST_F(LinkIntegration, PortThatDoesNotOpenShowsTheWarning) {
  std::vector<std::string> shown;
  SetMessageHandler([&](const TMessageRequest& r) {
    shown.push_back(r.Caption + ": " + r.Text);
    return TMsgAnswer::Ok;
  });
  Vakiot.ComPort = Dir / "no-such-port";
  SerialLink = true;
  EXPECT_FALSE(StartLinkThread());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Varoitus: Com-portti ei toimi");
  ASSERT_NE(CurrentLinkThread(), nullptr);
  EXPECT_TRUE(WaitUntil([] { return CurrentLinkThread()->Finished(); }, kWaitMs));
  StopLinkThread();
}

// A link thread whose port did not open has ended: it takes no writes, so
// an operator's writes are kept locally (the registers changed) and never
// wait for a slot that nobody empties.
TEST_F(LinkIntegration, WritesToADeadLinkAreKeptLocallyAndNeverWait) {
  SetMessageHandler([](const TMessageRequest&) { return TMsgAnswer::Ok; });
  Vakiot.ComPort = Dir / "no-such-port";
  SerialLink = true;
  EXPECT_FALSE(StartLinkThread());
  ASSERT_TRUE(WaitUntil([] { return CurrentLinkThread()->Finished(); }, kWaitMs));
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(300, 20)}));
  EXPECT_FALSE(LinkCarriesWrites());
  const auto before = std::chrono::steady_clock::now();
  for (uint8_t v = 1; v <= 3; ++v) {
    const uint8_t bytes[] = {v, 0};
    RequestWrite(bytes, 300, sizeof bytes, true);
  }
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
  EXPECT_LT(tookMs, 400);
  EXPECT_EQ(GetWord(300), 3);
  EXPECT_TRUE(RegistersChanged);
  EXPECT_FALSE(CurrentLinkThread()->WritePending);
  StopLinkThread();
}

// Plant files from Windows name its standard rates, some of which termios
// has no constant for; a rate that is no rate is refused.
TEST_F(LinkIntegration, PortOpensAtEveryWindowsStandardRate) {
  TPortSettings settings;
  settings.Parity = 0;
  for (int32_t baud : {110, 300, 1200, 9600, 14400, 19200, 28800, 38400, 56000, 57600, 115200, 128000, 256000}) {
    TSerialPort port;
    settings.Baudrate = baud;
    EXPECT_TRUE(port.Open(Pty.A, settings)) << baud;
  }
  for (int32_t baud : {0, -9600}) {
    TSerialPort port;
    settings.Baudrate = baud;
    EXPECT_FALSE(port.Open(Pty.A, settings)) << baud;
  }
}

// A restarted display on the same pseudo-terminal pair, with the simulator
// still on its end, and a simulator that opens its end again: every open
// works with every parity (the kernel refuses parity on a pty that had it),
// and bytes still pass both ways.
TEST_F(LinkIntegration, PseudoTerminalOpensAgainWithAnyParity) {
  for (uint8_t parity : {2, 1, 0}) {
    TPortSettings settings;  // the defaults but the parity: 9600, 8 data bits, two stop bits
    settings.Parity = parity;
    TSerialPort sim;
    for (int simOpen = 0; simOpen < 3; ++simOpen) {
      ASSERT_TRUE(sim.Open(Pty.B, settings)) << int(parity) << " simulator open " << simOpen << ": " << sim.LastError();
      for (int start = 0; start < 3; ++start) {
        TSerialPort display;
        ASSERT_TRUE(display.Open(Pty.A, settings))
            << int(parity) << " display start " << start << ": " << display.LastError();
        const uint8_t ping[2] = {0x02, static_cast<uint8_t>(start)};
        ASSERT_TRUE(display.Write(ping, 2, 5000));
        uint8_t got[2] = {};
        ASSERT_EQ(sim.Read(got, 2, 10000, 200), 2);
        EXPECT_EQ(got[1], start);
        ASSERT_TRUE(sim.Write(got, 2, 5000));
        ASSERT_EQ(display.Read(got, 2, 10000, 200), 2);
      }
      sim.Close();
    }
  }
}

// The line goes away under a running link (an unplugged USB adapter; here
// the other side of a pseudo-terminal closes): every read fails at once, but
// the exchanges keep their time and are counted, no busy loop.
TEST_F(LinkIntegration, LineThatGoesAwayIsCountedAtTheReplyTimeOutsPace) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  Vakiot.ComPort = slave;
  Vakiot.Parity = 0;
  Vakiot.OletDir = Dir.Path();
  SerialLink = true;
  ASSERT_TRUE(StartLinkThread());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 4)}));
  close(master);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const uint16_t failures = GetWord(kFailCountWord);
  StopLinkThread();
  EXPECT_GE(failures, 1);
  EXPECT_LE(failures, 5);
}

// A display on the serial link that answers a remote poller through the
// reverse client: a write from the remote side goes on to its PLC, so the
// next polls do not take the value back.
TEST_F(LinkIntegration, RemoteWriteThroughTheReverseClientReachesThePlc) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ASSERT_NO_FATAL_FAILURE(StartLink());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(300, 4)}));
  NetClient = ReverseLink = true;
  uint16_t port = 0;
  const int listener = kovtest::ListenLoopback(port, 1);
  ASSERT_GE(listener, 0);
  auto client = std::make_unique<TKovRClientThread>("127.0.0.1", port, "");
  client->Start();
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  const int conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(conn, 0);
  // The remote poller writes 4 bytes at word 300 (request stations E2 61).
  const uint8_t write[] = {0xE2, 0x61, 0x07, 0x01, 0x2C, 0x04, 0x34, 0x12, 0x78, 0x56};
  uint8_t frame[kSendBufSize];
  const int32_t n = WrapFrame(write, sizeof write, frame);
  ASSERT_EQ(send(conn, frame, static_cast<size_t>(n), MSG_NOSIGNAL), n);
  ASSERT_TRUE(WaitUntil([] { return GetWord(300) == 0x1234 && GetWord(301) == 0x5678; }, kWaitMs));
  // Polls go on; the words keep the written values because the PLC has them.
  const uint16_t failures = GetWord(kFailCountWord);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(GetWord(300), 0x1234);
  EXPECT_EQ(GetWord(301), 0x5678);
  EXPECT_EQ(failures, 0);
  client.reset();
  close(conn);
  close(listener);
  const std::vector<uint16_t> image = StopAndDump();
  ASSERT_GE(image.size(), 302u);
  EXPECT_EQ(image[300], 0x1234);
  EXPECT_EQ(image[301], 0x5678);
}

TEST_F(LinkIntegration, NoSerialLinkConfiguredStartsNothing) {
  EXPECT_FALSE(StartLinkThread());
  EXPECT_EQ(CurrentLinkThread(), nullptr);
}

}  // namespace
