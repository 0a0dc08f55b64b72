#include "runtime/devicedialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "editor/devicedef.h"
#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "plctools/editforms.h"
#include "plctools/texteditors.h"
#include "runtime/kovform.h"
#include "ui_kovform.h"
#include "ui_popform2.h"

std::function<bool(TPopForm2&)> DeviceDialogHook;

namespace {

QString Ui8(const std::string& winText) { return QString::fromStdString(Win1252ToUtf8(winText)); }

// Windows-1252 bytes of an entry.
std::string WinText(const QString& text) { return Utf8ToWin1252(text.toStdString()); }

QString TextFile(const std::string& dir, const std::string& name) {
  return Ui8(LocateFile(dir + name + ".txt"));
}

// The chosen file's name without folder and extension into field.
void ChooseName(QWidget* parent, const std::string& dir, QLineEdit* field) {
  const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Avaa"), Ui8(dir) + "*.txt",
                                                      QStringLiteral("Tekstitiedostot (*.txt)"), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
  if (!chosen.isEmpty()) field->setText(QFileInfo(chosen).completeBaseName());
}

// The cursor on the first "#" + tag of the editor's text (letters regardless
// of case), else at the start.
void CursorToTag(TEditForm1* editor, const std::string& tag) {
  if (!editor) return;
  QTextEdit* text = editor->Editor();
  QTextCursor start(text->document());
  if (!tag.empty()) {
    const QTextCursor found = text->document()->find("#" + Ui8(tag), start);
    if (!found.isNull()) {
      start.setPosition(found.selectionStart());
    }
  }
  text->setTextCursor(start);
}

QSize NoteSize() { return QSize(PopVakiot.Width, PopVakiot.Heigth); }

}  // namespace

TPopForm2::TPopForm2(QWidget* parent) : QDialog(parent), Ui_(std::make_unique<Ui::TPopForm2>()) {
  Ui_->setupUi(this);
  Ui_->MuistioOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  Ui_->LaitetiedotOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  Ui_->TagRead->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  connect(Ui_->OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Ui_->Peruuta, &QPushButton::clicked, this, &QDialog::reject);
}

TPopForm2::~TPopForm2() = default;

void DefineDevice(TKovForm1& form, QPoint windowPos) {
  TPopForm2 dialog(&form);
  Ui::TPopForm2* ui = dialog.Form();
  const TPopVakiot& p = PopVakiot;
  ui->IoBit->setText(Ui8(p.Key));
  ui->Laitenimi->setText(Ui8(p.DevName));
  ui->Muistio->setText(Ui8(p.Memo));
  ui->Laitetiedot->setText(Ui8(p.Info));
  ui->Tag->setText(Ui8(p.Tag));
  ui->Previous->setEnabled(!p.Found && PopVakiotLast.Found);
  QObject::connect(ui->Previous, &QPushButton::clicked, &dialog, [ui] {
    ui->Muistio->setText(Ui8(PopVakiotLast.Memo));
    ui->Laitetiedot->setText(Ui8(PopVakiotLast.Info));
    ui->Tag->setText(Ui8(PopVakiotLast.Tag));
  });
  QObject::connect(ui->MuistioOpen, &QToolButton::clicked, &dialog,
                   [&dialog, ui] { ChooseName(&dialog, PopVakiot.MemoDir, ui->Muistio); });
  QObject::connect(ui->LaitetiedotOpen, &QToolButton::clicked, &dialog,
                   [&dialog, ui] { ChooseName(&dialog, PopVakiot.DevDir, ui->Laitetiedot); });
  // The read icon opens the information file named in the field, editable,
  // at the tag read from the definition. It stores nothing: "OK" writes
  // whatever differs from what was read.
  QObject::connect(ui->TagRead, &QToolButton::clicked, &dialog, [&form, ui] {
    const std::string info = WinText(ui->Laitetiedot->text());
    TEditForm1* editor = OpenDeviceNote(&form, TextFile(PopVakiot.DevDir, info), false, NoteSize());
    CursorToTag(editor, PopVakiot.Tag);
  });

  dialog.adjustSize();
  const QRect screen = form.screen() ? form.screen()->geometry() : QRect(0, 0, 1024, 768);
  const TDialogPlace at = DeviceDialogPlace(form.x(), form.y(), windowPos.x(), windowPos.y(), dialog.width(),
                                            dialog.height(), screen.width(), screen.height());
  dialog.move(at.Left, at.Top);
  const bool ok = DeviceDialogHook ? DeviceDialogHook(dialog) : dialog.exec() == QDialog::Accepted;
  if (!ok) return;
  const TDeviceFields edited{WinText(ui->Laitenimi->text()), WinText(ui->Muistio->text()),
                             WinText(ui->Laitetiedot->text()), WinText(ui->Tag->text())};
  if (!StoreDeviceDefinition(PopVakiot.IniPath, edited, PopVakiot, PopVakiotLast))
    ShowWarning("Tiedostoon " + PopVakiot.IniPath + " ei voi kirjoittaa !");
}

TEditForm1* OpenDeviceMemo(QWidget* parent) {
  if (PopVakiot.Memo.empty()) return nullptr;
  return OpenDeviceNote(parent, TextFile(PopVakiot.MemoDir, PopVakiot.Memo), false, NoteSize());
}

TEditForm1* OpenDeviceInformation(QWidget* parent) {
  if (PopVakiot.Info.empty()) return nullptr;
  const QString file = TextFile(PopVakiot.DevDir, PopVakiot.Info);
  if (!QFileInfo(file).isFile()) return nullptr;
  TEditForm1* editor = OpenDeviceNote(parent, file, true, NoteSize());
  if (!editor) return nullptr;
  // With a tag only its section shows: from "#" + tag to the next "#".
  if (!PopVakiot.Tag.empty()) {
    QTextEdit* text = editor->Editor();
    const std::string all = text->toPlainText().toStdString();
    const std::string section = InfoSection(all, PopVakiot.Tag);
    if (section.size() != all.size()) text->setPlainText(QString::fromStdString(section));
    text->document()->setModified(false);
  }
  editor->Editor()->moveCursor(QTextCursor::Start);
  return editor;
}

void ConnectDeviceNoteCommands(TKovForm1& form) {
  Ui::TKovForm1* ui = form.Form();
  QObject::connect(ui->Muistio1, &QAction::triggered, &form, [&form] { OpenDeviceMemo(&form); });
  QObject::connect(ui->Laitetiedot1, &QAction::triggered, &form, [&form] { OpenDeviceInformation(&form); });
}
