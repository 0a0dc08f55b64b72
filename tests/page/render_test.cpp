// Headless page rendering: a small plant written into a temporary folder,
// drawn in-process with RenderPage and through kovtool render.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "page/images.h"
#include "page/kovlist.h"
#include "page/pagelists.h"
#include "page/pagetext.h"
#include "page/render.h"

namespace {

// Draws a small plant with RenderPage and with the kovtool command, then checks object counts,
// image sizes and single pixels. SetUp writes the settings, pages and register file into a
// temporary folder. The in-process tests call LoadPlant() before RenderPage, which enters that
// folder, loads the settings and points WordMem at the fixture's own words. The command tests skip
// that step, hand the folder to the program through Run() and read back the image it wrote.
// Settings, page lists and WordMem are globals, so TearDown resets them for the next test.
constexpr QRgb kYellow = 0xFFFFFF00u;  // page colour 14
constexpr QRgb kBarBlue = 0xFF0000FFu; // page colour 9

class RenderTest : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    ResetSettings();
    dir_ = holder_.path().toStdString() + "/";
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) cwd_ = buf;
    // The display's own folder is its current directory, where ".\" points.
    Text("KOV.INI", "[FILES]\r\nOletDir=.\\\r\nParFile=KOVPAR\r\n[SCREEN]\r\nWidth=320\r\nHeight=200\r\n"
                    "[MISC]\r\nShmName=kovdraw-render-" + std::to_string(::getpid()) + "\r\n");
    Text("KOVPAR.INI", "[Colors]\r\nC0=16777215\r\n");  // white page
    Page("SIVU1.GRF",
         "page\n"
         "152 TGraphRect X=10 Y=100 LineColour=1 FillColour=14 Raster=1 LineWidth=1 X2=150 Y2=20\n"
         "154 TGraphText X=20 Y=140 LineColour=4 FillColour=none Font=9 Size=2 Text=\"Pumppu 1\"\n"
         "152 TGraphRect X=290 Y=180 LineColour=1 FillColour=none LineWidth=0 X2=300 Y2=100\n");
    Page("SIVU1.SMB",
         "page\n"
         "163 TSymBar Word=501 ParamLow=232 ParamHigh=3 RunMask=1 AlarmWord=0 StopLineColour=1 X=295 Y=179 LineColour=1 "
         "FillColour=9 Raster=1 Left=291 Top=101 Right=299 Bottom=179\n");
    Page("STATUS.GRF",
         "page\n"
         "152 TGraphRect X=200 Y=15 LineColour=12 FillColour=12 Raster=1 X2=220 Y2=5\n");
    std::vector<uint16_t> regs(600, 0);
    regs[501] = 500;  // half of the bar's maximum 1000
    std::ofstream(dir_ + "REKIS.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(regs.data()), static_cast<std::streamsize>(regs.size() * 2));
  }
  void TearDown() override {
    if (!cwd_.empty()) {
      EXPECT_EQ(::chdir(cwd_.c_str()), 0);
    }
    WordMem = nullptr;
    ResetPageLists();
    ResetSettings();
    DrawFixture::TearDown();
  }
  void Text(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }
  void Page(const std::string& name, const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildPageText(text, bytes, error)) << error;
    std::ofstream(dir_ + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void LoadPlant() {
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    TLoadSettingsOptions options;
    options.CreateMemory = false;
    options.ReadColoursAndFonts = [](bool mainFile, const std::string& ini, bool) { ReadColoursAndFonts(mainFile, ini); };
    ASSERT_TRUE(LoadSettings(RunningProgramFile(), dir_ + "KOV", options));
    words_.assign(static_cast<size_t>(MaxWord) + 1, 0);
    WordMem = words_.data();
    ASSERT_TRUE(LoadRegisters());
  }
  static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }
  // quiet: stdout and stderr go nowhere (else args may redirect stderr).
  int Run(const std::string& args, const std::string& from, bool quiet = true) {
    const char* bin = std::getenv("KOV_BIN_DIR");
    if (!bin) return -1;
    const std::string cmd = "cd '" + from + "' && '" + std::string(bin) + "/kovtool' render " + args +
                            (quiet ? " > /dev/null 2>&1" : " > /dev/null");
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  QTemporaryDir holder_;
  std::string dir_;
  std::string cwd_;
  std::vector<uint16_t> words_;
};

