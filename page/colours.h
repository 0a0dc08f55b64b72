// The page colour table with its blinking colours, the raster (fill pattern)
// table, the pen styles and the font table, with their built-in values and
// their reading from the parameter file and the page settings files.
//
// All of this belongs to the main thread. Colours are QRgb values
// (0xFFRRGGBB); the settings files hold Windows colour values (0x00BBGGRR)
// and are converted where they are read.
#pragma once

#include <QRgb>

#include <array>
#include <cstdint>
#include <string>

constexpr int kColourCount = 16;
constexpr int kRasterCount = 16;
constexpr int kFontCount = 11;  // font indexes 0..10
constexpr int kSizeCount = 10;  // size indexes 1..10

// One entry of a font table. Size and Space hold size indexes 1..10 at
// positions 0..9; use FontSize / FontSpace for a lookup with the index rules.
struct TKovFont {
  std::string Name;     // face name, Windows-1252 bytes
  uint8_t Style = 0;    // bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out
  std::array<int32_t, kSizeCount> Size{};   // character height; pixels at zoom 100 = Size * 100 / 74
  std::array<int32_t, kSizeCount> Space{};  // extra character spacing in pixels at zoom 100
};

// Colour tables. PageColours is in use (index 0 is the page background);
// BaseColours the configured colours; BlinkColours are shown for the blinking
// range while BlinkPhase is off.
extern QRgb PageColours[kColourCount];
extern QRgb BaseColours[kColourCount];
extern const QRgb BlinkColours[kColourCount];
extern const QRgb BuiltInBaseColours[kColourCount];

// PageColours[0] as it stood after the last ReadColoursAndFonts; BeginDraw
// clears the page with it and image export takes it as transparent.
extern QRgb BackgroundColour;

extern bool BlinkPhase;       // toggled by the refresh timer while blinking is on
extern bool SomethingBlinks;  // set whenever a colour of the blinking range is resolved

// Font tables: FontTable is in use, DefaultFonts the defaults for reading the
// settings files, DosFontTable the built-in alternative (MISC DosFont = 1).
extern TKovFont FontTable[kFontCount];
extern TKovFont DefaultFonts[kFontCount];
extern const TKovFont BuiltInDefaultFonts[kFontCount];
extern const TKovFont DosFontTable[kFontCount];

// Raster pattern set 0: eight rows, the most significant bit of the low byte
// is the leftmost pixel.
extern const uint16_t RasterPatterns[kRasterCount][8];

// Puts every table back to its built-in values: BaseColours, PageColours
// outside the blinking range (the blinking range black), DefaultFonts,
// FontTable, BlinkPhase and SomethingBlinks off, BackgroundColour. Start-up
// and test fixtures call it.
void ResetColourAndFontTables();

// DefaultFonts := DosFontTable (MISC DosFont = 1, before the parameter file
// is read).
void UseDosFonts();

// Blinking range from the SCREEN keys FirstBl and LastBl of Vakiot.
bool BlinkingOn();
bool InBlinkRange(int index);  // FirstBl <= index <= LastBl, whether blinking is on or not

// Refresh timer, right after it toggles BlinkPhase (only while blinking is
// on): the blinking range takes BaseColours or BlinkColours.
void UpdateBlinkColours();

// Reads the "Colors" and Font<n> sections of the settings file at path.
// isMain: the parameter file, whose values become BaseColours and
// DefaultFonts too. A missing file or key gives the defaults.
void ReadColoursAndFonts(bool isMain, const std::string& iniPath);

// Font lookups with the index rules: a font above 10 counts as 0, a size
// outside 1..10 as 1.
int ClampFontIndex(int font);
int ClampSizeIndex(int size);
int32_t FontSize(int font, int size);   // FontTable[f].Size of size index s
int32_t FontSpace(int font, int size);  // FontTable[f].Space of size index s

// Pattern row r (0..7) of raster (raster & 15) in the set chosen by bit 0 of
// the SCREEN key Raster (set 1 is set 0 inverted).
uint8_t RasterRow(int raster, int row);

// Brush style of a raster: 0 hollow, 1 and 12..15 solid, 2..11 pattern.
enum class TBrushKind { Hollow, Solid, Pattern };
TBrushKind RasterBrushKind(int raster);

// Windows colour value (0x00BBGGRR) <-> QRgb.
QRgb RgbFromColorRef(uint32_t colorRef);
uint32_t ColorRefFromRgb(QRgb rgb);

