// Number arguments of the kovtool commands: decimal, or hexadecimal after
// "$" or "0x". Shared by every command that reads numbers from its command
// line, so all of them accept the same spellings.
#pragma once

#include <cerrno>
#include <cstdlib>

// The whole text as a number; false when it is empty, has other characters
// after the number or does not fit a long.
inline bool ParseCommandNumber(const char* text, long& value) {
  if (!text || !*text) return false;
  int base = 10;
  if (text[0] == '$') {
    base = 16;
    ++text;
  } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, base);
  return errno == 0 && end && *end == '\0';
}
