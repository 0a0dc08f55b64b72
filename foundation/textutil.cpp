/*
 * Holds the helpers for numbers, text, bits, rectangles, character sets, files and checksums that
 * the settings code and other callers share. The integer parsers are thin wrappers around
 * ReadNumber and differ in how they treat trailing text and overflow. The scanners take a position
 * counted from 1 and move it past what they read, so repeated calls walk through a line. The
 * character conversions rest on constant tables, and the two CRC functions share one table built
 * at compile time. Apart from the scanners' position, nothing is remembered between calls.
 */
#include "foundation/textutil.h"

#include <cctype>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/inifile.h"
#include "foundation/settings.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The number rule over text from index i: blanks, then a sign and decimal
// digits or "$" and up to eight hexadecimal digits. Returns the index after
// the number, or std::string::npos when no number starts there. A digit that
// would overflow 32 bits stops the reading like any other character: with
// stopAtOverflow the number before it is the value and its index is
// returned, else npos.
size_t ReadNumber(const std::string& text, size_t i, int32_t& value, bool stopAtOverflow) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '$') {
    ++i;
    uint32_t v = 0;
    int digits = 0;
    // The cast matters because isxdigit is undefined for negative values, which bytes above 127
    // have where char is signed.
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
      // A ninth digit would push the first out of 32 bits. "$123456789" reads as $12345678 with
      // stopAtOverflow and as no number without it.
      if (digits == 8) {
        if (!stopAtOverflow) return std::string::npos;
        break;
      }
      v = (v << 4) | static_cast<uint32_t>(HexDigitValue(text[i]));
      ++digits;
      ++i;
    }
    // A lone "$" is not a number.
    if (digits == 0) return std::string::npos;
    // All 32 bits are taken as they stand, so "$FFFFFFFF" is -1.
    value = static_cast<int32_t>(v);
    return i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The negative range reaches one further, so "-2147483648" reads while "2147483648" is an
  // overflow.
  const int64_t limit =
      negative ? int64_t(std::numeric_limits<int32_t>::max()) + 1 : std::numeric_limits<int32_t>::max();
  int64_t v = 0;
  size_t start = i;
  while (i < text.size() && IsDigit(text[i])) {
    // v never exceeds limit, so ten times v plus a digit fits easily in 64 bits and can be tested
    // before it is stored.
    const int64_t next = v * 10 + (text[i] - '0');
    if (next > limit) {
      if (!stopAtOverflow) return std::string::npos;
      break;
    }
    v = next;
    ++i;
  }
  // Catches empty text, other characters and a sign without digits.
  if (i == start) return std::string::npos;
  value = static_cast<int32_t>(negative ? -v : v);
  return i;
}

// Reflected table of the polynomial 0x8005 (0xA001 reflected).
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i);
    // Eight shifts, one for each bit of the index, give the effect of a whole byte, so the update
    // needs one lookup per byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();
// Stops the build if a change to the generator alters the table.
static_assert(kCrcTable[1] == 0xC0C1 && kCrcTable[2] == 0xC181 && kCrcTable[3] == 0x0140);

// The Scandinavian characters: DOS code pages 437/850 and Windows-1252.
//                            °      ä      ö      Å      å      Ä      Ö      ±
const char kDosChars[] = "\xF8\x84\x94\x8F\x86\x8E\x99\xF1";
// Paired by index with kDosChars: a new character needs an entry at the same place in both
// strings.
const char kWinChars[] = "\xB0\xE4\xF6\xC5\xE5\xC4\xD6\xB1";

// Windows-1252 0x80..0x9F. The five undefined codes (0) keep their C1 code
// point, so that every byte survives a round trip through UTF-8.
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are enough, as the caller passes Windows-1252 characters, which lie below 0x10000.
// 0xE4 becomes C3 A4 and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// A number followed by other characters still reads: the part before the
// first character that stopped the reading counts ("9600 ; comment").
int32_t ParseIntDef(const std::string& text, int32_t def) {
  int32_t v = 0;
  return ReadNumber(text, 0, v, true) == std::string::npos ? def : v;
}

int32_t StrToIntOrZero(const std::string& text) {
  int32_t v = 0;
  // The number must end exactly at the end of the text: " 12" gives 12, but "12 " and "12x" give
  // 0, where ParseIntDef would return 12.
  return ReadNumber(text, 0, v, false) == text.size() ? v : 0;
}

