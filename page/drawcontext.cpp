#include "page/drawcontext.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/graphobject.h"
#include "page/images.h"

TDrawContext DrawContext;

namespace {

// Dash patterns of the one-pixel styles, in pixels (on, off, ...), as the
// Windows cosmetic pens draw them.
const QList<qreal> kDotPattern{3, 3};
// Dash-dot and dash repeat after 24 pixels and dots after 6, so each pattern fits the 32-entry
// mask in DirectSegment. A pattern longer than that would be cut off there.
const QList<qreal> kDashDotPattern{9, 6, 3, 6};
const QList<qreal> kDashPattern{18, 6};

constexpr QRgb kGridColour = 0xFFC8C8C8;  // (200, 200, 200)

// Page face names resolve through the program's face map (facemap.h), so a
// text measures on Linux as it did where the page was made.
void InstallFontSubstitutions() { InstallFaceMap(); }

// Leaves out the alpha byte: 0xFF102030 and 0x00102030 count as the same colour.
inline bool SameRgb(QRgb a, QRgb b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); }

// The pixels of a one-pixel line from a up to, not including, b, in the
// order the stepping line algorithm lays them: n = max(|dx|, |dy|) pixels,
// pixel i lying i steps along the major axis and
// (2 * minor * i + n) div (2 * n) steps along the other. Only the pixels
// inside clip are visited, fn(x, y, i), so a line of a damaged page that
// runs far outside the target costs no more than its part inside.
template <class Fn>
void ForEachLinePixel(QPoint a, QPoint b, const QRect& clip, Fn&& fn) {
  // Widened before subtracting, because two int coordinates of opposite sign can lie further apart
  // than an int can hold.
  const int64_t dx = std::abs(int64_t{b.x()} - a.x()), dy = std::abs(int64_t{b.y()} - a.y());
  const bool xMajor = dx >= dy;
  const int64_t n = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  if (n == 0 || clip.isEmpty()) return;
  const int64_t sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
  // Start, step and clip range of the major (0) and the minor (1) axis.
  const int64_t a0 = xMajor ? a.x() : a.y(), a1 = xMajor ? a.y() : a.x();
  const int64_t s0 = xMajor ? sx : sy, s1 = xMajor ? sy : sx;
  const int64_t lo0 = xMajor ? clip.left() : clip.top(), hi0 = xMajor ? clip.right() : clip.bottom();
  const int64_t lo1 = xMajor ? clip.top() : clip.left(), hi1 = xMajor ? clip.bottom() : clip.right();
  const auto steps = [&](int64_t i) {
    // The product can pass 64 bits when both factors are near 2^32, hence the 128-bit step. A line
    // from (0, 0) to (5, 2) has n = 5 and minor = 2, so the steps are 0, 0, 1, 1, 2 and the pixels
    // (0,0), (1,0), (2,1), (3,1), (4,2).
    return static_cast<int64_t>((static_cast<__int128>(2) * minor * i + n) / (2 * n));
  };
  // Pixels whose major coordinate is inside the clip.
  int64_t first = std::max<int64_t>(s0 > 0 ? lo0 - a0 : a0 - hi0, 0);
  // n - 1 is the last pixel before b, so clipping cannot bring the excluded end point back. For a
  // line going right from x = -10 with the clip starting at 0, first is 10 and the ten pixels
  // outside are skipped without being visited.
  int64_t last = std::min<int64_t>(s0 > 0 ? hi0 - a0 : a0 - lo0, n - 1);
  if (first > last) return;
  // Of those, the ones whose minor steps keep inside it (steps grows with i).
  const int64_t minSteps = s1 > 0 ? lo1 - a1 : a1 - hi1, maxSteps = s1 > 0 ? hi1 - a1 : a1 - lo1;
  // Halving the range finds a clip limit in a few dozen probes even for a line billions of pixels
  // long. It works because the predicates below turn from false to true once and stay true.
  const auto firstWhere = [](int64_t lo, int64_t hi, auto pred) {  // first i in lo..hi-1 with pred, else hi
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (pred(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  };
  first = firstWhere(first, last + 1, [&](int64_t i) { return steps(i) >= minSteps; });
  // The first pixel past the limit, minus one. If no pixel fits, last ends up below first and the
  // loop does not run.
  last = firstWhere(first, last + 1, [&](int64_t i) { return steps(i) > maxSteps; }) - 1;
  for (int64_t i = first; i <= last; ++i) {
    const int64_t p0 = a0 + s0 * i, p1 = a1 + s1 * steps(i);
    // i counts from a and not from the clip edge, so a dash pattern keeps its phase when the start
    // of the line is cut off.
    fn(static_cast<int>(xMajor ? p0 : p1), static_cast<int>(xMajor ? p1 : p0), i);
  }
}

}  // namespace

// Each byte gives exactly one UTF-16 unit, so the string is as long as the byte sequence. A byte
// without a Windows-1252 character becomes U+FFFD instead of being dropped.
QString StringFromCp1252(std::string_view bytes) {
  QString s;
  s.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    s.append(QChar(Win1252Undefined(b) ? char16_t{0xFFFD} : Win1252CodePoint(b)));
  }
  return s;
}

TDrawContext::TDrawContext() = default;

// Ends a painter that is still open, so a target with an open painter must outlive the context.
TDrawContext::~TDrawContext() { ReleaseTarget(); }

// ---- Target ---------------------------------------------------------------

void TDrawContext::SetWindowTarget(QImage* image) {
  // The painter is still bound to the old device and has to end before the target changes; the
  // other target setters keep the same order.
  ReleaseTarget();
  // Remembered apart from target_, so that RestoreWindowTarget can come back to it after a
  // SetTarget. The context does not free the image.
  windowImage_ = image;
  target_ = image;
  targetImage_ = image;
  // A copy of the scroll position at this moment. Later scrolling has no effect on drawing until
  // the origin is set again.
  windowOrigin_ = QPoint(ScrollX, ScrollY);
}

void TDrawContext::SetTarget(QImage* image) {
  ReleaseTarget();
  target_ = image;
  targetImage_ = image;
  windowOrigin_ = QPoint(0, 0);
}

void TDrawContext::SetTarget(QPaintDevice* device) {
  ReleaseTarget();
  target_ = device;
  // For a device that is not an image this stays null, which turns off direct writing, pixel
  // access and flood fill and leaves the drawing to QPainter. devType is checked first because the
  // cast itself checks nothing.
  targetImage_ = (device && device->devType() == QInternal::Image) ? static_cast<QImage*>(device) : nullptr;
  windowOrigin_ = QPoint(0, 0);
}

