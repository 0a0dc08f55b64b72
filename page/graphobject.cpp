/*
 * Turns tagged records into page objects and back, and holds the drawing, moving, recolouring and
 * snapping that their classes share. ReadObject finds a factory by tag and lets the new object
 * read its own record; WriteObject runs the other way, and CopyObject chains the two. Reading
 * converts file coordinates through the zoom in DrawContext. Drawing also works through
 * DrawContext, so an object's base Draw sets colours and brush before a pen or a shape follows.
 * Area moves and the snap search share their state in ModelEdit.
 */
#include "page/graphobject.h"

#include <cmath>

#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/kovstream.h"
#include "page/primitives.h"

bool InSavedRect(int32_t x, int32_t y) {
  const TKovRect& r = ModelEdit.SavedRect;
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

// Example in area mode: SavedRect spans 100 to 200 across, r spans 50 to 150 and touches it
// vertically. With dx = 10 the left edge stays at 50 and the right edge goes to 160, so the
// rectangle stretches instead of moving.
bool MoveRectBy(TKovRect& r, int dx, int dy) {
  if (!ModelEdit.MoveInBoxOnly) {
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    return true;
  }
  const TKovRect& s = ModelEdit.SavedRect;
  const bool touches = r.Left <= s.Right && r.Right >= s.Left && r.Top <= s.Bottom && r.Bottom >= s.Top;
  if (!touches) return false;
  // One comparison per edge is enough: the touch test has already shown that Left is not beyond
  // s.Right, and likewise for the other three edges.
  if (r.Left >= s.Left) r.Left += dx;
  if (r.Top >= s.Top) r.Top += dy;
  if (r.Right <= s.Right) r.Right += dx;
  if (r.Bottom <= s.Bottom) r.Bottom += dy;
  return true;
}

// --- TGraphObject -------------------------------------------------------------

bool TGraphObject::ReadBase(TKovStream& s) {
  uint8_t b[8];
  if (!s.ReadBytes(b, sizeof b)) return false;
  // The cast restores the sign: bytes FF FF combine to 65535 and become -1.
  X = static_cast<int16_t>(b[0] | (b[1] << 8));
  Y = static_cast<int16_t>(b[2] | (b[3] << 8));
  LineColour = b[4];
  FillColour = b[5];
  Raster = b[6];
  Step = b[7];
  Filled = FillColour != kNotFilled;
  Selected = false;
  Redraw = false;
  return true;
}

void TGraphObject::ZoomAnchor() {
  int32_t x = X, y = Y;
  ZoomReadPoint(x, y);
  X = static_cast<int16_t>(x);
  Y = static_cast<int16_t>(y);
}

bool TGraphObject::CreateFromStream(TKovStream& s) {
  if (!ReadBase(s)) return false;
  ZoomAnchor();
  return true;
}

void TGraphObject::WriteBase(TKovStream& s) {
  // The change stays in the object after the write. It is what makes ReadBase find the object
  // unfilled again, as Filled itself is not in the record.
  if (!Filled) FillColour = kNotFilled;
  const uint8_t b[8] = {static_cast<uint8_t>(X & 0xFF),
                        static_cast<uint8_t>((X >> 8) & 0xFF),
                        static_cast<uint8_t>(Y & 0xFF),
                        static_cast<uint8_t>((Y >> 8) & 0xFF),
                        LineColour,
                        FillColour,
                        Raster,
                        Step};
  s.WriteBytes(b, sizeof b);
}

void TGraphObject::WriteToStream(TKovStream& s) {
  WriteBase(s);
}

// Picks an index that differs from the normal one, so the line visibly alternates. With kOwnColour
// and LineColour 4 the result is 0; with LineColour 0 it is 1.
uint8_t TGraphObject::SelectedLineColour(uint8_t lineColour) const {
  if (lineColour == 0 || (lineColour == kOwnColour && LineColour == 0)) return 1;
  return 0;
}

void TGraphObject::Draw(uint8_t lineColour, uint8_t fillColour) {
  TDrawContext& dc = DrawContext;
  // Must precede the ResolveColour calls, which get the address of Redraw; a later assignment
  // would overwrite what they leave there.
  Redraw = Selected;
  if (Selected && BlinkPhase) lineColour = SelectedLineColour(lineColour);
  LineRGB = dc.ResolveColour(&Redraw, lineColour, LineColour);
  FillRGB = dc.ResolveColour(&Redraw, fillColour, FillColour);
  dc.SetRop2(TRop2::CopyPen);
  if (Filled) {
    // SelectBrush paints with FillRGB, so the fill colour has to be resolved before this call.
    SelectBrush(Raster, fillColour);
    const bool solidBrush = fillColour == 0 || (fillColour == kOwnColour && FillColour == 0);
    const bool pattern = !solidBrush && RasterBrushKind(Raster & 15) == TBrushKind::Pattern;
    // Only here does the fill colour become the text colour, with page colour 0 behind it; other
    // filled objects carry it as the background colour.
    if (Vakiot.RasterAlt && Kind == kindRect && pattern) {
      dc.SetBkColor(PageColours[0]);
      dc.SetTextColor(FillRGB);
    } else {
      dc.SetBkColor(FillRGB);
    }
    dc.SetBkMode(true);
  } else {
    dc.SetBkColor(PageColours[0]);
    // Passing 1 as the fill colour avoids the background-colour case in SelectBrush, so raster 0
    // gets through even when FillColour is 0.
    SelectBrush(0, 1);
    dc.SetBkMode(false);
  }
}

void TGraphObject::SelectBrush(uint8_t raster, uint8_t fillColour) {
  // A fill in the background colour is always solid.
  if (fillColour == 0 || (fillColour == kOwnColour && FillColour == 0))
    DrawContext.SetBrush(1, FillRGB);
  else
    DrawContext.SetBrush(raster, FillRGB);
}

void TGraphObject::MoveBy(int dx, int dy) {
  if (ModelEdit.MoveInBoxOnly && !InSavedRect(X, Y)) return;
  X = static_cast<int16_t>(X + dx);
  Y = static_cast<int16_t>(Y + dy);
}

void TGraphObject::GetBounds(TKovRect& r) {
  r = {X, Y, X, Y};
}

// Tests the reference's colours, not this object's own, so successive replacements do not chain:
// after 2 to 3, a change of 3 to 4 leaves this object at 3, because the reference still holds 2.
// ChangeCount counts colours, not objects.
void TGraphObject::ReplaceColours(TGraphObject& reference, uint8_t oldColour, uint8_t newColour) {
  if (reference.LineColour == oldColour) {
    LineColour = newColour;
    ++ModelEdit.ChangeCount;
  }
  if (reference.FillColour == oldColour) {
    FillColour = newColour;
    ++ModelEdit.ChangeCount;
  }
}

// The caller's starting value of best acts as the search radius, since a point must be strictly
// nearer to win. Nearest changes only on a win, which is how a group notices that one of its
// members was chosen and puts itself there.
void TGraphObject::OfferPoint(int32_t hx, int32_t hy, int32_t& x, int32_t& y, int32_t& best, int32_t px,
                              int32_t py) {
  const int32_t d = RoundedDistance(hx - px, hy - py);
  if (d < best) {
    best = d;
    x = hx;
    y = hy;
    ModelEdit.Nearest = this;
  }
}

void TGraphObject::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) {
  OfferPoint(X, Y, x, y, best, px, py);
}

