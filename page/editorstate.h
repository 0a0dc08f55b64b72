// The page editor's shared state: the tool codes, the attribute records
// TPointAttr, TLineAttr, TFontAttr and TSymParams, and the one record
// EditorState that the main thread (window, palette, boxes) and the drawing
// thread both read and write. The page model's operations (area moves,
// groups, bulk changes, the snap search) read the same record under the
// name ModelEdit. Outside the drawing mode it stays at its defaults and
// changes nothing.
//
// Threads: no lock guards the record. The flags, the event fields, the tool
// codes and SelIndex are atomics (a flag is written whole, as a byte was);
// the main thread fills the event fields and sets EventPending last
// (release), the drawing thread takes EventPending (acquire) and clears it.
// The attribute records (CurPoint, CurLine, CurFont, CurSym and the Prev*
// copies) are plain: the drawing thread writes them only while the main
// thread is either inside one of its synchronous calls or leaves them alone
// (the palette and the boxes change them between events).
#pragma once

#include <atomic>
#include <cstdint>

class TKovList;
class TGraphObject;

// A rectangle of four int32 (left, top, right, bottom), as the page uses it.
struct TKovRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TKovRect&) const = default;
};

// Tool codes besides the object type codes 150-165 (graphobject.h).
inline constexpr int kToolSelect = 50;       // select mode; prompt "Hae hiirinäppäimin"
inline constexpr int kToolSymbolMode = 170;  // symbol mode, no kind chosen; "Symbolien haku"

// Key codes the drawing thread reads in EventCode (0 is a mouse click).
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyCtrlEnter = 10;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyEnd = 35;       // "#"
inline constexpr int kKeyHome = 36;      // "$"
inline constexpr int kKeyInsert = 45;    // "-"
inline constexpr int kKeyDelete = 46;    // "."
inline constexpr int kKeySection = 167;  // "§"
inline constexpr uint8_t kButtonLeft = 0, kButtonRight = 1, kButtonMiddle = 2, kButtonKey = 128;
inline constexpr uint8_t kShiftShift = 1, kShiftAlt = 2, kShiftCtrl = 4;

// The anchor and attributes of an object, byte for byte as X..Step of the
// object record's common part:
//   +0 X int16  +2 Y int16  +4 LineColour  +5 FillColour  +6 Raster  +7 Step
struct TPointAttr {
  int16_t X = 0, Y = 0;
  uint8_t LineColour = 1, FillColour = 0, Raster = 1, Step = 0;
  bool operator==(const TPointAttr&) const = default;
};
static_assert(sizeof(TPointAttr) == 8);

// Line style (0 solid, 1 dotted, 2 dash-dot, 3 dashed) and width in pixels.
struct TLineAttr {
  uint8_t Style = 0, Width = 1;
  bool operator==(const TLineAttr&) const = default;
};

// Font index 0..10, size step 1..10, direction (1 = turned 90 degrees).
struct TFontAttr {
  uint8_t Font = 0, Size = 1, Rotated = 0;
  bool operator==(const TFontAttr&) const = default;
};

// Bit kinds of the run and alarm pairs.
enum TBitKind : int32_t { bkMask = 0, bkSingle = 1, bkAll = 2, bkNone = 3 };

// The symbol parameters that the symbol box edits and that a symbol's
// SetParams and GetParams exchange. The defaults are SymDefaults.
struct TSymParams {
  int32_t RunWord = 0;
  int32_t RunBit = 65535;  // a bit index or a mask, per RunBitKind
  int32_t AlarmWord = 0;
  int32_t AlarmBit = 0;
  int32_t Word = 0;
  int32_t RunBitKind = bkAll;
  int32_t AlarmBitKind = bkNone;
  int32_t WordSize = 1;    // 0 LoB, 1 W, 2 DW, 3 HiB
  int32_t KindMask = 255;  // 1 SYM, 2 NUM, 4 TXT, 8 BAR, 16 SET, 32 CURV, 255 none
  int32_t ColourSlot = 0;  // whose colours the colour box edits: 0 run, 1 stop, 2 alarm
  int32_t StopLineColour = 1, StopFillColour = 0;
  int32_t AlarmLineColour = 1, AlarmFillColour = 0;
  int32_t Digits = 5;  // NUM integer digits, TXT length
  int32_t Decimals = 0;
  int32_t Option = 0;
  int32_t CurveMaxCount = 2;
  int32_t CurveShownCount = 0;
  int32_t CurveWordStep = 1;
  int32_t MaxValue = 1000;
  int32_t CopyCount = 0;
  uint8_t ChangeAllowed = 0, Signed = 0, OneOf16 = 0, ClickBlock = 0;
  bool operator==(const TSymParams&) const = default;
};
inline constexpr TSymParams SymDefaults{};

