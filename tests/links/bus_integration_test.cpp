// The bus threads as the start-up creates them (COMM Link=Bus and
// Protocol), against kovtool plc-sim --bus over a socat pseudo-terminal
// pair: sub-stations polled into their areas and mirrored, writes and the
// SUBCODE download reaching one station, Red Lion registers read and
// written by their rules, HBM readings, and each protocol's faults healing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages.h"
#include "foundation/updlist.h"
#include "links/buscodec.h"
#include "links/linkcontrol.h"
#include "links/requestwrite.h"
#include "links/subthread.h"
#include "tests/links/linktest_util.h"
#include "tools/commands.h"

namespace {

using namespace linktest;

constexpr int kWaitMs = 20000;
// One station's part of the dump file: 128 bytes of its low words, 32 of the high words and 2048
// of the common block, 2208 in all. Station s starts at (s - 1) * 2208.
constexpr int32_t kStationBytes = 0x80 + 0x20 + 0x800;  // one station in the sub dump

// Low word first. Words 0xFFFE and 0xFFFF give 0xFFFFFFFE, read as -2; the halves are widened to
// unsigned first, so the shift never moves a bit into the sign of an int.
int32_t Value32(int32_t word) {
  return static_cast<int32_t>(static_cast<uint32_t>(GetWord(word)) |
                              (static_cast<uint32_t>(GetWord(word + 1)) << 16));
}

void SetPollList(std::vector<uint32_t> entries) {
  ReplacePollList(std::make_unique<TUpdList>(TUpdList(entries.begin(), entries.end())));
}

// The callback receives the offset k, not the word number. The words are read one by one while the
// link keeps writing, so a single false may be a block in change; callers put it in WaitUntil when
// the values are still arriving.
bool WordsAre(int32_t first, int32_t count, const std::function<uint16_t(int32_t)>& expected) {
  for (int32_t k = 0; k < count; ++k)
    if (GetWord(first + k) != expected(k)) return false;
  return true;
}

// The simulator holds side B of the pseudo-terminal pair and the link thread side A. A test
// usually starts the simulator, then the link, sets the poll list and watches the word memory;
// StopAndDump then shows what the stations really hold.
class BusLink : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ASSERT_TRUE(Pty.Ready) << "socat pty pair";
  }
  void TearDown() override {
    StopLinkThread();
    Sim.Stop();
    Reset();
  }
  static void Reset() { ResetLinkState(); }
  // The test's own options go after the fixed ones. The ASSERT leaves only this helper, so callers
  // wrap it in ASSERT_NO_FATAL_FAILURE to end the test as well.
  void StartSim(const std::string& bus, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--bus", bus, "--dump", Dir / "dump"});
    ASSERT_TRUE(Sim.Start(Pty.B, options)) << "plc-sim did not get ready";
  }
  // The bus thread on side A, as the start-up creates it for Link=Bus.
  void StartLink(int32_t protocol, int32_t subKpl) {
    Vakiot.ComPort = Pty.A;
    Vakiot.OletDir = Dir.Path();
    Vakiot.SubDir = Dir.MakeDir("sub");
    Vakiot.Protocol = protocol;
    Vakiot.SubKpl = subKpl;
    SerialLink = BusProtocol = true;
    ASSERT_TRUE(StartLinkThread());
    // The sub-station link's first step sets word 2004 (and clears 8388).
    if (protocol != 2 && protocol != 3) {
      // A test must not write word 8388 before this first step, or the thread would clear its
      // request; 0xEF in word 2004 tells that the step has passed. Protocols 2 and 3 are not
      // waited for.
      ASSERT_TRUE(WaitUntil([] { return GetWord(kBusBaseWord) == 0xEF; }, kWaitMs));
    }
  }
  // The link stops before the simulator so that no request is left without its partner, and the
  // file is read only after the simulator has been stopped. TearDown stops both once more
  // afterwards.
  std::string StopAndDump() {
    StopLinkThread();
    Sim.Stop();
    return Dir.Read("dump");
  }
  // Waits until word 2057 has counted at least n failures in a row.
  static bool FailuresReach(int n) {
    return WaitUntil([n] { return GetWord(kFailCountWord) >= n; }, kWaitMs);
  }

  TWordMemory Memory;
  TTempDir Dir;
  // Built from Dir, so it has to stand after it; the reverse order of destruction then ends the
  // simulator first, the terminals next and the directory after both.
  TPtyPair Pty{Dir};
  TPlcSimProcess Sim;
};

// --- Sub-stations -----------------------------------------------------------------

