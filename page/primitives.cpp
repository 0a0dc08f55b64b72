/*
 * Loads, saves, draws, measures and edits the basic shapes of a page. Loading runs the base class
 * first and then takes the shape's own fields in the order the write method puts them out; sizes
 * and extra points are scaled to the current zoom on the way in, and writing puts out the values
 * as held. Drawing goes through the shared DrawContext, and bulk edits obey the boxes and counters
 * in the shared ModelEdit. Point editing works in pairs: NearestPoint offers a shape's handles,
 * and MovePoint finds the handle to move by exact equality with its old coordinates.
 */
#include "page/primitives.h"

#include <QPoint>
#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovstream.h"

namespace {

// The search-box rule of the bulk changes: while the box is on and the
// change is limited to it, objects anchored outside are left alone.
bool OutsideSearchBox(const TGraphObject& o, bool limited) {
  // The box edges count as inside, and only the anchor X, Y is tested, so a shape that reaches
  // into the box from an anchor outside it is left alone.
  if (!ModelEdit.SearchBoxOn || !limited) return false;
  const TKovRect& r = ModelEdit.SearchRect;
  return o.X < r.Left || o.X > r.Right || o.Y < r.Top || o.Y > r.Bottom;
}

// The box test is made per point. With MoveInBoxOnly on, a shape that straddles the box is
// stretched: its points inside move and the others stay.
void MovePointBy(int32_t& x, int32_t& y, int dx, int dy) {
  if (ModelEdit.MoveInBoxOnly && !InSavedRect(x, y)) return;
  x += dx;
  y += dy;
}

// Goes through the 32-bit overload so that the box rule is kept in one place.
void MovePointBy(int16_t& x, int16_t& y, int dx, int dy) {
  int32_t x32 = x, y32 = y;
  MovePointBy(x32, y32, dx, dy);
  x = static_cast<int16_t>(x32);
  y = static_cast<int16_t>(y32);
}

bool ReadRect16(TKovStream& s, TKovRect& r) {
  // Read into a local array first, so a stream that ends early leaves r as it was.
  int16_t v[4];
  for (int16_t& e : v)
    if (!s.ReadI16(e)) return false;
  r = {v[0], v[1], v[2], v[3]};
  return true;
}

// Keeps the low 16 bits of a coordinate: -5 goes out as 0xFFFB, which ReadRect16 takes back as -5.
void WriteRect16(TKovStream& s, const TKovRect& r) {
  s.WriteU16(static_cast<uint16_t>(r.Left));
  s.WriteU16(static_cast<uint16_t>(r.Top));
  s.WriteU16(static_cast<uint16_t>(r.Right));
  s.WriteU16(static_cast<uint16_t>(r.Bottom));
}

}  // namespace

// --- Geometry -----------------------------------------------------------------

int32_t AngleOf(int32_t dx, int32_t dy) {
  int32_t t = 90;
  if (dx != 0) {
    const double ratio = std::fabs(static_cast<double>(dy)) / std::fabs(static_cast<double>(dx));
    t = static_cast<int32_t>(std::atan(ratio) * 57.29);
  }
  if (dx < 0) return dy < 0 ? 180 + t : 180 - t;
  return dy < 0 ? 360 - t : t;
}

// Offset from an arc's centre to the point at the given angle. Screen y grows downwards, hence the
// minus: angle 90 with radius 100 gives (0, -100).
void ArcOffset(int32_t angle, int32_t radius, int32_t& dx, int32_t& dy) {
  const double a = angle * M_PI / 180.0;
  // nearbyint rounds an exact half to the even neighbour.
  dx = static_cast<int32_t>(std::nearbyint(std::cos(a) * radius));
  dy = -static_cast<int32_t>(std::nearbyint(std::sin(a) * radius));
}

int32_t RoundedDistance(int32_t dx, int32_t dy) {
  // The casts come before the products, so large distances do not overflow 32 bits.
  const double d = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  return static_cast<int32_t>(std::lround(d));
}

