// Poll exchanges per second of the network client link over loopback, next
// to a plain TCP request/reply of the same sizes measured in the same run.
//
//   PlainTcpRequestReply  a thread answers every 6-byte request with 125
//                         bytes; the benchmark loop sends and reads them
//   NetClientPoll         a TKovClientThread polls one entry of 116 bytes
//                         (a 9-byte request frame, a 125-byte reply frame)
//                         from a TKovServerThread behind the listening
//                         socket, whose read events run in the benchmark
//                         loop as they would on the main thread
//
// The program prints the median over alternating rounds of
// ratio = NetClientPoll exchanges per second / PlainTcpRequestReply ones.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/netlinks.h"
#include "links/netserver.h"
#include "tests/support/support.h"

namespace {

constexpr size_t kRequestBytes = 6;
constexpr size_t kReplyBytes = 125;
constexpr uint16_t kPollWord = 1024;  // address bytes 04 00: nothing to escape
constexpr uint16_t kPollCount = 116;  // 116 data bytes + 9 frame bytes = 125
constexpr int kIoTimeoutMs = 2000;


bool ReadFull(int fd, uint8_t* buf, size_t n) {
  size_t got = 0;
  for (int guard = 0; guard < 10000 && got < n; ++guard) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kIoTimeoutMs) <= 0) return false;
    ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return got == n;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void PlainTcpRequestReply(benchmark::State& state) {
  uint16_t port = 0;
  int lfd = kovtest::ListenLoopback(port, 1);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    pollfd p{lfd, POLLIN, 0};
    if (poll(&p, 1, kIoTimeoutMs) <= 0) return;
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    NoDelay(fd);
    uint8_t req[kRequestBytes];
    uint8_t reply[kReplyBytes] = {};
    while (!stop.load() && ReadFull(fd, req, sizeof req))
      if (send(fd, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) break;
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  NoDelay(fd);
  uint8_t req[kRequestBytes] = {0xE1, 0x62, 0x03, 0x04, 0x00, 0x74};
  uint8_t reply[kReplyBytes];
  for (auto _ : state) {
    if (send(fd, req, sizeof req, MSG_NOSIGNAL) != ssize_t(sizeof req) || !ReadFull(fd, reply, sizeof reply)) {
      state.SkipWithError("plain exchange failed");
      break;
    }
  }
  stop.store(true);
  shutdown(fd, SHUT_RDWR);
  close(fd);
  server.join();
  close(lfd);
  state.SetItemsProcessed(state.iterations());
  state.counters["exchanges_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void NetClientPoll(benchmark::State& state) {
  TKovServerThread server;
  TNetServerSocket socket(&server, TNetAllowList());
  if (!socket.Open(0, "127.0.0.1")) {
    state.SkipWithError("listening socket did not open");
    return;
  }
  auto list = std::make_unique<TUpdList>();
  list->push_back(MakeUpdEntry(kPollWord, kPollCount));
  ReplacePollList(std::move(list));
  auto client = std::make_unique<TKovClientThread>("127.0.0.1", socket.Port(), "");
  client->Start();
  // A wake-up every 100 ms bounds every wait for events below.
  QTimer wake;
  wake.start(100);
  // Connected and polling before the clock runs (at most 10 s).
  for (int i = 0; i < 100 && socket.Served() < 10; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (socket.Served() < 10) {
    state.SkipWithError("client did not poll");
    return;
  }
  for (auto _ : state) {
    int64_t target = socket.Served() + 1;
    for (int i = 0; i < 100 && socket.Served() < target; ++i)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // Failed exchanges while measured (the one in flight when the loop ends
  // times out later and is not counted).
  state.counters["failures"] = GetWord(kFailCountWord);
  client.reset();
  ReplacePollList(nullptr);
  SetWord(kFailCountWord, 0);
  state.SetItemsProcessed(state.iterations());
  state.counters["exchanges_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// Runs baseline and link in alternating rounds, so that a change of the
// machine's load meets both alike, and prints the median of the rounds'
// ratios.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ShmName = "KovNetBench-" + std::to_string(getpid());
  CreateWordMemory();
  benchmark::Initialize(&argc, argv);

  constexpr int kRounds = 5;
  struct Reporter : benchmark::ConsoleReporter {
    std::vector<double> Plain, Net;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        double secs = r.real_accumulated_time;
        double rate = secs > 0 ? double(r.iterations) / secs : 0;
        if (r.benchmark_name().rfind("PlainTcpRequestReply", 0) == 0) Plain.push_back(rate);
        if (r.benchmark_name().rfind("NetClientPoll", 0) == 0) Net.push_back(rate);
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  for (int round = 0; round < kRounds; ++round) {
    benchmark::RegisterBenchmark("PlainTcpRequestReply", PlainTcpRequestReply)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("NetClientPoll", NetClientPoll)->UseRealTime()->MinTime(1.0);
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<double> ratios;
  for (size_t i = 0; i < reporter.Plain.size() && i < reporter.Net.size(); ++i)
    if (reporter.Plain[i] > 0) ratios.push_back(reporter.Net[i] / reporter.Plain[i]);
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio NetClientPoll / PlainTcpRequestReply: median %.2f of %zu rounds (%.2f .. %.2f)\n",
                ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back());
  }
  benchmark::Shutdown();
  FreeWordMemory();
  return 0;
}
