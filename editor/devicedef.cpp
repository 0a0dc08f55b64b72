/*
 * Turns an I/O word and bit mask into the key text of a definition, moves that definition between
 * the ini file and TPopVakiot, and finds a tag's section in an information text. Reading and
 * storing share p and last: StoreDeviceDefinition compares with p and writes under p.Key, so
 * ReadDeviceDefinition must have filled p first. The dialog placement is plain arithmetic on its
 * arguments.
 */
#include "editor/devicedef.h"

#include <bit>

#include "foundation/inifile.h"
#include "foundation/textutil.h"

std::string DeviceAddressText(uint16_t word, uint16_t mask) {
  const std::string w = std::to_string(word);
  const int bits = std::popcount(mask);
  if (mask == 0) return w + ".N";
  if (mask == 0xFFFF) return w + ".Y";
  if (bits >= 8) return w + ".#" + std::to_string(mask ^ 0xFFFF);
  // The position of the lowest set bit picks the hexadecimal digit: word 110 with mask 0x0400 has
  // 10 trailing zeros and gives "110.A".
  if (bits == 1) return w + "." + "0123456789ABCDEF"[std::countr_zero(mask)];
  return w + ".#" + std::to_string(mask);
}

TDeviceFields FieldsOf(const TPopVakiot& p) { return {p.DevName, p.Memo, p.Info, p.Tag}; }

void ReadDeviceDefinition(const std::string& iniPath, const std::string& key, TPopVakiot& p, TPopVakiot& last) {
  const std::string value = TIniFile(iniPath).ReadString("ITEMS", key, "");
  p.Key = key;
  // NextField moves pos on, so the four calls must follow the order in which StoreDeviceDefinition
  // joins the fields.
  int32_t pos = 1;
  NextField(value, pos, p.DevName);
  NextField(value, pos, p.Memo);
  NextField(value, pos, p.Info);
  NextField(value, pos, p.Tag);
  p.Found = !value.empty();
  if (p.Found) last = p;
}

bool StoreDeviceDefinition(const std::string& iniPath, const TDeviceFields& edited, TPopVakiot& p, TPopVakiot& last) {
  if (edited == FieldsOf(p)) return true;
  const std::string value = edited.DevName + ", " + edited.Memo + ", " + edited.Info + ", " + edited.Tag;
  if (!IniWriteString(iniPath, "ITEMS", p.Key, value)) return false;
  p.DevName = edited.DevName;
  p.Memo = edited.Memo;
  p.Info = edited.Info;
  p.Tag = edited.Tag;
  p.Found = true;
  last = p;
  return true;
}

size_t TagPosition(const std::string& text, const std::string& tag) {
  if (tag.empty()) return std::string::npos;
  const std::string needle = "#" + tag;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

std::string InfoSection(const std::string& text, const std::string& tag) {
  const size_t at = TagPosition(text, tag);
  if (at == std::string::npos) return text;
  // Starts after the tag's own '#', or the search for the next '#' would stop at once.
  std::string section = text.substr(at + 1);
  const size_t next = section.find('#');
  if (next != std::string::npos) section.resize(next);
  return section;
}

TDialogPlace DeviceDialogPlace(int32_t windowLeft, int32_t windowTop, int32_t clickX, int32_t clickY, int32_t width,
                               int32_t height, int32_t screenWidth, int32_t screenHeight) {
  int64_t left = int64_t{windowLeft} + clickX + 4;
  int64_t top = int64_t{windowTop} + clickY + 40;
  // With left 904, width 300 and a screen 1100 wide, 1204 is past the edge and left becomes 604.
  if (left + width > screenWidth) left -= width;
  if (top + height > int64_t{screenHeight} - 20) top -= height;
  return {static_cast<int32_t>(std::max<int64_t>(left, 0)), static_cast<int32_t>(std::max<int64_t>(top, 0))};
}
