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
#include "bench/pty_pingpong.h"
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

void BM_RawCycle(benchmark::State& state) { RawPtyPingPong(state, RequestSize(), ReplySize(), kStations); }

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
