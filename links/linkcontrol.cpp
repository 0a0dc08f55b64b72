/*
 * Creates, starts and frees the one link thread held in LinkThread. StartLinkThread clears the
 * mailbox counts and loads the lists before the thread runs. A finished thread keeps its place, so
 * StopLinkThread must come before another start can succeed.
 */
#include "links/linkcontrol.h"

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/hbmthread.h"
#include "links/redlionthread.h"
#include "links/serialthread.h"
#include "links/subthread.h"

namespace {

// The bus protocol of COMM Protocol: 2 Red Lion meters, 3 an HBM
// indicator, anything else the sub-station bus.
TSerialThread* NewBusThread() {
  if (Vakiot.Protocol == 2) return new TRedLionThread();
  if (Vakiot.Protocol == 3) return new THbmThread();
  return new TSubThread();
}

}  // namespace

bool StartLinkThread() {
  if (LinkThread) return !LinkThread->Finished();
  SetWord(kBlockWriteCountWord, 0);
  SetWord(kBlockReadCountWord, 0);
  if (!SerialLink) return false;
  LoadUpdateList(Vakiot.OletDir + "SET.UPD", true, WriteList, kMaxSetBytes);
  RemoteListsLoaded = Vakiot.RemWord > 0 && LoadRemoteLists(Vakiot.OletDir + "REMOTE.UPR");
  TSerialThread* thread = BusProtocol ? NewBusThread() : new TComThread();
  LinkThread = thread;
  thread->Start();
  return thread->PortOpen();
}

void StopLinkThread() {
  TKovThread* thread = LinkThread;
  if (!thread) return;
  // Stop joins the thread, so its loop has ended before the pointer is cleared and the object
  // deleted.
  thread->Stop();
  LinkThread = nullptr;
  delete thread;
}
