#include "links/netserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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

constexpr int32_t kMaxReadsPerEvent = 64;     // socket reads in one read event
constexpr int32_t kMaxFramesPerEvent = 64;    // frames served in one read event
constexpr uint16_t kDialUpModeBit = 0x0020;   // word 2044 bit 5
constexpr uint16_t kRefusedCountMax = 0xFFFF;

bool SendOnSocket(void* connection, const uint8_t* data, int32_t len) {
  auto* s = static_cast<QTcpSocket*>(connection);
  bool ok = s->write(reinterpret_cast<const char*>(data), len) == len;
  s->flush();
  return ok;
}

}  // namespace

// --------------------------------------------------------- TNetServerSocket

TNetServerSocket::TNetServerSocket(TKovServerThread* server, TNetAllowList allow)
    : Server(server), Allow(std::move(allow)) {}

TNetServerSocket::~TNetServerSocket() { Close(); }

bool TNetServerSocket::Open(uint16_t port, const std::string& bindAddress) {
  Close();
  QHostAddress address(QHostAddress::Any);
  if (!bindAddress.empty() && !address.setAddress(QString::fromStdString(bindAddress))) return false;
  Listener = std::make_unique<QTcpServer>();
  QObject::connect(Listener.get(), &QTcpServer::newConnection, [this] { OnNewConnection(); });
  if (!Listener->listen(address, port)) {
    Listener.reset();
    return false;
  }
  return true;
}

void TNetServerSocket::Close() {
  for (auto& [socket, assembler] : Peers) {
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
  }
  Peers.clear();
  if (Listener) Listener->close();
  Listener.reset();
}

bool TNetServerSocket::IsOpen() const { return Listener && Listener->isListening(); }

uint16_t TNetServerSocket::Port() const { return Listener ? Listener->serverPort() : 0; }

bool TNetServerSocket::PeerAllowed(const QHostAddress& peer) const {
  TNetAllowList::TAddr16 a{};
  bool ok = false;
  quint32 v4 = peer.toIPv4Address(&ok);
  if (ok) {
    a[10] = 0xFF;
    a[11] = 0xFF;
    a[12] = static_cast<uint8_t>(v4 >> 24);
    a[13] = static_cast<uint8_t>(v4 >> 16);
    a[14] = static_cast<uint8_t>(v4 >> 8);
    a[15] = static_cast<uint8_t>(v4);
  } else if (peer.protocol() == QAbstractSocket::IPv6Protocol) {
    Q_IPV6ADDR v6 = peer.toIPv6Address();
    for (int i = 0; i < 16; ++i) a[static_cast<size_t>(i)] = v6[i];
  } else {
    return false;
  }
  return Allow.Allows(a);
}

void TNetServerSocket::OnNewConnection() {
  for (int32_t guard = 0; guard < 256 && Listener && Listener->hasPendingConnections(); ++guard) {
    QTcpSocket* socket = Listener->nextPendingConnection();
    if (!socket) break;
    if (!PeerAllowed(socket->peerAddress())) {
      // Not on the list: closed before a byte is read.
      socket->abort();
      socket->deleteLater();
      ++RefusedCount;
      uint16_t n = GetWord(kNetRefusedCountWord);
      if (n < kRefusedCountMax) SetWord(kNetRefusedCountWord, static_cast<uint16_t>(n + 1));
      SetWordBits(kNetFlagsWord, kNetRefusedBit);
      continue;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Peers[socket] = std::make_unique<TFrameAssembler>(Server->OwnStation, Server->PeerStation);
    QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { OnReadyRead(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, [this, socket] { OnDisconnected(socket); });
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void TNetServerSocket::OnDisconnected(QTcpSocket* socket) {
  // Its frames are being served: OnReadyRead lets it go when it is done.
  if (socket == Serving) {
    ServingGone = true;
    return;
  }
  auto it = Peers.find(socket);
  if (it == Peers.end()) return;
  Peers.erase(it);
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  socket->deleteLater();
}

void TNetServerSocket::OnReadyRead(QTcpSocket* socket) {
  if (!IsOpen() || !Server) return;
  auto it = Peers.find(socket);
  if (it == Peers.end()) return;
  if (Serving) return;  // never re-entered
  TFrameAssembler& assembler = *it->second;
  Serving = socket;
  ServingGone = false;
  uint8_t chunk[TFrameAssembler::kCapacity];
  int32_t frames = 0;
  bool more = false;
  for (int32_t reads = 0; reads < kMaxReadsPerEvent && !ServingGone; ++reads) {
    qint64 n = socket->read(reinterpret_cast<char*>(chunk), static_cast<qint64>(assembler.Room()));
    if (n > 0) assembler.Append(chunk, static_cast<size_t>(n));
    const uint8_t* frame = nullptr;
    size_t len = 0;
    while (!ServingGone && frames < kMaxFramesPerEvent && !Server->Busy && assembler.NextFrame(&frame, &len)) {
      Server->ServeConnectionFrame(frame, static_cast<int32_t>(len), socket, SendOnSocket);
      assembler.Consume();
      ++frames;
      ++ServedCount;
    }
    if (frames >= kMaxFramesPerEvent) {
      more = true;
      break;
    }
    more = n > 0 && socket->bytesAvailable() > 0;
    if (!more) break;
  }
  Serving = nullptr;
  if (ServingGone) {
    // Dropped while its frames were served: nothing more of it is served.
    ServingGone = false;
    OnDisconnected(socket);
    return;
  }
  if (!more) return;
  // Bytes or frames are left after this event's share: go on from the event
  // loop, as no further read event comes for bytes already received.
  if (socket->bytesAvailable() > 0 || frames >= kMaxFramesPerEvent)
    QTimer::singleShot(0, Listener.get(), [this, socket] {
      if (Peers.count(socket)) OnReadyRead(socket);
    });
}

// ------------------------------------------------- start-up and shutdown

namespace {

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
  if (!NetClient || ReverseLink || LinkThread) return false;
  if (Vakiot.IPPort <= 0 || Vakiot.IPPort > 65535 || Vakiot.IPServer.empty()) {
    NetClient = false;
    return false;
  }
  SetWord(kBlockWriteCountWord, 0);
  SetWord(kBlockReadCountWord, 0);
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
      server = dynamic_cast<TKovRServerThread*>(LinkThread);
    }
  } else {
    if (!ServerThread) ServerThread = new TKovServerThread();
    server = dynamic_cast<TKovServerThread*>(ServerThread);
  }
  bool open = false;
  if (server && Vakiot.IPPort > 0 && Vakiot.IPPort <= 65535) {
    ServerSocket = std::make_unique<TNetServerSocket>(server, ReadAllowFrom());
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
    if (ReverseClientRunning() || !ServerThread->Finished()) {
      ServerThread->Terminate();
      ServerThread->WaitFor();
      delete ServerThread;
      ServerThread = nullptr;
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
  Vakiot.IPServer = Utf8ToWin1252(*host);
  if (Vakiot.IPPort <= 0 || Vakiot.IPPort > 65535) return;
  auto* client = new TKovRClientThread(Vakiot.IPServer, static_cast<uint16_t>(Vakiot.IPPort),
                                       DialUp ? Vakiot.DialupName : std::string());
  ServerThread = client;
  client->Start();
}

std::string ServerMenuCaption() { return NetClient ? Vakiot.IPServer : std::string(); }
