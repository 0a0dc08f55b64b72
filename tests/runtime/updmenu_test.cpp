// "Upd-listan teko" on the main window: "Sivun Upd" of the page shown,
// "UpdPituus" (the block length from the answered bytes) and "Projektin
// Upd" over a range, through the menu items as the operator uses them.
#include <QAction>
#include <QMenu>
#include <fstream>
#include <iterator>

#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string Num(int word, int x) {
  return "161 TSymNum Word=" + std::to_string(word) +
         " ParamLow=0x30 ParamHigh=0x02 RunMask=0xFFFF AlarmWord=0xFFFF X=" + std::to_string(x) +
         " Y=20 LineColour=1 FillColour=15 Font=2 Size=7\n";
}

class UpdMenuTest : public TRuntimeTest {
 protected:
  void StartPlant() {
    Plant.WritePage("SIVU3.SMB", "page\n" + Num(100, 10) + Num(101, 60) + Num(103, 110));
    Plant.WritePage("SIVU4.SMB", "page\n" + Num(13, 10));
    Plant.WriteRegisters({{2056, 3}});
    Plant.WriteSettings();
    Start();
    Form->RefreshTimer().stop();
  }
  QAction* Length() const { return Form->findChild<QAction*>(QStringLiteral("UpdPituus1")); }
};

TEST_F(UpdMenuTest, PageAndProjectListsWithTheBlockLength) {
  StartPlant();
  Ui::TKovForm1* ui = Form->Form();
  ASSERT_NE(Length(), nullptr);
  EXPECT_EQ(Length()->text().toStdString(), "UpdPituus: 2");
  EXPECT_EQ(ui->UpdTeko1->actions().last(), Length());

  ui->SivunUpd1->trigger();  // page 3: 100, 101 merge, 103 alone
  EXPECT_EQ(ReadAll(Plant.Dir + "Upd3.LST"), "100 4\r\n103 2\r\n");

  Recorder.InputAnswers.push_back("16");  // 16 bytes: blocks of 8 words
  Length()->trigger();
  ASSERT_EQ(Recorder.Inputs.size(), 1u);
  EXPECT_EQ(Recorder.Inputs[0].Caption, "Päivityspituus");
  EXPECT_EQ(Recorder.Inputs[0].Default, "2");
  EXPECT_EQ(Length()->text().toStdString(), "UpdPituus: 16");
  Recorder.InputAnswers.push_back("3, 4");
  ui->ProjektinUpd1->trigger();
  EXPECT_EQ(Recorder.Inputs.back().Default, "1, 100");
  EXPECT_EQ(ReadAll(Plant.Dir + "UpdAll.lst"), "8 16\r\n96 16\r\n");

  // Cancelled, or no first number: nothing is written.
  std::filesystem::remove(Plant.Dir + "UpdAll.lst");
  ui->ProjektinUpd1->trigger();
  Recorder.InputAnswers.push_back("x, 4");
  ui->ProjektinUpd1->trigger();
  EXPECT_FALSE(std::filesystem::exists(Plant.Dir + "UpdAll.lst"));
  // An odd byte count rounds up to whole words.
  Recorder.InputAnswers.push_back("5");
  Length()->trigger();
  EXPECT_EQ(Length()->text().toStdString(), "UpdPituus: 6");
}

}  // namespace
}  // namespace kovtest
