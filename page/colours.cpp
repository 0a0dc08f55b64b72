/*
 * Keeps the colour, font and raster tables used for drawing pages and fills them from an ini file.
 * The built-in tables seed BaseColours and DefaultFonts, which serve as fallbacks when
 * ReadColoursAndFonts fills PageColours and FontTable. A read with isMain set also stores its
 * results as the new fallbacks, so it must come before the reads that are to inherit them. Colours
 * in the blinking range bypass the ini file and are switched by UpdateBlinkColours. The tables are
 * plain globals without a lock.
 */
#include "page/colours.h"

#include <cmath>
#include <cstdlib>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"

namespace {

// Without a space argument all spacings are 0, and ReadColoursAndFonts then scales spacing by the
// font sizes instead.
TKovFont MakeFont(const char* name, uint8_t style, std::array<int32_t, kSizeCount> size,
                  std::array<int32_t, kSizeCount> space = {}) {
  TKovFont f;
  f.Name = name;
  f.Style = style;
  f.Size = size;
  f.Space = space;
  return f;
}

// Entry 0 belongs to size number 1 and is also the reference from which the other sizes are
// scaled.
constexpr std::array<int32_t, kSizeCount> kTimesSizes{12, 14, 15, 21, 28, 35, 42, 52, 63, 84};
constexpr std::array<int32_t, kSizeCount> kBigArialSizes{24, 26, 30, 40, 53, 66, 80, 100, 120, 160};
constexpr std::array<int32_t, kSizeCount> kDosTimesSizes{13, 15, 16, 23, 28, 36, 42, 53, 64, 84};
constexpr std::array<int32_t, kSizeCount> kDosTimesSpace{4, 4, 5, 6, 9, 10, 14, 18, 21, 28};

// "Space" is a decimal number with an optional fraction; anything else is 0.
double ParseSpace(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  // Blank text ends here, which also makes s[0] below valid.
  if (b == e) return 0.0;
  std::string s = text.substr(b, e - b);
  // A decimal comma is accepted: "1,5" is read as 1.5.
  for (char& c : s)
    if (c == ',') c = '.';
  // Only digits, one point and a leading sign: no exponents, hex or names.
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  bool digits = false, point = false;
  // Rejects the whole text at the first wrong character, so "1e3" and "1.2.3" both give 0 and not
  // a partly read number.
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      return 0.0;
    }
  }
  // Catches a lone sign or point, such as "-" or ".".
  if (!digits) return 0.0;
  return std::strtod(s.c_str(), nullptr);
}

// 2.5 becomes 2 and 3.5 becomes 4. The range is tested first because converting a double that does
// not fit an int32_t is undefined.
int32_t RoundHalfEven(double v) {
  if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return 0;
  return static_cast<int32_t>(std::nearbyint(v));  // default rounding: to nearest, ties to even
}

}  // namespace

const QRgb BuiltInBaseColours[kColourCount] = {
    qRgb(192, 192, 192), qRgb(0, 0, 0),     qRgb(0, 128, 0),     qRgb(0, 0, 128),
    qRgb(128, 0, 0),     qRgb(128, 0, 128), qRgb(128, 128, 128), qRgb(0, 0, 252),
    qRgb(252, 0, 0),     qRgb(0, 0, 255),   qRgb(0, 255, 0),     qRgb(0, 255, 255),
    qRgb(255, 0, 0),     qRgb(255, 0, 255), qRgb(255, 255, 0),   qRgb(255, 255, 255),
};

// Shown in the blinking range while BlinkPhase is false; BaseColours are shown in the other phase.
// A blinking entry 1 thus alternates between yellow and its base colour, black by default.
const QRgb BlinkColours[kColourCount] = {
    qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(255, 0, 255),   qRgb(255, 0, 0),
    qRgb(0, 255, 255),   qRgb(0, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 255, 3),
    qRgb(3, 255, 255),   qRgb(128, 128, 128), qRgb(128, 0, 128), qRgb(128, 0, 0),
    qRgb(0, 0, 128),     qRgb(0, 128, 0),   qRgb(0, 0, 0),       qRgb(192, 192, 192),
};

