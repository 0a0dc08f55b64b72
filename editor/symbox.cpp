/*
 * Runs the symbol, font and colour boxes, which show and change the current settings in
 * EditorState. Clicks on colours, fonts and word sizes are stored at once, while the symbol box's
 * text fields and check boxes reach CurSym only when CloseSymBox calls ReadSymBox. Closing the
 * symbol box then passes a key code to the PostKey hook, Esc or Enter depending on the button.
 * CurSym.ColourSlot links the symbol and colour boxes: it decides which colour pair the colour box
 * edits, and each box refreshes the other when it is visible.
 */
#include "editor/symbox.h"

#include <QKeyEvent>
#include <QPainter>

#include "editor/symboxrules.h"
#include "foundation/textutil.h"
#include "page/colours.h"
#include "page/editorstate.h"
#include "page/graphobject.h"
#include "ui_colorbox2.h"
#include "ui_fontbox1.h"
#include "ui_symbox1.h"

namespace {

TEditorState& E = EditorState;

QString Num(int32_t v) {
  return QString::number(v);
}
int32_t NumOf(const QLineEdit* e) {
  return FieldNumber(e->text().toStdString());
}

// Shows a colour pair on a label: line colour as its text, fill colour as its background. The
// masks keep the index within 0..15, so 17 shows colour 1.
void SetSample(QLabel* label, int line, int fill) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgb(PageColours[line & 15]));
  p.setColor(QPalette::Window, QColor::fromRgb(PageColours[fill & 15]));
  label->setPalette(p);
}

// An object without the "tag" property gives 0, because an invalid QVariant converts to 0.
int TagOf(QObject* o) {
  return o->property("tag").toInt();
}

}  // namespace

// ---- Symbol box ------------------------------------------------------------------

TSymBox1::TSymBox1(QWidget* parent, TSymBoxHooks hooks)
    : QFrame(parent), Ui(std::make_unique<Ui::TSymBox1>()), Hooks(std::move(hooks)) {
  Ui->setupUi(this);
  setObjectName(QStringLiteral("SymBox1"));
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  hide();
  for (QToolButton* b : {Ui->SymSym1, Ui->SymNum1, Ui->SymTxt1, Ui->SymBar1, Ui->SymSet1, Ui->SymCurv1})
    connect(b, &QToolButton::clicked, this, [this, b] { KindClick(b); });
  connect(Ui->SymValm, &QPushButton::clicked, this, [this] { ValmisClick(); });
  connect(Ui->Jatka1, &QPushButton::clicked, this, [this] { JatkaClick(); });
  connect(Ui->SymCancel, &QPushButton::clicked, this, [this] { PeruutaClick(); });
  connect(Ui->RunButton1, &QToolButton::clicked, this, [this] { ColourSlotClick(0); });
  connect(Ui->StopButton1, &QToolButton::clicked, this, [this] { ColourSlotClick(1); });
  connect(Ui->HalButton1, &QToolButton::clicked, this, [this] { ColourSlotClick(2); });
  connect(Ui->WordSize8L, &QToolButton::clicked, this, [this] { WordSizeClick(0); });
  connect(Ui->WordSize16, &QToolButton::clicked, this, [this] { WordSizeClick(1); });
  connect(Ui->WordSize32, &QToolButton::clicked, this, [this] { WordSizeClick(2); });
  connect(Ui->WordSize8H, &QToolButton::clicked, this, [this] { WordSizeClick(3); });
  // SymSet2 and SymSet3 exclude each other, but both may be off. clicked comes only from the user,
  // not from setChecked, so the two handlers don't trigger each other, and LoadSymBox can set the
  // boxes without running them.
  connect(Ui->SymSet2, &QCheckBox::clicked, this, [this](bool on) {
    if (on) Ui->SymSet3->setChecked(false);
  });
  connect(Ui->SymSet3, &QCheckBox::clicked, this, [this](bool on) {
    if (on) Ui->SymSet2->setChecked(false);
  });
  // setText does not emit textEdited, so correcting the text here cannot call this handler again.
  // Keys accepted by eventFilter also go through setText, which is why it emits textEdited itself.
  connect(Ui->MaxLuku2, &QLineEdit::textEdited, this, [this](const QString& t) {
    const std::string v = MaxValueText(t.toStdString(), Ui->WordSize16->isChecked());
    if (v != t.toStdString()) Ui->MaxLuku2->setText(QString::fromStdString(v));
  });
  // textChanged also fires on setText, so the button follows both typed keys and the reset to "0"
  // in LoadSymBox.
  connect(Ui->CopyKpl1, &QLineEdit::textChanged, this, [this] { UpdateValmis(); });
  for (QLineEdit* e :
       {Ui->RunBit1, Ui->HalBit1, Ui->Word2, Ui->RunWord1, Ui->HalWord1, Ui->NumForm2, Ui->NumForm4,
        Ui->NumOpt0, Ui->MaxLuku2, Ui->CopyKpl1, Ui->CurveMaxKpl1, Ui->CurveKpl1, Ui->CurveWrdStep1})
    e->installEventFilter(this);
  Ui->RunBit2->installEventFilter(this);
  Ui->HalBit2->installEventFilter(this);
  Ui->DWText->installEventFilter(this);
  // The box filters its own events too, so the "#" and "k" keys work when the frame itself has the
  // focus.
  installEventFilter(this);
}

