// The sub-station compiler: lines to opcodes, and the SUBCODE file.
#include "plctools/subasm.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each row gives one source line and the full state of the record after it. Rows with Ok false
// need Opcode and Operand filled in too, since both are checked whatever the result.
struct TSubCase {
  const char* Name;
  const char* Text;
  bool Ok;
  int Opcode;
  int Operand;  // -1: no operand byte
  const char* Mnemonic;
};
// gtest finds this by argument-dependent lookup, so a failure names the row and doesn't dump the
// struct's raw bytes.
void PrintTo(const TSubCase& c, std::ostream* os) {
  *os << c.Name;
}

class SubLineTest : public ::testing::TestWithParam<TSubCase> {};

// The record is compared after a failed compile as well: a refused line must leave opcode 0xFF and
// no operand. Only the mnemonic is left out of the check then.
TEST_P(SubLineTest, GivesOpcodeAndOperand) {
  const TSubCase& c = GetParam();
  TSubLine rec;
  EXPECT_EQ(CompileSubLine(c.Text, rec), c.Ok);
  EXPECT_EQ(rec.Opcode, c.Opcode);
  // A real operand byte is 0 to 255, so the sign alone separates "operand 0" from "no operand".
  EXPECT_EQ(rec.HasOperand, c.Operand >= 0);
  if (c.Operand >= 0) {
    EXPECT_EQ(rec.Operand, c.Operand);
  }
  if (c.Ok) {
    EXPECT_EQ(rec.Mnemonic, c.Mnemonic);
  }
}

// Mnemonics are padded to seven characters. With inpm and outm the bits above the low byte land in
// the opcode: 300 is 0x12C, giving 0x81 and 0x2C, and 1000 is 0x3E8, giving 0x8B and 0xE8. Sub
// drops them: 513 is 0x201 and leaves operand 1. Bit numbers wrap at eight, so 4.9 is bit 1 of 4.
// Refused lines give 0xFF, the same opcode as a valid "stop", so only the return value tells the
// two apart.
const TSubCase kSubCases[] = {
    {"BitForm", "inp 3.2", true, 0x20, 3, "inp    "},
    {"ImmediateAdd", "add #10", true, 0x94, 10, "add    "},
    {"InpmHighBits", "inpm 300", true, 0x81, 0x2C, "inpm   "},
    {"OutmHighBitsTwo", "outm 1000", true, 0x8B, 0xE8, "outm   "},
    {"Mul", "mul", true, 0xF8, -1, "mul    "},
    {"Stop", "stop", true, 0xFF, -1, "stop   "},
    {"LineNumberAndComment", "10 and not 7.1 ; x", true, 0x17, 7, "and not"},
    {"BitAboveSevenWraps", "out 4.9", true, 0x12, 4, "out    "},
    {"IndirectInp", "inp @5", true, 0xB0, 5, "inp    "},
    {"IndirectInpmWithoutNumber", "inpm @", true, 0xF5, -1, "inpm @ "},
    {"IfNz", "if nz 5", true, 0x96, 5, "if nz  "},
    {"UpperCase", "RES OVL", true, 0xFC, -1, "res ovl"},
    {"Dash", "-", true, 0xF3, -1, "-      "},
    {"ImmediateInpmBelow128", "inpm #5", true, 0x70, 5, "inpm   "},
    {"NumberOperandLowByte", "sub 513", true, 0xA5, 1, "sub    "},
    {"HexNumber", "inp 0FFH", true, 0xA0, 0xFF, "inp    "},
    {"EmptyLine", "", false, 0xFF, -1, ""},
    {"OnlyNumber", "12", false, 0xFF, -1, ""},
    {"Unknown", "frob 5", false, 0xFF, -1, ""},
    {"NoOperandWhereOneIsNeeded", "inpm", false, 0xFF, -1, ""},
    {"BitFormOfNumberOnlyName", "inpm 3.2", false, 0xFF, -1, ""},
    {"EmptyLookupNeverMatches", "dec@", false, 0xFF, -1, ""},
};

