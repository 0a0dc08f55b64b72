/*
 * Carries register bytes, parallel-port line changes and a USB byte stream to real hardware
 * through Linux calls or a library loaded at run time. The port and parallel-port objects try to
 * open once, in their constructors, while the USB object can be opened and closed repeatedly. A
 * failed opening leaves its reason in Why and the object inert. Received USB bytes pass through
 * one look-ahead buffer: Fill tops it up, WaitReceive reports how much it holds, and Read drains
 * it.
 */
#include "links/arcnetio.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define KOV_HAVE_PORT_IO 1
#else
#define KOV_HAVE_PORT_IO 0
#endif

void TArcRegisterIo::WriteBlock(uint8_t reg, const uint8_t* data, int32_t count) {
  for (int32_t k = 0; k < count; ++k) WriteReg(reg, data[k]);
}

void TArcRegisterIo::ReadBlock(uint8_t reg, uint8_t* data, int32_t count) {
  for (int32_t k = 0; k < count; ++k) data[k] = ReadReg(reg);
}

std::string ArcBaseRefusal(int32_t base) {
  if (base == 0) return "ArcPort 0: no adapter configured";
  // The upper limit leaves room for eight registers: 0xFFF8 + 7 is 0xFFFF, the last I/O port.
  // Negative values fail the lower test.
  if (base < 0x100 || base > 0xFFF8)
    return "ArcPort " + std::to_string(base) + " is not an adapter's I/O base";
  // For example 0x2E0 passes, while 0x2E4 leaves a remainder of 4 and is refused.
  if (base % 8 != 0) return "ArcPort " + std::to_string(base) + " is not on an 8-port boundary";
  return "";
}

// --- direct ports -------------------------------------------------------------

bool TPortIo::Allowed(int32_t base) {
#if KOV_HAVE_PORT_IO
  if (!ArcBaseRefusal(base).empty()) return false;
  if (::ioperm(static_cast<unsigned long>(base), 8, 1) != 0) return false;
  ::ioperm(static_cast<unsigned long>(base), 8, 0);
  return true;
#else
  (void)base;
  return false;
#endif
}

TPortIo::TPortIo(int32_t base) : Base(base) {
  Why = ArcBaseRefusal(base);
  if (!Why.empty()) return;
#if KOV_HAVE_PORT_IO
  // The kernel grants the ports to the calling thread, not to threads already running, so it
  // matters which thread creates the object.
  if (::ioperm(static_cast<unsigned long>(base), 8, 1) == 0) {
    Open = true;
    return;
  }
  Why = std::string("ioperm: ") + std::strerror(errno) + " (needs root or CAP_SYS_RAWIO)";
#else
  Why = "no port instructions on this machine";
#endif
}

TPortIo::~TPortIo() {
#if KOV_HAVE_PORT_IO
  if (Open) ::ioperm(static_cast<unsigned long>(Base), 8, 0);
#endif
}

void TPortIo::WriteReg(uint8_t reg, uint8_t value) {
#if KOV_HAVE_PORT_IO
  // The range test keeps the access inside the eight granted ports; port instructions outside the
  // grant make the processor fault. outb takes the value first and the port second.
  if (Open && reg < 8) outb(value, static_cast<unsigned short>(Base + reg));
#else
  (void)reg;
  (void)value;
#endif
}

uint8_t TPortIo::ReadReg(uint8_t reg) {
#if KOV_HAVE_PORT_IO
  if (Open && reg < 8) return inb(static_cast<unsigned short>(Base + reg));
#else
  (void)reg;
#endif
  return 0;
}

// --- port device file ---------------------------------------------------------

TDevPortIo::TDevPortIo(const std::string& device, int32_t base) : Base(base) {
  Why = ArcBaseRefusal(base);
  if (!Why.empty()) return;
  Fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) Why = device + ": " + std::strerror(errno);
}

TDevPortIo::~TDevPortIo() {
  if (Fd >= 0) ::close(Fd);
}

void TDevPortIo::WriteReg(uint8_t reg, uint8_t value) {
  if (Fd < 0 || reg >= 8) return;
  // The file offset is the port number, and pwrite carries it in the call, so no separate seek can
  // come between position and access.
  if (::pwrite(Fd, &value, 1, Base + reg) != 1) {
    // A failing device does nothing more than a missing one.
  }
}

