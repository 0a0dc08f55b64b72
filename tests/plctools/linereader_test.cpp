// The line reader and the lookup in the PC program's built-in table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "plctools/logiikka.h"
#include "plctools/pctable.h"

namespace {

// Checks how a source line is split into mnemonic, number and bit, and which PcTable entry it then
// selects. Two case tables drive the parameterized tests, one through ReadLine and one through
// Assemble, each case on a fresh record. The last two tests walk PcTable itself: since the first
// fitting entry wins, its order decides whether an entry can be reached at all.
struct TReadCase {
  const char* Name;
  const char* Text;
  const char* Mnemonic;
  bool HasNumber;
  int Number;
  bool HasBit;
  int Bit;
};
// GoogleTest finds this overload through the type's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const TReadCase& c, std::ostream* os) {
  *os << c.Name;
}

class ReadLineTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(ReadLineTest, ReadsMnemonicNumberAndBit) {
  const TReadCase& c = GetParam();
  TLogiikka1 rec;
  rec.ReadLine(c.Text);
  EXPECT_EQ(rec.MnemonicText(), c.Mnemonic);
  EXPECT_EQ(rec.HasNumber, c.HasNumber);
  if (c.HasNumber) {
    // Compared as 16 bits: 70000 is expected as 4464, which is 70000 - 65536.
    EXPECT_EQ(static_cast<uint16_t>(rec.Number), c.Number);
  }
  EXPECT_EQ(rec.HasBit, c.HasBit);
  if (c.HasBit) {
    EXPECT_EQ(rec.Bit, c.Bit);
  }
}

