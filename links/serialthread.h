// Serial link threads: TSerialThread drives the serial port for every serial
// link class (RS-485 direction with RTS, echo read-back); TComThread is the
// point-to-point link with the block transfer engine.
#pragma once

#include <chrono>
#include <string>

#include "links/kovwaythread.h"
#include "links/serialport.h"

// Port time-outs in milliseconds.
constexpr int32_t kSerialReplyTimeoutMs = 500;   // one read: no byte within this, and it brings nothing
constexpr int32_t kSerialEchoTimeoutMs = 2;      // echo read-back of a sent frame
constexpr int32_t kSerialWriteTimeoutMs = 1000;  // bound on one frame write

// Serial program memory bases of a program write.
constexpr uint16_t kProgramBasePlc1 = 0x8800;
constexpr uint16_t kProgramBasePlc2 = 0xC800;

class TSerialThread : public TKovwayThread {
 public:
  ~TSerialThread() override;

  bool PortOpen() const { return Port.IsOpen(); }

  // One read into RxBuf at RxLen: it waits up to kSerialReplyTimeoutMs for
  // bytes and returns what has come. A reply may come in several such reads
  // (a UART's receive FIFO, a USB adapter's latency timer hand it over in
  // pieces, with gaps of 10 ms and more); the frame reader asks again while
  // its frame is incomplete, and each read has the whole time-out again.
  // Brings nothing once the exchange has run past its bound. Word 2046 :=
  // the modem status lines.
  bool ReadMore() override;
  // RTS up, write, drain, read back and discard the echo, RTS down.
  void SendFrame() override;

  // Link thread: takes the next write step (a block-write step, the pending
  // write of the main thread, the file service's window or a block-write
  // mailbox step) and sends it. False when there is nothing to send.
  bool TakeWriteRequest();

 protected:
  // Opens Vakiot.ComPort with the COMM line settings (main thread); shows
  // "Com-portti ei toimi" when that fails. OwnStation := OwnId OR 0x80,
  // PeerStation := SubId OR 0x80 either way.
  TSerialThread();
  // For tests and tools: opens the named device with the given settings.
  TSerialThread(const std::string& device, const TPortSettings& settings, uint8_t ownId, uint8_t subId);

  // What the last write step was, for the engine after its reply.
  enum class TWriteKind : uint8_t { None, Main, Own, Block };
  TWriteKind LastWrite = TWriteKind::None;

  TSerialPort Port;

  // Starts the time bound of one exchange (SendFrame does it; a link that
  // only listens calls it before its ReadFrame). The reads of one exchange
  // end after kSerialReplyTimeoutMs plus twice the time a full RxBuf takes
  // on the line, so a peer that dribbles bytes without ever completing a
  // frame cannot hold the link.
  void BeginExchange();

 private:
  void OpenPort(const std::string& device, const TPortSettings& settings, bool showMessage);
  int32_t ExchangeLimitMs = kSerialReplyTimeoutMs;
  std::chrono::steady_clock::time_point ExchangeDeadline{};
};

class TComThread : public TSerialThread {
 public:
  TComThread();
  TComThread(const std::string& device, const TPortSettings& settings, uint8_t ownId, uint8_t subId);
  ~TComThread() override;

  // Polls while the port is open and the thread is not terminated.
  void Execute() override;
  void CheckWriteAck() override;
  bool StartPollRead() override;
  void CheckPollReply() override;

};
