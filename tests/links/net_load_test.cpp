// The network server under load and hostile peers, over loopback: garbage
// senders, floods of requests, silent connections, more connections than
// MaxClients, and a descriptor limit (in a child process). Every wait is
// bounded and generous; the bounds the tests assert are stated beside them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/wordmem.h"
#include "links/framedprotocol.h"
#include "links/netlinks.h"
#include "links/netserver.h"
#include "tests/support/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A read of 2 bytes at word 100 and its reply when the words are 0.
const Bytes kReadReq100 = {0x02, 0xE1, 0x62, 0x02, 0x03, 0x00, 0x64, 0x02, 0x02, 0x03, 0xE5};
constexpr size_t kReadReplyLen = 12;

// Generous bounds for a loaded machine under sanitizers.
constexpr int kExchangeWaitMs = 15000;  // one exchange of a polling client
constexpr int kEventWaitMs = 60000;     // closures, counters
constexpr double kMaxPollLatencyS = 5.0;
constexpr long kMaxMemoryGrowthKb = 32 * 1024;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

int ConnectLoopback(uint16_t port, bool wait) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the request and reads n bytes within ms. True when all came.
bool Exchange(int fd, const Bytes& request, size_t n, int ms) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  size_t got = 0;
  uint8_t buf[512];
  for (int guard = 0; guard < 100000 && got < n && Clock::now() < deadline; ++guard) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - got), 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return got == n;
}

