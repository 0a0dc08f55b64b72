#include "links/kovwaythread.h"

#include "foundation/settings.h"
#include "foundation/wordmem.h"

bool TKovwayThread::MakeHeader(uint8_t lengthByte, uint8_t count, uint16_t address) {
  PutHeader(Payload, static_cast<uint8_t>(PeerStation | 0x80), static_cast<uint8_t>(OwnStation & 0x7F),
            lengthByte, count, address);
  return true;
}

// Static, with the object passed as a plain pointer, so that the codec can call back into the
// subclass's ReadMore.
bool TKovwayThread::ReadMoreThunk(void* self) {
  return static_cast<TKovwayThread*>(self)->ReadMore();
}

bool TKovwayThread::ReadFrame() {
  LastFrameStatus = ::ReadFrame(*this, OwnStation, PeerStation, &TKovwayThread::ReadMoreThunk, this);
  return LastFrameStatus == TFrameStatus::Good;
}

void TKovwayThread::CheckWriteAck() {
  if (ReadFrame() && IsWriteAck(*this))
    CountSuccess();
  else
    CountFailure();
}

bool TKovwayThread::SendRead(uint16_t address, uint16_t count) {
  if (!MakeHeader(3, static_cast<uint8_t>(count), address)) return false;
  PayloadLen = 6;
  WrapFrame();
  SendFrame();
  return true;
}

bool TKovwayThread::StartPollRead() {
  if (!NextPollEntry()) return false;
  return SendRead(PollAddr, PollLen);
}

bool TKovwayThread::StoreWords(uint16_t address, const uint8_t* data, int32_t count) {
  if (count <= 0) return true;
  if (!WordMem) return false;
  // An odd count still touches a whole word, so 5 bytes need 3. The test runs in 64 bits before
  // the first store, so a range is stored whole or not at all.
  if (static_cast<int64_t>(address) + (count + 1) / 2 > static_cast<int64_t>(MaxWord) + 1) return false;
  const int32_t whole = count / 2;
  for (int32_t k = 0; k < whole; ++k)
    SetWord(address + k, static_cast<uint16_t>(data[2 * k] | (data[2 * k + 1] << 8)));
  if (count % 2) {
    // Only the low byte of the last word: a read-modify-write that keeps the
    // high byte whatever another party writes in between.
    std::atomic_ref<uint16_t> word(WordMem[address + whole]);
    uint16_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, static_cast<uint16_t>((old & 0xFF00) | data[count - 1]),
                                       std::memory_order_relaxed)) {
    }
  }
  return true;
}

bool TKovwayThread::StorePolledWords(uint16_t address, const uint8_t* data, int32_t count) {
  // Bytes a reply must not overwrite: those of the operator's pending write
  // (the main thread leaves WriteAddr and WriteLen alone while the slot is
  // taken), and the source words of a block-write mailbox request not yet
  // sent, which the link reads from the word memory when it takes them (a
  // poll reply stored first would send the PLC its old values back). A bus
  // uses words 1998..2000 for its own one-word mailbox.
  int64_t keep[2][2] = {{0, 0}, {0, 0}};
  if (WritePending.load(std::memory_order_acquire)) {
    keep[0][0] = 2 * static_cast<int64_t>(WriteAddr);
    keep[0][1] = keep[0][0] + WriteLen;
  }
  if (const uint16_t left = BusProtocol ? 0 : GetWord(kBlockWriteCountWord); left != 0) {
    keep[1][0] = 2 * static_cast<int64_t>(GetWord(kBlockWriteSrcWord));
    keep[1][1] = keep[1][0] + 2 * static_cast<int64_t>(left);
  }
  const int64_t from = 2 * static_cast<int64_t>(address);
  auto kept = [&](int64_t byte) {
    return (byte >= keep[0][0] && byte < keep[0][1]) || (byte >= keep[1][0] && byte < keep[1][1]);
  };
  bool overlap = false;
  for (const auto& k : keep) overlap = overlap || (k[1] > from && k[0] < from + count);
  if (!overlap) return StoreWords(address, data, count);
  if (count <= 0) return true;
  if (!WordMem) return false;
  if (static_cast<int64_t>(address) + (count + 1) / 2 > static_cast<int64_t>(MaxWord) + 1) return false;
  for (int32_t k = 0; k < count; ++k) {
    if (kept(from + k)) continue;
    std::atomic_ref<uint16_t> word(WordMem[address + k / 2]);
    const int shift = (k % 2) * 8;
    uint16_t old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old,
                                       static_cast<uint16_t>((old & ~(0xFF << shift)) | (data[k] << shift)),
                                       std::memory_order_relaxed)) {
    }
  }
  return true;
}

void TKovwayThread::CheckPollReply() {
  // Data are stored only after the frame and its echo have passed; a range that cannot be stored
  // also counts as a failure.
  if (ReadFrame() && IsReadReply(*this, PollAddr, PollLen) && StorePolledWords(PollAddr, Reply + 4, PollLen))
    CountSuccess();
  else
    CountFailure();
}
