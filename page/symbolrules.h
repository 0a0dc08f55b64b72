// The value rules of the live symbols, kept apart from the classes so that
// each rule is a plain function of the words it reads: number formatting and
// entry, state bits, colour-word mode, bar levels, curve points, SET clicks,
// the redraw decision and the click rectangle of a text symbol.
//
// Nothing here reads the word memory; the symbol classes (symbols.h) read
// their words through GetWord, which gives 0 for a word past MaxWord, and
// hand the values in. Main thread only, no state.
#pragma once

#include <cstdint>
#include <string>

// Word sizes of a NUM symbol (bits 1-2 of ParamHigh).
enum TNumWordSize : uint8_t { nwLowByte = 0, nwWord = 1, nwDoubleWord = 2, nwHighByte = 3 };

// Bits of ParamHigh and Option used by NUM and TXT.
inline constexpr uint8_t kNumSignedBit = 0x01;       // ParamHigh bit 0
inline constexpr uint8_t kChangeAllowedBit = 0x80;   // ParamHigh bit 7 "Muutos sallittu"
inline constexpr int32_t kOptionIndirect = 1;        // Option bit value 1
inline constexpr int32_t kOptionTimesTen = 2;        // Option bit value 2 (NUM only)
inline constexpr int32_t kSymOptionBitSelection = 2; // SYM Option 2 "Valinta bittien muk."
inline constexpr uint16_t kNoAlarmWord = 0xFFFF;     // AlarmWord meaning "no alarm word"
inline constexpr uint16_t kPageNumberWord = 2056;    // clickable without the change permission

// Option of a symbol: bits 4-6 of ParamHigh.
inline int32_t OptionOf(uint8_t paramHigh) { return (paramHigh >> 4) & 7; }

// --- State bits -------------------------------------------------------------

// A state bit given by a word and a mask. mask 0xFFFF: always set (the word is
// not read); mask 0: never set; otherwise set when (value & mask) != 0 and the
// word number is within the word memory (wordValid).
bool StateBit(uint16_t value, bool wordValid, uint16_t mask);

// The redraw decision at the end of a symbol's Refresh. runChanged is the run
// state change already masked by the alarm state before this refresh.
struct TRedrawInputs {
  bool AlarmChanged = false;
  bool RunChanged = false;
  bool BlinkPass = false;
  bool Redraw = false;
  bool FullRedraw = false;
  bool ValueChanged = false;
  bool Running = false;
  uint16_t AlarmWord = 0;
};
bool ShouldRedraw(const TRedrawInputs& in);

// Member i of a bit-selection SYM takes the next bit after member i-1: the
// mask doubles, and when it passes 0xFFFF it becomes bit 0 of the next word.
// Returns the (word, mask) of member i counted from the first (word, mask).
struct TWordBit {
  int32_t Word = 0;
  uint32_t Mask = 0;
};
TWordBit MemberBit(int32_t firstWord, uint16_t firstMask, int index);

// --- Colour-word mode -------------------------------------------------------

// With RunMask 0 and no alarm, NUM and TXT take their colours from the low
// four bits of the run word: fill = c, line = own colour (LineColour) for
// c < 10 or c = 12, else 255 (which resolves to the stop colour).
struct TColourArgs {
  uint8_t Line = 255;
  uint8_t Fill = 255;
};
TColourArgs TextColourWord(uint16_t runWordValue, uint8_t lineColour);
// BAR in colour-word mode: the fill argument is c, or FillColour when c
// equals LineColour.
uint8_t BarColourWord(uint16_t runWordValue, uint8_t lineColour, uint8_t fillColour);

// The state colours: with a 255 argument an alarmed symbol takes its alarm
// colour, a stopped one its stop colour, a running one keeps 255 (own).
uint8_t StateColour(uint8_t argument, bool alarm, bool running, uint8_t alarmColour, uint8_t stopColour);

// --- NUM --------------------------------------------------------------------

// Digits of a NUM: integer digits in bits 4-7, decimals in bits 0-2 of
// ParamLow; their sum modulo 16 is the field width (also the click
// rectangle's character count).
inline int32_t NumIntDigits(uint8_t paramLow) { return paramLow >> 4; }
inline int32_t NumDecimals(uint8_t paramLow) { return paramLow & 7; }
inline int32_t NumDigits(uint8_t paramLow) { return (NumIntDigits(paramLow) + NumDecimals(paramLow)) % 16; }
inline TNumWordSize NumWordSize(uint8_t paramHigh) { return static_cast<TNumWordSize>((paramHigh >> 1) & 3); }
// Number of raw bytes a NUM of this size compares between refreshes.
int NumRawBytes(TNumWordSize size);

// The value of a NUM from its two words (w and w+1; the second is only read
// by a double word): low byte, word (signed when asked), 32-bit signed, or
// high byte.
int64_t NumValue(uint16_t w0, uint16_t w1, TNumWordSize size, bool isSigned);

// Formats a value: zero padding to the field width, a sign position for
// signed numbers that a positive number may use, nines when the number does
// not fit, and the decimal point before the last decimals.
std::string FormatNumberText(int64_t value, uint8_t paramLow, bool isSigned);

// The whole display rule of a NUM: value from the words, the x10 option, then
// FormatNumberText. indirectFailed shows 0.
std::string FormatNumberFor(uint16_t w0, uint16_t w1, uint8_t paramLow, uint8_t paramHigh, bool indirectFailed);

// Operator entry: the first "." removed, the trimmed rest as a decimal
// integer, 0 when it does not parse; /10 (towards zero) with the x10 option.
int32_t ParseNumEntry(const std::string& text, bool timesTen);

// The bytes a NUM writes for the value v: low byte and high byte keep the
// other byte of the current word; a word writes the 2 low bytes of v, a
// double word all 4 (low word first). Returns the byte count.
int NumWriteBytes(int32_t v, TNumWordSize size, uint16_t currentWord, uint8_t out[4]);

// --- BAR --------------------------------------------------------------------

// Bar height for a full height H. A word bar (Param <= 0x8000) reads w0 only;
// a double-word bar reads w0 (low) and w1 (high) and scales by hundreds.
int32_t BarLevel(uint16_t param, uint16_t w0, uint16_t w1, int32_t fullHeight);

// --- CURV -------------------------------------------------------------------

// The y of a curve point for the signed value v: Y - (Y - Top) * v / Param,
// limited to Top...Bottom. A point whose word lies past the word memory is
// drawn on the base line (pass valid = false).
int32_t CurveY(int32_t y, int32_t top, int32_t bottom, uint16_t param, int16_t v, bool valid);

// --- SET --------------------------------------------------------------------

// The word a SET click writes: a mask of fewer than 8 bits toggles those bits;
// a wider mask is the complement of the value to store ("1 of 16").
uint16_t SetClickValue(uint16_t current, uint16_t setMask);
// The SetMask a SET takes from the editor: with "1 of 16" the complement of
// the value, otherwise 1 shifted by the bit number (or the mask as given).
uint16_t SetMaskFor(uint16_t runBitValue, bool oneOf16);

// --- Text rectangle ----------------------------------------------------------

// The click rectangle of a text of chars characters at (x, y) whose font
// size is h: a character is two thirds of the size wide.
struct TSymRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TSymRect TextRectFor(int32_t x, int32_t y, int32_t h, int32_t chars, int32_t zoomX, int32_t zoomY, bool rotated);
