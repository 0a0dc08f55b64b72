// The editor's object-level tools on page lists: the clipboard of one
// object, the deletion lists and their file pair ("Poistot.grf" + ".SMB"),
// groups split back onto the page, a SYM's picture replaced from the
// clipboard, and the row layout of component libraries. Headless; main
// thread (the editor's menu commands call these with the page lists).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/bulkchange.h"
#include "page/editorstate.h"
#include "page/graphobject.h"
#include "page/kovlist.h"
#include "page/kovstream.h"


// The clipboard: at most one object as WriteObject writes it.
class TEditorClipboard {
 public:
  // Counts as empty while it holds 5 bytes or fewer.
  bool Empty() const { return Stream.Size() <= 5; }
  void Copy(TGraphObject& object);
  // A fresh object read from it (nullptr when empty or unreadable); the
  // clipboard keeps its contents, so the object can be pasted again.
  std::unique_ptr<TGraphObject> Read();
  // The bytes, for the desktop's clipboard (another display can paste them).
  std::vector<uint8_t> Bytes() const;
  // Takes bytes from the desktop's clipboard; false (nothing changed) when
  // they are not exactly one readable object.
  bool SetBytes(const std::vector<uint8_t>& bytes);
  void Clear() { Stream.Clear(); }

 private:
  TKovStream Stream;
};

// Whether a pasted object of this kind belongs in the mode: symbols
// (160..165) in symbol mode (kToolSymbolMode), pictures and groups
// (150..156) in select mode (kToolSelect).
bool PasteAccepted(int32_t kind, int32_t toolType);

// "Poista kaikki" / "Poista hakuruudusta": from the last object to the first,
// every object (or every one whose anchor lies in the box) moves to the end
// of the deletion list. Returns how many moved.
int32_t DeleteInto(TKovList& list, TKovList& deletions, const TBoxLimit& limit);
// "Palauta kaikki": the deletion list appended to the page list in order.
int32_t RestoreAll(TKovList& deletions, TKovList& list);

// The ".SMB" twin of a deletion file name: the extension replaced (or added).
std::string SymbolTwinName(const std::string& graphicsFile);
// "Tallenna tiedostoon": both lists written; false when either failed.
bool SaveDeletionFiles(const std::string& graphicsFile, TKovList& graphics, TKovList& symbols);
// "Nouda tiedosto": both lists replaced by the files (a missing file gives an
// empty list; a damaged one what could be read).
void LoadDeletionFiles(const std::string& graphicsFile, TKovList& graphics, TKovList& symbols);

// "Hajota": the group at index leaves list; its members go to the end of
// pageGraphics at their own places. False when index is not a group.
bool SplitGroup(TKovList& list, int index, TKovList& pageGraphics);

// "Korvaa sisältö": the SYM symbol target takes source's anchor and
// attribute bytes, four state colours and picture (source gets target's old
// picture); target keeps its words, bits and parameters. False when either
// is not a SYM symbol.
bool ReplaceSymPicture(TGraphObject& target, TGraphObject& source);

// Component libraries: where a copy of a group goes when it is added to
// library: the copy is moved so that its bounds start 2 pixels right of the
// row's last component, a new row starting (2 pixels below the library)
// when it would end past x 1010.
constexpr int32_t kLibraryRowWidth = 1010;
void PlaceInLibrary(TKovList& library, TGraphObject& copy);
