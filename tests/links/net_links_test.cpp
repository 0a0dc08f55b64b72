// The network links over loopback TCP, with the frames byte for byte: the
// server objects behind a real listening socket, the client threads against
// a scripted peer on a real socket, and the reverse arrangement.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/framedprotocol.h"
#include "links/netlinks.h"
#include "links/netserver.h"
#include "tests/support/support.h"

extern char** environ;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "kov_net_link_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02X ", v);
    s += buf;
  }
  return s;
}

// A frame built with the link's own codec from the unframed payload.
Bytes Frame(const Bytes& payload) {
  uint8_t out[kSendBufSize];
  int32_t n = WrapFrame(payload.data(), static_cast<int32_t>(payload.size()), out);
  return Bytes(out, out + n);
}

// Runs the main thread's events (the listening socket lives there).
void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// Waits, pumping events, until cond() holds or ms passes.
template <typename F>
bool WaitUntil(F cond, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (int i = 0; i < 100000 && Clock::now() < deadline; ++i) {
    if (cond()) return true;
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// A loopback TCP connection of the test's own.
struct TestSocket {
  int Fd = -1;
  ~TestSocket() {
    if (Fd >= 0) close(Fd);
  }
  bool Connect(uint16_t port, const char* from = nullptr) {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in src{};
      src.sin_family = AF_INET;
      inet_pton(AF_INET, from, &src.sin_addr);
      if (bind(Fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    return connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Send(const Bytes& b) const { ASSERT_EQ(send(Fd, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
  // Reads until n bytes came or ms passed, pumping events meanwhile. Returns
  // what came; *closed tells whether the peer closed.
  Bytes Read(size_t n, int ms, bool pump, bool* closed = nullptr) const {
    Bytes got;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    for (int i = 0; i < 100000 && got.size() < n && Clock::now() < deadline; ++i) {
      if (pump) Pump();
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, pump ? 2 : 20) <= 0) continue;
      uint8_t buf[512];
      ssize_t r = recv(Fd, buf, std::min(sizeof buf, n - got.size()), 0);
      if (r <= 0) {
        if (closed) *closed = true;
        break;
      }
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
};

// A listening socket of the test, standing for the remote program.
struct TestListener {
  int Fd = -1;
  uint16_t Port = 0;
  TestListener() { Fd = kovtest::ListenLoopback(Port, 4); }
  ~TestListener() { close(Fd); }
  // The next connection within ms, or none.
  std::unique_ptr<TestSocket> Accept(int ms) const {
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return nullptr;
    auto s = std::make_unique<TestSocket>();
    s->Fd = accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
    return s->Fd >= 0 ? std::move(s) : nullptr;
  }
};

// Every test starts from its own word memory and settings, and records the
// message boxes instead of showing them.
class NetLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ShmName = kovtest::UniqueShmName("net");
    MaxWord = 18431;
    CreateWordMemory();
    Vakiot = TVakiot();
    NetClient = NetServer = DialUp = DialUpDefault = ReverseLink = false;
    SerialLink = ArcnetLink = BusProtocol = false;
    MainIniPath.clear();
    SetMessageHandler([this](const TMessageRequest& r) {
      std::lock_guard<std::mutex> g(MessagesLock);
      Messages.push_back(r.Caption + ": " + r.Text);
      return TMsgAnswer::Ok;
    });
    ReplacePollList(nullptr);
  }
  void TearDown() override {
    StopNetLinks();
    NetListenAddress.clear();
    ReplacePollList(nullptr);
    SetMessageHandler({});
    FreeWordMemory();
  }
  void SetPollList(std::vector<uint32_t> entries) {
    auto list = std::make_unique<TUpdList>(std::move(entries));
    ReplacePollList(std::move(list));
  }
  std::vector<std::string> TakeMessages() {
    std::lock_guard<std::mutex> g(MessagesLock);
    return Messages;
  }
  std::mutex MessagesLock;
  std::vector<std::string> Messages;
};

// Worked frames of the normal arrangement.
const Bytes kReadReq100 = {0x02, 0xE1, 0x62, 0x02, 0x03, 0x00, 0x64, 0x02, 0x02, 0x03, 0xE5};
const Bytes kReadReply100Zero = {0x02, 0xE2, 0xE1, 0x05, 0x00, 0x64, 0x02, 0x02, 0x00, 0x00, 0x03, 0x63};
const Bytes kServerAck = {0x02, 0xE2, 0xE1, 0x01, 0x06, 0x03, 0x07};
const Bytes kRClientAck = {0x02, 0xE1, 0xE2, 0x01, 0x06, 0x03, 0x07};

// ------------------------------------------------------------ the server

class NetServerTest : public NetLinkTest {
 protected:
  void OpenServer(const char* allowFrom = nullptr) {
    TNetAllowList allow;
    if (allowFrom) allow.Parse(allowFrom);
    Server = std::make_unique<TKovServerThread>();
    Socket = std::make_unique<TNetServerSocket>(Server.get(), allow);
    ASSERT_TRUE(Socket->Open(0, "127.0.0.1"));
  }
  void TearDown() override {
    Socket.reset();
    Server.reset();
    NetLinkTest::TearDown();
  }
  std::unique_ptr<TKovServerThread> Server;
  std::unique_ptr<TNetServerSocket> Socket;
};

TEST_F(NetServerTest, ReadRequestIsAnsweredFromTheWordMemory) {
  OpenServer();
  TestSocket c;
  ASSERT_TRUE(c.Connect(Socket->Port()));
  c.Send(kReadReq100);
  EXPECT_EQ(Hex(c.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero));
  EXPECT_TRUE(GetWord(kNetFlagsWord) & kNetReceivedBit);
  EXPECT_TRUE(GetWord(kNetFlagsWord) & kNetSentBit);

  // Data bytes 0x02 and 0x03 are escaped in the reply; an odd count gives
  // the low byte of the last word only.
  SetWord(500, 0x0302);
  SetWord(501, 0xBB02);
  c.Send(Frame({0xE1, 0x62, 0x03, 0x01, 0xF4, 0x03}));
  Bytes expect = Frame({0xE2, 0xE1, 0x06, 0x01, 0xF4, 0x03, 0x02, 0x03, 0x02});
  EXPECT_EQ(Hex(c.Read(expect.size(), 3000, true)), Hex(expect));
}

TEST_F(NetServerTest, WriteRequestIsStoredAndAcknowledged) {
  OpenServer();
  TestSocket c;
  ASSERT_TRUE(c.Connect(Socket->Port()));
  // 4 bytes at word 300: words 300 := 0x1234, 301 := 0x5678.
  c.Send(Frame({0xE1, 0x62, 0x07, 0x01, 0x2C, 0x04, 0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(Hex(c.Read(kServerAck.size(), 3000, true)), Hex(kServerAck));
  EXPECT_EQ(GetWord(300), 0x1234);
  EXPECT_EQ(GetWord(301), 0x5678);

  // A write whose count disagrees with its length is acknowledged, not stored.
  c.Send(Frame({0xE1, 0x62, 0x07, 0x01, 0x2C, 0x02, 0x11, 0x11, 0x22, 0x22}));
  EXPECT_EQ(Hex(c.Read(kServerAck.size(), 3000, true)), Hex(kServerAck));
  EXPECT_EQ(GetWord(300), 0x1234);
}

TEST_F(NetServerTest, RefusedReadsGetNoAnswer) {
  OpenServer();
  TestSocket c;
  ASSERT_TRUE(c.Connect(Socket->Port()));
  const uint16_t top = static_cast<uint16_t>(MaxWord);
  struct Row {
    const char* Name;
    Bytes Request;
  };
  const Row rows[] = {
      {"Count247", Frame({0xE1, 0x62, 0x03, 0x00, 0x64, 247})},
      {"PastTheWordMemory", Frame({0xE1, 0x62, 0x03, uint8_t(top >> 8), uint8_t(top), 4})},
      {"OddCountOverTheLastByte", Frame({0xE1, 0x62, 0x03, uint8_t(top >> 8), uint8_t(top), 3})},
      {"BadCheckByte", [] {
         Bytes b = kReadReq100;
         b.back() ^= 0x55;
         return b;
       }()},
  };
  for (const Row& r : rows) {
    c.Send(r.Request);
    EXPECT_TRUE(c.Read(1, 300, true).empty()) << r.Name;
    // The connection still serves: the next good request is answered.
    c.Send(kReadReq100);
    EXPECT_EQ(Hex(c.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero)) << r.Name;
  }
}

TEST_F(NetServerTest, RequestSplitAcrossSegmentsIsAnswered) {
  OpenServer();
  for (size_t cut : {size_t(1), size_t(3), size_t(5), size_t(8), size_t(10)}) {
    TestSocket c;
    ASSERT_TRUE(c.Connect(Socket->Port()));
    c.Send(Bytes(kReadReq100.begin(), kReadReq100.begin() + long(cut)));
    EXPECT_TRUE(c.Read(1, 150, true).empty()) << "cut " << cut;
    c.Send(Bytes(kReadReq100.begin() + long(cut), kReadReq100.end()));
    EXPECT_EQ(Hex(c.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero)) << "cut " << cut;
  }
}

TEST_F(NetServerTest, TwoRequestsInOneSegmentGetTwoReplies) {
  OpenServer();
  TestSocket c;
  ASSERT_TRUE(c.Connect(Socket->Port()));
  Bytes two = kReadReq100;
  two.insert(two.end(), kReadReq100.begin(), kReadReq100.end());
  c.Send(two);
  Bytes expect = kReadReply100Zero;
  expect.insert(expect.end(), kReadReply100Zero.begin(), kReadReply100Zero.end());
  EXPECT_EQ(Hex(c.Read(expect.size(), 3000, true)), Hex(expect));
}

TEST_F(NetServerTest, ManyPipelinedRequestsAreAllAnswered) {
  OpenServer();
  TestSocket c;
  ASSERT_TRUE(c.Connect(Socket->Port()));
  constexpr int kRequests = 150;  // more than one read event serves
  Bytes burst;
  for (int i = 0; i < kRequests; ++i) burst.insert(burst.end(), kReadReq100.begin(), kReadReq100.end());
  c.Send(burst);
  Bytes got = c.Read(kReadReply100Zero.size() * kRequests, 5000, true);
  EXPECT_EQ(got.size(), kReadReply100Zero.size() * kRequests);
  EXPECT_EQ(Socket->Served(), kRequests);
}

// A client that sends a burst of requests and goes away at once: the
// replies meet a reset connection, which Qt drops while the server is still
// serving the burst. The server serves nothing more of it and goes on.
TEST_F(NetServerTest, ClientThatVanishesInsideABurstLeavesTheServerServing) {
  OpenServer();
  const Bytes bigRead = Frame({0xE1, 0x62, 0x03, 0x00, 0x64, 240});
  for (int round = 0; round < 20; ++round) {
    TestSocket c;
    ASSERT_TRUE(c.Connect(Socket->Port()));
    Bytes burst;
    for (int i = 0; i < 60; ++i) burst.insert(burst.end(), bigRead.begin(), bigRead.end());
    c.Send(burst);
    // Closed with nothing read: the peer's kernel answers with a reset.
    close(c.Fd);
    c.Fd = -1;
    WaitUntil([&] { return Socket->Connections() == 0; }, 2000);
  }
  TestSocket c;
  ASSERT_TRUE(c.Connect(Socket->Port()));
  SetWord(100, 0);
  c.Send(kReadReq100);
  EXPECT_EQ(Hex(c.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero));
}

TEST_F(NetServerTest, GarbledStreamNeverBreaksTheServer) {
  OpenServer();
  TestSocket c;
  ASSERT_TRUE(c.Connect(Socket->Port()));
  // Seeded noise: random bytes, many of them after a valid header, some
  // frames that end, some that never do.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (int round = 0; round < 200; ++round) {
    Bytes junk;
    if (round % 3 == 0) junk = {0x02, 0xE1, 0x62};
    size_t n = 1 + next() % 120;
    for (size_t i = 0; i < n; ++i) junk.push_back(next());
    if (round % 5 == 0) junk.push_back(0x03);
    c.Send(junk);
    c.Read(600, 5, true);  // whatever comes back is not checked
  }
  // Whatever the noise left buffered, a clean request is answered once the
  // stream carries a frame end: an unended body is dropped at the buffer's size.
  Bytes flush(TFrameAssembler::kCapacity, 0x00);
  flush.push_back(0x03);
  flush.push_back(0x00);
  c.Send(flush);
  c.Read(2000, 200, true);
  SetWord(100, 0);
  c.Send(kReadReq100);
  EXPECT_EQ(Hex(c.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero));
}

TEST_F(NetServerTest, ConnectionFromOutsideTheAllowListIsClosedAndCounted) {
  OpenServer("127.0.0.1");
  {
    TestSocket outsider;
    ASSERT_TRUE(outsider.Connect(Socket->Port(), "127.0.0.2"));
    ASSERT_TRUE(WaitUntil([&] { return Socket->Refused() == 1; }, 3000));
    outsider.Send(kReadReq100);  // may already fail on the closed side; nothing may come back
    bool closed = false;
    EXPECT_TRUE(outsider.Read(1, 500, true, &closed).empty());
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(GetWord(kNetRefusedCountWord), 1);
  EXPECT_TRUE(GetWord(kNetFlagsWord) & kNetRefusedBit);
  EXPECT_EQ(Socket->Connections(), 0);

  TestSocket insider;
  ASSERT_TRUE(insider.Connect(Socket->Port(), "127.0.0.1"));
  insider.Send(kReadReq100);
  EXPECT_EQ(Hex(insider.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero));
  EXPECT_EQ(Socket->Refused(), 1);
}

TEST_F(NetServerTest, DefaultAllowListTakesLoopbackOnly) {
  OpenServer();
  TestSocket other;
  ASSERT_TRUE(other.Connect(Socket->Port(), "127.0.0.3"));
  other.Send(kReadReq100);
  EXPECT_EQ(Hex(other.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero));
  EXPECT_EQ(Socket->Refused(), 0);
}

// ------------------------------------------------------------ the client

class NetClientTest : public NetLinkTest {
 protected:
  void TearDown() override {
    Client.reset();
    NetLinkTest::TearDown();
  }
  std::unique_ptr<TKovClientThread> Client;
};

TEST_F(NetClientTest, PollsTheListAndStoresTheReply) {
  TestListener peer;
  SetPollList({MakeUpdEntry(100, 2)});
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "");
  EXPECT_TRUE(GetWord(kNetFlagsWord) & kNetConnectingBit);
  Client->Start();
  auto conn = peer.Accept(5000);
  ASSERT_TRUE(conn);
  EXPECT_EQ(Hex(conn->Read(kReadReq100.size(), 3000, false)), Hex(kReadReq100));
  conn->Send(Frame({0xE2, 0xE1, 0x05, 0x00, 0x64, 0x02, 0x34, 0x12}));
  // The next poll comes at once and the word is stored.
  EXPECT_EQ(Hex(conn->Read(kReadReq100.size(), 3000, false)), Hex(kReadReq100));
  // Bit 8 of word 100 is the wrap bit: with one entry every poll wraps.
  EXPECT_EQ(GetWord(100) & ~kPollWrapBit, 0x1234);
  EXPECT_EQ(GetWord(kFailCountWord), 0);
  uint16_t flags = GetWord(kNetFlagsWord);
  EXPECT_FALSE(flags & kNetConnectingBit);
  EXPECT_TRUE(flags & kNetAttemptDoneBit);
  EXPECT_FALSE(flags & kNetFaultBit);
  EXPECT_TRUE(flags & kNetSentBit);
  EXPECT_TRUE(flags & kNetReceivedBit);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(NetClientTest, PendingWriteGoesBeforeThePollAndItsAckCounts) {
  TestListener peer;
  SetPollList({MakeUpdEntry(100, 2)});
  SetWord(kFailCountWord, 3);
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "");
  const uint8_t data[4] = {0x34, 0x12, 0x78, 0x56};
  ASSERT_TRUE(Client->HandOverWrite(data, 300, 4, 500));
  Client->Start();
  auto conn = peer.Accept(5000);
  ASSERT_TRUE(conn);
  Bytes write = Frame({0xE1, 0x62, 0x07, 0x01, 0x2C, 0x04, 0x34, 0x12, 0x78, 0x56});
  EXPECT_EQ(Hex(conn->Read(write.size(), 3000, false)), Hex(write));
  EXPECT_TRUE(Client->RequestTaken.IsSet());
  conn->Send(kServerAck);
  EXPECT_EQ(Hex(conn->Read(kReadReq100.size(), 3000, false)), Hex(kReadReq100));
  EXPECT_EQ(GetWord(kFailCountWord), 0);
}

TEST_F(NetClientTest, WriteTooLargeIsDiscardedUnsent) {
  TestListener peer;
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "");
  uint8_t data[kWriteDataSize] = {};
  ASSERT_TRUE(Client->HandOverWrite(data, 300, 247, 500));
  Client->Start();
  auto conn = peer.Accept(5000);
  ASSERT_TRUE(conn);
  EXPECT_TRUE(WaitUntil([&] { return Client->RequestTaken.IsSet(); }, 3000));
  EXPECT_TRUE(conn->Read(1, 300, false).empty());
}

TEST_F(NetClientTest, ReplyTimeOutCountsAndReconnects) {
  TestListener peer;
  SetPollList({MakeUpdEntry(100, 2)});
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "");
  Client->Start();
  auto first = peer.Accept(5000);
  ASSERT_TRUE(first);
  EXPECT_EQ(Hex(first->Read(kReadReq100.size(), 3000, false)), Hex(kReadReq100));
  // No answer: after a second the client closes and opens again.
  auto second = peer.Accept(4000);
  ASSERT_TRUE(second);
  bool closed = false;
  first->Read(1, 2000, false, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(Hex(second->Read(kReadReq100.size(), 3000, false)), Hex(kReadReq100));
  EXPECT_GE(GetWord(kFailCountWord), 1);
  EXPECT_FALSE(GetWord(LinkStatusWord) & kLinkFaultBit);  // a time-out alone leaves the fault bit
  EXPECT_TRUE(TakeMessages().empty());
}

// A peer that answers with a stray byte now and then, never a frame: each
// frame read ends within its time and is counted, and ending the client
// does not wait for the dribble.
TEST_F(NetClientTest, DribblingPeerCannotHoldAFrameReadOrTheShutdown) {
  TestListener peer;
  SetPollList({MakeUpdEntry(100, 2)});
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "");
  Client->ExchangeLimitMs = 1000;
  Client->Start();
  auto conn = peer.Accept(5000);
  ASSERT_TRUE(conn);
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    const uint8_t b = 0x55;
    while (!stop && Clock::now() < deadline) {
      send(conn->Fd, &b, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  });
  const bool counted = WaitUntil([] { return GetWord(kFailCountWord) >= 2; }, 8000);
  const auto before = Clock::now();
  Client.reset();
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
  stop = true;
  dribble.join();
  EXPECT_TRUE(counted);
  EXPECT_LT(tookMs, 2000);
}

TEST_F(NetClientTest, RefusedConnectionIsReportedAndRetried) {
  uint16_t port;
  {
    TestListener gone;
    port = gone.Port;
  }
  Client = std::make_unique<TKovClientThread>("127.0.0.1", port, "");
  Client->Start();
  ASSERT_TRUE(WaitUntil([&] { return !TakeMessages().empty(); }, 8000));
  EXPECT_EQ(TakeMessages()[0], "Varoitus: Verkkoyhteys etäohjelmaan ei toimi");
  uint16_t flags = GetWord(kNetFlagsWord);
  EXPECT_TRUE(flags & kNetFaultBit);
  EXPECT_TRUE(flags & kNetAttemptDoneBit);
  EXPECT_FALSE(flags & kNetConnectingBit);
  // The link keeps trying, and each failed attempt is counted.
  EXPECT_TRUE(WaitUntil([&] { return GetWord(kFailCountWord) >= 1; }, 5000));
  EXPECT_EQ(TakeMessages().size(), 1u);  // reported once per outage
}

TEST_F(NetClientTest, FreeingTheClientLeavesOnlyTheFaultBit) {
  TestListener peer;
  SetWord(kNetFlagsWord, 0x0018);
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "");
  Client->Start();
  auto conn = peer.Accept(5000);
  ASSERT_TRUE(conn);
  Client.reset();
  EXPECT_EQ(GetWord(kNetFlagsWord), 0x0018 | kNetFaultBit);
}

// A stand-in "nmcli" first on PATH for the life of the object; it logs the
// arguments of every call to the file "calls" beside it.
class TFakeNmcli {
 public:
  explicit TFakeNmcli(const std::string& onUp) : OldPath(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::ofstream(Dir() / "nmcli") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
                                      "case \"$2\" in up) "
                                   << onUp << ";; esac\necho disconnected\n";
    fs::permissions(Dir() / "nmcli", fs::perms::owner_all);
    setenv("PATH", (Dir().string() + ":" + OldPath).c_str(), 1);
  }
  ~TFakeNmcli() { setenv("PATH", OldPath.c_str(), 1); }
  fs::path Dir() const { return Tmp.Path(); }
  std::vector<std::string> Calls() const {
    std::ifstream calls(Dir() / "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(calls, line);) lines.push_back(line);
    return lines;
  }

 private:
  kovtest::TTempDir Tmp;
  std::string OldPath;
};

// A dial whose "connection up" fails.
TEST_F(NetClientTest, DialUpThatFailsEndsTheThreadWithBit13) {
  TFakeNmcli nmcli("exit 4");
  TestListener peer;
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "plant-wan");
  Client->Start();
  EXPECT_TRUE(WaitUntil([&] { return Client->Finished(); }, 10000));
  EXPECT_TRUE(GetWord(kNetFlagsWord) & kNetDialFailedBit);
  EXPECT_FALSE(peer.Accept(200));  // no TCP connection was tried
}

// A dial that hangs (a modem that never answers): ending the client, as
// the shutdown does, stops the dial program instead of waiting the minute
// it would take.
TEST_F(NetClientTest, ShutdownDuringAHangingDialEndsAtOnce) {
  TFakeNmcli nmcli("exec sleep 60");
  TestListener peer;
  Client = std::make_unique<TKovClientThread>("127.0.0.1", peer.Port, "plant-wan");
  Client->Start();
  ASSERT_TRUE(WaitUntil([&] { return !nmcli.Calls().empty(); }, 10000)) << "the dial did not start";
  const auto before = std::chrono::steady_clock::now();
  Client.reset();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
  EXPECT_LT(tookMs, 20000);
  EXPECT_FALSE(peer.Accept(200));
  // The cut-short dial is taken down again, in case it comes up later.
  EXPECT_EQ(nmcli.Calls(), (std::vector<std::string>{"connection up id plant-wan", "connection down id plant-wan"}));
}

// ---------------------------------------------------- reverse arrangement

TEST_F(NetClientTest, ReverseClientAcknowledgesAfterASecondOfSilenceAndAnswers) {
  TestListener poller;
  SetWord(100, 0x0201);
  auto rclient = std::make_unique<TKovRClientThread>("127.0.0.1", poller.Port, "");
  EXPECT_TRUE(ReverseClientRunning());
  rclient->Start();
  auto conn = poller.Accept(5000);
  ASSERT_TRUE(conn);
  auto t0 = Clock::now();
  EXPECT_EQ(Hex(conn->Read(kRClientAck.size(), 3000, false)), Hex(kRClientAck));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(900));
  // A read request of the reverse server (E2 61) gets its reply (E1 E2).
  conn->Send(Frame({0xE2, 0x61, 0x03, 0x00, 0x64, 0x02}));
  Bytes expect = Frame({0xE1, 0xE2, 0x05, 0x00, 0x64, 0x02, 0x01, 0x02});
  EXPECT_EQ(Hex(conn->Read(expect.size(), 3000, false)), Hex(expect));
  // A write is stored on this side and acknowledged.
  conn->Send(Frame({0xE2, 0x61, 0x05, 0x00, 0xC8, 0x02, 0xCD, 0xAB}));
  EXPECT_EQ(Hex(conn->Read(kRClientAck.size(), 3000, false)), Hex(kRClientAck));
  EXPECT_EQ(GetWord(200), 0xABCD);
  rclient.reset();
  EXPECT_FALSE(ReverseClientRunning());
  EXPECT_FALSE(GetWord(kNetFlagsWord) & kNetFaultBit);  // freeing a reverse link sets no fault
}

TEST_F(NetLinkTest, ReverseServerPollsAtOnceOnTheAcknowledgement) {
  SetPollList({MakeUpdEntry(100, 2), MakeUpdEntry(300, 4)});
  TKovRServerThread rserver;
  TNetServerSocket socket(&rserver, TNetAllowList());
  ASSERT_TRUE(socket.Open(0, "127.0.0.1"));
  TestSocket c;
  ASSERT_TRUE(c.Connect(socket.Port()));
  c.Send(kRClientAck);
  // Entry 1 first (the index starts at 0): 4 bytes at word 300.
  Bytes poll300 = Frame({0xE2, 0x61, 0x03, 0x01, 0x2C, 0x04});
  EXPECT_EQ(Hex(c.Read(poll300.size(), 3000, true)), Hex(poll300));
  c.Send(Frame({0xE1, 0xE2, 0x07, 0x01, 0x2C, 0x04, 0x11, 0x22, 0x33, 0x44}));
  Bytes poll100 = Frame({0xE2, 0x61, 0x03, 0x00, 0x64, 0x02});
  EXPECT_EQ(Hex(c.Read(poll100.size(), 3000, true)), Hex(poll100));
  EXPECT_EQ(GetWord(300), 0x2211);
  EXPECT_EQ(GetWord(301), 0x4433);
  EXPECT_EQ(GetWord(kFailCountWord), 0);
  // A reply for another address fails and nothing is sent.
  c.Send(Frame({0xE1, 0xE2, 0x05, 0x00, 0x65, 0x02, 0x55, 0x55}));
  EXPECT_TRUE(c.Read(1, 300, true).empty());
  EXPECT_EQ(GetWord(kFailCountWord), 1);
  EXPECT_NE(GetWord(101), 0x5555);
  // A write handed over leaves with the next frame.
  const uint8_t data[2] = {0xEF, 0xBE};
  ASSERT_TRUE(rserver.HandOverWrite(data, 400, 2, 0));
  c.Send(kRClientAck);
  Bytes write = Frame({0xE2, 0x61, 0x05, 0x01, 0x90, 0x02, 0xEF, 0xBE});
  EXPECT_EQ(Hex(c.Read(write.size(), 3000, true)), Hex(write));
}

// ------------------------------------------- start-up and shutdown steps

TEST_F(NetLinkTest, ClientStartPollsNetUpdAndShutdownFreesIt) {
  kovtest::TTempDir tmp;
  const fs::path dir = tmp.Path();
  std::ofstream(dir / "NET.UPD") << "120 4\r\n";
  TestListener peer;
  Vakiot.OletDir = tmp.Path();
  Vakiot.IPServer = "127.0.0.1";
  Vakiot.IPPort = peer.Port;
  NetClient = true;
  ASSERT_TRUE(StartNetClient());
  ASSERT_NE(dynamic_cast<TKovClientThread*>(LinkThread), nullptr);
  auto conn = peer.Accept(5000);
  ASSERT_TRUE(conn);
  Bytes poll120 = Frame({0xE1, 0x62, 0x03, 0x00, 0x78, 0x04});
  EXPECT_EQ(Hex(conn->Read(poll120.size(), 3000, false)), Hex(poll120));
  EXPECT_EQ(ServerMenuCaption(), "127.0.0.1");
  StopNetLinks();
  EXPECT_EQ(LinkThread, nullptr);
  EXPECT_TRUE(GetWord(kNetFlagsWord) & kNetFaultBit);
}

// A port that was free a moment ago (the start-up step takes a fixed port).
uint16_t FreePort() {
  TestListener probe;
  return probe.Port;
}

TEST_F(NetLinkTest, ServerStartReadsAllowFromFromTheSettings) {
  kovtest::TTempDir tmp;
  const fs::path dir = tmp.Path();
  // A ";" comment after the list is no part of it.
  std::ofstream(dir / "KOV.INI") << "[NET]\r\nIPPort=1\r\nAllowFrom = 127.0.0.1 ; vain tama kone\r\n";
  MainIniPath = (dir / "KOV.INI").string();
  NetListenAddress = "127.0.0.1";
  struct Row {
    const char* Name;
    bool Reverse;
  };
  for (const Row& r : {Row{"Normal", false}, Row{"Reverse", true}}) {
    NetServer = true;
    ReverseLink = r.Reverse;
    Vakiot.IPPort = FreePort();
    ASSERT_TRUE(StartNetServer()) << r.Name;
    EXPECT_TRUE(NetServerOpen()) << r.Name;
    if (r.Reverse) {
      ASSERT_NE(dynamic_cast<TKovRServerThread*>(LinkThread), nullptr) << r.Name;
      EXPECT_FALSE(LinkThread->Started()) << r.Name;  // polls from the read events only
    } else {
      ASSERT_NE(dynamic_cast<TKovServerThread*>(ServerThread), nullptr) << r.Name;
      EXPECT_EQ(LinkThread, nullptr) << r.Name;
    }
    {
      TestSocket outsider;
      ASSERT_TRUE(outsider.Connect(Vakiot.IPPort, "127.0.0.2")) << r.Name;
      EXPECT_TRUE(WaitUntil([] { return NetListeningSocket()->Refused() == 1; }, 3000)) << r.Name;
    }
    if (!r.Reverse) {
      TestSocket insider;
      ASSERT_TRUE(insider.Connect(Vakiot.IPPort, "127.0.0.1"));
      insider.Send(kReadReq100);
      EXPECT_EQ(Hex(insider.Read(kReadReply100Zero.size(), 3000, true)), Hex(kReadReply100Zero));
    }
    StopNetLinks();
    EXPECT_FALSE(NetServerOpen()) << r.Name;
    EXPECT_EQ(LinkThread, nullptr) << r.Name;
    EXPECT_EQ(ServerThread, nullptr) << r.Name;
  }
  EXPECT_TRUE(TakeMessages().empty());
  NetListenAddress.clear();
}

TEST_F(NetLinkTest, ServerStartOnABusyPortShowsTheMessage) {
  TestListener busy;
  NetServer = true;
  Vakiot.IPPort = busy.Port;
  EXPECT_FALSE(StartNetServer());
  EXPECT_FALSE(NetServer);
  EXPECT_FALSE(NetServerOpen());
  ASSERT_EQ(TakeMessages().size(), 1u);
  EXPECT_EQ(TakeMessages()[0], "Varoitus: Verkkoyhteys ei avaudu, portti " + std::to_string(busy.Port));
}

TEST_F(NetLinkTest, DialUpWithoutNmcliIsSwitchedOff) {
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  kovtest::TTempDir tmp;
  const fs::path empty = tmp.Path();
  setenv("PATH", empty.c_str(), 1);
  DialUp = true;
  SetWord(kNetFlagsWord, 0x0028);
  EXPECT_FALSE(StartNetDialup());
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(DialUp);
  EXPECT_EQ(GetWord(kNetFlagsWord), 0x0008);
}

TEST_F(NetLinkTest, ReverseCommandStartsAndStopsTheReverseClient) {
  TestListener poller;
  NetClient = true;
  ReverseLink = true;
  Vakiot.IPServer = "192.0.2.1";
  Vakiot.IPPort = poller.Port;
  SetInputHandler([](const TInputRequest& r) -> std::optional<std::string> {
    EXPECT_EQ(r.Caption, "Etäyhteyden käynnistys");
    EXPECT_EQ(r.Prompt, "Etäkoneen IP tai nimi");
    EXPECT_EQ(r.Default, "192.0.2.1");
    return std::string("127.0.0.1");
  });
  ASSERT_TRUE(ReverseClientCommandVisible());
  ReverseClientCommand();
  SetInputHandler({});
  EXPECT_TRUE(ReverseClientRunning());
  EXPECT_EQ(Vakiot.IPServer, "127.0.0.1");
  auto conn = poller.Accept(5000);
  ASSERT_TRUE(conn);
  ReverseClientCommand();
  EXPECT_FALSE(ReverseClientRunning());
  EXPECT_EQ(ServerThread, nullptr);
}


// ------------------------------------------------------- two processes

// The remote program in a process of its own: this test program again,
// running only the test NetPeerProcess.Run (below) with KOV_NET_PEER set.
// It has its own word memory. Ended by closing its stdin; killed by pid only
// when it does not end within a few seconds.
struct PeerProcess {
  pid_t Pid = -1;
  int In = -1;  // write end of its stdin
  int Out = -1;
  bool Start(const std::string& peerArgs) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string prog = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=NetPeerProcess.Run";
    char* argv[] = {prog.data(), filter.data(), nullptr};
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "KOV_NET_PEER=", 13) != 0) envText.emplace_back(*e);
    envText.push_back("KOV_NET_PEER=" + peerArgs);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawn(&Pid, prog.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    In = in[1];
    Out = out[0];
    return rc == 0;
  }
  // The port from its "ready PORT" line (other lines are the test
  // framework's), or -1.
  int Ready(int ms) {
    std::string line;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (int i = 0; i < 100000 && Clock::now() < deadline; ++i) {
      pollfd p{Out, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char c;
      if (read(Out, &c, 1) != 1) return -1;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("ready ", 0) == 0) return std::atoi(line.c_str() + 6);
      line.clear();
    }
    return -1;
  }
  ~PeerProcess() {
    if (In >= 0) close(In);
    if (Out >= 0) close(Out);
    if (Pid <= 0) return;
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(Pid, &status, WNOHANG) == Pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, &status, 0);
  }
};

// The peer itself: KOV_NET_PEER = "SHM serve" (the normal server object
// behind a loopback listening socket; prints "ready PORT") or "SHM rclient
// PORT" (the reverse client dialling the test's reverse server; prints
// "ready 0"). Words 100..109 = 1000..1009. Ends when its stdin closes, or
// after a minute. Skipped in a normal run.
TEST(NetPeerProcess, Run) {
  const char* peerArgs = std::getenv("KOV_NET_PEER");
  if (!peerArgs) GTEST_SKIP() << "only runs as the peer of the two-process tests";
  App();
  std::istringstream args(peerArgs);
  std::string shm, mode;
  int rport = 0;
  args >> shm >> mode >> rport;
  ShmName = shm;
  MaxWord = 18431;
  ASSERT_TRUE(CreateWordMemory());
  for (int i = 0; i < 10; ++i) SetWord(100 + i, static_cast<uint16_t>(1000 + i));
  std::unique_ptr<TKovServerThread> server;
  std::unique_ptr<TNetServerSocket> socket;
  std::unique_ptr<TKovRClientThread> rclient;
  if (mode == "serve") {
    server = std::make_unique<TKovServerThread>();
    socket = std::make_unique<TNetServerSocket>(server.get(), TNetAllowList());
    ASSERT_TRUE(socket->Open(0, "127.0.0.1"));
    std::printf("ready %u\n", socket->Port());
  } else {
    ASSERT_EQ(mode, "rclient");
    rclient = std::make_unique<TKovRClientThread>("127.0.0.1", static_cast<uint16_t>(rport), "");
    rclient->Start();
    std::printf("ready 0\n");
  }
  std::fflush(stdout);
  auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 1) > 0) {
      char c;
      if (read(0, &c, 1) <= 0) break;
    }
  }
  rclient.reset();
  socket.reset();
  server.reset();
  FreeWordMemory();
}

