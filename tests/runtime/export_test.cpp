// The image export on the real main window: the four filters, a region, the
// export zoom, the JPEG quality box, a series through word 2043, a folder
// that cannot be written; BMP and JPEG compared with kovtool render of the
// same page and region.
#include <QAction>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/graphobject.h"
#include "page/images.h"
#include "runtime/imageexport.h"
#include "runtime/outputhooks.h"
#include "tests/runtime/plant.h"
#include "tests/support/support.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte JPEG comparisons need.
// A file that cannot be opened reads as an empty string and raises no error here.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The last four characters choose the reader, in lower case only: ".jpg" goes to LoadJpeg, all
// else to Qt's own reader. The conversion to RGB32 lets two images be compared pixel by pixel
// whatever depth the BMP was stored in. A picture that Qt cannot read comes back as a null image,
// so a size check on it fails.
QImage Load(const std::string& path) {
  if (path.size() > 4 && path.substr(path.size() - 4) == ".jpg") return LoadJpeg(path);
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Each channel is compared by itself and the limit counts as near: with a tolerance of 24, a red
// of 231 matches 255 and 230 does not. The alpha byte is ignored.
bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A test calls StartPlant first, then Answer to script the save dialog, then triggers the menu
// command; Rendered gives the picture to compare with.
class ExportTest : public TRuntimeTest {
 protected:
  void TearDown() override {
    // The hook holds a pointer to this test object and the settings are global, so both are reset
    // here. Otherwise a zoom of 200 or a quality of 30 would carry over into the next test.
    FileDialogHook = nullptr;
    ExportSettings = TExportSettings{};
    TRuntimeTest::TearDown();
  }
  // Page 1: a red rectangle (colour 4) from (20, 20) to (120, 80) on the
  // page background; the status layer a blue one (colour 1) at (200, 20).
  void StartPlant() {
    // The arguments run left, lower edge, right, upper edge, colour: 20, 80, 120, 20 is the
    // rectangle between (20, 20) and (120, 80), with y growing downwards.
    Plant.WritePage("SIVU1.GRF", FilledRect(20, 80, 120, 20, 4));
    Plant.WritePage("STATUS.GRF", FilledRect(200, 60, 260, 20, 1));
    // Word 2056 holds the page to open, so the start shows SIVU1.GRF.
    Plant.WriteRegisters({{2056, 1}});
    Plant.WriteSettings("[SCREEN]\r\nWidth=300\r\nHeight=200\r\n");
    Start();
    // No tick may come between a step and its check; the series test calls Timer1Timer itself.
    Form->RefreshTimer().stop();
    // With no scroll, a viewport point and a page point are the same at zoom 100, so clicks and
    // regions can use page coordinates.
    Form->SetScroll(0, 0);
  }
  // The save dialog answers with the file and filter.
  void Answer(const std::string& file, int filter) {
    // The file and filter are captured by value because the hook runs after Answer has returned.
    // The request is copied before it is changed, so Asked shows what the program offered. The
    // hook stays in force until the next Answer or TearDown.
    FileDialogHook = [this, file, filter](TFileDialogRequest& r) {
      Asked = r;
      r.FileName = QString::fromStdString(file);
      r.FilterIndex = filter;
      return true;
    };
  }
  // kovtool render of the same page: the image it wrote.
  QImage Rendered(const std::string& out, const std::string& region, int zoom, int filter, int quality = 75) {
    // kovtool reads the same KOV.INI as the window, and so the same page. The region is left, top,
    // right, bottom in page units, before the zoom. A failed run is reported with its error text,
    // but the test goes on with whatever Load finds.
    const TProgramRun run =
        RunProgram({BuiltProgram("kovtool"), "render", "--settings", Plant.Dir + "KOV.INI", "--page", "1",
                    "--out", out, "--region", region, "--zoom", std::to_string(zoom), "--filter",
                    std::to_string(filter), "--quality", std::to_string(quality)},
                   60000);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return Load(out);
  }
  // The mask drops the alpha byte, as is done with the saved pixels it is compared to.
  QRgb Colour(int i) const { return PageColours[i] & 0xFFFFFF; }
  TFileDialogRequest Asked;
};

TEST_F(ExportTest, EachFilterWritesItsFileAndMatchesKovtoolRender) {
  StartPlant();
  const QSize view = Viewport()->size();
  // The viewport's size is read rather than assumed, so the region matches the window wherever the
  // test runs.
  const std::string window = "0,0," + std::to_string(view.width()) + "," + std::to_string(view.height());
  const QRgb background = BackgroundColour & 0xFFFFFF;
  struct TCase {
    int Filter;
    const char* Extension;
  };
  // The filters in order: BMP in colour, BMP in black and white, JPEG in colour, JPEG in grey.
  const TCase cases[] = {{1, ".bmp"}, {2, ".bmp"}, {3, ".jpg"}, {4, ".jpg"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    // The name is given without an extension, and the export must add the one of the filter: kuva3
    // with filter 3 becomes kuva3.jpg.
    const std::string name = Plant.Dir + "kuva" + std::to_string(c.Filter);
    Answer(name, c.Filter);
    Form->Form()->TallennaKuva1->trigger();
    EXPECT_EQ(Asked.Directory.toStdString(), Plant.Dir);
    EXPECT_EQ(Asked.Filters.size(), 4);
    const std::string file = name + c.Extension;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const QImage saved = Load(file);
    ASSERT_EQ(saved.size(), view);
    // (70, 50) lies in the red rectangle, (150, 150) on bare background and (230, 40) in the
    // rectangle of the status layer, which must be in the picture too.
    const QRgb inside = saved.pixel(70, 50) & 0xFFFFFF, outside = saved.pixel(150, 150) & 0xFFFFFF,
               status = saved.pixel(230, 40) & 0xFFFFFF;
    switch (c.Filter) {
      case 1:
        EXPECT_EQ(inside, Colour(4));
        EXPECT_EQ(outside, background);
        EXPECT_EQ(status, Colour(1));
        break;
      // Red and blue both become black and the background white, whatever its own colour is.
      case 2:
        EXPECT_EQ(inside, 0u);
        EXPECT_EQ(outside, 0xFFFFFFu);
        EXPECT_EQ(status, 0u);
        break;
      // JPEG is lossy, so the colours are only compared within a margin.
      case 3:
        EXPECT_TRUE(Near(inside, Colour(4), 24));
        EXPECT_TRUE(Near(outside, background, 24));
        break;
      // Equal channels make a grey. The limit of 200 keeps the drawn rectangle clearly darker than
      // the background.
      case 4:
        EXPECT_EQ(qRed(inside), qGreen(inside));
        EXPECT_EQ(qGreen(inside), qBlue(inside));
        EXPECT_LT(qRed(inside), 200);
        EXPECT_TRUE(Near(outside, 0xFFFFFF, 8)) << "white background";
        break;
    }
    // Rendered uses quality 75 when none is given, so the JPEG cases also need ExportSettings to
    // start out with 75.
    const QImage rendered =
        Rendered(Plant.Dir + "tool" + std::to_string(c.Filter) + c.Extension, window, 100, c.Filter);
    EXPECT_TRUE(saved == rendered) << "the same pixels as kovtool render";
    if (c.Filter >= 3) {
      // Equal bytes show that both used the same encoder settings, which equal decoded pixels
      // alone would not prove.
      EXPECT_EQ(ReadAll(file), ReadAll(Plant.Dir + "tool" + std::to_string(c.Filter) + c.Extension));
    }
  }
}

TEST_F(ExportTest, ARegionAtTheExportZoomServesOneExport) {
  StartPlant();
  // Queued answers are taken by the input boxes that open later, so each one is pushed before its
  // command is triggered.
  Recorder.InputAnswers.push_back("200");
  Form->Form()->MaaritaZoom1->trigger();
  ASSERT_EQ(Recorder.Inputs.back().Caption, "Kuvan zoomaus");
  EXPECT_EQ(Recorder.Inputs.back().Prompt, "Anna zoom:");
  EXPECT_EQ(Recorder.Inputs.back().Default, "100");
  EXPECT_EQ(ExportSettings.ExportZoom, 200);

  Form->Form()->MaaritaRajat1->trigger();
  EXPECT_TRUE(Form->RegionSelect);
  EXPECT_EQ(Form->Form()->SymTekoTxt->text().toStdString(), "Vasen alanurkka");
  // The corners are clicked lower left first, then upper right: (10, 90) and (130, 10) enclose x
  // 10 to 130 and y 10 to 90. The hint text follows the step that is expected next.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(10, 90));
  EXPECT_EQ(Form->Form()->SymTekoTxt->text().toStdString(), "Oikea ylänurkka");
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(130, 10));
  EXPECT_FALSE(Form->RegionSelect);
  EXPECT_FALSE(Form->Form()->SymTekoTxt->isVisible());
  ASSERT_TRUE(ModelEdit.SearchBoxOn);

  Answer(Plant.Dir + "alue.bmp", 1);
  Form->Form()->TallennaKuva1->trigger();
  const QImage saved = Load(Plant.Dir + "alue.bmp");
  // The region is 120 by 80 page units, and zoom 200 doubles it to 240 by 160 pixels.
  ASSERT_EQ(saved.size(), QSize(240, 160));
  // Picture pixels map back as region corner plus half the pixel: (5, 5) is about (12, 12) on the
  // page, outside the rectangle, and (120, 80) is (70, 50), inside it.
  EXPECT_EQ(saved.pixel(5, 5) & 0xFFFFFF, BackgroundColour & 0xFFFFFF);
  EXPECT_EQ(saved.pixel(120, 80) & 0xFFFFFF, Colour(4));
  EXPECT_TRUE(saved == Rendered(Plant.Dir + "tool.bmp", "10,10,130,90", 200, 1));
  EXPECT_FALSE(ModelEdit.SearchBoxOn) << "a region serves one export";

  // Chosen from right to left: no region, the export covers the window.
  Form->Form()->MaaritaRajat1->trigger();
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(130, 90));
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(ModelEdit.SearchBoxOn);
  Answer(Plant.Dir + "koko.bmp", 1);
  Form->Form()->TallennaKuva1->trigger();
  // The zoom of 200 outlives the export, unlike the region, so the whole window comes out at twice
  // its size.
  EXPECT_EQ(Load(Plant.Dir + "koko.bmp").size(), Viewport()->size() * 2);

  // An export zoom of 0 (an unreadable answer) draws nothing: the export
  // fails with the file's name and writes nothing.
  Recorder.InputAnswers.push_back("x");
  Form->Form()->MaaritaZoom1->trigger();
  EXPECT_EQ(ExportSettings.ExportZoom, 0);
  Answer(Plant.Dir + "nolla.bmp", 1);
  Form->Form()->TallennaKuva1->trigger();
  // A count of one also shows that the exports before this one raised no message.
  ASSERT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(Recorder.Messages[0].Text, "Kuvaa " + Plant.Dir + "nolla.bmp ei voitu tallentaa");
  EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "nolla.bmp"));
}