void TDrawContext::RestoreWindowTarget() {
  ReleaseTarget();
  target_ = windowImage_;
  targetImage_ = windowImage_;
  windowOrigin_ = QPoint(ScrollX, ScrollY);
}

// Closes the painter but keeps target_, so the next Painter call opens a fresh one on the same
// device. Settings made on the old painter are gone with it.
void TDrawContext::ReleaseTarget() {
  if (painter_) {
    if (painter_->isActive()) painter_->end();
    painter_.reset();
  }
}

// Opens the painter on first use and hands out the same one until ReleaseTarget. The result is
// null without a target, for a null image or when begin fails, and the drawing methods then return
// without painting.
QPainter* TDrawContext::Painter() {
  if (!target_) return nullptr;
  if (targetImage_ && targetImage_->isNull()) return nullptr;
  if (!painter_) {
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(target_)) {
      painter_.reset();
      return nullptr;
    }
    // Without smoothing, lines and glyphs leave plain colours with no blended edge pixels. The
    // border test of FillFrom compares colours exactly and would leak or stop early on blended
    // ones.
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, false);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_->setBrushOrigin(0, 0);
  }
  return painter_.get();
}

// Returns null unless the target is a 32-bit image with an open painter. On success it also
// refreshes the buffer address, stride and size that DirectRow, DirectSegment and the direct fills
// work with, so it has to be called before them. Premultiplied images qualify because the colours
// written are opaque, and for those both layouts hold the same value.
QRgb* TDrawContext::DirectPixels() {
  if (!targetImage_) return nullptr;
  const QImage::Format f = targetImage_->format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  if (!Painter()) return nullptr;
  // The painter detached the image when it began, so the buffer is the one
  // it paints into; writing it directly keeps the order of all drawing.
  directBits_ = const_cast<uchar*>(targetImage_->constBits());
  directStride_ = targetImage_->bytesPerLine();
  directWidth_ = targetImage_->width();
  directHeight_ = targetImage_->height();
  return reinterpret_cast<QRgb*>(directBits_);
}

void TDrawContext::DirectSolidFill(int x, int y, int w, int h, QRgb rgb) {
  const int l = std::max(x, 0), t = std::max(y, 0);
  // The right edge is summed in 64 bits, as x + w may not fit an int. With x = -5, w = 20 and a
  // target 100 wide, columns 0 to 14 are filled.
  const int r = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + w, directWidth_));
  const int b = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + h, directHeight_));
  if (l >= r || t >= b) return;
  for (int row = t; row < b; ++row) {
    QRgb* line = DirectRow(row);
    std::fill(line + l, line + r, rgb);
  }
}

// Returns false when nothing was painted, and the caller then has to take the QPainter route.
// Direct writing replaces pixels, so it can stand in for CopyPen but not for the modes that
// combine with what is already there.
bool TDrawContext::DirectFill(int x, int y, int w, int h) {
  if (rop_ != TRop2::CopyPen || brushKind_ == TBrushKind::Hollow) return false;
  if (!DirectPixels()) return false;
  if (brushKind_ == TBrushKind::Solid) {
    DirectSolidFill(x, y, w, h, brushColour_ | 0xFF000000u);
    return true;
  }
  // The pattern's rows, aligned to the device origin: pixel (x, y) takes bit
  // (x & 7) of row (y & 7), 1-bits in the background colour.
  const int raster = patternRaster_ < 0 ? 0 : patternRaster_;
  const QRgb one = bkColour_ | 0xFF000000u, zero = textColour_ | 0xFF000000u;
  QRgb tile[8][8];
  for (int ty = 0; ty < 8; ++ty) {
    const uint8_t bits = RasterRow(raster, ty);
    // A row of 0xC0 puts the background colour in columns 0 and 1 and the text colour in the other
    // six.
    for (int tx = 0; tx < 8; ++tx) tile[ty][tx] = ((bits >> (7 - tx)) & 1) ? one : zero;
  }
  const int l = std::max(x, 0), t = std::max(y, 0);
  const int r = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + w, directWidth_));
  const int b = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + h, directHeight_));
  for (int row = t; row < b; ++row) {
    QRgb* line = DirectRow(row);
    // The pattern is picked by device row and column and not by the corner of the rectangle, so
    // two filled areas that touch continue it without a seam.
    const QRgb* pattern = tile[row & 7];
    for (int col = l; col < r; ++col) line[col] = pattern[col & 7];
  }
  return true;
}

void TDrawContext::SetWindowOrigin(int x, int y) { windowOrigin_ = QPoint(x, y); }

// ---- Zoom -----------------------------------------------------------------

