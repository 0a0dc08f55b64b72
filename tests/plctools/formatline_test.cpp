// FormatLine of the three program editors as tables of cases, and the
// instruction tables' help pages.
#include "plctools/formatline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TCase {
  const char* Name;
  const char* In;
  bool Recognised;
  const char* Out;     // the formatted line (the input when not recognised)
  const char* Status;  // the status text afterwards ("=" keeps the earlier one)
};

// A PLC table in the shape of a plant's: "inp" and "out" with word and bit,
// "add#" with a value, "stop".
TPlcTable PlcTable() {
  auto entry = [](const char* name, bool number, bool bit) {
    TPlcEntry e{};
    std::string n = name;
    n.resize(kMnemonicLength, ' ');
    std::copy(n.begin(), n.end(), e.Mnemonic);
    e.TakesNumber = number;
    e.TakesBit = bit;
    e.Code = {0x3E};
    return e;
  };
  TPlcTable t;
  t.Entries = {entry("inp", true, true), entry("inp", true, false), entry("add   #", true, false),
               entry("stop", false, false)};
  return t;
}

const char* const kOld = "old";

void Check(const TCase& c, bool (*format)(std::string&, std::string&)) {
  std::string line = c.In, status = kOld;
  EXPECT_EQ(format(line, status), c.Recognised);
  EXPECT_EQ(line, c.Recognised ? c.Out : c.In);
  EXPECT_EQ(status, std::string(c.Status) == "=" ? kOld : c.Status);
}

const TCase kPlcCases[] = {
    {"WordAndBitWithComment", "inp 100.5;x", true, "inp     0100.5  ;x",
     "       100 = 0064H = 0000000001100100B"},
    {"UpperCaseAndSpaces", "  INP   7", true, "inp     0007   ", "       7 = 0007H = 0000000000000111B"},
    {"HashMnemonicZeroFillsColumn8", "add #10", true, "add   #00010   ",
     "       10 = 000AH = 0000000000001010B"},
    {"HexNumber", "inp 0FFH", true, "inp     0255   ", "       255 = 00FFH = 0000000011111111B"},
    {"FiveDigits", "inp 32767", true, "inp    32767   ", "       32767 = 7FFFH = 0111111111111111B"},
    {"BitAboveFifteenIsAQuestionMark", "inp 10.31", true, "inp     0010.? ",
     "       10 = 000AH = 0000000000001010B"},
    {"HexBit", "inp 2.C", true, "inp     0002.C ", "       2 = 0002H = 0000000000000010B"},
    {"NoNumberKeepsTheStatus", "stop ; end", true, "stop            ; end", "="},
    {"Unknown", "frob 3", false, "", "="},
    {"Empty", "", false, "", "="},
    {"OnlyAComment", "; note", false, "", "="},
};
class PlcFormat : public ::testing::TestWithParam<TCase> {};
TEST_P(PlcFormat, Formats) {
  static const TPlcTable table = PlcTable();
  Check(GetParam(),
        [](std::string& line, std::string& status) { return FormatPlcLine(line, table, status); });
}
INSTANTIATE_TEST_SUITE_P(Cases, PlcFormat, ::testing::ValuesIn(kPlcCases),
                         [](const auto& row) { return std::string(row.param.Name); });

const TCase kPcCases[] = {
    {"WordAndBitWithComment", "inp 100.5;x", true, "inp     0100.5  ;x",
     "       100 = 0064H = 0000000001100100B"},
    {"BitAboveFifteenInDecimal", "inp .20", true, "inp         .20", ""},
    {"NoNumberClearsTheStatus", "stop", true, "stop           ", ""},
    {"ValueMnemonicWithoutHashInColumn7", "inp #300", true, "inp #   0300   ",
     "       300 = 012CH = 0000000100101100B"},
    {"Unknown", "frob 3", false, "", "="},
};
class PcFormat : public ::testing::TestWithParam<TCase> {};
TEST_P(PcFormat, Formats) {
  Check(GetParam(), FormatPcLine);
}
INSTANTIATE_TEST_SUITE_P(Cases, PcFormat, ::testing::ValuesIn(kPcCases),
                         [](const auto& row) { return std::string(row.param.Name); });

const TCase kSubCases[] = {
    {"ValueHasAHashInColumn8", "add #10", true, "add    #010  ", "       10 = 000AH = 0000000000001010B"},
    {"BitForm", "inp 3.2 ;in", true, "inp     003.2 ;in", "       3 = 0003H = 0000000000000011B"},
    {"WordFormFourDigits", "inpm 300", true, "inpm   0300  ", "       300 = 012CH = 0000000100101100B"},
    {"IndirectHasAnAt", "inp @5", true, "inp    @005  ", "       5 = 0005H = 0000000000000101B"},
    {"Plain", "mul", true, "mul          ", "="},
    {"Unknown", "frob", false, "", "="},
};
class SubFormat : public ::testing::TestWithParam<TCase> {};
TEST_P(SubFormat, Formats) {
  Check(GetParam(), FormatSubLine);
}
INSTANTIATE_TEST_SUITE_P(Cases, SubFormat, ::testing::ValuesIn(kSubCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(InstructionHelp, ListsEveryFormOfTheTablesFormatLineUses) {
  const std::string pc = InstructionTableHtml(TProgramLanguage::Pc, nullptr);
  EXPECT_NE(pc.find("<code>inp</code>"), std::string::npos);
  EXPECT_NE(pc.find("<code>stop</code>"), std::string::npos);
  const TPlcTable table = PlcTable();
  const std::string plc = InstructionTableHtml(TProgramLanguage::Plc, &table);
  EXPECT_NE(plc.find("<code>add   #</code>"), std::string::npos);
  const std::string sub = InstructionTableHtml(TProgramLanguage::Sub, nullptr);
  EXPECT_NE(sub.find("<code>inpm</code>"), std::string::npos);
  EXPECT_NE(sub.find("<code>n.b</code>"), std::string::npos);
}

}  // namespace
