/*
 * Turns one line of mnemonic text into a TLogiikka1 record and finds its table entry. Assemble
 * calls ReadLine, which clears the record and splits the text into mnemonic, number and bit in a
 * single left-to-right pass; FindPcEntry then looks up the result. EntryFits is the comparison of
 * a single entry with such a record, so it needs a record that ReadLine has filled. The functions
 * keep no state outside the record.
 */
#include "plctools/logiikka.h"

#include <cstring>

#include "plctools/pctable.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A run that does not fit 32 bits is not a valid number and reads as 0; a
// valid one keeps its low 16 bits.
constexpr uint64_t kNumberLimit = 0xFFFFFFFFull;

// Letters are taken as digits without a check, so the caller passes only characters valid for the
// base. Testing after each digit keeps v within 64 bits however long the run is. Decimal 70000
// gives 4464, its low 16 bits.
uint16_t RunValue(std::string_view s, size_t from, size_t to, int base) {
  uint64_t v = 0;
  for (size_t i = from; i < to; ++i) {
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(HexValue(s[i]));
    if (v > kNumberLimit) return 0;
  }
  if (base == 10 && v > 0x7FFFFFFFull) return 0;
  return static_cast<uint16_t>(v & 0xFFFF);
}

}  // namespace

// Hexadecimal has to be tried first because B is also a hex digit: "101BH" is 101B hex, while
// "1010B" finds no H after its hex run and is then read as binary 10. Without a suffix only the
// decimal digits are consumed.
uint16_t ReadPlcNumber(std::string_view s, size_t& pos) {
  size_t hexEnd = pos;
  while (hexEnd < s.size() && IsHexDigit(s[hexEnd])) ++hexEnd;
  if (hexEnd < s.size() && (s[hexEnd] == 'H' || s[hexEnd] == 'h')) {
    uint16_t v = RunValue(s, pos, hexEnd, 16);
    pos = hexEnd + 1;
    return v;
  }
  size_t binEnd = pos;
  while (binEnd < s.size() && (s[binEnd] == '0' || s[binEnd] == '1')) ++binEnd;
  if (binEnd < s.size() && (s[binEnd] == 'B' || s[binEnd] == 'b')) {
    uint16_t v = RunValue(s, pos, binEnd, 2);
    pos = binEnd + 1;
    return v;
  }
  size_t decEnd = pos;
  while (decEnd < s.size() && IsDigit(s[decEnd])) ++decEnd;
  uint16_t v = RunValue(s, pos, decEnd, 10);
  pos = decEnd;
  return v;
}

namespace {

// The bit operand at pos (the character after the "."): A-F 10-15, 4-9
// themselves, 0-3 with a second digit the two-digit number AND 31.
int16_t ReadBit(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  char c = s[pos];
  if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) return static_cast<int16_t>(HexValue(c));
  if (c >= '4' && c <= '9') return static_cast<int16_t>(c - '0');
  if (c >= '0' && c <= '3') {
    // "31" gives 31 and "35" gives 35 AND 31 = 3; after 4-9 a second digit is ignored.
    if (pos + 1 < s.size() && IsDigit(s[pos + 1]))
      return static_cast<int16_t>(((c - '0') * 10 + (s[pos + 1] - '0')) & 31);
    return static_cast<int16_t>(c - '0');
  }
  return 0;
}

}  // namespace

void TLogiikka1::ReadLine(std::string_view s) {
  std::memset(Mnemonic, 0, sizeof Mnemonic);
  HasNumber = HasBit = false;
  CodeLength = 0;
  std::memset(Code, 0, sizeof Code);
  Number = Bit = 0;
  Entry = -1;

  size_t pos = 0;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;  // line number

  int len = 0;
  size_t bitPos = 0;
  auto add = [&](char c) {
    // An eighth character ends the reading; the record keeps seven, and no
    // entry compares more than seven.
    if (len < kMnemonicLength) Mnemonic[len] = c;
    ++len;
  };
  // Spaces and other unlisted characters are skipped, even between letters. "12 AND 5.3" gives
  // "and", number 5 and bit 3.
  while (pos < s.size() && s[pos] != ';' && len <= kMnemonicLength) {
    char c = s[pos];
    if (c == '#' || c == '-' || c == '@' || (c >= 'a' && c <= 'z')) {
      add(c);
      ++pos;
    } else if (c >= 'A' && c <= 'Z') {
      add(static_cast<char>(c - 'A' + 'a'));
      ++pos;
    } else if (c == '.') {
      // A point directly after "@" belongs to the mnemonic; elsewhere it starts the bit operand.
      if (pos > 0 && s[pos - 1] == '@') {
        add(c);
        ++pos;
      } else if (pos + 1 < s.size()) {
        HasBit = true;
        bitPos = pos + 1;
        break;
      } else {
        ++pos;
      }
    } else if (IsDigit(c)) {
      HasNumber = true;
      // Numbers above 32767 become negative here; users cast back to uint16_t to recover them.
      Number = static_cast<int16_t>(ReadPlcNumber(s, pos));
      if (pos < s.size() && s[pos] == '.') {
        HasBit = true;
        bitPos = pos + 1;
      }
      break;
    } else {
      ++pos;
    }
  }
  if (len == 0) Mnemonic[0] = '-';
  if (HasBit) Bit = ReadBit(s, bitPos);
}

std::string TLogiikka1::MnemonicText() const {
  size_t n = 0;
  while (n < sizeof Mnemonic && Mnemonic[n]) ++n;
  return std::string(Mnemonic, n);
}

bool EntryFits(const char* entryMnemonic, bool takesNumber, bool takesBit, const TLogiikka1& rec) {
  if (takesNumber != rec.HasNumber || takesBit != rec.HasBit) return false;
  if (entryMnemonic[0] == ' ') return false;
  // i walks the entry and next the line, so an entry "in p" fits a line read as "inp".
  int next = 0;
  for (int i = 0; i < kMnemonicLength; ++i) {
    char c = entryMnemonic[i];
    if (c == ' ' || c == 0) continue;
    if (next >= kMnemonicLength || rec.Mnemonic[next] != c) return false;
    ++next;
  }
  return true;
}

bool TLogiikka1::Assemble(std::string_view text) {
  ReadLine(text);
  int e = FindPcEntry(*this);
  if (e < 0) return false;
  // All seven places may now be filled, leaving no terminating zero; MnemonicText therefore stops
  // at the array size.
  std::memcpy(Mnemonic, PcTable[e].Mnemonic, kMnemonicLength);
  Entry = static_cast<int16_t>(e);
  return true;
}
