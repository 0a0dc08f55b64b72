// kovtool render --settings FILE.INI --page N --out IMAGE [--zoom PERCENT]
//                [--quality Q] [--clock YYYY-MM-DDTHH:MM:SS] [--region L,T,R,B] [--filter 1-4]
//
// Draws page N of a plant headless, the way the display shows it after
// opening the page (background images, pictures, symbols, the status page's
// layers on top), and writes it as PNG, BMP or JPEG by the extension of
// IMAGE. It runs in the settings file's folder, as the display does, so
// relative directories of the settings resolve there. The symbols show the
// running display's word memory when its section exists (copied, never
// written), else the plant's "REKIS.BIN", else zeros; in that private copy,
// as in the display after the opening, word 2056 is N and the clock words
// hold the moment (or --clock, for pictures that repeat).
#include <unistd.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/export.h"
#include "page/images.h"
#include "page/render.h"
#include "tools/commands.h"

namespace {

constexpr int kDefaultJpegQuality = 90;

struct TRenderArgs {
  std::string Settings;
  std::string Out;
  int32_t Page = -1;
  int32_t Zoom = 0;
  int32_t Quality = kDefaultJpegQuality;
  bool FixedClock = false;
  std::tm Clock{};
  int32_t Filter = 0;
  bool HasRegion = false;
  int32_t Region[4] = {0, 0, 0, 0};
};

int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: kovtool render --settings FILE.INI --page N --out IMAGE.png|.bmp|.jpg "
               "[--zoom PERCENT] [--quality 1-100] [--clock YYYY-MM-DDTHH:MM:SS] "
               "[--region L,T,R,B] [--filter 1-4]\n");
  return out == stderr ? 2 : 0;
}

// A wrong command line: what was wrong, then the usage.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "kovtool render: %s\n", what.c_str());
  return Usage();
}

bool ParseNumber(const char* text, int32_t low, int32_t high, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// "2027-01-05T06:24:33" (a blank in place of the "T" too); the weekday is
// worked out from the date.
bool ParseClock(const char* text, std::tm& out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char sep = 0, tail = 0;
  if (std::sscanf(text, "%4d-%2d-%2d%c%2d:%2d:%2d%c", &y, &mo, &d, &sep, &h, &mi, &sec, &tail) != 7) return false;
  if ((sep != 'T' && sep != ' ') || y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
      mi > 59 || sec > 59 || h < 0 || mi < 0 || sec < 0)
    return false;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = sec;
  t.tm_isdst = -1;
  std::tm check = t;
  if (std::mktime(&check) == -1 || check.tm_mday != d) return false;  // 31 February
  t.tm_wday = check.tm_wday;
  out = t;
  return true;
}

// "L,T,R,B": four numbers, left < right and top < bottom.
bool ParseRegion(const char* text, int32_t (&out)[4]) {
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < -1000000 || v > 1000000) return false;
    out[i] = static_cast<int32_t>(v);
    if (i < 3 && *end != ',') return false;
    p = end + (i < 3 ? 1 : 0);
  }
  return *p == '\0' && out[0] < out[2] && out[1] < out[3];
}

// Empty when the arguments are good, else what was wrong.
std::string ParseArgs(int argc, char** argv, TRenderArgs& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k != "--settings" && k != "--out" && k != "--page" && k != "--zoom" && k != "--quality" && k != "--clock" &&
        k != "--region" && k != "--filter")
      return "unknown argument " + k;
    if (i + 1 >= argc) return k + " needs a value";
    const char* v = argv[++i];
    if (k == "--settings") {
      a.Settings = v;
    } else if (k == "--out") {
      a.Out = v;
    } else if (k == "--page") {
      if (!ParseNumber(v, 0, 65535, a.Page)) return "--page " + std::string(v) + ": not a page number 0-65535";
    } else if (k == "--zoom") {
      if (!ParseNumber(v, 1, 1000, a.Zoom)) return "--zoom " + std::string(v) + ": not a percentage 1-1000";
    } else if (k == "--quality") {
      if (!ParseNumber(v, 1, 100, a.Quality)) return "--quality " + std::string(v) + ": not a quality 1-100";
    } else if (k == "--region") {
      if (!ParseRegion(v, a.Region)) return "--region " + std::string(v) + ": not a rectangle L,T,R,B";
      a.HasRegion = true;
    } else if (k == "--filter") {
      if (!ParseNumber(v, 1, 4, a.Filter)) return "--filter " + std::string(v) + ": not a save filter 1-4";
    } else {
      if (!ParseClock(v, a.Clock)) return "--clock " + std::string(v) + ": not a time YYYY-MM-DDTHH:MM:SS";
      a.FixedClock = true;
    }
  }
  if (a.Settings.empty()) return "--settings FILE.INI is missing";
  if (a.Page < 0) return "--page N is missing";
  if (a.Out.empty()) return "--out IMAGE is missing";
  return "";
}

