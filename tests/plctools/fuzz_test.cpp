// Robustness: random program texts and random table bytes compile or fail
// cleanly, and programs never touch memory outside the word memory (the
// sanitizers watch the exact-size buffers).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plctools/pcprogram.h"
#include "plctools/pctable.h"
#include "plctools/plcasm.h"
#include "plctools/subasm.h"

namespace {

// Feeds random input to the PC program compiler and interpreter, the PLC table parser and line
// assembler, and the subcode line compiler. Both tests draw their source lines from RandomLine,
// which in turn uses RandomOperand. The first test runs the programs that compile on a word buffer
// of random size, and the second assembles lines against tables parsed from random bytes. The
// generators have fixed seeds, so a failure comes back on a rerun with the same standard library.
constexpr int kPrograms = 3000;
constexpr uint64_t kFuzzStepLimit = 20000;

// RandomLine glues three of these together without blanks, so "jmp", "#" and "on" give "jmp#on"; a
// ";" turns the rest of the line into a comment.
const char* const kPieces[] = {
    "inp",   "out",     "and",  "or",  "xor",  "not", "set", "res", "get",  "add", "sub",  "mul",   "div",
    "inc",   "dec",     "on",   "if",  "zero", "nz",  "eq",  "ne",  "lt",   "gt",  "shr",  "shl",   "block",
    "cpstr", "stretch", "xchg", "jmp", "jump", "bak", "ovl", "neg", "negd", "inv", "swap", "swapd", "clear",
    "bit",   "d",       "#",    "@",   "@.@",  "-",   ";",   ".",   " ",    "\t",  "\xe4", "stop"};

// Ten forms with equal odds. Bits go up to 39, past the highest bit 31, and the default gives a
// line without an operand.
std::string RandomOperand(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> small(0, 200);
  std::uniform_int_distribution<int> any(0, 65535);
  switch (kind(rng)) {
    case 0:
      return std::to_string(small(rng));
    case 1:
      return std::to_string(any(rng));
    case 2:
      return std::to_string(small(rng)) + "." + std::to_string(small(rng) % 40);
    case 3:
      return "#" + std::to_string(any(rng));
    case 4:
      return "@" + std::to_string(small(rng));
    case 5:
      return "." + std::to_string(small(rng) % 40);
    case 6:
      return "0FFFFH";
    case 7:
      return "11111111111111111B";
    case 8:
      return std::to_string(small(rng) % 8);
    default:
      return "";
  }
}

// Mostly real entries with operands of their kinds (so that programs get to
// run), some with random operands, some random pieces and bytes.
std::string RandomLine(std::mt19937& rng) {
  std::uniform_int_distribution<int> mode(0, 19);
  std::uniform_int_distribution<int> entry(1, kPcTableSize - 1);
  std::uniform_int_distribution<int> small(0, 300), any(0, 65535), bit(0, 40);
  const int m = mode(rng);
  std::string line;
  if (m == 0) {
    // Zero is left out, so a random line holds no NUL character.
    std::uniform_int_distribution<int> byte(1, 255), len(0, 30);
    for (int i = len(rng); i > 0; --i) line += static_cast<char>(byte(rng));
    return line;
  }
  if (m == 1) {
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    for (int i = 0; i < 3; ++i) line += kPieces[piece(rng)];
    return line + " " + RandomOperand(rng);
  }
  const TPcEntry& e = PcTable[entry(rng)];
  line = e.Mnemonic;
  if (m == 2) return line + " " + RandomOperand(rng);
  // Six of the 17 modes left here are divisible by 3 and take a number from the full 16-bit range;
  // the others stay at 300 or below, close to the buffer sizes used.
  if (e.NumberKind) line += " " + std::to_string(m % 3 ? small(rng) : any(rng));
  if (e.BitKind) line += (e.NumberKind ? "." : " .") + std::to_string(bit(rng));
  return line;
}

TEST(Fuzz, RandomPcProgramsStayInsideTheWordMemory) {
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<int> length(1, 30);
  std::uniform_int_distribution<int> maxWord(0, 300);
  std::uniform_int_distribution<int> value(0, 65535);
  int compiled = 0, limited = 0;
  for (int n = 0; n < kPrograms; ++n) {
    std::vector<std::string> lines;
    for (int i = length(rng); i > 0; --i) lines.push_back(RandomLine(rng));
    // Only odd rounds get a sure stop, so the missing stop result is exercised too.
    if (n % 2) lines.push_back("stop");
    TPcProgram p;
    int code = p.Compile(lines);
    ASSERT_TRUE(code == kPcOk || code == kPcUnknownLine || code == kPcMissingStop) << code;
    if (code != kPcOk) {
      // A failed compile must leave no partial program behind.
      ASSERT_TRUE(p.Empty());
      continue;
    }
    ++compiled;
    const int32_t max = maxWord(rng);
    std::vector<uint16_t> mem(static_cast<size_t>(max) + 1);
    // Three words in four hold a value just around the valid addresses, for use by indirect
    // operands: with max 10 they are 0 to 49, where 11 to 49 lie outside.
    for (uint16_t& w : mem) w = static_cast<uint16_t>(value(rng) % 4 ? value(rng) % (max + 40) : value(rng));
    TPcRunResult r = p.Run(mem.data(), max, kFuzzStepLimit);
    // A run may pass the limit by up to 65535 steps, so 85535 is the most accepted.
    ASSERT_LE(r.Steps, kFuzzStepLimit + 65535);
    limited += r.LimitHit;
  }
  EXPECT_GT(compiled, kPrograms / 5);  // the generator reaches the interpreter
  RecordProperty("limited", limited);
}

TEST(Fuzz, RandomTablesAndLinesAssembleCleanly) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255), len(0, 400);
  for (int n = 0; n < 500; ++n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(len(rng)));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(rng));
    // Make some entries parse: a short code length and letters.
    if (bytes.size() > 12) {
      bytes[0] = static_cast<uint8_t>(bytes[0] % 70);
      bytes[1] = 'a' + bytes[1] % 4;
    }
    TPlcTable t;
    t.Parse(bytes);
    for (const TPlcEntry& e : t.Entries) ASSERT_LE(e.Code.size(), static_cast<size_t>(kMaxLineCode));
    // One record takes all 20 lines, so what an earlier line left in it must not upset a later
    // one.
    TLogiikka2 rec(t, byte(rng) * 256);
    for (int i = 0; i < 20; ++i) {
      std::string line = RandomLine(rng);
      if (rec.Assemble(line)) {
        ASSERT_LE(rec.CodeLength, kMaxLineCode);
      }
      TSubLine sub;
      if (!CompileSubLine(line, sub)) {
        // A rejected line must still leave the stop opcode in the result.
        ASSERT_EQ(sub.Opcode, kSubStop);
      }
    }
  }
}

}  // namespace
