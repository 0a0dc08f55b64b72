#include "links/netlinks.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/messages.h"
#include "foundation/wordmem.h"
#include "links/requestwrite.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll() takes a negative time-out as "wait for ever".
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// poll() on one descriptor for events, bounded by timeoutMs (EINTR resumes
// with the time left). Returns the revents, 0 on time-out, -1 on error.
int PollFor(int fd, short events, int timeoutMs) {
  // Fixed once before the loop, so that repeated signals cannot stretch the wait.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (int guard = 0; guard < 1000; ++guard) {
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, MsLeft(deadline));
    if (n > 0) return p.revents;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
  return -1;
}

// Sleeps ms in short steps, returning early when stop() turns true.
template <typename F>
void SleepUnless(int ms, F stop) {
  // stop() is asked before each step, so an ending thread is noticed within about 10 ms. Times
  // round up to whole steps: 25 ms sleeps three steps, 30 ms.
  constexpr int kStepMs = 10;
  for (int t = 0; t < ms && !stop(); t += kStepMs) std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
}

// One failed exchange counted in word 2057 only (a reply time-out).
void CountTimeout() {
  uint16_t n = GetWord(kFailCountWord);
  if (n < kMaxFailCount) SetWord(kFailCountWord, static_cast<uint16_t>(n + 1));
}

}  // namespace

std::atomic<bool> TKovClientThread::ReverseRunning{false};

// ------------------------------------------------------------ TKovSocketThread

TKovSocketThread::TKovSocketThread(uint8_t own, uint8_t peer, bool reverse) : Reverse(reverse) {
  OwnStation = own;
  PeerStation = peer;
}

TKovSocketThread::~TKovSocketThread() {
  if (Dialup) Dialup->HangUp();
  // The order matters: kNetStateBits includes the fault bit, so clearing afterwards would wipe it.
  // A freed normal link thus leaves only 0x0400 of the state bits set, a reverse link none.
  ClearWordBits(kNetFlagsWord, kNetStateBits);
  if (!Reverse) SetWordBits(kNetFlagsWord, kNetFaultBit);
}

void TKovSocketThread::ReportNetFailure() {
  SetWordBits(kNetFlagsWord, kNetFaultBit);
  ShowWarning(kNetClientFailText);
}

bool TKovSocketThread::SendPendingWrite() {
  // The operator's write first, else the link's own (file service window);
  // the slot goes back to the main thread as soon as the data are copied.
  uint16_t address = 0, count = 0;
  // The data go in at offset 6, behind the space for the header that MakeHeader fills in once
  // address and count are known.
  if (!TakePendingWrite(address, count, Payload + 6)) return false;
  // An odd byte count still occupies a whole last word: 5 bytes at address 100 take (5 + 1) / 2 =
  // 3 words, 100 to 102. The sum is made in 64 bits so that it cannot wrap.
  if (count > kMaxWriteBytes || int64_t(address) + (count + 1) / 2 > int64_t(MaxWord) + 1) return false;
  MakeHeader(static_cast<uint8_t>(count + 3), static_cast<uint8_t>(count), address);
  PayloadLen = count + 6;
  WrapFrame();
  SendFrame();
  return true;
}

void TKovSocketThread::StoreServedWrite(uint16_t address, const uint8_t* data, int32_t count) {
  RequestWrite(data, address, count, true);
}

bool TKovSocketThread::ServeRequest() {
  if (!ReadFrame()) return false;
  // The address travels high byte first, unlike the data words: 0x07 0xFC is word 2044.
  uint16_t address = static_cast<uint16_t>(Reply[1] << 8 | Reply[2]);
  int32_t count = Reply[3];
  // The range test counts an odd byte count's last half word, so that no
  // byte past the word memory is ever read.
  if (count > kMaxWriteBytes || int64_t(address) + (count + 1) / 2 > int64_t(MaxWord) + 1) return false;
  // Reply[0] is the length byte L, and ReplyLen is L + 1. A read carries just address and count,
  // so L = 3; a write of 4 bytes has L = 7 and ReplyLen 8, with its data from Reply[4].
  if (Reply[0] == 3) {
    if (ReplyLen != 4) return false;
    MakeHeader(static_cast<uint8_t>(count + 3), static_cast<uint8_t>(count), address);
    // A reply has bit 7 set in its second station byte, a request has it clear (E2 E1 against E1
    // 62 on the wire), so the byte from MakeHeader is replaced.
    Payload[1] = OwnStation | 0x80;
    for (int32_t i = 0; i < count; ++i) {
      uint16_t w = GetWord(address + i / 2);
      // Low byte first: 0x1234 goes out as 34 12. An odd count ends with the low byte of its last
      // word.
      Payload[6 + i] = static_cast<uint8_t>(i % 2 ? w >> 8 : w & 0xFF);
    }
    PayloadLen = count + 6;
    WrapFrame();
    SendFrame();
    return true;
  }
  // Store before SendAck: sending clears the start of Reply, where the data still lie.
  if (ReplyLen > 3 && count + 4 == ReplyLen) StoreServedWrite(address, Reply + 4, count);
  SendAck();
  return true;
}

