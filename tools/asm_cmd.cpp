// kovtool asm pc|plc|sub: the program tools without the display, for scripts
// and CI.
//
//   asm pc FILE[.PRG] [--settings FILE.INI [--run N [--interval MS]]]
//       compiles the PC program as the display does at start and reports the
//       result code and its text (exit status 0 only for 0); with --run, runs
//       it N times on the plant's word memory: the shared section of a
//       running display, else one created as the display would. --run needs
//       the plant's settings: the default section name may be another
//       plant's live display, whose words go to its PLC.
//   asm plc FILE [--settings FILE.INI] [--table FILE.bin]
//       assembles a PLC program text into its image file (FILE without its
//       extension + ".25k" / ".32k"); the table is --table, else the
//       settings' FILES LogKov, else LogKov3.bin beside FILE.
//   asm sub FILE
//       compiles a sub-station program to SUBCODE + its extension.
// The boxes the display would show go to stderr; output file names to stdout.
#include <algorithm>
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
#include "plctools/pcprogram.h"
#include "plctools/plcasm.h"
#include "plctools/subasm.h"
#include "tools/commands.h"

namespace {

constexpr long kMaxRuns = 100'000'000;
constexpr long kMaxIntervalMs = 60'000;
constexpr long kStopCheckMs = 20;  // a pause between runs looks at StopRuns this often

// SIGINT or SIGTERM ends --run between two runs, so a section this tool
// created is removed and never left behind under the plant's name.
volatile std::sig_atomic_t StopRuns = 0;
void OnStopRuns(int) {
  StopRuns = 1;
}

void PauseBetweenRuns(long ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!StopRuns && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kStopCheckMs)));
}

void Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: kovtool asm pc FILE[.PRG] [--settings FILE.INI [--run N [--interval MS]]]\n"
               "       kovtool asm plc FILE [--settings FILE.INI] [--table FILE.bin]\n"
               "       kovtool asm sub FILE\n");
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// FILE without the given extension (any case), or FILE when it has another.
std::string WithoutExtension(const std::string& file, const std::string& ext) {
  if (file.size() > ext.size() && Upper(file.substr(file.size() - ext.size())) == ext)
    return file.substr(0, file.size() - ext.size());
  return file;
}

// FILE without whatever extension its name has.
std::string StemPath(const std::string& file) {
  const std::string dir = DirectoryOf(file);
  const size_t dot = file.rfind('.');
  return (dot != std::string::npos && dot >= dir.size()) ? file.substr(0, dot) : file;
}

bool ParseCount(const char* text, long max, long& value) {
  if (!*text || std::strlen(text) > 9) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

struct TOptions {
  std::string File;
  std::string Settings;
  std::string Table;
  long Runs = 0;
  long IntervalMs = 0;
};

bool ParseOptions(int argc, char** argv, bool pc, bool plc, TOptions& o) {
  for (int i = 2; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(a, "--settings") && hasValue && (pc || plc)) {
      o.Settings = argv[++i];
    } else if (!std::strcmp(a, "--table") && hasValue && plc) {
      o.Table = argv[++i];
    } else if (!std::strcmp(a, "--run") && hasValue && pc) {
      if (!ParseCount(argv[++i], kMaxRuns, o.Runs)) return false;
    } else if (!std::strcmp(a, "--interval") && hasValue && pc) {
      if (!ParseCount(argv[++i], kMaxIntervalMs, o.IntervalMs)) return false;
    } else if (a[0] == '-' && a[1] == '-') {
      return false;
    } else if (o.File.empty()) {
      o.File = a;
    } else {
      return false;
    }
  }
  return !o.File.empty();
}

// False, with the reason on stderr, when a settings file was named but is
// not there: running on the defaults would use another plant's word memory
// and files.
bool LoadToolSettings(const std::string& settings) {
  if (settings.empty()) return true;
  if (!FileExists(settings)) {
    std::fprintf(stderr, "kovtool asm: settings file %s not found\n", settings.c_str());
    return false;
  }
  TLoadSettingsOptions options;
  options.CreateMemory = false;
  LoadSettings(RunningProgramFile(), WithoutExtension(AbsolutePath(settings), ".INI"), options);
  return true;
}

const char* BoxName(TAsmBox box) {
  switch (box) {
    case TAsmBox::Error:
      return "virhe";
    case TAsmBox::Warning:
      return "Varoitus";
    case TAsmBox::Information:
      return "tieto";
    case TAsmBox::None:
      break;
  }
  return "";
}

