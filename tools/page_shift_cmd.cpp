// kovtool page shift-words FILE --from W1 --to W2 --by N [--box l,t,r,b]:
// the editor's "Wordien muutos" on a symbol file: the symbols' words in
// W1..W2 move by N (the same ShiftWords against an unchanged copy), only the
// symbols whose anchor lies in the box when one is given. The file is
// replaced only when it was read whole, the result reads back whole, and no
// word would leave 0..MaxWord (--max-word, default 18431).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/bulkchange.h"
#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "page/drawcontext.h"
#include "page/kovstream.h"
#include "page/pagefile.h"
#include "page/symbols.h"
#include "tools/cmdnumber.h"
#include "tools/commands.h"

namespace {

constexpr long kDefaultMaxWord = 18431;  // the smallest word memory a display has

int Fail(const std::string& text) {
  std::fprintf(stderr, "kovtool page shift-words: %s\n", text.c_str());
  return 1;
}

bool ParseBox(const std::string& text, TKovRect& box) {
  long v[4];
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = i < 3 ? text.find(',', pos) : text.size();
    if (comma == std::string::npos || !ParseCommandNumber(text.substr(pos, comma - pos).c_str(), v[i])) return false;
    pos = comma + 1;
  }
  box = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
         static_cast<int32_t>(v[3])};
  return box.Left <= box.Right && box.Top <= box.Bottom;
}

// The object count the header claims.
int HeaderCount(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 ? static_cast<int16_t>(bytes[2] | bytes[3] << 8) : -1;
}

}  // namespace

int PageShiftWordsCommand(int argc, char** argv) {
  // argv[0] = "shift-words", argv[1] = FILE
  if (argc < 2) return Fail("give a symbol file");
  const std::string file = argv[1];
  long from = -1, to = -1, by = 0, maxWord = kDefaultMaxWord;
  TBoxLimit limit;
  for (int i = 2; i < argc; ++i) {
    const bool value = i + 1 < argc;
    const char* a = argv[i];
    if (!std::strcmp(a, "--from") && value && ParseCommandNumber(argv[i + 1], from)) ++i;
    else if (!std::strcmp(a, "--to") && value && ParseCommandNumber(argv[i + 1], to)) ++i;
    else if (!std::strcmp(a, "--by") && value && ParseCommandNumber(argv[i + 1], by)) ++i;
    else if (!std::strcmp(a, "--max-word") && value && ParseCommandNumber(argv[i + 1], maxWord)) ++i;
    else if (!std::strcmp(a, "--box") && value && ParseBox(argv[i + 1], limit.Box)) {
      limit.On = true;
      ++i;
    } else {
      return Fail(std::string("bad argument '") + a + "' (see kovtool page --help)");
    }
  }
  if (from < 0 || to < from || to > 65535) return Fail("give --from W1 --to W2 with 0 <= W1 <= W2 <= 65535");
  if (by == 0 || by < -65535 || by > 65535) return Fail("give --by N, not 0");

  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(file, bytes, kMaxPageFileBytes)) return Fail("cannot read " + file);
  ReadPagesAsTheEditor();
  TKovList* raw = nullptr;
  const TLoadResult r = LoadObjectBytes(true, bytes, raw);
  std::unique_ptr<TKovList> list(raw);
  if (r != TLoadResult::Loaded || !list) return Fail(file + " is not a page file");
  if (list->Count() != HeaderCount(bytes))
    return Fail(file + " holds " + std::to_string(list->Count()) + " readable objects of " +
                std::to_string(HeaderCount(bytes)) + "; it is left as it is");

  const std::vector<TWordRule> rules{{static_cast<int32_t>(from), static_cast<int32_t>(to), static_cast<int32_t>(by)}};
  const std::string outside = ShiftLeavesMemory(*list, rules, limit, 0, static_cast<int32_t>(maxWord));
  if (!outside.empty()) return Fail(outside + "; the file is unchanged");
  const int32_t changes = ShiftWordsOfList(*list, rules, limit);
  if (changes < 0) return Fail("the unchanged copy of " + file + " could not be made");
  const std::vector<uint8_t> out = ObjectFileBytes(*list);
  TKovList* back = nullptr;
  const bool readsBack = LoadObjectBytes(true, out, back) == TLoadResult::Loaded && back &&
                         back->Count() == list->Count();
  delete back;
  if (!readsBack) return Fail("the changed page would not read back whole; " + file + " is unchanged");
  if (changes > 0 && !ReplaceFile(file, out.data(), out.size())) return Fail("cannot write " + file);
  std::printf("%d changes\n", changes);
  return 0;
}
