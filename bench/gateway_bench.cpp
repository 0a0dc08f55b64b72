// Reads of 120 holding registers a request from the gateway's Modbus server,
// next to libmodbus's own server loop answering from a plain array, with the
// same libmodbus client over loopback, measured in the same run.
//
//   ReferenceServer  a thread runs modbus_receive/modbus_reply on a
//                    modbus_mapping_t of 18432 registers
//   GatewayServer    TModbusGateway over a word memory section of 18432
//                    words (the way a display's section is attached)
//
// The program prints the median over alternating rounds of
// ratio = GatewayServer reads per second / ReferenceServer ones.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "gateway/gatewaysettings.h"
#include "gateway/gatewaywords.h"
#include "gateway/modbusgateway.h"
#include "tests/support/support.h"

namespace {

constexpr int kRegisters = 120;
constexpr int kFirst = 1024;
constexpr int32_t kWords = 18432;

void ReadLoop(benchmark::State& state, uint16_t port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(ctx, 1);
  if (modbus_connect(ctx) != 0) {
    state.SkipWithError("cannot connect");
    modbus_free(ctx);
    return;
  }
  uint16_t regs[kRegisters];
  for (auto _ : state)
    if (modbus_read_registers(ctx, kFirst, kRegisters, regs) != kRegisters) {
      state.SkipWithError("read failed");
      break;
    }
  modbus_close(ctx);
  modbus_free(ctx);
  state.counters["reads_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void ReferenceServer(benchmark::State& state) {
  uint16_t port = 0;
  const int listenFd = kovtest::ListenLoopback(port, 1);
  std::thread server([listenFd] {
    const int fd = accept(listenFd, nullptr, nullptr);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, kWords, 0);
    modbus_set_socket(ctx, fd);
    std::vector<uint8_t> q(MODBUS_TCP_MAX_ADU_LENGTH);
    for (;;) {
      const int len = modbus_receive(ctx, q.data());
      if (len < 0) break;
      if (len > 0) modbus_reply(ctx, q.data(), len, map);
    }
    modbus_mapping_free(map);
    modbus_free(ctx);
    close(fd);
  });
  ReadLoop(state, port);
  server.join();
  close(listenFd);
}

void GatewayServer(benchmark::State& state) {
  TGatewaySettings settings;
  TGatewayWords words(true, {});
  if (!words.Check()) {
    state.SkipWithError("no word memory");
    return;
  }
  TModbusGateway gateway(words, settings);
  std::string error;
  if (!gateway.Start(0, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  ReadLoop(state, gateway.Port());
}

}  // namespace

// Runs reference and gateway in alternating rounds, so that a change of the
// machine's load meets both alike, and prints the median of the ratios.
int main(int argc, char** argv) {
  // The display's section, made here as the display makes it.
  ShmName = "KovGatewayBench-" + std::to_string(getpid());
  MaxWord = kWords - 1;
  const int fd = shm_open(ShmObjectName(ShmName).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || ftruncate(fd, kWords * 2) != 0) return 1;
  close(fd);
  benchmark::Initialize(&argc, argv);
  constexpr int kRounds = 5;
  struct Reporter : benchmark::ConsoleReporter {
    std::vector<double> Reference, Gateway;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        const double secs = r.real_accumulated_time;
        const double rate = secs > 0 ? double(r.iterations) / secs : 0;
        if (r.benchmark_name().rfind("ReferenceServer", 0) == 0) Reference.push_back(rate);
        if (r.benchmark_name().rfind("GatewayServer", 0) == 0) Gateway.push_back(rate);
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  for (int round = 0; round < kRounds; ++round) {
    benchmark::RegisterBenchmark("ReferenceServer", ReferenceServer)->UseRealTime()->MinTime(1.0);
    benchmark::RegisterBenchmark("GatewayServer", GatewayServer)->UseRealTime()->MinTime(1.0);
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<double> ratios;
  for (size_t i = 0; i < reporter.Reference.size() && i < reporter.Gateway.size(); ++i)
    if (reporter.Reference[i] > 0) ratios.push_back(reporter.Gateway[i] / reporter.Reference[i]);
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio GatewayServer / ReferenceServer: median %.2f of %zu rounds (%.2f .. %.2f)\n",
                ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back());
  }
  benchmark::Shutdown();
  shm_unlink(ShmObjectName(ShmName).c_str());
  return 0;
}
