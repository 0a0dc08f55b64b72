// Colour, blink, raster and font tables and their reading from settings files.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "draw_fixture.h"

namespace {

// Checks the global colour, blink, raster and font tables and the conversions built on them.
// WriteIni puts a settings file in a directory of its own, ReadColoursAndFonts loads it into the
// tables, and the tests compare the entries with expected values. With a first argument of true
// the read changes the base colours and default fonts as well as the page's own; with false only
// the page's own follow the file. Because the tables are shared by the whole program, the base
// fixture resets them before and after each test.
class ColoursTest : public DrawFixture {
 protected:
  // Writes an INI file (lines joined with CR LF, as plant files are).
  std::string WriteIni(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = dir_.path().toStdString() + "/" + name;
    // Binary mode keeps the stream from translating line ends; in text mode on Windows the CR LF
    // written here would become CR CR LF.
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
    return path;
  }
  QTemporaryDir dir_;
};

// Copies the fixed array into a vector, so that a whole row can be compared with a braced list and
// is printed in full when it differs.
std::vector<int32_t> Row(const std::array<int32_t, kSizeCount>& a) { return {a.begin(), a.end()}; }

// Static start: the tables are usable before anything resets or reads them.
TEST(ColourTablesAtStart, HoldTheBuiltInValues) {
  EXPECT_EQ(FontTable[1].Name, "Times New Roman");
  EXPECT_EQ(DefaultFonts[1].Size[0], 12);
  EXPECT_EQ(BaseColours[7], qRgb(0, 0, 252));
  EXPECT_EQ(PageColours[7], qRgb(0, 0, 0));
  EXPECT_EQ(PageColours[15], qRgb(255, 255, 255));
}

TEST_F(ColoursTest, BuiltInTablesBeforeAnyFile) {
  EXPECT_EQ(BaseColours[0], qRgb(192, 192, 192));
  EXPECT_EQ(BaseColours[7], qRgb(0, 0, 252));
  EXPECT_EQ(BaseColours[15], qRgb(255, 255, 255));
  // The blinking range is black until the refresh timer first blinks.
  EXPECT_EQ(PageColours[7], qRgb(0, 0, 0));
  EXPECT_EQ(PageColours[8], qRgb(0, 0, 0));
  EXPECT_EQ(PageColours[9], qRgb(0, 0, 255));
  EXPECT_EQ(FontTable[0].Name, "Small Fonts");
  EXPECT_EQ(Row(FontTable[9].Size), (std::vector<int32_t>{24, 26, 30, 40, 53, 66, 80, 100, 120, 160}));
  EXPECT_EQ(FontTable[10].Style, 1);
}

TEST_F(ColoursTest, MissingFileGivesDefaults) {
  ReadColoursAndFonts(true, dir_.path().toStdString() + "/PARAM.INI");
  // Blinking entries are left out, since the page table holds black there, not the base colour.
  for (int n = 0; n < kColourCount; ++n)
    if (!InBlinkRange(n)) {
      EXPECT_EQ(PageColours[n], BuiltInBaseColours[n]) << n;
    }
  EXPECT_EQ(Row(FontTable[1].Size), Row(BuiltInDefaultFonts[1].Size));
  EXPECT_EQ(BackgroundColour, qRgb(192, 192, 192));
}

TEST_F(ColoursTest, ColourKeysAreWindowsColourValuesAndSkipTheBlinkRange) {
  // 0x00BBGGRR: C0 = pure blue, C7 would be green but 7 blinks.
  const auto path = WriteIni("PARAM.INI", {"[Colors]", "C0=16711680", "C7=65280", "C12=$0000FF"});
  ReadColoursAndFonts(true, path);
  // 16711680 is 0xFF0000; red sits in the low byte, so the high one is blue. The same number read
  // as RRGGBB would give red.
  EXPECT_EQ(PageColours[0], qRgb(0, 0, 255));
  EXPECT_EQ(BaseColours[0], qRgb(0, 0, 255));
  // The background follows entry 0, so one key changes both.
  EXPECT_EQ(BackgroundColour, qRgb(0, 0, 255));
  EXPECT_EQ(PageColours[12], qRgb(255, 0, 0));
  // 65280 would be green. Neither table takes it: the page entry stays black and the base entry
  // keeps its built-in blue.
  EXPECT_EQ(PageColours[7], qRgb(0, 0, 0));
  EXPECT_EQ(BaseColours[7], qRgb(0, 0, 252));
}

TEST_F(ColoursTest, InvalidBlinkRangeReadsAllSixteenKeys) {
  // A first index above the last makes the range invalid, so blinking is off and no key is
  // skipped.
  Vakiot.FirstBl = 9;
  Vakiot.LastBl = 8;
  std::vector<std::string> lines{"[Colors]"};
  for (int n = 0; n < 16; ++n) lines.push_back("C" + std::to_string(n) + "=" + std::to_string(n));  // red = n
  ReadColoursAndFonts(true, WriteIni("PARAM.INI", lines));
  EXPECT_FALSE(BlinkingOn());
  for (int n = 0; n < 16; ++n) EXPECT_EQ(PageColours[n], qRgb(n, 0, 0)) << n;
}

TEST_F(ColoursTest, PageFileDoesNotChangeTheBaseOrTheDefaults) {
  const auto path = WriteIni("SIVU1.INI", {"[Colors]", "C1=255", "[Font1]", "Size=24"});
  ReadColoursAndFonts(false, path);
  EXPECT_EQ(PageColours[1], qRgb(255, 0, 0));
  // The page's red must not leak into the base table, from which later pages start.
  EXPECT_EQ(BaseColours[1], qRgb(0, 0, 0));
  EXPECT_EQ(FontTable[1].Size[0], 24);
  EXPECT_EQ(DefaultFonts[1].Size[0], 12);
  // The next page without a file of its own is back at the defaults.
  ReadColoursAndFonts(false, dir_.path().toStdString() + "/none.ini");
  EXPECT_EQ(PageColours[1], qRgb(0, 0, 0));
  EXPECT_EQ(FontTable[1].Size[0], 12);
}

struct FontRowCase {
  const char* name;
  bool dos;
  int font;
  std::vector<std::string> keys;
  std::vector<int32_t> sizes;
  std::vector<int32_t> spaces;
};

class FontRows : public ColoursTest, public ::testing::WithParamInterface<FontRowCase> {};

TEST_P(FontRows, OneSizeAndSpacingScaleTheRow) {
  const FontRowCase& c = GetParam();
  // Has to come before the read, because the read scales the rows that are the defaults at that
  // moment.
  if (c.dos) UseDosFonts();
  std::vector<std::string> lines{"[Font" + std::to_string(c.font) + "]"};
  lines.insert(lines.end(), c.keys.begin(), c.keys.end());
  ReadColoursAndFonts(true, WriteIni("PARAM.INI", lines));
  EXPECT_EQ(Row(FontTable[c.font].Size), c.sizes);
  EXPECT_EQ(Row(FontTable[c.font].Space), c.spaces);
  EXPECT_EQ(Row(DefaultFonts[c.font].Size), c.sizes);
}

// A spacing on a row without any is spread in proportion to the sizes: with Space=2 and first size
// 7, size 37 gets 2 * 37 / 7 = 10.57, so 11. With Space=0.5, size 7 gives 0.5 and becomes 0, while
// size 21 gives 1.5 and becomes 2. A row that has spacing scales that spacing instead: for DOS
// font 3 the second value stays 8, where the sizes 13 and 15 would have made it 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontRows,
    ::testing::Values(
        FontRowCase{"Size24", false, 1, {"Size=24"}, {24, 28, 30, 42, 56, 70, 84, 104, 126, 168}, std::vector<int32_t>(10, 0)},
        FontRowCase{"Space2OnZeroRow", false, 0, {"Space=2"}, {7, 14, 21, 28, 37, 42, 49, 56, 63, 70},
                    {2, 4, 6, 8, 11, 12, 14, 16, 18, 20}},
        FontRowCase{"HalfSpaceRoundsToEven", false, 0, {"Space=0.5"}, {7, 14, 21, 28, 37, 42, 49, 56, 63, 70},
                    {0, 1, 2, 2, 3, 3, 4, 4, 4, 5}},
        FontRowCase{"SpaceNotANumberIsZero", true, 3, {"Space=abc"}, {13, 15, 16, 23, 28, 36, 42, 53, 64, 84},
                    std::vector<int32_t>(10, 0)},
        FontRowCase{"DosDefaultsKeepTheirSpacing", true, 1, {"Name=Courier New"},
                    {14, 16, 17, 23, 31, 38, 44, 52, 66, 86}, {1, 1, 1, 2, 2, 3, 6, 9, 8, 11}},
        FontRowCase{"DosSpacingScalesByFirst", true, 3, {"Space=8"}, {13, 15, 16, 23, 28, 36, 42, 53, 64, 84},
                    {8, 8, 10, 12, 18, 20, 28, 36, 42, 56}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ColoursTest, FontNameAndStyleAreRead) {
  ReadColoursAndFonts(true, WriteIni("PARAM.INI", {"[Font2]", "Name=Courier New", "Style=3"}));
  EXPECT_EQ(FontTable[2].Name, "Courier New");
  EXPECT_EQ(FontTable[2].Style, 3);
  EXPECT_EQ(FontTable[3].Name, "Times New Roman");
}

TEST_F(ColoursTest, FontLookupsClampIndexes) {
  EXPECT_EQ(FontSize(1, 1), 12);
  EXPECT_EQ(FontSize(11, 1), 7);   // font above 10 is font 0
  EXPECT_EQ(FontSize(1, 0), 12);   // size 0 is size 1
  EXPECT_EQ(FontSize(1, 11), 12);  // size above 10 is size 1
  // Sizes count from 1, so size 10 is the last element of the row.
  EXPECT_EQ(FontSize(9, 10), 160);
}

TEST_F(ColoursTest, BlinkRangeAlternatesOnTicks) {
  ReadColoursAndFonts(true, WriteIni("PARAM.INI", {"[Colors]", "C7=255"}));
  std::vector<QRgb> seen;
  for (int tick = 0; tick < 4; ++tick) {
    // The update only applies the phase, so the test flips it first, as each blink must.
    BlinkPhase = !BlinkPhase;
    UpdateBlinkColours();
    seen.push_back(PageColours[7]);
  }
  // The two states are the base colour and its inverse: 255 - 0, 255 - 0 and 255 - 252 give (255,
  // 255, 3). The C7 key has no effect here.
  EXPECT_EQ(seen, (std::vector<QRgb>{qRgb(0, 0, 252), qRgb(255, 255, 3), qRgb(0, 0, 252), qRgb(255, 255, 3)}));
  EXPECT_EQ(PageColours[8], qRgb(3, 255, 255));
  EXPECT_EQ(PageColours[6], qRgb(128, 128, 128));  // outside the range: untouched
}

TEST_F(ColoursTest, NoBlinkingWhenRangeInvalid) {
  struct Range {
    int first, last;
    bool on;
  };
  // A valid range needs 0 <= first <= last <= 15; equal ends are one blinking colour.
  for (const Range r : {Range{7, 8, true}, Range{0, 15, true}, Range{5, 5, true}, Range{9, 8, false},
                        Range{-1, 3, false}, Range{3, 16, false}}) {
    Vakiot.FirstBl = r.first;
    Vakiot.LastBl = r.last;
    EXPECT_EQ(BlinkingOn(), r.on) << r.first << ".." << r.last;
  }
  Vakiot.FirstBl = 9;
  Vakiot.LastBl = 8;
  // A colour found in no table, so that any write by the update would show.
  PageColours[9] = qRgb(1, 2, 3);
  BlinkPhase = true;
  UpdateBlinkColours();
  EXPECT_EQ(PageColours[9], qRgb(1, 2, 3));
}

TEST_F(ColoursTest, RasterSetsAndBrushKinds) {
  EXPECT_EQ(RasterRow(3, 0), 0x01);
  EXPECT_EQ(RasterRow(3, 7), 0x80);
  EXPECT_EQ(RasterRow(19, 7), 0x80);  // raster & 15
  Vakiot.Raster = 1;                  // set 1: every bit inverted
  EXPECT_EQ(RasterRow(3, 0), 0xFE);
  EXPECT_EQ(RasterRow(9, 1), 0x55);
  // The kind also goes by raster & 15, which makes 16 hollow like 0.
  EXPECT_EQ(RasterBrushKind(0), TBrushKind::Hollow);
  EXPECT_EQ(RasterBrushKind(1), TBrushKind::Solid);
  EXPECT_EQ(RasterBrushKind(2), TBrushKind::Pattern);
  EXPECT_EQ(RasterBrushKind(11), TBrushKind::Pattern);
  EXPECT_EQ(RasterBrushKind(12), TBrushKind::Solid);
  EXPECT_EQ(RasterBrushKind(16), TBrushKind::Hollow);
}

TEST_F(ColoursTest, ColorRefConversionBothWays) {
  EXPECT_EQ(RgbFromColorRef(0x00112233u), qRgb(0x33, 0x22, 0x11));
  EXPECT_EQ(ColorRefFromRgb(qRgb(0x33, 0x22, 0x11)), 0x00112233u);
  // qRgb sets full alpha itself, so the result is opaque red whatever the high byte held.
  EXPECT_EQ(RgbFromColorRef(0xFF0000FFu), qRgb(255, 0, 0));  // high byte ignored
}

}  // namespace