// Defined here because deleting the Ui object needs its complete type, which comes from
// ui_symbox1.h.
TSymBox1::~TSymBox1() = default;

bool TSymBox1::AlarmSlotPressed() const {
  return Ui->HalButton1->isChecked();
}

// Fills the controls before showing them. SymBoxShown must be set while the box is open: the
// colour box reads it to decide whether the stop and alarm slots apply.
void TSymBox1::Open() {
  LoadSymBox();
  E.SymBoxShown = true;
  show();
  raise();
  repaint();
  setFocus();
  Ui->RunWord1->setFocus();
}

// Copies CurSym to the controls. LoadSymBoxState runs first and tells whether an existing symbol
// is being edited; only then can a copy count be entered. ShowSymBoxControls comes last because it
// sets the visibility, the field length and the buttons that depend on the symbol type.
void TSymBox1::LoadSymBox() {
  const bool editing = LoadSymBoxState();
  const TSymParams& p = E.CurSym;
  Ui->CopyKpl1->setEnabled(editing);
  Ui->CopyKpl2->setEnabled(editing);
  Ui->CopyKpl1->setText(QStringLiteral("0"));
  RefreshSamples();
  Ui->Word2->setText(Num(p.Word));
  Ui->RunWord1->setText(Num(p.RunWord));
  Ui->HalWord1->setText(Num(p.AlarmWord));
  Ui->RunBit1->setText(QString::fromStdString(BitFieldText(p.RunBitKind, p.RunBit)));
  Ui->HalBit1->setText(QString::fromStdString(BitFieldText(p.AlarmBitKind, p.AlarmBit)));
  Ui->RunBit2->setText(QString::fromStdString(BitModeLabel(p.RunBitKind)));
  Ui->HalBit2->setText(QString::fromStdString(BitModeLabel(p.AlarmBitKind)));
  Ui->NumOpt0->setText(Num(p.Option));
  Ui->MaxLuku2->setText(Num(p.MaxValue));
  Ui->NumForm2->setText(Num(p.Digits));
  Ui->NumForm4->setText(Num(p.Decimals));
  Ui->CurveMaxKpl1->setText(Num(p.CurveMaxCount));
  Ui->CurveKpl1->setText(Num(p.CurveShownCount));
  Ui->CurveWrdStep1->setText(Num(p.CurveWordStep));
  Ui->SymSet2->setChecked(p.OneOf16);
  Ui->SymSet3->setChecked(p.ClickBlock);
  Ui->MuutEnabled1->setChecked(p.ChangeAllowed);
  Ui->NumSign1->setChecked(p.Signed);
  Ui->WordSize8L->setChecked(p.WordSize == 0);
  Ui->WordSize16->setChecked(p.WordSize == 1);
  Ui->WordSize32->setChecked(p.WordSize == 2);
  Ui->WordSize8H->setChecked(p.WordSize == 3);
  ShowSymBoxControls();
  move(304, 50);
}