// The row's Name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Lines, SubLineTest, ::testing::ValuesIn(kSubCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// gtest builds a new fixture for each test, so each has its own Tmp. Source and SUBCODE file lie
// side by side in Dir.
class SubProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = Tmp.Path();
  }
  // Binary mode keeps "\r\n" and "\n" exactly as given, which the line-end checks rely on. The
  // stream closes on return, so the text is on disk before the compiler opens it. Writing the same
  // name again replaces the old text.
  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = Dir / name;
    std::ofstream f(p, std::ios::binary);
    f << text;
    return p;
  }
  // A file that can't be opened reads as an empty string.
  static std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // Converts to unsigned bytes, so codes above 0x7F such as 0x94 compare equal to their literals.
  static std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::string s = ReadText(p);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  kovtest::TTempDir Tmp;
  fs::path Dir;
};

// The five bytes are 0x20 3, 0x94 10 and 0xFF. The "inp 1" after the stop adds nothing, because
// compiling ends at the first stop.
TEST_F(SubProgramTest, WritesSubcodeWithTheSourcesExtension) {
  fs::path src = Write("Subprg.105", "inp 3.2\r\nadd #10\r\nstop\r\ninp 1\r\n");
  TSubCompileResult r = CompileSubProgram(src.string());
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Box, TAsmBox::Information);
  EXPECT_EQ(r.Message, "Tallennettu 5 tavua.");
  EXPECT_EQ(r.OutputFile, (Dir / "SUBCODE.105").string());
  EXPECT_EQ(ReadBytes(Dir / "SUBCODE.105"), (std::vector<uint8_t>{0x20, 3, 0x94, 10, 0xFF}));
  EXPECT_FALSE(r.StopAppended);
}

// The added line follows the line ends already in the text, and an empty text gets CRLF. A last
// line without an end is closed first, so "mul" and "stop" don't run together.
TEST_F(SubProgramTest, MissingStopIsAddedToCodeAndText) {
  struct TCase {
    const char* Name;
    const char* Text;
    const char* After;
  } cases[] = {
      {"CrLf", "inp 3.2\r\nmul\r\n", "inp 3.2\r\nmul\r\nstop\r\n"},
      {"LfWithoutLastEnd", "inp 3.2\nmul", "inp 3.2\nmul\nstop\n"},
      {"Empty", "", "stop\r\n"},
  };
  // All rounds share Subprg.7, so each one overwrites the source and the SUBCODE.7 of the round
  // before.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path src = Write("Subprg.7", c.Text);
    TSubCompileResult r = CompileSubProgram(src.string());
    EXPECT_TRUE(r.Ok);
    EXPECT_TRUE(r.StopAppended);
    std::vector<uint8_t> code = ReadBytes(Dir / "SUBCODE.7");
    // Must be an ASSERT: back() on an empty vector is undefined.
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.back(), 0xFF);
    // The message leaves the added stop out of its count. "inp 3.2" and "mul" make 3 bytes, the
    // file holds 4, and the text says 3.
    EXPECT_EQ(r.Message,
              "Puuttuva stop-käsky lisätty, Tallennettu " + std::to_string(code.size() - 1) + " tavua.");
    EXPECT_EQ(ReadText(src), c.After);
  }
}

// ErrorLine counts from 0, so "frob" on the second line gives 1. The bytes compiled before it are
// still written, and the source stays untouched, without an added stop.
TEST_F(SubProgramTest, BadLineStopsAndIsSelected) {
  fs::path src = Write("Subprg.1", "inp 3.2\nfrob\nstop\n");
  TSubCompileResult r = CompileSubProgram(src.string());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.ErrorLine, 1);
  EXPECT_EQ(r.Message, "Virheellinen käsky, Tallennettu 2 tavua.");
  EXPECT_EQ(ReadBytes(Dir / "SUBCODE.1"), (std::vector<uint8_t>{0x20, 3}));
  EXPECT_EQ(ReadText(src), "inp 3.2\nfrob\nstop\n");

  // An error on the very first line gives ErrorLine 0, so 0 is a real line here and not a sign of
  // success.
  fs::path first = Write("Subprg.2", "frob\n");
  TSubCompileResult r2 = CompileSubProgram(first.string());
  EXPECT_EQ(r2.ErrorLine, 0);
  EXPECT_EQ(r2.Message, "Virheellinen käsky, Tallennettu 0 tavua.");
  EXPECT_TRUE(ReadBytes(Dir / "SUBCODE.2").empty());
}