// The peer closed fd (end of stream or reset), seen without waiting.
bool PeerClosed(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  uint8_t buf[256];
  const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// A polling client that connects (again) until it is served within ms.
bool ServedWithin(uint16_t port, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (int guard = 0; guard < 1000 && Clock::now() < deadline; ++guard) {
    const int fd = ConnectLoopback(port, true);
    const bool ok = fd >= 0 && Exchange(fd, kReadReq100, kReadReplyLen, 5000);
    if (fd >= 0) close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Read without allocating, so that the test's own measuring does not grow
// the heap (a sanitizer keeps freed blocks for a while).
long ResidentKb() {
  char text[128] = {};
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  long pages = 0, resident = 0;
  if (n <= 0 || std::sscanf(text, "%ld %ld", &pages, &resident) != 2) return -1;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class NetLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Words.Ok()); }
  void Open(TNetServerLimits limits) {
    Socket = std::make_unique<TNetServerSocket>(&Server, TNetAllowList(), limits);
    ASSERT_TRUE(Socket->Open(0, "127.0.0.1"));
  }
  void TearDown() override { Socket.reset(); }
  kovtest::TWordMemory Words{18431};
  TKovServerThread Server;
  std::unique_ptr<TNetServerSocket> Socket;
};

// Senders of bytes that are not frames, reconnecting whenever the server
// closes them, for a given time.
void SendGarbage(uint16_t port, int kind, const std::atomic<bool>* go, const std::atomic<bool>* stop) {
  for (int i = 0; i < 100000 && !go->load() && !stop->load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  uint32_t seed = 77u + static_cast<uint32_t>(kind);
  uint8_t junk[4096];
  for (int round = 0; round < 100000 && !stop->load(); ++round) {
    const int fd = ConnectLoopback(port, true);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (int k = 0; k < 100000 && !stop->load(); ++k) {
      for (uint8_t& b : junk) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
        if (b == 0x02 || b == 0x03) b = 0x55;  // nothing that starts or ends a frame
      }
      if (kind % 2 == 1) {
        // A header whose body never ends.
        junk[0] = 0x02;
        junk[1] = 0xE1;
        junk[2] = 0x62;
      }
      const ssize_t n = send(fd, junk, sizeof junk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
        if (PeerClosed(fd)) break;
        continue;
      }
      if (n <= 0) break;
    }
    close(fd);
  }
}

TEST_F(NetLoadTest, GarbageSendersLeaveMemoryAndAPollingClientAlone) {
  Open(TNetServerLimits());
  const int poller = ConnectLoopback(Socket->Port(), true);
  ASSERT_GE(poller, 0);
  ASSERT_TRUE(Exchange(poller, kReadReq100, kReadReplyLen, kExchangeWaitMs));

  // stderr into a file while the garbage comes: one line for the one peer.
  kovtest::TTempDir tmp;
  std::fflush(stderr);
  const int savedErr = dup(2);
  const int errFile = open(tmp.File("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(errFile, 0);
  dup2(errFile, 2);

  // The senders' threads exist before the idle size is taken: their
  // stacks are the test's, not the server's.
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < 32; ++i) senders.emplace_back(SendGarbage, Socket->Port(), i, &go, &stop);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long idleKb = ResidentKb();
  go = true;
  double worst = 0;
  int polls = 0;
  bool allAnswered = true;
  long peakKb = idleKb;
  const auto start = Clock::now();
  while (SecondsSince(start) < 10.0 && polls < 1000000) {
    const auto t = Clock::now();
    if (!Exchange(poller, kReadReq100, kReadReplyLen, kExchangeWaitMs)) {
      allAnswered = false;
      break;
    }
    worst = std::max(worst, SecondsSince(t));
    ++polls;
    if (polls % 64 == 0) peakKb = std::max(peakKb, ResidentKb());
  }
  peakKb = std::max(peakKb, ResidentKb());
  stop = true;
  for (auto& t : senders) t.join();

  std::fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  close(errFile);
  close(poller);

  EXPECT_TRUE(allAnswered) << "after " << polls << " polls";
  EXPECT_LT(worst, kMaxPollLatencyS) << polls << " polls";
  EXPECT_LT(peakKb - idleKb, kMaxMemoryGrowthKb) << "idle " << idleKb << " kB, peak " << peakKb << " kB";
  EXPECT_GT(Socket->GarbageClosed(), 0);
  std::printf("%d polls, worst %.3f s, memory idle %ld kB, peak %ld kB\n", polls, worst, idleKb, peakKb);
  const std::string err = tmp.Read("stderr.txt");
  size_t lines = 0;
  for (size_t at = err.find("sent no frames"); at != std::string::npos;
       at = err.find("sent no frames", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << err;
}

// Clients that pipeline read requests as fast as they can (and read what
// comes back) do not hold up a polling client: connections are served in turn.
TEST_F(NetLoadTest, FloodingClientsDoNotHoldUpAPollingClient) {
  Open(TNetServerLimits());
  std::atomic<bool> stop{false};
  std::atomic<int64_t> flooded{0};
  const uint16_t port = Socket->Port();
  uint8_t big[kSendBufSize];
  const uint8_t payload[] = {0xE1, 0x62, 0x03, 0x00, 0x64, 240};
  const int32_t bigLen = WrapFrame(payload, sizeof payload, big);
  Bytes burst;
  for (int i = 0; i < 32; ++i) burst.insert(burst.end(), big, big + bigLen);
  std::vector<std::thread> flooders;
  for (int i = 0; i < 8; ++i)
    flooders.emplace_back([&] {
      const int fd = ConnectLoopback(port, true);
      if (fd < 0) return;
      uint8_t sink[8192];
      for (int k = 0; k < 10000000 && !stop.load(); ++k) {
        send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ssize_t r = 0;
        for (int j = 0; j < 64 && (r = recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0; ++j) flooded += r;
        if (r == 0) break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 5);
      }
      close(fd);
    });
  const int poller = ConnectLoopback(port, true);
  ASSERT_GE(poller, 0);
  double worst = 0;
  int polls = 0;
  bool allAnswered = true;
  const auto start = Clock::now();
  while (SecondsSince(start) < 5.0 && polls < 1000000) {
    const auto t = Clock::now();
    if (!Exchange(poller, kReadReq100, kReadReplyLen, kExchangeWaitMs)) {
      allAnswered = false;
      break;
    }
    worst = std::max(worst, SecondsSince(t));
    ++polls;
  }
  stop = true;
  for (auto& t : flooders) t.join();
  close(poller);
  EXPECT_TRUE(allAnswered) << "after " << polls << " polls";
  EXPECT_LT(worst, kMaxPollLatencyS) << polls << " polls";
  EXPECT_GT(flooded.load(), 0) << "the flooders were served too";
}

// Half-open connections that never send a byte: those past MaxClients are
// closed at once, the others after the idle time; then a client is served.
struct HalfOpenCase {
  const char* Name;
  int32_t MaxClients;
};

class HalfOpen : public NetLoadTest, public ::testing::WithParamInterface<HalfOpenCase> {};

TEST_P(HalfOpen, SilentConnectionsAreClosedAndAPollingClientIsServed) {
  TNetServerLimits limits;
  limits.MaxClients = GetParam().MaxClients;
  limits.IdleTimeMs = 1500;
  Open(limits);
  // In batches, each accepted before the next: a listening queue that
  // overflows on a slow machine drops handshakes, and such a client holds a
  // connection the server never saw.
  constexpr int kSilent = 300;
  constexpr int kBatch = 30;
  std::vector<int> fds;
  for (int i = 0; i < kSilent; ++i) {
    const int fd = ConnectLoopback(Socket->Port(), false);
    ASSERT_GE(fd, 0) << "connection " << i;
    fds.push_back(fd);
    if (fds.size() % kBatch == 0) {
      ASSERT_TRUE(kovtest::WaitUntil([&] { return Socket->Accepted() >= int64_t(fds.size()); }, kEventWaitMs))
          << i;
    }
  }
  std::vector<bool> closed(fds.size(), false);
  size_t closedCount = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kEventWaitMs);
  while (closedCount < fds.size() && Clock::now() < deadline) {
    for (size_t i = 0; i < fds.size(); ++i)
      if (!closed[i] && PeerClosed(fds[i])) {
        closed[i] = true;
        ++closedCount;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int fd : fds) close(fd);
  EXPECT_EQ(closedCount, fds.size());
  EXPECT_TRUE(kovtest::WaitUntil([&] { return Socket->Connections() == 0; }, kEventWaitMs));
  EXPECT_GE(Socket->IdleClosed(), 1);
  EXPECT_TRUE(ServedWithin(Socket->Port(), kEventWaitMs));
}

const HalfOpenCase kHalfOpenCases[] = {{"DefaultLimit", 16}, {"RaisedLimit", 64}};
INSTANTIATE_TEST_SUITE_P(Limits, HalfOpen, ::testing::ValuesIn(kHalfOpenCases),
                         [](const ::testing::TestParamInfo<HalfOpenCase>& c) {
                           return std::string(c.param.Name);
                         });

TEST_F(NetLoadTest, OneConnectionPastMaxClientsIsClosedAtOnceAndTheOthersAreServed) {
  TNetServerLimits limits;
  limits.MaxClients = 4;
  limits.IdleTimeMs = 3600 * 1000;
  Open(limits);
  std::vector<int> fds;
  for (int i = 0; i < 4; ++i) {
    fds.push_back(ConnectLoopback(Socket->Port(), true));
    ASSERT_GE(fds.back(), 0);
    EXPECT_TRUE(Exchange(fds.back(), kReadReq100, kReadReplyLen, kExchangeWaitMs)) << i;
  }
  const int extra = ConnectLoopback(Socket->Port(), true);
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(kovtest::WaitUntil([&] { return PeerClosed(extra); }, kEventWaitMs));
  close(extra);
  EXPECT_EQ(Socket->OverLimit(), 1);
  EXPECT_EQ(Socket->Connections(), 4);
  for (size_t i = 0; i < fds.size(); ++i) {
    EXPECT_TRUE(Exchange(fds[i], kReadReq100, kReadReplyLen, kExchangeWaitMs)) << i;
    close(fds[i]);
  }
}

// NET MaxClients and IdleTime as a plant writes them.
struct LimitsCase {
  const char* Name;
  const char* Net;  // lines of section NET
  int32_t MaxClients;
  int32_t IdleTimeMs;
};
const LimitsCase kLimitsCases[] = {
    {"Defaults", "IPPort=5001\r\n", 16, 60000},
    {"BothSet", "MaxClients=4\r\nIdleTime=5\r\n", 4, 5000},
    {"LowerCaseKeys", "maxclients=2\r\nidletime=1\r\n", 2, 1000},
    {"ZeroAndNegativeTakeTheDefaults", "MaxClients=0\r\nIdleTime=-3\r\n", 16, 60000},
    {"TooManyClientsAreCapped", "MaxClients=100000\r\n", 1024, 60000},
    {"NotANumberTakesTheDefault", "MaxClients=many\r\nIdleTime=x\r\n", 16, 60000},
};
class ServerLimits : public ::testing::TestWithParam<LimitsCase> {};
TEST_P(ServerLimits, AreReadFromSectionNet) {
  kovtest::TTempDir dir;
  const std::string ini =
      dir.Write("KOV.INI", std::string("[NET]\r\n") + GetParam().Net + "[MISC]\r\nX=1\r\n");
  const TNetServerLimits limits = ReadServerLimits(ini);
  EXPECT_EQ(limits.MaxClients, GetParam().MaxClients);
  EXPECT_EQ(limits.IdleTimeMs, GetParam().IdleTimeMs);
}
INSTANTIATE_TEST_SUITE_P(Settings, ServerLimits, ::testing::ValuesIn(kLimitsCases),
                         [](const ::testing::TestParamInfo<LimitsCase>& c) {
                           return std::string(c.param.Name);
                         });

// ---- The descriptor limit, in a child process that runs the server.

long CpuTicksOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = paren + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(text[i]);
    }
  }
  // Fields after the name: state is [0], utime [11], stime [12].
  if (fields.size() < 13) return -1;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

int OpenDescriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// The child: a server with room for a few connections only. It answers
// the parent's commands on ctl: 'p' -> the pauses so far, 'q' -> ends.
[[noreturn]] void RunLimitedServer(int ctl) {
  TNetServerLimits limits;
  limits.MaxClients = 64;
  limits.IdleTimeMs = 3600 * 1000;
  TKovServerThread server;
  TNetServerSocket socket(&server, TNetAllowList(), limits);
  // The listening socket and its stop event, and six connections.
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 2 + 6);
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0 || !socket.Open(0, "127.0.0.1")) _exit(2);
  std::string port = std::to_string(socket.Port()) + "\n";
  if (write(ctl, port.data(), port.size()) < 0) _exit(3);
  for (int guard = 0; guard < 100000; ++guard) {
    pollfd p{ctl, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char c = 0;
    if (read(ctl, &c, 1) != 1 || c == 'q') break;
    std::string reply = std::to_string(socket.AcceptPauses()) + "\n";
    if (write(ctl, reply.data(), reply.size()) < 0) break;
  }
  socket.Close();
  _exit(0);
}

// One line from the child, within ms.
std::string ReadLine(int fd, int ms) {
  std::string line;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < deadline && line.size() < 100) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

TEST(NetDescriptorLimit, ServerNeitherSpinsNorStopsServingItsClients) {
  kovtest::TWordMemory words(18431);
  ASSERT_TRUE(words.Ok());
  int ctl[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ctl), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ctl[0]);
    RunLimitedServer(ctl[1]);
  }
  close(ctl[1]);
  const int ctlFd = ctl[0];
  struct Reaper {
    pid_t Pid;
    int Fd;
    ~Reaper() {
      if (write(Fd, "q", 1) < 0) {
      }
      int status = 0;
      for (int i = 0; i < 600 && waitpid(Pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (waitpid(Pid, &status, WNOHANG) == 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, &status, 0);
      }
      close(Fd);
    }
  } reaper{child, ctlFd};

  const std::string portText = ReadLine(ctlFd, kEventWaitMs);
  ASSERT_FALSE(portText.empty()) << "the child's server did not open";
  const auto port = static_cast<uint16_t>(std::stoi(portText));
  const int client = ConnectLoopback(port, true);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(Exchange(client, kReadReq100, kReadReplyLen, kExchangeWaitMs));

  // More connections than the child has descriptors: the rest wait in the
  // listening queue and accept fails.
  std::vector<int> crowd;
  for (int i = 0; i < 40; ++i) {
    const int fd = ConnectLoopback(port, false);
    if (fd >= 0) crowd.push_back(fd);
  }
  auto pauses = [&] {
    if (write(ctlFd, "p", 1) != 1) return -1;
    const std::string line = ReadLine(ctlFd, kEventWaitMs);
    return line.empty() ? -1 : std::stoi(line);
  };
  EXPECT_TRUE(kovtest::WaitUntil([&] { return pauses() > 0; }, kEventWaitMs));

  // Two seconds with the descriptors used up: the client is served, and the
  // server takes well under the CPU a spinning loop would (a bound of half
  // the time; a spin takes all of it).
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const long before = CpuTicksOf(child);
  const auto start = Clock::now();
  int served = 0;
  while (SecondsSince(start) < 2.0 && served < 100000) {
    ASSERT_TRUE(Exchange(client, kReadReq100, kReadReplyLen, kExchangeWaitMs)) << served;
    ++served;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double wall = SecondsSince(start);
  const double cpu = static_cast<double>(CpuTicksOf(child) - before) / static_cast<double>(ticksPerSecond);
  EXPECT_LT(cpu, 0.5 * wall) << "cpu " << cpu << " s in " << wall << " s";

  // Descriptors free again: accepting goes on.
  for (int fd : crowd) close(fd);
  EXPECT_TRUE(ServedWithin(port, kEventWaitMs));
  EXPECT_TRUE(Exchange(client, kReadReq100, kReadReplyLen, kExchangeWaitMs));
  close(client);
}

}  // namespace
