/*
 * Loads and saves object lists behind an 8-byte header. A load first destroys the old list if
 * asked to, then checks the header, and builds or extends a list only once mark and count are
 * acceptable. Files and bytes in memory share the same parser, and saving builds the whole file in
 * memory before writing it.
 */
#include "page/pagefile.h"

#include <algorithm>

#include "foundation/inifile.h"
#include "page/kovstream.h"
#include "page/pagelists.h"

namespace {

// Steps 3-6 of the reader on bytes already in memory; the old list has been
// dealt with by the caller when clear is set.
TLoadResult ParseInto(bool clear, const std::vector<uint8_t>& bytes, TKovList*& list) {
  TKovStream s(bytes);
  uint16_t mark = 0, hint = 0, step = 0;
  int16_t count = 0;
  if (!s.ReadU16(mark) || !s.ReadI16(count) || !s.ReadU16(hint) || !s.ReadU16(step) || mark != kPageFileMark)
    return TLoadResult::NotPageFile;
  if (count < 0) return TLoadResult::BadCount;
  // Compares the address of the caller's variable, not the list it points to: registration of
  // symbols is on just when SymList itself was passed.
  const bool symbols = &list == &SymList;
  kov_detail::SetLoadingSymList(symbols);
  if (clear || list == nullptr) {
    auto* fresh = new TKovList;
    // A page reserves its capacity before reading (never more than the bytes
    // left could hold).
    fresh->Reserve(std::min<int>(count, static_cast<int>(s.Remaining() / 14)));
    fresh->CreateFromStream(s, true, count);
    list = fresh;
  } else {
    list->CreateFromStream(s, false, count);
  }
  kov_detail::SetLoadingSymList(false);
  return TLoadResult::Loaded;
}

void DropIfClear(bool clear, TKovList*& list) {
  if (clear) {
    delete list;
    list = nullptr;
  }
}

}  // namespace

uint16_t CapacityHint(int count) {
  // 42 objects need 50 and keep 50; 43 need 51 and get 70.
  int hint = 50;
  while (hint < count + 8) hint += kCapacityStep;
  return static_cast<uint16_t>(hint);
}

TLoadResult LoadObjectFile(bool clear, const std::string& fileName, TKovList*& list) {
  // The old list is gone before the file is looked for, so a missing file cannot bring it back.
  DropIfClear(clear, list);
  const std::string path = LocateFile(fileName);
  std::vector<uint8_t> bytes;
  if (!FileExists(path) || !ReadFileBytes(path, bytes, kMaxPageFileBytes)) {
    // When appending to an existing list, a missing file leaves that list alone.
    if (clear || list == nullptr) list = new TKovList;
    return TLoadResult::Missing;
  }
  return ParseInto(clear, bytes, list);
}

TLoadResult LoadObjectBytes(bool clear, const std::vector<uint8_t>& bytes, TKovList*& list) {
  DropIfClear(clear, list);
  return ParseInto(clear, bytes, list);
}

std::vector<uint8_t> ObjectFileBytes(TKovList& list) {
  TKovStream s;
  s.WriteU16(kPageFileMark);
  s.WriteU16(static_cast<uint16_t>(list.Count()));
  s.WriteU16(CapacityHint(list.Count()));
  s.WriteU16(kCapacityStep);
  list.WriteToStream(s);
  return std::move(s.Data());
}

bool SaveObjectFile(const std::string& fileName, TKovList* list) {
  // An absent list counts as success although no file is written.
  if (list == nullptr) return true;
  return WriteFileBytes(LocateFile(fileName), ObjectFileBytes(*list));
}
