/*
 * Plays Windows metafiles of both kinds onto a QImage and decodes device-independent bitmaps.
 * RenderMetafile settles the size and makes a white image; PlayMetafile tells the kinds apart by
 * content and hands a TPlayer to PlayEmf or PlayWmf. The player keeps the emulated device context
 * in S, the object table in Objects and earlier states in Saved. Shape methods map logical
 * coordinates through PageTransform into device pixels, build a path, and let Apply copy the state
 * from S to the painter just before drawing. DecodeDib works on bytes alone and needs no player.
 * Sizes, coordinates and counts are bounded throughout, because they come from the file.
 */
#include "page/metafile.h"

#include <iconv.h>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

#include "page/drawcontext.h"
#include "page/metafile_p.h"

namespace metafile {

namespace {

constexpr double kPi = 3.14159265358979323846;

// GDI's dash patterns of a one-pixel pen, in pixels (dash, gap, ...).
const QList<qreal>& CosmeticDashes(int style) {
  // Static, so that the returned reference stays valid after the call. Qt counts dash lengths in
  // pen widths, which for a one-pixel pen are pixels. Style 8 has no case of its own and gets its
  // alternating dots from the default.
  static const QList<qreal> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
      alternate{1, 1};
  switch (style) {
    case 1: return dash;
    case 2: return dot;
    case 3: return dashDot;
    case 4: return dashDotDot;
    default: return alternate;
  }
}

// Ternary raster operations of the blits, as composition modes. Source
// copy and its inverse cover bitmaps; AND / OR / XOR make the two-pass masks
// that producers write for transparent bitmaps.
enum class TBlitKind { Copy, And, Or, Xor, NotCopy, SrcErase, NotSrcAndDst, PatCopy, PatInvert, DstInvert, Black, White, Nop };

// The operation is told by the bits above the low word: 0x00CC0020 >> 16 gives 0xCC, a plain copy.
// A code without a case becomes Copy, so the bitmap still shows.
TBlitKind BlitKind(uint32_t rop) {
  switch (rop >> 16) {
    case 0xCC: return TBlitKind::Copy;
    case 0x88: return TBlitKind::And;
    case 0xEE: return TBlitKind::Or;
    case 0x66: return TBlitKind::Xor;
    case 0x33: return TBlitKind::NotCopy;
    case 0x44: return TBlitKind::SrcErase;
    case 0x22: return TBlitKind::NotSrcAndDst;
    case 0xF0: return TBlitKind::PatCopy;
    case 0x5A: return TBlitKind::PatInvert;
    case 0x55: return TBlitKind::DstInvert;
    case 0x00: return TBlitKind::Black;
    case 0xFF: return TBlitKind::White;
    case 0xAA: return TBlitKind::Nop;
    default: return TBlitKind::Copy;
  }
}

// Guards the painter and the conversions to int against coordinates a damaged file can produce.
// Callers drop the whole shape when this fails; nothing is clamped, since a clamped corner would
// change the shape.
bool SaneBox(const QRectF& b) {
  return std::isfinite(b.left()) && std::isfinite(b.top()) && std::isfinite(b.right()) && std::isfinite(b.bottom()) &&
         std::abs(b.left()) < kMetafileMaxCoordinate && std::abs(b.right()) < kMetafileMaxCoordinate &&
         std::abs(b.top()) < kMetafileMaxCoordinate && std::abs(b.bottom()) < kMetafileMaxCoordinate;
}

}  // namespace

// The painter is opened on the image here, so the image must outlive the player. The smoothing
// hints are off to get hard pixel edges as GDI draws them. The time budget checked by TimeUp
// starts running at construction.
TPlayer::TPlayer(QImage& image, TMetafileStats& stats)
    : Stats(stats), image_(image), painter_(&image), start_(std::chrono::steady_clock::now()) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  InstallFaceMap();
}

// Painting ends here, so the caller may use the image once the player is gone.
TPlayer::~TPlayer() { painter_.end(); }

// Tells the record loop to stop, and notes the reason in Stats.TimedOut. Nothing in this function
// advances Stats.Records, so the loop has to count its records for either limit to work.
bool TPlayer::TimeUp() {
  if (Stats.Records >= kMetafileMaxRecords) {
    Stats.TimedOut = true;
    return true;
  }
  // The clock is read at one record in 64 (0, 64, 128 and so on), to keep the check cheap. The
  // record limit above is tested at every call.
  if ((Stats.Records & 63) != 0) return false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  if (ms.count() > kMetafileTimeLimitMs) {
    Stats.TimedOut = true;
    return true;
  }
  return false;
}

// Built anew from S at every call, so a change of map mode, origin, extent or world transform
// takes effect with the next mapped point. Results that are to survive such a change must be
// stored in device pixels.
QTransform TPlayer::PageTransform() const {
  double sx = 1, sy = 1;
  // A zero window extent counts as 1, because the extents are divisors below.
  const double wx = S.WinExt.x() != 0 ? S.WinExt.x() : 1, wy = S.WinExt.y() != 0 ? S.WinExt.y() : 1;
  switch (S.MapMode) {
    case kMmText: sx = sy = 1; break;
    // The metric, English and twips modes have y pointing up, hence the negative sy. One unit here
    // is a tenth of a millimetre, so ten units span RefPxPerMmX pixels; the modes below differ
    // just in the length of their unit.
    case kMmLoMetric: sx = RefPxPerMmX / 10; sy = -RefPxPerMmY / 10; break;
    case kMmHiMetric: sx = RefPxPerMmX / 100; sy = -RefPxPerMmY / 100; break;
    case kMmLoEnglish: sx = RefPxPerMmX * 0.254; sy = -RefPxPerMmY * 0.254; break;
    case kMmHiEnglish: sx = RefPxPerMmX * 0.0254; sy = -RefPxPerMmY * 0.0254; break;
    case kMmTwips: sx = RefPxPerMmX * 25.4 / 1440; sy = -RefPxPerMmY * 25.4 / 1440; break;
    // Both axes take the smaller of the two scales and keep their own signs. A viewport of 200 x
    // 100 over a window of 100 x 100 gives 2 and 1, and both become 1, so circles stay round.
    case kMmIsotropic: {
      sx = S.VpExt.x() / wx;
      sy = S.VpExt.y() / wy;
      const double m = std::min(std::abs(sx), std::abs(sy));
      sx = sx < 0 ? -m : m;
      sy = sy < 0 ? -m : m;
      break;
    }
    default: sx = S.VpExt.x() / wx; sy = S.VpExt.y() / wy; break;
  }
  // device = (world(p) - WinOrg) * scale + VpOrg, then Base.
  const QTransform page(sx, 0, 0, sy, S.VpOrg.x() - S.WinOrg.x() * sx, S.VpOrg.y() - S.WinOrg.y() * sy);
  // Qt applies the left factor first: world, then page, then Base. In the page matrix, a window
  // origin of 100, scale 2 and viewport origin 10 give the offset 10 - 200 = -190, so x = 150
  // lands at 300 - 190 = 110.
  return S.World * page * Base;
}