namespace {

// v * zoom / 100 rounding halves away from zero, kept inside int32: values
// from settings files may be anything, and an overflow must not wrap.
int32_t ZoomValue(int64_t v, int32_t zoom) {
  // Even the difference of two int32 values times an int32 zoom stays below 2^63, so this product
  // cannot wrap.
  const int64_t p = v * zoom;
  int64_t q = p / 100;
  const int64_t r = p % 100;
  // The sign comes from p because q may already be 0. For v = -1 and zoom 50, p is -50, q is 0 and
  // r is -50, which gives -1; v = -5 gives p = -250 and the result -3.
  if (2 * (r < 0 ? -r : r) >= 100) q += p < 0 ? -1 : 1;
  return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

int32_t ClampedSum(int64_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

}  // namespace

// Converts in place: the origin is taken off first and the rest is scaled. With x = 130, OriginX =
// 30 and ZoomX = 150 the result is 150.
void TDrawContext::ZoomPoint(int32_t& x, int32_t& y) const {
  x = ZoomValue(static_cast<int64_t>(x) - OriginX, ZoomX);
  y = ZoomValue(static_cast<int64_t>(y) - OriginY, ZoomY);
}

void TDrawContext::ZoomRect(int32_t x, int32_t y, int32_t width, int32_t height, TKovRect& rect) const {
  int32_t l = x, t = y;
  ZoomPoint(l, t);
  rect.Left = l;
  rect.Top = t;
  // The width is scaled by itself instead of scaling the right edge, so equal objects stay equally
  // wide wherever they stand. At zoom 50 a width of 5 always gives 3; rounding both edges of an
  // object at x = 1 would give 1 and 3, just 2 wide.
  rect.Right = ClampedSum(l, ZoomValue(width, ZoomX));
  rect.Bottom = ClampedSum(t, ZoomValue(height, ZoomY));
  // One negative edge discards the whole rectangle; there is no cutting down to the visible part.
  if (rect.Left < 0 || rect.Top < 0 || rect.Right < 0 || rect.Bottom < 0) rect = TKovRect{};
}

// ---- Repaint frame --------------------------------------------------------

void TDrawContext::BeginDraw() {
  // While Prepared is set, background, grid and images count as already drawn and are not laid
  // again. Such a call just follows the scroll position and asks for a full redraw.
  if (Prepared) {
    if (TargetIsWindow()) SetWindowOriginToScroll();
    FullRedraw = true;
    return;
  }
  Prepared = true;
  // The spacing found here is added to each font's own in SetTextFont and put back by EndDraw.
  savedCharExtra_ = charExtra_;
  // The clearing rectangle is given in target coordinates, so the origin must be zero or a
  // scrolled window would be cleared at a shifted place. The scroll origin is set again further
  // down, before grid and images. Printing skips the clearing.
  SetWindowOrigin(0, 0);
  if (!PrintingMode && target_) {
    const TKovRect all{0, 0, target_->width(), target_->height()};
    FillRectColour(all, MonochromeMode ? qRgb(255, 255, 255) : BackgroundColour);
  }
  if (TargetIsWindow()) {
    SetWindowOriginToScroll();
    if (ToolPaletteShown && GridTicked && Vakiot.GridSize > 0 && Vakiot.GridSize < target_->height()) DrawGrid();
  }
  // Drawn after the background and the grid, so the images cover both.
  if (Images) Images->Draw(*this);
  FullRedraw = true;
}

void TDrawContext::EndDraw() {
  // The caches must not outlive one drawing pass. The font key does not hold the zoom or the font
  // table's contents, and the pen key holds a colour index but not its colour, so a change of
  // those between passes would otherwise go unnoticed.
  fontCached_ = false;
  charExtra_ = savedCharExtra_;
  brushCached_ = false;
  patternRaster_ = -1;
  patternBrushValid_ = false;
  penCached_ = false;
  // The canvas gets its own pen and brush back (one-pixel black, solid
  // white): what is drawn between lists, the editor's inverted search frame
  // above all, must not take the last object's wide or dashed pen.
  nullPen_ = false;
  penStyle_ = kPenSolid;
  penWidth_ = 0;
  penColour_ = qRgb(0, 0, 0);
  brushKind_ = TBrushKind::Solid;
  brushColour_ = qRgb(255, 255, 255);
}

void TDrawContext::DrawGrid() {
  if (!target_) return;
  const int g = Vakiot.GridSize;
  if (g <= 0) return;
  static constexpr int kMultiplier[11] = {0, 16, 8, 4, 4, 2, 2, 2, 2, 2, 2};
  // Small grids are drawn thinned out: size 1 gives a line every 16 pixels, size 3 every 12 and
  // size 10 every 20, while 11 and above are drawn as they are. The spacing stays a multiple of
  // the grid size, so the lines lie on positions that SnapToGrid yields.
  const int step = g <= 10 ? g * kMultiplier[g] : g;
  const int w = target_->width(), h = target_->height();

  // The grid pen stands in for the selected pen and is put back after.
  const bool oldNull = nullPen_;
  const int oldStyle = penStyle_, oldWidth = penWidth_;
  const QRgb oldColour = penColour_;
  const TRop2 oldRop = rop_;
  SetSolidPen(1, kGridColour);
  rop_ = TRop2::CopyPen;
  int x = step;
  do {
    MoveTo(x, 40);
    LineTo(x, h - 10);
    x += step;
  } while (x < w - 10);
  // For a grid size of 10 with the grid ticked the first horizontal line is at 30 and the next at
  // 50, since 25 snaps to 30 and the step is 20.
  for (int y = SnapToGrid(25); y < h - 10; y += step) {
    MoveTo(10, y);
    LineTo(w - 10, y);
  }
  // The current position is not restored and stays at the end of the last grid line; a LineTo
  // after this needs its own MoveTo.
  nullPen_ = oldNull;
  penStyle_ = oldStyle;
  penWidth_ = oldWidth;
  penColour_ = oldColour;
  rop_ = oldRop;
}

int32_t TDrawContext::SnapToGrid(int32_t v) const {
  const int32_t g = Vakiot.GridSize;
  if (!GridTicked || g < 1) return v;
  // Rounds to the nearest multiple, halves upwards for positive values: with a grid size of 10, 24
  // gives 20 and 25 gives 30.
  return (v + g / 2) / g * g;
}

void TDrawContext::DrawSearchFrame(const TKovRect& r) {
  if (!TargetIsWindow()) return;
  const QPoint pts[5] = {{r.Left, r.Top}, {r.Right, r.Top}, {r.Right, r.Bottom}, {r.Left, r.Bottom}, {r.Left, r.Top}};
  // Not inverts what is on the screen, so a second call with the same rectangle takes the frame
  // away. This relies on the one-pixel pen that EndDraw leaves selected; the overlapping ends of a
  // wide pen would invert the corners more than once.
  rop_ = TRop2::Not;
  Polyline(pts, 5);
  // The direct pixel routes test for CopyPen, so a mode left at Not would affect the drawing that
  // follows.
  rop_ = TRop2::CopyPen;
}

// ---- Colours, brushes, pens, fonts ----------------------------------------

QRgb TDrawContext::ResolveColour(bool* redraw, uint8_t colourArgument, uint8_t ownColour) {
  // 255 means the object's own colour, and the mask keeps the index inside the 16-entry table:
  // argument 255 with own colour 18 gives index 2.
  const int index = (colourArgument == 255 ? ownColour : colourArgument) & 15;
  if (BlinkingOn() && InBlinkRange(index)) {
    if (redraw) *redraw = true;
    SomethingBlinks = true;
  }
  return PageColours[index];
}

void TDrawContext::SetBrush(int raster, QRgb rgb) {
  const int r = raster & 15;
  const TBrushKind kind = RasterBrushKind(r);
  // The 0-bits of a pattern are painted in textColour_, which SetTextFont also sets, so it is set
  // again on each pattern selection, cached or not. Text drawn after this takes the page
  // background colour until SetTextFont is called. The 1-bits come from bkColour_ and not from
  // rgb.
  if (kind == TBrushKind::Pattern) textColour_ = PageColours[0];
  // The key: the style, the colour and for a pattern its raster.
  const int keyRaster = kind == TBrushKind::Pattern ? r : (kind == TBrushKind::Solid ? 1 : 0);
  if (brushCached_ && brushKeyRaster_ == keyRaster && SameRgb(brushKeyColour_, rgb) &&
      (kind != TBrushKind::Pattern || patternRaster_ == r)) {
    brushKind_ = kind;
    brushColour_ = rgb;
    return;
  }
  if (kind == TBrushKind::Pattern && patternRaster_ != r) patternRaster_ = r;
  brushKind_ = kind;
  brushColour_ = rgb;
  brushCached_ = true;
  brushKeyRaster_ = keyRaster;
  brushKeyColour_ = rgb;
  ++brushesCreated_;
}

void TDrawContext::SetPen(bool* redraw, uint16_t styleWord, uint8_t colourArgument, uint8_t ownColour) {
  const int style = styleWord & 3;
  const int high = styleWord >> 8;
  // The high byte holds the width. A value of 5 gives a solid pen 5 pixels wide but a dotted one
  // of width 1, as the other styles keep just the lowest bit. Widths 0 and 1 both draw one pixel.
  const int width = style == kPenSolid ? (high & 15) : (high & 1);
  const int index = (colourArgument == 255 ? ownColour : colourArgument) & 15;
  rop_ = TRop2::CopyPen;
  if (BlinkingOn() && InBlinkRange(index)) {
    if (redraw) *redraw = true;
    SomethingBlinks = true;
  }
  if (!(penCached_ && penKeyStyle_ == style && penKeyWidth_ == width && penKeyIndex_ == index)) {
    penCached_ = true;
    penKeyStyle_ = style;
    penKeyWidth_ = width;
    penKeyIndex_ = index;
    // The colour is looked up when the key changes, so a pen selected again with the same style,
    // width and index keeps this colour until EndDraw clears the cache.
    cachedPenColour_ = PageColours[index];
    ++pensCreated_;
  }
  // The live pen is filled in on a cache hit too, because SetSolidPen and SetNullPen change it
  // without touching the key.
  nullPen_ = false;
  penStyle_ = style;
  penWidth_ = width;
  penColour_ = cachedPenColour_;
}

void TDrawContext::SetSolidPen(int width, QRgb rgb) {
  nullPen_ = false;
  penStyle_ = kPenSolid;
  penWidth_ = width;
  penColour_ = rgb;
}

void TDrawContext::SetNullPen() { nullPen_ = true; }

void TDrawContext::SetTextFont(int alignment, QRgb rgb, int font, int size, int rotated) {
  if (!(fontCached_ && fontKeyFont_ == font && fontKeySize_ == size && fontKeyRotated_ == rotated)) {
    InstallFontSubstitutions();
    const int f = ClampFontIndex(font);
    const int s = ClampSizeIndex(size);
    const TKovFont& entry = FontTable[f];
    fontHeight_ = -MulDiv(entry.Size[s - 1], ZoomY, 74);
    const QString face = rotated != 0 ? QStringLiteral("Arial") : StringFromCp1252(entry.Name);
    symbolFace_ = SymbolFaceOf(face);
    QFont q(symbolFace_ != TSymbolFace::None ? SymbolFamily() : face);  // the face map substitutes
    q.setPixelSize(std::max(1, std::abs(fontHeight_)));
    q.setWeight((entry.Style & 1) ? QFont::Bold : QFont::Normal);
    q.setItalic((entry.Style & 2) != 0);
    q.setUnderline(false);
    q.setStrikeOut(false);
    q.setKerning(false);
    q.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    q.setHintingPreference(QFont::PreferFullHinting);
    font_ = q;
    fontRotated_ = rotated != 0;
    charExtra_ = MulDiv(entry.Space[s - 1], ZoomX, 100) + savedCharExtra_;
    fontCached_ = true;
    fontKeyFont_ = font;
    fontKeySize_ = size;
    fontKeyRotated_ = rotated;
    ++fontsCreated_;
  }
  textAlign_ = alignment | kTaBaseline;
  textColour_ = rgb;
}

// ---- Painter state --------------------------------------------------------

void TDrawContext::ApplyRop(QPainter& p) {
  switch (rop_) {
    case TRop2::CopyPen:
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    case TRop2::Not:
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      break;
    case TRop2::XorPen:
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
  }
}

void TDrawContext::ApplyPen(QPainter& p) {
  if (nullPen_) {
    p.setPen(Qt::NoPen);
    return;
  }
  QColor c = QColor::fromRgb(penColour_ | 0xFF000000u);
  if (rop_ == TRop2::XorPen) c = QColor::fromRgb(penColour_ & 0x00FFFFFFu);  // keep the target's alpha
  if (rop_ == TRop2::Not) c = QColor::fromRgb(0xFF000000u);
  QPen pen(c);
  // The dash patterns set here matter for curves, which QPainter strokes itself. Straight
  // one-pixel lines are laid out by DrawSegment, which takes just the colour from this pen.
  if (penWidth_ <= 1) {
    pen.setWidth(0);  // one pixel whatever the scale
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (penStyle_) {
      case kPenDot:
        pen.setDashPattern(kDotPattern);
        break;
      case kPenDashDot:
        pen.setDashPattern(kDashDotPattern);
        break;
      case kPenDash:
        pen.setDashPattern(kDashPattern);
        break;
      default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
  } else {
    pen.setWidth(penWidth_);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
  }
  p.setPen(pen);
}

QBrush TDrawContext::CurrentBrush() {
  switch (brushKind_) {
    case TBrushKind::Hollow:
      return QBrush(Qt::NoBrush);
    case TBrushKind::Solid: {
      if (rop_ == TRop2::XorPen) return QBrush(QColor::fromRgb(brushColour_ & 0x00FFFFFFu));
      return QBrush(QColor::fromRgb(brushColour_ | 0xFF000000u));
    }
    case TBrushKind::Pattern: {
      const int raster = patternRaster_ < 0 ? 0 : patternRaster_;
      // Text colour, background colour and pattern set can change without a SetBrush, so the tile
      // is checked against each of its inputs and rebuilt when one differs.
      if (patternBrushValid_ && patternBrushRaster_ == raster && patternBrushOne_ == bkColour_ &&
          patternBrushZero_ == textColour_ && patternBrushSet_ == (Vakiot.Raster & 1)) {
        return patternBrush_;
      }
      QImage tile(8, 8, QImage::Format_RGB32);
      for (int y = 0; y < 8; ++y) {
        const uint8_t bits = RasterRow(patternRaster_ < 0 ? 0 : patternRaster_, y);
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < 8; ++x) line[x] = ((bits >> (7 - x)) & 1) ? (bkColour_ | 0xFF000000u) : (textColour_ | 0xFF000000u);
      }
      patternBrush_ = QBrush(tile);
      patternBrushValid_ = true;
      patternBrushRaster_ = raster;
      patternBrushOne_ = bkColour_;
      patternBrushZero_ = textColour_;
      patternBrushSet_ = Vakiot.Raster & 1;
      return patternBrush_;
    }
  }
  return QBrush(Qt::NoBrush);
}

void TDrawContext::ApplyBrush(QPainter& p) {
  p.setBrush(CurrentBrush());
  // The same device-aligned origin as the tile lookup in DirectFill, so a pattern looks alike
  // whichever route painted it.
  p.setBrushOrigin(0, 0);
}

// ---- Drawing --------------------------------------------------------------

// One-pixel lines are laid pixel by pixel, the way the Windows line
// drawing does it: from the first point up to, not including, the last, with
// the dash pattern running along the pixels. Wider pens go to QPainter.
void TDrawContext::DirectSegment(QPoint a, QPoint b) {
  if (a == b) return;
  const QRgb colour = penColour_ | 0xFF000000u;
  const int width = directWidth_, height = directHeight_;
  if (penStyle_ == kPenSolid && a.y() == b.y()) {
    if (a.y() < 0 || a.y() >= height) return;
    // Going left, the start pixel is kept and the end pixel left out: from x = 10 to x = 4 the run
    // is l = 5, r = 11, which paints 5 to 10.
    int l = a.x() < b.x() ? a.x() : b.x() + 1;
    int r = a.x() < b.x() ? b.x() : a.x() + 1;  // excluded
    l = std::max(l, 0);
    r = std::min(r, width);
    if (l < r) {
      QRgb* line = DirectRow(a.y());
      std::fill(line + l, line + r, colour);
    }
    return;
  }
  if (penStyle_ == kPenSolid && a.x() == b.x()) {
    if (a.x() < 0 || a.x() >= width) return;
    int t = a.y() < b.y() ? a.y() : b.y() + 1;
    int e = a.y() < b.y() ? b.y() : a.y() + 1;  // excluded
    t = std::max(t, 0);
    e = std::min(e, height);
    for (int y = t; y < e; ++y) DirectRow(y)[a.x()] = colour;
    return;
  }
  // The dash pattern as a mask of "on" pixels along the line.
  const QList<qreal>* dash = nullptr;
  if (penStyle_ == kPenDot) dash = &kDotPattern;
  if (penStyle_ == kPenDashDot) dash = &kDashDotPattern;
  if (penStyle_ == kPenDash) dash = &kDashPattern;
  bool onMask[32];
  int dashLength = 0;
  if (dash) {
    for (qsizetype k = 0; k < dash->size(); ++k) {
      const int len = static_cast<int>((*dash)[k]);
      for (int j = 0; j < len && dashLength < 32; ++j) onMask[dashLength++] = (k % 2) == 0;
    }
  }
  ForEachLinePixel(a, b, QRect(0, 0, width, height), [&](int x, int y, int64_t i) {
    // A dash length of 0 means a solid sloping line. As i starts at 0 at the first point, the
    // pattern begins anew with each segment of a polyline.
    if (dashLength == 0 || onMask[i % dashLength]) DirectRow(y)[x] = colour;
  });
}

// The QPainter counterpart of DirectSegment, for other devices, other raster modes and wide pens.
// The caller must have applied mode and pen already.
void TDrawContext::DrawSegment(QPainter& p, QPoint a, QPoint b) {
  if (penWidth_ > 1) {
    p.drawLine(a, b);
    return;
  }
  if (penStyle_ == kPenSolid && (a.x() == b.x() || a.y() == b.y())) {
    // Straight runs without a dash pattern: one filled rectangle of the
    // pixels from a up to, not including, b.
    if (a == b) return;
    QRect run;
    if (a.y() == b.y()) {
      run = a.x() < b.x() ? QRect(QPoint(a.x(), a.y()), QPoint(b.x() - 1, a.y()))
                          : QRect(QPoint(b.x() + 1, a.y()), QPoint(a.x(), a.y()));
    } else {
      run = a.y() < b.y() ? QRect(QPoint(a.x(), a.y()), QPoint(a.x(), b.y() - 1))
                          : QRect(QPoint(a.x(), b.y() + 1), QPoint(a.x(), a.y()));
    }
    // fillRect goes through the painter's composition mode, so inverting and XOR work here as
    // well. A QRect built from two points includes both, hence the one-pixel corrections above.
    p.fillRect(run, p.pen().color());
    return;
  }
  const QList<qreal>* dash = nullptr;
  if (penStyle_ == kPenDot) dash = &kDotPattern;
  if (penStyle_ == kPenDashDot) dash = &kDashDotPattern;
  if (penStyle_ == kPenDash) dash = &kDashPattern;
  int dashLength = 0;
  if (dash)
    for (qreal d : *dash) dashLength += static_cast<int>(d);
  QPolygon pixels;
  const QRect device(0, 0, target_->width(), target_->height());
  ForEachLinePixel(a, b, device, [&](int x, int y, int64_t i) {
    bool on = true;
    if (dash) {
      // Walks the pattern to the entry holding this pixel; even entries are drawn. For pixel 16 of
      // dash-dot, taking off 9 and 6 leaves 1, which lies in entry 2, so it is on.
      int pos = static_cast<int>(i % dashLength);
      qsizetype k = 0;
      for (; k < dash->size(); ++k) {
        const int len = static_cast<int>((*dash)[k]);
        if (pos < len) break;
        pos -= len;
      }
      on = (k % 2) == 0;
    }
    if (on) pixels << QPoint(x, y);
  });
  if (!pixels.isEmpty()) p.drawPoints(pixels);
}

void TDrawContext::LineTo(int x, int y) {
  const QPoint from = current_;
  // The position moves even when nothing can be drawn, so a run of LineTo calls stays connected
  // under a null pen.
  current_ = QPoint(x, y);
  if (nullPen_) return;
  if (penWidth_ <= 1 && rop_ == TRop2::CopyPen && DirectPixels()) {
    DirectSegment(Dev(from.x(), from.y()), Dev(x, y));
    return;
  }
  QPainter* p = Painter();
  if (!p) return;
  ApplyRop(*p);
  ApplyPen(*p);
  p->setBrush(Qt::NoBrush);
  DrawSegment(*p, Dev(from.x(), from.y()), Dev(x, y));
}

void TDrawContext::Polyline(const QPoint* points, int count) {
  // Neither uses nor changes the position that MoveTo and LineTo work with. The figure is not
  // closed; a caller wanting that repeats the first point.
  if (count < 2 || nullPen_) return;
  if (penWidth_ <= 1 && rop_ == TRop2::CopyPen && DirectPixels()) {
    for (int i = 1; i < count; ++i)
      DirectSegment(Dev(points[i - 1].x(), points[i - 1].y()), Dev(points[i].x(), points[i].y()));
    return;
  }
  QPainter* p = Painter();
  if (!p) return;
  ApplyRop(*p);
  ApplyPen(*p);
  p->setBrush(Qt::NoBrush);
  // Segment by segment, each without its last pixel, so that an inverted
  // closed frame touches every pixel once and a second drawing removes it.
  for (int i = 1; i < count; ++i)
    DrawSegment(*p, Dev(points[i - 1].x(), points[i - 1].y()), Dev(points[i].x(), points[i].y()));
}

void TDrawContext::Polygon(const QPoint* points, int count) {
  if (count < 2) return;
  QPainter* p = Painter();
  if (!p) return;
  QPolygon poly;
  poly.reserve(count);
  for (int i = 0; i < count; ++i) poly << Dev(points[i].x(), points[i].y());
  ApplyRop(*p);
  if (brushKind_ != TBrushKind::Hollow) {
    // The inside is painted without a pen and the outline laid separately, so the outline has the
    // same pixels as a Polyline through these points.
    p->setPen(Qt::NoPen);
    ApplyBrush(*p);
    p->drawPolygon(poly, winding_ ? Qt::WindingFill : Qt::OddEvenFill);
  }
  if (!nullPen_) {
    // The closing point is added after the fill, which closes the shape by itself; the segment
    // loops below need it for the last side.
    poly << poly.front();
    if (penWidth_ <= 1 && rop_ == TRop2::CopyPen && DirectPixels()) {
      for (int i = 1; i < poly.size(); ++i) DirectSegment(poly[i - 1], poly[i]);
      return;
    }
    ApplyRop(*p);
    ApplyPen(*p);
    p->setBrush(Qt::NoBrush);
    for (int i = 1; i < poly.size(); ++i) DrawSegment(*p, poly[i - 1], poly[i]);
  }
}

// Puts swapped edges in order through the references, so the caller continues with left < right
// and top < bottom. Right and bottom are excluded, and a shape with no pixels gives null just as a
// missing painter does.
QPainter* TDrawContext::ShapePainter(int& left, int& top, int& right, int& bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1) return nullptr;
  return Painter();
}

void TDrawContext::Rectangle(int left, int top, int right, int bottom) {
  QPainter* p = ShapePainter(left, top, right, bottom);
  if (!p) return;
  const QPoint d = Dev(left, top);
  const int w = right - left, h = bottom - top;
  if (brushKind_ != TBrushKind::Hollow && !DirectFill(d.x(), d.y(), w, h)) {
    ApplyRop(*p);
    p->setPen(Qt::NoPen);
    ApplyBrush(*p);
    p->drawRect(QRect(d.x(), d.y(), w, h));
  }
  if (!nullPen_) {
    if (penWidth_ <= 1 && rop_ == TRop2::CopyPen && DirectPixels()) {
      const int r = d.x() + w - 1, b = d.y() + h - 1;
      if (w == 1 || h == 1) {
        DirectSegment(d, QPoint(r + 1, b + 1));
      } else {
        // Each side stops before its last pixel, where the next one starts, so no corner is
        // painted twice. A 4 by 3 rectangle gets 3 + 2 + 3 + 2 = 10 pixels, its whole outer ring.
        DirectSegment(d, QPoint(r, d.y()));
        DirectSegment(QPoint(r, d.y()), QPoint(r, b));
        DirectSegment(QPoint(r, b), QPoint(d.x(), b));
        DirectSegment(QPoint(d.x(), b), d);
      }
      return;
    }
    ApplyRop(*p);
    ApplyPen(*p);
    p->setBrush(Qt::NoBrush);
    if (penWidth_ <= 1) {
      // The outline covers exactly the outer ring of pixels, each once.
      const int r = d.x() + w - 1, b = d.y() + h - 1;
      if (w == 1 || h == 1) {
        DrawSegment(*p, d, QPoint(r + 1, b + 1));
      } else {
        DrawSegment(*p, d, QPoint(r, d.y()));
        DrawSegment(*p, QPoint(r, d.y()), QPoint(r, b));
        DrawSegment(*p, QPoint(r, b), QPoint(d.x(), b));
        DrawSegment(*p, QPoint(d.x(), b), d);
      }
    } else {
      p->drawRect(QRectF(d.x() + 0.5, d.y() + 0.5, w - 1, h - 1));
    }
  }
}

void TDrawContext::Ellipse(int left, int top, int right, int bottom) {
  QPainter* p = ShapePainter(left, top, right, bottom);
  if (!p) return;
  const QPoint d = Dev(left, top);
  const int w = right - left, h = bottom - top;
  ApplyRop(*p);
  ApplyBrush(*p);
  if (nullPen_) {
    p->setPen(Qt::NoPen);
  } else {
    ApplyPen(*p);
  }
  // Qt strokes a one-pixel outline one pixel beyond the given width and height, so both are
  // reduced to keep the shape inside right and bottom.
  p->drawEllipse(QRect(d.x(), d.y(), w - 1, h - 1));
}

void TDrawContext::ArcPath(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd,
                           bool pie) {
  QPainter* p = ShapePainter(left, top, right, bottom);
  if (!p) return;
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  // Angles counter-clockwise from 3 o'clock, y growing downwards.
  const double a1 = std::atan2(-(yStart - cy), xStart - cx) * 180.0 / M_PI;
  const double a2 = std::atan2(-(yEnd - cy), xEnd - cx) * 180.0 / M_PI;
  // The arc runs counter-clockwise from start to end. In a box from 0 to 100, a start at (100, 50)
  // and an end at (50, 0) give 0 and 90 degrees, so a quarter; exchanged they give -90, which
  // becomes 270. Equal directions give 0, which becomes a full turn.
  double span = a2 - a1;
  while (span <= 0) span += 360.0;
  while (span > 360.0) span -= 360.0;
  const QPoint d = Dev(left, top);
  const QRect box(d.x(), d.y(), right - left - 1, bottom - top - 1);
  // QPainter takes arc angles in sixteenths of a degree, so 90 degrees become 1440.
  const int start16 = static_cast<int>(std::lround(a1 * 16.0));
  const int span16 = static_cast<int>(std::lround(span * 16.0));
  ApplyRop(*p);
  if (pie) {
    ApplyBrush(*p);
    if (nullPen_) {
      p->setPen(Qt::NoPen);
    } else {
      ApplyPen(*p);
    }
    p->drawPie(box, start16, span16);
  } else {
    // An arc has no area, so a null pen leaves nothing to draw, whereas a pie is still filled.
    if (nullPen_) return;
    ApplyPen(*p);
    p->setBrush(Qt::NoBrush);
    p->drawArc(box, start16, span16);
  }
}

void TDrawContext::Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  ArcPath(left, top, right, bottom, xStart, yStart, xEnd, yEnd, false);
}

