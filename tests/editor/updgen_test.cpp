// Update-list generation: the merge and block rules as a table of cases, a
// real page's symbol file to its list and back through the loader, and
// kovtool upd writing the same bytes as the editor's command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor/updgen.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "tests/support/support.h"

namespace {

// Checks how word ranges become the lines of an update list, first on hand-made input and then on
// the demo pages' symbol files. An entry carries its first word in the low half and its byte count
// in the high half, so starts are counted in words and lengths in bytes. The file tests run in a
// temporary folder of their own, and the last one compares the program's output with the list made
// in-process.
std::string SourceDir() {
  const char* d = std::getenv("KOV_SOURCE_DIR");
  return d ? d : "";
}

struct TGenCase {
  const char* Name;
  int32_t Block;
  std::vector<std::pair<int, int>> In;   // first word, bytes
  std::vector<std::pair<int, int>> Out;  // the lines of the file
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; a failing case then prints its name.
void PrintTo(const TGenCase& c, std::ostream* os) { *os << c.Name; }

class UpdGen : public ::testing::TestWithParam<TGenCase> {};

TEST_P(UpdGen, MergesAndBlocksAsTheRulesSay) {
  const TGenCase& c = GetParam();
  std::vector<uint32_t> in;
  for (auto [w, l] : c.In) in.push_back(MakeUpdEntry(static_cast<uint16_t>(w), static_cast<uint16_t>(l)));
  std::vector<std::pair<int, int>> out;
  for (uint32_t e : BuildUpdateList(in, c.Block)) out.emplace_back(EntryLow(e), EntryHigh(e));
  EXPECT_EQ(out, c.Out);
}

// Byte counts round up to whole words: 5 bytes on 200 cover 200 to 202 and touch 203, so the line
// is 4 words, 8 bytes. With blocks the start rounds down: word 13 with block 8 gives 8 to 15,
// while a double word on 15 also needs 16 and gives two separate lines. Blocks are cut at the area
// limits: 2037 with block 16 gives 2032 to 2037, 12 bytes, and 2062 with block 8 gives 2060 to
// 2063.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdGen,
    ::testing::Values(
        TGenCase{"OneWordEachOn100_101_103", 1, {{100, 2}, {101, 2}, {103, 2}}, {{100, 4}, {103, 2}}},
        TGenCase{"WordAndDoubleWordOn100", 1, {{100, 2}, {100, 4}}, {{100, 4}}},
        TGenCase{"TouchingRangesMerge", 1, {{101, 4}, {100, 2}}, {{100, 6}}},
        TGenCase{"AMergeReachesARangeSeenBefore", 1, {{104, 2}, {100, 2}, {102, 2}, {101, 2}, {103, 2}},
                 {{100, 10}}},
        TGenCase{"OddByteCountCoversItsLastWord", 1, {{200, 5}, {203, 2}}, {{200, 8}}},
        TGenCase{"DuplicatesWrittenOnce", 1, {{300, 2}, {300, 2}, {500, 2}}, {{300, 2}, {500, 2}}},
        TGenCase{"ZeroBytesLeftOut", 1, {{300, 0}, {301, 2}}, {{301, 2}}},
        TGenCase{"Block8OneWord13", 8, {{13, 2}}, {{8, 16}}},
        TGenCase{"Block8DoubleWordOn15", 8, {{15, 4}}, {{8, 16}, {16, 16}}},
        TGenCase{"Block8AlreadyABlock", 8, {{16, 16}}, {{16, 16}}},
        TGenCase{"Block16Word2037CutAtItsEnd", 16, {{2037, 2}}, {{2032, 12}}},
        TGenCase{"Block8Word2045StaysInTheSystemWords", 8, {{2045, 2}}, {{2045, 2}}},
        TGenCase{"Block8Word2062CutToStartAt2060", 8, {{2062, 2}}, {{2060, 8}}},
        TGenCase{"Block4SortedAndDeduplicated", 4, {{9, 2}, {1, 2}, {8, 2}}, {{0, 8}, {8, 8}}}),
    [](const auto& row) { return std::string(row.param.Name); });

// The answer is in bytes and the result in words, rounded up, so 5 bytes need 3 words. Text that
// is no number gives 0.
TEST(UpdGenAnswer, BlockLengthFromTheAnsweredBytes) {
  EXPECT_EQ(UpdBlockWords("5"), 3);
  EXPECT_EQ(UpdBlockWords("2"), 1);
  EXPECT_EQ(UpdBlockWords("16"), 8);
  EXPECT_EQ(UpdBlockWords("x"), 0);
}

class UpdGenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // Page 3 gets no file, which leaves the project list a gap to skip. copy_file throws when a
    // source is missing, so the test fails here.
    for (const char* f : {"SIVU1.SMB", "SIVU2.SMB", "SIVU4.SMB"})
      fs::copy_file(fs::path(SourceDir()) / "demo" / f, fs::path(Dir.Path()) / f);
  }
  kovtest::TTempDir Dir;
};