TEST_F(BusLink, SubStationsArePolledIntoTheirAreasAndTheMirrorFollowsWord2003) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "3"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 3));
  EXPECT_EQ(GetWord(kBusBaseWord), 0xEF) << "word 2004 takes COMM SubId";
  SetWord(kSelectedStationWord, 2);
  // Station s has its area from word 3000 + 100 * s. 30 bytes are offsets 0 to 14, 3364 is offset
  // 64 of station 3, and 40 names an offset of whichever station is selected.
  SetPollList({MakeUpdEntry(3100, 30), MakeUpdEntry(3200, 30), MakeUpdEntry(3300, 30), MakeUpdEntry(3364, 4),
               MakeUpdEntry(40, 6)});
  // Station s word k is s * 1000 + k; high block words too.
  for (int32_t s = 1; s <= 3; ++s)
    ASSERT_TRUE(WaitUntil(
        [s] { return WordsAre(3000 + 100 * s, 15, [s](int32_t k) { return 1000 * s + k; }); }, kWaitMs))
        << "station " << s;
  ASSERT_TRUE(WaitUntil([] { return GetWord(3364) == 3064 && GetWord(3365) == 3065; }, kWaitMs));
  // Words 0-14 mirror station 2's area; words 40-42 are read from it
  // directly and land in its area and the mirror both.
  ASSERT_TRUE(WaitUntil([] { return WordsAre(0, 15, [](int32_t k) { return 2000 + k; }); }, kWaitMs));
  ASSERT_TRUE(WaitUntil([] { return WordsAre(40, 3, [](int32_t k) { return 2040 + k; }); }, kWaitMs));
  EXPECT_TRUE(WordsAre(3240, 3, [](int32_t k) { return 2040 + k; }));
  SetWord(kSelectedStationWord, 3);
  // Both kinds of mirror word must follow: 0 to 14 are copied from the polled area, 40 to 42 are
  // asked for anew from station 3.
  ASSERT_TRUE(WaitUntil(
      [] {
        return WordsAre(0, 15, [](int32_t k) { return 3000 + k; }) &&
               WordsAre(40, 3, [](int32_t k) { return 3040 + k; });
      },
      kWaitMs));
  EXPECT_EQ(GetWord(3340), 3040);
  EXPECT_EQ(GetWord(kFailCountWord), 0);
  EXPECT_EQ(GetWord(kStationMaskWord), 0);
}

TEST_F(BusLink, StationOutsideSubKplInWord2003ShowsNothingNewAndCounts) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "4"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 3));
  for (int32_t k = 0; k < 100; ++k) SetWord(k, 0xBEEF);
  // Station 4 answers on the line, but the bus has only 3.
  SetWord(kSelectedStationWord, 4);
  SetPollList({MakeUpdEntry(0, 20), MakeUpdEntry(3100, 20)});
  ASSERT_TRUE(WaitUntil([] { return WordsAre(3100, 10, [](int32_t k) { return 1000 + k; }); }, kWaitMs));
  // Only the mirror words stay: no poll of them is sent, and no station's
  // reply is copied into them.
  SetPollList({MakeUpdEntry(0, 20)});
  // With only the mirror entry left nothing can succeed and reset the count, so it climbs to 7,
  // where the fault bit is expected.
  ASSERT_TRUE(FailuresReach(7));
  EXPECT_TRUE(GetWord(LinkStatusWord) & kLinkFaultBit);
  EXPECT_TRUE(WordsAre(0, 100, [](int32_t) { return 0xBEEF; }));
  // A station of the bus again: the mirror follows and the count clears.
  SetWord(kSelectedStationWord, 2);
  ASSERT_TRUE(WaitUntil([] { return WordsAre(0, 10, [](int32_t k) { return 2000 + k; }); }, kWaitMs));
  ASSERT_TRUE(WaitUntil([] { return GetWord(kFailCountWord) == 0; }, kWaitMs));
  EXPECT_EQ(GetWord(15), 0xBEEF) << "words the poll list does not name stay";
}