// The mnemonic comes out in lower case without blanks, at most 7 characters, and as "-" when the
// line has none. In "12 inp 100.5 ; start" the leading 12 and the comment are dropped, leaving
// inp, number 100 and bit 5. A hex number must start with a digit: 0FFH is 255, but FFH is read as
// letters. The ending decides the base, so the B in 1B0H is a digit while 1010B is binary 10. A
// closing dot means bit 0 after a number and no bit without one.
const TReadCase kReadCases[] = {
    {"LineNumberAndComment", "12 inp 100.5 ; start", "inp", true, 100, true, 5},
    {"HexNumber", "inp 0FFH", "inp", true, 255, false, 0},
    {"HexLowerCase", "inp 0ffh", "inp", true, 255, false, 0},
    {"HexWithLetterB", "inp 1B0H", "inp", true, 0x1B0, false, 0},
    {"BinaryNumber", "inp 1010B", "inp", true, 10, false, 0},
    {"DecimalNumber", "inp 255", "inp", true, 255, false, 0},
    {"HexWithoutLeadingDigitIsLetters", "FFH", "ffh", false, 0, false, 0},
    {"BitSeven", "inp .7", "inp", false, 0, true, 7},
    {"BitHexLetter", "inp .B", "inp", false, 0, true, 11},
    {"BitHexLowerLetter", "inp .b", "inp", false, 0, true, 11},
    {"BitFifteen", "inp .15", "inp", false, 0, true, 15},
    {"BitThirtyFiveWraps", "inp .35", "inp", false, 0, true, 3},
    {"BitThirtyOne", "inp 10.31", "inp", true, 10, true, 31},
    {"BitLoneDigit", "inp 10.2", "inp", true, 10, true, 2},
    {"BitNotADigit", "inp 10.x", "inp", true, 10, true, 0},
    {"NumberWithDotAtEnd", "inp 100.", "inp", true, 100, true, 0},
    {"DotAtEndIsNoBit", "inp .", "inp", false, 0, false, 0},
    {"EmptyLine", "", "-", false, 0, false, 0},
    {"OnlyComment", "   ; nothing here", "-", false, 0, false, 0},
    {"OnlyLineNumber", "120", "-", false, 0, false, 0},
    {"UpperCaseLowered", "INP NOT 7.1", "inpnot", true, 7, true, 1},
    {"IndirectBitKeepsDot", "inp @.@ 10", "inp@.@", true, 10, false, 0},
    {"Immediate", "and #0F0H", "and#", true, 0xF0, false, 0},
    {"Indirect", "inpd @ 40", "inpd@", true, 40, false, 0},
    {"TabsSkipped", "\tout\t200.0", "out", true, 200, true, 0},
    {"SixteenBitsKept", "inp 70000", "inp", true, 70000 & 0xFFFF, false, 0},
    {"TooLongIsZero", "inp 99999999999", "inp", true, 0, false, 0},
    {"LongMnemonicStopsReading", "abcdefghij 5", "abcdefg", false, 0, false, 0},
    {"NumberEndsReading", "inp 5 out", "inp", true, 5, false, 0},
    {"NonAsciiSkipped", "inp \xe4 5", "inp", true, 5, false, 0},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Forms, ReadLineTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// Entry is an index into PcTable, so inserting or moving an entry there shifts the expected values
// here.
struct TLookupCase {
  const char* Name;
  const char* Text;
  int Entry;  // -1: not recognised
};
void PrintTo(const TLookupCase& c, std::ostream* os) {
  *os << c.Name;
}

class PcLookupTest : public ::testing::TestWithParam<TLookupCase> {};

TEST_P(PcLookupTest, FirstFittingEntryWins) {
  const TLookupCase& c = GetParam();
  TLogiikka1 rec;
  EXPECT_EQ(rec.Assemble(c.Text), c.Entry >= 0);
  // Checked for rejected lines as well: Entry must then be -1.
  EXPECT_EQ(rec.Entry, c.Entry);
  if (c.Entry >= 0) {
    // Both sides are taken as exactly 7 characters, padding included, so the comparison relies on
    // no terminator.
    EXPECT_EQ(std::string(rec.Mnemonic, 7), std::string(PcTable[c.Entry].Mnemonic, 7));
  }
}

// Operand kinds must fit as well as the mnemonic: "inp 5" gives 15, "inp" alone 17, and "stop 5"
// nothing. Extra letters after an entry's mnemonic are accepted, as "inpx 5" shows, so longer
// forms must stand first: "dec on 5" has to meet entry 70 before the plain dec at 71.
const TLookupCase kLookupCases[] = {
    {"BlankIsNop", "", 1},
    {"StartNeverMatches", "start", -1},
    {"InpBit", "inp bit", 2},
    {"InpIndirectBit", "inp @.@ 7", 4},
    {"InpNotWordBit", "inp not 100.3", 6},
    {"InpWordBit", "inp 100.3", 7},
    {"InpNotRegisterBit", "inpnot .3", 8},
    {"InpRegisterBit", "inp .3", 9},
    {"GetRegisterBit", "get .3", 10},
    {"InpImmediate", "inp #5", 11},
    {"InpIndirect", "inp @5", 12},
    {"InpdIndirect", "inpd @5", 13},
    {"InpAtA", "inp @", 14},
    {"InpWord", "inp 5", 15},
    {"InpRunsOnBeyondEntry", "inpx 5", 15},
    {"GetWord", "get 5", 16},
    {"InpNone", "inp", 17},
    {"OutImmediate", "out #3", 23},
    {"OutWord", "out 5", 27},
    {"OutNone", "out", 28},
    {"SetOvlBeforeSet", "set ovl", 61},
    {"SetNone", "set", 62},
    {"ResNoneUnknown", "res", -1},
    {"DecOnBeforeDec", "dec on 5", 70},
    {"DecWord", "dec 5", 71},
    {"IncNone", "inc", 72},
    {"IncWord", "inc 5", 74},
    {"DivNoneUnknown", "div", -1},
    {"IfEqImmediate", "if eq #3", 85},
    {"IfEqWordWithoutSpace", "ifeq 3", 86},
    {"ShrImmediate", "shr #3", 97},
    {"JmpNot", "jmp not 1", 103},
    {"JmpOn", "jmp on 1", 104},
    {"Jump", "jump 1", 105},
    {"Bak", "bak 1", 106},
    {"Stop", "stop", 107},
    {"StopWithNumberUnknown", "stop 5", -1},
    {"Unknown", "frob 5", -1},
};

INSTANTIATE_TEST_SUITE_P(Entries, PcLookupTest, ::testing::ValuesIn(kLookupCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(PcTable, HasOneEntryPerOperationInOrder) {
  ASSERT_EQ(kPcTableSize, 108);
  EXPECT_EQ(std::string(PcTable[0].Mnemonic), "start  ");
  EXPECT_EQ(std::string(PcTable[kPcTableSize - 1].Mnemonic), "stop   ");
  // Keys are the padded mnemonic plus a 0 or 1 for each operand kind, such as "stop   00". Two
  // entries that differ only in which nonzero kind they have still clash.
  std::set<std::string> forms;
  for (int i = 0; i < kPcTableSize; ++i) {
    // Op must equal the index, so the operation enum and the table have to be changed together.
    EXPECT_EQ(static_cast<int>(PcTable[i].Op), i) << PcTable[i].Mnemonic;
    EXPECT_EQ(std::string(PcTable[i].Mnemonic).size(), 7u) << i;
    // No two entries share mnemonic and operand kinds: a later one could
    // never be reached.
    std::string key = std::string(PcTable[i].Mnemonic) + char('0' + (PcTable[i].NumberKind != 0)) +
                      char('0' + (PcTable[i].BitKind != 0));
    EXPECT_TRUE(forms.insert(key).second) << "unreachable entry " << i;
  }
}

// Every entry is reachable by some line written the way the editor formats it.
TEST(PcTable, EveryEntryAfterStartIsReachable) {
  // Starts at 1 because entry 0, "start", is not matched by any line.
  for (int i = 1; i < kPcTableSize; ++i) {
    const TPcEntry& e = PcTable[i];
    std::string text = e.Mnemonic;
    if (e.NumberKind) text += " 10";
    // With a number the bit follows directly, as in "10.3"; alone it is written " .3".
    if (e.BitKind) text += e.NumberKind ? ".3" : " .3";
    TLogiikka1 rec;
    ASSERT_TRUE(rec.Assemble(text)) << text;
    // Being accepted is not enough: an earlier entry with a shorter mnemonic could have taken the
    // line, and the index shows that.
    EXPECT_EQ(rec.Entry, i) << text;
  }
}

}  // namespace
