// kovtool plc-sim: a PLC that speaks the framed point-to-point protocol, on
// a serial device (a pseudo-terminal of socat, a real port) or on a TCP
// port, so that commissioning, demos and tests need no PLC. It keeps its own
// image of N words, answers reads from it and stores writes into it.
//
// The PLC side of program transfer: word 100 holds the run bits (bit 0 PLC
// 1, bit 4 PLC 2); writing a run bit clear stops that PLC, writing it set
// starts it again, which "loads" the image in its program area (PLC 1 at
// word 0x8800, PLC 2 at 0xC800) and checks its check word. A program area
// written while its PLC runs is refused (no acknowledgement), as a PLC
// guards its running code. --report writes the counts at the end.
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
#include <thread>
#include <vector>

#include "links/framedprotocol.h"
#include "links/serialport.h"
#include "tools/cmdnumber.h"
#include "tools/commands.h"
#include "tools/plcsim_bus.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int32_t kFirstByteWaitMs = 100;  // one loop turn: signals and animation are checked between
constexpr int32_t kByteGapMs = 50;         // a longer gap inside a request ends it
constexpr int32_t kAnimatePeriodMs = 100;
constexpr int32_t kWriteWaitMs = 1000;
// --line-rate: a character of 8E1 on the line (start, 8 data, parity, stop).
constexpr int64_t kLineBitsPerByte = 11;

// Animated words (--animate), changed every 100 ms.
constexpr int32_t kRampWord = 101;     // 0, 1, ... 100, 0, ...
constexpr int32_t kCounterWord = 102;  // +1 every tick, wraps at 65535
constexpr int32_t kBitsWord = 103;     // bit 0 every tick, bit 1 every 0.5 s, bit 2 every 1 s
constexpr int32_t kBigRampWord = 104;  // 0, 10, ... 1000, 0, ...
constexpr int32_t kSecondsWord = 105;  // seconds since start

volatile std::sig_atomic_t StopSignal = 0;
volatile std::sig_atomic_t FaultsOff = 0;
volatile std::sig_atomic_t StatsAsked = 0;

void OnSignal(int) {
  StopSignal = 1;
}
void OnFaultsOff(int) {
  FaultsOff = 1;
}
void OnStatsAsked(int) {
  StatsAsked = 1;
}

const char* const kHelp =
    "usage: kovtool plc-sim (--serial DEVICE | --tcp PORT) [options]\n"
    "       kovtool plc-sim --serial DEVICE --bus sub|redlion|hbm [--stations N] [options]\n"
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
    "  --line-rate BAUD answers paced as on a real line of BAUD (8E1, 11 bits a byte):\n"
    "                   the request's bytes and the reply's bytes take their line time\n"
    "                   before the reply is sent (a pseudo-terminal has no rate of its own)\n"
    "  --stats          \"requests N seconds S\" on stdout on exit and on SIGUSR2\n"
    "                   (requests answered or dropped, seconds since start)\n"
    "  --running        start with both PLCs running (run bits 0 and 4 of word 100 set)\n"
    "  --silent-after N answer the first N requests only (a PLC that stops answering)\n"
    "  --report FILE    on exit: the PLC side of program transfer, one \"name value\" a line:\n"
    "                   stops, starts, refused (program writes while running), loads1,\n"
    "                   loads2 (starts with a good check word), run (word 100 run bits)\n"
    "  --verbose        one line per exchange on stderr\n"
    "  --bus KIND       play a bus in place of one PLC (below)\n"
    "  --stations N     sub-stations or meters on the bus, 1..31 (default 1)\n"
    "  --rate N         hbm: readings a second, 1..100 (default 5)\n"
    "Numbers are decimal, or hexadecimal after \"$\" or \"0x\".\n"
    "\n";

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
  long LineRate = 0;  // baud; 0 = no pacing
  bool Stats = false;
  long SilentAfter = -1;
  bool Running = false;
  std::string Report;
  bool Verbose = false;
  std::string Bus;  // "sub", "redlion", "hbm"; empty: one PLC
  long Stations = 1;
  long Rate = 5;
};

