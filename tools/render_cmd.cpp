// kovtool render --settings FILE.INI --page N --out IMAGE [--zoom PERCENT]
//                [--quality Q]
//
// Draws page N of a plant headless, the way the display shows it after
// opening the page (background images, pictures, symbols, the status page's
// layers on top), and writes it as PNG, BMP or JPEG by the extension of
// IMAGE. It runs in the settings file's folder, as the display does, so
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
};

int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: kovtool render --settings FILE.INI --page N --out IMAGE.png|.bmp|.jpg "
               "[--zoom PERCENT] [--quality 1-100]\n");
  return out == stderr ? 2 : 0;
}

bool ParseNumber(const char* text, int32_t low, int32_t high, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < low || v > high) return false;
  out = static_cast<int32_t>(v);
  return true;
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
  if (!ParseArgs(argc, argv, a)) return Usage();
  const std::string ext = UpperExtension(a.Out);
  if (ext != ".PNG" && ext != ".BMP" && ext != ".JPG" && ext != ".JPEG") return Usage();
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

  TRenderRequest request;
  request.Page = a.Page;
  request.ZoomPercent = a.Zoom;
  const TRenderResult r = RenderPage(request);
  WordMem = savedWords;

  if (r.Image.isNull()) {
    std::fprintf(stderr, "kovtool render: page %d could not be drawn\n", static_cast<int>(a.Page));
    return 1;
  }
  bool written = false;
  if (ext == ".JPG" || ext == ".JPEG") {
    written = SaveJpeg(r.Image, a.Out, a.Quality);
  } else {
    written = r.Image.save(QString::fromLocal8Bit(a.Out.c_str()), ext == ".PNG" ? "PNG" : "BMP");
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
