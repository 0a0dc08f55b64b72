// One refresh of a symbol layer of 2000 symbols (NUM, TXT, BAR, SYM, CURV,
// SET), with nothing changed and with every value changed, next to the
// refresh tick interval of 250 ms measured in the same run. The idle pass
// reports how many symbols it drew (it must be 0).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovstream.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/symbols.h"

namespace {

constexpr int kSymbols = 2000;
constexpr int kTickMs = 250;

struct Rec {
  TKovStream S;
  void U8(int v) { S.WriteU8(static_cast<uint8_t>(v)); }
  void U16(int v) { S.WriteU16(static_cast<uint16_t>(v)); }
  void SymPart(int word, int paramLow, int paramHigh, int runWord, int runMask) {
    U16(word);
    U8(paramLow);
    U8(paramHigh);
    U16(runWord);
    U16(runMask);
    U16(runWord + 1);  // alarm word
    U16(1);
    U8(1), U8(12), U8(1), U8(6);
  }
  void Common(int x, int y, int line, int fill, int raster = 1, int step = 0) {
    U16(x), U16(y), U8(line), U8(fill), U8(raster), U8(step);
  }
};

// The page: 2000 symbols on a 1600 x 1000 grid of 40 x 25 cells, each
// reading its own words from word 1000 on.
std::vector<uint8_t> BuildPage() {
  Rec r;
  r.U16(50), r.U16(kSymbols), r.U16(CapacityHint(kSymbols)), r.U16(20);
  for (int i = 0; i < kSymbols; ++i) {
    const int x = (i % 40) * 40 + 2, y = (i / 40) * 20 + 18;
    const int word = 1000 + i * 4;
    switch (i % 10) {
      case 0: case 1: case 2: case 3:  // NUM
        r.U16(kindSymNum);
        r.SymPart(word, 3 * 16, 2, word + 2, 1);
        r.Common(x, y, 1, 15);
        r.U8(0), r.U8(2), r.U8(0);
        break;
      case 4: case 5:  // TXT
        r.U16(kindSymTxt);
        r.SymPart(word, 4, 0, word + 2, 0);  // colour-word mode
        r.Common(x, y, 1, 15);
        r.U8(0), r.U8(2), r.U8(0);
        break;
      case 6:  // BAR
        r.U16(kindSymBar);
        r.SymPart(word, 100, 0, word + 2, 1);
        r.Common(x + 10, y, 1, 10);
        r.U16(x), r.U16(y - 16), r.U16(x + 20), r.U16(y);
        break;
      case 7: case 8:  // SYM with one rectangle
        r.U16(kindSymSym);
        r.SymPart(0, 1, 0, word + 2, 1);
        r.U16(kindRect);
        r.Common(x, y, 1, 10);
        r.U8(0), r.U8(1), r.U16(x + 30), r.U16(y - 15);
        break;
      default:
        if (i % 20 == 9) {  // CURV of 4 points
          r.U16(kindSymCurve);
          r.SymPart(word, 100, 0, word + 2, 1);
          r.Common(x, y, 4, 255, 0, 1);
          r.U16(y - 16), r.U16(y), r.U16(10), r.U16(0), r.U16(4), r.U16(0);
        } else {  // SET
          r.U16(kindSymSet);
          r.U16(word), r.U16(1), r.U16(x), r.U16(y - 15), r.U16(x + 30), r.U16(y);
        }
    }
  }
  return r.S.Data();
}

class TBenchPage {
 public:
  TBenchPage() : Image(1600, 1000, QImage::Format_RGB32) {
    ShmName = "kovsymbench" + std::to_string(::getpid());
    MaxWord = 32767;
    CreateWordMemory();
    std::memset(WordMem, 0, (MaxWord + 1) * 2);
    ResetColourAndFontTables();
    RegisterSymbolClasses();
    Image.fill(PageColours[0]);
    DrawContext.SetWindowTarget(&Image);
    LoadObjectBytes(true, BuildPage(), SymList);
    SetValues(1);
    DrawSymbolLayer(SymList);
  }
  ~TBenchPage() {
    DrawContext.ReleaseTarget();
    ResetPageLists();
    FreeWordMemory();
  }
  // Every symbol's value and state word to a value of this round.
  void SetValues(int round) {
    for (int i = 0; i < kSymbols; ++i) {
      const int word = 1000 + i * 4;
      SetWord(word, static_cast<uint16_t>((round * 7 + i) % 100));
      SetWord(word + 1, static_cast<uint16_t>(('A' + round % 26) | ('0' + i % 10) << 8));
      SetWord(word + 2, static_cast<uint16_t>(round & 1 ? 0x0B : 0x0E));
    }
  }
  QImage Image;
};

std::unique_ptr<TBenchPage> ThePage;

TBenchPage& Page() {
  if (!ThePage) ThePage = std::make_unique<TBenchPage>();
  return *ThePage;
}

// The baseline: the refresh timer's interval as this machine keeps it.
void BM_TickInterval(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
}
BENCHMARK(BM_TickInterval)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

void BM_RefreshNothingChanged(benchmark::State& state) {
  TBenchPage& page = Page();
  RefreshSymbols();
  const uint64_t before = SymbolDrawCount;
  for (auto _ : state) RefreshSymbols();
  state.counters["draws"] = static_cast<double>(SymbolDrawCount - before);
  benchmark::DoNotOptimize(page.Image.bits());
}
BENCHMARK(BM_RefreshNothingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshEverythingChanged(benchmark::State& state) {
  TBenchPage& page = Page();
  int round = 2;
  const uint64_t before = SymbolDrawCount;
  for (auto _ : state) {
    page.SetValues(round++);
    RefreshSymbols();
  }
  state.counters["draws_per_pass"] =
      static_cast<double>(SymbolDrawCount - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RefreshEverythingChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ThePage.reset();
  return 0;
}
