// Plant files that are not regular files: a FIFO or a directory under a
// settings, list or register file's name reads as a missing file and never
// blocks the reader (a display that hangs at start-up serves nobody).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "foundation/inifile.h"
#include "foundation/textutil.h"
#include "foundation/updlist.h"
#include "tests/foundation/fixture.h"

namespace {

using namespace kovtest;

struct TReaderCase {
  const char* Name;
  const char* File;
  // Runs the reader; true when it behaved as for a missing file.
  std::function<bool(const std::string& dir)> ReadsAsMissing;
};
void PrintTo(const TReaderCase& c, std::ostream* os) {
  *os << c.Name;
}

class FoundPlantFiles : public TFoundationTest, public ::testing::WithParamInterface<TReaderCase> {};

TEST_P(FoundPlantFiles, AFifoOrFolderReadsAsMissingWithoutBlocking) {
  const TReaderCase& c = GetParam();
  Vakiot.OletDir = Dir.Path();
  ASSERT_TRUE(CreateWordMemory());
  TMessageRecorder messages;
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "fifo" : "folder");
    const std::string path = Dir.Path() + c.File;
    std::filesystem::remove_all(path);
    ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
    std::future<bool> done = std::async(std::launch::async, [&] { return c.ReadsAsMissing(Dir.Path()); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Release the blocked open so the test can end.
      const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
      ADD_FAILURE() << "the reader blocked on " << c.File;
    }
    EXPECT_TRUE(done.get());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, FoundPlantFiles,
    ::testing::Values(
        TReaderCase{"SettingsFile", "SIVU1.INI",
                    [](const std::string& dir) {
                      TIniFile ini(dir + "SIVU1.INI");
                      return !ini.Exists() && ini.ReadString("PAGE", "Zoom", "x") == "x";
                    }},
        TReaderCase{"UpdateList", "SET.UPD",
                    [](const std::string& dir) {
                      TUpdListPtr list;
                      LoadUpdateList(dir + "SET.UPD", true, list, 240);
                      return !list || list->empty();
                    }},
        TReaderCase{"RemoteList", "REMOTE.UPR",
                    [](const std::string& dir) { return !LoadRemoteLists(dir + "REMOTE.UPR"); }},
        TReaderCase{"RegisterFile", "REKIS.BIN", [](const std::string&) { return !LoadRegisters(); }},
        TReaderCase{"FileBlock", "PROG.BIN",
                    [](const std::string& dir) { return !ReadFileBlock(dir + "PROG.BIN").has_value(); }}),
    [](const ::testing::TestParamInfo<TReaderCase>& i) { return std::string(i.param.Name); });

}  // namespace