TEST_F(ExportTest, JpegQualityKeepsSeventyFiveOutsideOneToHundred) {
  StartPlant();
  struct TCase {
    const char* Answer;
    int Quality;
  };
  // 1 and 100 are the limits and are both accepted. Numbers outside them and text that is no
  // number give 75.
  const TCase cases[] = {{"0", 75}, {"150", 75}, {"30", 30}, {"abc", 75}, {"100", 100}, {"1", 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    // Starting from 50 tells two outcomes apart: a refused answer sets 75 and does not leave the
    // earlier value in place.
    ExportSettings.JpegQuality = 50;
    Recorder.InputAnswers.push_back(c.Answer);
    Form->Form()->JpgLaatu1->trigger();
    EXPECT_EQ(Recorder.Inputs.back().Caption, "JPG-kuvan laatu");
    EXPECT_EQ(Recorder.Inputs.back().Prompt, "1..100");
    EXPECT_EQ(ExportSettings.JpegQuality, c.Quality);
  }
  // 30 is what the encoder gets: the same bytes as kovtool at quality 30.
  ExportSettings.JpegQuality = 30;
  Answer(Plant.Dir + "q30.jpg", 3);
  Form->Form()->TallennaKuva1->trigger();
  const QSize view = Viewport()->size();
  Rendered(Plant.Dir + "tool30.jpg",
           "0,0," + std::to_string(view.width()) + "," + std::to_string(view.height()), 100, 3, 30);
  EXPECT_EQ(ReadAll(Plant.Dir + "q30.jpg"), ReadAll(Plant.Dir + "tool30.jpg"));
  const std::string q75 = Plant.Dir + "tool75.jpg";
  Rendered(q75, "0,0," + std::to_string(view.width()) + "," + std::to_string(view.height()), 100, 3, 75);
  // The same page at 75 must differ, or the match above could come from a quality that is ignored.
  EXPECT_NE(ReadAll(Plant.Dir + "q30.jpg"), ReadAll(q75));
}

TEST_F(ExportTest, ASeriesOfThreeWaitsForWord2043BetweenImages) {
  StartPlant();
  // The input box takes the number of pictures; the single file name from the dialog becomes
  // kuva1.jpg, kuva2.jpg and kuva3.jpg.
  Recorder.InputAnswers.push_back("3");
  Answer(Plant.Dir + "kuva.jpg", 3);
  Form->Form()->TallennaKuvasarja1->trigger();
  EXPECT_EQ(Recorder.Inputs.back().Caption, "Kuvasarjan Tallennus");
  EXPECT_EQ(Recorder.Inputs.back().Prompt, "Kuvia kpl:");
  EXPECT_EQ(Recorder.Inputs.back().Default, "0");
  ASSERT_TRUE(Form->Form()->LopetaTallennus1->isVisible());
  ASSERT_TRUE(Form->Form()->TallennaSeuraava1->isVisible());
  // Bit value 2 in this word makes the series wait, so it has to be clear before the first tick.
  SetWord(kWordImageSeries, 0);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // One tick writes at most one picture and then sets the bit, except after the last one, where
    // nothing is left to wait for.
    Form->Timer1Timer();
    EXPECT_TRUE(std::filesystem::exists(Plant.Dir + "kuva" + std::to_string(n) + ".jpg"));
    EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "kuva" + std::to_string(n + 1) + ".jpg"));
    const bool waits = (GetWord(kWordImageSeries) & 2) != 0;
    EXPECT_EQ(waits, n < 3);
    if (n < 3) {
      Form->Timer1Timer();  // the bit holds the next image back
      EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "kuva" + std::to_string(n + 1) + ".jpg"));
      // Clearing the bit releases the next picture; the tick above, with the bit still set, wrote
      // nothing.
      ClearWordBits(kWordImageSeries, 2);
    }
  }
  EXPECT_FALSE(Form->Form()->LopetaTallennus1->isVisible());
  EXPECT_FALSE(Form->Form()->TallennaSeuraava1->isVisible());
  // One more tick after the end must not start a fourth picture.
  Form->Timer1Timer();
  EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "kuva4.jpg"));
}

