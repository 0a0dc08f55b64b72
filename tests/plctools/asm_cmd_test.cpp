// kovtool asm pc|plc|sub, run as a program on real files and a real shared
// word memory section that this test owns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kToolTimeoutMs = 30000;

struct TRun {
  int Status = -1;  // exit status, -1 when it did not end
  std::string Out, Err;
};

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class AsmCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = Tmp.Path();
    const char* bin = std::getenv("KOV_BIN_DIR");
    Tool = std::string(bin ? bin : ".") + "/kovtool";
    ASSERT_TRUE(fs::exists(Tool)) << Tool << " is not built";
  }

  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream f(Dir / name, std::ios::binary);
    f << text;
    return Dir / name;
  }

  TRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {Tool, "asm"});
    const kovtest::TProgramRun run = kovtest::RunProgram(args, kToolTimeoutMs);
    return TRun{run.Status, run.Out, run.Err};
  }

  kovtest::TTempDir Tmp;
  fs::path Dir;
  std::string Tool;
};

TEST_F(AsmCommandTest, PcReportsTheResultCode) {
  struct TCase {
    const char* Name;
    const char* Text;  // nullptr: no file
    int Status;
    const char* Out;
  } cases[] = {
      {"StopOnly", "stop\r\n", 0, "0 ok\n"},
      {"UnknownLine", "inp 1\r\nfrob\r\nstop\r\n", 1, "3 Tuntematon käsky\n"},
      {"NoStop", "inp 1\r\n", 1, "4 Stop-käsky puuttuu\n"},
      {"NoFile", nullptr, 1, "1 Ohjelmaa ei löydy\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(Dir / "Logic.PRG");
    if (c.Text) Write("Logic.PRG", c.Text);
    TRun r = Run({"pc", (Dir / "Logic.PRG").string()});
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_EQ(r.Out, c.Out);
  }
  TRun bad = Run({"pc", (Dir / "Logic.PRG").string(), "--run", "x"});
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Err.find("usage"), std::string::npos);
}

// The tool runs the program on the section of a running display: here the
// section this test holds open.
TEST_F(AsmCommandTest, PcRunsOnTheSharedWordMemory) {
  ResetSettings();
  ShmName = "KovAsmCmd_" + std::to_string(getpid());
  ASSERT_TRUE(CreateWordMemory());
  ASSERT_TRUE(WordMemoryShared());
  Write("KOV.INI", "[MISC]\r\nShmName=" + ShmName + "\r\n");
  Write("Count.PRG", "res ovl\r\ninp 400\r\nadd #3\r\nout 400\r\ninp 100.3\r\nout 401.0\r\nstop\r\n");
  SetWord(100, 8);
  TRun r = Run({"pc", (Dir / "Count.PRG").string(), "--settings", (Dir / "KOV.INI").string(), "--run", "5"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(GetWord(400), 15);
  EXPECT_EQ(GetWord(401), 1);
  FreeWordMemory();
  ResetSettings();
}

TEST_F(AsmCommandTest, PlcWritesTheImageAndReportsTheBoxes) {
  // Table: "b" 1 byte (patch: low byte of the number), "stop" 1 byte.
  std::string table;
  table += '\x02';
  table += "b      ";
  table += std::string("\xA1\0\0\0", 4);
  table += std::string("\x3E\x00", 2);
  table += '\x01';
  table += "stop   ";
  table += std::string(4, '\0');
  table += '\xC9';
  Write("LogKov3.bin", table);
  Write("Logprg2.txt", "b 7\r\nstop\r\n");
  TRun r = Run({"plc", (Dir / "Logprg2.txt").string()});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, (Dir / "Logprg2.321").string() + "\n");
  EXPECT_NE(r.Err.find("Ohjelman pituus 3 (max. 28156), PLC 2"), std::string::npos) << r.Err;
  std::string image = ReadText(Dir / "Logprg2.321");
  ASSERT_EQ(image.size(), 4096u);
  EXPECT_EQ(image.substr(0, 4), std::string("\x3E\x07\xC9\xC9", 4));

  Write("Logprg1.txt", "b 7\r\nfrob\r\n");
  TRun bad = Run({"plc", (Dir / "Logprg1.txt").string()});
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Err.find("Tuntematon käsky rivillä 1"), std::string::npos) << bad.Err;

  TRun noTable = Run({"plc", (Dir / "Logprg1.txt").string(), "--table", (Dir / "none.bin").string()});
  EXPECT_EQ(noTable.Status, 1);
  EXPECT_NE(noTable.Err.find("none.bin ei löydy"), std::string::npos) << noTable.Err;
  EXPECT_NE(noTable.Err.find("Tuntematon käsky rivillä 0"), std::string::npos) << noTable.Err;
}

