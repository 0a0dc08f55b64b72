// The drawing context: the one place that paints. Page objects, symbols,
// background images, the refresh cycle, printing, export and the editor draw
// through it and never touch QPainter themselves.
//
// It keeps the conventions of the Windows drawing calls that the page files
// were made with, because page coordinates and flood fills depend on them:
//   - all coordinates are logical; device = logical - window origin;
//   - a rectangle or ellipse from (l, t) to (r, b) covers l <= x < r and
//     t <= y < b; LineTo and Polyline leave out their last point;
//   - pens of width 0 and 1 are one pixel wide;
//   - arcs run counter-clockwise from the start radial to the end radial;
//   - 8 x 8 pattern brushes paint their 1-bits in the background colour and
//     their 0-bits in the text colour, aligned to the target's device origin;
//   - the invert and XOR raster operations work on image targets;
//   - a flood fill stops at pixels of the border colour.
// Antialiasing is off. The target is a QImage (Format_RGB32: the window's
// backing image or an export bitmap) or any QPaintDevice (a printer); pixel
// reads, pixel writes and flood fills work on image targets only.
//
// Main thread only. Brushes, pens and fonts have one-entry caches keyed by
// their defining values; EndDraw empties them after every list drawn.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "page/colours.h"
#include "page/facemap.h"

class QPaintDevice;
class TKovImageList;

// A rectangle of four int32 (left, top, right, bottom), as in the page
// files (graphobject.h).
struct TKovRect;

// Text alignment flags (the Windows values, so that stored values mean the
// same): horizontal left/right/centre, vertical top/bottom/baseline.
constexpr int kTaLeft = 0;
constexpr int kTaRight = 2;
constexpr int kTaCenter = 6;
constexpr int kTaTop = 0;
constexpr int kTaBottom = 8;
constexpr int kTaBaseline = 24;

// Raster operations of the pen (and of the fills drawn with it).
enum class TRop2 {
  CopyPen,  // the pen colour replaces the pixel
  Not,      // the pixel is inverted (the pen colour does not matter)
  XorPen,   // pixel XOR pen colour
};

// Pen style indexes (bits 0-1 of a line style byte).
enum TPenStyle : int { kPenSolid = 0, kPenDot = 1, kPenDashDot = 2, kPenDash = 3 };

class TDrawContext {
 public:
  TDrawContext();
  ~TDrawContext();
  TDrawContext(const TDrawContext&) = delete;
  TDrawContext& operator=(const TDrawContext&) = delete;

  // ---- Target ----------------------------------------------------------

  // The main window's canvas: its backing image. Also makes it the target.
  // The image must outlive the context or be replaced by another call.
  void SetWindowTarget(QImage* image);
  // Switches the target to an export bitmap or a printer for the duration of
  // an export or a print; RestoreWindowTarget switches back. A painter stays
  // open on a target until the target is switched or released, so a printer
  // page ends with ReleaseTarget.
  void SetTarget(QImage* image);
  void SetTarget(QPaintDevice* device);
  void RestoreWindowTarget();
  void ReleaseTarget();  // ends the painter on the current target
  QPaintDevice* DrawTarget() const { return target_; }
  QImage* TargetImage() const { return targetImage_; }  // nullptr on a printer
  QImage* WindowImage() const { return windowImage_; }
  bool TargetIsWindow() const { return target_ != nullptr && target_ == windowImage_; }

  // ---- Zoom, origin and page state ------------------------------------

  int32_t ZoomX = 100, ZoomY = 100;    // percent
  int32_t OriginX = 0, OriginY = 0;    // page point that maps to display 0
  bool Prepared = false;               // target cleared for this repaint; DrawAll clears it
  bool FullRedraw = false;             // every symbol draws in its Refresh
  bool PrintingMode = false;           // BeginDraw leaves the background
  bool MonochromeMode = false;         // the background is white

  // What the window and the editor show, set by the runtime and the editor.
  int32_t ScrollX = 0, ScrollY = 0;    // the main window's scroll position
  bool ToolPaletteShown = false;       // the editor's tool palette is shown
  bool GridTicked = false;             // the main menu's "Grid" item is ticked
  // Background images of the page shown; BeginDraw draws them. Not owned.
  TKovImageList* Images = nullptr;

  // Target's window origin: the logical point shown at device (0, 0).
  void SetWindowOrigin(int x, int y);
  QPoint WindowOrigin() const { return windowOrigin_; }
  // Window origin := the scroll position.
  void SetWindowOriginToScroll() { SetWindowOrigin(ScrollX, ScrollY); }

  // Page point -> display point: (v - Origin) * Zoom / 100, rounding.
  void ZoomPoint(int32_t& x, int32_t& y) const;
  // left/top as ZoomPoint, right = left + width * ZoomX / 100, bottom likewise;
  // any negative coordinate gives (0, 0, 0, 0).
  void ZoomRect(int32_t x, int32_t y, int32_t width, int32_t height, TKovRect& rect) const;

