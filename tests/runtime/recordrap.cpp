// A report library for the tests: it appends every call it gets to
// OletDir + "calls.txt", one line a call:
//   "0 OletDir=<text> HalFile=<text> RapDir=<text> PrtFile=<text> Kieli=<n> HalKpl=<n>"
//   "2 <the number>"
//   "1 <address>", "-1 <address>"
#include <cstdio>
#include <string>

#include "reports/raportit.h"

namespace {
std::string CallsFile;
}

extern "C" __attribute__((visibility("default"))) void Raportit(int32_t code, void* address) {
  std::string line = std::to_string(code);
  if (code == KOV_RAP_START) {
    const KovRapValue* values = *static_cast<const KovRapValue* const*>(address);
    for (int i = 0; i < KOV_RAP_VALUE_COUNT; ++i) {
      line += std::string(" ") + values[i].Name + "=";
      line +=
          values[i].Kind == KOV_RAP_TEXT ? std::string(values[i].Text) : std::to_string(values[i].Integer);
      if (std::string(values[i].Name) == "OletDir") CallsFile = std::string(values[i].Text) + "calls.txt";
    }
  } else if (code == KOV_RAP_STATUS_WORD) {
    line += " " + std::to_string(*static_cast<const int32_t*>(address));
  } else {
    char text[32];
    std::snprintf(text, sizeof text, " %p", address);
    line += text;
  }
  if (std::FILE* f = std::fopen(CallsFile.c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
