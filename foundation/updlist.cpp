#include "foundation/updlist.h"

#include <cstdio>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"

TUpdListPtr RemoteList;
bool RemoteListsLoaded = false;
TUpdListPtr RemoteBaseList;
TUpdListPtr WriteList;
TUpdListPtr PollList;
std::mutex PollListLock;

namespace {

// The mailbox words 1998..2008 are served by the link itself and must never
// be overwritten by a poll.
constexpr int32_t kMailboxFirst = 1998;
constexpr int32_t kMailboxLast = 2008;
constexpr int32_t kBusMailboxFree = 2000;  // the bus protocol uses 2000.. as its own words
constexpr size_t kMaxLineBytes = 4096;     // longer lines are cut (they are invalid anyway)

constexpr int kCtrlZ = 0x1A;  // DOS end-of-file mark: text files end there

// One line without its CR LF / LF; false at the end of the file. A Ctrl-Z
// ends the file: what stands before it on its line is the last line.
bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == kCtrlZ) {
      std::fseek(f, 0, SEEK_END);
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < kMaxLineBytes) line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

void ListError(const std::string& fileName, const std::string& line) {
  ShowWarning(fileName + "-tiedostossa virhe: " + Win1252ToUtf8(line));
}

}  // namespace

bool ValidUpdEntry(int32_t first, int32_t count, int32_t maxBytes) {
  if (first < 0 || count <= 0 || count > maxBytes) return false;
  // One word to spare above the entry's last word.
  if (int64_t(first) + (count + 1) / 2 >= MaxWord) return false;
  bool reachesMailbox = first + count / 2 > kMailboxFirst && first <= kMailboxLast;
  if (reachesMailbox && !(BusProtocol && first >= kBusMailboxFree)) return false;
  return true;
}

void LoadUpdateList(const std::string& fileName, bool clear, TUpdListPtr& list, int32_t maxBytes) {
  if (clear) list.reset();
  std::string file = LocateFile(fileName);
  if (!FileExists(file)) return;
  FILE* f = OpenRegularFile(file);
  if (!f) return;
  if (!list) list = std::make_unique<TUpdList>();
  std::string line;
  while (list->size() < size_t(kMaxListEntries) && ReadLine(f, line)) {
    if (line.size() <= 2) break;  // an empty line ends the list
    int32_t pos = 1, first = 0, count = 0;
    bool ok = ScanInt(line, pos, first) && ScanInt(line, pos, count) && ValidUpdEntry(first, count, maxBytes);
    if (!ok) {
      ListError(fileName, line);
      break;
    }
    list->push_back(MakeUpdEntry(static_cast<uint16_t>(first), static_cast<uint16_t>(count)));
  }
  std::fclose(f);
}

bool LoadRemoteLists(const std::string& fileName) {
  RemoteList.reset();
  RemoteBaseList.reset();
  std::string file = LocateFile(fileName);
  if (!FileExists(file)) return false;
  FILE* f = OpenRegularFile(file);
  if (!f) return false;
  RemoteList = std::make_unique<TUpdList>();
  RemoteBaseList = std::make_unique<TUpdList>();
  bool result = false;
  std::string line;
  while (RemoteList->size() < size_t(kMaxListEntries) && ReadLine(f, line)) {
    result = false;
    int32_t pos = 1, n[3] = {0, 0, 0};
    bool ok = line.size() > 2;
    for (int i = 0; ok && i < 3; ++i) ok = ScanInt(line, pos, n[i]) && int64_t(n[i]) + 1 <= MaxWord;
    if (!ok) {
      ListError(fileName, line);
      break;
    }
    RemoteList->push_back(MakeUpdEntry(static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1])));
    RemoteBaseList->push_back(MakeUpdEntry(static_cast<uint16_t>(n[2]), 0));
    result = true;
  }
  std::fclose(f);
  return result;
}

void ReplacePollList(TUpdListPtr list) {
  TUpdListPtr old;
  {
    std::lock_guard<std::mutex> g(PollListLock);
    old = std::move(PollList);
    PollList = std::move(list);
  }
  // Freed outside the lock: the link thread never waits for a free.
}

bool TakePollEntry(int32_t index, uint32_t& entry, int32_t& count) {
  std::lock_guard<std::mutex> g(PollListLock);
  count = PollList ? static_cast<int32_t>(PollList->size()) : 0;
  if (index < 0 || index >= count) return false;
  entry = (*PollList)[static_cast<size_t>(index)];
  return true;
}

void FreeUpdateLists() {
  ReplacePollList(nullptr);
  WriteList.reset();
  RemoteList.reset();
  RemoteBaseList.reset();
  RemoteListsLoaded = false;
}
