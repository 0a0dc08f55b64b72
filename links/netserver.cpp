/*
 * Turns the network settings into running link objects and takes them down again. The polling side
 * goes into LinkThread and the answering side into ServerThread, so forward and reverse
 * arrangements fill different globals, and the type held there decides how it is stopped. The
 * listening socket is kept separately and only borrows its server object, so it has to go first at
 * shutdown. Start steps that cannot succeed clear their own mode flag, which later steps and the
 * menu functions then read.
 */
#include "links/netserver.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"

namespace {

constexpr uint16_t kDialUpModeBit = 0x0020;  // word 2044 bit 5

}  // namespace

// ------------------------------------------------- start-up and shutdown

namespace {

// Holds a raw pointer to the object in LinkThread or ServerThread, so it must be reset before that
// object is deleted.
std::unique_ptr<TNetServerSocket> ServerSocket;

}  // namespace

std::string NetListenAddress;

namespace {

// "NET.UPD" built completely, then swapped in as the poll list.
void LoadNetPollList() {
  TUpdListPtr list;
  LoadUpdateList(Vakiot.OletDir + "NET.UPD", true, list, kMaxPollBytes);
  ReplacePollList(std::move(list));
}

TNetAllowList ReadAllowFrom() {
  TNetAllowList allow;
  if (MainIniPath.empty()) return allow;
  // A plain value: a ";" comment after the list is cut, as for the other keys.
  std::string text = StripComment(IniReadString(MainIniPath, "NET", "AllowFrom", ""));
  std::vector<std::string> bad;
  if (!allow.Parse(text, &bad))
    for (const std::string& item : bad) std::fprintf(stderr, "NET AllowFrom: ignored \"%s\"\n", item.c_str());
  return allow;
}

// Tells network links from other kinds of link thread, which StopNetLinks must leave alone; a null
// pointer gives false.
bool IsNetObject(TKovThread* t) { return dynamic_cast<TKovSocketThread*>(t) != nullptr; }

}  // namespace

bool StartNetDialup() {
  if (!DialUp) return false;
  if (!DialupToolPresent()) {
    DialUp = false;
    DialUpDefault = false;
    ClearWordBits(kNetFlagsWord, kDialUpModeBit);
  }
  return DialUp;
}

bool StartNetClient() {
  // A link thread that already exists is kept, and NetClient stays set; only unusable settings
  // below clear it.
  if (!NetClient || ReverseLink || LinkThread) return false;
  if (Vakiot.IPPort <= 0 || Vakiot.IPPort > 65535 || Vakiot.IPServer.empty()) {
    NetClient = false;
    return false;
  }
  SetWord(kBlockWriteCountWord, 0);
  SetWord(kBlockReadCountWord, 0);
  // The poll list is in place before Start, because the client's thread begins polling on its own.
  LoadNetPollList();
  RemoteListsLoaded = Vakiot.RemWord > 0 && LoadRemoteLists(Vakiot.OletDir + "REMOTE.UPR");
  auto* client = new TKovClientThread(Vakiot.IPServer, static_cast<uint16_t>(Vakiot.IPPort),
                                      DialUp ? Vakiot.DialupName : std::string());
  LinkThread = client;
  client->Start();
  return true;
}

std::string ServerOpenFailText(int32_t port) { return "Verkkoyhteys ei avaudu, portti " + std::to_string(port); }

bool StartNetServer() {
  if (!NetServer) return false;
  TKovServerThread* server = nullptr;
  if (ReverseLink) {
    if (!LinkThread) {
      auto* rserver = new TKovRServerThread();
      LoadNetPollList();
      LinkThread = rserver;
      server = rserver;
    } else {
      // A link thread of another type gives null here, which skips the opening below and ends in
      // the warning, just as port 0 or 70000 does.
      server = dynamic_cast<TKovRServerThread*>(LinkThread);
    }
  } else {
    if (!ServerThread) ServerThread = new TKovServerThread();
    server = dynamic_cast<TKovServerThread*>(ServerThread);
  }
  bool open = false;
  if (server && Vakiot.IPPort > 0 && Vakiot.IPPort <= 65535) {
    // The assignment destroys an earlier socket before Open runs. If opening fails, the server
    // object stays in its global until StopNetLinks, and a further call reuses it.
    ServerSocket = std::make_unique<TNetServerSocket>(server, ReadAllowFrom(), ReadServerLimits(MainIniPath));
    open = ServerSocket->Open(static_cast<uint16_t>(Vakiot.IPPort), NetListenAddress);
  }
  if (!open) {
    ServerSocket.reset();
    NetServer = false;
    MessageBox("Varoitus", ServerOpenFailText(Vakiot.IPPort));
  }
  return open;
}

bool NetServerOpen() { return ServerSocket && ServerSocket->IsOpen(); }

TNetServerSocket* NetListeningSocket() { return ServerSocket.get(); }

void StopNetLinks() {
  ServerSocket.reset();
  if (LinkThread && IsNetObject(LinkThread)) {
    // The reverse server never ran a thread; a client is waited for.
    LinkThread->Terminate();
    if (!dynamic_cast<TKovRServerThread*>(LinkThread)) LinkThread->WaitFor();
    delete LinkThread;
    LinkThread = nullptr;
  }
  if (ServerThread && IsNetObject(ServerThread)) {
    ServerThread->Terminate();
    // Only a reverse client in this place has a started thread to wait for.
    if (dynamic_cast<TKovRClientThread*>(ServerThread)) ServerThread->WaitFor();
    delete ServerThread;
    ServerThread = nullptr;
  }
}

void EndNetDialup() {}

bool ReverseClientCommandVisible() { return NetClient && ReverseLink; }

bool ReverseClientRunning() { return TKovClientThread::ReverseRunning.load(std::memory_order_acquire); }

void ReverseClientCommand() {
  if (!ReverseClientCommandVisible()) return;
  if (ServerThread && dynamic_cast<TKovRClientThread*>(ServerThread)) {
    // Both tests are needed: a client just started may not have raised its flag yet, but it is not
    // finished either.
    if (ReverseClientRunning() || !ServerThread->Finished()) {
      ServerThread->Terminate();
      ServerThread->WaitFor();
      delete ServerThread;
      ServerThread = nullptr;
      // Cleared after WaitFor, when the ended thread can no longer set it.
      TKovClientThread::ReverseRunning.store(false, std::memory_order_release);
      return;
    }
    // A reverse client whose loop has ended: free it and start anew.
    delete ServerThread;
    ServerThread = nullptr;
  }
  std::optional<std::string> host =
      InputBox("Etäyhteyden käynnistys", "Etäkoneen IP tai nimi", Win1252ToUtf8(Vakiot.IPServer));
  if (!host) return;
  // The address is stored before the port check, so it is kept as the next default even when no
  // client starts.
  Vakiot.IPServer = Utf8ToWin1252(*host);
  if (Vakiot.IPPort <= 0 || Vakiot.IPPort > 65535) return;
  auto* client = new TKovRClientThread(Vakiot.IPServer, static_cast<uint16_t>(Vakiot.IPPort),
                                       DialUp ? Vakiot.DialupName : std::string());
  ServerThread = client;
  client->Start();
}

std::string ServerMenuCaption() { return NetClient ? Vakiot.IPServer : std::string(); }
