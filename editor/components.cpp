/*
 * Moves objects between page lists, deletion lists, groups, files and the clipboard. Within memory
 * an object changes owner through Extract and Add, so it is in one list at a time and is not
 * duplicated; the clipboard and the files instead go through the written form of the objects.
 * Functions that read objects back register the symbol classes first.
 */
#include "editor/components.h"

#include <algorithm>

#include "foundation/inifile.h"
#include "page/groups.h"
#include "page/pagefile.h"
#include "page/symbols.h"

void TEditorClipboard::Copy(TGraphObject& object) {
  Stream.Clear();
  WriteObject(object, Stream);
}

std::unique_ptr<TGraphObject> TEditorClipboard::Read() {
  if (Empty()) return nullptr;
  RegisterSymbolClasses();
  // Writing or an earlier read leaves the position further on; going back to the start is what
  // makes repeated pasting work.
  Stream.Seek(0);
  return std::unique_ptr<TGraphObject>(ReadObject(Stream));
}

std::vector<uint8_t> TEditorClipboard::Bytes() const { return Stream.Data(); }

bool TEditorClipboard::SetBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.size() <= 5) return false;
  RegisterSymbolClasses();
  // The bytes are tried on a separate stream, and the object read from it is only a test and is
  // dropped. Stream is replaced after both checks, so a refusal keeps the old contents; bytes left
  // over after the object also count as a refusal.
  TKovStream probe(bytes);
  std::unique_ptr<TGraphObject> object(ReadObject(probe));
  if (!object || probe.Position() != bytes.size()) return false;
  Stream = std::move(probe);
  return true;
}

bool PasteAccepted(int32_t kind, int32_t toolType) {
  if (toolType == kToolSymbolMode) return kind >= kindSymSym && kind <= kindSymCurve;
  if (toolType == kToolSelect) return kind >= 150 && kind <= 156;
  return false;
}

int32_t DeleteInto(TKovList& list, TKovList& deletions, const TBoxLimit& limit) {
  int32_t moved = 0;
  // Going backwards keeps the indexes still to be visited valid after each Extract. A, B, C
  // therefore arrive as C, B, A, and RestoreAll appends them in that stored order.
  for (int i = list.Count() - 1; i >= 0; --i) {
    if (!limit.Passes(*list[i])) continue;
    deletions.Add(list.Extract(i));
    ++moved;
  }
  return moved;
}

int32_t RestoreAll(TKovList& deletions, TKovList& list) {
  const int32_t n = deletions.Count();
  while (!deletions.Empty()) list.Add(deletions.Extract(0));
  return n;
}

std::string SymbolTwinName(const std::string& graphicsFile) {
  const size_t slash = graphicsFile.find_last_of("/\\");
  const size_t dot = graphicsFile.rfind('.');
  // A dot counts as an extension only after the last slash: "a.b/page" becomes "a.b/page.SMB",
  // while "a/page.grf" becomes "a/page.SMB".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? graphicsFile.substr(0, dot) : graphicsFile) + ".SMB";
}

bool SaveDeletionFiles(const std::string& graphicsFile, TKovList& graphics, TKovList& symbols) {
  // Both results are taken before they are combined, so a failure of the first file does not stop
  // the second from being written.
  const bool a = SaveObjectFile(graphicsFile, &graphics);
  const bool b = SaveObjectFile(SymbolTwinName(graphicsFile), &symbols);
  return a && b;
}

namespace {

// Replaces target's objects by those of a file (nothing read: empty).
void LoadInto(const std::string& file, TKovList& target) {
  TKovList* loaded = nullptr;
  LoadObjectFile(true, LocateFile(file), loaded);
  // Takes ownership of the loaded list at once; its objects are then moved over and the emptied
  // shell is freed on return.
  std::unique_ptr<TKovList> owned(loaded);
  target.Clear();
  if (owned)
    while (!owned->Empty()) target.Add(owned->Extract(0));
}

}  // namespace

void LoadDeletionFiles(const std::string& graphicsFile, TKovList& graphics, TKovList& symbols) {
  RegisterSymbolClasses();
  LoadInto(graphicsFile, graphics);
  LoadInto(SymbolTwinName(graphicsFile), symbols);
}

bool SplitGroup(TKovList& list, int index, TKovList& pageGraphics) {
  auto* group = dynamic_cast<TGraphGroup*>(list.At(index));
  if (!group) return false;
  // Keeps the group alive until the function ends, so the raw pointer stays usable. The members
  // are taken out before that, or they would go with the group. The type was checked before
  // Extract, so a false result leaves the list intact.
  std::unique_ptr<TGraphObject> owned(list.Extract(index));
  if (group->Members)
    while (!group->Members->Empty()) pageGraphics.Add(group->Members->Extract(0));
  return true;
}

bool ReplaceSymPicture(TGraphObject& target, TGraphObject& source) {
  auto* t = dynamic_cast<TSymSym*>(&target);
  auto* s = dynamic_cast<TSymSym*>(&source);
  if (!t || !s) return false;
  // The source is moved onto the target's anchor first, so its picture is already in place when
  // the members change hands. The source is thus altered too, in position as well as picture.
  s->MoveBy(t->X - s->X, t->Y - s->Y);
  t->X = s->X;
  t->Y = s->Y;
  t->LineColour = s->LineColour;
  t->FillColour = s->FillColour;
  t->Raster = s->Raster;
  t->Step = s->Step;
  t->Filled = s->Filled;
  t->AlarmLineColour = s->AlarmLineColour;
  t->AlarmFillColour = s->AlarmFillColour;
  t->StopLineColour = s->StopLineColour;
  t->StopFillColour = s->StopFillColour;
  // The pictures change places; the source takes the old one with it.
  TKovList old;
  while (!t->Members.Empty()) old.Add(t->Members.Extract(0));
  while (!s->Members.Empty()) t->Members.Add(s->Members.Extract(0));
  while (!old.Empty()) s->Members.Add(old.Extract(0));
  return true;
}

void PlaceInLibrary(TKovList& library, TGraphObject& copy) {
  TKovRect row{0, 40, 10, 80};
  GetListBounds(library, row);
  if (!library.Empty()) {
    TKovRect last;
    library[library.Count() - 1]->GetBounds(last);
    // When the library reaches further right than its last component, the row in progress is a
    // shorter one: go on from that component's right and top edges. Bottom stays that of the whole
    // library, where a new row would begin.
    if (row.Right > last.Right) {
      row.Right = last.Right;
      row.Top = last.Top;
    }
  }
  TKovRect b;
  copy.GetBounds(b);
  // With row.Right 900, a copy 120 wide gives 1020 and opens a new row, its left edge landing at
  // 10 + 2 = 12; one 100 wide gives 1000 and stays. The sum is widened to 64 bits so that extreme
  // bounds cannot overflow.
  if (static_cast<int64_t>(b.Right) - b.Left + row.Right > kLibraryRowWidth)
    row = {0, row.Bottom + 2, 10, row.Bottom + 42};
  copy.MoveBy(row.Right + 2 - b.Left, row.Top - b.Top);
}
