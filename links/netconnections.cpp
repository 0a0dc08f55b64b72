// TNetServerSocket: the listening socket, its accepting thread and the
// threads that serve the connections (see links/netserver.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "foundation/inifile.h"
#include "foundation/wordmem.h"
#include "links/netserver.h"

namespace {

constexpr uint16_t kRefusedCountMax = 0xFFFF;
// The queue of connections waiting for accept (the system caps it): a full
// queue drops the handshake's last step, and the client then holds a
// connection that the server never sees.
constexpr int kListenBacklog = SOMAXCONN;
// The kernel's receive buffer of a connection (it doubles the value): a few
// frames' worth, so that a peer that floods is held back by TCP itself.
constexpr int kReceiveBufferBytes = 4096;
constexpr int32_t kMaxAcceptsPerWake = 64;
constexpr int32_t kMaxClientsLimit = 1024;
constexpr size_t kMaxReportedPeers = 256;
constexpr int kYoungPlaceMs = 1000;

std::string PeerText(const sockaddr_storage& sa) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (sa.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, text, sizeof text);
  else if (sa.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, text, sizeof text);
  return text;
}

bool OutOfDescriptors(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

}  // namespace

// One serving thread and the connection it serves. Fd and Peer belong to
// SlotLock; Out to the slot's own thread.
struct TNetServerSocket::TSlot {
  std::thread Thread;
  std::condition_variable Wake;
  int Fd = -1;
  std::chrono::steady_clock::time_point Since{};  // when Fd was handed out
  std::string Peer;
  // Replies of one frame, gathered while the server object is held and sent
  // after it is let go (a reverse server may send a frame on an
  // acknowledgement; a normal one sends one reply).
  uint8_t Out[4 * kSendBufSize] = {};
  int32_t OutLen = 0;
};

TNetServerSocket::TNetServerSocket(TKovServerThread* server, TNetAllowList allow, TNetServerLimits limits)
    : Server(server), Allow(std::move(allow)), Limit(limits) {
  Limit.MaxClients = std::clamp(Limit.MaxClients, 1, kMaxClientsLimit);
  if (Limit.IdleTimeMs <= 0) Limit.IdleTimeMs = TNetServerLimits().IdleTimeMs;
  if (Limit.GarbageLimit <= 0) Limit.GarbageLimit = TNetServerLimits().GarbageLimit;
  if (Limit.AcceptPauseMs <= 0) Limit.AcceptPauseMs = TNetServerLimits().AcceptPauseMs;
  if (Limit.SendTimeoutMs <= 0) Limit.SendTimeoutMs = TNetServerLimits().SendTimeoutMs;
}

TNetServerSocket::~TNetServerSocket() {
  Close();
}

