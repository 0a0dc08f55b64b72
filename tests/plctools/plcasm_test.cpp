// The PLC instruction table file, its patch codes and the program image.
#include "plctools/plcasm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Builds instruction tables as bytes in memory, has TPlcTable parse them, and checks what is
// assembled from them. The first tests assemble single lines with TLogiikka2 and look at the
// patched code bytes. Later ones pass whole programs to AssemblePlcProgram and check the result
// record, the image in memory and the file on disk. Small made-up tables are used throughout, with
// code sizes picked so that program lengths can be worked out by hand.
struct TTableEntry {
  std::string Mnemonic;  // padded to 7 with spaces
  // At most four codes are stored. A 0 ends the list, so code 0 cannot be used as a patch.
  std::vector<uint8_t> Patch;
  std::vector<uint8_t> Code;
};

// Writes the entries one after another: a length byte, 7 characters of mnemonic, 4 patch bytes and
// then the code. An entry for stop with the code C9H takes 1 + 7 + 4 + 1 = 13 bytes. There is no
// count and no separator, so a reader finds the next entry through the length byte.
std::vector<uint8_t> TableBytes(const std::vector<TTableEntry>& entries) {
  std::vector<uint8_t> out;
  for (const TTableEntry& e : entries) {
    // The length has one byte, so a code here must stay below 256 bytes.
    out.push_back(static_cast<uint8_t>(e.Code.size()));
    std::string m = e.Mnemonic;
    // Pads a short mnemonic, and would cut one that is longer than 7 characters.
    m.resize(7, ' ');
    out.insert(out.end(), m.begin(), m.end());
    // Missing codes are written as 0, which ends the list for the parser; codes after the fourth
    // are not written.
    for (int i = 0; i < 4; ++i) out.push_back(i < static_cast<int>(e.Patch.size()) ? e.Patch[i] : 0);
    out.insert(out.end(), e.Code.begin(), e.Code.end());
  }
  return out;
}

TPlcTable MakeTable(const std::vector<TTableEntry>& entries) {
  TPlcTable t;
  t.Parse(TableBytes(entries));
  return t;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Reads a word with the low byte first, so D8H 01H is 01D8H. Both o and o + 1 must lie inside the
// vector.
uint16_t Word(const std::vector<uint8_t>& b, size_t o) {
  return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = Tmp.Path();
  }
  kovtest::TTempDir Tmp;
  fs::path Dir;
};

// --- patch codes ---------------------------------------------------------------

struct TPatchCase {
  const char* Name;
  std::vector<uint8_t> Patch;
  std::vector<uint8_t> Code;
  const char* Line;
  // The offset that some patch codes add to an address. It is passed to the record directly here,
  // so these rows do not depend on the LogWordOffset setting.
  int32_t D;
  std::vector<uint8_t> Expected;
};
void PrintTo(const TPatchCase& c, std::ostream* os) {
  *os << c.Name;
}

class PatchTest : public ::testing::TestWithParam<TPatchCase> {};

TEST_P(PatchTest, PatchesTheTemplate) {
  const TPatchCase& c = GetParam();
  // The table has this single entry, which is why the lines of the rows begin with op.
  TPlcTable t = MakeTable({{"op", c.Patch, c.Code}});
  TLogiikka2 rec(t, c.D);
  ASSERT_TRUE(rec.Assemble(c.Line));
  // Checked first with ASSERT, because a wrong length would make the comparison of the bytes below
  // meaningless.
  ASSERT_EQ(rec.CodeLength, c.Expected.size());
  EXPECT_EQ(std::vector<uint8_t>(rec.Code, rec.Code + rec.CodeLength), c.Expected);
}

