// The device context of the metafile player, shared by the WMF and EMF
// record loops (wmfplayer.cpp, emfplayer.cpp). Not for use outside page/.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QTransform>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "page/facemap.h"
#include "page/metafile.h"

namespace metafile {

// Reads a little-endian value at p (no alignment needed).
template <typename T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline QRgb FromColorRef(uint32_t c) {
  return qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// GDI object kinds, as kept in the object table.
struct TPen {
  int Style = 0;        // PS_* low four bits
  int EndCap = 0;       // PS_ENDCAP_* >> 8 (0 round, 1 square, 2 flat)
  int Join = 0;         // PS_JOIN_* >> 12 (0 round, 1 bevel, 2 miter)
  bool Geometric = false;
  double Width = 0;     // logical units; 0: one pixel
  QRgb Colour = qRgb(0, 0, 0);
  std::vector<double> Dashes;  // user style, logical units
};

struct TBrush {
  int Style = 0;        // 0 solid, 1 null, 2 hatched, 3 pattern image
  int Hatch = 0;
  QRgb Colour = qRgb(255, 255, 255);
  QImage Pattern;       // for style 3
  bool MonoPattern = false;  // 1-bit pattern: drawn in text and background colours
};

struct TFont {
  int32_t Height = 0;   // logical; negative: character height
  int32_t Width = 0;
  int32_t Escapement = 0;  // tenths of a degree, counter-clockwise
  int32_t Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  uint8_t CharSet = 1;
  QString Face;         // as the file names it
};

struct TObject {
  enum Kind { kEmpty, kPen, kBrush, kFont, kRegion, kOther } Kind = kEmpty;
  TPen Pen;
  TBrush Brush;
  TFont Font;
  QPainterPath Region;  // device coordinates
};

// Mapping modes.
enum : int { kMmText = 1, kMmLoMetric, kMmHiMetric, kMmLoEnglish, kMmHiEnglish, kMmTwips, kMmIsotropic, kMmAnisotropic };

// The selected state of the context; SaveDC pushes a copy. Objects are kept
// by value: deleting a table entry never touches what is selected, so a
// picture that deletes its brush and draws on (or restores a state whose
// objects it deleted) draws with what GDI kept, never with freed memory.
struct TState {
  TPen Pen;
  TBrush Brush;
  TFont Font;
  bool NullPen = false;
  QRgb TextColour = qRgb(0, 0, 0);
  QRgb BkColour = qRgb(255, 255, 255);
  bool BkOpaque = true;
  int TextAlign = 0;
  int Rop2 = 13;  // R2_COPYPEN
  bool Winding = false;
  int MapMode = kMmText;
  QPointF WinOrg{0, 0}, WinExt{1, 1}, VpOrg{0, 0}, VpExt{1, 1};
  QTransform World;
  QPointF Current{0, 0};
  std::optional<QPainterPath> Clip;  // device coordinates; none: no clip
  int CharExtra = 0;
};

class TPlayer {
 public:
  TPlayer(QImage& image, TMetafileStats& stats);
  ~TPlayer();

  // ---- Mapping ----
  // The device transform below the page transform: the EMF frame onto the
  // image, identity for WMF.
  QTransform Base;
  // Pixels per millimetre of the reference device (EMF metric map modes).
  double RefPxPerMmX = 96 / 25.4, RefPxPerMmY = 96 / 25.4;
  QPointF Map(double x, double y) const;
  QPointF Map(QPointF p) const { return Map(p.x(), p.y()); }
  // Logical lengths along x and y in device pixels.
  double ScaleX() const;
  double ScaleY() const;
  QTransform PageTransform() const;  // logical -> device

  // ---- Objects ----
  std::vector<TObject> Objects;
  // WMF: the lowest free slot, as GDI gives; -1 when the table is full.
  int FreeSlot() const;
  void PutObject(size_t index, TObject obj);
  void SelectObject(size_t index);
  void DeleteObject(size_t index);
  void SelectStock(uint32_t stock);  // EMF stock objects (0x80000000 | n)

  // ---- State ----
  TState S;
  std::vector<TState> Saved;
  void SaveDC();
  void RestoreDC(int n);

  // ---- Drawing (device coordinates) ----
  void StrokePath(const QPainterPath& path);
  void FillPath(const QPainterPath& path);
  void FillAndStroke(const QPainterPath& path);
  void Polyline(const std::vector<QPointF>& pts);
  void Polygon(const std::vector<QPointF>& pts);
  void PolyPolygon(const std::vector<std::vector<QPointF>>& polys);
  void Rectangle(double l, double t, double r, double b);  // logical
  void Ellipse(double l, double t, double r, double b);    // logical
  void RoundRect(double l, double t, double r, double b, double w, double h);
  // Arc shapes; kind 0 arc, 1 chord, 2 pie. Logical.
  void ArcShape(int kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye);
  QPainterPath ArcPath(double l, double t, double r, double b, double xs, double ys, double xe, double ye,
                       bool moveToStart) const;
  void LineTo(double x, double y);
  // Text at logical (x, y); text already decoded; dx: advances in logical
  // units (may be empty). rect: the clip/opaque rectangle in logical units.
  void TextOut(double x, double y, const QString& text, const std::vector<double>& dx, int options,
               const QRectF* rect);
  // The glyphs of TextOut after its rectangle (at most kMetafileMaxTextChars).
  void TextRun(double x, double y, const QString& text, const std::vector<double>& dx);
  // Decodes the bytes of a text record in the font's character set.
  QString DecodeText(const uint8_t* bytes, size_t count) const;
  // A bitmap into the logical destination rectangle with a ternary raster
  // operation; src is the source rectangle in bitmap pixels.
  void Blit(const QImage& bitmap, QRectF src, double dx, double dy, double dw, double dh, uint32_t rop,
            bool alpha = false, int constantAlpha = 255);
  // A raster operation without a source (PatBlt, a blit record without a
  // bitmap) over the logical rectangle.
  void PatBlt(double x, double y, double w, double h, uint32_t rop);
  void SetPixel(double x, double y, QRgb rgb);

  // ---- Clip (logical rectangles) ----
  void IntersectClip(double l, double t, double r, double b);
  void ExcludeClip(double l, double t, double r, double b);
  // Combines a device region with the clip: mode 1 and, 2 or, 3 xor, 4 diff, 5 copy.
  void CombineClip(const QPainterPath& region, int mode);
  void OffsetClip(double dx, double dy);

  // ---- Paths (EMF; also WMF never) ----
  bool InPath = false;
  QPainterPath Path;  // device coordinates
  void PathMoveTo(QPointF devicePoint);
  void PathLineTo(QPointF devicePoint);

  // ---- Bounds ----
  bool TimeUp();  // checked between records
  TMetafileStats& Stats;

  QPainter& Painter() { return painter_; }
  QImage& Image() { return image_; }

 private:
  void Apply(bool withPen, bool withBrush);
  QPen MakePen() const;
  QBrush MakeBrush() const;
  QPainter::CompositionMode Rop2Mode() const;
  QImage& image_;
  QPainter painter_;
  std::chrono::steady_clock::time_point start_;
};

// The record loops.
void PlayWmf(TPlayer& player, const uint8_t* data, size_t size);
void PlayEmf(TPlayer& player, const uint8_t* data, size_t size);
// The frame of a WMF in logical units (placeable box, or the first window
// origin and extent); false when it has none.
bool WmfFrame(const uint8_t* data, size_t size, QRectF& frame, int& unitsPerInch);

}  // namespace metafile
