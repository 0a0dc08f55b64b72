// libFuzzer target for the page file reader: any bytes must load without a
// crash, a leak or a read past the end, and what loads must write back
// stably, dump to text and build from that text again. Built with clang by
// scripts/fuzz-smoke.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/components.h"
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

// The editor's commands on what loaded: each object through the clipboard
// into a component library laid out in rows, the library written and read
// back whole; everything deleted inside a box and restored.
void EditorCommands(const std::vector<uint8_t>& bytes) {
  TKovList* list = nullptr;
  if (LoadObjectBytes(true, bytes, list) != TLoadResult::Loaded || list == nullptr) {
    delete list;
    return;
  }
  TKovList library;
  TEditorClipboard clip;
  for (int i = 0; i < list->Count() && i < 64; ++i) {
    clip.Copy(*(*list)[i]);
    std::unique_ptr<TGraphObject> copy = clip.Read();
    if (!copy) continue;
    PlaceInLibrary(library, *copy);
    library.Add(copy.release());
  }
  TKovList* back = nullptr;
  const std::vector<uint8_t> written = ObjectFileBytes(library);
  Check(LoadObjectBytes(true, written, back) == TLoadResult::Loaded);
  delete back;
  TKovList deleted;
  TBoxLimit box;
  box.On = true;
  box.Box = {0, 0, 400, 300};
  DeleteInto(*list, deleted, box);
  RestoreAll(deleted, *list);
  delete list;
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

  EditorCommands(bytes);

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
