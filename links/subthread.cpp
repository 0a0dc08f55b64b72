#include "links/subthread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"

namespace {

constexpr int32_t kMailboxWordWord = 1998;   // target word of a one-word write
constexpr int32_t kMailboxValueWord = 1999;  // its value
constexpr int32_t kCodeNameWord = 8382;      // 8382-8387: 12 characters
constexpr int32_t kCodeNameChars = 12;
constexpr int32_t kCodeCtlWord = 8388;  // bit 0 download, bit 1 upload; 0 done, 4 failed
constexpr int32_t kCodeCountWord = 8389;
constexpr uint16_t kCodeFailed = 4;
constexpr int32_t kReadyWord = 20;  // the station: bit 15 set and bit 10 clear = ready for code
constexpr int32_t kCodeMaxBytes = 766;
constexpr int32_t kCodeStepWords = 8;  // 16 bytes an exchange
constexpr int32_t kCodeMaxErrors = 5;  // a download needs word 2057 below this
constexpr int32_t kUploadMaxErrors = 4;
constexpr int32_t kStationBitAfter = 7;  // the bit rises on the 8th failure in a row

bool ReadMoreOf(void* self) {
  return static_cast<TSubThread*>(self)->ReadMore();
}

// Bit s of the 32-bit mask in words 2071-2072, as one atomic change.
void SetStationBit(int32_t station, bool on) {
  const int32_t word = kStationMaskWord + station / 16;
  const auto bit = static_cast<uint16_t>(1u << (station % 16));
  if (on)
    SetWordBits(word, bit);
  else
    ClearWordBits(word, bit);
}

// The file name of the code download: the 12 characters of words 8382-8387
// with up to 10 trailing characters that are not digits removed.
std::string CodeFileName() {
  std::string name;
  for (int32_t k = 0; k < kCodeNameChars; ++k) {
    const uint16_t w = GetWord(kCodeNameWord + k / 2);
    name.push_back(static_cast<char>(k % 2 == 0 ? (w & 0xFF) : (w >> 8)));
  }
  for (int32_t k = 0; k < 10 && !name.empty() && (name.back() < '0' || name.back() > '9'); ++k)
    name.pop_back();
  return name;
}

}  // namespace

TSubThread::TSubThread() : SubIdByte(static_cast<uint8_t>(Vakiot.SubId)) {}

TSubThread::TSubThread(const std::string& device, const TPortSettings& settings, uint8_t subId)
    : TSerialThread(device, settings, static_cast<uint8_t>(Vakiot.OwnId), subId), SubIdByte(subId) {}

TSubThread::~TSubThread() {
  Stop();
}

uint8_t TSubThread::Base() const {
  return SubBase(GetWord(kBusBaseWord));
}

int32_t TSubThread::StationFailures(int32_t station) const {
  return station >= 1 && station <= kMaxStations ? Failures[station].load(std::memory_order_relaxed) : 0;
}

void TSubThread::Execute() {
  if (!PortOpen()) return;
  SetWord(kBusBaseWord, SubIdByte);
  SetWord(kCodeCtlWord, 0);
  for (auto& count : Failures) count.store(0, std::memory_order_relaxed);
  while (!Terminated()) {
    if (GetWord(kCodeCtlWord) & 3) SubcodeService();
    if (TakeSubWrite())
      CheckWriteAck();
    else if (StartPollRead())
      CheckPollReply();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
  }
}

bool TSubThread::TranslateAddress(int32_t word, int32_t byteCount) {
  const TSubTarget t = SubTranslateAddress(word, byteCount, GetWord(kSelectedStationWord),
                                           GetWord(kBusBaseWord), Vakiot.SubKpl, MaxWord);
  CurrentStation = t.Route == TSubRoute::Ok ? t.Station : 0;
  TranslatedAddress = t.Address;
  // A station chosen in word 2003 that the bus does not have: nothing is
  // sent, and the failure shows in word 2057.
  if (t.Route == TSubRoute::NoStation) CountFailure();
  return t.Route == TSubRoute::Ok;
}

bool TSubThread::MakeHeader(uint8_t lengthByte, uint8_t count, uint16_t address) {
  if (!TranslateAddress(address, count)) return false;
  const uint8_t base = Base();
  Payload[0] = SubStationByte(base, CurrentStation);
  Payload[1] = static_cast<uint8_t>(base & 0x7F);
  Payload[2] = lengthByte;
  Payload[3] = static_cast<uint8_t>(TranslatedAddress >> 8);
  Payload[4] = static_cast<uint8_t>(TranslatedAddress & 0xFF);
  Payload[5] = SubCountByte(count);
  return true;
}

bool TSubThread::ReadFrame() {
  LastFrameStatus = ReadSubFrame(*this, Base(), Vakiot.SubKpl, &ReadMoreOf, this, ReplyStation);
  return LastFrameStatus == TFrameStatus::Good;
}

void TSubThread::CheckWriteAck() {
  if (ReadFrame() && ReplyStation == CurrentStation && IsWriteAck(*this))
    CountSuccess();
  else
    CountFailure();
}

void TSubThread::CountStationSuccess(int32_t station) {
  if (station < 1 || station > kMaxStations) return;
  SetStationBit(station, false);
  Failures[station].store(0, std::memory_order_relaxed);
}

void TSubThread::CountStationFailure(int32_t station) {
  if (station < 1 || station > kMaxStations) return;
  const int32_t count = Failures[station].load(std::memory_order_relaxed);
  if (count < kStationBitAfter)
    Failures[station].store(count + 1, std::memory_order_relaxed);
  else
    SetStationBit(station, true);
}

