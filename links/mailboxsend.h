// A local process's words sent to the PLC through a running display's
// block-write mailbox (word 1998 source word, 1999 target PLC word, 2000
// word count): the values are stored at their words of the word memory, the
// source and target set, and the count, written last, starts the transfer.
// The display's link takes the words from there and clears the count.
//
// On a bus (the display's word 2044 has bit 1 set) the same words are the
// bus's one-word mailbox: word 1999 the value, then word 1998 the word, which
// the link clears when it takes the request; the values go one at a time,
// and word 0 cannot be named (1998 = 0 means no request).
//
// Used by kovtool words send and the plant data gateway. Runs on any thread
// of a process that has the display's word memory open; callers in one
// process that may send at once serialise their calls, because the mailbox
// carries one request at a time.
#pragma once

#include <cstdint>
#include <vector>

enum class TMailboxResult {
  Sent,         // the display took the words
  BadRange,     // empty, past MaxWord, or over the mailbox words themselves
  NoMemory,     // no word memory is open
  Busy,         // the mailbox stayed busy: nothing was stored
  NotTaken,     // the display did not take the request in time: it was withdrawn
  StillSending  // the display took it but has not finished within the wait
};

// waitMs bounds each of the two waits (for a free mailbox, for it to drain).
// left gets the count word's value when the result is not Sent.
//
// The link reads the source words when it takes the request, so a poll
// reply stored between this call's write and that moment sends the PLC's
// old value back to it. With tries > 1 the words are read back after each
// send (for up to readBackMs): when a poll has put other values there, the
// words are sent again, at most tries times in all.
TMailboxResult SendThroughMailbox(int32_t first, const std::vector<uint16_t>& values, int32_t waitMs,
                                  uint16_t* left = nullptr, int32_t tries = 1, int32_t readBackMs = 1000);

// Whether the display's link is a bus (its mailbox is the one-word form).
bool BusMailbox();

// A short English reason for a result, for messages on stderr and replies.
const char* MailboxResultText(TMailboxResult r);
