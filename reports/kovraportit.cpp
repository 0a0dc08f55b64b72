// libKovRaportit.so: the plant's report library. It logs what its settings
// name into dated text reports and keeps "LastName" of each name file
// current, so the display's report viewers open the latest report.
//
// Settings: OletDir + "RAPORT.INI" (Windows-1252, keys in any case):
//
//   [Halytykset]            alarm bits, one line per change of a bit
//   Bit1=110.2,Pumppu P1 vika
//   [Mittaukset]            measurement words, one line every Interval s
//   Interval=60
//   Word1=101,Säiliö 1 pinta
//   [Tuotanto]              production words, one line every Interval s
//   Interval=3600
//   Word1=200,Pumpattu m3
//
// Reports: "HAL", "MIT", "TUO" + yyyymmdd + ".TXT" in the report's target
// folder (HalFile, RapDir, PrtFile ending with "/" or "\"), else in OletDir.
// Only the standard library is used: a third party can build another such
// library from raportit.h alone.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/raportit.h"

namespace {

constexpr int kMaxEntries = 64;            // lines per section
constexpr int32_t kDefaultIntervalS = 60;  // measurement and production lines
constexpr int32_t kLastWord = KOV_RAP_MIN_WORDS - 1;

struct TWatch {
  int32_t Word = 0;
  int Bit = -1;  // alarms only
  std::string Text;
  bool Last = false;
};

struct TReport {
  std::string Prefix;    // "HAL", "MIT", "TUO"
  std::string Target;    // the setting; "NUL" = off
  std::string Folder;    // where the reports go, ends with "/"
  std::string NameFile;  // its RAPORT.INI
  std::string LastName;  // the name last written into NameFile
  std::vector<TWatch> Watches;
  int32_t IntervalS = kDefaultIntervalS;
  int64_t LastSlot = -1;
  bool On() const { return Target != "NUL" && !Target.empty() && !Watches.empty(); }
};

struct TState {
  std::string OletDir = "./";
  int32_t Lang = 0;
  int32_t HalKpl = 0;
  int32_t StatusWord = KOV_RAP_LINK_STATUS_WORD;
  const uint16_t* Words = nullptr;
  bool Started = false;
  TReport Alarms, Measurements, Production;
};

TState State;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string Slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool EndsWithSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// The lines of a file; none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The keys of one section, in file order.
std::vector<std::pair<std::string, std::string>> SectionKeys(const std::vector<std::string>& lines,
                                                             const std::string& section) {
  std::vector<std::pair<std::string, std::string>> keys;
  bool inside = false;
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t end = line.find(']');
      inside = end != std::string::npos && Upper(line.substr(1, end - 1)) == Upper(section);
      continue;
    }
    const size_t eq = line.find('=');
    if (inside && eq != std::string::npos)
      keys.emplace_back(Upper(Trim(line.substr(0, eq))), Trim(line.substr(eq + 1)));
  }
  return keys;
}

bool ParseNumber(const std::string& text, int32_t low, int32_t high, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || v < low || v > high) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// "110.2,Text" (alarms) or "101,Text": a word within the smallest word
// memory (the library is not told the size), a bit 0..15.
bool ParseWatch(const std::string& value, bool alarm, TWatch& w) {
  const size_t comma = value.find(',');
  const std::string place = Trim(value.substr(0, comma));
  w.Text = comma == std::string::npos ? place : Trim(value.substr(comma + 1));
  if (alarm) {
    const size_t dot = place.find('.');
    if (dot == std::string::npos) return false;
    int32_t bit = 0;
    if (!ParseNumber(place.substr(0, dot), 0, kLastWord, w.Word) ||
        !ParseNumber(place.substr(dot + 1), 0, 15, bit))
      return false;
    w.Bit = bit;
    return true;
  }
  return ParseNumber(place, 0, kLastWord, w.Word);
}

void ReadSection(const std::vector<std::string>& lines, const char* section, const char* keyPrefix,
                 TReport& r, int32_t maxWatches) {
  r.Watches.clear();
  const std::string prefix = keyPrefix;
  for (const auto& [key, value] : SectionKeys(lines, section)) {
    if (key == "INTERVAL") {
      int32_t s = 0;
      if (ParseNumber(value, 1, 86400, s)) r.IntervalS = s;
    } else if (key.compare(0, prefix.size(), prefix) == 0 &&
               static_cast<int32_t>(r.Watches.size()) < maxWatches) {
      TWatch w;
      if (ParseWatch(value, r.Prefix == "HAL", w)) r.Watches.push_back(w);
    }
  }
}

void SetTarget(TReport& r, const char* prefix, const std::string& target) {
  r.Prefix = prefix;
  r.Target = target;
  r.LastName.clear();
  r.LastSlot = -1;
  if (EndsWithSeparator(target)) {
    r.Folder = Slashes(target);
    r.NameFile = r.Folder + "RAPORT.INI";
  } else {
    r.Folder = State.OletDir;
    r.NameFile = State.OletDir + "RAPORT.INI";
  }
}