namespace {

// v * zoom / divisor rounding halves away from zero, as MulDiv, but without
// a 32-bit limit on v * zoom: a font size from a garbled settings file times
// 255 characters does not fit.
int64_t ScaledBy(int64_t v, int32_t zoom, int32_t divisor) {
  const __int128 p = static_cast<__int128>(v) * zoom;
  __int128 q = p / divisor;
  const __int128 r = p % divisor;
  // Division cuts towards zero and the remainder has the sign of p, so the correction must follow
  // that sign. 10 * 125 / 100 has q = 12 and r = 50 and becomes 13; -10 becomes -13. The divisor
  // must be positive.
  if (2 * (r < 0 ? -r : r) >= divisor) q += p < 0 ? -1 : 1;
  // The limit of a quarter of the 64-bit range leaves callers room to add or subtract a coordinate
  // without overflow.
  return static_cast<int64_t>(std::clamp<__int128>(q, INT64_MIN / 4, INT64_MAX / 4));
}

int32_t Saturated(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Estimates the box from the font height instead of measuring the text: a character counts as two
// thirds of the height wide, which is where 150 against 100 comes from. Height 12 and 10
// characters at zoom 100 give a box 80 wide and 12 high. It lies above the baseline y; rotated
// text runs upwards from y and has its height to the left of x.
TKovRect TextBounds(int32_t x, int32_t y, int font, int size, bool rotated, int32_t chars) {
  const int64_t h = FontSize(ClampFontIndex(font), ClampSizeIndex(size));
  const int32_t zx = DrawContext.ZoomX, zy = DrawContext.ZoomY;
  if (!rotated) return {x, Saturated(y - ScaledBy(h, zy, 100)), Saturated(x + ScaledBy(h * chars, zx, 150)), y};
  return {Saturated(x - ScaledBy(h, zx, 100)), Saturated(y - ScaledBy(h * chars, zy, 150)), x, y};
}

// --- Text conversion ----------------------------------------------------------

TTextConversion PageTextConversion = TTextConversion::None;

// The ConvertTexts setting wins over the page's own choice, even when that is WinToDos.
TTextConversion ReadTextConversion() {
  if (Vakiot.ConvertTexts || PageTextConversion == TTextConversion::DosToWin)
    return TTextConversion::DosToWin;
  return PageTextConversion;
}

void ConvertText(std::string& text, TTextConversion conversion) {
  if (conversion == TTextConversion::DosToWin)
    DosToWin(text);
  else if (conversion == TTextConversion::WinToDos)
    WinToDos(text);
}

// --- TGraphPaint ----------------------------------------------------------------

bool TGraphPaint::CreateFromStream(TKovStream& s) {
  if (!TGraphObject::CreateFromStream(s) || !ReadRect16(s, FillRect)) return false;
  ZoomReadRect(FillRect);
  return true;
}

void TGraphPaint::WriteToStream(TKovStream& s) {
  WriteBase(s);
  WriteRect16(s, FillRect);
}

void TGraphPaint::Draw(uint8_t lineColour, uint8_t fillColour) {
  TDrawContext& dc = DrawContext;
  // The selection flashes the fill, not the border: the border colour must
  // stay what the fill stops at.
  LineRGB = dc.ResolveColour(nullptr, lineColour, LineColour);
  // The flash must differ from the normal fill, so colour 0 turns into 1 and other colours into 0.
  // With kOwnColour the object's own FillColour decides. SelectBrush below gets the changed value
  // too.
  if (Selected && BlinkPhase)
    fillColour = (fillColour == 0 || (fillColour == kOwnColour && FillColour == 0)) ? 1 : 0;
  FillRGB = dc.ResolveColour(nullptr, fillColour, FillColour);
  Redraw = Selected;
  dc.SetRop2(TRop2::CopyPen);
  dc.SetBkColor(FillRGB);
  SelectBrush(Raster, fillColour);
  dc.SetBkMode(true);
  dc.FloodFillIn(FillRect, X, Y, LineRGB);
}

void TGraphPaint::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  MoveRectBy(FillRect, dx, dy);
}

// Gives the stored limit of the fill, not the area that the paint really covers.
void TGraphPaint::GetBounds(TKovRect& r) {
  r = FillRect;
}

// --- TGraphCircle ---------------------------------------------------------------

bool TGraphCircle::CreateFromStream(TKovStream& s) {
  if (!TGraphLine::CreateFromStream(s) || !s.ReadI16(RadiusX) || !s.ReadI16(RadiusY)) return false;
  // The axes are scaled separately, so a circle turns into an ellipse when the two zooms differ. A
  // radius of 30 at zoom 150 becomes 45.
  if (DrawContext.ZoomX != 100 || DrawContext.ZoomY != 100) {
    RadiusX = static_cast<int16_t>(MulDiv(RadiusX, DrawContext.ZoomX, 100));
    RadiusY = static_cast<int16_t>(MulDiv(RadiusY, DrawContext.ZoomY, 100));
  }
  return true;
}

void TGraphCircle::WriteToStream(TKovStream& s) {
  TGraphLine::WriteToStream(s);
  s.WriteI16(RadiusX);
  s.WriteI16(RadiusY);
}

void TGraphCircle::Draw(uint8_t lineColour, uint8_t fillColour) {
  TGraphLine::Draw(lineColour, fillColour);
  DrawContext.Ellipse(X - RadiusX, Y - RadiusY, X + RadiusX, Y + RadiusY);
}

void TGraphCircle::GetBounds(TKovRect& r) {
  r = {X - RadiusX, Y - RadiusY, X + RadiusX, Y + RadiusY};
}

// The handles are the centre, the leftmost and the topmost point; MovePoint must recognise the
// same three.
void TGraphCircle::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) {
  OfferPoint(X, Y, x, y, best, px, py);
  OfferPoint(X - RadiusX, Y, x, y, best, px, py);
  OfferPoint(X, Y - RadiusY, x, y, best, px, py);
}

