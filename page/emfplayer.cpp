// The record loop of enhanced metafiles (EMF). Every record is
//
//   +0 iType uint32   +4 nSize uint32 (bytes, a multiple of 4)   +8 fields
//
// and is checked by libuemf (U_emf_record_sizeok: inside the file;
// U_emf_record_safe: every count and offset inside the record) before a
// field is read. Bitmap records are checked here instead, against their
// own offsets, because the bitmap decoder reads only inside the blocks it
// is given (libuemf refuses some compressed bitmaps that GDI draws).
#include <algorithm>
#include <cmath>

#include "page/metafile_p.h"

extern "C" {
#include <uemf.h>
#include <uemf_endian.h>
#include <uemf_safe.h>
}

namespace metafile {

namespace {

// A bounded view of one record; the bytes belong to the caller. I, U and F give 0 for a field that
// would end past the record, so handlers can read the later fields of a short record without a
// length test of their own.
struct TRec {
  const uint8_t* P;
  size_t N;  // record bytes
  // Compares by subtraction, after offset <= N, so that neither side can wrap for huge offsets.
  // With N = 20, offset 16 and 4 bytes fit, but 5 bytes do not.
  bool Has(size_t offset, size_t bytes) const { return offset <= N && bytes <= N - offset; }
  int32_t I(size_t at) const { return Has(at, 4) ? Get<int32_t>(P + at) : 0; }
  uint32_t U(size_t at) const { return Has(at, 4) ? Get<uint32_t>(P + at) : 0; }
  float F(size_t at) const { return Has(at, 4) ? Get<float>(P + at) : 0.0f; }
};

// Points of a record: count at countAt, then int32 or int16 pairs at at.
bool ReadPoints(const TRec& r, size_t count, size_t at, bool small, std::vector<QPointF>& out) {
  const size_t each = small ? 4 : 8;
  // The count is bounded before it is multiplied and before memory is reserved, so a wrong count
  // cannot ask for a huge buffer. On failure out keeps its old content.
  if (count > kMetafileMaxPoints || !r.Has(at, count * each)) return false;
  out.clear();
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* q = r.P + at + i * each;
    if (small)
      out.emplace_back(Get<int16_t>(q), Get<int16_t>(q + 2));
    else
      out.emplace_back(Get<int32_t>(q), Get<int32_t>(q + 4));
  }
  return true;
}

// The result is in device coordinates and keeps count and order, so index i means the same point
// in both lists. Poly relies on this when it draws from one list and sets the current position
// from the other.
std::vector<QPointF> MapAll(const TPlayer& pl, const std::vector<QPointF>& pts) {
  std::vector<QPointF> d;
  d.reserve(pts.size());
  const QTransform t = pl.PageTransform();
  for (const QPointF& p : pts) d.push_back(t.map(p));
  return d;
}

// A bitmap block of a record (offset and size of its header and of its
// bits), decoded; null when a block lies outside the record.
QImage RecordBitmap(const TRec& r, size_t offBmiAt, bool alpha = false) {
  // Four uint32 in a row: header offset, header size, bits offset, bits size, with both offsets
  // counted from the record start. For offBmiAt = 84 they lie at 84, 88, 92 and 96.
  const uint32_t offBmi = r.U(offBmiAt), cbBmi = r.U(offBmiAt + 4), offBits = r.U(offBmiAt + 8),
                 cbBits = r.U(offBmiAt + 12);
  // A header size of 0 is how a record says that it has no bitmap. The raster copies in Bitmap
  // then take the null image as a pattern fill.
  if (cbBmi == 0 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits)) return QImage();
  return DecodeDib(r.P + offBmi, cbBmi, r.P + offBits, cbBits, alpha);
}

// Reads a 32-byte region header and its rectangles of 16 bytes each, and gives their union as a
// path in image coordinates. Data that does not fit the record gives an empty path.
QPainterPath RegionPath(const TPlayer& pl, const TRec& r, size_t rgnAt, size_t cb) {
  QPainterPath path;
  if (!r.Has(rgnAt, 32) || !r.Has(rgnAt, cb)) return path;
  const uint32_t count = r.U(rgnAt + 8);
  // Three rectangles, for example, need 32 + 3 * 16 = 80 bytes from rgnAt on.
  if (!r.Has(rgnAt + 32, size_t{count} * 16)) return path;
  // A rectangle takes five path elements (a move and four lines), hence the division. Above the
  // limit the result also covers the gaps between the rectangles.
  if (count > static_cast<uint32_t>(kMetafileMaxClipElements / 5)) {
    // Many rectangles: the region's bounds (rclBounds of its header).
    path.addRect(QRectF(pl.Base.map(QPointF(r.I(rgnAt + 16), r.I(rgnAt + 20))),
                        pl.Base.map(QPointF(r.I(rgnAt + 24), r.I(rgnAt + 28))))
                     .normalized());
    return path;
  }
  // Region rectangles are in the reference device's pixels.
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = rgnAt + 32 + size_t{i} * 16;
    const QRectF box(pl.Base.map(QPointF(r.I(at), r.I(at + 4))), pl.Base.map(QPointF(r.I(at + 8), r.I(at + 12))));
    path.addRect(box.normalized());
  }
  // Merging matters for overlaps: under the path's default odd-even rule, an area covered by two
  // rectangles would otherwise become a hole.
  return path.simplified();
}

// PlayEmf leaves out libuemf's content check for these types, so their handlers must read through
// TRec and RecordBitmap, which stay inside the record. An extended pen is listed because it can
// carry a bitmap too.
bool IsBitmapRecord(uint32_t type) {
  switch (type) {
    case U_EMR_BITBLT: case U_EMR_STRETCHBLT: case U_EMR_MASKBLT: case U_EMR_PLGBLT: case U_EMR_SETDIBITSTODEVICE:
    case U_EMR_STRETCHDIBITS: case U_EMR_ALPHABLEND: case U_EMR_TRANSPARENTBLT: case U_EMR_CREATEDIBPATTERNBRUSHPT:
    case U_EMR_CREATEMONOBRUSH: case U_EMR_EXTCREATEPEN:
      return true;
    default: return false;
  }
}

