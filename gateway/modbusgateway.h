// The gateway's Modbus TCP server (libmodbus framing): holding and input
// registers 0..MaxWord are the words (function codes 3, 4, 6, 16); coils and
// discrete inputs are bit b of word w at w * 16 + b (codes 1, 2, 5, 15), so
// Modbus's 16-bit bit addresses reach words 0..4095.
//
// One thread accepts; each connection is served by a thread of its own, so a
// slow or silent client delays no other. Bounds: at most MaxClients
// connections (one more is accepted and closed at once), a connection
// silent for IdleTime seconds is closed, an answer the client does not
// read within kSendTimeoutS closes it, a frame that breaks the protocol (a
// protocol id other than 0, a length that does not match) closes it, and
// accepting pauses while the process is out of descriptors.
//
// Replies: a request past MaxWord or a write outside "SET.UPD" gets
// exception 2, a quantity past the protocol's limits exception 3, writes to
// a read-only gateway and unknown functions exception 1, no display
// exception 4, a mailbox that stays busy exception 6, a unit id other than
// GATEWAY UnitId and 255 exception 11.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gateway/gatewaysettings.h"
#include "gateway/gatewaywords.h"

class TModbusGateway {
 public:
  static constexpr int kSendTimeoutS = 5;
  static constexpr int kAcceptPauseMs = 200;  // out of descriptors

  TModbusGateway(TGatewayWords& words, const TGatewaySettings& settings);
  ~TModbusGateway();
  TModbusGateway(const TModbusGateway&) = delete;
  TModbusGateway& operator=(const TModbusGateway&) = delete;

  // Listens on settings.Bind at port (0: a free port the system picks).
  bool Start(int32_t port, std::string& error);
  void Stop();
  uint16_t Port() const { return BoundPort; }
  int32_t Clients() const { return ClientCount.load(std::memory_order_acquire); }

 private:
  struct TClient {
    std::thread Thread;
    int Fd = -1;
    std::atomic<bool> Done{false};
  };
  void AcceptLoop();
  void Serve(TClient* client, std::string peer);
  void Reap(bool all);

  TGatewayWords& Words;
  const TGatewaySettings Settings;
  int ListenFd = -1;
  int WakeFd = -1;  // eventfd: Stop wakes the accepting thread
  uint16_t BoundPort = 0;
  std::atomic<bool> Stopping{false};
  std::atomic<int32_t> ClientCount{0};
  std::thread Acceptor;
  std::mutex ClientsLock;
  std::list<std::unique_ptr<TClient>> ClientList;
  bool ToldFull = false;  // accepting thread only
};
