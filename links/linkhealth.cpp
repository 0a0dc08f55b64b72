/*
 * Turns the state of the link thread object into bit 0 of word 2071, writing only while the bit is
 * clear and never clearing it here.
 */
#include "links/linkhealth.h"

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "links/kovthread.h"
#include "links/linkcontrol.h"

void RaiseLinkFault() {
  const uint16_t status = GetWord(LinkStatusWord);
  if (!(status & kLinkFaultBit)) SetWord(LinkStatusWord, static_cast<uint16_t>(status | kLinkFaultBit));
}

void HoldLinkFault() {
  const TKovThread* thread = CurrentLinkThread();
  if ((thread && thread->Finished()) || (!thread && (SerialLink || ArcnetLink))) RaiseLinkFault();
}
