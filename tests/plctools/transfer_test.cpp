// Program and memory transfer against kovtool plc-sim over a socat
// pseudo-terminal pair: a program assembled by kovtool asm plc arrives in
// the simulator's program area byte for byte between a stop and a start,
// data words round-trip through save and restore, a PLC that stops
// answering ends the transfer with its message and no file, and the rules
// of the data word file and the transfer question.
#include "plctools/transfer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/textutil.h"
#include "foundation/updlist.h"
#include "links/linkcontrol.h"
#include "tests/links/linktest_util.h"

namespace {

using namespace linktest;

// Generous: CI may be a loaded 2-core machine under the sanitizers.
constexpr int kEndMs = 120000;
constexpr int kTickMs = 50;

// A two-entry instruction table: "b n" (2 bytes, low byte of n), "stop".
std::string TableFile() {
  std::string t;
  t += '\x02';
  t += "b      ";
  t += std::string("\xA1\0\0\0", 4);
  t += std::string("\x3E\x00", 2);
  t += '\x01';
  t += "stop   ";
  t += std::string(4, '\0');
  t += '\xC9';
  return t;
}

std::map<std::string, long> ReadReport(const std::string& path) {
  std::map<std::string, long> r;
  std::istringstream in(TTempDir::ReadAll(path));
  std::string name;
  long value = 0;
  while (in >> name >> value) r[name] = value;
  return r;
}

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ASSERT_TRUE(Pty.Ready) << "socat pty pair";
    TransferHooks.ShowProgress = [this] {
      ++Shown;
      BeginTransfer();
    };
    TransferHooks.SaveFileName = [this](const std::string& dir, const std::string& name, const std::string&) {
      ++SaveAsked;
      EXPECT_EQ(name, "Wordmem1.bin");
      EXPECT_EQ(dir, Dir.Path());
      return SaveAnswer;
    };
    SetMessageHandler([this](const TMessageRequest& r) {
      Messages.push_back(r.Text);
      if (OnMessage) OnMessage();
      return TMsgAnswer::Ok;
    });
    SetInputHandler([this](const TInputRequest& r) -> std::optional<std::string> {
      Prompts.push_back(r.Caption + "|" + r.Prompt + "|" + r.Default);
      return Answer;
    });
  }
  void TearDown() override {
    if (Sim.Child.Pid > 0) ::kill(Sim.Child.Pid, SIGCONT);
    StopLinkThread();
    Sim.Stop();
    Reset();
  }
  static void Reset() {
    linktest::ResetLinkState();
    LogWord = 0x4000;
    FlashWord = 0x10000;
    SetInputHandler(nullptr);
    TransferHooks = TTransferHooks();
  }
  void StartSim(std::vector<std::string> options = {}) {
    for (const char* o : {"--dump", "image.bin", "--report", "report.txt"}) {
      const std::string s = o;
      options.push_back(s.ends_with(".bin") || s.ends_with(".txt") ? Dir / s : s);
    }
    ASSERT_TRUE(Sim.Start(Pty.B, options)) << "plc-sim did not get ready";
  }
  // pollRunWord: word 100 is polled (else it is only in "SET.UPD", so
  // that it may be written).
  void StartLink(bool pollRunWord = true) {
    Vakiot.ComPort = Pty.A;
    Vakiot.OletDir = Dir.Path();
    SerialLink = true;
    if (!pollRunWord) Dir.Write("SET.UPD", "100 1\r\n");
    ASSERT_TRUE(StartLinkThread());
    ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(pollRunWord ? 100 : 200, 10)}));
  }
  // Ticks the progress form until the transfer has ended; false when it did
  // not end in time.
  bool RunToEnd() {
    for (int waited = 0; waited < kEndMs; waited += kTickMs) {
      int32_t percent = 0;
      if (!TickTransfer(percent)) return true;
      Percents.push_back(percent);
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
    return false;
  }
  std::vector<uint16_t> StopAndDump() {
    StopLinkThread();
    Sim.Stop();
    return ReadDump(Dir / "image.bin");
  }
  // A program of n "b" lines and a stop, assembled by kovtool asm plc; the
  // image the editor would hand over comes from the same assembler.
  TPlcAsmResult Assemble(int n, const std::string& name) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "b " + std::to_string(k % 256) + "\r\n";
    text += "stop\r\n";
    Dir.Write("LogKov3.bin", TableFile());
    Dir.Write(name + ".txt", text);
    kovtest::TProgramRun run = kovtest::RunProgram({KovTool(), "asm", "plc", Dir / (name + ".txt")}, 60000);
    EXPECT_EQ(run.Status, 0) << run.Err;
    TPlcTable table;
    EXPECT_TRUE(table.Load(Dir / "LogKov3.bin"));
    TPlcAsmResult r;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadFileBytes(Dir / (name + ".txt"), bytes));
    AssemblePlcProgram(TextLines(bytes), Dir / ("copy_" + name), table, r);
    return r;
  }

  TWordMemory Memory;
  TTempDir Dir;
  TPtyPair Pty{Dir};
  TPlcSimProcess Sim;
  int Shown = 0;
  int SaveAsked = 0;
  std::string SaveAnswer;
  std::optional<std::string> Answer;
  std::vector<std::string> Messages, Prompts;
  std::vector<int32_t> Percents;
  std::function<void()> OnMessage;
};

