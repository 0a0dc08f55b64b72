// Text, number, bit and rectangle functions, the DOS/Windows Scandinavian
// character conversion, Windows-1252 <-> UTF-8 and CRC-16/MODBUS.
//
// Strings are byte strings in Windows-1252 unless a name says UTF-8.
// Positions are counted from 1 (position 1 is the first character). None of
// these functions keeps state, shows a message or throws; all are safe from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// --- numbers and fields ----------------------------------------------------

// Whole text by the settings number rule (blanks, sign or "$" hex); 0 when it
// is not a number. Used by every input box that asks for a number.
int32_t StrToIntOrZero(const std::string& text);
// Skips non-digits from pos, reads the run of digits; pos ends after the run.
// Signs are skipped like other characters.
bool ScanInt(const std::string& text, int32_t& pos, int32_t& value);
// As ScanInt with "-", "." and digits, converted as a floating-point number.
bool ScanReal(const std::string& text, int32_t& pos, double& value);
// Next comma-separated field, blanks around it removed.
void NextField(const std::string& text, int32_t& pos, std::string& field);
// First position >= start of sub in text, bit 5 ignored (letters regardless
// of case); 0 when not found.
int32_t PosFrom(const std::string& sub, const std::string& text, int32_t start);

// 32-bit a * b / c rounded half away from zero; a zero divisor gives -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// --- bytes, bits and rectangles -------------------------------------------

bool SameBytes(const void* a, const void* b, size_t n);
bool AllZero(const void* p, size_t n);
int32_t HexDigitValue(char c);
int32_t AbsInt(int32_t a);
int32_t LowestBit(uint32_t a);
int32_t HighestBit(uint32_t a);
uint32_t BitMask(int32_t n);
bool MoreThanOneBit(uint32_t a);
int32_t BitCount(uint32_t a);
int32_t ShiftRightSigned(int32_t a, int32_t n);
int32_t BitOf(uint32_t a, int32_t n);
std::string BinaryText(uint32_t a, int32_t n);  // n chars, bit n-1 first
inline void SwapInt(int32_t& a, int32_t& b) {
  int32_t t = a;
  a = b;
  b = t;
}

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
bool PointInRect(int32_t x, int32_t y, const TRect& r);  // edges inside
bool RectsOverlap(const TRect& a, const TRect& b);        // edges included
int32_t Distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// --- texts -------------------------------------------------------------------

// File name without directory ("/" or "\"), cut before its first ".".
std::string FileStem(const std::string& path);
// The bytes 33..127 among n bytes, in order.
std::string PrintableText(size_t n, const uint8_t* bytes);
void TranslateChars(const std::string& from, const std::string& to, std::string& text);
// The Scandinavian characters: DOS code pages 437/850 <-> Windows-1252.
void DosToWin(std::string& text);
void WinToDos(std::string& text);

// The Unicode code point of one Windows-1252 byte. The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give their C1 control
// code point; Win1252Undefined tells them apart.
char16_t Win1252CodePoint(uint8_t b);
bool Win1252Undefined(uint8_t b);

// Windows-1252 bytes <-> UTF-8 (the UI boundary). Characters without a
// Windows-1252 code become "?"; undefined Windows-1252 bytes map to U+FFFD.
std::string Win1252ToUtf8(const std::string& text);
std::string Utf8ToWin1252(const std::string& text);

// The whole file, or none when it cannot be opened or read completely. (The
// block's byte count is its size().)
std::optional<std::vector<uint8_t>> ReadFileBlock(const std::string& fileName);
inline void FreeFileBlock(std::optional<std::vector<uint8_t>>& block) { block.reset(); }

// --- CRC-16/MODBUS (poly 0x8005 reflected, init 0xFFFF, no final XOR) -------

uint16_t Crc16(const void* data, size_t n);
void Crc16Update(const void* data, uint16_t& crc, size_t n);
