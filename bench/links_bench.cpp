// Poll exchanges per second of the serial point-to-point link against
// kovtool plc-sim over a socat pseudo-terminal pair, next to a raw
// request/reply ping-pong of the same frame sizes over another pair of the
// same kind, with a forked peer process that only echoes bytes. The ratio
// link / raw is printed after the runs.
//
// Needs socat and the built kovtool (KOV_BIN_DIR, else ../bin/ beside this
// program's folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/framedprotocol.h"
#include "links/serialthread.h"
#include "tests/support/support.h"

namespace {

constexpr int32_t kPollWord = 100;

// Ends the forked peer of the raw baseline (its pid only).
void Reap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int k = 0; k < 300 && waitpid(pid, &status, WNOHANG) == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

// The frame sizes of a poll of n bytes with the default stations.
int32_t FrameSize(const std::vector<uint8_t>& payload) {
  uint8_t out[kSendBufSize];
  return WrapFrame(payload.data(), static_cast<int32_t>(payload.size()), out);
}
std::vector<uint8_t> ReadRequest(uint8_t n) {
  return {0xEF, 0x78, 3, 0, kPollWord, n};
}
std::vector<uint8_t> ReadReply(uint8_t n) {
  std::vector<uint8_t> p = {0xF8, 0xEF, static_cast<uint8_t>(n + 3), 0, kPollWord, n};
  p.resize(6 + n, 0x11);
  return p;
}

class TPollLink : public TComThread {
 public:
  using TComThread::TComThread;
};

void BM_LinkPoll(benchmark::State& state) {
  const auto n = static_cast<uint8_t>(state.range(0));
  ShmName = "kovlinksbench-" + std::to_string(getpid());
  MaxWord = 18431;
  CreateWordMemory();
  kovtest::TTempDir dir;
  kovtest::TPtyPair pty(dir);
  if (!pty.Ready) {
    state.SkipWithError("socat pty pair");
    return;
  }
  kovtest::TChild sim;
  const bool ready = sim.Spawn({kovtest::BuiltProgram("kovtool"), "plc-sim", "--serial", pty.B}, true) &&
                     sim.WaitForLine("", 10000);
  TPollLink link(pty.A, TPortSettings{}, 0xF8, 0xEF);
  if (!ready || !link.PortOpen()) {
    state.SkipWithError("plc-sim");
    return;
  }
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(kPollWord, n)}));
  for (auto _ : state) {
    // One poll step of the link thread's cycle.
    if (link.StartPollRead()) link.CheckPollReply();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = GetWord(2057);
  FreeUpdateLists();
  sim.Stop();
  FreeWordMemory();
}

// The raw baseline: write the request's bytes, read the reply's bytes back;
// the peer reads a request's bytes and writes a reply's.
bool ReadExactly(int fd, uint8_t* buf, int32_t count) {
  int32_t got = 0;
  while (got < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    const ssize_t r = read(fd, buf + got, static_cast<size_t>(count - got));
    if (r <= 0) return false;
    got += static_cast<int32_t>(r);
  }
  return true;
}

// Opens a pty side with the same line settings as the link; fd is a copy
// of the port's handle.
bool OpenRaw(const std::string& path, int& fd) {
  TSerialPort port;
  if (!port.Open(path, TPortSettings{})) return false;
  fd = dup(port.Handle());
  return fd >= 0;
}

void BM_RawPingPong(benchmark::State& state) {
  const auto n = static_cast<uint8_t>(state.range(0));
  const int32_t requestSize = FrameSize(ReadRequest(n));
  const int32_t replySize = FrameSize(ReadReply(n));
  kovtest::TTempDir dir;
  kovtest::TPtyPair pty(dir);
  int fd = -1;
  if (!pty.Ready || !OpenRaw(pty.A, fd)) {
    state.SkipWithError("socat pty pair");
    return;
  }
  const pid_t peer = fork();
  if (peer == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int peerFd = -1;
    if (!OpenRaw(pty.B, peerFd)) _exit(1);
    std::vector<uint8_t> request(static_cast<size_t>(requestSize));
    std::vector<uint8_t> reply(static_cast<size_t>(replySize), 0x11);
    for (;;) {
      if (!ReadExactly(peerFd, request.data(), requestSize)) continue;
      if (write(peerFd, reply.data(), reply.size()) < 0) _exit(1);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the peer opens its side
  std::vector<uint8_t> request(static_cast<size_t>(requestSize), 0x22);
  std::vector<uint8_t> reply(static_cast<size_t>(replySize));
  for (auto _ : state) {
    if (write(fd, request.data(), request.size()) < 0 || !ReadExactly(fd, reply.data(), replySize)) {
      state.SkipWithError("raw exchange");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
  Reap(peer);
}

// Three repetitions each; the ratio uses the medians (the pty pairs share
// the machine with everything else that runs).
BENCHMARK(BM_RawPingPong)
    ->Arg(20)
    ->Arg(240)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkPoll)
    ->Arg(20)
    ->Arg(240)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);

// Prints link / raw exchange rates per size after the runs.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      const auto slash = name.find('/');
      std::string size = slash == std::string::npos ? "" : name.substr(slash + 1);
      size = size.substr(0, size.find('/'));
      const auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      // The median of the repetitions when there are some, else the run.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      auto& table = name.rfind("BM_Link", 0) == 0 ? Link : Raw;
      if (median || !Medians.count(name.substr(0, name.find('/')) + size)) table[size] = it->second.value;
      if (median) Medians.insert(name.substr(0, name.find('/')) + size);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [size, link] : Link)
      if (Raw.count(size) && Raw[size] > 0)
        std::printf("ratio link/raw for %s-byte polls: %.2f (%.0f / %.0f exchanges per second)\n",
                    size.c_str(), link / Raw[size], link, Raw[size]);
  }

 private:
  std::map<std::string, double> Link, Raw;
  std::set<std::string> Medians;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