QPointF TPlayer::Map(double x, double y) const { return PageTransform().map(QPointF(x, y)); }

// Length in device pixels of one logical unit along x. Being a length it stays positive under
// mirroring and rotation, which suits pen widths and text advances.
double TPlayer::ScaleX() const {
  const QTransform t = PageTransform();
  return std::hypot(t.m11(), t.m12());
}

double TPlayer::ScaleY() const {
  const QTransform t = PageTransform();
  return std::hypot(t.m21(), t.m22());
}

// ---- Objects ----------------------------------------------------------------

int TPlayer::FreeSlot() const {
  // The search starts at 0 because a Windows metafile names its objects by slot number and each
  // new object takes the lowest free slot. Another order would make later selections pick the
  // wrong object. -1 means the table is full.
  for (size_t i = 0; i < Objects.size(); ++i)
    if (Objects[i].Kind == TObject::kEmpty) return static_cast<int>(i);
  return -1;
}

// The table does not grow here: an index beyond its size is ignored, so Objects must have been
// sized beforehand. An object already in the slot is replaced.
void TPlayer::PutObject(size_t index, TObject obj) {
  if (index >= Objects.size()) return;
  Objects[index] = std::move(obj);
}

void TPlayer::SelectObject(size_t index) {
  // Selecting a slot that holds nothing (never created, or deleted) fails
  // in GDI and leaves the selection as it was.
  if (index >= Objects.size()) return;
  const TObject& o = Objects[index];
  switch (o.Kind) {
    // S receives copies, so deleting or replacing the slot later leaves the current selection
    // intact. NullPen repeats what style 5 says and has to change together with the pen.
    case TObject::kPen: S.Pen = o.Pen; S.NullPen = o.Pen.Style == 5; break;
    case TObject::kBrush: S.Brush = o.Brush; break;
    case TObject::kFont: S.Font = o.Font; break;
    // Selecting a region replaces the clip (mode 5). The path is used unmapped, so a region object
    // must already hold device pixels.
    case TObject::kRegion: CombineClip(o.Region, 5); break;
    default: break;
  }
}

// The slot is emptied, not removed, so the other indices keep their meaning and FreeSlot can hand
// this one out again.
void TPlayer::DeleteObject(size_t index) {
  if (index < Objects.size()) Objects[index] = TObject();
}

void TPlayer::SelectStock(uint32_t stock) {
  // The top bit marks a stock object in an enhanced metafile's handle. It is masked off, so
  // 0x80000005 and 5 both select the null brush.
  switch (stock & 0x7FFFFFFFu) {
    case 0: S.Brush = TBrush{0, 0, qRgb(255, 255, 255), {}, false}; break;   // WHITE_BRUSH
    case 1: S.Brush = TBrush{0, 0, qRgb(192, 192, 192), {}, false}; break;   // LTGRAY_BRUSH
    case 2: S.Brush = TBrush{0, 0, qRgb(128, 128, 128), {}, false}; break;   // GRAY_BRUSH
    case 3: S.Brush = TBrush{0, 0, qRgb(64, 64, 64), {}, false}; break;      // DKGRAY_BRUSH
    case 4: S.Brush = TBrush{0, 0, qRgb(0, 0, 0), {}, false}; break;         // BLACK_BRUSH
    case 5: S.Brush = TBrush{1, 0, qRgb(0, 0, 0), {}, false}; break;         // NULL_BRUSH
    case 6: S.Pen = TPen{}; S.Pen.Colour = qRgb(255, 255, 255); S.NullPen = false; break;  // WHITE_PEN
    case 7: S.Pen = TPen{}; S.NullPen = false; break;                          // BLACK_PEN
    case 8: S.Pen = TPen{}; S.Pen.Style = 5; S.NullPen = true; break;         // NULL_PEN
    case 10: case 11: case 12: case 13: case 14: case 16: case 17:            // stock fonts
      S.Font = TFont{};
      S.Font.Face = stock == (0x80000000u | 10) || stock == (0x80000000u | 11) ? QStringLiteral("Courier New")
                                                                                  : QStringLiteral("Arial");
      // A negative height gives the character size without the cell, so TextRun uses 13 logical
      // units directly and skips its correction for cell heights.
      S.Font.Height = -13;
      break;
    default: break;
  }
}

// ---- State ------------------------------------------------------------------

void TPlayer::SaveDC() {
  // The whole state is copied, with its clip, pen, brush and font. At the limit the save is
  // dropped, which bounds the memory a file full of saves can take.
  if (static_cast<int>(Saved.size()) < kMetafileMaxSavedStates) Saved.push_back(S);
}

void TPlayer::RestoreDC(int n) {
  // n < 0: relative to the top; n > 0: the n-th saved state (1 = first).
  size_t keep;
  if (n < 0) {
    // Negated in 64 bits, because the smallest 32-bit integer has no positive counterpart in 32
    // bits.
    const size_t back = static_cast<size_t>(-static_cast<int64_t>(n));
    if (back > Saved.size()) return;
    keep = Saved.size() - back;
  } else if (n > 0) {
    if (static_cast<size_t>(n) > Saved.size()) return;
    keep = static_cast<size_t>(n) - 1;
  } else {
    return;
  }
  // The copy must come before the resize, which destroys the entry. Restoring drops that state and
  // all saved after it: with three saved, n = -1 restores the third and leaves two, while n = 1
  // restores the first and leaves none.
  S = Saved[keep];
  Saved.resize(keep);
}

// ---- Pens, brushes, modes ----------------------------------------------------