void TDrawContext::Pie(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  ArcPath(left, top, right, bottom, xStart, yStart, xEnd, yEnd, true);
}

void TDrawContext::FillRect(const TKovRect& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top || brushKind_ == TBrushKind::Hollow) return;
  const QPoint d = Dev(r.Left, r.Top);
  if (DirectFill(d.x(), d.y(), r.Right - r.Left, r.Bottom - r.Top)) return;
  QPainter* p = Painter();
  if (!p) return;
  ApplyRop(*p);
  p->setPen(Qt::NoPen);
  ApplyBrush(*p);
  p->drawRect(QRect(d.x(), d.y(), r.Right - r.Left, r.Bottom - r.Top));
}

void TDrawContext::FillRectColour(const TKovRect& r, QRgb rgb) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  const QPoint d = Dev(r.Left, r.Top);
  if (DirectPixels()) {
    DirectSolidFill(d.x(), d.y(), r.Right - r.Left, r.Bottom - r.Top, rgb | 0xFF000000u);
    return;
  }
  QPainter* p = Painter();
  if (!p) return;
  // Ignores the selected brush and raster mode and replaces the pixels. The mode remains on the
  // painter, which is why the other drawing methods set theirs before painting.
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->fillRect(QRect(d.x(), d.y(), r.Right - r.Left, r.Bottom - r.Top), QColor::fromRgb(rgb | 0xFF000000u));
}