// Brings the box in line with E.NewSymbolType, and has to be called after each change of that
// type. The type gives KindMask, which selects the pressed kind button and the visible controls.
// The value 255 stands for no kind chosen: Jatka1 is then disabled and SymReset1 is checked.
void TSymBox1::ShowSymBoxControls() {
  const int type = E.NewSymbolType;
  KindMask = KindMaskOf(type);
  E.CurSym.KindMask = KindMask;
  for (QToolButton* b : {Ui->SymSym1, Ui->SymNum1, Ui->SymTxt1, Ui->SymBar1, Ui->SymSet1, Ui->SymCurv1})
    b->setChecked(TagOf(b) == KindMask);
  Ui->SymReset1->setChecked(KindMask == 255);
  Ui->NumForm1->setText(type == kindSymTxt ? QStringLiteral("  Pituus") : QStringLiteral("Kok.luvut"));
  // The limit also applies to text already in the field: QLineEdit cuts "120" to "12" when it
  // drops from 3 to 2. eventFilter passes the same limit on to NumberFieldKey.
  Ui->NumForm2->setMaxLength(type == kindSymTxt ? 3 : 2);
  Ui->RunButton1->setText(type == kindSymSet ? QStringLiteral("Set-bit:") : QStringLiteral("Käy-tila:"));
  UpdateValmis();
  Ui->Jatka1->setEnabled(KindMask != 255);
  Ui->RunButton1->setChecked(E.CurSym.ColourSlot == 0);
  Ui->StopButton1->setChecked(E.CurSym.ColourSlot == 1);
  Ui->HalButton1->setChecked(E.CurSym.ColourSlot == 2);
  for (QWidget* w : findChildren<QWidget*>()) {
    // findChildren also returns nested widgets; only direct children of the box are switched here,
    // and the rest follow their parent.
    if (w == Ui->SymReset1 || w->parent() != this) continue;
    const QVariant tag = w->property("tag");
    // Widgets without a tag keep the visibility they have, whatever the kind.
    if (!tag.isValid()) continue;
    // The tag's second byte carries a button's value (slot, word size),
    // below the curve-only bit 2048.
    w->setVisible(ControlShown(tag.toInt(), KindMask));
  }
}

// Valmis is open only for an existing symbol with a kind and no copies asked for. With a copy
// count such as 3, it is disabled and Jatka is the button left to finish with.
void TSymBox1::UpdateValmis() {
  const int copies = NumOf(Ui->CopyKpl1);
  Ui->SymValm->setEnabled(E.EditingSymbol && KindMask != 255 && copies == 0);
}

// The reverse of LoadSymBox for the text fields and check boxes. WordSize, ColourSlot and the
// colours are absent because their click handlers have already stored them.
void TSymBox1::ReadSymBox() {
  TSymParams& p = E.CurSym;
  p.CopyCount = NumOf(Ui->CopyKpl1);
  p.Word = NumOf(Ui->Word2);
  p.RunWord = NumOf(Ui->RunWord1);
  p.AlarmWord = NumOf(Ui->HalWord1);
  p.Option = NumOf(Ui->NumOpt0);
  p.MaxValue = NumOf(Ui->MaxLuku2);
  p.Digits = NumOf(Ui->NumForm2);
  p.Decimals = NumOf(Ui->NumForm4);
  p.CurveMaxCount = NumOf(Ui->CurveMaxKpl1);
  p.CurveShownCount = NumOf(Ui->CurveKpl1);
  p.CurveWordStep = NumOf(Ui->CurveWrdStep1);
  // The bit text means something only together with the mode label beside it, so both are passed.
  // The kind and bit of PrevSym go along for the parser.
  ParseBitField(Ui->RunBit1->text().toStdString(), Ui->RunBit2->text().toStdString(), p.RunBitKind, p.RunBit,
                E.PrevSym.RunBitKind, E.PrevSym.RunBit);
  ParseBitField(Ui->HalBit1->text().toStdString(), Ui->HalBit2->text().toStdString(), p.AlarmBitKind,
                p.AlarmBit, E.PrevSym.AlarmBitKind, E.PrevSym.AlarmBit);
  p.OneOf16 = Ui->SymSet2->isChecked();
  p.ClickBlock = Ui->SymSet3->isChecked();
  p.ChangeAllowed = Ui->MuutEnabled1->isChecked();
  p.Signed = Ui->NumSign1->isChecked();
}

// Common end of the box. The order matters: the fields are read and SymBoxShown is cleared before
// PostKey runs, so whoever handles the key finds CurSym complete and the box closed. Callers set
// SymBoxDone beforehand for the same reason. Each hook may be empty and is then skipped.
void TSymBox1::CloseSymBox(int code) {
  if (Hooks.SetNewCaption) Hooks.SetNewCaption(E.SelIndex >= 0);
  ReadSymBox();
  hide();
  E.SymBoxShown = false;
  if (Hooks.Closed) Hooks.Closed();
  if (Hooks.PostKey) Hooks.PostKey(code);
  if (Hooks.FocusBack) Hooks.FocusBack();
}

