// The demo's serial link as ./run starts it: the display (offscreen) on the
// demo plant, kovtool plc-sim --animate on the other end of a socat
// pseudo-terminal pair, once paced with --line-rate 115200 and once without
// pacing (the baseline). Reports the link's exchanges per second and the
// display's CPU time per second of wall time over the same window; the
// ratios paced / unpaced are printed after the runs.
//
// plc-sim counts the exchanges: it prints its count on SIGUSR2 (--stats) at
// both ends of the window.
//
// Needs socat, the built kovview and kovtool (KOV_BIN_DIR, else ../bin/
// beside this program's folder) and the demo plant (KOV_SOURCE_DIR, else
// the source folder this program was built from).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

namespace {

constexpr int kSettleMs = 3000;   // the display starts and opens its first page
constexpr int kWindowMs = 6000;   // the measured window
constexpr const char* kLineRate = "115200";

std::string SourceDir() {
  const char* env = std::getenv("KOV_SOURCE_DIR");
  return env && *env ? env : KOV_SOURCE_DIR_DEFAULT;
}

// User plus system CPU seconds of a process so far, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream rest(text.substr(paren + 2));
  std::string field;
  // Fields after the name: state is 3rd; utime and stime are 14th and 15th.
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The demo plant in a folder of its own: its own word memory, the port of
// this run's pseudo-terminal pair.
bool CopyDemo(const kovtest::TTempDir& dir, const std::string& port) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(SourceDir() + "/demo", ec))
    if (e.is_regular_file()) std::filesystem::copy_file(e.path(), dir.Path() + e.path().filename().string(), ec);
  std::ifstream in(dir.Path() + "KOV.INI");
  if (!in) return false;
  std::string out, line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("ComPort=", 0) == 0) line = "ComPort=" + port;
    if (line.rfind("ShmName=", 0) == 0) line = "ShmName=" + kovtest::UniqueName("DemoBench");
    out += line + "\r\n";
  }
  std::ofstream(dir.Path() + "KOV.INI", std::ios::binary) << out;
  return true;
}

// plc-sim's count of requests and its age, asked by SIGUSR2.
bool AskStats(kovtest::TChild& sim, unsigned long long& requests, double& seconds) {
  if (::kill(sim.Pid, SIGUSR2) != 0) return false;
  std::string line;
  return sim.WaitForLine("requests", 10000, &line) &&
         std::sscanf(line.c_str(), "requests %llu seconds %lf", &requests, &seconds) == 2;
}

void RunDemoLink(benchmark::State& state, bool paced) {
  for (auto _ : state) {
    kovtest::TTempDir dir;
    kovtest::TPtyPair pty(dir);
    if (!pty.Ready || !CopyDemo(dir, pty.B)) {
      state.SkipWithError("no pseudo-terminal pair (socat) or no demo plant");
      return;
    }
    std::vector<std::string> simArgs = {kovtest::BuiltProgram("kovtool"), "plc-sim", "--serial", pty.A,
                                        "--animate", "--stats"};
    if (paced) simArgs.insert(simArgs.end(), {"--line-rate", kLineRate});
    kovtest::TChild sim, display;
    if (!sim.Spawn(simArgs, true) || !sim.WaitForLine("ready", 30000)) {
      state.SkipWithError("plc-sim did not start");
      return;
    }
    // The display runs in the plant's folder, as ./run starts it.
    if (!display.Spawn({"/usr/bin/env", "-C", dir.Path(), "QT_QPA_PLATFORM=offscreen",
                        kovtest::BuiltProgram("kovview"), dir.Path() + "KOV"},
                       true)) {
      state.SkipWithError("kovview did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    unsigned long long requests0 = 0, requests1 = 0;
    double seconds0 = 0, seconds1 = 0;
    const double cpuBefore = CpuSeconds(display.Pid);
    const auto t0 = std::chrono::steady_clock::now();
    const bool first = AskStats(sim, requests0, seconds0);
    std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
    const double cpu = CpuSeconds(display.Pid) - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool second = AskStats(sim, requests1, seconds1);
    display.Stop(30000);
    sim.Stop(30000);
    if (!first || !second || seconds1 <= seconds0) {
      state.SkipWithError("plc-sim gave no statistics");
      return;
    }
    state.counters["exchanges_per_s"] = static_cast<double>(requests1 - requests0) / (seconds1 - seconds0);
    state.counters["display_cpu_ms_per_s"] = 1000.0 * cpu / wall;
  }
}

void BM_DemoLinkUnpaced(benchmark::State& state) {
  RunDemoLink(state, false);
}
void BM_DemoLinkPaced115200(benchmark::State& state) {
  RunDemoLink(state, true);
}
BENCHMARK(BM_DemoLinkUnpaced)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DemoLinkPaced115200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Prints paced / unpaced after the runs.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      for (const auto& [name, counter] : r.counters) Values[r.benchmark_name().rfind("Paced") != std::string::npos][name] = counter.value;
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* name : {"exchanges_per_s", "display_cpu_ms_per_s"}) {
      const double unpaced = Values[false][name], paced = Values[true][name];
      if (unpaced > 0)
        std::printf("ratio paced/unpaced %s: %.3f (%.1f / %.1f)\n", name, paced / unpaced, paced, unpaced);
    }
  }

 private:
  std::map<std::string, double> Values[2];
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