void TDrawContext::TextOut(int x, int y, std::string_view bytes) {
  // Wingdings and Webdings bytes draw as the symbols they stand for.
  TextOut(x, y, symbolFace_ != TSymbolFace::None ? SymbolText(symbolFace_, bytes) : StringFromCp1252(bytes));
}

void TDrawContext::TextOut(int x, int y, const QString& text) {
  if (text.isEmpty()) return;
  QPainter* p = Painter();
  if (!p) return;
  QFont f = font_;
  // Set on a copy, so font_ stays as cached. The metrics below are taken from the copy and include
  // the spacing in the width used for centring.
  if (charExtra_ != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, charExtra_);
  p->setFont(f);
  const QFontMetrics fm(f, target_);
  const int width = fm.horizontalAdvance(text);
  const int ascent = fm.ascent(), descent = fm.descent();

  // Offsets in the text's own frame (x along the text, y down across it).
  int ox = 0;
  // Centre and baseline are compared as whole masks and tested first, because in the Windows
  // alignment values they contain the bits of right and bottom. A plain bit test would take
  // right-aligned text for centred.
  if ((textAlign_ & kTaCenter) == kTaCenter) {
    ox = -width / 2;
  } else if (textAlign_ & kTaRight) {
    ox = -width;
  }
  int baseline = 0;
  if ((textAlign_ & kTaBaseline) == kTaBaseline) {
    baseline = 0;
  } else if (textAlign_ & kTaBottom) {
    baseline = -descent;
  } else {
    // Qt places text by its baseline, so for top alignment the baseline moves down by the ascent.
    baseline = ascent;
  }

  p->save();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QPoint d = Dev(x, y);
  p->translate(d.x(), d.y());
  // The translation comes first, so the text turns about (x, y) and the offsets apply along its
  // own direction, reading upwards. Without the save and restore around it, later drawing would be
  // moved and turned too.
  if (fontRotated_) p->rotate(-90.0);
  if (bkOpaque_) p->fillRect(QRect(ox, baseline - ascent, width, ascent + descent), QColor::fromRgb(bkColour_ | 0xFF000000u));
  p->setPen(QColor::fromRgb(textColour_ | 0xFF000000u));
  p->drawText(QPoint(ox, baseline), text);
  p->restore();
}

