// Number scanning, fields, bits, rectangles, character sets and CRC-16.
#include "foundation/textutil.h"

#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "tests/foundation/fixture.h"

namespace {

// A row of text and the number it must give, shared by two suites. Name becomes the suffix of the
// test's name, so within one suite it must be unique and hold only letters, digits and
// underscores.
struct TIntCase {
  const char* Name;
  const char* Text;
  int32_t Expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TIntCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const TIntCase& c, std::ostream* os) { *os << c.Name; }

class FoundParseIntDefTest : public ::testing::TestWithParam<TIntCase> {};

TEST_P(FoundParseIntDefTest, ReadsByTheNumberRule) {
  // The default of -77 is a number that none of the readable texts spells, so getting it back
  // shows that the fallback was taken.
  EXPECT_EQ(ParseIntDef(GetParam().Text, -77), GetParam().Expected) << "text '" << GetParam().Text << "'";
}

// Reading stops at the first character that can't continue the number, and the fallback appears
// only when no digit was read. "$FFFFFFFF" fills all 32 bits and so reads as -1 in a signed
// result. "$$8000" and "- 5" have no digit straight after the prefix or sign, so they give -77.
INSTANTIATE_TEST_SUITE_P(
    Values, FoundParseIntDefTest,
    ::testing::Values(TIntCase{"Decimal", "9600", 9600}, TIntCase{"Comment", "19200 ; fast", 19200},
                      TIntCase{"TrailingLetters", "12abc", 12}, TIntCase{"LeadingBlanks", "   42", 42},
                      TIntCase{"LeadingTab", "\t42", 42}, TIntCase{"Negative", "-5", -5},
                      TIntCase{"Plus", "+7", 7}, TIntCase{"HexUpper", "$F8", 248}, TIntCase{"HexLower", "$ef", 239},
                      TIntCase{"HexEightDigits", "$FFFFFFFF", -1}, TIntCase{"HexNineDigitsStopAtTheNinth", "$123456789", 0x12345678},
                      TIntCase{"DollarAlone", "$", -77}, TIntCase{"DoubleDollar", "$$8000", -77},
                      TIntCase{"Empty", "", -77}, TIntCase{"Letters", "abc", -77}, TIntCase{"SignAlone", "-", -77},
                      TIntCase{"MaxInt", "2147483647", 2147483647}, TIntCase{"MinInt", "-2147483648", INT32_MIN},
                      TIntCase{"SignThenBlank", "- 5", -77},
                      // A digit that overflows stops the reading: the part before it counts.
                      TIntCase{"OverflowStopsAtTheLastDigit", "2147483648", 214748364},
                      TIntCase{"ElevenDigits", "12345678901", 1234567890},
                      TIntCase{"NegativeOverflow", "-2147483649", -214748364},
                      TIntCase{"OverflowThenComment", "99999999999 ; baud", 999999999},
                      TIntCase{"HexOverflowThenLetters", "$FFFFFFFFFx", -1}),
    [](const auto& row) { return std::string(row.param.Name); });

class FoundStrToIntOrZeroTest : public ::testing::TestWithParam<TIntCase> {};

// Here the whole text must be a number: "12a" and "12 " give 0, where ParseIntDef reads 12 out of
// "12abc". Leading blanks are still accepted. A result of 0 can therefore mean a failure as well
// as a real zero.
TEST_P(FoundStrToIntOrZeroTest, NeedsTheWholeText) { EXPECT_EQ(StrToIntOrZero(GetParam().Text), GetParam().Expected); }

INSTANTIATE_TEST_SUITE_P(Values, FoundStrToIntOrZeroTest,
                         ::testing::Values(TIntCase{"Hex", "$1F", 31}, TIntCase{"TrailingLetter", "12a", 0},
                                           TIntCase{"Decimal", "  123", 123}, TIntCase{"Negative", "-40", -40},
                                           TIntCase{"Empty", "", 0}, TIntCase{"TrailingBlank", "12 ", 0},
                                           TIntCase{"Overflow", "12345678901", 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(FoundScanIntTest, ReadsRunsOfDigitsAndSkipsEverythingElse) {
  std::string text = "  120 14";
  // Positions count from 1. In "  120 14" the digits of 120 stand at 3 to 5, so the scan leaves
  // pos at 6, and the next call goes on from there.
  int32_t pos = 1, v = 0;
  ASSERT_TRUE(ScanInt(text, pos, v));
  EXPECT_EQ(v, 120);
  EXPECT_EQ(pos, 6);  // on the blank after 120
  ASSERT_TRUE(ScanInt(text, pos, v));
  EXPECT_EQ(v, 14);
  EXPECT_FALSE(ScanInt(text, pos, v));

  pos = 1;
  // The minus is skipped like any other character that is not a digit, so the result is 5.
  // ScanReal is the one that takes signs.
  ASSERT_TRUE(ScanInt("-5", pos, v));
  EXPECT_EQ(v, 5);

  pos = 1;
  // The failing call must still move pos past the whole run. The next line goes on with the same
  // pos and would otherwise read the remaining nines instead of 3.
  EXPECT_FALSE(ScanInt("99999999999 3", pos, v)) << "a run that does not fit in 32 bits";
  EXPECT_TRUE(ScanInt("99999999999 3", pos, v));
  EXPECT_EQ(v, 3);
}

TEST(FoundScanRealTest, TakesSignsDotsAndDigits) {
  int32_t pos = 1;
  double v = 0;
  // "x=" is skipped, -12.5 takes positions 3 to 7, and pos stops at 8 on the semicolon.
  ASSERT_TRUE(ScanReal("x=-12.5;", pos, v));
  EXPECT_DOUBLE_EQ(v, -12.5);
  EXPECT_EQ(pos, 8);
  pos = 1;
  // The run of digits and dots is judged as a whole, so a second dot fails the call instead of
  // giving 1.2.
  EXPECT_FALSE(ScanReal("1.2.3", pos, v));
  pos = 1;
  EXPECT_FALSE(ScanReal("abc", pos, v));
}

TEST(FoundNextFieldTest, SplitsAtCommasAndTrimsBlanks) {
  std::string text = "alpha , beta,  gamma ";
  int32_t pos = 1;
  std::string f;
  std::vector<std::string> got;
  // The count of 5 ends the loop even if NextField stopped moving pos, so such an error shows as a
  // wrong list and not as a hang.
  for (int i = 0; i < 5 && pos <= static_cast<int32_t>(text.size()); ++i) {
    NextField(text, pos, f);
    got.push_back(f);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"alpha", "beta", "gamma"}));

  pos = 1;
  // A value left in f from before must be cleared when there is no text to read.
  f = "x";
  NextField("", pos, f);
  EXPECT_EQ(f, "");
  EXPECT_EQ(pos, 1);

  pos = 1;
  // An empty field before a comma still counts as a field, and pos steps over the comma to the b
  // at 2.
  NextField(",b", pos, f);
  EXPECT_EQ(f, "");
  EXPECT_EQ(pos, 2);
}

TEST(FoundPosFromTest, IgnoresCaseAndStartsWhereAsked) {
  EXPECT_EQ(PosFrom("upd", "SIVU1.UPD", 1), 7);
  // Results count from the start of the text and not from the start position. The search begins at
  // 5, past the U at 4, and finds the one at 7. Zero means not found.
  EXPECT_EQ(PosFrom("U", "SIVU1.UPD", 5), 7);
  EXPECT_EQ(PosFrom("x", "abc", 1), 0);
  EXPECT_EQ(PosFrom("", "abc", 1), 0);
  EXPECT_EQ(PosFrom("a", "abc", 4), 0);
}

TEST(FoundMulDivTest, RoundsHalvesAwayFromZero) {
  // 3 * 1 / 2 is 1.5 and becomes 2, and the negative case mirrors it to -2. Plain integer division
  // would give 1 and -1.
  EXPECT_EQ(MulDiv(3, 1, 2), 2);
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  EXPECT_EQ(MulDiv(5, 1, 4), 1);
  EXPECT_EQ(MulDiv(640, 150, 100), 960);
  EXPECT_EQ(MulDiv(7, 3, 0), -1);
  // The quotient is about 3333333333, above the largest 32-bit signed value, and gives the same -1
  // as a zero divisor.
  EXPECT_EQ(MulDiv(100000, 100000, 3), -1) << "result past 32 bits";
}

TEST(FoundBitsTest, Functions) {
  // Zero has no set bit, yet the answer is 0, the same as for a value with bit 0 set. A caller
  // that cares must test for zero first, and the same goes for HighestBit.
  EXPECT_EQ(LowestBit(0), 0);
  EXPECT_EQ(LowestBit(0x50), 4);
  EXPECT_EQ(HighestBit(0), 0);
  EXPECT_EQ(HighestBit(1), 0);
  EXPECT_EQ(HighestBit(0x8001), 15);
  // Bit numbers wrap at 32: 33 means bit 1, so the mask is 2. BitOf below treats 63 as 31 in the
  // same way.
  EXPECT_EQ(BitMask(33), 2u);
  EXPECT_TRUE(MoreThanOneBit(3));
  EXPECT_FALSE(MoreThanOneBit(4));
  EXPECT_FALSE(MoreThanOneBit(0));
  EXPECT_EQ(BitCount(0xFFFFFFFFu), 32);
  EXPECT_EQ(ShiftRightSigned(-16, 2), -4);
  EXPECT_EQ(BitOf(0x80000000u, 31), 1);
  EXPECT_EQ(BitOf(0x80000000u, 63), 1);
  EXPECT_EQ(BinaryText(5, 4), "0101");
  EXPECT_EQ(HexDigitValue('f'), 15);
  // A character that is no hex digit gives 0, just as '0' does.
  EXPECT_EQ(HexDigitValue('g'), 0);
  EXPECT_EQ(AbsInt(-3), 3);
  // 2147483648 does not fit in an int32_t, so the smallest value comes back unchanged and still
  // negative.
  EXPECT_EQ(AbsInt(INT32_MIN), INT32_MIN);
  uint8_t z[4] = {0, 0, 0, 1};
  EXPECT_TRUE(AllZero(z, 3));
  EXPECT_FALSE(AllZero(z, 4));
  EXPECT_TRUE(SameBytes(z, z + 1, 0));
}

TEST(FoundRectTest, EdgesAreInside) {
  // The corners are left, top, right, bottom, and both ends belong to the rectangle. Two
  // rectangles that share just the point 30,40 therefore overlap.
  TRect r{10, 20, 30, 40};
  EXPECT_TRUE(PointInRect(30, 40, r));
  EXPECT_TRUE(PointInRect(10, 20, r));
  EXPECT_FALSE(PointInRect(31, 40, r));
  EXPECT_TRUE(RectsOverlap(r, TRect{30, 40, 50, 50}));
  EXPECT_FALSE(RectsOverlap(r, TRect{31, 0, 50, 50}));
  EXPECT_EQ(Distance(0, 0, 3, 4), 5);
  EXPECT_EQ(Distance(-40000, 0, 40000, 0), 80000) << "squares past 32 bits";
}

TEST(FoundTextTest, StemsAndPrintables) {
  EXPECT_EQ(FileStem("/plant/pages/SIVU12.GRF"), "SIVU12");
  EXPECT_EQ(FileStem("C:\\PLANT\\SIVU12.GRF"), "SIVU12");
  // The stem ends at the first dot, not the last.
  EXPECT_EQ(FileStem("a.b.c"), "a");
  const uint8_t bytes[] = {0x41, 0x20, 0x42, 0x00, 0xC4, 0x43};
  // The blank is dropped too, along with the zero byte and 0xC4.
  EXPECT_EQ(PrintableText(sizeof bytes, bytes), "ABC");
}

TEST(FoundCharsetTest, DosAndWindowsScandinavianLetters) {
  std::string t = "\x70\x84\x84";
  DosToWin(t);
  EXPECT_EQ(t, "\x70\xE4\xE4");
  t = "\xB1\x35\xB0";
  WinToDos(t);
  EXPECT_EQ(t, "\xF1\x35\xF8");
  std::string all = "\xF8\x84\x94\x8F\x86\x8E\x99\xF1";
  DosToWin(all);
  EXPECT_EQ(all, "\xB0\xE4\xF6\xC5\xE5\xC4\xD6\xB1");
  WinToDos(all);
  EXPECT_EQ(all, "\xF8\x84\x94\x8F\x86\x8E\x99\xF1");
  std::string other = "\x81\xE9";  // not in the table: unchanged
  DosToWin(other);
  EXPECT_EQ(other, "\x81\xE9");
}

TEST(FoundCharsetTest, Windows1252AndUtf8) {
  EXPECT_EQ(Win1252ToUtf8("H\xE4lytykset \x80"), "Hälytykset €");
  EXPECT_EQ(Utf8ToWin1252("Hälytykset €"), "H\xE4lytykset \x80");
  // These are the first two bytes of the three-byte euro sign, and each stray byte becomes a
  // question mark of its own. A complete character that Windows-1252 lacks becomes just one.
  EXPECT_EQ(Utf8ToWin1252("\xE2\x82"), "??") << "cut sequence";
  EXPECT_EQ(Utf8ToWin1252("日"), "?");
  std::string every;
  // The run includes bytes that Windows-1252 leaves undefined, such as 0x81. They survive because
  // they map to the code point of the same number.
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(every)), every) << "every byte survives the round trip";
}

