#include "plctools/transfer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "links/arcthread.h"
#include "links/kovthread.h"
#include "links/requestwrite.h"
#include "links/serialthread.h"

TTransferHooks TransferHooks;

namespace {

// The PLC's address space: a larger HexPrgLen is a damaged setting, not a
// reason to take gigabytes.
constexpr int32_t kMaxHexProgramBytes = 0x10000;
constexpr int kRefreshSteps = 200;  // 2 s for the link thread to take the read of word 100
constexpr int32_t kRefreshStepMs = 10;

// The buffer of the running transfer: TransferBuffer points into it from the
// start of a transfer until its end steps have run.
std::vector<uint8_t> Buffer;
bool BufferOwned = false;
// A command is between its start and the moment the transfer owns the
// buffer, or in the end steps: its waits keep the window live, so another
// command could be chosen meanwhile; it is refused.
bool Busy = false;

class TBusy {
 public:
  TBusy() { Busy = true; }
  ~TBusy() { Busy = false; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
};
bool EndedByFault = false;  // the link raised its fault bit during the transfer

void WaitMs(int32_t ms) {
  if (TransferHooks.Wait)
    TransferHooks.Wait(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint16_t RunBit(TTransferTarget target) {
  switch (target) {
    case TTransferTarget::Plc1:
      return kRunBitPlc1;
    case TTransferTarget::Plc2:
      return kRunBitPlc2;
    case TTransferTarget::HexProgram:
      return kRunBitHex;
  }
  return 0;
}

// Waits up to timeoutMs for the request slot (RequestTaken), keeping the
// window alive. True when no write is pending.
bool WaitForSlot(TKovThread* link, int32_t timeoutMs) {
  for (int32_t waited = 0; link->WritePending.load(std::memory_order_acquire) && waited < timeoutMs;
       waited += kRunWaitStepMs)
    if (!link->RequestTaken.WaitFor(kRunWaitStepMs)) WaitMs(0);
  return !link->WritePending.load(std::memory_order_acquire);
}

void RefreshRunWord(TKovThread* link) {
  link->ReadStatusWord.store(true, std::memory_order_release);
  for (int k = 0; k < kRefreshSteps && link->ReadStatusWord.load(std::memory_order_acquire); ++k)
    WaitMs(kRefreshStepMs);
  WaitMs(kRunWaitStepMs);  // its reply lands
}

void ReleaseBuffer() {
  TransferBuffer = nullptr;
  TransferBufferBytes = 0;
  Buffer.clear();
  Buffer.shrink_to_fit();
  BufferOwned = false;
}

// Hands the buffer to the link thread.
void PublishBuffer() {
  TransferBuffer = Buffer.data();
  TransferBufferBytes = static_cast<int32_t>(Buffer.size());
  BufferOwned = true;
}

int32_t DataFileBytes() {
  return MaxWord * 2 + 2;
}

}  // namespace

bool TransferLinkIsArcnet() {
  return dynamic_cast<TArcThread*>(LinkThread) != nullptr;
}

std::vector<uint8_t> FlashEraseList(int32_t logFlash) {
  std::vector<uint8_t> list(kArcFlashListBytes);
  ArcFlashEraseList(logFlash, list.data());
  return list;
}

namespace {

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte at characters pos, pos+1 of line; -1 when they are not hex.
int HexByte(const std::string& line, size_t pos) {
  if (pos + 1 >= line.size()) return -1;
  const int hi = HexNibble(line[pos]), lo = HexNibble(line[pos + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// The flash erase of step 5 of the program transfer (ARCNET link only).
bool EraseFlash(TKovThread* link, int32_t logFlash) {
  if (!WaitForSlot(link, kToolWriteWaitMs)) return false;
  if (((logFlash >> 12) & 0x60) == 0) return false;
  const std::vector<uint8_t> list = FlashEraseList(logFlash);
  if (!link->HandOverWrite(list.data(), kFlashCommandAddress, kFlashCommandBytes, kToolWriteWaitMs))
    return false;
  link->RequestTaken.WaitFor(kToolWriteWaitMs);
  SetWordBits(kRunWord, kFlashEraseBit);
  bool done = false;
  for (int k = 0; k < kStopSteps && !done; ++k) {
    link->ReadStatusWord.store(true, std::memory_order_release);
    WaitMs(kRunWaitStepMs);
    done = (GetWord(kRunWord) & kFlashEraseBit) == 0;
  }
  return !link->WritePending.load(std::memory_order_acquire) && done;
}

}  // namespace

bool ReadHexProgram(const std::string& text, int32_t base, std::vector<uint8_t>& buffer) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  // Every line but the last (the end record).
  for (size_t n = 0; n + 1 < lines.size(); ++n) {
    const std::string& line = lines[n];
    const int count = HexByte(line, 1);
    const int addrHi = HexByte(line, 3), addrLo = HexByte(line, 5);
    if (count < 0 || addrHi < 0 || addrLo < 0) return false;
    const int64_t address = (addrHi << 8 | addrLo) - static_cast<int64_t>(base);
    if (count == 0 || address < 0 || address + count > static_cast<int64_t>(buffer.size())) continue;
    const int type = HexByte(line, 7);
    if (type < 0) return false;
    if (type != 0) continue;
    int sum = count + addrHi + addrLo + type;
    std::vector<uint8_t> data;
    for (int k = 0; k < count; ++k) {
      const int b = HexByte(line, 9 + 2 * static_cast<size_t>(k));
      if (b < 0) return false;
      data.push_back(static_cast<uint8_t>(b));
      sum += b;
    }
    const int check = HexByte(line, 9 + 2 * static_cast<size_t>(count));
    if (check < 0 || ((sum + check) & 0xFF) != 0) return false;
    std::copy(data.begin(), data.end(), buffer.begin() + address);
  }
  return true;
}

void HexProgramCommand() {
  TKovThread* link = LinkThread;
  if (!TransferLinkIsArcnet() || !link || BufferOwned || Busy || HexPrgLen <= 2 || HexPrgLen > kMaxHexProgramBytes ||
      !TransferHooks.OpenFileName)
    return;
  const TBusy busy;
  const std::string file = TransferHooks.OpenFileName(Vakiot.OletDir, "*.hex", "Heksatiedostot(*.hex)|*.hex");
  if (file.empty()) return;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(file, bytes)) bytes.clear();
  std::vector<uint8_t> buffer(static_cast<size_t>(HexPrgLen), 0xFF);
  if (!ReadHexProgram(std::string(bytes.begin(), bytes.end()), HexPrgAdr, buffer)) {
    MessageBox("KovView", "Hex-tiedostovirhe");
    return;
  }
  if (!SetPlcRunBits(TTransferTarget::HexProgram, false)) {
    MessageBox("KovView", "Siirto logiikalle ei toimi");
    return;
  }
  const uint16_t crc = Crc16(buffer.data(), buffer.size() - 2);
  buffer[buffer.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
  buffer[buffer.size() - 1] = static_cast<uint8_t>(crc >> 8);
  Buffer = std::move(buffer);
  PublishBuffer();
  link->ProgramLength.store(HexPrgLen);
  link->TransferTarget.store(static_cast<int32_t>(TTransferTarget::HexProgram));
  link->TransferStart.store(true, std::memory_order_release);
  link->ProgramWrite.store(true, std::memory_order_release);
  if (TransferHooks.ShowProgress) TransferHooks.ShowProgress();
}

bool TransferLinkRuns() {
  TKovThread* link = LinkThread;
  return link && !link->Finished() &&
         (dynamic_cast<TComThread*>(link) != nullptr || dynamic_cast<TArcThread*>(link) != nullptr);
}

int32_t DataTransferWords() {
  return std::min({(0x10000 - LogWord) / 2, MaxWord, FlashWord});
}

bool SetPlcRunBits(TTransferTarget target, bool run) {
  TKovThread* link = LinkThread;
  if (!link) return false;
  // 1.
  const uint16_t mask = RunBit(target);
  const uint16_t want = run ? mask : 0;
  // 2.
  WaitForSlot(link, kToolWriteWaitMs);
  // A fresh copy of word 100 first: the value written below carries the
  // other targets' run bits from it, and a copy that is not polled may be
  // stale, which would stop (or start) the other PLC too.
  RefreshRunWord(link);
  // 3. The local copy shows the opposite state until the PLC reports.
  const uint16_t value = static_cast<uint16_t>((GetWord(kRunWord) & ~mask) | want);
  SetWord(kRunWord, static_cast<uint16_t>(value ^ mask));
  // 4.
  if (link->PauseRequest.load() || link->Paused.load()) {
    link->PauseRequest.store(false, std::memory_order_release);
    for (int k = 0; k < 20 && link->Paused.load(std::memory_order_acquire); ++k) WaitMs(kRunWaitStepMs);
  }
  // 5.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  RequestWrite(bytes, kRunWord, 2, false);
  // 6.
  const int steps = run ? kStartSteps : kStopSteps;
  bool arrived = false;
  for (int k = 0; k < steps && !arrived; ++k) {
    link->ReadStatusWord.store(true, std::memory_order_release);
    WaitMs(kRunWaitStepMs);
    arrived = (GetWord(kRunWord) & mask) == want;
  }
  // 7.
  if (!arrived || run) {
    link->PauseRequest.store(false, std::memory_order_release);
  } else {
    link->PauseRequest.store(true, std::memory_order_release);
    link->Paused.store(false, std::memory_order_release);
    for (int k = 0; k < kPauseSteps && !link->Paused.load(std::memory_order_acquire); ++k)
      WaitMs(kRunWaitStepMs);
  }
  // 8.
  return arrived;
}

void FillImageCheckWord(std::vector<uint8_t>& image) {
  if (image.size() != static_cast<size_t>(kPlcImageSize)) return;
  const int header = image[kPlcHeaderOffset] | (image[kPlcHeaderOffset + 1] << 8);
  // The stop's first byte; a header outside the code counts the whole code.
  int codeBytes = header - kPlcLoadAddress + 1;
  if (codeBytes < 1 || codeBytes > kPlcCodeLimit) codeBytes = kPlcCodeLimit;
  uint16_t crc = 0xFFFF;
  Crc16Update(image.data(), crc, static_cast<size_t>(codeBytes));
  Crc16Update(image.data() + kPlcVectorOffset, crc, 2 * kPlcVectorSlots);
  image[kPlcCheckOffset] = static_cast<uint8_t>(crc & 0xFF);
  image[kPlcCheckOffset + 1] = static_cast<uint8_t>(crc >> 8);
}

void OfferProgramTransfer(TPlcAsmResult& result) {
  std::vector<uint8_t> image = std::move(result.Image);
  result.Image.clear();
  const std::string text = result.TransferText;
  // 1.
  if (!TransferLinkRuns() || BufferOwned || Busy) {
    MessageBox("KovView", text);
    return;
  }
  const TBusy busy;
  // 2.
  const std::optional<std::string> answer =
      InputBox(text, "Siirretäänkö logiikalle 1 tai 2 ?", std::to_string(result.TargetPlc == 2 ? 2 : 1));
  if (!answer || answer->empty() || (answer->back() != '1' && answer->back() != '2')) return;
  const TTransferTarget target = answer->back() == '2' ? TTransferTarget::Plc2 : TTransferTarget::Plc1;
  if (image.size() != static_cast<size_t>(kPlcImageSize)) return;
  // 3.
  FillImageCheckWord(image);
  // 4.
  bool ok = SetPlcRunBits(target, false);
  // 5. The flash erase goes only over the ARCNET link: the serial link
  // carries no write to 0xFF21, and a PLC on it has nothing to erase.
  TKovThread* link = LinkThread;
  const int32_t logFlash = LogFlash[target == TTransferTarget::Plc2 ? 1 : 0];
  if (ok && link && logFlash > 0 && TransferLinkIsArcnet()) ok = EraseFlash(link, logFlash);
  // 6.
  if (ok && link) {
    Buffer = std::move(image);
    PublishBuffer();
    link->ProgramLength.store(result.Length);
    link->TransferTarget.store(static_cast<int32_t>(target));
    link->TransferStart.store(true, std::memory_order_release);
    link->ProgramWrite.store(true, std::memory_order_release);
    if (TransferHooks.ShowProgress) TransferHooks.ShowProgress();
  } else {
    MessageBox("KovView", "Väylävirhe");
  }
}

bool StartDataSave() {
  TKovThread* link = LinkThread;
  if (!TransferLinkRuns() || BufferOwned || Busy) return false;
  Buffer.assign(static_cast<size_t>(DataFileBytes()), 0);
  PublishBuffer();
  link->TransferWords.store(DataTransferWords());
  link->TransferStart.store(true, std::memory_order_release);
  link->BlockRead.store(true, std::memory_order_release);
  if (TransferHooks.ShowProgress) TransferHooks.ShowProgress();
  return true;
}

bool StartDataRestore(const std::string& fileName) {
  TKovThread* link = LinkThread;
  if (!TransferLinkRuns() || BufferOwned || Busy) return false;
  std::vector<uint8_t> bytes;
  // A folder, a FIFO or a device reads as a missing file and never blocks.
  if (!ReadFileBytes(fileName, bytes, static_cast<size_t>(DataFileBytes()))) return false;
  if (bytes.size() < static_cast<size_t>(kMinRestoreBytes)) return false;
  const int32_t words = std::min(DataTransferWords(), static_cast<int32_t>(bytes.size() / 2));
  Buffer = std::move(bytes);
  PublishBuffer();
  link->TransferWords.store(words);
  link->TransferStart.store(true, std::memory_order_release);
  link->BlockWrite.store(true, std::memory_order_release);
  if (TransferHooks.ShowProgress) TransferHooks.ShowProgress();
  return true;
}

void RestoreDataWordsCommand() {
  if (!TransferLinkRuns()) return;
  if (MessageBox("KovView", "CPU-kortin data-alue korvataan tiedostossa olevalla, jatketaanko ?",
                 TMsgButtons::YesNo, TMsgAnswer::No) != TMsgAnswer::Yes)
    return;
  if (!TransferHooks.OpenFileName) return;
  const std::string file = TransferHooks.OpenFileName(Vakiot.OletDir, kDataWordFileName, kRestoreFilter);
  if (!file.empty()) StartDataRestore(file);
}

void BeginTransfer() {
  EndedByFault = false;
  TransferAbort.store(false, std::memory_order_release);
  TransferActive.store(true, std::memory_order_release);
}

void AbortTransfer() {
  TransferAbort.store(true, std::memory_order_release);
}

bool TransferOwnsBuffer() {
  return BufferOwned;
}

bool TickTransfer(int32_t& percent) {
  TKovThread* link = LinkThread;
  if (TransferActive.load(std::memory_order_acquire) && link && !link->Finished()) {
    // The link's accounting raised its fault bit: the PLC stopped answering.
    // The engine has no retry limit of its own, so the transfer ends here.
    if (GetWord(LinkStatusWord) & kLinkFaultBit) {
      EndedByFault = true;
      TransferAbort.store(true, std::memory_order_release);
    }
    percent = std::clamp(TransferProgress.load(std::memory_order_acquire), 0, 100);
    return true;
  }
  // A link that ended can end no transfer: it is over.
  TransferActive.store(false, std::memory_order_release);
  const TBusy busy;
  if (TransferHooks.HideProgress) TransferHooks.HideProgress();
  percent = 0;
  TransferProgress.store(0, std::memory_order_release);
  const bool save = link && link->BlockRead.load();
  const bool program = link && link->ProgramWrite.load();
  const TTransferTarget target =
      link ? static_cast<TTransferTarget>(std::clamp(link->TransferTarget.load(), 0, 2))
           : TTransferTarget::Plc1;
  if (link) {
    link->BlockRead.store(false, std::memory_order_release);
    link->BlockWrite.store(false, std::memory_order_release);
    link->ProgramWrite.store(false, std::memory_order_release);
  }
  // The link thread is done with the buffer once the flags are clear.
  std::vector<uint8_t> data = std::move(Buffer);
  ReleaseBuffer();
  if (EndedByFault) MessageBox("KovView", kTransferLostText);
  if (save && !EndedByFault && TransferHooks.SaveFileName) {
    const std::string file = TransferHooks.SaveFileName(Vakiot.OletDir, kDataWordFileName, kSaveFilter);
    if (!file.empty() && !WriteDataWordFile(file, data)) MessageBox("KovView", "Ei voi kirjoittaa " + file);
  }
  if (program && link) SetPlcRunBits(target, true);
  return false;
}

bool WriteDataWordFile(const std::string& fileName, const std::vector<uint8_t>& buffer) {
  return ReplaceFile(fileName, buffer.data(), buffer.size());
}