void TDrawContext::StretchImage(const TKovRect& r, const QImage& image) {
  if (image.isNull() || r.Right <= r.Left || r.Bottom <= r.Top) return;
  QPainter* p = Painter();
  if (!p) return;
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QPoint d = Dev(r.Left, r.Top);
  p->drawImage(QRect(d.x(), d.y(), r.Right - r.Left, r.Bottom - r.Top), image);
}

// ---- Pixels and flood fill ------------------------------------------------

QRgb TDrawContext::GetPixel(int x, int y) const {
  // Outside the image and on other devices the answer is opaque white, which a caller cannot tell
  // from a white pixel.
  if (!targetImage_) return 0xFFFFFFFFu;
  const QPoint d = Dev(x, y);
  if (!targetImage_->rect().contains(d)) return 0xFFFFFFFFu;
  return targetImage_->pixel(d) | 0xFF000000u;
}

void TDrawContext::SetPixel(int x, int y, QRgb rgb) {
  if (!targetImage_) return;
  const QPoint d = Dev(x, y);
  if (!targetImage_->rect().contains(d)) return;
  // setPixel may detach a shared image, which would leave an open painter on the old buffer.
  ReleaseTarget();  // the painter reopens on the next drawing call
  targetImage_->setPixel(d, rgb | 0xFF000000u);
}

