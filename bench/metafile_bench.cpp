// A page background drawn from a metafile against the same picture drawn
// from a bitmap of the same size, in one run: the LibreOffice process
// diagram (tests/page/fixtures/lo-process.wmf, 3000 records with its
// gradients) as SIVU1.WMF, and its rendering saved as SIVU2.BMP; each drawn
// by the page's image list into a 400 x 300 page, as every full repaint does
// (images are read and decoded again at every draw).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/images.h"
#include "page/metafile.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;

std::string& PageDir() {
  static std::string dir;
  return dir;
}

void DrawBackground(benchmark::State& state, int page) {
  QImage canvas(kWidth, kHeight, QImage::Format_RGB32);
  canvas.fill(0xFFC0C0C0u);
  TDrawContext dc;
  dc.SetTarget(&canvas);
  TKovImageList images(PageDir() + "SIVU" + std::to_string(page) + ".INI", PageDir(), page);
  if (images.Count() != 1) {
    state.SkipWithError("no background image");
    return;
  }
  for (auto _ : state) {
    images.Draw(dc);
    benchmark::ClobberMemory();
  }
  dc.ReleaseTarget();
}

void BM_BaselineBmpBackground(benchmark::State& state) { DrawBackground(state, 2); }
void BM_WmfBackground(benchmark::State& state) { DrawBackground(state, 1); }
BENCHMARK(BM_BaselineBmpBackground)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WmfBackground)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  char name[] = "metafile_bench";
  char* qtArgv[] = {name, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  ResetColourAndFontTables();
  Vakiot.ScreenWidth = kWidth;
  Vakiot.ScreenHeight = kHeight;
  QTemporaryDir dir;
  PageDir() = dir.path().toStdString() + "/";
  std::ifstream in(std::string(KOV_FIXTURES_DIR) + "/lo-process.wmf", std::ios::binary);
  const std::vector<uint8_t> wmf((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(PageDir() + "SIVU1.WMF", std::ios::binary)
      .write(reinterpret_cast<const char*>(wmf.data()), static_cast<std::streamsize>(wmf.size()));
  RenderMetafile(wmf.data(), wmf.size(), kWidth, kHeight).save(QString::fromStdString(PageDir() + "SIVU2.BMP"), "BMP");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
