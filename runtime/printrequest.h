// The print request of word 2009 (the refresh tick's step after the symbols).
#pragma once

// Main thread, once a tick: unless the bus protocol is on, a non-zero word
// 2009 is served and cleared. Printing is not in this version yet: the
// request is cleared as after a print, and stderr says once that printing
// is not available, so a PLC that asks for a print sees its request taken.
void ServePrintRequest();
