// The value rules of the live symbols, case by case.
#include "page/symbolrules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the rules that turn memory words and symbol parameters into texts, colours, bar heights,
// curve points, click results and rectangles. The rules are called with plain values, so no page,
// word memory or drawing is set up. Most tests run a table of named rows through one function and
// print the row's name on failure. The helpers here and below pack the number format into its two
// parameter bytes: this one puts the integer digits in the high four bits and the decimals in the
// low four, so 2 and 2 give 0x22.
uint8_t Digits(int intDigits, int decimals) { return static_cast<uint8_t>(intDigits * 16 + decimals); }

struct FormatCase {
  const char* Name;
  int64_t Value;
  uint8_t ParamLow;
  bool Signed;
  const char* Expected;
};

TEST(FormatNumber, FieldWidthSignAndOverflow) {
  // A signed number gets one place more than its digits: with two digits, 7 gives " 07" and 123
  // still fits, but 1234 becomes "999". A negative number spends that place on the minus, so -1234
  // becomes "-99". Fifteen digits and one decimal add up to 16, which wraps to 0 and leaves just
  // the point. Only the low three bits of the decimals count, so 8 means none.
  const std::vector<FormatCase> cases = {
      {"decimal point", 1234, Digits(2, 2), false, "12.34"},
      {"negative padded", -5, Digits(3, 0), true, "-005"},
      {"positive keeps sign place", 7, Digits(2, 0), true, " 07"},
      {"positive uses sign place", 123, Digits(2, 0), true, "123"},
      {"signed overflow nines", 1234, Digits(2, 0), true, "999"},
      {"unsigned overflow nines", 1234, Digits(2, 0), false, "99"},
      {"negative overflow keeps sign", -1234, Digits(2, 0), true, "-99"},
      {"unsigned drops minus", -42, Digits(3, 0), false, "042"},
      {"zero with decimals", 0, Digits(1, 2), false, "0.00"},
      {"width wraps at 16", 5, Digits(15, 1), false, "."},
      {"bit 3 of decimals ignored", 12, Digits(2, 8), false, "12"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumberText(c.Value, c.ParamLow, c.Signed), c.Expected) << c.Name;
}

// W0 is the word at the symbol's address and W1 the one after it, which matters only for double
// words.
struct NumCase {
  const char* Name;
  uint16_t W0, W1;
  uint8_t ParamLow, ParamHigh;
  const char* Expected;
};

// Bit 0 is the sign flag, the word size sits above it and the options fill the high four bits.
uint8_t High(TNumWordSize size, bool isSigned, int option) {
  return static_cast<uint8_t>(size * 2 + (isSigned ? 1 : 0) + option * 16);
}

TEST(FormatNumber, WordSizesAndTimesTen) {
  // Double words have the low word first: 1 * 65536 + 0x86A0 (34464) = 100000. Times ten is
  // applied before the point is placed, so 123 becomes 1230 and shows as "123.0" with one decimal.
  const std::vector<NumCase> cases = {
      {"high byte", 0x1234, 0, Digits(2, 0), High(nwHighByte, false, 0), "18"},
      {"low byte", 0x1234, 0, Digits(2, 0), High(nwLowByte, false, 0), "52"},
      {"unsigned word", 0xFFFF, 0, Digits(5, 0), High(nwWord, false, 0), "65535"},
      {"signed word", 0xFFFF, 0, Digits(5, 0), High(nwWord, true, 0), "-00001"},
      {"double word low first", 0x86A0, 0x0001, Digits(6, 0), High(nwDoubleWord, false, 0), "100000"},
      {"double word negative", 0xFFFE, 0xFFFF, Digits(2, 0), High(nwDoubleWord, true, 0), "-02"},
      {"times ten", 123, 0, Digits(3, 1), High(nwWord, false, kOptionTimesTen), "123.0"},
      {"times ten with indirect", 4, 0, Digits(2, 0), High(nwWord, false, kOptionTimesTen | kOptionIndirect), "40"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumberFor(c.W0, c.W1, c.ParamLow, c.ParamHigh, false), c.Expected) << c.Name;
  // The 999 is ignored when the indirection failed, but the field keeps its three digits.
  EXPECT_EQ(FormatNumberFor(999, 0, Digits(3, 0), High(nwWord, false, 1), true), "000") << "failed indirection shows 0";
}

TEST(NumEntry, ParseAndWriteBytes) {
  struct ParseCase {
    const char* Name;
    const char* Text;
    bool TimesTen;
    int32_t Expected;
  };
  // The point is dropped, not rounded at: "12.34" is 1234. With times ten, "12.5" becomes 125 and
  // 125 / 10 = 12; -19 / 10 gives -1, where rounding down would give -2. Text that does not parse
  // or exceeds 32 bits gives 0.
  const std::vector<ParseCase> parse = {
      {"plain", "5", false, 5},
      {"first point removed", "12.34", false, 1234},
      {"second point does not parse", "1.2.3", false, 0},
      {"trimmed", "  42 ", false, 42},
      {"negative", "-7", false, -7},
      {"garbage is zero", "abc", false, 0},
      {"empty is zero", "", false, 0},
      {"times ten divides", "12.5", true, 12},
      {"times ten towards zero", "-19", true, -1},
      {"too large is zero", "99999999999", false, 0},
  };
  for (const auto& c : parse) EXPECT_EQ(ParseNumEntry(c.Text, c.TimesTen), c.Expected) << c.Name;

  struct WriteCase {
    const char* Name;
    int32_t V;
    TNumWordSize Size;
    uint16_t Current;
    std::vector<uint8_t> Bytes;
  };
  // Byte sizes write a whole word, so the other half must come from the current value: 5 into the
  // high byte of 0x1234 makes 0x0534, stored low byte first as 34 05. Values too wide are cut,
  // 0x12345 to 0x2345.
  const std::vector<WriteCase> writes = {
      {"high byte keeps low", 5, nwHighByte, 0x1234, {0x34, 0x05}},
      {"low byte keeps high", 0x1FF, nwLowByte, 0x1234, {0xFF, 0x12}},
      {"word", 0x12345, nwWord, 0, {0x45, 0x23}},
      {"double word low first", 0x01020304, nwDoubleWord, 0, {0x04, 0x03, 0x02, 0x01}},
  };
  for (const auto& c : writes) {
    // Four bytes hold the largest case, a double word; the return value tells how many are used.
    uint8_t out[4] = {};
    const int n = NumWriteBytes(c.V, c.Size, c.Current, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.Bytes) << c.Name;
  }
}

TEST(StateBits, MasksAndColourWords) {
  EXPECT_TRUE(StateBit(0, false, 0xFFFF)) << "always set, word not read";
  EXPECT_FALSE(StateBit(0xFFFF, true, 0)) << "never set";
  EXPECT_TRUE(StateBit(0x0010, true, 0x0010));
  EXPECT_FALSE(StateBit(0x0010, false, 0x0010)) << "word past the memory is never set";
  EXPECT_FALSE(StateBit(0x0001, true, 0x0010));

  // RunMask 0 with 0x000E: fill 14, line 255 (resolves to the stop colour).
  TColourArgs a = TextColourWord(0x000E, 4);
  EXPECT_EQ(a.Fill, 14);
  EXPECT_EQ(a.Line, 255);
  a = TextColourWord(0x0003, 4);
  EXPECT_EQ(a.Fill, 3);
  EXPECT_EQ(a.Line, 4);
  a = TextColourWord(0x00FC, 4);
  EXPECT_EQ(a.Fill, 12) << "only the low four bits";
  EXPECT_EQ(a.Line, 4);
  EXPECT_EQ(BarColourWord(0x0005, 5, 9), 9) << "same as the line colour falls back to the own fill";
  EXPECT_EQ(BarColourWord(0x0006, 5, 9), 6);

  // Only 255 is replaced: by the alarm colour 12 when the alarm is on, else by the stop colour 6
  // when not running. While running without an alarm it stays 255 for the caller.
  EXPECT_EQ(StateColour(255, true, true, 12, 6), 12) << "alarm wins";
  EXPECT_EQ(StateColour(255, false, false, 12, 6), 6);
  EXPECT_EQ(StateColour(255, false, true, 12, 6), 255);
  EXPECT_EQ(StateColour(3, true, false, 12, 6), 3) << "explicit argument stays";
}

TEST(StateBits, RedrawDecision) {
  TRedrawInputs full;
  full.FullRedraw = true;
  full.AlarmWord = kNoAlarmWord;
  EXPECT_FALSE(ShouldRedraw(full)) << "no alarm word and not running: not drawn on a full repaint";
  full.Running = true;
  EXPECT_TRUE(ShouldRedraw(full));
  full.Running = false;
  full.AlarmWord = 100;
  EXPECT_TRUE(ShouldRedraw(full)) << "with an alarm word it is drawn in stop colours";
  // A fresh struct per situation keeps flags set for an earlier one from deciding the result.
  TRedrawInputs stop;
  stop.AlarmWord = kNoAlarmWord;
  stop.RunChanged = true;
  EXPECT_TRUE(ShouldRedraw(stop)) << "the tick the run bit clears";
  TRedrawInputs blink;
  blink.BlinkPass = true;
  EXPECT_FALSE(ShouldRedraw(blink));
  blink.Redraw = true;
  EXPECT_TRUE(ShouldRedraw(blink));
}

TEST(StateBits, MemberBitsCrossIntoNextWord) {
  // The member number shifts the mask upwards: 0x4000 is bit 14, so member 1 uses bit 15 and
  // member 2 bit 16, which is bit 0 of word 11. From bit 0, member 17 lands on bit 1 of word 11.
  EXPECT_EQ(MemberBit(10, 0x4000, 1).Mask, 0x8000u);
  const TWordBit b = MemberBit(10, 0x4000, 2);
  EXPECT_EQ(b.Word, 11);
  EXPECT_EQ(b.Mask, 1u);
  const TWordBit c = MemberBit(10, 1, 17);
  EXPECT_EQ(c.Word, 11);
  EXPECT_EQ(c.Mask, 2u);
}

TEST(BarLevels, WordAndDoubleWord) {
  struct Case {
    const char* Name;
    uint16_t Param, W0, W1;
    int32_t H, Level;
  };
  // A word bar is value * height / maximum, rounded: 250 * 80 / 1000 = 20, and 80 / 3 = 26.67
  // gives 27. Param above 0x8000 selects a double word, with the maximum in the low 15 bits and
  // the value divided by 100: 0x186A0 is 100000, so 1000 against 10 is full. A maximum of 0 counts
  // as full and must not be divided by.
  const std::vector<Case> cases = {
      {"quarter", 1000, 250, 0, 80, 20},
      {"above 0x8000 empty", 1000, 40000, 0, 80, 0},
      {"above maximum full", 1000, 1001, 0, 80, 80},
      {"zero maximum full", 0, 1, 0, 80, 80},
      {"rounding half up", 3, 1, 0, 80, 27},
      {"double word high >= 100 full", 0x8000 | 50, 0, 100, 80, 80},
      {"double word half", 0x8000 | 100, 5000, 0, 80, 40},  // 5000/100 = 50 of 100
      {"double word above max", 0x8000 | 10, 0x86A0, 1, 80, 80},
      {"double word high above 0x8000", 0x8000 | 10, 0, 0x8001, 80, 0},
      {"double word high exactly 0x8000 full", 0x8000 | 10, 0, 0x8000, 80, 80},
      {"0x8000 is still a word bar", 0x8000, 5, 0, 80, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BarLevel(c.Param, c.W0, c.W1, c.H), c.Level) << c.Name;
}

TEST(CurvePoints, PlottingLimits) {
  struct Case {
    const char* Name;
    int16_t V;
    bool Valid;
    int32_t Y;
  };
  // With both arguments of 100, one unit is one pixel up from the base line at 200, so 50 lands on
  // 150. The value -50 would land on 250 and is held at the bottom, 220; 300 is held at 200 - 100
  // = 100.
  const std::vector<Case> cases = {
      {"half scale", 50, true, 150},
      {"negative limited to bottom", -50, true, 220},
      {"above full scale limited to top", 300, true, 100},
      {"zero on base line", 0, true, 200},
      {"word past memory on base line", 50, false, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(CurveY(200, 100, 220, 100, c.V, c.Valid), c.Y) << c.Name;
  // A lower bottom of 300 leaves the same negative value unlimited.
  EXPECT_EQ(CurveY(200, 100, 300, 100, -50, true), 250);
}

TEST(SetClicks, ToggleAndOneOf16) {
  EXPECT_EQ(SetClickValue(0x0000, 0x0004), 0x0004);
  EXPECT_EQ(SetClickValue(0x0004, 0x0004), 0x0000);
  EXPECT_EQ(SetClickValue(0x00F0, 0x0004), 0x00F4) << "other bits kept";
  // A one-of-16 mask is the inverse of the value to write: ~3 = 0xFFFC. The click recognises it by
  // its number of set bits, 14 here, and writes the inverse back, replacing the whole word.
  const uint16_t one = SetMaskFor(3, true);
  EXPECT_EQ(one, 0xFFFC);
  EXPECT_EQ(SetClickValue(0x1234, one), 3);
  EXPECT_EQ(SetClickValue(3, one), 3) << "writes the value every click";
  // Inverting 0x01FF leaves seven set bits, too few to be taken for one-of-16, so the click
  // toggles them like an ordinary mask.
  const uint16_t wide = SetMaskFor(0x01FF, true);
  EXPECT_EQ(wide, 0xFE00);
  EXPECT_EQ(SetClickValue(0x0000, wide), 0xFE00) << "fewer than 8 bits: toggles";
  EXPECT_EQ(SetMaskFor(0x0004, false), 0x0004);
}

TEST(TextRect, ClickRectangle) {
  // Size 12, three characters at (100, 200): (100, 188, 124, 200).
  TSymRect r = TextRectFor(100, 200, 12, 3, 100, 100, false);
  EXPECT_EQ(r.Left, 100);
  EXPECT_EQ(r.Top, 188);
  EXPECT_EQ(r.Right, 124);
  EXPECT_EQ(r.Bottom, 200);
  // Vertical text runs upwards from the anchor and its height extends to the left. At 150 percent,
  // 12 becomes 18 and the length 24 becomes 36, so Left is 100 - 18 and Top is 200 - 36.
  r = TextRectFor(100, 200, 12, 3, 150, 150, true);
  EXPECT_EQ(r.Left, 82);
  EXPECT_EQ(r.Top, 164);
  EXPECT_EQ(r.Right, 100);
  EXPECT_EQ(r.Bottom, 200);
  // Size times 255 characters is about 5.1e11, far beyond 32 bits, so a product that wrapped could
  // put Top below the anchor.
  r = TextRectFor(100, 200, 2000000000, 255, 100, 100, false);
  EXPECT_EQ(r.Left, 100) << "a huge font size stays within 32 bits";
  EXPECT_LE(r.Top, 200);
}

}  // namespace
