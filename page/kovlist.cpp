/*
 * Keeps page objects by pointer and owns them: reading and adding hand an object to the list,
 * Extract hands it back, Delete and Clear destroy it. The bulk operations walk the list in order
 * and leave the work to the object itself, while the nearest object found and the search box live
 * in the shared ModelEdit. A copy is made by writing the records to memory and reading them back.
 */
#include "page/kovlist.h"

#include <algorithm>

#include "page/drawcontext.h"
#include "page/kovstream.h"

namespace {
// The shortest object record with its tag (a SET area: 2 + 12 bytes). A list
// never reserves room for more objects than the bytes left could hold, and a
// member list not more than a few, so hostile counts cannot make it allocate
// (thousands of groups each claiming 65535 members).
constexpr size_t kShortestRecord = 14;
constexpr size_t kMemberReserve = 64;
}  // namespace

TKovList::~TKovList() {
  Clear();
}

int TKovList::CreateFromStream(TKovStream& s, bool clear, int count) {
  if (clear) Clear();
  if (count <= 0) return 0;
  // With count 1000 and 140 bytes left this is min(1000, 10, 64) = 10. It sizes just the first
  // reservation; push_back still grows the list beyond it.
  const size_t room = std::min({static_cast<size_t>(count), s.Remaining() / kShortestRecord, kMemberReserve});
  Items.reserve(Items.size() + room);
  int read = 0;
  for (; read < count; ++read) {
    TGraphObject* object = ReadObject(s);
    // Objects read before the bad record stay in the list, and the smaller return value tells the
    // caller.
    if (object == nullptr) break;
    Items.push_back(object);
  }
  return read;
}

void TKovList::WriteToStream(TKovStream& s) {
  for (TGraphObject* object : Items) WriteObject(*object, s);
}

TGraphObject* TKovList::At(int i) const {
  return i >= 0 && i < Count() ? Items[static_cast<size_t>(i)] : nullptr;
}

int TKovList::IndexOf(const TGraphObject* object) const {
  const auto it = std::find(Items.begin(), Items.end(), object);
  return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

void TKovList::Add(TGraphObject* object) {
  Items.push_back(object);
}

void TKovList::Insert(int index, TGraphObject* object) {
  index = std::clamp(index, 0, Count());
  Items.insert(Items.begin() + index, object);
}

TGraphObject* TKovList::Extract(int index) {
  TGraphObject* object = At(index);
  // An index out of range gives nullptr and leaves the list as it was.
  if (object != nullptr) Items.erase(Items.begin() + index);
  return object;
}

void TKovList::Delete(int index) {
  // Deleting nullptr does nothing, so an index out of range is harmless here.
  delete Extract(index);
}

void TKovList::Clear() {
  // Objects die in list order.
  std::vector<TGraphObject*> items;
  // The list is already empty while the destructors run, so none of them can find a half-destroyed
  // neighbour through it.
  items.swap(Items);
  for (TGraphObject* object : items) delete object;
}

void TKovList::DrawAll(uint8_t lineColour, uint8_t fillColour, bool all) {
  for (TGraphObject* object : Items)
    if (all || object->Redraw || object->Selected) object->Draw(lineColour, fillColour);
  DrawContext.EndDraw();
  DrawContext.Prepared = false;
}

void TKovList::MoveAll(int dx, int dy) {
  for (TGraphObject* object : Items) object->MoveBy(dx, dy);
}

void TKovList::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py, bool restart) {
  if (restart) {
    x = y = 0;
    // The caller keeps x, y and best between calls; a further list searched with restart false
    // goes on from the best distance so far.
    best = 100000;
    ModelEdit.Nearest = nullptr;
  }
  for (TGraphObject* object : Items) object->NearestPoint(x, y, best, px, py);
}

void TKovList::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  for (TGraphObject* object : Items) object->MovePoint(oldX, oldY, newX, newY);
}

void TKovList::ReplaceColours(TKovList& referenceList, uint8_t oldColour, uint8_t newColour) {
  const TKovRect& box = ModelEdit.SearchRect;
  const bool limited = ModelEdit.SearchBoxOn && ModelEdit.ColoursInBoxOnly;
  // Objects are paired by index, so whatever lies beyond the shorter list keeps its colours.
  const int n = std::min(Count(), referenceList.Count());
  for (int i = 0; i < n; ++i) {
    TGraphObject* object = Items[static_cast<size_t>(i)];
    if (limited &&
        (object->X < box.Left || object->X > box.Right || object->Y < box.Top || object->Y > box.Bottom))
      continue;
    object->ReplaceColours(*referenceList[i], oldColour, newColour);
  }
}

void TKovList::ChangeFontAll(int sizeStep, int oldFont, int newFont) {
  for (TGraphObject* object : Items) object->ChangeFont(sizeStep, oldFont, newFont);
}

std::unique_ptr<TKovList> CopyList(TKovList& list) {
  TKovStream s;
  list.WriteToStream(s);
  s.Seek(0);
  auto copy = std::make_unique<TKovList>();
  // The records carry no header, so the count has to come from the source list.
  copy->CreateFromStream(s, true, list.Count());
  return copy;
}
