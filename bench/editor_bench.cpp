// The page editor's two interactive steps on a page of 5000 objects, each
// next to one full repaint of that page measured in the same run:
//   - one rubber-band step: the polyline under construction erased and drawn
//     again (what each new point costs);
//   - the selection hit test of a Ctrl + left click: the nearest handle
//     point over the whole page list.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>

#include "foundation/settings.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovlist.h"
#include "page/primitives.h"

namespace {

constexpr int kObjects = 5000;
constexpr int kWidth = 1024, kHeight = 768;

QImage& Canvas() {
  static QImage image(kWidth, kHeight, QImage::Format_RGB32);
  return image;
}

TKovList& Page() {
  static TKovList* list = [] {
    auto* l = new TKovList;
    for (int i = 0; i < kObjects; ++i) {
      const int x = (i * 37) % (kWidth - 40), y = 20 + (i * 53) % (kHeight - 40);
      if (i % 2) {
        auto* r = new TGraphRect;
        r->X = static_cast<int16_t>(x), r->Y = static_cast<int16_t>(y + 15);
        r->X2 = static_cast<int16_t>(x + 30), r->Y2 = static_cast<int16_t>(y);
        r->LineColour = static_cast<uint8_t>(1 + i % 14);
        r->LineWidth = 1;
        l->Add(r);
      } else {
        auto* c = new TGraphCircle;
        c->X = static_cast<int16_t>(x + 10), c->Y = static_cast<int16_t>(y + 10);
        c->RadiusX = c->RadiusY = 8;
        c->LineColour = static_cast<uint8_t>(1 + i % 14);
        c->LineWidth = 1;
        l->Add(c);
      }
    }
    return l;
  }();
  return *list;
}

void BM_FullRepaint(benchmark::State& state) {
  DrawContext.SetWindowTarget(&Canvas());
  TKovList& page = Page();
  for (auto _ : state) {
    DrawContext.Prepared = false;
    DrawContext.BeginDraw();
    page.DrawAll(kOwnColour, kOwnColour, true);
    benchmark::DoNotOptimize(Canvas().constBits());
  }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

void BM_RubberBandStep(benchmark::State& state) {
  DrawContext.SetWindowTarget(&Canvas());
  Page();
  TGraphPoly poly;
  poly.LineColour = 4;
  poly.LineWidth = 1;
  for (int i = 0; i <= 20; ++i) poly.Points.push_back(TKovPoint{100 + i * 30, 300 + (i % 2) * 40});
  poly.Count = 20;
  for (auto _ : state) {
    DrawContext.SetWindowOriginToScroll();
    poly.Draw(0, 0);
    poly.Draw(kOwnColour, kOwnColour);
    DrawContext.EndDraw();
    benchmark::DoNotOptimize(Canvas().constBits());
  }
}
BENCHMARK(BM_RubberBandStep)->Unit(benchmark::kMicrosecond);

void BM_SelectionHitTest(benchmark::State& state) {
  TKovList& page = Page();
  int i = 0;
  for (auto _ : state) {
    int32_t x = 0, y = 0, best = 0;
    page.NearestPoint(x, y, best, (i * 97) % kWidth, (i * 61) % kHeight, true);
    ++i;
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_SelectionHitTest)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  char name[] = "editor_bench";
  char* qtArgv[] = {name, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  ResetColourAndFontTables();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DrawContext.SetWindowTarget(nullptr);
  return 0;
}
