// The sub-station program compiler: a sub-station program text becomes a
// byte code file ("SUBCODE" + the source's extension, beside the source) that
// is downloaded to the bus sub-stations.
//
// Each line gives one opcode byte and, for opcodes below 192, one operand
// byte:
//   bit forms     "inp 3.2"  opcode (bit AND 7) * 16 + code, operand 3
//   number forms  "inpm 300" opcode base + code (base 0; "#" 240; "@" 16),
//                 inpm/outm add the high bits of the word number; operand
//                 the low byte of the number
//   plain forms   "mul"      opcode = code, no operand; "stop" is 255
// The 42-entry table is fixed. No user interface: the box the compile would
// show comes back in the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plctools/plcasm.h"

struct TKoodi {
  uint8_t Code;
  char Name[8];        // display name, 7 characters padded with spaces
  const char* Lookup;  // the name as read from a line ("" never matches)
};
inline constexpr int kSubTableSize = 42;
extern const TKoodi SubTable[kSubTableSize];

inline constexpr uint8_t kSubStop = 255;
inline constexpr int kSubCodeLimit = 2048;  // bytes a sub-station program may take

// One compiled sub-station line.
struct TSubLine {
  uint8_t Opcode = 0;
  bool HasOperand = false;
  uint8_t Operand = 0;  // number AND 0xFF
  uint8_t Bit = 0;      // bit forms: (opcode >> 4) AND 7
  bool HasNumber = false;
  uint16_t Number = 0;   // the number as read (the editor shows its low 11 bits)
  int Entry = -1;        // index into SubTable
  std::string Mnemonic;  // the entry's display name
};

// Compiles one line; false (opcode 255) when it is not an instruction.
bool CompileSubLine(std::string_view text, TSubLine& rec);

struct TSubCompileResult {
  TAsmBox Box = TAsmBox::None;  // Information after a compile, Error when the output cannot be made
  std::string Message;          // UTF-8
  std::string OutputFile;
  int BytesWritten = 0;       // not counting an appended stop
  int ErrorLine = -1;         // 0-based line to select in the editor, -1 none
  bool StopAppended = false;  // "stop" was added to the end of the source
  bool Ok = false;            // compiled up to a stop
};

// Compiles the saved source file to SUBCODE + its extension. When the text
// has no stop, 255 is written, the line "stop" is appended to the source file
// and StopAppended is set, so that the editor shows it too; a text that
// already fills the 2048 bytes has no room for it and is too long. A source
// that cannot be read makes nothing: an Error box with its name +
// " ei löydy".
TSubCompileResult CompileSubProgram(const std::string& sourceFile);
