// The network links: two copies of the program share word memories over TCP,
// with the frames of the serial link carried unchanged in the byte stream.
//
//   class               TCP role          protocol role  own   peer  on the wire
//   TKovClientThread    client            polls          0xE2  0xE1  requests E1 62, replies E2 E1
//   TKovServerThread    listening server  answers        0xE1  0x62
//   TKovRServerThread   listening server  polls          0xE1  0xE2  requests E2 61, replies E1 E2
//   TKovRClientThread   client            answers        0xE2  0x61
//
// Word 2044, link state bits (set by these classes; pages show them):
//   0x0100 client connecting          0x0800 frame sent
//   0x0200 connection attempt ended   0x1000 data arrived
//   0x0400 connection failed or lost  0x2000 dial-up failed
//   0x4000 a connection from an address outside NET AllowFrom was refused
// Word 2058 counts the refused connections (0..65535, stays at 65535).
//
// The clients run in their own thread over a POSIX socket (connect bounded
// by kConnectTimeoutMs, every read bounded by poll()). The two server classes
// serve the frames that the listening socket's serving threads hand them,
// one frame at a time (links/netserver.h); the reverse server is a link
// thread object that is never started.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "links/kovwaythread.h"
#include "links/netdialup.h"

constexpr int32_t kNetFlagsWord = 2044;
constexpr uint16_t kNetConnectingBit = 0x0100;
constexpr uint16_t kNetAttemptDoneBit = 0x0200;
constexpr uint16_t kNetFaultBit = 0x0400;
constexpr uint16_t kNetSentBit = 0x0800;
constexpr uint16_t kNetReceivedBit = 0x1000;
constexpr uint16_t kNetDialFailedBit = 0x2000;
constexpr uint16_t kNetRefusedBit = 0x4000;
constexpr uint16_t kNetStateBits = 0xFF00;  // bits 8-15, cleared when a socket thread is freed
constexpr int32_t kNetRefusedCountWord = 2058;

constexpr uint8_t kNetServerStation = 0xE1;
constexpr uint8_t kNetClientStation = 0xE2;
constexpr uint8_t kNetServerPeer = 0x62;   // the normal server's peer byte
constexpr uint8_t kNetRClientPeer = 0x61;  // the reverse client's peer byte

constexpr int32_t kConnectTimeoutMs = 5000;  // TCP connect
constexpr int32_t kStreamTimeoutMs = 5000;   // one read of the client's stream
constexpr int32_t kReplyTimeoutMs = 1000;    // WaitReply
constexpr int32_t kReverseSilenceMs = 1000;  // reverse client: silence before its acknowledgement
constexpr int32_t kReverseCycleSleepMs = 50;
constexpr int32_t kReconnectPauseMs = 1000;  // between attempts after the connection was lost
constexpr int32_t kExchangeLimitMs = 2 * kStreamTimeoutMs;  // one frame read of a client, at most

constexpr const char* kNetClientFailText = "Verkkoyhteys etäohjelmaan ei toimi";

// The root of the framed links over TCP: the pending write, the request
// service of the answering side, dial-up ownership and the word 2044 bits.
class TKovSocketThread : public TKovwayThread {
 public:
  ~TKovSocketThread() override;

  // Takes WritePending (or the link's own pending write: file service
  // window) and sends it as a write request: at most 246 bytes inside the
  // word memory, else it is discarded. RequestTaken is set either way.
  // Returns whether a frame went out.
  virtual bool SendPendingWrite();

  // Answering side: reads one request frame and answers it from WordMem.
  // A read (L = 3) of count <= 246 bytes inside the word memory gets the data;
  // a write is stored through RequestWrite (storeLocally) and acknowledged,
  // also when its count disagrees with its length. False when nothing
  // framed, or a read was refused (no answer then).
  bool ServeRequest();

  // The answering side's acknowledgement frame (A1 = peer OR 0x80,
  // A2 = own OR 0x80, L = 1, 0x06), framed into SendBuf and sent.
  void SendAck();

  // True for the reverse arrangement (the server polls).
  bool Reversed() const { return Reverse; }

  // Socket used for sending (-1 when none); the dial-up made by this link.
  int Socket = -1;
  bool DialConnected = false;
  std::unique_ptr<TDialupConnection> Dialup;

 protected:
  TKovSocketThread(uint8_t own, uint8_t peer, bool reverse);

  // A connection that failed or was lost: bit 10 of word 2044 and the
  // warning box (the message service brings it to the main thread).
  void ReportNetFailure();

  // Where a served write goes: to RequestWrite, so that it lands in this
  // side's WordMem and also reaches this side's own PLC link (the normal
  // server on the main thread; the reverse client on its own thread, without
  // the main thread's busy cursor).
  virtual void StoreServedWrite(uint16_t address, const uint8_t* data, int32_t count);

  bool Reverse;
};

