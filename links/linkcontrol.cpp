/*
 * Creates the one serial link thread with its lists loaded beforehand, and later ends and frees
 * it; LinkThread holds the object in between.
 */
#include "links/linkcontrol.h"

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/serialthread.h"

bool StartLinkThread() {
  if (LinkThread) return !LinkThread->Finished();
  SetWord(kBlockWriteCountWord, 0);
  SetWord(kBlockReadCountWord, 0);
  if (!SerialLink || BusProtocol) return false;
  LoadUpdateList(Vakiot.OletDir + "SET.UPD", true, WriteList, kMaxSetBytes);
  RemoteListsLoaded = Vakiot.RemWord > 0 && LoadRemoteLists(Vakiot.OletDir + "REMOTE.UPR");
  auto* thread = new TComThread();
  LinkThread = thread;
  thread->Start();
  return thread->PortOpen();
}

void StopLinkThread() {
  TKovThread* thread = LinkThread;
  if (!thread) return;
  // Stop joins the thread, so Execute no longer uses the object when it is deleted.
  thread->Stop();
  LinkThread = nullptr;
  delete thread;
}
