// The PLC program assembler: a program text for PLC 1 or PLC 2 becomes a
// 28672-byte image laid out for loading at PLC address 0x9000, assembled
// with an instruction table read from a data file (FILES LogKov + ".bin").
//
// Instruction table file, a sequence of entries read to its end:
//
//   +------+-----------+--------------+-----------------+
//   | 1    | 7         | 4            | n               |
//   | n    | mnemonic  | patch codes  | code template   |
//   +------+-----------+--------------+-----------------+
//
// Patch codes (a 0 ends the list early), o = code AND 0x1F into the code,
// words 16 bits low byte first, D = LogWord - 0x4000:
//   1-31    byte o OR= (bit * 8) AND 0x38        (bit operand)
//   32-63   byte o += 1 when bit AND 8 = 0        (bit operand)
//   64-95   word o += D + number * 2 (+1 when bit AND 8)
//   96-127  word o += D unless it is 0 or 0xFE00, then += number * 2
//   128-159 word o += number
//   160-191 byte o := number AND 0xFF
//   192-223 byte o := number >> 8
//   224-255 word o += D
//
// Program image:
//   0 .. 28155       code; unused bytes 0xC9
//   28156-28157      header: 0x9000 + offset of the final "stop"
//   28158-28159      check word (filled in when the program is sent)
//   28160-28671      vector table: 256 words, 0x9000 + offset after the
//                    "bak" that named the slot, else the header word
//
// Library functions without a user interface: the boxes they would show come
// back to the caller in the result. Pure of global state except LogWordOffset
// (the default of D).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plctools/logiikka.h"

inline constexpr int kPlcImageSize = 28672;
inline constexpr int kPlcCodeLimit = 28156;  // bytes of code an image holds
inline constexpr int kPlcHeaderOffset = 28156;
inline constexpr int kPlcCheckOffset = 28158;
inline constexpr int kPlcVectorOffset = 28160;
inline constexpr int kPlcVectorSlots = 256;
inline constexpr uint16_t kPlcLoadAddress = 0x9000;
inline constexpr int kPlcPage = 4096;  // the image file is written in whole pages

struct TPlcEntry {
  char Mnemonic[kMnemonicLength];
  uint8_t Patch[4];
  std::vector<uint8_t> Code;
  bool TakesNumber = false;
  bool TakesBit = false;
};

// The loaded instruction table (empty: no line is recognised).
class TPlcTable {
 public:
  // Reads the whole file; false (and an empty table) when it cannot be read.
  // A truncated last entry ends the table; an entry whose code is longer than
  // a line can carry is left out.
  bool Load(const std::string& fileName);
  // Builds the table from the bytes of a table file.
  void Parse(const std::vector<uint8_t>& bytes);
  void Release() { Entries.clear(); }
  std::vector<TPlcEntry> Entries;
};

// The text shown when the table file cannot be read: the name + " ei löydy".
std::string PlcTableMissingText(const std::string& fileName);

// A line assembled with the PLC instruction table.
class TLogiikka2 : public TLogiikka1 {
 public:
  explicit TLogiikka2(const TPlcTable& table);
  TLogiikka2(const TPlcTable& table, int32_t logWordOffset);
  bool Assemble(std::string_view text) override;

 private:
  const TPlcTable& Table_;
  int32_t Offset_;  // D of the patch codes
};

enum class TAsmBox { None, Error, Warning, Information };

struct TPlcAsmResult {
  TAsmBox Box = TAsmBox::None;  // a box to show with Message (UTF-8)
  std::string Message;
  int TargetPlc = 1;      // default of the transfer question
  int Length = 0;         // bytes of code including the "stop"
  bool Written = false;   // the image file exists under ImageFile
  std::string ImageFile;  // baseName + ".25k" / ".32k"
  // The transfer dialogue is to start with TransferText (also after a failed
  // write); the image is the whole 28672 bytes.
  bool OfferTransfer = false;
  std::string TransferText;
  std::vector<uint8_t> Image;
};

// Assembles lines for the PLC named by baseName (a last character "2" means
// PLC 2), writes baseName + ".$$$" and renames it to its final name. Returns
// whether the image file was written. Main thread (the editor) or a tool.
// The lines of a program text (CR LF or LF ends; a last line without its
// end counts), as the assemblers take them.
std::vector<std::string> TextLines(const std::vector<uint8_t>& bytes);

bool AssemblePlcProgram(const std::vector<std::string>& lines, const std::string& baseName,
                        const TPlcTable& table, TPlcAsmResult& result);
