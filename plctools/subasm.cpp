/*
 * Compiles a text program into instructions of one or two bytes and stores them as SUBCODE beside
 * the source. Each line becomes a name in small letters plus an optional number; how the operand
 * is written picks one of three sections of SubTable, because the same name can have a different
 * code in each. Bytes gather in memory until "stop", a bad line, the size limit or the end of the
 * text, and are then written in one go. A text that lacks "stop" gets one, in the code and in the
 * source, if it still fits.
 */
#include "plctools/subasm.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "foundation/inifile.h"

// clang-format off
const TKoodi SubTable[kSubTableSize] = {
    {1, "inp not", "inpnot"}, {0, "inp    ", "inp"},   {3, "out not", "outnot"}, {2, "out    ", "out"},
    {4, "set    ", "set"},    {5, "res    ", "res"},   {7, "and not", "andnot"}, {6, "and    ", "and"},
    {9, "or  not", "ornot"},  {8, "or     ", "or"},    {11, "xor not", "xornot"}, {10, "xor    ", "xor"},
    {128, "inpm   ", "inpm"}, {136, "outm   ", "outm"}, {160, "inp    ", "inp"},  {161, "and    ", "and"},
    {162, "or     ", "or"},   {163, "xor    ", "xor"},  {164, "add    ", "add"},  {165, "sub    ", "sub"},
    {150, "if nz  ", "ifnz"}, {167, "if ne  ", "ifne"}, {168, "if lt  ", "iflt"}, {169, "if gt  ", "ifgt"},
    {170, "-      ", ""},     {155, "out    ", "out"},  {156, "set    ", "set"},  {157, "res    ", "res"},
    {158, "dec    ", "dec"},  {175, "-      ", ""},     {243, "-      ", "-"},    {245, "inpm @ ", "inpm@"},
    {246, "inp    ", "inp"},  {247, "not    ", "not"},  {248, "mul    ", "mul"},  {249, "div    ", "div"},
    {250, "inv    ", "inv"},  {251, "clear  ", "clear"}, {252, "res ovl", "resovl"}, {253, "set ovl", "setovl"},
    {254, "if  ovl", "ifovl"}, {255, "stop   ", "stop"},
};
// clang-format on

namespace {

// Start indexes of the bit, number and plain forms in SubTable; rows that are moved or added must
// keep to these bounds. "inp" stands in all three, with codes 1, 160 and 246.
constexpr int kBitForms = 0, kNumberForms = 12, kPlainForms = 30, kTableEnd = kSubTableSize;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int FindSub(const std::string& name, int from, int to) {
  for (int i = from; i < to; ++i)
    if (SubTable[i].Lookup[0] && name == SubTable[i].Lookup) return i;
  return -1;
}

}  // namespace

bool CompileSubLine(std::string_view s, TSubLine& rec) {
  rec = TSubLine{};
  size_t pos = 0;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  std::string name;
  int base = 0;
  char ender = 0;
  // Blanks and other characters are dropped, so "OR  NOT" is looked up as "ornot". The name ends
  // at the first digit, '#' or '@', or at ';'.
  while (pos < s.size() && s[pos] != ';') {
    char c = s[pos];
    if (c >= 'A' && c <= 'Z') {
      name += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || c == '-') {
      name += c;
    } else if (c == '#' || c == '@') {
      base = c == '#' ? 240 : 16;
      ender = c;
      ++pos;
      break;
    } else if (IsDigit(c)) {
      ender = '0';
      break;
    }
    ++pos;
  }
  if (name.empty()) {
    rec.Opcode = kSubStop;
    return false;
  }

  int entry = -1;
  uint8_t opcode = 0;
  bool operandForm = false;
  if (ender) {
    while (pos < s.size() && s[pos] != ';' && !IsDigit(s[pos])) ++pos;
    if (pos < s.size() && IsDigit(s[pos])) {
      rec.HasNumber = true;
      rec.Number = ReadPlcNumber(s, pos);
    }
    // With no number after it, '@' belongs to the name: "inpm @" is the plain form "inpm@".
    if (ender == '@' && !rec.HasNumber) {
      name += '@';
    } else if (rec.HasNumber && pos + 1 < s.size() && s[pos] == '.' && IsDigit(s[pos + 1])) {
      entry = FindSub(name, kBitForms, kNumberForms);
      // The bit goes into the upper half of the opcode: "set 5.3" gives 4 + 3 * 16 = 52. Bit
      // opcodes therefore stay below 128.
      if (entry >= 0) opcode = static_cast<uint8_t>(((s[pos + 1] - '0') & 7) * 16 + SubTable[entry].Code);
      operandForm = true;
    } else {
      entry = FindSub(name, kNumberForms, kPlainForms);
      if (entry >= 0) {
        // "inp" becomes 160 with a bare number, 144 with '#' (400 - 256) and 176 with '@'.
        opcode = static_cast<uint8_t>((base + SubTable[entry].Code) % 256);
        // The operand byte holds eight bits, so higher bits of these two numbers move into the
        // opcode: "inpm 300" (0x12C) becomes 129 with operand 44.
        if (opcode == 128)
          opcode = static_cast<uint8_t>(opcode + ((rec.Number >> 8) & 7));
        else if (opcode == 136)
          opcode = static_cast<uint8_t>(opcode + ((rec.Number >> 8) & 3));
      }
      operandForm = true;
    }
  }
  // A line with an operand does not fall back to the plain forms: "stop 5" is refused.
  if (!operandForm) {
    entry = FindSub(name, kPlainForms, kTableEnd);
    if (entry >= 0) opcode = SubTable[entry].Code;
  }
  if (entry < 0) {
    rec.Opcode = kSubStop;
    return false;
  }
  rec.Entry = entry;
  rec.Opcode = opcode;
  rec.Mnemonic = SubTable[entry].Name;
  // Plain forms start at 243 and the others stay below 192, so the opcode alone tells whether a
  // second byte follows.
  if (opcode < 192) {
    rec.HasOperand = true;
    rec.Operand = static_cast<uint8_t>(rec.Number & 0xFF);
    if (opcode < 128) rec.Bit = static_cast<uint8_t>((opcode >> 4) & 7);
  }
  return true;
}

