// Printing on the real main window, to PDF files that pdftoppm turns into
// pictures: "Tulosta..." (landscape, the page with its status layer), "Tulosta
// 2x" (portrait, two half-height copies without the status layer), the print
// request word 2009 on the default printer, and no printer at all.
#include <QAction>
#include <QPrinter>
#include <filesystem>

#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "runtime/outputhooks.h"
#include "tests/runtime/plant.h"
#include "tests/support/support.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// Compares channel by channel and leaves alpha out, so a palette value with no alpha still matches
// an opaque pixel. With the default tolerance a channel of 255 accepts 207 and refuses 206, which
// leaves room for the blending that scaling to a coarse picture causes.
bool Near(QRgb a, QRgb b, int tolerance = 48) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The rows of the picture that hold the colour.
std::vector<int> RowsWith(const QImage& image, QRgb colour) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Near(image.pixel(x, y), colour)) {
        rows.push_back(y);
        // One matching pixel is enough for a row, so the list comes out ascending and without
        // duplicates. Runs depends on both.
        break;
      }
  return rows;
}

// Runs of consecutive rows.
int Runs(const std::vector<int>& rows) {
  // A run starts at the first entry and wherever a row does not follow its predecessor directly:
  // {3, 4, 5, 9, 10} gives 2, an empty list 0. The tests use this to count separate rectangles
  // down the sheet.
  int runs = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i] != rows[i - 1] + 1) ++runs;
  return runs;
}

class PrintTest : public TRuntimeTest {
 protected:
  // The hooks are globals that outlive the fixture, so a lambda left in one would serve the next
  // test too.
  void TearDown() override {
    PrintDialogHook = nullptr;
    DefaultPrinterHook = nullptr;
    TRuntimeTest::TearDown();
  }
  // Page 1: a red rectangle (colour 4); the status layer a blue one (1).
  void StartPlant(const std::function<void()>& adjust = {}) {
    Plant.WritePage("SIVU1.GRF", FilledRect(20, 80, 120, 20, 4));
    Plant.WritePage("STATUS.GRF", FilledRect(200, 60, 260, 20, 1));
    Plant.WriteRegisters({{2056, 1}});
    Plant.WriteSettings("[SCREEN]\r\nWidth=300\r\nHeight=200\r\n");
    Start(adjust);
    // With the timer stopped, a refresh tick happens when a test calls Timer1Timer itself, so no
    // stray tick can take a print request first.
    Form->RefreshTimer().stop();
  }
  // The printer writes the PDF file.
  std::function<bool(QPrinter&)> ToPdf(const std::string& file) {
    // The file name is captured by value because the hook runs after this call has returned.
    // Returning true lets the print go ahead; the tests for a cancelled dialog and a missing
    // printer return false.
    return [file](QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(file));
      return true;
    };
  }
  // The first page of the PDF as a picture at 40 dpi.
  QImage Picture(const std::string& pdf) {
    EXPECT_TRUE(std::filesystem::exists(pdf)) << pdf;
    const std::string stem = pdf + ".page";
    // With -singlefile pdftoppm writes exactly stem + ".png", without a page number in the name. A
    // failure here is recorded but does not end the test, since ASSERT cannot be used in a
    // function that returns a value; callers check isNull() instead.
    const TProgramRun run =
        RunProgram({"/usr/bin/pdftoppm", "-r", "40", "-png", "-singlefile", pdf, stem}, 60000);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return QImage(QString::fromStdString(stem + ".png")).convertToFormat(QImage::Format_RGB32);
  }
  QRgb Colour(int i) const { return PageColours[i] & 0xFFFFFF; }
};