// The upper three bits of a patch code choose the kind and the lower five give the offset in the
// code. 64 + 1 changes the word at offset 1: 0010H + 2 * 100 + 0100H = 01D8H, stored as D8H 01H.
// Bit 9 adds 1 to that, for the high byte of the word. The kind 0 puts the bit number into bits 3
// to 5: 46H with bit 5 becomes 6EH. With offset 31 and a code of one byte there is nothing to
// change.
const TPatchCase kPatchCases[] = {
    {"BitIntoBits3To5", {1}, {0xCB, 0x46, 0x00}, "op .5", 0, {0xCB, 0x6E, 0x00}},
    {"BitAbove7UsesLow3Bits", {1}, {0xCB, 0x46, 0x00}, "op .13", 0, {0xCB, 0x6E, 0x00}},
    {"LowByteStepsForBitBelow8", {32 + 0}, {0x10, 0x00}, "op .3", 0, {0x11, 0x00}},
    {"HighByteKeepsForBit8", {32 + 0}, {0x10, 0x00}, "op .8", 0, {0x10, 0x00}},
    {"Bit16StepsLikeBit0", {32 + 0}, {0x10, 0x00}, "op .16", 0, {0x11, 0x00}},
    {"WordOffsetOfNumber", {64 + 1}, {0xDD, 0x10, 0x00}, "op 100", 0x100, {0xDD, 0xD8, 0x01}},
    {"WordOffsetHighByteOfBitString",
     {64 + 1, 32 + 3},
     {0xDD, 0x10, 0x00, 0x00},
     "op 100.9",
     0x100,
     {0xDD, 0xD9, 0x01, 0x00}},
    {"BitStringLowByte",
     {64 + 1, 32 + 3},
     {0xDD, 0x10, 0x00, 0x00},
     "op 100.2",
     0x100,
     {0xDD, 0xD8, 0x01, 0x01}},
    {"WordPlusDUnlessZero", {96 + 0}, {0x10, 0x00}, "op 3", 0x20, {0x36, 0x00}},
    {"ZeroWordGetsNoD", {96 + 0}, {0x00, 0x00}, "op 3", 0x20, {0x06, 0x00}},
    {"FE00WordGetsNoD", {96 + 0}, {0x00, 0xFE}, "op 3", 0x20, {0x06, 0xFE}},
    {"WordPlusNumber", {128 + 2}, {0, 0, 0xFF, 0x00}, "op 1", 0x20, {0, 0, 0x00, 0x01}},
    {"LowByteOfNumber", {160 + 1}, {0x3E, 0x00}, "op 1234H", 0, {0x3E, 0x34}},
    {"HighByteOfNumber", {192 + 1}, {0x3E, 0x00}, "op 1234H", 0, {0x3E, 0x12}},
    {"WordPlusD", {224 + 0}, {0x00, 0x40, 0x99}, "op", 0x1000, {0x00, 0x50, 0x99}},
    {"PatchPastTheCodeIsHarmless", {160 + 31}, {0x01}, "op 5", 0, {0x01}},
};

INSTANTIATE_TEST_SUITE_P(Codes, PatchTest, ::testing::ValuesIn(kPatchCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(PlcTable, OperandKindsFollowThePatchCodes) {
  TPlcTable t = MakeTable({
      {"nb", {0xA0, 0x01}, {0, 0}},   // number and bit
      {"n", {0x80}, {0, 0}},          // number
      {"b", {0x21}, {0, 0}},          // bit
      {"cut", {0x00, 0xA0}, {0, 0}},  // the 0 ends the list: no operand
      {"d", {0xE0}, {0, 0}},          // D only: no operand
  });
  // Stops before the loop, which indexes five entries.
  ASSERT_EQ(t.Entries.size(), 5u);
  const bool num[] = {true, true, false, false, false};
  const bool bit[] = {true, false, true, false, false};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(t.Entries[i].TakesNumber, num[i]) << i;
    EXPECT_EQ(t.Entries[i].TakesBit, bit[i]) << i;
  }
  TLogiikka2 rec(t, 0);
  EXPECT_TRUE(rec.Assemble("cut"));
  // An operand the entry has no patch for makes the line fail; it is not silently ignored.
  EXPECT_FALSE(rec.Assemble("cut 5"));
}

TEST(PlcTable, DamagedFilesKeepTheWholeEntries) {
  std::vector<uint8_t> bytes = TableBytes({{"a", {}, {1}}, {"b", {}, {2, 3}}});
  // One byte above the longest code that ProgramTable uses, which is 65 bytes.
  std::vector<uint8_t> longEntry = TableBytes({{"long", {}, std::vector<uint8_t>(66, 0)}});
  std::vector<uint8_t> withLong = TableBytes({{"a", {}, {1}}});
  withLong.insert(withLong.end(), longEntry.begin(), longEntry.end());
  std::vector<uint8_t> tail = TableBytes({{"c", {}, {4}}});
  withLong.insert(withLong.end(), tail.begin(), tail.end());

  TPlcTable t;
  // The last byte belongs to the code of b, which then has one byte where its length says two. The
  // entry is left out as a whole, and a stays.
  std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 1);
  t.Parse(truncated);
  EXPECT_EQ(t.Entries.size(), 1u);
  t.Parse(withLong);  // the 66-byte entry is left out, the one after it stays
  ASSERT_EQ(t.Entries.size(), 2u);
  // Finding c shows that the parser stepped over the full 78 bytes of the long entry (12 + 66) and
  // did not lose its place.
  EXPECT_EQ(t.Entries[1].Code, std::vector<uint8_t>{4});
  // Parse replaces the entries of the call before, so no bytes means an empty table.
  t.Parse({});
  EXPECT_TRUE(t.Entries.empty());
}