// Turns single records into calls on the player. It holds nothing but the reference: the drawing
// state, the open path and the object table live in TPlayer, which is why PlayEmf can make a new
// TEmf for each record.
class TEmf {
 public:
  TEmf(TPlayer& pl) : pl_(pl) {}

  // One record; false ends the picture.
  bool Play(uint32_t type, const TRec& r);

 private:
  void Shape(const QPainterPath& devicePath, bool closed);
  void Poly(uint32_t type, const TRec& r);
  void PolyPoly(uint32_t type, const TRec& r);
  void Text(const TRec& r, bool wide);
  void Bitmap(uint32_t type, const TRec& r);
  void Object(uint32_t type, const TRec& r);
  TPlayer& pl_;
};

// Takes a path already in device coordinates. Between BeginPath and EndPath the figure is only
// collected, and a later fill, stroke or clip record uses it; otherwise it is painted at once,
// with the brush only when closed.
void TEmf::Shape(const QPainterPath& path, bool closed) {
  if (pl_.InPath) {
    pl_.Path.addPath(path);
    return;
  }
  if (closed)
    pl_.FillAndStroke(path);
  else
    pl_.StrokePath(path);
}

// Handles the single-figure point records: the count is at 24 and the points start at 28. Figures
// are drawn from the mapped points, while the current position is kept in logical units.
void TEmf::Poly(uint32_t type, const TRec& r) {
  const bool small = type >= U_EMR_POLYBEZIER16 && type <= U_EMR_POLYLINETO16;
  std::vector<QPointF> pts;
  // An empty list ends here because the cases below read d[0] and pts.back().
  if (!ReadPoints(r, r.U(24), 28, small, pts) || pts.empty()) return;
  // The 16-bit types follow each other in the same order as the 32-bit ones, so one shift maps
  // them. POLYGON16 is 86, which gives 86 - 85 + 2 = 3, the value of POLYGON.
  const uint32_t base = small ? type - U_EMR_POLYBEZIER16 + U_EMR_POLYBEZIER : type;
  const std::vector<QPointF> d = MapAll(pl_, pts);
  TState& s = pl_.S;
  switch (base) {
    case U_EMR_POLYGON:
    case U_EMR_POLYLINE: {
      QPainterPath path(d[0]);
      for (size_t i = 1; i < d.size(); ++i) path.lineTo(d[i]);
      if (base == U_EMR_POLYGON) path.closeSubpath();
      Shape(path, base == U_EMR_POLYGON);
      break;
    }
    case U_EMR_POLYBEZIER: {
      QPainterPath path(d[0]);
      // The first point is the start and each further three make one curve. Seven points give two
      // curves; an eighth is left over and ignored.
      for (size_t i = 1; i + 2 < d.size(); i += 3) path.cubicTo(d[i], d[i + 1], d[i + 2]);
      Shape(path, false);
      break;
    }
    case U_EMR_POLYLINETO:
    case U_EMR_POLYBEZIERTO: {
      // From the current position; the last point becomes it.
      if (pl_.InPath) {
        // Without this move QPainterPath would begin an empty path at (0, 0). A path that already
        // has elements continues from its own end.
        if (pl_.Path.elementCount() == 0) pl_.Path.moveTo(pl_.Map(s.Current));
        if (base == U_EMR_POLYLINETO)
          for (const QPointF& p : d) pl_.Path.lineTo(p);
        else
          for (size_t i = 0; i + 2 < d.size(); i += 3) pl_.Path.cubicTo(d[i], d[i + 1], d[i + 2]);
      } else {
        QPainterPath path(pl_.Map(s.Current));
        if (base == U_EMR_POLYLINETO)
          for (const QPointF& p : d) path.lineTo(p);
        else
          for (size_t i = 0; i + 2 < d.size(); i += 3) path.cubicTo(d[i], d[i + 1], d[i + 2]);
        pl_.StrokePath(path);
      }
      // The logical point is stored, since a later record may change the transform before it is
      // used. For curves it is the end of the last whole triple: with 8 points the index is 8 - 1
      // - 2 = 5, the end of the second curve. With fewer than three points no curve is drawn, but
      // the last point is still taken.
      s.Current = base == U_EMR_POLYLINETO || pts.size() < 3 ? pts.back() : pts[pts.size() - 1 - (pts.size() % 3)];
      break;
    }
    default: break;
  }
}

// Draws several figures from one record: the figure count at 24, the total of points at 28, a list
// of counts at 32 and then all points in one run. With three figures the points start at 32 + 3 *
// 4 = 44.
void TEmf::PolyPoly(uint32_t type, const TRec& r) {
  const bool small = type == U_EMR_POLYPOLYLINE16 || type == U_EMR_POLYPOLYGON16;
  const bool polygon = type == U_EMR_POLYPOLYGON || type == U_EMR_POLYPOLYGON16;
  const uint32_t n = r.U(24), total = r.U(28);
  if (n > kMetafileMaxPoints || !r.Has(32, size_t{n} * 4)) return;
  std::vector<QPointF> pts;
  if (!ReadPoints(r, total, 32 + size_t{n} * 4, small, pts)) return;
  const std::vector<QPointF> d = MapAll(pl_, pts);
  QPainterPath path;
  size_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t count = r.U(32 + size_t{i} * 4);
    // The index at never passes d.size(), so the subtraction cannot wrap. A count larger than what
    // is left ends the loop, and the figures before it are still drawn.
    if (count > d.size() - at) break;
    if (count >= 1) {
      path.moveTo(d[at]);
      for (size_t k = 1; k < count; ++k) path.lineTo(d[at + k]);
      if (polygon) path.closeSubpath();
    }
    at += count;
  }
  // All figures go out as one path, so polygons are filled together and not one after the other.
  Shape(path, polygon);
}

