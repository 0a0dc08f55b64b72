/*
 * Keeps one running holder per title by a non-blocking flock on a file, and lets a refused start
 * reach that holder over a local socket beside it. Acquire comes first; ListenForShow does nothing
 * until the lock is held, since Fd and Title are set together on success. Both sides derive the
 * socket path from the title through LockPath, so they must pass the same text.
 */
#include "runtime/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

TInstanceLock::TInstanceLock() = default;
TInstanceLock::~TInstanceLock() {
  Release();
}

namespace {
constexpr char kShowRequest = 'S';

// kovview-<uid> in $TMPDIR, else in /tmp.
std::string SharedTmpFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/kovview-" + std::to_string(::geteuid());
}
}  // namespace

std::string TInstanceLock::SocketPath(const std::string& title) {
  std::string path = LockPath(title);
  // Cuts the five characters of ".lock": "kovview-_KovView_COM1.lock" gives
  // "kovview-_KovView_COM1.sock".
  return path.empty() ? path : path.substr(0, path.size() - 5) + ".sock";
}

std::string TInstanceLock::LockFolder() {
  // The private folder the program gives Qt when the variable was unset is
  // not the user's runtime folder: the lock stays in the shared one then.
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && *runtimeDir && runtimeDir != OwnRuntimeFolder()) {
    std::string dir = runtimeDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  // The shared temporary folder: a folder of this user's own, which no
  // other user can put a lock file or a socket into.
  const std::string dir = SharedTmpFolder();
  if (::mkdir(dir.c_str(), 0700) == 0) ::chmod(dir.c_str(), 0700);  // whatever the umask
  struct stat st;
  // mkdir also fails when the folder exists already, so this check alone decides. lstat does not
  // follow a symbolic link, which therefore fails S_ISDIR.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0700)
    return "";
  return dir;
}

std::string TInstanceLock::OwnRuntimeFolder() {
  return "/tmp/kovview-runtime-" + std::to_string(::getuid());
}

std::string TInstanceLock::LockPath(const std::string& title) {
  const std::string dir = LockFolder();
  if (dir.empty()) return "";
  std::string name = "kovview-";
  for (unsigned char c : title) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    name += keep ? static_cast<char>(c) : '_';
  }
  return dir + "/" + name + ".lock";
}

bool TInstanceLock::Acquire(const std::string& title) {
  // flock conflicts between two opens of one file even within a process, so taking the same title
  // again would be refused by our own lock.
  Release();
  const std::string path = LockPath(title);
  if (path.empty()) {
    std::fprintf(stderr, "KovView: %s is not a folder of this user's own with mode 0700: no lock\n",
                 SharedTmpFolder().c_str());
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close can change it. Only EWOULDBLOCK means another holder; other
    // failures return true with Fd still -1.
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return !busy;
  }
  Fd = fd;
  Title = title;
  return true;
}

void TInstanceLock::ListenForShow(std::function<void()> onShow) {
  if (Fd < 0) return;
  // The lock is held, so a socket file left by a crashed holder is stale.
  const QString path = QString::fromStdString(SocketPath(Title));
  QLocalServer::removeServer(path);
  Server = std::make_unique<QLocalServer>();
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!Server->listen(path)) {
    Server.reset();
    return;
  }
  QLocalServer* server = Server.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, onShow] {
    while (QLocalSocket* peer = server->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, onShow] {
        const QByteArray bytes = peer->readAll();
        if (bytes.contains(kShowRequest) && onShow) onShow();
        // The echoed byte is the answer AskHolderToShow waits for; it goes out after onShow
        // returns, so a slow onShow uses up the asker's timeout.
        peer->write(&kShowRequest, 1);
        peer->disconnectFromServer();
      });
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    }
  });
}

bool TInstanceLock::AskHolderToShow(const std::string& title, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(SocketPath(title)));
  // Each of the three waits gets the full timeoutMs, so the default of 1000 can block for about 3
  // seconds.
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(&kShowRequest, 1);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  return socket.waitForReadyRead(timeoutMs) && socket.readAll().contains(kShowRequest);
}

void TInstanceLock::Release() {
  // The server closes while the lock is still held; afterwards a new holder may already have its
  // own socket at this path.
  if (Server) {
    Server->close();
    Server.reset();
  }
  if (Fd >= 0) {
    ::flock(Fd, LOCK_UN);
    ::close(Fd);
    // Makes a second Release harmless, as when the destructor follows an explicit call.
    Fd = -1;
  }
}
