// The PC program: compile results, and one case or more for every family of
// instructions, run on a word memory of exactly MaxWord + 1 words.
#include "plctools/pcprogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "plctools/pctable.h"

namespace {

// Compiles short programs given as text lines, runs them on a word memory and compares the
// registers A and B, the flag C and the memory with fixed expectations. The rows of kRunCases go
// through one parameterised test, and a separate test compiles the same rows again to see which
// table operations they reach. The remaining tests cover compile results, the step limit, the
// edges of the word memory and the demo program. Word numbers are vector indexes, so a memory for
// MaxWord needs MaxWord + 1 elements. The words belong to the caller's vector and so last from one
// run to the next.
constexpr int32_t kMaxWord = 18431;

// One row of the run table: a program, the words it starts with and what it must leave behind.
// Trailing fields can be left off a row, and an empty {} in the place of A, B or C means that this
// register is not compared.
struct TRunCase {
  const char* Name;
  std::vector<std::string> Lines;  // "stop" is appended
  // Pairs of word number and value, laid over a memory of zeros before the run. A word that is not
  // listed starts at 0.
  std::vector<std::pair<int, uint16_t>> Before;
  // Holds the words that differ from the start state. The test still compares the whole memory, so
  // an empty list says that the program must change no word at all.
  std::vector<std::pair<int, uint16_t>> After;
  // The registers are optional because 0 and false are real expectations: EntryClearsRegisters
  // asks for A 0, B 0 and C false, which a plain default could not tell from "not checked".
  std::optional<uint16_t> A = std::nullopt;
  std::optional<uint16_t> B = std::nullopt;
  std::optional<bool> C = std::nullopt;
};
// GoogleTest finds this overload through the argument's type and prints the row's name in a
// failure instead of a dump of its bytes.
void PrintTo(const TRunCase& c, std::ostream* os) {
  *os << c.Name;
}

class PcRunTest : public ::testing::TestWithParam<TRunCase> {};

TEST_P(PcRunTest, GivesTheDocumentedResult) {
  const TRunCase& c = GetParam();
  std::vector<std::string> lines = c.Lines;
  lines.push_back("stop");
  TPcProgram p;
  ASSERT_EQ(p.Compile(lines), kPcOk);
  std::vector<uint16_t> mem(kMaxWord + 1, 0);
  for (auto [n, v] : c.Before) mem[static_cast<size_t>(n)] = v;
  // The expectation starts as a copy of the prepared memory, so source words must survive too. In
  // AddWithClearedCarry, words 10 and 11 must still hold 1000 and 2345 after word 12 has become
  // 3345.
  std::vector<uint16_t> expected = mem;
  for (auto [n, v] : c.After) expected[static_cast<size_t>(n)] = v;
  TPcRunResult r = p.Run(mem.data(), kMaxWord);
  // A row has to end at its own stop. Without this check a loop that was cut off could still pass
  // if its words happened to match.
  EXPECT_FALSE(r.LimitHit);
  // ASSERT leaves the test at the first wrong word. With EXPECT, one bad block copy could report
  // thousands of the 18432 words.
  for (size_t i = 0; i < mem.size(); ++i) ASSERT_EQ(mem[i], expected[i]) << "word " << i;
  if (c.A) {
    EXPECT_EQ(r.Regs.A, *c.A) << "A";
  }
  if (c.B) {
    EXPECT_EQ(r.Regs.B, *c.B) << "B";
  }
  if (c.C) {
    EXPECT_EQ(r.Regs.C, *c.C) << "C";
  }
}

// The rows share a few rules. A word load with inp pushes the old A into B, so inp #5 and inp #7
// end with A 7 and B 5. An operand @50 goes through a word: with 300 in word 50 it means word 300.
// Bit numbers run on into the following words, so 100.17 is bit 1 of word 101. Multiply and divide
// use B:A as 32 bits: 1000 * 1000 = F4240H leaves 4240H in A and FH in B, and 100000 / 7 gives
// 14285 in A and the remainder 5 in B.
const TRunCase kRunCases[] = {
    // loads, the push, registers
    {"EntryClearsRegisters", {}, {}, {}, 0, 0, false},
    {"InpImmediatePushes", {"inp #5", "inp #7"}, {}, {}, 7, 5},
    {"InpWordPushes", {"inp #3", "inp 10"}, {{10, 1234}}, {}, 1234, 3},
    {"InpIndirect", {"inp #1", "inp @50"}, {{50, 300}, {300, 77}}, {}, 77, 1},
    {"InpdIndirect", {"inpd @50"}, {{50, 300}, {300, 1}, {301, 2}}, {}, 1, 2},
    {"InpAtA", {"inp #300", "inp @"}, {{300, 99}}, {}, 99, 300},
    {"InpNoneCopiesB", {"out # #9", "inp"}, {}, {}, 9, 9},
    {"GetWordWithC", {"inp #1", "set ovl", "get 10"}, {{10, 42}}, {}, 42},
    {"GetWordWithoutC", {"inp #1", "res ovl", "get 10"}, {{10, 42}}, {}, 1},
    {"GetNoneWithC", {"out # #8", "set ovl", "get"}, {}, {}, 8, 8},
    {"GetNoneWithoutC", {"out # #8", "res ovl", "get"}, {}, {}, 0, 8},
    {"OutImmediateKeepsA", {"inp #4", "out # #6"}, {}, {}, 4, 6},
    {"OutNoneCopiesA", {"inp #4", "out"}, {}, {}, 4, 4},
    {"SwapdAndXchg", {"inp #1", "inp #2", "swapd", "inp #3", "xchg"}, {}, {}, 1, 3},
    {"SwapBytes", {"inp #1234H", "swap"}, {}, {}, 0x3412},
    {"Inv", {"inp #0F0FH", "inv"}, {}, {}, 0xF0F0},
    {"ClearZeroesAll", {"inp #5", "inp #6", "set ovl", "clear"}, {}, {}, 0, 0, false},
    // word writes
    {"OutWord", {"inp #321", "out 12"}, {}, {{12, 321}}},
    {"OutIndirect", {"inp #9", "out @50"}, {{50, 300}}, {{300, 9}}},
    {"OutdIndirect", {"inp #1", "out # #2", "outd @50"}, {{50, 300}}, {{300, 1}, {301, 2}}},
    {"SetWordWithC", {"inp #5", "set ovl", "set 20"}, {}, {{20, 5}}},
    {"SetWordWithoutC", {"inp #5", "res ovl", "set 20"}, {{20, 1}}, {}},
    {"ResWordWithC", {"set ovl", "res 20"}, {{20, 7}}, {{20, 0}}},
    {"ResWordWithoutC", {"res ovl", "res 20"}, {{20, 7}}, {}},
    {"SetImmediateWithC", {"set ovl", "set # #12"}, {}, {}, 12},
    {"SetImmediateWithoutC", {"res ovl", "set # #12"}, {}, {}, 0},
    {"SetNoneWithC", {"inp #3", "set ovl", "set"}, {}, {}, 3, 3},
    {"WordNumberAbove32767Wraps", {"inp #1", "out 32773"}, {}, {{5, 1}}},
    // bits of words: the 32-bit bit string
    {"BitCopy", {"inp 100.3", "out 200.0"}, {{100, 8}, {200, 0xF0F0}}, {{200, 0xF0F1}}},
    {"BitCopyOfZero", {"inp 100.3", "out 200.0"}, {{100, 0xFFF7}, {200, 0xFFFF}}, {{200, 0xFFFE}}},
    {"BitSeventeenIsNextWord", {"inp 100.17", "out 200.31"}, {{101, 2}}, {{201, 0x8000}}},
    {"InpNot", {"inp not 100.0"}, {{100, 0}}, {}, {}, {}, true},
    {"OutNot", {"set ovl", "out not 200.4"}, {{200, 0x10}}, {{200, 0}}},
    {"SetBit", {"set ovl", "set 200.15"}, {}, {{200, 0x8000}}},
    {"SetBitWithoutC", {"res ovl", "set 200.15"}, {}, {}},
    {"ResBit", {"set ovl", "res 200.1"}, {{200, 3}}, {{200, 1}}},
    {"AndBits", {"inp 100.0", "and 100.1"}, {{100, 1}}, {}, {}, {}, false},
    {"AndNotBits", {"inp 100.0", "and not 100.1"}, {{100, 1}}, {}, {}, {}, true},
    {"OrBits", {"inp 100.0", "or 100.1"}, {{100, 2}}, {}, {}, {}, true},
    {"OrNotBits", {"inp 100.0", "or not 100.1"}, {{100, 2}}, {}, {}, {}, false},
    {"XorBits", {"inp 100.0", "xor 100.1"}, {{100, 3}}, {}, {}, {}, false},
    {"XorNotBits", {"inp 100.0", "xor not 100.1"}, {{100, 3}}, {}, {}, {}, true},
    {"NotC", {"res ovl", "not"}, {}, {}, {}, {}, true},
    // bits of B:A
    {"RegisterBitOfA", {"inp #4", "inp .2"}, {}, {}, {}, {}, true},
    {"RegisterBitOfB", {"out # #4", "inp .18"}, {}, {}, {}, {}, true},
    {"RegisterBitNot", {"inp #4", "inp not .2"}, {}, {}, {}, {}, false},
    {"GetBitOfB", {"inp #1", "out # #2", "get .1"}, {}, {}, {}, {}, true},
    {"OutRegisterBit", {"set ovl", "out .17", "res ovl", "out not .0"}, {}, {}, 1, 2},
    {"SetRegisterBit", {"set ovl", "set .31"}, {}, {}, 0, 0x8000},
    {"ResRegisterBit", {"inp #7", "set ovl", "res .1"}, {}, {}, 5},
    {"AndRegisterBit", {"set ovl", "inp #1", "and .0", "and not .1"}, {}, {}, {}, {}, true},
    {"OrRegisterBit", {"res ovl", "inp #2", "or .1"}, {}, {}, {}, {}, true},
    {"XorRegisterBit", {"set ovl", "inp #2", "xor .1"}, {}, {}, {}, {}, false},
    {"OrNotRegisterBit", {"res ovl", "inp #2", "or not .0"}, {}, {}, {}, {}, true},
    {"XorNotRegisterBit", {"set ovl", "inp #2", "xor not .1"}, {}, {}, {}, {}, true},
    {"InpBitLowestSet", {"inp #0", "out # #1", "inp bit"}, {}, {}, 16, 0},
    {"OutBit", {"inp #35", "set ovl", "out bit"}, {}, {}, 8, 0, false},
    {"OutBitHigh", {"inp #20", "out bit"}, {}, {}, 0, 0x10},
    // indirect bits: the bit number in a word, the string at word A
    {"InpIndirectBit", {"inp #100", "inp @.@ 50"}, {{50, 20}, {101, 0x10}}, {}, {}, {}, true},
    {"OutIndirectBit", {"inp #100", "set ovl", "out @.@ 50"}, {{50, 35}}, {{102, 8}}},
    // word logic
    {"AndImmediate", {"inp #0F0H", "and #3CH"}, {}, {}, 0x30, {}, true},
    {"AndToZero", {"inp #0F0H", "and #0FH"}, {}, {}, 0, {}, false},
    {"AndWord", {"inp #0FFH", "and 10"}, {{10, 0x1234}}, {}, 0x34},
    {"AndB", {"inp #6", "inp #3", "and"}, {}, {}, 2},
    {"OrImmediate", {"inp #1", "or #2"}, {}, {}, 3, {}, true},
    {"OrWord", {"or 10"}, {{10, 0}}, {}, 0, {}, false},
    {"OrB", {"inp #4", "inp #1", "or"}, {}, {}, 5},
    {"XorImmediate", {"inp #3", "xor #3"}, {}, {}, 0, {}, false},
    {"XorWord", {"inp #3", "xor 10"}, {{10, 5}}, {}, 6, {}, true},
    {"XorB", {"inp #12", "inp #10", "xor"}, {}, {}, 6},
    {"Neg", {"inp #1", "neg"}, {}, {}, 0xFFFF, {}, true},
    {"NegOfZero", {"set ovl", "neg"}, {}, {}, 0, {}, false},
    {"Negd", {"inp #1", "out # #0", "negd"}, {}, {}, 0xFFFF, 0xFFFF, true},
    {"NegdOfZero", {"set ovl", "negd"}, {}, {}, 0, 0, false},
    // arithmetic and the carry
    {"AddWithClearedCarry",
     {"res ovl", "inp 10", "add 11", "out 12"},
     {{10, 1000}, {11, 2345}},
     {{12, 3345}}},
    {"AddWithCarryIn", {"set ovl", "inp 10", "add 11", "out 12"}, {{10, 1000}, {11, 2345}}, {{12, 3346}}},
    {"AddCarryOut", {"res ovl", "inp #65535", "add #1"}, {}, {}, 0, {}, true},
    {"AddCarryChains", {"res ovl", "inp #65535", "add #1", "add #0"}, {}, {}, 1, {}, false},
    {"AddB", {"res ovl", "inp #2", "inp #3", "add"}, {}, {}, 5, 2},
    {"SubBorrow", {"res ovl", "inp #0", "sub #1"}, {}, {}, 0xFFFF, {}, true},
    {"SubBorrowChains", {"res ovl", "inp #0", "sub #1", "sub #0"}, {}, {}, 0xFFFE, {}, false},
    {"SubWord", {"res ovl", "inp #10", "sub 10"}, {{10, 4}}, {}, 6, {}, false},
    {"SubB", {"res ovl", "inp #3", "inp #10", "sub"}, {}, {}, 7},
    {"AdddCarry", {"inp #65535", "out # #65535", "addd @50"}, {{50, 300}, {300, 1}}, {}, 0, 0, true},
    {"AdddNoCarry", {"inp #65535", "out # #1", "addd @50"}, {{50, 300}, {300, 1}, {301, 2}}, {}, 0, 4, false},
    {"IncDecWrap", {"inp #0", "dec", "out 10", "inc", "inc"}, {}, {{10, 0xFFFF}}, 1},
    {"IncDecWord", {"inc 10", "dec 11"}, {{10, 0xFFFF}, {11, 0}}, {{10, 0}, {11, 0xFFFF}}},
    {"DecOnCounts", {"set ovl", "dec on 10"}, {{10, 3}}, {{10, 2}}, {}, {}, true},
    {"DecOnStopsAtZero", {"set ovl", "dec on 10"}, {{10, 0}}, {}, {}, {}, true},
    {"DecOnWithoutC", {"res ovl", "dec on 10"}, {{10, 3}}, {}, {}, {}, false},
    {"MulImmediate", {"inp #1000", "set ovl", "mul #1000"}, {}, {}, 0x4240, 0xF, false},
    {"MulWord", {"inp #65535", "mul 10"}, {{10, 65535}}, {}, 0x0001, 0xFFFE},
    {"MulB", {"inp #300", "inp #200", "mul"}, {}, {}, 60000, 0},
    {"DivImmediate", {"inp #86A0H", "out # #1", "div #7"}, {}, {}, 14285, 5},
    {"DivWord", {"inp #100", "div 10"}, {{10, 7}}, {}, 14, 2},
    {"DivByZero", {"inp #100", "div #0"}, {}, {}, 0xFFFF, 0xFFFF},
    {"DivByZeroWord", {"inp #100", "div 10"}, {}, {}, 0xFFFF, 0xFFFF},
    {"DivQuotientTooLarge", {"inp #0", "out # #1", "div #1"}, {}, {}, 0xFFFF, 0xFFFF},
    // comparisons
    {"IfZero", {"if zero 10"}, {}, {}, {}, {}, true},
    {"IfNz", {"if nz 10"}, {{10, 1}}, {}, {}, {}, true},
    {"IfEqImmediate", {"inp #5", "if eq #5"}, {}, {}, {}, {}, true},
    {"IfEqWord", {"inp #5", "if eq 10"}, {{10, 6}}, {}, {}, {}, false},
    {"IfEqB", {"inp #5", "inp #5", "if eq"}, {}, {}, {}, {}, true},
    {"IfNeImmediate", {"inp #5", "if ne #5"}, {}, {}, {}, {}, false},
    {"IfNeWord", {"inp #5", "if ne 10"}, {{10, 6}}, {}, {}, {}, true},
    {"IfNeB", {"inp #5", "inp #6", "if ne"}, {}, {}, {}, {}, true},
    {"IfLtIsSigned", {"inp #65535", "if lt #1"}, {}, {}, {}, {}, true},
    {"IfLtWord", {"inp #3", "if lt 10"}, {{10, 3}}, {}, {}, {}, false},
    {"IfLtB", {"inp #5", "inp #4", "if lt"}, {}, {}, {}, {}, true},
    {"IfGtIsSigned", {"inp #65535", "if gt #1"}, {}, {}, {}, {}, false},
    {"IfGtWord", {"inp #4", "if gt 10"}, {{10, 0x8000}}, {}, {}, {}, true},
    {"IfGtB", {"inp #5", "inp #4", "if gt"}, {}, {}, {}, {}, false},
    // shifts
    {"ShrOne", {"inp #8001H", "shr #1"}, {}, {}, 0x4000, {}, true},
    {"ShlOne", {"inp #8001H", "shl #1"}, {}, {}, 0x0002, {}, true},
    {"ShrZeroChangesNothing", {"set ovl", "inp #3", "shr #0"}, {}, {}, 3, {}, true},
    {"ShlCountModulo32", {"res ovl", "inp #1", "shl #33"}, {}, {}, 2, {}, false},
    {"ShrSixteenLeavesLastBit", {"inp #8000H", "shr #16"}, {}, {}, 0, {}, true},
    {"ShlFour", {"inp #1234H", "shl #4"}, {}, {}, 0x2340, {}, true},
    {"Stretch", {"inp #105H", "stretch"}, {}, {}, 0x0033},
    {"StretchAllBits", {"inp #0FFH", "stretch"}, {}, {}, 0xFFFF},
    // blocks
    {"BlockCopies",
     {"inp #1000", "out # #2000", "block #3"},
     {{1000, 1}, {1001, 2}, {1002, 3}},
     {{2000, 1}, {2001, 2}, {2002, 3}},
     1003,
     2003},
    {"BlockOverlappingRepeats",
     {"inp #1000", "out # #1001", "block #3"},
     {{1000, 7}, {1001, 8}},
     {{1001, 7}, {1002, 7}, {1003, 7}}},
    {"CpstrEqual",
     {"inp #1000", "out # #2000", "set ovl", "cpstr #2"},
     {{1000, 1}, {2000, 1}},
     {},
     1002,
     2002,
     false},
    {"CpstrDiffer", {"inp #1000", "out # #2000", "cpstr #2"}, {{1001, 1}}, {}, 1002, 2002, true},
    // jumps
    {"LoopCounts", {"inp #0", "bak 1", "inc", "if lt #10", "jmp on 1", "out 5"}, {}, {{5, 10}}},
    {"JmpNotSkips", {"res ovl", "jmp not 2", "inp #1", "out 5", "bak 2"}, {}, {}},
    {"JmpNotFallsThrough", {"set ovl", "jmp not 2", "inp #1", "out 5", "bak 2"}, {}, {{5, 1}}},
    {"JumpBackwardAndForward",
     {"jump 3", "bak 2", "inp #2", "out 6", "jump 4", "bak 3", "jump 2", "bak 4"},
     {},
     {{6, 2}}},
    {"UndefinedLabelLandsOnStop", {"set ovl", "jmp on 5", "inp #1", "out 5"}, {}, {}},
    {"LabelRedefinedLastWins", {"jump 1", "bak 1", "inp #1", "out 5", "bak 1"}, {}, {}},
    {"LabelNumberLowByte", {"jump 257", "inp #1", "out 5", "bak 1"}, {}, {}},
    {"BlankLinesAreNops", {"", "inp #1", "-", "out 5"}, {}, {{5, 1}}},
};

// The table above runs every operation of the built-in table at least once.
TEST(PcRunCases, CoverEveryOperation) {
  // Indexed by the position in PcTable, which is also what in.Op holds in a compiled instruction.
  // It is not indexed by TPcOp, because several entries of the table can stand for one mnemonic
  // with different operands.
  std::vector<bool> seen(kPcTableSize, false);
  for (const TRunCase& c : kRunCases) {
    std::vector<std::string> lines = c.Lines;
    lines.push_back("stop");
    TPcProgram p;
    // The name is added to the message because this loop is a single test, and the failing row
    // would otherwise not be known.
    ASSERT_EQ(p.Compile(lines), kPcOk) << c.Name;
    // Code() lists what was compiled, so an instruction that a jump passes over at run time is
    // marked as well.
    for (const TPcInstr& in : p.Code()) seen[in.Op] = true;
  }
  for (int i = 0; i < kPcTableSize; ++i) {
    const TPcOp op = PcTable[i].Op;
    // A bak line just fixes a label and adds no instruction, and a start line is refused as
    // unknown (see kCompileCases). Their entries would stay unmarked whatever rows are added.
    if (op == TPcOp::Start || op == TPcOp::Bak) continue;  // never compiled into the list
    // EXPECT lets the loop go on, so one run names all the entries that still need a row.
    EXPECT_TRUE(seen[i]) << "no case runs " << PcTable[i].Mnemonic << " (entry " << i << ")";
  }
}

// The row's name becomes the last part of the test's name. GoogleTest requires these names to be
// unique within the suite and made of letters, digits and underscores, so a new row needs such a
// name.
INSTANTIATE_TEST_SUITE_P(Families, PcRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// --- compile results ---------------------------------------------------------

struct TCompileCase {
  const char* Name;
  // Compiled exactly as given. Unlike in TRunCase no stop is appended, since a missing stop is one
  // of the results under test.
  std::vector<std::string> Lines;
  int Result;
  // Must be 0 in a row that expects a failure, because a program that did not compile keeps none
  // of its instructions, not even the good lines before the bad one.
  size_t Size;  // instructions of a compiled program
};
void PrintTo(const TCompileCase& c, std::ostream* os) {
  *os << c.Name;
}

class PcCompileTest : public ::testing::TestWithParam<TCompileCase> {};

TEST_P(PcCompileTest, GivesTheResultCode) {
  const TCompileCase& c = GetParam();
  TPcProgram p;
  EXPECT_EQ(p.Compile(c.Lines), c.Result);
  EXPECT_EQ(p.Size(), c.Size);
  // Empty() must agree with the result code in both directions: even the shortest good program
  // holds its stop, and a failed one holds nothing.
  EXPECT_EQ(p.Empty(), c.Result != kPcOk);
}

// Reading ends at the first stop, which is why frob after it does no harm and the size is 2, for
// inp and stop. A known mnemonic with an operand it does not take, as in not 5, gives the same
// code as an unknown one. A text without lines counts as one that lacks its stop.
const TCompileCase kCompileCases[] = {
    {"StopOnly", {"stop"}, kPcOk, 1},
    {"LinesAfterStopAreNotRead", {"inp 1", "stop", "frob"}, kPcOk, 2},
    {"BakTakesNoPlace", {"bak 1", "stop"}, kPcOk, 1},
    {"UnknownMnemonic", {"inp 1", "frob 5", "stop"}, kPcUnknownLine, 0},
    {"StartIsNotAnInstruction", {"start", "stop"}, kPcUnknownLine, 0},
    {"WrongOperandKind", {"not 5", "stop"}, kPcUnknownLine, 0},
    {"MissingStop", {"inp 1", "out 2"}, kPcMissingStop, 0},
    {"EmptyText", {}, kPcMissingStop, 0},
};

INSTANTIATE_TEST_SUITE_P(Results, PcCompileTest, ::testing::ValuesIn(kCompileCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// Tries both sides of the limit with the same object: first a program that fills it exactly, then
// one instruction more.
TEST(PcCompile, ProgramLengthIsLimited) {
  // The stop counts as an instruction too, so there is room for kPcMaxInstructions - 1 others.
  std::vector<std::string> lines(kPcMaxInstructions - 1, "inc");
  lines.push_back("stop");
  TPcProgram p;
  EXPECT_EQ(p.Compile(lines), kPcOk);
  EXPECT_EQ(p.Size(), static_cast<size_t>(kPcMaxInstructions));
  // Now one instruction too many. There is no result code of its own for this; the caller sees
  // kPcUnknownLine.
  lines.insert(lines.begin(), "inc");
  EXPECT_EQ(p.Compile(lines), kPcUnknownLine);
  // The object held a good program a moment ago. A failed Compile drops it, so that an old program
  // cannot go on running after a bad reload.
  EXPECT_TRUE(p.Empty());
}

// Codes 1 to 4 have their own texts. The values tried outside that range, 0 among them, give the
// general one, so the text alone does not tell success from an unknown code.
TEST(PcCompile, ResultTexts) {
  const std::pair<int, const char*> texts[] = {
      {0, "Tuntematon vika"},  {1, "Ohjelmaa ei löydy"},  {2, "Muistia liian vähän"},
      {3, "Tuntematon käsky"}, {4, "Stop-käsky puuttuu"}, {5, "Tuntematon vika"},
      {-1, "Tuntematon vika"},
  };
  for (auto [code, text] : texts) EXPECT_EQ(PcResultText(code), text) << code;
}

TEST(PcRun, StopOnlyRunsAsNoOp) {
  TPcProgram p;
  ASSERT_EQ(p.Compile({"stop"}), kPcOk);
  // The fill is not zero, so that a stray write of 0 would show as well.
  std::vector<uint16_t> mem(kMaxWord + 1, 0x5A5A);
  TPcRunResult r = p.Run(mem.data(), kMaxWord);
  // The stop itself is counted, so a run of the shortest program takes one step and not none.
  EXPECT_EQ(r.Steps, 1u);
  EXPECT_EQ(mem, std::vector<uint16_t>(kMaxWord + 1, 0x5A5A));
}

// Compiles once and runs many times on one memory. Word 200 still holds the last result when the
// next run starts, so the copy has to clear the bit as well as set it.
TEST(PcRun, BitCopyFollowsOnEveryRun) {
  TPcProgram p;
  ASSERT_EQ(p.Compile({"inp 100.3", "out 200.0", "stop"}), kPcOk);
  std::vector<uint16_t> mem(kMaxWord + 1, 0);
  // Bit 3 decides: 8 and FFFFH have it set and give 1, while 0 and FFF7H do not and give 0. FFF7H
  // has all the other bits set, which catches a copy that takes a neighbouring bit.
  const uint16_t inputs[] = {8, 0, 0xFFFF, 0xFFF7, 8};
  for (uint16_t in : inputs) {
    mem[100] = in;
    p.Run(mem.data(), kMaxWord);
    EXPECT_EQ(mem[200], (in >> 3) & 1) << in;
  }
}

// --- the step limit ------------------------------------------------------------

TEST(PcRun, StepLimitEndsTheRunAndKeepsItsWrites) {
  TPcProgram p;
  // The label takes no place, so one round of the loop is two steps, inc and jump.
  ASSERT_EQ(p.Compile({"bak 1", "inc 5", "jump 1", "stop"}), kPcOk);
  std::vector<uint16_t> mem(kMaxWord + 1, 0);
  // An odd limit makes the cut fall after an inc: 1001 steps are 501 times inc and 500 times jump.
  TPcRunResult r = p.Run(mem.data(), kMaxWord, 1001);
  EXPECT_TRUE(r.LimitHit);
  EXPECT_EQ(r.Steps, 1001u);
  EXPECT_EQ(mem[5], 501);
  r = p.Run(mem.data(), kMaxWord, 1001);  // the next run starts again from the entry
  // Another 501 are added, since this run begins with inc again. Had it gone on from where the
  // first was cut, it would begin with jump, do 500 incs and leave 1001.
  EXPECT_EQ(mem[5], 1002);
}

// One block instruction can copy 65535 words. If it counted as a single step, a million steps of
// this four-instruction loop would copy about 16 thousand million words; with the words counted,
// the loop is cut after some 16 rounds.
TEST(PcRun, BlockWordsCountAsSteps) {
  TPcProgram p;
  ASSERT_EQ(p.Compile({"bak 1", "inp #0", "out # #0", "block #65535", "jump 1", "stop"}), kPcOk);
  std::vector<uint16_t> mem(kMaxWord + 1, 0);
  TPcRunResult r = p.Run(mem.data(), kMaxWord, 1'000'000);
  EXPECT_TRUE(r.LimitHit);
  // The bound leaves room for one whole block that starts just below the limit and ends above it.
  EXPECT_LE(r.Steps, 1'000'000u + 65535u);
}

// --- bounds --------------------------------------------------------------------

// A word memory that ends at a small MaxWord: every access the program asks
// for past it reads 0 and writes nothing (ASan watches the vector's end).
TEST(PcRun, NoAccessPastTheWordMemory) {
  // The memory ends right after word 99, so even moderate word numbers such as 150 lie past it and
  // a wrong access leaves the allocation.
  constexpr int32_t kSmallMax = 99;
  // The rows take the ways of addressing one by one: a word number, a bit, a pointer word, a bit
  // number in a word, and blocks. 99.16 is bit 0 of word 100, the first word outside. The second
  // block writes from word 98 on, so it crosses the end after two words.
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
  } cases[] = {
      {"WordOperand",
       {"inp #1", "out 32767", "inc 150", "dec 32000", "set ovl", "set 200", "res 300", "dec on 400"}},
      {"BitOperand", {"set ovl", "out 99.16", "set 32767.31", "res 120.0", "inp 32767.31"}},
      {"Indirect", {"inp #1", "out @0", "outd @1", "inp @2", "inpd @3", "addd @1", "inp @"}},
      {"IndirectAtEdge", {"inp #1", "outd @4"}},
      {"IndirectBits", {"inp #65535", "set ovl", "out @.@ 1", "inp @.@ 1", "inp #99", "out @.@ 1"}},
      {"Blocks",
       {"inp #90", "out # #95", "block #65535", "inp #0", "out # #98", "block #10", "cpstr #65535"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> lines = c.Lines;
    lines.push_back("stop");
    TPcProgram p;
    ASSERT_EQ(p.Compile(lines), kPcOk);
    std::vector<uint16_t> mem(kSmallMax + 1, 0);
    // These words serve as pointers for the @ operands, and so they are filled after the vector is
    // made and before the run. Rows that use no pointer are not affected by them.
    mem[0] = 100;    // W[W[0]] is past the end
    // As a bit number, 65535 lies 4095 words after the start of its string (65535 / 16). With the
    // string at word 99 the target is word 4194.
    mem[1] = 65535;  // so is everything after it
    // A value with the top bit set, which would turn negative if it were held in a signed 16-bit
    // number.
    mem[2] = 32768;
    mem[3] = 99;  // W32 at 99 reads word 99 and nothing past it
    mem[4] = 99;  // W32 write at 99 writes word 99 only
    TPcRunResult r = p.Run(mem.data(), kSmallMax);
    EXPECT_FALSE(r.LimitHit);
  }
  TPcProgram p;
  ASSERT_EQ(p.Compile({"inp #7", "out 5", "stop"}), kPcOk);
  TPcRunResult r = p.Run(nullptr, kMaxWord);  // no memory: nothing to touch
  // An immediate load needs no word memory, so A is 7 although out 5 had nowhere to write. It is
  // the null pointer that counts here, for MaxWord is still given as 18431.
  EXPECT_EQ(r.Regs.A, 7);
}

// Looks at the value of the last word, after writes that end on it and writes that begin just past
// it.
TEST(PcRun, WritesAtTheLastWordStayInside) {
  constexpr int32_t kSmallMax = 99;
  TPcProgram p;
  // A is 1 and B is 2. Word 0 points to word 99, so outd puts 1 there and the 2 for word 100 is
  // dropped. 99.16 also belongs to word 100 and is dropped, while 98.16 is bit 0 of word 99. Had
  // the 2 been folded back onto the last word, the result would not be 1.
  ASSERT_EQ(p.Compile({"inp #1", "out # #2", "outd @0", "set ovl", "out 99.16", "out 98.16", "stop"}), kPcOk);
  std::vector<uint16_t> mem(kSmallMax + 1, 0);
  mem[0] = 99;
  p.Run(mem.data(), kSmallMax);
  EXPECT_EQ(mem[99], 1);  // the low word of B:A; bit 16 of the string at 98 was already set
}

}  // namespace

namespace {

// The demo plant's program: what its page shows follows the animated words.
TEST(PcDemo, DemoProgramComputesItsWords) {
  const char* src = std::getenv("KOV_SOURCE_DIR");
  // Stops here if the test runner did not set the variable, because the std::string below must not
  // be built from a null pointer.
  ASSERT_NE(src, nullptr);
  std::ifstream f(std::string(src) + "/demo/DEMO.PRG", std::ios::binary);
  ASSERT_TRUE(f);
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) {
    // getline splits at the line feed alone, so a CR LF file leaves a CR at the end of each line,
    // which would otherwise reach the compiler.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  TPcProgram p;
  ASSERT_EQ(p.Compile(lines), kPcOk);
  // Made once, outside the loop: the running total, the peak, the latch and the edge count live in
  // these words between runs, so a fresh memory for each tick would lose them.
  std::vector<uint16_t> mem(kMaxWord + 1, 0);
  struct TTick {
    uint16_t Ramp, Bits, BigRamp;
    // Expected values, which depend on the earlier rows. Edges counts the changes of Bits from 0
    // to 4, in the second and the fifth row. Latch comes on with ramp 95, is still on at 40 and is
    // off at 5. Moving or removing a row changes what the later ones must give.
    uint16_t Latch, Edges;
  } ticks[] = {
      {0, 0, 0, 0, 0},    {50, 4, 500, 0, 1}, {95, 4, 950, 1, 1},
      {40, 0, 400, 1, 1}, {5, 4, 50, 0, 2},   {60, 4, 600, 0, 2},
  };
  // The total and the peak are followed here beside the program. After the six ticks the total is
  // 250 and the peak 950, which stays while BigRamp falls to 400 and 50.
  uint32_t total = 0;
  uint16_t peak = 0;
  for (const TTick& t : ticks) {
    mem[101] = t.Ramp;
    mem[103] = t.Bits;
    mem[104] = t.BigRamp;
    mem[105] = 77;
    TPcRunResult r = p.Run(mem.data(), kMaxWord);
    ASSERT_FALSE(r.LimitHit);
    total += t.Ramp;
    peak = std::max(peak, t.BigRamp);
    EXPECT_EQ(mem[400], t.Ramp + t.BigRamp);
    // The division drops the fraction and comes after the multiplication: 950 * 3 / 4 is 712,
    // whereas 950 / 4 * 3 would give 711.
    EXPECT_EQ(mem[401], t.BigRamp * 3 / 4);
    // Bit 0 alone is compared; the other bits of word 402 are left open.
    EXPECT_EQ(mem[402] & 1, t.Latch) << t.Ramp;
    EXPECT_EQ(mem[403], t.Edges) << t.Ramp;
    // The total is 32 bits wide, with the low half in word 405 and the high half in word 406.
    EXPECT_EQ(mem[405] | (mem[406] << 16), total);
    EXPECT_EQ(mem[408], peak);
    EXPECT_EQ(mem[410], t.Ramp);
    EXPECT_EQ(mem[412], t.Bits);
    EXPECT_EQ(mem[414], 77);
  }
}

}  // namespace
