/*
 * Lets the operator edit one text in a frameless modal window laid over the value on the page.
 * Execute prepares the edit field, has KeypadLayout place the parts, and blocks in exec until the
 * dialog is accepted or rejected. On-screen digits are sent to the edit field as key events, so
 * both ways of typing follow one path.
 */
#include "runtime/keypad.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "ui_dialogform2.h"

TKeypadLayout KeypadLayout(QSize edit, QSize panel, QPoint point, QRect bounds, bool showKeys) {
  TKeypadLayout l;
  const int w = showKeys ? std::max(edit.width(), panel.width()) : edit.width();
  const int h = showKeys ? edit.height() + panel.height() : edit.height();
  const int valueLeft = point.x() - 2;
  int left = valueLeft;
  int top = point.y() - static_cast<int>(std::lround(edit.height() * 2.0 / 3.0));
  int editX = 0;
  const int boundsRight = bounds.x() + bounds.width();
  const int boundsBottom = bounds.y() + bounds.height();
  // With edit 50x24, panel 120x160, point (950,500) and bounds 1000x600 from the origin, left goes
  // from 948 to 880 and editX becomes 68, so the field still starts at 948. The top goes from 484
  // to 416, and there the field moves along.
  if (left + w > boundsRight) {
    left = boundsRight - w;
    if (showKeys) editX = std::clamp(valueLeft - left, 0, w - edit.width());
  }
  if (top + h > boundsBottom) top = boundsBottom - h;
  // Done last, so the screen origin wins over the right and bottom limits when the dialog is
  // larger than the bounds.
  left = std::max(left, 0);
  top = std::max(top, 0);
  l.Dialog = QRect(left, top, w, h);
  l.EditPos = QPoint(editX, 0);
  l.PanelPos = QPoint(0, edit.height());
  return l;
}

TDialogForm2::TDialogForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), Ui(std::make_unique<Ui::TDialogForm2>()) {
  Ui->setupUi(this);
  setModal(true);
  const std::pair<QPushButton*, int> digits[] = {
      {Ui->Button0, Qt::Key_0}, {Ui->Button1, Qt::Key_1}, {Ui->Button2, Qt::Key_2}, {Ui->Button3, Qt::Key_3},
      {Ui->Button4, Qt::Key_4}, {Ui->Button5, Qt::Key_5}, {Ui->Button6, Qt::Key_6}, {Ui->Button7, Qt::Key_7},
      {Ui->Button8, Qt::Key_8}, {Ui->Button9, Qt::Key_9}};
  for (const auto& [button, key] : digits) {
    const QChar digit(static_cast<char16_t>('0' + (key - Qt::Key_0)));
    connect(button, &QPushButton::clicked, this, [this, key, digit] { Button0Click(key, digit); });
  }
  connect(Ui->ButtonEnt, &QPushButton::clicked, this, &QDialog::accept);
  connect(Ui->ButtonEsc, &QPushButton::clicked, this, &QDialog::reject);
  connect(Ui->Edit1, &QLineEdit::returnPressed, this, &QDialog::accept);
}

// Defined here, where Ui::TDialogForm2 is a complete type, as the unique_ptr needs to delete it.
TDialogForm2::~TDialogForm2() = default;

QLineEdit* TDialogForm2::EditField() const {
  return Ui->Edit1;
}
QFrame* TDialogForm2::KeyPanel() const {
  return Ui->Panel1;
}

bool TDialogForm2::Execute(QString& text, QPoint point, bool showKeys, bool numeric, const QFont& font) {
  QLineEdit* edit = Ui->Edit1;
  setFont(font);
  edit->setFont(font);
  // Opened before setText, which would cut the new text to the limit left by the previous call.
  edit->setMaxLength(32767);
  edit->setText(text);
  // An entry is never longer than the value shown; an empty value (a limit of
  // 0 on the original platform) leaves the length open.
  edit->setMaxLength(text.isEmpty() ? 32767 : static_cast<int>(text.size()));
  const int editWidth =
      (static_cast<int>(text.size()) + 1) * QFontMetrics(font).horizontalAdvance(QLatin1Char('S'));
  const QSize editSize(std::max(editWidth, 8), edit->sizeHint().height());
  const QSize panelSize = Ui->Panel1->size();

  // A leading space or minus stays outside the selection: with "-12.5" the first digit typed
  // replaces "12.5" and keeps the sign.
  if (numeric && !text.isEmpty() && (text.front() == QLatin1Char(' ') || text.front() == QLatin1Char('-')))
    edit->setSelection(1, static_cast<int>(text.size()) - 1);
  else
    edit->selectAll();

  // Worked on as a copy, so the default follows the parent window anew at each call.
  QRect bounds = Bounds;
  if (bounds.isNull()) {
    if (parentWidget())
      bounds = parentWidget()->window()->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
      bounds = s->geometry();
  }
  Layout = KeypadLayout(editSize, panelSize, point, bounds, showKeys);
  edit->setGeometry(QRect(Layout.EditPos, editSize));
  Ui->Panel1->setVisible(showKeys);
  Ui->Panel1->move(Layout.PanelPos);
  setFixedSize(Layout.Dialog.size());
  move(Layout.Dialog.topLeft());
  // The mask cuts away the strip beside the edit field where the panel is wider, so the page shows
  // there. Without keys, a mask from an earlier call must go.
  if (showKeys)
    setMask(QRegion(QRect(Layout.EditPos, editSize)) + QRegion(QRect(Layout.PanelPos, panelSize)));
  else
    clearMask();

  const bool accepted = exec() == QDialog::Accepted;
  if (accepted) text = edit->text();
  hide();
  return accepted;
}

void TDialogForm2::Button0Click(int key, QChar digit) {
  // Typed as the key itself, so the edit field's caret, selection and
  // maximum length apply exactly as for the keyboard.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(digit));
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(digit));
  QApplication::sendEvent(Ui->Edit1, &press);
  QApplication::sendEvent(Ui->Edit1, &release);
}

void TDialogForm2::FormActivate() {
  activateWindow();
  // With this focus reason QLineEdit keeps the selection made in Execute; a Tab reason would
  // select everything, sign included.
  Ui->Edit1->setFocus(Qt::ActiveWindowFocusReason);
}

void TDialogForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TDialogForm2::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The event comes both on gaining and on losing activation; only the gain takes the focus.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    Ui->Edit1->setFocus(Qt::ActiveWindowFocusReason);
}

// Enter is handled here because QDialog would click its default button instead, which could be a
// digit key.
void TDialogForm2::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      accept();
      return;
    case Qt::Key_Escape:
      reject();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}
