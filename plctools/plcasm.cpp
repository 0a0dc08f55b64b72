/*
 * Assembles PLC program text into a loadable image and saves it to disk. Each line is matched to
 * the first table entry that fits, whose code template is copied and then patched with the line's
 * number and bit. AssemblePlcProgram appends those bytes up to "stop", then fills in the header
 * and vector table, which need the offset of that "stop". The table must be loaded before a line
 * is assembled and must outlive the TLogiikka2 that refers to it.
 */
#include "plctools/plcasm.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "foundation/inifile.h"
#include "foundation/settings.h"

namespace {

constexpr size_t kEntryHead = 1 + kMnemonicLength + 4;

uint16_t WordAt(const uint8_t* code, int o) {
  return static_cast<uint16_t>(code[o] | (code[o + 1] << 8));
}
void PutWord(uint8_t* code, int o, uint16_t v) {
  code[o] = static_cast<uint8_t>(v);
  code[o + 1] = static_cast<uint8_t>(v >> 8);
}
void PutImageWord(std::vector<uint8_t>& image, int o, uint16_t v) {
  PutWord(image.data(), o, v);
}

bool MnemonicIs(const TLogiikka1& rec, const char* name) {
  size_t n = std::strlen(name);
  if (std::memcmp(rec.Mnemonic, name, n) != 0) return false;
  for (size_t i = n; i < kMnemonicLength; ++i)
    if (rec.Mnemonic[i] != ' ' && rec.Mnemonic[i] != 0) return false;
  return true;
}

}  // namespace

void TPlcTable::Parse(const std::vector<uint8_t>& bytes) {
  Entries.clear();
  size_t pos = 0;
  while (pos + kEntryHead <= bytes.size()) {
    size_t n = bytes[pos];
    if (pos + kEntryHead + n > bytes.size()) break;
    TPlcEntry e;
    std::memcpy(e.Mnemonic, &bytes[pos + 1], kMnemonicLength);
    std::memcpy(e.Patch, &bytes[pos + 1 + kMnemonicLength], 4);
    e.Code.assign(bytes.begin() + static_cast<long>(pos + kEntryHead),
                  bytes.begin() + static_cast<long>(pos + kEntryHead + n));
    // The operands an entry takes follow from its patch codes alone. Codes 224-255 add just D and
    // so ask for no operand; 64-95 read the bit as well but do not set TakesBit by themselves.
    for (uint8_t p : e.Patch) {
      if (p == 0) break;
      if (p >= 64 && p <= 223) e.TakesNumber = true;
      if (p >= 1 && p <= 63) e.TakesBit = true;
    }
    pos += kEntryHead + n;
    // pos has already moved on, so dropping an overlong entry does not lose the start of the next
    // one.
    if (n <= static_cast<size_t>(kMaxLineCode)) Entries.push_back(std::move(e));
  }
}

bool TPlcTable::Load(const std::string& fileName) {
  Entries.clear();
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(fileName, bytes)) return false;
  Parse(bytes);
  return true;
}

std::string PlcTableMissingText(const std::string& fileName) {
  return fileName + " ei löydy";
}

TLogiikka2::TLogiikka2(const TPlcTable& table) : TLogiikka2(table, LogWordOffset) {}
TLogiikka2::TLogiikka2(const TPlcTable& table, int32_t logWordOffset)
    : Table_(table), Offset_(logWordOffset) {}

bool TLogiikka2::Assemble(std::string_view text) {
  ReadLine(text);
  for (size_t i = 0; i < Table_.Entries.size(); ++i) {
    const TPlcEntry& e = Table_.Entries[i];
    if (!EntryFits(e.Mnemonic, e.TakesNumber, e.TakesBit, *this)) continue;
    std::memcpy(Mnemonic, e.Mnemonic, kMnemonicLength);
    CodeLength = static_cast<uint8_t>(e.Code.size());
    if (!e.Code.empty()) std::memcpy(Code, e.Code.data(), e.Code.size());
    Entry = static_cast<int16_t>(i);
    // Sums are cut to 16 bits and wrap, so a negative offset works too: -2 becomes 0xFFFE, and
    // adding it subtracts 2.
    const uint16_t d = static_cast<uint16_t>(Offset_);
    const uint16_t number = static_cast<uint16_t>(Number);
    const uint16_t number2 = static_cast<uint16_t>(number * 2);
    const int bit = Bit;
    for (uint8_t p : e.Patch) {
      if (p == 0) break;
      const int o = p & 0x1F;  // o + 1 <= 32: always inside Code
      // The top three bits pick the patch, the low five the place: code 69 is case 2 at offset 5.
      // Patches run in list order on a fresh template copy, so two may build up the same word.
      switch (p >> 5) {
        case 0:
          // Bits 3 and 11 both give 0x18: only the position within a byte goes in here, and the
          // choice of byte is left to case 1 or 2.
          Code[o] = static_cast<uint8_t>(Code[o] | ((bit * 8) & 0x38));
          break;
        case 1:
          if ((bit & 8) == 0) Code[o] = static_cast<uint8_t>(Code[o] + 1);
          break;
        case 2:
          PutWord(Code, o, static_cast<uint16_t>(WordAt(Code, o) + d + number2 + ((bit & 8) ? 1 : 0)));
          break;
        case 3: {
          uint16_t w = WordAt(Code, o);
          // The two excepted values stay free of D but still get the number: 0xFE00 with number 3
          // becomes 0xFE06.
          if (w != 0 && w != 0xFE00) w = static_cast<uint16_t>(w + d);
          PutWord(Code, o, static_cast<uint16_t>(w + number2));
          break;
        }
        case 4:
          PutWord(Code, o, static_cast<uint16_t>(WordAt(Code, o) + number));
          break;
        case 5:
          Code[o] = static_cast<uint8_t>(number & 0xFF);
          break;
        case 6:
          Code[o] = static_cast<uint8_t>(number >> 8);
          break;
        case 7:
          PutWord(Code, o, static_cast<uint16_t>(WordAt(Code, o) + d));
          break;
      }
    }
    return true;
  }
  return false;
}