// The peer's words as the peer sees them, through its shared section.
struct PeerWords {
  uint16_t* Words = nullptr;
  explicit PeerWords(const std::string& shm) : Words(OpenExistingWordMemory(shm, 18431)) {}
  ~PeerWords() { CloseWordMemory(Words, 18431); }
  uint16_t operator[](int n) const { return std::atomic_ref<uint16_t>(Words[n]).load(); }
};

TEST_F(NetLinkTest, ClientKeepsItsWordsEqualToARealServerInAnotherProcess) {
  PeerProcess peer;
  std::string shm = ShmName + "-peer";
  ASSERT_TRUE(peer.Start(shm + " serve"));
  int port = peer.Ready(10000);
  ASSERT_GT(port, 0);
  SetPollList({MakeUpdEntry(100, 20)});
  TKovClientThread client("127.0.0.1", static_cast<uint16_t>(port), "");
  client.Start();
  auto polled = [&] {
    for (int i = 1; i < 10; ++i)
      if (GetWord(100 + i) != 1000 + i) return false;
    return (GetWord(100) | kPollWrapBit) == (1000 | kPollWrapBit);
  };
  EXPECT_TRUE(WaitUntil(polled, 5000));
  EXPECT_EQ(GetWord(kFailCountWord), 0);

  PeerWords remote(shm);
  ASSERT_NE(remote.Words, nullptr);
  const uint8_t data[6] = {1, 0, 2, 0, 3, 0};
  ASSERT_TRUE(client.HandOverWrite(data, 300, 6, 500));
  EXPECT_TRUE(WaitUntil([&] { return remote[300] == 1 && remote[301] == 2 && remote[302] == 3; }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return GetWord(kFailCountWord) == 0; }, 2000));
}

TEST_F(NetLinkTest, ReverseServerPollsARealReverseClientInAnotherProcess) {
  SetPollList({MakeUpdEntry(100, 20)});
  TKovRServerThread rserver;
  TNetServerSocket socket(&rserver, TNetAllowList());
  ASSERT_TRUE(socket.Open(0, "127.0.0.1"));
  PeerProcess peer;
  std::string shm = ShmName + "-peer";
  ASSERT_TRUE(peer.Start(shm + " rclient " + std::to_string(socket.Port())));
  ASSERT_EQ(peer.Ready(10000), 0);
  auto polled = [&] {
    for (int i = 1; i < 10; ++i)
      if (GetWord(100 + i) != 1000 + i) return false;
    return true;
  };
  // The first request goes out on the client's first acknowledgement.
  EXPECT_TRUE(WaitUntil(polled, 6000));

  PeerWords remote(shm);
  ASSERT_NE(remote.Words, nullptr);
  const uint8_t data[2] = {0x21, 0x43};
  ASSERT_TRUE(rserver.HandOverWrite(data, 310, 2, 0));
  EXPECT_TRUE(WaitUntil([&] { return remote[310] == 0x4321; }, 5000));
}

}  // namespace
