// The live symbols of a page's symbol layer (the .SMB file): pictures that
// change with state bits (SYM), numbers (NUM), texts held in words (TXT), bar
// graphs (BAR), click areas that set bits (SET) and curves over a run of
// words (CURV). Each reads the word memory on every refresh and redraws only
// when its value or state changed; NUM, TXT and SET react to clicks and write
// through SymbolWrite.
//
// The value rules themselves are plain functions in symbolrules.h.
// Everything here runs on the main thread.
//
// Who calls what:
//   - the refresh tick and every full repaint: RefreshSymbols();
//   - a full drawing of the symbol layer after BeginDraw (page opening, the
//     window repaint, kovtool render): DrawSymbolLayer(list), which is
//     RefreshSymbols with FullRedraw set;
//   - the operator's click in page display coordinates (scroll added):
//     ClickAt(x, y), or FindClickable(x, y) for the hand pointer;
//   - the runtime installs AskValueHook (the keypad dialog) and keeps
//     ChangeAllowed and SymbolMenu current;
//   - the links install SymbolWrite (RequestWrite); until then writes go
//     straight into the word memory.
#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "page/graphobject.h"
#include "page/kovlist.h"
#include "page/symbolrules.h"

// --- Shared values of one refresh (main thread) ------------------------------

// Set by a symbol's own Refresh just before the common refresh step, which
// clears it; a click sets it so the next refresh draws the written value.
extern bool ValueChanged;
// Set by the refresh timer for the duration of a tick while blinking is on.
extern bool BlinkPass;
// The bar height of the latest BAR Refresh, used by BAR Draw.
extern int32_t CurrentLevel;
// Number of symbol draws since start: tests and benchmarks check that a
// refresh with nothing changed draws nothing.
extern uint64_t SymbolDrawCount;

// The change permission of the operator display: no password set, or the
// right one given. Kept by the runtime; without it only symbols on the
// page-number word 2056 react to clicks.
extern bool ChangeAllowed;

// True while ClickAt runs a symbol's Click. The keypad of a NUM or TXT
// entry is modal and runs an event loop of its own in which the refresh
// timer goes on ticking; a page opening then would free the symbol being
// edited, so the tick leaves the page word for the next tick after it.
extern bool ClickInProgress;

// Main-menu items the symbols look at, kept by the runtime and the editor.
struct TSymbolMenu {
  bool UpdateBlocked = false;  // "Päivitysesto": no symbol refresh while the palette is shown
  bool ShowSetAreas = false;   // "Näytä Set-ruutu": SET frames visible in the editor
  bool Keyboard = false;       // "Näppäimistö": keypad with its on-screen keys
};
extern TSymbolMenu SymbolMenu;

// --- Keypad hook ---------------------------------------------------------------

// What the keypad needs to open over a symbol: the anchor on the page shown
// (X - horizontal scroll, Y - vertical scroll; the runtime adds the window's
// client origin) and a font made like the symbol's own.
struct TAskValueRequest {
  int32_t AnchorX = 0, AnchorY = 0;
  std::string FontName;     // face of FontTable[Font] (font above 10 read as 0)
  uint8_t FontStyle = 0;    // bit 0 bold, bit 1 italic
  int32_t FontHeight = 0;   // -(Size[s] * ZoomY / 74), s outside 1-10 read as 1
  bool Keyboard = false;    // "Näppäimistö" ticked: show the on-screen keys
  bool Numeric = false;     // NUM entry
};
// Shows the keypad with text (Windows-1252 bytes); true when accepted, with
// text the edited text. Installed by the runtime (page/ does not link
// widgets); tests install a scripted one. Without a hook nothing is accepted.
using TAskValueHook = std::function<bool(std::string& text, const TAskValueRequest& request)>;
extern TAskValueHook AskValueHook;

// --- Write hook ------------------------------------------------------------------

// Every write of a symbol: bytes to the word address, stored locally. The
// default stores the bytes in the word memory when the whole range lies
// within it (nothing otherwise); the links replace it with RequestWrite.
using TSymbolWrite = std::function<void(const void* data, int32_t wordAddress, int32_t byteCount, bool storeLocally)>;
extern TSymbolWrite SymbolWrite;
// The default above, for hooks that want it.
void StoreWordsLocally(const void* data, int32_t wordAddress, int32_t byteCount);

