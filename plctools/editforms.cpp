/*
 * Runs the editor windows on one shared form: the base window handles loading, saving, find and
 * replace, margins, font and printing, and the subclasses override a few virtual steps. Text goes
 * from file bytes through a decoder into the text widget and back through an encoder on saving,
 * while Loaded remembers what the file held. The widget's modified flag decides whether
 * FormCloseQuery asks, so loads and successful saves clear it. An empty FileName_ means that the
 * text has no file yet, and saving then goes through the save dialog. Margins and font live in the
 * global Vakiot, shared by the windows, and changes are also written to the settings.
 */
#include "plctools/editforms.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "plctools/formatline.h"
#include "plctools/rtf.h"
#include "plctools/subasm.h"
#include "plctools/transfer.h"
#include "ui_editform1.h"

namespace {

constexpr int kDefaultFontPixels = 16;

std::string Bytes(const QString& s) {
  return s.toStdString();
}
QString Utf8(const std::string& s) {
  return QString::fromStdString(s);
}
// A file name as the settings keep it (Windows-1252) -> QString.
QString FromSettings(const std::string& s) {
  return Win1252ToQString(s);
}
std::string ToSettings(const QString& s) {
  return QStringToWin1252(s);
}
// A file name for the file functions: Windows-1252 bytes like the names the
// settings give (LocateFile also finds their UTF-8 form on disk); a name
// with a character Windows-1252 has not (from a dialog) stays UTF-8.
std::string NativeName(const QString& s) {
  // The round trip is the test: a name that comes back changed has a character outside the code
  // page, and its bytes would point to another file.
  const std::string bytes = ToSettings(s);
  return Win1252ToQString(bytes) == s ? bytes : s.toStdString();
}

QStringList DefaultOpenFiles(QWidget* parent, const QString& dir, const QString& name, const QString& filter,
                             int filterIndex, bool several) {
  QFileDialog dialog(parent, QString(), dir, QtFileFilter(filter));
  dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  const QStringList filters = QtFileFilter(filter).split(QStringLiteral(";;"));
  // filterIndex counts from 1, so 2 selects filters[1]. An index outside the list leaves the
  // dialog on its own first choice.
  if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
  if (!name.isEmpty()) dialog.selectFile(name);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString DefaultSaveFile(QWidget* parent, const QString& dir, const QString& name, const QString& filter,
                        int filterIndex) {
  QFileDialog dialog(parent, QString(), dir, QtFileFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QStringList filters = QtFileFilter(filter).split(QStringLiteral(";;"));
  if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
  if (!name.isEmpty()) dialog.selectFile(name);
  // A cancelled dialog gives an empty name, which SaveAsCommand takes as "do nothing".
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

// The help pages live in one private folder for the run of the program.
QString HelpFolder() {
  // Made on the first call and removed with its content when the program ends, so a page already
  // handed to the browser stays on disk until then.
  static QTemporaryDir dir;
  return dir.isValid() ? dir.path() : QString();
}

}  // namespace

// The entries are matched to the members of TEditorDialogs by position, so both must keep the same
// order.
TEditorDialogs EditorDialogs{
    DefaultOpenFiles,
    DefaultSaveFile,
    [](QWidget* parent, QFont& font) {
      bool ok = false;
      const QFont chosen = QFontDialog::getFont(&ok, font, parent);
      if (ok) font = chosen;
      return ok;
    },
    [](QWidget* parent, QPrinter& printer) {
      QPrintDialog dialog(&printer, parent);
      return dialog.exec() == QDialog::Accepted;
    },
    [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); },
};

// Takes the filter two parts at a time: "PcProg (*.prg)|*.prg|Text|*.txt" becomes "PcProg
// (*.prg);;Text (*.txt)". The order of the pairs is kept, because FilterIndex counts them.
QString QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QChar('|'));
  QStringList out;
  // The test on i + 1 drops a last text without a pattern and makes an empty filter give an empty
  // result.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i];
    // Qt reads the patterns from the parentheses: make sure they are there.
    if (!text.contains(QChar('('))) text += QStringLiteral(" (") + parts[i + 1] + QChar(')');
    out << text;
  }
  return out.join(QStringLiteral(";;"));
}

// --- TEditForm1 --------------------------------------------------------------

