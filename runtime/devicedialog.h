// The device definitions the operator's right click offers: the definition
// dialog "Laitetietojen määrittely" (TPopForm2) of the device-definition
// mode, and the memo and information windows of the device menu
// ("Muistio", "Laitetiedot"). Main thread.
#pragma once

#include <QDialog>
#include <QPoint>
#include <functional>
#include <memory>

namespace Ui {
class TPopForm2;
}
class TKovForm1;
class TEditForm1;

class TPopForm2 : public QDialog {
 public:
  explicit TPopForm2(QWidget* parent);
  ~TPopForm2() override;
  Ui::TPopForm2* Form() const { return Ui_.get(); }

 private:
  std::unique_ptr<Ui::TPopForm2> Ui_;
};

// The right click in the device-definition mode on the SET symbol whose
// definition was just read into PopVakiot: fills the dialog, places it at the
// click, and on "OK" writes what differs from what was read.
void DefineDevice(TKovForm1& form, QPoint windowPos);

// "Muistio" and "Laitetiedot" of the device menu.
void ConnectDeviceNoteCommands(TKovForm1& form);
// The windows they open (tests look at them); nullptr when nothing opened.
TEditForm1* OpenDeviceMemo(QWidget* parent);
TEditForm1* OpenDeviceInformation(QWidget* parent);

// Tests answer the modal dialog: the hook gets it filled and placed, may
// change its fields, and returns whether "OK" was pressed.
extern std::function<bool(TPopForm2&)> DeviceDialogHook;