void TKovSocketThread::SendAck() {
  // For the reverse client (own 0xE2, peer 0x61) this gives E1 E2 01 06. The peer constants 0x61
  // and 0x62 lack bit 7, which is added here.
  Payload[0] = PeerStation | 0x80;
  Payload[1] = OwnStation | 0x80;
  Payload[2] = 1;
  Payload[3] = kAck;
  PayloadLen = 4;
  WrapFrame();
  SendFrame();
}

// ------------------------------------------------------------ TKovClientThread

TKovClientThread::TKovClientThread(std::string host, uint16_t port, std::string dialup)
    : TKovClientThread(std::move(host), port, std::move(dialup), kNetClientStation, kNetServerStation, false) {}

TKovClientThread::TKovClientThread(std::string host, uint16_t port, std::string dialup, uint8_t own, uint8_t peer,
                                   bool reverse)
    : TKovSocketThread(own, peer, reverse), Host(std::move(host)), Port(port), DialName(std::move(dialup)) {
  if (!DialName.empty()) Dialup = std::make_unique<TDialupConnection>(DialName);
  // Set at construction, so the pages show "connecting" before the thread has run; Connect clears
  // it when the attempt is over.
  SetWordBits(kNetFlagsWord, kNetConnectingBit);
}

TKovClientThread::~TKovClientThread() {
  // Stop comes first because Execute uses the same Socket with no lock around it.
  Stop();
  CloseSocket();
}

// After a failed dial this stays false, so Execute skips its loop and ends; only the TCP
// connection is retried, not the dial.
bool TKovClientThread::LinkUsable() const { return !Dialup || DialConnected; }

bool TKovClientThread::DialIfConfigured() {
  if (!Dialup) return true;
  DialConnected = Dialup->Dial([this] { return Terminated(); });
  if (!DialConnected) {
    SetWordBits(kNetFlagsWord, kNetDialFailedBit);
    if (!Terminated()) ShowWarning(kNetClientFailText);
  }
  return DialConnected;
}

