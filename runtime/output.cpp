#include "runtime/output.h"

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "runtime/imageexport.h"
#include "runtime/printing.h"
#include "runtime/programs.h"
#include "runtime/reports.h"

void ConnectOutputCommands(TKovForm1& form) {
  ConnectReportCommands(form);
  ConnectExportCommands(form);
  ConnectPrintCommands(form);
  ConnectProgramCommands(form);
}

void ServeOutputRequests(TKovForm1& form) {
  // 2. The image series waits while word 2043 bit 1 is set; a serial or
  // ARCNET link leaves it to the operator.
  if (SeriesRunning(form) && !ArcnetLink && !SerialLink && !(GetWord(kWordImageSeries) & 2))
    SaveNextImage(form);
  // 3.
  ServePrintRequest(form);
  ReapPrograms();
}