TEST_F(Transfer, ProgramArrivesByteForByteBetweenStopAndStart) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--running"}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  TPlcAsmResult r = Assemble(1500, "Logprg1");
  ASSERT_EQ(r.Length, 3001);
  const std::string file = Dir.Read("Logprg1.251");
  ASSERT_EQ(file.size(), 4096u);
  std::vector<uint8_t> expected = r.Image;
  FillImageCheckWord(expected);

  Answer = "1";
  OfferProgramTransfer(r);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_EQ(Prompts[0], "Ohjelman pituus 3001 (max. 28156)|Siirretäänkö logiikalle 1 tai 2 ?|1");
  ASSERT_EQ(Shown, 1) << (Messages.empty() ? "" : Messages[0]);
  EXPECT_TRUE(LinkThread->Paused.load()) << "polling rests while the program goes over";
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(Messages.empty()) << Messages[0];
  EXPECT_FALSE(TransferOwnsBuffer());
  EXPECT_FALSE(LinkThread->ProgramWrite.load());
  EXPECT_FALSE(LinkThread->Paused.load());
  EXPECT_EQ(GetWord(100) & kRunBitPlc1, kRunBitPlc1);

  // The bar follows the transfer: it never goes back and stays in 0..100
  // (how far it got at each tick depends on the machine's pace).
  ASSERT_FALSE(Percents.empty());
  EXPECT_TRUE(std::is_sorted(Percents.begin(), Percents.end()));
  EXPECT_LE(Percents.back(), 100);

  const std::vector<uint16_t> image = StopAndDump();
  ASSERT_EQ(image.size(), 65536u);
  auto plcByte = [&](int k) {
    const uint16_t w = image[0x8800 + k / 2];
    return static_cast<uint8_t>(k % 2 ? w >> 8 : w & 0xFF);
  };
  // The body in 128-byte steps, then the last 320 words.
  const int body = (r.Length + 127) / 128 * 128;
  for (int k = 0; k < body; ++k) ASSERT_EQ(plcByte(k), expected[k]) << "byte " << k;
  for (int k = 0; k < body; ++k) ASSERT_EQ(plcByte(k), static_cast<uint8_t>(file[k])) << "file byte " << k;
  for (int k = body; k < 2 * 14016; ++k) ASSERT_EQ(plcByte(k), 0) << "skipped byte " << k;
  for (int k = 2 * 14016; k < 28672; ++k) ASSERT_EQ(plcByte(k), expected[k]) << "trailer byte " << k;
  EXPECT_EQ(image[0xC800], 0) << "PLC 2's area untouched";

  const std::map<std::string, long> report = ReadReport(Dir / "report.txt");
  EXPECT_EQ(report.at("stops"), 1);
  EXPECT_EQ(report.at("starts"), 1);
  EXPECT_EQ(report.at("refused"), 0);
  EXPECT_EQ(report.at("loads1"), 1) << "the check word is right";
  EXPECT_EQ(report.at("run"), 0x11);
}

