/*
 * Puts the file, print and URL services of Qt behind replaceable hooks. Each function asks its
 * program-wide hook first and, when one is set, returns the hook's answer without touching Qt. A
 * hook stays in force for every later call until it is cleared.
 */
#include "runtime/outputhooks.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

TFileDialogHook FileDialogHook;
TPrintDialogHook PrintDialogHook;
TDefaultPrinterHook DefaultPrinterHook;
TOpenUrlHook OpenUrlHook;

bool RunFileDialog(QWidget* parent, TFileDialogRequest& request) {
  if (FileDialogHook) return FileDialogHook(request);
  QFileDialog dialog(parent, request.Caption, request.Directory);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.Filters.isEmpty()) {
    dialog.setNameFilters(request.Filters);
    // FilterIndex counts from 1, the list from 0. With three filters, 3 selects at(2), while 0 or
    // 4 falls back to the first.
    const int index =
        request.FilterIndex >= 1 && request.FilterIndex <= request.Filters.size() ? request.FilterIndex : 1;
    dialog.selectNameFilter(request.Filters.at(index - 1));
  }
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  // Cancelling returns before anything is written, so the request keeps its old name and filter.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  request.FileName = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
  const int chosen = request.Filters.indexOf(dialog.selectedNameFilter());
  // When the chosen filter isn't in the list, the old index stays.
  if (chosen >= 0) request.FilterIndex = chosen + 1;
  return true;
}

bool RunPrintDialog(QWidget* parent, QPrinter& printer) {
  if (PrintDialogHook) return PrintDialogHook(printer);
  QPrintDialog dialog(&printer, parent);
  return dialog.exec() == QDialog::Accepted;
}

bool UseDefaultPrinter(QPrinter& printer) {
  if (DefaultPrinterHook) return DefaultPrinterHook(printer);
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  // No default printer is set up on the system; the printer object is left unchanged.
  if (info.isNull()) return false;
  printer.setPrinterName(info.printerName());
  return printer.isValid();
}

bool OpenUrl(const QUrl& url) {
  if (OpenUrlHook) return OpenUrlHook(url);
  return QDesktopServices::openUrl(url);
}