namespace {

// The output name: the source's folder, "SUBCODE", the source's extension.
std::string SubCodeName(const std::string& source) {
  // The folder is cut off first, so a dot in a folder name is not taken for the extension.
  const std::string dir = DirectoryOf(NativeSeparators(source));
  const std::string name = NativeSeparators(source).substr(dir.size());
  const size_t dot = name.rfind('.');
  return dir + "SUBCODE" + (dot == std::string::npos ? std::string() : name.substr(dot));
}

// Appends the line "stop", keeping the file's line ends (CR LF when it has
// none yet).
bool AppendStopLine(const std::string& file, const std::string& text) {
  const bool lf = text.find('\n') != std::string::npos && text.find("\r\n") == std::string::npos;
  const std::string eol = lf ? "\n" : "\r\n";
  std::string add;
  // Without this line end, "stop" would join the last line.
  if (!text.empty() && text.back() != '\n') add += eol;
  add += "stop" + eol;
  std::ofstream f(file, std::ios::binary | std::ios::app);
  f << add;
  return static_cast<bool>(f);
}

}  // namespace

TSubCompileResult CompileSubProgram(const std::string& sourceFile) {
  TSubCompileResult result;
  const std::string source = LocateFile(sourceFile);
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(source, bytes)) {
    // No text, no code: nothing is made or added to.
    result.Box = TAsmBox::Error;
    result.Message = source + " ei löydy";
    return result;
  }
  const std::string text(bytes.begin(), bytes.end());
  const std::vector<std::string> lines = TextLines(bytes);

  result.OutputFile = SubCodeName(source);
  // Opening empties an earlier output even if the text then fails to compile; in that case the
  // bytes before the bad line are stored.
  FILE* f = std::fopen(result.OutputFile.c_str(), "wb");
  if (!f) {
    result.Box = TAsmBox::Error;
    result.Message = "Ei voi kirjoittaa " + result.OutputFile;
    return result;
  }
  std::string start;
  std::vector<uint8_t> out;
  bool stopped = false, failed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    TSubLine rec;
    if (!CompileSubLine(lines[i], rec)) {
      start = "Virheellinen käsky, ";
      result.ErrorLine = static_cast<int>(i);
      failed = true;
      break;
    }
    const size_t size = rec.HasOperand ? 2 : 1;
    if (out.size() + size > static_cast<size_t>(kSubCodeLimit)) {
      start = "Liian pitkä ohjelma, ";
      result.ErrorLine = static_cast<int>(i);
      failed = true;
      break;
    }
    out.push_back(rec.Opcode);
    if (rec.HasOperand) out.push_back(rec.Operand);
    if (rec.Opcode == kSubStop) {
      stopped = true;
      break;
    }
  }
  result.BytesWritten = static_cast<int>(out.size());
  if (!stopped && !failed && out.size() >= static_cast<size_t>(kSubCodeLimit)) {
    // The stop that the text lacks would not fit: the code is too long.
    start = "Liian pitkä ohjelma, ";
    result.ErrorLine = static_cast<int>(lines.size()) - 1;
    failed = true;
  }
  // A text with no lines comes here too and yields a lone stop byte. If the source cannot be
  // extended, only StopAppended shows it; the compile does not fail for that.
  if (!stopped && !failed) {
    out.push_back(kSubStop);
    start = "Puuttuva stop-käsky lisätty, ";
    result.StopAppended = AppendStopLine(source, text);
  }
  bool ok = out.empty() || std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    result.Box = TAsmBox::Error;
    result.Message = "Ei voi kirjoittaa " + result.OutputFile;
    return result;
  }
  // A failed compile reports its saved part in the same Information box as a good one, so callers
  // must tell them apart by Ok.
  result.Ok = !failed;
  result.Box = TAsmBox::Information;
  result.Message = start + "Tallennettu " + std::to_string(result.BytesWritten) + " tavua.";
  return result;
}
