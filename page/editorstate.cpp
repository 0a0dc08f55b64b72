/*
 * Converts run and alarm bit pairs to 16-bit masks and back, and returns the shared editor record
 * to its starting values.
 */
#include "page/editorstate.h"

#include <bit>

TEditorState EditorState;

// Only the low four bits of a single index count, so 19 gives bit 3, mask 0x0008. A kind outside
// the enum is treated as a plain mask, cut to 16 bits.
uint16_t MaskOfBit(int32_t kind, int32_t value) {
  switch (kind) {
    case bkSingle:
      return static_cast<uint16_t>(1u << (value & 15));
    case bkAll:
      return 0xFFFF;
    case bkNone:
      return 0;
    default:
      return static_cast<uint16_t>(value);
  }
}

// 0x0020 gives single with value 5, while 0x0021 stays a mask. MaskOfBit turns each result back
// into the same mask.
void BitOfMask(uint16_t mask, int32_t& kind, int32_t& value) {
  if (mask == 0) {
    kind = bkNone;
    value = 0;
  } else if (mask == 0xFFFF) {
    kind = bkAll;
    value = 0xFFFF;
  } else if (std::popcount(mask) == 1) {
    kind = bkSingle;
    value = std::countr_zero(mask);
  } else {
    kind = bkMask;
    value = mask;
  }
}

void TEditorState::Reset() {
  EventCode = 0;
  EventButton = 0;
  EventShift = 0;
  MouseX = MouseY = 0;
  EventPending = false;
  ToolType = kToolSelect;
  NewSymbolType = kToolSymbolMode;
  CurPoint = PrevPoint = TPointAttr{};
  CurLine = PrevLine = TLineAttr{};
  CurFont = PrevFont = TFontAttr{};
  CurSym = PrevSym = SymDefaults;
  SelIndex = -1;
  CurList = nullptr;
  CurDelList = nullptr;
  for (std::atomic<bool>* f :
       {&SymbolMode, &EditingSymbol, &SymBoxDone, &Copying, &Creating, &Modified, &RedrawRequest,
        &SearchBoxRequest, &SearchBoxOn, &SelectionChanged, &CancelMoveRequest, &MoveInBoxOnly,
        &MoveWasSymbols, &PaintDown, &ButtonTicked, &SymBoxShown})
    *f = false;
  SearchRect = SavedRect = TKovRect{};
  MoveDeltaX = MoveDeltaY = 0;
  EditorOpen = ColoursInBoxOnly = FontsInBoxOnly = FramesShown = false;
  ChangeCount = 0;
  Nearest = nullptr;
}