// Collects the string, its optional rectangle and its optional character advances, then leaves
// placing and painting to the player's TextOut. Offsets in the record count from its start.
void TEmf::Text(const TRec& r, bool wide) {
  const uint32_t chars = r.U(44), offString = r.U(48), options = r.U(52);
  const double x = r.I(36), y = r.I(40);
  // The offset of the advances comes after the 16-byte rectangle at 56, thus at 72. When the
  // rectangle is left out it moves up to 56.
  size_t dxOffsetAt = 72;
  QRectF rect;
  const bool hasRect = (options & 0x100) == 0;  // ETO_NO_RECT
  if (hasRect)
    rect = QRectF(QPointF(r.I(56), r.I(60)), QPointF(r.I(64), r.I(68)));
  else
    dxOffsetAt = 56;
  const size_t unit = wide ? 2 : 1;
  // A string that leaves the record is not drawn at all. Wide text counts two bytes for each
  // character, so 5 characters need 10 bytes.
  if (chars > kMetafileMaxPoints || !r.Has(offString, size_t{chars} * unit)) return;
  QString text;
  if (wide) {
    std::vector<char16_t> u(chars);
    for (uint32_t i = 0; i < chars; ++i) u[i] = Get<uint16_t>(r.P + offString + 2 * i);
    const TSymbolFace sym = SymbolFaceOf(pl_.S.Font.Face);
    if (sym != TSymbolFace::None) {
      // Symbol faces: the codes sit in the low byte, at U+00xx or U+F0xx;
      // other characters are already the Unicode symbols.
      for (char16_t c : u) {
        if (c < 0x100 || (c & 0xFF00) == 0xF000) {
          const char32_t v = SymbolChar(sym, static_cast<uint8_t>(c & 0xFF));
          if (v != 0) text += QString::fromUcs4(&v, 1);
        } else {
          text += QChar(c);
        }
      }
    } else {
      text = QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
    }
  } else {
    text = pl_.DecodeText(r.P + offString, chars);
  }
  std::vector<double> dx;
  const uint32_t offDx = r.U(dxOffsetAt);
  // Advances belong to characters by index, so they are used only if decoding kept the count. A
  // symbol code dropped above would shift each later advance by one; the text then goes out with
  // an empty list.
  if (offDx != 0 && r.Has(offDx, size_t{chars} * 4) && static_cast<size_t>(text.size()) == chars) {
    // ETO_PDY: pairs of x and y advances.
    const bool pairs = (options & 0x2000) != 0 && r.Has(offDx, size_t{chars} * 8);
    // In pairs only the x advance is read. The third character's value is at offDx + 16 with pairs
    // and at offDx + 8 without.
    for (uint32_t i = 0; i < chars; ++i) dx.push_back(r.I(offDx + (pairs ? 8 : 4) * size_t{i}));
  }
  // Bits 2 and 4 are ETO_OPAQUE and ETO_CLIPPED. With neither set the rectangle has no effect on
  // the drawing, so it is not passed on.
  pl_.TextOut(x, y, text, dx, static_cast<int>(options), hasRect && (options & 6) ? &rect : nullptr);
}

