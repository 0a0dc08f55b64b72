// Network poll exchanges over loopback, every side in a process of its own,
// three pairs measured in alternating rounds of one run:
//
//   raw      a TCP ping-pong of the KovView frame sizes (a 9-byte request,
//            a 125-byte reply): send, then read the whole reply
//   kovview  a TKovClientThread polling one 116-byte entry from a
//            TKovServerThread behind TNetServerSocket (its serving threads)
//   modbus   libmodbus TCP: modbus_read_registers of 58 registers (116 bytes)
//            against a libmodbus server (modbus_receive / modbus_reply)
//
// For each pair: exchanges per second, CPU microseconds per exchange of the
// server and the client process (getrusage), medians of the rounds; then the
// ratios. Options: --rounds N (5), --seconds S (1.0) per round, --pin CPU
// (every process on that CPU: the pure CPU cost of a round trip), --pair
// raw|kovview|modbus (one pair only, e.g. under strace).
#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_peers.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/framedprotocol.h"
#include "links/netlinks.h"
#include "links/netserver.h"

namespace {

using kovbench::TSideControl;

constexpr uint16_t kPollWord = 1024;  // address bytes 04 00: nothing to escape
constexpr uint16_t kPollCount = 116;  // 116 data bytes + 9 frame bytes = 125
constexpr int kRegisters = kPollCount / 2;

int32_t FrameLen(std::initializer_list<uint8_t> payload, size_t extra) {
  uint8_t in[kPayloadSize] = {};
  size_t n = 0;
  for (uint8_t b : payload) in[n++] = b;
  uint8_t out[kSendBufSize];
  return WrapFrame(in, static_cast<int32_t>(n + extra), out);
}
const int32_t kRequestLen = FrameLen({0xE1, 0x62, 0x03, 0x04, 0x00, kPollCount}, 0);
const int32_t kReplyLen = FrameLen({0xE2, 0xE1, kPollCount + 3, 0x04, 0x00, kPollCount}, kPollCount);

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int Listen(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  NoDelay(fd);
  return fd;
}

// Reads exactly n bytes (blocking), false when the peer went or the side stops.
bool ReadFull(int fd, uint8_t* buf, size_t n, const TSideControl& c) {
  size_t got = 0;
  while (got < n && c.Running()) {
    const ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return got == n;
}

// ---- raw ping-pong

void RawServer(TSideControl& c) {
  uint16_t port = 0;
  const int lfd = Listen(&port);
  c.Ready(port);
  pollfd p{lfd, POLLIN, 0};
  while (c.Running() && poll(&p, 1, 100) == 0) {
  }
  const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  NoDelay(fd);
  timeval tv{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint8_t req[kSendBufSize], reply[kSendBufSize] = {};
  while (c.Running()) {
    if (!ReadFull(fd, req, static_cast<size_t>(kRequestLen), c)) {
      if (errno == EAGAIN) continue;
      break;
    }
    if (send(fd, reply, static_cast<size_t>(kReplyLen), MSG_NOSIGNAL) != kReplyLen) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
  close(fd);
  close(lfd);
}

void RawClient(TSideControl& c, int port) {
  const int fd = Connect(port);
  c.Ready(0);
  if (fd < 0) return;
  uint8_t req[kSendBufSize] = {}, reply[kSendBufSize];
  while (c.Running()) {
    if (send(fd, req, static_cast<size_t>(kRequestLen), MSG_NOSIGNAL) != kRequestLen) break;
    if (!ReadFull(fd, reply, static_cast<size_t>(kReplyLen), c)) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
  close(fd);
}

// ---- KovView client and server

void KovSetUp(const char* role) {
  ShmName = "KovNetBench-" + std::string(role) + "-" + std::to_string(getpid());
  MaxWord = 18431;
  CreateWordMemory();
}

void KovServer(TSideControl& c) {
  KovSetUp("server");
  {
    TKovServerThread server;
    TNetServerSocket socket(&server, TNetAllowList());
    if (!socket.Open(0, "127.0.0.1")) return;
    c.Ready(socket.Port());
    while (c.Running()) {
      c.Count.store(socket.Served(), std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  FreeWordMemory();
}

void KovClient(TSideControl& c, int port) {
  KovSetUp("client");
  {
    auto list = std::make_unique<TUpdList>();
    list->push_back(MakeUpdEntry(kPollWord, kPollCount));
    ReplacePollList(std::move(list));
    TKovClientThread client("127.0.0.1", static_cast<uint16_t>(port), "");
    client.Start();
    c.Ready(0);
    while (c.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    client.Stop();
    ReplacePollList(nullptr);
  }
  FreeWordMemory();
}

// ---- libmodbus TCP

void ModbusServer(TSideControl& c) {
  uint16_t port = 0;
  const int probe = Listen(&port);  // a free port for libmodbus to listen on
  close(probe);
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_mapping_t* map = modbus_mapping_new(0, 0, 2 * kRegisters, 0);
  const int lfd = ctx && map ? modbus_tcp_listen(ctx, 1) : -1;
  c.Ready(lfd >= 0 ? port : -1);
  if (lfd < 0) return;
  pollfd p{lfd, POLLIN, 0};
  while (c.Running() && poll(&p, 1, 100) == 0) {
  }
  int sock = lfd;
  if (modbus_tcp_accept(ctx, &sock) < 0) return;
  modbus_set_indication_timeout(ctx, 0, 200000);
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  while (c.Running()) {
    const int n = modbus_receive(ctx, query);
    if (n == -1 && errno == ETIMEDOUT) continue;
    if (n < 0) break;
    if (n > 0 && modbus_reply(ctx, query, n, map) < 0) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
  close(sock);
  close(lfd);
  modbus_mapping_free(map);
  modbus_free(ctx);
}

void ModbusClient(TSideControl& c, int port) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  const bool ok = ctx && modbus_connect(ctx) == 0;
  c.Ready(0);
  if (!ok) return;
  uint16_t regs[kRegisters];
  while (c.Running()) {
    if (modbus_read_registers(ctx, 0, kRegisters, regs) != kRegisters) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
  modbus_close(ctx);
  modbus_free(ctx);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const kovbench::TOptions opt = kovbench::ParseOptions(argc, argv);
  kovbench::TPairResult raw{"raw TCP ping-pong", {}}, kov{"KovView client/server", {}},
      mb{"libmodbus TCP", {}};
  for (int round = 0; round < opt.Rounds; ++round) {
    kovbench::TRound r;
    if (opt.Runs("raw") && kovbench::RunRound(RawServer, RawClient, 1, opt.Seconds, opt.Cpu, &r))
      raw.Rounds.push_back(r);
    if (opt.Runs("kovview") && kovbench::RunRound(KovServer, KovClient, 0, opt.Seconds, opt.Cpu, &r))
      kov.Rounds.push_back(r);
    if (opt.Runs("modbus") && kovbench::RunRound(ModbusServer, ModbusClient, 1, opt.Seconds, opt.Cpu, &r))
      mb.Rounds.push_back(r);
  }
  std::printf("net_bench: %d rounds of %.1f s, %s; request %d bytes, reply %d bytes (modbus: 58 registers)\n",
              opt.Rounds, opt.Seconds, opt.Cpu >= 0 ? "all processes on one CPU" : "unpinned", kRequestLen,
              kReplyLen);
  std::printf("%-24s %14s %16s %16s %16s\n", "pair", "exchanges/s", "server CPU us", "client CPU us",
              "round trip CPU");
  for (const auto* p : {&raw, &kov, &mb})
    std::printf("%-24s %14.0f %16.2f %16.2f %16.2f   (%zu rounds)\n", p->Name.c_str(), p->Rate(),
                p->ServerCpu(), p->ClientCpu(), p->ServerCpu() + p->ClientCpu(), p->Rounds.size());
  if (raw.Rate() > 0 && mb.Rate() > 0 && kov.Rate() > 0) {
    std::printf("ratio KovView / raw: %.2f exchanges/s\n", kov.Rate() / raw.Rate());
    std::printf("ratio KovView / libmodbus: %.2f exchanges/s, %.2f CPU per round trip\n",
                kov.Rate() / mb.Rate(),
                (kov.ServerCpu() + kov.ClientCpu()) / (mb.ServerCpu() + mb.ClientCpu()));
  }
  return 0;
}