TEST_F(RenderTest, PageWithStatusLayerAndSymbols) {
  LoadPlant();
  const TRenderResult r = RenderPage(TRenderRequest{1, 0});
  ASSERT_FALSE(r.Image.isNull());
  // Setting KOV_RENDER_SAVE to a file name keeps the image for looking at by eye.
  if (const char* keep = std::getenv("KOV_RENDER_SAVE")) r.Image.save(keep);
  EXPECT_EQ(r.Image.size(), QSize(322, 220));
  // Three objects from SIVU1.GRF and one from STATUS.GRF.
  EXPECT_EQ(r.PictureObjects, 4);
  EXPECT_EQ(r.SymbolObjects, 1);
  EXPECT_EQ(At(r.Image, 5, 5), kWhite) << "page colour 0 from the parameter file";
  EXPECT_EQ(At(r.Image, 80, 60), kYellow) << "filled rectangle";
  EXPECT_EQ(At(r.Image, 10, 60), kBlack) << "its outline";
  EXPECT_EQ(At(r.Image, 210, 10), 0xFFFF0000u) << "status layer on top";
  // The bar fills its lower half (word 501 = 500 of 1000) inside the frame.
  EXPECT_EQ(At(r.Image, 295, 170), kBarBlue);
  EXPECT_EQ(At(r.Image, 295, 110), kWhite);
  // Glyph shapes depend on the font, so one pixel of the exact colour anywhere above the text's Y
  // of 140 is enough. The search starts at 110, below the filled rectangle.
  bool text = false;
  for (int y = 110; y < 140; ++y)
    for (int x = 20; x < 120; ++x) text |= At(r.Image, x, y) == qRgb(128, 0, 0);
  EXPECT_TRUE(text) << "text in colour 4";
  EXPECT_EQ(GraphList, nullptr) << "page lists freed after rendering";
}

TEST_F(RenderTest, PageShownKeepsItsListsAndZoom) {
  LoadPlant();
  auto* shown = new TKovList;  // owned by GraphList, freed in TearDown
  GraphList = shown;
  // The two zooms differ from each other and from the requested 200, so a value that was
  // overwritten or swapped would show.
  DrawContext.ZoomX = 150;
  DrawContext.ZoomY = 120;
  const TRenderResult r = RenderPage(TRenderRequest{1, 200});
  ASSERT_FALSE(r.Image.isNull());
  EXPECT_EQ(r.PictureObjects, 4);
  EXPECT_EQ(GraphList, shown);
  // Rendering reads a symbol page of its own; the list was null before and must be null again.
  EXPECT_EQ(SymList, nullptr);
  EXPECT_EQ(DrawContext.ZoomX, 150);
  EXPECT_EQ(DrawContext.ZoomY, 120);
  DrawContext.ZoomX = DrawContext.ZoomY = 100;
}

TEST_F(RenderTest, ZoomScalesTheImage) {
  LoadPlant();
  const TRenderResult r = RenderPage(TRenderRequest{1, 200});
  ASSERT_FALSE(r.Image.isNull());
  EXPECT_EQ(r.Image.size(), QSize(644, 440));
  // Both points are those of the unzoomed test doubled: (80, 60) and (210, 10).
  EXPECT_EQ(At(r.Image, 160, 120), kYellow);
  EXPECT_EQ(At(r.Image, 420, 20), 0xFFFF0000u);
}

TEST_F(RenderTest, MissingPageIsStatusLayerOnly) {
  LoadPlant();
  const TRenderResult r = RenderPage(TRenderRequest{7, 0});
  ASSERT_FALSE(r.Image.isNull());
  EXPECT_EQ(r.PictureObjects, 1);
  EXPECT_EQ(At(r.Image, 80, 60), kWhite);
  EXPECT_EQ(At(r.Image, 210, 10), 0xFFFF0000u);
}

TEST_F(RenderTest, BackgroundImageUnderThePicture) {
  QImage bg(32, 32, QImage::Format_RGB32);
  bg.fill(kGreen);
  ASSERT_TRUE(bg.save(QString::fromStdString(dir_ + "SIVU1.BMP"), "BMP"));
  LoadPlant();
  const TRenderResult r = RenderPage(TRenderRequest{1, 0});
  EXPECT_EQ(r.Images, 1);
  EXPECT_EQ(At(r.Image, 5, 5), kGreen) << "stretched over the page";
  EXPECT_EQ(At(r.Image, 80, 60), kYellow) << "pictures drawn over it";
  // The image has 220 rows but the page height is 200, so row 205 lies below the stretched
  // background.
  EXPECT_EQ(At(r.Image, 5, 205), kWhite) << "the page rectangle ends at its height";
}