void TSymBox1::ValmisClick() {
  E.SymBoxDone = true;
  CloseSymBox(kKeyEsc);
}

void TSymBox1::JatkaClick() {
  E.SymBoxDone = true;
  CloseSymBox(kKeyEnter);
}

// Works in two steps for a new symbol: with a kind chosen, the click only returns the type to
// kToolSymbolMode and leaves the box open. With no kind chosen, or while editing, it closes the
// box with Esc.
void TSymBox1::PeruutaClick() {
  if (KindMask == 255 || E.EditingSymbol) {
    E.SymBoxDone = true;
    CloseSymBox(kKeyEsc);
    return;
  }
  E.NewSymbolType = kToolSymbolMode;
  ShowSymBoxControls();
}

// Clicking the kind that is already chosen clears the choice: with KindMask 8, a click on tag 8
// gives mask 255. While editing, the type is fixed.
void TSymBox1::KindClick(QToolButton* b) {
  if (!E.EditingSymbol) {
    const int tag = TagOf(b);
    const int mask = tag == KindMask ? 255 : tag;
    E.NewSymbolType = SymbolTypeOf(mask);
  }
  // Needed even when the type did not change: the click has already toggled the button, and this
  // puts the checked states back in step with KindMask.
  ShowSymBoxControls();
}

// Slot 0 is the run pair, kept in CurPoint; 1 and 2 are the stop and alarm pairs in CurSym. All
// three buttons are set explicitly because the click toggled just one of them, and a second click
// on the active slot must leave it pressed.
void TSymBox1::ColourSlotClick(int slot) {
  E.CurSym.ColourSlot = slot;
  Ui->RunButton1->setChecked(slot == 0);
  Ui->StopButton1->setChecked(slot == 1);
  Ui->HalButton1->setChecked(slot == 2);
  // An open colour box still shows the colours of the previous slot, so it is reloaded.
  if (ColourBox && ColourBox->isVisible()) ColourBox->Refill();
}

void TSymBox1::PressRunButton() {
  ColourSlotClick(0);
}

// Keeps the four size buttons exclusive, like ColourSlotClick does for the slots. It is also
// called for a press on DWText, where no button was toggled.
void TSymBox1::WordSizeClick(int size) {
  E.CurSym.WordSize = size;
  Ui->WordSize8L->setChecked(size == 0);
  Ui->WordSize16->setChecked(size == 1);
  Ui->WordSize32->setChecked(size == 2);
  Ui->WordSize8H->setChecked(size == 3);
  if (KindMask == 8) {
    // The limit depends on the word size, so the value already entered is checked again here;
    // setText would not run the textEdited handler that does this for typed values.
    const std::string v = MaxValueText(Ui->MaxLuku2->text().toStdString(), size == 1);
    Ui->MaxLuku2->setText(QString::fromStdString(v));
  }
}

// The label's text is the only store of the mode until ReadSymBox parses it. The "::" is required,
// since the member of the same name hides the free function. That call also updates mode, so the
// label has to be written after it.
void TSymBox1::ToggleBitMode(bool alarmPair) {
  QLineEdit* field = alarmPair ? Ui->HalBit1 : Ui->RunBit1;
  QLabel* label = alarmPair ? Ui->HalBit2 : Ui->RunBit2;
  std::string mode = label->text().toStdString();
  field->setText(QString::fromStdString(::ToggleBitMode(field->text().toStdString(), mode)));
  label->setText(QString::fromStdString(mode));
}

// The alarm slot selects the alarm pair; both the run and the stop slot select the run pair.
void TSymBox1::ToggleBitModeOfPressedPair() {
  ToggleBitMode(AlarmSlotPressed());
}

void TSymBox1::RefreshSamples() {
  const TSymParams& p = E.CurSym;
  // The run colours are the drawing's current colours in CurPoint, not fields of CurSym.
  SetSample(Ui->RunCol1, E.CurPoint.LineColour, E.CurPoint.FillColour);
  SetSample(Ui->StopCol1, p.StopLineColour, p.StopFillColour);
  SetSample(Ui->HalCol1, p.AlarmLineColour, p.AlarmFillColour);
}

