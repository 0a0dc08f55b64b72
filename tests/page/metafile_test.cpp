// The metafile player on pictures made by real producers (LibreOffice,
// Inkscape; tests/page/fixtures/make-fixtures) compared with reference
// pictures of the same SVG sources made by rsvg-convert, and on small
// metafiles written record by record for the GDI rules a producer seldom
// writes (deleted objects, damaged records, bounds).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "foundation/settings.h"
#include "metafile_writers.h"
#include "page/images.h"
#include "page/metafile.h"
#include "page/metafile_p.h"
#include "tests/support/support.h"

namespace {

using namespace kovtest;

// Placement: an edge of a shape lies within this many pixels of the
// reference's edge (the producers round coordinates to their units, and the
// player draws aliased while rsvg-convert antialiases).
constexpr int kPlaceTolerancePx = 3;

std::string Fixture(const std::string& name) {
  const char* root = std::getenv("KOV_SOURCE_DIR");
  return std::string(root ? root : ".") + "/tests/page/fixtures/" + name;
}

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using TColourTest = std::function<bool(QRgb)>;

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsPureBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }
bool IsBluish(QRgb c) { return qBlue(c) > qRed(c) + 40 && qBlue(c) > 150; }
bool IsGreen(QRgb c) { return qGreen(c) > 120 && qRed(c) < 60 && qBlue(c) < 60; }
bool IsOrange(QRgb c) { return qRed(c) > 180 && qGreen(c) > 60 && qGreen(c) < 180 && qBlue(c) < 60; }
bool IsDark(QRgb c) { return qGray(c) < 100; }

// The box of the pixels of a colour (half-tone pixels at the edges of the
// antialiased reference count when they pass the test).
QRect BoxOf(const QImage& img, const TColourTest& test, QRect within = QRect()) {
  if (within.isNull()) within = img.rect();
  int l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x)
      if (test(img.pixel(x, y))) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
      }
  return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

int CountOf(const QImage& img, const TColourTest& test, QRect within) {
  int n = 0;
  for (int y = within.top(); y <= within.bottom(); ++y)
    for (int x = within.left(); x <= within.right(); ++x) n += test(img.pixel(x, y)) ? 1 : 0;
  return n;
}

