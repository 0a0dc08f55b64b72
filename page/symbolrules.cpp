/*
 * Computes what the live symbols show and write from plain numbers: state and colour decisions,
 * number text, bar and curve geometry, and the words a click or an entry stores. Callers pass the
 * words in and carry out the writes themselves. FormatNumberFor chains NumValue and
 * FormatNumberText for display, ParseNumEntry and NumWriteBytes cover the way back, and SetMaskFor
 * prepares the mask that SetClickValue interprets.
 */
#include "page/symbolrules.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <limits>

#include "foundation/textutil.h"

namespace {
// A font size from the settings may be any 32-bit number: sums and products
// are taken in 64 bits and kept within 32.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
}  // namespace

bool StateBit(uint16_t value, bool wordValid, uint16_t mask) {
  // Tested before wordValid, so this mask is true even for a word outside the memory.
  if (mask == 0xFFFF) return true;
  if (mask == 0 || !wordValid) return false;
  return (value & mask) != 0;
}

bool ShouldRedraw(const TRedrawInputs& in) {
  return in.AlarmChanged || in.RunChanged || (in.BlinkPass && in.Redraw) ||
         ((in.FullRedraw || in.ValueChanged) && (in.Running || in.AlarmWord != kNoAlarmWord));
}

TWordBit MemberBit(int32_t firstWord, uint16_t firstMask, int index) {
  TWordBit b{firstWord, firstMask};
  // From word 10, mask 0x4000, index 2 passes 0x8000 and reaches 0x10000, which becomes word 11,
  // mask 1. A zero mask stays zero in the same word; the cap of 4096 steps bounds the loop for a
  // large index.
  for (int i = 0; i < index && i < 4096; ++i) {
    b.Mask <<= 1;
    if (b.Mask > 0xFFFF) {
      b.Mask = 1;
      ++b.Word;
    }
  }
  return b;
}

TColourArgs TextColourWord(uint16_t runWordValue, uint8_t lineColour) {
  const uint8_t c = runWordValue & 0x0F;
  TColourArgs a;
  a.Fill = c;
  a.Line = (c < 10 || c == 12) ? lineColour : 255;
  return a;
}

uint8_t BarColourWord(uint16_t runWordValue, uint8_t lineColour, uint8_t fillColour) {
  const uint8_t c = runWordValue & 0x0F;
  return c == lineColour ? fillColour : c;
}

uint8_t StateColour(uint8_t argument, bool alarm, bool running, uint8_t alarmColour, uint8_t stopColour) {
  if (argument != 255) return argument;
  // Alarm is tested before stop, so a stopped symbol in alarm shows the alarm colour.
  if (alarm) return alarmColour;
  if (!running) return stopColour;
  return 255;
}

int NumRawBytes(TNumWordSize size) {
  switch (size) {
    case nwLowByte: return 1;
    case nwDoubleWord: return 4;
    default: return 2;
  }
}

int64_t NumValue(uint16_t w0, uint16_t w1, TNumWordSize size, bool isSigned) {
  switch (size) {
    case nwLowByte: return w0 & 0xFF;
    case nwHighByte: return w0 >> 8;
    case nwWord: return isSigned ? static_cast<int16_t>(w0) : static_cast<int64_t>(w0);
    // Low word 0xFFFE with high word 0xFFFF gives -2; isSigned has no effect on this size.
    case nwDoubleWord: return static_cast<int32_t>(static_cast<uint32_t>(w0) | (static_cast<uint32_t>(w1) << 16));
  }
  return 0;
}

std::string FormatNumberText(int64_t value, uint8_t paramLow, bool isSigned) {
  int32_t digits = NumDigits(paramLow);
  const int32_t decimals = NumDecimals(paramLow);
  std::string s = std::to_string(value);
  char sign = ' ';
  if (!s.empty() && s[0] == '-') {
    s.erase(0, 1);
    sign = '-';
  }
  bool hasSign = isSigned;
  if (static_cast<int32_t>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
  // ParamLow 0x21 means width 3 with one decimal. Signed 1234 takes over the sign position and
  // becomes 123.4, while -1234 must keep its sign and turns into -99.9.
  if (static_cast<int32_t>(s.size()) > digits && hasSign && sign == ' ') {
    ++digits;
    hasSign = false;
  }
  if (static_cast<int32_t>(s.size()) > digits) s.assign(digits, '9');
  if (decimals > 0) {
    // A width below the decimals (the sum wraps at 16) puts the point first.
    const size_t at = s.size() > static_cast<size_t>(decimals) ? s.size() - decimals : 0;
    s.insert(at, 1, '.');
  }
  if (hasSign) s.insert(0, 1, sign);
  return s;
}

std::string FormatNumberFor(uint16_t w0, uint16_t w1, uint8_t paramLow, uint8_t paramHigh, bool indirectFailed) {
  const bool isSigned = (paramHigh & kNumSignedBit) != 0;
  int64_t value = indirectFailed ? 0 : NumValue(w0, w1, NumWordSize(paramHigh), isSigned);
  if (OptionOf(paramHigh) & kOptionTimesTen) value *= 10;
  return FormatNumberText(value, paramLow, isSigned);
}

int32_t ParseNumEntry(const std::string& text, bool timesTen) {
  std::string t = text;
  const size_t dot = t.find('.');
  if (dot != std::string::npos) t.erase(dot, 1);
  size_t b = 0, e = t.size();
  while (b < e && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1]))) --e;
  const char* first = t.data() + b;
  const char* last = t.data() + e;
  if (first < last && *first == '+') ++first;
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(first, last, v);
  // Trailing characters and numbers beyond 32 bits also give 0. An entry of 12.5 is 125 by now and
  // returns 12 with timesTen.
  if (ec != std::errc() || ptr != last || first == last) return 0;
  return timesTen ? v / 10 : v;
}

