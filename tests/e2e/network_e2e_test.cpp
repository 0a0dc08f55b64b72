// Two displays on one computer sharing words over loopback TCP: a server
// (NET IPPort) and a client (NET IPServer, IPPort) with different shared
// sections; the reverse arrangement with a reverse client process; and the
// server's list of addresses it accepts connections from.
#include <poll.h>

#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

constexpr uint16_t kLinkClient = 0x08;
constexpr uint16_t kLinkFailed = 0x400;
constexpr uint16_t kLinkRefused = 0x4000;

class E2eNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(Kovview())) << Kovview();
    Port = FreePort();
    ASSERT_GT(Port, 0);
  }
  void TearDown() override {
    Client.Stop();
    Server.Stop();
  }
  // Starts the server display on Port. The port was free when it was
  // picked, but another program may take it meanwhile (as the local port of
  // an outgoing connection): on the first start a server that does not
  // listen is started again on a newly picked port.
  void StartServer(const std::string& net = "", const std::string& log = "kovview") {
    const bool firstStart = !ServerStarted;
    ServerStarted = true;
    for (int attempt = 0; attempt < 3; ++attempt) {
      Server.Stop();
      if (attempt > 0) {
        Port = FreePort();
        ASSERT_GT(Port, 0);
      }
      ServerPlant.WriteSettings("[NET]\nIPPort=" + std::to_string(Port) + "\n" + net);
      if (!std::filesystem::exists(ServerPlant.Dir + "REKIS.BIN")) ServerPlant.WriteRegisters({{2056, 1}});
      ASSERT_TRUE(ServerPlant.StartDisplay(Server, log + "-" + std::to_string(attempt)));
      ASSERT_TRUE(WaitForClock(ServerView)) << Server.Logs();
      // 2044 bit 4: the server link mode, written before the socket opens.
      ASSERT_TRUE(WaitUntil([&] { return ServerView.HasBits(2044, 0x10); }, 5000)) << Server.Logs();
      if (WaitUntil([&] { return Listening(Port); }, firstStart ? 5000 : 10000)) return;
      if (!firstStart) break;
    }
    FAIL() << "no server display listens on " << Port;
  }
  void StartClient(const std::string& updList) {
    ClientPlant.WriteSettings("[NET]\nIPServer=127.0.0.1\nIPPort=" + std::to_string(Port));
    ClientPlant.Write("NET.UPD", updList);
    ClientPlant.WriteRegisters({{2056, 1}});
    ASSERT_TRUE(ClientPlant.StartDisplay(Client));
    ASSERT_TRUE(WaitUntil([&] { return ClientView.HasBits(2044, kLinkClient); }, kStartMs)) << Client.Logs();
  }
  std::vector<int> ClientWords(int first, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(ClientView.Word(first + i));
    return v;
  }

  int Port = -1;
  bool ServerStarted = false;
  TPlant ServerPlant{"KovE2eSrv"}, ClientPlant{"KovE2eCli"};
  TSectionView ServerView{ServerPlant.Shm}, ClientView{ClientPlant.Shm};
  TProcess Server, Client;
};

// Words written on the server side show on the client; a server that dies
// raises the client's failure count and its link-failed bit, and the client
// itself runs on.
TEST_F(E2eNetwork, ClientFollowsTheServerAndSeesItGo) {
  StartServer();
  StartClient("500 20\r\n520 4\r\n");
  ASSERT_EQ(ServerPlant.Words({"set", "500", "7", "8", "9"}).Exit, 0);
  EXPECT_TRUE(WaitUntil([&] { return ClientWords(500, 3) == std::vector<int>({7, 8, 9}); }, 5000))
      << ::testing::PrintToString(ClientWords(500, 3)) << "\n" << Client.Logs();

  // Once polling runs, a change follows within a poll cycle (well under a
  // second on an idle machine; the time is recorded, and the poll speed
  // itself is measured in bench/).
  ASSERT_EQ(ServerPlant.Words({"set", "521", "4711"}).Exit, 0);
  ASSERT_EQ(ServerPlant.Words({"set", "509", "$ABCD"}).Exit, 0);
  const auto written = Clock::now();
  EXPECT_TRUE(WaitUntil([&] { return ClientView.Word(509) == 0xABCD && ClientView.Word(521) == 4711; }, 10000))
      << ClientView.Word(509) << " " << ClientView.Word(521);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - written).count();
  RecordProperty("ClientShowsTheChangeAfterMs", static_cast<int>(ms));
  EXPECT_EQ(ClientView.Word(2057), 0);
  // The client writes no clock of its own: the server's clock words are
  // not in its list, so its own stay as REKIS.BIN had them.
  EXPECT_EQ(ClientView.Word(2050), 0);

  Server.Kill();
  EXPECT_TRUE(WaitUntil([&] { return ClientView.Word(2057) > 0 && (ClientView.Word(2044) & kLinkFailed) != 0; },
                        10000))
      << "2057 = " << ClientView.Word(2057) << ", 2044 = " << ClientView.Word(2044);
  EXPECT_TRUE(Client.Running()) << Client.Logs();
}

