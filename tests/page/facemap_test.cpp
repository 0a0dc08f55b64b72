// The face map: page texts in the Windows faces that page designers use
// measure as the faces they stand for, and Wingdings draws its symbols.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

#include <string>
#include <vector>

#include "draw_fixture.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/facemap.h"

namespace {

// The sample label: letters, digits, a Finnish letter and a unit.
const char kLabel[] = "Pumppu 12 k\xE4y 72 \xB0" "C";

// The ink width of kLabel drawn as a page text in face (font 9, size index
// 4: 40 * 100 / 74 = 54 pixels high), in pixels.
int LabelWidth(const std::string& face) {
  FontTable[9].Name = face;
  FontTable[9].Style = 0;
  QImage img(1200, 120, QImage::Format_RGB32);
  img.fill(0xFFFFFFFFu);
  TDrawContext dc;
  dc.SetTarget(&img);
  dc.SetBkMode(false);
  dc.SetTextFont(kTaLeft, qRgb(0, 0, 0), 9, 4, 0);
  dc.TextOut(10, 90, std::string_view(kLabel));
  dc.ReleaseTarget();
  int left = img.width(), right = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right < 0 ? 0 : right - left + 1;
}

class FaceMapTest : public DrawFixture {};

// Metric twins: the same advance widths as the face they replace, so the
// label is as wide as in the twin itself (within 1 pixel of rounding).
TEST_F(FaceMapTest, MetricTwinsMeasureAsTheirFace) {
  struct TCase {
    const char* Windows;
    const char* Twin;
  };
  const TCase cases[] = {
      {"Arial", "Liberation Sans"},       {"Arial CE", "Liberation Sans"},  {"Helv", "Liberation Sans"},
      {"MS Sans Serif", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Tms Rmn", "Liberation Serif"},
      {"Courier New", "Liberation Mono"}, {"Calibri", "Carlito"},           {"Cambria", "Caladea"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Windows);
    EXPECT_EQ(FreeFaceFor(QString::fromLatin1(c.Windows)), QString::fromLatin1(c.Twin));
    ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(c.Twin))) << "scripts/install-deps installs it";
    EXPECT_NEAR(LabelWidth(c.Windows), LabelWidth(c.Twin), 1);
  }
}

// Faces without a twin go to the free face nearest in width. Their designed
// width of a label, relative to Arial's at the same height, from the faces'
// advance widths: Tahoma 0.97, Verdana 1.13, Segoe UI 1.00, Microsoft Sans
// Serif 1.00, Calibri 0.90. The mapped label must lie within 7 % of that
// (DejaVu Sans, where these faces fell before, is 12-24 % off for all but
// Verdana).
TEST_F(FaceMapTest, OtherFacesLandNearTheirDesignedWidth) {
  struct TCase {
    const char* Windows;
    double Ratio;  // designed width / Arial's
  };
  const TCase cases[] = {
      {"Tahoma", 0.97}, {"Verdana", 1.13}, {"Segoe UI", 1.00}, {"Microsoft Sans Serif", 1.00}, {"Calibri", 0.90},
  };
  const double arial = LabelWidth("Arial");
  ASSERT_GT(arial, 200);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Windows);
    const double want = arial * c.Ratio;
    EXPECT_NEAR(LabelWidth(c.Windows), want, want * 0.07);
  }
}

TEST_F(FaceMapTest, WingdingsLampDrawsASymbol) {
  EXPECT_EQ(SymbolFaceOf(QStringLiteral("Wingdings")), TSymbolFace::Wingdings);
  EXPECT_EQ(SymbolFaceOf(QStringLiteral("webdings")), TSymbolFace::Webdings);
  EXPECT_EQ(SymbolFaceOf(QStringLiteral("Arial")), TSymbolFace::None);
  EXPECT_EQ(SymbolChar(TSymbolFace::Wingdings, 'l'), U'\u25CF');  // the lamp: a black circle
  EXPECT_EQ(SymbolChar(TSymbolFace::Wingdings, 0xE8), U'\u2794');  // an arrow
  EXPECT_EQ(SymbolChar(TSymbolFace::Webdings, '4'), U'\u25B6');
  ASSERT_TRUE(QFontDatabase::hasFamily(SymbolFamily()));

  // The page text "l" in Wingdings: a filled round blob, not a Latin l.
  FontTable[9].Name = "Wingdings";
  QImage img(120, 120, QImage::Format_RGB32);
  img.fill(0xFFFFFFFFu);
  TDrawContext dc;
  dc.SetTarget(&img);
  dc.SetBkMode(false);
  dc.SetTextFont(kTaLeft, qRgb(0, 0, 0), 9, 4, 0);
  dc.TextOut(10, 90, std::string_view("l"));
  dc.ReleaseTarget();
  int ink = 0, left = 999, right = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) {
        ++ink;
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GT(right, left);
  const int width = right - left + 1;
  EXPECT_GT(width, 15) << "a Latin l is a narrow stroke";
  // A filled circle covers about pi/4 of its box.
  EXPECT_GT(ink, width * width / 2);
}

}  // namespace