TEST_F(BusLink, SetPointWrittenToStation2ArrivesThereOnly) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "3"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 3));
  SetWord(kSelectedStationWord, 1);
  SetPollList(
      {MakeUpdEntry(3100, 30), MakeUpdEntry(3120, 2), MakeUpdEntry(3200, 30), MakeUpdEntry(3300, 30)});
  ASSERT_TRUE(WaitUntil([] { return GetWord(3305) == 3005; }, kWaitMs));
  const uint8_t setPoint[] = {0x34, 0x12};  // 0x1234 at word 3205
  RequestWrite(setPoint, 3205, 2, true);
  // The mailbox: word 1998 names the word, 1999 holds the value.
  SetWord(1999, 0x5678);
  // Word 1998 is the trigger and is set last; the other way round the link could pick up an old
  // value from 1999. It returns to 0 once the link has taken the write.
  SetWord(1998, 3120);
  ASSERT_TRUE(WaitUntil([] { return GetWord(1998) == 0; }, kWaitMs));
  // The stations' own words come back in the next polls.
  SetWord(3205, 0);
  SetWord(3120, 0);
  ASSERT_TRUE(WaitUntil([] { return GetWord(3205) == 0x1234 && GetWord(3120) == 0x5678; }, kWaitMs))
      << GetWord(3205) << " " << GetWord(3120);
  EXPECT_EQ(GetWord(3105), 1005);
  EXPECT_EQ(GetWord(3305), 3005);
  const std::string dump = StopAndDump();
  ASSERT_EQ(dump.size(), static_cast<size_t>(3 * kStationBytes));
  // Stations count from 1 and a word takes two bytes: word 3205 is station 2, offset 5, so bytes
  // 10 and 11 of its part.
  auto byte = [&](int32_t station, int32_t at) {
    return static_cast<uint8_t>(dump[(station - 1) * kStationBytes + at]);
  };
  EXPECT_EQ(byte(2, 10), 0x12) << "high byte first on the wire";
  EXPECT_EQ(byte(2, 11), 0x34);
  EXPECT_EQ(byte(1, 40), 0x56) << "the mailbox went to station 1, offset 20";
  EXPECT_EQ(byte(1, 41), 0x78);
  for (int32_t s : {1, 3}) {
    EXPECT_EQ(byte(s, 10) << 8 | byte(s, 11), 1000 * s + 5) << "station " << s;
  }
  // Offset 20 does not follow the s * 1000 + k pattern: it starts at 0x8000, the value the
  // download test waits for as ready.
  EXPECT_EQ(byte(2, 40) << 8 | byte(2, 41), 0x8000) << "station 2 offset 20 untouched";
}

TEST_F(BusLink, WordsSendOnABusGoesThroughTheOneWordMailbox) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "2"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 2));
  SetWord(2044, 3);  // the display's start-up: serial link, bus protocol
  SetPollList({MakeUpdEntry(3200, 30)});
  auto send = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return WordsSendCommand(static_cast<int>(argv.size()), argv.data());
  };
  // Two values go to 3205 and 3206, one mailbox round each; a leading $ marks hexadecimal. Word
  // 1998 at 0 afterwards shows that the last one was taken.
  EXPECT_EQ(send({"send", "3205", "7", "$1234"}), 0);
  EXPECT_EQ(GetWord(1998), 0);
  EXPECT_EQ(send({"send", "0", "1"}), 1) << "word 1998 = 0 names no word";
  SetWord(3205, 0);
  SetWord(3206, 0);
  ASSERT_TRUE(WaitUntil([] { return GetWord(3205) == 7 && GetWord(3206) == 0x1234; }, kWaitMs));
  EXPECT_EQ(GetWord(kBlockWriteCountWord), 0) << "the block-write count is not used on a bus";
  const std::string dump = StopAndDump();
  ASSERT_EQ(dump.size(), static_cast<size_t>(2 * kStationBytes));
  EXPECT_EQ(
      static_cast<uint8_t>(dump[kStationBytes + 12]) << 8 | static_cast<uint8_t>(dump[kStationBytes + 13]),
      0x1234);
}

TEST_F(BusLink, WritesTheBusCannotCarryAreDropped) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "1"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 1));
  SetPollList({MakeUpdEntry(3100, 30), MakeUpdEntry(3130, 30), MakeUpdEntry(200, 40)});
  ASSERT_TRUE(WaitUntil([] { return GetWord(3101) == 1001; }, kWaitMs));
  // 16 words: the count byte holds 15 at most.
  std::vector<uint8_t> sixteen(32, 0x77);
  RequestWrite(sixteen.data(), 3100, 32, true);
  // Word 200 has no place on the bus.
  const uint8_t two[] = {1, 2};
  RequestWrite(two, 200, 2, true);
  // An odd write keeps the other byte of its word.
  const uint8_t three[] = {0xA1, 0xA2, 0xA3};
  // Bytes are handed over low first: 3130 becomes 0xA2A1, and 0xA3 replaces only the low byte of
  // 3131, which was 1031 = 0x0407 and becomes 0x04A3. On the line the high byte leads, so the dump
  // holds A2 A1 04 A3 from byte 60.
  RequestWrite(three, 3130, 3, true);
  ASSERT_TRUE(WaitUntil([] { return !LinkThread->WritePending; }, kWaitMs));
  SetWord(3131, 0);
  ASSERT_TRUE(WaitUntil([] { return GetWord(3131) != 0; }, kWaitMs));
  const std::string dump = StopAndDump();
  ASSERT_EQ(dump.size(), static_cast<size_t>(kStationBytes));
  EXPECT_EQ(static_cast<uint8_t>(dump[0]) << 8 | static_cast<uint8_t>(dump[1]), 1000)
      << "the long write was not sent";
  EXPECT_EQ(static_cast<uint8_t>(dump[60]), 0xA2);
  EXPECT_EQ(static_cast<uint8_t>(dump[61]), 0xA1);
  EXPECT_EQ(static_cast<uint8_t>(dump[62]), 1031 >> 8) << "the odd write's last word keeps its high byte";
  EXPECT_EQ(static_cast<uint8_t>(dump[63]), 0xA3);
}