// The warning "Verkkoyhteys etäohjelmaan ei toimi" stands on the screen
// while the client's link thread goes on trying: on a display nobody
// attends, the restarted server is polled again.
TEST_F(E2eNetwork, ClientPollsAgainAfterTheServerRestarts) {
  StartServer();
  StartClient("500 20\r\n");
  ASSERT_EQ(ServerPlant.Words({"set", "500", "7"}).Exit, 0);
  ASSERT_TRUE(WaitUntil([&] { return ClientView.Word(500) == 7; }, 5000)) << Client.Logs();
  Server.Kill();
  ASSERT_TRUE(WaitUntil([&] { return ClientView.Word(2057) > 0; }, 10000));

  StartServer("", "kovview-2");
  ASSERT_EQ(ServerPlant.Words({"set", "501", "77"}).Exit, 0);
  EXPECT_TRUE(WaitUntil([&] { return ClientView.Word(501) == 77; }, 10000)) << Client.Logs();
  EXPECT_TRUE(WaitUntil([&] { return ClientView.Word(2057) == 0; }, 5000)) << ClientView.Word(2057);
  EXPECT_EQ(ClientView.Word(2044) & kLinkFailed, 0);
}

// The first refused connection's warning box does not stop the client's
// link thread: it counts the failures and connects when the server comes.
TEST_F(E2eNetwork, ClientStartedBeforeItsServerConnectsWhenItComes) {
  StartClient("600 10\r\n");
  EXPECT_TRUE(WaitUntil([&] { return ClientView.Word(2057) > 1; }, 10000)) << ClientView.Word(2057);
  StartServer();
  ASSERT_EQ(ServerPlant.Words({"set", "600", "31", "32"}).Exit, 0);
  EXPECT_TRUE(WaitUntil([&] { return ClientWords(600, 2) == std::vector<int>({31, 32}); }, 10000))
      << Client.Logs();
  EXPECT_TRUE(WaitUntil([&] { return ClientView.Word(2057) == 0; }, 5000));
}

// The reverse arrangement: the display is the reverse server (NET IPPort,
// Reverse=1) and polls NET.UPD from the reverse client that dials in (a
// process of its own holding words 100..109 = 1000..1009). When that client
// goes and another one dials in, polling starts again.
TEST_F(E2eNetwork, ReverseServerPollsTheReverseClientThatDialsIn) {
  ServerPlant.Write("NET.UPD", "100 20\r\n");
  StartServer("Reverse=1");
  EXPECT_EQ(ServerView.Word(2044) & 0x40, 0x40);
  auto polled = [&] {
    for (int i = 1; i < 10; ++i)
      if (ServerView.Word(100 + i) != 1000 + i) return false;
    return true;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first reverse client" : "second reverse client");
    TProcess peer;
    ServerPlant.ExtraShm.push_back(ServerPlant.Shm + "-peer" + std::to_string(round));
    ASSERT_TRUE(peer.Start({KOV_E2E_RCLIENT, ServerPlant.ExtraShm.back(), std::to_string(Port)},
                           ServerPlant.Dir, ServerPlant.Log("peer" + std::to_string(round)), {}, true));
    ASSERT_TRUE(WaitUntil([&] { return peer.Output().find("ready") != std::string::npos; }, 10000)) << peer.Logs();
    EXPECT_TRUE(WaitUntil(polled, 20000)) << ServerView.Word(101) << "\n" << Server.Logs();
    peer.CloseStdin();
    EXPECT_TRUE(WaitUntil([&] { return !peer.Running(); }, 10000));
    peer.Stop();
    ASSERT_EQ(ServerPlant.Words({"set", "101", "0", "0", "0", "0", "0", "0", "0", "0", "0"}).Exit, 0);
  }
  EXPECT_TRUE(Server.Running()) << Server.Logs();
}

