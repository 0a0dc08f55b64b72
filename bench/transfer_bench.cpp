// A 32 KiB block transfer (16384 words, 256 steps of 64 words) from the
// display to kovtool plc-sim by the running serial link thread over a socat
// pseudo-terminal pair, next to a raw ping-pong of the same frames (a
// 128-byte write request, its 4-byte acknowledgement) over another pair of
// the same kind with a forked peer that only answers. Prints the ratio and
// the time the transfer's bytes take on a line at 9600 and 115200 baud
// (8 data bits, even parity, 1 stop bit: 11 bits a byte).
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
#include "links/framedprotocol.h"
#include "links/serialthread.h"
#include "bench/pty_pingpong.h"
#include "tests/support/support.h"

namespace {

constexpr int32_t kWords = 16384;  // 32 KiB
constexpr int32_t kSteps = kWords / kTransferStepWords;
constexpr int32_t kBitsPerByte = 11;

int32_t FrameSize(const std::vector<uint8_t>& payload) {
  uint8_t out[kSendBufSize];
  return WrapFrame(payload.data(), static_cast<int32_t>(payload.size()), out);
}
int32_t RequestFrame() {
  std::vector<uint8_t> p = {0xEF, 0x78, 128 + 3, 0, 0, 128};
  p.resize(6 + 128, 0x5A);
  return FrameSize(p);
}
int32_t ReplyFrame() {
  return FrameSize({0xF8, 0xEF, 1, kAck});
}

class TLink : public TComThread {
 public:
  using TComThread::TComThread;
};

void BM_BlockTransfer(benchmark::State& state) {
  ShmName = "kovtransferbench-" + std::to_string(getpid());
  MaxWord = kWords + 100;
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
  auto link = std::make_unique<TLink>(pty.A, TPortSettings{}, 0xF8, 0xEF);
  if (!ready || !link->PortOpen()) {
    state.SkipWithError("plc-sim");
    return;
  }
  link->Start();
  std::vector<uint8_t> buffer(2 * kWords, 0x5A);
  TransferBuffer = buffer.data();
  TransferBufferBytes = static_cast<int32_t>(buffer.size());
  for (auto _ : state) {
    link->TransferWords.store(kWords);
    link->TransferStart.store(true, std::memory_order_release);
    link->BlockWrite.store(true, std::memory_order_release);
    TransferAbort.store(false);
    TransferActive.store(true, std::memory_order_release);
    while (TransferActive.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    link->BlockWrite.store(false);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["failures"] = GetWord(2057);
  link.reset();
  TransferBuffer = nullptr;
  TransferBufferBytes = 0;
  sim.Stop();
  FreeWordMemory();
}

void BM_RawPingPong(benchmark::State& state) { RawPtyPingPong(state, RequestFrame(), ReplyFrame(), kSteps); }

BENCHMARK(BM_RawPingPong)->UseRealTime()->MinTime(2.0)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockTransfer)->UseRealTime()->MinTime(2.0)->Repetitions(3)->Unit(benchmark::kMillisecond);

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      const std::string name = r.benchmark_name();
      (name.rfind("BM_Block", 0) == 0 ? Transfer : Raw) = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double lineBytes = static_cast<double>(kSteps) * (RequestFrame() + ReplyFrame());
    std::printf("32 KiB transfer: link %.1f ms, raw ping-pong %.1f ms, link / raw = %.2f\n", Transfer, Raw,
                Raw > 0 ? Transfer / Raw : 0.0);
    std::printf("bytes on the line: %.0f; at 9600 baud %.1f s, at 115200 baud %.2f s\n", lineBytes,
                lineBytes * kBitsPerByte / 9600.0, lineBytes * kBitsPerByte / 115200.0);
  }

 private:
  double Transfer = 0, Raw = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
