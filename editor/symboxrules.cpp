/*
 * Converts between what the symbol box shows as text and the numbers stored for a symbol, and
 * loads the editor state the box opens with. The bit-field functions share two notations: under
 * the "." label one character names a bit or a whole-word choice (Y, N), under ".#" the text is a
 * decimal mask. Apart from LoadSymBoxState, which works on the global EditorState, they depend
 * only on their arguments, and the caller must keep text and label together.
 */
#include "editor/symboxrules.h"

#include <bit>
#include <cctype>
#include <cstdlib>

#include "page/editorstate.h"
#include "page/graphobject.h"
#include "page/kovlist.h"
#include "page/pagelists.h"

int32_t KindMaskOf(int32_t t) {
  return (t >= 160 && t <= 165) ? 1 << (t - 160) : 255;
}

int32_t SymbolTypeOf(int32_t mask) {
  // The single-bit test comes first because countr_zero would quietly take the lowest bit of a
  // mixed mask; 8 gives 163, while 255 gives 170, which KindMaskOf turns back into 255.
  if (mask <= 0 || mask > 32 || std::popcount(static_cast<uint32_t>(mask)) != 1) return 170;
  return 160 + std::countr_zero(static_cast<uint32_t>(mask));
}

bool ControlShown(int32_t tag, int32_t kindMask) {
  // Curves match on either bit, so a control tagged 2048 appears for mask 32 but stays hidden for
  // the general mask 255.
  const int32_t mask = kindMask == 32 ? 32 + 2048 : kindMask;
  return (tag & mask) != 0;
}

int32_t FieldNumber(const std::string& text) {
  int64_t v = 0;
  bool any = false;
  for (char c : text) {
    if (c == ' ') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    v = v * 10 + (c - '0');
    // Checked after each digit, so the 64-bit sum cannot overflow however long the text is. Too
    // large a number gives 0, not a clipped value.
    if (v > 0x7FFFFFFF) return 0;
    any = true;
  }
  return any ? static_cast<int32_t>(v) : 0;
}

void ParseBitField(const std::string& text, const std::string& modeLabel, int32_t& kind, int32_t& value,
                   int32_t& prevKind, int32_t& prevBit) {
  const char c = text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.empty())
    kind = bkNone;
  else if (std::isdigit(static_cast<unsigned char>(c)))
    kind = modeLabel == "." ? bkSingle : bkMask;
  else if (c >= 'A' && c <= 'F')
    kind = bkSingle;
  else if (c == 'Y')
    kind = bkAll;
  else
    kind = bkNone;
  switch (kind) {
    case bkMask:
      value = FieldNumber(text);
      break;
    case bkSingle:
      value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10;
      break;
    case bkAll:
      value = 65535;
      break;
    default:
      value = 0;
  }
  // Runs only when singleness changes, so switching between mask, all and none leaves both
  // previous values alone. Bit 5 becomes mask 32; going back, mask 12 becomes bit 2, its lowest
  // set bit.
  if ((kind == bkSingle) != (prevKind == bkSingle)) {
    if (prevKind == bkSingle)
      prevBit = 1 << (prevBit & 15);
    else
      prevBit = prevBit == 0 ? 0 : std::countr_zero(static_cast<uint32_t>(prevBit));
    prevKind = kind;
  }
}

std::string BitFieldText(int32_t kind, int32_t value) {
  static const char* hex = "0123456789ABCDEF";
  switch (kind) {
    case bkSingle:
      return std::string(1, hex[value & 15]);
    case bkAll:
      return "Y";
    case bkNone:
      return "N";
    default:
      return std::to_string(value);
  }
}

std::string BitModeLabel(int32_t kind) {
  return kind == bkMask ? ".#" : ".";
}

// "C" becomes "4096" and returns as "C", but a mask with several bits loses all except the lowest:
// "12" becomes "2".
std::string ToggleBitMode(const std::string& text, std::string& modeLabel) {
  static const char* hex = "0123456789ABCDEF";
  if (modeLabel == ".") {
    modeLabel = ".#";
    if (text.size() != 1) return "0";
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (c == 'Y') return "65535";
    if (c == 'N') return "0";
    if (std::isdigit(static_cast<unsigned char>(c))) return std::to_string(1 << (c - '0'));
    if (c >= 'A' && c <= 'F') return std::to_string(1 << (c - 'A' + 10));
    return "0";
  }
  modeLabel = ".";
  if (text.empty()) return text;
  const int32_t v = FieldNumber(text);
  if (v == 0) return "N";
  if (v == 65535) return "Y";
  return std::string(1, hex[std::countr_zero(static_cast<uint32_t>(v)) & 15]);
}

bool BitFieldKey(std::string& text, const std::string& modeLabel, char key) {
  const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
  const bool single = modeLabel == ".";
  if (k == 8 || k == 27) {
    if (k == 8 && !text.empty()) text.pop_back();
    return true;
  }
  if (k >= '0' && k <= '9') {
    if (single) {
      text.assign(1, k);
    } else {
      const char first =
          text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      // A letter left in the field cannot begin a decimal mask, so the first digit replaces it.
      if ((first >= 'A' && first <= 'F') || first == 'N' || first == 'Y') text.clear();
      if (text.size() < 5) text.push_back(k);
    }
    return true;
  }
  if ((k >= 'A' && k <= 'F') || k == 'N' || k == 'Y') {
    if (!single) return false;
    text.assign(1, k);
    return true;
  }
  return false;
}

std::string MaxValueText(const std::string& text, bool wordPressed) {
  if (!wordPressed || text.empty()) return text;
  // For example, 40000 becomes 7232.
  return std::to_string(FieldNumber(text) & 32767);
}

bool NumberFieldKey(std::string& text, int maxLength, char key) {
  if (key == 8) {
    if (!text.empty()) text.pop_back();
    return true;
  }
  if (key < '0' || key > '9') return false;
  if (static_cast<int>(text.size()) >= maxLength) return false;
  text.push_back(key);
  return true;
}

bool LoadSymBoxState() {
  TEditorState& e = EditorState;
  const int sel = e.SelIndex;
  TGraphSym* sym = nullptr;
  // SelIndex indexes the current list, so it is used only while that list is SymList and the index
  // is in range.
  if (SymList && e.CurList.load() == SymList && sel >= 0 && sel < SymList->Count())
    sym = dynamic_cast<TGraphSym*>((*SymList)[sel]);
  e.EditingSymbol = sym != nullptr;
  if (sym) {
    e.CurSym = SymDefaults;
    sym->GetParams(e.CurSym);
    e.NewSymbolType = sym->Kind;
    // Copied after GetParams, so the record holds the symbol's own values.
    e.PrevSym = e.CurSym;
    e.PrevPoint = TPointAttr{sym->X, sym->Y, sym->LineColour, sym->FillColour, sym->Raster, sym->Step};
    e.PrevLine = e.CurLine;
    e.PrevFont = e.CurFont;
  }
  // Reset with or without a selected symbol, and after PrevSym is taken, so that record keeps the
  // loaded values.
  e.CurSym.CopyCount = 0;
  e.CurSym.ColourSlot = 0;
  return sym != nullptr;
}