void TGraphObject::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  if (X == oldX && Y == oldY) {
    X = static_cast<int16_t>(newX);
    Y = static_cast<int16_t>(newY);
  }
}

// --- TGraphLine -----------------------------------------------------------------

bool TGraphLine::ReadLinePart(TKovStream& s) {
  uint8_t b[2];
  if (!s.ReadBytes(b, sizeof b)) return false;
  LineStyle = b[0];
  Button = (b[1] & 0x80) != 0;
  // Byte 0x83 gives Button set and width 3, which becomes 6 at ZoomX 200. The clamp to 127 below
  // keeps bit 7 free for the button flag when the record is written.
  int32_t width = b[1] & 0x7F;
  if (DrawContext.ZoomX != 100) width = MulDiv(width, DrawContext.ZoomX, 100);
  LineWidth = static_cast<uint8_t>(width < 0 ? 0 : width > 127 ? 127 : width);
  return true;
}

void TGraphLine::WriteLinePart(TKovStream& s) {
  // Bit 7 is borrowed for the write only and cleared again afterwards, as StyleWord would
  // otherwise pass it to the pen as part of the width.
  if (Button) LineWidth |= 0x80;
  s.WriteU8(LineStyle);
  s.WriteU8(LineWidth);
  LineWidth &= 0x7F;
}