// Rebuilds the circle from its three handles. The others stay put, so moving the centre changes
// the radii: with X = 100 and RadiusX = 20 the left handle is at 80, and a centre moved to 110
// gives RadiusX = 30. Only the X of the left handle and the Y of the top one have effect. With
// both radii 0 the handles coincide and move together.
void TGraphCircle::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  TKovPoint anchor{X, Y}, left{X - RadiusX, Y}, top{X, Y - RadiusY};
  const TKovPoint from{oldX, oldY}, to{newX, newY};
  for (TKovPoint* p : {&anchor, &left, &top})
    if (*p == from) *p = to;
  X = static_cast<int16_t>(anchor.X);
  Y = static_cast<int16_t>(anchor.Y);
  // Needs the new X and Y, so the centre must be stored first.
  RadiusX = static_cast<int16_t>(X - left.X);
  RadiusY = static_cast<int16_t>(Y - top.Y);
}

// --- TGraphRect -----------------------------------------------------------------

bool TGraphRect::CreateFromStream(TKovStream& s) {
  if (!TGraphLine::CreateFromStream(s) || !s.ReadI16(X2) || !s.ReadI16(Y2)) return false;
  int32_t x = X2, y = Y2;
  ZoomReadPoint(x, y);
  X2 = static_cast<int16_t>(x);
  Y2 = static_cast<int16_t>(y);
  return true;
}

void TGraphRect::WriteToStream(TKovStream& s) {
  TGraphLine::WriteToStream(s);
  s.WriteI16(X2);
  s.WriteI16(Y2);
}

void TGraphRect::Draw(uint8_t lineColour, uint8_t fillColour) {
  TGraphLine::Draw(lineColour, fillColour);
  TDrawContext& dc = DrawContext;
  if (!Button) {
    // From the lower-left corner the rectangle covers both clicked corners.
    dc.Rectangle(X, Y + 1, X2 + 1, Y2);
    return;
  }
  // The raised edge is drawn as two open strokes, kept c apart at the corners they would share.
  // With X = 10, Y = 50, X2 = 60, Y2 = 20 and c = 2 the first runs (12,50), (60,50), (60,22) and
  // the second (10,48), (10,20), (58,20).
  const int32_t c = Bevel();
  if (Filled) {
    dc.Rectangle(X, Y + 1, X2 + 1, Y2);
  } else {
    const QPoint lowerRight[3] = {{X + c, Y}, {X2, Y}, {X2, Y2 + c}};
    dc.Polyline(lowerRight, 3);
  }
  // The blink colour must be settled before the test for dark, so that the upper-left stroke
  // contrasts with the colour now showing.
  if (Selected && BlinkPhase) lineColour = SelectedLineColour(lineColour);
  const bool dark = lineColour < 8 || (lineColour == kOwnColour && LineColour < 8);
  dc.SetPen(&Redraw, StyleWord(), dark ? 15 : 1, LineColour);
  const QPoint upperLeft[3] = {{X, Y - c}, {X, Y2}, {X2 - c, Y2}};
  dc.Polyline(upperLeft, 3);
}

void TGraphRect::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  MovePointBy(X2, Y2, dx, dy);
}

// The corners go out as stored, without sorting.
void TGraphRect::GetBounds(TKovRect& r) {
  r = {X, Y, X2, Y2};
}

void TGraphRect::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) {
  OfferPoint(X, Y, x, y, best, px, py);
  OfferPoint(X2, Y2, x, y, best, px, py);
}

void TGraphRect::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  // Compared before the base class handles the move, so the answer rests on the old position.
  const bool second = X2 == oldX && Y2 == oldY;
  TGraphObject::MovePoint(oldX, oldY, newX, newY);
  if (second) {
    X2 = static_cast<int16_t>(newX);
    Y2 = static_cast<int16_t>(newY);
  }
}

