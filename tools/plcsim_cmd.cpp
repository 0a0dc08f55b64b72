// kovtool plc-sim: a PLC that speaks the framed point-to-point protocol, on
// a serial device (a pseudo-terminal of socat, a real port) or on a TCP
// port, so that commissioning, demos and tests need no PLC. It keeps its own
// image of N words, answers reads from it and stores writes into it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "links/framedprotocol.h"
#include "links/serialport.h"
#include "tools/cmdnumber.h"
#include "tools/commands.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int32_t kFirstByteWaitMs = 100;  // one loop turn: signals and animation are checked between
constexpr int32_t kByteGapMs = 50;         // a longer gap inside a request ends it
constexpr int32_t kAnimatePeriodMs = 100;
constexpr int32_t kWriteWaitMs = 1000;

// Animated words (--animate), changed every 100 ms.
constexpr int32_t kRampWord = 101;     // 0, 1, ... 100, 0, ...
constexpr int32_t kCounterWord = 102;  // +1 every tick, wraps at 65535
constexpr int32_t kBitsWord = 103;     // bit 0 every tick, bit 1 every 0.5 s, bit 2 every 1 s
constexpr int32_t kBigRampWord = 104;  // 0, 10, ... 1000, 0, ...
constexpr int32_t kSecondsWord = 105;  // seconds since start

volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t FaultsOff = 0;

void OnSignal(int) {
  StopSignal = 1;
}
void OnFaultsOff(int) {
  FaultsOff = 1;
}

const char* const kHelp =
    "usage: kovtool plc-sim (--serial DEVICE | --tcp PORT) [options]\n"
    "       kovtool plc-sim --arcnet --settings KOV.INI [options] (see --arcnet --help)\n"
    "\n"
    "Plays a PLC on the framed point-to-point protocol: answers reads from its\n"
    "own word image and acknowledges writes into it. Prints \"ready\" (TCP:\n"
    "\"ready PORT\") on stdout once the port is open or listening.\n"
    "\n"
    "  --serial DEVICE  serial device or pseudo-terminal (COMn = /dev/ttyS(n-1))\n"
    "  --tcp PORT       listen on TCP PORT (0 = any free port), one client at a time\n"
    "  --bind ADDR      address to listen on (default 127.0.0.1)\n"
    "  --own ID         own station number (default $EF)\n"
    "  --peer ID        the display's station number (default $F8)\n"
    "  --words N        words in the image (default 65536)\n"
    "  --animate        every 100 ms: word 101 ramps 0..100, word 102 counts up,\n"
    "                   word 103 toggles bit 0 (100 ms), bit 1 (0.5 s), bit 2 (1 s),\n"
    "                   word 104 ramps 0..1000 in steps of 10, word 105 counts seconds\n"
    "  --drop N         no reply to every Nth request\n"
    "  --corrupt N      a wrong check byte on every Nth reply\n"
    "  --noise          stray bytes (with a lone 0x02) before every reply\n"
    "                   (SIGUSR1 ends --drop, --corrupt and --noise: the line heals)\n"
    "  --dump FILE      write the image (2 bytes a word, low byte first) to FILE on exit,\n"
    "                   also on SIGTERM and SIGINT\n"
    "  --verbose        one line per exchange on stderr\n"
    "Numbers are decimal, or hexadecimal after \"$\" or \"0x\".\n";

struct TSimOptions {
  std::string Serial;
  long TcpPort = -1;
  std::string Bind = "127.0.0.1";
  long Own = 0xEF;
  long Peer = 0xF8;
  long Words = 65536;
  bool Animate = false;
  long Drop = 0;
  long Corrupt = 0;
  bool Noise = false;
  std::string Dump;
  bool Verbose = false;
};

class TPlcSim {
 public:
  explicit TPlcSim(const TSimOptions& options)
      : Options(options), Image(static_cast<size_t>(options.Words), 0), Started(TClock::now()) {
    OwnByte = static_cast<uint8_t>(options.Own | 0x80);
    PeerByte = static_cast<uint8_t>(options.Peer | 0x80);
  }

  // Serves requests on fd until it closes (false) or a signal stops the
  // simulator (true).
  bool Serve(int fd) {
    Fd = fd;
    Closed = false;  // a new connection: the last one's end is no concern of it
    Io.RxLen = 0;
    Io.RxAhead = 0;
    while (!StopSignal) {
      Animate();
      const TFrameStatus status = ReadFrame(Io, static_cast<uint8_t>(OwnByte | 0x80),
                                            static_cast<uint8_t>(PeerByte & 0x7F), &ReadMoreThunk, this);
      if (Closed) return false;
      if (status == TFrameStatus::NoData) continue;
      if (status != TFrameStatus::Good) {
        if (Options.Verbose) std::fprintf(stderr, "plc-sim: bad request (%s)\n", FrameStatusText(status));
        continue;
      }
      Answer();
    }
    return true;
  }