bool TNetServerSocket::Open(uint16_t port, const std::string& bindAddress) {
  Close();
  if (!Server) return false;
  sockaddr_storage sa{};
  socklen_t saLen = 0;
  int family = AF_INET6;
  if (bindAddress.empty()) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(sa);
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_any;
    a6.sin6_port = htons(port);
    saLen = sizeof a6;
  } else {
    auto& a4 = reinterpret_cast<sockaddr_in&>(sa);
    auto& a6 = reinterpret_cast<sockaddr_in6&>(sa);
    if (inet_pton(AF_INET, bindAddress.c_str(), &a4.sin_addr) == 1) {
      family = AF_INET;
      a4.sin_family = AF_INET;
      a4.sin_port = htons(port);
      saLen = sizeof a4;
    } else if (inet_pton(AF_INET6, bindAddress.c_str(), &a6.sin6_addr) == 1) {
      a6.sin6_family = AF_INET6;
      a6.sin6_port = htons(port);
      saLen = sizeof a6;
    } else {
      return false;
    }
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 && bindAddress.empty()) {
    // No IPv6 on this computer: every IPv4 address.
    sa = sockaddr_storage{};
    auto& a4 = reinterpret_cast<sockaddr_in&>(sa);
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_ANY);
    a4.sin_port = htons(port);
    saLen = sizeof a4;
    family = AF_INET;
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  if (fd < 0) return false;
  int one = 1, zero = 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6 && bindAddress.empty())
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  // Inherited by the accepted connections.
  int rcv = kReceiveBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), saLen) != 0 || listen(fd, kListenBacklog) != 0) {
    close(fd);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  ListenPort = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
  StopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (StopFd < 0) {
    close(fd);
    return false;
  }
  ListenFd = fd;
  Stopping = false;
  for (int32_t i = 0; i < Limit.MaxClients; ++i) Slots.push_back(std::make_unique<TSlot>());
  for (auto& slot : Slots) {
    TSlot* s = slot.get();
    s->Thread = std::thread([this, s] { SlotLoop(s); });
  }
  Acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void TNetServerSocket::Close() {
  if (ListenFd < 0) return;
  {
    // A serving thread waits in recv or send on its connection: shutting the
    // connection down ends that wait at once.
    std::lock_guard<std::mutex> guard(SlotLock);
    Stopping = true;
    for (auto& slot : Slots)
      if (slot->Fd >= 0) shutdown(slot->Fd, SHUT_RDWR);
  }
  const uint64_t one = 1;
  if (write(StopFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
    // An eventfd write fails only on overflow; the flag and the wake-ups
    // below still end the threads.
  }
  for (auto& slot : Slots) slot->Wake.notify_all();
  SlotFreed.notify_all();
  if (Acceptor.joinable()) Acceptor.join();
  for (auto& slot : Slots) {
    if (slot->Thread.joinable()) slot->Thread.join();
    if (slot->Fd >= 0) close(slot->Fd);
    slot->Fd = -1;
  }
  Slots.clear();
  Active.store(0, std::memory_order_release);
  close(ListenFd);
  close(StopFd);
  ListenFd = -1;
  StopFd = -1;
  ListenPort = 0;
}

void TNetServerSocket::AcceptLoop() {
  bool pauseReported = false;
  for (;;) {
    pollfd p[2] = {{ListenFd, POLLIN, 0}, {StopFd, POLLIN, 0}};
    const int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[1].revents) return;
    for (int32_t k = 0; k < kMaxAcceptsPerWake; ++k) {
      sockaddr_storage sa{};
      socklen_t len = sizeof sa;
      const int fd = accept4(ListenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) break;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO || err == EPERM) continue;
        // No descriptor for the connection (or another failure that would
        // repeat at once): the waiting connections stay in the queue while
        // accepting pauses; the connections being served go on.
        PauseCount.fetch_add(1, std::memory_order_acq_rel);
        if (!pauseReported && OutOfDescriptors(err)) {
          std::fprintf(stderr, "NET: no file descriptors for new connections, accepting paused\n");
          pauseReported = true;
        }
        pollfd stop{StopFd, POLLIN, 0};
        if (poll(&stop, 1, Limit.AcceptPauseMs) > 0) return;
        break;
      }
      pauseReported = false;
      AcceptedCount.fetch_add(1, std::memory_order_acq_rel);
      if (!Allow.Allows(reinterpret_cast<const sockaddr*>(&sa))) {
        // Not on the list: closed before a byte is read (and counted before
        // it is closed, so that the peer never sees the close first).
        RefusedCount.fetch_add(1, std::memory_order_acq_rel);
        const uint16_t count = GetWord(kNetRefusedCountWord);
        if (count < kRefusedCountMax) SetWord(kNetRefusedCountWord, static_cast<uint16_t>(count + 1));
        SetWordBits(kNetFlagsWord, kNetRefusedBit);
        close(fd);
        continue;
      }
      if (!Dispatch(fd, PeerText(sa))) {
        // Every serving thread has a connection: this one is closed at once.
        OverLimitCount.fetch_add(1, std::memory_order_acq_rel);
        close(fd);
      }
    }
  }
}

bool TNetServerSocket::Dispatch(int fd, const std::string& peer) {
  std::unique_lock<std::mutex> guard(SlotLock);
  // Connections handed out a moment ago may be over already (clients that
  // sent a burst and vanished, whose threads are still at it): when no place
  // is free, such young places get that moment to end, so that a burst of
  // short connections does not turn the next one away. Places held longer
  // (silent or steady clients) are not waited for: the connection past
  // MaxClients is closed at once.
  const auto young = std::chrono::milliseconds(kYoungPlaceMs);
  auto worthWaiting = [&] {
    const auto now = std::chrono::steady_clock::now();
    bool anyYoung = false;
    for (auto& slot : Slots) {
      if (slot->Fd < 0) return false;
      anyYoung = anyYoung || now - slot->Since < young;
    }
    return anyYoung;
  };
  SlotFreed.wait_for(guard, young, [&] { return Stopping || !worthWaiting(); });
  if (Stopping) return false;
  for (auto& slot : Slots) {
    if (slot->Fd >= 0) continue;
    // The serving thread blocks in recv and send (a wake-up with no poll in
    // between, and no high-resolution timer armed per exchange): the idle
    // time is the receive time-out, the send time-out bounds a reply.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const timeval idle{Limit.IdleTimeMs / 1000, (Limit.IdleTimeMs % 1000) * 1000};
    const timeval sendLimit{Limit.SendTimeoutMs / 1000, (Limit.SendTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    slot->Fd = fd;
    slot->Since = std::chrono::steady_clock::now();
    slot->Peer = peer;
    Active.fetch_add(1, std::memory_order_acq_rel);
    slot->Wake.notify_one();
    return true;
  }
  return false;
}

void TNetServerSocket::SlotLoop(TSlot* slot) {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(SlotLock);
      slot->Wake.wait(guard, [&] { return Stopping || slot->Fd >= 0; });
      if (Stopping) return;
    }
    ServeConnection(slot);
    {
      std::lock_guard<std::mutex> guard(SlotLock);
      if (slot->Fd >= 0) close(slot->Fd);
      slot->Fd = -1;
      Active.fetch_sub(1, std::memory_order_acq_rel);
    }
    SlotFreed.notify_all();
  }
}