TEST_F(BusLink, CommonBlockIsTheSelectedStationsWithTheCodeAreaUnswapped) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "3"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 3));
  SetWord(kSelectedStationWord, 2);
  // The entries touch both ends of the common block and both sides of word 640, where the byte
  // order changes. Common word 128 of station 2 is 2176 = 0x0880 and must read 0x8008, since the
  // code area is taken without swapping.
  SetPollList({MakeUpdEntry(512, 4), MakeUpdEntry(638, 4), MakeUpdEntry(640, 4), MakeUpdEntry(1022, 4)});
  // Common word j of station s is s * 1024 + j, high byte first on the wire.
  auto common = [](int32_t s, int32_t j) { return static_cast<uint16_t>(s * 1024 + j); };
  auto swapped = [](uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return GetWord(512) == common(2, 0) && GetWord(639) == common(2, 127) &&
               GetWord(640) == swapped(common(2, 128)) && GetWord(1023) == swapped(common(2, 511));
      },
      kWaitMs));
  EXPECT_EQ(GetWord(3200), 0) << "the common block has no station area";
  SetWord(kSelectedStationWord, 3);
  ASSERT_TRUE(WaitUntil(
      [&] { return GetWord(512) == common(3, 0) && GetWord(641) == swapped(common(3, 129)); }, kWaitMs));
}

TEST_F(BusLink, SubcodeDownloadArrivesByteForByte) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "3"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 3));
  // Every byte value, 0x02 and 0x03 (escaped on the line) among them, and
  // more than the 766 bytes the code area holds.
  std::string code(800, '\0');
  // 7 is odd, so k * 7 runs through all 256 byte values in every 256 steps; adding k / 256 shifts
  // the pattern from page to page, so a block put in the wrong page is seen.
  for (size_t k = 0; k < code.size(); ++k) code[k] = static_cast<char>((k * 7 + k / 256) & 0xFF);
  Dir.Write("sub/subcode.102", code);  // found whatever its case
  SetWord(kSelectedStationWord, 2);
  MakeSubcodeName();
  SetPollList({MakeUpdEntry(20, 2)});
  ASSERT_TRUE(WaitUntil([] { return GetWord(20) == 0x8000; }, kWaitMs)) << "station 2 ready";
  // Writing 1 asks for the download. It ends at 0 when it succeeded; the refusals below end at 4.
  // Of the 800 bytes 766 are sent, and word 8389 tells that number.
  SetWord(8388, 1);
  ASSERT_TRUE(WaitUntil([] { return GetWord(8388) != 1; }, kWaitMs));
  EXPECT_EQ(GetWord(8388), 0);
  EXPECT_EQ(GetWord(8389), 766);
  EXPECT_EQ(GetWord(kFailCountWord), 0) << "every step acknowledged";
  const std::string dump = StopAndDump();
  ASSERT_EQ(dump.size(), static_cast<size_t>(3 * kStationBytes));
  const size_t codeArea = 0x80 + 0x20 + 0x100;  // common block byte 0x100 = word 640
  EXPECT_EQ(dump.substr(kStationBytes + codeArea, 766), code.substr(0, 766));
  for (int32_t s : {1, 3}) {
    const size_t at = static_cast<size_t>((s - 1) * kStationBytes) + codeArea;
    EXPECT_EQ(static_cast<uint8_t>(dump[at]) << 8 | static_cast<uint8_t>(dump[at + 1]), s * 1024 + 128)
        << "station " << s << " untouched";
  }
}

struct TDownloadCase {
  const char* Name;
  // Runs last, on top of a setup that is ready for a download, so each refusal has one cause.
  std::function<void(const TTempDir&)> Arrange;
  uint16_t Control;  // word 8388 asked
  uint16_t Result;
};
void PrintTo(const TDownloadCase& c, std::ostream* os) {
  *os << c.Name;
}

void NameWords(const std::string& name) {
  // Pads with spaces to 12 characters, or cuts there, and the loop packs two into each word, low
  // byte first: "SU" becomes 0x5553 in word 8382. SUBCODE.101 has 11 characters and gets one
  // space.
  std::string text = (name + "            ").substr(0, 12);
  for (int32_t i = 0; i < 6; ++i)
    SetWord(8382 + i, static_cast<uint16_t>(static_cast<uint8_t>(text[2 * i]) |
                                            (static_cast<uint8_t>(text[2 * i + 1]) << 8)));
}