// Handles mouse presses on the three labels, which have no click signal, and the keys of the box
// and its fields. Returning true swallows a key. Keys for a line edit go through BitFieldKey or
// NumberFieldKey on a copy of the text instead of through QLineEdit's own editing.
bool TSymBox1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == Ui->RunBit2) ToggleBitMode(false);
    if (watched == Ui->HalBit2) ToggleBitMode(true);
    if (watched == Ui->DWText) WordSizeClick(2);
    return QFrame::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  // Only a single ASCII character counts; for anything else, such as "ä" or a key without text, c
  // is 0.
  const char c = text.size() == 1 && text[0].unicode() < 128 ? static_cast<char>(text[0].unicode()) : 0;
  // Keys of the box as a whole: "#" toggles the bit mode, "k" presses the
  // run colour button.
  if (c == '#') {
    ToggleBitModeOfPressedPair();
    return true;
  }
  // In the two bit fields "k" is not a shortcut but goes on to BitFieldKey like other characters.
  if ((c == 'k' || c == 'K') && watched != Ui->RunBit1 && watched != Ui->HalBit1) {
    PressRunButton();
    return true;
  }
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit) return QFrame::eventFilter(watched, event);
  // Returning false leaves these keys to Qt, so focus changes, cursor movement and Enter keep
  // working.
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Left ||
      key->key() == Qt::Key_Right || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
    return false;
  if (key->key() == Qt::Key_Escape) return false;
  std::string t = edit->text().toStdString();
  const char k = key->key() == Qt::Key_Backspace ? 8 : c;
  // Other keys without an ASCII character, such as Home or Delete, are swallowed, so they cannot
  // alter the field outside the checks below.
  if (k == 0) return true;
  bool accepted;
  if (edit == Ui->RunBit1 || edit == Ui->HalBit1)
    accepted = BitFieldKey(t, (edit == Ui->RunBit1 ? Ui->RunBit2 : Ui->HalBit2)->text().toStdString(), k);
  else
    accepted = NumberFieldKey(t, edit->maxLength(), k);
  if (accepted && QString::fromStdString(t) != edit->text()) {
    edit->setText(QString::fromStdString(t));
    // setText emits only textChanged; without this line the MaxLuku2 handler would miss typed
    // keys.
    emit edit->textEdited(edit->text());
  }
  return true;
}

// ---- Font box --------------------------------------------------------------------

TFontBox1::TFontBox1(QWidget* parent, std::function<void()> focusBack)
    : QFrame(parent), Ui(std::make_unique<Ui::TFontBox1>()), FocusBack(std::move(focusBack)) {
  Ui->setupUi(this);
  setObjectName(QStringLiteral("FontBox1"));
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  setMouseTracking(true);
  hide();
  connect(Ui->FontList1, &QListWidget::currentRowChanged, this, [this](int r) { FontClicked(r); });
  connect(Ui->SizeList1, &QListWidget::currentRowChanged, this, [this](int r) { SizeClicked(r); });
  connect(Ui->Rotate1, &QCheckBox::clicked, this, [this](bool on) { RotateClicked(on); });
  auto close = [this] {
    hide();
    if (FocusBack) FocusBack();
  };
  connect(Ui->FontOk1, &QPushButton::clicked, this, close);
  connect(Ui->FontList1, &QListWidget::itemDoubleClicked, this, close);
  connect(Ui->SizeList1, &QListWidget::itemDoubleClicked, this, close);
}

TFontBox1::~TFontBox1() = default;

// Brings CurFont into range before the lists use it as a row: font 12 becomes 0, and size 0 or 11
// becomes 1. Sizes count from 1, fonts from 0.
void TFontBox1::Open() {
  TFontAttr& f = E.CurFont;
  if (f.Font > 10) f.Font = 0;
  if (f.Size == 0 || f.Size > 10) f.Size = 1;
  // While the list is refilled, its row changes must not reach FontClicked. FillSizes is therefore
  // called explicitly below.
  const QSignalBlocker block(Ui->FontList1);
  Ui->FontList1->clear();
  for (int i = 0; i < kFontCount; ++i)
    Ui->FontList1->addItem(Num(i) + ": " + QString::fromStdString(Win1252ToUtf8(FontTable[i].Name)));
  Ui->FontList1->setCurrentRow(f.Font);
  Ui->Rotate1->setChecked(f.Rotated != 0);
  FillSizes();
  move(128, 50);
  Visited = false;
  show();
  raise();
}