uint8_t TDevPortIo::ReadReg(uint8_t reg) {
  uint8_t value = 0;
  if (Fd < 0 || reg >= 8) return 0;
  if (::pread(Fd, &value, 1, Base + reg) != 1) return 0;
  return value;
}

// --- ppdev --------------------------------------------------------------------

TPpdevIo::TPpdevIo(const std::string& device, int32_t base) : Base(base) {
  Fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    Why = device + ": " + std::strerror(errno);
    return;
  }
  // ppdev wants the port claimed before it accepts data and control calls. If the claim fails the
  // descriptor is closed and set back to -1, so IsOpen is false and the destructor releases
  // nothing.
  if (::ioctl(Fd, PPCLAIM) != 0) {
    Why = device + ": PPCLAIM: " + std::strerror(errno);
    ::close(Fd);
    Fd = -1;
  }
}

TPpdevIo::~TPpdevIo() {
  if (Fd < 0) return;
  ::ioctl(Fd, PPRELEASE);
  ::close(Fd);
}

void TPpdevIo::WriteData(uint8_t value) {
  if (Fd >= 0) ::ioctl(Fd, PPWDATA, &value);
}

void TPpdevIo::WriteControl(uint8_t value) {
  if (Fd < 0) return;
  // The driver turns the data lines with its own call, not by bit 5.
  const bool reverse = (value & 0x20) != 0;
  // The direction call is made only on a change, and before the control lines move, so a strobe in
  // the same value meets data lines already turned. From forward, 0x2A first sets direction 1,
  // then writes 0x0A to the control lines.
  if (reverse != Reverse) {
    int dir = reverse ? 1 : 0;
    ::ioctl(Fd, PPDATADIR, &dir);
    Reverse = reverse;
  }
  uint8_t lines = static_cast<uint8_t>(value & 0x0F);
  ::ioctl(Fd, PPWCONTROL, &lines);
}

uint8_t TPpdevIo::ReadData() {
  // A closed port or a failed read gives 0x3F here, not the 0 of the register paths.
  uint8_t value = 0x3F;
  if (Fd >= 0 && ::ioctl(Fd, PPRDATA, &value) != 0) value = 0x3F;
  return value;
}

bool TPpdevIo::SetByteMode() {
#if KOV_HAVE_PORT_IO
  const int32_t ecr = Base + 0x402;
  // Only these two bases are tried, which puts the register at 0x77A or 0x67A. Permission covers
  // that single port and is dropped right after the write.
  if (Fd >= 0 && (Base == 0x378 || Base == 0x278) && ::ioperm(static_cast<unsigned long>(ecr), 1, 1) == 0) {
    outb(0x34, static_cast<unsigned short>(ecr));
    ::ioperm(static_cast<unsigned long>(ecr), 1, 0);
    return true;
  }
#endif
  return false;
}

// --- libftdi1 -----------------------------------------------------------------

struct TFtdiIo::TApi {
  // The library's context is held as a plain void pointer, so its header is not needed to build.
  // The signatures must match the library's C functions, because the cast in Entry checks nothing.
  void* (*New)();
  void (*Free)(void*);
  int (*OpenIndex)(void*, int, int, const char*, const char*, unsigned int);
  int (*Reset)(void*);
  int (*Purge)(void*);
  int (*Latency)(void*, unsigned char);
  int (*EventChar)(void*, unsigned char, unsigned char);
  int (*ErrorChar)(void*, unsigned char, unsigned char);
  int (*ReadData)(void*, unsigned char*, int);
  int (*WriteData)(void*, const unsigned char*, int);
  int (*CloseDev)(void*);
  const char* (*Error)(void*);
};

TFtdiIo::TFtdiIo() = default;

TFtdiIo::~TFtdiIo() {
  // Close calls through Api, so it must run before the table is deleted and the library unloaded.
  Close();
  delete Api;
  if (Library) ::dlclose(Library);
}

template <class F>
static bool Entry(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(lib, name));
  return f != nullptr;
}