// Writes LastName into section "Names" of the name file; every other line
// stays. Written beside it and renamed, so a reader never sees half a file.
void WriteLastName(TReport& r, const std::string& name) {
  if (r.LastName == name) return;
  std::vector<std::string> lines = ReadLines(r.NameFile);
  bool inNames = false, done = false;
  size_t insertAt = lines.size();
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string line = Trim(lines[i]);
    if (!line.empty() && line[0] == '[') {
      if (inNames) {
        insertAt = i;
        break;
      }
      const size_t end = line.find(']');
      inNames = end != std::string::npos && Upper(line.substr(1, end - 1)) == "NAMES";
      if (inNames) insertAt = i + 1;
      continue;
    }
    const size_t eq = line.find('=');
    if (inNames && eq != std::string::npos && Upper(Trim(line.substr(0, eq))) == "LASTNAME") {
      lines[i] = "LastName=" + name;
      done = true;
    }
  }
  if (!done) {
    if (!inNames && insertAt == lines.size()) {
      lines.push_back("[Names]");
      insertAt = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), "LastName=" + name);
  }
  const std::string temp = r.NameFile + ".tmp" + std::to_string(::getpid());
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return;
  bool ok = true;
  for (const std::string& line : lines) ok = std::fprintf(f, "%s\r\n", line.c_str()) >= 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temp.c_str(), r.NameFile.c_str()) == 0)
    r.LastName = name;
  else
    std::remove(temp.c_str());
}

std::string Stamp(const std::tm& t, const char* format) {
  char text[32];
  std::strftime(text, sizeof text, format, &t);
  return text;
}

void AppendLine(TReport& r, const std::tm& now, const std::string& line) {
  const std::string name = r.Prefix + Stamp(now, "%Y%m%d") + ".TXT";
  std::FILE* f = std::fopen((r.Folder + name).c_str(), "ab");
  if (!f) return;
  const bool ok = std::fprintf(f, "%s  %s\r\n", Stamp(now, "%d.%m.%Y %H:%M:%S").c_str(), line.c_str()) >= 0;
  if (std::fclose(f) == 0 && ok) WriteLastName(r, name);
}

bool LinkDown() {
  return State.StatusWord >= 0 && State.StatusWord <= kLastWord && (State.Words[State.StatusWord] & 1) != 0;
}

void StepAlarms(const std::tm& now) {
  TReport& r = State.Alarms;
  if (!r.On()) return;
  for (TWatch& w : r.Watches) {
    const bool on = (State.Words[w.Word] >> w.Bit) & 1;
    if (on == w.Last) continue;
    w.Last = on;
    const char* state = State.Lang == 1 ? (on ? "ON" : "OFF") : (on ? "P\xC4\xC4LLE" : "POIS");
    AppendLine(r, now, w.Text + "  " + state);
  }
}

void StepValues(TReport& r, const std::tm& now, std::time_t seconds) {
  if (!r.On()) return;
  const int64_t slot = static_cast<int64_t>(seconds) / r.IntervalS;
  if (slot == r.LastSlot) return;
  const bool first = r.LastSlot < 0;
  r.LastSlot = slot;
  if (first) return;  // the first line comes at the first full interval
  std::ostringstream line;
  for (size_t i = 0; i < r.Watches.size(); ++i) {
    if (i) line << "  ";
    line << r.Watches[i].Text << " " << State.Words[r.Watches[i].Word];
  }
  if (LinkDown()) line << (State.Lang == 1 ? "  (link down)" : "  (yhteys poikki)");
  AppendLine(r, now, line.str());
}

void Start(const KovRapValue* values) {
  State = TState{};
  for (int i = 0; values && i < KOV_RAP_VALUE_COUNT; ++i) {
    const KovRapValue& v = values[i];
    if (!v.Name) continue;
    const std::string text = v.Kind == KOV_RAP_TEXT && v.Text ? v.Text : "";
    if (!std::strcmp(v.Name, "OletDir")) State.OletDir = Slashes(text);
    if (!std::strcmp(v.Name, "Kieli")) State.Lang = v.Integer;
    if (!std::strcmp(v.Name, "HalKpl")) State.HalKpl = v.Integer;
  }
  if (State.OletDir.empty()) State.OletDir = "./";
  if (!EndsWithSeparator(State.OletDir)) State.OletDir += '/';
  for (int i = 0; values && i < KOV_RAP_VALUE_COUNT; ++i) {
    const KovRapValue& v = values[i];
    if (!v.Name || v.Kind != KOV_RAP_TEXT || !v.Text) continue;
    if (!std::strcmp(v.Name, "HalFile")) SetTarget(State.Alarms, "HAL", v.Text);
    if (!std::strcmp(v.Name, "RapDir")) SetTarget(State.Measurements, "MIT", v.Text);
    if (!std::strcmp(v.Name, "PrtFile")) SetTarget(State.Production, "TUO", v.Text);
  }
  const std::vector<std::string> lines = ReadLines(State.OletDir + "RAPORT.INI");
  // HalKpl above 0 limits the alarms watched.
  ReadSection(lines, "Halytykset", "BIT", State.Alarms, State.HalKpl > 0 ? State.HalKpl : kMaxEntries);
  ReadSection(lines, "Mittaukset", "WORD", State.Measurements, kMaxEntries);
  ReadSection(lines, "Tuotanto", "WORD", State.Production, kMaxEntries);
  State.Started = true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Raportit(int32_t code, void* address) {
  switch (code) {
    case KOV_RAP_START:
      Start(address ? *static_cast<const KovRapValue* const*>(address) : nullptr);
      break;
    case KOV_RAP_STATUS_WORD:
      if (address) State.StatusWord = *static_cast<const int32_t*>(address);
      break;
    case KOV_RAP_MEMORY:
    case KOV_RAP_TICK: {
      if (!address || !State.Started) break;
      State.Words = static_cast<const uint16_t*>(address);
      const std::time_t seconds = std::time(nullptr);
      std::tm now{};
      localtime_r(&seconds, &now);
      StepAlarms(now);
      StepValues(State.Measurements, now, seconds);
      StepValues(State.Production, now, seconds);
      break;
    }
    default:
      break;
  }
}