// The reverse server goes away and comes back on the same port: the
// reverse client dials in again and is polled again.
TEST_F(E2eNetwork, ReverseClientDialsInAgainAfterTheServerRestarts) {
  ServerPlant.Write("NET.UPD", "100 20\r\n");
  StartServer("Reverse=1");
  TProcess peer;
  ServerPlant.ExtraShm.push_back(ServerPlant.Shm + "-peer");
  ASSERT_TRUE(peer.Start({KOV_E2E_RCLIENT, ServerPlant.ExtraShm.back(), std::to_string(Port)}, ServerPlant.Dir,
                         ServerPlant.Log("peer"), {}, true));
  auto polled = [&] { return ServerView.Word(105) == 1005 && ServerView.Word(109) == 1009; };
  ASSERT_TRUE(WaitUntil(polled, 8000)) << Server.Logs();
  Server.Kill();
  ServerView.Close();
  ::shm_unlink(("/" + ServerPlant.Shm).c_str());
  StartServer("Reverse=1", "kovview-2");
  EXPECT_TRUE(WaitUntil(polled, 10000)) << "not polled after the restart\n" << peer.Logs();
  EXPECT_TRUE(peer.Running());
  peer.CloseStdin();
}

// A TCP connection from source to the server's port, one read request of
// two bytes at word 100, and what came back within two seconds.
std::string ReadWordOverTcp(const char* source, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "socket";
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return "connect";
  }
  const unsigned char request[] = {0x02, 0xE1, 0x62, 0x02, 0x03, 0x00, 0x64, 0x02, 0x02, 0x03, 0xE5};
  std::string got;
  if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) got = "closed";
  const auto deadline = Clock::now() + std::chrono::milliseconds(2000);
  for (int i = 0; i < 100 && got.size() < 12 && Clock::now() < deadline; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      got += "|closed";
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

struct AllowCase {
  const char* name;
  const char* allowFrom;  // nullptr: no key
  const char* source;
  bool served;
  const char* allowedSource = nullptr;  // served after a refusal
};
void PrintTo(const AllowCase& c, std::ostream* os) { *os << c.name; }

class E2eNetAllow : public E2eNetwork, public ::testing::WithParamInterface<AllowCase> {};

// Only the listed addresses are served; any other is closed unanswered,
// counted in word 2058 and flagged by bit 14 of word 2044.
TEST_P(E2eNetAllow, ServerAnswersOnlyTheAddressesItAccepts) {
  const AllowCase& c = GetParam();
  ServerPlant.WriteRegisters({{2056, 1}, {100, 0x1234}});
  StartServer(c.allowFrom ? std::string("AllowFrom=") + c.allowFrom : std::string());
  std::string reply = ReadWordOverTcp(c.source, Port);
  const std::string header("\x02\xE2\xE1\x05\x00\x64\x02\x02", 8);
  if (c.served) {
    EXPECT_EQ(reply.substr(0, 8), header) << ::testing::PrintToString(reply);
    EXPECT_EQ(ServerView.Word(2058), 0);
    EXPECT_EQ(ServerView.Word(2044) & kLinkRefused, 0);
  } else {
    EXPECT_EQ(reply.find('\x02'), std::string::npos) << ::testing::PrintToString(reply);
    EXPECT_TRUE(WaitUntil([&] { return ServerView.Word(2058) == 1; }, 10000)) << ServerView.Word(2058);
    EXPECT_NE(ServerView.Word(2044) & kLinkRefused, 0);
    // The server still serves an allowed address after a refusal.
    if (c.allowedSource) {
      EXPECT_EQ(ReadWordOverTcp(c.allowedSource, Port).substr(0, 8), header);
    }
  }
  EXPECT_TRUE(Server.Running()) << Server.Logs();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, E2eNetAllow,
    ::testing::Values(AllowCase{"ListedNetwork", "127.0.0.0/30", "127.0.0.2", true},
                      AllowCase{"SecondEntryOfTheList", "10.0.0.5, 127.0.0.2", "127.0.0.2", true},
                      AllowCase{"OnlyOtherNetworksListed", "10.0.0.0/8, 192.168.1.0/24", "127.0.0.1", false},
                      AllowCase{"OutsideTheListedNetwork", "127.0.0.0/31", "127.0.0.2", false, "127.0.0.1"},
                      AllowCase{"DefaultTakesAllOfLoopback", nullptr, "127.0.0.2", true}),
    [](const ::testing::TestParamInfo<AllowCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
