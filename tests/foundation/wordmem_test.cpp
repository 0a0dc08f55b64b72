// The shared word memory, the register file, the clock words and the file
// service name.
#include "foundation/wordmem.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/foundation/fixture.h"

namespace {

using kovtest::TMessageRecorder;

class FoundWordMem : public kovtest::TFoundationTest {};

// Size of the section named ShmName as the system has it, -1 when none.
long SectionSize(const std::string& name) {
  // Opened without O_CREAT, so the check itself cannot bring a section into being.
  int fd = shm_open(ShmObjectName(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat st;
  long size = fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
  close(fd);
  return size;
}

TEST_F(FoundWordMem, SectionSizeFollowsMaxWord) {
  // (18431 + 1) * 2 gives 36864 bytes and 32767 gives 65536. With 32768 the highest address no
  // longer fits in 15 bits, and that word must work as well.
  for (int32_t maxWord : {18431, 32767, 32768}) {
    MaxWord = maxWord;
    // Each round uses a name of its own, so a section of another size cannot be picked up by
    // accident.
    ShmName = kovtest::UniqueShmName("size");
    ASSERT_TRUE(CreateWordMemory());
    EXPECT_EQ(SectionSize(ShmName), (maxWord + 1) * 2L) << maxWord;
    SetWord(maxWord, 0x1234);
    EXPECT_EQ(GetWord(maxWord), 0x1234);
    FreeWordMemory();
    EXPECT_EQ(SectionSize(ShmName), -1) << "the last user removes the section";
  }
}

// The second mapping stands for another program using the same name. Writes must show in both
// directions, since both views lie on the same memory.
TEST_F(FoundWordMem, TwoMappingsOfOneNameShareTheWords) {
  ASSERT_TRUE(CreateWordMemory());
  EXPECT_TRUE(WordMemoryShared());
  SetWord(2056, 12);
  uint16_t* other = OpenExistingWordMemory(ShmName, MaxWord);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other[2056], 12);
  other[100] = 0x0020;
  EXPECT_EQ(GetWord(100), 0x0020);
  SetWordBits(100, 0x0100);
  ClearWordBits(100, 0x0020);
  // Word 100 goes from 0x0020 to 0x0120 and then to 0x0100: each call touches only the bits it is
  // given.
  EXPECT_EQ(other[100], 0x0100);
  CloseWordMemory(other, MaxWord);
  EXPECT_EQ(GetWord(2056), 12) << "closing the other view keeps the words";
}

TEST_F(FoundWordMem, ExistingSectionIsOpenedNotCleared) {
  uint16_t* none = OpenExistingWordMemory(ShmName, MaxWord);
  EXPECT_EQ(none, nullptr) << "no section is created by opening";
  EXPECT_EQ(SectionSize(ShmName), -1);

  // A second program start (a second full owner) sees the first one's words.
  ASSERT_TRUE(CreateWordMemory());
  SetWord(500, 77);
  // The section is mapped with plain system calls, so the value is seen without help from the word
  // memory code.
  int fd = shm_open(ShmObjectName(ShmName).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  void* p = mmap(nullptr, (MaxWord + 1) * 2, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  EXPECT_EQ(static_cast<uint16_t*>(p)[500], 77);
  munmap(p, (MaxWord + 1) * 2);
  close(fd);

  // Word 32767 as the last word needs 65536 bytes, but the section has 36864. Mapping it anyway
  // would leave addresses with nothing behind them.
  EXPECT_EQ(OpenExistingWordMemory(ShmName, 32767), nullptr) << "a smaller section than asked is refused";
}

// A false result does not mean there is no memory: the words are then private to the process,
// start at zero and work up to MaxWord. WordMemoryShared tells the two cases apart.
TEST_F(FoundWordMem, PrivateMemoryWhenNoSectionCanBeHad) {
  ShmName = std::string(300, 'x');  // longer than any shared-memory name may be
  EXPECT_FALSE(CreateWordMemory());
  ASSERT_NE(WordMem, nullptr);
  EXPECT_FALSE(WordMemoryShared());
  EXPECT_EQ(GetWord(MaxWord), 0);
  SetWord(MaxWord, 9);
  EXPECT_EQ(GetWord(MaxWord), 9);
}

// Accesses outside 0..MaxWord are dropped and read as 0. The same holds for every address once the
// memory has been freed, so callers need no check of their own.
TEST_F(FoundWordMem, WordsPastMaxWordAreNeverTouched) {
  ASSERT_TRUE(CreateWordMemory());
  SetWord(MaxWord + 1, 5);
  SetWord(-1, 5);
  SetWordBits(MaxWord + 1, 1);
  EXPECT_EQ(GetWord(MaxWord + 1), 0);
  EXPECT_EQ(GetWord(-1), 0);
  FreeWordMemory();
  EXPECT_EQ(GetWord(0), 0);
  SetWord(0, 1);  // no memory: ignored
}

TEST_F(FoundWordMem, ShmObjectNames) {
  EXPECT_EQ(ShmObjectName("KovViewWords1"), "/KovViewWords1");
  // A portable shared-memory name has one slash, at the front, so a leading slash is not doubled
  // and later ones become underscores.
  EXPECT_EQ(ShmObjectName("/a/b"), "/a_b");
}

TEST_F(FoundWordMem, RegisterFileRoundTripAndSizes) {
  Vakiot.OletDir = Dir.Path();
  ASSERT_TRUE(CreateWordMemory());
  // Every 97th word gets w * 7, cut to 16 bits for the higher addresses. The comparison after
  // loading makes the same cut.
  for (int32_t w = 0; w <= MaxWord; w += 97) SetWord(w, static_cast<uint16_t>(w * 7));
  RegistersChanged = true;
  ASSERT_TRUE(SaveRegisters());
  EXPECT_FALSE(RegistersChanged);
  std::string bytes = Dir.Read("REKIS.BIN");
  // MaxWord + 1 = 18432 words of two bytes each.
  ASSERT_EQ(bytes.size(), 36864u);
  // Word 97 holds 679, which is 0x02A7, so byte 194 is 0xA7 and byte 195 is 0x02.
  EXPECT_EQ(static_cast<uint8_t>(bytes[2 * 97]), (97 * 7) & 0xFF) << "low byte first";
  EXPECT_EQ(static_cast<uint8_t>(bytes[2 * 97 + 1]), (97 * 7) >> 8);

  // The words are cleared first, so the values checked below can only come from the file. Loading
  // also resets the change flag, because memory and file then agree.
  for (int32_t w = 0; w <= MaxWord; ++w) SetWord(w, 0);
  RegistersChanged = true;
  ASSERT_TRUE(LoadRegisters());
  EXPECT_FALSE(RegistersChanged);
  for (int32_t w = 0; w <= MaxWord; w += 97) ASSERT_EQ(GetWord(w), static_cast<uint16_t>(w * 7)) << w;

  // The size is fixed when the memory is created, so it has to be freed before MaxWord changes.
  FreeWordMemory();
  MaxWord = 32767;
  ShmName = kovtest::UniqueShmName("big");
  ASSERT_TRUE(CreateWordMemory());
  ASSERT_TRUE(SaveRegisters());
  EXPECT_EQ(Dir.Read("REKIS.BIN").size(), 65536u);
}

// The save goes through a file of its own beside "REKIS.BIN": an entry left
// behind under any fixed name cannot stop it, a failed save keeps the old
// file, and the file keeps its mode.
TEST_F(FoundWordMem, RegisterSaveReplacesTheFileWhole) {
  Vakiot.OletDir = Dir.Path();
  ASSERT_TRUE(CreateWordMemory());
  // A directory in the way of an obvious temporary name: a file could not be opened or renamed
  // over it.
  std::filesystem::create_directory(Dir.Path() + "REKIS.BIN.tmp");
  Dir.Write("REKIS.BIN", "old");
  std::filesystem::permissions(Dir.Path() + "REKIS.BIN", std::filesystem::perms(0640));
  SetWord(2056, 12);
  TMessageRecorder messages;
  ASSERT_TRUE(SaveRegisters());
  EXPECT_TRUE(messages.Shown.empty());
  std::string bytes = Dir.Read("REKIS.BIN");
  ASSERT_EQ(bytes.size(), 36864u);
  EXPECT_EQ(bytes[2 * 2056], 12);
  EXPECT_EQ(std::filesystem::status(Dir.Path() + "REKIS.BIN").permissions(), std::filesystem::perms(0640));
  // The two entries are "REKIS.BIN" and the directory made above, so the file used for saving has
  // gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), std::filesystem::directory_iterator()), 2)
      << "no file left beside it";

  // With no such directory the save has nowhere to write: it returns false and warns once.
  Vakiot.OletDir = Dir.Path() + "none/";
  EXPECT_FALSE(SaveRegisters());
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Varoitus");
  EXPECT_NE(messages.Shown[0].Text.find("REKIS.BIN ei voi kirjoittaa !"), std::string::npos);
}

TEST_F(FoundWordMem, ShortRegisterFileLoadsOnlyItsWords) {
  Vakiot.OletDir = Dir.Path();
  ASSERT_TRUE(CreateWordMemory());
  SetWord(49, 0xAAAA);
  SetWord(50, 0xBBBB);
  SetWord(2056, 3);
  // 100 bytes cover words 0 to 49. Word 49 is therefore overwritten with zero, while word 50 and
  // the page word 2056 keep what they had.
  std::string bytes(100, '\0');
  bytes[0] = 0x34;
  bytes[1] = 0x12;
  Dir.Write("rekis.bin", bytes);  // found case-insensitively
  ASSERT_TRUE(LoadRegisters());
  EXPECT_EQ(GetWord(0), 0x1234);
  EXPECT_EQ(GetWord(49), 0);
  EXPECT_EQ(GetWord(50), 0xBBBB);
  EXPECT_EQ(GetWord(2056), 3);

  // 8201 bytes are 4100 whole words, 0 to 4099, and one byte more. That byte replaces only the low
  // half of word 4100, turning 0xFF00 into 0xFF01.
  Dir.Write("rekis.bin", std::string(4100 * 2 + 1, '\x01'));  // odd size: the last byte is a low byte
  SetWord(4100, 0xFF00);
  ASSERT_TRUE(LoadRegisters());
  EXPECT_EQ(GetWord(2056), 0x0101) << "the file's page number decides the first page";
  EXPECT_EQ(GetWord(4100), 0xFF01);
}

// A load that finds no file changes neither the words nor the flag, so unsaved values still count
// as unsaved.
TEST_F(FoundWordMem, MissingRegisterFileWarns) {
  Vakiot.OletDir = Dir.Path();
  ASSERT_TRUE(CreateWordMemory());
  SetWord(7, 7);
  RegistersChanged = true;
  TMessageRecorder messages;
  EXPECT_FALSE(LoadRegisters());
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Varoitus");
  EXPECT_EQ(messages.Shown[0].Text, "REKIS.BIN ei löydy !");
  EXPECT_EQ(messages.Shown[0].Buttons, TMsgButtons::Ok);
  EXPECT_EQ(GetWord(7), 7);
  EXPECT_TRUE(RegistersChanged);

  Vakiot.OletDir = Dir.Path() + "missing/";
  EXPECT_FALSE(SaveRegisters());
  EXPECT_EQ(messages.Shown.size(), 2u);
  EXPECT_TRUE(RegistersChanged) << "a failed save keeps the flag";
}

// A date with its weekday, where 0 is Sunday, and the expected word: the last two digits of the
// week's year in the high byte, the week number in the low byte.
struct TWeekCase {
  const char* Name;
  int Day, Month, Year, Weekday;
  uint16_t Expected;
};
void PrintTo(const TWeekCase& c, std::ostream* os) { *os << c.Name; }

class FoundWeekWord : public ::testing::TestWithParam<TWeekCase> {};

TEST_P(FoundWeekWord, IsoWeekAndYear) {
  const TWeekCase& c = GetParam();
  EXPECT_EQ(WeekWord(c.Day, c.Month, c.Year, c.Weekday), c.Expected);
}

// An ISO week belongs to the year that holds its Thursday, so the year in the word can differ from
// the calendar year. Saturday 2 January 2021 is still week 53 of 2020, giving 20 * 256 + 53 =
// 5173. Tuesday 31 December 2024 is already week 1 of 2025, giving 25 * 256 + 1 = 6401.
INSTANTIATE_TEST_SUITE_P(
    Dates, FoundWeekWord,
    ::testing::Values(TWeekCase{"Sat2Jan2021", 2, 1, 2021, 6, 20 * 256 + 53},
                      TWeekCase{"Tue31Dec2024", 31, 12, 2024, 2, 25 * 256 + 1},
                      TWeekCase{"Mon28Dec2020", 28, 12, 2020, 1, 20 * 256 + 53},
                      TWeekCase{"Thu1Jan2015", 1, 1, 2015, 4, 15 * 256 + 1},
                      TWeekCase{"Sat1Mar2025", 1, 3, 2025, 6, 25 * 256 + 9},
                      TWeekCase{"Sun3Jan2016", 3, 1, 2016, 0, 15 * 256 + 53},
                      TWeekCase{"Mon29Dec2014", 29, 12, 2014, 1, 15 * 256 + 1},
                      TWeekCase{"Fri18Dec2026", 18, 12, 2026, 5, 26 * 256 + 51}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(FoundWordMem, ClockWordsFromAGivenTime) {
  ASSERT_TRUE(CreateWordMemory());
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, while the words hold 2021 and 1 as people
  // write them.
  t.tm_year = 2021 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 59;
  t.tm_wday = 6;
  UpdateClockWords(t);
  EXPECT_EQ(GetWord(2048), 2);
  EXPECT_EQ(GetWord(2049), 1);
  EXPECT_EQ(GetWord(2050), 2021);
  EXPECT_EQ(GetWord(2051), 13);
  EXPECT_EQ(GetWord(2052), 5);
  EXPECT_EQ(GetWord(2053), 59);
  EXPECT_EQ(GetWord(2054), 6);
  EXPECT_EQ(GetWord(2055), 'l' | ('a' << 8));
  // The short weekday name takes one word, first letter in the low byte. The date also shows the
  // week word following the ISO year, 20 rather than 21.
  EXPECT_EQ(GetWord(2045), 20 * 256 + 53);

  Vakiot.Lang = 1;
  t.tm_wday = 1;
  UpdateClockWords(t);
  // 0xE5 is å as a single Latin-1 byte. In UTF-8 it would take two bytes and the name would not
  // fit in the word.
  EXPECT_EQ(GetWord(2055), 0x6D | (0xE5 << 8)) << "må";
  Vakiot.Lang = 2;
  t.tm_wday = 0;
  UpdateClockWords(t);
  EXPECT_EQ(GetWord(2055), 's' | ('u' << 8));
  Vakiot.Lang = 9;
  UpdateClockWords(t);
  EXPECT_EQ(GetWord(2055), 's' | ('u' << 8)) << "unknown languages show the Finnish names";

  UpdateClockWords();  // the PC clock: a plausible date
  EXPECT_GE(GetWord(2050), 2024);
  EXPECT_LE(GetWord(2054), 6);
}

TEST_F(FoundWordMem, SubcodeName) {
  ASSERT_TRUE(CreateWordMemory());
  auto name = [] {
    std::string s;
    // The name is twelve characters in the six words 8382 to 8387, two to a word with the low byte
    // first.
    for (int32_t w = 8382; w <= 8387; ++w) {
      s += static_cast<char>(GetWord(w) & 0xFF);
      s += static_cast<char>(GetWord(w) >> 8);
    }
    return s;
  };
  SetWord(1768, 3);
  SetWord(1755, 0x25);
  MakeSubcodeName();
  // 0x25 yields 05, so not all bits of word 1755 count. The number from word 1768 comes first, and
  // the name is filled with a space to twelve characters.
  EXPECT_EQ(name(), "SUBCODE.305 ");
  SetWord(1768, 123);
  MakeSubcodeName();
  // With 123 the whole name would be "SUBCODE.12305"; it is cut at twelve characters and loses the
  // last digit.
  EXPECT_EQ(name(), "SUBCODE.1230");
  BusProtocol = true;
  // On the bus the digits follow word 2003 instead: the result is 102 although words 1768 and 1755
  // still hold 123 and 0x25.
  SetWord(2003, 0x22);
  MakeSubcodeName();
  EXPECT_EQ(name(), "SUBCODE.102 ");
  EXPECT_EQ(GetWord(8382), 'S' | ('U' << 8));
}

}  // namespace
