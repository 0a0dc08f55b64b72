// Serial poll exchanges over a pseudo-terminal pair made with openpty (no
// relay process between the two ends), every side in a process of its own,
// three pairs measured in alternating rounds of one run:
//
//   raw      a ping-pong of the KovView frame sizes for a poll of 120 words:
//            the client writes the request's bytes and reads the reply's,
//            the responder on the other end reads a request and writes a
//            reply
//   kovview  one poll step of the serial link (TComThread::StartPollRead and
//            CheckPollReply: RTS, write, drain, echo read-back, frame read
//            and checks, words stored) against a responder that frames
//            (ScanFrame) and writes the reply
//   modbus   libmodbus RTU: modbus_read_registers of 120 registers against a
//            libmodbus RTU server on the other end (modbus_receive /
//            modbus_reply)
//
// For each pair: exchanges per second and CPU microseconds per exchange of
// the responder and the client process (getrusage), medians of the rounds;
// then the ratios. Options: --rounds N (5), --seconds S (1.0), --pin CPU,
// --pair raw|kovview|modbus (one pair only, e.g. under strace).
#include <fcntl.h>
#include <modbus/modbus.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_peers.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/framedprotocol.h"
#include "links/netstream.h"
#include "links/serialthread.h"

namespace {

using kovbench::TSideControl;

constexpr uint16_t kPollWord = 1024;  // address bytes 04 00: nothing to escape
constexpr uint8_t kPollBytes = 240;   // 120 words
constexpr int kRegisters = kPollBytes / 2;

std::vector<uint8_t> Framed(std::vector<uint8_t> payload) {
  uint8_t out[kSendBufSize];
  const int32_t n = WrapFrame(payload.data(), static_cast<int32_t>(payload.size()), out);
  return std::vector<uint8_t>(out, out + n);
}
std::vector<uint8_t> RequestFrame() {
  return Framed({0xEF, 0x78, 3, kPollWord >> 8, kPollWord & 0xFF, kPollBytes});
}
std::vector<uint8_t> ReplyFrame() {
  std::vector<uint8_t> p = {0xF8, 0xEF, kPollBytes + 3, kPollWord >> 8, kPollWord & 0xFF, kPollBytes};
  p.resize(6 + kPollBytes, 0x11);
  return Framed(p);
}

struct TPty {
  int Master = -1;
  int Slave = -1;
  std::string Path;
  bool Open() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&Master, &Slave, name, &raw, nullptr) != 0) return false;
    Path = name;
    return true;
  }
  ~TPty() {
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
};

// Reads until count bytes came; false when the side stops or the line fails.
bool ReadExactly(int fd, uint8_t* buf, size_t count, const TSideControl& c) {
  size_t got = 0;
  while (got < count && c.Running()) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 100);
    if (r == 0) continue;
    if (r < 0) return false;
    const ssize_t n = read(fd, buf + got, count - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return got == count;
}

// ---- the responders, on the master end