void TSubThread::CheckPollReply() {
  const int32_t asked = CurrentStation;
  // A reply must come from the station asked: another station's words for
  // the same address would land in the wrong area.
  bool good = ReadFrame() && ReplyStation == asked && asked >= 1 && asked <= kMaxStations && ReplyLen > 3 &&
              Reply[3] + 4 == ReplyLen &&
              static_cast<uint16_t>((Reply[1] << 8) | Reply[2]) == TranslatedAddress && Reply[3] == PollLen;
  int32_t word = 0;
  if (good) {
    word = SubReplyWord(static_cast<uint16_t>((Reply[1] << 8) | Reply[2]), ReplyStation);
    good = static_cast<int64_t>(word) + ReplyLen / 2 < static_cast<int64_t>(MaxWord) + 1;
  }
  if (good) {
    uint8_t swapped[kReplySize];
    const uint8_t* data = Reply + 4;
    int32_t target = PollAddr;
    if (SubReplySwapped(word)) {
      for (int32_t k = 0; k + 1 < PollLen; k += 2) {
        swapped[k] = data[k + 1];
        swapped[k + 1] = data[k];
      }
      data = swapped;
      target = word;
    }
    good = StorePolledWords(static_cast<uint16_t>(target), data, PollLen);
    if (good && ReplyStation == GetWord(kSelectedStationWord) && word >= kFirstStationWord)
      StorePolledWords(static_cast<uint16_t>((word - kFirstStationWord) % kStationAreaWords), data, PollLen);
  }
  if (good) {
    CountSuccess();
    CountStationSuccess(ReplyStation);
  } else {
    CountFailure();
    CountStationFailure(asked);
  }
}

bool TSubThread::TakeSubWrite() {
  uint8_t data[kWriteDataSize + 2];
  uint16_t address = 0;
  uint16_t count = 0;
  bool mainWrite = false;
  if (WritePending.load(std::memory_order_acquire)) {
    address = WriteAddr;
    count = WriteLen;
    std::memcpy(data, WriteData, std::min<size_t>(count, kWriteDataSize));
    WritePending.store(false, std::memory_order_release);
    mainWrite = true;
  } else if (const uint16_t target = GetWord(kMailboxWordWord); target != 0) {
    const uint16_t value = GetWord(kMailboxValueWord);
    address = target;
    data[0] = static_cast<uint8_t>(value & 0xFF);
    data[1] = static_cast<uint8_t>(value >> 8);
    count = 2;
    SetWord(kMailboxWordWord, 0);
  } else {
    return false;
  }
  // One request carries at most 15 words; a longer write would reach the
  // station cut short by its count byte, so it is not sent at all.
  bool ok = count > 0 && count <= kSubMaxDataBytes &&
            static_cast<int64_t>(address) + (count + 1) / 2 <= static_cast<int64_t>(MaxWord) + 1;
  // Words travel whole: an odd write takes the other byte of its last word
  // from the word memory.
  if (ok && count % 2) {
    data[count] = static_cast<uint8_t>(GetWord(address + count / 2) >> 8);
    ++count;
  }
  ok = ok && MakeHeader(static_cast<uint8_t>(count + 3), static_cast<uint8_t>(count), address);
  if (mainWrite) RequestTaken.Set();
  if (!ok) return false;
  for (int32_t k = 0; k + 1 < count; k += 2) {
    Payload[6 + k] = data[k + 1];
    Payload[7 + k] = data[k];
  }
  PayloadLen = 6 + count;
  WrapFrame();
  SendFrame();
  return true;
}

void TSubThread::SubcodeService() {
  const uint16_t ctl = GetWord(kCodeCtlWord);
  const int32_t station = GetWord(kSelectedStationWord);
  const bool stationOk = station >= 1 && station <= kMaxStations;
  if (ctl & 2) {
    SetWord(kCodeCtlWord, stationOk && GetWord(kFailCountWord) <= kUploadMaxErrors ? 0 : kCodeFailed);
    return;
  }
  if (!(ctl & 1)) return;
  const uint16_t ready = GetWord(kReadyWord);
  const std::string name = CodeFileName();
  std::vector<uint8_t> bytes;
  if (!stationOk || !(ready & 0x8000) || (ready & 0x0400) || GetWord(kFailCountWord) >= kCodeMaxErrors ||
      !ServiceNameAllowed(name) || !ReadFileBytes(LocateFile(Vakiot.SubDir + name), bytes, kCodeMaxBytes)) {
    SetWord(kCodeCtlWord, kCodeFailed);
    return;
  }
  // The code goes into the code area first, as it stands in the file.
  const auto got = static_cast<int32_t>(bytes.size());
  for (int32_t k = 0; k < got; k += 2) {
    const uint16_t high = k + 1 < got ? bytes[k + 1] : GetWord(kCodeAreaWord + k / 2) >> 8;
    SetWord(kCodeAreaWord + k / 2, static_cast<uint16_t>(bytes[k] | (high << 8)));
  }
  SetWord(kCodeCountWord, static_cast<uint16_t>(got));
  int32_t sent = 0;
  for (int32_t a = kCodeAreaWord; sent < got && !Terminated(); a += kCodeStepWords) {
    if (!MakeHeader(2 * kCodeStepWords + 3, 2 * kCodeStepWords, static_cast<uint16_t>(a))) break;
    for (int32_t k = 0; k < kCodeStepWords; ++k) {
      const uint16_t w = GetWord(a + k);
      Payload[6 + 2 * k] = static_cast<uint8_t>(w & 0xFF);
      Payload[7 + 2 * k] = static_cast<uint8_t>(w >> 8);
    }
    PayloadLen = 6 + 2 * kCodeStepWords;
    WrapFrame();
    SendFrame();
    CheckWriteAck();
    sent += 2 * kCodeStepWords;
  }
  SetWord(kCodeCtlWord, sent >= got && got > 0 ? 0 : kCodeFailed);
}
