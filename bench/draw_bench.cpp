// The drawing context next to plain QPainter work measured in the same run:
//   - a bar's flood fill (the bar grows on refresh ticks) against QPainter
//     filling the same pixels;
//   - 500 rectangles of one style through the one-entry caches against the
//     same rectangles with the caches emptied before each (a new pen and
//     brush every time);
//   - 200 texts of one font through the font cache against a new font for
//     each text.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>

#include "foundation/settings.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/graphobject.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr TKovRect kBar{300, 40, 340, 440};  // frame; its inside is 39 x 399 pixels

QImage& Canvas() {
  static QImage image(kWidth, kHeight, QImage::Format_RGB32);
  return image;
}

void DrawBarFrame(TDrawContext& dc) {
  dc.SetSolidPen(1, qRgb(0, 0, 0));
  dc.SetBrush(0, 0);
  dc.Rectangle(kBar.Left, kBar.Top, kBar.Right + 1, kBar.Bottom + 1);
}

void BM_BaselineQPainterFill(benchmark::State& state) {
  QImage& img = Canvas();
  img.fill(0xFFFFFFFFu);
  for (auto _ : state) {
    QPainter p(&img);
    p.fillRect(QRect(kBar.Left + 1, kBar.Top + 1, 39, 399), QColor(0, 0, 255));
    p.end();
    benchmark::DoNotOptimize(img.constBits());
  }
}
BENCHMARK(BM_BaselineQPainterFill)->Unit(benchmark::kMicrosecond);

void BM_FloodFillBar(benchmark::State& state) {
  QImage& img = Canvas();
  img.fill(0xFFFFFFFFu);
  TDrawContext dc;
  dc.SetTarget(&img);
  DrawBarFrame(dc);
  bool blue = false;
  for (auto _ : state) {
    blue = !blue;  // alternate so that every pass paints every pixel
    dc.SetBrush(1, blue ? qRgb(0, 0, 255) : qRgb(0, 255, 0));
    dc.FloodFillIn(kBar, 320, 439, qRgb(0, 0, 0));
    benchmark::DoNotOptimize(img.constBits());
  }
  dc.ReleaseTarget();
}
BENCHMARK(BM_FloodFillBar)->Unit(benchmark::kMicrosecond);

void DrawRectangles(benchmark::State& state, bool emptyCaches) {
  QImage& img = Canvas();
  img.fill(0xFFFFFFFFu);
  TDrawContext dc;
  dc.SetTarget(&img);
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      if (emptyCaches) dc.EndDraw();
      dc.SetPen(nullptr, 0x0100, 1, 1);
      dc.SetBrush(5, qRgb(255, 0, 0));
      dc.SetBkColor(qRgb(255, 0, 0));
      const int x = (i * 37) % 600, y = (i * 53) % 440;
      dc.Rectangle(x, y, x + 30, y + 20);
    }
    dc.EndDraw();
  }
  dc.ReleaseTarget();
}

void BM_RectanglesCached(benchmark::State& state) { DrawRectangles(state, false); }
void BM_RectanglesNewObjects(benchmark::State& state) { DrawRectangles(state, true); }
BENCHMARK(BM_RectanglesCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectanglesNewObjects)->Unit(benchmark::kMicrosecond);

void DrawTexts(benchmark::State& state, bool emptyCaches) {
  QImage& img = Canvas();
  img.fill(0xFFFFFFFFu);
  TDrawContext dc;
  dc.SetTarget(&img);
  dc.SetBkMode(false);
  const std::string text = "Pumppu 12";
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      if (emptyCaches) dc.EndDraw();
      dc.SetTextFont(kTaLeft, qRgb(0, 0, 0), 3, 2, 0);
      dc.TextOut((i * 41) % 560, 20 + (i * 29) % 450, text);
    }
    dc.EndDraw();
  }
  dc.ReleaseTarget();
}

void BM_TextsCachedFont(benchmark::State& state) { DrawTexts(state, false); }
void BM_TextsNewFont(benchmark::State& state) { DrawTexts(state, true); }
BENCHMARK(BM_TextsCachedFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextsNewFont)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  char name[] = "draw_bench";
  char* qtArgv[] = {name, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  ResetColourAndFontTables();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
