// Reading a settings file of 100 000 sections (a plant's device list in
// Popup.ini can be long) and looking keys up in it, next to reading the same
// file's bytes in the same run. Lookups by section and key are constant-time,
// so reading stays linear in the file's size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/inifile.h"

namespace {

constexpr int kSections = 100000;

const std::string& BigIni() {
  static const std::string path = [] {
    char dir[] = "/tmp/kovinibench_XXXXXX";
    std::string p = std::string(::mkdtemp(dir)) + "/Popup.ini";
    std::string text;
    for (int i = 0; i < kSections; ++i)
      text += "[" + std::to_string(i / 16) + "." + std::to_string(i % 16) + "]\r\nName=Laite " + std::to_string(i) +
              "\r\nMemo=M" + std::to_string(i) + ".TXT\r\n";
    ReplaceFile(p, text);
    return p;
  }();
  return path;
}

void FileBytes(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    ReadFileBytes(BigIni(), bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(FileBytes)->Unit(benchmark::kMillisecond);

void ReadAndLookUp(benchmark::State& state) {
  for (auto _ : state) {
    TIniFile ini(BigIni());
    size_t found = 0;
    for (int i = 0; i < kSections; i += 97)
      found += ini.ReadString(std::to_string(i / 16) + "." + std::to_string(i % 16), "name", "").size();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(ReadAndLookUp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string dir = BigIni().substr(0, BigIni().rfind('/'));
  std::remove(BigIni().c_str());
  ::rmdir(dir.c_str());
  return 0;
}