TEditForm1::TEditForm1(QWidget* parent) : QMainWindow(parent), Ui_(std::make_unique<Ui::TEditForm1>()) {
  Ui_->setupUi(this);
  // An accepted close deletes the object, so the window must be on the heap and its pointer must
  // not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  Ui_->FindBox->hide();
  Ui_->SearchingLabel->hide();
  Ui_->ToolBar1->hide();
  EditorFont = QFont(QStringLiteral("Courier"));
  EditorFont.setStyleHint(QFont::TypeWriter);
  EditorFont.setPixelSize(kDefaultFontPixels);
  Ui_->RichEdit1->setFont(EditorFont);
  // Keys arrive at the text widget itself but mouse presses at its viewport, so both need the
  // filter.
  Ui_->RichEdit1->installEventFilter(this);
  Ui_->RichEdit1->viewport()->installEventFilter(this);
  Ui_->FindBox->installEventFilter(this);
  Ui_->FindCaption->installEventFilter(this);

  connect(Ui_->Avaa1, &QAction::triggered, this, [this] { OpenCommand(); });
  connect(Ui_->AvaaSivuIni1, &QAction::triggered, this, [this] {
    // LoadFile replaces the text without asking, so the save question has to come first.
    if (FormCloseQuery()) LoadFile(FromSettings(PageIniPath));
  });
  connect(Ui_->Tallenna1, &QAction::triggered, this, [this] { SaveCommand(); });
  connect(Ui_->TallennaNimella1, &QAction::triggered, this, [this] { SaveAsCommand(); });
  connect(Ui_->Uusi1, &QAction::triggered, this, [this] { NewCommand(); });
  connect(Ui_->Tulosta1, &QAction::triggered, this, [this] { PrintCommand(); });
  connect(Ui_->Sulje1, &QAction::triggered, this, [this] { close(); });
  connect(Ui_->ToolOpen1, &QAction::triggered, this, [this] { OpenCommand(); });
  connect(Ui_->ToolPrint1, &QAction::triggered, this, [this] { PrintCommand(); });
  connect(Ui_->ToolClose1, &QAction::triggered, this, [this] { close(); });
  connect(Ui_->EtsiItem1, &QAction::triggered, this, [this] { FindCommand(); });
  connect(Ui_->Vasen1, &QAction::triggered, this, [this] { SetMargin(0); });
  connect(Ui_->Yla1, &QAction::triggered, this, [this] { SetMargin(1); });
  connect(Ui_->Ala1, &QAction::triggered, this, [this] { SetMargin(2); });
  // The captions are rebuilt each time the menu opens, so they show the margins as they are now in
  // Vakiot.
  connect(Ui_->Marginaalit1, &QMenu::aboutToShow, this, [this] {
    Ui_->Vasen1->setText(QStringLiteral("Vasen = %1 mm").arg(Vakiot.LeftMarg));
    Ui_->Yla1->setText(QStringLiteral("Ylä = %1 mm").arg(Vakiot.TopMarg));
    Ui_->Ala1->setText(QStringLiteral("Ala = %1 mm").arg(Vakiot.BottMarg));
  });
  connect(Ui_->Fontti1, &QAction::triggered, this, [this] { FontCommand(); });
  connect(Ui_->Ohje1, &QAction::triggered, this, [this] { Ohje1Click(); });
  connect(Ui_->Rivi1, &QAction::triggered, this, [this] { GoToLineCommand(); });
  connect(Ui_->RichEdit1, &QTextEdit::cursorPositionChanged, this, [this] { UpdateLineItem(); });

  // The find box: typing resets the find position; the buttons need a text.
  auto findTextChanged = [this] {
    FindPos = -1;
    const bool any = !Ui_->FindText->text().isEmpty();
    Ui_->FindButton->setEnabled(any);
    Ui_->ReplaceButton->setEnabled(any);
    Ui_->ReplaceAllButton->setEnabled(any);
  };
  connect(Ui_->FindText, &QLineEdit::textChanged, this, findTextChanged);
  connect(Ui_->ReplaceText, &QLineEdit::textChanged, this, [this] { FindPos = -1; });
  // Run once by hand, since no textChanged has come yet and the buttons must start in the state
  // that fits the find text.
  findTextChanged();
  connect(Ui_->FindButton, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(Ui_->ReplaceButton, &QPushButton::clicked, this, [this] { ReplaceNext(); });
  connect(Ui_->ReplaceAllButton, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  connect(Ui_->CancelButton, &QPushButton::clicked, this, [this] {
    HideFindBox();
    Ui_->RichEdit1->setFocus();
  });
}

TEditForm1::~TEditForm1() = default;

// Calls the virtual OnCreate1, which from the base constructor would reach only the base version.
// That is why the most derived constructor calls this last. It must also run before the window is
// shown, because Qt ignores a change of modality on a visible window.
void TEditForm1::Create() {
  OnCreate1();
  setWindowModality(Qt::ApplicationModal);
}

QTextEdit* TEditForm1::Editor() const {
  return Ui_->RichEdit1;
}

void TEditForm1::OnCreate1() {}

bool TEditForm1::Editable() const {
  return true;
}

QString TEditForm1::CurrentText() const {
  return Ui_->RichEdit1->toPlainText();
}

void TEditForm1::SetText(const QString& text) {
  Ui_->RichEdit1->setPlainText(text);
}

void TEditForm1::SetCaption(const QString& fileName) {
  setWindowTitle(QFileInfo(fileName).fileName());
}

// FontStyle is a set of bits: 1 bold, 2 italic, 4 underline, 8 strike-out, so 5 is bold and
// underlined. An empty name or a size of 0 or less keeps what EditorFont already has. Setting a
// point size replaces the pixel size, and PrintTo tells the two cases apart by that.
void TEditForm1::ApplySettingsFont() {
  if (!Vakiot.FontName.empty()) EditorFont.setFamily(FromSettings(Vakiot.FontName));
  EditorFont.setBold(Vakiot.FontStyle & 1);
  EditorFont.setItalic(Vakiot.FontStyle & 2);
  EditorFont.setUnderline(Vakiot.FontStyle & 4);
  EditorFont.setStrikeOut(Vakiot.FontStyle & 8);
  if (Vakiot.FontSize > 0) EditorFont.setPointSize(Vakiot.FontSize);
  Ui_->RichEdit1->setFont(EditorFont);
}

// Reads an editor's file whole; false (after a message) when it is above
// kEditorMaxFileBytes. A missing file, a folder or a FIFO reads as empty.
bool ReadEditorFile(const QString& caption, const QString& fileName, std::string& bytes) {
  bytes.clear();
  const std::string name = LocateFile(NativeName(fileName));
  struct stat st {};
  // The size is checked before reading, so a file that is too big is refused without being loaded.
  // Only regular files are measured.
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > kEditorMaxFileBytes) {
    MessageBox(Bytes(caption), Bytes(fileName) + ": tiedosto on liian suuri (yli " +
                                   std::to_string(kEditorMaxFileBytes / (1024 * 1024)) + " Mt)");
    return false;
  }
  std::vector<uint8_t> raw;
  if (ReadFileBytes(name, raw, kEditorMaxFileBytes)) bytes.assign(raw.begin(), raw.end());
  return true;
}

void TEditForm1::LoadFile(const QString& fileName) {
  StatusText_.clear();
  // Set before the read, because ReadEditorFile uses the window title as the caption of its
  // message.
  SetCaption(fileName);
  std::string bytes;
  if (!ReadEditorFile(windowTitle(), fileName, bytes)) {
    // Not opened: the empty text must never be saved over the big file.
    Loaded = TEditText{};
    SetText(QString());
    FileName_.clear();
    setWindowTitle(QStringLiteral("Editor"));
    Ui_->RichEdit1->document()->setModified(false);
    UpdateLineItem();
    return;
  }
  Loaded = DecodeEditText(bytes);
  SetText(Loaded.Text);
  // What the editor shows for it (a lone CR becomes a line end there): a
  // text still equal to it saves the loaded bytes.
  Loaded.Text = CurrentText();
  FileName_ = fileName;
  UpdateLineItem();
  Ui_->RichEdit1->document()->setModified(false);
  ApplySettingsFont();
}

// Passes both Loaded and the shown text to the encoder, so the result can depend on how the file
// was read. When the write fails, Loaded and the modified flag stay as they were, and the next
// close asks again.
bool TEditForm1::SaveFile() {
  const std::string bytes = EncodeEditText(Loaded, CurrentText());
  if (!ReplaceFile(LocateFile(NativeName(FileName_)), bytes)) {
    MessageBox(Bytes(windowTitle()), "Ei voi kirjoittaa " + Bytes(FileName_));
    return false;
  }
  // From here on the bytes just written are the reference for the next save. Text is again taken
  // from the widget, as in LoadFile, so that an untouched text compares equal.
  Loaded = DecodeEditText(bytes);
  Loaded.Text = CurrentText();
  Ui_->RichEdit1->document()->setModified(false);
  return true;
}

QStringList TEditForm1::AskOpenFiles(bool several) {
  if (!EditorDialogs.OpenFiles) return {};
  // The dialog starts in the folder of the current file, or in the settings' folder when the text
  // has no file yet.
  const QString dir = FileName_.isEmpty() ? FromSettings(Vakiot.OletDir) : QFileInfo(FileName_).path();
  return EditorDialogs.OpenFiles(this, dir, QString(), QString::fromUtf8(kEditorFilter), FilterIndex,
                                 several);
}

void TEditForm1::OpenCommand() {
  if (!FormCloseQuery()) return;
  const QStringList files = AskOpenFiles(false);
  if (!files.isEmpty()) LoadFile(files.first());
}

// The result matters to FormCloseQuery: false stops the close or load that asked for the save.
bool TEditForm1::SaveCommand() {
  if (!Editable()) return false;
  if (FileName_.isEmpty()) return SaveAsCommand();
  return SaveFile();
}

bool TEditForm1::SaveAsCommand() {
  if (!Editable() || !EditorDialogs.SaveFile) return false;
  const QString dir = FileName_.isEmpty() ? FromSettings(Vakiot.OletDir) : QFileInfo(FileName_).path();
  const QString name = EditorDialogs.SaveFile(this, dir, QFileInfo(FileName_).fileName(),
                                              QString::fromUtf8(kEditorFilter), FilterIndex);
  if (name.isEmpty()) return false;
  SetCaption(name);
  // SaveFile writes to FileName_, so the name has to be in place before the call. SaveFile is
  // virtual, so a program editor also assembles or compiles after "save as".
  FileName_ = name;
  return SaveFile();
}

void TEditForm1::NewCommand() {
  if (!FormCloseQuery()) return;
  // Reset so that the next save is not encoded against the file that was open before.
  Loaded = TEditText{};
  SetText(QString());
  FileName_.clear();
  setWindowTitle(QStringLiteral("Uusi"));
  Ui_->RichEdit1->document()->setModified(false);
  UpdateLineItem();
}

// Returns true when the text may be dropped. Windows that are not editable, and unchanged texts,
// pass without a question.
bool TEditForm1::FormCloseQuery() {
  if (!Editable() || !Ui_->RichEdit1->document()->isModified()) return true;
  switch (MessageBox(Bytes(windowTitle()), "Tallennetaanko muutokset", TMsgButtons::YesNoCancel)) {
    case TMsgAnswer::Yes:
      // "Yes" counts only if the save succeeds: a cancelled save dialog or a failed write gives
      // false and keeps the text open.
      return SaveCommand();
    case TMsgAnswer::No:
      return true;
    default:
      return false;
  }
}

void TEditForm1::closeEvent(QCloseEvent* event) {
  if (!Closing && !FormCloseQuery()) {
    event->ignore();
    return;
  }
  // Stays set once a close is accepted. TEditForm6::FormDeactivate checks it, so the loss of
  // activation caused by closing does not start a second close.
  Closing = true;
  event->accept();
}

void TEditForm1::changeEvent(QEvent* event) {
  // Qt sends ActivationChange both when the window gains and when it loses activation;
  // isActiveWindow picks out the loss.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) FormDeactivate();
  QMainWindow::changeEvent(event);
}

// Counts text blocks, so a long line wrapped on the screen is still one line. Blocks count from 0,
// lines from 1.
int TEditForm1::CaretLine() const {
  return Ui_->RichEdit1->textCursor().blockNumber() + 1;
}

void TEditForm1::UpdateLineItem() {
  Ui_->Rivi1->setText(QStringLiteral("Rivi: ") + QString::number(CaretLine()) + StatusText_);
}

void TEditForm1::GoToLineCommand() {
  const std::optional<std::string> answer =
      InputBox(Bytes(windowTitle()), "Mene Riville:", std::to_string(CaretLine()));
  if (!answer) return;
  const int line = ParseIntDef(*answer, 0);
  QTextDocument* doc = Ui_->RichEdit1->document();
  QTextCursor c(doc);
  if (line > doc->blockCount()) {
    c.movePosition(QTextCursor::End);
  } else if (line >= 1) {
    c.setPosition(doc->findBlockByNumber(line - 1).position());
  }
  Ui_->RichEdit1->setTextCursor(c);
  Ui_->RichEdit1->setFocus();
  UpdateLineItem();
}

void TEditForm1::DeleteLine() {
  if (!Editable()) return;
  QTextCursor c = Ui_->RichEdit1->textCursor();
  // The edit block makes the deletion one undo step.
  c.beginEditBlock();
  c.movePosition(QTextCursor::StartOfBlock);
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  // Takes the line end too, so the next line moves up: with the caret on "ab" in "ab\ncd", "cd" is
  // left. On the last line there is no next character and the move returns false.
  if (!c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor)) {
    // The last line: take the line end before it instead.
    c.clearSelection();
    c.movePosition(QTextCursor::EndOfBlock);
    c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    // With the caret on "cd" in "ab\ncd" this adds the break before it, so "ab" is left without an
    // empty line. If the text has one line only, there is no break to take and just its content
    // goes.
    if (c.block().previous().isValid())
      c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
  c.endEditBlock();
  Ui_->RichEdit1->setTextCursor(c);
}

// Returning true makes eventFilter swallow the key, so the text widget never sees Ctrl+Y, which it
// may bind to redo.
bool TEditForm1::KeyDown1(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Y && (modifiers & Qt::ControlModifier)) {
    DeleteLine();
    return true;
  }
  return false;
}