// The PLC's run bits in word 100 and its program areas (words).
constexpr int32_t kRunWord = 100;
constexpr uint16_t kRunBits[2] = {0x0001, 0x0010};
constexpr int64_t kProgramArea[2] = {0x8800, 0xC800};
constexpr int64_t kProgramWords = 14336;
// Image offsets (bytes) of the header, check word and vector table.
constexpr int64_t kHeaderByte = 28156;
constexpr int64_t kCheckByte = 28158;
constexpr int64_t kVectorByte = 28160;
constexpr int64_t kVectorBytes = 512;

uint16_t Crc16Step(uint16_t crc, uint8_t b) {
  crc ^= b;
  for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  return crc;
}

class TPlcSim {
 public:
  explicit TPlcSim(const TSimOptions& options)
      : Options(options), Image(static_cast<size_t>(options.Words), 0), Started(TClock::now()) {
    OwnByte = static_cast<uint8_t>(options.Own | 0x80);
    if (options.Running) Set(kRunWord, kRunBits[0] | kRunBits[1]);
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
      StatsIfAsked();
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

  // The animated words move every 100 ms, with a client or without.
  void Animate() {
    if (!Options.Animate) return;
    const auto now = TClock::now();
    if (now - LastTick < std::chrono::milliseconds(kAnimatePeriodMs)) return;
    LastTick = now;
    ++Ticks;
    // 101 steps, both ends included: tick 100 gives 100, tick 101 gives 0.
    Set(kRampWord, static_cast<uint16_t>(Ticks % 101));
    Set(kCounterWord, static_cast<uint16_t>(Ticks));
    // Each bit is the parity of a slower count. At tick 15 these are 15, 3 and 1, all odd, so the
    // three bits give 7; at tick 20 they are 20, 4 and 2, which gives 0.
    const uint16_t bits =
        static_cast<uint16_t>((Ticks & 1) | (((Ticks / 5) & 1) << 1) | (((Ticks / 10) & 1) << 2));
    // Only the low three bits are replaced; the other 13 keep what a client wrote there.
    Set(kBitsWord, static_cast<uint16_t>((Get(kBitsWord) & ~0x7) | bits));
    Set(kBigRampWord, static_cast<uint16_t>((Ticks % 101) * 10));
    Set(kSecondsWord,
        static_cast<uint16_t>(std::chrono::duration_cast<std::chrono::seconds>(now - Started).count()));
  }

  // Answers SIGUSR2 (--stats) between requests.
  void StatsIfAsked() {
    if (!StatsAsked) return;
    StatsAsked = 0;
    PrintStats();
  }

  void PrintStats() const {
    if (!Options.Stats) return;
    const double seconds = std::chrono::duration<double>(TClock::now() - Started).count();
    std::printf("requests %llu seconds %.3f\n", static_cast<unsigned long long>(Requests), seconds);
    std::fflush(stdout);
  }

  // Without --dump there is nothing to do and that counts as success, so the caller can test the
  // result in either case.
  bool WriteDump() const {
    if (Options.Dump.empty()) return true;
    std::FILE* f = std::fopen(Options.Dump.c_str(), "wb");
    if (!f) return false;
    std::vector<uint8_t> bytes(Image.size() * 2);
    for (size_t k = 0; k < Image.size(); ++k) {
      // Split by value and not copied from memory, so the file has the low byte first on any host:
      // 0x1234 becomes 34 12.
      bytes[2 * k] = static_cast<uint8_t>(Image[k] & 0xFF);
      bytes[2 * k + 1] = static_cast<uint8_t>(Image[k] >> 8);
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // own result counts too, since buffered bytes may fail to reach the disk only here.
    return std::fclose(f) == 0 && ok;
  }

  bool WriteReport() const {
    if (Options.Report.empty()) return true;
    std::FILE* f = std::fopen(Options.Report.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "stops %ld\nstarts %ld\nrefused %ld\nloads1 %ld\nloads2 %ld\nrun %u\n", Stops, Starts,
                 Refused, Loads[0], Loads[1], Get(kRunWord) & (kRunBits[0] | kRunBits[1]));
    return std::fclose(f) == 0;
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
    if (BytesSinceReply == 0) FirstByteAt = TClock::now();
    BytesSinceReply += n;
    Io.RxLen += static_cast<int32_t>(n);
    return true;
  }

  // Words outside the image read as 0, and Set ignores them. Animate relies on this when --words
  // is too small to hold words 101 to 105.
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
    if (Options.SilentAfter >= 0 && Requests > static_cast<uint64_t>(Options.SilentAfter)) return;
    if (!read && WritesRunningProgram(address, count)) {
      ++Refused;
      if (Options.Verbose) std::fprintf(stderr, "plc-sim: write %u bytes at %u: program runs\n", count, address);
      return;
    }
    if (Options.Drop > 0 && !FaultsOff && Requests % Options.Drop == 0) {
      if (Options.Verbose)
        std::fprintf(stderr, "plc-sim: %s %u bytes at %u: dropped\n", read ? "read" : "write", count,
                     address);
      BytesSinceReply = 0;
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
      const uint16_t runBefore = Get(kRunWord);
      for (int32_t k = 0; k < count; ++k) {
        const int64_t w = address + k / 2;
        const uint16_t old = Get(w);
        const uint8_t b = Io.Reply[4 + k];
        Set(w, k % 2 == 0 ? static_cast<uint16_t>((old & 0xFF00) | b)
                          : static_cast<uint16_t>((old & 0xFF) | (b << 8)));
      }
      FollowRunBits(runBefore);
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
    PaceLikeALine(start + Io.FrameLen);
    SendAll(out, start + Io.FrameLen);
    if (Options.Verbose)
      std::fprintf(stderr, "plc-sim: %s %u bytes at %u%s\n", read ? "read" : "write", count, address,
                   corrupt ? ": corrupted" : "");
  }

  // --line-rate: the request's bytes (counted from its first byte) and the
  // reply's take their time on the line before the reply goes out whole.
  // Bytes the display sent meanwhile belong to the next request.
  void PaceLikeALine(int32_t replyBytes) {
    const int64_t requestBytes = BytesSinceReply;
    BytesSinceReply = 0;
    if (Options.LineRate <= 0 || requestBytes == 0) return;
    const int64_t bits = (requestBytes + replyBytes) * kLineBitsPerByte;
    const auto due = FirstByteAt + std::chrono::microseconds(bits * 1000000 / Options.LineRate);
    while (!StopSignal && TClock::now() < due) std::this_thread::sleep_until(due);
  }

  // A write that touches the program area of a PLC whose run bit is set.
  bool WritesRunningProgram(uint16_t address, uint8_t count) const {
    const int64_t first = address, last = address + (count + 1) / 2 - 1;
    for (int plc = 0; plc < 2; ++plc)
      if ((Get(kRunWord) & kRunBits[plc]) && last >= kProgramArea[plc] &&
          first < kProgramArea[plc] + kProgramWords)
        return true;
    return false;
  }

  // After a write: a run bit that went clear stops its PLC, one that went
  // set starts it and loads its program area when the check word is right.
  void FollowRunBits(uint16_t before) {
    const uint16_t now = Get(kRunWord);
    for (int plc = 0; plc < 2; ++plc) {
      const uint16_t bit = kRunBits[plc];
      if ((before & bit) && !(now & bit)) ++Stops;
      if (!(before & bit) && (now & bit)) {
        ++Starts;
        if (ProgramCheckGood(plc)) ++Loads[plc];
      }
    }
  }

  uint8_t ProgramByte(int plc, int64_t offset) const {
    const uint16_t w = Get(kProgramArea[plc] + offset / 2);
    return static_cast<uint8_t>(offset % 2 == 0 ? (w & 0xFF) : (w >> 8));
  }

  bool ProgramCheckGood(int plc) const {
    if (kProgramArea[plc] + kProgramWords > static_cast<int64_t>(Image.size())) return false;
    const int64_t header = ProgramByte(plc, kHeaderByte) | (ProgramByte(plc, kHeaderByte + 1) << 8);
    int64_t code = header - 0x9000 + 1;
    if (code < 1 || code > kHeaderByte) code = kHeaderByte;
    uint16_t crc = 0xFFFF;
    for (int64_t k = 0; k < code; ++k) crc = Crc16Step(crc, ProgramByte(plc, k));
    for (int64_t k = 0; k < kVectorBytes; ++k) crc = Crc16Step(crc, ProgramByte(plc, kVectorByte + k));
    return crc == (ProgramByte(plc, kCheckByte) | (ProgramByte(plc, kCheckByte + 1) << 8));
  }

  // Keeps sending until everything is out, the deadline passes or a real error occurs. It reports
  // nothing: a broken connection shows up at the next read.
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
      // Waits briefly for room to write instead of spinning; the short timeout brings the loop
      // back to its deadline.
      pollfd p{Fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }

 public:
  // Set by RunTcp before the first Serve. It selects send or write, and how the end of the line is
  // recognised.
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
  int64_t BytesSinceReply = 0;  // bytes read since the last reply went out
  TClock::time_point FirstByteAt;
  long Stops = 0, Starts = 0, Refused = 0;
  long Loads[2] = {0, 0};
  TClock::time_point Started;
  TClock::time_point LastTick;
};

int RunBus(const TSimOptions& o) {
  TSerialPort port;
  if (!port.Open(SerialDevicePath(o.Serial), TPortSettings{})) {
    std::fprintf(stderr, "kovtool plc-sim: cannot open %s\n", o.Serial.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  TBusSimOptions b;
  b.Kind = o.Bus;
  b.Stations = o.Stations;
  b.Base = o.Own;
  b.Rate = o.Rate;
  b.Animate = o.Animate;
  b.Drop = o.Drop;
  b.Corrupt = o.Corrupt;
  b.Noise = o.Noise;
  b.Dump = o.Dump;
  b.Verbose = o.Verbose;
  if (!ServeBus(b, port.Handle(), &StopSignal, &FaultsOff)) {
    std::fprintf(stderr, "kovtool plc-sim: cannot write %s\n", o.Dump.c_str());
    return 1;
  }
  return 0;
}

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
    sim.Animate();
    sim.StatsIfAsked();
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
      std::fputs(kBusSimHelp, stdout);
      return 0;
    } else if (a == "--bus" && hasValue) {
      o.Bus = argv[++i];
      if (o.Bus != "sub" && o.Bus != "redlion" && o.Bus != "hbm") {
        std::fprintf(stderr, "kovtool plc-sim: --bus is sub, redlion or hbm\n");
        return 1;
      }
    } else if (a == "--stations") {
      if (!number(o.Stations, 1, 31)) return 1;
    } else if (a == "--rate") {
      if (!number(o.Rate, 1, 100)) return 1;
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
    } else if (a == "--line-rate") {
      if (!number(o.LineRate, 50, 4000000)) return 1;
    } else if (a == "--stats") {
      o.Stats = true;
    } else if (a == "--silent-after") {
      if (!number(o.SilentAfter, 0, 1000000000)) return 1;
    } else if (a == "--running") {
      o.Running = true;
    } else if (a == "--report" && hasValue) {
      o.Report = argv[++i];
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
  if (!o.Bus.empty() && o.Serial.empty()) {
    std::fprintf(stderr, "kovtool plc-sim: --bus runs on --serial only\n");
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
  sa.sa_handler = OnStatsAsked;
  sigaction(SIGUSR2, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (!o.Bus.empty()) return RunBus(o);
  TPlcSim sim(o);
  const int rc = o.Serial.empty() ? RunTcp(sim, o.Bind, o.TcpPort) : RunSerial(sim, o.Serial);
  sim.PrintStats();
  if (!sim.WriteDump()) {
    std::fprintf(stderr, "kovtool plc-sim: cannot write %s\n", o.Dump.c_str());
    return 1;
  }
  if (!sim.WriteReport()) {
    std::fprintf(stderr, "kovtool plc-sim: cannot write %s\n", o.Report.c_str());
    return 1;
  }
  return rc;
}
