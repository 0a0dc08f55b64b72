// Bulk changes on lists built from page text: the word rules against an
// unchanged copy (the later rule decides, 16-bit wrap), the search box and
// kind filters, colour replacement, symbol formats, fonts, and the rule
// files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "editor/bulkchange.h"
#include "page/pagefile.h"
#include "page/pagetext.h"
#include "page/symbols.h"
#include "tests/editor/pagebuild.h"
#include "tests/support/support.h"

namespace {

std::unique_ptr<TKovList> Build(const std::string& body) { return BuildList(body); }

TGraphSym& Sym(TKovList& l, int i) { return *dynamic_cast<TGraphSym*>(l[i]); }

const char* const kSymbols =
    "161 TSymNum Word=160 ParamLow=0x52 ParamHigh=0x02 RunWord=150 RunMask=0xFFFF AlarmWord=0xFFFF X=10 Y=10 "
    "LineColour=1 FillColour=12 Font=2 Size=7\n"
    "164 TSymSet SetWord=20 SetMask=0x0001 Left=90 Top=90 Right=110 Bottom=110\n"
    "162 TSymTxt Word=300 ParamLow=12 ParamHigh=0x80 RunMask=0xFFFF AlarmWord=0xFFFF X=300 Y=300 LineColour=4 "
    "FillColour=15 Font=1 Size=9\n";

struct TShiftCase {
  const char* Name;
  std::vector<TWordRule> Rules;
  bool InBox;
  uint32_t Kinds;
  int NumWord, NumRun, SetWord, TxtWord;
  int Count;  // the TXT's run word 0 counts where a rule covers 0
};
void PrintTo(const TShiftCase& c, std::ostream* os) { *os << c.Name; }

class ShiftWords : public ::testing::TestWithParam<TShiftCase> {};

TEST_P(ShiftWords, WorkOnTheValuesBeforeTheChange) {
  const TShiftCase& c = GetParam();
  auto list = Build(kSymbols);
  ASSERT_EQ(list->Count(), 3);
  TBoxLimit limit;
  limit.On = c.InBox;
  limit.Box = {0, 0, 150, 150};  // the NUM (10,10) and the SET (100,100) anchors
  EXPECT_EQ(ShiftWordsOfList(*list, c.Rules, limit, c.Kinds), c.Count);
  EXPECT_EQ(Sym(*list, 0).Word, c.NumWord);
  EXPECT_EQ(Sym(*list, 0).RunWord, c.NumRun);
  EXPECT_EQ(Sym(*list, 1).Word, c.SetWord);
  EXPECT_EQ(Sym(*list, 2).Word, c.TxtWord);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShiftWords,
    ::testing::Values(
        // 160 and the run word 150 lie in both rules: the later decides,
        // from the old values (160 -> 170, 150 -> 160), two changes each.
        TShiftCase{"OverlappingRulesLaterDecides", {{100, 199, 1000}, {150, 250, 10}}, false, 0, 170, 160, 20, 300, 4},
        TShiftCase{"NegativeAdditionWraps", {{0, 50, -50}}, false, 0, 160, 150, 65506, 300, 2},
        TShiftCase{"OnlyInsideTheSearchBox", {{0, 400, 1}}, true, 0, 161, 151, 21, 300, 3},
        TShiftCase{"FilterByKind", {{0, 400, 1}}, false, SymbolKindBit(kindSymTxt), 160, 150, 20, 301, 2},
        TShiftCase{"InvalidRulesSkipped", {{200, 100, 5}, {0, 400, 0}}, false, 0, 160, 150, 20, 300, 0}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(BulkChange, ColoursReplacedAgainstTheCopy) {
  auto list = Build(kSymbols);
  TBoxLimit none;
  // 4 -> 12 and 12 -> 4 at once: each byte changes once, from its old value.
  EXPECT_EQ(ReplaceColoursOfList(*list, {{4, 12}, {12, 4}}, none), 2);
  EXPECT_EQ(Sym(*list, 0).FillColour, 4);
  EXPECT_EQ(Sym(*list, 2).LineColour, 12);
  EXPECT_EQ(Sym(*list, 0).LineColour, 1);
  // Limited to a box around the NUM: the TXT keeps its colour.
  TBoxLimit box;
  box.On = true;
  box.Box = {0, 0, 50, 50};
  EXPECT_EQ(ReplaceColoursOfList(*list, {{4, 7}}, box), 1);
  EXPECT_EQ(Sym(*list, 0).FillColour, 7);
  EXPECT_EQ(Sym(*list, 2).LineColour, 12);
}

TEST(BulkChange, SymbolFormats) {
  auto list = Build(kSymbols);
  TSymbolChange c;
  c.Kinds = SymbolKindBit(kindSymNum) | SymbolKindBit(kindSymTxt);
  c.SetDigits = true;
  c.Digits = 12;  // 5 digits, 2 decimals -> 12 and 2
  EXPECT_EQ(ChangeSymbols(*list, c, {}), 1);
  EXPECT_EQ(Sym(*list, 0).ParamLow(), 0xC2);
  c.SetDigits = false;
  c.SetDecimals = true;
  c.Decimals = 9;
  c.SetOption = true;
  c.Option = 9;  // modulo 8: 1
  EXPECT_EQ(ChangeSymbols(*list, c, {}), 3);  // NUM decimals, NUM and TXT option
  EXPECT_EQ(Sym(*list, 0).ParamLow(), 0xC9);
  EXPECT_EQ(Sym(*list, 0).Option, 1);
  EXPECT_EQ(Sym(*list, 2).ParamHigh() & 0x70, 0x10);
  TSymbolChange t;
  t.Kinds = SymbolKindBit(kindSymTxt);
  t.SetTextLength = true;
  t.TextLength = 20;
  t.SetChangeAllowed = true;
  t.ChangeAllowed = false;
  EXPECT_EQ(ChangeSymbols(*list, t, {}), 2);
  EXPECT_EQ(Sym(*list, 2).ParamLow(), 20);
  EXPECT_EQ(Sym(*list, 2).ParamHigh() & 0x80, 0);
  EXPECT_EQ(ChangeSymbols(*list, t, {}), 0);
}

TEST(BulkChange, FontStepsClampAndIndexesChange) {
  auto list = Build(kSymbols);
  EXPECT_EQ(ChangeFonts(*list, 3, 0, 0, {}), 2);  // NUM 7 -> 10, TXT 9 -> 10
  EXPECT_EQ(ChangeFonts(*list, 0, 1, 5, {}), 1);  // the TXT's font 1
  EXPECT_EQ(ChangeFonts(*list, 0, 11, 5, {}), 0);  // outside 0..10: nothing
  auto text = Build("154 TGraphText X=5 Y=5 LineColour=1 FillColour=15 Font=0 Size=2 Text=\"a\"\n");
  EXPECT_EQ(ChangeFonts(*text, -3, 0, 0, {}), 1);
}

TEST(BulkChange, RuleFilesRoundTrip) {
  kovtest::TTempDir dir;
  const std::vector<TWordRule> words{{100, 199, 1000}, {0, 50, -50}};
  ASSERT_TRUE(SaveWordRules(dir / "WrdMuut.txt", words));
  EXPECT_EQ(dir.Read("WrdMuut.txt"), "100, 199, 1000\r\n0, 50, -50\r\n");
  EXPECT_EQ(LoadWordRules(dir / "WrdMuut.txt"), words);
  dir.Write("ColMuut.txt", "4, 12\nnot a rule\n7,8\n1, 2, 3\n");
  EXPECT_EQ(LoadColourRules(dir / "ColMuut.txt"), (std::vector<TColourRule>{{4, 12}, {7, 8}}));
  EXPECT_TRUE(LoadWordRules(dir / "missing.txt").empty());
}

}  // namespace

namespace {

std::string SourceFile(const std::string& name) {
  const char* d = std::getenv("KOV_SOURCE_DIR");
  return std::string(d ? d : "") + "/demo/" + name;
}

kovtest::TProgramRun Shift(const std::string& file, std::vector<std::string> extra) {
  std::vector<std::string> args{kovtest::BuiltProgram("kovtool"), "page", "shift-words", file};
  args.insert(args.end(), extra.begin(), extra.end());
  return kovtest::RunProgram(args, 60000);
}

// kovtool page shift-words: the same change as the editor's, refused when a
// word would leave the memory or when the file does not read whole.
TEST(KovtoolShiftWords, ChangesTheFileOrLeavesItAsItWas) {
  kovtest::TTempDir dir;
  const std::string page = kovtest::TTempDir::ReadAll(SourceFile("SIVU1.SMB"));
  const std::string file = dir.Write("SIVU1.SMB", page);

  // The editor's change on the same bytes.
  std::vector<uint8_t> bytes(page.begin(), page.end());
  RegisterSymbolClasses();
  TKovList* raw = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, bytes, raw), TLoadResult::Loaded);
  std::unique_ptr<TKovList> list(raw);
  TBoxLimit box;
  box.On = true;
  box.Box = {0, 0, 500, 600};
  const int32_t changes = ShiftWordsOfList(*list, {{110, 119, 1000}}, box);
  ASSERT_GT(changes, 0);
  const std::vector<uint8_t> expect = ObjectFileBytes(*list);

  kovtest::TProgramRun run = Shift(file, {"--from", "110", "--to", "119", "--by", "1000", "--box", "0,0,500,600"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, std::to_string(changes) + " changes\n");
  EXPECT_EQ(dir.Read("SIVU1.SMB"), std::string(expect.begin(), expect.end()));

  const std::string before = dir.Read("SIVU1.SMB");
  run = Shift(file, {"--from", "0", "--to", "200", "--by", "-150"});
  EXPECT_NE(run.Status, 0);
  EXPECT_NE(run.Err.find("outside 0..18431"), std::string::npos) << run.Err;
  EXPECT_EQ(dir.Read("SIVU1.SMB"), before);

  // A file cut inside its last object: not read whole, not replaced.
  const std::string cut = dir.Write("CUT.SMB", page.substr(0, page.size() - 3));
  run = Shift(cut, {"--from", "110", "--to", "119", "--by", "1"});
  EXPECT_NE(run.Status, 0);
  EXPECT_EQ(dir.Read("CUT.SMB"), page.substr(0, page.size() - 3));
}

}  // namespace
