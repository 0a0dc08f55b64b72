// kovtool words [--settings FILE.INI] get|set|watch|send ...
//
// Attaches to the word memory of a running display: the section named by the
// settings' MISC ShmName, of the size its MISC MaxWord gives (the defaults
// "KovViewWords1" and 18431 without --settings). A section is never created
// here: no display, no words. watch ends with status 1 when the display's
// section goes away.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "tools/commands.h"

namespace {

// A change that comes and goes between two polls is not shown.
constexpr int kWatchPollMs = 50;
constexpr int kSectionCheckPolls = 10;  // the section's presence is checked every 0.5 s

// The signal handler does nothing but set this flag, and Watch tests it once per poll. The type is
// one that a handler may write while the loop reads it.
volatile std::sig_atomic_t StopWatch = 0;
void OnStopSignal(int) { StopWatch = 1; }

void Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: kovtool words [--settings FILE.INI] get N [COUNT]\n"
               "       kovtool words [--settings FILE.INI] set N V [V ...]\n"
               "       kovtool words [--settings FILE.INI] watch N [COUNT]\n"
               "       kovtool words [--settings FILE.INI] send N V [V ...]\n"
               "N and COUNT are decimal; V is decimal, or hexadecimal after \"$\" or \"0x\"\n");
}

// A non-negative number of at most 10 digits in the given base.
bool ParseUnsigned(const char* text, int base, long long& value) {
  // Ten digits are at most 16^10 - 1 = 1099511627775 in base 16, so v cannot overflow. The empty
  // text is refused too, which makes a bare "$" or "0x" an error.
  if (!*text || std::strlen(text) > 10) return false;
  long long v = 0;
  for (const char* p = text; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else return false;
    v = v * base + d;
  }
  // Stored only when the whole text was valid; a failed parse leaves the caller's value alone.
  value = v;
  return true;
}

bool ParseDecimal(const char* text, long long& value) { return ParseUnsigned(text, 10, value); }

// "$1F", "0x1F" and "31" all give 31. Without a prefix the base is 10, so "1F" is refused, and a
// sign is refused in every form.
bool ParseWordValue(const char* text, long long& value) {
  if (text[0] == '$') return ParseUnsigned(text + 1, 16, value);
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseUnsigned(text + 2, 16, value);
  return ParseUnsigned(text, 10, value);
}

// First word and count of "N [COUNT]", checked against MaxWord.
bool ParseRange(int argc, char** argv, const char* what, int32_t& first, int32_t& count) {
  long long n = 0, c = 1;
  // argv[0] is the subcommand's own name, so argc is 2 for N alone and 3 with COUNT. Without
  // COUNT, c keeps its 1.
  if (argc < 2 || argc > 3 || !ParseDecimal(argv[1], n) || (argc == 3 && (!ParseDecimal(argv[2], c) || c < 1))) {
    std::fprintf(stderr, "kovtool words %s: give a word number and an optional count\n", what);
    return false;
  }
  // The last word counts, not the end: N 10 with COUNT 3 reaches word 12. Testing in long long,
  // before the casts below, keeps a ten-digit number from wrapping into the range.
  if (n + c - 1 > MaxWord) {
    std::fprintf(stderr, "kovtool words %s: word %lld is past the last word %d (MaxWord)\n", what, n + c - 1,
                 static_cast<int>(MaxWord));
    return false;
  }
  first = static_cast<int32_t>(n);
  count = static_cast<int32_t>(c);
  return true;
}

// Does no range check of its own; Get and Watch pass only what ParseRange accepted. The words are
// read one by one while the display may be writing, so a line is not a snapshot of a single
// moment.
std::string WordsLine(int32_t first, int32_t count) {
  std::string line;
  for (int32_t i = 0; i < count; ++i) {
    if (i) line += ' ';
    line += std::to_string(GetWord(first + i));
  }
  return line;
}

int Get(int argc, char** argv) {
  int32_t first, count;
  if (!ParseRange(argc, argv, "get", first, count)) return 1;
  std::printf("%s\n", WordsLine(first, count).c_str());
  return 0;
}

int Set(int argc, char** argv) {
  long long n = 0;
  if (argc < 3 || !ParseDecimal(argv[1], n)) {
    std::fprintf(stderr, "kovtool words set: give a word number and at least one value\n");
    return 1;
  }
  // All values are parsed and the range is checked before the first SetWord, so a bad argument
  // leaves the word memory unchanged.
  std::vector<uint16_t> values;
  for (int i = 2; i < argc; ++i) {
    long long v = 0;
    // Only the upper limit needs a test, because ParseWordValue never yields a negative number. It
    // must come before the cast, which would turn 65536 into 0.
    if (!ParseWordValue(argv[i], v) || v > 65535) {
      std::fprintf(stderr, "kovtool words set: '%s' is not a word value (0..65535)\n", argv[i]);
      return 1;
    }
    values.push_back(static_cast<uint16_t>(v));
  }
  long long last = n + static_cast<long long>(values.size()) - 1;
  if (last > MaxWord) {
    std::fprintf(stderr, "kovtool words set: word %lld is past the last word %d (MaxWord)\n", last,
                 static_cast<int>(MaxWord));
    return 1;
  }
  for (size_t i = 0; i < values.size(); ++i) SetWord(static_cast<int32_t>(n + static_cast<long long>(i)), values[i]);
  return 0;
}