::testing::AssertionResult BoxesNear(const QRect& got, const QRect& want, int tolerance) {
  if (got.isNull() || want.isNull()) return ::testing::AssertionFailure() << "no pixels of the colour";
  if (std::abs(got.left() - want.left()) <= tolerance && std::abs(got.top() - want.top()) <= tolerance &&
      std::abs(got.right() - want.right()) <= tolerance && std::abs(got.bottom() - want.bottom()) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "box (" << got.left() << "," << got.top() << ")-(" << got.right() << ","
                                       << got.bottom() << ") against the reference's (" << want.left() << ","
                                       << want.top() << ")-(" << want.right() << "," << want.bottom() << ")";
}

class MetafileTest : public DrawFixture {
 protected:
  QImage Play(const std::string& name, TMetafileStats* stats = nullptr, int w = 400, int h = 300) {
    const std::vector<uint8_t> bytes = ReadFixture(name);
    EXPECT_FALSE(bytes.empty()) << name;
    return RenderMetafile(bytes.data(), bytes.size(), w, h, stats);
  }
  static QImage Ref(const std::string& name) {
    return QImage(QString::fromStdString(Fixture(name))).convertToFormat(QImage::Format_RGB32);
  }
};

// ---- Placement against the reference picture --------------------------------

struct TPlaceCase {
  const char* Name;
  const char* File;
  const char* Reference;
  bool (*Colour)(QRgb);
};

class MetafilePlacement : public MetafileTest, public ::testing::WithParamInterface<TPlaceCase> {};

TEST_P(MetafilePlacement, ShapeSitsWhereTheReferenceHasIt) {
  const TPlaceCase& c = GetParam();
  TMetafileStats stats;
  const QImage got = Play(c.File, &stats);
  ASSERT_FALSE(got.isNull());
  EXPECT_FALSE(stats.Damaged);
  const QImage ref = Ref(c.Reference);
  ASSERT_EQ(ref.size(), QSize(400, 300));
  EXPECT_TRUE(BoxesNear(BoxOf(got, c.Colour), BoxOf(ref, c.Colour), kPlaceTolerancePx));
}

INSTANTIATE_TEST_SUITE_P(
    Producers, MetafilePlacement,
    ::testing::Values(
        // A drawing that does not fill its frame keeps its place in the frame.
        TPlaceCase{"InkscapeWmfFrameRed", "ink-frame.wmf", "ref-frame.png", IsRed},
        TPlaceCase{"InkscapeWmfFrameBlue", "ink-frame.wmf", "ref-frame.png", IsPureBlue},
        TPlaceCase{"InkscapeEmfFrameRed", "ink-frame.emf", "ref-frame.png", IsRed},
        TPlaceCase{"InkscapeEmfFrameBlue", "ink-frame.emf", "ref-frame.png", IsPureBlue},
        TPlaceCase{"InkscapeWmfTanks", "ink-process.wmf", "ref-process.png", IsBluish},
        TPlaceCase{"InkscapeEmfTanks", "ink-process.emf", "ref-process.png", IsBluish},
        TPlaceCase{"InkscapeEmfPipes", "ink-process.emf", "ref-process.png", IsGreen},
        // The clip path cuts the square to the circle.
        TPlaceCase{"InkscapeEmfClipPath", "ink-paths.emf", "ref-paths.png", IsGreen}),
    [](const ::testing::TestParamInfo<TPlaceCase>& p) { return std::string(p.param.Name); });

// ---- Paths, dashes ----------------------------------------------------------------

TEST_F(MetafileTest, OpenPathHasNoClosingLineAndClosedPathHasIt) {
  const QImage ref = Ref("ref-paths.png");
  for (const char* file : {"ink-paths.emf", "ink-paths.wmf"}) {
    SCOPED_TRACE(file);
    const QImage got = Play(file);
    ASSERT_FALSE(got.isNull());
    // The open figure M 40 40 L 160 40 L 160 140: nothing on the line back
    // from (160, 140) to (40, 40).
    const QRect openDiagonal(90, 78, 20, 20);
    EXPECT_EQ(CountOf(ref, IsDark, openDiagonal), 0);
    EXPECT_EQ(CountOf(got, IsDark, openDiagonal), 0) << "a closing line was drawn on an open path";
    // The closed figure's closing side from (340, 140) to (220, 40) is there.
    const QRect closedDiagonal(275, 85, 10, 10);
    EXPECT_GT(CountOf(ref, IsPureBlue, closedDiagonal), 0);
    EXPECT_GT(CountOf(got, IsPureBlue, closedDiagonal), 0);
  }
}

TEST_F(MetafileTest, UserDashesAreDrawnDashed) {
  const QImage got = Play("ink-paths.emf");
  ASSERT_FALSE(got.isNull());
  // The dashed line y = 200 from x = 40 to 200, 4 wide, dashes 16 on, 16
  // off: count the dark runs along it, a column dark when any pixel of the
  // band y 194..205 is (placement within kPlaceTolerancePx); the reference
  // has 5.
  int runs = 0;
  bool inRun = false;
  for (int x = 36; x < 210; ++x) {
    bool dark = false;
    for (int y = 194; y <= 205; ++y) dark = dark || IsDark(got.pixel(x, y));
    if (dark && !inRun) ++runs;
    inRun = dark;
  }
  EXPECT_GE(runs, 4);
  EXPECT_LE(runs, 6);
}

// ---- Text ----------------------------------------------------------------------------

// The label rows of each producer's picture: Finnish text is drawn, and
// where the producer keeps the coordinates (Inkscape) at the reference's
// place. The ink of a label against the reference's: the aliased player and
// the antialiased reference differ, the letters lost would take away more
// than a third of it.
TEST_F(MetafileTest, FinnishLabelsAreDrawn) {
  const QImage ref = Ref("ref-process.png");
  const QRect label(30, 18, 100, 34);  // "Säiliö 1" at x 40, baseline 45
  const int refInk = CountOf(ref, IsDark, label);
  ASSERT_GT(refInk, 50);
  for (const char* file : {"ink-process.emf"}) {
    SCOPED_TRACE(file);
    const QImage got = Play(file);
    const int ink = CountOf(got, IsDark, label);
    EXPECT_GT(ink, refInk * 2 / 3);
    EXPECT_LT(ink, refInk * 3 / 2);
    EXPECT_TRUE(BoxesNear(BoxOf(got, IsDark, label), BoxOf(ref, IsDark, label), 4));
  }
  // The red "72 °C" in every producer's picture.
  for (const char* file : {"ink-process.emf", "lo-process.wmf", "lo-process.emf"}) {
    SCOPED_TRACE(file);
    const QImage got = Play(file);
    EXPECT_GT(CountOf(got, [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60; },
                      QRect(120, 220, 140, 60)),
              40);
  }
}

// The bytes above 0x7F of a text record in its character set.
TEST_F(MetafileTest, TextBytesDecodeInTheFontsCharacterSet) {
  struct TCase {
    const char* Name;
    uint8_t CharSet;
    const char* Face;
    std::string Bytes;
    std::u32string Want;
  };
  const std::vector<TCase> cases{
      {"AnsiFinnish", 0, "Arial", "S\xE4ili\xF6 72 \xB0" "C", U"Säiliö 72 °C"},
      {"AnsiPunctuation", 0, "Arial", "\x80 \x84\x94 \xB3", U"€ „” ³"},
      {"DefaultIsAnsi", 1, "Arial", "\xC4\xD6", U"ÄÖ"},
      {"EastEurope", 238, "Arial CE", "\x8A\xE8", U"Šč"},
      {"Russian", 204, "Arial", "\xCF\xF3\xEC\xEF", U"Пумп"},
      {"WingdingsLamp", 2, "Wingdings", "\x6C\x6E\xFC", U"●■✓"},
      {"WingdingsArrows", 2, "Wingdings", "\xE0\xDF", U"→←"},
      {"SymbolGreek", 2, "Symbol", "DmW 5\xB0\xB1", U"ΔμΩ 5°±"},
  };
  QImage img(10, 10, QImage::Format_RGB32);
  TMetafileStats stats;
  metafile::TPlayer player(img, stats);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    player.S.Font.CharSet = c.CharSet;
    player.S.Font.Face = QString::fromLatin1(c.Face);
    EXPECT_EQ(player.DecodeText(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()).toStdU32String(),
              c.Want);
  }
}