bool TKovClientThread::OpenSocket() {
  CloseSocket();
  SocketFailed = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  std::string service = std::to_string(Port);
  if (Host.empty() || Port == 0 || getaddrinfo(Host.c_str(), service.c_str(), &hints, &list) != 0) return false;
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0 && !Terminated(); a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      int ev = PollFor(fd, POLLOUT, kConnectTimeoutMs);
      int err = 0;
      socklen_t len = sizeof err;
      ok = ev > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return false;
  // Frames are small and answered one by one: send each at once.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // From here the socket blocks, bounded by its time-outs: WaitReply is one
  // recv that waits for the reply (no poll, no high-resolution timer per
  // exchange); the reads of a frame's later pieces ask without waiting and
  // then poll.
  const timeval replyLimit{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
  const timeval sendLimit{kStreamTimeoutMs / 1000, (kStreamTimeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &replyLimit, sizeof replyLimit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Socket = fd;
  RxLen = 0;
  RxAhead = 0;
  return true;
}

void TKovClientThread::CloseSocket() {
  if (Socket >= 0) close(Socket);
  Socket = -1;
}

bool TKovClientThread::Connect() {
  bool connected = false;
  if (DialIfConfigured()) {
    connected = OpenSocket();
    if (!connected && !Terminated()) {
      ReportNetFailure();
      OutageReported = true;
    }
  }
  ClearWordBits(kNetFlagsWord, kNetConnectingBit);
  SetWordBits(kNetFlagsWord, kNetAttemptDoneBit);
  return connected;
}

void TKovClientThread::Reopen() {
  // Counts every attempt, also one whose open then fails.
  ++Reconnects;
  if (OpenSocket()) {
    // The fault bit is cleared only if this outage was reported; a quick reopen after a reply
    // time-out never set it.
    if (OutageReported) ClearWordBits(kNetFlagsWord, kNetFaultBit);
    OutageReported = false;
    return;
  }
  CountFailure();
  if (!OutageReported && !Terminated()) {
    ReportNetFailure();
    OutageReported = true;
  }
}

bool TKovClientThread::ReadFrame() {
  FrameDeadline = Clock::now() + std::chrono::milliseconds(ExchangeLimitMs);
  return TKovSocketThread::ReadFrame();
}

bool TKovClientThread::ReadMore() {
  if (Socket < 0 || Terminated()) return false;
  int32_t room = kRxBufSize - RxLen;
  if (room <= 0) return false;
  const int wait = std::min(kStreamTimeoutMs, MsLeft(FrameDeadline));
  if (wait <= 0) return false;
  // Try first (the rest of a reply whose start WaitReply took is usually
  // there already), then wait for it.
  bool waited = false;
  for (int guard = 0; guard < 100; ++guard) {
    ssize_t n = recv(Socket, RxBuf + RxLen, static_cast<size_t>(room), MSG_DONTWAIT);
    if (n > 0) {
      RxLen += static_cast<int32_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waited || PollFor(Socket, POLLIN, wait) <= 0) return false;
      waited = true;
      continue;
    }
    SocketFailed = true;  // closed by the peer, or broken
    return false;
  }
  return false;
}

void TKovClientThread::SendFrame() {
  SetWordBits(kNetFlagsWord, kNetSentBit);
  std::memset(Reply, 0, 20);
  if (Socket < 0) {
    SocketFailed = true;
    return;
  }
  int32_t sent = 0;
  for (int guard = 0; guard < 1000 && sent < FrameLen; ++guard) {
    ssize_t n = send(Socket, SendBuf + sent, static_cast<size_t>(FrameLen - sent), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // broken, or no room within the send time-out
  }
  if (sent < FrameLen) SocketFailed = true;
}

bool TKovClientThread::WaitReply() {
  // The first bytes of the reply are read here, within the receive
  // time-out (kReplyTimeoutMs), and handed to the frame reader.
  RxAhead = 0;
  for (int guard = 0; guard < 100 && Socket >= 0; ++guard) {
    const ssize_t n = recv(Socket, RxBuf, static_cast<size_t>(kRxBufSize), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) RxAhead = static_cast<int32_t>(n);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) SocketFailed = true;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Data, or the end of the connection, which the frame read then meets.
    SetWordBits(kNetFlagsWord, kNetReceivedBit);
    return true;
  }
  CountTimeout();
  Reopen();
  return false;
}

bool TKovClientThread::ConnectedOrRetried() {
  if (SocketConnected()) return true;
  // Lost or never made: try again after a pause (the first try of an outage
  // has been reported).
  SleepUnless(OutageReported ? kReconnectPauseMs : kIdleSleepMs, [this] { return Terminated(); });
  if (!Terminated()) Reopen();
  // False even when Reopen succeeded, so that the next cycle tests Terminated and LinkUsable
  // before using the socket.
  return false;
}

void TKovClientThread::CloseIfFailed() {
  if (!SocketFailed) return;
  CloseSocket();
  SocketFailed = false;
  if (!OutageReported && !Terminated()) {
    ReportNetFailure();
    OutageReported = true;
  }
}

void TKovClientThread::Execute() {
  Connect();
  while (!Terminated() && LinkUsable()) {
    if (!ConnectedOrRetried()) continue;
    // FileService also runs when word 8388 has already gone to 0 but FileCtlPrev still holds one
    // of the three low bits.
    if ((GetWord(8388) | FileCtlPrev) & 0x7) FileService();
    if (SendPendingWrite()) {
      // At most one request is outstanding, and a write takes the place of that cycle's poll.
      // After a failed send WaitReply is skipped: it would count a reply time-out and reopen,
      // which is left to CloseIfFailed and the next cycle.
      if (!SocketFailed && WaitReply()) CheckWriteAck();
    } else if (!StartPollRead()) {
      SleepUnless(kIdleSleepMs, [] { return false; });
    } else if (!SocketFailed && WaitReply()) {
      CheckPollReply();
    }
    CloseIfFailed();
  }
  CloseSocket();
}

// ----------------------------------------------------------- TKovRClientThread

TKovRClientThread::TKovRClientThread(std::string host, uint16_t port, std::string dialup)
    : TKovClientThread(std::move(host), port, std::move(dialup), kNetClientStation, kNetRClientPeer, true) {
  // Set here and not in Execute, so that the flag is already true between creation and the
  // thread's first step.
  ReverseRunning.store(true, std::memory_order_release);
}

TKovRClientThread::~TKovRClientThread() {
  // Needed here although the base destructor stops the thread too: by then this class's part is
  // gone and virtual calls such as StoreServedWrite would reach the base version.
  Stop();
  ReverseRunning.store(false, std::memory_order_release);  // also when it never ran
}

void TKovRClientThread::StoreServedWrite(uint16_t address, const uint8_t* data, int32_t count) {
  // Into this side's WordMem and, where this side has a PLC link of its own
  // (a serial link beside the reverse client), on to its PLC: else the next
  // poll would take the remote side's value back.
  RequestWriteOffMainThread(data, address, count, true);
}

void TKovRClientThread::Execute() {
  Connect();
  while (!Terminated() && LinkUsable()) {
    if (!ConnectedOrRetried()) continue;
    // A second without a request: the acknowledgement tells the reverse
    // server to poll.
    int ev = PollFor(Socket, POLLIN, kReverseSilenceMs);
    if (ev > 0) SetWordBits(kNetFlagsWord, kNetReceivedBit);
    // Unframed bytes and a refused read are also met with an acknowledgement, so the poller gets
    // its cue without waiting for a silent second.
    if (ev <= 0 || !ServeRequest()) {
      if (!SocketFailed) SendAck();
    }
    CloseIfFailed();
    // Limits the link to about 20 cycles a second (1000 / 50).
    SleepUnless(kReverseCycleSleepMs, [this] { return Terminated(); });
  }
  CloseSocket();
  ReverseRunning.store(false, std::memory_order_release);
}

// ------------------------------------------------------------ TKovServerThread

TKovServerThread::TKovServerThread() : TKovServerThread(kNetServerStation, kNetServerPeer, false) {}

TKovServerThread::TKovServerThread(uint8_t own, uint8_t peer, bool reverse) : TKovSocketThread(own, peer, reverse) {}

TKovServerThread::~TKovServerThread() { Stop(); }

void TKovServerThread::ServeConnectionFrame(const uint8_t* frame, int32_t len, void* connection, TSendFn send) {
  Busy = true;
  // Not copied here: the caller's buffer must stay valid until this call returns, and the pointer
  // is dropped at the end.
  Staged = frame;
  StagedLen = len;
  Connection = connection;
  Send = send;
  RxLen = 0;
  RxAhead = 0;
  ServeClientData();
  Staged = nullptr;
  StagedLen = 0;
  Busy = false;
}

void TKovServerThread::StoreServedWrite(uint16_t address, const uint8_t* data, int32_t count) {
  if (!RequestWriteOffMainThread(data, address, count, true)) return;
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { RegistersChanged = true; }, Qt::QueuedConnection);
}

void TKovServerThread::ServeClientData() {
  SetWordBits(kNetFlagsWord, kNetReceivedBit);
  ServeRequest();
}

bool TKovServerThread::ReadMore() {
  int32_t room = kRxBufSize - RxLen;
  // Never waits. Once the staged bytes are used up it reports no more, so an incomplete frame
  // fails at once instead of blocking the main thread.
  if (!Staged || StagedLen <= 0 || room <= 0) return false;
  // With 150 bytes staged and room for 100, 100 go now and 50 on the next call.
  int32_t n = StagedLen < room ? StagedLen : room;
  std::memcpy(RxBuf + RxLen, Staged, static_cast<size_t>(n));
  RxLen += n;
  Staged += n;
  StagedLen -= n;
  return true;
}

void TKovServerThread::SendFrame() {
  SetWordBits(kNetFlagsWord, kNetSentBit);
  std::memset(Reply, 0, 20);
  if (Send && Connection) Send(Connection, SendBuf, FrameLen);
}

// ----------------------------------------------------------- TKovRServerThread

TKovRServerThread::TKovRServerThread() : TKovServerThread(kNetServerStation, kNetClientStation, true) {}

TKovRServerThread::~TKovRServerThread() { Stop(); }

void TKovRServerThread::ServeClientData() {
  SetWordBits(kNetFlagsWord, kNetReceivedBit);
  bool good = false;
  if (ReadFrame()) {
    if (IsWriteAck(*this)) {
      // A read reply counts only if it matches PollAddr and PollLen of the outstanding request, so
      // it is stored before the next request is started below.
      good = true;
    } else if (IsReadReply(*this, PollAddr, PollLen)) {
      good = StorePolledWords(PollAddr, Reply + 4, Reply[3]);
    }
  }
  if (!good) {
    CountFailure();
    return;
  }
  CountSuccess();
  // StartPollRead also runs when a pending write was discarded as out of range, so the exchange
  // does not stall on it.
  if (!SendPendingWrite()) StartPollRead();
}