bool TGraphLine::CreateFromStream(TKovStream& s) {
  return TGraphObject::CreateFromStream(s) && ReadLinePart(s);
}

void TGraphLine::WriteToStream(TKovStream& s) {
  WriteBase(s);
  WriteLinePart(s);
}

void TGraphLine::Draw(uint8_t lineColour, uint8_t fillColour) {
  TGraphObject::Draw(lineColour, fillColour);
  // Repeated because the base received lineColour by value, so its substitution is not visible
  // here.
  if (Selected && BlinkPhase) lineColour = SelectedLineColour(lineColour);
  DrawContext.SetPen(&Redraw, StyleWord(), lineColour, LineColour);
  // Comes after SetPen, which also gets the address of Redraw, so that a selected object stays
  // marked whatever the pen leaves there.
  if (Selected) Redraw = true;
}

// --- TGraphSym ------------------------------------------------------------------

bool TGraphSym::ReadSymPart(TKovStream& s) {
  uint8_t b[16];
  // All 16 bytes are read before any field is set, so a short record leaves the symbol part as it
  // was.
  if (!s.ReadBytes(b, sizeof b)) return false;
  auto u16 = [&](int i) { return static_cast<uint16_t>(b[i] | (b[i + 1] << 8)); };
  Word = u16(0);
  Param = u16(2);
  RunWord = u16(4);
  RunMask = u16(6);
  AlarmWord = u16(8);
  AlarmMask = u16(10);
  AlarmLineColour = b[12];
  AlarmFillColour = b[13];
  StopLineColour = b[14];
  StopFillColour = b[15];
  Running = false;
  Alarm = false;
  LastRunValue = 0;
  return true;
}

void TGraphSym::WriteSymPart(TKovStream& s) {
  s.WriteU16(Word);
  s.WriteU16(Param);
  s.WriteU16(RunWord);
  s.WriteU16(RunMask);
  s.WriteU16(AlarmWord);
  s.WriteU16(AlarmMask);
  s.WriteU8(AlarmLineColour);
  s.WriteU8(AlarmFillColour);
  s.WriteU8(StopLineColour);
  s.WriteU8(StopFillColour);
}

void TGraphSym::WriteFontBytes(TKovStream& s, uint8_t font, uint8_t size, uint8_t rotated) {
  s.WriteU8(font);
  s.WriteU8(DrawContext.ZoomY != 100 ? WrittenTextSize(font, size) : size);
  s.WriteU8(rotated);
}

void TGraphSym::ReplaceColours(TGraphObject& reference, uint8_t oldColour, uint8_t newColour) {
  TGraphObject::ReplaceColours(reference, oldColour, newColour);
  // A reference that is not a live symbol has no state colours to compare; only the line and fill
  // colours are then replaced.
  auto* ref = dynamic_cast<TGraphSym*>(&reference);
  if (ref == nullptr) return;
  auto swap = [&](uint8_t refColour, uint8_t& colour) {
    if (refColour == oldColour) {
      colour = newColour;
      ++ModelEdit.ChangeCount;
    }
  };
  swap(ref->AlarmLineColour, AlarmLineColour);
  swap(ref->AlarmFillColour, AlarmFillColour);
  swap(ref->StopLineColour, StopLineColour);
  swap(ref->StopFillColour, StopFillColour);
}

// --- Class table, ReadObject, WriteObject ---------------------------------------

namespace {

constexpr uint16_t kFirstTag = 150;
constexpr uint16_t kLastTag = 165;

template <class T>
TGraphObject* Make() {
  return new T;
}

struct TClassEntry {
  const char* Name;
  TObjectFactory Factory;
};

// The row index is tag minus 150, so the empty rows for 157-159 must stay. The table is created on
// first use, which lets classes register even during static initialisation. Symbol rows have a
// name but no factory until then: such a tag can be written, but not read.
TClassEntry* ClassTable() {
  static TClassEntry table[kLastTag - kFirstTag + 1] = {
      {"TGraphPaint", &Make<TGraphPaint>},
      {"TGraphCircle", &Make<TGraphCircle>},
      {"TGraphRect", &Make<TGraphRect>},
      {"TGraphPoly", &Make<TGraphPoly>},
      {"TGraphText", &Make<TGraphText>},
      {"TGraphArc", &Make<TGraphArc>},
      {"TGraphGroup", &Make<TGraphGroup>},
      {nullptr, nullptr},
      {nullptr, nullptr},
      {nullptr, nullptr},
      {"TSymSym", nullptr},
      {"TSymNum", nullptr},
      {"TSymTxt", nullptr},
      {"TSymBar", nullptr},
      {"TSymSet", nullptr},
      {"TSymCurve", nullptr},
  };
  return table;
}

TClassEntry* EntryOf(uint16_t tag) {
  if (tag < kFirstTag || tag > kLastTag) return nullptr;
  TClassEntry* e = &ClassTable()[tag - kFirstTag];
  return e->Name != nullptr ? e : nullptr;
}

// Nesting depth of ReadObject (groups and SYMs read their members through
// it), so that a hostile file cannot run the stack out.
thread_local int ReadDepth = 0;

}  // namespace