QPen TPlayer::MakePen() const {
  // The painter works in device pixels without a transform of its own, so the logical width is
  // scaled here.
  const TPen& pen = S.Pen;
  QPen q(QColor::fromRgb(pen.Colour));
  double width = pen.Width * ScaleX();
  // A pen without the Geometric flag and of width 0 or 1 stays one pixel wide at any scale. Any
  // other pen becomes cosmetic once it would come out thinner than 1.5 pixels.
  const bool cosmetic = width < 1.5 || (!pen.Geometric && pen.Width <= 1);
  int style = pen.Style;
  if (style == 6) style = 0;  // PS_INSIDEFRAME draws solid
  if (cosmetic) {
    q.setWidth(0);
    q.setCosmetic(true);
    // A one-pixel GDI line leaves out its last pixel, as the flat cap does.
    q.setCapStyle(Qt::FlatCap);
    q.setJoinStyle(Qt::MiterJoin);
    // Dash lengths below are divided by this width, so it must match the one pixel that is really
    // drawn.
    width = 1;
  } else {
    // No stroke wider than the picture itself.
    width = std::min(width, 2.0 * std::max(image_.width(), image_.height()) + 2);
    q.setWidthF(width);
    q.setCapStyle(pen.EndCap == 1 ? Qt::SquareCap : pen.EndCap == 2 ? Qt::FlatCap : Qt::RoundCap);
    q.setJoinStyle(pen.Join == 1 ? Qt::BevelJoin : pen.Join == 2 ? Qt::MiterJoin : Qt::RoundJoin);
  }
  if (style >= 1 && style <= 4) {
    // Wide pens of CreatePen draw solid in GDI; geometric ones keep the
    // style, in units of their width.
    if (cosmetic || pen.Geometric) q.setDashPattern(CosmeticDashes(style));
    if (!cosmetic && !pen.Geometric) q.setStyle(Qt::SolidLine);
  } else if (style == 8) {
    q.setDashPattern(CosmeticDashes(8));
  } else if (style == 7 && !pen.Dashes.empty()) {
    // Custom dashes are turned into pixels and then into pen widths, the unit Qt expects: 12
    // pixels on a pen 4 pixels wide become 3. Lengths below 0.01 are raised to that, and the list
    // stops at 64 entries.
    std::vector<qreal> d;
    for (double v : pen.Dashes) {
      const double pixels = std::abs(v) * (pen.Geometric ? ScaleX() : 1.0);
      d.push_back(std::max(0.01, pixels / width));
      if (d.size() >= 64) break;
    }
    // Qt needs an even number of entries, a gap for every dash. An odd list is repeated, so {3, 1,
    // 2} becomes {3, 1, 2, 3, 1, 2}, with dashes and gaps changing places in the second half.
    if (d.size() % 2 == 1) {
      const std::vector<qreal> once = d;
      d.insert(d.end(), once.begin(), once.end());
    }
    q.setDashPattern(QList<qreal>(d.begin(), d.end()));
  }
  return q;
}

QBrush TPlayer::MakeBrush() const {
  const TBrush& b = S.Brush;
  switch (b.Style) {
    case 1: return QBrush(Qt::NoBrush);
    case 2: {
      static constexpr Qt::BrushStyle kHatch[6] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                  Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
      return QBrush(QColor::fromRgb(b.Colour), kHatch[std::clamp(b.Hatch, 0, 5)]);
    }
    case 3: {
      // A pattern brush without a usable bitmap falls back to its plain colour, and an oversized
      // one to mid grey, so the shape is still filled.
      if (b.Pattern.isNull()) return QBrush(QColor::fromRgb(b.Colour));
      if (static_cast<int64_t>(b.Pattern.width()) * b.Pattern.height() > kMetafileMaxPatternPixels)
        return QBrush(QColor(128, 128, 128));
      // The two colours are read from S when the brush is used, not when it was created, so a
      // later change of text or background colour shows in the next fill.
      if (b.MonoPattern) {
        // 0-bits in the text colour, 1-bits in the background colour.
        QImage img = b.Pattern.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
          auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
          for (int x = 0; x < img.width(); ++x)
            line[x] = (qGray(line[x]) >= 128 ? S.BkColour : S.TextColour) | 0xFF000000u;
        }
        return QBrush(img);
      }
      return QBrush(b.Pattern);
    }
    default: return QBrush(QColor::fromRgb(b.Colour));
  }
}

// Covers the modes that have a direct Qt counterpart; others paint normally. Black and white (1
// and 16) are handled by Apply through the colours, and the no-op (11) by the early returns of
// StrokePath and FillPath.
QPainter::CompositionMode TPlayer::Rop2Mode() const {
  switch (S.Rop2) {
    case 6: return QPainter::RasterOp_NotDestination;         // R2_NOT
    case 7: return QPainter::RasterOp_SourceXorDestination;   // R2_XORPEN
    case 9: return QPainter::RasterOp_SourceAndDestination;   // R2_MASKPEN
    case 15: return QPainter::RasterOp_SourceOrDestination;   // R2_MERGEPEN
    case 4: return QPainter::RasterOp_NotSource;              // R2_NOTCOPYPEN
    default: return QPainter::CompositionMode_SourceOver;
  }
}

