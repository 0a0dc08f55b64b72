// Loading, writing and fully drawing a page of 5000 mixed objects, each next
// to a floor measured in the same run: reading (and writing) the file's bytes
// for the file operations; for the drawing, the same objects drawn by plain
// QPainter calls (and, as before, one fill of the page image). The
// ratios are printed after the runs; see README.md, section "perf-page".
#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "foundation/settings.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/kovstream.h"
#include "page/pagefile.h"
#include "page/primitives.h"

namespace {

constexpr int kObjects = 5000;
constexpr int kWidth = 1024, kHeight = 768;

// The static string is built on the first call, so main and every benchmark name the same file;
// the process id keeps two runs at the same time apart.
std::string PagePath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("kov_page_bench_" + std::to_string(getpid()) + ".grf"))
          .string();
  return path;
}

// A page of mixed objects in fixed pseudo-random places: rectangles and
// buttons, circles, polylines, texts, arcs, fills and small groups.
TKovList* MakePage() {
  // The seed is fixed and all random values come from this one engine, so adding, dropping or
  // moving a call of r changes every later object and with it the measured page.
  std::mt19937 rng(12345);
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto* list = new TKovList;
  for (int i = 0; i < kObjects; ++i) {
    TGraphObject* o = nullptr;
    // Both ends of r's range are included: x is 10..964 and y is 20..708. Polyline points may lie
    // 40 further out, so they can be negative.
    const int x = r(10, kWidth - 60), y = r(20, kHeight - 60);
    // 5000 objects over 8 cases give 625 each; rectangles take two cases, so there are 1250 of
    // them at the top level.
    switch (i % 8) {
      case 0:
      case 1: {
        auto* g = new TGraphRect;
        g->X2 = static_cast<int16_t>(x + r(5, 50));
        // The second corner lies 5 to 30 pixels above the first, as y grows downwards; DrawPlain
        // has to normalise the rectangle for this reason.
        g->Y2 = static_cast<int16_t>(y - r(5, 30));
        g->Button = i % 16 == 1;
        g->LineWidth = static_cast<uint8_t>(r(1, 3));
        g->Filled = i % 3 == 0;
        o = g;
        break;
      }
      case 2: {
        auto* g = new TGraphCircle;
        g->RadiusX = static_cast<int16_t>(r(3, 30));
        g->RadiusY = static_cast<int16_t>(r(3, 30));
        g->Filled = i % 5 == 0;
        o = g;
        break;
      }
      case 3: {
        auto* g = new TGraphPoly;
        // Count is the number of segments, not of points: a Count of 3 gives 4 entries in Points,
        // the first being the object's own position.
        g->Count = static_cast<int16_t>(r(1, 6));
        g->Points.push_back({x, y});
        for (int k = 0; k < g->Count; ++k) g->Points.push_back({x + r(-40, 40), y + r(-40, 40)});
        o = g;
        break;
      }
      case 4: {
        auto* g = new TGraphText;
        g->Font = static_cast<uint8_t>(r(0, 10));
        g->Size = static_cast<uint8_t>(r(1, 3));
        g->Text = "Pumppu " + std::to_string(i);
        o = g;
        break;
      }
      case 5: {
        auto* g = new TGraphArc;
        g->Radius = static_cast<uint16_t>(r(5, 40));
        g->StartAngle = static_cast<uint16_t>(r(0, 359));
        g->EndAngle = static_cast<uint16_t>(r(0, 359));
        g->ComputeOffsets();
        o = g;
        break;
      }
      case 6: {
        auto* g = new TGraphPaint;
        g->FillRect = {x - 10, y - 10, x + 10, y + 10};
        // PlainBrush gives no brush for an unfilled object, so without this the plain fill would
        // paint nothing.
        g->Filled = true;
        o = g;
        break;
      }
      default: {
        auto* g = new TGraphGroup;
        for (int k = 0; k < 3; ++k) {
          auto* m = new TGraphRect;
          // Members hold page coordinates, not offsets from the group, and DrawPlain draws them
          // without shifting. For x = 100 they start at 100, 105 and 110.
          m->X = static_cast<int16_t>(x + k * 5);
          m->Y = static_cast<int16_t>(y + k * 5);
          m->X2 = static_cast<int16_t>(x + k * 5 + 10);
          m->Y2 = static_cast<int16_t>(y + k * 5 - 10);
          m->LineColour = static_cast<uint8_t>(k + 1);
          g->Members->Add(m);
        }
        o = g;
        break;
      }
    }
    // The common fields are set here for whichever type the switch made; for a group they go to
    // the group itself, not to its members.
    o->X = static_cast<int16_t>(x);
    o->Y = static_cast<int16_t>(y);
    o->LineColour = static_cast<uint8_t>(r(1, 15));
    o->FillColour = static_cast<uint8_t>(r(1, 15));
    o->Raster = static_cast<uint8_t>(r(1, 11));
    // The random fill colour is drawn even when it is replaced here, so the number of random calls
    // does not depend on Filled.
    if (o->Kind != kindPaint && !o->Filled) o->FillColour = kNotFilled;
    list->Add(o);
  }
  return list;
}

