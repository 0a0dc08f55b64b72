// The progress form of block transfers ("Siirto Käynnissä", TSiirtoForm1):
// a bar 0..100, "Keskeytä", a timer that follows the link thread once a
// second and runs the transfer's end steps on its first tick after the
// transfer ended. Main thread.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

namespace Ui {
class TSiirtoForm1;
}

class TSiirtoForm1 : public QDialog {
 public:
  explicit TSiirtoForm1(QWidget* parent = nullptr);
  ~TSiirtoForm1() override;
  Ui::TSiirtoForm1* Form() const { return Ui_.get(); }
  // Shows the form and starts the transfer (BeginTransfer).
  void ShowTransfer();
  // One timer tick (public for the tests).
  void Tick();
  QTimer Timer1;

 protected:
  void reject() override {}  // Esc does not close it; "Keskeytä" ends the transfer

 private:
  std::unique_ptr<Ui::TSiirtoForm1> Ui_;
};

// The program's progress form (after InstallTransferWindows), or nullptr.
TSiirtoForm1* SiirtoForm1();