bool TEditForm1::eventFilter(QObject* watched, QEvent* event) {
  QWidget* box = Ui_->FindBox;
  if (watched == box || watched == Ui_->FindCaption) {
    // The find box moves with the mouse held on its frame.
    if (event->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(event);
      Dragging = m->button() == Qt::LeftButton;
      // Holds the distance between the mouse and the box's corner. Pressed at global x 500 with
      // the box at 100, it is 400; a move to 530 then puts the box at 130.
      DragOrigin = m->globalPosition().toPoint() - box->pos();
      return Dragging;
    }
    if (event->type() == QEvent::MouseMove && Dragging) {
      auto* m = static_cast<QMouseEvent*>(event);
      QPoint to = m->globalPosition().toPoint() - DragOrigin;
      QWidget* area = box->parentWidget();
      // Keeps the whole box inside its parent. The inner max covers a parent smaller than the box,
      // since std::clamp needs an upper bound that is not below the lower one.
      to.setX(std::clamp(to.x(), 0, std::max(0, area->width() - box->width())));
      to.setY(std::clamp(to.y(), 0, std::max(0, area->height() - box->height())));
      box->move(to);
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) Dragging = false;
    return false;
  }
  if (watched == Ui_->RichEdit1 && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Subclasses add their own keys by overriding KeyDown1. A key it does not handle goes on to
    // the text widget.
    if (KeyDown1(k->key(), k->modifiers())) return true;
  }
  if (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonPress) UpdateLineItem();
  return QMainWindow::eventFilter(watched, event);
}