  // Before a full repaint of the page: clears the target with
  // BackgroundColour (white in monochrome mode, nothing while printing),
  // draws the grid in the editor and the background images; sets FullRedraw.
  // When Prepared is already set only the window origin is set.
  void BeginDraw();
  // Releases the cached font, brush, pen and pattern; puts the character
  // spacing back and the canvas's own pen (solid, one pixel, black) and
  // brush (solid white).
  void EndDraw();
  // Grid lines of the SCREEN key GridSize in (200, 200, 200).
  void DrawGrid();
  // Snaps a page coordinate to GridSize while "Grid" is ticked.
  int32_t SnapToGrid(int32_t v) const;
  // Inverted closed frame on the window canvas; drawing it twice removes it.
  void DrawSearchFrame(const TKovRect& rect);

  // ---- Colours, brushes, pens, fonts ----------------------------------

  // index = own when argument is 255, else argument; its low four bits count.
  // Returns PageColours[index]; in the blinking range (while blinking is on)
  // sets *redraw (when given) and SomethingBlinks.
  QRgb ResolveColour(bool* redraw, uint8_t colourArgument, uint8_t ownColour);
  // Selects the brush of raster (raster & 15) in rgb; a pattern raster also
  // sets the text colour to page colour 0.
  void SetBrush(int raster, QRgb rgb);
  // Selects the pen of style (styleWord & 3), width (high byte & 15 for the
  // solid style, & 1 otherwise), colour as ResolveColour without marking;
  // sets the copy-pen operation; marks *redraw and SomethingBlinks for a
  // blinking colour.
  void SetPen(bool* redraw, uint16_t styleWord, uint8_t colourArgument, uint8_t ownColour);
  // Selects font (font, size, rotated) of FontTable at ZoomY with its
  // character spacing at ZoomX, text alignment (alignment | kTaBaseline) and
  // the text colour. Rotated texts are drawn in "Arial", turned 90 degrees.
  void SetTextFont(int alignment, QRgb rgb, int font, int size, int rotated);
  // Height value of the last font description: negative, the character
  // height in pixels (-(Size * ZoomY / 74)).
  int32_t FontHeight() const { return fontHeight_; }
  // The font the last SetTextFont selected (for measuring).
  const QFont& CurrentFont() const { return font_; }

  // Plain state of the target, as the Windows calls have it.
  void SetBkColor(QRgb rgb) { bkColour_ = rgb; }
  void SetBkMode(bool opaque) { bkOpaque_ = opaque; }
  void SetTextColor(QRgb rgb) { textColour_ = rgb; }
  void SetTextAlign(int alignment) { textAlign_ = alignment; }
  void SetRop2(TRop2 rop) { rop_ = rop; }
  void SetPolyFillWinding(bool winding) { winding_ = winding; }
  // A solid pen of width (0 and 1: one pixel) in rgb, outside the cache; the
  // grid and the editor's markers use it.
  void SetSolidPen(int width, QRgb rgb);
  void SetNullPen();
  void SetCharacterExtra(int pixels) { charExtra_ = pixels; }
  int CharacterExtra() const { return charExtra_; }
  QRgb BkColor() const { return bkColour_; }
  QRgb TextColor() const { return textColour_; }
  QRgb PenColour() const { return penColour_; }
  bool BkOpaque() const { return bkOpaque_; }
  TRop2 Rop2() const { return rop_; }

  // ---- Drawing (logical coordinates, the conventions above) -----------

