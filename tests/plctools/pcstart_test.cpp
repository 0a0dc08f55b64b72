// The display's PC program: compiled from FILES LogFile at start, run on the
// shared word memory each tick, released at shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "plctools/pcprogram.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Loads, runs and releases the display's PC program through its global functions, with real files
// in a temporary folder and a real shared word memory. A test writes a program, names it in
// Vakiot.LogFile without the extension, starts it, and then sets words and runs ticks. Messages go
// to a handler that keeps them in Shown as caption|text, so no box waits for an answer. Settings,
// program, memory and handler are global state, which SetUp and TearDown put back around each
// test.
class PcStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    Dir = Tmp.Path();
    // A name of its own keeps test processes that run side by side out of each other's words. It
    // is set before CreateWordMemory.
    ShmName = kovtest::UniqueShmName("pcstart");
    ASSERT_TRUE(CreateWordMemory());
    SetMessageHandler([this](const TMessageRequest& r) {
      Shown.push_back(r.Caption + "|" + r.Text);
      return TMsgAnswer::Ok;
    });
  }
  void TearDown() override {
    ReleasePcProgram();
    // The handler holds this fixture's address, so it is taken away before the fixture is
    // destroyed.
    SetMessageHandler({});
    FreeWordMemory();
    ResetSettings();
  }
  std::string WriteProgram(const std::string& file, const std::string& text) {
    std::ofstream f(Dir / file, std::ios::binary);
    f << text;
    return (Dir / file).string();
  }
  kovtest::TTempDir Tmp;
  fs::path Dir;
  std::vector<std::string> Shown;
};

TEST_F(PcStartTest, CompiledProgramRunsOnTheWordMemoryEveryTick) {
  WriteProgram("logic.prg", "inp 100.3\r\nout 200.0\r\nstop\r\n");
  Vakiot.LogFile = (Dir / "LOGIC").string();  // found whatever its case
  EXPECT_EQ(StartPcProgram(), kPcOk);
  EXPECT_TRUE(Shown.empty());
  ASSERT_TRUE(PcProgramLoaded());
  SetWord(100, 8);
  RunPcProgram();
  EXPECT_EQ(GetWord(200), 1);
  SetWord(100, 0);
  RunPcProgram();
  EXPECT_EQ(GetWord(200), 0);
  ReleasePcProgram();
  EXPECT_FALSE(PcProgramLoaded());
  SetWord(100, 8);
  RunPcProgram();  // no program: nothing happens
  // Word 100 holds 8 again, and a program still loaded would have made this 1.
  EXPECT_EQ(GetWord(200), 0);
}

TEST_F(PcStartTest, FailuresAreShownCaptionedLogOhjelma) {
  struct TCase {
    const char* Name;
    const char* Text;  // nullptr: no file
    int Result;
    const char* Message;
  } cases[] = {
      {"NoFile", nullptr, kPcNoFile, "Log.ohjelma|Ohjelmaa ei löydy"},
      {"UnknownLine", "inp 1\nfrob 2\nstop\n", kPcUnknownLine, "Log.ohjelma|Tuntematon käsky"},
      {"NoStop", "inp 1\nout 2\n", kPcMissingStop, "Log.ohjelma|Stop-käsky puuttuu"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows share one file name and one message list, so both are emptied before each row.
    Shown.clear();
    fs::remove(Dir / "Prog.PRG");
    if (c.Text) WriteProgram("Prog.PRG", c.Text);
    Vakiot.LogFile = (Dir / "Prog").string();
    EXPECT_EQ(StartPcProgram(), c.Result);
    EXPECT_EQ(Shown, std::vector<std::string>{c.Message});
    EXPECT_FALSE(PcProgramLoaded());
  }
  Shown.clear();
  fs::remove(Dir / "Prog.PRG");
  fs::create_directories(Dir / "Prog.PRG");  // not a file
  EXPECT_EQ(StartPcProgram(), kPcNoFile);
  EXPECT_EQ(Shown, std::vector<std::string>{"Log.ohjelma|Ohjelmaa ei löydy"});
  // A FIFO under the name is no program either, and never blocks the start
  // (the test would hang here if it did).
  Shown.clear();
  fs::remove(Dir / "Prog.PRG");
  ASSERT_EQ(::mkfifo((Dir / "Prog.PRG").c_str(), 0600), 0);
  EXPECT_EQ(StartPcProgram(), kPcNoFile);
  EXPECT_EQ(Shown, std::vector<std::string>{"Log.ohjelma|Ohjelmaa ei löydy"});
}

TEST_F(PcStartTest, EmptyLogFileCompilesNothing) {
  Vakiot.LogFile.clear();
  EXPECT_EQ(StartPcProgram(), kPcOk);
  EXPECT_FALSE(PcProgramLoaded());
  EXPECT_TRUE(Shown.empty());
}

TEST_F(PcStartTest, EndlessLoopIsCutAndShownOncePerLoadedProgram) {
  const std::string base = (Dir / "Loop").string();
  WriteProgram("Loop.PRG", "bak 1\ninc 5\njump 1\nstop\n");
  ASSERT_EQ(CompilePcProgram(base), kPcOk);
  RunPcProgram();
  const uint16_t afterOne = GetWord(5);
  // One round is inc and jump, so half of the limit's steps are incs. The cast follows the 16-bit
  // word, which wraps.
  EXPECT_EQ(afterOne, static_cast<uint16_t>(kPcStepLimit / 2));  // its writes stay
  RunPcProgram();
  EXPECT_EQ(GetWord(5), static_cast<uint16_t>(2 * afterOne));
  // Two runs were cut, but one message is there.
  EXPECT_EQ(Shown, std::vector<std::string>{std::string("Log.ohjelma|") + kPcStepLimitText});
  ASSERT_EQ(CompilePcProgram(base), kPcOk);  // a newly loaded program is reported again
  RunPcProgram();
  EXPECT_EQ(Shown.size(), 2u);
}

}  // namespace
