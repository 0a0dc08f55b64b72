// The ARCNET link thread: polls the words of "ARCNET.UPD" and carries the
// operator's writes and the block transfers (data words save and restore,
// program images to PLC 1 and 2, the hex program, the flash command list)
// as short ARCNET packets through one of the adapters of links/arcnet.h.
//
// Every exchange has a time budget of 4 ticks of the display's 250 ms
// refresh timer: the thread sets ArcnetBudget to 4 and the tick counts it
// down (ArcnetBudgetTick). A thread made for a tool or a test has no such
// timer and counts its budget by its own clock; a display's thread also
// ends a wait after 2 s whatever the counter says, so a stalled main thread
// cannot hold the link.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "links/arcnet.h"
#include "links/kovthread.h"

constexpr int32_t kArcBudgetTicks = 4;
constexpr int32_t kArcTickMs = 250;
constexpr int32_t kArcStallMs = 2 * kArcBudgetTicks * kArcTickMs;
constexpr int32_t kArcStepMs = 2;

extern std::atomic<int32_t> ArcnetBudget;
// The refresh tick's step (main thread): the budget above 0 goes down by one.
void ArcnetBudgetTick();

// The data word command and address for a word: 0x09 at word * 2 + 0x7000
// below FlashWord, 0x71 at the word itself from FlashWord on. False when the
// word cannot be addressed (below FlashWord but past the 16-bit address
// space, or above 0xFFFF).
bool ArcDataWordAddress(int32_t word, uint16_t& address, uint8_t& command);

// The flash command list check: 12 to 52 bytes in 4-byte entries, the
// JEDEC unlock bytes of the first three entries in place.
bool ArcFlashListValid(const uint8_t* data, int32_t length);

// The flash erase command list (28 bytes: 7 entries of page, address low,
// address high, data) for a target's LogFlash setting F: the JEDEC sector
// erase for a flash seen at 0x9000, with page bytes
// p = ((F >> 12) AND 0x60) - 9 for the unlock entries and
// q = ((F >> 12) AND 0x7F) - 9 for the two sector entries. It goes as one
// write of 28 bytes to 0xFF21, which only the ARCNET link carries.
constexpr int32_t kArcFlashListBytes = 28;
void ArcFlashEraseList(int32_t logFlash, uint8_t* out);

class TArcThread : public TKovThread {
 public:
  // The adapter COMM chooses (main thread); when it is not ready, stderr
  // says "Arcnet-korttivika" and why.
  TArcThread();
  // For tests and tools: a given adapter (already created); ownClock: no
  // refresh timer counts the budget.
  TArcThread(std::unique_ptr<TArcnet> adapter, bool ownClock);
  ~TArcThread() override;

  void Execute() override;

  // The steps of one cycle (link thread).
  bool TakeWriteRequest();
  bool WaitWriteDone();
  bool StartPollRead();
  bool WaitPollReply();

  bool AdapterReady() const { return Adapter && Adapter->Ready; }
  TArcnet* ArcAdapter() const { return Adapter.get(); }

 private:
  enum class TWriteKind : uint8_t { None, Main, Own, Block };
  bool BudgetLeft() const;
  void StartBudget();
  // A reply's word; false for a command that carries none.
  static bool ReplyWord(const TArcMessage& reply, int32_t& word);

  std::unique_ptr<TArcnet> Adapter;
  bool OwnClock;
  std::chrono::steady_clock::time_point BudgetStart{};
  TArcMessage Message;
  TWriteKind LastWrite = TWriteKind::None;
  bool PollSent = false;
};

// Start-up of the ARCNET link (main thread): "ARCNET.UPD" as the poll list
// (at most 240 bytes an entry), "SET.UPD" as the write list, "REMOTE.UPR"
// with MISC RemWord, then the thread. True when the adapter is ready; else
// the warning "Arcnet-korttivika" (the thread runs either way). False
// without ArcnetLink.
bool StartArcnetLink();
