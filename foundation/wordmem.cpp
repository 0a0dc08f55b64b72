#include "foundation/wordmem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/messages.h"

static_assert(std::endian::native == std::endian::little, "the word memory and REKIS.BIN are little-endian");

uint16_t* WordMem = nullptr;
bool RegistersChanged = false;

namespace {

int SectionFd = -1;         // the section, -1 with private memory or none
size_t MappedBytes = 0;     // bytes mapped at WordMem
std::string SectionName;    // POSIX name of the open section
std::string Refusal;        // why the last open refused a section

constexpr int kOpenAttempts = 3;  // a section unlinked between open and lock is opened again
// The exclusive lock is held only by a last user removing the name; a lock
// held longer is not waited for past this.
constexpr int kSectionLockWaitMs = 5000;
constexpr int kSectionLockPollMs = 10;

size_t SectionBytes(int32_t maxWord) { return (static_cast<size_t>(maxWord) + 1) * 2; }

// Every user of a section holds a shared lock on it; the last one to leave
// (it gets the exclusive lock) removes the name, so the section lives as long
// as some process has it open, and a new start finds it zero-filled.
bool SameObject(int fd, const std::string& name) {
  struct stat a, b;
  std::string path = "/dev/shm" + name;
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

std::string UserName(uid_t uid) {
  char buffer[1024];
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

// The words are the display's and, through the block-write mailbox, the
// PLC's: a section is used only when it belongs to this user and nobody else
// may read or write it. Another user's section (made before the display
// started, perhaps to read or write its words) is refused, with a reason
// naming the section and its owner.
bool TrustedSection(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Refusal = "Sanamuistin osiota /dev/shm" + name + " ei voi tutkia";
    return false;
  }
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) return true;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  Refusal = "Sanamuistin osio /dev/shm" + name + " kuuluu käyttäjälle " + UserName(st.st_uid) + " (oikeudet " +
            mode + "); käytetään vain käyttäjän " + UserName(::geteuid()) +
            " omaa osiota, jota muut eivät voi lukea eivätkä kirjoittaa (0600)";
  return false;
}

bool LockShared(int fd, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSectionLockWaitMs);
  for (int turn = 0; turn <= kSectionLockWaitMs / kSectionLockPollMs + 1; ++turn) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSectionLockPollMs));
  }
  Refusal = "Sanamuistin osio /dev/shm" + name + " on toisen ohjelman lukitsema";
  return false;
}

// A new section is made with O_EXCL, so it is this user's with mode 0600;
// an existing one must pass TrustedSection.
int OpenLockedSection(const std::string& name, bool create) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = create ? ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600) : -1;
    if (fd >= 0) ::fchmod(fd, 0600);  // whatever the umask took away
    if (fd < 0 && (!create || errno == EEXIST)) {
      fd = ::shm_open(name.c_str(), O_RDWR, 0);
      if (fd < 0 && errno == ENOENT && create) continue;  // removed by its last user meanwhile
      if (fd < 0 && errno == EACCES) {
        struct stat st;
        if (::stat(("/dev/shm" + name).c_str(), &st) == 0)
          Refusal = "Sanamuistin osio /dev/shm" + name + " kuuluu käyttäjälle " + UserName(st.st_uid);
      }
    }
    if (fd < 0) return -1;
    if (!TrustedSection(fd, name) || !LockShared(fd, name)) {
      ::close(fd);
      return -1;
    }
    if (SameObject(fd, name)) return fd;
    ::close(fd);  // removed by its last user meanwhile: take the new one
    if (!create) return -1;
  }
  return -1;
}

void Release(int fd, const std::string& name) {
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameObject(fd, name)) ::shm_unlink(name.c_str());
  ::close(fd);
}

const char kWeekdayNames[3][8][3] = {
    {"su", "ma", "ti", "ke", "to", "pe", "la", "??"},
    {"s\xF6", "m\xE5", "ti", "on", "to", "fr", "l\xF6", "??"},
    {"su", "mo", "tu", "we", "th", "fr", "sa", "??"},
};

std::string RegisterFile() { return LocateFile(Vakiot.OletDir + "REKIS.BIN"); }

}  // namespace

uint64_t SectionInode(const std::string& name) {
  const int fd = shm_open(ShmObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  struct stat st {};
  const uint64_t inode = fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
  close(fd);
  return inode;
}

std::string ShmObjectName(const std::string& name) {
  std::string n = name;
  while (!n.empty() && n[0] == '/') n.erase(0, 1);
  for (char& c : n)
    if (c == '/') c = '_';
  return "/" + n;
}

const std::string& WordMemoryRefusal() { return Refusal; }

bool CreateWordMemory() {
  FreeWordMemory();
  Refusal.clear();
  size_t size = SectionBytes(MaxWord);
  std::string name = ShmObjectName(ShmName);
  int fd = OpenLockedSection(name, true);
  if (fd < 0 && !Refusal.empty()) return false;  // no memory at all: the caller refuses to start
  if (fd >= 0) {
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= size || ::ftruncate(fd, off_t(size)) == 0);
    void* p = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p != MAP_FAILED) {
      WordMem = static_cast<uint16_t*>(p);
      MappedBytes = size;
      SectionFd = fd;
      SectionName = name;
      return true;
    }
    Release(fd, name);
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  WordMem = static_cast<uint16_t*>(p);
  MappedBytes = size;
  return false;
}

