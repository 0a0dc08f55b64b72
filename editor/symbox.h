// TSymBox1, the symbol parameter box "Valitse Symboliparametrit" (forms/
// symbox1.ui), and the font box TFontBox1 and colour box TColorBox2 shown
// beside it. They live inside the main window, on the main thread; they edit
// EditorState's CurSym, CurPoint and CurFont and tell the drawing thread
// only by posting a key when the symbol box closes.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QListWidgetItem;
class QToolButton;
namespace Ui {
class TSymBox1;
class TFontBox1;
class TColorBox2;
}  // namespace Ui

class TColorBox2;

struct TSymBoxHooks {
  std::function<void(int)> PostKey;
  std::function<void()> FocusBack;
  // The palette's "Uusi" caption after the box closed.
  std::function<void(bool selection)> SetNewCaption;
  std::function<void()> Closed;  // the font and colour boxes hide with it
};

class TSymBox1 : public QFrame {
 public:
  TSymBox1(QWidget* parent, TSymBoxHooks hooks);
  ~TSymBox1() override;

  // "Uusi": loads the box from EditorState (LoadSymBox) and shows it at
  // (304, 50) with the focus.
  void Open();
  void LoadSymBox();
  void ShowSymBoxControls();
  void ReadSymBox();
  void CloseSymBox(int code);
  void ValmisClick();
  void JatkaClick();
  void PeruutaClick();
  void KindClick(QToolButton* button);
  void ColourSlotClick(int slot);
  void WordSizeClick(int size);
  // A "." / ".#" label clicked, or "#" typed: the run pair, or the alarm pair
  // while the alarm colour button is pressed.
  void ToggleBitMode(bool alarmPair);
  void ToggleBitModeOfPressedPair();
  void PressRunButton();
  // The sample labels after a colour change.
  void RefreshSamples();
  bool AlarmSlotPressed() const;

  Ui::TSymBox1* Form() const { return Ui.get(); }
  void SetColourBox(TColorBox2* box) { ColourBox = box; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateValmis();
  std::unique_ptr<Ui::TSymBox1> Ui;
  TSymBoxHooks Hooks;
  TColorBox2* ColourBox = nullptr;
  int KindMask = 255;
};

class TFontBox1 : public QFrame {
 public:
  TFontBox1(QWidget* parent, std::function<void()> focusBack);
  ~TFontBox1() override;
  // Fills the lists from the font table and CurFont; shows at (128, 50).
  void Open();
  void Toggle();
  void FontClicked(int row);
  void SizeClicked(int row);
  void RotateClicked(bool on);
  void FillSizes();
  void DrawSample();
  Ui::TFontBox1* Form() const { return Ui.get(); }
  bool Visited = false;  // the mouse went over the box

 protected:
  bool event(QEvent* e) override;

 private:
  std::unique_ptr<Ui::TFontBox1> Ui;
  std::function<void()> FocusBack;
};

class TColorBox2 : public QFrame {
 public:
  TColorBox2(QWidget* parent, TSymBox1* symBox, std::function<void()> focusBack);
  ~TColorBox2() override;
  // Fills the cells with the page colours and preselects CurPoint's (or the
  // symbol box's slot's) colours; shows at (0, 50).
  void Open();
  // The colour-change form of "Värien Muutos": 89 x 311, heading
  // " Nyk.    Uusi", nothing preselected, every cell showing its number; a
  // cell chosen in the left list calls chosen(false, n), in the right one
  // chosen(true, n). Open() goes back to the normal form.
  void OpenChangeForm(std::function<void(bool newColour, int n)> chosen);
  bool InChangeForm() const { return static_cast<bool>(ChangeChosen); }
  void Toggle();
  void Refill();
  void LineClicked(int row);
  void FillClicked(int row);
  void RasterClicked(int row);
  // The blinking colours' cells, redrawn on the window timer.
  void RedrawBlinkingCells();
  Ui::TColorBox2* Form() const { return Ui.get(); }
  bool Visited = false;

 protected:
  bool event(QEvent* e) override;

 private:
  void UpdateSample();
  void SetChangeForm(bool on);
  std::function<void(bool, int)> ChangeChosen;
  std::unique_ptr<Ui::TColorBox2> Ui;
  TSymBox1* SymBox;
  std::function<void()> FocusBack;
};
