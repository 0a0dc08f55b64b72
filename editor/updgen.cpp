#include "editor/updgen.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/symbols.h"

namespace {

constexpr size_t kMaxUpdFileBytes = 1 << 20;  // an existing list larger than this is not one we wrote

int32_t EndOf(uint32_t e) { return EntryLow(e) + (EntryHigh(e) + 1) / 2; }

uint32_t Entry(int32_t first, int32_t bytes) {
  return MakeUpdEntry(static_cast<uint16_t>(first), static_cast<uint16_t>(bytes));
}

// Cuts entry i into a block of T words; appends the rest as a new entry.
void Block(std::vector<uint32_t>& list, size_t i, int32_t t) {
  const int32_t w = EntryLow(list[i]);
  const int32_t l = EntryHigh(list[i]);
  const int32_t end = EndOf(list[i]);
  if ((w % t == 0 && l == 2 * t) || (end >= kUpdSystemFirst && w < kUpdSystemEnd)) return;
  int32_t b = w - w % t;
  int32_t len = 2 * t;
  if (b + t > kUpdSystemFirst && b < kUpdSystemEnd) {
    if (end >= kUpdSystemFirst) {
      len = (b + t - kUpdSystemEnd) * 2;
      b = kUpdSystemEnd;
    } else {
      len = (end - b) * 2;
    }
  }
  list[i] = Entry(b, len);
  if (b + t < end) list.push_back(Entry(b + t, 2 * t));
}

// Touching or overlapping ranges merged into one (100..101 and 101..103
// become 100..103): the union of the ranges, found by one sweep over them
// sorted by first word. A range that merged with none keeps its byte count
// (an odd count stays odd); a merged one counts its words.
std::vector<uint32_t> Merged(const std::vector<uint32_t>& list) {
  struct TRange {
    int32_t First, End, Bytes;
    bool Joined;
  };
  std::vector<TRange> ranges;
  std::vector<uint32_t> out;
  for (uint32_t e : list) {
    if (EntryHigh(e) == 0) out.push_back(e);
    else ranges.push_back({EntryLow(e), EndOf(e), EntryHigh(e), false});
  }
  std::stable_sort(ranges.begin(), ranges.end(), [](const TRange& a, const TRange& b) { return a.First < b.First; });
  for (size_t i = 0; i < ranges.size();) {
    TRange r = ranges[i++];
    while (i < ranges.size() && ranges[i].First <= r.End) {
      r.End = std::max(r.End, ranges[i++].End);
      r.Joined = true;
    }
    out.push_back(Entry(r.First, r.Joined ? (r.End - r.First) * 2 : r.Bytes));
  }
  return out;
}

// An existing file may be replaced when it is missing or reads as an update
// list: lines of two decimal numbers (a Ctrl-Z ends a DOS file).
bool ReplaceableListFile(const std::string& file) {
  if (!FileExists(file)) return true;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(file, bytes, kMaxUpdFileBytes + 1) || bytes.size() > kMaxUpdFileBytes) return false;
  std::string line;
  auto lineOk = [](const std::string& text) {
    int fields = 0;
    bool inNumber = false;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        if (!inNumber) ++fields;
        inNumber = true;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        inNumber = false;
      } else {
        return false;
      }
    }
    return fields == 0 || fields == 2;
  };
  for (uint8_t b : bytes) {
    if (b == 0x1A) break;
    if (b == '\n') {
      if (!lineOk(line)) return false;
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  return lineOk(line);
}

TUpdGenResult WriteListFile(const std::vector<uint32_t>& collected, int32_t blockWords, const std::string& file) {
  const std::vector<uint32_t> list = BuildUpdateList(collected, blockWords);
  if (list.empty()) return TUpdGenResult::NothingCollected;
  if (!ReplaceableListFile(file)) return TUpdGenResult::NotAnUpdateList;
  return ReplaceFile(file, UpdateListText(list)) ? TUpdGenResult::Written : TUpdGenResult::WriteFailed;
}

std::string SymbolFile(const std::string& oletDir, int32_t page) {
  return LocateFile(oletDir + "Sivu" + std::to_string(page) + ".SMB");
}

}  // namespace

int32_t UpdBlockWords(const std::string& answerBytes) { return (ParseIntDef(answerBytes, 0) + 1) / 2; }

bool CollectSymbolFileWords(const std::string& smbFile, std::vector<uint32_t>& entries) {
  if (!FileExists(smbFile)) return false;
  RegisterSymbolClasses();
  TKovList* list = nullptr;
  const TLoadResult r = LoadObjectFile(true, smbFile, list);
  std::unique_ptr<TKovList> owned(list);
  if (r != TLoadResult::Loaded || !list) return false;
  for (TGraphObject* o : *list)
    if (auto* sym = dynamic_cast<TGraphSym*>(o)) sym->CollectWords(entries);
  return true;
}

std::vector<uint32_t> BuildUpdateList(std::vector<uint32_t> list, int32_t t) {
  if (t > 1) {
    // Entries appended while walking (the rests of blocks) are walked too.
    for (size_t i = 0; i < list.size(); ++i)
      if (EntryHigh(list[i]) != 0) Block(list, i, t);
  } else {
    list = Merged(list);
  }
  std::stable_sort(list.begin(), list.end(), [](uint32_t a, uint32_t b) { return EntryLow(a) < EntryLow(b); });
  std::vector<uint32_t> out;
  for (uint32_t e : list) {
    if (EntryHigh(e) == 0) continue;
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  }
  return out;
}

std::string UpdateListText(const std::vector<uint32_t>& list) {
  std::string text;
  for (uint32_t e : list) text += std::to_string(EntryLow(e)) + " " + std::to_string(EntryHigh(e)) + "\r\n";
  return text;
}

TUpdGenResult GeneratePageUpdateList(const std::string& oletDir, int32_t page, int32_t blockWords,
                                     std::string* outFile) {
  std::vector<uint32_t> entries;
  CollectSymbolFileWords(SymbolFile(oletDir, page), entries);
  const std::string file = LocateFile(oletDir + "Upd" + std::to_string(page) + ".LST");
  if (outFile) *outFile = file;
  return WriteListFile(entries, blockWords, file);
}

TUpdGenResult GenerateProjectUpdateList(const std::string& oletDir, int32_t first, int32_t last, int32_t blockWords,
                                        std::string* outFile) {
  std::vector<uint32_t> entries;
  for (int32_t page = first; page <= last; ++page) CollectSymbolFileWords(SymbolFile(oletDir, page), entries);
  const std::string file = LocateFile(oletDir + "UpdAll.lst");
  if (outFile) *outFile = file;
  return WriteListFile(entries, blockWords, file);
}
