// The listening socket of a network server, on the main thread, and the
// start-up and shutdown steps of the network links.
//
// The socket accepts a connection only from an address in NET AllowFrom
// (links/netallow.h); any other connection is closed at once, serves
// nothing, sets bit 14 of word 2044 and counts in word 2058. An accepted
// connection's bytes are gathered until a whole frame is there (a request
// may come in several TCP segments) and then handed to the server object,
// one frame at a time, unless it is busy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "links/netallow.h"
#include "links/netlinks.h"
#include "links/netstream.h"

class QTcpServer;
class QTcpSocket;
class QHostAddress;

class TNetServerSocket {
 public:
  // server: the object that serves the connections (not owned).
  TNetServerSocket(TKovServerThread* server, TNetAllowList allow);
  ~TNetServerSocket();
  TNetServerSocket(const TNetServerSocket&) = delete;
  TNetServerSocket& operator=(const TNetServerSocket&) = delete;

  // Listens on port (0: any free port) on every address, or on bindAddress
  // when given (numeric). False when it cannot be opened.
  bool Open(uint16_t port, const std::string& bindAddress = std::string());
  void Close();
  bool IsOpen() const;
  uint16_t Port() const;  // the port listened on

  int32_t Connections() const { return static_cast<int32_t>(Peers.size()); }
  int32_t Refused() const { return RefusedCount; }
  // Whole frames handed to the server object since the socket was made.
  int64_t Served() const { return ServedCount; }

 private:
  void OnNewConnection();
  void OnReadyRead(QTcpSocket* socket);
  void OnDisconnected(QTcpSocket* socket);
  bool PeerAllowed(const QHostAddress& peer) const;

  TKovServerThread* Server;
  TNetAllowList Allow;
  std::unique_ptr<QTcpServer> Listener;
  std::map<QTcpSocket*, std::unique_ptr<TFrameAssembler>> Peers;
  // The connection whose frames OnReadyRead is serving, and whether it was
  // dropped meanwhile (a reply written to a reset connection makes the
  // socket close and report it at once, inside the write).
  QTcpSocket* Serving = nullptr;
  bool ServingGone = false;
  int32_t RefusedCount = 0;
  int64_t ServedCount = 0;
};

// ---- Start-up and shutdown of the network links (main thread). ----

// Start-up, before the link starts: with DialUp, checks that the dial-up can
// run ("nmcli" on PATH); if not, DialUp := false and bit 5 of word 2044 is
// cleared. Returns DialUp.
bool StartNetDialup();

// Start-up for NetClient without ReverseLink: creates and starts the
// TKovClientThread as the link thread with "NET.UPD" from OletDir as its
// poll list (and "REMOTE.UPR" when MISC RemWord > 0). If that fails,
// NetClient := false, silently. Returns whether the link thread runs.
bool StartNetClient();

// Start-up for NetServer: with ReverseLink a TKovRServerThread becomes the
// link thread (never started; "NET.UPD" is its poll list), without it a
// TKovServerThread becomes the server thread. Then the listening socket is
// opened on IPPort with NET AllowFrom read from MainIniPath. On failure
// NetServer := false and "Verkkoyhteys ei avaudu, portti " + IPPort is shown
// with the caption "Varoitus". Returns NetServerOpen().
bool StartNetServer();

// Address the listening socket of StartNetServer binds to; empty (the
// default) is every address of the computer. Tests bind to loopback.
extern std::string NetListenAddress;

// The listening socket is open (the read events serve requests).
bool NetServerOpen();
// The listening socket, or nullptr (tests, status pages).
TNetServerSocket* NetListeningSocket();

// Shutdown: closes the listening socket, ends the network link thread and
// server thread (waiting only for the clients, which run their own thread),
// frees them and clears LinkThread / ServerThread when they were network
// objects. Safe to call more than once and when none run.
void StopNetLinks();

// Shutdown, after the threads: the dial-up made by the client is hung up
// when its thread is freed; nothing is left to release here. Kept as the
// matching step of StartNetDialup.
void EndNetDialup();

// The menu command "Yhteys etäkäyttön" (only for NetClient with
// ReverseLink): stops and frees a running reverse client; otherwise asks
// for the remote address ("Etäkoneen IP tai nimi", title "Etäyhteyden
// käynnistys", default IPServer) and on OK starts a TKovRClientThread as the
// server thread. The check mark of the menu item follows
// ReverseClientRunning().
void ReverseClientCommand();
bool ReverseClientRunning();
// Whether the menu command is shown at all.
bool ReverseClientCommandVisible();

// Caption of the menu item "Palvelinkone" for a network client: IPServer
// (bytes of the settings file, Windows-1252). Empty when not a network
// client.
std::string ServerMenuCaption();

// The warning text shown when the listening socket cannot be opened.
std::string ServerOpenFailText(int32_t port);