void ReadBytesFloor(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    ReadFileBytes(PagePath(), bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(ReadBytesFloor);

// Deleting the list is inside the timed loop, so the figure covers building and destroying all
// objects as well as reading them.
void LoadPage(benchmark::State& state) {
  for (auto _ : state) {
    TKovList* list = nullptr;
    LoadObjectFile(true, PagePath(), list);
    benchmark::DoNotOptimize(list);
    delete list;
  }
}
BENCHMARK(LoadPage);

// The page's bytes are read before the timed loop, so only the writing counts; each pass writes
// the same output name, which is removed afterwards.
void WriteBytesFloor(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  ReadFileBytes(PagePath(), bytes);
  const std::string out = PagePath() + ".floor";
  for (auto _ : state) WriteFileBytes(out, bytes);
  std::remove(out.c_str());
}
BENCHMARK(WriteBytesFloor);

// Loading happens once outside the loop, so a pass measures only turning the objects in memory
// into a file.
void SavePage(benchmark::State& state) {
  TKovList* list = nullptr;
  LoadObjectFile(true, PagePath(), list);
  const std::string out = PagePath() + ".save";
  for (auto _ : state) SaveObjectFile(out, list);
  std::remove(out.c_str());
  delete list;
}
BENCHMARK(SavePage);

void FillImageFloor(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(BackgroundColour);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(FillImageFloor);

void DrawPage(benchmark::State& state) {
  TKovList* list = nullptr;
  LoadObjectFile(true, PagePath(), list);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  // DrawAll gets no painter or image as an argument; the image is handed over through the global
  // DrawContext, so this must come before the loop.
  DrawContext.SetTarget(&image);
  for (auto _ : state) {
    DrawContext.Prepared = false;
    DrawContext.BeginDraw();
    list->DrawAll(kOwnColour, kOwnColour, true);
    DrawContext.ReleaseTarget();  // flush the painter into the image
  }
  // DrawContext outlives the local image, so it is detached before the image is destroyed. The
  // cast gives the null pointer the image type.
  DrawContext.SetTarget(static_cast<QImage*>(nullptr));
  delete list;
}
BENCHMARK(DrawPage)->Unit(benchmark::kMillisecond);

// The same page drawn by plain QPainter calls, object for object: the same
// count, places, sizes, pen widths, colours and fill patterns, antialiasing
// off. QPainter has no flood fill: a fill object paints its fill rectangle,
// a lower bound of the flood fill's work. Buttons get their two bevel lines.
const QColor kColours[16] = {Qt::white,      Qt::black,    Qt::red,         Qt::green,
                             Qt::blue,       Qt::yellow,   Qt::cyan,        Qt::magenta,
                             Qt::gray,       Qt::darkRed,  Qt::darkGreen,   Qt::darkBlue,
                             Qt::darkYellow, Qt::darkCyan, Qt::darkMagenta, Qt::lightGray};
// The kNotFilled test comes before the modulo, which would otherwise turn that mark into an
// ordinary colour. Raster wraps over the eight styles: 11 gives index 3, the cross pattern.
QBrush PlainBrush(const TGraphObject& o) {
  if (!o.Filled || o.FillColour == kNotFilled) return Qt::NoBrush;
  static const Qt::BrushStyle kStyles[] = {Qt::SolidPattern,     Qt::HorPattern,   Qt::VerPattern,
                                           Qt::CrossPattern,     Qt::BDiagPattern, Qt::FDiagPattern,
                                           Qt::DiagCrossPattern, Qt::Dense4Pattern};
  return QBrush(kColours[o.FillColour % 16], kStyles[o.Raster % 8]);
}
// Walks the list in order and calls itself for groups. Pen, brush and font stay set on the shared
// painter from one object to the next, so each case sets what it depends on.
void DrawPlain(QPainter& p, const TKovList& list, const QFont* fonts) {
  for (const TGraphObject* o : list) {
    const QColor line = kColours[o->LineColour % 16];
    if (const auto* l = dynamic_cast<const TGraphLine*>(o))
      p.setPen(QPen(line, std::max<int>(1, l->LineWidth)));
    p.setBrush(PlainBrush(*o));
    // The static casts below are unchecked, so Kind must agree with the object's real type.
    switch (o->Kind) {
      case kindRect: {
        const auto* g = static_cast<const TGraphRect*>(o);
        const QRect r = QRect(QPoint(g->X, g->Y), QPoint(g->X2, g->Y2)).normalized();
        p.drawRect(r);
        if (g->Button) {
          p.setPen(Qt::white);
          p.drawLine(r.topLeft(), r.topRight());
          p.setPen(Qt::darkGray);
          p.drawLine(r.bottomLeft(), r.bottomRight());
        }
        break;
      }
      case kindCircle: {
        const auto* g = static_cast<const TGraphCircle*>(o);
        p.drawEllipse(QPoint(g->X, g->Y), g->RadiusX, g->RadiusY);
        break;
      }
      case kindPoly: {
        const auto* g = static_cast<const TGraphPoly*>(o);
        QPolygon poly;
        for (const TKovPoint& pt : g->Points) poly << QPoint(pt.X, pt.Y);
        p.drawPolyline(poly);
        break;
      }
      case kindText: {
        const auto* g = static_cast<const TGraphText*>(o);
        // The array has four fonts, indexes 0 to 3, so larger sizes are held at the last one.
        p.setFont(fonts[std::min<int>(g->Size, 3)]);
        p.setPen(line);
        p.drawText(QPoint(g->X, g->Y), QString::fromLatin1(g->Text.data(), static_cast<int>(g->Text.size())));
        break;
      }
      case kindArc: {
        const auto* g = static_cast<const TGraphArc*>(o);
        const int r = g->Radius;
        // Adding 360 before the modulo keeps the span positive across zero: from 350 to 10 it is
        // (10 - 350 + 360) % 360 = 20 degrees. Equal angles give 0.
        const int span = (g->EndAngle - g->StartAngle + 360) % 360;
        // QPainter takes angles in sixteenths of a degree, hence the factor 16.
        p.drawArc(QRect(g->X - r, g->Y - r, 2 * r, 2 * r), g->StartAngle * 16, span * 16);
        break;
      }
      case kindPaint: {
        const auto* g = static_cast<const TGraphPaint*>(o);
        // A QRect made from two corners includes both, so a box from x - 10 to x + 10 is 21 pixels
        // wide.
        p.fillRect(
            QRect(QPoint(g->FillRect.Left, g->FillRect.Top), QPoint(g->FillRect.Right, g->FillRect.Bottom)),
            PlainBrush(*o));
        break;
      }
      case kindGroup:
        DrawPlain(p, *static_cast<const TGraphGroup*>(o)->Members, fonts);
        break;
      default:
        break;
    }
  }
}

// Fonts are prepared outside the timed loop, in pixel sizes 10, 14, 18 and 22; the background fill
// and the painter's set-up and end are inside it.
void PlainQPainterFloor(benchmark::State& state) {
  TKovList* list = nullptr;
  LoadObjectFile(true, PagePath(), list);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QFont fonts[4];
  for (int k = 0; k < 4; ++k) {
    fonts[k] = QFont(QStringLiteral("Liberation Sans"));
    fonts[k].setPixelSize(10 + 4 * k);
    fonts[k].setStyleStrategy(QFont::NoAntialias);
  }
  for (auto _ : state) {
    image.fill(BackgroundColour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawPlain(p, *list, fonts);
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  delete list;
}
BENCHMARK(PlainQPainterFloor)->Unit(benchmark::kMillisecond);

// Keeps every run's real time per iteration by benchmark name.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregate rows are skipped, and a benchmark that is repeated under one name keeps its last
  // run. The base class still prints everything.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        Times[run.benchmark_name()] = run.GetAdjustedRealTime() * Scale(run);
    ConsoleReporter::ReportRuns(runs);
  }
  // Adjusted times come in each benchmark's own unit, so they are brought to nanoseconds before
  // being divided: 2.5 ms becomes 2.5e6, comparable with a floor reported in ns.
  static double Scale(const Run& run) {
    switch (run.time_unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
  std::map<std::string, double> Times;  // nanoseconds
};

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform name when the application object is constructed, so the default must be
  // set before that; a value already in the environment wins.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  ResetColourAndFontTables();
  {
    // The page file has to exist before the benchmarks run, as most of them load it rather than
    // call MakePage.
    TKovList* page = MakePage();
    SaveObjectFile(PagePath(), page);
    delete page;
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A pair is left out when either benchmark did not run, for example because of a filter on the
  // command line, or when the floor's time is zero.
  auto ratio = [&](const char* subject, const char* floor) {
    const auto s = reporter.Times.find(subject), f = reporter.Times.find(floor);
    if (s != reporter.Times.end() && f != reporter.Times.end() && f->second > 0)
      std::printf("%-10s / %-16s = %8.1f\n", subject, floor, s->second / f->second);
  };
  std::printf("\nRatios (%d objects, %dx%d image):\n", kObjects, kWidth, kHeight);
  ratio("LoadPage", "ReadBytesFloor");
  ratio("SavePage", "ReadBytesFloor");
  ratio("SavePage", "WriteBytesFloor");
  ratio("DrawPage", "FillImageFloor");
  ratio("DrawPage", "PlainQPainterFloor");
  std::remove(PagePath().c_str());
  benchmark::Shutdown();
  return 0;
}
