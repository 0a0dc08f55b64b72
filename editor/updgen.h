// Update-list generation: the words the symbols of one page, or of a range
// of pages, need polled, merged or cut into blocks and written as an update
// list ("Upd<n>.LST" for a page, "UpdAll.lst" for a range) in the format the
// update-list loader reads: "first bytes" in decimal, CR LF, ascending.
//
// One code path for the editor's "Sivun Upd"/"Projektin Upd" and for
// kovtool upd. Headless; main thread (it loads symbol files into a list of
// its own, never into SymList).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Words 2040..2059 (the display's control words) are never reached by a
// generated block.
constexpr int32_t kUpdSystemFirst = 2040;
constexpr int32_t kUpdSystemEnd = 2060;  // one past the last

// The block length T in words from the answer of "UpdPituus" in bytes: odd
// byte counts round up to whole words; an unreadable answer gives 0.
int32_t UpdBlockWords(const std::string& answerBytes);

// Every symbol's poll entries (first word low, byte count high) of a symbol
// file appended to entries. False when the file is missing or not a page
// file (nothing appended).
bool CollectSymbolFileWords(const std::string& smbFile, std::vector<uint32_t>& entries);

// The entries merged (blockWords <= 1: touching or overlapping ranges become
// one) or blocked (blockWords > 1: blocks of T words aligned to multiples of
// T, cut at the system words), sorted by first word, duplicates and entries
// of 0 bytes dropped.
std::vector<uint32_t> BuildUpdateList(std::vector<uint32_t> entries, int32_t blockWords);

// The file's bytes for a built list.
std::string UpdateListText(const std::vector<uint32_t>& list);

enum class TUpdGenResult {
  Written,
  NothingCollected,  // no symbol wants a word: no file is written, an old one stays
  NotAnUpdateList,   // the file there is not an update list: it is left alone
  WriteFailed
};

// "Sivun Upd": OletDir + "Sivu<page>.SMB" to OletDir + "Upd<page>.LST".
TUpdGenResult GeneratePageUpdateList(const std::string& oletDir, int32_t page, int32_t blockWords,
                                     std::string* outFile = nullptr);
// "Projektin Upd": the symbol files of pages first..last (missing ones are
// skipped) to OletDir + "UpdAll.lst".
TUpdGenResult GenerateProjectUpdateList(const std::string& oletDir, int32_t first, int32_t last,
                                        int32_t blockWords, std::string* outFile = nullptr);