// Reads the field layout of each bitmap record and reduces it to a decoded image, a source
// rectangle, a destination and a raster operation for Blit.
void TEmf::Bitmap(uint32_t type, const TRec& r) {
  switch (type) {
    case U_EMR_BITBLT:
    case U_EMR_STRETCHBLT:
    case U_EMR_MASKBLT: {
      const double dx = r.I(24), dy = r.I(28), dw = r.I(32), dh = r.I(36);
      const uint32_t rop = r.U(40);
      const double sx = r.I(44), sy = r.I(48);
      const QImage bmp = RecordBitmap(r, 84);
      // BitBlt and MaskBlt do not scale, so the source is as large as the destination. Only
      // StretchBlt carries a source size of its own.
      double sw = dw, sh = dh;
      if (type == U_EMR_STRETCHBLT) {
        sw = r.I(100);
        sh = r.I(104);
      }
      // Raster copies without a source are ordinary fills: the operation then combines just the
      // brush and the destination.
      if (bmp.isNull()) {
        pl_.PatBlt(dx, dy, dw, dh, rop);
        break;
      }
      if (type == U_EMR_MASKBLT) {
        // Where the mask bit is 0 the destination stays (the background
        // operation of the common masks is "keep the destination").
        QImage mask;
        // The mask has its own four block fields, after the mask origin at 100 and 104.
        const uint32_t offBmi = r.U(112), cbBmi = r.U(116), offBits = r.U(120), cbBits = r.U(124);
        if (cbBmi != 0 && r.Has(offBmi, cbBmi) && r.Has(offBits, cbBits))
          mask = DecodeDib(r.P + offBmi, cbBmi, r.P + offBits, cbBits);
        QImage src = bmp.convertToFormat(QImage::Format_ARGB32);
        const int64_t mx = r.I(100), my = r.I(104), ox = static_cast<int64_t>(sx), oy = static_cast<int64_t>(sy);
        // The limit bounds the pixel loop. With no usable mask, or with a larger source, the
        // bitmap is drawn unmasked by the common call below, with the record's own operation.
        if (!mask.isNull() && int64_t{src.width()} * src.height() <= kMetafileMaxPatternPixels * 16) {
          for (int y = 0; y < src.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(src.scanLine(y));
            for (int x = 0; x < src.width(); ++x) {
              // Source point (sx, sy) lies on mask point (mx, my). With a source origin of 10 and
              // a mask origin of 2, source column 12 tests mask column 12 - 10 + 2 = 4. The sums
              // are 64-bit because the origins can be any int32.
              const int64_t qx = x - ox + mx, qy = y - oy + my;
              // Pixels beyond the mask count as 0. The grey threshold gives one on/off answer
              // whatever colours the mask decodes to.
              const bool on = qx >= 0 && qy >= 0 && qx < mask.width() && qy < mask.height() &&
                              qGray(mask.pixel(static_cast<int>(qx), static_cast<int>(qy))) >= 128;
              if (!on) line[x] = 0;
            }
          }
          // The cleared pixels are fully transparent and the operation is plain source copy
          // (SRCCOPY) in place of the record's own.
          pl_.Blit(src, QRectF(sx, sy, sw, sh), dx, dy, dw, dh, 0x00CC0020u, true);
          break;
        }
      }
      pl_.Blit(bmp, QRectF(sx, sy, sw, sh), dx, dy, dw, dh, rop);
      break;
    }
    case U_EMR_STRETCHDIBITS:
    case U_EMR_SETDIBITSTODEVICE: {
      const double dx = r.I(24), dy = r.I(28), sx = r.I(32), sy = r.I(36), sw = r.I(40), sh = r.I(44);
      // SetDIBitsToDevice has neither a destination size nor an operation, so it copies one to one
      // with SRCCOPY. StretchDIBits replaces all three values.
      double dw = sw, dh = sh;
      uint32_t rop = 0x00CC0020u;
      if (type == U_EMR_STRETCHDIBITS) {
        rop = r.U(68);
        dw = r.I(72);
        dh = r.I(76);
      }
      const QImage bmp = RecordBitmap(r, 48);
      if (bmp.isNull()) {
        // Only StretchDIBits names an operation that could work without a source; the other record
        // draws nothing then.
        if (type == U_EMR_STRETCHDIBITS) pl_.PatBlt(dx, dy, dw, dh, rop);
        break;
      }
      // The source rectangle counts its rows from the bottom of a bottom-up DIB.
      const bool topDown = r.Has(r.U(48), 12) && r.U(48) + 8 + 4 <= r.N && Get<int32_t>(r.P + r.U(48) + 8) < 0;
      // The decoded image has its top row first, so a bottom-up source rectangle is turned over.
      // In a 100-row bitmap, sy = 10 and sh = 30 start at row 100 - 10 - 30 = 60.
      const double top = topDown ? sy : bmp.height() - sy - sh;
      pl_.Blit(bmp, QRectF(sx, top, sw, sh), dx, dy, dw, dh, rop);
      break;
    }
    case U_EMR_ALPHABLEND:
    case U_EMR_TRANSPARENTBLT: {
      const double dx = r.I(24), dy = r.I(28), dw = r.I(32), dh = r.I(36), sx = r.I(44), sy = r.I(48);
      const double sw = r.I(100), sh = r.I(104);
      if (type == U_EMR_ALPHABLEND) {
        // The field that holds the raster operation in other records holds the blend function
        // here. 0x01800000 means a constant opacity of 0x80 = 128 together with alpha in the
        // pixels.
        const uint32_t blend = r.U(40);
        const int constant = static_cast<int>((blend >> 16) & 0xFF);
        const bool perPixel = ((blend >> 24) & 0xFF) == 1;  // AC_SRC_ALPHA
        QImage bmp = RecordBitmap(r, 84, perPixel);
        if (bmp.isNull()) break;
        if (perPixel) bmp = bmp.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Premultiplied pixels come as they are; reinterpret the ARGB32 decode.
        if (perPixel) bmp.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        pl_.Blit(bmp, QRectF(sx, sy, sw, sh), dx, dy, dw, dh, 0x00CC0020u, true, constant);
      } else {
        QImage bmp = RecordBitmap(r, 84);
        if (bmp.isNull()) break;
        // The colour that must not be drawn. Alpha is masked off here and in the comparison, so
        // pixels match by red, green and blue alone.
        const QRgb key = FromColorRef(r.U(40)) & 0xFFFFFFu;
        bmp = bmp.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < bmp.height(); ++y) {
          auto* line = reinterpret_cast<QRgb*>(bmp.scanLine(y));
          for (int x = 0; x < bmp.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == key) line[x] = 0;
        }
        pl_.Blit(bmp, QRectF(sx, sy, sw, sh), dx, dy, dw, dh, 0x00CC0020u, true);
      }
      break;
    }
    default: ++pl_.Stats.Skipped; break;
  }
}

// Builds a pen, brush or font from a creation record and stores it under the record's own index.
// Nothing is selected yet: a later SelectObject record does that.
void TEmf::Object(uint32_t type, const TRec& r) {
  const uint32_t index = r.U(8);
  if (index == 0 || index >= pl_.Objects.size()) return;  // index 0 is the metafile itself
  TObject o;
  switch (type) {
    case U_EMR_CREATEPEN: {
      o.Kind = TObject::kPen;
      // The style packs three fields: 0x2101 gives line style 1, end cap 1 and join 2.
      const uint32_t style = r.U(12);
      o.Pen.Style = static_cast<int>(style & 0x0F);
      o.Pen.EndCap = static_cast<int>((style >> 8) & 0x0F);
      o.Pen.Join = static_cast<int>((style >> 12) & 0x0F);
      // The width is a point structure of which only x counts. A negative width means the same as
      // a positive one.
      o.Pen.Width = std::abs(r.I(16));
      o.Pen.Colour = FromColorRef(r.U(24));
      break;
    }
    case U_EMR_EXTCREATEPEN: {
      o.Kind = TObject::kPen;
      // The four bitmap block fields come first, so the pen itself starts at 28. The bitmap is not
      // decoded here; the pen gets the colour at 40.
      const uint32_t style = r.U(28);
      o.Pen.Style = static_cast<int>(style & 0x0F);
      o.Pen.EndCap = static_cast<int>((style >> 8) & 0x0F);
      o.Pen.Join = static_cast<int>((style >> 12) & 0x0F);
      o.Pen.Geometric = (style & 0x00010000u) != 0;  // PS_GEOMETRIC
      o.Pen.Width = r.U(32);
      o.Pen.Colour = FromColorRef(r.U(40));
      if (r.U(36) == 1) o.Pen.Style = 5;  // BS_NULL brush: no line
      const uint32_t entries = r.U(48);
      // A dash list that is too long or leaves the record is dropped as a whole, and the pen keeps
      // its style without custom dashes.
      if (entries <= 64 && r.Has(52, size_t{entries} * 4))
        for (uint32_t i = 0; i < entries; ++i) o.Pen.Dashes.push_back(r.U(52 + 4 * size_t{i}));
      break;
    }
    case U_EMR_CREATEBRUSHINDIRECT: {
      o.Kind = TObject::kBrush;
      const uint32_t style = r.U(12);
      // 1 is the null brush and 2 a hatched one; any other style is taken as solid.
      o.Brush.Style = style == 1 ? 1 : style == 2 ? 2 : 0;
      o.Brush.Colour = FromColorRef(r.U(16));
      o.Brush.Hatch = static_cast<int>(r.U(20));
      break;
    }
    case U_EMR_CREATEDIBPATTERNBRUSHPT:
    case U_EMR_CREATEMONOBRUSH: {
      o.Kind = TObject::kBrush;
      o.Brush.Style = 3;
      o.Brush.Pattern = RecordBitmap(r, 16);
      o.Brush.MonoPattern = type == U_EMR_CREATEMONOBRUSH;
      // A pattern that cannot be decoded becomes solid mid-grey, so the shapes filled with it
      // still show.
      if (o.Brush.Pattern.isNull()) {
        o.Brush.Style = 0;
        o.Brush.Colour = qRgb(128, 128, 128);
      }
      break;
    }
    case U_EMR_EXTCREATEFONTINDIRECTW: {
      o.Kind = TObject::kFont;
      // The LOGFONT fields start at 12. The character orientation at 24 is passed over; the
      // escapement gives the direction of the text line.
      o.Font.Height = r.I(12);
      o.Font.Width = r.I(16);
      o.Font.Escapement = r.I(20);
      o.Font.Weight = r.I(28);
      if (r.Has(32, 4)) {
        o.Font.Italic = r.P[32] != 0;
        o.Font.Underline = r.P[33] != 0;
        o.Font.StrikeOut = r.P[34] != 0;
        o.Font.CharSet = r.P[35];
      }
      std::u16string face;
      // The name has at most 32 UTF-16 units and ends at the first zero. A full field without a
      // zero, or one cut short by the record end, is accepted as it is.
      for (size_t i = 0; i < 32 && r.Has(40 + 2 * i, 2); ++i) {
        const char16_t c = Get<uint16_t>(r.P + 40 + 2 * i);
        if (c == 0) break;
        face += c;
      }
      o.Font.Face = QString::fromUtf16(face.data(), static_cast<qsizetype>(face.size()));
      break;
    }
    // These still take their slot, so that later records which select or delete the index find an
    // entry of a known kind.
    default: o.Kind = TObject::kOther; break;  // palettes, colour spaces
  }
  pl_.PutObject(index, std::move(o));
}

