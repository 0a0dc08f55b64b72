// kovtool render --settings FILE.INI --page N --out IMAGE [--zoom PERCENT]
//                [--quality Q] [--region L,T,R,B] [--filter 1-4]
//
// Draws page N of a plant headless, the way the display shows it after
// opening the page (background images, pictures, symbols, the status page's
// layers on top), and writes it as PNG, BMP or JPEG by the extension of
// IMAGE. BMP and JPEG go through the display's image export (page/export.h):
// --region takes a rectangle in page coordinates, --filter the index of the
// display's save filter (1 colour BMP, 2 two-colour BMP, 3 colour JPEG,
// 4 grey JPEG; by default 1 or 3 from the extension). It runs in the settings file's folder, as the display does, so
// relative directories of the settings resolve there. The symbols show the running display's word memory when its
// section exists (copied, never written), else the plant's "REKIS.BIN",
// else zeros.
#include <unistd.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  int32_t Filter = 0;
  bool HasRegion = false;
  int32_t Region[4] = {0, 0, 0, 0};
};

int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: kovtool render --settings FILE.INI --page N --out IMAGE.png|.bmp|.jpg "
               "[--zoom PERCENT] [--quality 1-100] [--region L,T,R,B] [--filter 1-4]\n");
  return out == stderr ? 2 : 0;
}

bool ParseNumber(const char* text, int32_t low, int32_t high, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int32_t>(v);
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

bool ParseArgs(int argc, char** argv, TRenderArgs& a) {
  for (int i = 1; i < argc; ++i) {
    const char* k = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (!std::strcmp(k, "--settings")) {
      a.Settings = v;
    } else if (!std::strcmp(k, "--out")) {
      a.Out = v;
    } else if (!std::strcmp(k, "--page")) {
      if (!ParseNumber(v, 0, 65535, a.Page)) return false;
    } else if (!std::strcmp(k, "--zoom")) {
      if (!ParseNumber(v, 1, 1000, a.Zoom)) return false;
    } else if (!std::strcmp(k, "--region")) {
      if (!ParseRegion(v, a.Region)) return false;
      a.HasRegion = true;
    } else if (!std::strcmp(k, "--filter")) {
      if (!ParseNumber(v, 1, 4, a.Filter)) return false;
    } else if (!std::strcmp(k, "--quality")) {
      if (!ParseNumber(v, 1, 100, a.Quality)) return false;
    } else {
      return false;
    }
  }
  return !a.Settings.empty() && !a.Out.empty() && a.Page >= 0;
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

std::string SettingsStem(const std::string& file) {
  std::string stem = AbsolutePath(file);
  if (UpperExtension(stem) == ".INI") stem.resize(stem.size() - 4);
  return stem;
}

// Word values for the symbols: a copy of the display's section, or the
// plant's register file. The memory is private to this process.
void FillWords(std::vector<uint16_t>& words) {
  if (uint16_t* shared = OpenExistingWordMemory(ShmName, MaxWord)) {
    for (size_t i = 0; i < words.size(); ++i) words[i] = shared[i];
    CloseWordMemory(shared, MaxWord);
    return;
  }
  if (FileExists(Vakiot.OletDir + "REKIS.BIN")) LoadRegisters();
}

}  // namespace

int RenderCommand(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  TRenderArgs a;
  if (!ParseArgs(argc, argv, a)) return Usage();
  const std::string ext = UpperExtension(a.Out);
  if (ext != ".PNG" && ext != ".BMP" && ext != ".JPG" && ext != ".JPEG") return Usage();
  if ((a.HasRegion || a.Filter) && ext == ".PNG") return Usage();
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

  bool written = false;
  TRenderResult r;
  if (ext == ".PNG") {
    TRenderRequest request;
    request.Page = a.Page;
    request.ZoomPercent = a.Zoom;
    r = RenderPage(request);
    written = !r.Image.isNull() && r.Image.save(QString::fromLocal8Bit(a.Out.c_str()), "PNG");
  } else {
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
