#include "page/groups.h"

#include <algorithm>
#include <climits>

#include "foundation/textutil.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovstream.h"

TGraphGroup::TGraphGroup() : Name(Utf8ToWin1252(kNewGroupName)), Members(std::make_unique<TKovList>()) {
  Kind = kindGroup;
}

bool TGraphGroup::CreateFromStream(TKovStream& s) {
  uint16_t count = 0;
  if (!TGraphObject::CreateFromStream(s) || !s.ReadString8(Name) || !s.ReadU16(count)) return false;
  Members->CreateFromStream(s, true, count);
  if (ModelEdit.EditorOpen)
    GetBounds(Frame);
  else
    Name.clear();  // the operator display does not need it
  return true;
}

void TGraphGroup::WriteToStream(TKovStream& s) {
  // The count is 16 bits; an empty group is written with count 0, which
  // reads back as an empty group.
  const int n = std::min(Members->Count(), 65535);
  WriteBase(s);
  s.WriteString8(Name);
  s.WriteU16(static_cast<uint16_t>(n));
  for (int i = 0; i < n; ++i) WriteObject(*(*Members)[i], s);
}

void TGraphGroup::Draw(uint8_t lineColour, uint8_t fillColour) {
  TDrawContext& dc = DrawContext;
  if (Selected && BlinkPhase) lineColour = SelectedLineColour(lineColour);
  // The blink state is this group's own while its members draw, and joins
  // the enclosing one after: a steady nested group does not hide an earlier
  // blinking member of the group around it.
  const bool outerBlinks = SomethingBlinks;
  SomethingBlinks = false;
  if (ModelEdit.FramesShown) {
    // Frame outlined one pixel wide, as a brush frame covers it.
    const QRgb c = PageColours[14];
    const TKovRect& f = Frame;
    dc.FillRectColour({f.Left, f.Top, f.Right, f.Top + 1}, c);
    dc.FillRectColour({f.Left, f.Bottom - 1, f.Right, f.Bottom}, c);
    dc.FillRectColour({f.Left, f.Top, f.Left + 1, f.Bottom}, c);
    dc.FillRectColour({f.Right - 1, f.Top, f.Right, f.Bottom}, c);
  }
  Members->DrawAll(lineColour, fillColour, true);
  Redraw = SomethingBlinks || Selected;
  SomethingBlinks = SomethingBlinks || outerBlinks;
}

void TGraphGroup::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  Members->MoveAll(dx, dy);
  GetBounds(Frame);
}

namespace {
// Bounds arithmetic in 64 bits, saturated back: a member's bounds may lie at
// the ends of the int32 range (a text of a garbled font size).
int32_t Saturated(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

void TGraphGroup::GetBounds(TKovRect& r) {
  r = {X, Y, X, Y};
  GetListBounds(*Members, r);
  r.Left = Saturated(std::max<int64_t>(int64_t{r.Left} - 10, 0));
  r.Top = Saturated(std::max<int64_t>(int64_t{r.Top} - 10, 0));
  r.Right = Saturated(int64_t{r.Right} + 10);
  r.Bottom = Saturated(int64_t{r.Bottom} + 10);
}

void TGraphGroup::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) {
  TGraphObject* before = ModelEdit.Nearest;
  Members->NearestPoint(x, y, best, px, py, false);
  if (ModelEdit.Nearest != before) ModelEdit.Nearest = this;
}

void TGraphGroup::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  Members->MovePoint(oldX, oldY, newX, newY);
}

void GetListBounds(TKovList& list, TKovRect& rect) {
  if (list.Empty()) return;
  for (TGraphObject* object : list) {
    TKovRect b;
    object->GetBounds(b);
    rect.Left = std::min(rect.Left, b.Left);
    rect.Top = std::min(rect.Top, b.Top);
    rect.Right = std::max(rect.Right, b.Right);
    rect.Bottom = std::max(rect.Bottom, b.Bottom);
  }
  const int64_t w = int64_t{rect.Right} - rect.Left;
  if (w < 100) {
    const int64_t d = (100 - w) / 2;
    rect.Left = Saturated(rect.Left - d);
    rect.Right = Saturated(rect.Right + d);
  }
  const int64_t h = int64_t{rect.Bottom} - rect.Top;
  if (h < 100) {
    const int64_t d = (100 - h) / 2;
    rect.Top = Saturated(rect.Top - d);
    rect.Bottom = Saturated(rect.Bottom + d);
  }
  rect.Left = std::max(rect.Left, 0);
  rect.Top = std::max(rect.Top, 0);
}