// State records only store values and drawing records use them when they come, so the order of
// records decides the result. Only the end record gives false; an unknown type is counted and the
// picture goes on.
bool TEmf::Play(uint32_t type, const TRec& r) {
  TPlayer& pl = pl_;
  TState& s = pl.S;
  switch (type) {
    case U_EMR_EOF: return false;
    case U_EMR_HEADER: break;
    case U_EMR_POLYBEZIER: case U_EMR_POLYGON: case U_EMR_POLYLINE: case U_EMR_POLYBEZIERTO: case U_EMR_POLYLINETO:
    case U_EMR_POLYBEZIER16: case U_EMR_POLYGON16: case U_EMR_POLYLINE16: case U_EMR_POLYBEZIERTO16:
    case U_EMR_POLYLINETO16:
      Poly(type, r);
      break;
    case U_EMR_POLYPOLYLINE: case U_EMR_POLYPOLYGON: case U_EMR_POLYPOLYLINE16: case U_EMR_POLYPOLYGON16:
      PolyPoly(type, r);
      break;
    case U_EMR_SETWINDOWEXTEX:
      // Extents are divisors when logical units are mapped, so one with a zero is refused and the
      // old pair stays.
      if (r.I(8) != 0 && r.I(12) != 0) s.WinExt = QPointF(r.I(8), r.I(12));
      break;
    case U_EMR_SETWINDOWORGEX: s.WinOrg = QPointF(r.I(8), r.I(12)); break;
    case U_EMR_SETVIEWPORTEXTEX:
      if (r.I(8) != 0 && r.I(12) != 0) s.VpExt = QPointF(r.I(8), r.I(12));
      break;
    case U_EMR_SETVIEWPORTORGEX: s.VpOrg = QPointF(r.I(8), r.I(12)); break;
    case U_EMR_SCALEVIEWPORTEXTEX:
    case U_EMR_SCALEWINDOWEXTEX: {
      const int32_t xn = r.I(8), xd = r.I(12), yn = r.I(16), yd = r.I(20);
      // A zero denominator cannot be divided by, and a zero numerator would leave an extent of
      // zero. With extent 1000 and the ratio 3/2 the new extent is 1500.
      if (xn == 0 || xd == 0 || yn == 0 || yd == 0) break;
      QPointF& ext = type == U_EMR_SCALEWINDOWEXTEX ? s.WinExt : s.VpExt;
      ext = QPointF(ext.x() * xn / xd, ext.y() * yn / yd);
      break;
    }
    case U_EMR_SETPIXELV: pl.SetPixel(r.I(8), r.I(12), FromColorRef(r.U(16))); break;
    case U_EMR_SETMAPMODE: {
      const uint32_t mode = r.U(8);
      // An unknown mode leaves the present one in force.
      if (mode >= kMmText && mode <= kMmAnisotropic) s.MapMode = static_cast<int>(mode);
      break;
    }
    case U_EMR_SETBKMODE: s.BkOpaque = r.U(8) == 2; break;
    case U_EMR_SETPOLYFILLMODE: s.Winding = r.U(8) == 2; break;
    case U_EMR_SETROP2: s.Rop2 = static_cast<int>(r.U(8)); break;
    case U_EMR_SETTEXTALIGN: s.TextAlign = static_cast<int>(r.U(8)); break;
    case U_EMR_SETTEXTCOLOR: s.TextColour = FromColorRef(r.U(8)); break;
    case U_EMR_SETBKCOLOR: s.BkColour = FromColorRef(r.U(8)); break;
    case U_EMR_OFFSETCLIPRGN: pl.OffsetClip(r.I(8), r.I(12)); break;
    case U_EMR_MOVETOEX:
      s.Current = QPointF(r.I(8), r.I(12));
      // Inside a path a move also begins a new figure, so it must reach the path and not only the
      // current position.
      if (pl.InPath) pl.PathMoveTo(pl.Map(s.Current));
      break;
    case U_EMR_EXCLUDECLIPRECT: pl.ExcludeClip(r.I(8), r.I(12), r.I(16), r.I(20)); break;
    case U_EMR_INTERSECTCLIPRECT: pl.IntersectClip(r.I(8), r.I(12), r.I(16), r.I(20)); break;
    case U_EMR_SAVEDC: pl.SaveDC(); break;
    case U_EMR_RESTOREDC: pl.RestoreDC(r.I(8)); break;
    case U_EMR_SETWORLDTRANSFORM:
    case U_EMR_MODIFYWORLDTRANSFORM: {
      const QTransform x(r.F(8), r.F(12), r.F(16), r.F(20), r.F(24), r.F(28));
      // A NaN or infinity would spread into each coordinate mapped afterwards, so such a matrix is
      // ignored and the old one stays.
      if (!std::isfinite(x.m11()) || !std::isfinite(x.m12()) || !std::isfinite(x.m21()) || !std::isfinite(x.m22()) ||
          !std::isfinite(x.dx()) || !std::isfinite(x.dy()))
        break;
      if (type == U_EMR_SETWORLDTRANSFORM) {
        s.World = x;
        break;
      }
      // In Qt's a * b the transform a is applied first, so the order of the factors matters. With
      // a world scale of 2 and a new shift of 10, the point 5 becomes (5 + 10) * 2 = 30 by left
      // multiply and 5 * 2 + 10 = 20 by right multiply.
      switch (r.U(32)) {
        case 1: s.World = QTransform(); break;    // MWT_IDENTITY
        case 2: s.World = x * s.World; break;     // MWT_LEFTMULTIPLY
        case 3: s.World = s.World * x; break;     // MWT_RIGHTMULTIPLY
        case 4: s.World = x; break;               // MWT_SET
        default: break;
      }
      break;
    }
    case U_EMR_SELECTOBJECT: {
      const uint32_t index = r.U(8);
      // The top bit marks a stock object, which has no entry in the object table.
      if (index & 0x80000000u)
        pl.SelectStock(index);
      else
        pl.SelectObject(index);
      break;
    }
    case U_EMR_CREATEPEN: case U_EMR_EXTCREATEPEN: case U_EMR_CREATEBRUSHINDIRECT: case U_EMR_CREATEDIBPATTERNBRUSHPT:
    case U_EMR_CREATEMONOBRUSH: case U_EMR_EXTCREATEFONTINDIRECTW: case U_EMR_CREATEPALETTE:
    case U_EMR_CREATECOLORSPACE: case U_EMR_CREATECOLORSPACEW:
      Object(type, r);
      break;
    case U_EMR_DELETEOBJECT: pl.DeleteObject(r.U(8)); break;
    case U_EMR_ELLIPSE:
      if (pl.InPath) {
        QPainterPath p;
        // The mapping can flip an axis, which would give a negative width or height; normalized
        // puts the corners back in order.
        p.addEllipse(QRectF(pl.Map(r.I(8), r.I(12)), pl.Map(r.I(16), r.I(20))).normalized());
        pl.Path.addPath(p);
      } else {
        pl.Ellipse(r.I(8), r.I(12), r.I(16), r.I(20));
      }
      break;
    case U_EMR_RECTANGLE:
      if (pl.InPath) {
        QPainterPath p;
        p.addRect(QRectF(pl.Map(r.I(8), r.I(12)), pl.Map(r.I(16), r.I(20))).normalized());
        pl.Path.addPath(p);
      } else {
        pl.Rectangle(r.I(8), r.I(12), r.I(16), r.I(20));
      }
      break;
    case U_EMR_ROUNDRECT: pl.RoundRect(r.I(8), r.I(12), r.I(16), r.I(20), r.I(24), r.I(28)); break;
    case U_EMR_ARC: case U_EMR_CHORD: case U_EMR_PIE: case U_EMR_ARCTO: {
      const double l = r.I(8), t = r.I(12), rt = r.I(16), b = r.I(20), xs = r.I(24), ys = r.I(28), xe = r.I(32),
                   ye = r.I(36);
      // ArcTo, and arcs inside a path, need the bare curve so that it can be joined to other
      // lines. The other cases are painted as a whole shape further down.
      if (type == U_EMR_ARCTO || pl.InPath) {
        const QPainterPath arc = pl.ArcPath(l, t, rt, b, xs, ys, xe, ye, false);
        if (pl.InPath) {
          if (pl.Path.elementCount() == 0 || type != U_EMR_ARCTO) pl.Path.moveTo(arc.elementCount() ? QPointF(arc.elementAt(0)) : pl.Map(s.Current));
          // connectPath draws a line from the end of the path to the start of the arc. The move
          // just before prevents that line by starting a new figure at the arc; ArcTo on a path
          // with elements skips the move and gets the line.
          pl.Path.connectPath(arc);
          if (type == U_EMR_CHORD || type == U_EMR_PIE) pl.Path.closeSubpath();
        } else {
          QPainterPath path(pl.Map(s.Current));
          path.connectPath(arc);
          pl.StrokePath(path);
        }
        // The arc is in device coordinates but the current position is logical, so its end point
        // goes back through the inverse transform.
        if (arc.elementCount() > 0) s.Current = pl.PageTransform().inverted().map(QPointF(arc.elementAt(arc.elementCount() - 1)));
        break;
      }
      pl.ArcShape(type == U_EMR_ARC ? 0 : type == U_EMR_CHORD ? 1 : 2, l, t, rt, b, xs, ys, xe, ye);
      break;
    }
    case U_EMR_LINETO: pl.LineTo(r.I(8), r.I(12)); break;
    case U_EMR_BEGINPATH:
      // Starting a path throws away whatever an earlier one left unused.
      pl.InPath = true;
      pl.Path = QPainterPath();
      break;
    // Only collecting stops. The path itself is kept, because the fill, stroke and clip records
    // that use it come after this one.
    case U_EMR_ENDPATH: pl.InPath = false; break;
    case U_EMR_ABORTPATH:
      pl.InPath = false;
      pl.Path = QPainterPath();
      break;
    case U_EMR_CLOSEFIGURE:
      if (pl.InPath) pl.Path.closeSubpath();
      break;
    case U_EMR_FILLPATH:
      pl.FillPath(pl.Path);
      // Painting uses up the path; left in place it would be painted again by the next path
      // record.
      pl.Path = QPainterPath();
      break;
    case U_EMR_STROKEANDFILLPATH: {
      // StrokeAndFillPath closes the open figures first; StrokePath does not.
      QPainterPath closed;
      QPainterPath figure;
      // Rebuilds the path figure by figure, since Qt closes only the figure being added to. Each
      // move ends the figure before it, which is closed and added to the result; a figure that is
      // just a move is dropped.
      for (int i = 0; i < pl.Path.elementCount(); ++i) {
        const QPainterPath::Element e = pl.Path.elementAt(i);
        if (e.isMoveTo()) {
          if (!figure.isEmpty()) {
            figure.closeSubpath();
            closed.addPath(figure);
          }
          figure = QPainterPath(QPointF(e));
        } else if (e.isLineTo()) {
          figure.lineTo(QPointF(e));
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < pl.Path.elementCount()) {
          figure.cubicTo(QPointF(e), QPointF(pl.Path.elementAt(i + 1)), QPointF(pl.Path.elementAt(i + 2)));
          // A curve takes three elements, the first control point and two data elements, so the
          // two already read are stepped over.
          i += 2;
        }
      }
      // No move follows the last figure, so it is closed and added here.
      if (!figure.isEmpty()) {
        figure.closeSubpath();
        closed.addPath(figure);
      }
      pl.FillAndStroke(closed);
      pl.Path = QPainterPath();
      break;
    }
    case U_EMR_STROKEPATH:
      pl.StrokePath(pl.Path);
      pl.Path = QPainterPath();
      break;
    case U_EMR_FLATTENPATH: case U_EMR_WIDENPATH: break;  // drawing flattens anyway
    case U_EMR_SELECTCLIPPATH: {
      QPainterPath p = pl.Path;
      // The rule must be set before simplified, which uses it to decide which areas lie inside.
      p.setFillRule(s.Winding ? Qt::WindingFill : Qt::OddEvenFill);
      // A very large path goes to the clip as it is, because simplifying it would cost too much.
      pl.CombineClip(p.elementCount() > kMetafileMaxClipElements ? p : p.simplified(), static_cast<int>(r.U(8)));
      pl.Path = QPainterPath();
      break;
    }
    case U_EMR_EXTSELECTCLIPRGN: {
      const uint32_t cb = r.U(8), mode = r.U(12);
      if (mode == 5 && cb < 32) {
        pl.CombineClip(QPainterPath(), 5);  // RGN_COPY of no region: no clip
        break;
      }
      pl.CombineClip(RegionPath(pl, r, 16, cb), static_cast<int>(mode));
      break;
    }
    case U_EMR_FILLRGN: {
      const uint32_t cb = r.U(24), brush = r.U(28);
      // The record names a brush for this one fill, so the whole state is copied and put back
      // afterwards. An index that is not a brush leaves the selected brush in use.
      const TState keep = s;
      if (brush & 0x80000000u)
        pl.SelectStock(brush);
      else if (brush < pl.Objects.size() && pl.Objects[brush].Kind == TObject::kBrush)
        s.Brush = pl.Objects[brush].Brush;
      pl.FillPath(RegionPath(pl, r, 32, cb));
      s = keep;
      break;
    }
    // Fills like FillRgn but with the brush already selected, so there is no brush field and the
    // region starts at 28.
    case U_EMR_PAINTRGN: pl.FillPath(RegionPath(pl, r, 28, r.U(24))); break;
    case U_EMR_EXTTEXTOUTA: Text(r, false); break;
    case U_EMR_EXTTEXTOUTW: Text(r, true); break;
    case U_EMR_BITBLT: case U_EMR_STRETCHBLT: case U_EMR_MASKBLT: case U_EMR_SETDIBITSTODEVICE:
    case U_EMR_STRETCHDIBITS: case U_EMR_ALPHABLEND: case U_EMR_TRANSPARENTBLT:
      Bitmap(type, r);
      break;
    default: ++pl.Stats.Skipped; break;
  }
  return true;
}

