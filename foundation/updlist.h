// Update lists: the word ranges a link polls (".UPD"), the write list
// ("SET.UPD") and the two remote lists ("REMOTE.UPR").
//
// An entry is one 32-bit number: low 16 bits the first word, high 16 bits
// the byte count (remote lists: first and last word; base word and 0). A
// missing list (nullptr) and an empty list both mean no entries. Lists are
// built on the main thread. Lines end in CR LF or LF; a Ctrl-Z (DOS editors)
// ends the file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using TUpdList = std::vector<uint32_t>;
using TUpdListPtr = std::unique_ptr<TUpdList>;

constexpr int32_t kMaxListEntries = 1000;
constexpr int32_t kMaxPollBytes = 240;   // polled lists
constexpr int32_t kMaxSetBytes = 32000;  // "SET.UPD"

inline uint32_t MakeUpdEntry(uint16_t low, uint16_t high) { return low | (uint32_t(high) << 16); }
inline uint16_t EntryLow(uint32_t e) { return uint16_t(e & 0xFFFF); }
inline uint16_t EntryHigh(uint32_t e) { return uint16_t(e >> 16); }

// Loads an update list file. clear: the list is released first (a missing
// file then leaves no list). An invalid line stops loading with the message
// "<file>-tiedostossa virhe: <line>" (caption "Varoitus"); the entries before
// it stay. maxBytes: kMaxPollBytes or kMaxSetBytes.
void LoadUpdateList(const std::string& fileName, bool clear, TUpdListPtr& list, int32_t maxBytes);

// True when the entry (first word, byte count) may be polled or written with
// that byte limit: count 1..maxBytes, inside the word memory with a spare
// word, and clear of the mailbox words 1998..2008 (bus protocol: entries from
// word 2000 on are allowed).
bool ValidUpdEntry(int32_t first, int32_t count, int32_t maxBytes);

// The remote lists (main thread; read by RequestWrite).
extern TUpdListPtr RemoteList;      // (first word, last word)
extern TUpdListPtr RemoteBaseList;  // (remote base word, 0), same index
// Loads "REMOTE.UPR" into both (always released first). True only when the
// last line processed was valid.
bool LoadRemoteLists(const std::string& fileName);
// The result of the start-up's LoadRemoteLists: writes are redirected into
// the remote-write mailbox only when the whole file was read without a bad
// line (false without a link that carries them, or without RemWord).
extern bool RemoteListsLoaded;

// The write list ("SET.UPD").
extern TUpdListPtr WriteList;

// The poll list the link thread reads. Replaced by the main thread under
// PollListLock, which the link thread also holds while it reads the count and
// one entry (TakePollEntry).
extern TUpdListPtr PollList;
extern std::mutex PollListLock;
// Swaps in a completely built list and frees the old one under the lock.
void ReplacePollList(TUpdListPtr list);
// Entry index of the poll list under the lock; false when there is no such
// entry. count gets the list's size (0 when none).
bool TakePollEntry(int32_t index, uint32_t& entry, int32_t& count);
// Frees every list (shutdown).
void FreeUpdateLists();