// Before any settings are read the tables hold their built-in values (the
// blinking range 7..8 black), so nothing reads an empty table.
QRgb PageColours[kColourCount] = {
    BuiltInBaseColours[0],  BuiltInBaseColours[1],  BuiltInBaseColours[2],  BuiltInBaseColours[3],
    BuiltInBaseColours[4],  BuiltInBaseColours[5],  BuiltInBaseColours[6],  qRgb(0, 0, 0),
    qRgb(0, 0, 0),          BuiltInBaseColours[9],  BuiltInBaseColours[10], BuiltInBaseColours[11],
    BuiltInBaseColours[12], BuiltInBaseColours[13], BuiltInBaseColours[14], BuiltInBaseColours[15],
};
// Holds real colours in the blinking range too, unlike PageColours, because UpdateBlinkColours
// takes one of its two phases from here.
QRgb BaseColours[kColourCount] = {
    BuiltInBaseColours[0],  BuiltInBaseColours[1],  BuiltInBaseColours[2],  BuiltInBaseColours[3],
    BuiltInBaseColours[4],  BuiltInBaseColours[5],  BuiltInBaseColours[6],  BuiltInBaseColours[7],
    BuiltInBaseColours[8],  BuiltInBaseColours[9],  BuiltInBaseColours[10], BuiltInBaseColours[11],
    BuiltInBaseColours[12], BuiltInBaseColours[13], BuiltInBaseColours[14], BuiltInBaseColours[15],
};
// Follows page colour 0 whenever the tables are reset or read.
QRgb BackgroundColour = qRgb(192, 192, 192);
bool BlinkPhase = false;
bool SomethingBlinks = false;

// These rows give no spacing, so a Space value from the ini file grows in proportion to the size.
const TKovFont BuiltInDefaultFonts[kFontCount] = {
    MakeFont("Small Fonts", 1, {7, 14, 21, 28, 37, 42, 49, 56, 63, 70}),
    MakeFont("Times New Roman", 1, {12, 14, 15, 21, 28, 35, 42, 52, 63, 84}),
    MakeFont("Arial", 0, {3, 4, 5, 7, 8, 10, 12, 15, 18, 24}),
    MakeFont("Times New Roman", 0, kTimesSizes),
    MakeFont("Times New Roman", 0, kTimesSizes),
    MakeFont("Times New Roman", 2, kTimesSizes),
    MakeFont("Times New Roman", 0, kTimesSizes),
    MakeFont("Times New Roman", 3, kTimesSizes),
    MakeFont("Times New Roman", 1, kTimesSizes),
    MakeFont("Arial", 0, kBigArialSizes),
    MakeFont("Arial", 1, kBigArialSizes),
};

// Here the rows have their own spacing for each size, and a Space value scales that list where its
// first entry is not 0.
const TKovFont DosFontTable[kFontCount] = {
    MakeFont("Courier New", 1, {8, 16, 24, 32, 40, 48, 56, 64, 72, 80}, {1, 3, 5, 6, 8, 9, 10, 12, 14, 15}),
    MakeFont("Courier New", 1, {14, 16, 17, 23, 31, 38, 44, 52, 66, 86}, {1, 1, 1, 2, 2, 3, 6, 9, 8, 11}),
    MakeFont("Arial", 0, {4, 5, 6, 7, 9, 11, 13, 16, 19, 26}, {1, 1, 1, 1, 1, 2, 2, 3, 4, 4}),
    MakeFont("Times New Roman", 0, kDosTimesSizes, kDosTimesSpace),
    MakeFont("Times New Roman", 0, kDosTimesSizes, {3, 4, 4, 5, 9, 10, 13, 16, 19, 25}),
    MakeFont("Times New Roman", 2, kDosTimesSizes, kDosTimesSpace),
    MakeFont("Times New Roman", 0, kDosTimesSizes, kDosTimesSpace),
    MakeFont("Times New Roman", 3, kDosTimesSizes, {2, 2, 3, 3, 6, 6, 9, 11, 13, 18}),
    MakeFont("Times New Roman", 1, kDosTimesSizes, {4, 5, 6, 6, 10, 12, 16, 20, 23, 31}),
    MakeFont("Arial", 0, {26, 29, 32, 43, 55, 71, 85, 106, 127, 168}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}),
    MakeFont("Arial", 1, {25, 27, 31, 40, 53, 66, 81, 101, 121, 161}, {1, 2, 1, 3, 3, 5, 3, 3, 5, 6}),
};