// The focus goes back after opening as well as after hiding, so the box does not keep the
// keyboard.
void TFontBox1::Toggle() {
  if (isVisible()) {
    hide();
  } else {
    Open();
  }
  if (FocusBack) FocusBack();
}

// The sizes on offer depend on the font, so this runs at opening and at each font change; the size
// number itself is kept. Blocking the signals stops the refill from changing CurFont.Size.
void TFontBox1::FillSizes() {
  const QSignalBlocker block(Ui->SizeList1);
  Ui->SizeList1->clear();
  for (int s = 1; s <= kSizeCount; ++s) Ui->SizeList1->addItem(Num(FontSize(E.CurFont.Font, s)));
  // Rows count from 0 and sizes from 1: size 3 is row 2, and SizeClicked adds the 1 back.
  Ui->SizeList1->setCurrentRow(E.CurFont.Size - 1);
  DrawSample();
}

void TFontBox1::FontClicked(int row) {
  // Qt reports row -1 when no item is current; stored as uint8_t it would become 255.
  if (row < 0 || row >= kFontCount) return;
  E.CurFont.Font = static_cast<uint8_t>(row);
  FillSizes();
}

void TFontBox1::SizeClicked(int row) {
  if (row < 0 || row >= kSizeCount) return;
  E.CurFont.Size = static_cast<uint8_t>(row + 1);
  DrawSample();
}

// Only stores the flag: DrawSample does not use the rotation, so the sample needs no redraw.
void TFontBox1::RotateClicked(bool on) {
  E.CurFont.Rotated = on ? 1 : 0;
}

void TFontBox1::DrawSample() {
  const TKovFont& k = FontTable[ClampFontIndex(E.CurFont.Font)];
  QFont font(QString::fromStdString(Win1252ToUtf8(k.Name)));
  // Scales the table size up by 100/74 in whole numbers: 20 gives 2000 / 74 = 27 pixels. The lower
  // bound of 1 is there because Qt does not accept a pixel size of 0.
  font.setPixelSize(std::max(1, FontSize(E.CurFont.Font, E.CurFont.Size) * 100 / 74));
  // Style is a bit set: 1 is bold, 2 is italic, 3 is both.
  font.setBold(k.Style & 1);
  font.setItalic(k.Style & 2);
  Ui->FontSample1->setFont(font);
  Ui->FontSample1->setText(QStringLiteral("Malli"));
}

// Visited stays true from the first time the mouse enters until the next Open clears it. The event
// itself is passed on unchanged.
bool TFontBox1::event(QEvent* e) {
  if (e->type() == QEvent::Enter) Visited = true;
  return QFrame::event(e);
}

// ---- Colour box --------------------------------------------------------------------

namespace {

// Makes one 28 x 16 list cell. With raster false it is filled with rgb and the last two arguments
// are ignored; with raster true it shows the pattern in the fill colour on white, and rgb is
// ignored.
QIcon ColourCell(QRgb rgb, bool raster, int rasterIndex, QRgb fill) {
  QPixmap pm(28, 16);
  pm.fill(Qt::white);
  QPainter p(&pm);
  if (!raster) {
    p.fillRect(pm.rect(), QColor::fromRgb(rgb));
  } else {
    // The pattern is an 8 x 8 tile repeated over the cell, with the highest bit leftmost: x = 10
    // gives 10 & 7 = 2, so bit 0x20 is tested.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 28; ++x)
        if (RasterRow(rasterIndex, y & 7) & (0x80 >> (x & 7))) p.fillRect(x, y, 1, 1, QColor::fromRgb(fill));
  }
  p.setPen(Qt::black);
  // A one-pixel pen draws at x + width, so 27 and 15 put the frame on the outermost pixels of the
  // 28 x 16 cell.
  p.drawRect(0, 0, 27, 15);
  return QIcon(pm);
}

constexpr int kRasterCells = 12;

}  // namespace