// Sets mode, clip, pen, brush and background from S every time, since text, bitmap and pixel
// drawing leave their own settings in the painter. Call it directly before painting.
void TPlayer::Apply(bool withPen, bool withBrush) {
  QPainter& p = painter_;
  p.setCompositionMode(Rop2Mode());
  if (S.Clip)
    p.setClipPath(*S.Clip);
  else
    p.setClipping(false);
  p.setPen(withPen && !S.NullPen && S.Pen.Style != 5 ? MakePen() : QPen(Qt::NoPen));
  p.setBrush(withBrush ? MakeBrush() : QBrush(Qt::NoBrush));
  p.setBackgroundMode(S.BkOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
  p.setBackground(QBrush(QColor::fromRgb(S.BkColour)));
  // These two modes ignore the colours of pen and brush. The composition mode is still SourceOver
  // at this point, so the result comes from swapping the colours. A missing pen or null brush
  // stays missing, or an outline would turn into a filled shape.
  if (S.Rop2 == 1 || S.Rop2 == 16) {  // R2_BLACK, R2_WHITE
    const QColor c = S.Rop2 == 1 ? Qt::black : Qt::white;
    QPen pen = p.pen();
    if (pen.style() != Qt::NoPen) pen.setColor(c);
    p.setPen(pen);
    if (withBrush && S.Brush.Style != 1) p.setBrush(c);
  }
}

// ---- Drawing --------------------------------------------------------------------

void TPlayer::StrokePath(const QPainterPath& path) {
  if (S.Rop2 == 11 || !SaneBox(path.boundingRect())) return;  // R2_NOP
  Apply(true, false);
  painter_.drawPath(path);
}

void TPlayer::FillPath(const QPainterPath& path) {
  if (S.Rop2 == 11 || !SaneBox(path.boundingRect())) return;
  // Copied because the fill rule belongs to the path. S.Winding thus counts as it stands at the
  // moment of painting.
  QPainterPath p = path;
  p.setFillRule(S.Winding ? Qt::WindingFill : Qt::OddEvenFill);
  Apply(false, true);
  painter_.drawPath(p);
}

// The fill comes first so that it cannot cover the inner half of the outline.
void TPlayer::FillAndStroke(const QPainterPath& path) {
  FillPath(path);
  StrokePath(path);
}

// Unlike Rectangle or Ellipse, this method and the polygon ones do not map: their points must
// already be device pixels.
void TPlayer::Polyline(const std::vector<QPointF>& pts) {
  if (pts.size() < 2) return;
  QPainterPath path(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
  StrokePath(path);
}

void TPlayer::Polygon(const std::vector<QPointF>& pts) {
  if (pts.size() < 2) return;
  PolyPolygon({pts});
}

// All polygons go into one path, so that the fill rule sees them together: a square inside a
// larger one becomes a hole under odd-even filling. Drawn singly, both would be filled. Polygons
// of fewer than two points are skipped.
void TPlayer::PolyPolygon(const std::vector<std::vector<QPointF>>& polys) {
  QPainterPath path;
  for (const auto& pts : polys) {
    if (pts.size() < 2) continue;
    path.moveTo(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    path.closeSubpath();
  }
  if (path.isEmpty()) return;
  FillAndStroke(path);
}

void TPlayer::Rectangle(double l, double t, double r, double b) {
  // GDI's rectangle covers l..r-1 by t..b-1 with a one-pixel pen.
  QPointF a = Map(l, t), c = Map(r, b);
  // In a map mode with y up, the mapped top lies below the mapped bottom. Normalizing first makes
  // sure the adjustment below trims the right and bottom edges as seen on the device.
  QRectF box = QRectF(a, c).normalized();
  // Qt's thin outline includes the far edge. For 10 to 20 at scale 1 the box is cut to 10 to 19,
  // so the last outlined column is 19. Wider or missing pens keep the full box.
  if (!S.NullPen && S.Pen.Style != 5 && S.Pen.Width * ScaleX() < 1.5) box.adjust(0, 0, -1, -1);
  QPainterPath path;
  path.addRect(box);
  FillAndStroke(path);
}

void TPlayer::Ellipse(double l, double t, double r, double b) {
  QPainterPath path;
  path.addEllipse(QRectF(Map(l, t), Map(r, b)).normalized().adjusted(0, 0, -1, -1));
  FillAndStroke(path);
}

void TPlayer::RoundRect(double l, double t, double r, double b, double w, double h) {
  QPainterPath path;
  // w and h are the full extents of the corner ellipse, while Qt takes radii: w = 20 at scale 1.5
  // gives 15 pixels.
  path.addRoundedRect(QRectF(Map(l, t), Map(r, b)).normalized().adjusted(0, 0, -1, -1), std::abs(w * ScaleX()) / 2,
                      std::abs(h * ScaleY()) / 2);
  FillAndStroke(path);
}

QPainterPath TPlayer::ArcPath(double l, double t, double r, double b, double xs, double ys, double xe, double ye,
                              bool moveToStart) const {
  // Angles on the logical ellipse; GDI draws counter-clockwise (in a y-down
  // space) from the start radial to the end radial.
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  const double rx = std::abs(r - l) / 2, ry = std::abs(b - t) / 2;
  QPainterPath path;
  // A flat ellipse yields an empty path, which ArcShape takes as nothing to draw. The radii are
  // divisors below.
  if (rx <= 0 || ry <= 0) return path;
  // The given points just mark directions from the centre and need not lie on the ellipse.
  // Dividing by the radii turns it into a unit circle, and the minus sign makes angles grow
  // counter-clockwise although y points down.
  double a0 = std::atan2(-(ys - cy) / ry, (xs - cx) / rx);
  double a1 = std::atan2(-(ye - cy) / ry, (xe - cx) / rx);
  // Keeps the sweep positive. Equal start and end radials give a full turn, so the whole ellipse
  // is drawn.
  if (a1 <= a0) a1 += 2 * kPi;
  // Half the arc length in pixels, so a chord spans about two pixels. A quarter turn at radius 100
  // gives 1.571 * 100 / 2, or 78 steps.
  const double around = (a1 - a0) * std::max(rx * ScaleX(), ry * ScaleY()) / 2;
  // The finite test comes before the conversion to int, which is undefined for NaN or infinity.
  // The bounds keep small arcs round and huge ones affordable.
  const int steps = std::isfinite(around) ? static_cast<int>(std::clamp(around, 8.0, 720.0)) : 8;
  for (int i = 0; i <= steps; ++i) {
    const double a = a0 + (a1 - a0) * i / steps;
    const QPointF p = Map(cx + rx * std::cos(a), cy - ry * std::sin(a));
    if (i == 0 && moveToStart)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  return path;
}

// Kind 0 strokes the open arc, kind 2 runs through the centre before closing and so makes a pie,
// and any other kind closes with a straight chord.
void TPlayer::ArcShape(int kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
  QPainterPath path = ArcPath(l, t, r, b, xs, ys, xe, ye, true);
  if (path.isEmpty()) return;
  if (kind == 0) {
    StrokePath(path);
    return;
  }
  if (kind == 2) path.lineTo(Map((l + r) / 2, (t + b) / 2));
  path.closeSubpath();
  FillAndStroke(path);
}

void TPlayer::LineTo(double x, double y) {
  // Both ends are mapped before S.Current moves. S.Current stays in logical units, so a later
  // change of mapping applies to the next line's start too.
  const QPointF a = Map(S.Current), b = Map(x, y);
  S.Current = QPointF(x, y);
  if (InPath) {
    PathLineTo(b);
    return;
  }
  QPainterPath path(a);
  path.lineTo(b);
  StrokePath(path);
}

// Path collects device pixels, so changing the mapping while a path is being built does not shift
// the points already in it.
void TPlayer::PathMoveTo(QPointF p) { Path.moveTo(p); }

void TPlayer::PathLineTo(QPointF p) {
  if (Path.elementCount() == 0) Path.moveTo(Map(S.Current));
  Path.lineTo(p);
}

void TPlayer::SetPixel(double x, double y, QRgb rgb) {
  const QPointF d = Map(x, y);
  // Must stay ahead of the conversions to int below, which are undefined for values out of range.
  if (!SaneBox(QRectF(d, QSizeF(1, 1)))) return;
  // Rounding down matters just outside the picture: -0.5 becomes -1 and is rejected, where
  // truncation would give 0 and colour an edge pixel.
  const QPoint p(static_cast<int>(std::floor(d.x())), static_cast<int>(std::floor(d.y())));
  if (!image_.rect().contains(p)) return;
  // The clip is tested here at the pixel's centre, so the painter's own clipping can be switched
  // off for the fill.
  if (S.Clip && !S.Clip->contains(QPointF(p) + QPointF(0.5, 0.5))) return;
  painter_.setClipping(false);
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.fillRect(QRect(p, QSize(1, 1)), QColor::fromRgb(rgb));
}

// ---- Text -------------------------------------------------------------------------

QString TPlayer::DecodeText(const uint8_t* bytes, size_t count) const {
  const std::string_view raw(reinterpret_cast<const char*>(bytes), count);
  // Symbol fonts come first: their bytes are glyph codes, and no character set applies to them.
  const TSymbolFace sym = SymbolFaceOf(S.Font.Face);
  if (sym != TSymbolFace::None) return SymbolText(sym, raw);
  const char* codePage = nullptr;
  switch (S.Font.CharSet) {
    case 238: codePage = "CP1250"; break;  // EASTEUROPE
    case 204: codePage = "CP1251"; break;  // RUSSIAN
    case 161: codePage = "CP1253"; break;  // GREEK
    case 162: codePage = "CP1254"; break;  // TURKISH
    case 177: codePage = "CP1255"; break;  // HEBREW
    case 178: codePage = "CP1256"; break;  // ARABIC
    case 186: codePage = "CP1257"; break;  // BALTIC
    case 163: codePage = "CP1258"; break;  // VIETNAMESE
    case 222: codePage = "CP874"; break;   // THAI
    case 128: codePage = "CP932"; break;   // SHIFTJIS
    case 134: codePage = "GBK"; break;     // GB2312
    case 129: codePage = "CP949"; break;   // HANGUL
    case 136: codePage = "BIG5"; break;    // CHINESEBIG5
    case 255: codePage = "CP437"; break;   // OEM
    default: break;                        // ANSI, DEFAULT, others: Windows-1252
  }
  if (!codePage) return StringFromCp1252(raw);
  iconv_t cd = iconv_open("UTF-16LE", codePage);
  // If iconv does not know the code page, the text is read as Windows-1252, so its ASCII part
  // stays legible.
  if (cd == reinterpret_cast<iconv_t>(-1)) return StringFromCp1252(raw);
  std::vector<char> in(raw.begin(), raw.end());
  // Room for two UTF-16 units per input byte, plus a little to spare.
  std::vector<char> out(count * 4 + 4);
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      // With no room for another unit the loop ends and keeps what was converted. Otherwise iconv
      // has stopped at a byte it cannot use, and skipping it shortens the input each time round,
      // so the loop comes to an end.
      if (ol < 2) break;
      ++ip;  // a byte the code page does not have: skipped
      --il;
    }
  }
  iconv_close(cd);
  // op has moved past the last byte written, and half the distance is the number of UTF-16 units:
  // six bytes make three characters.
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(out.data()), (op - out.data()) / 2);
}

void TPlayer::TextOut(double x, double y, const QString& text, const std::vector<double>& dx, int options,
                      const QRectF* rect) {
  QPainter& p = painter_;
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (S.Clip)
    p.setClipPath(*S.Clip);
  else
    p.setClipping(false);
  if (rect) {
    // The rectangle is filled before the text is looked at, so a record with empty text still
    // paints its box. The clip set for ETO_CLIPPED may stay in the painter, because the drawing
    // methods set their own clip first.
    const QRectF box = QRectF(Map(rect->topLeft()), Map(rect->bottomRight())).normalized();
    if (options & 2) p.fillRect(box, QColor::fromRgb(S.BkColour));  // ETO_OPAQUE
    if (options & 4) p.setClipRect(box, S.Clip ? Qt::IntersectClip : Qt::ReplaceClip);  // ETO_CLIPPED
  }
  if (text.isEmpty()) return;
  const QString shown = text.left(kMetafileMaxTextChars);
  TextRun(x, y, shown, dx);
}

void TPlayer::TextRun(double x, double y, const QString& text, const std::vector<double>& dx) {
  QPainter& p = painter_;
  const TFont& f = S.Font;
  const TSymbolFace sym = SymbolFaceOf(f.Face);
  QFont font(sym != TSymbolFace::None ? SymbolFamily() : FreeFaceFor(f.Face.isEmpty() ? QStringLiteral("Arial") : f.Face));
  double pixels = std::abs(f.Height) * ScaleY();
  if (f.Height == 0) pixels = 12 * ScaleY() > 0 ? 16 : 16;
  pixels = std::clamp(pixels, 1.0, 4096.0);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  if (f.Height > 0) {
    // A positive height is the cell height: ascent plus descent.
    const QFontMetricsF m(font);
    // The requested cell height is scaled down by the font's ratio of cell to size. For 20 pixels
    // and a measured height of 25, 20 * 20 / 25 gives size 16, whose cell is about 20 high.
    if (m.height() > 0)
      font.setPixelSize(static_cast<int>(std::lround(std::clamp(pixels * pixels / m.height(), 1.0, 4096.0))));
  }
  font.setWeight(f.Weight >= 600 ? QFont::Bold : f.Weight > 0 && f.Weight < 350 ? QFont::Light : QFont::Normal);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  font.setKerning(false);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
  if (S.CharExtra != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, S.CharExtra * ScaleX());
  p.setFont(font);
  const QFontMetricsF m(font);

  // Advances along the text, device pixels.
  std::vector<double> advance;
  double width = 0;
  if (!dx.empty()) {
    // Given advances are logical and scaled to pixels; characters past the end of the list fall
    // back to the font's own width. The sum serves alignment and the background box.
    for (qsizetype i = 0; i < text.size(); ++i) {
      const double a = i < static_cast<qsizetype>(dx.size()) ? dx[static_cast<size_t>(i)] * ScaleX()
                                                              : m.horizontalAdvance(text.at(i));
      advance.push_back(a);
      width += a;
    }
  } else {
    width = m.horizontalAdvance(text);
  }
  double ox = 0;
  // Two bits choose the horizontal anchor: 6 centre, 2 right, otherwise left. Centred text 100
  // pixels wide starts at -50 from the origin.
  const int h = S.TextAlign & 6;
  if (h == 6) ox = -width / 2;
  else if (h == 2) ox = -width;
  double base = 0;
  // Qt places text by its baseline, so the default top alignment moves it down by the ascent,
  // bottom alignment moves it up by the descent, and 24 leaves it on the baseline.
  const int v = S.TextAlign & 24;
  if (v == 24) base = 0;
  else if (v == 8) base = -m.descent();
  else base = m.ascent();

  const bool updateCp = (S.TextAlign & 1) != 0;
  const QPointF origin = updateCp ? Map(S.Current) : Map(x, y);
  if (!SaneBox(QRectF(origin, QSizeF(1, 1)))) return;
  // The shift and rotation below must not leak into later drawing, which expects plain device
  // pixels.
  p.save();
  p.translate(origin);
  // Escapement counts tenths of a degree counter-clockwise, and Qt rotates clockwise: 900 becomes
  // -90, text running upwards.
  if (f.Escapement != 0) p.rotate(-f.Escapement / 10.0);
  if (S.BkOpaque)
    p.fillRect(QRectF(ox, base - m.ascent(), width, m.ascent() + m.descent()), QColor::fromRgb(S.BkColour));
  p.setPen(QColor::fromRgb(S.TextColour));
  if (advance.empty()) {
    p.drawText(QPointF(ox, base), text);
  } else {
    double at = ox;
    for (qsizetype i = 0; i < text.size(); ++i) {
      p.drawText(QPointF(at, base), QString(text.at(i)));
      at += advance[static_cast<size_t>(i)];
    }
  }
  p.restore();
  if (updateCp) {
    // The width is in device pixels but S.Current is logical, so it is scaled back: 60 pixels at
    // scale 2 move the position by 30. Right-aligned text moves it to the left.
    const double logical = ScaleX() > 0 ? width / ScaleX() : 0;
    S.Current.rx() += h == 2 ? -logical : logical;
  }
}

// ---- Bitmaps ----------------------------------------------------------------------

void TPlayer::Blit(const QImage& bitmap, QRectF src, double dx, double dy, double dw, double dh, uint32_t rop,
                   bool alpha, int constantAlpha) {
  // Kept unnormalized for a moment, because its signs tell the mirroring after mapping: a negative
  // width on an axis that is itself mirrored comes out positive and is not flipped.
  const QRectF dest = QRectF(Map(dx, dy), Map(dx + dw, dy + dh));
  // A negative extent mirrors the bitmap.
  const bool flipX = dest.width() < 0, flipY = dest.height() < 0;
  QRectF d = dest.normalized();
  // Targets under half a pixel, out of range or far larger than a picture may be are dropped
  // before any scaling work starts.
  if (!SaneBox(d) || d.width() < 0.5 || d.height() < 0.5) return;
  if (d.width() > 4 * kMetafileMaxSide || d.height() > 4 * kMetafileMaxSide) return;
  const TBlitKind kind = BlitKind(rop);
  QPainter& p = painter_;
  if (S.Clip)
    p.setClipPath(*S.Clip);
  else
    p.setClipping(false);
  // Operations that need no source are finished here, ahead of the test for a null bitmap. PatBlt
  // depends on that order, since it passes no bitmap.
  switch (kind) {
    case TBlitKind::Nop: return;
    case TBlitKind::Black: p.setCompositionMode(QPainter::CompositionMode_Source); p.fillRect(d, Qt::black); return;
    case TBlitKind::White: p.setCompositionMode(QPainter::CompositionMode_Source); p.fillRect(d, Qt::white); return;
    case TBlitKind::DstInvert:
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.fillRect(d, Qt::black);
      return;
    case TBlitKind::PatCopy:
    case TBlitKind::PatInvert:
      p.setCompositionMode(kind == TBlitKind::PatCopy ? QPainter::CompositionMode_SourceOver
                                                      : QPainter::RasterOp_SourceXorDestination);
      p.fillRect(d, MakeBrush());
      return;
    default: break;
  }
  if (bitmap.isNull()) return;
  src = src.intersected(QRectF(bitmap.rect()));
  if (src.isEmpty()) return;
  // Cropped before mirroring, as src is given in the unmirrored bitmap. Mirroring the whole image
  // first would move the wanted part to the other side.
  QImage img = bitmap.copy(src.toAlignedRect());
  if (flipX || flipY) img = img.mirrored(flipX, flipY);
  switch (kind) {
    case TBlitKind::And: p.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case TBlitKind::Or: p.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case TBlitKind::Xor: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case TBlitKind::NotCopy: p.setCompositionMode(QPainter::RasterOp_NotSource); break;
    case TBlitKind::SrcErase: p.setCompositionMode(QPainter::RasterOp_SourceAndNotDestination); break;
    case TBlitKind::NotSrcAndDst: p.setCompositionMode(QPainter::RasterOp_NotSourceAndDestination); break;
    default: p.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
  }
  if (!alpha) {
    img = img.convertToFormat(QImage::Format_RGB32);
  } else {
    // Blending by alpha replaces the raster operation chosen above. Without alpha the image
    // becomes opaque, so stray alpha bytes cannot affect the result.
    img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  p.setOpacity(std::clamp(constantAlpha, 0, 255) / 255.0);
  p.drawImage(d, img);
  // The opacity must be put back, because Apply and TextOut do not set it and later shapes would
  // come out faded.
  p.setOpacity(1.0);
}

void TPlayer::PatBlt(double x, double y, double w, double h, uint32_t rop) { Blit(QImage(), QRectF(), x, y, w, h, rop); }

// ---- Clip -------------------------------------------------------------------------

void TPlayer::IntersectClip(double l, double t, double r, double b) {
  QPainterPath box;
  // The box is stored in device pixels, so a later change of mapping leaves the clip where it is.
  box.addRect(QRectF(Map(l, t), Map(r, b)).normalized());
  CombineClip(box, 1);
}

void TPlayer::ExcludeClip(double l, double t, double r, double b) {
  QPainterPath box;
  box.addRect(QRectF(Map(l, t), Map(r, b)).normalized());
  CombineClip(box, 4);
}

void TPlayer::CombineClip(const QPainterPath& given, int mode) {
  QPainterPath region = given;
  // Path boolean operations grow costly with the number of elements. An overly complex region is
  // replaced by its bounding box, at the price of a wider clip.
  if (region.elementCount() > kMetafileMaxClipElements) {
    region = QPainterPath();
    region.addRect(given.boundingRect());
  }
  // Stands for having no clip: the whole picture with a margin of one pixel, so that combining and
  // excluding have something to work on.
  QPainterPath all;
  all.addRect(QRectF(image_.rect()).adjusted(-1, -1, 1, 1));
  const QPainterPath current = S.Clip ? *S.Clip : all;
  switch (mode) {
    case 1: S.Clip = current.intersected(region); break;  // RGN_AND
    case 2: S.Clip = S.Clip ? current.united(region) : all; break;
    case 3: S.Clip = current.united(region).subtracted(current.intersected(region)); break;
    case 4: S.Clip = current.subtracted(region); break;
    case 5:
      // An empty region in replace mode removes the clip altogether; it does not hide everything.
      if (region.isEmpty())
        S.Clip.reset();
      else
        S.Clip = region;
      break;
    default: break;
  }
}

void TPlayer::OffsetClip(double dx, double dy) {
  if (!S.Clip) return;
  // An offset is a distance, so the mapped origin is subtracted. At scale 2 with the origin at 50,
  // dx = 10 maps to 70 and moves the clip by 20.
  const QPointF o = Map(0, 0), d = Map(dx, dy);
  S.Clip->translate(d - o);
}

}  // namespace metafile

// ---- DIB decoding -------------------------------------------------------------------

namespace {

using metafile::Get;

// Expands an n-bit field to 8 bits so that all ones stay all ones (white
// stays white).
inline int Expand(uint32_t v, uint32_t mask) {
  // A zero mask has no lowest set bit, and the search below would not find an end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u)) ++bits;
  const uint32_t x = (v & mask) >> shift;
  // Fields of eight bits or more keep their top eight.
  if (bits >= 8) return static_cast<int>(x >> (bits - 8));
  const uint32_t max = (1u << bits) - 1;
  // Scales with rounding: for five bits, 31 gives (7905 + 15) / 31 = 255 and 16 gives (4080 + 15)
  // / 31 = 132.
  return static_cast<int>((x * 255 + max / 2) / max);
}

}  // namespace

// info holds the header, masks and colour table. With bits null the pixels are taken to follow
// directly in the same block; otherwise they lie apart, as in LoadPicture. Malformed or oversized
// input gives a null image.
QImage DecodeDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, bool withAlpha) {
  if (!info || infoSize < 12) return QImage();
  const uint32_t headerSize = Get<uint32_t>(info);
  int64_t width, height;
  int bitCount;
  uint32_t compression = 0, clrUsed = 0;
  size_t paletteEntry = 4;
  if (headerSize == 12) {  // BITMAPCOREHEADER
    width = Get<uint16_t>(info + 4);
    height = Get<int16_t>(info + 6);
    bitCount = Get<uint16_t>(info + 10);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= infoSize) {
    width = Get<int32_t>(info + 4);
    height = Get<int32_t>(info + 8);
    bitCount = Get<uint16_t>(info + 14);
    compression = Get<uint32_t>(info + 16);
    clrUsed = Get<uint32_t>(info + 32);
  } else {
    return QImage();
  }
  // A negative height marks rows stored from the top down. The sign is taken before the absolute
  // value, and the 64-bit type lets even the smallest 32-bit height be negated.
  const bool topDown = height < 0;
  height = std::llabs(height);
  if (width <= 0 || height <= 0 || width > kMetafileMaxSide || height > kMetafileMaxSide ||
      width * height > kMetafileMaxPixels)
    return QImage();
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return QImage();

  size_t at = headerSize;
  // Bit-field masks: inside a V4/V5 header, or three words after a 40-byte one.
  uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
  if (bitCount == 16) {
    rMask = 0x7C00;
    gMask = 0x03E0;
    bMask = 0x001F;
  } else if (bitCount == 32) {
    rMask = 0x00FF0000;
    gMask = 0x0000FF00;
    bMask = 0x000000FF;
    aMask = withAlpha ? 0xFF000000u : 0;
  }
  if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
    // Longer headers carry the masks at fixed offsets inside themselves, already covered by the
    // check of headerSize against infoSize. After a shorter header they are separate words, so
    // their presence is checked and at moves past them.
    if (headerSize >= 52) {
      rMask = Get<uint32_t>(info + 40);
      gMask = Get<uint32_t>(info + 44);
      bMask = Get<uint32_t>(info + 48);
      if (headerSize >= 56) aMask = Get<uint32_t>(info + 52);
    } else {
      const size_t n = compression == 6 ? 4 : 3;
      if (infoSize < at + 4 * n) return QImage();
      rMask = Get<uint32_t>(info + at);
      gMask = Get<uint32_t>(info + at + 4);
      bMask = Get<uint32_t>(info + at + 8);
      if (n == 4) aMask = Get<uint32_t>(info + at + 12);
      at += 4 * n;
    }
  } else if (compression != 0 && !(compression == 1 && bitCount == 8) && !(compression == 2 && bitCount == 4)) {
    return QImage();  // JPEG or PNG inside a DIB, or a wrong RLE depth
  }

  // Colour table.
  std::vector<QRgb> palette;
  if (bitCount <= 8) {
    // A stated colour count is capped at 256, and zero means the full table for the depth, such as
    // 16 entries at 4 bits.
    size_t n = clrUsed != 0 ? std::min<size_t>(clrUsed, 256) : (size_t{1} << bitCount);
    if (headerSize == 12) n = size_t{1} << bitCount;
    // A table cut short by the block keeps what is there.
    const size_t fits = at <= infoSize ? (infoSize - at) / paletteEntry : 0;
    if (bits == nullptr) n = std::min(n, fits);
    n = std::min(n, fits);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* e = info + at + i * paletteEntry;
      palette.push_back(qRgb(e[2], e[1], e[0]));
    }
    // Moves past the entries really read, which is where packed pixels begin. The table is then
    // padded to every value the depth can express, so pixels can index it without a check: 2
    // colours at 4 bits get 14 white entries added.
    at += n * paletteEntry;
    while (palette.size() < (size_t{1} << bitCount)) palette.push_back(palette.empty() ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
  if (bits == nullptr) {
    if (at > infoSize) return QImage();
    bits = info + at;
    bitsSize = infoSize - at;
  }

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // Rows are padded to four bytes: 10 pixels of 24 bits need 30 bytes, and (240 + 31) / 32 * 4
  // gives 32.
  const size_t stride = ((static_cast<size_t>(w) * static_cast<size_t>(bitCount) + 31) / 32) * 4;
  // The pixels must be there before the image is made: a claimed size alone
  // allocates nothing. Uncompressed rows all lie in the block (the last one
  // may be cut short of its padding); run-length bitmaps reach at most 8192
  // pixels a byte (runs of 255 and skips of 255 x 255 per escape).
  if (compression == 1 || compression == 2) {
    if (bitsSize == 0 || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > uint64_t{bitsSize} * 8192) return QImage();
  } else if (bitsSize < stride * static_cast<size_t>(h - 1) + (static_cast<size_t>(w) * bitCount + 7) / 8) {
    return QImage();
  }
  QImage image(w, h, QImage::Format_ARGB32);
  if (image.isNull()) return QImage();
  image.fill(0xFF000000u);
  auto row = [&](int y) { return reinterpret_cast<QRgb*>(image.scanLine(topDown ? y : h - 1 - y)); };

  if (compression == 1 || compression == 2) {
    // RLE8 / RLE4 (bottom-up). Pixels an escape skips stay palette entry 0,
    // as GDI leaves them (for masks: black).
    const bool rle4 = compression == 2;
    const QRgb zero = palette.empty() ? 0xFF000000u : palette[0];
    image.fill(zero);
    int x = 0, y = 0;
    size_t i = 0;
    // x advances even when nothing is written, so a run past the right edge stays on its row and
    // does not wrap. The bounds test is needed because skips can move x and y outside the image.
    auto put = [&](int index) {
      if (x < w && y < h) row(y)[x] = palette[static_cast<size_t>(index) % palette.size()];
      ++x;
    };
    while (i + 1 < bitsSize && y < h) {
      const uint8_t count = bits[i], value = bits[i + 1];
      i += 2;
      if (count > 0) {
        // In RLE4 a run alternates between the two halves of its byte, high half first: count 5
        // with 0x3A gives 3, A, 3, A, 3.
        for (int k = 0; k < count && x < w + 256; ++k) put(rle4 ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      } else if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        // A skip needs two more bytes, one to the right and one in stored row order. If they are
        // missing, decoding ends with what is there.
        if (i + 1 >= bitsSize) break;
        x += bits[i];
        y += bits[i + 1];
        i += 2;
      } else {
        const size_t n = value;
        // Literal pixels, two to a byte in RLE4, are padded to an even number of bytes: five
        // pixels take 3 bytes, and the position advances by 4.
        const size_t bytes = rle4 ? (n + 1) / 2 : n;
        if (i + bytes > bitsSize) break;
        for (size_t k = 0; k < n; ++k)
          put(rle4 ? ((k & 1) ? bits[i + k / 2] & 0x0F : bits[i + k / 2] >> 4) : bits[i + k]);
        i += (bytes + 1) & ~size_t{1};
      }
    }
    return image;
  }

  const size_t rowBytes = (static_cast<size_t>(w) * static_cast<size_t>(bitCount) + 7) / 8;
  for (int y = 0; y < h; ++y) {
    const size_t offset = static_cast<size_t>(y) * stride;
    // Compares with the bytes that hold pixels, not the stride, so a last row without its padding
    // is still decoded.
    if (offset + rowBytes > bitsSize) break;
    const uint8_t* s = bits + offset;
    QRgb* out = row(y);
    for (int x = 0; x < w; ++x) {
      switch (bitCount) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted by 5.
        case 1: out[x] = palette[(s[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: out[x] = palette[(x & 1) ? s[x >> 1] & 0x0F : s[x >> 1] >> 4]; break;
        case 8: out[x] = palette[s[x]]; break;
        case 16: {
          const uint32_t v = Get<uint16_t>(s + 2 * x);
          out[x] = qRgb(Expand(v, rMask), Expand(v, gMask), Expand(v, bMask));
          break;
        }
        case 24: out[x] = qRgb(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
        default: {
          const uint32_t v = Get<uint32_t>(s + 4 * x);
          out[x] = qRgba(Expand(v, rMask), Expand(v, gMask), Expand(v, bMask), aMask ? Expand(v, aMask) : 255);
          break;
        }
      }
    }
  }
  return image;
}

// ---- Entry points -----------------------------------------------------------------

bool IsEnhancedMetafileData(const uint8_t* data, size_t size) {
  // The size test comes first, since the signature lies at offset 40. MetafileNaturalSize also
  // relies on it when it reads the frame at 24 to 39 without a check.
  return data && size >= 88 && Get<uint32_t>(data) == 1 && Get<uint32_t>(data + 40) == 0x464D4520u;
}

QSize MetafileNaturalSize(const uint8_t* data, size_t size) {
  if (IsEnhancedMetafileData(data, size)) {
    const int64_t l = Get<int32_t>(data + 24), t = Get<int32_t>(data + 28), r = Get<int32_t>(data + 32),
                  b = Get<int32_t>(data + 36);
    // The frame is in hundredths of a millimetre, 2540 to the inch, and adding 1270 rounds to the
    // nearest pixel. A width of 10000 gives 961270 / 2540 = 378. The 64-bit type keeps extreme
    // corners from overflowing.
    const int64_t w = ((r - l) * 96 + 1270) / 2540, h = ((b - t) * 96 + 1270) / 2540;
    if (w <= 0 || h <= 0 || w > kMetafileMaxSide || h > kMetafileMaxSide) return QSize();
    return QSize(static_cast<int>(w), static_cast<int>(h));
  }
  QRectF frame;
  int perInch = 0;
  if (!metafile::WmfFrame(data, size, frame, perInch)) return QSize();
  double w = std::abs(frame.width()), h = std::abs(frame.height());
  // With a known resolution the frame is converted to 96 dpi: 2880 units at 1440 per inch give 192
  // pixels. Without one, its units are taken as pixels.
  if (perInch > 0) {
    w = w * 96 / perInch;
    h = h * 96 / perInch;
  }
  if (w < 1 || h < 1 || w > kMetafileMaxSide || h > kMetafileMaxSide) return QSize();
  return QSize(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

// Draws over whatever the image holds, which lets TKovImageList::Draw play a picture on a copy of
// the page. True means that playing began, not that all records were drawn; TimedOut in the stats
// tells of an early stop.
bool PlayMetafile(const uint8_t* data, size_t size, QImage& image, TMetafileStats* stats) {
  TMetafileStats local;
  TMetafileStats& st = stats ? *stats : local;
  // Cleared before the first return, so a caller does not read old figures after a failure.
  st = TMetafileStats();
  if (image.isNull() || !data) return false;
  const bool enhanced = IsEnhancedMetafileData(data, size);
  QRectF frame;
  int perInch = 0;
  if (!enhanced && !metafile::WmfFrame(data, size, frame, perInch)) return false;
  st.Enhanced = enhanced;
  metafile::TPlayer player(image, st);
  if (enhanced) {
    metafile::PlayEmf(player, data, size);
  } else {
    metafile::PlayWmf(player, data, size);
  }
  return true;
}

QImage RenderMetafile(const uint8_t* data, size_t size, int width, int height, TMetafileStats* stats) {
  // If either side is missing, both are taken from the metafile, so a single given side is not
  // kept.
  if (width <= 0 || height <= 0) {
    const QSize natural = MetafileNaturalSize(data, size);
    if (natural.isEmpty()) return QImage();
    width = natural.width();
    height = natural.height();
  }
  // Checked before the image is made, and multiplied in 64 bits so that the product cannot
  // overflow.
  if (width > kMetafileMaxSide || height > kMetafileMaxSide || int64_t{width} * height > kMetafileMaxPixels)
    return QImage();
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return QImage();
  // New image memory is uninitialized, and a metafile need not paint every pixel.
  image.fill(0xFFFFFFFFu);
  if (!PlayMetafile(data, size, image, stats)) return QImage();
  return image;
}
