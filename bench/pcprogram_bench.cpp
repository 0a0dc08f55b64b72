// One run of a 10 000-instruction PC program through the interpreter, next to
// the same logic written directly in C++, in the same run. The ratio of the
// two is printed at the end ("interpreter / direct").
//
// The program: 2000 groups of five instructions on words 1000..11000
//   inp 1000+i ; add 3000+i ; out 5000+i ; inp 7000+i.(i mod 32) ;
//   out 9000+i.(i mod 16)
// so every group loads, adds with the carry, stores, and copies one bit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plctools/pcprogram.h"

namespace {

constexpr int32_t kMaxWord = 18431;
constexpr int kGroups = 2000;  // five instructions each

std::vector<std::string> ProgramText() {
  std::vector<std::string> lines;
  for (int i = 0; i < kGroups; ++i) {
    lines.push_back("inp " + std::to_string(1000 + i));
    lines.push_back("add " + std::to_string(3000 + i));
    lines.push_back("out " + std::to_string(5000 + i));
    lines.push_back("inp " + std::to_string(7000 + i) + "." + std::to_string(i % 32));
    lines.push_back("out " + std::to_string(9000 + i) + "." + std::to_string(i % 16));
  }
  lines.push_back("stop");
  return lines;
}

std::vector<uint16_t> Memory() {
  std::vector<uint16_t> mem(kMaxWord + 1);
  for (size_t i = 0; i < mem.size(); ++i) mem[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
  return mem;
}

// The same logic, written out as C++ over the same words.
void DirectRun(uint16_t* mem) {
  uint16_t a = 0;
  bool c = false;
  for (int i = 0; i < kGroups; ++i) {
    a = mem[1000 + i];
    uint32_t s = static_cast<uint32_t>(a) + mem[3000 + i] + (c ? 1u : 0u);
    a = static_cast<uint16_t>(s);
    c = s > 0xFFFF;
    mem[5000 + i] = a;
    const int b = i % 32;
    c = (mem[7000 + i + (b >> 4)] >> (b & 15)) & 1u;
    const uint16_t m = static_cast<uint16_t>(1u << (i % 16));
    mem[9000 + i] = c ? (mem[9000 + i] | m) : (mem[9000 + i] & ~m);
  }
  benchmark::DoNotOptimize(a);
}

void BM_PcProgramRun(benchmark::State& state) {
  TPcProgram p;
  if (p.Compile(ProgramText()) != kPcOk) {
    state.SkipWithError("the program does not compile");
    return;
  }
  std::vector<uint16_t> mem = Memory();
  uint64_t steps = 0;
  for (auto _ : state) {
    steps = p.Run(mem.data(), kMaxWord).Steps;
    benchmark::DoNotOptimize(mem.data());
  }
  state.counters["instructions"] = static_cast<double>(steps);
}
BENCHMARK(BM_PcProgramRun)->Unit(benchmark::kMicrosecond);

void BM_DirectCpp(benchmark::State& state) {
  std::vector<uint16_t> mem = Memory();
  for (auto _ : state) {
    DirectRun(mem.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DirectCpp)->Unit(benchmark::kMicrosecond);

// Keeps the CPU time per iteration of each benchmark for the ratio (the
// median when the runs are repeated).
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Iteration || median) Times[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto pc = reporter.Times.find("BM_PcProgramRun");
  auto direct = reporter.Times.find("BM_DirectCpp");
  if (pc != reporter.Times.end() && direct != reporter.Times.end() && direct->second > 0)
    std::printf("ratio interpreter / direct C++: %.1f\n", pc->second / direct->second);
  benchmark::Shutdown();
  return 0;
}