TEST_F(TempDir, TableFileLoadsAndMissingFileIsReported) {
  std::vector<uint8_t> bytes = TableBytes({{"inp", {0xA1}, {0x3A, 0x00}}, {"stop", {}, {0xC9}}});
  {
    // The inner block closes the stream, so the bytes are in the file before Load opens it.
    std::ofstream f(Dir / "LogKov3.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  TPlcTable t;
  EXPECT_TRUE(t.Load((Dir / "LogKov3.bin").string()));
  EXPECT_EQ(t.Entries.size(), 2u);
  EXPECT_FALSE(t.Load((Dir / "missing.bin").string()));
  // A failed Load empties the table, and the entries of the earlier file are gone.
  EXPECT_TRUE(t.Entries.empty());
  // A folder of the table's name opens but cannot be read: no table.
  ASSERT_TRUE(t.Load((Dir / "LogKov3.bin").string()));
  fs::create_directories(Dir / "LogKov4.bin");
  EXPECT_FALSE(t.Load((Dir / "LogKov4.bin").string()));
  EXPECT_TRUE(t.Entries.empty());
  EXPECT_EQ(PlcTableMissingText("LogKov3.bin"), "LogKov3.bin ei löydy");
  TLogiikka2 rec(t, 0);
  // With an empty table no mnemonic is known, so the line fails in the ordinary way.
  EXPECT_FALSE(rec.Assemble("inp 5"));
}

// --- the program image ------------------------------------------------------

// a: 65 bytes, b: 1 byte, c: 50 bytes, stop: 1 byte, bak: label slot from
// the number, "-": 0 bytes.
TPlcTable ProgramTable() {
  // The sizes are chosen for the sums in the tests: a and c fill space quickly, and b adjusts a
  // length by one byte. bak adds twice its number to the word at offset 2 of its code.
  return MakeTable({
      {"a", {}, std::vector<uint8_t>(65, 0x11)},
      {"b", {}, {0x22}},
      {"c", {}, std::vector<uint8_t>(50, 0x33)},
      {"bak", {64 + 2}, {0xEE, 0xEE, 0x00, 0x00}},
      {"-", {}, {}},
      {"stop", {}, {0xC9}},
  });
}

// Writes out each line as many times as given, in the order of the runs, so {c, 99} stands for 99
// lines.
std::vector<std::string> Lines(std::initializer_list<std::pair<const char*, int>> runs) {
  std::vector<std::string> out;
  for (auto [line, n] : runs)
    for (int i = 0; i < n; ++i) out.push_back(line);
  return out;
}

TEST_F(TempDir, FiveThousandBytesWriteTwoPagesUnderTheTargetsName) {
  TPlcTable t = ProgramTable();
  // 99 * 50 + 49 + 1 = 5000 bytes. The first b is then at 4950 and the stop at 4999.
  std::vector<std::string> lines = Lines({{"c", 99}, {"b", 49}, {"stop", 1}});
  struct TNameCase {
    const char* Base;
    int Plc;
    const char* Ext;
  } cases[] = {{"Logprg1", 1, ".252"}, {"Logprg2", 2, ".322"}};
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.Base);
    const std::string base = (Dir / c.Base).string();
    TPlcAsmResult r;
    ASSERT_TRUE(AssemblePlcProgram(lines, base, t, r)) << r.Message;
    EXPECT_EQ(r.Box, TAsmBox::None);
    EXPECT_EQ(r.TargetPlc, c.Plc);
    EXPECT_EQ(r.Length, 5000);
    // The extension depends on the target and on the number of 4096-byte pages. 5000 bytes need
    // two pages and give .252 for the first PLC and .322 for the second; a program of one page for
    // the first gives .251.
    EXPECT_EQ(r.ImageFile, base + c.Ext);
    EXPECT_TRUE(r.OfferTransfer);
    EXPECT_EQ(r.TransferText, "Ohjelman pituus 5000 (max. 28156)");
    // The name used while writing must not be left behind after a success.
    EXPECT_FALSE(fs::exists(base + ".$$$"));
    std::vector<uint8_t> file = ReadAll(base + c.Ext);
    ASSERT_EQ(file.size(), 8192u);
    EXPECT_EQ(file[0], 0x33);
    EXPECT_EQ(file[4950], 0x22);
    EXPECT_EQ(file[4999], 0xC9);
    // The stop was the byte before. The rest of the page is filled with the same value.
    EXPECT_EQ(file[5000], 0xC9);
    // The image in memory is longer than the file, which holds its first two pages.
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()),
              std::vector<uint8_t>(r.Image.begin(), r.Image.begin() + 8192));
    // The code is addressed from 9000H, so this is the address of the stop.
    EXPECT_EQ(Word(r.Image, kPlcHeaderOffset), 0x9000 + 4999);
    // The program has no bak, so the first label slot leads to the stop as well.
    EXPECT_EQ(Word(r.Image, kPlcVectorOffset), 0x9000 + 4999);
  }
}