int Watch(int argc, char** argv) {
  int32_t first, count;
  if (!ParseRange(argc, argv, "watch", first, count)) return 1;
  // Remembers which section the name stands for now. A mapping stays readable after its name is
  // removed, so the words alone would not show that the display has ended.
  const uint64_t section = SectionInode(ShmName);
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  std::string shown = WordsLine(first, count);
  std::printf("%s\n", shown.c_str());
  // Output to a pipe or file is normally buffered in blocks; without the flush a reader would get
  // the lines late.
  std::fflush(stdout);
  int polls = 0;
  while (!StopWatch) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWatchPollMs));
    if (++polls == kSectionCheckPolls) {
      polls = 0;
      // A different inode also counts as gone: a display restarted under the same name has a new
      // section, while this process still maps the old one.
      if (SectionInode(ShmName) != section) {
        std::fprintf(stderr, "kovtool words watch: the word memory '%s' is gone (the display ended)\n",
                     ShmName.c_str());
        return 1;
      }
    }
    std::string now = WordsLine(first, count);
    // Compares the printed text, so a line appears only when at least one watched word differs
    // from the last line shown.
    if (now == shown) continue;
    shown = now;
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

// Gives the absolute path without its .INI, in the form LoadSettings is called with here and in
// UpdCommand: "/p/Plant.ini" becomes "/p/Plant". Any other ending stays on.
std::string SettingsStem(const std::string& file) {
  std::string abs = AbsolutePath(file);
  if (abs.size() > 4) {
    std::string ext = abs.substr(abs.size() - 4);
    // Only the copied ending is upper-cased for the comparison; the path keeps its own case.
    for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (ext == ".INI") abs.resize(abs.size() - 4);
  }
  return abs;
}

int WordsCommand(int argc, char** argv) {
  int i = 1;
  std::string settings;
  if (AsksForHelp(argc, argv)) {
    Usage(stdout);
    return 0;
  }
  // Recognised only ahead of the subcommand; whatever follows the subcommand is passed to it as an
  // argument.
  if (i < argc && !std::strcmp(argv[i], "--settings")) {
    if (i + 1 >= argc) {
      Usage();
      return 1;
    }
    settings = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    Usage();
    return 1;
  }
  ResetSettings();
  if (!settings.empty()) {
    if (!FileExists(settings)) {
      std::fprintf(stderr, "kovtool words: settings file %s not found\n", settings.c_str());
      return 1;
    }
    TLoadSettingsOptions options;
    options.CreateMemory = false;
    LoadSettings(RunningProgramFile(), SettingsStem(settings), options);
  }
  const char* sub = argv[i];
  // The subcommand is chosen before the memory is opened, so a misspelt name is reported as such
  // even when no display is running.
  int (*run)(int, char**) = nullptr;
  if (!std::strcmp(sub, "get")) run = Get;
  else if (!std::strcmp(sub, "set")) run = Set;
  else if (!std::strcmp(sub, "watch")) run = Watch;
  else if (!std::strcmp(sub, "send")) run = WordsSendCommand;
  if (!run) {
    std::fprintf(stderr, "kovtool words: unknown command '%s'\n", sub);
    Usage();
    return 1;
  }
  // ShmName and MaxWord must be final by now, which is why this follows ResetSettings and
  // LoadSettings. The subcommands then work on the global WordMem.
  WordMem = OpenExistingWordMemory(ShmName, MaxWord);
  // A refusal comes with its own reason and is printed as it is; a null result without one gets
  // the general message below.
  if (!WordMem && !WordMemoryRefusal().empty()) {
    std::fprintf(stderr, "kovtool words: %s\n", WordMemoryRefusal().c_str());
    return 1;
  }
  if (!WordMem) {
    // Words are numbered from 0, so a MaxWord of 18431 means 18432 words.
    std::fprintf(stderr, "kovtool words: no word memory '%s' of %d words (is kovview running with these settings?)\n",
                 ShmName.c_str(), static_cast<int>(MaxWord) + 1);
    return 1;
  }
  // Shifts the arguments so that the subcommand's name becomes argv[0]: for "words --settings
  // P.INI get 5 2", i is 3 and Get sees three arguments.
  int rc = run(argc - i, argv + i);
  CloseWordMemory(WordMem, MaxWord);
  // Cleared so that the global does not keep pointing at the closed memory.
  WordMem = nullptr;
  return rc;
}