// The mask of a bit pair: single bit -> 1 << index, all -> 0xFFFF, none -> 0,
// mask -> the value.
uint16_t MaskOfBit(int32_t kind, int32_t value);
// The reverse: 0 -> none, 0xFFFF -> all, one bit -> single with its index,
// else mask with the value.
void BitOfMask(uint16_t mask, int32_t& kind, int32_t& value);

struct TEditorState {
  // ---- Events (main thread writes, the drawing thread takes) ----
  std::atomic<int32_t> EventCode{0};          // 0 mouse click, else a key code
  std::atomic<uint8_t> EventButton{0};        // kButton*
  std::atomic<uint8_t> EventShift{0};         // kShift* bits
  std::atomic<int32_t> MouseX{0}, MouseY{0};  // page coordinates (client + scroll)
  std::atomic<bool> EventPending{false};

  // ---- Tools ----
  std::atomic<int32_t> ToolType{kToolSelect};
  std::atomic<int32_t> NewSymbolType{kToolSymbolMode};

  // ---- Attributes ----
  TPointAttr CurPoint, PrevPoint;
  TLineAttr CurLine, PrevLine;
  TFontAttr CurFont, PrevFont;
  TSymParams CurSym, PrevSym;

  // Index in CurList; -1 none; another negative value parks ~index.
  std::atomic<int32_t> SelIndex{-1};
  // The list being edited and its deletion list (page lists, not owned).
  // Written by the drawing thread, read by the main thread's handlers.
  std::atomic<TKovList*> CurList{nullptr};
  std::atomic<TKovList*> CurDelList{nullptr};

  // ---- Flags ----
  std::atomic<bool> SymbolMode{false}, EditingSymbol{false}, SymBoxDone{false}, Copying{false};
  std::atomic<bool> Creating{false}, Modified{false}, RedrawRequest{false}, SearchBoxRequest{false};
  std::atomic<bool> SearchBoxOn{false}, SelectionChanged{false}, CancelMoveRequest{false};
  std::atomic<bool> MoveInBoxOnly{false}, MoveWasSymbols{false};

  TKovRect SearchRect, SavedRect;
  int32_t MoveDeltaX = 0, MoveDeltaY = 0;

  // ---- Palette and menu states the drawing thread reads ----
  std::atomic<bool> PaintDown{false};     // palette "Täytetty" pressed
  std::atomic<bool> ButtonTicked{false};  // menu "Painike" ticked
  std::atomic<bool> SymBoxShown{false};   // the symbol box is open

  // ---- What the page model reads (drawing mode on/off and bulk changes) ----
  bool EditorOpen = false;          // drawing mode on: groups keep names and frames
  bool ColoursInBoxOnly = false;    // "Vain hakurudussa" of the word/colour change box
  bool FontsInBoxOnly = false;      // "Vain hakurudussa" of the font change box
  bool FramesShown = false;         // palette shown and "Hae" ticked: groups outline Frame
  int32_t ChangeCount = 0;          // bulk change counter
  TGraphObject* Nearest = nullptr;  // nearest object of the last snap search

  // Back to the state of program start (tests, and nothing else).
  void Reset();
};

extern TEditorState EditorState;
// The page model's name for the same record.
inline TEditorState& ModelEdit = EditorState;
