/*
 * Serves the word memory to Modbus TCP clients with one accepting thread and one thread per
 * connection. AcceptLoop filters and counts new connections and starts Serve, which receives
 * frames, checks their header and gives each to a TRequest for the answer. Holding and input
 * registers are both the words themselves, and coils and discrete inputs are both their bits.
 * Reads go through WithWords; writes go through TGatewayWords::Write and are answered from a
 * scratch mapping, so libmodbus never stores into the word memory. ClientsLock guards the client
 * list and the end of each connection, and ended threads are joined by Reap.
 */
#include "gateway/modbusgateway.h"

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/settings.h"

namespace {

constexpr int kHeader = 7;            // MBAP header: transaction, protocol, length, unit
// With these limits the data of a request or reply stays within its one-byte byte count: 125
// registers or 2000 bits are 250 bytes, 123 registers or 1968 bits are 246.
constexpr int kMaxReadRegisters = 125;
constexpr int kMaxWriteRegisters = 123;
constexpr int kMaxReadBits = 2000;
constexpr int kMaxWriteBits = 1968;
// Also the longest time an ended client waits to be reaped while no new connection comes, unless
// the loop is pausing.
constexpr int kAcceptWaitMs = 1000;

// Modbus sends the high byte first: 0x01 0x2C is 300.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

std::string PeerText(const sockaddr_storage& sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (sa.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, host, sizeof host);
  else if (sa.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(sa).sin6_addr, host, sizeof host);
  return host;
}

// The highest bit address the words have (Modbus bit addresses are 16 bits).
int32_t LastBitAddress() { return std::min<int64_t>(65535, (static_cast<int64_t>(MaxWord) + 1) * 16 - 1); }

// 0 stands for no exception; the callers test for Ok first and pass on the other results.
int ExceptionOf(TGatewayWrite w) {
  switch (w) {
    case TGatewayWrite::Ok: return 0;
    case TGatewayWrite::ReadOnly: return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    case TGatewayWrite::OutsideRanges: return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    case TGatewayWrite::NoDisplay: return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
    case TGatewayWrite::Busy: return MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY;
  }
  return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;
}

// A mapping for one request's echo or bit reply, freed with the request.
struct TScratch {
  // Null when the allocation failed, so users must test it before replying.
  modbus_mapping_t* Map;
  // Both bit tables get the same range, and so do both register tables. The mapping starts at the
  // request's own address, which is therefore index 0 of the table.
  TScratch(int startBits, int nbBits, int startRegs, int nbRegs)
      : Map(modbus_mapping_new_start_address(startBits, nbBits, startBits, nbBits, startRegs, nbRegs, startRegs,
                                             nbRegs)) {}
  ~TScratch() {
    if (Map) modbus_mapping_free(Map);
  }
};

// Answers one request; false when the connection must be closed.
class TRequest {
 public:
  // Holds references and a pointer into Serve's receive buffer, so it must not outlive the one
  // request.
  TRequest(modbus_t* ctx, const uint8_t* q, int len, TGatewayWords& words, const TGatewaySettings& settings)
      : Ctx(ctx), Q(q), Len(len), Words(words), Settings(settings) {}

  // Answers the request; false when the answer could not be sent.
  bool Answer() {
    Dispatch();
    // Rc is the result of the last reply sent. An exception that reached the client counts as an
    // answer, and the connection stays open.
    return Rc >= 0;
  }