const TDownloadCase kDownloads[] = {
    {"MissingFile", [](const TTempDir&) { NameWords("SUBCODE.109"); }, 1, 4},
    {"StationNotReady", [](const TTempDir&) { SetWord(20, 0x8400); }, 1, 4},
    {"LinkWithErrors", [](const TTempDir&) { SetWord(kFailCountWord, 5); }, 1, 4},
    {"NoStationSelected", [](const TTempDir&) { SetWord(kSelectedStationWord, 0); }, 1, 4},
    {"NameLeavingSubDir",
     [](const TTempDir& d) {
       // The file really exists one level above the sub directory, so the refusal comes from the
       // name and not from a missing file.
       d.Write("up.102", "x");
       NameWords("../up.102");
     },
     1, 4},
    {"EmptyFile", [](const TTempDir& d) { d.Write("sub/SUBCODE.101", ""); }, 1, 4},
    {"UploadWithAStation", [](const TTempDir&) {}, 2, 0},
    {"UploadWithErrors", [](const TTempDir&) { SetWord(kFailCountWord, 5); }, 2, 4},
};

class SubcodeRefusals : public BusLink, public ::testing::WithParamInterface<TDownloadCase> {};

TEST_P(SubcodeRefusals, EndWithTheControlWord) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "1"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 1));
  // No poll list: the words below are the test's alone.
  SetWord(kSelectedStationWord, 1);
  SetWord(20, 0x8000);
  Dir.Write("sub/SUBCODE.101", "code");
  NameWords("SUBCODE.101");
  GetParam().Arrange(Dir);
  SetWord(8388, GetParam().Control);
  // Bits 0 and 1 hold the request and clear at the end; the result 4 lies outside the mask, so the
  // wait ends for both outcomes.
  ASSERT_TRUE(WaitUntil([] { return (GetWord(8388) & 3) == 0; }, kWaitMs));
  EXPECT_EQ(GetWord(8388), GetParam().Result);
  const std::string dump = StopAndDump();
  ASSERT_EQ(dump.size(), static_cast<size_t>(kStationBytes));
  // Common word 128 of station 1 starts as 1152 = 0x0480, high byte 4. The first letter of "code"
  // would put 0x63 here.
  EXPECT_EQ(static_cast<uint8_t>(dump[0x80 + 0x20 + 0x100]), (1024 + 128) >> 8) << "no code arrived";
}

INSTANTIATE_TEST_SUITE_P(Cases, SubcodeRefusals, ::testing::ValuesIn(kDownloads),
                         [](const ::testing::TestParamInfo<TDownloadCase>& p) {
                           return std::string(p.param.Name);
                         });

TEST_F(BusLink, StationThatStopsAnsweringRaisesItsBitWhileTheOthersArePolled) {
  ASSERT_NO_FATAL_FAILURE(StartSim("sub", {"--stations", "3", "--animate"}));
  // The bus has 4 stations, the line only 3: station 4 never answers.
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 4));
  SetPollList({MakeUpdEntry(3100, 2), MakeUpdEntry(3400, 2), MakeUpdEntry(3300, 2)});
  ASSERT_TRUE(WaitUntil([] { return GetWord(kStationMaskWord) & (1u << 4); }, kWaitMs));
  auto* sub = static_cast<TSubThread*>(LinkThread);
  // The counter stops at 7 and the mask bit comes with the failure after that, so 7 is what
  // remains however long station 4 stays silent.
  EXPECT_EQ(sub->StationFailures(4), 7);
  EXPECT_EQ(sub->StationFailures(1), 0);
  // The others still answer: their counters move on, and the link fault
  // bit stays clear because their replies are good.
  const uint16_t before = GetWord(3100);
  ASSERT_TRUE(WaitUntil([&] { return GetWord(3100) != before && GetWord(3300) != 0; }, kWaitMs));
  EXPECT_FALSE(GetWord(LinkStatusWord) & kLinkFaultBit);
  EXPECT_EQ(GetWord(kStationMaskWord) & ~(1u << 4), 0);
}

// A sub-station written by hand on side B, answering every read of station 2
// with a fault of its own: the reply is refused, counted against station 2,
// and writes no word.
struct TBadReply {
  const char* Name;
  int32_t Station;      // the station byte of the reply
  uint16_t AddressXor;  // applied to the echoed address
  int32_t ExtraBytes;   // data bytes beyond what the count byte says
};
void PrintTo(const TBadReply& c, std::ostream* os) {
  *os << c.Name;
}

// Each row breaks one thing: the sender is station 3 although station 2 was asked, bit 1 of the
// echoed address is flipped, or two data bytes more are sent than the count byte says.
const TBadReply kBadReplies[] = {
    {"FromAStationNotAsked", 3, 0, 0},
    {"EchoedAddressDiffers", 2, 0x0002, 0},
    {"CountByteDoesNotMatchTheLength", 2, 0, 2},
};

class SubBadReplies : public BusLink, public ::testing::WithParamInterface<TBadReply> {};