// TCP client that polls the remote program (NET/Reverse = 0). Created at
// start; Execute connects (dialling first when configured) and polls
// "NET.UPD" as fast as the replies come.
class TKovClientThread : public TKovSocketThread {
 public:
  // host and port: NET IPServer and IPPort; dialup: DialupName ("" = none).
  TKovClientThread(std::string host, uint16_t port, std::string dialup);
  ~TKovClientThread() override;

  // One receive from the stream: waits up to kStreamTimeoutMs for bytes,
  // never past the end of the frame read's time (ExchangeLimitMs), and
  // brings nothing once the thread is told to end, so that a peer that
  // dribbles bytes without ever completing a frame cannot hold the link or
  // the shutdown.
  bool ReadMore() override;
  void SendFrame() override;
  // Reads one frame within ExchangeLimitMs.
  bool ReadFrame() override;
  int32_t ExchangeLimitMs = kExchangeLimitMs;

  // Dial-up when configured, then the TCP connection. Bits 8/9 of word 2044
  // record the attempt, bit 10 and the warning a failure. Returns whether
  // the socket is connected.
  bool Connect();
  // Waits at most kReplyTimeoutMs for data. Data: bit 12, true. None: a
  // failure in word 2057 only (not the fault bit), and the connection is
  // closed and opened again.
  bool WaitReply();

  bool SocketConnected() const { return Socket >= 0; }
  // Reconnections made after a reply time-out or a lost connection.
  std::atomic<int32_t> Reconnects{0};

  // Flag of the reversed client run by the operator's command.
  static std::atomic<bool> ReverseRunning;

 protected:
  TKovClientThread(std::string host, uint16_t port, std::string dialup, uint8_t own, uint8_t peer, bool reverse);
  void Execute() override;

  // Dial-up step of Connect; true when no dial-up is configured or it is up.
  bool DialIfConfigured();
  // Opens the TCP connection (bounded); false on any failure.
  bool OpenSocket();
  void CloseSocket();
  // After a time-out or a lost connection: closes and opens again. A failed
  // open is reported once until a connection succeeds again.
  void Reopen();
  // The loop may go on: not terminated and (no dial-up, or dial-up up).
  bool LinkUsable() const;
  // Start of a cycle of Execute: with no connection (lost or never made)
  // waits a pause and tries again, and returns false (the cycle ends there).
  bool ConnectedOrRetried();
  // End of a cycle: a connection that broke in it is closed, and the outage
  // reported once, so that the next cycle connects again.
  void CloseIfFailed();

  std::string Host;
  uint16_t Port;
  std::string DialName;
  bool SocketFailed = false;  // an I/O error in the current cycle
  bool OutageReported = false;
  std::chrono::steady_clock::time_point FrameDeadline{};
};

// TCP client that answers a remote poller (NET/Reverse = 1), created by the
// operator's command. Sends an acknowledgement whenever a second passes
// without requests, which is the reverse server's cue to poll.
class TKovRClientThread : public TKovClientThread {
 public:
  TKovRClientThread(std::string host, uint16_t port, std::string dialup);
  ~TKovRClientThread() override;

 protected:
  void Execute() override;
  void StoreServedWrite(uint16_t address, const uint8_t* data, int32_t count) override;
};

// The listening side's server object (NET/Reverse = 0): answers reads and
// writes of this side's WordMem. Runs on the listening socket's serving
// threads, one at a time; Execute returns at once.
class TKovServerThread : public TKovSocketThread {
 public:
  TKovServerThread();
  ~TKovServerThread() override;

  // A whole frame of a connection (one serving thread at a time): frame
  // holds its bytes as they arrived; replies go to the connection through
  // send. Sets Busy for its duration.
  using TSendFn = bool (*)(void* connection, const uint8_t* data, int32_t len);
  void ServeConnectionFrame(const uint8_t* frame, int32_t len, void* connection, TSendFn send);

  // Handles the frame staged by ServeConnectionFrame.
  virtual void ServeClientData();

  bool ReadMore() override;
  void SendFrame() override;

  bool Busy = false;

 protected:
  TKovServerThread(uint8_t own, uint8_t peer, bool reverse);
  void Execute() override {}
  // Off the main thread: RequestWriteOffMainThread, and the registers
  // marked changed through the main thread's event loop.
  void StoreServedWrite(uint16_t address, const uint8_t* data, int32_t count) override;

  const uint8_t* Staged = nullptr;  // the arrived frame, consumed by ReadMore
  int32_t StagedLen = 0;
  void* Connection = nullptr;
  TSendFn Send = nullptr;
};

// The reverse server (NET/Reverse = 1): polls the remote client through the
// listening socket. A good acknowledgement or read reply is followed at once
// by the next request (a pending write first); a bad frame is counted and
// nothing is sent, so the client's next acknowledgement starts again.
class TKovRServerThread : public TKovServerThread {
 public:
  TKovRServerThread();
  ~TKovRServerThread() override;
  void ServeClientData() override;
};