TColorBox2::TColorBox2(QWidget* parent, TSymBox1* symBox, std::function<void()> focusBack)
    : QFrame(parent),
      Ui(std::make_unique<Ui::TColorBox2>()),
      SymBox(symBox),
      FocusBack(std::move(focusBack)) {
  Ui->setupUi(this);
  setObjectName(QStringLiteral("ColorBox2"));
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Raised);
  setAutoFillBackground(true);
  hide();
  for (QListWidget* l : {Ui->LineColours1, Ui->FillColours1, Ui->Rasters1}) {
    l->setIconSize(QSize(28, 16));
    l->setSpacing(0);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  connect(Ui->LineColours1, &QListWidget::currentRowChanged, this, [this](int r) { LineClicked(r); });
  connect(Ui->FillColours1, &QListWidget::currentRowChanged, this, [this](int r) { FillClicked(r); });
  connect(Ui->Rasters1, &QListWidget::currentRowChanged, this, [this](int r) { RasterClicked(r); });
  auto close = [this] {
    hide();
    if (FocusBack) FocusBack();
  };
  connect(Ui->ColourOk1, &QPushButton::clicked, this, close);
  // Double-click closing also serves the change form, where the OK button is hidden.
  for (QListWidget* l : {Ui->LineColours1, Ui->FillColours1, Ui->Rasters1})
    connect(l, &QListWidget::itemDoubleClicked, this, close);
}

TColorBox2::~TColorBox2() = default;

// Switches between the full box and the narrow form, which reuses the line and fill lists as the
// "Nyk." (current) and "Uusi" (new) columns.
void TColorBox2::SetChangeForm(bool on) {
  Ui->Rasters1->setVisible(!on);
  Ui->ColourSample1->setVisible(!on);
  Ui->RasterSample1->setVisible(!on);
  Ui->ColourOk1->setVisible(!on);
  Ui->ColourHead1->setText(on ? QStringLiteral(" Nyk.    Uusi") : QString::fromUtf8("Viivat  Täyttö  Rast."));
  resize(on ? QSize(89, 311) : QSize(129, 409));
  for (QListWidget* l : {Ui->LineColours1, Ui->FillColours1}) l->resize(38, on ? 286 : 320);
}

// Shows the colour lists for picking a current and a new colour. A set ChangeChosen is also the
// mark of this mode: clicks then go to the callback and leave EditorState alone, until Open clears
// it.
void TColorBox2::OpenChangeForm(std::function<void(bool newColour, int n)> chosen) {
  ChangeChosen = std::move(chosen);
  SetChangeForm(true);
  const QSignalBlocker b1(Ui->LineColours1), b2(Ui->FillColours1);
  for (QListWidget* l : {Ui->LineColours1, Ui->FillColours1}) {
    l->clear();
    for (int i = 0; i < kColourCount; ++i) {
      QPixmap pm = ColourCell(PageColours[i], false, 0, 0).pixmap(28, 16);
      QPainter p(&pm);
      // Two label colours are needed because a number in its own cell's colour would be invisible:
      // cell 1 is labelled in colour 15, and cell 15 in colour 1.
      p.setPen(QColor::fromRgb(PageColours[i >= 1 && i <= 6 ? 15 : 1]));
      p.drawText(pm.rect(), Qt::AlignCenter, QString::number(i));
      // Painting on the pixmap has to end before it is made into an icon.
      p.end();
      l->addItem(new QListWidgetItem(QIcon(pm), QString()));
    }
    // With no current row, the first click on any cell counts as a row change and is reported.
    l->setCurrentRow(-1);
  }
  Visited = false;
  show();
  raise();
}

void TColorBox2::Open() {
  // Hiding the box leaves the change form in place; the next ordinary opening returns it to the
  // full layout here.
  if (ChangeChosen) {
    ChangeChosen = nullptr;
    SetChangeForm(false);
  }
  Refill();
  move(0, 50);
  Visited = false;
  show();
  raise();
}

void TColorBox2::Toggle() {
  if (isVisible())
    hide();
  else
    Open();
  if (FocusBack) FocusBack();
}

