#include "runtime/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdlib>

TInstanceLock::TInstanceLock() = default;
TInstanceLock::~TInstanceLock() {
  Release();
}

namespace {
constexpr char kShowRequest = 'S';
}

std::string TInstanceLock::SocketPath(const std::string& title) {
  std::string path = LockPath(title);
  return path.substr(0, path.size() - 5) + ".sock";
}

std::string TInstanceLock::OwnRuntimeFolder() {
  return "/tmp/kovview-runtime-" + std::to_string(::getuid());
}

std::string TInstanceLock::LockPath(const std::string& title) {
  // The user's runtime directory is private to the user; in the shared /tmp
  // the name carries the user id, so users never meet each other's lock.
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  const bool privateDir = runtimeDir && *runtimeDir && runtimeDir != OwnRuntimeFolder();
  std::string dir = privateDir ? runtimeDir : "/tmp";
  if (dir.back() != '/') dir += '/';
  std::string name = "kovview-";
  if (!privateDir) name += std::to_string(::getuid()) + "-";
  for (unsigned char c : title) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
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
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(&kShowRequest, 1);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  return socket.waitForReadyRead(timeoutMs) && socket.readAll().contains(kShowRequest);
}

void TInstanceLock::Release() {
  if (Server) {
    Server->close();
    Server.reset();
  }
  if (Fd >= 0) {
    ::flock(Fd, LOCK_UN);
    ::close(Fd);
    Fd = -1;
  }
}
