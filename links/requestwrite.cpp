#include "links/requestwrite.h"

#include <cstring>
#include <mutex>

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/framedprotocol.h"
#include "links/kovthread.h"

void (*WaitCursorBegin)() = nullptr;
void (*WaitCursorEnd)() = nullptr;

namespace {

constexpr int32_t kPageWord = 2056;

// Byte n of the word memory is byte n % 2 of word n / 2 (low byte first).
void StoreBytesLocally(int32_t wordAddress, const uint8_t* bytes, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t word = wordAddress + k / 2;
    if (!ValidWord(word)) return;
    const uint16_t old = GetWord(word);
    const uint16_t value = (k % 2 == 0) ? static_cast<uint16_t>((old & 0xFF00) | bytes[k])
                                        : static_cast<uint16_t>((old & 0x00FF) | (bytes[k] << 8));
    SetWord(word, value);
  }
}

// An entry covers its first word to first word + (bytes + 1) / 2 - 1.
bool Covers(const TUpdList* list, int32_t word) {
  if (!list) return false;
  for (uint32_t e : *list) {
    const int32_t first = EntryLow(e);
    const int32_t last = first + (EntryHigh(e) + 1) / 2 - 1;
    if (word >= first && word <= last) return true;
  }
  return false;
}

bool PollListCovers(int32_t word) {
  std::lock_guard<std::mutex> guard(PollListLock);
  return Covers(PollList.get(), word);
}

// Whether the write leaves registers changed that only the word memory
// holds; on the main thread the flag is set here.
bool MarkChanged(bool mainThread, bool storeLocally, int32_t wordAddress) {
  const bool changed = storeLocally && wordAddress != kPageWord;
  if (mainThread && changed) RegistersChanged = true;
  return changed;
}

bool WriteRequest(const void* data, int32_t wordAddress, int32_t byteCount, bool storeLocally, bool mainThread) {
  if (!data || wordAddress < 0 || byteCount < 0) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);

  // 1. A write into a remote range goes through the remote-write mailbox:
  //    RemWord = remote address, RemWord + 1 = byte count, then the bytes.
  uint8_t remote[kRemoteMaxBytes + 4];
  if (RemoteListsLoaded && RemoteList && RemoteBaseList && byteCount <= kRemoteMaxBytes) {
    const size_t n = std::min(RemoteList->size(), RemoteBaseList->size());
    for (size_t i = 0; i < n; ++i) {
      const int32_t first = EntryLow((*RemoteList)[i]);
      const int32_t last = EntryHigh((*RemoteList)[i]);
      if (wordAddress < first || wordAddress > last) continue;
      const int32_t rem = Vakiot.RemWord;
      if (rem <= 0 || rem + 2 + (byteCount + 1) / 2 > MaxWord) return false;
      if (GetWord(rem + 1) != 0) return false;  // mailbox busy: dropped
      const int32_t base = EntryLow((*RemoteBaseList)[i]);
      SetWord(rem, static_cast<uint16_t>(wordAddress + (base - first)));
      SetWord(rem + 1, static_cast<uint16_t>(byteCount));
      StoreBytesLocally(rem + 2, bytes, byteCount);
      byteCount += 4;
      for (int32_t k = 0; k < byteCount; ++k) {
        const uint16_t w = GetWord(rem + k / 2);
        remote[k] = static_cast<uint8_t>(k % 2 == 0 ? (w & 0xFF) : (w >> 8));
      }
      bytes = remote;
      wordAddress = rem;
      storeLocally = false;  // already in the word memory
      break;
    }
  }

  // 2. Never past the word memory (with a spare word at the top).
  if (static_cast<int64_t>(MaxWord) < static_cast<int64_t>(wordAddress) + (byteCount + 1) / 2) return false;
  // 3.
  if (storeLocally) StoreBytesLocally(wordAddress, bytes, byteCount);
  // 4. No link that carries writes, or too long for one frame.
  if (!LinkCarriesWrites() || byteCount >= kMaxWriteBytes) return MarkChanged(mainThread, storeLocally, wordAddress);
  TKovThread* link = LinkThread;
  // 5. The link is paused or in a block transfer.
  if (link->PauseRequest.load() || link->Paused.load() || link->BlockWrite.load() || link->BlockRead.load())
    return false;
  // 6. Only words that a list names are sent.
  if (!PollListCovers(wordAddress) && !Covers(WriteList.get(), wordAddress))
    return Vakiot.RekisSave && MarkChanged(mainThread, storeLocally, wordAddress);
  // 7. Hand it over; the busy cursor shows while the slot is still taken.
  const bool wait = mainThread && link->WritePending.load(std::memory_order_acquire);
  if (wait && WaitCursorBegin) WaitCursorBegin();
  const bool handed = link->HandOverWrite(bytes, static_cast<uint16_t>(wordAddress),
                                          static_cast<uint16_t>(byteCount), kRequestWaitMs);
  if (wait && WaitCursorEnd) WaitCursorEnd();
  // A poll reply stored between the local copy and the hand-over carried
  // the old value; once the slot is taken the link thread keeps these bytes.
  if (handed && storeLocally) StoreBytesLocally(wordAddress, bytes, byteCount);
  return false;
}

}  // namespace

bool LinkCarriesWrites() {
  // A link thread that has ended (its port did not open, its dial-up did
  // not connect) takes no writes: the slot would stay taken for good and
  // every later write would wait for it.
  if (!LinkThread || LinkThread->Finished()) return false;
  return SerialLink || ArcnetLink || (NetClient && !ReverseLink) || (NetServer && ReverseLink);
}

void RequestWrite(const void* data, int32_t wordAddress, int32_t byteCount, bool storeLocally) {
  WriteRequest(data, wordAddress, byteCount, storeLocally, true);
}

bool RequestWriteOffMainThread(const void* data, int32_t wordAddress, int32_t byteCount, bool storeLocally) {
  return WriteRequest(data, wordAddress, byteCount, storeLocally, false);
}