  void MoveTo(int x, int y) { current_ = QPoint(x, y); }
  void LineTo(int x, int y);  // from the current point, last pixel left out
  void Polyline(const QPoint* points, int count);
  void Polygon(const QPoint* points, int count);  // pen outline, brush inside
  void Rectangle(int left, int top, int right, int bottom);
  void Ellipse(int left, int top, int right, int bottom);
  // Arc of the ellipse in the box, counter-clockwise from the radial through
  // (xStart, yStart) to the radial through (xEnd, yEnd). Equal radials give
  // the whole ellipse.
  void Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
  // Pie: the same arc closed through the centre, filled with the brush.
  void Pie(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
  // Fills left <= x < right, top <= y < bottom with the current brush (no pen).
  void FillRect(const TKovRect& rect);
  void FillRectColour(const TKovRect& rect, QRgb rgb);  // solid, copy
  // Text with the selected font, alignment, colour and background mode;
  // bytes are Windows-1252.
  void TextOut(int x, int y, std::string_view bytes);
  void TextOut(int x, int y, const QString& text);
  // Draws image stretched into rect (right and bottom excluded).
  void StretchImage(const TKovRect& rect, const QImage& image);

  // Flood fill from (x, y) with the current brush up to pixels of
  // borderRgb, bounded by the target. Image targets only; returns false
  // when nothing could be filled.
  bool FloodFill(int x, int y, QRgb borderRgb);
  // When the seed lies inside rect (edges included): the same fill, clipped
  // to rect with its right and bottom edges included.
  bool FloodFillIn(const TKovRect& rect, int seedX, int seedY, QRgb borderRgb);

  // Pixel access on image targets (logical coordinates); outside the image
  // GetPixel gives 0xFFFFFFFF and SetPixel does nothing.
  QRgb GetPixel(int x, int y) const;
  void SetPixel(int x, int y, QRgb rgb);

  // Counters of created drawing objects since construction (tests and
  // benchmarks see the caches work).
  int FontsCreated() const { return fontsCreated_; }
  int BrushesCreated() const { return brushesCreated_; }
  int PensCreated() const { return pensCreated_; }

 private:
  QPainter* Painter();  // opens the painter on the target on first use
  // The painter for a shape in the box left..right, top..bottom, the box put
  // in order first; null when the box is under a pixel wide or high (nothing
  // is drawn) or there is no target.
  QPainter* ShapePainter(int& left, int& top, int& right, int& bottom);
  void ApplyPen(QPainter& p);
  void ApplyBrush(QPainter& p);
  void ApplyRop(QPainter& p);
  QBrush CurrentBrush();
  void DrawSegment(QPainter& p, QPoint a, QPoint b);
  QPoint Dev(int x, int y) const { return QPoint(x - windowOrigin_.x(), y - windowOrigin_.y()); }
  void ArcPath(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd,
               bool pie);
  bool FillFrom(int devX, int devY, QRgb borderRgb, const QRect& clip);
  // The target image's 32-bit pixels, written straight while the painter is
  // open on it (the painter draws into the same buffer): null for a printer,
  // for other pixel formats or when no painter could be opened.
  QRgb* DirectPixels();
  QRgb* DirectRow(int y) const {
    return reinterpret_cast<QRgb*>(directBits_ + static_cast<qsizetype>(y) * directStride_);
  }
  // One-pixel segment from a up to, not including, b in device coordinates,
  // copy mode, written into DirectPixels.
  void DirectSegment(QPoint a, QPoint b);
  // Fills the device box with the current solid or pattern brush in copy
  // mode, clipped to the image; false when the brush or mode needs QPainter.
  bool DirectFill(int x, int y, int w, int h);
  void DirectSolidFill(int x, int y, int w, int h, QRgb rgb);

  QPaintDevice* target_ = nullptr;
  QImage* targetImage_ = nullptr;
  QImage* windowImage_ = nullptr;
  std::unique_ptr<QPainter> painter_;
  uchar* directBits_ = nullptr;
  qsizetype directStride_ = 0;
  int directWidth_ = 0, directHeight_ = 0;
  QPoint windowOrigin_;
  QPoint current_;

  // Selected state.
  QRgb bkColour_ = qRgb(255, 255, 255);
  QRgb textColour_ = qRgb(0, 0, 0);
  bool bkOpaque_ = true;
  int textAlign_ = kTaLeft | kTaTop;
  TRop2 rop_ = TRop2::CopyPen;
  bool winding_ = false;
  int charExtra_ = 0;
  int savedCharExtra_ = 0;

  // Pen: style index, width, colour (nullPen_: no outline).
  bool nullPen_ = false;
  int penStyle_ = kPenSolid;
  int penWidth_ = 0;
  QRgb penColour_ = qRgb(0, 0, 0);
  bool penCached_ = false;
  int penKeyStyle_ = 0, penKeyWidth_ = 0, penKeyIndex_ = 0;
  QRgb cachedPenColour_ = 0;

  // Brush: kind and colour; a pattern takes its rows from patternRaster_.
  TBrushKind brushKind_ = TBrushKind::Solid;
  QRgb brushColour_ = qRgb(255, 255, 255);
  int patternRaster_ = -1;
  bool brushCached_ = false;
  // The pattern brush last built, with the colours and pattern set it has.
  QBrush patternBrush_;
  bool patternBrushValid_ = false;
  int patternBrushRaster_ = -1, patternBrushSet_ = 0;
  QRgb patternBrushOne_ = 0, patternBrushZero_ = 0;
  int brushKeyRaster_ = -1;
  QRgb brushKeyColour_ = 0;

  // Font.
  bool fontCached_ = false;
  int fontKeyFont_ = 0, fontKeySize_ = 0, fontKeyRotated_ = 0;
  QFont font_;
  bool fontRotated_ = false;
  TSymbolFace symbolFace_ = TSymbolFace::None;  // the font's face draws symbols
  int32_t fontHeight_ = 0;

  int fontsCreated_ = 0, brushesCreated_ = 0, pensCreated_ = 0;
};

// The program's one drawing context (main thread).
extern TDrawContext DrawContext;

// Windows-1252 bytes -> QString.
QString StringFromCp1252(std::string_view bytes);
