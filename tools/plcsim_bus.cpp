// The bus modes of kovtool plc-sim. The frame codec and the meters' and the
// indicator's text rules are the display's own (links/buscodec.h), so both
// ends read the same tables.
#include "tools/plcsim_bus.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "links/buscodec.h"
#include "links/framedprotocol.h"

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to its file. The start values and ramps quoted in the text are
// set in the constructors and Animate methods below, so change them together.
const char* const kBusSimHelp =
    "Bus modes (--serial only):\n"
    "  --bus sub        --stations N sub-stations on the bus base --own (the display's\n"
    "                   COMM SubId, default $EF). Station s has 64 words at byte\n"
    "                   addresses 0-$7E, 16 at $8000-$801E and a common block of 1024\n"
    "                   words at $C000-$C7FE, all high byte first. Word k of the 80\n"
    "                   starts as s*1000+k, except word 20 = $8000 (ready for code);\n"
    "                   common word j starts as s*1024+j. Reads are answered, writes\n"
    "                   stored and acknowledged (a SUBCODE download lands in the\n"
    "                   common block from $C100). --animate, every 100 ms: word 0\n"
    "                   counts up, word 1 ramps s*1000 + 0..100. --dump FILE: each\n"
    "                   station's 128 + 32 + 2048 bytes in station order.\n"
    "  --bus redlion    --stations N panel meters. Registers of meter s at the start\n"
    "                   (tenths shown with one decimal): INP 100s+5, TOT 1000s+7,\n"
    "                   MAX INP+50, MIN INP-50 (tenths), SP1..SP4 1000s+100j, AOR 10s,\n"
    "                   CSR the letter 'A'+s-1. \"T\" is answered with a line \"02 SP1\n"
    "                   value\" CR LF; \"V\" sets SP1..SP4, AOR (an integer) or CSR (one\n"
    "                   character); \"R\" resets TOT to 0 and MAX, MIN to INP; \"V\" and\n"
    "                   \"R\" are not answered. TOT, MAX and MIN follow INP as a meter's\n"
    "                   would. --animate: INP ramps (100s .. 100s+199 tenths) every\n"
    "                   100 ms and TOT adds it up. --dump FILE: a line a meter with its\n"
    "                   registers and the commands it took (\"1 INP=105 ... T=9 V=1 R=0\").\n"
    "  --bus hbm        an indicator sending --rate N readings a second (default 5):\n"
    "                   STX, \"  -0012.34G\" or \"  +0056.78M\" in turn, ETX (-1234 G,\n"
    "                   5678 M); --animate adds the reading number to each.\n"
    "  Faults: --drop N no reply to every Nth request (hbm: every Nth reading left\n"
    "  out); --corrupt N every Nth reply spoilt (sub: its check byte, redlion: its\n"
    "  mnemonic, hbm: its letter); --noise: sub and redlion stray bytes before every\n"
    "  reply (harmless to the display), hbm a reading without its STX between two\n"
    "  readings (refused by the display). SIGUSR1 ends the faults.\n";

namespace {

using TClock = std::chrono::steady_clock;

// While no request is under way this bounds one wait for input, and so how late a stop or an
// animation step is noticed.
constexpr int32_t kFirstByteWaitMs = 100;
// Used in place of the first wait once part of a sub-station frame is in the buffer.
constexpr int32_t kByteGapMs = 50;
constexpr int32_t kAnimatePeriodMs = 100;
constexpr int32_t kWriteWaitMs = 1000;
// Block sizes in bytes, two to a word: 64, 16 and 1024 words. They are also the moduli
// TStation::At wraps with and the lengths written to the dump.
constexpr int32_t kDataBytes = 0x80, kExtraBytes = 0x20, kCommonBytes = 0x800;

// One byte stream to the display: bounded reads into a frame buffer, whole
// writes.
struct TLine {
  int Fd = -1;
  // Set by ReadInto alone; it ends the Serve loops, so each mode has to keep reading to learn that
  // the line is gone.
  bool Closed = false;

