// The entry rules of the symbol parameter box SymBox1, without widgets: the
// bit fields and their "." / ".#" modes, the kind mask and which controls a
// kind shows, and the "Max.luku" rule. The widget layer (symbox.cpp) calls
// these; tests check them directly.
#pragma once

#include <cstdint>
#include <string>

// The kind mask of a symbol type 160..165 (1 SYM .. 32 CURV), 255 else.
int32_t KindMaskOf(int32_t newSymbolType);
// The type of a kind mask: 160 + log2(mask), 170 for 255 or no single bit.
int32_t SymbolTypeOf(int32_t kindMask);
// Whether a control with tag is shown for the kind mask (CURV also shows the
// curve-only controls of tag 2048).
bool ControlShown(int32_t tag, int32_t kindMask);

// ParseBitField: kind and value of a bit field's text in its mode (".": a
// single bit, ".#": a mask). When exactly one of the new kind and prevKind
// is single, prevBit is converted to the new form (index <-> mask) and
// prevKind takes the new kind.
void ParseBitField(const std::string& text, const std::string& modeLabel, int32_t& kind, int32_t& value,
                   int32_t& prevKind, int32_t& prevBit);
// The field text of a bit pair when the box opens.
std::string BitFieldText(int32_t kind, int32_t value);
std::string BitModeLabel(int32_t kind);
// ToggleBitMode: the field text after switching from the mode label's mode
// to the other one; modeLabel changes with it.
std::string ToggleBitMode(const std::string& text, std::string& modeLabel);
// A key typed into a bit field: false when refused; otherwise text becomes
// what the field holds afterwards (Backspace and Esc pass unchanged).
bool BitFieldKey(std::string& text, const std::string& modeLabel, char key);
// "Max.luku" while "W" is pressed: the value's low 15 bits; the text as it
// was when empty or "W" is not pressed.
std::string MaxValueText(const std::string& text, bool wordPressed);
// A number field: digits only (and Backspace), up to maxLength.
bool NumberFieldKey(std::string& text, int maxLength, char key);
// The number in a field; empty or unreadable gives 0.
int32_t FieldNumber(const std::string& text);

// LoadSymBox's values (main thread, the box opening): EditingSymbol = the
// selection designates a symbol of SymList; when editing, CurSym starts from
// SymDefaults and takes the symbol's values (GetParams, which also fills
// CurPoint and, for NUM and TXT, CurFont), NewSymbolType its kind, and the
// Prev* records keep the values before the edit. ColourSlot starts at 0 (the
// run button shows pressed). Returns EditingSymbol.
bool LoadSymBoxState();
