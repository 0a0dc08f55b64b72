// The static page primitives: flood fill, circle, rectangle, polyline, text
// and arc. Each reads and writes its record (graphobject.h), draws through
// the drawing context, moves (also in area mode), reports its bounds and its
// handle points. Main thread (MoveBy also on the editor's drawing thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page/graphobject.h"

struct TKovPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TKovPoint&) const = default;
};

// 150: flood fill from the seed (X, Y) up to the line colour, clipped to
// FillRect. Record: common part; FillRect as four int16. 16 bytes.
class TGraphPaint : public TGraphObject {
 public:
  TGraphPaint() { Kind = kindPaint; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void MoveBy(int dx, int dy) override;
  void GetBounds(TKovRect& r) override;

  TKovRect FillRect;
};

// 151: ellipse around (X, Y). Record: common; line; RadiusX, RadiusY int16.
class TGraphCircle : public TGraphLine {
 public:
  TGraphCircle() { Kind = kindCircle; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void GetBounds(TKovRect& r) override;
  void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) override;
  void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) override;

  int16_t RadiusX = 0, RadiusY = 0;
};

// 152: rectangle from (X, Y) to (X2, Y2), or a raised/sunken button.
// Record: common; line; X2, Y2 int16. 14 bytes.
class TGraphRect : public TGraphLine {
 public:
  TGraphRect() { Kind = kindRect; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void MoveBy(int dx, int dy) override;
  void GetBounds(TKovRect& r) override;
  void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) override;
  void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) override;

  // Bevel width of a button: (LineWidth / 2 and 63) + 1.
  int32_t Bevel() const { return ((LineWidth / 2) & 63) + 1; }

  int16_t X2 = 0, Y2 = 0;
};

// 153: polyline through Points[0..Count], or the polygon of Points[0..Count-1]
// when filled. Record: common; line; Count int16; points 1..Count as int16
// pairs (point 0 is the anchor). 12 + 4 * Count bytes.
class TGraphPoly : public TGraphLine {
 public:
  static constexpr int kMaxCount = 255;

  TGraphPoly() { Kind = kindPoly; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void MoveBy(int dx, int dy) override;
  void GetBounds(TKovRect& r) override;
  void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) override;
  void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) override;

  int16_t Count = 0;              // points after the first
  std::vector<TKovPoint> Points;  // Count + 1 points
};

// 154: static text with its baseline starting at (X, Y). Record: common;
// Font, Size, Rotated; length byte; the bytes (Windows-1252). 12 + length.
class TGraphText : public TGraphObject {
 public:
  TGraphText() { Kind = kindText; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void GetBounds(TKovRect& r) override;
  void ChangeFont(int sizeStep, int oldFont, int newFont) override;

  std::string Text;  // at most 255 bytes, Windows-1252
  uint8_t Font = 0;
  uint8_t Size = 0;
  uint8_t Rotated = 0;
};

// 155: circular arc counter-clockwise from StartAngle to EndAngle around
// (X, Y). Record: common; line; StartAngle, EndAngle, Radius uint16. 16 bytes.
class TGraphArc : public TGraphLine {
 public:
  TGraphArc() { Kind = kindArc; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void GetBounds(TKovRect& r) override;
  void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) override;
  void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) override;

  // The end-point offsets from the angles and the radius.
  void ComputeOffsets();

  uint16_t StartAngle = 0, EndAngle = 0;  // whole degrees, counter-clockwise from +x
  uint16_t Radius = 0;
  int32_t StartDX = 0, StartDY = 0, EndDX = 0, EndDY = 0;
};

// Angle in whole degrees of the offset (dx, dy), dy measured upwards.
int32_t AngleOf(int32_t dx, int32_t dy);
// Offsets of the point at angle a (degrees) and radius r from the centre:
// dx = round(cos a * r), dy = -round(sin a * r), halves to even.
void ArcOffset(int32_t angle, int32_t radius, int32_t& dx, int32_t& dy);
// Rounded distance between two points.
int32_t RoundedDistance(int32_t dx, int32_t dy);
// Text bounds shared with the NUM and TXT click rectangles: h = table size of
// (font, size), n characters.
TKovRect TextBounds(int32_t x, int32_t y, int font, int size, bool rotated, int32_t chars);

// The DOS code-page codes of "°äöÅåÄÖ±" and their Windows-1252 bytes.
enum class TTextConversion { None, DosToWin, WinToDos };
// The editor's bulk "Dos -> Win" / "Win -> Dos" command while it converts a
// page; None otherwise.
extern TTextConversion PageTextConversion;
// The conversion applied to texts being read: DosToWin when the settings'
// text-conversion flag is set or the editor converts that way.
TTextConversion ReadTextConversion();
void ConvertText(std::string& text, TTextConversion conversion);