void RawResponder(TSideControl& c, int fd) {
  const std::vector<uint8_t> request = RequestFrame(), reply = ReplyFrame();
  std::vector<uint8_t> buf(request.size());
  c.Ready(0);
  while (c.Running()) {
    if (!ReadExactly(fd, buf.data(), buf.size(), c)) break;
    if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
}

void FramingResponder(TSideControl& c, int fd) {
  const std::vector<uint8_t> reply = ReplyFrame();
  uint8_t buf[kRxBufSize];
  size_t len = 0;
  c.Ready(0);
  while (c.Running()) {
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 100);
    if (r == 0) continue;
    if (r < 0) break;
    const ssize_t n = read(fd, buf + len, sizeof buf - len);
    if (n <= 0) break;
    len += static_cast<size_t>(n);
    size_t end = 0;
    const TFrameScan s = ScanFrame(buf, len, 0xEF, 0x78, &end);
    if (s != TFrameScan::Complete) {
      if (len == sizeof buf) len = 0;
      continue;
    }
    std::memmove(buf, buf + end, len - end);
    len -= end;
    if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
}

void ModbusResponder(TSideControl& c, int fd) {
  modbus_t* ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
  modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisters, 0);
  if (!ctx || !map) return;
  modbus_set_slave(ctx, 1);
  modbus_set_socket(ctx, fd);
  modbus_set_indication_timeout(ctx, 0, 200000);
  c.Ready(0);
  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  while (c.Running()) {
    const int n = modbus_receive(ctx, query);
    if (n == -1 && errno == ETIMEDOUT) continue;
    if (n < 0) continue;  // a damaged frame: wait for the next
    if (n > 0 && modbus_reply(ctx, query, n, map) < 0) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
  modbus_mapping_free(map);
  modbus_free(ctx);  // the master end stays the parent's
}

// ---- the clients, on the slave end

void RawClient(TSideControl& c, const std::string& path) {
  TSerialPort port;
  const bool ok = port.Open(path, TPortSettings{});
  c.Ready(0);
  if (!ok) return;
  const std::vector<uint8_t> request = RequestFrame();
  std::vector<uint8_t> reply(ReplyFrame().size());
  while (c.Running()) {
    if (write(port.Handle(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
    if (!ReadExactly(port.Handle(), reply.data(), reply.size(), c)) break;
    c.Count.fetch_add(1, std::memory_order_relaxed);
  }
}

void KovClient(TSideControl& c, const std::string& path) {
  ShmName = "KovLinksBench-" + std::to_string(getpid());
  MaxWord = 18431;
  CreateWordMemory();
  {
    TComThread link(path, TPortSettings{}, 0xF8, 0xEF);
    ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(kPollWord, kPollBytes)}));
    c.Ready(0);
    while (c.Running() && link.PortOpen()) {
      // One poll step of the link thread's cycle.
      if (link.StartPollRead()) link.CheckPollReply();
      if (GetWord(kFailCountWord) == 0) c.Count.fetch_add(1, std::memory_order_relaxed);
    }
    ReplacePollList(nullptr);
  }
  FreeWordMemory();
}

void ModbusClient(TSideControl& c, const std::string& path) {
  modbus_t* ctx = modbus_new_rtu(path.c_str(), 115200, 'N', 8, 1);
  const bool ok = ctx && modbus_set_slave(ctx, 1) == 0 && modbus_connect(ctx) == 0;
  c.Ready(0);
  if (!ok) return;
  uint16_t regs[kRegisters];
  while (c.Running()) {
    if (modbus_read_registers(ctx, 0, kRegisters, regs) == kRegisters)
      c.Count.fetch_add(1, std::memory_order_relaxed);
  }
  modbus_close(ctx);
  modbus_free(ctx);
}

bool PtyRound(void (*responder)(TSideControl&, int), void (*client)(TSideControl&, const std::string&),
              const kovbench::TOptions& opt, kovbench::TRound* out) {
  TPty pty;
  if (!pty.Open()) return false;
  return kovbench::RunRound([&](TSideControl& c) { responder(c, pty.Master); },
                            [&](TSideControl& c, int) { client(c, pty.Path); }, 0, opt.Seconds, opt.Cpu, out);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const kovbench::TOptions opt = kovbench::ParseOptions(argc, argv);
  kovbench::TPairResult raw{"raw pty ping-pong", {}}, kov{"KovView serial link", {}}, mb{"libmodbus RTU", {}};
  for (int round = 0; round < opt.Rounds; ++round) {
    kovbench::TRound r;
    if (opt.Runs("raw") && PtyRound(RawResponder, RawClient, opt, &r)) raw.Rounds.push_back(r);
    if (opt.Runs("kovview") && PtyRound(FramingResponder, KovClient, opt, &r)) kov.Rounds.push_back(r);
    if (opt.Runs("modbus") && PtyRound(ModbusResponder, ModbusClient, opt, &r)) mb.Rounds.push_back(r);
  }
  std::printf("links_bench: %d rounds of %.1f s, %s; poll of 120 words: request %zu bytes, reply %zu bytes\n",
              opt.Rounds, opt.Seconds, opt.Cpu >= 0 ? "all processes on one CPU" : "unpinned",
              RequestFrame().size(), ReplyFrame().size());
  std::printf("%-24s %14s %16s %16s\n", "pair", "exchanges/s", "responder CPU us", "client CPU us");
  for (const auto* p : {&raw, &kov, &mb})
    std::printf("%-24s %14.0f %16.2f %16.2f   (%zu rounds)\n", p->Name.c_str(), p->Rate(), p->ServerCpu(),
                p->ClientCpu(), p->Rounds.size());
  if (raw.Rate() > 0 && kov.Rate() > 0) {
    std::printf("ratio KovView / raw: %.2f exchanges/s, %.2f client CPU per exchange\n",
                kov.Rate() / raw.Rate(), kov.ClientCpu() / raw.ClientCpu());
  }
  if (mb.Rate() > 0 && kov.Rate() > 0) {
    std::printf("ratio KovView / libmodbus RTU: %.2f exchanges/s, %.2f client CPU per exchange\n",
                kov.Rate() / mb.Rate(), kov.ClientCpu() / mb.ClientCpu());
  }
  return 0;
}