// --- find and replace --------------------------------------------------------

void TEditForm1::ShowFindBox() {
  QWidget* box = Ui_->FindBox;
  box->raise();
  box->show();
  Ui_->FindText->setFocus();
  Ui_->FindText->selectAll();
}

void TEditForm1::HideFindBox() {
  Ui_->FindBox->hide();
}

// With the box already open the command searches on; otherwise it opens the box with the selected
// text, if there is one, as the text to find.
void TEditForm1::FindCommand() {
  if (Ui_->FindBox->isVisible()) {
    FindNext();
    return;
  }
  const QString selected = Ui_->RichEdit1->textCursor().selectedText();
  if (!selected.isEmpty()) Ui_->FindText->setText(selected);
  // Needed besides the textChanged handler: setText with the same text sends no signal, and
  // without a selection setText is not called. The search then starts from the first character.
  FindPos = -1;
  ShowFindBox();
}

// One search from one character after the last find position; replace
// replaces the match. foundAny: something was found in this command.
bool TEditForm1::FindFrom(bool replace, bool& foundAny) {
  const QString what = Ui_->FindText->text();
  const QString text = CurrentText();
  // The index found in the plain text is used directly as a cursor position, which works because
  // the document counts a line end as one character too. FindPos -1 makes the search start at 0.
  const int at = FindIgnoringCase(text, what, FindPos + 1);
  if (at < 0) return false;
  foundAny = true;
  QTextCursor c(Ui_->RichEdit1->document());
  c.setPosition(at);
  c.setPosition(at + static_cast<int>(what.size()), QTextCursor::KeepAnchor);
  FindPos = at;
  // Example: a match at 10 replaced by "xyz" sets FindPos to 12, so the next search starts at 13.
  // Replacing "a" with "aa" therefore does not find its own result. An empty replacement sets
  // FindPos to 9, and the search goes on at 10, where the following text now begins.
  if (replace && Editable()) {
    const QString with = Ui_->ReplaceText->text();
    c.insertText(with);
    c.setPosition(at);
    c.setPosition(at + static_cast<int>(with.size()), QTextCursor::KeepAnchor);
    // The search goes on after the inserted text.
    FindPos = at + static_cast<int>(with.size()) - 1;
  }
  Ui_->RichEdit1->setTextCursor(c);
  return true;
}

