#include "links/serialthread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"

namespace {

// Execute calls FileService while one of the low three bits is set in this word or in FileCtlPrev.
constexpr int32_t kFileControlWord = 8388;

}  // namespace

// --- TSerialThread ------------------------------------------------------------

TSerialThread::TSerialThread() {
  // TwoStopBits is not set here and keeps its default of true.
  TPortSettings settings;
  settings.Baudrate = Vakiot.Baudrate;
  settings.Databits = Vakiot.Databits;
  settings.Parity = Vakiot.Parity;
  // Setting the top bit turns id 3 into station 0x83.
  OwnStation = static_cast<uint8_t>(Vakiot.OwnId | 0x80);
  PeerStation = static_cast<uint8_t>(Vakiot.SubId | 0x80);
  // COM3 opens /dev/ttyS2. NUL gives an empty path, which Open refuses, so the port stays closed
  // and the warning is shown.
  OpenPort(SerialDevicePath(Vakiot.ComPort), settings, true);
}

TSerialThread::TSerialThread(const std::string& device, const TPortSettings& settings, uint8_t ownId,
                             uint8_t subId) {
  OwnStation = static_cast<uint8_t>(ownId | 0x80);
  PeerStation = static_cast<uint8_t>(subId | 0x80);
  OpenPort(device, settings, false);
}

// The link thread uses Port, so Stop has to come before Close.
TSerialThread::~TSerialThread() {
  Stop();
  Port.Close();
}

void TSerialThread::OpenPort(const std::string& device, const TPortSettings& settings, bool showMessage) {
  // Start bit, data bits, parity bit and two stop bits per character.
  const int64_t bitsPerChar = 1 + settings.Databits + (settings.Parity == 1 || settings.Parity == 2 ? 1 : 0) + 2;
  const int64_t baud = std::max<int64_t>(settings.Baudrate, 1);
  const int64_t fullBufferMs = (kRxBufSize * bitsPerChar * 1000 + baud - 1) / baud;
  ExchangeLimitMs = static_cast<int32_t>(std::min<int64_t>(kSerialReplyTimeoutMs + 2 * fullBufferMs, 60000));
  if (Port.Open(device, settings)) return;
  std::fprintf(stderr, "Com-portti ei toimi: %s\n", Port.LastError().c_str());
  if (showMessage) ShowWarning("Com-portti ei toimi");
}

// The deadline is a fixed point in time, so all reads of one exchange draw on the same budget
// however many pieces the reply comes in.
void TSerialThread::BeginExchange() {
  ExchangeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ExchangeLimitMs);
}

// Appends to RxBuf and returns true only when bytes were added. A full buffer, a stop request, a
// passed deadline and a silent line all give false.
bool TSerialThread::ReadMore() {
  if (RxLen >= kRxBufSize || Terminated()) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(ExchangeDeadline - std::chrono::steady_clock::now())
          .count();
  if (left <= 0) return false;
  // With 120 ms left of the exchange the read waits 120 ms, not the full 500.
  const int32_t wait = static_cast<int32_t>(std::min<int64_t>(kSerialReplyTimeoutMs, left));
  const auto start = std::chrono::steady_clock::now();
  // A gap of 0 makes Read return as soon as it has taken the bytes already there.
  const int32_t n = Port.Read(RxBuf + RxLen, kRxBufSize - RxLen, wait, 0);
  SetWord(kModemStatusWord, Port.ModemStatus());
  if (n <= 0) {
    // A port that fails at once (an unplugged adapter) would turn the link
    // into a busy loop of failed exchanges: the read's time still passes.
    const auto until = start + std::chrono::milliseconds(wait);
    // A plain time-out skips this loop because its waiting is already done. Sleeping in short
    // steps lets a stop request end the wait early.
    for (int32_t step = 0; Port.LastReadFailed() && step < wait && !Terminated(); step += kIdleSleepMs) {
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
    }
    return false;
  }
  RxLen += n;
  return true;
}