// Finds the next run of digits from pos. In "A12B" with pos 1 it gives 12 and moves pos to 4. A
// minus sign is skipped like any other character, so "-5" gives 5.
bool ScanInt(const std::string& text, int32_t& pos, int32_t& value) {
  if (pos < 1) pos = 1;
  size_t i = static_cast<size_t>(pos) - 1;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  if (i >= text.size()) {
    pos = static_cast<int32_t>(text.size()) + 1;
    return false;
  }
  int64_t v = 0;
  bool fits = true;
  while (i < text.size() && IsDigit(text[i])) {
    // After an overflow the rest of the digits are still passed over, or the next call would take
    // the tail of the same number as a new one.
    if (fits) {
      v = v * 10 + (text[i] - '0');
      if (v > std::numeric_limits<int32_t>::max()) fits = false;
    }
    ++i;
  }
  pos = static_cast<int32_t>(i) + 1;
  // value is left unchanged on failure, though pos has moved on.
  if (!fits) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool ScanReal(const std::string& text, int32_t& pos, double& value) {
  auto taken = [](char c) { return IsDigit(c) || c == '-' || c == '.'; };
  if (pos < 1) pos = 1;
  size_t i = static_cast<size_t>(pos) - 1;
  while (i < text.size() && !taken(text[i])) ++i;
  if (i >= text.size()) {
    pos = static_cast<int32_t>(text.size()) + 1;
    return false;
  }
  size_t start = i;
  while (i < text.size() && taken(text[i])) ++i;
  pos = static_cast<int32_t>(i) + 1;
  // The run is cut out first so that strtod sees nothing beyond it, such as an exponent letter.
  std::string run = text.substr(start, i - start);
  char* end = nullptr;
  double v = std::strtod(run.c_str(), &end);
  // The whole run must convert. "1-2" is taken as one run, strtod stops after the 1, and the call
  // fails with pos already behind the run.
  if (end != run.c_str() + run.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Reads one comma-separated field and leaves pos behind its comma. "A, B ,C" from pos 1 gives "A",
// "B" and "C" with pos 3, 7 and 9. An empty field and the end of the text both give "", so a
// caller tells them apart by pos being greater than the length.
void NextField(const std::string& text, int32_t& pos, std::string& field) {
  field.clear();
  if (pos < 1) pos = 1;
  if (static_cast<size_t>(pos) > text.size()) return;
  while (static_cast<size_t>(pos) <= text.size() && text[pos - 1] == ' ') ++pos;
  int32_t comma = PosFrom(",", text, pos);
  int32_t stop = comma ? comma : static_cast<int32_t>(text.size()) + 1;
  if (stop > pos) field = text.substr(pos - 1, stop - pos);
  while (!field.empty() && IsBlank(field.back())) field.pop_back();
  pos = stop + 1;
}

// Returns a position counted from 1, or 0 for none. The comparison ignores bit 0x20, which makes
// letters match in either case, including Windows-1252 pairs such as 0xC4 and 0xE4, but also pairs
// like "[" and "{".
int32_t PosFrom(const std::string& sub, const std::string& text, int32_t start) {
  if (sub.empty() || text.empty() || start > static_cast<int32_t>(text.size())) return 0;
  if (start < 1) start = 1;
  for (size_t i = static_cast<size_t>(start) - 1; i + sub.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < sub.size() && ((text[i + k] ^ sub[k]) & ~0x20) == 0) ++k;
    if (k == sub.size()) return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * b;
  int64_t q = p / c, r = p % c;
  // Rounds halves away from zero: 7 * 1 / 2 leaves remainder 1, and 2 * 1 >= 2 lifts 3 to 4; -7
  // gives -4. The direction comes from the operands, because a quotient of 0 has no sign.
  if (2 * (r < 0 ? -r : r) >= (c < 0 ? -int64_t(c) : c)) q += ((p < 0) != (c < 0)) ? -1 : 1;
  // -1 stands for a zero divisor or a result outside 32 bits, but can also be a true result.
  if (q > std::numeric_limits<int32_t>::max() || q < std::numeric_limits<int32_t>::min()) return -1;
  return static_cast<int32_t>(q);
}

// With n of 0 memcmp is not called, so the pointers may then be null.
bool SameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

int32_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Other characters count as 0, so a caller has to test the character first, as ReadNumber does.
  return 0;
}

// Negating in unsigned arithmetic avoids signed overflow; the smallest value, -2147483648, comes
// back unchanged.
int32_t AbsInt(int32_t a) { return a < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a; }

int32_t LowestBit(uint32_t a) {
  // Without this the loop below would never end. 0 and 1 therefore both give 0, and 12 (binary
  // 1100) gives 2.
  if (!a) return 0;
  int32_t n = 0;
  while (!(a & 1)) {
    a >>= 1;
    ++n;
  }
  return n;
}

// Counts the shifts until one bit is left: 12 gives 3, while 0 and 1 both give 0.
int32_t HighestBit(uint32_t a) {
  int32_t n = 0;
  while (a > 1) {
    a >>= 1;
    ++n;
  }
  return n;
}

// Shifting by 32 or more is undefined, so the number wraps around: 33 gives the mask of bit 1.
uint32_t BitMask(int32_t n) { return 1u << (n & 31); }
// a & (a - 1) clears the lowest set bit, so something remains just when there were two or more. 0
// gives false.
bool MoreThanOneBit(uint32_t a) { return (a & (a - 1)) != 0; }

int32_t BitCount(uint32_t a) {
  int32_t n = 0;
  // Each round clears one set bit, so 13 (binary 1101) takes three rounds.
  for (; a; a &= a - 1) ++n;
  return n;
}

int32_t ShiftRightSigned(int32_t a, int32_t n) { return a >> (n & 31); }
int32_t BitOf(uint32_t a, int32_t n) { return static_cast<int32_t>((a >> (n & 31)) & 1); }

std::string BinaryText(uint32_t a, int32_t n) {
  std::string s;
  // Highest bit first: 5 with n = 4 gives "0101". Places from 32 up are written as "0" without a
  // shift, and n of 0 or less gives "".
  for (int32_t b = n - 1; b >= 0; --b) s += (b < 32 && ((a >> b) & 1)) ? '1' : '0';
  return s;
}

bool PointInRect(int32_t x, int32_t y, const TRect& r) {
  // The edges belong to the rectangle, right and bottom included.
  return r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom;
}

bool RectsOverlap(const TRect& a, const TRect& b) {
  // Rectangles that just share an edge or a corner count as overlapping.
  return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

int32_t Distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Summed in 64 bits: the squares of far-apart points do not fit in 32.
  int64_t dx = int64_t(x1) - x2, dy = int64_t(y1) - y2;
  return static_cast<int32_t>(std::nearbyint(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
}

std::string FileStem(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Cut at the first dot, so "dir/a.b.txt" gives "a" and ".ini" gives "".
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Drops characters rather than replacing them: blanks, control codes and bytes above 127 vanish,
// so the result can be shorter than n.
std::string PrintableText(size_t n, const uint8_t* bytes) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] >= 33 && bytes[i] <= 127) s += static_cast<char>(bytes[i]);
  return s;
}

void TranslateChars(const std::string& from, const std::string& to, std::string& text) {
  // Pairs are applied one after the other, so a character written by one pair can be changed by a
  // later one. The DOS and Windows sets have no byte in common, which keeps DosToWin and WinToDos
  // clear of this.
  size_t n = from.size() < to.size() ? from.size() : to.size();
  for (size_t i = 0; i < n; ++i)
    for (char& c : text)
      if (c == from[i]) c = to[i];
}

void DosToWin(std::string& text) { TranslateChars(kDosChars, kWinChars, text); }
void WinToDos(std::string& text) { TranslateChars(kWinChars, kDosChars, text); }

char16_t Win1252CodePoint(uint8_t b) {
  // 0x80 gives 0x20AC. Bytes outside this block, and undefined ones inside it, are their own code
  // point.
  if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80]) return kCp1252High[b - 0x80];
  return b;
}

