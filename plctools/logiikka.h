// The line reader shared by the PLC program assembler and the PC program
// compiler, and the assembled-line records of both.
//
// A program line is one instruction in the mnemonic language:
//
//   [line number] mnemonic [operand] [; comment]
//
// operand: n (word number), n.b (bit b of the bit string that starts at word
// n), .b (bit b of B:A), #n (a value), @n (indirect through word n). Numbers
// are decimal, binary with a trailing "B" (1010B) or hexadecimal with a
// trailing "H" (0FFH, must start with a digit). Pure functions of the text;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kMnemonicLength = 7;
inline constexpr int kMaxLineCode = 65;  // bytes of code one line can carry

// One assembled line. TLogiikka1 looks the line up in the PC program's
// built-in table (pcprogram.h); TLogiikka2 in the PLC instruction table.
class TLogiikka1 {
 public:
  virtual ~TLogiikka1() = default;

  // Reads the line into this record and looks it up in the table; returns
  // whether the line was recognised.
  virtual bool Assemble(std::string_view text);

  // Clears the record and reads mnemonic, number and bit from the text. Does
  // no lookup.
  void ReadLine(std::string_view text);

  // The mnemonic as a string without the zero fill (spaces of a table entry
  // kept).
  std::string MnemonicText() const;

  // The mnemonic as read (lower case, at most 7 characters, zero-filled);
  // after a successful lookup the table entry's 7 characters.
  char Mnemonic[kMnemonicLength] = {};
  bool HasNumber = false;
  bool HasBit = false;
  uint8_t CodeLength = 0;
  uint8_t Code[kMaxLineCode] = {};
  int16_t Number = 0;
  int16_t Bit = 0;  // 0..31
  // Index of the table entry that matched, -1 when none (or not looked up).
  int16_t Entry = -1;
};

// True when a table entry with this 7-character mnemonic and these operand
// kinds fits the line that was read into rec: the kinds agree with HasNumber
// and HasBit, the entry's first character is not a space, and each of its
// non-space characters equals the next character of the line's mnemonic
// (the line's mnemonic may run on beyond the entry's letters).
bool EntryFits(const char* entryMnemonic, bool takesNumber, bool takesBit, const TLogiikka1& rec);

// Reads the number that starts with the digit at s[pos] (decimal, binary
// "...B" or hexadecimal "...H"); pos ends after it and its suffix. A run too
// long for 32 bits reads as 0; the value keeps its low 16 bits.
uint16_t ReadPlcNumber(std::string_view s, size_t& pos);
