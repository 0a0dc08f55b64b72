// One ARCNET poll exchange (a 10-byte read of the simulated PLC) on the
// software segment, through the display's TArcThread steps, with the
// register traffic it costs: register operations per exchange without the
// STATUS polls (fixed by the adapter's programming: 11 for the request, 19
// for the reply of 13 message bytes), the STATUS polls (they depend on how
// soon the PLC answers) and, for the parallel-port adapter, its port
// operations. The baseline is the same request and reply carried by the
// segment's controllers directly, without register traffic; the ratio
// exchange / baseline is printed after the runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/arcsim.h"
#include "links/arcthread.h"
#include "tests/support/support.h"

namespace {

constexpr uint8_t kDisplayId = 0xF8;
constexpr uint8_t kPlcId = 0xEF;
std::map<std::string, double> NsPerExchange;

void Exchange(benchmark::State& state, bool lpt) {
  kovtest::TWordMemory memory(18431);
  TArcSegment segment;
  TArcController* display = segment.AddNode();
  TSimArcPlc plc(segment, kPlcId, kDisplayId);
  if (!plc.Start()) {
    state.SkipWithError("PLC node did not start");
    return;
  }
  TArcLptModel* port = nullptr;
  std::unique_ptr<TArcnet> adapter;
  if (lpt) {
    auto model = std::make_unique<TArcLptModel>(display);
    port = model.get();
    adapter = std::make_unique<TArcnetLpt>(std::move(model), kDisplayId, kPlcId, TArcTiming{0, 0, 500});
  } else {
    adapter = std::make_unique<TArcnet>(std::make_unique<TArcControllerIo>(display), kDisplayId, kPlcId,
                                        TArcTiming{0, 0, 500});
  }
  adapter->Create();
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(101, 10)}));
  TArcThread link(std::move(adapter), true);  // driven here, not started
  const int64_t ops0 = display->RegisterOps.load(), status0 = display->StatusReads.load();
  const int64_t port0 = port ? port->PortOps : 0;
  int64_t good = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    link.StartPollRead();
    good += link.WaitPollReply() ? 1 : 0;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  const double n = static_cast<double>(state.iterations());
  const double status = static_cast<double>(display->StatusReads.load() - status0) / n;
  state.counters["reg_ops_fixed"] = static_cast<double>(display->RegisterOps.load() - ops0) / n - status;
  state.counters["status_polls"] = status;
  if (port) state.counters["port_ops"] = static_cast<double>(port->PortOps - port0) / n;
  state.counters["good"] = static_cast<double>(good) / n;
  NsPerExchange[lpt ? "lpt" : "direct"] = ns / n;
  plc.Stop();
  ReplacePollList(nullptr);
}

void BM_ArcPollDirect(benchmark::State& state) {
  Exchange(state, false);
}
void BM_ArcPollLpt(benchmark::State& state) {
  Exchange(state, true);
}

// The baseline: request and reply between two controllers without registers.
void BM_ArcSegmentBaseline(benchmark::State& state) {
  TArcSegment segment;
  TArcController* a = segment.AddNode();
  TArcController* b = segment.AddNode();
  a->PowerUp(kDisplayId);
  b->PowerUp(kPlcId);
  TArcMessage request, reply;
  request.SetHeader(0x70CA, 0x89);
  request.Bytes[3] = 10;
  request.Length = 4;
  reply.SetHeader(0x70CA, 0x09);
  reply.Length = 13;
  uint8_t from = 0, to = 0;
  TArcMessage got;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    a->SendPacket(kPlcId, request);
    b->TakePacket(from, to, got);
    b->SendPacket(kDisplayId, reply);
    a->TakePacket(from, to, got);
    benchmark::DoNotOptimize(got.Length);
  }
  NsPerExchange["baseline"] =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
      static_cast<double>(state.iterations());
}

BENCHMARK(BM_ArcSegmentBaseline)->MinTime(0.5);
BENCHMARK(BM_ArcPollDirect)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ArcPollLpt)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (NsPerExchange.count("baseline") && NsPerExchange["baseline"] > 0) {
    for (const char* k : {"direct", "lpt"})
      if (NsPerExchange.count(k))
        std::printf("ARCNET poll exchange (%s) / segment baseline: %.1f\n", k,
                    NsPerExchange[k] / NsPerExchange["baseline"]);
  }
  return 0;
}