int NumWriteBytes(int32_t v, TNumWordSize size, uint16_t currentWord, uint8_t out[4]) {
  const uint32_t u = static_cast<uint32_t>(v);
  switch (size) {
    case nwLowByte:
      out[0] = u & 0xFF;
      out[1] = currentWord >> 8;
      return 2;
    case nwHighByte:
      out[0] = currentWord & 0xFF;
      out[1] = u & 0xFF;
      return 2;
    case nwWord:
      out[0] = u & 0xFF;
      out[1] = (u >> 8) & 0xFF;
      return 2;
    case nwDoubleWord:
      for (int i = 0; i < 4; ++i) out[i] = (u >> (8 * i)) & 0xFF;
      return 4;
  }
  return 0;
}

int32_t BarLevel(uint16_t param, uint16_t w0, uint16_t w1, int32_t fullHeight) {
  if (param <= 0x8000) {
    if (w0 > 0x8000) return 0;
    if (param == 0 || w0 > param) return fullHeight;
    return MulDiv(fullHeight, w0, param);
  } else {
    const int32_t max = param & 0x7FFF;
    if (w1 > 0x8000) return 0;
    // A high word of 100 already means 6553600 / 100 = 65536, above the largest possible max of
    // 32767, so the bar is full.
    if (max == 0 || w1 >= 100) return fullHeight;
    // For param 0x83E8 max is 1000; w1 = 1 with w0 = 0 gives 655, or 131 of a full height of 200.
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(w0) | (static_cast<uint32_t>(w1) << 16)) / 100;
    return v > max ? fullHeight : MulDiv(fullHeight, v, max);
  }
}

int32_t CurveY(int32_t y, int32_t top, int32_t bottom, uint16_t param, int16_t v, bool valid) {
  int32_t r = valid ? Clamp32(static_cast<int64_t>(y) - MulDiv(y - top, v, param)) : y;
  // With y 300, top 100, param 1000 and v 250 the point lies at 250. Bottom is applied last, so it
  // wins if the limits are reversed, a case std::clamp does not permit.
  r = std::max(r, top);
  r = std::min(r, bottom);
  return r;
}

uint16_t SetClickValue(uint16_t current, uint16_t setMask) {
  // The value 1 set up as "1 of 16" arrives as mask 0xFFFE, 15 bits, and is stored as 1. A
  // complement is recognised only while the value has at most eight bits set.
  if (std::popcount(setMask) < 8) return current ^ setMask;
  return setMask ^ 0xFFFF;
}

uint16_t SetMaskFor(uint16_t runBitValue, bool oneOf16) {
  return oneOf16 ? static_cast<uint16_t>(~runBitValue) : runBitValue;
}

TSymRect TextRectFor(int32_t x, int32_t y, int32_t h, int32_t chars, int32_t zoomX, int32_t zoomY, bool rotated) {
  TSymRect r;
  const int32_t width = Clamp32(static_cast<int64_t>(h) * chars);
  if (!rotated) {
    r.Left = x;
    r.Top = Clamp32(static_cast<int64_t>(y) - MulDiv(h, zoomY, 100));
    // Dividing by 150 joins the percent and the two-thirds character width: h 12 with 5 characters
    // gives 60, then 40 pixels at zoom 100.
    r.Right = Clamp32(static_cast<int64_t>(x) + MulDiv(width, zoomX, 150));
    r.Bottom = y;
  } else {
    r.Left = Clamp32(static_cast<int64_t>(x) - MulDiv(h, zoomX, 100));
    r.Top = Clamp32(static_cast<int64_t>(y) - MulDiv(width, zoomY, 150));
    r.Right = x;
    r.Bottom = y;
  }
  return r;
}
