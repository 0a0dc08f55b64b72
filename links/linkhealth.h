// What the display tells about a link that does not run: a link mode this
// version does not carry, and a link thread that has ended. Main thread.
#pragma once

// The message of a link mode this version does not carry.
inline constexpr const char* kLinkNotBuiltText = "Linkkiä ei ole tässä versiossa";

// Whether this version carries the link mode of the settings (COMM Link).
// The bus protocols and ARCNET do not run yet; the issues that build them
// take their mode off this list.
bool LinkModeBuilt();

// Start-up: for a link mode this version does not carry, says so on stderr
// and in a box (caption "Varoitus") and raises the fault bit of word 2071,
// so that a page shows the link as down. Returns true when it reported.
bool ReportUnbuiltLink();

// Raises the fault bit of word 2071 (a link that did not start).
void RaiseLinkFault();

// Refresh tick: while the settings name a serial or ARCNET link and no link
// thread runs (it was never started, or has ended: a port that would not
// open), and while any link thread has ended, the fault bit of word 2071
// stays set. A link that runs keeps its own accounting.
void HoldLinkFault();
