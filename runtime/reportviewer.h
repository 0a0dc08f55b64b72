// The report viewer and the information text viewer as the report commands
// see them: one small adapter, so the commands do not depend on how the
// text editor windows are built. Main thread; both show modally.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// A report viewer on the files (the first one shown); its open dialog starts
// in startDir. A file that does not exist shows as empty with its name in
// the caption.
void ShowReportFiles(QWidget* parent, const QStringList& files, const QString& startDir,
                     const QString& caption);

// The information text (a rich-text file) read-only; its open dialog starts
// in the file's folder.
void ShowInfoText(QWidget* parent, const QString& rtfPath);

// Tests see what would be shown instead of a modal window.
struct TViewerCall {
  bool InfoText = false;
  QStringList Files;
  QString StartDir;
  QString Caption;
};
using TViewerHook = std::function<void(const TViewerCall&)>;
extern TViewerHook ViewerHook;
