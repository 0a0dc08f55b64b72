// The PC program's built-in instruction table: 108 entries in lookup order
// (a line takes the first entry that fits; "start" is never matched).
//
// Each entry: the 7-character mnemonic, the kind of its number operand and
// of its bit operand, and the operation the interpreter runs.
//
//   number kind  0x00 none
//                0x10 a 16-bit value (#n)
//                0x20 a word number, held as its byte offset 2n in 16 bits,
//                     so written word numbers address words 0..32767
//                0x80 the low byte of the value
//                0x90 a label number (jumps; the low byte names the label)
//   bit kind     0x00 none, 0x40 a bit number 0..31
#pragma once

#include <cstdint>

class TLogiikka1;

// One operation per table entry, in the entries' order.
// clang-format off
enum class TPcOp : uint8_t {
  Start, Nop, InpBit, OutBit, InpIndBit, OutIndBit,
  InpNotWB, InpWB, InpNotRB, InpRB, GetRB,
  InpImm, InpInd, InpdInd, InpAtA, InpW, GetW, InpB, GetB,
  OutNotWB, OutWB, OutNotRB, OutRB, OutImm, OutInd, OutdInd, AdddInd, OutW, OutB,
  AndNotWB, AndWB, AndNotRB, AndRB, AndImm, AndW, AndB,
  OrNotWB, OrWB, OrNotRB, OrRB, OrImm, OrW, OrB,
  XorNotWB, XorWB, XorNotRB, XorRB, XorImm, XorW, XorB,
  Not, Negd, Neg, Inv, Swapd, Swap,
  SetWB, SetRB, SetImm, SetW, ResOvl, SetOvl, SetB, ResWB, ResRB, ResW, Clear,
  AddImm, AddW, AddB, DecOn, DecW, Inc, Dec, IncW,
  SubImm, SubW, SubB, MulImm, MulW, MulB, DivImm, DivW,
  IfZero, IfNz, IfEqImm, IfEqW, IfEqB, IfNeImm, IfNeW, IfNeB,
  IfLtImm, IfLtW, IfLtB, IfGtImm, IfGtW, IfGtB,
  ShrImm, ShlImm, BlockImm, CpstrImm, Stretch, Xchg,
  JmpNot, JmpOn, Jump, Bak, Stop,
};
// clang-format on

inline constexpr uint8_t kNumValue = 0x10;
inline constexpr uint8_t kNumWord = 0x20;
inline constexpr uint8_t kNumByte = 0x80;
inline constexpr uint8_t kNumLabel = 0x90;
inline constexpr uint8_t kBitByte = 0x40;

struct TPcEntry {
  char Mnemonic[8];  // 7 characters padded with spaces, and a terminator
  uint8_t NumberKind;
  uint8_t BitKind;
  TPcOp Op;
};

inline constexpr int kPcTableSize = 108;
extern const TPcEntry PcTable[kPcTableSize];

// Index of the first entry (after "start") that fits the line read into rec,
// or -1.
int FindPcEntry(const TLogiikka1& rec);
