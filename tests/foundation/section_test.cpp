// Who the word memory section may belong to: a section found at start is
// used only when it is this user's own with no group or other permission
// bits. Another user's section (the attacker's side runs in a child that
// drops to nobody) is refused for the display and for the tools, and a lock
// held on it for ever never holds the start up for ever.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/foundation/fixture.h"

namespace {

constexpr uid_t kNobody = 65534;

enum class TOwner { Nobody, Me };

struct TSectionCase {
  const char* Name;
  TOwner Owner;
  mode_t Mode;
  bool HoldLock;  // the maker keeps an exclusive lock on it
  bool Used;      // CreateWordMemory takes it
  const char* Reason;  // in the refusal
};
void PrintTo(const TSectionCase& c, std::ostream* os) { *os << c.Name; }

// The maker of a section in a child process (as nobody when asked): it
// creates the section with the mode and a marker in word 7, locks it when
// asked and waits until the pipe closes.
class TSectionMaker {
 public:
  bool Make(const std::string& shm, const TSectionCase& c) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return false;
    Pid = ::fork();
    if (Pid < 0) return false;
    if (Pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      if (c.Owner == TOwner::Nobody &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(1);
      const int fd = ::shm_open(ShmObjectName(shm).c_str(), O_RDWR | O_CREAT | O_EXCL, c.Mode);
      if (fd < 0 || ::fchmod(fd, c.Mode) != 0 || ::ftruncate(fd, 36864) != 0) ::_exit(2);
      void* p = ::mmap(nullptr, 36864, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) ::_exit(3);
      static_cast<uint16_t*>(p)[7] = 4321;
      if (c.HoldLock && ::flock(fd, LOCK_EX) != 0) ::_exit(4);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
      char end;
      while (::read(hold[0], &end, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    Hold = hold[1];
    char byte = 0;
    const bool ok = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return ok;
  }
  ~TSectionMaker() {
    if (Hold >= 0) ::close(Hold);
    if (Pid > 0) ::waitpid(Pid, nullptr, 0);
  }
  pid_t Pid = -1;
  int Hold = -1;
};

class FoundSectionOwner : public kovtest::TFoundationTest, public ::testing::WithParamInterface<TSectionCase> {
 protected:
  void TearDown() override {
    FreeWordMemory();
    ::shm_unlink(ShmObjectName(ShmName).c_str());
    kovtest::TFoundationTest::TearDown();
  }
};

const TSectionCase kSections[] = {
    {"OtherUsersSectionForAll", TOwner::Nobody, 0666, false, false, "nobody"},
    {"OtherUsersPrivateSection", TOwner::Nobody, 0600, false, false, "nobody"},
    {"OtherUsersSectionLockedForEver", TOwner::Nobody, 0666, true, false, "nobody"},
    {"OwnSectionGroupReadable", TOwner::Me, 0640, false, false, "0640"},
    {"OwnSectionForAll", TOwner::Me, 0666, false, false, "0666"},
    {"OwnPrivateSectionLockedForEver", TOwner::Me, 0600, true, false, "lukitsema"},
    {"OwnPrivateSection", TOwner::Me, 0600, false, true, ""},
};

TEST_P(FoundSectionOwner, IsUsedOnlyWhenItIsTheUsersOwnAndPrivate) {
  const TSectionCase& c = GetParam();
  if (c.Owner == TOwner::Nobody && ::geteuid() != 0) GTEST_SKIP() << "a second user needs root to drop to";
  TSectionMaker maker;
  ASSERT_TRUE(maker.Make(ShmName, c));
  const bool shared = CreateWordMemory();
  EXPECT_EQ(shared, c.Used);
  if (c.Used) {
    EXPECT_EQ(GetWord(7), 4321) << "the section's words";
    EXPECT_TRUE(WordMemoryRefusal().empty());
    return;
  }
  EXPECT_EQ(WordMem, nullptr) << "no memory at all: the program must not start";
  EXPECT_NE(WordMemoryRefusal().find("/dev/shm" + ShmObjectName(ShmName)), std::string::npos)
      << WordMemoryRefusal();
  EXPECT_NE(WordMemoryRefusal().find(c.Reason), std::string::npos) << WordMemoryRefusal();
  if (c.HoldLock) return;
  // The tools that attach to a running display refuse it the same way.
  uint16_t* words = OpenExistingWordMemory(ShmName, MaxWord);
  EXPECT_EQ(words, nullptr);
  CloseWordMemory(words, MaxWord);
  EXPECT_NE(WordMemoryRefusal().find(c.Reason), std::string::npos) << WordMemoryRefusal();
}

INSTANTIATE_TEST_SUITE_P(Sections, FoundSectionOwner, ::testing::ValuesIn(kSections),
                         [](const ::testing::TestParamInfo<TSectionCase>& i) { return std::string(i.param.Name); });

// A section the display creates is its user's with mode 0600, made
// afresh (O_EXCL) or taken over only under the rules above.
TEST_F(FoundSectionOwner, NewSectionIsPrivate) {
  const mode_t old = ::umask(0);
  const bool shared = CreateWordMemory();
  ::umask(old);
  ASSERT_TRUE(shared);
  struct stat st;
  ASSERT_EQ(::stat(("/dev/shm" + ShmObjectName(ShmName)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

}  // namespace