TEST_F(ExportTest, AFolderThatCannotBeWrittenNamesTheFileAndLeavesNothing) {
  StartPlant();
  const std::string file = Plant.Dir + "puuttuu/kuva.bmp";
  // The folder does not exist and must not be created. The name has no extension, yet the message
  // has to show the full name with .bmp.
  Answer(Plant.Dir + "puuttuu/kuva", 1);
  Form->Form()->TallennaKuva1->trigger();
  ASSERT_EQ(Recorder.Messages.size(), 1u);
  EXPECT_EQ(Recorder.Messages[0].Text, "Kuvaa " + file + " ei voitu tallentaa");
  EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "puuttuu"));
  // A final name that cannot be replaced (a folder): nothing beside it.
  std::filesystem::create_directories(Plant.Dir + "kuvat/kuva.jpg");
  // This name already ends in .jpg, so the extension is not added a second time.
  Answer(Plant.Dir + "kuvat/kuva.jpg", 3);
  Form->Form()->TallennaKuva1->trigger();
  ASSERT_EQ(Recorder.Messages.size(), 2u);
  EXPECT_EQ(Recorder.Messages[1].Text, "Kuvaa " + Plant.Dir + "kuvat/kuva.jpg ei voitu tallentaa");
  int entries = 0;
  // The one entry is the folder kuva.jpg itself; a temporary file left behind would make it two.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Plant.Dir + "kuvat")) ++entries;
  EXPECT_EQ(entries, 1) << "no half-written picture left";
  // The page is shown again at its own zoom.
  EXPECT_TRUE(DrawContext.TargetIsWindow());
  EXPECT_EQ(CanvasPixel(70, 50), Colour(4));
}