bool RegisterObjectClass(uint16_t tag, TObjectFactory factory) {
  TClassEntry* e = EntryOf(tag);
  if (e == nullptr) return false;
  e->Factory = factory;
  return true;
}

TObjectFactory ObjectFactory(uint16_t tag) {
  const TClassEntry* e = EntryOf(tag);
  return e != nullptr ? e->Factory : nullptr;
}

const char* ObjectClassName(uint16_t tag) {
  const TClassEntry* e = EntryOf(tag);
  return e != nullptr ? e->Name : "";
}

TGraphObject* ReadObject(TKovStream& s) {
  uint16_t tag = 0;
  if (!s.ReadU16(tag)) return nullptr;
  const TObjectFactory factory = ObjectFactory(tag);
  // Depths 0 to 31 pass, so an object at a 33rd level is refused, and with it no record is read.
  if (factory == nullptr || ReadDepth >= kMaxNesting) return nullptr;
  TGraphObject* object = factory();
  // Set before the record is read, so CreateFromStream can rely on Kind and a replaced class still
  // writes back the same tag.
  object->Kind = static_cast<int16_t>(tag);
  ++ReadDepth;
  const bool ok = object->CreateFromStream(s);
  // Lowered before the result is checked, so a failed record does not use up a level for later
  // reads.
  --ReadDepth;
  if (!ok) {
    delete object;
    return nullptr;
  }
  return object;
}

void WriteObject(TGraphObject& object, TKovStream& s) {
  const auto tag = static_cast<uint16_t>(object.Kind);
  s.WriteU16(tag);
  if (EntryOf(tag) != nullptr) object.WriteToStream(s);
}

// Only what the record holds is carried over; the copy starts unselected, and a symbol's running
// and alarm states start cleared.
TGraphObject* CopyObject(TGraphObject& object) {
  TKovStream s;
  WriteObject(object, s);
  s.Seek(0);
  return ReadObject(s);
}

// --- Zoom ---------------------------------------------------------------------

void ZoomReadPoint(int32_t& x, int32_t& y) {
  const TDrawContext& dc = DrawContext;
  // The editor and most pages read at 100 % from origin 0: nothing to do.
  if (dc.ZoomX == 100 && dc.ZoomY == 100 && dc.OriginX == 0 && dc.OriginY == 0) return;
  dc.ZoomPoint(x, y);
}

void ZoomReadRect(TKovRect& r) {
  ZoomReadPoint(r.Left, r.Top);
  ZoomReadPoint(r.Right, r.Bottom);
  // Tested after zooming, so the origin counts: at 100 % a Left of 10 with OriginX 30 becomes -20,
  // and the whole rectangle is emptied.
  if (r.Left < 0 || r.Top < 0 || r.Right < 0 || r.Bottom < 0) r = {};
}

// Finds the first index from 1 to 10 whose size reaches the target, then steps back if the one
// below is nearer. With neighbouring sizes 12 and 16, a target of 13 takes 12, while 14 is a tie
// and takes 16. A target above the whole table stays at 10. The search relies on sizes rising with
// the index.
uint8_t WrittenTextSize(uint8_t font, uint8_t size) {
  const int f = ClampFontIndex(font);
  const int32_t target = MulDiv(FontSize(f, ClampSizeIndex(size)), DrawContext.ZoomY, 100);
  int i = 1;
  while (i < 10 && FontSize(f, i) < target) ++i;
  if (i > 1 && target - FontSize(f, i - 1) < FontSize(f, i) - target) --i;
  return static_cast<uint8_t>(i);
}