void TSerialThread::SendFrame() {
  std::memset(Reply, 0, 20);
  Port.SetRts(true);
  Port.ClearErrors();
  Port.Write(SendBuf, FrameLen, kSerialWriteTimeoutMs);
  Port.Drain();

  // Read back the echo of an RS-485 line. What comes back is dropped only
  // while it equals the frame just sent: on a line without echo a fast
  // reply may already be arriving, and those bytes are kept for ReadFrame,
  // as are reply bytes that come in the same read right after the echo.
  RxLen = 0;
  RxAhead = 0;
  int32_t got = 0;
  bool echo = true;
  while (got < FrameLen && echo) {
    const int32_t n = Port.Read(RxBuf + got, kRxBufSize - got, kSerialEchoTimeoutMs, 0);
    if (n <= 0) break;
    for (int32_t k = got; k < got + n && k < FrameLen; ++k)
      if (RxBuf[k] != SendBuf[k]) echo = false;
    got += n;
  }
  if (!echo) {
    RxAhead = got;
  } else if (got > FrameLen) {
    RxAhead = got - FrameLen;
    std::memmove(RxBuf, RxBuf + FrameLen, static_cast<size_t>(RxAhead));
  }
  Port.SetRts(false);
  // The reply's time starts once the frame (and its echo) has gone.
  BeginExchange();
}

bool TSerialThread::TakeWriteRequest() {
  // A new pause request discards the pending write.
  const bool pause = PauseRequest.load(std::memory_order_acquire);
  if (pause && !Paused.load(std::memory_order_relaxed) && WritePending.load(std::memory_order_acquire)) {
    WritePending.store(false, std::memory_order_release);
    RequestTaken.Set();
  }
  Paused.store(pause, std::memory_order_release);

  const bool program = ProgramWrite.load(std::memory_order_acquire);
  const bool blockRuns = (BlockWrite.load(std::memory_order_acquire) || program) &&
                         TransferActive.load(std::memory_order_acquire);
  uint16_t address = 0;
  uint16_t count = 0;
  uint8_t* data = Payload + 6;  // the message bytes go straight into the payload
  LastWrite = TWriteKind::None;

  if (blockRuns) {
    if (TransferStart.load(std::memory_order_acquire)) {
      TransferStart.store(false, std::memory_order_release);
      BlockPos = 0;
      BlockStepBytes = 2 * kTransferStepWords;
      if (!program) BlockStepBytes = std::clamp(2 * TransferWords.load(), 0, BlockStepBytes);
    }
    // The step is sent only when it lies inside the transfer buffer and the
    // word memory; otherwise the transfer cannot go on and ends here.
    const int64_t end = 2LL * BlockPos + BlockStepBytes;
    if (!TransferBuffer || BlockStepBytes <= 0 || end > TransferBufferBytes ||
        BlockPos + (BlockStepBytes + 1) / 2 > static_cast<int64_t>(MaxWord) + 1 ||
        (program && TransferTarget.load() > 1)) {
      TransferActive.store(false, std::memory_order_release);
      return false;
    }
    address = static_cast<uint16_t>(BlockPos);
    if (program)
      address =
          static_cast<uint16_t>(address + (TransferTarget.load() == 1 ? kProgramBasePlc2 : kProgramBasePlc1));
    count = static_cast<uint16_t>(BlockStepBytes);
    if (count > kMaxWriteBytes) count = kMaxWriteBytes;
    std::memcpy(data, TransferBuffer + 2 * BlockPos, count);
    LastWrite = TWriteKind::Block;
  } else if (TakePendingWrite(address, count, data)) {
    LastWrite = TWriteKind::Main;
  } else if (bool sendable = false; TakeMailboxWrite(address, count, data, sendable)) {
    if (!sendable) return false;
    LastWrite = TWriteKind::Own;
  } else {
    return false;
  }

  // A write the link cannot carry is discarded unsent.
  if (count > kMaxWriteBytes || count == 0 ||
      (LastWrite != TWriteKind::Block && static_cast<int64_t>(MaxWord) + 1 < count / 2 + address)) {
    LastWrite = TWriteKind::None;
    return false;
  }
  MakeHeader(static_cast<uint8_t>(count + 3), static_cast<uint8_t>(count), address);
  PayloadLen = count + 6;
  WrapFrame();
  SendFrame();
  return true;
}