bool Win1252Undefined(uint8_t b) { return b >= 0x80 && b < 0xA0 && !kCp1252High[b - 0x80]; }

std::string Win1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    uint8_t b = static_cast<uint8_t>(ch);
    AppendUtf8(out, Win1252CodePoint(b));
  }
  return out;
}

std::string Utf8ToWin1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0;
    int more = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      more = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      more = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      more = 3;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before its missing bytes are read.
    bool ok = i + more < text.size();
    for (int k = 1; ok && k <= more; ++k) {
      uint8_t c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out += '?';
      // Just the lead byte is skipped, so the bytes after it are examined afresh and a valid
      // character among them is kept.
      ++i;
      continue;
    }
    i += static_cast<size_t>(more) + 1;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    // The counterpart of Win1252CodePoint for undefined bytes. The other codes in 0x80..0x9F are
    // not copied: U+0080 as byte 0x80 would turn into the euro sign, so it ends as "?".
    if (cp >= 0x80 && cp < 0xA0 && !kCp1252High[cp - 0x80]) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] && kCp1252High[k] == cp) mapped = static_cast<char>(0x80 + k);
    out += mapped;
  }
  return out;
}

// An empty file gives an empty block, while a file that can't be opened or fully read gives
// nullopt.
std::optional<std::vector<uint8_t>> ReadFileBlock(const std::string& fileName) {
  FILE* f = OpenRegularFile(fileName);
  if (!f) return std::nullopt;
  std::vector<uint8_t> data;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  // Sizes beyond the 32-bit signed range are refused before memory is reserved for them.
  ok = ok && size >= 0 && size <= std::numeric_limits<int32_t>::max() && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    data.resize(static_cast<size_t>(size));
    // A short read counts as a failure, so a partial block is never returned.
    ok = std::fread(data.data(), 1, data.size(), f) == data.size();
  }
  std::fclose(f);
  if (!ok) return std::nullopt;
  return data;
}

// Starts from 0xFFFF, which is also the result for n of 0.
uint16_t Crc16(const void* data, size_t n) {
  uint16_t crc = 0xFFFF;
  Crc16Update(data, crc, n);
  return crc;
}

// Continues from the checksum passed in, so data can be fed in pieces: two calls over two halves
// give the same result as one over the whole. From 0xFFFF, the byte 0xFF picks entry 0 and gives
// 0x00FF.
void Crc16Update(const void* data, uint16_t& crc, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint16_t c = crc;
  for (size_t i = 0; i < n; ++i) c = static_cast<uint16_t>((c >> 8) ^ kCrcTable[(p[i] ^ c) & 0xFF]);
  crc = c;
}
