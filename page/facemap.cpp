/*
 * Maps Windows font names to free fonts, and the byte codes of symbol fonts to Unicode characters.
 * Ordinary faces go through one name table, used both for Qt's substitutions and for direct
 * lookup. Symbol text takes another path: the face name selects an encoding, each byte is looked
 * up in that encoding's table, and the resulting text is meant for the family that SymbolFamily
 * names. Zero means "no character" throughout and is dropped from the text.
 */
#include "page/facemap.h"

#include <QFont>

#include <array>

namespace {

// Windows face -> free face nearest in width. The metric-compatible twins
// (Liberation, Carlito, Caladea) have the same advance widths as the faces
// they stand for; the others are the nearest by the average width of the
// lowercase alphabet (README, "Faces").
struct TFaceRow {
  const char* Windows;
  const char* Free;
};
// Names are compared whole, so variants such as "Arial CE" need rows of their own. The array size
// must equal the number of rows: a larger one would compile and leave rows with null names at the
// end.
constexpr std::array<TFaceRow, 31> kFaces{{
    {"Arial", "Liberation Sans"},
    {"Arial CE", "Liberation Sans"},
    {"Arial Baltic", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Helv", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Small Fonts", "Liberation Sans"},
    {"System", "Liberation Sans"},
    {"Segoe UI", "Liberation Sans"},
    {"Tahoma", "Liberation Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"Times New Roman", "Liberation Serif"},
    {"Times New Roman CE", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Tms Rmn", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Georgia", "DejaVu Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier New CE", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Fixedsys", "Liberation Mono"},
    {"Terminal", "Liberation Mono"},
    {"Lucida Console", "Liberation Mono"},
    {"Consolas", "Liberation Mono"},
    {"Calibri", "Carlito"},
    {"Cambria", "Caladea"},
    {"Wingdings", "Symbola"},
    {"Webdings", "Symbola"},
    {"Symbol", "Symbola"},
}};

// Wingdings codes 0x20..0xFF -> Unicode (0: not mapped). The symbols that
// process pictures use: lamps (circles, squares), arrows, check marks,
// clocks, numbers in circles.
constexpr char32_t kWingdings[224] = {
    // 0x20
    0x0020, 0x270F, 0x2702, 0x2701, 0x1F453, 0x1F514, 0x1F56E, 0x1F56F, 0x260E, 0x2706, 0x2709, 0x1F582,
    0x1F583, 0x1F4EA, 0x1F4EB, 0x1F4EC,
    // 0x30
    0x1F4ED, 0x1F4C1, 0x1F4C2, 0x1F4C4, 0x1F5CF, 0x1F5D0, 0x231B, 0x2328, 0x1F5B1, 0x1F5B2, 0x1F5B3,
    0x1F5B4, 0x1F5AB, 0x1F5AC, 0x2707, 0x270D,
    // 0x40
    0x1F58E, 0x270C, 0x1F44C, 0x1F44D, 0x1F44E, 0x261C, 0x261E, 0x261D, 0x261F, 0x270B, 0x263A, 0x1F610,
    0x2639, 0x1F4A3, 0x2620, 0x2690,
    // 0x50
    0x1F3F1, 0x2708, 0x263C, 0x1F4A7, 0x2744, 0x1F546, 0x271E, 0x1F548, 0x2720, 0x2721, 0x262A, 0x262F,
    0x0950, 0x2638, 0x2648, 0x2649,
    // 0x60
    0x264A, 0x264B, 0x264C, 0x264D, 0x264E, 0x264F, 0x2650, 0x2651, 0x2652, 0x2653, 0x1F670, 0x1F675,
    0x25CF, 0x1F53E, 0x25A0, 0x25A1,
    // 0x70
    0x1F790, 0x2751, 0x2752, 0x2B27, 0x29EB, 0x25C6, 0x2756, 0x2B25, 0x2327, 0x2353, 0x2318, 0x2740,
    0x273F, 0x275D, 0x275E, 0x25AF,
    // 0x80
    0x24EA, 0x2460, 0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466, 0x2467, 0x2468, 0x2469, 0x24FF,
    0x2776, 0x2777, 0x2778, 0x2779,
    // 0x90
    0x277A, 0x277B, 0x277C, 0x277D, 0x277E, 0x277F, 0x1F662, 0x1F660, 0x1F661, 0x1F663, 0x1F65E, 0x1F65C,
    0x1F65D, 0x1F65F, 0x00B7, 0x2022,
    // 0xA0
    0x25AA, 0x25CB, 0x2B55, 0x1F785, 0x25C9, 0x25CE, 0x1F53F, 0x25AA, 0x25FB, 0x1F7C2, 0x2726, 0x2605,
    0x2736, 0x2734, 0x2739, 0x2735,
    // 0xB0
    0x2BD0, 0x2316, 0x27E1, 0x2311, 0x2BD1, 0x272A, 0x2730, 0x1F550, 0x1F551, 0x1F552, 0x1F553, 0x1F554,
    0x1F555, 0x1F556, 0x1F557, 0x1F558,
    // 0xC0
    0x1F559, 0x1F55A, 0x1F55B, 0x2BB0, 0x2BB1, 0x2BB2, 0x2BB3, 0x2BB4, 0x2BB5, 0x2BB6, 0x2BB7, 0x1F66A,
    0x1F66B, 0x1F655, 0x1F654, 0x1F657,
    // 0xD0
    0x1F656, 0x1F650, 0x1F651, 0x1F652, 0x1F653, 0x232B, 0x2326, 0x2B98, 0x2B9A, 0x2B99, 0x2B9B, 0x2B88,
    0x2B8A, 0x2B89, 0x2B8B, 0x2190,
    // 0xE0
    0x2192, 0x2191, 0x2193, 0x2196, 0x2197, 0x2199, 0x2198, 0x2B05, 0x2794, 0x2B06, 0x2B07, 0x2B09,
    0x2B08, 0x2B0B, 0x2B0A, 0x21E6,
    // 0xF0
    0x21E8, 0x21E7, 0x21E9, 0x2B04, 0x21F3, 0x2B00, 0x2B01, 0x2B03, 0x2B02, 0x25AD, 0x25AB, 0x2717,
    0x2713, 0x2612, 0x2611, 0x0000,
};

// Webdings: the media and arrow symbols and the marks; other codes are not
// mapped.
struct TCodeRow {
  // A row of the sparse tables, which are scanned from the start until a code matches. The rows
  // therefore need no sorting, but a second row for the same code would never be reached.
  uint8_t Code;
  char32_t Unicode;
};
constexpr std::array<TCodeRow, 16> kWebdings{{
    {0x20, 0x0020},  {0x33, 0x25C0},  {0x34, 0x25B6},  {0x35, 0x25B2},  {0x36, 0x25BC},  {0x37, 0x23EA},
    {0x38, 0x23E9},  {0x39, 0x23EE},  {0x3A, 0x23ED},  {0x3B, 0x23F8},  {0x3C, 0x23F9},  {0x3D, 0x23FA},
    {0x61, 0x2714},  {0x72, 0x2716},  {0x6E, 0x25A0},  {0x67, 0x25A0},
}};

// Symbol: letters to Greek, a few punctuation marks to their mathematical
// forms, the upper half's common signs; other codes stand for themselves
// below 0x80 and are not mapped above.
constexpr char32_t kSymbolUpper[26] = {0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399,
                                       0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1,
                                       0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396};
// Indexed by Latin letter, not in Greek alphabetical order: 'c' is index 2 and gives chi (0x03C7),
// 'q' is index 16 and gives theta (0x03B8). Both letter tables need exactly one entry for each of
// the 26 letters, in that order.
constexpr char32_t kSymbolLower[26] = {0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9,
                                       0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1,
                                       0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6};
// Rows that map a code to itself, such as 0xB0 and 0xB1, are needed because codes from 0x80 up
// have no fallback in SymbolChar.
constexpr std::array<TCodeRow, 26> kSymbolOther{{
    {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212}, {0x40, 0x2245},
    {0x5C, 0x2234}, {0x5E, 0x22A5}, {0xA3, 0x2264}, {0xA5, 0x221E}, {0xAB, 0x2194},
    {0xAC, 0x2190}, {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193}, {0xB0, 0x00B0}, {0xB1, 0x00B1},
    {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB5, 0x221D}, {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260},
    {0xBB, 0x2248}, {0xD6, 0x221A}, {0xE5, 0x2211},
}};

// Applied to both the requested name and the table's name, so " ARIAL ce " finds "Arial CE".
QString Lower(const QString& s) { return s.trimmed().toLower(); }

}  // namespace

// The flag makes every call after the first return at once. The substitutions belong to QFont and
// hold for the whole application.
void InstallFaceMap() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const TFaceRow& row : kFaces) QFont::insertSubstitution(QString::fromLatin1(row.Windows), QString::fromLatin1(row.Free));
}

