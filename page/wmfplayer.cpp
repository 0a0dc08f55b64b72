// The record loop of Windows metafiles (WMF). Record layout:
//
//   +0 size   uint32, in 16-bit words, the 6-byte head included
//   +4 func   uint16, the record function (high byte: parameter words)
//   +6 params int16 words, most in reverse order (y before x)
//
// libuemf checks each record against the end of the file; every parameter
// is read through TParams, which checks it lies inside its record.
#include <algorithm>
#include <cmath>

#include "page/metafile_p.h"

extern "C" {
#include <uwmf.h>
}

namespace metafile {

namespace {

// Record functions the player draws or keeps state for.
enum : uint16_t {
  kEof = 0x0000,
  kSetBkColor = 0x0201,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetRop2 = 0x0104,
  kSetPolyFillMode = 0x0106,
  kSetTextCharExtra = 0x0108,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kOffsetWindowOrg = 0x020F,
  kScaleWindowExt = 0x0410,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kArc = 0x0817,
  kEllipse = 0x0418,
  kPie = 0x081A,
  kRectangle = 0x041B,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kSaveDC = 0x001E,
  kSetPixel = 0x041F,
  kOffsetClipRgn = 0x0220,
  kTextOut = 0x0521,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kRestoreDC = 0x0127,
  kFillRegion = 0x0228,
  kPaintRegion = 0x012B,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kChord = 0x0830,
  kExtTextOut = 0x0A32,
  kSetDibToDev = 0x0D33,
  kPolyPolygon = 0x0538,
  kDibBitBlt = 0x0940,
  kDibStretchBlt = 0x0B41,
  kStretchDib = 0x0F43,
  kDibCreatePatternBrush = 0x0142,
  kDeleteObject = 0x01F0,
  kCreatePalette = 0x00F7,
  kCreatePatternBrush = 0x01F9,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kCreateRegion = 0x06FF,
};

// The parameters of one record, read with bounds checks. Any read outside
// the record marks it damaged and gives 0.
struct TParams {
  const uint8_t* P;
  size_t N;  // bytes of parameters
  // Stays set once a read fails, so a method may read several words and test it once at the end;
  // PlayWmf stops at the record that set it.
  bool Bad = false;
  // k counts 16-bit words from the first parameter, not bytes. With N = 8, k = 3 ends exactly at
  // byte 8 and is read; k = 4 would need 10 bytes and gives 0.
  int16_t W(size_t k) {
    if (2 * k + 2 > N) {
      Bad = true;
      return 0;
    }
    return Get<int16_t>(P + 2 * k);
  }
  uint16_t U(size_t k) { return static_cast<uint16_t>(W(k)); }
  // Low word first: words 0x0020 and 0x00CC give 0x00CC0020.
  uint32_t U32(size_t k) { return static_cast<uint32_t>(U(k)) | (static_cast<uint32_t>(U(k + 1)) << 16); }
  // Offset and length are in bytes. Testing offset first keeps N - offset from wrapping below
  // zero. Unlike W it leaves Bad alone, so callers decide whether a short record is damage or just
  // lacks an optional part.
  bool Has(size_t offset, size_t bytes) const { return offset <= N && bytes <= N - offset; }
};

// Reads count points as x, y pairs, the one place where x comes first. The count comes from the
// file, so the limit and the record length are tested before anything is reserved; on failure the
// list is empty and Bad is set.
std::vector<QPointF> Points(TPlayer& pl, TParams& r, size_t firstWord, size_t count) {
  std::vector<QPointF> pts;
  if (count > kMetafileMaxPoints || !r.Has(2 * firstWord, 4 * count)) {
    r.Bad = true;
    return pts;
  }
  pts.reserve(count);
  for (size_t i = 0; i < count; ++i)
    pts.push_back(pl.Map(r.W(firstWord + 2 * i), r.W(firstWord + 2 * i + 1)));
  return pts;
}

// The plain layout is count, string, y, x; the extended one is y, x, count, options, an optional
// rectangle, string and optional advances.
void TextRecord(TPlayer& pl, TParams& r, bool extended) {
  if (!extended) {
    const size_t count = r.U(0);
    // The string is padded to a whole word, and y and x follow it. A count of 5 takes 6 bytes, so
    // y is word 4, x is word 5 and the record needs 12 parameter bytes.
    const size_t padded = (count + 1) & ~size_t{1};
    if (!r.Has(2, padded + 4)) {
      r.Bad = true;
      return;
    }
    const int16_t y = r.W(1 + padded / 2), x = r.W(2 + padded / 2);
    pl.TextOut(x, y, pl.DecodeText(r.P + 2, count), {}, 0, nullptr);
    return;
  }
  const int16_t y = r.W(0), x = r.W(1);
  const size_t count = r.U(2);
  const uint16_t options = r.U(3);
  // Byte offset of the string: after four words, or at 16 when the four rectangle words come
  // between.
  size_t at = 8;
  QRectF rect;
  // Bits 2 and 4 are the GDI options for an opaque and a clipping rectangle; the rectangle words
  // are present only with one of them.
  const bool hasRect = (options & 6) != 0;
  if (hasRect) {
    rect = QRectF(QPointF(r.W(4), r.W(5)), QPointF(r.W(6), r.W(7)));
    at += 8;
  }
  // Bad catches a record too short for the fixed words, whose count would have read as 0 and
  // passed the length test.
  if (r.Bad || !r.Has(at, count)) {
    r.Bad = true;
    return;
  }
  const QString text = pl.DecodeText(r.P + at, count);
  const size_t dxAt = at + ((count + 1) & ~size_t{1});
  std::vector<double> dx;
  // The advances are optional: a record that ends after the string leaves dx empty and is not
  // damaged.
  if (r.Has(dxAt, 2 * count) && count > 0)
    for (size_t i = 0; i < count; ++i) dx.push_back(Get<int16_t>(r.P + dxAt + 2 * i));
  // Advances are per byte; a double-byte code page gives fewer characters.
  if (static_cast<size_t>(text.size()) != count) dx.clear();
  pl.TextOut(x, y, text, dx, options, hasRect ? &rect : nullptr);
}

// DIB records: the bitmap block runs from `at` to the end of the record.
QImage RecordDib(TParams& r, size_t at) {
  // A block too short for even the smallest DIB header gives a null image, not a damaged record,
  // so playing goes on.
  if (!r.Has(at, 12)) return QImage();
  return DecodeDib(r.P + at, r.N - at, nullptr, 0);
}

TObject PenObject(TParams& r) {
  TObject o;
  o.Kind = TObject::kPen;
  // One word holds three fields: 0x1102 is style 2, end cap 1 and join 1.
  const uint16_t style = r.U(0);
  o.Pen.Style = style & 0x0F;
  o.Pen.EndCap = (style >> 8) & 0x0F;
  o.Pen.Join = (style >> 12) & 0x0F;
  // The width is stored as a point; its y part, word 2, is unused, which is why the colour starts
  // at word 3.
  o.Pen.Width = std::abs(r.W(1));
  o.Pen.Colour = FromColorRef(r.U32(3));
  return o;
}

TObject BrushObject(TParams& r) {
  TObject o;
  o.Kind = TObject::kBrush;
  const uint16_t style = r.U(0);
  // Only 1 (no brush) and 2 (hatched) are kept; every other style becomes 0, solid.
  o.Brush.Style = style == 1 ? 1 : style == 2 ? 2 : 0;
  o.Brush.Colour = FromColorRef(r.U32(1));
  o.Brush.Hatch = r.U(3);
  return o;
}

TObject FontObject(TParams& r) {
  TObject o;
  o.Kind = TObject::kFont;
  o.Font.Height = r.W(0);
  o.Font.Width = r.W(1);
  o.Font.Escapement = r.W(2);
  o.Font.Weight = r.W(4);
  // Five words end at byte 10, then come eight single-byte fields. A record without them keeps the
  // defaults of TObject.
  if (r.Has(10, 8)) {
    o.Font.Italic = r.P[10] != 0;
    o.Font.Underline = r.P[11] != 0;
    o.Font.StrikeOut = r.P[12] != 0;
    o.Font.CharSet = r.P[13];
  }
  std::string face;
  // The name ends at a zero byte, after 32 bytes or at the end of the record, so an unterminated
  // name is not read past its field.
  for (size_t i = 18; i < r.N && i < 18 + 32 && r.P[i] != 0; ++i) face += static_cast<char>(r.P[i]);
  o.Font.Face = QString::fromLatin1(face.data(), static_cast<qsizetype>(face.size()));
  return o;
}

// WMF records name objects by slot number, and a new object takes the free slot that FreeSlot
// gives. Every create record must therefore store something, even a kind that is not drawn, or
// later numbers would point at the wrong objects. With no slot left the object is dropped.
void Create(TPlayer& pl, TObject o) {
  const int slot = pl.FreeSlot();
  if (slot >= 0) pl.PutObject(static_cast<size_t>(slot), std::move(o));
}

// One record; false ends the picture.
bool PlayRecord(TPlayer& pl, uint16_t func, TParams& r) {
  TState& s = pl.S;
  switch (func) {
    case kEof: return false;
    case kSetBkColor: s.BkColour = FromColorRef(r.U32(0)); break;
    case kSetBkMode: s.BkOpaque = r.U(0) == 2; break;
    case kSetMapMode: break;  // the picture is placed by its frame whatever the mode
    case kSetRop2: s.Rop2 = r.U(0); break;
    case kSetPolyFillMode: s.Winding = r.U(0) == 2; break;
    case kSetTextCharExtra: s.CharExtra = r.W(0); break;
    case kSetTextColor: s.TextColour = FromColorRef(r.U32(0)); break;
    case kSetWindowOrg: s.WinOrg = QPointF(r.W(1), r.W(0)); break;
    case kSetWindowExt: {
      const int16_t y = r.W(0), x = r.W(1);
      // An extent with a zero side is ignored and the previous one stays, so the window never
      // collapses on an axis here.
      if (x != 0 && y != 0) s.WinExt = QPointF(x, y);
      break;
    }
    case kOffsetWindowOrg: s.WinOrg += QPointF(r.W(1), r.W(0)); break;
    case kScaleWindowExt: {
      const int16_t yd = r.W(0), yn = r.W(1), xd = r.W(2), xn = r.W(3);
      // Numerator over denominator for each axis: a width of 1000 with xn = 1 and xd = 2 becomes
      // 500. A zero in any of the four leaves the extent as it was.
      if (xd != 0 && yd != 0 && xn != 0 && yn != 0) s.WinExt = QPointF(s.WinExt.x() * xn / xd, s.WinExt.y() * yn / yd);
      break;
    }
    case kMoveTo: s.Current = QPointF(r.W(1), r.W(0)); break;
    case kLineTo: if (!r.Bad) pl.LineTo(r.W(1), r.W(0)); break;
    case kExcludeClipRect: pl.ExcludeClip(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case kIntersectClipRect: pl.IntersectClip(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case kOffsetClipRgn: pl.OffsetClip(r.W(1), r.W(0)); break;
    case kArc:
    case kPie:
    case kChord: {
      // All eight words are read before Bad is tested, so a short record draws nothing.
      const double ye = r.W(0), xe = r.W(1), ys = r.W(2), xs = r.W(3), b = r.W(4), rt = r.W(5), t = r.W(6), l = r.W(7);
      // The first argument picks the shape: 0 arc, 1 chord, 2 pie.
      if (!r.Bad) pl.ArcShape(func == kArc ? 0 : func == kChord ? 1 : 2, l, t, rt, b, xs, ys, xe, ye);
      break;
    }
    // The length is tested up front here and in the similar cases below: a short record is skipped
    // without setting Bad, and the picture goes on.
    case kEllipse: if (r.N >= 8) pl.Ellipse(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case kRectangle: if (r.N >= 8) pl.Rectangle(r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case kRoundRect: if (r.N >= 12) pl.RoundRect(r.W(5), r.W(4), r.W(3), r.W(2), r.W(1), r.W(0)); break;
    case kPatBlt: if (r.N >= 12) pl.PatBlt(r.W(5), r.W(4), r.W(3), r.W(2), r.U32(0)); break;
    case kSaveDC: pl.SaveDC(); break;
    // Read as signed, since GDI takes a negative number as relative to the latest saved state.
    case kRestoreDC: pl.RestoreDC(r.W(0)); break;
    case kSetPixel: if (r.N >= 8) pl.SetPixel(r.W(3), r.W(2), FromColorRef(r.U32(0))); break;
    case kTextOut: TextRecord(pl, r, false); break;
    case kExtTextOut: TextRecord(pl, r, true); break;
    case kPolygon:
    case kPolyline: {
      const auto pts = Points(pl, r, 1, r.U(0));
      if (r.Bad) break;
      if (func == kPolygon)
        pl.Polygon(pts);
      else
        pl.Polyline(pts);
      break;
    }
    case kPolyPolygon: {
      const size_t n = r.U(0);
      // A table of n point counts follows word 0; it must fit before the loop trusts n.
      if (!r.Has(2, 2 * n)) {
        r.Bad = true;
        break;
      }
      std::vector<std::vector<QPointF>> polys;
      // Word index of the next polygon's points, after the count and the table. With n = 2 and
      // counts 3 and 4 the points start at words 3 and 9.
      size_t at = 1 + n, total = 0;
      for (size_t i = 0; i < n && !r.Bad; ++i) {
        const size_t count = r.U(1 + i);
        total += count;
        // Points limits one polygon only; the running total limits the whole record.
        if (total > kMetafileMaxPoints) {
          r.Bad = true;
          break;
        }
        polys.push_back(Points(pl, r, at, count));
        at += 2 * count;
      }
      // Drawing waits until every polygon has been read, so a damaged record leaves no partial
      // shape.
      if (!r.Bad) pl.PolyPolygon(polys);
      break;
    }
    case kSelectObject: pl.SelectObject(r.U(0)); break;
    case kDeleteObject: pl.DeleteObject(r.U(0)); break;
    case kSelectClipRegion: {
      const uint16_t index = r.U(0);
      // Mode 5 is GDI's RGN_COPY: the region replaces the clip instead of being combined with it.
      if (index < pl.Objects.size() && pl.Objects[index].Kind == TObject::kRegion)
        pl.CombineClip(pl.Objects[index].Region, 5);
      else
        pl.CombineClip(QPainterPath(), 5);  // no region: the clip goes
      break;
    }
    case kFillRegion:
    case kPaintRegion: {
      const uint16_t region = r.U(0);
      if (region >= pl.Objects.size() || pl.Objects[region].Kind != TObject::kRegion) break;
      // The fill uses the brush in the state, so a FillRegion record swaps its own brush in for
      // one call and the copy puts the state back. PaintRegion, or a number that names no brush,
      // fills with the current one.
      const TState keep = s;
      if (func == kFillRegion) {
        const uint16_t brush = r.U(1);
        if (brush < pl.Objects.size() && pl.Objects[brush].Kind == TObject::kBrush) s.Brush = pl.Objects[brush].Brush;
      }
      pl.FillPath(pl.Objects[region].Region);
      s = keep;
      break;
    }
    case kSetTextAlign: s.TextAlign = r.U(0); break;
    case kCreatePenIndirect: Create(pl, PenObject(r)); break;
    case kCreateBrushIndirect: Create(pl, BrushObject(r)); break;
    case kCreateFontIndirect: Create(pl, FontObject(r)); break;
    case kCreatePalette: {
      // Palettes are not used, but the placeholder keeps the slot numbering right.
      TObject o;
      o.Kind = TObject::kOther;
      Create(pl, o);
      break;
    }
    case kCreatePatternBrush: {
      // An old device-dependent pattern: drawn as a grey solid brush.
      TObject o;
      o.Kind = TObject::kBrush;
      o.Brush.Colour = qRgb(128, 128, 128);
      Create(pl, o);
      break;
    }
    case kDibCreatePatternBrush: {
      TObject o;
      o.Kind = TObject::kBrush;
      o.Brush.Style = 3;
      o.Brush.Pattern = RecordDib(r, 4);
      // Bytes 14-15 of the bitmap header hold the bits per pixel; 1 marks a two-colour pattern.
      o.Brush.MonoPattern = !o.Brush.Pattern.isNull() && r.Has(4, 16) && Get<uint16_t>(r.P + 4 + 14) == 1;
      // A pattern that cannot be decoded falls back to the same grey as the old device-dependent
      // kind.
      if (o.Brush.Pattern.isNull()) {
        o.Brush.Style = 0;
        o.Brush.Colour = qRgb(128, 128, 128);
      }
      Create(pl, o);
      break;
    }
    case kCreateRegion: {
      // The region as its bounding box (words 7..10: left, top, right, bottom).
      TObject o;
      o.Kind = TObject::kRegion;
      // Mapping may flip an axis, so the box is normalized. A shorter record still creates a
      // region, an empty one, to hold its slot.
      if (r.N >= 22) o.Region.addRect(QRectF(pl.Map(r.W(7), r.W(8)), pl.Map(r.W(9), r.W(10))).normalized());
      Create(pl, o);
      break;
    }
    case kDibBitBlt: {
      // Without a bitmap the record has one more reserved word and acts as PatBlt.
      const uint32_t rop = r.U32(0);
      // Nine words mean no bitmap. The reserved word is number 4, so height, width, y and x move
      // to words 5 to 8.
      if (r.N == 2 * 9) {
        pl.PatBlt(r.W(8), r.W(7), r.W(6), r.W(5), rop);
        break;
      }
      const double sy = r.W(2), sx = r.W(3), h = r.W(4), w = r.W(5), dy = r.W(6), dx = r.W(7);
      if (r.Bad) break;
      // Source and target share one size; eight words come before the bitmap, hence byte 16.
      pl.Blit(RecordDib(r, 16), QRectF(sx, sy, w, h), dx, dy, w, h, rop);
      break;
    }
    case kDibStretchBlt: {
      const uint32_t rop = r.U32(0);
      // As above with two more words for the source size: eleven words without a bitmap, ten
      // before the bitmap otherwise.
      if (r.N == 2 * 11) {
        pl.PatBlt(r.W(10), r.W(9), r.W(8), r.W(7), rop);
        break;
      }
      const double sh = r.W(2), sw = r.W(3), sy = r.W(4), sx = r.W(5), dh = r.W(6), dw = r.W(7), dy = r.W(8),
                   dx = r.W(9);
      if (r.Bad) break;
      pl.Blit(RecordDib(r, 20), QRectF(sx, sy, sw, sh), dx, dy, dw, dh, rop);
      break;
    }
    case kStretchDib: {
      const uint32_t rop = r.U32(0);
      const double sh = r.W(3), sw = r.W(4), sy = r.W(5), sx = r.W(6), dh = r.W(7), dw = r.W(8), dy = r.W(9),
                   dx = r.W(10);
      if (r.Bad) break;
      const QImage bmp = RecordDib(r, 22);
      // Source rows count from the bottom of the bitmap in GDI.
      const double top = bmp.isNull() ? sy : bmp.height() - sy - sh;
      pl.Blit(bmp, QRectF(sx, top, sw, sh), dx, dy, dw, dh, rop);
      break;
    }
    case kSetDibToDev: {
      const double sy = r.W(3), sx = r.W(4), h = r.W(5), w = r.W(6), dy = r.W(7), dx = r.W(8);
      if (r.Bad) break;
      const QImage bmp = RecordDib(r, 18);
      const double top = bmp.isNull() ? sy : bmp.height() - sy - h;
      // The record carries no raster operation, so GDI's plain source copy is passed.
      pl.Blit(bmp, QRectF(sx, top, w, h), dx, dy, w, h, 0x00CC0020u);
      break;
    }
    // An unhandled record is only counted; it does not make the file damaged.
    default: ++pl.Stats.Skipped; break;
  }
  return true;
}

// Header sizes: the placeable header when its key is there, then the
// metafile header (read by libuemf).
size_t HeaderBytes(const uint8_t* data, size_t size, U_WMRPLACEABLE& placeable, U_WMRHEADER& header) {
  if (size < 18) return 0;
  // Cleared so that the key test in WmfFrame sees 0 when the file has no placeable header.
  std::memset(&placeable, 0, sizeof placeable);
  std::memset(&header, 0, sizeof header);
  const char* c = reinterpret_cast<const char*>(data);
  const size_t n = static_cast<size_t>(wmfheader_get(c, c + size, &placeable, &header));
  if (n == 0 || n > size) return 0;
  // The size is in 16-bit words: 9 words are the 18 bytes of the standard header.
  if (header.Size16w < 9) return 0;
  return n;
}

}  // namespace

// False only when the header cannot be read. True with a null frame means that no usable box was
// found, and unitsPerInch stays 0 without a placeable header.
bool WmfFrame(const uint8_t* data, size_t size, QRectF& frame, int& unitsPerInch) {
  U_WMRPLACEABLE placeable;
  U_WMRHEADER header;
  const size_t head = HeaderBytes(data, size, placeable, header);
  if (head == 0) return false;
  frame = QRectF();
  unitsPerInch = 0;
  if (placeable.Key == 0x9AC6CDD7u) {
    frame = QRectF(QPointF(placeable.Dst.left, placeable.Dst.top), QPointF(placeable.Dst.right, placeable.Dst.bottom));
    unitsPerInch = placeable.Inch;
    if (frame.width() != 0 && frame.height() != 0) return true;
  }
  // No placeable box: the first window origin and extent.
  QPointF org(0, 0);
  bool haveExt = false;
  const char* c = reinterpret_cast<const char*>(data);
  size_t at = head;
  for (int i = 0; i < 10000 && at + 6 <= size; ++i) {
    const size_t bytes = U_WMRRECSAFE_get(c + at, c + size);
    if (bytes < 6) break;
    const uint16_t func = Get<uint16_t>(data + at + 4);
    // Ten bytes are the head and two words, y at +6 and x at +8. An origin counts only if it comes
    // before the first extent, because the scan stops there.
    if (func == kSetWindowOrg && bytes >= 10) org = QPointF(Get<int16_t>(data + at + 8), Get<int16_t>(data + at + 6));
    if (func == kSetWindowExt && bytes >= 10) {
      frame = QRectF(org, QSizeF(Get<int16_t>(data + at + 8), Get<int16_t>(data + at + 6)));
      haveExt = frame.width() != 0 && frame.height() != 0;
      break;
    }
    if (func == kEof) break;
    at += bytes;
  }
  // An extent with one zero side is cleared whole, so callers can rely on isNull.
  if (!haveExt) frame = QRectF();
  return true;
}

void PlayWmf(TPlayer& pl, const uint8_t* data, size_t size) {
  U_WMRPLACEABLE placeable;
  U_WMRHEADER header;
  const size_t head = HeaderBytes(data, size, placeable, header);
  if (head == 0) return;
  QRectF frame;
  int perInch = 0;
  WmfFrame(data, size, frame, perInch);
  // The table is sized once, from the header's object count but never above the limit, and must
  // exist before the first create or select record.
  pl.Objects.assign(std::min<size_t>(header.nObjects, kMetafileMaxObjects), TObject());
  const QSizeF target = pl.Image().size();
  // Window and viewport are set so that the frame fills the whole image, each axis with its own
  // scale: a frame 2000 wide on 400 pixels gives 0.2 pixels per unit.
  pl.S.MapMode = kMmAnisotropic;
  // Without a frame one unit is one pixel.
  if (frame.isNull()) frame = QRectF(QPointF(0, 0), target);
  pl.S.WinOrg = frame.topLeft();
  pl.S.WinExt = QPointF(frame.width(), frame.height());
  pl.S.VpOrg = QPointF(0, 0);
  pl.S.VpExt = QPointF(target.width(), target.height());
  // Starts at 1, so the header counts as a record.
  pl.Stats.Records = 1;

  const char* c = reinterpret_cast<const char*>(data);
  size_t at = head;
  while (at + 6 <= size) {
    if (pl.TimeUp()) return;
    const size_t bytes = U_WMRRECSAFE_get(c + at, c + size);
    // A size below the 6-byte head could keep the loop from moving on, and one past the end would
    // read outside the data. What was drawn so far stays.
    if (bytes < 6 || bytes > size - at) {
      pl.Stats.Damaged = true;
      return;
    }
    ++pl.Stats.Records;
    const uint16_t func = Get<uint16_t>(data + at + 4);
    TParams params{data + at + 6, bytes - 6};
    // False comes only from the end record, which ends the picture without marking it damaged.
    if (!PlayRecord(pl, func, params)) return;
    if (params.Bad) {
      pl.Stats.Damaged = true;
      return;
    }
    at += bytes;
  }
}

}  // namespace metafile