// The record types Play reads fields of; the others are skipped unread.
bool IsPlayedRecord(uint32_t type) {
  // This list must follow the cases of Play. A type added there but not here would have its fields
  // read without libuemf's checks.
  switch (type) {
    case U_EMR_EOF: case U_EMR_POLYBEZIER: case U_EMR_POLYGON: case U_EMR_POLYLINE: case U_EMR_POLYBEZIERTO:
    case U_EMR_POLYLINETO: case U_EMR_POLYBEZIER16: case U_EMR_POLYGON16: case U_EMR_POLYLINE16:
    case U_EMR_POLYBEZIERTO16: case U_EMR_POLYLINETO16: case U_EMR_POLYPOLYLINE: case U_EMR_POLYPOLYGON:
    case U_EMR_POLYPOLYLINE16: case U_EMR_POLYPOLYGON16: case U_EMR_SETWINDOWEXTEX: case U_EMR_SETWINDOWORGEX:
    case U_EMR_SETVIEWPORTEXTEX: case U_EMR_SETVIEWPORTORGEX: case U_EMR_SCALEVIEWPORTEXTEX:
    case U_EMR_SCALEWINDOWEXTEX: case U_EMR_SETPIXELV: case U_EMR_SETMAPMODE: case U_EMR_SETBKMODE:
    case U_EMR_SETPOLYFILLMODE: case U_EMR_SETROP2: case U_EMR_SETTEXTALIGN: case U_EMR_SETTEXTCOLOR:
    case U_EMR_SETBKCOLOR: case U_EMR_OFFSETCLIPRGN: case U_EMR_MOVETOEX: case U_EMR_EXCLUDECLIPRECT:
    case U_EMR_INTERSECTCLIPRECT: case U_EMR_SAVEDC: case U_EMR_RESTOREDC: case U_EMR_SETWORLDTRANSFORM:
    case U_EMR_MODIFYWORLDTRANSFORM: case U_EMR_SELECTOBJECT: case U_EMR_CREATEPEN: case U_EMR_EXTCREATEPEN:
    case U_EMR_CREATEBRUSHINDIRECT: case U_EMR_CREATEDIBPATTERNBRUSHPT: case U_EMR_CREATEMONOBRUSH:
    case U_EMR_EXTCREATEFONTINDIRECTW: case U_EMR_CREATEPALETTE: case U_EMR_CREATECOLORSPACE:
    case U_EMR_CREATECOLORSPACEW: case U_EMR_DELETEOBJECT: case U_EMR_ELLIPSE: case U_EMR_RECTANGLE:
    case U_EMR_ROUNDRECT: case U_EMR_ARC: case U_EMR_CHORD: case U_EMR_PIE: case U_EMR_ARCTO:
    case U_EMR_LINETO: case U_EMR_BEGINPATH: case U_EMR_ENDPATH: case U_EMR_ABORTPATH: case U_EMR_CLOSEFIGURE:
    case U_EMR_FILLPATH: case U_EMR_STROKEANDFILLPATH: case U_EMR_STROKEPATH: case U_EMR_FLATTENPATH:
    case U_EMR_WIDENPATH: case U_EMR_SELECTCLIPPATH: case U_EMR_EXTSELECTCLIPRGN: case U_EMR_FILLRGN:
    case U_EMR_PAINTRGN: case U_EMR_EXTTEXTOUTA: case U_EMR_EXTTEXTOUTW: case U_EMR_BITBLT:
    case U_EMR_STRETCHBLT: case U_EMR_MASKBLT: case U_EMR_SETDIBITSTODEVICE: case U_EMR_STRETCHDIBITS:
    case U_EMR_ALPHABLEND: case U_EMR_TRANSPARENTBLT:
      return true;
    default: return false;
  }
}

}  // namespace

