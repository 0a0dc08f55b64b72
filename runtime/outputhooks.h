// The dialogs and desktop services of the reports, printing, export and
// help commands, behind one small service each: the program shows Qt
// dialogs, tests install hooks that record the request and answer it, so an
// offscreen test never waits on a modal dialog. Main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QPrinter;
class QWidget;

struct TFileDialogRequest {
  bool Save = false;  // a save dialog, else an open dialog
  QString Caption;
  QString Directory;    // where the dialog starts
  QString FileName;     // in: the proposed name; out: the chosen file (absolute)
  QStringList Filters;  // "Color Bitmap (*.bmp)", ...
  int FilterIndex = 1;  // in and out, from 1
};

// An accepted dialog returns true with FileName and FilterIndex set.
using TFileDialogHook = std::function<bool(TFileDialogRequest&)>;
extern TFileDialogHook FileDialogHook;
bool RunFileDialog(QWidget* parent, TFileDialogRequest& request);

// The print dialog on the printer; true when accepted.
using TPrintDialogHook = std::function<bool(QPrinter&)>;
extern TPrintDialogHook PrintDialogHook;
bool RunPrintDialog(QWidget* parent, QPrinter& printer);

// Sets the printer up as the system's default printer, for a print without
// a dialog; false when there is none.
using TDefaultPrinterHook = std::function<bool(QPrinter&)>;
extern TDefaultPrinterHook DefaultPrinterHook;
bool UseDefaultPrinter(QPrinter& printer);

// Opens a document in the desktop's browser; false when it cannot.
using TOpenUrlHook = std::function<bool(const QUrl&)>;
extern TOpenUrlHook OpenUrlHook;
bool OpenUrl(const QUrl& url);
