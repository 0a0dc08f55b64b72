// The report viewers are the text editor windows of plctools: the report
// files in TEditForm4 (read-only), the information text in TEditForm5.
#include "runtime/reportviewer.h"

#include <QFileInfo>

#include "plctools/texteditors.h"

TViewerHook ViewerHook;

void ShowReportFiles(QWidget* parent, const QStringList& files, const QString& startDir,
                     const QString& caption) {
  if (ViewerHook) {
    ViewerHook(TViewerCall{false, files, startDir, caption});
    return;
  }
  OpenTextViewer(parent, files, caption);
}

void ShowInfoText(QWidget* parent, const QString& rtfPath) {
  const QString dir = QFileInfo(rtfPath).absolutePath();
  if (ViewerHook) {
    ViewerHook(TViewerCall{true, {rtfPath}, dir, QStringLiteral("Info Text")});
    return;
  }
  OpenInfoText(parent, rtfPath);
}
