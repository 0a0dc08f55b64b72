#include "links/linkhealth.h"

#include <cstdio>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "links/kovthread.h"
#include "links/linkcontrol.h"

void RaiseLinkFault() {
  const uint16_t status = GetWord(LinkStatusWord);
  if (!(status & kLinkFaultBit)) SetWord(LinkStatusWord, static_cast<uint16_t>(status | kLinkFaultBit));
}

bool LinkModeBuilt() {
  return !ArcnetLink;
}

bool ReportUnbuiltLink() {
  if (LinkModeBuilt()) return false;
  RaiseLinkFault();
  std::fprintf(stderr, "kovview: %s (COMM Link=%s)\n", kLinkNotBuiltText, ArcnetLink ? "Arcnet" : "Bus");
  ShowWarning(kLinkNotBuiltText);
  return true;
}

void HoldLinkFault() {
  const TKovThread* thread = CurrentLinkThread();
  if ((thread && thread->Finished()) || (!thread && (SerialLink || ArcnetLink))) RaiseLinkFault();
}
