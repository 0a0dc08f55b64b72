/*
 * Draws a page into an off-screen image the size of the sheet and copies it to a printer, for two
 * menu items and for the PLC's request word. Both routes end in PrintPage, which derives its scale
 * from the zoom on display and reopens the page of word 2056 at the end. The menu route asks with
 * a dialog and shows failures in a message box; the PLC route has nobody to answer, so it shows no
 * dialog and writes to stderr.
 */
#include "runtime/printing.h"

#include <QAction>
#include <QPainter>
#include <QPrinter>
#include <cstdio>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "page/drawcontext.h"
#include "page/render.h"
#include "runtime/kovform.h"
#include "runtime/outputhooks.h"
#include "ui_kovform.h"

namespace {

// Request 0x8005 gives mode 2 and page 5. Bit 14 belongs to neither constant and is ignored.
constexpr uint16_t kPrintTwoCopiesBit = 0x8000;
constexpr uint16_t kPrintPageMask = 0x3FFF;

bool PrintFailureReported = false;  // the unattended request reports once

}  // namespace

bool PrintPage(TKovForm1& form, QPrinter& printer, int mode, int32_t n, QString* error) {
  // 1.
  const QPageLayout::Orientation keptOrientation = printer.pageLayout().orientation();
  // Orientation and resolution must be set before the sheet is measured, since paintRectPixels
  // depends on both.
  printer.setPageOrientation(mode == 2 ? QPageLayout::Portrait : QPageLayout::Landscape);
  printer.setResolution(kPrintDpi);
  // 2. The part of the page that fits the window fills the sheet.
  const QRect sheet = printer.pageLayout().paintRectPixels(printer.resolution());
  const QSize client = form.Page()->viewport()->size().expandedTo(QSize(1, 1));
  // A window 1000 pixels wide at zoom 100 on a sheet 1500 pixels wide gives zoom 150. The client
  // size is at least 1 by 1, so the divisor is not 0.
  const int32_t zoomX = MulDiv(DrawContext.ZoomX, sheet.width(), client.width());
  const int32_t zoomY = MulDiv(DrawContext.ZoomY, sheet.height(), client.height());
  const int32_t printZoom = MulDiv(Vakiot.Zoom, sheet.width(), client.width());
  bool ok = sheet.width() > 0 && sheet.height() > 0 && zoomX > 0 && zoomY > 0;
  QImage paper;
  if (ok) {
    paper = QImage(sheet.size(), QImage::Format_RGB32);
    ok = !paper.isNull();
  }
  if (ok) {
    // 3. 5. Printing and monochrome modes: the background is the paper's.
    paper.fill(Qt::white);
    TRenderRequest r;
    r.Page = n;
    r.Monochrome = true;
    r.Into = &paper;
    if (mode == 2) {
      r.ZoomX = zoomX;
      r.ZoomY = zoomY / 2;
      r.StatusLayer = false;
      // One copy is drawn with a shifted origin, the other at 0, both into the same image. A
      // client height of 800 at Zoom 100 gives -800.
      r.OriginY = -(client.height() * 100 / std::max(1, Vakiot.Zoom));
      RenderPage(r);
      r.OriginY = 0;
      RenderPage(r);
    } else {
      r.ZoomX = zoomX;
      r.ZoomY = zoomY;
      r.StatusZoomX = printZoom;
      RenderPage(r);
    }
    // 4. 6. The job.
    QPainter painter;
    ok = painter.begin(&printer);
    if (ok) {
      painter.drawImage(QPoint(0, 0), paper);
      ok = painter.end();
    } else if (error) {
      *error = QString::fromUtf8("Tulostinta ei voi käyttää");
    }
  } else if (error) {
    *error = QString::fromUtf8("Tulostusalue on tyhjä");
  }
  // 6. The display as before.
  form.OpenPage(true, GetWord(kWordPage));
  // Reached after a failure too, so the caller gets its orientation back either way.
  printer.setPageOrientation(keptOrientation);
  return ok;
}

void Tulosta1Click(TKovForm1& form, int mode) {
  QPrinter printer(QPrinter::HighResolution);
  if (!RunPrintDialog(&form, printer)) return;
  QString error;
  if (!PrintPage(form, printer, mode, GetWord(kWordPage), &error))
    MessageBox("KovView", "Tulostus ei onnistunut: " + error.toStdString());
}

void ServePrintRequest(TKovForm1& form) {
  if (BusProtocol) return;
  const uint16_t request = GetWord(kWordPrintRequest);
  if (request == 0) return;
  const int mode = (request & kPrintTwoCopiesBit) ? 2 : 1;
  const int32_t n = request & kPrintPageMask;
  QPrinter printer(QPrinter::HighResolution);
  QString error;
  if (!UseDefaultPrinter(printer)) {
    error = QStringLiteral("no default printer");
  } else if (PrintPage(form, printer, mode, n, &error)) {
    // A success rearms the report, so a later failure is told again.
    PrintFailureReported = false;
  }
  if (!error.isEmpty() && !PrintFailureReported) {
    std::fprintf(stderr, "kovview: print request %u for page %d failed: %s\n", request, static_cast<int>(n),
                 error.toUtf8().constData());
    PrintFailureReported = true;
  }
  // Cleared after a failure as well; otherwise the same request would be tried again on the next
  // call.
  SetWord(kWordPrintRequest, 0);
}

void ConnectPrintCommands(TKovForm1& form) {
  Ui::TKovForm1* ui = form.Form();
  QObject::connect(ui->Tulosta1, &QAction::triggered, &form, [&form] { Tulosta1Click(form, 1); });
  QObject::connect(ui->Tulosta2x1, &QAction::triggered, &form, [&form] { Tulosta1Click(form, 2); });
}
