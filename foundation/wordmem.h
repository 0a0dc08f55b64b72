// The word memory: MaxWord + 1 unsigned 16-bit PLC data words in a named
// POSIX shared-memory section (private memory when no section can be had).
//
// There is no lock. Every access is one aligned 16-bit load or store; bit
// changes of words that the link thread also changes (100, 2044) are atomic
// read-modify-writes. Word numbers from outside are checked against MaxWord
// by the accessors below; code that has checked its range may index WordMem
// directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "foundation/settings.h"

extern uint16_t* WordMem;  // MaxWord + 1 words, word n at byte 2n, little-endian

// Creates (or opens) the section named ShmName of (MaxWord + 1) * 2 bytes and
// maps it; falls back to zero-filled private memory. Returns true when the
// memory is the shared section.
//
// A new section is created with O_EXCL and mode 0600. An existing one is used
// only when it belongs to this user and has no group or other permission
// bits; the shared lock on it is waited for at most 5 s. A section refused so
// leaves no memory at all (WordMem stays nullptr, false) and
// WordMemoryRefusal() says why, naming the section and its owner: the
// program must not start on it.
bool CreateWordMemory();
// Why the last CreateWordMemory or OpenExistingWordMemory refused the
// section; empty when it did not.
const std::string& WordMemoryRefusal();
void FreeWordMemory();
bool WordMemoryShared();

// Opens an existing section named name of (maxWord + 1) * 2 bytes without
// creating one (tools that attach to a running display). Returns the mapped
// words or nullptr; release with CloseWordMemory(words, maxWord). A section
// of another user, or one others may read or write, is refused (nullptr,
// WordMemoryRefusal() says why).
uint16_t* OpenExistingWordMemory(const std::string& name, int32_t maxWord);
void CloseWordMemory(uint16_t* words, int32_t maxWord);

// POSIX name of a section: ShmName with a leading "/".
std::string ShmObjectName(const std::string& name);

// The inode of the section now under name, 0 when there is none. A tool's
// mapping of an ended display stays readable but never changes again; a
// restarted display has a new section (another inode) under the same name.
uint64_t SectionInode(const std::string& name);

inline bool ValidWord(int32_t n) { return WordMem && n >= 0 && n <= MaxWord; }

// A word past MaxWord reads as 0 and is never written.
inline uint16_t GetWord(int32_t n) {
  return ValidWord(n) ? std::atomic_ref<uint16_t>(WordMem[n]).load(std::memory_order_relaxed) : 0;
}
inline void SetWord(int32_t n, uint16_t v) {
  if (ValidWord(n)) std::atomic_ref<uint16_t>(WordMem[n]).store(v, std::memory_order_relaxed);
}
inline void SetWordBits(int32_t n, uint16_t bits) {
  if (ValidWord(n)) std::atomic_ref<uint16_t>(WordMem[n]).fetch_or(bits, std::memory_order_acq_rel);
}
inline void ClearWordBits(int32_t n, uint16_t bits) {
  if (ValidWord(n))
    std::atomic_ref<uint16_t>(WordMem[n]).fetch_and(static_cast<uint16_t>(~bits), std::memory_order_acq_rel);
}

// System words (decimal word numbers).
constexpr int32_t kWordStatus = 100;        // bit 5 second pulse, bit 6 minute pulse, bit 8 poll pass
constexpr int32_t kWordBlockSrc = 1998;     // block-write mailbox: source, target, count
constexpr int32_t kWordBlockCount = 2000;
constexpr int32_t kWordSubStation = 2003;
constexpr int32_t kWordBlockReadAddr = 2007;  // block-read mailbox: PLC word, count
constexpr int32_t kWordBlockReadCount = 2008;
constexpr int32_t kWordPrintRequest = 2009;
constexpr int32_t kWordModem = 2025;
constexpr int32_t kWordModemText = 2026;    // 2026..2034, 18 bytes
constexpr int32_t kWordImageSeries = 2043;
constexpr int32_t kWordLinkMode = 2044;
constexpr int32_t kWordWeek = 2045;         // high byte year mod 100, low byte ISO week
constexpr int32_t kWordModemStatus = 2046;
constexpr int32_t kWordDay = 2048;          // 2048..2054 day, month, year, hour, minute, second, weekday
constexpr int32_t kWordWeekdayName = 2055;
constexpr int32_t kWordPage = 2056;
constexpr int32_t kWordLinkErrors = 2057;
constexpr int32_t kWordLinkFault = 2071;
constexpr int32_t kWordSubcodeName = 8382;  // 8382..8387 file name, 8388 control, 8389 bytes

// Words stored locally by operator writes and not yet in "REKIS.BIN" (main
// thread). Cleared whenever "REKIS.BIN" is read or written.
extern bool RegistersChanged;

// Reads OletDir + "REKIS.BIN" over the word memory from word 0 (a short
// file fills only the words it holds). A missing file shows
// "REKIS.BIN ei löydy !" (caption "Varoitus") and returns false.
bool LoadRegisters();
// Writes the whole word memory to OletDir + "REKIS.BIN". A file that cannot
// be written shows a message naming it and returns false.
bool SaveRegisters();

// Writes the PC's local clock into words 2045 and 2048..2055.
void UpdateClockWords();
// The same for a given broken-down time (tm_year since 1900, tm_mon 0..11,
// tm_wday 0 = Sunday), so tests and replays can set the clock.
void UpdateClockWords(const std::tm& now);
// The week word from a date: (week-based year mod 100) * 256 + ISO week.
uint16_t WeekWord(int32_t day, int32_t month, int32_t year, int32_t weekday);

// Writes "SUBCODE.<n>" (12 characters) into words 8382..8387 for the PLC
// file service; n from word 2003 with a bus protocol, else from words 1768
// and 1755.
void MakeSubcodeName();