// --- TGraphPoly -----------------------------------------------------------------

bool TGraphPoly::CreateFromStream(TKovStream& s) {
  if (!TGraphLine::CreateFromStream(s) || !s.ReadI16(Count)) return false;
  // A negative count cannot be a point count; more points than the record
  // holds are caught by the short reads below.
  if (Count < 0 || s.Remaining() < static_cast<size_t>(Count) * 4) return false;
  // Points[0] is the anchor and is not part of Count, so the array holds Count + 1 entries.
  Points.assign(static_cast<size_t>(Count) + 1, TKovPoint{});
  // A start X above 10000 marks a first vertex shifted by 16384.
  Points[0] = {X > 10000 ? X - 16384 : X, Y};
  for (int i = 1; i <= Count; ++i) {
    int16_t px = 0, py = 0;
    if (!s.ReadI16(px) || !s.ReadI16(py)) return false;
    int32_t x = px, y = py;
    ZoomReadPoint(x, y);
    Points[static_cast<size_t>(i)] = {x, y};
  }
  return true;
}

void TGraphPoly::WriteToStream(TKovStream& s) {
  TGraphLine::WriteToStream(s);
  // The count written must match the pairs that follow, so it is limited to the points really
  // held. Points[0] is left out because loading makes it again from X and Y.
  const int n = Points.empty() ? 0 : std::min<int>(Count, static_cast<int>(Points.size()) - 1);
  s.WriteI16(static_cast<int16_t>(n));
  for (int i = 1; i <= n; ++i) {
    s.WriteU16(static_cast<uint16_t>(Points[static_cast<size_t>(i)].X));
    s.WriteU16(static_cast<uint16_t>(Points[static_cast<size_t>(i)].Y));
  }
}

void TGraphPoly::Draw(uint8_t lineColour, uint8_t fillColour) {
  TGraphLine::Draw(lineColour, fillColour);
  if (Points.empty()) return;
  const int n = std::min<int>(Count, static_cast<int>(Points.size()) - 1);
  std::vector<QPoint> pts;
  pts.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i)
    pts.emplace_back(Points[static_cast<size_t>(i)].X, Points[static_cast<size_t>(i)].Y);
  if (Filled) {
    DrawContext.SetPolyFillWinding(true);
    DrawContext.Polygon(pts.data(), n);
  } else {
    DrawContext.Polyline(pts.data(), n + 1);
  }
}

void TGraphPoly::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  // Includes Points[0], which has to follow the anchor moved above.
  for (TKovPoint& p : Points) MovePointBy(p.X, p.Y, dx, dy);
}

void TGraphPoly::GetBounds(TKovRect& r) {
  // Starting from the anchor gives a shape without further points a box of that single point.
  r = {X, Y, X, Y};
  for (size_t i = 1; i < Points.size() && i <= static_cast<size_t>(Count); ++i) {
    r.Left = std::min(r.Left, Points[i].X);
    r.Top = std::min(r.Top, Points[i].Y);
    r.Right = std::max(r.Right, Points[i].X);
    r.Bottom = std::max(r.Bottom, Points[i].Y);
  }
}

void TGraphPoly::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) {
  for (const TKovPoint& p : Points) OfferPoint(p.X, p.Y, x, y, best, px, py);
}

void TGraphPoly::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  TGraphObject::MovePoint(oldX, oldY, newX, newY);
  // There is no stop at the first match: vertices at the same place move together, so an outline
  // whose last point equals its first stays closed.
  for (TKovPoint& p : Points)
    if (p.X == oldX && p.Y == oldY) p = {newX, newY};
}

// --- TGraphText -----------------------------------------------------------------

bool TGraphText::CreateFromStream(TKovStream& s) {
  if (!TGraphObject::CreateFromStream(s) || !s.ReadU8(Font) || !s.ReadU8(Size) || !s.ReadU8(Rotated) ||
      !s.ReadString8(Text))
    return false;
  // Converted once on loading; WriteToStream does not turn it back.
  ConvertText(Text, ReadTextConversion());
  return true;
}

void TGraphText::WriteToStream(TKovStream& s) {
  WriteBase(s);
  TGraphSym::WriteFontBytes(s, Font, Size, Rotated);
  s.WriteString8(Text);
}

