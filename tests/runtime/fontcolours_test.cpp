// "Fontit" and "Värit" on the real main window: the font entry and the page
// colours chosen through the (replaced) dialogs, written to the main
// settings file with every other byte kept, and shown at once.
#include "runtime/fontcolours.h"

#include <QAction>
#include <fstream>
#include <sstream>

#include "foundation/inifile.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// Binary reading makes the comparison of the settings file before and after cover its line ends as
// well.
std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class FontColourTest : public TRuntimeTest {
 protected:
  // The hooks capture local variables of the tests by reference, so they must be gone before
  // anything can call them again.
  void TearDown() override {
    FontDialogHook = nullptr;
    ColourDialogHook = nullptr;
    TRuntimeTest::TearDown();
  }
  void StartPlant() {
    Plant.WriteRegisters({{2056, 3}});
    Plant.WriteSettings();
    // Font3 starts with nothing but Space, so a test can see that this key survives when the
    // others are written beside it.
    Plant.Write("PARAM.INI", "[Font3]\r\nSpace=1\r\n");
    Start();
    // The first full redraw has to be over, so that later checks see the effect of the command and
    // not of the start.
    ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  }
  // The parameter file (FILES ParFile, by default PARAM) takes the tables.
  std::string Ini(const char* section, const char* key) const {
    // The fallback "-" tells a key that is absent from one that is present but empty.
    return IniReadString(Plant.Dir + "PARAM.INI", section, key, "-");
  }
};

TEST_F(FontColourTest, AFontEntryFromTheDialogIsKeptAndScaled) {
  StartPlant();
  ASSERT_TRUE(Form->Form()->Fontit1->isEnabled());
  const TKovFont before = FontTable[3];
  const TKovFont defaults = DefaultFonts[3];
  // The other sizes are scaled by chosen size over default size, so the default must not be zero.
  ASSERT_GT(defaults.Size[0], 0);
  QFont offered;
  FontDialogHook = [&](QFont& f) {
    // The font is copied before it is changed, to check that the dialog opened with the current
    // size.
    offered = f;
    f.setFamily(QStringLiteral("DejaVu Serif"));
    f.setPointSize(defaults.Size[0] * 2);
    f.setBold(true);
    f.setItalic(true);
    return true;
  };
  Recorder.InputAnswers.push_back("3");
  Form->Form()->Fontit1->trigger();
  ASSERT_FALSE(Recorder.Inputs.empty());
  EXPECT_EQ(Recorder.Inputs.back().Prompt, "Anna fontin indeksi 0..10:");
  EXPECT_EQ(offered.pointSize(), before.Size[0]);
  const TKovFont& now = FontTable[3];
  EXPECT_EQ(now.Name, "DejaVu Serif");
  // Bold and italic together give style 3.
  EXPECT_EQ(now.Style, 3);
  EXPECT_EQ(now.Size[0], defaults.Size[0] * 2);
  // Doubling the first size doubles the rest, counted from the defaults and not from the current
  // entry: a default of 15 would become about 30. The margin of 1 allows for rounding.
  for (int s = 1; s < kSizeCount; ++s) EXPECT_NEAR(now.Size[s], defaults.Size[s] * 2, 1) << s;
  // The dialog has no field for Space, so it keeps its value.
  EXPECT_EQ(now.Space, before.Space);
  EXPECT_EQ(Ini("Font3", "Name"), "DejaVu Serif");
  EXPECT_EQ(Ini("Font3", "Size"), std::to_string(defaults.Size[0] * 2));
  EXPECT_EQ(Ini("Font3", "Style"), "3");
  EXPECT_EQ(Ini("Font3", "Space"), "1");
}

TEST_F(FontColourTest, AnIndexOutsideTheTableOrACancelChangesNothing) {
  StartPlant();
  const std::string settings = FileText(Plant.Dir + "PARAM.INI");
  int opened = 0;
  FontDialogHook = [&](QFont&) {
    ++opened;
    return false;
  };
  // 11 and -1 lie just outside 0..10 and x is no number, so none of them may open the dialog; 2 is
  // valid.
  for (const char* answer : {"11", "-1", "x", "2"}) {
    Recorder.InputAnswers.push_back(answer);
    Form->Form()->Fontit1->trigger();
  }
  EXPECT_EQ(opened, 1);  // only "2", then cancelled
  EXPECT_EQ(FileText(Plant.Dir + "PARAM.INI"), settings);
}

TEST_F(FontColourTest, ColoursFromTheDialogBecomeThePageColours) {
  StartPlant();
  ASSERT_TRUE(Form->Form()->Varit1->isEnabled());
  const QRgb old5 = PageColours[5];
  ColourDialogHook = [&](std::array<QRgb, 16>& c) {
    EXPECT_EQ(c[5], old5 & 0xFFFFFF);
    c[0] = qRgb(0x10, 0x20, 0x30);
    c[4] = qRgb(0xAB, 0xCD, 0xEF);
    return true;
  };
  Form->Form()->Varit1->trigger();
  EXPECT_EQ(PageColours[0] & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(PageColours[4] & 0xFFFFFF, 0xABCDEFu);
  EXPECT_EQ(PageColours[5], old5);
  // Colour 0 is also the background colour.
  EXPECT_EQ(BackgroundColour & 0xFFFFFF, 0x102030u);
  // Windows colour values: blue in the high byte.
  EXPECT_EQ(Ini("Colors", "C0"), std::to_string(0x302010));
  // The value is stored as decimal text with the bytes of red and blue swapped, so 0xABCDEF is
  // written as the decimal form of 0xEFCDAB.
  EXPECT_EQ(Ini("Colors", "C4"), std::to_string(0xEFCDAB));
  // Only changed colours are written; C5 was left alone and stays absent from the file.
  EXPECT_EQ(Ini("Colors", "C5"), "-");
  // The page is cleared with the new background.
  EXPECT_EQ(CanvasPixel(Form->Canvas().width() - 2, Form->Canvas().height() - 2), 0x102030u);
  // A cancelled dialog changes nothing.
  ColourDialogHook = [](std::array<QRgb, 16>& c) {
    // The array is changed before the refusal, so the test fails if the dialog works directly on
    // PageColours.
    c[1] = qRgb(1, 2, 3);
    return false;
  };
  const QRgb old1 = PageColours[1];
  Form->Form()->Varit1->trigger();
  EXPECT_EQ(PageColours[1], old1);
}

}  // namespace
}  // namespace kovtest
