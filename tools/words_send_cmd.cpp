// kovtool words send N V [V ...]: stores the values at word N of the word
// memory and has a running display carry them to the PLC through its
// block-write mailbox (word 1998 source word, 1999 target PLC word, 2000
// word count). On a bus (the display's word 2044 has bit 1 set) those words
// are the bus's one-word mailbox (word 1998 the word, 1999 its value), and
// the values go one at a time through it. The caller (WordsCommand) has
// loaded the settings and opened the word memory.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "links/kovthread.h"
#include "links/mailboxsend.h"
#include "tools/cmdnumber.h"
#include "tools/commands.h"

namespace {

constexpr int32_t kMailboxWaitMs = 5000;  // for the mailbox to be free, and again for it to drain

}  // namespace

int WordsSendCommand(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kovtool words send N V [V ...]\n");
    return 1;
  }
  if (!WordMem) {
    std::fprintf(stderr, "kovtool words send: no word memory\n");
    return 1;
  }
  long first = 0;
  if (!ParseCommandNumber(argv[1], first) || first < 0 || first > MaxWord) {
    std::fprintf(stderr, "kovtool words send: word number '%s' is not 0..%d\n", argv[1], MaxWord);
    return 1;
  }
  std::vector<uint16_t> values;
  for (int i = 2; i < argc; ++i) {
    long v = 0;
    if (!ParseCommandNumber(argv[i], v) || v < 0 || v > 65535) {
      std::fprintf(stderr, "kovtool words send: value '%s' is not 0..65535\n", argv[i]);
      return 1;
    }
    values.push_back(static_cast<uint16_t>(v));
  }
  const long count = static_cast<long>(values.size());
  if (first + count - 1 > MaxWord || count > 65535) {
    std::fprintf(stderr, "kovtool words send: words %ld..%ld pass the last word %d\n", first,
                 first + count - 1, MaxWord);
    return 1;
  }
  uint16_t left = 0;
  const TMailboxResult r = SendThroughMailbox(static_cast<int32_t>(first), values, kMailboxWaitMs, &left);
  switch (r) {
    case TMailboxResult::Sent:
      return 0;
    case TMailboxResult::BadRange:
      if (first == 0 && BusMailbox())
        std::fprintf(stderr, "kovtool words send: word 0 cannot go through the bus mailbox (word 1998)\n");
      else
        std::fprintf(stderr, "kovtool words send: words %ld..%ld overlap the block-write mailbox (words %d..%d)\n",
                     first, first + count - 1, kBlockWriteSrcWord, kBlockWriteCountWord);
      return 1;
    case TMailboxResult::NoMemory:
      std::fprintf(stderr, "kovtool words send: no word memory\n");
      return 1;
    case TMailboxResult::Busy:
      std::fprintf(stderr,
                   "kovtool words send: the block-write mailbox stayed busy for %d ms (word 2000 = %u); "
                   "is a display with a link running?\n",
                   kMailboxWaitMs, left);
      return 1;
    case TMailboxResult::NotTaken:
    case TMailboxResult::StillSending:
      std::fprintf(stderr,
                   "kovtool words send: the display did not take the words within %d ms (word 2000 = %u); "
                   "%s; is a display with a link running?\n",
                   kMailboxWaitMs, left,
                   r == TMailboxResult::NotTaken ? "the request was withdrawn" : "the rest is still on its way");
      return 1;
  }
  return 1;
}