bool TDrawContext::FloodFill(int x, int y, QRgb borderRgb) {
  if (!targetImage_) return false;
  const QPoint d = Dev(x, y);
  return FillFrom(d.x(), d.y(), borderRgb, targetImage_->rect());
}

bool TDrawContext::FloodFillIn(const TKovRect& r, int seedX, int seedY, QRgb borderRgb) {
  // Right and bottom belong to the area here, unlike in FillRect, so a seed on r.Right is
  // accepted.
  if (seedX < r.Left || seedX > r.Right || seedY < r.Top || seedY > r.Bottom) return false;
  if (!targetImage_) return false;
  const QRect clip(Dev(r.Left, r.Top), Dev(r.Right, r.Bottom));  // right and bottom included
  const QPoint d = Dev(seedX, seedY);
  return FillFrom(d.x(), d.y(), borderRgb, clip.intersected(targetImage_->rect()));
}

// Scanline fill on the image's pixels: every pixel 4-connected to the seed
// that is not of the border colour, within clip. A mask of visited pixels
// keeps the fill from running again through what it painted (the brush may
// paint any colour).
bool TDrawContext::FillFrom(int sx, int sy, QRgb borderRgb, const QRect& clip) {
  if (clip.isEmpty() || !clip.contains(sx, sy)) return false;
  if (brushKind_ == TBrushKind::Hollow) return false;
  QImage& img = *targetImage_;
  if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32) {
    ReleaseTarget();  // the painter reopens on the converted image
    // Rows are read as QRgb values, which needs 32-bit pixels. The conversion changes the target
    // image itself, which keeps the new format afterwards.
    img.convertTo(QImage::Format_RGB32);
  }
  // Rows through the raw buffer (QImage::scanLine checks for sharing on every
  // call); with the painter open on the image it is the buffer it paints.
  if (!DirectPixels()) {
    ReleaseTarget();
    // Reached when no painter can be opened. The width and height fields are not refreshed here
    // and are not needed, since clip already lies inside the image.
    directBits_ = img.bits();
    directStride_ = img.bytesPerLine();
  }
  const QRgb border = borderRgb & 0xFFFFFFu;
  if ((DirectRow(sy)[sx] & 0xFFFFFFu) == border) return false;

  const int cw = clip.width(), ch = clip.height();
  const int cl = clip.left(), ct = clip.top(), cr = cl + cw - 1, cb = ct + ch - 1;
  // One byte for each pixel of clip, so a narrow clip saves memory as well as time. The product is
  // formed in size_t to keep it from overflowing an int.
  std::vector<uint8_t> seen(static_cast<size_t>(cw) * static_cast<size_t>(ch), 0);
  auto seenRow = [&](int y) { return seen.data() + static_cast<size_t>(y - ct) * cw; };
  // The brush's pixels: a solid colour, or the pattern rows in the
  // background (1-bits) and text (0-bits) colours.
  const bool pattern = brushKind_ == TBrushKind::Pattern;
  const int raster = patternRaster_ < 0 ? 0 : patternRaster_;
  QRgb tile[8][8];
  for (int ty = 0; ty < 8; ++ty) {
    const uint8_t bits = RasterRow(raster, ty);
    for (int tx = 0; tx < 8; ++tx)
      tile[ty][tx] = ((bits >> (7 - tx)) & 1) ? (bkColour_ | 0xFF000000u) : (textColour_ | 0xFF000000u);
  }
  const QRgb solid = brushColour_ | 0xFF000000u;

  auto paintRun = [&](int y, int l, int r) {
    QRgb* row = DirectRow(y);
    // Both l and r are included. Marking the run is what stops the fill from entering it again, as
    // the painted colour usually differs from the border.
    std::memset(seenRow(y) + (l - cl), 1, static_cast<size_t>(r - l + 1));
    if (pattern) {
      const QRgb* pr = tile[y & 7];
      for (int x = l; x <= r; ++x) row[x] = pr[x & 7];
    } else {
      std::fill(row + l, row + r + 1, solid);
    }
  };

  // Runs of filled pixels: row y was filled from x1 to x2, row y + dy is
  // still to be looked at under it. Only the parts of a new run that reach
  // past the run it came from are looked at again in the row it came from.
  struct Span {
    int y, x1, x2, dy;
  };
  // The pending runs are kept on the heap and not in recursive calls, so a large or winding area
  // cannot exhaust the call stack.
  std::vector<Span> stack;
  stack.reserve(256);
  auto push = [&](int y, int x1, int x2, int dy) {
    // Rows outside clip are dropped here, so the loop below can use a popped row without checking
    // it.
    if (y + dy >= ct && y + dy <= cb) stack.push_back({y, x1, x2, dy});
  };
  {
    const QRgb* row = DirectRow(sy);
    const uint8_t* mask = seenRow(sy);
    auto inside = [&](int x) { return !mask[x - cl] && (row[x] & 0xFFFFFFu) != border; };
    int l = sx, r = sx;
    while (l > cl && inside(l - 1)) --l;
    while (r < cr && inside(r + 1)) ++r;
    paintRun(sy, l, r);
    // The seed run has no run it came from, so it is followed both up and down over its whole
    // length.
    push(sy, l, r, 1);
    push(sy, l, r, -1);
  }
  while (!stack.empty()) {
    const Span s = stack.back();
    stack.pop_back();
    const int y = s.y + s.dy;
    const QRgb* row = DirectRow(y);
    const uint8_t* mask = seenRow(y);
    auto inside = [&](int x) { return !mask[x - cl] && (row[x] & 0xFFFFFFu) != border; };
    int x = s.x1;
    while (x <= s.x2) {
      if (!inside(x)) {
        ++x;
        continue;
      }
      int l = x, r = x;
      if (x == s.x1)
        while (l > cl && inside(l - 1)) --l;  // only the first run can reach further left
      while (r < cr && inside(r + 1)) ++r;
      paintRun(y, l, r);
      // Say row 5 was filled from 10 to 20 and row 6 below it now fills from 7 to 23. Row 7 is
      // then searched from 7 to 23, and row 5 again from 7 to 9 and from 21 to 23, where the fill
      // may go back round an obstacle.
      push(y, l, r, s.dy);
      if (l < s.x1) push(y, l, s.x1 - 1, -s.dy);
      if (r > s.x2) push(y, s.x2 + 1, r, -s.dy);
      x = r + 2;  // r + 1 stops the run
    }
  }
  return true;
}