// Plays a whole metafile into the player's image: it checks the header, derives the mapping from
// the picture frame, then walks the records. A header that does not pass ends the call with
// nothing drawn.
void PlayEmf(TPlayer& pl, const uint8_t* data, size_t size) {
  const char* const begin = reinterpret_cast<const char*>(data);
  const char* const limit = begin + size;
  uint32_t first = 0, type = 0;
  // 88 bytes is the size of the basic header, whose last field is the device height in millimetres
  // at 84.
  if (!U_emf_record_sizeok(begin, limit, &first, &type, 1) || type != U_EMR_HEADER || first < 88 || first > size)
    return;
  const TRec head{data, first};
  // The frame (hundredths of a millimetre) in reference-device pixels,
  // mapped onto the image.
  const double devW = head.I(72), devH = head.I(76);
  double mmW = head.I(80), mmH = head.I(84);
  // Longer headers also give the device size in micrometres, which is finer than whole
  // millimetres. 320000 there means 320 mm.
  if (first >= 108 && head.I(100) > 0 && head.I(104) > 0) {
    mmW = head.I(100) / 1000.0;
    mmH = head.I(104) / 1000.0;
  }
  // If a size is missing the player keeps the resolution it had. A device 1920 pixels and 320 mm
  // wide gives 6 pixels per millimetre, so a frame edge at 10000 (100 mm) lies at pixel 600.
  if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
    pl.RefPxPerMmX = devW / mmW;
    pl.RefPxPerMmY = devH / mmH;
  }
  const QRectF frame(QPointF(head.I(24) * pl.RefPxPerMmX / 100, head.I(28) * pl.RefPxPerMmY / 100),
                     QPointF(head.I(32) * pl.RefPxPerMmX / 100, head.I(36) * pl.RefPxPerMmY / 100));
  // An empty or reversed frame has no usable scale; the division below needs both sizes above
  // zero.
  if (frame.width() <= 0 || frame.height() <= 0) return;
  const QSizeF target = pl.Image().size();
  // The shift comes first, so the frame's top left corner lands on pixel (0, 0) and scaling leaves
  // it there. A frame 600 pixels wide on a 300-pixel image is scaled by 0.5.
  pl.Base = QTransform::fromTranslate(-frame.left(), -frame.top()) *
            QTransform::fromScale(target.width() / frame.width(), target.height() / frame.height());
  pl.Objects.assign(std::min<size_t>(head.U(48) & 0xFFFF, kMetafileMaxObjects) + 1, TObject());
  pl.S.MapMode = kMmText;

  size_t at = 0;
  // A record needs at least the 8 bytes of its type and size. The walk starts at the header again,
  // which Play passes over without effect.
  while (at + 8 <= size) {
    // Tested before each record, so a long picture stops between records and keeps what is drawn
    // so far.
    if (pl.TimeUp()) return;
    const char* record = begin + at;
    type = Get<uint32_t>(data + at);
    uint32_t bytes = Get<uint32_t>(data + at + 4);
    // A size below 8 could keep the loop from moving on, with 0 for ever on the same record. The
    // loop condition keeps at below size, so size - at cannot wrap.
    if (bytes < 8 || bytes % 4 != 0 || bytes > size - at) {
      pl.Stats.Damaged = true;
      return;
    }
    if (type < U_EMR_MIN || type > U_EMR_MAX) {
      // A record type GDI does not have (a newer one): skipped by its size.
      ++pl.Stats.Records;
      ++pl.Stats.Skipped;
      at += bytes;
      continue;
    }
    // Records that are played are checked: our own offset checks cover the
    // bitmap records, libuemf all others; the rest are skipped unread.
    if (IsPlayedRecord(type) &&
        (!U_emf_record_sizeok(record, limit, &bytes, &type, 1) || (!IsBitmapRecord(type) && !U_emf_record_safe(record)))) {
      // Playing stops at the first bad record, since its contents cannot be relied on; earlier
      // drawing stays in the image.
      pl.Stats.Damaged = true;
      return;
    }
    ++pl.Stats.Records;
    TEmf emf(pl);
    // Bytes after the end record are not looked at, so they do not mark the picture as damaged.
    if (!emf.Play(type, TRec{data + at, bytes})) return;
    at += bytes;
  }
}

}  // namespace metafile