TEST_P(SubBadReplies, AreRefusedCountedAndWriteNothing) {
  const TBadReply c = GetParam();
  TSerialPort peer;
  ASSERT_TRUE(peer.Open(Pty.B, TPortSettings{}));
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread station([&] {
    // ReadFrameWhere takes plain function pointers and a context pointer, so the callbacks are
    // static and More reaches the port and buffers through self.
    struct TFeed {
      TSerialPort* Port;
      TFrameBuffers* B;
      static bool More(void* self) {
        auto* f = static_cast<TFeed*>(self);
        // New bytes go behind those already held, and the room left in the buffer limits the read.
        // When nothing arrives in time, More returns false to say that no further bytes came.
        const int32_t n = f->Port->Read(f->B->RxBuf + f->B->RxLen, kRxBufSize - f->B->RxLen, 100, 5);
        f->B->RxLen += n;
        return n > 0;
      }
      static bool Any(uint8_t, uint8_t a2, const void*) { return a2 == (0xEF & 0x7F); }
    };
    TFrameBuffers b;
    TFeed feed{&peer, &b};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      // Only frames beginning with 3, the reads, are answered; anything else gets no reply and the
      // loop goes on.
      if (ReadFrameWhere(b, &TFeed::Any, nullptr, &TFeed::More, &feed) != TFrameStatus::Good ||
          b.Reply[0] != 3)
        continue;
      const int32_t n = SubCountBytes(b.Reply[3]) + c.ExtraBytes;
      const auto address = static_cast<uint16_t>(((b.Reply[1] << 8) | b.Reply[2]) ^ c.AddressXor);
      uint8_t reply[kPayloadSize];
      // The count byte is echoed from the request unchanged while the header's length byte follows
      // the real n. With ExtraBytes = 2 the two therefore disagree, and that is the only fault in
      // the frame.
      PutHeader(reply, 0xEF, SubStationByte(0xEF, c.Station), static_cast<uint8_t>(n + 3), b.Reply[3],
                address);
      for (int32_t k = 0; k < n; ++k) reply[6 + k] = 0x55;
      uint8_t frame[kSendBufSize];
      peer.Write(frame, WrapFrame(reply, 6 + n, frame), 1000);
      ++answered;
    }
  });
  ASSERT_NO_FATAL_FAILURE(StartLink(0, 3));
  SetWord(3200, 0xBEEF);
  // Station 3's area is watched too, since the first case answers in its name.
  SetWord(3300, 0xBEEF);
  SetPollList({MakeUpdEntry(3200, 4)});
  // The result is kept instead of asserted: an early return here would leave the station thread
  // running and unjoined. The counter is read next, before StopLinkThread ends the thread that
  // keeps it.
  const bool bit = WaitUntil([] { return GetWord(kStationMaskWord) & (1u << 2); }, kWaitMs);
  const int32_t failures = static_cast<TSubThread*>(LinkThread)->StationFailures(2);
  StopLinkThread();
  stop = true;
  station.join();
  EXPECT_TRUE(bit) << "station 2's bit after its eighth failure";
  EXPECT_EQ(failures, 7);
  EXPECT_GE(answered, 8);
  EXPECT_TRUE(GetWord(LinkStatusWord) & kLinkFaultBit);
  EXPECT_EQ(GetWord(3200), 0xBEEF);
  EXPECT_EQ(GetWord(3300), 0xBEEF);
  EXPECT_EQ(GetWord(3201), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, SubBadReplies, ::testing::ValuesIn(kBadReplies),
                         [](const ::testing::TestParamInfo<TBadReply>& p) {
                           return std::string(p.param.Name);
                         });

// --- Red Lion ----------------------------------------------------------------------

TEST_F(BusLink, RedLionReadsEveryRegisterIntoTheAreaAndTheMirror) {
  ASSERT_NO_FATAL_FAILURE(StartSim("redlion", {"--stations", "2"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(2, 0));
  SetWord(kSelectedStationWord, 2);
  std::vector<uint32_t> list;
  // Register k is a 32-bit value in two words at offset 2 * k; the mirror of the selected meter
  // has the same register at word 2 * k.
  for (int32_t k = 0; k < kMeterRegisters; ++k) list.push_back(MakeUpdEntry(3200 + 2 * k, 4));
  list.push_back(MakeUpdEntry(3100, 4));
  SetPollList(list);
  // Meter 2 at the start: INP 20.5, TOT 200.7, MAX 25.5, MIN 15.5, SP1-SP4
  // 2100-2400, AOR 20, CSR "B".
  const int32_t expected[kMeterRegisters] = {205, 2007, 255, 155, 2100, 2200, 2300, 2400, 20, 'B'};
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Decimal points are dropped, so 20.5 is stored as 205, and CSR arrives as its character
        // code, 'B' = 66.
        for (int32_t k = 0; k < kMeterRegisters; ++k)
          if (Value32(3200 + 2 * k) != expected[k] || Value32(2 * k) != expected[k]) return false;
        return Value32(3100) == 105;
      },
      kWaitMs));
  EXPECT_EQ(GetWord(kFailCountWord), 0);
}