TEST_F(Transfer, DataWordsRoundTripThroughRestoreAndSave) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ASSERT_NO_FATAL_FAILURE(StartLink());
  const int32_t words = DataTransferWords();
  ASSERT_EQ(words, 18431);
  std::string pattern(18432 * 2, '\0');
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<char>((k * 7 + k / 256) & 0xFF);
  const std::string restoreFile = Dir.Write("Wordmem1.bin", pattern);

  ASSERT_TRUE(StartDataRestore(restoreFile));
  EXPECT_EQ(LinkThread->TransferWords.load(), 18431);
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(SaveAsked, 0);

  SaveAnswer = Dir / "saved.bin";
  ASSERT_TRUE(StartDataSave());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(SaveAsked, 1);
  EXPECT_TRUE(Messages.empty()) << Messages[0];
  const std::string saved = Dir.Read("saved.bin");
  ASSERT_EQ(saved.size(), pattern.size()) << "MaxWord * 2 + 2 bytes";
  EXPECT_EQ(saved.substr(0, 2 * words), pattern.substr(0, 2 * words));
  EXPECT_EQ(saved.substr(2 * words), std::string(2, '\0')) << "the last word is not moved";

  const std::vector<uint16_t> image = StopAndDump();
  for (int w = 0; w < words; ++w)
    ASSERT_EQ(image[w],
              static_cast<uint8_t>(pattern[2 * w]) | (static_cast<uint8_t>(pattern[2 * w + 1]) << 8))
        << "word " << w;
}

// A save whose PLC stops answering ends after the fault bit rises: the
// message, no save dialog, the old file as it was.
TEST_F(Transfer, SaveFromAPlcThatStopsAnsweringWritesNoFile) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--silent-after", "40"}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  const std::string old = Dir.Write("Wordmem1.bin", std::string(300, 'x'));
  SaveAnswer = old;
  ASSERT_TRUE(StartDataSave());
  ASSERT_TRUE(RunToEnd());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], kTransferLostText);
  EXPECT_EQ(SaveAsked, 0);
  EXPECT_EQ(Dir.Read("Wordmem1.bin"), std::string(300, 'x'));
  EXPECT_FALSE(TransferOwnsBuffer());
  EXPECT_FALSE(LinkThread->BlockRead.load());
}

// A program transfer whose PLC falls silent half-way: the transfer ends
// with the message, and the PLC (answering again) is set back to run; the
// half-sent image fails its check, so the PLC does not load it.
TEST_F(Transfer, ProgramTransferToASilentPlcEndsAndRestartsThePlc) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--running"}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  TPlcAsmResult r = Assemble(10000, "Logprg1");
  Answer = "1";
  TransferHooks.ShowProgress = [this] {
    ++Shown;
    BeginTransfer();
    // Stopped after the handshake: every exchange from now on fails.
    ::kill(Sim.Child.Pid, SIGSTOP);
  };
  OnMessage = [this] { ::kill(Sim.Child.Pid, SIGCONT); };
  OfferProgramTransfer(r);
  ASSERT_EQ(Shown, 1);
  ASSERT_TRUE(RunToEnd());
  ASSERT_GE(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], kTransferLostText);
  EXPECT_FALSE(TransferOwnsBuffer());
  ASSERT_TRUE(WaitUntil([] { return (GetWord(100) & kRunBitPlc1) != 0; }, 30000));
  StopAndDump();
  const std::map<std::string, long> report = ReadReport(Dir / "report.txt");
  EXPECT_EQ(report.at("stops"), 1);
  EXPECT_EQ(report.at("starts"), 1);
  EXPECT_EQ(report.at("loads1"), 0);
  EXPECT_EQ(report.at("run") & 1, 1);
}

