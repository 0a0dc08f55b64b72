#include "plctools/texteditors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "plctools/editforms.h"
#include "plctools/siirtoform.h"
#include "plctools/transfer.h"
#include "ui_siirtoform.h"

namespace {

QString FromSettings(const std::string& s) {
  return Win1252ToQString(s);
}

template <class T>
T* Show(T* form, const QString& file) {
  form->LoadFile(file);
  form->show();
  form->raise();
  form->activateWindow();
  return form;
}

TSiirtoForm1* ProgressForm = nullptr;

}  // namespace

TEditForm1* OpenIniEditor(QWidget* parent) {
  auto* form = new TEditForm1(parent);
  form->Create();
  return Show(form, FromSettings(MainIniPath));
}

TEditForm1* OpenPageIniEditor(QWidget* parent) {
  auto* form = new TEditForm1(parent);
  form->Create();
  return Show(form, FromSettings(PageIniPath));
}

TEditForm1* OpenPcProgramEditor(QWidget* parent) {
  return Show(new TEditForm2(parent), FromSettings(Vakiot.OletDir + Vakiot.LogFile + ".PRG"));
}

TEditForm1* OpenPlcProgramEditor(QWidget* parent) {
  return Show(new TEditForm3(parent), FromSettings(Vakiot.OletDir + "Logprg1.txt"));
}

TEditForm1* OpenSubProgramEditor(QWidget* parent) {
  auto* form = new TEditForm7(parent);
  QStringList files;
  if (EditorDialogs.OpenFiles)
    files = EditorDialogs.OpenFiles(form, FromSettings(Vakiot.SubDir), QString(),
                                    QString::fromUtf8(kEditorFilter), 4, false);
  if (files.isEmpty()) {
    form->show();
    return form;
  }
  return Show(form, files.first());
}

TEditForm1* OpenInfoTextEditor(QWidget* parent) {
  return OpenInfoText(parent, FromSettings(Vakiot.OletDir + Vakiot.InfoFile));
}

TEditForm1* OpenTextViewer(QWidget* parent, const QStringList& files, const QString& caption) {
  auto* form = new TEditForm4(parent);
  QStringList chosen = files;
  if (chosen.isEmpty() && EditorDialogs.OpenFiles)
    chosen = EditorDialogs.OpenFiles(form, FromSettings(Vakiot.RapDir), QString(),
                                     QString::fromUtf8(kEditorFilter), 5, true);
  if (chosen.isEmpty()) {
    delete form;
    return nullptr;
  }
  form->LoadFiles(chosen);
  if (!caption.isEmpty()) form->setWindowTitle(caption);
  form->show();
  return form;
}

TEditForm1* OpenInfoText(QWidget* parent, const QString& rtfPath) {
  return Show(new TEditForm5(parent), rtfPath);
}

TEditForm1* OpenDeviceNote(QWidget* parent, const QString& txtPath, bool information, QSize size) {
  auto* form = new TEditForm6(parent, information);
  if (size.isValid() && !size.isEmpty()) form->resize(size);
  return Show(form, txtPath);
}

// --- the progress form -----------------------------------------------------------

TSiirtoForm1::TSiirtoForm1(QWidget* parent) : QDialog(parent), Ui_(std::make_unique<Ui::TSiirtoForm1>()) {
  Ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Modal of its own: it opens over a modal editor (the PLC program editor
  // offers the transfer) and "Keskeytä" must take the click there too.
  setWindowModality(Qt::ApplicationModal);
  Timer1.setInterval(kProgressTickMs);
  connect(&Timer1, &QTimer::timeout, this, [this] { Tick(); });
  connect(Ui_->Keskeyta1, &QPushButton::clicked, this, [] { AbortTransfer(); });
}

TSiirtoForm1::~TSiirtoForm1() = default;

void TSiirtoForm1::ShowTransfer() {
  BeginTransfer();
  Ui_->ProgressBar1->setValue(0);
  show();
  raise();
  Timer1.start();
}

void TSiirtoForm1::Tick() {
  // Stopped while the tick runs: the end steps wait (the save dialog, the
  // restart of the PLC) and keep the window live, and no second tick may
  // start inside them.
  Timer1.stop();
  int32_t percent = 0;
  if (TickTransfer(percent)) {
    Ui_->ProgressBar1->setValue(percent);
    Timer1.start();
    return;
  }
  // TickTransfer ran the end steps.
  hide();
  Ui_->ProgressBar1->setValue(0);
}

TSiirtoForm1* SiirtoForm1() {
  return ProgressForm;
}

void InstallTransferWindows(QWidget* mainWindow) {
  if (!ProgressForm) ProgressForm = new TSiirtoForm1(mainWindow);
  TransferHooks.ShowProgress = [] {
    if (ProgressForm) ProgressForm->ShowTransfer();
  };
  TransferHooks.HideProgress = [] {
    if (ProgressForm) {
      ProgressForm->hide();
      ProgressForm->Form()->ProgressBar1->setValue(0);
    }
  };
  TransferHooks.Wait = [](int32_t ms) {
    QElapsedTimer t;
    t.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, std::max(1, ms));
      if (t.elapsed() < ms)
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(10, ms - t.elapsed())));
    } while (t.elapsed() < ms);
  };
  auto dialog = [mainWindow](bool save) {
    return [mainWindow, save](const std::string& dir, const std::string& name, const std::string& filter) {
      const QString qdir = FromSettings(dir), qname = QString::fromStdString(name),
                    qfilter = QString::fromStdString(filter);
      if (save) {
        if (!EditorDialogs.SaveFile) return std::string();
        return QStringToWin1252(EditorDialogs.SaveFile(mainWindow, qdir, qname, qfilter, 1));
      }
      if (!EditorDialogs.OpenFiles) return std::string();
      const QStringList files = EditorDialogs.OpenFiles(mainWindow, qdir, qname, qfilter, 1, false);
      return files.isEmpty() ? std::string() : QStringToWin1252(files.first());
    };
  };
  TransferHooks.SaveFileName = dialog(true);
  TransferHooks.OpenFileName = dialog(false);
}

void SaveDataWordsCommand() {
  StartDataSave();
}

void RestoreDataWordsMenuCommand() {
  RestoreDataWordsCommand();
}

void HexProgramMenuCommand() {
  HexProgramCommand();
}
