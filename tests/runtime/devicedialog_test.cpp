// Device definitions on the main window: the definition dialog of the
// device-definition mode (filled from Popup.ini, "OK" writing what changed,
// "Peruuta" nothing, "Edellisen kohteen tiedostonimet"), and the device
// menu's memo and information windows.
#include <QTest>
#include <fstream>
#include <iterator>
#include <QTextEdit>

#include "editor/devicedef.h"
#include "plctools/editforms.h"
#include "runtime/devicedialog.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"
#include "ui_popform2.h"

namespace kovtest {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class DeviceTest : public TRuntimeTest {
 protected:
  std::string Popup() const { return ReadAll(Plant.Dir + "Popup.ini"); }
  void StartPlant() {
    Plant.Write("Popup.ini", "; laitteet\r\n[ITEMS]\r\n500.0=Pumppu P1, pumppu1, pumput, 0003\r\n");
    Plant.Write("pumppu1.txt", "Laakerit vaihdettu 2026.\r\n");
    Plant.Write("pumput.txt", "Yleistä\r\n#0003 Pumppu P1\r\nhuolto 2 v\r\n#0004 Pumppu P2\r\nlaakerit\r\n");
    Plant.WritePage("SIVU3.SMB", SetArea(500, 1, 10, 10, 50, 50) + SetArea(501, 2, 100, 10, 140, 50));
    Plant.WriteRegisters({{2056, 3}});
    Plant.WriteSettings();
    Start();
    Form->RefreshTimer().stop();
  }
  void RightClick(int x) { QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(x, 30)); }
  ~DeviceTest() override { DeviceDialogHook = {}; }
};

TEST_F(DeviceTest, TheDialogWritesWhatChangedAndOffersThePreviousFiles) {
  StartPlant();
  Form->PopUp1Click();  // "Laitemäärittelyt "
  int shown = 0;
  std::string bit, name;
  bool previous = false;
  DeviceDialogHook = [&](TPopForm2& d) {
    ++shown;
    bit = d.Form()->IoBit->text().toStdString();
    name = d.Form()->Laitenimi->text().toStdString();
    previous = d.Form()->Previous->isEnabled();
    return false;  // "Peruuta"
  };
  const std::string before = Popup();
  RightClick(30);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(bit, "500.0");
  EXPECT_EQ(name, "Pumppu P1");
  EXPECT_FALSE(previous);  // this one has a definition
  EXPECT_FALSE(Form->PopupMenu1()->isVisible());
  EXPECT_EQ(Popup(), before);

  // A bit without a definition: the previous item's files are offered and
  // taken, a name typed, "OK".
  DeviceDialogHook = [&](TPopForm2& d) {
    bit = d.Form()->IoBit->text().toStdString();
    previous = d.Form()->Previous->isEnabled();
    d.Form()->Previous->click();
    d.Form()->Laitenimi->setText(QStringLiteral("Pumppu P2 häiriö"));
    return true;
  };
  RightClick(120);
  EXPECT_EQ(bit, "501.1");
  EXPECT_TRUE(previous);
  EXPECT_EQ(Popup(), before + "501.1=Pumppu P2 h\xE4iri\xF6, pumppu1, pumput, 0003\r\n");

  // "OK" with nothing changed writes nothing.
  DeviceDialogHook = [](TPopForm2&) { return true; };
  const std::string after = Popup();
  RightClick(30);
  EXPECT_EQ(Popup(), after);

  // Out of the mode the right click opens the device menu again.
  Form->PopUp1Click();
  shown = 0;
  RightClick(120);
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(Form->PopupMenu1()->isVisible());
  Form->PopupMenu1()->hide();
}

TEST_F(DeviceTest, MemoIsEditableAndInformationShowsItsSectionOnly) {
  StartPlant();
  RightClick(30);
  Form->PopupMenu1()->hide();
  TEditForm1* memo = OpenDeviceMemo(Form.get());
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Editor()->toPlainText().toStdString(), "Laakerit vaihdettu 2026.\n");
  EXPECT_FALSE(memo->Editor()->isReadOnly());
  TEditForm1* info = OpenDeviceInformation(Form.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Editor()->toPlainText().toStdString(), "0003 Pumppu P1\nhuolto 2 v\n");
  EXPECT_TRUE(info->Editor()->isReadOnly());
  EXPECT_FALSE(info->Editor()->document()->isModified());
  memo->close();
  info->close();
  // A missing information file opens nothing.
  std::filesystem::remove(Plant.Dir + "pumput.txt");
  EXPECT_EQ(OpenDeviceInformation(Form.get()), nullptr);
}

}  // namespace
}  // namespace kovtest