void TGraphText::Draw(uint8_t lineColour, uint8_t fillColour) {
  TGraphObject::Draw(lineColour, fillColour);
  DrawContext.SetTextFont(kTaLeft | kTaBaseline, LineRGB, Font, Size, Rotated);
  // Only ever sets the flag, so a redraw already asked for is kept when the text is not selected.
  if (Selected) Redraw = true;
  DrawContext.TextOut(X, Y, Text);
}

void TGraphText::GetBounds(TKovRect& r) {
  // Measuring changes the object: a font index above 10 is replaced by 0 for good.
  if (Font > 10) Font = 0;
  r = TextBounds(X, Y, Font, Size, Rotated != 0, static_cast<int32_t>(Text.size()));
}

// The size step and the font swap are counted apart, so one call can add 2 to ChangeCount. Size
// stays within 1 to 10 and counts only if it really changes: 9 with step 3 becomes 10 and counts
// once, 10 with step 1 counts nothing. Equal oldFont and newFont mean no swap.
void TGraphText::ChangeFont(int sizeStep, int oldFont, int newFont) {
  if (OutsideSearchBox(*this, ModelEdit.FontsInBoxOnly)) return;
  if (sizeStep != 0) {
    const int size = std::clamp(Size + sizeStep, 1, 10);
    if (size != Size) {
      Size = static_cast<uint8_t>(size);
      ++ModelEdit.ChangeCount;
    }
  }
  if (oldFont != newFont && oldFont < 11 && newFont < 11 && Font == oldFont) {
    Font = static_cast<uint8_t>(newFont);
    ++ModelEdit.ChangeCount;
  }
}

// --- TGraphArc ------------------------------------------------------------------

void TGraphArc::ComputeOffsets() {
  ArcOffset(StartAngle, Radius, StartDX, StartDY);
  ArcOffset(EndAngle, Radius, EndDX, EndDY);
}

bool TGraphArc::CreateFromStream(TKovStream& s) {
  if (!TGraphLine::CreateFromStream(s) || !s.ReadU16(StartAngle) || !s.ReadU16(EndAngle) ||
      !s.ReadU16(Radius))
    return false;
  // An arc has a single radius, so only the horizontal zoom scales it. The clamp keeps it in 16
  // bits: 40000 at zoom 200 becomes 65535.
  const int32_t r = MulDiv(Radius, DrawContext.ZoomX, 100);
  Radius = static_cast<uint16_t>(std::clamp(r, 0, 65535));
  ComputeOffsets();
  return true;
}

void TGraphArc::WriteToStream(TKovStream& s) {
  TGraphLine::WriteToStream(s);
  s.WriteU16(StartAngle);
  s.WriteU16(EndAngle);
  s.WriteU16(Radius);
}

void TGraphArc::Draw(uint8_t lineColour, uint8_t fillColour) {
  TGraphLine::Draw(lineColour, fillColour);
  DrawContext.Arc(X - Radius, Y - Radius, X + Radius, Y + Radius, X + StartDX, Y + StartDY, X + EndDX,
                  Y + EndDY);
}

// The box of the whole circle, whatever part of it the arc covers.
void TGraphArc::GetBounds(TKovRect& r) {
  r = {X - Radius, Y - Radius, X + Radius, Y + Radius};
}

void TGraphArc::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) {
  OfferPoint(X, Y, x, y, best, px, py);
  OfferPoint(X + StartDX, Y + StartDY, x, y, best, px, py);
  OfferPoint(X + EndDX, Y + EndDY, x, y, best, px, py);
}

void TGraphArc::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  // The three positions are taken before anything changes, since the end points are held relative
  // to the centre.
  TKovPoint centre{X, Y}, start{X + StartDX, Y + StartDY}, end{X + EndDX, Y + EndDY};
  const TKovPoint from{oldX, oldY}, to{newX, newY};
  for (TKovPoint* p : {&centre, &start, &end})
    if (*p == from) *p = to;
  X = static_cast<int16_t>(centre.X);
  Y = static_cast<int16_t>(centre.Y);
  // The start point alone sets the radius; the end point gives only a direction and is put back on
  // the circle by ComputeOffsets. With centre (100,100) and start (140,100) the radius is 40, and
  // an end dropped at (100,20) gets angle 90 and lands at (100,60).
  Radius = static_cast<uint16_t>(std::clamp(RoundedDistance(start.X - X, start.Y - Y), 0, 65535));
  StartAngle = static_cast<uint16_t>(AngleOf(start.X - X, Y - start.Y));
  EndAngle = static_cast<uint16_t>(AngleOf(end.X - X, Y - end.Y));
  ComputeOffsets();
}