std::vector<std::string> ReadLines(const std::string& file, bool& ok) {
  // A regular file only: a FIFO under the program's name must not block.
  std::vector<uint8_t> bytes;
  ok = ReadFileBytes(LocateFile(file), bytes);
  return TextLines(bytes);
}

int Pc(const TOptions& o) {
  if (o.Runs > 0 && o.Settings.empty()) {
    std::fprintf(stderr,
                 "kovtool asm pc: --run needs --settings FILE.INI (the plant whose words it runs on)\n");
    return 1;
  }
  if (!LoadToolSettings(o.Settings)) return 1;
  const std::string base = WithoutExtension(o.File, ".PRG");
  const int code = CompilePcProgram(base);
  if (code != kPcOk) {
    std::printf("%d %s\n", code, PcResultText(code).c_str());
    return 1;
  }
  std::printf("0 ok\n");
  std::fflush(stdout);
  if (o.Runs <= 0) {
    ReleasePcProgram();
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopRuns;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  bool created = false;
  WordMem = OpenExistingWordMemory(ShmName, MaxWord);
  if (!WordMem && WordMemoryRefusal().empty()) {
    CreateWordMemory();
    created = true;
  }
  if (!WordMem) {
    std::fprintf(stderr, "kovtool asm pc: %s\n", WordMemoryRefusal().c_str());
    ReleasePcProgram();
    return 1;
  }
  long runs = 0;
  for (; runs < o.Runs && !StopRuns; ++runs) {
    if (runs && o.IntervalMs) PauseBetweenRuns(o.IntervalMs);
    if (StopRuns) break;
    RunPcProgram();
  }
  ReleasePcProgram();
  std::printf("ran %ld times on '%s' (%s)\n", runs, ShmName.c_str(),
              created ? (WordMemoryShared() ? "created" : "private memory") : "a running display's");
  if (created) {
    FreeWordMemory();
  } else {
    CloseWordMemory(WordMem, MaxWord);
    WordMem = nullptr;
  }
  return 0;
}

int Plc(const TOptions& o) {
  if (!LoadToolSettings(o.Settings)) return 1;
  std::string table = o.Table;
  if (table.empty())
    table = !o.Settings.empty() ? LogKovFile : DirectoryOf(NativeSeparators(o.File)) + "LogKov3.bin";
  TPlcTable t;
  if (!t.Load(LocateFile(table))) std::fprintf(stderr, "%s\n", PlcTableMissingText(table).c_str());
  bool ok = false;
  std::vector<std::string> lines = ReadLines(o.File, ok);
  if (!ok) {
    std::fprintf(stderr, "kovtool asm plc: cannot read %s\n", o.File.c_str());
    return 1;
  }
  TPlcAsmResult r;
  const bool written = AssemblePlcProgram(lines, StemPath(LocateFile(o.File)), t, r);
  if (r.Box != TAsmBox::None) std::fprintf(stderr, "%s: %s\n", BoxName(r.Box), r.Message.c_str());
  if (r.OfferTransfer) std::fprintf(stderr, "%s, PLC %d\n", r.TransferText.c_str(), r.TargetPlc);
  if (written) std::printf("%s\n", r.ImageFile.c_str());
  return written ? 0 : 1;
}

int Sub(const TOptions& o) {
  if (!FileExists(o.File)) {
    std::fprintf(stderr, "kovtool asm sub: cannot read %s\n", o.File.c_str());
    return 1;
  }
  TSubCompileResult r = CompileSubProgram(o.File);
  if (r.Box != TAsmBox::None) std::fprintf(stderr, "%s: %s\n", BoxName(r.Box), r.Message.c_str());
  if (r.ErrorLine >= 0) std::fprintf(stderr, "rivi %d\n", r.ErrorLine + 1);
  if (r.Box != TAsmBox::Error) std::printf("%s\n", r.OutputFile.c_str());
  return r.Ok ? 0 : 1;
}

}  // namespace

int AsmCommand(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) {
    Usage(stdout);
    return 0;
  }
  if (argc < 3) {
    Usage();
    return 1;
  }
  const bool pc = !std::strcmp(argv[1], "pc");
  const bool plc = !std::strcmp(argv[1], "plc");
  const bool sub = !std::strcmp(argv[1], "sub");
  TOptions o;
  if (!(pc || plc || sub) || !ParseOptions(argc, argv, pc, plc, o)) {
    Usage();
    return 1;
  }
  if (pc) return Pc(o);
  if (plc) return Plc(o);
  return Sub(o);
}
