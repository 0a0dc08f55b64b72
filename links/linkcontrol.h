// Start-up and shutdown steps of the link thread (main thread).
#pragma once

#include "links/kovthread.h"

// Start-up: for a serial link creates and starts the link thread on
// COMM/ComPort (a TComThread for the point-to-point protocol; with
// BusProtocol a TRedLionThread for COMM Protocol=2, a THbmThread for 3, a
// TSubThread for any other value), loads
// "SET.UPD" from OletDir as the write list and, when MISC/RemWord > 0,
// "REMOTE.UPR" as the remote lists. The poll list follows the page (the page
// opening replaces it: ReplacePollList, foundation/updlist.h). Clears the mailbox counts
// (words 2000 and 2008) first. Returns true when a link thread now runs;
// false when no link of this kind is configured, or the port did not open
// (the thread then stays as a dead object until StopLinkThread).
bool StartLinkThread();

// Shutdown: terminates the current link thread, waits for it to end (at
// most one reply time-out) and frees it. The lists stay for the shutdown's
// FreeUpdateLists. Safe to call when no link runs.
void StopLinkThread();

// The current link thread, or nullptr.
inline TKovThread* CurrentLinkThread() {
  return LinkThread;
}
