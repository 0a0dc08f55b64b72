// Where the single-instance lock lives without XDG_RUNTIME_DIR: in a folder
// kovview-<uid> of the temporary folder that only this user can write. A
// folder or lock file that another user (a child dropped to nobody) or a
// link put there first neither blocks the display nor takes its lock.
#include "runtime/instancelock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/support.h"

namespace kovtest {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

enum class TSquat {
  None,                 // nothing there: the folder is made
  OtherUsersFolder,     // nobody made kovview-<uid>, open to all
  OwnFolderOpenToAll,   // this user's, but mode 0777
  LinkToOwnFolder,      // a symbolic link to a private folder
  OtherUsersLockFile,   // nobody holds the old lock file name in /tmp
};
struct TSquatCase {
  const char* Name;
  TSquat Squat;
  bool Private;  // the lock goes into kovview-<uid>
};
void PrintTo(const TSquatCase& c, std::ostream* os) { *os << c.Name; }

// A child as nobody makes path (a folder, or a lock file it keeps locked
// until the pipe closes).
class TSquatter {
 public:
  bool Make(const std::string& path, bool folder) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return false;
    Pid = ::fork();
    if (Pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(1);
      ::umask(0);
      if (folder) {
        if (::mkdir(path.c_str(), 0777) != 0) ::_exit(2);
      } else {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
      }
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
      char end;
      while (::read(hold[0], &end, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    Hold = hold[1];
    char byte = 0;
    const bool ok = Pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return ok;
  }
  ~TSquatter() {
    if (Hold >= 0) ::close(Hold);
    if (Pid > 0) ::waitpid(Pid, nullptr, 0);
  }
  pid_t Pid = -1;
  int Hold = -1;
};

class InstanceLockFolder : public ::testing::TestWithParam<TSquatCase> {
 protected:
  void SetUp() override {
    // A temporary folder of this test's own, writable by all as /tmp is.
    fs::permissions(Tmp.Path(), fs::perms(01777));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    SavedRuntime = runtime ? runtime : "";
    HadRuntime = runtime != nullptr;
    const char* tmp = std::getenv("TMPDIR");
    SavedTmp = tmp ? tmp : "";
    HadTmp = tmp != nullptr;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", Tmp.Path().c_str(), 1);
  }
  void TearDown() override {
    if (HadRuntime) ::setenv("XDG_RUNTIME_DIR", SavedRuntime.c_str(), 1);
    if (HadTmp)
      ::setenv("TMPDIR", SavedTmp.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TTempDir Tmp;
  std::string SavedRuntime, SavedTmp;
  bool HadRuntime = false, HadTmp = false;
};

const TSquatCase kSquats[] = {
    {"NothingThere", TSquat::None, true},
    {"OtherUsersFolder", TSquat::OtherUsersFolder, false},
    {"OwnFolderOpenToAll", TSquat::OwnFolderOpenToAll, false},
    {"LinkToOwnFolder", TSquat::LinkToOwnFolder, false},
    {"OtherUsersLockFileInTmp", TSquat::OtherUsersLockFile, true},
};

TEST_P(InstanceLockFolder, AnotherUserCannotBlockTheStart) {
  const TSquatCase& c = GetParam();
  const bool otherUser = c.Squat == TSquat::OtherUsersFolder || c.Squat == TSquat::OtherUsersLockFile;
  if (otherUser && ::geteuid() != 0) GTEST_SKIP() << "a second user needs root to drop to";
  const std::string folder = Tmp.Path() + "kovview-" + std::to_string(::geteuid());
  const std::string title = " KovView /dev/ttyS0";
  TSquatter squatter;
  switch (c.Squat) {
    case TSquat::None:
      break;
    case TSquat::OtherUsersFolder:
      ASSERT_TRUE(squatter.Make(folder, true));
      break;
    case TSquat::OwnFolderOpenToAll:
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
      break;
    case TSquat::LinkToOwnFolder:
      ASSERT_EQ(::mkdir((Tmp.Path() + "elsewhere").c_str(), 0700), 0);
      fs::create_symlink(Tmp.Path() + "elsewhere", folder);
      break;
    case TSquat::OtherUsersLockFile:
      // The name the lock had in the shared folder before.
      ASSERT_TRUE(squatter.Make(Tmp.Path() + "kovview-" + std::to_string(::geteuid()) + "-_KovView__dev_ttyS0.lock",
                                false));
      break;
  }
  TInstanceLock first, second;
  EXPECT_TRUE(first.Acquire(title)) << "the display would end as already running";
  EXPECT_EQ(first.Held(), c.Private);
  if (c.Private) {
    EXPECT_EQ(TInstanceLock::LockPath(title), folder + "/kovview-_KovView__dev_ttyS0.lock");
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_FALSE(second.Acquire(title)) << "one display per port still";
  } else {
    EXPECT_EQ(TInstanceLock::LockPath(title), "");
    EXPECT_FALSE(fs::exists(folder + "/kovview-_KovView__dev_ttyS0.lock")) << "a lock file went into the folder";
    EXPECT_FALSE(fs::exists(Tmp.Path() + "elsewhere/kovview-_KovView__dev_ttyS0.lock"));
  }
}

INSTANTIATE_TEST_SUITE_P(Squats, InstanceLockFolder, ::testing::ValuesIn(kSquats),
                         [](const ::testing::TestParamInfo<TSquatCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace kovtest
