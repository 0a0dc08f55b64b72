// Page files: the .GRF picture, the .SMB symbol layer, component library
// files and the deletion files share one layout (little-endian):
//
//   +0  uint16  50, the format mark
//   +2  int16   number of objects (read as signed: at most 32767)
//   +4  uint16  capacity hint: 50, raised by 20 until >= count + 8
//   +6  uint16  20, the step of the hint
//   +8  ...     the objects, each a type tag and its record
//
// The reader uses only the mark and the count. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page/kovlist.h"

inline constexpr uint16_t kPageFileMark = 50;
inline constexpr uint16_t kCapacityStep = 20;

enum class TLoadResult {
  Loaded,       // the file was read (possibly ending early at a bad record)
  Missing,      // no such file: an empty list when a fresh one was asked for
  NotPageFile,  // first word is not 50, or the file is shorter than its header
  BadCount,     // the header count reads as negative
};

// The capacity hint written for a list of count objects.
uint16_t CapacityHint(int count);

// Reads a page file into list. clear: the old list (with its objects) is
// destroyed and a fresh one built; otherwise the objects are appended to the
// existing list (a fresh one is made when there is none). A missing file
// gives an empty list when a fresh one was asked for; a file that is not a
// page file or whose count is negative leaves the list absent (clear) or
// unchanged (append). Loading into SymList registers the clickable symbols.
TLoadResult LoadObjectFile(bool clear, const std::string& fileName, TKovList*& list);
// Parses page-file bytes the same way (the fuzzer and kovtool use it).
TLoadResult LoadObjectBytes(bool clear, const std::vector<uint8_t>& bytes, TKovList*& list);

// Writes the header and the list; an empty list gives an 8-byte file.
// Nothing is written when list is absent. Returns false when the file
// could not be written.
bool SaveObjectFile(const std::string& fileName, TKovList* list);
// The bytes SaveObjectFile would write.
std::vector<uint8_t> ObjectFileBytes(TKovList& list);
