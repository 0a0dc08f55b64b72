// The page object classes: the root TGraphObject, the pen-drawn TGraphLine
// and the live-symbol base TGraphSym, with the object record format that page
// files, component files, deletion files and the clipboard share.
//
// Class tree (type tag = Kind, written before every record):
//
//   TGraphObject                       common part: anchor, colours, raster
//     TGraphPaint        150           flood fill (primitives.h)
//     TGraphLine          -            pen style, width, button flag
//       TGraphCircle     151           (primitives.h)
//       TGraphRect       152           (primitives.h)
//       TGraphPoly       153           (primitives.h)
//       TGraphArc        155           (primitives.h)
//     TGraphText         154           (primitives.h)
//     TGraphGroup        156           named group of members (groups.h)
//     TGraphSym           -            live symbol base (here)
//       TSymSym 160, TSymNum 161, TSymTxt 162, TSymBar 163, TSymSet 164,
//       TSymCurve 165                  (symbols.h, registered by tag)
//
// Record parts (little-endian, int16 two's complement):
//
//   common part (8)       line part (2)            symbol part (16)
//   +0 X        int16     +0 LineStyle             +0  Word            u16
//   +2 Y        int16     +1 LineWidth bits 0-6,   +2  ParamLow        u8
//   +4 LineColour u8         Button bit 7          +3  ParamHigh       u8
//   +5 FillColour u8 (255 = not filled)            +4  RunWord         u16
//   +6 Raster   u8                                 +6  RunMask         u16
//   +7 Step     u8                                 +8  AlarmWord       u16
//                                                  +10 AlarmMask       u16
//                                                  +12 AlarmLineColour u8
//                                                  +13 AlarmFillColour u8
//                                                  +14 StopLineColour  u8
//                                                  +15 StopFillColour  u8
//
// Objects live on the heap and are owned by exactly one TKovList (or by the
// member list of a group or SYM symbol). Everything here runs on the main
// thread, except MoveBy, which the editor's drawing thread also calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page/editorstate.h"

class TKovStream;
class TKovList;

// Type tags.
enum TObjectKind : uint16_t {
  kindPaint = 150,
  kindCircle = 151,
  kindRect = 152,
  kindPoly = 153,
  kindText = 154,
  kindArc = 155,
  kindGroup = 156,
  kindSymSym = 160,
  kindSymNum = 161,
  kindSymTxt = 162,
  kindSymBar = 163,
  kindSymSet = 164,
  kindSymCurve = 165,
};

inline constexpr uint8_t kOwnColour = 255;  // colour argument: the object's own colour
inline constexpr uint8_t kNotFilled = 255;  // FillColour in a file: no fill
inline constexpr int kMaxNesting = 32;      // groups/SYMs in groups read from a file

// The rectangle rule of area moves: all edges move normally; in area mode
// only the edges inside ModelEdit.SavedRect move, and a rectangle that does
// not touch it stays. Returns whether anything moved.
bool MoveRectBy(TKovRect& r, int dx, int dy);
// Whether a point lies inside ModelEdit.SavedRect, edges included.
bool InSavedRect(int32_t x, int32_t y);

class TGraphObject {
 public:
  TGraphObject() = default;
  virtual ~TGraphObject() = default;
  TGraphObject(const TGraphObject&) = delete;
  TGraphObject& operator=(const TGraphObject&) = delete;

  // Virtual operations in their slot order. The interactive constructor
  // CreateNew (slot 0) comes with the editor.

  // 1: reads the record that follows the type tag; false on a short record.
  virtual bool CreateFromStream(TKovStream& s);
  // 2: writes the record (without the tag).
  virtual void WriteToStream(TKovStream& s);
  // 3: writes the 8-byte common part; an unfilled object's FillColour
  // becomes 255 first.
  virtual void WriteBase(TKovStream& s);
  // 4: draws with the given colour indices, 255 = own colour. The base
  // resolves the colours and prepares the brush; it draws nothing itself.
  virtual void Draw(uint8_t lineColour, uint8_t fillColour);
  // 5, 6: live symbols only.
  virtual void Refresh() {}
  virtual void Click() {}
  // 7: selects the fill brush.
  virtual void SelectBrush(uint8_t raster, uint8_t fillColour);
  // 8: moves the object (area mode: see MoveRectBy).
  virtual void MoveBy(int dx, int dy);
  // 9: bounding rectangle.
  virtual void GetBounds(TKovRect& r);
  // 10: bulk colour change against the object at the same place in an
  // unchanged copy of the list.
  virtual void ReplaceColours(TGraphObject& reference, uint8_t oldColour, uint8_t newColour);
  // 11: bulk font change.
  virtual void ChangeFont(int sizeStep, int oldFont, int newFont) {
    (void)sizeStep, (void)oldFont, (void)newFont;
  }
  // 12: offers the handle points to the snap search (best: distance so far).
  virtual void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py);
  // 13: moves the handle point that equals (oldX, oldY).
  virtual void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY);

  // Helpers for the subclasses' records.
  bool ReadBase(TKovStream& s);  // 8 bytes, no zoom, Filled from FillColour
  void ZoomAnchor();             // (X, Y) to display coordinates
  // Offers one handle point to the snap search (rounded distance, ties keep
  // the earlier point).
  void OfferPoint(int32_t hx, int32_t hy, int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py);
  // The line argument of a selected object in the blink phase.
  uint8_t SelectedLineColour(uint8_t lineColour) const;

  int16_t Kind = 0;
  int16_t X = 0, Y = 0;
  uint8_t LineColour = 0;
  uint8_t FillColour = 0;
  uint8_t Raster = 0;
  uint8_t Step = 0;
  bool Filled = false;
  bool Redraw = false;
  bool Selected = false;
  uint32_t LineRGB = 0, FillRGB = 0;
};

