// One poll cycle of a sub-station bus of 31 stations (15 words from each
// station's area) through TSubThread's own poll step against kovtool plc-sim
// --bus sub over a socat pseudo-terminal pair, next to a raw ping-pong of
// the same frame sizes over another pair of the same kind (a forked peer
// that only reads a request's bytes and writes a reply's). The ratio bus /
// raw is printed after the runs, with the cycle time the bytes on the line
// imply at 9600 and 19200 baud.
//
// Needs socat and the built kovtool (KOV_BIN_DIR, else ../bin/ beside this
// program's folder).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/buscodec.h"
#include "links/subthread.h"
#include "tests/support/support.h"

namespace {

constexpr int32_t kStations = 31;
constexpr int32_t kPollBytes = 30;  // 15 words, the most one request carries
constexpr uint8_t kBase = 0xEF;
// Start bit, 8 data bits, even parity and two stop bits: the port's line.
constexpr int32_t kBitsPerByte = 12;

// The frames of one poll of station s (no byte of these needs escaping).
int32_t FrameSize(const std::vector<uint8_t>& payload) {
  uint8_t out[kSendBufSize];
  return WrapFrame(payload.data(), static_cast<int32_t>(payload.size()), out);
}
int32_t RequestSize() {
  return FrameSize({SubStationByte(kBase, 1), kBase & 0x7F, 3, 0, 0, SubCountByte(kPollBytes)});
}
int32_t ReplySize() {
  std::vector<uint8_t> p = {kBase, SubStationByte(kBase, 1), kPollBytes + 3, 0, 0, SubCountByte(kPollBytes)};
  p.resize(6 + kPollBytes, 0x11);
  return FrameSize(p);
}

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

class TBenchBus : public TSubThread {
 public:
  using TSubThread::TSubThread;
};

void BM_SubCycle(benchmark::State& state) {
  ShmName = "kovbusbench-" + std::to_string(getpid());
  MaxWord = 18431;
  CreateWordMemory();
  Vakiot.SubKpl = kStations;
  SetWord(kBusBaseWord, kBase);  // as the link's start sets it
  kovtest::TTempDir dir;
  kovtest::TPtyPair pty(dir);
  if (!pty.Ready) {
    state.SkipWithError("socat pty pair");
    return;
  }
  kovtest::TChild sim;
  const bool ready = sim.Spawn({kovtest::BuiltProgram("kovtool"), "plc-sim", "--serial", pty.B, "--bus",
                                "sub", "--stations", std::to_string(kStations)},
                               true) &&
                     sim.WaitForLine("ready", 10000);
  TBenchBus bus(pty.A, TPortSettings{}, kBase);
  if (!ready || !bus.PortOpen()) {
    state.SkipWithError("plc-sim");
    return;
  }
  auto list = std::make_unique<TUpdList>();
  for (int32_t s = 1; s <= kStations; ++s) list->push_back(MakeUpdEntry(3000 + 100 * s, kPollBytes));
  ReplacePollList(std::move(list));
  for (auto _ : state) {
    // One cycle: every station once, by the link thread's own poll step.
    for (int32_t s = 0; s < kStations; ++s)
      if (bus.StartPollRead()) bus.CheckPollReply();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = GetWord(2057);
  FreeUpdateLists();
  sim.Stop();
  FreeWordMemory();
}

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

bool OpenRaw(const std::string& path, int& fd) {
  TSerialPort port;
  if (!port.Open(path, TPortSettings{})) return false;
  fd = dup(port.Handle());
  return fd >= 0;
}

void BM_RawCycle(benchmark::State& state) {
  const int32_t requestSize = RequestSize();
  const int32_t replySize = ReplySize();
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
    for (int32_t s = 0; s < kStations; ++s) {
      if (write(fd, request.data(), request.size()) < 0 || !ReadExactly(fd, reply.data(), replySize)) {
        state.SkipWithError("raw exchange");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
  Reap(peer);
}

BENCHMARK(BM_RawCycle)->UseRealTime()->MinTime(1.0)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubCycle)->UseRealTime()->MinTime(1.0)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Prints the medians' ratio and the line's own cycle time after the runs.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = r.benchmark_name();
      const double seconds = r.GetAdjustedRealTime() / 1e3;  // the unit is ms
      (name.rfind("BM_Sub", 0) == 0 ? Bus : Raw) = seconds;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const int32_t bytes = kStations * (RequestSize() + ReplySize());
    if (Bus > 0 && Raw > 0)
      std::printf("cycle of %d stations: bus %.2f ms, raw %.2f ms, ratio bus/raw time %.2f\n", kStations,
                  Bus * 1e3, Raw * 1e3, Bus / Raw);
    for (int32_t baud : {9600, 19200})
      std::printf("bytes on the line a cycle: %d (%d + %d a station); at %d baud %.0f ms a cycle\n", bytes,
                  RequestSize(), ReplySize(), baud, 1e3 * bytes * kBitsPerByte / baud);
  }

 private:
  double Bus = 0, Raw = 0;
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
