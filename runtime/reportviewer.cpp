// A minimal read-only viewer: a text box with the file, and "Avaa..." for
// another file of the same folder.
#include "runtime/reportviewer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

TViewerHook ViewerHook;

namespace {

constexpr qint64 kMaxShownBytes = 16 * 1024 * 1024;

// Reports are Windows-1252 text; a file that is not there shows empty.
QString ReadText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  QStringDecoder decode("Windows-1252");
  if (!decode.isValid()) return QString::fromLatin1(f.read(kMaxShownBytes));
  return decode(f.read(kMaxShownBytes));
}

void Show(QWidget* parent, const QString& file, const QString& startDir, const QString& caption) {
  QDialog dialog(parent);
  dialog.setWindowTitle(caption.isEmpty() ? QFileInfo(file).fileName()
                                          : caption + " - " + QFileInfo(file).fileName());
  dialog.resize(800, 600);
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QPlainTextEdit(&dialog);
  text->setReadOnly(true);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setPlainText(ReadText(file));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(QStringLiteral("Sulje"), QDialogButtonBox::RejectRole);
  QPushButton* open = buttons->addButton(QStringLiteral("Avaa..."), QDialogButtonBox::ActionRole);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(open, &QPushButton::clicked, &dialog, [&] {
    QFileDialog chooser(&dialog, QStringLiteral("Avaa"), startDir);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
      const QString chosen = chooser.selectedFiles().first();
      text->setPlainText(ReadText(chosen));
      dialog.setWindowTitle(QFileInfo(chosen).fileName());
    }
  });
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace

void ShowReportFiles(QWidget* parent, const QStringList& files, const QString& startDir,
                     const QString& caption) {
  if (ViewerHook) {
    ViewerHook(TViewerCall{false, files, startDir, caption});
    return;
  }
  Show(parent, files.isEmpty() ? QString() : files.first(), startDir, caption);
}

void ShowInfoText(QWidget* parent, const QString& rtfPath) {
  const QString dir = QFileInfo(rtfPath).absolutePath();
  if (ViewerHook) {
    ViewerHook(TViewerCall{true, {rtfPath}, dir, QStringLiteral("Info Text")});
    return;
  }
  Show(parent, rtfPath, dir, QStringLiteral("Info Text"));
}