TEST_F(RenderTest, CommandFromAnotherFolderReadsThePlantFolder) {
  if (!std::getenv("KOV_BIN_DIR")) GTEST_SKIP() << "KOV_BIN_DIR not set";
  // Started from "/", the program can find the pages only if ".\" is taken from the folder of the
  // settings file.
  ASSERT_EQ(Run("--settings '" + dir_ + "KOV.INI' --page 1 --out '" + dir_ + "b.png'", "/"), 0);
  const QImage img(QString::fromStdString(dir_ + "b.png"));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(80, 60) | 0xFF000000u, kYellow);
}

TEST_F(RenderTest, CommandShowsTheRunningDisplaysWordsWithoutWritingThem) {
  if (!std::getenv("KOV_BIN_DIR")) GTEST_SKIP() << "KOV_BIN_DIR not set";
  // The section the plant's settings name (MISC ShmName), as a running
  // display holds it: the bar's word is full there, half in REKIS.BIN.
  ShmName = "kovdraw-render-" + std::to_string(::getpid());
  // The section is created under the name in ShmName, which must equal the one SetUp wrote into
  // KOV.INI. The process id in it keeps test processes running at the same time apart.
  ASSERT_TRUE(CreateWordMemory());
  SetWord(501, 1000);
  SetWord(2056, 1);
  const int rc = Run("--settings KOV.INI --page 1 --out s.png", dir_);
  // Both words are read while the section exists, and it is freed before the first ASSERT so that
  // a failure cannot leave it behind for the second run.
  const uint16_t after = GetWord(501), page = GetWord(2056);
  FreeWordMemory();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(after, 1000);
  EXPECT_EQ(page, 1);
  const QImage img(QString::fromStdString(dir_ + "s.png"));
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(295, 110) | 0xFF000000u, kBarBlue) << "full bar from the section";
  // Without the section the register file's half bar is shown.
  ASSERT_EQ(Run("--settings KOV.INI --page 1 --out r.png", dir_), 0);
  const QImage fromFile(QString::fromStdString(dir_ + "r.png"));
  EXPECT_EQ(fromFile.pixel(295, 110) | 0xFF000000u, kWhite);
  EXPECT_EQ(fromFile.pixel(295, 170) | 0xFF000000u, kBarBlue);
}

// The picture is the display's after opening page N: word 2056 is N and
// the clock words hold the moment (or --clock), whatever REKIS.BIN says.
TEST_F(RenderTest, CommandShowsThePageNumberAndTheClock) {
  if (!std::getenv("KOV_BIN_DIR")) GTEST_SKIP() << "KOV_BIN_DIR not set";
  // Status layer bars: page word 2056 of 4, year word 2050 of 4000, hour
  // word 2051 of 24.
  Page("STATUS.SMB",
       "page\n"
       "163 TSymBar Word=2056 ParamLow=4 ParamHigh=0 RunMask=1 AlarmWord=0 StopLineColour=1 X=235 Y=179 LineColour=1 "
       "FillColour=9 Raster=1 Left=231 Top=101 Right=239 Bottom=179\n"
       "163 TSymBar Word=2050 ParamLow=160 ParamHigh=15 RunMask=1 AlarmWord=0 StopLineColour=1 X=255 Y=179 "
       "LineColour=1 FillColour=9 Raster=1 Left=251 Top=101 Right=259 Bottom=179\n"
       "163 TSymBar Word=2051 ParamLow=24 ParamHigh=0 RunMask=1 AlarmWord=0 StopLineColour=1 X=275 Y=179 "
       "LineColour=1 FillColour=9 Raster=1 Left=271 Top=101 Right=279 Bottom=179\n");
  struct TCase {
    int page;
    const char* clock;  // "" for the moment
    bool pageBarFull;
  };
  for (const TCase& c : {TCase{2, "", false}, TCase{4, "", true}, TCase{2, "2027-01-05T23:59:00", false}}) {
    const std::string out = "p" + std::to_string(c.page) + (*c.clock ? "c" : "") + ".png";
    std::string args = "--settings KOV.INI --page " + std::to_string(c.page) + " --out " + out;
    if (*c.clock) args += " --clock " + std::string(c.clock);
    ASSERT_EQ(Run(args, dir_), 0) << args;
    const QImage img(QString::fromStdString(dir_ + out));
    ASSERT_FALSE(img.isNull()) << out;
    EXPECT_EQ(At(img, 235, 170), kBarBlue) << out << ": page bar";
    EXPECT_EQ(At(img, 235, 105) == kBarBlue, c.pageBarFull) << out << ": page bar top";
    EXPECT_EQ(At(img, 255, 170), kBarBlue) << out << ": the year is set";
    EXPECT_NE(At(img, 255, 105), kBarBlue) << out << ": the year is about half of 4000";
    if (*c.clock) {
      EXPECT_EQ(At(img, 275, 110), kBarBlue) << out << ": hour 23 of 24";
    }
  }
}