TEST_F(PrintTest, OneCopyOnALandscapeSheetWithTheStatusLayer) {
  StartPlant();
  const std::string pdf = Plant.Dir + "yksi.pdf";
  PrintDialogHook = ToPdf(pdf);
  Form->Form()->Tulosta1->trigger();
  const QImage sheet = Picture(pdf);
  ASSERT_FALSE(sheet.isNull());
  EXPECT_GT(sheet.width(), sheet.height()) << "landscape";
  // Exactly one run means the rectangle was drawn once and in one piece; a second copy or a gap
  // would give 2.
  EXPECT_EQ(Runs(RowsWith(sheet, Colour(4))), 1);
  EXPECT_EQ(Runs(RowsWith(sheet, Colour(1))), 1) << "the status layer";
  EXPECT_TRUE(Near(sheet.pixel(sheet.width() - 5, sheet.height() - 5), qRgb(255, 255, 255), 8))
      << "white paper";
  EXPECT_TRUE(Recorder.Messages.empty());
  // Printing borrows the drawing context the screen uses, so it must point at the window again
  // afterwards.
  EXPECT_TRUE(DrawContext.TargetIsWindow());
}

TEST_F(PrintTest, TwoHalfCopiesOnAPortraitSheetWithoutTheStatusLayer) {
  StartPlant();
  const std::string pdf = Plant.Dir + "kaksi.pdf";
  PrintDialogHook = ToPdf(pdf);
  Form->Form()->Tulosta2x1->trigger();
  const QImage sheet = Picture(pdf);
  ASSERT_FALSE(sheet.isNull());
  EXPECT_GT(sheet.height(), sheet.width()) << "portrait";
  const std::vector<int> red = RowsWith(sheet, Colour(4));
  ASSERT_EQ(Runs(red), 2) << "two copies";
  // The rows are ascending, so front and back belong to the upper and the lower copy, one in each
  // half of the sheet.
  EXPECT_LT(red.front(), sheet.height() / 2);
  EXPECT_GT(red.back(), sheet.height() / 2);
  EXPECT_TRUE(RowsWith(sheet, Colour(1)).empty()) << "no status layer";
}

TEST_F(PrintTest, TheDialogCancelledPrintsNothing) {
  StartPlant();
  PrintDialogHook = [](QPrinter&) { return false; };
  Form->Form()->Tulosta1->trigger();
  EXPECT_TRUE(Recorder.Messages.empty());
  EXPECT_TRUE(DrawContext.TargetIsWindow());
}

TEST_F(PrintTest, RequestWordPrintsOnTheDefaultPrinterAndClears) {
  StartPlant();
  const std::string pdf = Plant.Dir + "sana.pdf";
  DefaultPrinterHook = ToPdf(pdf);
  // Bit 0 and bit 15 are both set. The tick must take the whole word back to 0, not just one of
  // the bits.
  SetWord(kWordPrintRequest, 0x8001);
  Form->Timer1Timer();
  EXPECT_EQ(GetWord(kWordPrintRequest), 0);
  const QImage sheet = Picture(pdf);
  EXPECT_GT(sheet.height(), sheet.width()) << "bit 15: two copies, portrait";
  EXPECT_EQ(Runs(RowsWith(sheet, Colour(4))), 2);
}

TEST_F(PrintTest, RequestWordWithoutAPrinterClearsAndGoesOn) {
  StartPlant();
  DefaultPrinterHook = [](QPrinter&) { return false; };
  // Three rounds show that a failed print leaves nothing behind that would hold up the next
  // request.
  for (int i = 0; i < 3; ++i) {
    SetWord(kWordPrintRequest, 1);
    Form->Timer1Timer();
    EXPECT_EQ(GetWord(kWordPrintRequest), 0);
  }
  EXPECT_TRUE(Recorder.Messages.empty()) << "no box on an unattended panel";
  // StartPlant stopped this timer, so finding it active shows that the tick started it again even
  // though printing failed.
  EXPECT_TRUE(Form->RefreshTimer().isActive());
}

TEST_F(PrintTest, RequestWordIsLeftAloneUnderTheBusProtocol) {
  StartPlant([] { BusProtocol = true; });
  // The refusal alone would look like a missing printer, so the hook itself fails the test if it
  // is ever reached.
  DefaultPrinterHook = [](QPrinter&) {
    ADD_FAILURE() << "no print under the bus protocol";
    return false;
  };
  SetWord(kWordPrintRequest, 0x8005);
  Form->Timer1Timer();
  EXPECT_EQ(GetWord(kWordPrintRequest), 0x8005);
}

}  // namespace
}  // namespace kovtest