void FreeWordMemory() {
  if (WordMem) ::munmap(WordMem, MappedBytes);
  WordMem = nullptr;
  MappedBytes = 0;
  Release(SectionFd, SectionName);
  SectionFd = -1;
  SectionName.clear();
}

bool WordMemoryShared() { return WordMem && SectionFd >= 0; }

uint16_t* OpenExistingWordMemory(const std::string& name, int32_t maxWord) {
  size_t size = SectionBytes(maxWord);
  Refusal.clear();
  const std::string object = ShmObjectName(name);
  int fd = ::shm_open(object.c_str(), O_RDWR, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  void* p = MAP_FAILED;
  // A section smaller than the settings say would fault past its end.
  if (TrustedSection(fd, object) && ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= size)
    p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<uint16_t*>(p);
}

void CloseWordMemory(uint16_t* words, int32_t maxWord) {
  if (words) ::munmap(words, SectionBytes(maxWord));
}

bool LoadRegisters() {
  std::string file = RegisterFile();
  // A save killed half-way (kill -9, a crash) left its new file beside.
  RemoveSaveLeftovers(file);
  if (!FileExists(file)) {
    ShowWarning("REKIS.BIN ei löydy !");
    return false;
  }
  if (!WordMem) return false;
  FILE* f = OpenRegularFile(file);
  if (!f) return false;
  std::vector<uint8_t> bytes(SectionBytes(MaxWord));
  size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  for (size_t i = 0; i + 1 < n; i += 2)
    SetWord(static_cast<int32_t>(i / 2), static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
  if (n & 1) {  // an odd last byte replaces the low byte only
    int32_t w = static_cast<int32_t>(n / 2);
    SetWord(w, static_cast<uint16_t>((GetWord(w) & 0xFF00) | bytes[n - 1]));
  }
  RegistersChanged = false;
  return true;
}

bool SaveRegisters() {
  if (!WordMem) return false;
  std::string file = RegisterFile();
  std::string bytes(SectionBytes(MaxWord), '\0');
  for (int32_t w = 0; w <= MaxWord; ++w) {
    uint16_t v = GetWord(w);
    bytes[2 * size_t(w)] = static_cast<char>(v & 0xFF);
    bytes[2 * size_t(w) + 1] = static_cast<char>(v >> 8);
  }
  // Written beside the old file under a name of its own and renamed over it:
  // a failed write keeps the registers saved last time, and two displays on
  // one plant folder that end together never write into the same file.
  if (!ReplaceFile(file, bytes)) {
    ShowWarning("Tiedostoon " + file + " ei voi kirjoittaa !");
    return false;
  }
  RegistersChanged = false;
  return true;
}

uint16_t WeekWord(int32_t day, int32_t month, int32_t year, int32_t weekday) {
  int32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t w = weekday == 0 ? 7 : weekday;
  int32_t y = year;
  int32_t yearDays = 365;
  if (y % 4 == 0) {
    monthDays[1] = 29;
    yearDays = 366;
  }
  int32_t d = day;
  for (int32_t m = 1; m < month && m <= 11; ++m) d += monthDays[m - 1];
  d += 10 - w;
  if (d < 7) {
    --y;
    d += (y % 4 == 0) ? 366 : 365;
  } else if (d >= yearDays + 7) {
    ++y;
    d -= yearDays;
  }
  return static_cast<uint16_t>(((y % 100 + 100) % 100) * 256 + d / 7);
}

void UpdateClockWords(const std::tm& now) {
  SetWord(kWordDay, static_cast<uint16_t>(now.tm_mday));
  SetWord(kWordDay + 1, static_cast<uint16_t>(now.tm_mon + 1));
  SetWord(kWordDay + 2, static_cast<uint16_t>(now.tm_year + 1900));
  SetWord(kWordDay + 3, static_cast<uint16_t>(now.tm_hour));
  SetWord(kWordDay + 4, static_cast<uint16_t>(now.tm_min));
  SetWord(kWordDay + 5, static_cast<uint16_t>(now.tm_sec));
  SetWord(kWordDay + 6, static_cast<uint16_t>(now.tm_wday));
  // Lang values outside the table show the Finnish names.
  int32_t lang = (Vakiot.Lang >= 0 && Vakiot.Lang <= 2) ? Vakiot.Lang : 0;
  const char* name = kWeekdayNames[lang][now.tm_wday & 7];
  SetWord(kWordWeekdayName,
          static_cast<uint16_t>(static_cast<uint8_t>(name[0]) | (static_cast<uint8_t>(name[1]) << 8)));
  SetWord(kWordWeek, WeekWord(GetWord(kWordDay), GetWord(kWordDay + 1), GetWord(kWordDay + 2), GetWord(kWordDay + 6)));
}

void UpdateClockWords() {
  std::time_t t = std::time(nullptr);
  std::tm now{};
  ::localtime_r(&t, &now);
  UpdateClockWords(now);
}

void MakeSubcodeName() {
  int32_t n = BusProtocol ? 100 + (GetWord(kWordSubStation) & 0x1F) : GetWord(1768) * 100 + (GetWord(1755) & 0x1F);
  std::string text = ("SUBCODE." + std::to_string(n) + "   ").substr(0, 12);
  for (int32_t i = 0; i < 6; ++i)
    SetWord(kWordSubcodeName + i, static_cast<uint16_t>(static_cast<uint8_t>(text[2 * i]) |
                                                        (static_cast<uint8_t>(text[2 * i + 1]) << 8)));
}