void TNetServerSocket::ReportGarbage(const std::string& peer) {
  std::lock_guard<std::mutex> guard(ReportLock);
  if (GarbageReported.count(peer) || GarbageReported.size() >= kMaxReportedPeers) return;
  GarbageReported.insert(peer);
  std::fprintf(stderr, "NET: connection from %s sent no frames, closed\n", peer.c_str());
}

namespace {

// The slot's replies are gathered here while the server object is held.
struct TOut {
  uint8_t* Buf;
  int32_t* Len;
  int32_t Capacity;
};

bool Gather(void* connection, const uint8_t* data, int32_t len) {
  auto* out = static_cast<TOut*>(connection);
  if (len <= 0 || *out->Len + len > out->Capacity) return false;
  std::memcpy(out->Buf + *out->Len, data, static_cast<size_t>(len));
  *out->Len += len;
  return true;
}

// Sends all of data on the blocking connection (its send time-out bounds
// each wait); false when it broke, did not take the bytes in time, or was
// shut down.
bool SendAll(int fd, const uint8_t* data, int32_t len) {
  int32_t sent = 0;
  for (int32_t guard = 0; guard < 100000 && sent < len; ++guard) {
    const ssize_t n = send(fd, data + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
  return sent == len;
}

}  // namespace

void TNetServerSocket::ServeConnection(TSlot* slot) {
  int fd;
  std::string peer;
  {
    std::lock_guard<std::mutex> guard(SlotLock);
    fd = slot->Fd;
    peer = slot->Peer;
    if (Stopping) return;
  }
  TFrameAssembler assembler(Server->OwnStation, Server->PeerStation);
  uint8_t chunk[TFrameAssembler::kCapacity];
  int64_t sinceFrame = 0;  // bytes received since the last whole frame
  TOut out{slot->Out, &slot->OutLen, static_cast<int32_t>(sizeof slot->Out)};
  for (;;) {
    if (assembler.Room() == 0) assembler.Clear();
    // Waits for bytes at most the idle time (the receive time-out).
    const ssize_t n = recv(fd, chunk, assembler.Room(), 0);
    if (n == 0) return;  // closed by the peer, or shut down by Close
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) IdleCount.fetch_add(1, std::memory_order_acq_rel);
      return;  // silent for the idle time, reset or broken
    }
    assembler.Append(chunk, static_cast<size_t>(n));
    sinceFrame += n;
    const uint8_t* frame = nullptr;
    size_t len = 0;
    while (assembler.NextFrame(&frame, &len)) {
      // The server object in turn: first come, first served.
      {
        std::unique_lock<std::mutex> turn(TurnLock);
        const uint64_t ticket = NextTicket++;
        TurnChanged.wait(turn, [&] { return NowServing == ticket; });
      }
      slot->OutLen = 0;
      if (!Server->Busy) Server->ServeConnectionFrame(frame, static_cast<int32_t>(len), &out, Gather);
      ServedCount.fetch_add(1, std::memory_order_acq_rel);
      {
        std::lock_guard<std::mutex> turn(TurnLock);
        ++NowServing;
      }
      TurnChanged.notify_all();
      assembler.Consume();
      if (slot->OutLen > 0 && !SendAll(fd, slot->Out, slot->OutLen)) return;
      sinceFrame = static_cast<int64_t>(assembler.Buffered());
    }
    if (sinceFrame > Limit.GarbageLimit) {
      GarbageCount.fetch_add(1, std::memory_order_acq_rel);
      ReportGarbage(peer);
      return;
    }
  }
}

TNetServerLimits ReadServerLimits(const std::string& iniPath) {
  TNetServerLimits limits;
  if (iniPath.empty()) return limits;
  const int32_t maxClients = IniReadInteger(iniPath, "NET", "MaxClients", limits.MaxClients);
  const int32_t idleSeconds = IniReadInteger(iniPath, "NET", "IdleTime", limits.IdleTimeMs / 1000);
  if (maxClients >= 1) limits.MaxClients = std::min(maxClients, kMaxClientsLimit);
  if (idleSeconds >= 1 && idleSeconds <= 24 * 3600) limits.IdleTimeMs = idleSeconds * 1000;
  return limits;
}
