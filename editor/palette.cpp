/*
 * Turns clicks on the floating palette into fields of EditorState, which the drawing thread reads
 * at its next event, and into hook calls. Where the thread must leave its present wait, the
 * handler sets the state first and posts a key last, because the key wakes the thread and its
 * loops then look at ToolType and SymbolMode. SymbolMode and SymPictureMode decide what the SYM,
 * new and end buttons do. The thread's own screen calls come back through the same object and
 * change buttons and prompt without touching EditorState.
 */
#include "editor/palette.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "page/editorstate.h"
#include "page/graphobject.h"
#include "page/kovlist.h"
#include "ui_toolform1.h"

namespace {

struct TToolEntry {
  int Type;
  const char* Prompt;
};
// Row 0 only fills the place of tag 0, so that a tag 1 to 8 indexes the table directly.
const TToolEntry kTools[9] = {
    {0, ""},
    {kindPoly, "Viivan alkupiste"},
    {kindArc, "Kaaren alkupiste"},
    {kindText, "Tekstin alku"},
    {kindPaint, "Täytön aloituspiste"},
    {kindCircle, "Keskipiste"},
    {kindRect, "Vasen alanurkka"},
    {kToolSelect, "Hae hiirinäppäimin"},
    {kToolSymbolMode, "Symbolien haku"},
};

}  // namespace

int ToolTypeOfTag(int tag) {
  return tag >= 1 && tag <= 8 ? kTools[tag].Type : 0;
}
const char* ToolPromptOfTag(int tag) {
  return tag >= 1 && tag <= 8 ? kTools[tag].Prompt : "";
}

QIcon ToolIcon(int tag) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::black, 1.6));
  switch (tag) {
    case 1:  // polyline
      p.drawPolyline(QPolygonF({QPointF(2, 17), QPointF(7, 5), QPointF(12, 13), QPointF(18, 3)}));
      break;
    case 2:  // arc
      // Qt counts angles in sixteenths of a degree: from 30 degrees over 120. Only the top of the
      // tall ellipse is drawn, which keeps the arc inside the 20 pixels.
      p.drawArc(QRectF(3, 4, 16, 24), 30 * 16, 120 * 16);
      break;
    case 3: {  // text
      QFont f = p.font();
      f.setPixelSize(17);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("T"));
      break;
    }
    case 4: {  // fill: a tipped can pouring
      QPainterPath can;
      can.addRect(QRectF(4, 6, 9, 9));
      p.setTransform(QTransform().translate(8.5, 10.5).rotate(-30).translate(-8.5, -10.5));
      p.setBrush(Qt::white);
      p.drawPath(can);
      p.resetTransform();
      p.setBrush(QColor(0, 90, 200));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(13, 12, 5, 6));
      break;
    }
    case 5:  // circle
      p.drawEllipse(QRectF(3, 3, 14, 14));
      break;
    case 6:  // rectangle
      p.drawRect(QRectF(3, 5, 14, 10));
      break;
    case 7: {  // select: the arrow pointer
      p.setBrush(Qt::black);
      p.drawPolygon(QPolygonF({QPointF(5, 2), QPointF(5, 16), QPointF(9, 12), QPointF(12, 18),
                               QPointF(14, 17), QPointF(11, 11), QPointF(16, 11)}));
      break;
    }
    default:
      break;
  }
  return QIcon(pm);
}