TEST(KovtoolRenderExport, RefusesARegionOrFilterItCannotServe) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
  };
  // Each case breaks one rule: a left edge of 50 beyond a right edge of 10, a missing fourth
  // number, text after the last number, a filter above 4, and a region with an output that is not
  // BMP or JPEG.
  const TCase cases[] = {
      {"right of left", {"--region", "50,0,10,10"}},
      {"three numbers", {"--region", "0,0,10"}},
      {"trailing text", {"--region", "0,0,10,10x"}},
      {"filter 5", {"--filter", "5"}},
      {"a region for PNG", {"--region", "0,0,10,10", "--out", "/tmp/x.png"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The settings file does not exist, so the usage text can only come from the check of the
    // arguments.
    std::vector<std::string> args = {BuiltProgram("kovtool"), "render", "--settings",
                                     "/nonexistent/KOV.INI",  "--page", "1"};
    // A case may bring its own output name; the others get a BMP, for which a region is allowed,
    // so that only the fault under test is present.
    if (std::find(c.Args.begin(), c.Args.end(), "--out") == c.Args.end()) {
      args.push_back("--out");
      args.push_back("/tmp/x.bmp");
    }
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TProgramRun run = RunProgram(args, 60000);
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_NE(run.Err.find("usage: kovtool render"), std::string::npos);
  }
}

}  // namespace
}  // namespace kovtest
