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

#include "foundation/settings.h"

extern uint16_t* WordMem;  // MaxWord + 1 words, word n at byte 2n, little-endian

// Creates (or opens) the section named ShmName of (MaxWord + 1) * 2 bytes and
// maps it; falls back to zero-filled private memory. Returns true when the
// memory is the shared section.
bool CreateWordMemory();
void FreeWordMemory();
bool WordMemoryShared();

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