// The README's example on the demo's own program and instruction table:
// the image of PLC 1, one 4 KiB block, the code of the table's entries.
TEST_F(AsmCommandTest, DemoProgramAssemblesWithTheDemoTable) {
  const char* src = std::getenv("KOV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  for (const char* name : {"Logprg1.txt", "LogKov3.bin"})
    fs::copy_file(fs::path(src) / "demo" / name, Dir / name);
  TRun r = Run({"plc", (Dir / "Logprg1.txt").string()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, (Dir / "Logprg1.251").string() + "\n");
  const std::string image = ReadText(Dir / "Logprg1.251");
  ASSERT_EQ(image.size(), 4096u);
  // inp 103.2: LD A,(206); BIT 2,A -- out 420.0: LD HL,840; JR Z,+4; SET 0,(HL); JR +2; RES 0,(HL)
  EXPECT_EQ(image.substr(0, 16), std::string("\x3A\xCE\x00\xCB\x57\x21\x48\x03\x28\x04\xCB\xC6\x18\x02\xCB\x86", 16));
  EXPECT_EQ(image.substr(40, 1), "\xC9");  // stop
}

// With --settings the table is FILES LogKov + ".bin" in the program folder,
// and D of the patch codes is MISC LogWord - 0x4000.
TEST_F(AsmCommandTest, PlcTakesTableAndLogWordFromTheSettings) {
  std::string table;
  table += '\x02';
  table += "w      ";
  table += std::string("\x40\0\0\0", 4);  // word at 0 += D + number * 2
  table += std::string("\x00\x00", 2);
  table += '\x01';
  table += "stop   ";
  table += std::string(4, '\0');
  table += '\xC9';
  Write("MYTAB.bin", table);
  Write("PLANT.INI", "[FILES]\r\nLogKov=MYTAB\r\n[MISC]\r\nLogWord=4100\r\n");
  Write("Logprg1.txt", "w 3\r\nstop\r\n");
  TRun r = Run({"plc", (Dir / "Logprg1.txt").string(), "--settings", (Dir / "PLANT.INI").string()});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(ReadText(Dir / "Logprg1.251").substr(0, 3), std::string("\x06\x01\xC9", 3));
}

TEST_F(AsmCommandTest, SubWritesSubcode) {
  Write("Subprg.105", "inp 3.2\r\nadd #10\r\n");
  TRun r = Run({"sub", (Dir / "Subprg.105").string()});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, (Dir / "SUBCODE.105").string() + "\n");
  EXPECT_NE(r.Err.find("Puuttuva stop-käsky lisätty, Tallennettu 4 tavua."), std::string::npos) << r.Err;
  EXPECT_EQ(ReadText(Dir / "SUBCODE.105"), std::string("\x20\x03\x94\x0A\xFF", 5));

  Write("Subprg.2", "frob\r\n");
  TRun bad = Run({"sub", (Dir / "Subprg.2").string()});
  EXPECT_EQ(bad.Status, 1);
  EXPECT_NE(bad.Err.find("Virheellinen käsky, Tallennettu 0 tavua."), std::string::npos) << bad.Err;
}

// A settings file that is not there is an error: the defaults would name
// another plant's word memory and instruction table.
TEST_F(AsmCommandTest, MissingSettingsFileIsAnError) {
  const std::string settings = (Dir / "NOPE.INI").string();
  const std::string pc = Write("Logic.PRG", "stop\r\n").string();
  const std::string plc = Write("Logprg1.txt", "12 inp 100.5\r\n").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"pc", pc, "--settings", settings, "--run", "1"},
        std::vector<std::string>{"plc", plc, "--settings", settings}}) {
    SCOPED_TRACE(args[0]);
    TRun r = Run(args);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("NOPE.INI not found"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
}

// A long --run ended by SIGTERM (a script's time-out, a service stop) ends
// cleanly: the section the tool created for the runs is gone afterwards.
TEST_F(AsmCommandTest, PcRunEndedBySigtermRemovesItsSection) {
  ResetSettings();
  const std::string name = "KovAsmStop_" + std::to_string(getpid());
  Write("KOV.INI", "[MISC]\r\nShmName=" + name + "\r\n");
  Write("Count.PRG", "inp 400\r\nadd #1\r\nout 400\r\nstop\r\n");
  kovtest::TChild tool;
  ASSERT_TRUE(tool.Spawn({Tool, "asm", "pc", (Dir / "Count.PRG").string(), "--settings",
                          (Dir / "KOV.INI").string(), "--run", "100000", "--interval", "50"},
                         true));
  ASSERT_TRUE(tool.WaitForLine("0 ok", kToolTimeoutMs));
  const std::string object = ShmObjectName(name);
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    const int fd = shm_open(object.c_str(), O_RDONLY, 0);
    seen = fd >= 0;
    if (fd >= 0) close(fd);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(seen) << "the tool created no section";
  EXPECT_EQ(tool.Stop(), 0);
  const int fd = shm_open(object.c_str(), O_RDONLY, 0);
  EXPECT_LT(fd, 0) << "the section is left behind";
  if (fd >= 0) {
    close(fd);
    shm_unlink(object.c_str());
  }
}

// --run without the plant's settings would run on whatever display uses
// the default section name.
TEST_F(AsmCommandTest, PcRunNeedsTheSettings) {
  Write("Logic.PRG", "stop\r\n");
  TRun r = Run({"pc", (Dir / "Logic.PRG").string(), "--run", "1"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("--settings"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
}

// A FIFO under the program's name never blocks the assembler.
TEST_F(AsmCommandTest, PlcFromAFifoDoesNotBlock) {
  ASSERT_EQ(mkfifo((Dir / "pipe.txt").c_str(), 0600), 0);
  TRun r = Run({"plc", (Dir / "pipe.txt").string(), "--table", (Dir / "none.bin").string()});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("cannot read"), std::string::npos) << r.Err;
}

}  // namespace