// Regression: with word 100 not polled, its local copy did not hold PLC 2's
// run bit, and stopping PLC 1 wrote it clear, stopping PLC 2 as well.
TEST_F(Transfer, TheOtherPlcKeepsRunningWhenWord100IsNotPolled) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--running"}));
  ASSERT_NO_FATAL_FAILURE(StartLink(false));
  SetWord(100, 0);
  TPlcAsmResult r = Assemble(5, "Logprg1");
  Answer = "1";
  OfferProgramTransfer(r);
  ASSERT_EQ(Shown, 1) << (Messages.empty() ? "" : Messages[0]);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(Messages.empty()) << Messages[0];
  StopAndDump();
  const std::map<std::string, long> report = ReadReport(Dir / "report.txt");
  EXPECT_EQ(report.at("stops"), 1);
  EXPECT_EQ(report.at("loads1"), 1);
  EXPECT_EQ(report.at("run"), 0x11);
}

// The waits of the stop handshake keep the window live: a command chosen
// meanwhile is refused, so it never takes the link from the program.
TEST_F(Transfer, CommandsDuringTheStopHandshakeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--running"}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  Dir.Write("Wordmem1.bin", std::string(1000, 'r'));
  int tried = 0;
  TransferHooks.Wait = [&](int32_t ms) {
    if (tried++ == 0) {
      EXPECT_FALSE(StartDataSave());
      EXPECT_FALSE(StartDataRestore(Dir / "Wordmem1.bin"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  TPlcAsmResult r = Assemble(5, "Logprg1");
  Answer = "1";
  OfferProgramTransfer(r);
  EXPECT_GT(tried, 0);
  ASSERT_EQ(Shown, 1);
  EXPECT_FALSE(LinkThread->BlockRead.load());
  EXPECT_FALSE(LinkThread->BlockWrite.load());
  ASSERT_TRUE(RunToEnd());
  StopAndDump();
  EXPECT_EQ(ReadReport(Dir / "report.txt").at("loads1"), 1);
}

struct TAnswerCase {
  const char* Name;
  std::optional<std::string> Answer;
};
class TransferAnswers : public Transfer, public ::testing::WithParamInterface<TAnswerCase> {};

// Answers that are not 1 or 2 at their end, and Cancel, send nothing and
// leave the PLC running.
TEST_P(TransferAnswers, CancelTheTransfer) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--running"}));
  ASSERT_NO_FATAL_FAILURE(StartLink());
  TPlcAsmResult r = Assemble(3, "Logprg2");
  EXPECT_EQ(r.TargetPlc, 2);
  Answer = GetParam().Answer;
  OfferProgramTransfer(r);
  ASSERT_EQ(Prompts.size(), 1u);
  EXPECT_TRUE(Prompts[0].ends_with("|2")) << Prompts[0];
  EXPECT_EQ(Shown, 0);
  EXPECT_FALSE(TransferOwnsBuffer());
  StopAndDump();
  EXPECT_EQ(ReadReport(Dir / "report.txt").at("stops"), 0);
}
const TAnswerCase kAnswers[] = {{"Three", "3"}, {"Empty", ""}, {"Cancel", std::nullopt}, {"Letters", "x"}};
INSTANTIATE_TEST_SUITE_P(Answers, TransferAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(Transfer, RestoreFilesTheRulesRefuseStartNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ASSERT_NO_FATAL_FAILURE(StartLink());
  EXPECT_FALSE(StartDataRestore(Dir.Write("short.bin", std::string(127, 'a'))));
  EXPECT_FALSE(StartDataRestore(Dir.MakeDir("folder.bin")));
  const std::string fifo = Dir / "fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(StartDataRestore(fifo)) << "a FIFO never blocks the display";
  EXPECT_FALSE(StartDataRestore(Dir / "missing.bin"));
  EXPECT_EQ(Shown, 0);

  // 1000 bytes restore 500 words; a longer file is read up to the memory.
  ASSERT_TRUE(StartDataRestore(Dir.Write("thousand.bin", std::string(1000, 'b'))));
  EXPECT_EQ(LinkThread->TransferWords.load(), 500);
  EXPECT_EQ(TransferBufferBytes, 1000);
  EXPECT_FALSE(StartDataSave()) << "one transfer at a time";
  ASSERT_TRUE(RunToEnd());
  ASSERT_TRUE(StartDataRestore(Dir.Write("long.bin", std::string(100000, 'c'))));
  EXPECT_EQ(TransferBufferBytes, 18432 * 2);
  EXPECT_EQ(LinkThread->TransferWords.load(), 18431);
  ASSERT_TRUE(RunToEnd());
}

TEST(TransferRules, WithoutATransferLinkNothingStarts) {
  TWordMemory memory;
  int shown = 0;
  TransferHooks.ShowProgress = [&] { ++shown; };
  std::vector<std::string> messages;
  SetMessageHandler([&](const TMessageRequest& r) {
    messages.push_back(r.Text);
    return TMsgAnswer::Ok;
  });
  EXPECT_FALSE(StartDataSave());
  EXPECT_FALSE(StartDataRestore("/dev/null"));
  TPlcAsmResult r;
  r.TransferText = "Ohjelman pituus 3 (max. 28156)";
  r.Image.assign(kPlcImageSize, 0);
  OfferProgramTransfer(r);
  EXPECT_EQ(messages, std::vector<std::string>{"Ohjelman pituus 3 (max. 28156)"});
  EXPECT_EQ(shown, 0);
  SetMessageHandler(nullptr);
  TransferHooks = TTransferHooks();
}

struct TWordsCase {
  const char* Name;
  int32_t LogWord, MaxWord, FlashWord, Expected;
};
const TWordsCase kWords[] = {
    {"Default", 0x4000, 18431, 0x10000, 18431},
    {"LogWordBounds", 0xC000, 32767, 0x10000, 0x2000},
    {"FlashWordBounds", 0x4000, 32767, 1000, 1000},
};
class TransferWordCount : public ::testing::TestWithParam<TWordsCase> {};
TEST_P(TransferWordCount, IsTheSmallestOfTheThree) {
  const TWordsCase& c = GetParam();
  const int32_t savedMax = MaxWord;
  LogWord = c.LogWord;
  MaxWord = c.MaxWord;
  FlashWord = c.FlashWord;
  EXPECT_EQ(DataTransferWords(), c.Expected);
  LogWord = 0x4000;
  FlashWord = 0x10000;
  MaxWord = savedMax;
}
INSTANTIATE_TEST_SUITE_P(Cases, TransferWordCount, ::testing::ValuesIn(kWords),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(TransferRules, FlashEraseListTakesItsPagesFromLogFlash) {
  const std::vector<uint8_t> list = FlashEraseList(0x29000);
  ASSERT_EQ(list.size(), 28u);
  const std::vector<uint8_t> expected = {0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55, 0x17, 0x55,
                                         0xE5, 0x80, 0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55,
                                         0x20, 0x00, 0x90, 0x30, 0x20, 0x00, 0xD0, 0x30};
  EXPECT_EQ(list, expected);
  EXPECT_FALSE(TransferLinkIsArcnet()) << "no ARCNET link yet: the serial link erases nothing";
}

struct THexCase {
  const char* Name;
  const char* Text;
  int32_t Base;
  bool Ok;
  int Offset;                 // where the data land (-1: nowhere)
  std::vector<uint8_t> Data;  // what lands there
};
const THexCase kHex[] = {
    {"DataRecord", ":0400100001020304E2\r\n:00000001FF\r\n", 0, true, 0x10, {1, 2, 3, 4}},
    {"BadChecksum", ":0400100001020304E3\r\n:00000001FF\r\n", 0, false, -1, {}},
    {"LowerCaseAndLf", ":0400100001020304e2\n:00000001FF\n", 0, true, 0x10, {1, 2, 3, 4}},
    {"BaseSubtracted", ":0400100001020304E2\r\n:00000001FF\r\n", 0x8, true, 0x8, {1, 2, 3, 4}},
    {"BelowTheBaseSkipped", ":0400100001020304E2\r\n:00000001FF\r\n", 0x20, true, -1, {}},
    {"PastTheAreaSkipped", ":0400FE0001020304F0\r\n:00000001FF\r\n", 0, true, -1, {}},
    {"OtherTypesSkipped", ":020000040000FA\r\n:00000001FF\r\n", 0, true, -1, {}},
    {"LastLineNotRead", ":0400100001020304E2", 0, true, -1, {}},
    {"NotHex", ":04zz\r\n:00000001FF\r\n", 0, false, -1, {}},
    {"CutOffData", ":04001000010203\r\n:00000001FF\r\n", 0, false, -1, {}},
};
class HexProgram : public ::testing::TestWithParam<THexCase> {};
TEST_P(HexProgram, ReadsTheRecordsInsideTheArea) {
  const THexCase& c = GetParam();
  std::vector<uint8_t> buffer(0x100, 0xFF);
  EXPECT_EQ(ReadHexProgram(c.Text, c.Base, buffer), c.Ok);
  std::vector<uint8_t> expected(0x100, 0xFF);
  if (c.Ok && c.Offset >= 0) std::copy(c.Data.begin(), c.Data.end(), expected.begin() + c.Offset);
  if (c.Ok) {
    EXPECT_EQ(buffer, expected);
  }
}
INSTANTIATE_TEST_SUITE_P(Records, HexProgram, ::testing::ValuesIn(kHex),
                         [](const auto& row) { return std::string(row.param.Name); });

// Random record texts: the reader never reads or writes outside the text
// and its buffer (ASan watches).
TEST(TransferRules, RandomHexTextsStayInsideTheBuffer) {
  uint32_t state = 0xBADC0DEu;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  static const char kChars[] = ":0123456789ABCDEFabcdefG\r\n";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = static_cast<int>(next() % 120);
    for (int k = 0; k < n; ++k) text += kChars[next() % (sizeof kChars - 1)];
    std::vector<uint8_t> buffer(1 + next() % 64, 0xFF);
    ReadHexProgram(text, static_cast<int32_t>(next() % 32), buffer);
  }
}

TEST(TransferRules, CheckWordCoversTheCodeToTheStopAndTheVectors) {
  std::vector<uint8_t> image(kPlcImageSize, 0xC9);
  image[0] = 0x3E;
  image[1] = 0x07;
  image[2] = 0xC9;  // the stop at offset 2
  image[kPlcHeaderOffset] = 0x02;
  image[kPlcHeaderOffset + 1] = 0x90;
  for (int k = 0; k < 512; ++k) image[kPlcVectorOffset + k] = static_cast<uint8_t>(k);
  FillImageCheckWord(image);
  std::vector<uint8_t> covered(image.begin(), image.begin() + 3);
  covered.insert(covered.end(), image.begin() + kPlcVectorOffset, image.end());
  const uint16_t crc = Crc16(covered.data(), covered.size());
  EXPECT_EQ(image[kPlcCheckOffset], crc & 0xFF);
  EXPECT_EQ(image[kPlcCheckOffset + 1], crc >> 8);
}

}  // namespace