namespace {
// Shows "ETSITÄÄN..." while a search command runs.
class TSearching {
 public:
  explicit TSearching(QWidget* label) : Label(label) {
    Label->show();
    // Painted at once, because the search keeps the event loop busy and an ordinary update would
    // be drawn only after it.
    Label->repaint();
  }
  // Hiding in the destructor covers the early returns in the search commands as well.
  ~TSearching() { Label->hide(); }
  TSearching(const TSearching&) = delete;
  TSearching& operator=(const TSearching&) = delete;

 private:
  QWidget* Label;
};
}  // namespace

// Searches forward from the last find position, not from the caret, and does not wrap round. When
// nothing more is found the box is hidden, so the next FindCommand opens it again and starts from
// the beginning.
bool TEditForm1::FindNext() {
  if (Ui_->FindText->text().isEmpty()) return false;
  bool foundAny = false;
  {
    TSearching searching(Ui_->SearchingLabel);
    // The inner scope ends before the message below, so the searching label is gone while the
    // message is shown.
    if (FindFrom(false, foundAny)) return true;
  }
  HideFindBox();
  MessageBox(Bytes(windowTitle()), "Ei löydy \"" + Bytes(Ui_->FindText->text()) + "\"");
  return false;
}

// Finds and replaces in one step, without showing the match first. The inserted text is left
// selected.
bool TEditForm1::ReplaceNext() {
  if (Ui_->FindText->text().isEmpty()) return false;
  bool foundAny = false;
  {
    TSearching searching(Ui_->SearchingLabel);
    if (FindFrom(true, foundAny)) return true;
  }
  HideFindBox();
  MessageBox(Bytes(windowTitle()), "Ei löydy \"" + Bytes(Ui_->FindText->text()) + "\"");
  return false;
}

int TEditForm1::ReplaceAll() {
  if (Ui_->FindText->text().isEmpty()) return 0;
  bool foundAny = false;
  int count = 0;
  {
    TSearching searching(Ui_->SearchingLabel);
    // Edit blocks belong to the document, so the replacements that FindFrom makes with its own
    // cursors join this group.
    QTextCursor group(Ui_->RichEdit1->document());
    group.beginEditBlock();  // one undo step
    // Each replacement lengthens or shortens the text by a known amount, so
    // the loop ends: the position only moves forward.
    while (FindFrom(true, foundAny)) ++count;
    group.endEditBlock();
  }
  HideFindBox();
  if (!foundAny) MessageBox(Bytes(windowTitle()), "Ei löydy \"" + Bytes(Ui_->FindText->text()) + "\"");
  return count;
}

// --- settings and printing -----------------------------------------------------

void TEditForm1::SetMargin(int which) {
  // Value, settings key and caption are chosen by the same number and must stay in step. Anything
  // other than 0 or 1 means the bottom margin.
  int32_t* value = which == 0 ? &Vakiot.LeftMarg : which == 1 ? &Vakiot.TopMarg : &Vakiot.BottMarg;
  const char* key = which == 0 ? "LeftMarg" : which == 1 ? "TopMarg" : "BottMarg";
  const char* caption = which == 0 ? "Vasen" : which == 1 ? "Ylä" : "Ala";
  const std::string prompt = std::string(caption) + " = " + std::to_string(*value) + " mm";
  const std::optional<std::string> answer = InputBox("Tulostusmarginaali", prompt, std::to_string(*value));
  if (!answer) return;
  const int32_t v = ParseIntDef(*answer, 0);
  // An unchanged value is not written to the settings again.
  if (v == *value) return;
  *value = v;
  WriteSetting("PRINTER", key, v);
}