TEST_F(TempDir, ExactlyTheLimitIsAcceptedOneMoreByteIsTooLong) {
  TPlcTable t = ProgramTable();
  const std::string base = (Dir / "Logprg1").string();
  // 433 * 65 + 10 + 1 = 28156
  TPlcAsmResult r;
  ASSERT_TRUE(AssemblePlcProgram(Lines({{"a", 433}, {"b", 10}, {"stop", 1}}), base, t, r)) << r.Message;
  EXPECT_EQ(r.Length, kPlcCodeLimit);
  EXPECT_EQ(r.ImageFile, base + ".257");
  std::vector<uint8_t> file = ReadAll(r.ImageFile);
  ASSERT_EQ(file.size(), static_cast<size_t>(kPlcImageSize));
  EXPECT_EQ(Word(file, kPlcHeaderOffset), 0x9000 + kPlcCodeLimit - 1);
  EXPECT_EQ(Word(file, kPlcCheckOffset), 0);
  // No label is defined, so all the slots must point to the stop at offset 28155.
  for (int k = 0; k < kPlcVectorSlots; ++k)
    ASSERT_EQ(Word(file, kPlcVectorOffset + 2 * k), 0x9000 + 28155) << k;

  // Clears the folder, so that the is_empty check below shows that the failed call wrote nothing.
  fs::remove(r.ImageFile);
  TPlcAsmResult tooLong;
  // One b more makes 28157 bytes, one over the limit.
  EXPECT_FALSE(AssemblePlcProgram(Lines({{"a", 433}, {"b", 11}, {"stop", 1}}), base, t, tooLong));
  EXPECT_EQ(tooLong.Box, TAsmBox::Error);
  EXPECT_EQ(tooLong.Message, "Liian pitkä ohjelma");
  EXPECT_FALSE(tooLong.OfferTransfer);
  EXPECT_TRUE(fs::is_empty(Dir));
}

TEST_F(TempDir, WithoutStopNothingIsWritten) {
  TPlcTable t = ProgramTable();
  const std::string base = (Dir / "Logprg1").string();
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    const char* Message;
  } cases[] = {
      {"UnknownFirstLine", {"xyz", "stop"}, "Tuntematon käsky rivillä 0"},
      {"UnknownThirdLine", {"a", "b", "a 5", "stop"}, "Tuntematon käsky rivillä 2"},
      {"TextEndsWithoutStop", {"a", "b"}, "Tuntematon käsky rivillä 2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlcAsmResult r;
    EXPECT_FALSE(AssemblePlcProgram(c.Lines, base, t, r));
    EXPECT_EQ(r.Box, TAsmBox::Warning);
    // Lines are counted from 0, so the third line is reported as 2. When the text ends without a
    // stop, the number is that of the line after the last: 2 for two lines.
    EXPECT_EQ(r.Message, c.Message);
    EXPECT_FALSE(r.OfferTransfer);
    EXPECT_TRUE(fs::is_empty(Dir));
  }
  TPlcAsmResult none;
  EXPECT_FALSE(AssemblePlcProgram({}, base, t, none));
  // A program without lines fails quietly, with no box to show.
  EXPECT_EQ(none.Box, TAsmBox::None);
  EXPECT_FALSE(none.OfferTransfer);
}