// ---- The LibreOffice diagram that crashed the old player -------------------

TEST_F(MetafileTest, LibreOfficeDiagramWithDeletedBrushesDraws) {
  for (const char* file : {"lo-process.wmf", "lo-process.emf"}) {
    SCOPED_TRACE(file);
    TMetafileStats stats;
    const QImage got = Play(file, &stats);
    ASSERT_FALSE(got.isNull());
    EXPECT_FALSE(stats.Damaged);
    EXPECT_FALSE(stats.TimedOut);
    EXPECT_GT(stats.Records, 1000);
    // The gradient tanks (bluish over a large area) and the orange pump.
    EXPECT_GT(CountOf(got, IsBluish, got.rect()), 15000);
    EXPECT_GT(CountOf(got, [](QRgb c) { return qRed(c) > 120 && qBlue(c) < 60 && qGreen(c) > 40; }, got.rect()), 800);
  }
}

// The page opening path: the diagram as SIVU1.WMF drawn by the image list.
TEST_F(MetafileTest, LibreOfficeDiagramAsPageBackground) {
  QTemporaryDir dir;
  const std::string pageDir = dir.path().toStdString() + "/";
  const std::vector<uint8_t> bytes = ReadFixture("lo-process.wmf");
  std::ofstream(pageDir + "SIVU1.WMF", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Vakiot.ScreenWidth = 200;
  Vakiot.ScreenHeight = 150;
  DrawContext.ZoomX = DrawContext.ZoomY = 100;
  TKovImageList images(pageDir + "SIVU1.INI", pageDir, 1);
  ASSERT_EQ(images.Count(), 1);
  images.Draw(*dc_);
  dc_->ReleaseTarget();
  EXPECT_GT(CountOf(image_, IsBluish, QRect(0, 0, 200, 150)), 3000);
}

// A bitmap with a mask (LibreOffice writes an RLE8 mask with SRCPAINT, then
// the colours with SRCAND): the page shows through around the picture.
TEST_F(MetafileTest, MaskedBitmapLetsThePageShowThrough) {
  for (const char* file : {"lo-bitmap.emf", "lo-bitmap.wmf"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> bytes = ReadFixture(file);
    QImage page(400, 300, QImage::Format_RGB32);
    page.fill(qRgb(0, 128, 0));  // a page colour the picture does not have
    TMetafileStats stats;
    ASSERT_TRUE(PlayMetafile(bytes.data(), bytes.size(), page, &stats));
    EXPECT_FALSE(stats.Damaged);
    const QRect orange = BoxOf(page, IsOrange);
    ASSERT_FALSE(orange.isNull()) << "the bitmap was not drawn";
    // The corners of the bitmap's rectangle are transparent in the PNG: the
    // picture's own grey background shows there, not black or white.
    const QRgb corner = page.pixel(orange.left() + 2, orange.top() + 2);
    EXPECT_NEAR(qRed(corner), 192, 16);
    EXPECT_NEAR(qGreen(corner), 192, 16);
  }
}

// ---- GDI rules on small metafiles -------------------------------------------------

TEST_F(MetafileTest, DeletedAndMissingObjectsNeverReachFreedMemory) {
  TWmfWriter w;
  w.SolidBrush(0, 0, 255, 0);  // blue brush, slot 0, selected
  w.Record(0x01F0, {0});       // DeleteObject(0) while selected
  w.Rect(0, 0, 50, 50);        // drawn with the brush GDI kept
  w.Record(0x012D, {0});       // select the deleted slot: ignored
  w.Record(0x012D, {7});       // a slot beyond the table: ignored
  w.Rect(50, 0, 100, 50);
  w.Record(0x001E, {});        // SaveDC with the blue brush
  w.SolidBrush(255, 0, 0, 0);  // red brush in the freed slot 0
  w.Record(0x01F0, {0});
  w.Record(0x0127, {0xFFFF});  // RestoreDC(-1): back to the blue brush
  w.Rect(0, 50, 100, 100);
  const std::vector<uint8_t> bytes = w.Bytes(100, 100, 1);
  TMetafileStats stats;
  const QImage img = RenderMetafile(bytes.data(), bytes.size(), 100, 100, &stats);
  ASSERT_FALSE(img.isNull());
  EXPECT_FALSE(stats.Damaged);
  for (const QPoint p : {QPoint(25, 25), QPoint(75, 25), QPoint(50, 75)}) EXPECT_TRUE(IsPureBlue(img.pixel(p))) << p.x() << "," << p.y();
}

TEST_F(MetafileTest, PlaceableFrameScalesThePictureNotItsDrawing) {
  TWmfWriter w;
  w.SolidBrush(255, 0, 0, 0);
  w.Record(0x0200, {1});  // a record function the player does not know: skipped
  w.Rect(50, 50, 100, 100);  // the lower right quarter of a 100 x 100 frame
  const std::vector<uint8_t> bytes = w.Bytes(100, 100, 1);
  TMetafileStats stats;
  const QImage img = RenderMetafile(bytes.data(), bytes.size(), 40, 40, &stats);
  ASSERT_FALSE(img.isNull());
  EXPECT_GE(stats.Skipped, 1);
  EXPECT_TRUE(BoxesNear(BoxOf(img, IsRed), QRect(QPoint(20, 20), QPoint(39, 39)), 1));
}

TEST_F(MetafileTest, UnknownEnhancedRecordsAreSkipped) {
  TEmfWriter w;
  w.Record(200, {1, 2, 3});  // no such record type
  w.Record(118, {0, 0, 0, 0, 0, 0, 0});  // GradientFill: not drawn
  w.SolidBrush(1, 0x000000FFu);
  w.Rect(0, 0, 40, 40);
  const std::vector<uint8_t> bytes = w.Bytes(40, 40);
  TMetafileStats stats;
  const QImage img = RenderMetafile(bytes.data(), bytes.size(), 40, 40, &stats);
  ASSERT_FALSE(img.isNull());
  EXPECT_FALSE(stats.Damaged);
  EXPECT_GE(stats.Skipped, 1);
  EXPECT_TRUE(IsRed(img.pixel(20, 20)));
}

// Inputs the fuzzer once failed on (scripts/fuzz-smoke replays them too).
TEST_F(MetafileTest, FuzzFindingsPlay) {
  QDir dir(QString::fromStdString(Fixture("../fuzz_seeds_metafile")));
  const QStringList files = dir.entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& f : files) {
    SCOPED_TRACE(f.toStdString());
    const std::vector<uint8_t> bytes = ReadFixture("../fuzz_seeds_metafile/" + f.toStdString());
    TMetafileStats stats;
    (void)RenderMetafile(bytes.data(), bytes.size(), 64, 48, &stats);
    EXPECT_LE(stats.Records, kMetafileMaxRecords);
  }
}

TEST_F(MetafileTest, DamagedRecordEndsThePictureAndKeepsWhatWasDrawn) {
  TWmfWriter w;
  w.SolidBrush(255, 0, 0, 0);
  w.Rect(0, 0, 50, 100);
  w.Record(0x0324, {5000, 1, 1});  // a polygon claiming 5000 points in 2 words
  w.SolidBrush(0, 0, 255, 0);
  w.Rect(50, 0, 100, 100);
  const std::vector<uint8_t> bytes = w.Bytes(100, 100, 1);
  TMetafileStats stats;
  const QImage img = RenderMetafile(bytes.data(), bytes.size(), 100, 100, &stats);
  ASSERT_FALSE(img.isNull());
  EXPECT_TRUE(stats.Damaged);
  EXPECT_TRUE(IsRed(img.pixel(25, 50)));
  EXPECT_EQ(img.pixel(75, 50), 0xFFFFFFFFu) << "records after the damage are not played";
}

TEST_F(MetafileTest, HugeRecordCountsAreBounded) {
  // A million small records (SetBkMode) then a rectangle: the time and
  // record bounds stop the play or it ends; either way it returns.
  TWmfWriter w;
  for (int i = 0; i < 1'000'000; ++i) w.Record(0x0102, {1});
  w.SolidBrush(255, 0, 0, 0);
  w.Rect(0, 0, 100, 100);
  const std::vector<uint8_t> bytes = w.Bytes(100, 100, 1);
  TMetafileStats stats;
  const QImage img = RenderMetafile(bytes.data(), bytes.size(), 20, 20, &stats);
  ASSERT_FALSE(img.isNull());
  EXPECT_LE(stats.Records, kMetafileMaxRecords);
  EXPECT_TRUE(stats.TimedOut || IsRed(img.pixel(10, 10)));
}

TEST_F(MetafileTest, EnhancedRle8BitmapDraws) {
  // STRETCHDIBITS with a 4 x 2 RLE8 bitmap: bottom row red, top row blue.
  std::vector<uint8_t> bmi(40 + 8, 0);
  auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
  };
  put32(bmi, 0, 40);
  put32(bmi, 4, 4);
  put32(bmi, 8, 2);
  bmi[12] = 1;
  bmi[14] = 8;
  put32(bmi, 16, 1);  // BI_RLE8
  put32(bmi, 32, 2);
  put32(bmi, 40, 0x00FF0000u);  // entry 0: red (B G R 0 -> 00 00 FF 00)
  put32(bmi, 44, 0x000000FFu);  // entry 1: blue
  const std::vector<uint8_t> bits{4, 0, 0, 0, 4, 1, 0, 1};  // row 0 (bottom): 0s; row 1: 1s; end
  std::vector<uint8_t> rec(80, 0);
  put32(rec, 0, 81);
  put32(rec, 24, 0);   // Dest
  put32(rec, 28, 0);
  put32(rec, 40, 4);   // cSrc
  put32(rec, 44, 2);
  put32(rec, 48, 80);  // offBmi
  put32(rec, 52, static_cast<uint32_t>(bmi.size()));
  put32(rec, 56, static_cast<uint32_t>(80 + bmi.size()));
  put32(rec, 60, static_cast<uint32_t>(bits.size()));
  put32(rec, 68, 0x00CC0020u);
  put32(rec, 72, 40);  // cDest
  put32(rec, 76, 40);
  rec.insert(rec.end(), bmi.begin(), bmi.end());
  rec.insert(rec.end(), bits.begin(), bits.end());
  put32(rec, 4, static_cast<uint32_t>(rec.size()));
  TEmfWriter w;
  w.Raw(rec);
  const std::vector<uint8_t> bytes = w.Bytes(40, 40);
  TMetafileStats stats;
  const QImage img = RenderMetafile(bytes.data(), bytes.size(), 40, 40, &stats);
  ASSERT_FALSE(img.isNull());
  EXPECT_FALSE(stats.Damaged);
  EXPECT_TRUE(IsPureBlue(img.pixel(20, 5)));
  EXPECT_TRUE(IsRed(img.pixel(20, 35)));
}