// The demo's page 1 to its list and back through the loader the link's
// poll list is made with: the same entries.
TEST_F(UpdGenFiles, APageListReadsBackThroughTheLoader) {
  std::string file;
  ASSERT_EQ(GeneratePageUpdateList(Dir.Path(), 1, 1, &file), TUpdGenResult::Written);
  EXPECT_EQ(file, Dir / "Upd1.LST");
  std::vector<uint32_t> collected;
  ASSERT_TRUE(CollectSymbolFileWords(Dir / "SIVU1.SMB", collected));
  const std::vector<uint32_t> built = BuildUpdateList(collected, 1);
  // Two empty lists would compare equal, so at least one entry must have been collected first.
  ASSERT_FALSE(built.empty());
  TUpdListPtr loaded;
  LoadUpdateList(file, true, loaded, kMaxSetBytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, built);
  EXPECT_EQ(Dir.Read("Upd1.LST"), UpdateListText(built));
}

// The committed list of page 1 polls every word its symbols want.
TEST_F(UpdGenFiles, TheDemosCommittedListCoversWhatPage1Needs) {
  std::vector<uint32_t> collected;
  ASSERT_TRUE(CollectSymbolFileWords(Dir / "SIVU1.SMB", collected));
  TUpdListPtr committed;
  LoadUpdateList(SourceDir() + "/demo/SIVU1.UPD", true, committed, kMaxPollBytes);
  ASSERT_TRUE(committed);
  for (uint32_t e : BuildUpdateList(collected, 1)) {
    bool covered = false;
    // One committed line has to hold the whole range; two lines covering it only together do not
    // count. Ends are exclusive word numbers: 3 bytes on 100 end at 102, and so do 8 bytes on 98,
    // which therefore cover them.
    for (uint32_t c : *committed)
      covered |= EntryLow(c) <= EntryLow(e) &&
                 EntryLow(e) + (EntryHigh(e) + 1) / 2 <= EntryLow(c) + (EntryHigh(c) + 1) / 2;
    EXPECT_TRUE(covered) << EntryLow(e) << " " << EntryHigh(e);
  }
}

TEST_F(UpdGenFiles, ProjectListSkipsMissingPagesAndNothingCollectedWritesNothing) {
  ASSERT_EQ(GenerateProjectUpdateList(Dir.Path(), 1, 5, 1), TUpdGenResult::Written);
  std::vector<uint32_t> all;
  // All pages go into one vector, so ranges shared between pages are merged before the text is
  // made.
  for (int p : {1, 2, 4}) CollectSymbolFileWords(Dir / ("SIVU" + std::to_string(p) + ".SMB"), all);
  EXPECT_EQ(Dir.Read("UpdAll.lst"), UpdateListText(BuildUpdateList(all, 1)));
  // Pages without symbol files: no file, an old one stays as it was.
  Dir.Write("Upd9.LST", "1 2\r\n");
  EXPECT_EQ(GeneratePageUpdateList(Dir.Path(), 9, 1), TUpdGenResult::NothingCollected);
  EXPECT_EQ(Dir.Read("Upd9.LST"), "1 2\r\n");
  // A file there that is no update list is left alone.
  Dir.Write("Upd1.LST", "this is a note, not a list\r\n");
  EXPECT_EQ(GeneratePageUpdateList(Dir.Path(), 1, 1), TUpdGenResult::NotAnUpdateList);
  EXPECT_EQ(Dir.Read("Upd1.LST"), "this is a note, not a list\r\n");
}

TEST_F(UpdGenFiles, KovtoolUpdWritesTheSameBytes) {
  Dir.Write("KOV.INI", "[FILES]\r\nOletDir=" + Dir.Path() + "\r\n[MISC]\r\nShmName=" + kovtest::UniqueName("upd") +
                           "\r\n");
  ASSERT_EQ(GeneratePageUpdateList(Dir.Path(), 4, 8), TUpdGenResult::Written);
  const std::string editor = Dir.Read("Upd4.LST");
  // With the in-process result removed, the comparison below can only read what the program wrote.
  std::filesystem::remove(Dir / "Upd4.LST");
  kovtest::TProgramRun run = kovtest::RunProgram(
      {kovtest::BuiltProgram("kovtool"), "upd", "--settings", Dir / "KOV.INI", "--pages", "4", "--block", "8"}, 60000);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(Dir.Read("Upd4.LST"), editor);
  run = kovtest::RunProgram(
      {kovtest::BuiltProgram("kovtool"), "upd", "--settings", Dir / "KOV.INI", "--pages", "1-4"}, 60000);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(std::filesystem::exists(Dir / "UpdAll.lst"));
  // A range that runs backwards must end in a nonzero status.
  run = kovtest::RunProgram(
      {kovtest::BuiltProgram("kovtool"), "upd", "--settings", Dir / "KOV.INI", "--pages", "4-1"}, 60000);
  EXPECT_NE(run.Status, 0);
}

}  // namespace
