/*
 * Attaches the gateway to a running display's word memory and carries writes to the display's
 * mailbox. Check compares the inode now under ShmName with the one attached, and swaps the mapping
 * under the unique lock; readers and writers hold the shared lock for as long as they use the
 * words. The attached mapping is also set as the program's WordMem. Nothing here stores into the
 * words directly: Write asks MayWrite first and then hands the values to SendThroughMailbox.
 */
#include "gateway/gatewaywords.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "links/mailboxsend.h"

namespace {

// A poll reply stored just before the link takes the mailbox sends the PLC's
// old value: the words are read back and sent again, at most this often.
constexpr int32_t kSendTries = 3;
constexpr int32_t kReadBackMs = 1000;

}  // namespace

const char* GatewayWriteText(TGatewayWrite w) {
  switch (w) {
    case TGatewayWrite::Ok: return "ok";
    case TGatewayWrite::ReadOnly: return "the gateway is read-only (GATEWAY ReadOnly=1)";
    case TGatewayWrite::OutsideRanges: return "outside the write ranges of SET.UPD";
    case TGatewayWrite::NoDisplay: return "no display is running";
    case TGatewayWrite::Busy: return "the display did not take the words in time";
  }
  return "?";
}

TGatewayWords::TGatewayWords(bool readOnly, TUpdList writeList, int32_t mailboxWaitMs)
    : ReadOnly(readOnly), WriteList(std::move(writeList)), MailboxWaitMs(mailboxWaitMs) {}

// The unique lock waits until running readers and writers have let go of the mapping.
TGatewayWords::~TGatewayWords() {
  std::unique_lock<std::shared_mutex> hold(Lock);
  Release();
}

void TGatewayWords::Release() {
  if (!Words) return;
  // WordMem is cleared before the unmapping, so that ValidWord fails instead of letting an
  // accessor touch unmapped memory.
  if (WordMem == Words) WordMem = nullptr;
  CloseWordMemory(Words, MaxWord);
  Words = nullptr;
  Inode = 0;
}

bool TGatewayWords::Attached() const {
  std::shared_lock<std::shared_mutex> hold(Lock);
  return Words != nullptr;
}

bool TGatewayWords::Check() {
  const uint64_t now = SectionInode(ShmName);
  {
    std::shared_lock<std::shared_mutex> hold(Lock);
    // The usual case needs just the shared lock. A restarted display shows another inode, so the
    // code below lets go of the old mapping and attaches the new one in the same call.
    if (Words && now == Inode) return true;
    if (!Words && now == 0) {
      hold.unlock();
      if (!ToldMissing) {
        std::fprintf(stderr, "gateway: no word memory '%s' (the display is not running); waiting for it\n",
                     ShmName.c_str());
        ToldMissing = true;
      }
      return false;
    }
  }
  std::unique_lock<std::shared_mutex> hold(Lock);
  if (Words) {
    std::fprintf(stderr, "gateway: the word memory '%s' is gone (the display ended); waiting for it\n",
                 ShmName.c_str());
    // ToldMissing is set after this, so the next successful attach is reported as "again".
    Release();
    ToldMissing = true;
  }
  if (now == 0) return false;
  uint16_t* words = OpenExistingWordMemory(ShmName, MaxWord);
  if (!words) return false;
  Words = words;
  WordMem = words;
  // This inode was read before the section was opened. If the section was replaced in between, the
  // next Check sees a different inode and attaches anew.
  Inode = now;
  if (ToldMissing) std::fprintf(stderr, "gateway: serving the word memory '%s' again\n", ShmName.c_str());
  ToldMissing = false;
  return true;
}

bool TGatewayWords::Covered(int32_t word) const {
  for (uint32_t e : WriteList) {
    const int32_t first = EntryLow(e);
    // The entry's high part is a byte count, rounded up to words: 5 bytes from word 100 cover
    // 100..102.
    const int32_t last = first + (EntryHigh(e) + 1) / 2 - 1;
    if (word >= first && word <= last) return true;
  }
  return false;
}

TGatewayWrite TGatewayWords::MayWrite(int32_t first, int32_t count) const {
  if (ReadOnly) return TGatewayWrite::ReadOnly;
  // The sum is made in 64 bits so that a large first cannot wrap past the test. An empty write
  // (count 0) is refused here too.
  if (count < 1 || first < 0 || static_cast<int64_t>(first) + count - 1 > MaxWord) return TGatewayWrite::OutsideRanges;
  for (int32_t w = first; w < first + count; ++w)
    if (!Covered(w)) return TGatewayWrite::OutsideRanges;
  return TGatewayWrite::Ok;
}

TGatewayWrite TGatewayWords::Write(int32_t first, const std::vector<uint16_t>& values) {
  const TGatewayWrite may = MayWrite(first, static_cast<int32_t>(values.size()));
  if (may != TGatewayWrite::Ok) return may;
  // WriteOrder is taken before Lock, so writers waiting their turn do not hold up Check. The one
  // whose turn it is keeps the shared lock through the whole mailbox wait, and the mapping stays
  // until it is done.
  std::lock_guard<std::mutex> order(WriteOrder);
  std::shared_lock<std::shared_mutex> hold(Lock);
  if (!Words) return TGatewayWrite::NoDisplay;
  switch (SendThroughMailbox(first, values, MailboxWaitMs, nullptr, kSendTries, kReadBackMs)) {
    case TMailboxResult::Sent:
    case TMailboxResult::StillSending: return TGatewayWrite::Ok;
    case TMailboxResult::NoMemory: return TGatewayWrite::NoDisplay;
    case TMailboxResult::BadRange: return TGatewayWrite::OutsideRanges;
    case TMailboxResult::Busy:
    case TMailboxResult::NotTaken: return TGatewayWrite::Busy;
  }
  return TGatewayWrite::Busy;
}