// Pen-drawn objects: circle, rectangle, polyline, arc.
class TGraphLine : public TGraphObject {
 public:
  bool CreateFromStream(TKovStream& s) override;               // common part + line part, zoomed
  void WriteToStream(TKovStream& s) override;                  // common part + line part
  void Draw(uint8_t lineColour, uint8_t fillColour) override;  // adds the pen

  bool ReadLinePart(TKovStream& s);  // 2 bytes; width zoomed by ZoomX
  void WriteLinePart(TKovStream& s);
  uint16_t StyleWord() const { return static_cast<uint16_t>(LineStyle | (LineWidth << 8)); }

  uint8_t LineStyle = 0;  // bits 0-1: pen style
  uint8_t LineWidth = 0;  // bits 0-6: width in pixels
  bool Button = false;
};

// Live symbol base: words, state bits and state colours. The symbol kinds
// (symbols.h) build on it and register themselves by tag (RegisterObjectClass).
class TGraphSym : public TGraphObject {
 public:
  uint8_t ParamLow() const { return static_cast<uint8_t>(Param & 0xFF); }
  uint8_t ParamHigh() const { return static_cast<uint8_t>(Param >> 8); }
  void SetParamLow(uint8_t v) { Param = static_cast<uint16_t>((Param & 0xFF00) | v); }
  void SetParamHigh(uint8_t v) { Param = static_cast<uint16_t>((Param & 0x00FF) | (v << 8)); }

  // The 16-byte symbol part; reading clears Running, Alarm and LastRunValue.
  bool ReadSymPart(TKovStream& s);
  void WriteSymPart(TKovStream& s);
  // The three font bytes of texts, NUM and TXT: written with Size re-mapped
  // to the nearest table size at the current ZoomY (see WrittenTextSize).
  static void WriteFontBytes(TKovStream& s, uint8_t font, uint8_t size, uint8_t rotated);

  // Slot 10: also the four state colours.
  void ReplaceColours(TGraphObject& reference, uint8_t oldColour, uint8_t newColour) override;

  // Slots 14-17, bodies in the symbol kinds.
  virtual void SetParams(const TSymParams& params) { (void)params; }
  virtual void GetParams(TSymParams& params) { (void)params; }
  // Bulk renumbering of the words in first..last by offset.
  virtual void ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) {
    (void)reference, (void)first, (void)last, (void)offset;
  }
  // Adds the word ranges the symbol reads: update-list entries, low half the
  // first word, high half the byte count.
  virtual void CollectWords(std::vector<uint32_t>& list) { (void)list; }

  uint16_t Word = 0;
  uint16_t Param = 0;
  uint16_t RunWord = 0, RunMask = 0;
  uint16_t AlarmWord = 0, AlarmMask = 0;
  uint8_t AlarmLineColour = 0, AlarmFillColour = 0;
  uint8_t StopLineColour = 0, StopFillColour = 0;
  bool Running = false, Alarm = false;
  int16_t LastRunValue = 0;
  int32_t Option = 0;  // bits 4-6 of ParamHigh
};

// --- Reading and writing objects -------------------------------------------

// Makes an empty object of a class; registered per tag.
using TObjectFactory = TGraphObject* (*)();

// Registers (or replaces) the class that ReadObject builds for a tag. The
// static classes 150-156 are built in; the live symbols register 160-165.
// Returns false for a tag outside 150-165 or one of the unassigned 157-159.
bool RegisterObjectClass(uint16_t tag, TObjectFactory factory);
TObjectFactory ObjectFactory(uint16_t tag);
// Class name of a tag ("TGraphRect"), empty for an unknown tag.
const char* ObjectClassName(uint16_t tag);

// Reads a tag and its record. Returns the new object (the caller owns it), or
// nullptr for a tag without a class (the stream then stays just behind the
// tag), for a short record and past kMaxNesting levels of nested members.
TGraphObject* ReadObject(TKovStream& s);
// Writes Kind, then for a known tag the object's record.
void WriteObject(TGraphObject& object, TKovStream& s);

// Deep copy through a memory stream. nullptr when the object's record does
// not read back (an empty group, say).
TGraphObject* CopyObject(TGraphObject& object);

// --- Zoom on reading and writing -------------------------------------------
// A point read from a file goes to display coordinates at the drawing
// context's zoom and origin: x' = MulDiv(x - OriginX, ZoomX, 100).
void ZoomReadPoint(int32_t& x, int32_t& y);
// A rectangle read as two points; any negative coordinate empties it.
void ZoomReadRect(TKovRect& r);
// The size index written for a text at the current ZoomY: the index whose
// table size is nearest to the zoomed size (a tie keeps the larger).
uint8_t WrittenTextSize(uint8_t font, uint8_t size);