  // Appends to buf at len (at most room bytes); waits up to waitMs.
  bool ReadInto(uint8_t* buf, int32_t& len, int32_t room, int32_t waitMs) {
    // A full buffer returns at once without waiting, so the caller must make room or it would
    // spin.
    if (len >= room || Closed) return false;
    pollfd p{Fd, POLLIN, 0};
    // A timeout and an interrupted poll both give false and leave the line open.
    if (::poll(&p, 1, waitMs) <= 0) return false;
    const ssize_t n = ::read(Fd, buf + len, static_cast<size_t>(room - len));
    // Zero bytes is end of file; a pseudo-terminal on Linux reports EIO when its other side has
    // closed.
    if (n == 0 || (n < 0 && errno == EIO)) Closed = true;
    if (n <= 0) return false;
    len += static_cast<int32_t>(n);
    return true;
  }

  // Writes on through partial writes until everything is out or the time limit has passed. The
  // caller is not told when the rest is given up.
  void Send(const uint8_t* data, int32_t length) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(kWriteWaitMs);
    int32_t done = 0;
    while (done < length && TClock::now() < deadline) {
      const ssize_t n = ::write(Fd, data + done, static_cast<size_t>(length - done));
      if (n > 0) {
        done += static_cast<int32_t>(n);
        continue;
      }
      if (n < 0 && errno != EINTR && errno != EAGAIN) return;
      // Reached when nothing was written but a retry makes sense; waiting up to 10 ms for room
      // avoids a busy loop, and the deadline is checked again after it.
      pollfd p{Fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
  void Send(const std::string& text) {
    Send(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  }
};

// The fault options, counted per request (or reading).
struct TFaults {
  const TBusSimOptions& O;
  const volatile std::sig_atomic_t* Off;
  uint64_t Count = 0;
  // Call once per request before asking Drop or Corrupt: the first request is then number 1, and
  // with N = 3 numbers 3, 6 and 9 are hit. At Count 0 both would be true for any N above 0.
  void Next() { ++Count; }
  // Read afresh at each question, so the faults end at the next request while Count goes on.
  bool On() const { return !*Off; }
  // The test for O.Drop > 0 also keeps the remainder from dividing by zero.
  bool Drop() const { return On() && O.Drop > 0 && Count % static_cast<uint64_t>(O.Drop) == 0; }
  bool Corrupt() const { return On() && O.Corrupt > 0 && Count % static_cast<uint64_t>(O.Corrupt) == 0; }
  bool Noise() const { return On() && O.Noise; }
};

// True at most once per period. Setting last to now means periods missed during a long wait are
// not made up; a default time point lies at the clock's epoch, so the first call is normally due.
bool Tick(TClock::time_point& last) {
  const auto now = TClock::now();
  if (now - last < std::chrono::milliseconds(kAnimatePeriodMs)) return false;
  last = now;
  return true;
}

// --- Sub-stations ---------------------------------------------------------------

struct TStation {
  uint8_t Data[kDataBytes] = {};
  uint8_t Extra[kExtraBytes] = {};
  uint8_t Common[kCommonBytes] = {};

  // Byte k of an access at address p, wrapping inside its block.
  uint8_t& At(uint16_t p, int32_t k) {
    // Bit 15 clear selects Data, bits 15 and 14 set select Common, bit 15 alone selects Extra. The
    // remainder keeps every access inside its array: $7E with k = 2 is Data[0], $C100 is
    // Common[$100], and $801E with k = 2 is Extra[0].
    if (!(p & 0x8000)) return Data[(p + k) % kDataBytes];
    if (p & 0x4000) return Common[((p & 0x7FF) + k) % kCommonBytes];
    return Extra[((p & 0x1F) + k) % kExtraBytes];
  }
  // Offsets 0..63 go to Data and 64..79 to Extra, so word 70 is at Extra + 12. The offset is not
  // checked. The high byte goes first because At hands these bytes to the line as they lie.
  void SetWord(int32_t offset, uint16_t v) {
    uint8_t* p = offset < 64 ? Data + 2 * offset : Extra + 2 * (offset - 64);
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
  }
};

struct TSubHeaderTest {
  uint8_t Base;
  int32_t Stations;
};

// Decides for ReadFrameWhere whether two address bytes can start a request to a station served
// here. The first must have bit 7 set and name a station in 1..Stations, the second must be the
// base with bit 7 cleared: for a base of $EF that is $6F.
bool SubRequestHeader(uint8_t a1, uint8_t a2, const void* context) {
  const auto* t = static_cast<const TSubHeaderTest*>(context);
  const int32_t s = SubStationOf(a1, t->Base);
  return (a1 & 0x80) && a2 == (t->Base & 0x7F) && s >= 1 && s <= t->Stations;
}

class TSubBus {
 public:
  TSubBus(const TBusSimOptions& o, const volatile std::sig_atomic_t* off)
      : O(o),
        Faults{o, off},
        Stations(static_cast<size_t>(o.Stations)),
        Base(SubBase(static_cast<uint16_t>(o.Base))) {
    for (int32_t s = 1; s <= o.Stations; ++s) {
      TStation& st = Stations[static_cast<size_t>(s - 1)];
      for (int32_t k = 0; k < kSubStationWords; ++k) st.SetWord(k, static_cast<uint16_t>(s * 1000 + k));
      // Must follow the loop, which has just given word 20 its ordinary start value.
      st.SetWord(20, 0x8000);
      for (int32_t j = 0; j < kCommonBytes / 2; ++j) {
        // Station 2, word 1 is 2049, stored as $08 $01. At station 31 the last word is 32767, so
        // the cast loses nothing.
        const auto v = static_cast<uint16_t>(s * 1024 + j);
        st.Common[2 * j] = static_cast<uint8_t>(v >> 8);
        st.Common[2 * j + 1] = static_cast<uint8_t>(v & 0xFF);
      }
    }
  }

  void Serve(TLine& line, const volatile std::sig_atomic_t* stop) {
    // The read callback is a static function that gets only the bus pointer, so the line has to be
    // stored before the first read.
    Line = &line;
    const TSubHeaderTest test{Base, static_cast<int32_t>(O.Stations)};
    while (!*stop && !line.Closed) {
      Animate();
      uint8_t a1 = 0, a2 = 0;
      // ReadFrameWhere fetches bytes through ReadMoreThunk and leaves the request in Io, where
      // Answer picks it up; a1 names the station. Animation therefore moves between requests and
      // not in the middle of a reply.
      const TFrameStatus status =
          ReadFrameWhere(Io, &SubRequestHeader, &test, &ReadMoreThunk, this, &a1, &a2);
      if (status == TFrameStatus::Good)
        Answer(SubStationOf(a1, Base));
      else if (status != TFrameStatus::NoData && O.Verbose)
        std::fprintf(stderr, "plc-sim: bad request (%s)\n", FrameStatusText(status));
    }
  }

  // No file name counts as success. A station takes 128 + 32 + 2048 = 2208 bytes, so station 2
  // starts at offset 2208 of the file.
  bool WriteDump() const {
    if (O.Dump.empty()) return true;
    std::FILE* f = std::fopen(O.Dump.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (const TStation& st : Stations)
      ok = ok && std::fwrite(st.Data, 1, kDataBytes, f) == kDataBytes &&
           std::fwrite(st.Extra, 1, kExtraBytes, f) == kExtraBytes &&
           std::fwrite(st.Common, 1, kCommonBytes, f) == kCommonBytes;
    // fclose stands first so that the file is closed after a failed write too; its own result
    // counts because buffered data may fail only then.
    return std::fclose(f) == 0 && ok;
  }

 private:
  static bool ReadMoreThunk(void* self) {
    auto* bus = static_cast<TSubBus*>(self);
    return bus->Line->ReadInto(bus->Io.RxBuf, bus->Io.RxLen, kRxBufSize,
                               bus->Io.RxLen == 0 ? kFirstByteWaitMs : kByteGapMs);
  }

  void Animate() {
    if (!O.Animate || !Tick(LastTick)) return;
    ++Ticks;
    for (TStation& st : Stations) {
      // Word 0 wraps to 0 after 65535 ticks. For word 1 the pointer difference plus 1 is the
      // station number: station 3 at tick 102 gets 3000 + 1.
      st.SetWord(0, static_cast<uint16_t>(Ticks));
      st.SetWord(1, static_cast<uint16_t>(1000 * (&st - Stations.data() + 1) + Ticks % 101));
    }
  }

  void Answer(int32_t s) {
    // Counted before the request is checked, so a malformed one uses up a number of --drop and
    // --corrupt as well.
    Faults.Next();
    TStation& st = Stations[static_cast<size_t>(s - 1)];
    // Despite its name, Io.Reply holds the request at this end: a length, the address high byte
    // first, the count byte, then the data of a write.
    const uint8_t length = Io.Reply[0];
    if (Io.ReplyLen < 4) return;
    const auto address = static_cast<uint16_t>((Io.Reply[1] << 8) | Io.Reply[2]);
    const uint8_t count = Io.Reply[3];
    const int32_t n = SubCountBytes(count);
    // The length covers address, count byte and data. A read carries no data and has 3; a write of
    // 4 bytes has 7. Any other length that disagrees with the count byte gets no reply.
    const bool read = length == 3;
    if (!read && length != n + 3) {
      if (O.Verbose)
        std::fprintf(stderr, "plc-sim: station %d: count byte $%02X with %d bytes\n", s, count, length - 3);
      return;
    }
    // This comes before the data is stored, so a dropped write changes nothing in the station,
    // while a corrupted one is stored and only its acknowledgement is spoilt.
    if (Faults.Drop()) {
      if (O.Verbose) std::fprintf(stderr, "plc-sim: station %d at $%04X: dropped\n", s, address);
      return;
    }
    uint8_t* p = Io.Payload;
    if (read) {
      // The header fills the first 6 payload bytes and repeats the request's count byte and
      // address; its length is again the data plus 3.
      PutHeader(p, Base, SubStationByte(Base, s), static_cast<uint8_t>(n + 3), count, address);
      for (int32_t k = 0; k < n; ++k) p[6 + k] = st.At(address, k);
      Io.PayloadLen = 6 + n;
    } else {
      for (int32_t k = 0; k < n; ++k) st.At(address, k) = Io.Reply[4 + k];
      // The acknowledgement has the same two address bytes in front, then a length of 1 for the
      // single kAck byte.
      p[0] = Base;
      p[1] = SubStationByte(Base, s);
      p[2] = 1;
      p[3] = kAck;
      Io.PayloadLen = 4;
    }
    WrapFrame(Io);
    const bool corrupt = Faults.Corrupt();
    // Done after WrapFrame, so the finished frame no longer matches its check byte.
    if (corrupt) Io.SendBuf[Io.FrameLen - 1] ^= 0xFF;
    if (Faults.Noise()) {
      static const uint8_t kNoise[] = {0x55, 0x02, 0xAA, 0x02, 0x02, 0x13, 0x03};
      Line->Send(kNoise, sizeof kNoise);
    }
    Line->Send(Io.SendBuf, Io.FrameLen);
    if (O.Verbose)
      std::fprintf(stderr, "plc-sim: station %d %s %d bytes at $%04X%s\n", s, read ? "read" : "write", n,
                   address, corrupt ? ": corrupted" : "");
  }

  // The options are held by reference here and in Faults, so they must outlive the bus.
  const TBusSimOptions& O;
  TFaults Faults;
  std::vector<TStation> Stations;
  uint8_t Base;
  // One set of buffers serves both directions; that works because a request is answered in full
  // before the next frame is read.
  TFrameBuffers Io;
  TLine* Line = nullptr;
  uint64_t Ticks = 0;
  TClock::time_point LastTick;
};

// --- Red Lion meters ------------------------------------------------------------

struct TMeter {
  // In register letter order A..J: INP, TOT, MAX, MIN, SP1..SP4, AOR, CSR. The first four are
  // whole tenths.
  int64_t Reg[kMeterRegisters] = {};               // J (CSR) holds a character code
  // Counted as soon as the meter and register are valid, even if the value is then ignored or the
  // reply dropped.
  int64_t Transmits = 0, Changes = 0, Resets = 0;  // commands taken
};

class TMeterBus {
 public:
  TMeterBus(const TBusSimOptions& o, const volatile std::sig_atomic_t* off)
      : O(o), Faults{o, off}, Meters(static_cast<size_t>(o.Stations)) {
    for (int32_t s = 1; s <= o.Stations; ++s) {
      int64_t* r = Meters[static_cast<size_t>(s - 1)].Reg;
      // Meter 1 starts with INP 105, shown as 10.5, TOT 1007, MAX 155, MIN 55, SP1 1100, AOR 10
      // and CSR 'A'.
      r[0] = 100 * s + 5;
      r[1] = 1000 * s + 7;
      r[2] = r[0] + 50;
      r[3] = r[0] - 50;
      for (int32_t j = 1; j <= 4; ++j) r[3 + j] = 1000 * s + 100 * j;
      r[8] = 10 * s;
      r[9] = 'A' + s - 1;
    }
  }

  void Serve(TLine& line, const volatile std::sig_atomic_t* stop) {
    uint8_t buf[256];
    int32_t len = 0;
    while (!*stop && !line.Closed) {
      Animate();
      if (!line.ReadInto(buf, len, sizeof buf, kFirstByteWaitMs)) {
        // The loop below has taken out every '*', so a full buffer cannot become a command.
        // Without clearing it ReadInto would refuse at once each time and the loop would spin.
        if (len == static_cast<int32_t>(sizeof buf)) len = 0;  // no command in a full buffer
        continue;
      }
      // Every complete command ("N" ... "*") in what came.
      for (;;) {
        const auto* star = static_cast<const uint8_t*>(std::memchr(buf, '*', static_cast<size_t>(len)));
        if (!star) break;
        const int32_t end = static_cast<int32_t>(star - buf);
        // Searches back from '*' to the nearest 'N', which skips stray bytes and broken-off
        // commands: in "N01N02TA*" end is 8 and start is 3, and Command gets "02TA". With no 'N'
        // the bytes are discarded.
        int32_t start = end;
        while (start > 0 && buf[start] != 'N') --start;
        if (buf[start] == 'N') Command(line, reinterpret_cast<const char*>(buf + start + 1), end - start - 1);
        // Keeps what follows the '*', which may be another whole command or the start of one.
        std::memmove(buf, buf + end + 1, static_cast<size_t>(len - end - 1));
        len -= end + 1;
      }
    }
  }

  bool WriteDump() const {
    if (O.Dump.empty()) return true;
    std::FILE* f = std::fopen(O.Dump.c_str(), "w");
    if (!f) return false;
    for (size_t s = 0; s < Meters.size(); ++s) {
      std::fprintf(f, "%zu", s + 1);
      // Registers are written as raw integers: tenths without a decimal point, and CSR as its
      // character code, 65 for 'A'.
      for (int32_t k = 0; k < kMeterRegisters; ++k)
        std::fprintf(f, " %s=%lld", kMeterMnemonics[k], static_cast<long long>(Meters[s].Reg[k]));
      std::fprintf(f, " T=%lld V=%lld R=%lld\n", static_cast<long long>(Meters[s].Transmits),
                   static_cast<long long>(Meters[s].Changes), static_cast<long long>(Meters[s].Resets));
    }
    return std::fclose(f) == 0;
  }

 private:
  void Animate() {
    if (!O.Animate || !Tick(LastTick)) return;
    ++Ticks;
    for (size_t s = 0; s < Meters.size(); ++s) {
      int64_t* r = Meters[s].Reg;
      // INP is updated first because the other three use the new value. For meter 1 it runs over
      // 100..299, so MAX climbs from 155 to 299 while MIN stays at 55 until it is reset.
      r[0] = 100 * static_cast<int64_t>(s + 1) + static_cast<int64_t>(Ticks % 200);
      r[1] = (r[1] + r[0]) % 1000000000;
      r[2] = std::max(r[2], r[0]);
      r[3] = std::min(r[3], r[0]);
    }
  }

  // text: two station digits, the command letter, the register letter, the
  // value; without "N" and "*".
  void Command(TLine& line, const char* text, int32_t length) {
    // The text is not ended by a zero byte, so the length is checked before the first four
    // characters are read. A bad command, or one for a meter not simulated here, gets no reply.
    if (length < 4 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return;
    const int32_t s = (text[0] - '0') * 10 + (text[1] - '0');
    const char command = text[2];
    const int32_t reg = text[3] - 'A';
    if (s < 1 || s > O.Stations || reg < 0 || reg >= kMeterRegisters) return;
    TMeter& meter = Meters[static_cast<size_t>(s - 1)];
    int64_t* r = meter.Reg;
    const std::string value(text + 4, static_cast<size_t>(length - 4));
    if (O.Verbose)
      std::fprintf(stderr, "plc-sim: meter %d: %c %s %s\n", s, command, kMeterMnemonics[reg], value.c_str());
    if (command == 'V') {
      ++meter.Changes;
      // The cast to uint8_t keeps a character code above 127 from turning negative.
      if (reg == 9 && value.size() == 1) r[9] = static_cast<uint8_t>(value[0]);
      char* end = nullptr;
      const long long v = std::strtoll(value.c_str(), &end, 10);
      // The whole text must be a number: "250" is stored, while "12.5" stops at the point and
      // leaves the register as it was. INP, TOT, MAX and MIN cannot be set this way.
      if (reg >= 4 && reg <= 8 && !value.empty() && end && *end == '\0') r[reg] = v;
      return;
    }
    if (command == 'R') {
      ++meter.Resets;
      if (reg == 1) r[1] = 0;
      // MAX and MIN restart from the present INP, not from 0, which would hold MIN at 0 for good.
      if (reg == 2 || reg == 3) r[reg] = r[0];
      return;
    }
    if (command != 'T') return;
    ++meter.Transmits;
    // V and R have returned by now, so the faults count just the commands that are due a reply.
    Faults.Next();
    if (Faults.Drop()) return;
    char shown[32];
    if (reg == 9) {
      std::snprintf(shown, sizeof shown, "%c", static_cast<char>(r[9]));
    } else if (reg <= 3) {
      const long long v = r[reg];
      // The sign is printed apart from the digits because integer division loses it: -5 gives 0
      // whole and 5 tenths, and must show as -0.5.
      std::snprintf(shown, sizeof shown, "%s%lld.%lld", v < 0 ? "-" : "", std::llabs(v) / 10,
                    std::llabs(v) % 10);
    } else {
      std::snprintf(shown, sizeof shown, "%lld", static_cast<long long>(r[reg]));
    }
    char reply[64];
    // The value is right-aligned in 8 places: meter 2 with INP 205 sends "02 INP     20.5". A
    // corrupt reply swaps the mnemonic and keeps the value.
    std::snprintf(reply, sizeof reply, "%02d %s %8s\r\n", s, Faults.Corrupt() ? "ERR" : kMeterMnemonics[reg],
                  shown);
    // The stray bytes hold no line end, so they arrive at the front of the reply's own line.
    if (Faults.Noise()) line.Send(std::string("\x13?\xff ", 4));
    line.Send(reply);
  }

  const TBusSimOptions& O;
  TFaults Faults;
  std::vector<TMeter> Meters;
  uint64_t Ticks = 0;
  TClock::time_point LastTick;
};

// --- HBM indicator --------------------------------------------------------------

void ServeHbm(const TBusSimOptions& o, TLine& line, const volatile std::sig_atomic_t* stop,
              const volatile std::sig_atomic_t* off) {
  TFaults faults{o, off};
  // The clamp prevents a division by zero and limits the rate to 100 a second; 5 a second gives
  // 200000 microseconds.
  const auto period = std::chrono::microseconds(1000000 / std::clamp<long>(o.Rate, 1, 100));
  auto next = TClock::now();
  bool noisePending = false;
  uint64_t n = 0;
  while (!*stop && !line.Closed) {
    // Whatever comes from the display is read and dropped.
    uint8_t sink[64];
    int32_t len = 0;
    const auto now = TClock::now();
    // Sent once between two readings, half a period before the next: 100 ms ahead at 5 a second.
    // The flag is cleared even when noise is off.
    if (noisePending && now >= next - period / 2) {
      noisePending = false;
      if (faults.Noise()) line.Send(std::string("\x55 99G\x03", 6));
    }
    if (now < next) {
      // The cast cuts a remainder under 1 ms to 0, which would spin, hence at least 1; at most 50
      // keeps the stop flag and the noise time checked. This read is also how a closed line is
      // noticed.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      line.ReadInto(sink, len, sizeof sink, static_cast<int32_t>(std::clamp<long long>(wait, 1, 50)));
      continue;
    }
    // Stepping from the due time keeps the rate from drifting. After a long delay no burst
    // follows: with a 200 ms period, a reading due at 1000 but sent at 1500 gives 1200, which is
    // past, so the next is at 1700.
    next += period;
    if (next < now) next = now + period;
    faults.Next();
    const bool gross = n % 2 == 0;
    const long long value = (gross ? -1234 : 5678) + (o.Animate ? static_cast<long long>(n) : 0);
    // Advanced for dropped readings too, so G and M keep their turns and animated values show a
    // gap. With --drop 2 the readings left out are n = 1, 3, 5, which are the M ones.
    ++n;
    noisePending = true;
    if (faults.Drop()) continue;
    char text[48];
    // -1234 becomes '-', 0012 and 34. The sign comes from the value itself, as the digits are
    // taken from its absolute value.
    std::snprintf(text, sizeof text, "\x02  %c%04lld.%02lld%c\x03", value < 0 ? '-' : '+',
                  std::llabs(value) / 100, std::llabs(value) % 100,
                  faults.Corrupt() ? 'X' : (gross ? 'G' : 'M'));
    line.Send(text);
    if (o.Verbose) std::fprintf(stderr, "plc-sim: reading %lld %c\n", value, gross ? 'G' : 'M');
  }
}

}  // namespace

// Returns once the serving loop has ended, with the dump taken from the final state. The
// descriptor is not closed here and stays the caller's.
bool ServeBus(const TBusSimOptions& options, int fd, const volatile std::sig_atomic_t* stop,
              const volatile std::sig_atomic_t* faultsOff) {
  TLine line;
  line.Fd = fd;
  if (options.Kind == "sub") {
    TSubBus bus(options, faultsOff);
    bus.Serve(line, stop);
    return bus.WriteDump();
  }
  if (options.Kind == "redlion") {
    TMeterBus bus(options, faultsOff);
    bus.Serve(line, stop);
    return bus.WriteDump();
  }
  // Any other Kind ends up here; this mode has no stored state, so Dump is ignored and the result
  // is true.
  ServeHbm(options, line, stop, faultsOff);
  return true;
}
