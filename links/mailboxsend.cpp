/*
 * Sends a run of words by storing them in the word memory, posting a request in the block-write
 * mailbox and polling until the link has drained it. SendThroughMailbox checks the range and calls
 * SendOnce, which takes the bus or the block form by the link mode word. With more than one try it
 * also waits for the values to read back and sends again when they do not. The caller is blocked
 * throughout.
 */
#include "links/mailboxsend.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/wordmem.h"
#include "links/kovthread.h"

namespace {

constexpr int32_t kMailboxPollMs = 2;
constexpr uint16_t kBusModeBit = 0x0002;  // word 2044

// Waits until the word is 0; false after timeoutMs.
bool WaitWordZero(int32_t word, int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Tested before the deadline, so a time-out of 0 still looks at the word once.
    if (GetWord(word) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kMailboxPollMs));
  }
}

bool WaitMailboxFree(int32_t timeoutMs) { return WaitWordZero(kBlockWriteCountWord, timeoutMs); }

// The bus's one-word mailbox, a word at a time.
TMailboxResult SendOverBus(int32_t first, const std::vector<uint16_t>& values, int32_t waitMs, uint16_t* left) {
  // A source word of 0 means the bus mailbox is free, so word 0 itself cannot be requested.
  if (first == 0) return TMailboxResult::BadRange;
  for (size_t k = 0; k < values.size(); ++k) {
    const auto word = static_cast<uint16_t>(first + static_cast<int32_t>(k));
    if (!WaitWordZero(kBlockWriteSrcWord, waitMs)) {
      // The current word was not posted either: with 5 values and k = 2, left is 3.
      if (left) *left = static_cast<uint16_t>(values.size() - k);
      return TMailboxResult::Busy;
    }
    SetWord(word, values[k]);
    // On the bus, word 1999 carries the value, not a target. The address goes last because a
    // nonzero word 1998 is the request. Values {7, 9} from word 300 give 1999 = 7, 1998 = 300,
    // then, once 1998 is 0 again, 1999 = 9, 1998 = 301.
    SetWord(kBlockWriteDstWord, values[k]);
    SetWord(kBlockWriteSrcWord, word);
  }
  if (WaitWordZero(kBlockWriteSrcWord, waitMs)) return TMailboxResult::Sent;
  // Taken back when no link has taken it, so that it never goes out late.
  const uint16_t last = static_cast<uint16_t>(first + static_cast<int32_t>(values.size()) - 1);
  const bool untaken = GetWord(kBlockWriteSrcWord) == last;
  if (untaken) SetWord(kBlockWriteSrcWord, 0);
  if (left) *left = 1;
  return untaken ? TMailboxResult::NotTaken : TMailboxResult::StillSending;
}

bool ReadsBack(int32_t first, const std::vector<uint16_t>& values) {
  for (size_t k = 0; k < values.size(); ++k)
    if (GetWord(first + static_cast<int32_t>(k)) != values[k]) return false;
  return true;
}

// One send: values stored, mailbox set, its draining waited for.
TMailboxResult SendOnce(int32_t first, const std::vector<uint16_t>& values, int32_t waitMs, uint16_t* left) {
  if (BusMailbox()) return SendOverBus(first, values, waitMs, left);
  const int64_t count = static_cast<int64_t>(values.size());
  if (!WaitMailboxFree(waitMs)) {
    if (left) *left = GetWord(kBlockWriteCountWord);
    return TMailboxResult::Busy;
  }
  for (int64_t k = 0; k < count; ++k) SetWord(static_cast<int32_t>(first + k), values[static_cast<size_t>(k)]);
  SetWord(kBlockWriteSrcWord, static_cast<uint16_t>(first));
  SetWord(kBlockWriteDstWord, static_cast<uint16_t>(first));
  // The count goes last: nonzero, it marks a waiting request, so values, source and target must
  // already be in place.
  SetWord(kBlockWriteCountWord, static_cast<uint16_t>(count));
  if (WaitMailboxFree(waitMs)) return TMailboxResult::Sent;
  // A request no link has started is taken back, so that it neither blocks
  // the next send nor goes out later after the caller reported failure.
  const uint16_t now = GetWord(kBlockWriteCountWord);
  if (left) *left = now;
  // Each step the link takes advances the source and lowers the count, so both unchanged means
  // nothing was taken. For 100 words from word 500, one 64-word step leaves source 564 and count
  // 36: StillSending, with left 36.
  const bool untaken = now == count && GetWord(kBlockWriteSrcWord) == static_cast<uint16_t>(first);
  if (untaken) SetWord(kBlockWriteCountWord, 0);
  return untaken ? TMailboxResult::NotTaken : TMailboxResult::StillSending;
}

}  // namespace

bool BusMailbox() { return (GetWord(kWordLinkMode) & kBusModeBit) != 0; }

TMailboxResult SendThroughMailbox(int32_t first, const std::vector<uint16_t>& values, int32_t waitMs,
                                  uint16_t* left, int32_t tries, int32_t readBackMs) {
  if (!WordMem) return TMailboxResult::NoMemory;
  const int64_t count = static_cast<int64_t>(values.size());
  const int64_t last = static_cast<int64_t>(first) + count - 1;
  if (count < 1 || count > 65535 || first < 0 || last > MaxWord) return TMailboxResult::BadRange;
  // The values would land in the mailbox itself and be overwritten by its
  // source, target and count before the display reads them.
  if (first <= kBlockWriteCountWord && last >= kBlockWriteSrcWord) return TMailboxResult::BadRange;
  TMailboxResult r = TMailboxResult::Sent;
  for (int32_t t = 0; t < std::max(tries, 1); ++t) {
    r = SendOnce(first, values, waitMs, left);
    // Only a Sent result reaches the read-back; any other ends the loop, whatever tries remain.
    if (r != TMailboxResult::Sent || tries <= 1) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readBackMs);
    bool back = ReadsBack(first, values);
    while (!back && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kMailboxPollMs));
      back = ReadsBack(first, values);
    }
    if (back) return r;
  }
  // Reached when no try read back in time; the result is still Sent, because the mailbox did
  // drain.
  return r;
}

const char* MailboxResultText(TMailboxResult r) {
  switch (r) {
    case TMailboxResult::Sent: return "sent";
    case TMailboxResult::BadRange: return "words outside the word memory or over the mailbox";
    case TMailboxResult::NoMemory: return "no word memory (is the display running?)";
    case TMailboxResult::Busy: return "the block-write mailbox stayed busy";
    case TMailboxResult::NotTaken: return "the display did not take the words; the request was withdrawn";
    case TMailboxResult::StillSending: return "the display took the words, the rest is still on its way";
  }
  return "?";
}
