#include "runtime/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

TInstanceLock::~TInstanceLock() { Release(); }

std::string TInstanceLock::LockPath(const std::string& title) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (runtimeDir && *runtimeDir) ? runtimeDir : "/tmp";
  if (dir.back() != '/') dir += '/';
  std::string name = "kovview-";
  for (unsigned char c : title) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    name += keep ? static_cast<char>(c) : '_';
  }
  return dir + name + ".lock";
}

bool TInstanceLock::Acquire(const std::string& title) {
  Release();
  const int fd = ::open(LockPath(title).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return !busy;
  }
  Fd = fd;
  return true;
}

void TInstanceLock::Release() {
  if (Fd >= 0) {
    ::flock(Fd, LOCK_UN);
    ::close(Fd);
    Fd = -1;
  }
}
