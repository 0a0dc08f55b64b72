// libFuzzer target for the page file reader: any bytes must load without a
// crash, a leak or a read past the end, and what loads must write back
// stably, dump to text and build from that text again. Built with clang by
// scripts/fuzz-smoke.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "page/drawcontext.h"
#include "page/graphobject.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/pagetext.h"
#include "page/symbols.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> LoadAndWrite(const std::vector<uint8_t>& bytes, bool* loaded) {
  TKovList* list = nullptr;
  *loaded = LoadObjectBytes(true, bytes, list) == TLoadResult::Loaded;
  std::vector<uint8_t> out;
  if (list != nullptr) {
    for (TGraphObject* o : *list) {
      TKovRect r;
      o->GetBounds(r);
    }
    TKovRect all;
    GetListBounds(*list, all);
    out = ObjectFileBytes(*list);
  }
  delete list;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    RegisterSymbolClasses();
    ModelEdit.EditorOpen = true;
    return true;
  }();
  (void)once;
  const std::vector<uint8_t> bytes(data, data + size);

  // As the symbol layer of a page, with the clickable registration on.
  ClearClickLists();
  if (LoadObjectBytes(true, bytes, SymList) == TLoadResult::Loaded) Check(SymList != nullptr);
  ResetPageLists();

  // Reading what was written gives the same bytes again.
  bool loaded = false;
  const std::vector<uint8_t> first = LoadAndWrite(bytes, &loaded);
  if (loaded) {
    bool again = false;
    Check(LoadAndWrite(first, &again) == first);
    Check(again);
  }

  // Whatever dumps, builds.
  std::string text, error;
  if (DumpPageText(bytes, text, error)) {
    std::vector<uint8_t> built;
    Check(BuildPageText(text, built, error));
  }
  // And the builder itself takes any text without crashing.
  std::vector<uint8_t> ignored;
  BuildPageText(std::string(data, data + size), ignored, error);
  return 0;
}
