// The listening socket of a network server and the threads that serve its
// connections, and the start-up and shutdown steps of the network links.
//
// The socket accepts a connection only from an address in NET AllowFrom
// (links/netallow.h); any other connection is closed at once, serves
// nothing, sets bit 14 of word 2044 and counts in word 2058. One accepting
// thread hands each allowed connection to one of MaxClients serving threads
// (all started when the socket opens); a connection past that number is
// accepted and closed at once (after waiting up to a second when a place
// was handed out less than a second ago, as a burst of short connections
// may just be ending). A serving thread gathers its connection's
// bytes until a whole frame is there (a request may come in several TCP
// segments) and hands it to the server object, one frame at a time. The
// server object is shared: the threads take it in turn, one frame each, so
// one connection's flood delays another's answer by one frame's work at
// most, and replies are sent after the server object is let go.
//
// Bounds: a connection's unread input is its 512-byte frame buffer plus a
// small kernel receive buffer; bytes that cannot start a frame are dropped;
// a connection that sends GarbageLimit bytes without a whole frame is closed
// (stderr names the peer once); one silent for IdleTimeMs is closed; when
// accept fails for lack of descriptors, accepting pauses (AcceptPauseMs)
// and the connections already served go on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "links/netallow.h"
#include "links/netlinks.h"
#include "links/netstream.h"

struct TNetServerLimits {
  int32_t MaxClients = 16;            // NET MaxClients
  int32_t IdleTimeMs = 60 * 1000;     // NET IdleTime (seconds in the settings)
  int32_t GarbageLimit = 64 * 1024;   // bytes without a whole frame before the connection is closed
  int32_t AcceptPauseMs = 250;        // accept failed for lack of descriptors
  int32_t SendTimeoutMs = 10 * 1000;  // a reply that cannot leave within this closes the connection
};

class TNetServerSocket {
 public:
  // server: the object that serves the connections (not owned; it must
  // outlive the socket or its Close).
  TNetServerSocket(TKovServerThread* server, TNetAllowList allow, TNetServerLimits limits = TNetServerLimits());
  ~TNetServerSocket();
  TNetServerSocket(const TNetServerSocket&) = delete;
  TNetServerSocket& operator=(const TNetServerSocket&) = delete;

  // Listens on port (0: any free port) on every address, or on bindAddress
  // when given (numeric), and starts the threads. False when it cannot be
  // opened.
  bool Open(uint16_t port, const std::string& bindAddress = std::string());
  // Ends the threads and closes every connection and the socket.
  void Close();
  bool IsOpen() const { return ListenFd >= 0; }
  uint16_t Port() const { return ListenPort; }  // the port listened on

  // Counters (any thread).
  int32_t Connections() const { return Active.load(std::memory_order_acquire); }
  int32_t Refused() const { return RefusedCount.load(std::memory_order_acquire); }
  // Whole frames handed to the server object since the socket was made.
  int64_t Served() const { return ServedCount.load(std::memory_order_acquire); }
  // Connections accepted (refused ones too).
  int64_t Accepted() const { return AcceptedCount.load(std::memory_order_acquire); }
  // Connections closed at once because MaxClients were served.
  int32_t OverLimit() const { return OverLimitCount.load(std::memory_order_acquire); }
  // Connections closed for silence, and for sending only garbage.
  int32_t IdleClosed() const { return IdleCount.load(std::memory_order_acquire); }
  int32_t GarbageClosed() const { return GarbageCount.load(std::memory_order_acquire); }
  // Times accepting paused because accept failed for lack of descriptors.
  int32_t AcceptPauses() const { return PauseCount.load(std::memory_order_acquire); }

  const TNetServerLimits& Limits() const { return Limit; }

 private:
  struct TSlot;
  void AcceptLoop();
  void SlotLoop(TSlot* slot);
  void ServeConnection(TSlot* slot);
  bool Dispatch(int fd, const std::string& peer);
  void ReportGarbage(const std::string& peer);

  TKovServerThread* Server;
  TNetAllowList Allow;
  TNetServerLimits Limit;
  int ListenFd = -1;
  int StopFd = -1;  // an eventfd, readable once Close began
  uint16_t ListenPort = 0;
  std::thread Acceptor;
  std::vector<std::unique_ptr<TSlot>> Slots;
  std::mutex SlotLock;  // the slots' Fd, Since and Peer, and Stopping
  std::condition_variable SlotFreed;
  bool Stopping = false;

  // The server object, taken in turn (a ticket lock: first come, first
  // served, so that no connection waits behind another's stream of frames).
  std::mutex TurnLock;
  std::condition_variable TurnChanged;
  uint64_t NextTicket = 0;
  uint64_t NowServing = 0;

  std::mutex ReportLock;
  std::set<std::string> GarbageReported;

  std::atomic<int32_t> Active{0};
  std::atomic<int32_t> RefusedCount{0};
  std::atomic<int64_t> ServedCount{0};
  std::atomic<int64_t> AcceptedCount{0};
  std::atomic<int32_t> OverLimitCount{0};
  std::atomic<int32_t> IdleCount{0};
  std::atomic<int32_t> GarbageCount{0};
  std::atomic<int32_t> PauseCount{0};
};

// NET MaxClients and IdleTime of the settings file (defaults 16 and 60 s;
// a value below 1 takes the default, MaxClients at most 1024).
TNetServerLimits ReadServerLimits(const std::string& iniPath);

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