// --- The symbol kinds ----------------------------------------------------------

// The state colours and the common refresh step shared by the kinds.
// StateColours turns 255 arguments into the alarm or stop colours;
// CommonRefresh evaluates the run and alarm bits and draws when the state
// or (for a running symbol, or one with an alarm word) the value changed.
void StateColours(TGraphSym& s, uint8_t& lineColour, uint8_t& fillColour);
void CommonRefresh(TGraphSym& s);
// StateChanged: s = the state bit now; result = s differs from flag; flag = s.
bool StateChanged(uint16_t word, uint16_t mask, bool& flag);
// A change of the whole RunWord value against LastRunValue (updated), used
// by NUM, TXT and BAR in colour-word mode.
bool RunValueChanged(TGraphSym& s);

// SYM: member objects shown by state. Option 2 selects them bit by bit: member
// i has the i-th bit from (RunWord, RunMask) and from (AlarmWord, AlarmMask).
class TSymSym : public TGraphSym {
 public:
  TSymSym() { Kind = kindSymSym; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void Refresh() override;
  void MoveBy(int dx, int dy) override;
  void ReplaceColours(TGraphObject& reference, uint8_t oldColour, uint8_t newColour) override;
  void ChangeFont(int sizeStep, int oldFont, int newFont) override;
  void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) override;
  void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) override;
  void SetParams(const TSymParams& params) override;
  void GetParams(TSymParams& params) override;
  void ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) override;
  void CollectWords(std::vector<uint32_t>& list) override;

  TKovList Members;
  int32_t SeenRun = 0, SeenAlarm = 0;
};

// Symbols with a click rectangle.
class TSymKlik : public TGraphSym {
 public:
  TKovRect ClickRect;
};

// NUM and TXT: a font and the text shown; keypad entry.
class TSymOhj : public TSymKlik {
 public:
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void ChangeFont(int sizeStep, int oldFont, int newFont) override;
  void SetParams(const TSymParams& params) override;
  void GetParams(TSymParams& params) override;
  void ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) override;
  void CollectWords(std::vector<uint32_t>& list) override;

  // 18: the keypad at the symbol; true when accepted (text edited).
  virtual bool AskValue(std::string& text, bool numeric);
  // 19: word := word memory[word]; false when word >= MaxWord or the word
  // found is 0 or past MaxWord.
  virtual bool Indirect(uint16_t& word);
  // 20: ClickRect from the font size and a character count.
  virtual void CalcTextRect(int32_t chars);
  // The character count of the click rectangle.
  virtual int32_t TextChars() const = 0;

  uint8_t Font = 0, Size = 1, Rotated = 0;
  int32_t FontHeight = 0;  // height value of the font used at the last draw
  std::string Text;        // Windows-1252
};

class TSymNum : public TSymOhj {
 public:
  TSymNum() { Kind = kindSymNum; }
  bool CreateFromStream(TKovStream& s) override;
  void Refresh() override;
  void Click() override;
  void CollectWords(std::vector<uint32_t>& list) override;
  int32_t TextChars() const override { return NumDigits(ParamLow()); }
  // The text shown for the current words.
  std::string FormatNumber();

  uint8_t LastRaw[4] = {0, 0, 0, 0};
};

class TSymTxt : public TSymOhj {
 public:
  TSymTxt() { Kind = kindSymTxt; }
  bool CreateFromStream(TKovStream& s) override;
  void Refresh() override;
  void Click() override;
  void CollectWords(std::vector<uint32_t>& list) override;
  int32_t TextChars() const override { return ParamLow(); }
  // ParamLow bytes from TextWord (after indirection); spaces and false when
  // the indirection fails. Bytes past the word memory read as spaces.
  bool ReadText(std::string& text);

  uint32_t LastCrc = 0;
  uint16_t TextWord = 0;
};