  bool WriteDump() const {
    if (Options.Dump.empty()) return true;
    std::FILE* f = std::fopen(Options.Dump.c_str(), "wb");
    if (!f) return false;
    std::vector<uint8_t> bytes(Image.size() * 2);
    for (size_t k = 0; k < Image.size(); ++k) {
      bytes[2 * k] = static_cast<uint8_t>(Image[k] & 0xFF);
      bytes[2 * k + 1] = static_cast<uint8_t>(Image[k] >> 8);
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  static bool ReadMoreThunk(void* self) { return static_cast<TPlcSim*>(self)->ReadMore(); }

  bool ReadMore() {
    if (Io.RxLen >= kRxBufSize || Closed) return false;
    const int32_t wait = Io.RxLen == 0 ? kFirstByteWaitMs : kByteGapMs;
    pollfd p{Fd, POLLIN, 0};
    const int r = ::poll(&p, 1, wait);
    if (r <= 0) return false;
    const ssize_t n = ::read(Fd, Io.RxBuf + Io.RxLen, static_cast<size_t>(kRxBufSize - Io.RxLen));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      // A closed TCP connection; a pty without a peer reports EIO.
      if (IsSocket || errno == EIO) Closed = true;
      return false;
    }
    if (n < 0) return false;
    Io.RxLen += static_cast<int32_t>(n);
    return true;
  }

  void Animate() {
    if (!Options.Animate) return;
    const auto now = TClock::now();
    if (now - LastTick < std::chrono::milliseconds(kAnimatePeriodMs)) return;
    LastTick = now;
    ++Ticks;
    Set(kRampWord, static_cast<uint16_t>(Ticks % 101));
    Set(kCounterWord, static_cast<uint16_t>(Ticks));
    const uint16_t bits =
        static_cast<uint16_t>((Ticks & 1) | (((Ticks / 5) & 1) << 1) | (((Ticks / 10) & 1) << 2));
    Set(kBitsWord, static_cast<uint16_t>((Get(kBitsWord) & ~0x7) | bits));
    Set(kBigRampWord, static_cast<uint16_t>((Ticks % 101) * 10));
    Set(kSecondsWord,
        static_cast<uint16_t>(std::chrono::duration_cast<std::chrono::seconds>(now - Started).count()));
  }

  uint16_t Get(int64_t w) const { return w >= 0 && w < static_cast<int64_t>(Image.size()) ? Image[w] : 0; }
  void Set(int64_t w, uint16_t v) {
    if (w >= 0 && w < static_cast<int64_t>(Image.size())) Image[w] = v;
  }

  void Answer() {
    ++Requests;
    const uint8_t length = Io.Reply[0];
    if (Io.ReplyLen < 4) return;
    const uint16_t address = static_cast<uint16_t>((Io.Reply[1] << 8) | Io.Reply[2]);
    const uint8_t count = Io.Reply[3];
    const bool read = length == 3;
    if (!read && length != count + 3) return;
    // A request that leaves the image gets no answer, as from a PLC.
    if (static_cast<int64_t>(address) + (count + 1) / 2 > static_cast<int64_t>(Image.size())) return;
    if (read && count > kMaxWriteBytes) return;
    if (Options.Drop > 0 && !FaultsOff && Requests % Options.Drop == 0) {
      if (Options.Verbose)
        std::fprintf(stderr, "plc-sim: %s %u bytes at %u: dropped\n", read ? "read" : "write", count,
                     address);
      return;
    }
    uint8_t* p = Io.Payload;
    p[0] = PeerByte;
    p[1] = OwnByte;
    if (read) {
      PutHeader(p, PeerByte, OwnByte, static_cast<uint8_t>(count + 3), count, address);
      for (int32_t k = 0; k < count; ++k) {
        const uint16_t w = Get(address + k / 2);
        p[6 + k] = static_cast<uint8_t>(k % 2 == 0 ? (w & 0xFF) : (w >> 8));
      }
      Io.PayloadLen = 6 + count;
    } else {
      for (int32_t k = 0; k < count; ++k) {
        const int64_t w = address + k / 2;
        const uint16_t old = Get(w);
        const uint8_t b = Io.Reply[4 + k];
        Set(w, k % 2 == 0 ? static_cast<uint16_t>((old & 0xFF00) | b)
                          : static_cast<uint16_t>((old & 0xFF) | (b << 8)));
      }
      p[2] = 1;
      p[3] = kAck;
      Io.PayloadLen = 4;
    }
    WrapFrame(Io);
    const bool corrupt = Options.Corrupt > 0 && !FaultsOff && Requests % Options.Corrupt == 0;
    if (corrupt) Io.SendBuf[Io.FrameLen - 1] ^= 0xFF;
    int32_t start = 0;
    uint8_t out[kSendBufSize + 8];
    if (Options.Noise && !FaultsOff) {
      static const uint8_t kNoise[] = {0x55, 0x02, 0xAA, 0x02, 0x02, 0x13, 0x03};
      std::memcpy(out, kNoise, sizeof kNoise);
      start = sizeof kNoise;
    }
    std::memcpy(out + start, Io.SendBuf, static_cast<size_t>(Io.FrameLen));
    SendAll(out, start + Io.FrameLen);
    if (Options.Verbose)
      std::fprintf(stderr, "plc-sim: %s %u bytes at %u%s\n", read ? "read" : "write", count, address,
                   corrupt ? ": corrupted" : "");
  }

  void SendAll(const uint8_t* data, int32_t len) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(kWriteWaitMs);
    int32_t done = 0;
    while (done < len && TClock::now() < deadline) {
      const ssize_t n = IsSocket ? ::send(Fd, data + done, static_cast<size_t>(len - done), MSG_NOSIGNAL)
                                 : ::write(Fd, data + done, static_cast<size_t>(len - done));
      if (n > 0) {
        done += static_cast<int32_t>(n);
        continue;
      }
      if (n < 0 && errno != EINTR && errno != EAGAIN) return;
      pollfd p{Fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }

 public:
  bool IsSocket = false;

 private:
  TSimOptions Options;
  std::vector<uint16_t> Image;
  TFrameBuffers Io;
  uint8_t OwnByte = 0xEF;
  uint8_t PeerByte = 0xF8;
  int Fd = -1;
  bool Closed = false;
  uint64_t Requests = 0;
  uint64_t Ticks = 0;
  TClock::time_point Started;
  TClock::time_point LastTick;
};

int RunSerial(TPlcSim& sim, const std::string& device) {
  TSerialPort port;
  TPortSettings settings;
  if (!port.Open(SerialDevicePath(device), settings)) {
    std::fprintf(stderr, "kovtool plc-sim: cannot open %s (%s)\n", device.c_str(), port.LastError().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // A pty whose other side closed reports EIO; socat reopens nothing, so the
  // simulator ends then.
  sim.Serve(port.Handle());
  return 0;
}

int RunTcp(TPlcSim& sim, const std::string& bind, long port) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) return 1;
  const int one = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, bind.c_str(), &addr.sin_addr) != 1 ||
      ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 1) != 0) {
    std::fprintf(stderr, "kovtool plc-sim: cannot listen on %s:%ld\n", bind.c_str(), port);
    ::close(server);
    return 1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("ready %u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  sim.IsSocket = true;
  while (!StopSignal) {
    pollfd p{server, POLLIN, 0};
    if (::poll(&p, 1, kFirstByteWaitMs) <= 0) continue;
    const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const bool stopped = sim.Serve(client);
    ::close(client);
    if (stopped) break;
  }
  ::close(server);
  return 0;
}

}  // namespace

int PlcSimCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--arcnet") == 0) return PlcSimArcnetCommand(argc, argv);
  TSimOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    long v = 0;
    auto number = [&](long& out, long low, long high) {
      if (!hasValue || !ParseCommandNumber(argv[i + 1], v) || v < low || v > high) {
        std::fprintf(stderr, "kovtool plc-sim: %s needs a number %ld..%ld\n", a.c_str(), low, high);
        return false;
      }
      out = v;
      ++i;
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--serial" && hasValue) {
      o.Serial = argv[++i];
    } else if (a == "--tcp") {
      if (!number(o.TcpPort, 0, 65535)) return 1;
    } else if (a == "--bind" && hasValue) {
      o.Bind = argv[++i];
    } else if (a == "--own") {
      if (!number(o.Own, 0, 255)) return 1;
    } else if (a == "--peer") {
      if (!number(o.Peer, 0, 255)) return 1;
    } else if (a == "--words") {
      if (!number(o.Words, 1, 65536)) return 1;
    } else if (a == "--drop") {
      if (!number(o.Drop, 0, 1000000)) return 1;
    } else if (a == "--corrupt") {
      if (!number(o.Corrupt, 0, 1000000)) return 1;
    } else if (a == "--dump" && hasValue) {
      o.Dump = argv[++i];
    } else if (a == "--animate") {
      o.Animate = true;
    } else if (a == "--noise") {
      o.Noise = true;
    } else if (a == "--verbose") {
      o.Verbose = true;
    } else {
      std::fprintf(stderr, "kovtool plc-sim: unknown option '%s'\n%s", a.c_str(), kHelp);
      return 1;
    }
  }
  if (o.Serial.empty() == (o.TcpPort < 0)) {
    std::fprintf(stderr, "kovtool plc-sim: give exactly one of --serial and --tcp\n%s", kHelp);
    return 1;
  }

  // The dump file is tried at once: a run of hours must not learn only at
  // its end that its image cannot be kept. Opening for append leaves an
  // existing file as it is until the dump overwrites it.
  if (!o.Dump.empty()) {
    std::FILE* f = std::fopen(o.Dump.c_str(), "ab");
    if (!f) {
      std::fprintf(stderr, "kovtool plc-sim: cannot write %s\n", o.Dump.c_str());
      return 1;
    }
    std::fclose(f);
  }

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a blocking call returns and the loop sees the flag
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnFaultsOff;
  sigaction(SIGUSR1, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  TPlcSim sim(o);
  const int rc = o.Serial.empty() ? RunTcp(sim, o.Bind, o.TcpPort) : RunSerial(sim, o.Serial);
  if (!sim.WriteDump()) {
    std::fprintf(stderr, "kovtool plc-sim: cannot write %s\n", o.Dump.c_str());
    return 1;
  }
  return rc;
}
