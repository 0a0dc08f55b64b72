// kovtool words send N V [V ...]: stores the values at word N of the word
// memory and has a running display carry them to the PLC through its
// block-write mailbox (word 1998 source word, 1999 target PLC word, 2000
// word count). On a bus (the display's word 2044 has bit 1 set) those words
// are the bus's one-word mailbox (word 1998 the word, 1999 its value), and
// the values go one at a time through it. The caller (WordsCommand) has
// loaded the settings and opened the word memory.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "links/kovthread.h"
#include "tools/cmdnumber.h"
#include "tools/commands.h"

namespace {

constexpr int32_t kMailboxWaitMs = 5000;  // for the mailbox to be free, and again for it to drain
constexpr int32_t kMailboxPollMs = 10;

constexpr int32_t kLinkModeWord = 2044;
constexpr uint16_t kBusModeBit = 0x0002;

// Waits until the word is 0; false after timeoutMs.
bool WaitWordZero(int32_t word, int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (GetWord(word) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kMailboxPollMs));
  }
}

bool WaitMailboxFree(int32_t timeoutMs) {
  return WaitWordZero(kBlockWriteCountWord, timeoutMs);
}

// The bus: one word a request, word 1999 (the value) before word 1998 (the
// word), which the link clears when it takes the request. Word 0 cannot be
// named, since word 1998 = 0 means no request.
int SendOverBus(long first, const std::vector<uint16_t>& values) {
  if (first == 0) {
    std::fprintf(stderr, "kovtool words send: word 0 cannot go through the bus mailbox (word 1998)\n");
    return 1;
  }
  for (size_t k = 0; k < values.size(); ++k) {
    const auto word = static_cast<uint16_t>(first + static_cast<long>(k));
    if (!WaitWordZero(kBlockWriteSrcWord, kMailboxWaitMs)) {
      std::fprintf(stderr,
                   "kovtool words send: the bus mailbox stayed busy for %d ms (word 1998 = %u); "
                   "%zu of %zu words sent\n",
                   kMailboxWaitMs, GetWord(kBlockWriteSrcWord), k, values.size());
      return 1;
    }
    SetWord(word, values[k]);
    SetWord(kBlockWriteDstWord, values[k]);
    SetWord(kBlockWriteSrcWord, word);
  }
  if (!WaitWordZero(kBlockWriteSrcWord, kMailboxWaitMs)) {
    // Taken back when no link has taken it, so that it never goes out late.
    const bool untaken =
        GetWord(kBlockWriteSrcWord) == static_cast<uint16_t>(first + static_cast<long>(values.size()) - 1);
    if (untaken) SetWord(kBlockWriteSrcWord, 0);
    std::fprintf(stderr, "kovtool words send: the display did not take the last word within %d ms%s\n",
                 kMailboxWaitMs, untaken ? "; it was withdrawn" : "");
    return 1;
  }
  return 0;
}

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
  // The values would land in the mailbox itself and be overwritten by its
  // source, target and count before the display reads them.
  if (first <= kBlockWriteCountWord && first + count - 1 >= kBlockWriteSrcWord) {
    std::fprintf(stderr, "kovtool words send: words %ld..%ld overlap the block-write mailbox (words %d..%d)\n",
                 first, first + count - 1, kBlockWriteSrcWord, kBlockWriteCountWord);
    return 1;
  }
  if (GetWord(kLinkModeWord) & kBusModeBit) return SendOverBus(first, values);
  if (!WaitMailboxFree(kMailboxWaitMs)) {
    std::fprintf(stderr,
                 "kovtool words send: the block-write mailbox stayed busy for %d ms (word 2000 = %u); "
                 "is a display with a link running?\n",
                 kMailboxWaitMs, GetWord(kBlockWriteCountWord));
    return 1;
  }
  for (long k = 0; k < count; ++k) SetWord(static_cast<int32_t>(first + k), values[static_cast<size_t>(k)]);
  // Source and target first; the count last starts the transfer.
  SetWord(kBlockWriteSrcWord, static_cast<uint16_t>(first));
  SetWord(kBlockWriteDstWord, static_cast<uint16_t>(first));
  SetWord(kBlockWriteCountWord, static_cast<uint16_t>(count));
  if (!WaitMailboxFree(kMailboxWaitMs)) {
    // A request no link has started is taken back, so that it neither blocks
    // the next send nor goes out later after this one reported failure.
    const uint16_t left = GetWord(kBlockWriteCountWord);
    const bool untaken = left == count && GetWord(kBlockWriteSrcWord) == static_cast<uint16_t>(first);
    if (untaken) SetWord(kBlockWriteCountWord, 0);
    std::fprintf(stderr,
                 "kovtool words send: the display did not take the words within %d ms (word 2000 = %u); "
                 "%s; is a display with a link running?\n",
                 kMailboxWaitMs, left, untaken ? "the request was withdrawn" : "the rest is still on its way");
    return 1;
  }
  return 0;
}