// The window flags, WA_ShowWithoutActivating and NoFocus together keep the palette from taking the
// keyboard from the main window. Tools[tag - 1] must hold the button of that tag, since icons,
// prompts and PressTool all count on it.
TToolForm1::TToolForm1(QWidget* parent, TPaletteHooks hooks)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      Ui(std::make_unique<Ui::TToolForm1>()),
      Hooks(std::move(hooks)) {
  Ui->setupUi(this);
  setObjectName(QStringLiteral("ToolForm1"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  Tools[0] = Ui->SpeedButton1, Tools[1] = Ui->SpeedButton2, Tools[2] = Ui->SpeedButton3;
  Tools[3] = Ui->SpeedButton4, Tools[4] = Ui->SpeedButton5, Tools[5] = Ui->SpeedButton6;
  Tools[6] = Ui->SpeedButton7, Tools[7] = Ui->SpeedButton8;
  for (int tag = 1; tag <= 8; ++tag) {
    QToolButton* b = Tools[tag - 1];
    if (tag <= 7) {
      b->setIcon(ToolIcon(tag));
      b->setIconSize(QSize(20, 20));
      connect(b, &QToolButton::clicked, this, [this, tag] { SpeedButtonsClick(tag); });
    }
    // Auto-exclusive buttons would refuse to be unchecked one by one; PressTool alone decides
    // which one is down.
    b->setAutoExclusive(false);
    b->setToolTip(QString::fromUtf8(ToolPromptOfTag(tag)));
  }
  QFont bold = Ui->SpeedButton7->font();
  bold.setBold(true);
  Ui->SpeedButton7->setFont(bold);
  connect(Ui->SpeedButton8, &QToolButton::clicked, this, [this] { SymButtonClick(); });
  connect(Ui->NewSym1, &QPushButton::clicked, this, [this] { NewSym1Click(); });
  connect(Ui->EndPiirto1, &QPushButton::clicked, this, [this] { EndPiirto1Click(); });
  connect(Ui->PaintButton, &QToolButton::clicked, this, [this] { PaintButtonClick(); });
  Ui->NewSym1->setEnabled(static_cast<bool>(Hooks.FetchComponents));
  for (QWidget* handle : {static_cast<QWidget*>(Ui->Separator1), static_cast<QWidget*>(Ui->Separator2),
                          static_cast<QWidget*>(Ui->Separator3), static_cast<QWidget*>(Ui->Separator4),
                          static_cast<QWidget*>(Ui->IlmTxt)}) {
    handle->installEventFilter(this);
    handle->setCursor(Qt::SizeAllCursor);
  }
  PressTool(7);
}

TToolForm1::~TToolForm1() = default;

QToolButton* TToolForm1::ToolButton(int tag) const {
  return tag >= 1 && tag <= 8 ? Tools[tag - 1] : nullptr;
}
QAbstractButton* TToolForm1::NewButton() const {
  return Ui->NewSym1;
}
QAbstractButton* TToolForm1::EndButton() const {
  return Ui->EndPiirto1;
}
QToolButton* TToolForm1::PaintButton() const {
  return Ui->PaintButton;
}

void TToolForm1::Done() {
  if (Hooks.FocusBack) Hooks.FocusBack();
}

// Clears the object's mark and stores the index as its complement: 4 becomes -5, which reads as no
// selection while StepSelection can get 4 back with ~. SelectionChanged is left alone. An index
// past the end of the list is parked too, without touching an object.
void TToolForm1::ParkSelection() {
  TEditorState& e = EditorState;
  const int sel = e.SelIndex;
  TKovList* list = e.CurList;
  if (sel >= 0) {
    if (list && sel < list->Count()) (*list)[sel]->Selected = false;
    e.SelIndex = ~sel;
  }
  if (Hooks.RepaintPage) Hooks.RepaintPage();
}

void TToolForm1::SpeedButtonsClick(int tag) {
  if (tag < 1 || tag > 7) return;
  ShowPrompt(QString::fromUtf8(ToolPromptOfTag(tag)));
  // Entering or leaving the select tool parks the selection; a change between two drawing tools
  // skips that and the repaint.
  if (tag == 7 || EditorState.ToolType == kToolSelect) ParkSelection();
  EditorState.ToolType = ToolTypeOfTag(tag);
  PressTool(tag);
  Done();
}

// One button with three meanings, tested in this order: end a SYM's picture, repaint when symbol
// mode is already on, or enter symbol mode.
void TToolForm1::SymButtonClick() {
  TEditorState& e = EditorState;
  if (SymPictureMode) {
    // "Valmis": the SYM's picture is done; the nested loop ends at the next
    // event.
    e.ToolType = kToolSymbolMode;
    if (Hooks.PostKey) Hooks.PostKey(0);
  } else if (e.SymbolMode && e.ToolType >= kindSymSym) {
    if (Hooks.RepaintPage) Hooks.RepaintPage();
  } else {
    if (Hooks.SetModeCaption) Hooks.SetModeCaption(QStringLiteral("SYMBOLIEN TEKO   "));
    e.SymbolMode = true;
    ShowPrompt(QString::fromUtf8(ToolPromptOfTag(8)));
    if (e.ToolType == kToolSelect) ParkSelection();
    for (int i = 0; i < 7; ++i) Tools[i]->setEnabled(false);
    e.SelectionChanged = true;
    e.ToolType = kToolSymbolMode;
    e.NewSymbolType = kToolSymbolMode;
    e.CurSym.KindMask = 255;
    Ui->NewSym1->setEnabled(true);
    PressTool(8);
    // Posted after SymbolMode and ToolType are set: the Enter wakes EditGraphics, which ends on
    // the symbol tool, and Execute then finds SymbolMode on and calls EditSymbols.
    if (Hooks.PostKey) Hooks.PostKey(kKeyEnter);
  }
  Done();
}

void TToolForm1::NewSym1Click() {
  TEditorState& e = EditorState;
  if (e.SymbolMode || e.ToolType >= kindSymSym) {
    SetNewCaption(e.SelIndex >= 0, false);
    if (Hooks.OpenSymBox) Hooks.OpenSymBox();
    return;  // the symbol box takes the focus
  }
  // Outside symbol mode: component fetching on or off.
  if (Hooks.FetchComponents) Hooks.FetchComponents();
  Done();
}

// Each click steps back one level: cancel the object under construction, close the symbol box,
// drop the chosen symbol type, leave symbol mode, and at last end the drawing mode. The order of
// the tests is the order of nesting, so a construction in symbol mode is cancelled before the mode
// itself is left.
void TToolForm1::EndPiirto1Click() {
  TEditorState& e = EditorState;
  if (e.Creating) {
    if (Hooks.PostKey) Hooks.PostKey(kKeyEsc);
  } else if (Hooks.SymBoxShown && Hooks.SymBoxShown()) {
    if (Hooks.CancelSymBox) Hooks.CancelSymBox();
  } else if (e.SymbolMode && e.NewSymbolType != kToolSymbolMode) {
    e.NewSymbolType = kToolSymbolMode;
    e.CurSym.KindMask = 255;
  } else if (e.SymbolMode) {
    // Cleared before the Esc below is posted; EditSymbols tests it when the Esc wakes it, and
    // stays in its loop if it is still set.
    e.SymbolMode = false;
    EnableTools(8, true);
    SpeedButtonsClick(7);
    SetNewCaption(false, false);
    Ui->NewSym1->setEnabled(static_cast<bool>(Hooks.FetchComponents));
    if (Hooks.SetModeCaption) Hooks.SetModeCaption(QStringLiteral("POHJAKUVAN TEKO   "));
    if (Hooks.PostKey) Hooks.PostKey(kKeyEsc);
  } else {
    if (Hooks.EndDrawing) Hooks.EndDrawing();
    return;
  }
  Done();
}

void TToolForm1::PaintButtonClick() {
  EditorState.PaintDown = Ui->PaintButton->isChecked();
  Done();
}

void TToolForm1::ShowPrompt(const QString& text) {
  Ui->IlmTxt->setText(text);
}
QString TToolForm1::Prompt() const {
  return Ui->IlmTxt->text();
}

void TToolForm1::EnableTools(int n, bool on) {
  for (int i = 0; i < 8; ++i) {
    if (on)
      Tools[i]->setEnabled(i < n);
    else
      Tools[i]->setEnabled(Tools[i]->isChecked());
  }
}

void TToolForm1::PressTool(int tag) {
  for (int i = 0; i < 8; ++i) Tools[i]->setChecked(i + 1 == tag);
}

// While the picture is drawn the new and end buttons are off, so the palette's way out is the SYM
// button. Off again, the seven tools are disabled, as symbol mode leaves them.
void TToolForm1::SetSymbolPictureMode(bool on) {
  SymPictureMode = on;
  Ui->SpeedButton8->setText(on ? QStringLiteral("Valmis") : QStringLiteral("SYM"));
  for (int i = 0; i < 7; ++i) Tools[i]->setEnabled(on);
  Ui->SpeedButton8->setEnabled(true);
  Ui->NewSym1->setEnabled(!on);
  Ui->EndPiirto1->setEnabled(!on);
  if (on) PressTool(7);
}

void TToolForm1::SetPaintDown(bool down) {
  Ui->PaintButton->setChecked(down);
}

void TToolForm1::SetNewCaption(bool selection, bool accelerator) {
  QString t = selection ? QStringLiteral("Muuta") : QStringLiteral("Uusi ");
  Ui->NewSym1->setText(accelerator ? "&" + t : t);
}

void TToolForm1::ShowAt(QPoint topLeft) {
  move(topLeft);
  show();
  raise();
}

bool TToolForm1::eventFilter(QObject* watched, QEvent* event) {
  // Dragging the palette by a separator or the prompt label: moved by the
  // distance dragged, never above the top of the screen.
  if (event->type() == QEvent::MouseButtonPress) {
    DragStart = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    Dragging = true;
    return true;
  }
  // The move happens once, at release, from the distance between press and release: pressed at
  // (500, 300) and released at (520, 280), the palette goes 20 right and 20 up.
  if (event->type() == QEvent::MouseButtonRelease && Dragging) {
    Dragging = false;
    const QPoint d = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - DragStart;
    QPoint p = pos() + d;
    if (p.y() < 0) p.setY(0);
    move(p);
    Done();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TToolForm1::keyPressEvent(QKeyEvent* event) {
  if (Hooks.KeyPress) Hooks.KeyPress(event);
  Done();
}
