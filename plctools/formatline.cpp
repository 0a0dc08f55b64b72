#include "plctools/formatline.h"

#include <cstdio>

#include "plctools/logiikka.h"
#include "plctools/pctable.h"
#include "plctools/subasm.h"

namespace {

std::string Comment(const std::string& line) {
  const size_t semi = line.find(';');
  return semi == std::string::npos ? std::string() : line.substr(semi);
}

// Writes digits so that the last one lands at index last (0-based).
void PutRight(std::string& out, const std::string& digits, size_t last) {
  const size_t need = digits.size();
  if (need > last + 1) return;
  out.replace(last + 1 - need, need, digits);
}

char HexDigit(int v) {
  return "0123456789ABCDEF"[v & 15];
}

// The PC and PLC layout from an assembled record.
std::string LayoutProgramLine(const TLogiikka1& rec, const std::string& comment, bool decimalHighBits,
                              std::string& status, bool clearStatus) {
  std::string out(15, ' ');
  out.replace(0, kMnemonicLength, std::string(rec.Mnemonic, kMnemonicLength));
  for (char& c : out)
    if (c == '\0') c = ' ';
  if (rec.HasNumber) {
    const uint16_t n = static_cast<uint16_t>(rec.Number);
    const size_t zeros = rec.Mnemonic[kMnemonicLength - 1] == '#' ? 7 : 8;
    for (size_t i = zeros; i <= 10; ++i) out[i] = '0';
    PutRight(out, std::to_string(n), 11);
    status = NumberStatusText(n);
  } else if (clearStatus) {
    status.clear();
  }
  if (rec.HasBit) {
    out[12] = '.';
    if (rec.Bit <= 15) {
      out[13] = HexDigit(rec.Bit);
    } else if (decimalHighBits) {
      out.replace(13, 2, std::to_string(rec.Bit));
    } else {
      out[13] = '?';
    }
  }
  if (!comment.empty()) out += " " + comment;
  return out;
}

}  // namespace

std::string NumberStatusText(uint16_t number) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", number);
  std::string bin(16, '0');
  for (int i = 0; i < 16; ++i)
    if (number & (1u << (15 - i))) bin[static_cast<size_t>(i)] = '1';
  return "       " + std::to_string(number) + " = " + hex + "H = " + bin + "B";
}

bool FormatPcLine(std::string& line, std::string& status) {
  TLogiikka1 rec;
  if (!rec.Assemble(line)) return false;
  line = LayoutProgramLine(rec, Comment(line), true, status, true);
  return true;
}

bool FormatPlcLine(std::string& line, const TPlcTable& table, std::string& status) {
  TLogiikka2 rec(table);
  if (!rec.Assemble(line)) return false;
  line = LayoutProgramLine(rec, Comment(line), false, status, false);
  return true;
}

bool FormatSubLine(std::string& line, std::string& status) {
  TSubLine rec;
  if (!CompileSubLine(line, rec)) return false;
  std::string out(13, ' ');
  std::string name = rec.Mnemonic;
  name.resize(kMnemonicLength, ' ');
  out.replace(0, kMnemonicLength, name);
  const uint8_t op = rec.Opcode;
  if ((op >= 0x90 && op <= 0x95) || (op >= 0x97 && op <= 0x99)) out[7] = '#';
  if (op >= 0xB0 && op <= 0xBF) out[7] = '@';
  const bool bitForm = rec.HasOperand && op < 0x80;
  if (rec.HasOperand && !bitForm) {
    char digits[8];
    if (op >= 0x80 && op <= 0x8F) {
      std::snprintf(digits, sizeof digits, "%04u", rec.Number & 0x7FFu);
      out.replace(7, 4, digits);
    } else {
      std::snprintf(digits, sizeof digits, "%03u", rec.Number & 0xFFu);
      out.replace(8, 3, digits);
    }
  } else if (bitForm) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", rec.Number & 0xFFu);
    out.replace(8, 3, digits);
    out[11] = '.';
    out[12] = HexDigit(rec.Bit);
  }
  if (rec.HasNumber) status = NumberStatusText(rec.Number);
  const std::string comment = Comment(line);
  if (!comment.empty()) out += " " + comment;
  line = out;
  return true;
}

namespace {

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80)
      out += '?';
    else
      out += c;
  }
  return out;
}

std::string Trimmed(const char* s, size_t n) {
  std::string t(s, n);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
  return t;
}

std::string Row(const std::string& a, const std::string& b, const std::string& c) {
  return "<tr><td><code>" + Escape(a) + "</code></td><td><code>" + Escape(b) + "</code></td><td>" +
         Escape(c) + "</td></tr>\n";
}

}  // namespace

std::string InstructionTableHtml(TProgramLanguage language, const TPlcTable* table) {
  const char* title = language == TProgramLanguage::Pc    ? "PC-ohjelman käskyt"
                      : language == TProgramLanguage::Plc ? "Logiikkaohjelman käskyt"
                                                          : "Alakeskusohjelman käskyt";
  std::string html = std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + title +
                     "</title></head><body>\n<h1>" + title + "</h1>\n<table border=\"1\">\n" +
                     Row("käsky", "operandi", "koodi");
  if (language == TProgramLanguage::Pc) {
    for (int i = 1; i < kPcTableSize; ++i) {
      const TPcEntry& e = PcTable[i];
      std::string operand;
      if (e.NumberKind == kNumValue)
        operand = "#n";
      else if (e.NumberKind == kNumWord)
        operand = "n";
      else if (e.NumberKind == kNumByte)
        operand = "n (0..255)";
      else if (e.NumberKind == kNumLabel)
        operand = "nimiö";
      if (e.BitKind) operand += ".b";
      html += Row(Trimmed(e.Mnemonic, 7), operand, std::to_string(i));
    }
  } else if (language == TProgramLanguage::Plc && table) {
    for (const TPlcEntry& e : table->Entries) {
      std::string operand = e.TakesNumber ? "n" : "";
      if (e.TakesBit) operand += ".b";
      html += Row(Trimmed(e.Mnemonic, 7), operand, std::to_string(e.Code.size()) + " tavua");
    }
  } else if (language == TProgramLanguage::Sub) {
    for (int i = 0; i < kSubTableSize; ++i) {
      const TKoodi& k = SubTable[i];
      if (!k.Lookup[0]) continue;
      std::string operand = i < 12 ? "n.b" : (k.Code < 192 ? "n" : "");
      html += Row(Trimmed(k.Name, 7), operand, std::to_string(k.Code));
    }
  }
  html += "</table>\n</body></html>\n";
  return html;
}