TEST_F(SubProgramTest, ProgramsStopAt2048Bytes) {
  std::string exact, tooLong;
  for (int i = 0; i < 1023; ++i) exact += "inp 1\n";  // 2046 bytes
  exact += "mul\nstop\n";                             // 2048
  // 1025 lines of two bytes would make 2050; the output is cut at 2048 and the result is a
  // failure.
  for (int i = 0; i < 1025; ++i) tooLong += "inp 1\n";
  fs::path a = Write("Subprg.a", exact);
  TSubCompileResult ra = CompileSubProgram(a.string());
  EXPECT_TRUE(ra.Ok);
  EXPECT_EQ(ra.Message, "Tallennettu 2048 tavua.");
  fs::path b = Write("Subprg.b", tooLong);
  TSubCompileResult rb = CompileSubProgram(b.string());
  EXPECT_FALSE(rb.Ok);
  EXPECT_EQ(rb.Message, "Liian pitkä ohjelma, Tallennettu 2048 tavua.");
  EXPECT_EQ(ReadBytes(Dir / "SUBCODE.b").size(), 2048u);
}

// The code fits exactly, but the missing stop would be byte 2049. The error points at the last
// line, index 1023 of 1024.
TEST_F(SubProgramTest, FullProgramWithoutStopIsTooLongForTheStop) {
  std::string full;
  for (int i = 0; i < 1024; ++i) full += "inp 1\n";  // 2048 bytes, no stop
  fs::path src = Write("Subprg.c", full);
  TSubCompileResult r = CompileSubProgram(src.string());
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.StopAppended);
  EXPECT_EQ(r.ErrorLine, 1023);
  EXPECT_EQ(r.Message, "Liian pitkä ohjelma, Tallennettu 2048 tavua.");
  EXPECT_EQ(ReadBytes(Dir / "SUBCODE.c").size(), 2048u);
  EXPECT_EQ(ReadText(src), full);  // no "stop" added to the text
}

// A missing file and a folder under the source's name must end alike: same message, no SUBCODE
// file.
TEST_F(SubProgramTest, UnreadableSourceMakesNothing) {
  for (const char* name : {"Subprg.3", "Subprg.4"}) {
    SCOPED_TRACE(name);
    const fs::path src = Dir / name;
    if (std::string(name) == "Subprg.4") fs::create_directories(src);  // a folder, no text
    TSubCompileResult r = CompileSubProgram(src.string());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Box, TAsmBox::Error);
    EXPECT_EQ(r.Message, src.string() + " ei löydy");
    EXPECT_FALSE(r.StopAppended);
    // extension() includes the dot, so the name checked is "SUBCODE.3" or "SUBCODE.4".
    EXPECT_FALSE(fs::exists(Dir / ("SUBCODE" + src.extension().string())));
  }
  EXPECT_FALSE(fs::exists(Dir / "Subprg.3"));  // no source made up
}

TEST_F(SubProgramTest, UnwritableOutputIsReported) {
  fs::path src = Write("Subprg.9", "stop\n");
  // A folder blocks the write for every user, while a read-only file would not stop root.
  fs::create_directories(Dir / "SUBCODE.9");  // a folder where the file should go
  TSubCompileResult r = CompileSubProgram(src.string());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Box, TAsmBox::Error);
  EXPECT_EQ(r.Message, "Ei voi kirjoittaa " + (Dir / "SUBCODE.9").string());
}

}  // namespace
