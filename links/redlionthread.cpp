/*
 * Each pass of the loop makes at most one exchange with a meter. A pending operator write goes
 * first; only when none was sent is a poll command sent and its reply read in the same pass.
 * StartPollRead leaves the station and register it asked for in AskedStation and AskedRegister,
 * and CheckPollReply stores a value only when the reply names both.
 */
#include "links/redlionthread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/settings.h"
#include "foundation/wordmem.h"

namespace {

constexpr int32_t kMaxPollBytes = 4;  // one register

// Low word first: 65538 (0x00010002) puts 2 in word and 1 in word + 1. A negative value keeps its
// bit pattern, so -1 fills both with 0xFFFF.
void StoreRegister(int32_t word, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  SetWord(word, static_cast<uint16_t>(v & 0xFFFF));
  SetWord(word + 1, static_cast<uint16_t>(v >> 16));
}

}  // namespace

TRedLionThread::TRedLionThread() = default;

TRedLionThread::TRedLionThread(const std::string& device, const TPortSettings& settings)
    : TSerialThread(device, settings, static_cast<uint8_t>(Vakiot.OwnId),
                    static_cast<uint8_t>(Vakiot.SubId)) {}

TRedLionThread::~TRedLionThread() {
  Stop();
}

void TRedLionThread::Execute() {
  if (!PortOpen()) return;
  while (!Terminated()) {
    bool sent = TakeMeterWrite();
    if (!sent && StartPollRead()) {
      CheckPollReply();
      sent = true;
    }
    // COMM ComWait (0..5 ms) between exchanges; a link with nothing to send
    // waits the idle time, so ComWait=0 never turns it into a busy loop.
    const int32_t pause = sent ? std::clamp(Vakiot.ComWait, 0, 5) : kIdleSleepMs;
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
}

void TRedLionThread::SendCommand(const char* text, int32_t length) {
  std::memcpy(SendBuf, text, static_cast<size_t>(length));
  FrameLen = length;
  SendFrame();
}

bool TRedLionThread::StartPollRead() {
  if (!NextPollEntry()) return false;
  const TMeterTarget t = MeterTarget(PollAddr, GetWord(kSelectedStationWord));
  // An entry refused here sends nothing, so Execute waits kIdleSleepMs before its next pass.
  if (PollLen < 1 || PollLen > kMaxPollBytes || !t.Ok) return false;
  AskedStation = t.Station;
  AskedRegister = t.Register;
  char command[kMeterCommandMax];
  SendCommand(command, BuildMeterCommand(t.Station, 'T', t.Register, "", command));
  return true;
}

void TRedLionThread::CheckPollReply() {
  RxLen = std::clamp(RxAhead, 0, kRxBufSize);
  RxAhead = 0;
  while (RxLen == 0 || RxBuf[RxLen - 1] != '\n') {
    if (!ReadMore()) break;
  }
  const TMeterReply r = ParseMeterReply(RxBuf, RxLen);
  // The line must answer the command sent: a late line of another meter or
  // register is refused.
  if (!r.Ok || r.Station != AskedStation || r.Register != AskedRegister) {
    CountFailure();
    return;
  }
  StoreRegister(kStationAreaBase + kStationAreaWords * r.Station + 2 * r.Register, r.Value);
  // The selection is read again, so a change since the command was sent counts. Register 3 goes to
  // words 6 and 7.
  if (r.Station == GetWord(kSelectedStationWord)) StoreRegister(2 * r.Register, r.Value);
  CountSuccess();
}

bool TRedLionThread::TakeMeterWrite() {
  if (!WritePending.load(std::memory_order_acquire)) return false;
  char command[kMeterCommandMax];
  const int32_t length =
      WriteLen <= kWriteDataSize
          ? BuildMeterWrite(WriteAddr, GetWord(kSelectedStationWord), WriteData, WriteLen, command)
          : 0;
  // Cleared only after the command is built: from here on another thread may refill WriteAddr,
  // WriteData and WriteLen.
  WritePending.store(false, std::memory_order_release);
  RequestTaken.Set();
  if (length == 0) return false;
  SendCommand(command, length);
  return true;
}