// --- TComThread ---------------------------------------------------------------

TComThread::TComThread() = default;

TComThread::TComThread(const std::string& device, const TPortSettings& settings, uint8_t ownId, uint8_t subId)
    : TSerialThread(device, settings, ownId, subId) {}

// The thread runs this class's overrides, so it has to stop before this part of the object is
// destroyed; the base destructor would be too late.
TComThread::~TComThread() {
  Stop();
}

// A port that did not open ends the thread at once. Otherwise each cycle does at most one
// exchange, writes ahead of reads, and sleeps only when neither had work.
void TComThread::Execute() {
  if (!PortOpen()) return;
  while (!Terminated()) {
    if ((GetWord(kFileControlWord) | FileCtlPrev) & 0x7) FileService();
    if (TakeWriteRequest())
      CheckWriteAck();
    else if (StartPollRead())
      CheckPollReply();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
  }
}

// Only block steps carry state to the next cycle; other writes are just counted as good or failed.
void TComThread::CheckWriteAck() {
  const bool good = ReadFrame() && IsWriteAck(*this);
  if (good)
    CountSuccess();
  else
    CountFailure();
  if (LastWrite != TWriteKind::Block) return;
  const bool abort = TransferAbort.load(std::memory_order_acquire);
  if (!good) {
    // The same step goes again on the next cycle, unless the operator gave up.
    if (abort) EndTransfer();
    return;
  }
  // Moves by a full step even after a short last one; the overshoot merely ends the transfer
  // below.
  BlockPos += kTransferStepWords;
  bool goOn = false;
  if (ProgramWrite.load(std::memory_order_acquire)) {
    const int32_t length = std::max(1, ProgramLength.load());
    // The body is done: jump to the image trailer, which is always sent.
    if (BlockPos < kProgramTrailerStart && 2 * BlockPos >= length) BlockPos = kProgramTrailerStart;
    // BlockPos is in words and length in bytes, hence 200: word 64 of a 1000-byte program gives 12
    // percent.
    SetProgress(static_cast<int64_t>(BlockPos) * 200 / length);
    goOn = BlockPos < kProgramImageWords && !abort;
    BlockStepBytes = 2 * kTransferStepWords;
  } else {
    const int32_t words = std::max(1, TransferWords.load());
    SetProgress(static_cast<int64_t>(BlockPos) * 100 / words);
    goOn = BlockPos < words && !abort;
    // With 10 words left and a longer full step, the next step is 20 bytes. After the last step
    // the value is not used.
    BlockStepBytes = 2 * std::min(kTransferStepWords, words - BlockPos);
  }
  if (!goOn) EndTransfer();
}

bool TComThread::StartPollRead() { return ChooseNextRead(true) && SendRead(PollAddr, PollLen); }

// An ordinary read goes to word memory, a block read step to TransferBuffer.
void TComThread::CheckPollReply() {
  const bool good = ReadFrame() && IsReadReply(*this, PollAddr, PollLen);
  if (!LastReadBlock) {
    if (good && StorePolledWords(PollAddr, Reply + 4, PollLen))
      CountSuccess();
    else
      CountFailure();
    return;
  }
  const bool abort = TransferAbort.load(std::memory_order_acquire);
  if (!good) {
    CountFailure();
    // Without an abort, BlockPos and PollLen stay as they are and StartPollRead asks for the same
    // step again.
    if (abort) EndTransfer();
    return;
  }
  std::memcpy(TransferBuffer + 2 * BlockPos, Reply + 4, PollLen);
  CountSuccess();
  const int32_t words = TransferWords.load();
  BlockPos += kTransferStepWords;
  SetProgress(static_cast<int64_t>(BlockPos) * 100 / std::max(1, MaxWord));
  // StartPollRead sizes only the first step, so the next length is set here: 10 words left give 20
  // bytes if a full step is no shorter.
  const bool goOn = BlockPos < words && !abort;
  if (goOn)
    PollLen = static_cast<uint16_t>(2 * std::min(kTransferStepWords, words - BlockPos));
  else
    EndTransfer();
}
