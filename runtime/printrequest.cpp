/*
 * Takes a non-zero print request by clearing its word without printing; only the first one is told
 * on stderr, later ones pass silently.
 */
#include "runtime/printrequest.h"

#include <cstdio>

#include "foundation/settings.h"
#include "foundation/wordmem.h"

void ServePrintRequest() {
  static bool told = false;
  if (BusProtocol) return;
  const uint16_t request = GetWord(kWordPrintRequest);
  if (request == 0) return;
  if (!told) {
    told = true;
    std::fprintf(stderr, "kovview: tulostusta ei ole tässä versiossa (sana 2009 = 0x%04X)\n", request);
  }
  SetWord(kWordPrintRequest, 0);
}