std::vector<std::string> TextLines(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool AssemblePlcProgram(const std::vector<std::string>& lines, const std::string& baseName,
                        const TPlcTable& table, TPlcAsmResult& result) {
  result = TPlcAsmResult{};
  if (lines.empty()) return false;
  result.TargetPlc = (!baseName.empty() && baseName.back() == '2') ? 2 : 1;
  try {
    result.Image.assign(kPlcImageSize, 0);
  } catch (const std::bad_alloc&) {
    result.Box = TAsmBox::Error;
    result.Message = "Muisti ei riitä";
    return false;
  }
  std::vector<uint8_t>& image = result.Image;
  // Only the code area is filled; the vector table stays zero, which marks a slot as unnamed
  // further down.
  std::memset(image.data(), 0xC9, kPlcCodeLimit);

  int length = 0;
  int stopOffset = -1;
  size_t read = 0;
  TLogiikka2 rec(table);
  for (; read < lines.size(); ++read) {
    if (!rec.Assemble(lines[read])) break;
    if (length + rec.CodeLength > kPlcCodeLimit) {
      result.Box = TAsmBox::Error;
      result.Message = "Liian pitkä ohjelma";
      result.Length = length;
      return false;
    }
    if (rec.CodeLength) std::memcpy(&image[static_cast<size_t>(length)], rec.Code, rec.CodeLength);
    const int start = length;
    length += rec.CodeLength;
    // The slot comes from the second word of the patched code, a byte offset: 10 means slot 5.
    // length already includes the "bak", so the vector points just after it; a slot named twice
    // keeps the later address.
    if (MnemonicIs(rec, "bak")) {
      // Slots past the 256 of the table are not stored.
      const int slot = WordAt(rec.Code, 2) / 2;
      if (slot < kPlcVectorSlots)
        PutImageWord(image, kPlcVectorOffset + 2 * slot, static_cast<uint16_t>(kPlcLoadAddress + length));
    }
    if (MnemonicIs(rec, "stop")) {
      stopOffset = start;
      break;
    }
  }
  result.Length = length;
  if (stopOffset < 0) {
    result.Box = TAsmBox::Warning;
    result.Message = "Tuntematon käsky rivillä " + std::to_string(read);
    return false;
  }

  // Unnamed slots are pointed at "stop" too. Zero is a sure sign of one, as a stored address lies
  // between 0x9000 and 0x9000 + 28156 = 65020.
  const uint16_t header = static_cast<uint16_t>(kPlcLoadAddress + stopOffset);
  PutImageWord(image, kPlcHeaderOffset, header);
  for (int k = 0; k < kPlcVectorSlots; ++k)
    if (WordAt(image.data(), kPlcVectorOffset + 2 * k) == 0)
      PutImageWord(image, kPlcVectorOffset + 2 * k, header);

  // Rounds up: 4096 bytes take one page, 4097 two. The limit of 28156 gives seven, so one digit is
  // enough in the name. Only a seven-page file reaches the header and vectors; result.Image holds
  // them at any length.
  const int pages = (length + kPlcPage - 1) / kPlcPage;
  const size_t fileLength = static_cast<size_t>(pages) * kPlcPage;
  const std::string tempName = baseName + ".$$$";
  FILE* f = std::fopen(tempName.c_str(), "wb");
  if (!f) {
    result.Box = TAsmBox::Error;
    result.Message = "Ei voi kirjoittaa " + tempName;
  } else {
    bool ok = std::fwrite(image.data(), 1, fileLength, f) == fileLength;
    // fclose stands first so that the file is closed after a short write too; its result counts
    // because buffered bytes may fail to be written only then.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) {
      const std::string finalName =
          baseName + (result.TargetPlc == 2 ? ".32" : ".25") + static_cast<char>('0' + pages);
      // On Windows std::rename fails when the target exists, so an earlier image has to go first.
      std::remove(finalName.c_str());
      if (std::rename(tempName.c_str(), finalName.c_str()) == 0) {
        result.Written = true;
        result.ImageFile = finalName;
      } else {
        std::remove(tempName.c_str());
        result.Box = TAsmBox::Error;
        result.Message = "Ei voi kirjoittaa " + finalName;
      }
    } else {
      std::remove(tempName.c_str());
      result.Box = TAsmBox::Error;
      result.Message = "Ei voi kirjoittaa " + tempName;
    }
  }
  result.OfferTransfer = true;
  result.TransferText =
      "Ohjelman pituus " + std::to_string(length) + " (max. " + std::to_string(kPlcCodeLimit) + ")";
  return result.Written;
}
