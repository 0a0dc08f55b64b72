// Printing: "Tulosta..." (mode 1: the page with its status layer on a
// landscape sheet), "Tulosta 2x" (mode 2: two half-height copies of the page
// without the status layer on a portrait sheet) and the PLC's print request
// word 2009 (the default printer, no dialog). Main thread.
#pragma once

#include <QString>
#include <cstdint>

class QPrinter;
class TKovForm1;

// The printing resolution: the page is drawn into an image of the sheet's
// printable area at this many dots per inch, then onto the printer (flood
// fills and raster operations need an image target).
constexpr int kPrintDpi = 150;

// Prints page n on the printer in mode 1 or 2 and restores the display and
// the printer's orientation. False when the printer could not be started
// (error says why).
bool PrintPage(TKovForm1& form, QPrinter& printer, int mode, int32_t n, QString* error = nullptr);

// "Tulosta..." and "Tulosta 2x": the print dialog, then the page of word
// 2056; a failure shows a message.
void Tulosta1Click(TKovForm1& form, int mode);

// The refresh tick's print request: when BusProtocol is off and word 2009
// is not 0, page (word AND 0x3FFF) in mode 2 when bit 15 is set, else 1, on
// the default printer; then word 2009 := 0. No printer: the failure goes to
// stderr once and the display goes on.
void ServePrintRequest(TKovForm1& form);

void ConnectPrintCommands(TKovForm1& form);
