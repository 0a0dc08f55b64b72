// The display's word memory as the gateway serves it: attached the way
// kovtool words attaches (never created here), watched for the display
// ending and starting again, and written only through the display's
// block-write mailbox into the ranges of the plant's "SET.UPD".
//
// Thread use: Read/WithWords/Write from any serving thread; Check from one
// thread (the command's own loop). The mapping is swapped only under the
// unique lock, so a reader never sees it go away mid-request.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "foundation/updlist.h"

enum class TGatewayWrite {
  Ok,
  ReadOnly,       // the gateway takes no writes (GATEWAY ReadOnly=1)
  OutsideRanges,  // a word outside "SET.UPD" or past MaxWord
  NoDisplay,      // no word memory now
  Busy            // the display's mailbox did not take the words in time
};
const char* GatewayWriteText(TGatewayWrite w);

class TGatewayWords {
 public:
  // writeList: the entries of "SET.UPD" (first word, byte count).
  TGatewayWords(bool readOnly, TUpdList writeList, int32_t mailboxWaitMs = 2000);
  ~TGatewayWords();
  TGatewayWords(const TGatewayWords&) = delete;
  TGatewayWords& operator=(const TGatewayWords&) = delete;

  // Looks at the section under ShmName: attaches when it appeared, lets go
  // when it went or was replaced by a new display's. Says so on stderr.
  // Returns whether words are served now.
  bool Check();
  bool Attached() const;

  // Runs f(words) with the word memory held (words[0..MaxWord]); false when
  // there is none.
  template <class F>
  bool WithWords(F&& f) const {
    std::shared_lock<std::shared_mutex> hold(Lock);
    if (!Words) return false;
    f(static_cast<const uint16_t*>(Words));
    return true;
  }

  // Whether words first..first+count-1 may be written (ReadOnly, "SET.UPD",
  // MaxWord), without writing.
  TGatewayWrite MayWrite(int32_t first, int32_t count) const;
  // Sends the words to the PLC through the display's mailbox (one request
  // at a time for all of the gateway's clients).
  TGatewayWrite Write(int32_t first, const std::vector<uint16_t>& values);

 private:
  bool Covered(int32_t word) const;
  void Release();  // under the unique lock

  const bool ReadOnly;
  const TUpdList WriteList;
  const int32_t MailboxWaitMs;
  mutable std::shared_mutex Lock;
  uint16_t* Words = nullptr;  // also the program's WordMem while attached
  uint64_t Inode = 0;
  bool ToldMissing = false;
  std::mutex WriteOrder;  // the mailbox carries one request at a time
};
