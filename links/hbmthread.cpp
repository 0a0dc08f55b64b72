#include "links/hbmthread.h"

#include <chrono>
#include <thread>

#include "foundation/settings.h"
#include "foundation/wordmem.h"

THbmThread::THbmThread() = default;

THbmThread::THbmThread(const std::string& device, const TPortSettings& settings)
    : TSerialThread(device, settings, static_cast<uint8_t>(Vakiot.OwnId),
                    static_cast<uint8_t>(Vakiot.SubId)) {}

THbmThread::~THbmThread() {
  Stop();
}

void THbmThread::Execute() {
  if (!PortOpen()) return;
  while (!Terminated()) {
    // Nothing is ever sent: a write handed over is taken and dropped, so the
    // request slot never stays busy for the operator's next write.
    if (WritePending.load(std::memory_order_acquire)) {
      WritePending.store(false, std::memory_order_release);
      RequestTaken.Set();
    }
    CheckPollReply();
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
  }
}

void THbmThread::CheckPollReply() {
  BeginExchange();
  RxLen = 0;
  RxAhead = 0;
  while (RxLen == 0 || RxBuf[RxLen - 1] != kEtx) {
    if (!ReadMore()) break;
  }
  const THbmReading r = ParseHbmReading(RxBuf, RxLen);
  if (!r.Ok) {
    CountFailure();
    return;
  }
  const auto v = static_cast<uint32_t>(r.Value);
  SetWord(kHbmValueWord, static_cast<uint16_t>(v & 0xFFFF));
  SetWord(kHbmValueWord + 1, static_cast<uint16_t>(v >> 16));
  SetWord(kHbmLetterWord, r.Letter);
  CountSuccess();
}