TEST_F(BusLink, RedLionWritesFollowTheRegistersRules) {
  ASSERT_NO_FATAL_FAILURE(StartSim("redlion", {"--stations", "1"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(2, 0));
  SetWord(kSelectedStationWord, 1);
  std::vector<uint32_t> list;
  for (int32_t k = 0; k < kMeterRegisters; ++k) list.push_back(MakeUpdEntry(3100 + 2 * k, 4));
  SetPollList(list);
  // The first poll must be through before anything is written, so that later values can be told
  // from the starting ones. Meter 1's TOT starts as 1007.
  ASSERT_TRUE(WaitUntil([] { return Value32(3102) == 1007; }, kWaitMs));
  auto write = [](int32_t word, std::vector<uint8_t> bytes) {
    RequestWrite(bytes.data(), word, static_cast<int32_t>(bytes.size()), true);
    ASSERT_TRUE(WaitUntil([] { return !LinkThread->WritePending; }, kWaitMs));
  };
  write(3100, {9, 0, 0, 0});  // INP: read-only, not sent
  write(3102, {5, 0, 0, 0});  // TOT with 5: not sent
  // Both come back from the meter unchanged.
  ASSERT_TRUE(WaitUntil([] { return Value32(3100) == 105 && Value32(3102) == 1007; }, kWaitMs));
  write(3102, {0, 0, 0, 0});        // TOT with 0: "R"
  write(3108, {0x09, 0x03, 0, 0});  // SP1 := 777, "V"
  // Only two bytes are given, so the sign has to be extended: 0xFFFE must reach the meter as -2
  // and not as 65534.
  write(3110, {0xFE, 0xFF});        // SP2 := -2 (16-bit), "V"
  write(3118, {'Z', 0});            // CSR := "Z", one character
  // The local copies go; the meter's own registers come back in the polls,
  // after it took every command.
  for (int32_t w = 3108; w < 3120; ++w) SetWord(w, 0);
  ASSERT_TRUE(
      WaitUntil([] { return Value32(3108) == 777 && Value32(3110) == -2 && Value32(3118) == 'Z'; }, kWaitMs));
  const std::string dump = StopAndDump();
  EXPECT_NE(dump.find("1 INP=105 TOT=0 "), std::string::npos) << dump;
  EXPECT_NE(dump.find(" SP1=777 SP2=-2 "), std::string::npos) << dump;
  EXPECT_NE(dump.find(" CSR=90 "), std::string::npos) << dump;
  // SP1, SP2 and CSR make three V commands, and TOT with 0 makes the one R. The two writes that
  // are not sent, INP and TOT with 5, appear in neither count.
  EXPECT_NE(dump.find(" V=3 R=1"), std::string::npos) << "only the writes the rules allow went out: " << dump;
}

// --- HBM ---------------------------------------------------------------------------

TEST_F(BusLink, HbmReadingsGrossAndNetLandInWords3100And3120) {
  ASSERT_NO_FATAL_FAILURE(StartSim("hbm", {"--rate", "20"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(3, 0));
  ASSERT_TRUE(
      WaitUntil([] { return GetWord(kHbmLetterWord) == 'G' && Value32(kHbmValueWord) == -1234; }, kWaitMs));
  // Gross and net readings come in turn, so the two waits need different readings; letter and
  // value are tested together because both words belong to one reading.
  ASSERT_TRUE(
      WaitUntil([] { return GetWord(kHbmLetterWord) == 'M' && Value32(kHbmValueWord) == 5678; }, kWaitMs));
  // A write handed to the listening link is taken and dropped: the slot
  // never stays busy.
  SetPollList({MakeUpdEntry(3100, 4)});
  const uint8_t bytes[] = {1, 0};
  RequestWrite(bytes, 3100, 2, true);
  ASSERT_TRUE(WaitUntil([] { return !LinkThread->WritePending; }, kWaitMs));
  EXPECT_EQ(GetWord(kFailCountWord), 0);
}

TEST_F(BusLink, HbmNoiseBetweenReadingsIsRefusedAndNeverStored) {
  ASSERT_NO_FATAL_FAILURE(StartSim("hbm", {"--rate", "20", "--noise"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(3, 0));
  // The noise is a reading without its STX ("99G"): each is counted, none
  // reaches word 3100.
  bool noiseStored = false, counted = false;
  int readings = 0;
  uint16_t letter = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (Value32(kHbmValueWord) == 99) noiseStored = true;
        if (GetWord(kFailCountWord) > 0) counted = true;
        // Changes of the letter are counted rather than samples, because WaitUntil may look
        // several times at one reading. Six changes together with a counted refusal show that good
        // readings kept coming through the noise.
        if (GetWord(kHbmLetterWord) != letter) {
          letter = GetWord(kHbmLetterWord);
          ++readings;
        }
        return counted && readings >= 6;
      },
      kWaitMs));
  EXPECT_FALSE(noiseStored);
  EXPECT_FALSE(GetWord(LinkStatusWord) & kLinkFaultBit) << "good readings come between";
  // SIGUSR1 tells the simulator to stop its faults; with no noise in between, the next good
  // reading brings the count back to 0.
  ASSERT_EQ(kill(Sim.Child.Pid, SIGUSR1), 0);
  ASSERT_TRUE(WaitUntil([] { return GetWord(kFailCountWord) == 0; }, kWaitMs));
}

// --- Faults of every protocol ------------------------------------------------------

struct TBusFault {
  const char* Name;
  const char* Bus;
  int32_t Protocol;
  std::vector<std::string> Options;
};
void PrintTo(const TBusFault& c, std::ostream* os) {
  *os << c.Name;
}

// The value 1 after --drop or --corrupt hits every message, so no good reply can reset the count
// before the signal comes.
const std::vector<TBusFault> kBusFaults = {
    {"SubEveryRequestDropped", "sub", 0, {"--drop", "1"}},
    {"SubEveryReplyCorrupted", "sub", 0, {"--corrupt", "1"}},
    {"RedLionEveryCommandDropped", "redlion", 2, {"--drop", "1"}},
    {"RedLionEveryReplyCorrupted", "redlion", 2, {"--corrupt", "1"}},
    {"HbmEveryReadingLeftOut", "hbm", 3, {"--drop", "1", "--rate", "20"}},
    {"HbmEveryReadingCorrupted", "hbm", 3, {"--corrupt", "1", "--rate", "20"}},
};

class BusFaults : public BusLink, public ::testing::WithParamInterface<TBusFault> {};

TEST_P(BusFaults, FaultBitRisesAndFallsWhenTheFaultsStop) {
  const TBusFault& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartSim(c.Bus, c.Options));
  ASSERT_NO_FATAL_FAILURE(StartLink(c.Protocol, 1));
  SetWord(kSelectedStationWord, 1);
  SetPollList({MakeUpdEntry(3100, 4)});
  SetWord(3100, 0xBEEF);
  bool faultBelowSeven = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The bit is read before the count. The count only grows while the faults last, so a bit
        // raised at 7 between the two reads cannot look early.
        const bool fault = GetWord(LinkStatusWord) & kLinkFaultBit;
        const uint16_t count = GetWord(kFailCountWord);
        if (fault && count < 7) faultBelowSeven = true;
        return count >= 7 && fault;
      },
      kWaitMs));
  EXPECT_FALSE(faultBelowSeven);
  EXPECT_EQ(GetWord(3100), 0xBEEF) << "a refused reply writes nothing";
  ASSERT_EQ(kill(Sim.Child.Pid, SIGUSR1), 0);
  ASSERT_TRUE(WaitUntil(
      [] { return GetWord(kFailCountWord) == 0 && !(GetWord(LinkStatusWord) & kLinkFaultBit); }, kWaitMs));
  EXPECT_NE(GetWord(3100), 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(Faults, BusFaults, ::testing::ValuesIn(kBusFaults),
                         [](const ::testing::TestParamInfo<TBusFault>& p) {
                           return std::string(p.param.Name);
                         });

// Stray bytes before every reply of the polled buses are skipped.
class BusNoise : public BusLink, public ::testing::WithParamInterface<TBusFault> {};

TEST_P(BusNoise, StrayBytesBeforeEveryReplyDoNotDisturbTheLink) {
  const TBusFault& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartSim(c.Bus, c.Options));
  ASSERT_NO_FATAL_FAILURE(StartLink(c.Protocol, 1));
  SetWord(kSelectedStationWord, 1);
  SetPollList({MakeUpdEntry(3100, 4), MakeUpdEntry(3108, 4)});
  uint16_t worst = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The count falls back to 0 on a good reply, so the highest value seen is kept; the final
        // value alone would hide a failure in between.
        worst = std::max(worst, GetWord(kFailCountWord));
        // Meter 1: INP 10.5, SP1 1100; station 1: word k = 1000 + k.
        return c.Protocol == 2 ? GetWord(3100) == 105 && GetWord(3108) == 1100
                               : GetWord(3101) == 1001 && GetWord(3108) == 1008;
      },
      kWaitMs));
  EXPECT_EQ(worst, 0);
}

INSTANTIATE_TEST_SUITE_P(Noise, BusNoise,
                         ::testing::ValuesIn(std::vector<TBusFault>{{"Sub", "sub", 0, {"--noise"}},
                                                                    {"RedLion", "redlion", 2, {"--noise"}}}),
                         [](const ::testing::TestParamInfo<TBusFault>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
