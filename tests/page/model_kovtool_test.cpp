// kovtool page dump|build|copy run as a program on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "page/kovstream.h"
#include "tests/support/support.h"

namespace {

struct TRun {
  int Status = -1;
  std::string Output;  // stdout and stderr
};

// Runs kovtool page with args, words split at blanks (the paths of the
// temporary directory have none).
TRun Kovtool(const std::string& args) {
  TRun run;
  // Without the build directory nothing runs and Status stays -1, so the tests fail on the exit
  // code instead of passing unseen.
  if (std::getenv("KOV_BIN_DIR") == nullptr) return run;
  std::vector<std::string> argv{kovtest::BuiltProgram("kovtool"), "page"};
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  // The last argument puts the error text into r.Out as well; the FIFO test leaves it out and
  // finds the messages in r.Err.
  const kovtest::TProgramRun r = kovtest::RunProgram(argv, 30000, true);
  run.Status = r.Status;
  run.Output = r.Out;
  return run;
}

void WriteText(const std::string& name, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool opens it.
  std::ofstream(name, std::ios::binary) << text;
}

// The indent makes the circle a member of the group. The letters beyond ASCII check that texts
// come back through the page file as they were written.
const char* kPage =
    "page\n"
    "152 TGraphRect X=10 Y=100 LineColour=4 X2=60 Y2=20\n"
    "156 TGraphGroup Name=\"Venttiili\"\n"
    "  151 TGraphCircle X=30 Y=30 RadiusX=5 RadiusY=5\n"
    "154 TGraphText X=5 Y=5 Text=\"Lämpö °C\"\n";

TEST(KovtoolPageTest, BuildDumpBuildAndCopyKeepTheBytes) {
  TTempDir dir;
  WriteText(dir.File("p.txt"), kPage);
  ASSERT_EQ(Kovtool("build " + dir.File("p.txt") + " " + dir.File("p.grf")).Status, 0);
  const TRun dump = Kovtool("dump " + dir.File("p.grf"));
  ASSERT_EQ(dump.Status, 0) << dump.Output;
  EXPECT_NE(dump.Output.find("Name=\"Venttiili\""), std::string::npos);
  EXPECT_NE(dump.Output.find("Text=\"Lämpö °C\""), std::string::npos);
  // Output holds error text too, so a stray message from dump would land in this file and upset
  // the second build.
  WriteText(dir.File("again.txt"), dump.Output);
  ASSERT_EQ(Kovtool("build " + dir.File("again.txt") + " " + dir.File("again.grf")).Status, 0);
  ASSERT_EQ(Kovtool("copy " + dir.File("p.grf") + " " + dir.File("copy.grf")).Status, 0);
  std::vector<uint8_t> a, b, c;
  ASSERT_TRUE(ReadFileBytes(dir.File("p.grf"), a));
  ASSERT_TRUE(ReadFileBytes(dir.File("again.grf"), b));
  ASSERT_TRUE(ReadFileBytes(dir.File("copy.grf"), c));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

TEST(KovtoolPageTest, BadLineIsReportedAndNothingIsWritten) {
  TTempDir dir;
  WriteText(dir.File("bad.txt"), "152 X=1\n\n152 Y=banana\n");
  const TRun run = Kovtool("build " + dir.File("bad.txt") + " " + dir.File("bad.grf"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Output.find("line 3: bad value for Y"), std::string::npos) << run.Output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("bad.grf")));
}

// Exit status 1 stands for a file that cannot be used, 2 for an unknown command.
TEST(KovtoolPageTest, ErrorsOfDumpAndCopy) {
  TTempDir dir;
  WriteText(dir.File("junk.grf"), "not a page");
  EXPECT_EQ(Kovtool("dump " + dir.File("junk.grf")).Status, 1);
  EXPECT_EQ(Kovtool("copy " + dir.File("missing.grf") + " " + dir.File("out.grf")).Status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.grf")));
  EXPECT_EQ(Kovtool("frobnicate").Status, 2);
}

// A FIFO under the text's name (a pipe left by a script) reads as a file
// that cannot be read: the build ends at once and writes nothing.
TEST(KovtoolPageTest, BuildFromAFifoDoesNotBlock) {
  TTempDir dir;
  // Opening a FIFO for reading waits for a writer, and none comes here, so a plain open would
  // hang.
  ASSERT_EQ(mkfifo(dir.File("pipe.txt").c_str(), 0600), 0);
  const kovtest::TProgramRun r = kovtest::RunProgram(
      {kovtest::BuiltProgram("kovtool"), "page", "build", dir.File("pipe.txt"), dir.File("out.grf")}, 10000);
  EXPECT_EQ(r.Status, 1) << r.Err;
  EXPECT_NE(r.Err.find("cannot read"), std::string::npos) << r.Err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.grf")));
}

}  // namespace