void TEditForm1::FontCommand() {
  QFont font = EditorFont;
  if (Vakiot.FontName.empty() || Vakiot.FontSize < 0) font = QFont(QStringLiteral("Courier"));
  if (!Vakiot.FontName.empty()) font.setFamily(FromSettings(Vakiot.FontName));
  if (Vakiot.FontSize > 0) font.setPointSize(Vakiot.FontSize);
  // The settings are touched only below this line, so a cancelled dialog changes nothing.
  if (!EditorDialogs.ChooseFont || !EditorDialogs.ChooseFont(this, font)) return;
  Vakiot.FontName = ToSettings(font.family());
  // Uses the same bits as ApplySettingsFont: bold and strike-out give 1 | 8 = 9.
  Vakiot.FontStyle = static_cast<uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) |
                                          (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0));
  // pointSize() is -1 for a font sized in pixels. Storing -1 makes ApplySettingsFont leave the
  // size alone.
  Vakiot.FontSize = font.pointSize() > 0 ? font.pointSize() : -1;
  WriteSetting("PRINTER", "FontName", Vakiot.FontName);
  WriteSetting("PRINTER", "FontStyle", static_cast<int32_t>(Vakiot.FontStyle));
  WriteSetting("PRINTER", "FontSize", Vakiot.FontSize);
  ApplySettingsFont();
}

void TEditForm1::PrintCommand() {
  QPrinter printer(QPrinter::HighResolution);
  if (!EditorDialogs.SetUpPrinter || !EditorDialogs.SetUpPrinter(this, printer)) return;
  PrintTo(printer);
}

void TEditForm1::PrintTo(QPrinter& printer) {
  printer.setDocName(FileName_);
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // A font sized in screen pixels is printed at the same size in points
  // (16 px on a 96 dpi screen: 12 pt), not in the printer's tiny pixels.
  QFont screenFont = EditorFont;
  if (screenFont.pixelSize() > 0) screenFont.setPointSizeF(screenFont.pixelSize() * 72.0 / 96.0);
  // Binding the font to the printer makes the metrics come out in printer dots, the unit of y and
  // of the page height.
  QFont font(screenFont, &printer);
  painter.setFont(font);
  const QFontMetrics fm(font, &printer);
  // At least 1, so that y moves on with each line even if the metrics give no height.
  const int lineHeight = std::max(1, fm.height());
  const int pageHeight = printer.pageRect(QPrinter::DevicePixel).toRect().height();
  const TPrintLayout layout =
      ComputePrintLayout(Vakiot.LeftMarg, Vakiot.TopMarg, Vakiot.BottMarg, pageHeight, lineHeight);
  // The left margin is printed as leading spaces, so its width depends on the font.
  const QString indent(layout.LeftSpaces, QChar(' '));
  const QStringList lines = CurrentText().split(QChar('\n'));
  int y = layout.TopLines * lineHeight;
  for (const QString& line : lines) {
    // With a line height of 100, 3 top lines and a limit of 1000, lines are drawn at 300 to 900
    // and the next one starts a new page. The second condition allows at least one line on a page,
    // so margins that leave no room cannot produce empty pages.
    if (y >= layout.BottomLimit && y > layout.TopLines * lineHeight) {
      printer.newPage();
      y = layout.TopLines * lineHeight;
    }
    // drawText takes the baseline as y, so the ascent is added to the top of the line. Long lines
    // are not wrapped.
    painter.drawText(0, y + fm.ascent(), indent + line);
    y += lineHeight;
  }
  painter.end();
}

// --- TEditForm2: the PC program editor -----------------------------------------

TEditForm2::TEditForm2(QWidget* parent, bool create) : TEditForm1(parent) {
  // Counts the pairs in kEditorFilter from 1; the second is "PcProg (*.prg)".
  FilterIndex = 2;
  Ui_->AvaaSivuIni1->setVisible(false);
  Ui_->Ohje1->setVisible(true);
  // TEditForm3 and TEditForm7 pass false and call Create themselves, so that it runs once, when
  // their own members and overrides are in place.
  if (create) Create();
}

// The line stays in Windows-1252, while the status passes through UTF-8. The new status shows
// beside the line number at the next UpdateLineItem.
bool TEditForm2::FormatLine(std::string& line) {
  std::string status = Bytes(StatusText_);
  const bool ok = FormatPcLine(line, status);
  StatusText_ = Utf8(status);
  return ok;
}

bool TEditForm2::KeyDown1(int key, Qt::KeyboardModifiers modifiers) {
  // Shift+Enter is left to the base class and so still reaches the text widget.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ShiftModifier)) {
    EnterKey();
    return true;
  }
  // Insert with a modifier, such as Shift+Insert for paste, falls through to the normal handling.
  if (key == Qt::Key_Insert && modifiers == Qt::NoModifier) {
    InsertKey();
    return true;
  }
  return TEditForm1::KeyDown1(key, modifiers);
}

// Enter does not split the line here. It formats the caret's line as a whole and moves to the next
// one, wherever in the line the caret was.
void TEditForm2::EnterKey() {
  QTextEdit* edit = Ui_->RichEdit1;
  QTextCursor c = edit->textCursor();
  QTextBlock block = c.block();
  std::string line = QStringToWin1252(block.text());
  // The formatted line and a line added after it are undone together.
  c.beginEditBlock();
  if (FormatLine(line)) {
    c.setPosition(block.position());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(Win1252ToQString(line));
    // On the last line a new "-" line is added for the next instruction, with the caret in front
    // of its "-". Elsewhere the caret just moves to the start of the following line.
    if (!block.next().isValid()) {
      c.movePosition(QTextCursor::EndOfBlock);
      c.insertText(QStringLiteral("\n-"));
      c.movePosition(QTextCursor::StartOfBlock);
    } else {
      c.setPosition(block.next().position());
    }
  } else {
    // A line that was not recognised keeps its text, and the caret goes to its start.
    c.setPosition(block.position());
  }
  c.endEditBlock();
  edit->setTextCursor(c);
  UpdateLineItem();
}

