// The display's word memory as other programs see it: the shared section's
// size, the clock words read with kovtool while the display runs, a second
// display on the same section, and REKIS.BIN loaded at start and saved when
// the display is stopped with SIGTERM.
#include <ctime>

#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

struct SizeCase {
  const char* name;
  const char* maxWordHex;
  int maxWord;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class E2eWordSection : public ::testing::TestWithParam<SizeCase> {};

// The section and REKIS.BIN are (MaxWord + 1) * 2 bytes; the whole file is
// read at start (its last word too, and word 2056 decides the first page),
// and SIGTERM saves the whole memory back.
TEST_P(E2eWordSection, FollowsMaxWordAndRegistersGoInAndOut) {
  const SizeCase& c = GetParam();
  TPlant plant;
  plant.WriteSettings("", c.maxWordHex);
  plant.WriteRegisters({{2056, 3}, {600, 11}, {c.maxWord, 0xBEEF}}, c.maxWord);
  TProcess display;
  ASSERT_TRUE(plant.StartDisplay(display));
  TSectionView view(plant.Shm);
  ASSERT_TRUE(WaitForClock(view)) << display.Logs();

  EXPECT_EQ(SectionSize(plant.Shm), (c.maxWord + 1) * 2LL);
  EXPECT_EQ(plant.Get(2056, 1), std::vector<int>{3});
  EXPECT_EQ(plant.Get(c.maxWord, 1), std::vector<int>{0xBEEF});
  EXPECT_EQ(plant.Get(600, 1), std::vector<int>{11});

  ASSERT_EQ(plant.Words({"set", "600", "4321"}).Exit, 0);
  ASSERT_EQ(plant.Words({"set", std::to_string(c.maxWord), "$1234"}).Exit, 0);
  view.Close();
  EXPECT_TRUE(display.Stop()) << "no end on SIGTERM\n" << display.Logs();
  EXPECT_TRUE(display.ExitedCleanly()) << display.Status << "\n" << display.Logs();

  EXPECT_EQ(ReadFile(plant.Dir + "REKIS.BIN").size(), static_cast<size_t>(c.maxWord + 1) * 2);
  EXPECT_EQ(plant.RegisterWord(600), 4321);
  EXPECT_EQ(plant.RegisterWord(c.maxWord), 0x1234);
  EXPECT_EQ(plant.RegisterWord(2056), 3);
  // The last program out removes the section.
  EXPECT_EQ(SectionSize(plant.Shm), -1);
}

INSTANTIATE_TEST_SUITE_P(MaxWords, E2eWordSection,
                         ::testing::Values(SizeCase{"Hex8000", "8000", 32768}, SizeCase{"Default47FF", "47FF", 18431},
                                           SizeCase{"Hex7FFF", "7FFF", 32767}),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

struct ClockCase {
  const char* name;
  int lang;
  const char* names[7];  // Sunday first, Windows-1252 bytes
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class E2eClockWords : public ::testing::TestWithParam<ClockCase> {};

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Words 2048..2055 as the display writes them for the time tm.
std::vector<int> ExpectedClock(const std::tm& tm, const char* name) {
  return {tm.tm_mday,
          tm.tm_mon + 1,
          tm.tm_year + 1900,
          tm.tm_hour,
          tm.tm_min,
          tm.tm_sec,
          tm.tm_wday,
          static_cast<uint8_t>(name[0]) | (static_cast<uint8_t>(name[1]) << 8)};
}

// (ISO week-based year mod 100) * 256 + ISO week.
int ExpectedWeek(const std::tm& tm) {
  char buf[16];
  std::strftime(buf, sizeof buf, "%G %V", &tm);
  int year = 0, week = 0;
  std::sscanf(buf, "%d %d", &year, &week);
  return (year % 100) * 256 + week;
}

// kovtool reads today's date and time and the weekday name of the settings'
// language from the running display; the clock goes on (the second word
// changes once a second).
TEST_P(E2eClockWords, ShowTodayWhileTheDisplayRuns) {
  const ClockCase& c = GetParam();
  TPlant plant;
  plant.WriteSettings("", "47FF", "Lang=" + std::to_string(c.lang) + "\r\n");
  plant.WriteRegisters({});
  TProcess display;
  ASSERT_TRUE(plant.StartDisplay(display));
  TSectionView view(plant.Shm);
  ASSERT_TRUE(WaitForClock(view)) << display.Logs();

  // The words must match the clock read just before or just after kovtool
  // (a second may tick over in between); the display updates once a second.
  bool matched = false;
  std::vector<int> got;
  std::vector<int> before, after;
  for (int attempt = 0; attempt < 5 && !matched; ++attempt) {
    std::tm t0 = LocalNow();
    got = plant.Get(2048, 8);
    std::tm t1 = LocalNow();
    ASSERT_EQ(got.size(), 8u);
    before = ExpectedClock(t0, c.names[t0.tm_wday]);
    after = ExpectedClock(t1, c.names[t1.tm_wday]);
    // A second behind is allowed: the display writes the clock once a second.
    std::time_t back = std::mktime(&t0) - 1;
    std::tm tb{};
    localtime_r(&back, &tb);
    std::vector<int> behind = ExpectedClock(tb, c.names[tb.tm_wday]);
    matched = got == before || got == after || got == behind;
    if (matched) {
      EXPECT_EQ(plant.Get(2045, 1), std::vector<int>{ExpectedWeek(t0)});
    }
  }
  EXPECT_TRUE(matched) << "words 2048..2055: " << ::testing::PrintToString(got)
                       << "\nclock: " << ::testing::PrintToString(before);

  const int second = view.Word(2053);
  EXPECT_TRUE(WaitUntil([&] { return view.Word(2053) != second; }, 10000)) << "the clock words stand still";
  view.Close();
  EXPECT_TRUE(display.Stop());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, E2eClockWords,
    ::testing::Values(ClockCase{"Finnish", 0, {"su", "ma", "ti", "ke", "to", "pe", "la"}},
                      ClockCase{"Swedish", 1, {"s\xF6", "m\xE5", "ti", "on", "to", "fr", "l\xF6"}},
                      ClockCase{"English", 2, {"su", "mo", "tu", "we", "th", "fr", "sa"}}),
    [](const ::testing::TestParamInfo<ClockCase>& i) { return std::string(i.param.name); });

// A second display on the same settings opens the same section: it loads
// REKIS.BIN over the shared words at its start, sees what is written while
// both run, keeps the section when the first one ends, and saves the words
// it saw.
TEST(E2eTwoDisplays, ShareOneSection) {
  TPlant plant;
  plant.WriteSettings("", "8000");
  plant.WriteRegisters({{2056, 1}, {700, 0}, {701, 5}}, 32768);
  TProcess first, second;
  ASSERT_TRUE(plant.StartDisplay(first, "kovview-1"));
  TSectionView view(plant.Shm);
  ASSERT_TRUE(WaitForClock(view)) << first.Logs();

  // The second start reads REKIS.BIN over the shared words: word 700 falls
  // back to the file's 0 once it has run that far.
  ASSERT_EQ(plant.Words({"set", "700", "1"}).Exit, 0);
  ASSERT_TRUE(plant.StartDisplay(second, "kovview-2"));
  ASSERT_TRUE(WaitUntil([&] { return view.Word(700) == 0; }, kStartMs)) << second.Logs();
  EXPECT_EQ(SectionSize(plant.Shm), 65538);

  ASSERT_EQ(plant.Words({"set", "701", "4242"}).Exit, 0);
  EXPECT_EQ(plant.Get(701, 1), std::vector<int>{4242});

  // The first display ends; the section stays for the second one, whose
  // clock goes on.
  ASSERT_TRUE(first.Stop()) << first.Logs();
  EXPECT_TRUE(first.ExitedCleanly()) << first.Logs();
  EXPECT_EQ(SectionSize(plant.Shm), 65538) << "the section went away while the second display runs";
  EXPECT_EQ(plant.Get(701, 1), std::vector<int>{4242});
  const int sec = view.Word(2053);
  EXPECT_TRUE(WaitUntil([&] { return view.Word(2053) != sec; }, 10000));
  ASSERT_EQ(plant.Words({"set", "702", "17"}).Exit, 0);

  view.Close();
  ASSERT_TRUE(second.Stop()) << second.Logs();
  EXPECT_TRUE(second.ExitedCleanly()) << second.Logs();
  EXPECT_EQ(plant.RegisterWord(701), 4242);
  EXPECT_EQ(plant.RegisterWord(702), 17);
  EXPECT_EQ(SectionSize(plant.Shm), -1);
}

// Files made on Windows keep their case: the settings and the register file
// are found whatever their case, and the save at exit goes to the file that
// was read, not to a second one beside it.
TEST(E2eWindowsNames, SettingsAndRegistersFoundWhateverTheirCase) {
  TPlant plant;
  plant.WriteSettings();
  std::filesystem::rename(plant.Dir + "KOV.INI", plant.Dir + "kov.ini");
  plant.WriteRegisters({{2056, 4}, {600, 11}});
  std::filesystem::rename(plant.Dir + "REKIS.BIN", plant.Dir + "Rekis.Bin");
  TProcess display;
  ASSERT_TRUE(plant.StartDisplay(display));
  TSectionView view(plant.Shm);
  ASSERT_TRUE(WaitForClock(view)) << display.Logs();
  EXPECT_EQ(view.Word(2056), 4);
  EXPECT_EQ(view.Word(600), 11);
  TRunResult set = RunToEnd({Kovtool(), "words", "--settings", plant.Dir + "kov.ini", "set", "600", "4321"},
                       plant.Log("kovtool"));
  EXPECT_EQ(set.Exit, 0) << set.Err;
  view.Close();
  ASSERT_TRUE(display.Stop()) << display.Logs();
  std::vector<std::string> registerFiles;
  for (const auto& e : std::filesystem::directory_iterator(plant.Dir)) {
    std::string name = e.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (name == "REKIS.BIN") registerFiles.push_back(e.path().filename().string());
  }
  EXPECT_EQ(registerFiles, std::vector<std::string>{"Rekis.Bin"});
  std::string bytes = ReadFile(plant.Dir + "Rekis.Bin");
  ASSERT_GE(bytes.size(), 1202u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1200]) | (static_cast<uint8_t>(bytes[1201]) << 8), 4321);
}

}  // namespace
}  // namespace e2e