TEST_F(RenderTest, CommandErrorsNameWhatWasWrong) {
  if (!std::getenv("KOV_BIN_DIR")) GTEST_SKIP() << "KOV_BIN_DIR not set";
  struct TCase {
    const char* args;
    const char* says;
  };
  for (const TCase& c : {TCase{"--settings KOV.INI --page x --out a.png", "--page x: not a page number"},
                         TCase{"--settings KOV.INI --page 1 --out a.gif", "--out a.gif: the image is written as"},
                         TCase{"--settings KOV.INI --out a.png", "--page N is missing"},
                         TCase{"--settings KOV.INI --page 1 --out a.png --clock noon", "--clock noon: not a time"},
                         TCase{"--settings KOV.INI --page 1 --out a.png --colour 3", "unknown argument --colour"},
                         TCase{"--settings KOV.INI --page 1 --out", "--out needs a value"}}) {
    const std::string err = dir_ + "err.txt";
    EXPECT_EQ(Run(std::string(c.args) + " 2> '" + err + "'", dir_, false), 2) << c.args;
    std::ifstream f(err);
    const std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(text.find(c.says), std::string::npos) << c.args << ": " << text;
    EXPECT_NE(text.find("usage: kovtool render"), std::string::npos) << text;
  }
}

// Exit code 2 stands for arguments the command refuses, 1 for settings it cannot read or an image
// it cannot write.
struct CommandCase {
  const char* name;
  const char* args;
  int exitCode;
  const char* outFile;  // expected image, or "" for none
};

class RenderCommandCases : public RenderTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RenderCommandCases, WritesByExtension) {
  const CommandCase& c = GetParam();
  if (!std::getenv("KOV_BIN_DIR")) GTEST_SKIP() << "KOV_BIN_DIR not set";
  EXPECT_EQ(Run(c.args, dir_), c.exitCode);
  if (*c.outFile) {
    const QImage img(QString::fromStdString(dir_ + c.outFile));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 322);
    const QRgb p = img.pixel(80, 60);
    // JPEG changes colours slightly, so the summed distance from yellow (255, 255, 0) may be up to
    // 30.
    EXPECT_LE(std::abs(qRed(p) - 255) + std::abs(qGreen(p) - 255) + qBlue(p), 30) << std::hex << p;
  }
}

// The lower-case kov.ini and upper-case .BMP show that case does not matter in either. MissingPage
// leaves out the --page option; a page number without files is not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderCommandCases,
    ::testing::Values(CommandCase{"Png", "--settings KOV.INI --page 1 --out a.png", 0, "a.png"},
                      CommandCase{"Bmp", "--settings kov.ini --page 1 --out a.BMP", 0, "a.BMP"},
                      CommandCase{"Jpeg", "--settings KOV.INI --page 1 --out a.jpg --quality 95", 0, "a.jpg"},
                      CommandCase{"UnknownExtension", "--settings KOV.INI --page 1 --out a.gif", 2, ""},
                      CommandCase{"MissingPage", "--settings KOV.INI --out a.png", 2, ""},
                      CommandCase{"BadZoom", "--settings KOV.INI --page 1 --zoom 0 --out a.png", 2, ""},
                      CommandCase{"NoSettingsFile", "--settings NONE.INI --page 1 --out a.png", 1, ""},
                      CommandCase{"UnwritableOut", "--settings KOV.INI --page 1 --out no/dir/a.png", 1, ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