// Undefined is separate from CodePoint because an undefined byte still gets a code point: 0x81
// maps to 0x0081 and is flagged as well.
struct TCodePointCase {
  const char* Name;
  uint8_t Byte;
  char16_t CodePoint;
  bool Undefined;
};
class Win1252CodePointTest : public ::testing::TestWithParam<TCodePointCase> {};
TEST_P(Win1252CodePointTest, MapsOneByte) {
  EXPECT_EQ(Win1252CodePoint(GetParam().Byte), GetParam().CodePoint);
  EXPECT_EQ(Win1252Undefined(GetParam().Byte), GetParam().Undefined);
}
INSTANTIATE_TEST_SUITE_P(Bytes, Win1252CodePointTest,
                         ::testing::Values(TCodePointCase{"Zero", 0x00, 0x0000, false},
                                           TCodePointCase{"Ascii", 0x41, 0x0041, false},
                                           TCodePointCase{"Euro", 0x80, 0x20AC, false},
                                           TCodePointCase{"Undefined81", 0x81, 0x0081, true},
                                           TCodePointCase{"Undefined9D", 0x9D, 0x009D, true},
                                           TCodePointCase{"LastOfTheTable", 0x9F, 0x0178, false},
                                           TCodePointCase{"NoBreakSpace", 0xA0, 0x00A0, false},
                                           TCodePointCase{"AUmlaut", 0xE4, 0x00E4, false}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(FoundCrcTest, Modbus) {
  EXPECT_EQ(Crc16("123456789", 9), 0x4B37);
  EXPECT_EQ(Crc16("", 0), 0xFFFF);
  // With Crc16Update the caller supplies the start value 0xFFFF and carries c from piece to piece.
  // "1234" and then "56789" must give the same sum as the nine digits in one call.
  uint16_t c = 0xFFFF;
  Crc16Update("1234", c, 4);
  Crc16Update("56789", c, 5);
  EXPECT_EQ(c, 0x4B37);
  Crc16Update("x", c, 0);
  EXPECT_EQ(c, 0x4B37);
}

TEST(FoundFileBlockTest, ReadsWholeFilesOnly) {
  kovtest::TTempDir dir;
  // The length is given because the text starts with a zero byte, and without it the string would
  // be empty.
  std::string f = dir.Write("a.bin", std::string("\x00\x01\x02", 3));
  auto block = ReadFileBlock(f);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, (std::vector<uint8_t>{0, 1, 2}));
  FreeFileBlock(block);
  EXPECT_FALSE(block);
  EXPECT_FALSE(ReadFileBlock(dir.Path() + "missing.bin"));
}

}  // namespace