TEST_F(TempDir, BakFillsItsVectorSlotAndBlankLinesAreNops) {
  TPlcTable t = ProgramTable();
  const std::string base = (Dir / "Logprg1").string();
  TPlcAsmResult r;
  ASSERT_TRUE(AssemblePlcProgram({"b", "bak 7", "", "b", "bak 255", "bak 300", "stop", "b"}, base, t, r));
  // b(1) bak(4) -(0) b(1) bak(4) bak(4) stop(1): stop at 14, nothing after it
  EXPECT_EQ(r.Length, 15);
  // The slot holds the address just after the bak: one byte of b and four of bak 7 give offset 5.
  EXPECT_EQ(Word(r.Image, kPlcVectorOffset + 2 * 7), 0x9000 + 5);
  EXPECT_EQ(Word(r.Image, kPlcVectorOffset + 2 * 255), 0x9000 + 10);
  EXPECT_EQ(Word(r.Image, kPlcVectorOffset + 2 * 0), 0x9000 + 14);  // slot 300/..: not stored
  // 44 is the low byte of 300. A label number that is too high is dropped and not wrapped into
  // another label's slot.
  EXPECT_EQ(Word(r.Image, kPlcVectorOffset + 2 * 44), 0x9000 + 14);
  EXPECT_EQ(r.Image[15], 0xC9);
  EXPECT_EQ(Word(r.Image, 3), 14);  // bak 7: 0x0000 + 7*2 at code offset 2 of its 4 bytes
}

TEST_F(TempDir, ExistingImageIsReplacedAndUnwritableFolderIsReported) {
  TPlcTable t = ProgramTable();
  const std::string base = (Dir / "Logprg1").string();
  {
    std::ofstream old(base + ".251");
    // The old content is shorter than a page, so the size checked below shows that the file was
    // replaced.
    old << "old image";
  }
  TPlcAsmResult r;
  ASSERT_TRUE(AssemblePlcProgram({"b", "stop"}, base, t, r));
  EXPECT_EQ(ReadAll(base + ".251").size(), 4096u);

  const std::string missing = (Dir / "no" / "such" / "Logprg2").string();
  TPlcAsmResult bad;
  EXPECT_FALSE(AssemblePlcProgram({"b", "stop"}, missing, t, bad));
  EXPECT_EQ(bad.Box, TAsmBox::Error);
  EXPECT_EQ(bad.Message, "Ei voi kirjoittaa " + missing + ".$$$");
  EXPECT_TRUE(bad.OfferTransfer);  // the transfer is still offered
  // The target and the length are still filled in after the failed write, because the offer needs
  // them.
  EXPECT_EQ(bad.TargetPlc, 2);
  EXPECT_EQ(bad.TransferText, "Ohjelman pituus 2 (max. 28156)");
}

}  // namespace

namespace {

// D of the patch codes comes from MISC LogWord (LogWord - 0x4000) unless the
// caller gives one.
TEST(PlcTable, LogWordOffsetIsTheDefaultD) {
  TPlcTable t = MakeTable({{"op", {64 + 0}, {0x00, 0x00}}});
  const int32_t saved = LogWordOffset;
  // Set before the record is made and put back after the last use, so that other tests see the old
  // value.
  LogWordOffset = 0x0100;
  TLogiikka2 rec(t);
  ASSERT_TRUE(rec.Assemble("op 3"));
  // 2 * 3 + 0100H = 0106H, put into a code word that was 0.
  EXPECT_EQ(rec.Code[0] | (rec.Code[1] << 8), 0x0106);
  LogWordOffset = saved;
}

}  // namespace