 private:
  void Dispatch() {
    const int unit = Q[6];
    // Serve passes on only frames longer than the header, so this byte exists.
    const int function = Q[kHeader];
    // With UnitId 1, units 1 and 255 are served and unit 7 gets the exception.
    if (Settings.UnitId != 0 && unit != Settings.UnitId && unit != MODBUS_TCP_SLAVE)
      return Exception(MODBUS_EXCEPTION_GATEWAY_TARGET);
    switch (function) {
      case MODBUS_FC_READ_HOLDING_REGISTERS:
      case MODBUS_FC_READ_INPUT_REGISTERS: return ReadRegisters();
      case MODBUS_FC_READ_COILS:
      case MODBUS_FC_READ_DISCRETE_INPUTS: return ReadBits();
      case MODBUS_FC_WRITE_SINGLE_REGISTER: return WriteRegisters(true);
      case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: return WriteRegisters(false);
      case MODBUS_FC_WRITE_SINGLE_COIL: return WriteBits(true);
      case MODBUS_FC_WRITE_MULTIPLE_COILS: return WriteBits(false);
      default: return Exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
  }

  void Exception(int code) { Rc = modbus_reply_exception(Ctx, Q, static_cast<unsigned>(code)); }
  // Whether the frame holds this many bytes after the function code. Has(4), an address and a
  // count, needs 12 bytes in all. It must be asked before those bytes are read.
  bool Has(int bytes) const { return Len >= kHeader + 1 + bytes; }

  void ReadRegisters() {
    if (!Has(4)) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    const int addr = Be16(Q + kHeader + 1), nb = Be16(Q + kHeader + 3);
    // The count is tested before the address, so a count of 0 is a bad value and never reaches the
    // sum below.
    if (nb < 1 || nb > kMaxReadRegisters) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    if (addr + nb - 1 > MaxWord) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // The reply is formed straight from the word memory: no copy.
    const bool served = Words.WithWords([&](const uint16_t* words) {
      modbus_mapping_t map{};
      // The mapping starts at address 0, so a register address is the word number.
      map.nb_registers = map.nb_input_registers = MaxWord + 1;
      // The cast only satisfies the type of the libmodbus field: Dispatch sends just the two read
      // functions here, and those do not store into the table.
      map.tab_registers = map.tab_input_registers = const_cast<uint16_t*>(words);
      // The reply is sent while the shared lock is held, so Check cannot unmap the words under it.
      // The send timeout set in AcceptLoop limits how long a client that does not read can hold
      // the lock.
      Rc = modbus_reply(Ctx, Q, Len, &map);
    });
    if (!served) Exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
  }

  void ReadBits() {
    if (!Has(4)) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    const int addr = Be16(Q + kHeader + 1), nb = Be16(Q + kHeader + 3);
    if (nb < 1 || nb > kMaxReadBits) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    if (addr + nb - 1 > LastBitAddress()) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // Allocated before the lock is taken; the bits are copied under the lock and the reply goes
    // out after it is released.
    TScratch s(addr, nb, 0, 0);
    if (!s.Map) return Exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    const bool served = Words.WithWords([&](const uint16_t* words) {
      for (int i = 0; i < nb; ++i) {
        const int bit = addr + i;
        // Bit 0 is the lowest bit of word 0: address 37 is word 2, bit 5. libmodbus wants one byte
        // a bit.
        s.Map->tab_bits[i] = s.Map->tab_input_bits[i] = static_cast<uint8_t>(words[bit / 16] >> (bit % 16) & 1);
      }
    });
    if (!served) return Exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    Rc = modbus_reply(Ctx, Q, Len, s.Map);
  }

  // The single form carries its value where the multiple form has the count. Both end in one Write
  // call, so the words are sent together.
  void WriteRegisters(bool single) {
    int addr = 0, nb = 1;
    std::vector<uint16_t> values;
    if (single) {
      if (!Has(4)) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      addr = Be16(Q + kHeader + 1);
      values.push_back(Be16(Q + kHeader + 3));
    } else {
      if (!Has(5)) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      addr = Be16(Q + kHeader + 1);
      nb = Be16(Q + kHeader + 3);
      const int bytes = Q[kHeader + 5];
      // The byte count must match the register count and the frame must really hold the data: 3
      // registers need a byte count of 6 and a frame of 19 bytes. Only then are the values read.
      if (nb < 1 || nb > kMaxWriteRegisters || bytes != nb * 2 || !Has(5 + bytes))
        return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      for (int i = 0; i < nb; ++i) values.push_back(Be16(Q + kHeader + 6 + 2 * i));
    }
    const TGatewayWrite w = Words.Write(addr, values);
    if (w != TGatewayWrite::Ok) return Exception(ExceptionOf(w));
    // modbus_reply carries out the write on its mapping before forming the echo. Given this
    // scratch, it stores there and not in the word memory.
    TScratch s(0, 0, addr, nb);
    if (!s.Map) return Exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    Rc = modbus_reply(Ctx, Q, Len, s.Map);
  }

  void WriteBits(bool single) {
    int addr = 0, nb = 1;
    std::vector<uint8_t> bits;
    if (single) {
      if (!Has(4)) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      addr = Be16(Q + kHeader + 1);
      const uint16_t v = Be16(Q + kHeader + 3);
      // The protocol knows two values for a single coil: 0xFF00 for on and 0 for off.
      if (v != 0xFF00 && v != 0) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      bits.push_back(v ? 1 : 0);
    } else {
      if (!Has(5)) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      addr = Be16(Q + kHeader + 1);
      nb = Be16(Q + kHeader + 3);
      const int bytes = Q[kHeader + 5];
      // Bits are packed eight to a byte, the last one padded: 10 bits need 2 bytes.
      if (nb < 1 || nb > kMaxWriteBits || bytes != (nb + 7) / 8 || !Has(5 + bytes))
        return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
      // The first bit is the lowest of the first byte, so bit 9 of the request is bit 1 of the
      // second byte.
      for (int i = 0; i < nb; ++i) bits.push_back(static_cast<uint8_t>(Q[kHeader + 6 + i / 8] >> (i % 8) & 1));
    }
    if (addr + nb - 1 > LastBitAddress()) return Exception(MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
    // The mailbox takes whole words. Bits 30..33 touch words 1 and 2, and both must lie in the
    // write ranges though only part of each changes.
    const int firstWord = addr / 16, lastWord = (addr + nb - 1) / 16;
    // Asked before the words are read, so that a refused request ends here; Write asks again.
    const TGatewayWrite may = Words.MayWrite(firstWord, lastWord - firstWord + 1);
    if (may != TGatewayWrite::Ok) return Exception(ExceptionOf(may));
    // The words around the bits as they are now, with the bits changed.
    std::vector<uint16_t> values;
    if (!Words.WithWords([&](const uint16_t* words) { values.assign(words + firstWord, words + lastWord + 1); }))
      return Exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    for (int i = 0; i < nb; ++i) {
      const int bit = addr + i;
      // In the example of bits 30..33, address 33 is values[1] with mask 2.
      uint16_t& v = values[static_cast<size_t>(bit / 16 - firstWord)];
      const uint16_t mask = static_cast<uint16_t>(1u << (bit % 16));
      v = bits[static_cast<size_t>(i)] ? static_cast<uint16_t>(v | mask) : static_cast<uint16_t>(v & ~mask);
    }
    const TGatewayWrite w = Words.Write(firstWord, values);
    if (w != TGatewayWrite::Ok) return Exception(ExceptionOf(w));
    TScratch s(addr, nb, 0, 0);
    if (!s.Map) return Exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    Rc = modbus_reply(Ctx, Q, Len, s.Map);
  }

  modbus_t* Ctx;
  int Rc = 0;
  const uint8_t* Q;
  int Len;
  TGatewayWords& Words;
  const TGatewaySettings& Settings;
};

}  // namespace

TModbusGateway::TModbusGateway(TGatewayWords& words, const TGatewaySettings& settings)
    : Words(words), Settings(settings) {}

// Stop joins the threads, which use this object's members, before those members are destroyed.
TModbusGateway::~TModbusGateway() { Stop(); }

bool TModbusGateway::Start(int32_t port, std::string& error) {
  addrinfo hints{};
  // Only a numeric address is accepted, so starting never waits for a name lookup.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(Settings.Bind.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    error = "GATEWAY Bind=" + Settings.Bind + " is not a numeric address";
    return false;
  }
  ListenFd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // Lets a restarted gateway bind the port while connections of the previous run are still in
  // TIME_WAIT.
  if (ListenFd >= 0) setsockopt(ListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool ok = ListenFd >= 0 && bind(ListenFd, found->ai_addr, found->ai_addrlen) == 0 && listen(ListenFd, 64) == 0;
  freeaddrinfo(found);
  if (!ok) {
    error = "cannot listen on " + Settings.Bind + " port " + service + ": " + std::strerror(errno);
    if (ListenFd >= 0) close(ListenFd);
    ListenFd = -1;
    return false;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // Reads back the port in use, which the system has chosen when port is 0.
  getsockname(ListenFd, reinterpret_cast<sockaddr*>(&bound), &len);
  BoundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  // The eventfd must exist and Stopping must be false before the thread starts, because AcceptLoop
  // copies both descriptors into its poll set once.
  WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Stopping = false;
  Acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void TModbusGateway::Stop() {
  // Makes a second Stop, or one without a successful Start, do nothing.
  if (!Acceptor.joinable()) return;
  Stopping = true;
  const uint64_t one = 1;
  // A failed write needs no handling: poll returns after kAcceptWaitMs at the latest and the loop
  // then sees Stopping.
  if (write(WakeFd, &one, sizeof one) < 0) {
  }
  // The acceptor ends first, so no client can be added after Reap(true) has emptied the list. The
  // descriptors are closed last, when no thread polls them.
  Acceptor.join();
  Reap(true);
  close(ListenFd);
  close(WakeFd);
  ListenFd = WakeFd = -1;
}

// Takes the ended clients, or all of them, off the list under the lock and joins them after
// releasing it. Serve needs ClientsLock to finish, so joining with it held would deadlock.
void TModbusGateway::Reap(bool all) {
  std::list<std::unique_ptr<TClient>> ended;
  {
    std::lock_guard<std::mutex> hold(ClientsLock);
    for (auto it = ClientList.begin(); it != ClientList.end();) {
      TClient& c = **it;
      // shutdown wakes a thread blocked in modbus_receive but leaves the descriptor open; Serve
      // closes it itself.
      if (all && !c.Done && c.Fd >= 0) shutdown(c.Fd, SHUT_RDWR);
      if (all || c.Done) {
        ended.push_back(std::move(*it));
        it = ClientList.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : ended) c->Thread.join();
}

void TModbusGateway::AcceptLoop() {
  pollfd fds[2] = {{ListenFd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
  while (!Stopping) {
    Reap(false);
    // A timeout also goes back to the top, where ended clients are reaped and Stopping is looked
    // at again.
    if (poll(fds, 2, kAcceptWaitMs) <= 0 || Stopping) continue;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(ListenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the pending connection stays in the backlog and
      // would wake poll at once; pause instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
      continue;
    }
    if (!Settings.AllowFrom.Allows(reinterpret_cast<sockaddr*>(&peer))) {
      std::fprintf(stderr, "gateway: refused a Modbus connection from %s (GATEWAY AllowFrom)\n",
                   PeerText(peer).c_str());
      close(fd);
      continue;
    }
    // Serve lowers the count when it closes its connection, so a client that has ended but is not
    // yet joined takes no place.
    if (ClientCount.load(std::memory_order_acquire) >= Settings.MaxClients) {
      // One message for each spell of being full; the next accepted client clears the flag.
      if (!ToldFull)
        std::fprintf(stderr, "gateway: %d Modbus clients are connected (GATEWAY MaxClients); closing new ones\n",
                     Settings.MaxClients);
      ToldFull = true;
      close(fd);
      continue;
    }
    ToldFull = false;
    const timeval sendTimeout{kSendTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    const int on = 1;
    // Replies are small, and without this they could be held back to be joined with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto client = std::make_unique<TClient>();
    client->Fd = fd;
    // The pointer stays good when the unique_ptr moves into the list, and the client is not freed
    // until Reap has joined its thread.
    TClient* raw = client.get();
    ClientCount.fetch_add(1, std::memory_order_acq_rel);
    // Held until Thread is assigned: a client that ends at once waits for this lock in Serve
    // before it can set Done.
    std::lock_guard<std::mutex> hold(ClientsLock);
    ClientList.push_back(std::move(client));
    raw->Thread = std::thread([this, raw, p = PeerText(peer)] { Serve(raw, p); });
  }
}

void TModbusGateway::Serve(TClient* client, std::string peer) {
  // The address and port are not used for connecting; the context works on the accepted socket set
  // below.
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
  if (ctx) {
    modbus_set_socket(ctx, client->Fd);
    // Without this modbus_receive waits for a request without limit, which is what IdleTime 0 asks
    // for.
    if (Settings.IdleTime > 0) modbus_set_indication_timeout(ctx, static_cast<uint32_t>(Settings.IdleTime), 0);
    std::vector<uint8_t> q(MODBUS_TCP_MAX_ADU_LENGTH);
    while (!Stopping) {
      const int len = modbus_receive(ctx, q.data());
      // Covers a client that closed, a receive error, the idle timeout and the shutdown from Reap;
      // only the timeout is reported.
      if (len < 0) {
        if (errno == ETIMEDOUT && !Stopping)
          std::fprintf(stderr, "gateway: closed the Modbus connection from %s: silent for %d s (GATEWAY IdleTime)\n",
                       peer.c_str(), Settings.IdleTime);
        break;
      }
      if (len == 0) continue;
      // The frame reader takes the length from the function code; a header
      // that disagrees means the stream is not Modbus TCP (or out of step).
      if (len <= kHeader || q[2] != 0 || q[3] != 0 || Be16(q.data() + 4) != len - 6) {
        // The length field counts the unit byte and what follows, so a 12-byte read request must
        // carry 6.
        std::fprintf(stderr, "gateway: closed the Modbus connection from %s: not a Modbus TCP frame\n",
                     peer.c_str());
        break;
      }
      if (!TRequest(ctx, q.data(), len, Words, Settings).Answer()) break;  // the client reads no answers
    }
    // modbus_free leaves the socket open, so it is closed below.
    modbus_free(ctx);
  }
  // Closing and setting Fd to -1 under the lock keeps Reap from shutting down a descriptor number
  // that has since been given to another connection.
  std::lock_guard<std::mutex> hold(ClientsLock);
  close(client->Fd);
  client->Fd = -1;
  client->Done = true;
  ClientCount.fetch_sub(1, std::memory_order_acq_rel);
}