void TEditForm2::InsertKey() {
  QTextCursor c = Ui_->RichEdit1->textCursor();
  c.movePosition(QTextCursor::StartOfBlock);
  c.insertText(QStringLiteral("-\n"));
  // After the insertion the caret is still on the old line, now one further down; this takes it up
  // to the new "-" line.
  c.movePosition(QTextCursor::PreviousBlock);
  Ui_->RichEdit1->setTextCursor(c);
  UpdateLineItem();
}

QString TEditForm2::HelpHtml() const {
  return Utf8(InstructionTableHtml(TProgramLanguage::Pc, nullptr));
}

// HelpName and HelpHtml are virtual, so one method serves the program editors, each with its own
// page, such as ohje-plc.html. The page is written again on each call, before the browser is asked
// to open it.
void TEditForm2::Ohje1Click() {
  const QString folder = HelpFolder();
  if (folder.isEmpty()) return;
  const QString file = folder + QStringLiteral("/ohje-") + HelpName() + QStringLiteral(".html");
  const QByteArray html = HelpHtml().toUtf8();
  if (!ReplaceFile(file.toStdString(), html.constData(), static_cast<size_t>(html.size()))) return;
  if (EditorDialogs.OpenUrl) EditorDialogs.OpenUrl(QUrl::fromLocalFile(file).toString());
}

// --- TEditForm3: the PLC program editor ----------------------------------------

TEditForm3::TEditForm3(QWidget* parent) : TEditForm2(parent, false) {
  FilterIndex = 3;
  // Create calls OnCreate1 below, which fills Table_; a base constructor could not do that, as
  // Table_ would not exist yet.
  Create();
}

TEditForm3::~TEditForm3() {
  Table_.Release();
}

void TEditForm3::OnCreate1() {
  // A table that cannot be loaded is only reported; the window still opens for editing.
  if (!Table_.Load(LogKovFile)) MessageBox("KovView", PlcTableMissingText(LogKovFile));
}

bool TEditForm3::FormatLine(std::string& line) {
  std::string status = Bytes(StatusText_);
  const bool ok = FormatPlcLine(line, Table_, status);
  StatusText_ = Utf8(status);
  return ok;
}

bool TEditForm3::SaveFile() {
  // The text must be on disk first. The base save has also refreshed Loaded.Original, from which
  // the program is assembled.
  if (!TEditForm1::SaveFile()) return false;
  std::vector<uint8_t> bytes(Loaded.Original.begin(), Loaded.Original.end());
  std::string base = NativeName(FileName_);
  const size_t slash = base.rfind('/');
  const size_t dot = base.rfind('.');
  // Cuts the extension only when the dot belongs to the file name: "/a/prog.txt" gives "/a/prog",
  // while "/a.b/prog" stays whole because its dot comes before the last slash.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  TPlcAsmResult result;
  AssemblePlcProgram(TextLines(bytes), base, Table_, result);
  if (result.Box != TAsmBox::None) MessageBox("KovView", result.Message);
  if (result.OfferTransfer) OfferProgramTransfer(result);
  // True means that the text was saved; errors from assembling are told only by the message.
  return true;
}

QString TEditForm3::HelpHtml() const {
  return Utf8(InstructionTableHtml(TProgramLanguage::Plc, &Table_));
}

// --- TEditForm4: report files ---------------------------------------------------

TEditForm4::TEditForm4(QWidget* parent) : TEditForm1(parent) {
  FilterIndex = 5;
  Ui_->AvaaSivuIni1->setVisible(false);
  Ui_->ToolBar1->show();
  Ui_->Tallenna1->setEnabled(false);
  Ui_->TallennaNimella1->setEnabled(false);
  Ui_->RichEdit1->setReadOnly(true);
  // "Avaa " takes several files here.
  disconnect(Ui_->Avaa1, nullptr, this, nullptr);
  // The base constructor has already connected these actions. Without the disconnects one click
  // would open two dialogs, one after the other.
  disconnect(Ui_->ToolOpen1, nullptr, this, nullptr);
  auto open = [this] {
    const QStringList files = AskOpenFiles(true);
    if (!files.isEmpty()) LoadFiles(files);
  };
  connect(Ui_->Avaa1, &QAction::triggered, this, open);
  connect(Ui_->ToolOpen1, &QAction::triggered, this, open);
  Create();
}

void TEditForm4::LoadFiles(QStringList files) {
  if (files.isEmpty()) return;
  SetText(QStringLiteral("  Luetaan tiedostoja ..."));
  // Drawn at once, because reading the files below holds up the event loop.
  Ui_->RichEdit1->repaint();
  files.sort();
  QString text;
  for (const QString& f : files) {
    std::string bytes;
    // A file that is too big is left out after its message, and the others are still shown. The
    // added line end keeps the last line of one file apart from the first of the next.
    if (ReadEditorFile(windowTitle(), f, bytes)) text += DecodeEditText(bytes).Text + QChar('\n');
  }
  Loaded = TEditText{};
  SetText(text);
  // Nothing is saved under this name; it gives the open dialog its start folder and the print job
  // its name.
  FileName_ = files.first();
  const QString first = QFileInfo(files.first()).fileName();
  setWindowTitle(files.size() > 1 ? first + QStringLiteral(" ... ") + QFileInfo(files.last()).fileName()
                                  : first);
  Ui_->RichEdit1->moveCursor(QTextCursor::Start);
  Ui_->RichEdit1->document()->setModified(false);
  UpdateLineItem();
}

