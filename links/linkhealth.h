// What the display tells about a link that does not run: a link thread that
// never started or has ended. Main thread.
#pragma once

// Raises the fault bit of word 2071 (a link that did not start).
void RaiseLinkFault();

// Refresh tick: while the settings name a serial or ARCNET link and no link
// thread runs (it was never started, or has ended: a port that would not
// open), and while any link thread has ended, the fault bit of word 2071
// stays set. A link that runs keeps its own accounting.
void HoldLinkFault();