// Reloads the lists from the colour pair being edited: CurPoint's by default, or the stop or alarm
// pair when the symbol box is shown with slot 1 or 2.
void TColorBox2::Refill() {
  int line = E.CurPoint.LineColour, fill = E.CurPoint.FillColour;
  if (E.SymBoxShown && E.CurSym.ColourSlot == 1)
    line = E.CurSym.StopLineColour, fill = E.CurSym.StopFillColour;
  if (E.SymBoxShown && E.CurSym.ColourSlot == 2)
    line = E.CurSym.AlarmLineColour, fill = E.CurSym.AlarmFillColour;
  // Without the blockers, setting the rows would run the click handlers and write back the reduced
  // values: raster 14 has no cell, shows as row 0, and would be stored as 0.
  const QSignalBlocker b1(Ui->LineColours1), b2(Ui->FillColours1), b3(Ui->Rasters1);
  Ui->LineColours1->clear();
  Ui->FillColours1->clear();
  Ui->Rasters1->clear();
  for (int i = 0; i < kColourCount; ++i) {
    Ui->LineColours1->addItem(new QListWidgetItem(ColourCell(PageColours[i], false, 0, 0), QString()));
    Ui->FillColours1->addItem(new QListWidgetItem(ColourCell(PageColours[i], false, 0, 0), QString()));
  }
  for (int r = 0; r < kRasterCells; ++r)
    Ui->Rasters1->addItem(new QListWidgetItem(ColourCell(0, true, r, qRgb(0, 0, 0)), QString()));
  Ui->LineColours1->setCurrentRow(line & 15);
  Ui->FillColours1->setCurrentRow(fill & 15);
  // Raster 19 shows as row 3 (19 % 16); a remainder of 12 or more has no cell and selects row 0.
  // CurPoint.Raster stays as it is.
  Ui->Rasters1->setCurrentRow((E.CurPoint.Raster % 16) < kRasterCells ? E.CurPoint.Raster % 16 : 0);
  UpdateSample();
}

// Chooses the target by the same slot rule as Refill, so a click changes the colour the list was
// showing.
void TColorBox2::LineClicked(int row) {
  if (row < 0) return;
  if (ChangeChosen) return ChangeChosen(false, row);
  const auto v = static_cast<uint8_t>(row);
  if (E.SymBoxShown && E.CurSym.ColourSlot == 1)
    E.CurSym.StopLineColour = v;
  else if (E.SymBoxShown && E.CurSym.ColourSlot == 2)
    E.CurSym.AlarmLineColour = v;
  else
    E.CurPoint.LineColour = v;
  UpdateSample();
}

void TColorBox2::FillClicked(int row) {
  if (row < 0) return;
  if (ChangeChosen) return ChangeChosen(true, row);
  const auto v = static_cast<uint8_t>(row);
  if (E.SymBoxShown && E.CurSym.ColourSlot == 1)
    E.CurSym.StopFillColour = v;
  else if (E.SymBoxShown && E.CurSym.ColourSlot == 2)
    E.CurSym.AlarmFillColour = v;
  else
    E.CurPoint.FillColour = v;
  UpdateSample();
}

// There is one raster for all slots, kept in CurPoint, so ColourSlot plays no part here.
void TColorBox2::RasterClicked(int row) {
  if (row < 0) return;
  E.CurPoint.Raster = static_cast<uint8_t>(row);
  UpdateSample();
}

void TColorBox2::UpdateSample() {
  // Either row may be -1 when its list has no current item; the sample that needs it is then left
  // as it was.
  const int line = Ui->LineColours1->currentRow(), fill = Ui->FillColours1->currentRow();
  if (line >= 0 && fill >= 0) SetSample(Ui->ColourSample1, line, fill);
  if (fill >= 0)
    Ui->RasterSample1->setPixmap(
        ColourCell(0, true, E.CurPoint.Raster, PageColours[fill & 15]).pixmap(28, 16));
  // The chain ends here: RefreshSamples only recolours labels and does not call back into this
  // box.
  if (SymBox && SymBox->isVisible()) SymBox->RefreshSamples();
}

// Replaces just the icons of blinking colours, which leaves the rows and the selection alone. The
// visibility test also ensures that the lists have been filled, since item(i) is null in an empty
// list. The change form is skipped because plain cells would wipe out its numbers.
void TColorBox2::RedrawBlinkingCells() {
  if (!isVisible() || !BlinkingOn() || ChangeChosen) return;
  for (int i = 0; i < kColourCount; ++i) {
    if (!InBlinkRange(i)) continue;
    Ui->LineColours1->item(i)->setIcon(ColourCell(PageColours[i], false, 0, 0));
    Ui->FillColours1->item(i)->setIcon(ColourCell(PageColours[i], false, 0, 0));
  }
}

// Records the mouse's first visit since opening, as in the font box; both Open and OpenChangeForm
// clear it.
bool TColorBox2::event(QEvent* e) {
  if (e->type() == QEvent::Enter) Visited = true;
  return QFrame::event(e);
}