// --- TEditForm5: the information text (rich text) --------------------------------

TEditForm5::TEditForm5(QWidget* parent) : TEditForm1(parent) {
  FilterIndex = 6;
  Ui_->AvaaSivuIni1->setVisible(false);
  Ui_->RichEdit1->setAcceptRichText(true);
  Create();
}

void TEditForm5::LoadFile(const QString& fileName) {
  StatusText_.clear();
  SetCaption(fileName);
  std::string bytes;
  const bool read = ReadEditorFile(windowTitle(), fileName, bytes);
  QTextDocument* doc = Ui_->RichEdit1->document();
  // The content decides, not the extension, so a plain text in an .rtf file opens as plain text. A
  // refused file leaves bytes empty and takes the plain branch.
  if (IsRtf(bytes)) {
    ReadRtf(bytes, *doc);
  } else {
    Ui_->RichEdit1->setPlainText(DecodeEditText(bytes).Text);
  }
  Loaded = TEditText{};
  // Only the raw bytes are kept, since SaveFile goes by the modified flag instead of comparing
  // texts.
  Loaded.Original = bytes;
  FileName_ = read ? fileName : QString();
  if (!read) setWindowTitle(QStringLiteral("Editor"));
  UpdateLineItem();
  doc->setModified(false);
}

// An untouched document skips the pass through ReadRtf and WriteRtf, so formatting that they do
// not carry is not lost. A changed one is written as RTF, even if it was opened as plain text.
bool TEditForm5::SaveFile() {
  // Unchanged text keeps the bytes it came from.
  const std::string bytes = Ui_->RichEdit1->document()->isModified() || Loaded.Original.empty()
                                ? WriteRtf(*Ui_->RichEdit1->document())
                                : Loaded.Original;
  if (!ReplaceFile(LocateFile(NativeName(FileName_)), bytes)) {
    MessageBox(Bytes(windowTitle()), "Ei voi kirjoittaa " + Bytes(FileName_));
    return false;
  }
  Loaded.Original = bytes;
  Ui_->RichEdit1->document()->setModified(false);
  return true;
}

// --- TEditForm6: device notes and information --------------------------------------

TEditForm6::TEditForm6(QWidget* parent, bool information) : TEditForm1(parent), Information_(information) {
  FilterIndex = 3;
  Ui_->AvaaSivuIni1->setVisible(false);
  // The lower limits keep the window usable when the settings hold a zero or very small size.
  resize(std::max(200, PopVakiot.Width), std::max(120, PopVakiot.Heigth));
  if (information) {
    QPalette p = Ui_->RichEdit1->palette();
    p.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, QToolTip::palette().color(QPalette::ToolTipText));
    Ui_->RichEdit1->setPalette(p);
    Ui_->RichEdit1->setReadOnly(true);
    Ui_->Avaa1->setEnabled(false);
    Ui_->Tallenna1->setEnabled(false);
    Ui_->TallennaNimella1->setEnabled(false);
  }
  // Create would also make the window application-modal, and then the user could not leave it for
  // another of the program's windows, which is what closes it.
  OnCreate1();  // not modal
}

void TEditForm6::FormDeactivate() {
  if (isVisible() && !Closing) close();  // the save question may keep it open
}

// --- TEditForm7: the sub-station program editor -------------------------------------

TEditForm7::TEditForm7(QWidget* parent) : TEditForm2(parent, false) {
  FilterIndex = 4;
  Create();
}

bool TEditForm7::FormatLine(std::string& line) {
  std::string status = Bytes(StatusText_);
  const bool ok = FormatSubLine(line, status);
  StatusText_ = Utf8(status);
  return ok;
}

bool TEditForm7::SaveFile() {
  if (!TEditForm1::SaveFile()) return false;
  // The compiler is given the file name, not the text, so the save above has to succeed first.
  const TSubCompileResult r = CompileSubProgram(LocateFile(NativeName(FileName_)));
  if (r.StopAppended) {
    // Loading sets the text anew and loses the caret, so its line is remembered and restored
    // afterwards.
    const int line = CaretLine();
    LoadFile(FileName_);
    QTextCursor c(Ui_->RichEdit1->document()->findBlockByNumber(line - 1));
    Ui_->RichEdit1->setTextCursor(c);
  }
  if (r.ErrorLine >= 0) {
    // ErrorLine counts from 0 and a negative value means no error line, unlike CaretLine, which
    // counts from 1.
    QTextBlock b = Ui_->RichEdit1->document()->findBlockByNumber(r.ErrorLine);
    if (b.isValid()) {
      QTextCursor c(b);
      c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      // The faulty line is selected before the message opens, and after the reload above, which
      // would have dropped the selection.
      Ui_->RichEdit1->setTextCursor(c);
    }
  }
  if (r.Box != TAsmBox::None) MessageBox("KovView", r.Message);
  return true;
}

QString TEditForm7::HelpHtml() const {
  return Utf8(InstructionTableHtml(TProgramLanguage::Sub, nullptr));
}