// BAR: a flood fill inside a frame of the line colour that the picture draws;
// it grows and shrinks by filling only the part that changed.
class TSymBar : public TGraphSym {
 public:
  TSymBar() { Kind = kindSymBar; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void Refresh() override;
  void MoveBy(int dx, int dy) override;
  void SetParams(const TSymParams& params) override;
  void GetParams(TSymParams& params) override;
  void ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) override;
  void CollectWords(std::vector<uint32_t>& list) override;

  TKovRect BarRect;
  int16_t LastLevel = 0;
};

// SET: a click area that toggles bits of SetWord (or stores a value, "1 of
// 16"), or a click-block area that makes the symbols under it unclickable
// while its bits are set. Invisible in the operator display.
class TSymSet : public TSymKlik {
 public:
  TSymSet() { Kind = kindSymSet; }
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void Refresh() override;
  void Click() override;
  void MoveBy(int dx, int dy) override;
  void SetParams(const TSymParams& params) override;
  void GetParams(TSymParams& params) override;
  void ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) override;
  void CollectWords(std::vector<uint32_t>& list) override;

  uint16_t SetWord = 0;
  uint16_t SetMask = 0;
  bool ClickBlock = false;
};

// The points all curves alive may hold together (8 MB). A page's curves
// normally hold a few thousand; the bound keeps a damaged symbol file of
// thousands of 65535-point curves from exhausting the memory.
inline constexpr int64_t kCurvePointBudget = int64_t(1) << 20;

// CURV: a polyline through the signed values of MaxPoints words (Word, then
// every Step-th word), scaled so that Param reaches Top from the base line Y.
class TSymCurve : public TGraphSym {
 public:
  TSymCurve() { Kind = kindSymCurve; }
  ~TSymCurve() override;
  // A curve's points are counted against kCurvePointBudget: never copied.
  TSymCurve(const TSymCurve&) = delete;
  TSymCurve& operator=(const TSymCurve&) = delete;
  bool CreateFromStream(TKovStream& s) override;
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void Refresh() override;
  void MoveBy(int dx, int dy) override;
  void SetParams(const TSymParams& params) override;
  void GetParams(TSymParams& params) override;
  void ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) override;
  void CollectWords(std::vector<uint32_t>& list) override;

  // Room for MaxPoints display points, fewer when the curves alive have
  // used up kCurvePointBudget (the curve then draws only these).
  void AllocatePoints(uint16_t count);
  std::vector<QPoint> Points;
  uint16_t Top = 0, Bottom = 0, XStep = 0;
  int16_t CurveStyle = 0;
  uint16_t MaxPoints = 0, CountWord = 0;
  int16_t LastFirst = 0;
  uint16_t PointCount = 0;
};

// --- Page level ----------------------------------------------------------------

// Registers the six symbol classes with ReadObject (tags 160-165). Called
// once at start-up before any page is read; repeated calls do nothing.
void RegisterSymbolClasses();

// Sets the window origin to the scroll position, refreshes every symbol of
// SymList in order (unless the editor's palette is shown and "Päivitysesto"
// is ticked), then clears FullRedraw and ends the drawing pass.
void RefreshSymbols();
// The same over any list (the symbol layer of another page, tests).
void RefreshSymbolList(TKovList* list);
// Draws the whole symbol layer as a page opening shows it: FullRedraw on,
// then RefreshSymbolList. The symbols catch up their states as they draw.
void DrawSymbolLayer(TKovList* list);

// The index in ClickableList of the symbol that takes a click at (x, y), or
// -1: inside its ClickRect (edges included), allowed (ChangeAllowed, or its
// Word is 2056), and not covered by click-block areas that all contain the
// point and all have a bit set.
int FindClickable(int32_t x, int32_t y);
// The operator's click at a page display point: Click of the symbol found,
// then RefreshSymbols.
void ClickAt(int32_t x, int32_t y);

// A bit given as text: "Y" 0xFFFF, "N" 0, a bit number 0-15 (1 << n), or
// "$hex"/a number above 15 taken as the mask itself. Unreadable text is 0.
uint16_t MaskFromText(const std::string& text);
// The reverse: "N" for 0, "Y" for 0xFFFF, the bit number for one bit, else
// the mask value in decimal.
std::string TextFromMask(uint16_t mask);
