// TToolForm1: the floating tool palette of the drawing mode (forms/
// toolform1.ui): "Täytetty", the seven tool buttons, the SYM button, "Uusi",
// "Lopeta" and the prompt label IlmTxt. Main thread. Its handlers change
// EditorState and talk to the drawing thread only by posting keys; every
// handler gives the keyboard focus back to the main window.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QToolButton;
namespace Ui {
class TToolForm1;
}

// What the palette needs of the drawing mode (runtime/drawmode.cpp).
struct TPaletteHooks {
  std::function<void(int)> PostKey;
  std::function<void()> FocusBack;    // the main window takes the keyboard again
  std::function<void()> RepaintPage;  // a full repaint of the page
  std::function<void()> EndDrawing;   // the drawing mode off
  std::function<void()> OpenSymBox;   // "Uusi" in symbol mode
  std::function<bool()> SymBoxShown;
  std::function<void()> CancelSymBox;                  // the box's "Peruuta"
  std::function<void(const QString&)> SetModeCaption;  // SymTekoTxt
  std::function<void(QKeyEvent*)> KeyPress;            // keys typed on the palette
  std::function<void()> FetchComponents;               // "Uusi" outside symbol mode ("Hae")
};

// The tool button tables, indexed by tag 1..8.
int ToolTypeOfTag(int tag);
const char* ToolPromptOfTag(int tag);  // UTF-8

class TToolForm1 : public QWidget {
 public:
  TToolForm1(QWidget* parent, TPaletteHooks hooks);
  ~TToolForm1() override;

  // Handlers.
  void SpeedButtonsClick(int tag);  // tools 1..7
  void SymButtonClick();            // SpeedButton8
  void NewSym1Click();
  void EndPiirto1Click();
  void PaintButtonClick();

  // The drawing thread's screen calls (main thread).
  void ShowPrompt(const QString& text);
  QString Prompt() const;
  void EnableTools(int n, bool on);
  void PressTool(int tag);
  void SetSymbolPictureMode(bool on);
  void SetPaintDown(bool down);
  // "Uusi " without and "Muuta" with a selection (with & for the dialogs).
  void SetNewCaption(bool selection, bool accelerator);
  // Palette shown at the top-left corner of the parent's client area.
  void ShowAt(QPoint topLeft);

  QToolButton* ToolButton(int tag) const;  // 1..8
  QAbstractButton* NewButton() const;
  QAbstractButton* EndButton() const;
  QToolButton* PaintButton() const;
  bool PictureMode() const { return SymPictureMode; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Done();  // focus back
  // Parks the selection without notice and repaints the page.
  void ParkSelection();

  std::unique_ptr<Ui::TToolForm1> Ui;
  TPaletteHooks Hooks;
  QToolButton* Tools[8] = {};
  bool SymPictureMode = false;
  QPoint DragStart;
  bool Dragging = false;
};

// A tool button's picture, 20 x 20 pixels (tags 1..7).
QIcon ToolIcon(int tag);