QString FreeFaceFor(const QString& windowsFace) {
  const QString key = Lower(windowsFace);
  for (const TFaceRow& row : kFaces)
    if (key == Lower(QString::fromLatin1(row.Windows))) return QString::fromLatin1(row.Free);
  // An unknown face comes back exactly as given, without the trimming and lower case used for the
  // search.
  return windowsFace;
}

TSymbolFace SymbolFaceOf(const QString& windowsFace) {
  const QString key = Lower(windowsFace);
  // The key is already in lower case, so these literals must be too. The first two tests accept
  // longer names by their prefix, but "symbol" must match whole: a prefix test there would also
  // take "Symbola", an ordinary Unicode font, for the Symbol encoding.
  if (key.startsWith(QStringLiteral("wingdings"))) return TSymbolFace::Wingdings;
  if (key.startsWith(QStringLiteral("webdings"))) return TSymbolFace::Webdings;
  if (key == QStringLiteral("symbol")) return TSymbolFace::Symbol;
  return TSymbolFace::None;
}

// The same name stands in the symbol rows of kFaces, so a change of family has to be made in both
// places.
QString SymbolFamily() { return QStringLiteral("Symbola"); }

char32_t SymbolChar(TSymbolFace face, uint8_t code) {
  switch (face) {
    case TSymbolFace::Wingdings:
      // The table starts at 0x20, so lower codes must be stopped before the subtraction. Code 0x6C
      // gives index 76, the filled circle 0x25CF; 0xFF gives the last index, 223, whose entry is
      // 0.
      return code >= 0x20 ? kWingdings[code - 0x20] : 0;
    case TSymbolFace::Symbol:
      if (code >= 'A' && code <= 'Z') return kSymbolUpper[code - 'A'];
      if (code >= 'a' && code <= 'z') return kSymbolLower[code - 'a'];
      // This search must come before the ASCII fallback: 0x2D has a row and becomes the minus sign
      // 0x2212, while the digit 0x35 has none and stands for itself.
      for (const TCodeRow& row : kSymbolOther)
        if (row.Code == code) return row.Unicode;
      return code >= 0x20 && code < 0x80 ? static_cast<char32_t>(code) : 0;
    case TSymbolFace::Webdings:
      for (const TCodeRow& row : kWebdings)
        if (row.Code == code) return row.Unicode;
      // Webdings has no ASCII fallback, so an unlisted code such as 0x41 gives no character.
      return 0;
    case TSymbolFace::None:
      break;
  }
  return 0;
}

QString SymbolText(TSymbolFace face, std::string_view bytes) {
  QString out;
  for (const char c : bytes) {
    // Plain char may be signed, so the byte is brought into 0..255 before it is used as a code.
    const char32_t u = SymbolChar(face, static_cast<uint8_t>(c));
    // Characters above 0xFFFF take two QChars, so the length of the result need not equal the byte
    // count. The Wingdings bytes 0x25, 0xFF, 0x6C give 0x1F514 (two units), nothing, and 0x25CF
    // (one unit): three QChars in all. With TSymbolFace::None every byte is dropped and the result
    // is empty.
    if (u != 0) out += QString::fromUcs4(&u, 1);
  }
  return out;
}
