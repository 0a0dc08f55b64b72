// The editor's whole-page commands on a symbol page of 5000 NUM, TXT and BAR
// symbols, each next to reading that page from its file bytes, measured in
// the same run:
//   - ReadPage: the page file's bytes to a symbol list (the baseline);
//   - ShiftWords: one "Wordien muutos" rule over the list (with its
//     unchanged copy);
//   - UpdateList: every symbol's poll entries collected and merged into the
//     update list, as "Sivun Upd" does after reading the file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/bulkchange.h"
#include "editor/updgen.h"
#include "page/editorstate.h"
#include "page/pagefile.h"
#include "page/pagetext.h"
#include "page/symbols.h"

namespace {

// Generates one synthetic page as text, converts it to page-file bytes and times three operations
// on it. PageBytes keeps those bytes for the whole run, and ReadList turns them into a fresh list
// for whichever benchmark asks. ReadPage times that load itself, while ShiftWords and UpdateList
// load once before their loops. The reporter in main captures the three times so that the last two
// can be printed as ratios to the first.
constexpr int kSymbols = 5000;

const std::vector<uint8_t>& PageBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::string text = "page\n";
    for (int i = 0; i < kSymbols; ++i) {
      // Words run from 100 to 3099 and repeat after 3000 symbols: symbols 0 and 3000 both get word
      // 100, so the page holds duplicate words.
      const int word = 100 + (i * 7) % 3000;
      const int x = (i * 37) % 1000, y = 20 + (i * 53) % 700;
      const std::string at = " X=" + std::to_string(x) + " Y=" + std::to_string(y);
      // The kinds alternate by index, giving 1667 NUM, 1667 TXT and 1666 BAR symbols.
      switch (i % 3) {
        case 0:
          text += "161 TSymNum Word=" + std::to_string(word) +
                  " ParamLow=0x30 ParamHigh=0x02 RunMask=0xFFFF AlarmWord=0xFFFF" + at +
                  " LineColour=1 FillColour=15 Font=2 Size=7\n";
          break;
        case 1:
          text += "162 TSymTxt Word=" + std::to_string(word) +
                  " ParamLow=12 ParamHigh=0x80 RunMask=0xFFFF AlarmWord=0xFFFF" + at +
                  " LineColour=1 FillColour=14 Font=2 Size=7\n";
          break;
        default:
          text += "163 TSymBar Word=" + std::to_string(word) +
                  " ParamLow=100 ParamHigh=0 RunMask=0xFFFF AlarmWord=0xFFFF" + at +
                  " LineColour=1 FillColour=9 Raster=1 Left=" + std::to_string(x) + " Top=" + std::to_string(y) +
                  " Right=" + std::to_string(x + 20) + " Bottom=" + std::to_string(y + 60) + "\n";
      }
    }
    std::vector<uint8_t> out;
    std::string error;
    BuildPageText(text, out, error);
    return out;
  }();
  return bytes;
}

// The caller owns the list. The pointer starts null, so a load that sets nothing gives an empty
// result.
std::unique_ptr<TKovList> ReadList() {
  TKovList* list = nullptr;
  LoadObjectBytes(true, PageBytes(), list);
  return std::unique_ptr<TKovList>(list);
}

void ReadPage(benchmark::State& state) {
  // The temporary list is destroyed within each pass, so the baseline includes freeing the objects
  // as well as building them.
  for (auto _ : state) benchmark::DoNotOptimize(ReadList());
}

void ShiftWords(benchmark::State& state) {
  std::unique_ptr<TKovList> list = ReadList();
  // 100 and 1599 bound the lower half of the word numbers PageBytes hands out.
  const std::vector<TWordRule> rules{{100, 1599, 1}};
  for (auto _ : state) benchmark::DoNotOptimize(ShiftWordsOfList(*list, rules, TBoxLimit{}));
}

void UpdateList(benchmark::State& state) {
  std::unique_ptr<TKovList> list = ReadList();
  for (auto _ : state) {
    // A new vector each pass, because its contents are moved away below; its growth is therefore
    // part of the measured time.
    std::vector<uint32_t> entries;
    for (TGraphObject* o : *list)
      if (auto* s = dynamic_cast<TGraphSym*>(o)) s->CollectWords(entries);
    benchmark::DoNotOptimize(BuildUpdateList(std::move(entries), 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterSymbolClasses();
  EditorState.EditorOpen = true;
  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    double Read = 0, Shift = 0, Upd = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        const double t = r.GetAdjustedRealTime();
        // A prefix match, since the library may append suffixes to the registered name.
        if (r.benchmark_name().rfind("ReadPage", 0) == 0) Read = t;
        if (r.benchmark_name().rfind("ShiftWords", 0) == 0) Shift = t;
        if (r.benchmark_name().rfind("UpdateList", 0) == 0) Upd = t;
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  // All three share one unit, so the captured times divide directly.
  benchmark::RegisterBenchmark("ReadPage", ReadPage)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ShiftWords", ShiftWords)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("UpdateList", UpdateList)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Read stays 0 when a filter leaves ReadPage out, and then no ratio is printed. With 200 for
  // reading and 50 for shifting, the line shows 0.25.
  if (reporter.Read > 0)
    std::printf("ratio to reading the page: ShiftWords %.2f, UpdateList %.2f\n", reporter.Shift / reporter.Read,
                reporter.Upd / reporter.Read);
  benchmark::Shutdown();
  return 0;
}