// An array cannot be initialised from another array, so the fonts are listed one by one; a further
// font needs an entry here as well.
#define KOV_BUILT_IN_FONTS                                                                            \
  {                                                                                                   \
    BuiltInDefaultFonts[0], BuiltInDefaultFonts[1], BuiltInDefaultFonts[2], BuiltInDefaultFonts[3],   \
        BuiltInDefaultFonts[4], BuiltInDefaultFonts[5], BuiltInDefaultFonts[6], BuiltInDefaultFonts[7], \
        BuiltInDefaultFonts[8], BuiltInDefaultFonts[9], BuiltInDefaultFonts[10]                         \
  }
// These copies must stay below BuiltInDefaultFonts, since globals of one source file are
// initialised in the order of their definition.
TKovFont FontTable[kFontCount] = KOV_BUILT_IN_FONTS;
TKovFont DefaultFonts[kFontCount] = KOV_BUILT_IN_FONTS;
#undef KOV_BUILT_IN_FONTS

// Each pattern is eight rows with the bits in the low byte. RasterBrushKind uses only numbers 2 to
// 11 as patterns; 0 is hollow and the others are solid.
const uint16_t RasterPatterns[kRasterCount][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x81},
    {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x81},
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},
    {0x01, 0x01, 0xFF, 0x01, 0x01, 0x01, 0xFF, 0x01},
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
    {0x11, 0x00, 0x44, 0x00, 0x11, 0x00, 0x44, 0x00},
    {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

// Uses the blinking range in Vakiot, so that must be set before the call. It also undoes
// UseDosFonts.
void ResetColourAndFontTables() {
  for (int n = 0; n < kColourCount; ++n) {
    BaseColours[n] = BuiltInBaseColours[n];
    // The blinking range stays black until UpdateBlinkColours fills it.
    PageColours[n] = InBlinkRange(n) ? qRgb(0, 0, 0) : BuiltInBaseColours[n];
  }
  BackgroundColour = PageColours[0];
  BlinkPhase = false;
  SomethingBlinks = false;
  for (int n = 0; n < kFontCount; ++n) {
    DefaultFonts[n] = BuiltInDefaultFonts[n];
    FontTable[n] = BuiltInDefaultFonts[n];
  }
}

// Changes only the fallbacks. FontTable keeps its fonts until the next ReadColoursAndFonts.
void UseDosFonts() {
  for (int n = 0; n < kFontCount; ++n) DefaultFonts[n] = DosFontTable[n];
}

// Both ends belong to the range, and a FirstBl above LastBl makes it empty.
bool InBlinkRange(int index) { return index >= Vakiot.FirstBl && index <= Vakiot.LastBl; }

// A range of 7 to 8 is on, while 8 to 7 has no entries and is off. The limits 0 and 15 keep
// UpdateBlinkColours inside the colour tables.
bool BlinkingOn() {
  return Vakiot.LastBl - Vakiot.FirstBl + 1 >= 1 && Vakiot.FirstBl >= 0 && Vakiot.LastBl <= 15;
}

// Copies the colours of the current phase but does not change BlinkPhase; the caller does that
// first.
void UpdateBlinkColours() {
  if (!BlinkingOn()) return;
  for (int n = Vakiot.FirstBl; n <= Vakiot.LastBl; ++n)
    PageColours[n] = BlinkPhase ? BaseColours[n] : BlinkColours[n];
}

// Red is in the low byte and blue in the third: 0x0000FF is pure red and 0xFF0000 pure blue. The
// top byte is ignored.
QRgb RgbFromColorRef(uint32_t colorRef) {
  return qRgb(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
              static_cast<int>((colorRef >> 16) & 0xFF));
}

// The reverse of RgbFromColorRef. Alpha is dropped, so the result fits a positive int32_t as an
// ini number.
uint32_t ColorRefFromRgb(QRgb rgb) {
  return static_cast<uint32_t>(qRed(rgb)) | (static_cast<uint32_t>(qGreen(rgb)) << 8) |
         (static_cast<uint32_t>(qBlue(rgb)) << 16);
}

void ReadColoursAndFonts(bool isMain, const std::string& iniPath) {
  const TIniFile ini(iniPath);
  for (int n = 0; n < kColourCount; ++n) {
    // Skipped entries keep the colour they had, even if the ini file names one for them.
    if (InBlinkRange(n)) continue;
    // The fallback is converted to the number format of the ini file, so a missing key gives back
    // the base colour unchanged.
    const int32_t v = ini.ReadInteger("Colors", "C" + std::to_string(n),
                                      static_cast<int32_t>(ColorRefFromRgb(BaseColours[n])));
    PageColours[n] = RgbFromColorRef(static_cast<uint32_t>(v));
    if (isMain) BaseColours[n] = PageColours[n];
  }
  for (int n = 0; n < kFontCount; ++n) {
    const std::string section = "Font" + std::to_string(n);
    // A copy of the fallback row, whose first size and first spacing are the reference for the
    // scaling below.
    const TKovFont d = DefaultFonts[n];
    TKovFont f;
    f.Name = ini.ReadString(section, "Name", d.Name);
    f.Style = static_cast<uint8_t>(ini.ReadInteger(section, "Style", d.Style) & 0xFF);
    const double space = ParseSpace(ini.ReadString(section, "Space", std::to_string(d.Space[0])));
    const int32_t size = ini.ReadInteger(section, "Size", d.Size[0]);
    for (int s = 0; s < kSizeCount; ++s) {
      // The ini file gives only the first size and the rest keep their ratio: with sizes starting
      // at 12, a Size of 24 turns 21 into 42.
      f.Size[s] = MulDiv(size, d.Size[s], d.Size[0]);
      if (d.Space[0] != 0) {
        // With spacings 4, 4, 5, 6, 9 and a Space of 2, the fifth is 9 * 2 / 4 = 4.5, which rounds
        // to the even 4.
        f.Space[s] = RoundHalfEven(static_cast<double>(d.Space[s]) * space / d.Space[0]);
      } else if (d.Size[0] != 0) {
        // Without a reference spacing the sizes set the ratio: a Space of 1 at first size 12 gives
        // 21 / 12 = 1.75, so 2, at size 21.
        f.Space[s] = RoundHalfEven(space * d.Size[s] / d.Size[0]);
      } else {
        f.Space[s] = 0;
      }
    }
    FontTable[n] = f;
    // Later reads scale from this row and not from the built-in one.
    if (isMain) DefaultFonts[n] = f;
  }
  BackgroundColour = PageColours[0];
}

// Out of range means the first font, not the nearest: 12 gives 0, not 10.
int ClampFontIndex(int font) { return (font < 0 || font > 10) ? 0 : font; }
// Sizes are numbered from 1, so both 0 and 11 give 1.
int ClampSizeIndex(int size) { return (size < 1 || size > 10) ? 1 : size; }

// Size number 4 reads entry 3, which is 21 for built-in font 3.
int32_t FontSize(int font, int size) { return FontTable[ClampFontIndex(font)].Size[ClampSizeIndex(size) - 1]; }
int32_t FontSpace(int font, int size) { return FontTable[ClampFontIndex(font)].Space[ClampSizeIndex(size) - 1]; }

// Both numbers wrap around instead of being refused: raster 17 reads pattern 1 and row 9 reads row
// 1.
uint8_t RasterRow(int raster, int row) {
  const uint8_t bits = static_cast<uint8_t>(RasterPatterns[raster & 15][row & 7] & 0xFF);
  // An odd Vakiot.Raster inverts the row: 0x88 becomes 0x77.
  return (Vakiot.Raster & 1) ? static_cast<uint8_t>(~bits) : bits;
}

// Wraps the number as RasterRow does, so both choose the same pattern. Solid covers 1 and 12 to
// 15, whose rows are all 0xFF.
TBrushKind RasterBrushKind(int raster) {
  const int r = raster & 15;
  if (r == 0) return TBrushKind::Hollow;
  if (r >= 2 && r <= 11) return TBrushKind::Pattern;
  return TBrushKind::Solid;
}