std::string UpperExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot);
  for (char& c : e)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return e;
}

// Word values for the symbols: a copy of the display's section, or the
// plant's register file. The memory is private to this process.
void FillWords(std::vector<uint16_t>& words) {
  if (uint16_t* shared = OpenExistingWordMemory(ShmName, MaxWord)) {
    for (size_t i = 0; i < words.size(); ++i) words[i] = shared[i];
    CloseWordMemory(shared, MaxWord);
    return;
  }
  if (!WordMemoryRefusal().empty())
    std::fprintf(stderr, "kovtool render: %s; the register file is shown\n", WordMemoryRefusal().c_str());
  if (FileExists(Vakiot.OletDir + "REKIS.BIN")) LoadRegisters();
}

}  // namespace

int RenderCommand(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  TRenderArgs a;
  const std::string wrong = ParseArgs(argc, argv, a);
  if (!wrong.empty()) return UsageError(wrong);
  const std::string ext = UpperExtension(a.Out);
  if (ext != ".PNG" && ext != ".BMP" && ext != ".JPG" && ext != ".JPEG")
    return UsageError("--out " + a.Out + ": the image is written as .png, .bmp or .jpg only");
  if ((a.HasRegion || a.Filter) && ext == ".PNG")
    return UsageError("--region and --filter go with the display's export: write .bmp or .jpg");
  if (!FileExists(a.Settings)) {
    std::fprintf(stderr, "kovtool render: settings file %s not found\n", a.Settings.c_str());
    return 1;
  }
  // Relative directories in the settings (OletDir=.\) mean the plant's
  // folder, the display's current directory; the output stays where asked.
  a.Out = AbsolutePath(a.Out);
  const std::string stem = SettingsStem(LocateFile(a.Settings));
  const std::string plantDir = DirectoryOf(stem);
  if (!plantDir.empty() && ::chdir(plantDir.c_str()) != 0) {
    std::fprintf(stderr, "kovtool render: cannot enter %s\n", plantDir.c_str());
    return 1;
  }

  // Fonts need a GUI application; no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  char qtName[] = "kovtool";
  char* qtArgv[] = {qtName, nullptr};
  QGuiApplication app(qtArgc, qtArgv);

  ResetColourAndFontTables();
  TLoadSettingsOptions options;
  options.CreateMemory = false;
  options.ReadColoursAndFonts = [](bool mainFile, const std::string& iniPath, bool dosFont) {
    if (dosFont) UseDosFonts();
    ReadColoursAndFonts(mainFile, iniPath);
  };
  LoadSettings(RunningProgramFile(), stem, options);

  std::vector<uint16_t> words(static_cast<size_t>(MaxWord) + 1, 0);
  uint16_t* const savedWords = WordMem;
  WordMem = words.data();
  FillWords(words);
  // The display after opening page N.
  SetWord(kWordPage, static_cast<uint16_t>(a.Page));
  if (a.FixedClock)
    UpdateClockWords(a.Clock);
  else
    UpdateClockWords();

  bool written = false;
  TRenderResult r;
  if (ext == ".PNG") {
    TRenderRequest request;
    request.Page = a.Page;
    request.ZoomPercent = a.Zoom;
    r = RenderPage(request);
    written = !r.Image.isNull() && r.Image.save(QString::fromLocal8Bit(a.Out.c_str()), "PNG");
  } else {
    // BMP and JPEG: the display's own image export, the same pixels.
    TExportRequest request;
    request.Page = a.Page;
    // A region is taken at 100 % unless a zoom is given.
    request.Zoom = a.Zoom > 0 ? a.Zoom : (a.HasRegion ? 100 : 0);
    request.HasRegion = a.HasRegion;
    request.Left = a.Region[0];
    request.Top = a.Region[1];
    request.Right = a.Region[2];
    request.Bottom = a.Region[3];
    request.Filter = a.Filter ? a.Filter : (ext == ".BMP" ? kFilterColourBmp : kFilterColourJpeg);
    request.Quality = a.Quality;
    request.FileName = a.Out;
    const TExportResult e = ExportPageImage(request);
    r = e.Render;
    written = e.Ok;
  }
  WordMem = savedWords;

  if (r.Image.isNull()) {
    std::fprintf(stderr, "kovtool render: page %d could not be drawn\n", static_cast<int>(a.Page));
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "kovtool render: cannot write %s\n", a.Out.c_str());
    return 1;
  }
  std::printf("page %d: %dx%d at zoom %d/%d, %d pictures, %d symbols, %d images -> %s\n", static_cast<int>(a.Page),
              r.Image.width(), r.Image.height(), static_cast<int>(r.ZoomX), static_cast<int>(r.ZoomY),
              r.PictureObjects, r.SymbolObjects, r.Images, a.Out.c_str());
  return 0;
}