bool TFtdiIo::Load() {
  if (Api) return true;
  Library = ::dlopen("libftdi1.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!Library) {
    Why = "libftdi1.so.2 not found (package libftdi1-2)";
    return false;
  }
  auto* api = new TApi{};
  bool ok =
      Entry(Library, "ftdi_new", api->New) && Entry(Library, "ftdi_free", api->Free) &&
      Entry(Library, "ftdi_usb_open_desc_index", api->OpenIndex) &&
      Entry(Library, "ftdi_usb_reset", api->Reset) &&
      Entry(Library, "ftdi_set_latency_timer", api->Latency) &&
      Entry(Library, "ftdi_set_event_char", api->EventChar) &&
      Entry(Library, "ftdi_set_error_char", api->ErrorChar) &&
      Entry(Library, "ftdi_read_data", api->ReadData) && Entry(Library, "ftdi_write_data", api->WriteData) &&
      Entry(Library, "ftdi_usb_close", api->CloseDev) && Entry(Library, "ftdi_get_error_string", api->Error);
  // Either flush function will do; the second name is looked up only when the first is absent.
  ok = ok &&
       (Entry(Library, "ftdi_tcioflush", api->Purge) || Entry(Library, "ftdi_usb_purge_buffers", api->Purge));
  if (!ok) {
    delete api;
    ::dlclose(Library);
    // With Library null again, a later Load starts afresh and the destructor does not unload a
    // second time.
    Library = nullptr;
    Why = "libftdi1.so.2 lacks an entry point";
    return false;
  }
  // Api is set only once the table is complete, so a non-null Api means that all its pointers can
  // be called.
  Api = api;
  return true;
}

bool TFtdiIo::Open() {
  Close();
  if (!Load()) return false;
  void* ctx = Api->New();
  if (!ctx) {
    Why = "ftdi_new failed";
    return false;
  }
  // The first FTDI device of the usual single-port chips.
  static constexpr int kProducts[] = {0x6001, 0x6015, 0x6014, 0x6010};
  // Products are tried in list order and the first that opens wins, so a 0x6001 is preferred to a
  // 0x6010 when both are plugged in.
  int rc = -1;
  for (int product : kProducts)
    if ((rc = Api->OpenIndex(ctx, 0x0403, product, nullptr, nullptr, 0)) == 0) break;
  if (rc != 0) {
    // The error text belongs to the context and must be copied before the context is freed.
    Why = std::string("no FTDI device: ") + Api->Error(ctx);
    Api->Free(ctx);
    return false;
  }
  // Reset, purge both buffers, a short latency (the read time-out), the
  // event character 0x03 on and the error character off.
  if (Api->Reset(ctx) != 0 || Api->Purge(ctx) != 0 || Api->Latency(ctx, 2) != 0 ||
      Api->EventChar(ctx, 0x03, 1) != 0 || Api->ErrorChar(ctx, 0, 0) != 0) {
    Why = std::string("FTDI device not configurable: ") + Api->Error(ctx);
    Api->CloseDev(ctx);
    Api->Free(ctx);
    return false;
  }
  Context = ctx;
  AheadLen = 0;
  Why.clear();
  return true;
}

void TFtdiIo::Close() {
  if (!Context) return;
  Api->CloseDev(Context);
  Api->Free(Context);
  Context = nullptr;
  AheadLen = 0;
}

int32_t TFtdiIo::Fill() {
  if (!Context) return -1;
  // The result is the total held, not the number just read. With 100 bytes held the library is
  // asked for at most 412 more, and a full buffer returns 512 without a read.
  if (AheadLen >= static_cast<int32_t>(sizeof Ahead)) return AheadLen;
  const int n = Api->ReadData(Context, Ahead + AheadLen, static_cast<int>(sizeof Ahead) - AheadLen);
  if (n < 0) return -1;
  AheadLen += n;
  return AheadLen;
}

int32_t TFtdiIo::WaitReceive(int32_t timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (int32_t step = 0; step < 100000; ++step) {
    const int32_t n = Fill();
    // Data and the -1 of a lost device both end the wait. Fill comes before the clock test, so a
    // time-out of 0 still polls once.
    if (n != 0) return n;
    if (std::chrono::steady_clock::now() >= until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

int32_t TFtdiIo::Read(uint8_t* data, int32_t max) {
  // The device is read only when nothing is held. With 10 bytes held and max 4, four are copied,
  // the other six move to the front and AheadLen becomes 6.
  if (AheadLen == 0 && Fill() < 0) return -1;
  const int32_t n = std::min(max, AheadLen);
  std::memcpy(data, Ahead, static_cast<size_t>(n));
  std::memmove(Ahead, Ahead + n, static_cast<size_t>(AheadLen - n));
  AheadLen -= n;
  return n;
}

bool TFtdiIo::Write(const uint8_t* data, int32_t count) {
  if (!Context) return false;
  // A partial write counts as a failure.
  return Api->WriteData(Context, data, count) == count;
}
