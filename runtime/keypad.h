// The keypad dialog TDialogForm2: one small modal window in which the
// operator edits the text of a live symbol's value, placed so that its edit
// field covers the value on the page, optionally with twelve on-screen keys.
// The dialog only edits a text; the calling symbol checks and converts it.
// Main thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>

class QLineEdit;
class QFrame;
namespace Ui {
class TDialogForm2;
}

// Where the parts of the keypad go, in screen coordinates for the dialog and
// dialog coordinates for the edit field and the key panel.
struct TKeypadLayout {
  QRect Dialog;
  QPoint EditPos;
  QPoint PanelPos;
};

// The placement rule: left = point.x - 2, top = point.y - 2/3 of the edit
// height; kept inside bounds (the main window) on the right and at the
// bottom, the edit field staying over the value when the keys push the
// dialog left; never above or left of the screen origin.
TKeypadLayout KeypadLayout(QSize edit, QSize panel, QPoint point, QRect bounds, bool showKeys);

class TDialogForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TDialogForm2(QWidget* parent = nullptr);
  ~TDialogForm2() override;

  // Runs the dialog modally. point is the screen point of the value; the
  // entry is at most as long as text. Accepted: text := the edited text and
  // true; cancelled: text unchanged and false. The dialog keeps no value
  // between calls.
  bool Execute(QString& text, QPoint point, bool showKeys, bool numeric, const QFont& font);

  // The area the dialog must stay inside (screen coordinates); by default the
  // parent window's frame, else the screen.
  void SetBounds(const QRect& bounds) { Bounds = bounds; }

  QLineEdit* EditField() const;
  QFrame* KeyPanel() const;
  const TKeypadLayout& LastLayout() const { return Layout; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Button0Click(int key, QChar digit);
  void FormActivate();

  std::unique_ptr<Ui::TDialogForm2> Ui;
  QRect Bounds;
  TKeypadLayout Layout;
};