TEST_F(MetafileTest, Rop2XorAndNot) {
  TWmfWriter w;
  w.SolidBrush(255, 255, 255, 0);
  w.Record(0x02FA, {5, 0, 0, 0, 0});  // null pen
  w.Record(0x012D, {1});
  w.Record(0x0104, {6});  // R2_NOT
  w.Rect(0, 0, 50, 100);
  w.Record(0x0104, {7});  // R2_XORPEN with the white brush
  w.Rect(50, 0, 100, 100);
  const std::vector<uint8_t> bytes = w.Bytes(100, 100, 2);
  QImage img(100, 100, QImage::Format_RGB32);
  img.fill(qRgb(255, 0, 0));
  ASSERT_TRUE(PlayMetafile(bytes.data(), bytes.size(), img));
  EXPECT_EQ(img.pixel(25, 50) & 0xFFFFFFu, 0x00FFFFu);
  EXPECT_EQ(img.pixel(75, 50) & 0xFFFFFFu, 0x00FFFFu);
}

TEST_F(MetafileTest, DibDepthsExpandToFullLevels) {
  struct TCase {
    const char* Name;
    uint16_t Bits;
    std::vector<uint8_t> Pixel;  // one pixel, padded to 4 bytes
    QRgb Want;
  };
  const std::vector<TCase> cases{
      {"White555", 16, {0xFF, 0x7F, 0, 0}, qRgb(255, 255, 255)},
      {"Red555", 16, {0x00, 0x7C, 0, 0}, qRgb(255, 0, 0)},
      {"Grey24", 24, {0x80, 0x80, 0x80, 0}, qRgb(128, 128, 128)},
      {"Blue32", 32, {0xFF, 0, 0, 0}, qRgb(0, 0, 255)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bmi(40, 0);
    bmi[0] = 40;
    bmi[4] = 1;
    bmi[8] = 1;
    bmi[12] = 1;
    bmi[14] = static_cast<uint8_t>(c.Bits);
    const QImage img = DecodeDib(bmi.data(), bmi.size(), c.Pixel.data(), c.Pixel.size());
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(0, 0) | 0xFF000000u, c.Want | 0xFF000000u);
  }
  // 5-6-5 through bit fields: white stays white.
  std::vector<uint8_t> bmi(52, 0);
  bmi[0] = 40;
  bmi[4] = 1;
  bmi[8] = 1;
  bmi[12] = 1;
  bmi[14] = 16;
  bmi[16] = 3;
  const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(bmi.data() + 40, masks, sizeof masks);
  const std::vector<uint8_t> white{0xFF, 0xFF, 0, 0};
  const QImage img = DecodeDib(bmi.data(), bmi.size(), white.data(), white.size());
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFFFu);
  // Out of bounds claims give no image.
  bmi[4] = 0xFF;
  bmi[5] = 0xFF;
  bmi[6] = 0xFF;
  EXPECT_TRUE(DecodeDib(bmi.data(), bmi.size(), white.data(), white.size()).isNull());
}

