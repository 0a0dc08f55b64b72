// Exporting the demo plant's overview (page 1 with its status layer) as a
// colour BMP and as a colour JPEG, next to one full repaint of the same page
// measured in the same run. The export draws the page once more into its
// own bitmap, encodes it and writes the file beside its final name; the
// ratios say what the encoding and writing add. See README.md, section
// "reports", "Speed of the image export".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/export.h"
#include "page/render.h"

namespace {

std::string OutDir() {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("kov_export_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d.string() + "/";
  }();
  return dir;
}

void Repaint(benchmark::State& state) {
  for (auto _ : state) {
    const TRenderResult r = RenderPage(TRenderRequest{1, 100});
    benchmark::DoNotOptimize(r.Image.constBits());
  }
}
BENCHMARK(Repaint)->Unit(benchmark::kMillisecond);

void Export(benchmark::State& state, int filter, const char* name) {
  TExportRequest request;
  request.Page = 1;
  request.Zoom = 100;
  request.Filter = filter;
  request.FileName = OutDir() + name;
  for (auto _ : state) {
    const TExportResult r = ExportPageImage(request);
    if (!r.Ok) state.SkipWithError("export failed");
  }
}
void ExportBmp(benchmark::State& state) {
  Export(state, kFilterColourBmp, "kuva.bmp");
}
void ExportJpeg(benchmark::State& state) {
  Export(state, kFilterColourJpeg, "kuva.jpg");
}
BENCHMARK(ExportBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportJpeg)->Unit(benchmark::kMillisecond);

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) Times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;  // all in milliseconds
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  // The demo plant from the source tree, in its folder as the display runs.
  const std::string demo = std::string(KOV_SOURCE_DIR) + "/demo/";
  if (::chdir(demo.c_str()) != 0) {
    std::fprintf(stderr, "export_bench: no demo plant at %s\n", demo.c_str());
    return 1;
  }
  ResetColourAndFontTables();
  TLoadSettingsOptions options;
  options.CreateMemory = false;
  options.ReadColoursAndFonts = [](bool mainFile, const std::string& iniPath, bool) {
    ReadColoursAndFonts(mainFile, iniPath);
  };
  LoadSettings(RunningProgramFile(), demo + "KOV", options);
  std::vector<uint16_t> words(static_cast<size_t>(MaxWord) + 1, 0);
  WordMem = words.data();
  LoadRegisters();

  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* subject) {
    const auto s = reporter.Times.find(subject), f = reporter.Times.find("Repaint");
    if (s != reporter.Times.end() && f != reporter.Times.end() && f->second > 0)
      std::printf("%-10s / Repaint = %6.2f\n", subject, s->second / f->second);
  };
  std::printf("\nRatios (demo overview, %dx%d page):\n", static_cast<int>(Vakiot.ScreenWidth + 2),
              static_cast<int>(Vakiot.ScreenHeight + 20));
  ratio("ExportBmp");
  ratio("ExportJpeg");
  WordMem = nullptr;
  std::filesystem::remove_all(OutDir());
  benchmark::Shutdown();
  return 0;
}
