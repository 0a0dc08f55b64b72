// The refresh tick of the operator display on a page of 400 NUM symbols,
// next to a full repaint of the same page measured in the same run (what a
// tick would cost if it redrew everything): an idle tick, a tick in which one
// value changed, and a tick in which every value changed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/pagetext.h"
#include "runtime/kovform.h"

namespace {

constexpr int kSymbols = 400;
constexpr int kFirstWord = 3000;

struct TBenchPlant {
  std::string Dir;
  std::unique_ptr<TKovForm1> Form;

  TBenchPlant() {
    char pattern[] = "/tmp/kovbench_XXXXXX";
    Dir = std::string(::mkdtemp(pattern)) + "/";
    std::string text;
    for (int i = 0; i < kSymbols; ++i) {
      const int x = 20 + (i % 20) * 60, y = 40 + (i / 20) * 40;
      text +=
          "161 TSymNum Word=" + std::to_string(kFirstWord + i) +
          " ParamLow=48 ParamHigh=0 RunWord=0 RunMask=65535 AlarmWord=65535 AlarmMask=0 AlarmLineColour=1 "
          "AlarmFillColour=12 StopLineColour=1 StopFillColour=0 X=" +
          std::to_string(x) + " Y=" + std::to_string(y) +
          " LineColour=1 FillColour=15 Raster=1 Step=0 Font=0 Size=3 Rotated=0\n";
    }
    std::vector<uint8_t> bytes;
    std::string error;
    BuildPageText(text, bytes, error);
    std::ofstream(Dir + "SIVU1.SMB", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<char> rekis((18431 + 1) * 2, 0);
    rekis[2056 * 2] = 1;
    std::ofstream(Dir + "REKIS.BIN", std::ios::binary)
        .write(rekis.data(), static_cast<std::streamsize>(rekis.size()));
    std::ofstream(Dir + "KOV.INI") << "[FILES]\r\nOletDir=" << Dir << "\r\n[MISC]\r\nShmName=KovBench"
                                   << ::getpid()
                                   << "\r\n[SCREEN]\r\nWidth=1280\r\nHeight=800\r\nLastBl=6\r\n";
    ResetSettings();
    ResetColourAndFontTables();
    TLoadSettingsOptions options;
    options.ReadColoursAndFonts = [](bool mainFile, const std::string& iniPath, bool) {
      ReadColoursAndFonts(mainFile, iniPath);
    };
    LoadSettings("", Dir + "KOV", options);
    Form = std::make_unique<TKovForm1>();
    Form->resize(1300, 900);
    Form->Kov1Create();
    Form->show();
    QApplication::processEvents();
    Form->RefreshTimer().stop();
  }
  ~TBenchPlant() {
    Form->Kov1Destroy();
    Form.reset();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
};

TBenchPlant* Plant = nullptr;

// Baseline: the whole page drawn again.
void BM_FullRepaint(benchmark::State& state) {
  for (auto _ : state) Plant->Form->RepaintPage();
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

// One tick; the symbols refresh on every fourth, so four ticks make one
// second of the display.
void TickSecond() {
  for (int i = 0; i < 4; ++i) Plant->Form->Timer1Timer();
}

void BM_TickSecondIdle(benchmark::State& state) {
  for (auto _ : state) TickSecond();
}
BENCHMARK(BM_TickSecondIdle)->Unit(benchmark::kMicrosecond);

void BM_TickSecondOneChange(benchmark::State& state) {
  uint16_t v = 0;
  for (auto _ : state) {
    SetWord(kFirstWord, ++v % 1000);
    TickSecond();
  }
}
BENCHMARK(BM_TickSecondOneChange)->Unit(benchmark::kMicrosecond);

void BM_TickSecondAllChange(benchmark::State& state) {
  uint16_t v = 0;
  for (auto _ : state) {
    ++v;
    for (int i = 0; i < kSymbols; ++i) SetWord(kFirstWord + i, static_cast<uint16_t>((v + i) % 1000));
    TickSecond();
  }
}
BENCHMARK(BM_TickSecondAllChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    TBenchPlant plant;
    Plant = &plant;
    benchmark::RunSpecifiedBenchmarks();
    Plant = nullptr;
  }
  FreeWordMemory();
  benchmark::Shutdown();
  return 0;
}