// kovtool render draws the page with its metafile background where the
// reference has the shapes (an enhanced metafile under the .WMF name too),
// and draws the LibreOffice diagram that crashed the earlier player.
TEST_F(MetafileTest, KovtoolRenderDrawsMetafileBackgrounds) {
  struct TCase {
    const char* File;
    bool Frame;  // compare the frame picture's shapes with the reference
  };
  for (const TCase& c : {TCase{"ink-frame.wmf", true}, TCase{"ink-frame.emf", true}, TCase{"lo-process.wmf", false}}) {
    SCOPED_TRACE(c.File);
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    std::ofstream(d + "KOV.INI", std::ios::binary)
        << "[FILES]\r\nOletDir=.\\\r\nParFile=KOVPAR\r\n[SCREEN]\r\nWidth=400\r\nHeight=300\r\n[MISC]\r\nShmName="
        << UniqueName("mfrender") << "\r\n";
    std::ofstream(d + "KOVPAR.INI", std::ios::binary) << "[Colors]\r\nC0=16777215\r\n";
    const std::vector<uint8_t> bytes = ReadFixture(c.File);
    std::ofstream(d + "SIVU1.WMF", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const TProgramRun run = RunProgram(
        {BuiltProgram("kovtool"), "render", "--settings", d + "KOV.INI", "--page", "1", "--out", d + "p.png"}, 120000,
        true);
    ASSERT_EQ(run.Status, 0) << run.Out;
    const QImage got = QImage(QString::fromStdString(d + "p.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(got.isNull());
    const QRect page(0, 0, 400, 300);
    if (c.Frame) {
      const QImage ref = Ref("ref-frame.png");
      EXPECT_TRUE(BoxesNear(BoxOf(got, IsRed, page), BoxOf(ref, IsRed), kPlaceTolerancePx));
      EXPECT_TRUE(BoxesNear(BoxOf(got, IsPureBlue, page), BoxOf(ref, IsPureBlue), kPlaceTolerancePx));
    } else {
      EXPECT_GT(CountOf(got, IsBluish, page), 15000);
    }
  }
}

}  // namespace
