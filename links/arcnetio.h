// The access paths of the ARCNET adapters: a register interface of the
// controller (write register, read register, write block, read block), a
// parallel-port interface for the controller wired to a PC parallel port,
// and a byte stream for the USB adapter, with their Linux implementations:
//   TPortIo    direct ports (ioperm, inb/outb) at base + register
//   TDevPortIo a port device file (/dev/port or COMM ArcDevice), pread and
//              pwrite at base + register
//   TPpdevIo   the parallel-port driver (ppdev: PPCLAIM, PPWDATA,
//              PPWCONTROL, PPRDATA, PPDATADIR)
//   TFtdiIo    an FTDI USB serial chip through libftdi1, loaded at run time
// None of them touches a port that is not an adapter's: a base below 0x100
// or off an 8-port boundary is refused (see ArcBaseRefusal).
#pragma once

#include <cstdint>
#include <string>

// Controller registers and their bits.
namespace arcreg {
constexpr uint8_t kStatus = 0;   // read STATUS, write interrupt mask
constexpr uint8_t kCommand = 1;  // read DIAGSTAT, write COMMAND
constexpr uint8_t kAddrHigh = 2;
constexpr uint8_t kAddrLow = 3;
constexpr uint8_t kData = 4;
constexpr uint8_t kConfig = 6;
constexpr uint8_t kSubReg = 7;

constexpr uint8_t kStatusTa = 0x01;   // transmitter available
constexpr uint8_t kStatusTma = 0x02;  // message acknowledged
constexpr uint8_t kStatusRi = 0x80;   // packet received (reception inhibited)
constexpr uint8_t kDiagToken = 0x10;  // token seen
constexpr uint8_t kDiagDupId = 0x40;  // duplicate node id

constexpr uint8_t kCmdDisableTx = 0x01;
constexpr uint8_t kCmdDefineConfig = 0x0D;
constexpr uint8_t kCmdEnableRx = 0x84;
constexpr uint8_t kCmdTransmit = 0x13;
constexpr uint8_t kCmdClearFlags = 0x1E;
}  // namespace arcreg

// The register interface of one controller. Open paths only: an interface
// that is not open does nothing and reads 0.
class TArcRegisterIo {
 public:
  virtual ~TArcRegisterIo() = default;
  virtual bool IsOpen() const = 0;
  virtual void WriteReg(uint8_t reg, uint8_t value) = 0;
  virtual uint8_t ReadReg(uint8_t reg) = 0;
  // count bytes to (from) the register in turn.
  virtual void WriteBlock(uint8_t reg, const uint8_t* data, int32_t count);
  virtual void ReadBlock(uint8_t reg, uint8_t* data, int32_t count);
  // Why the path is not open ("" when it is).
  const std::string& Refusal() const { return Why; }

 protected:
  std::string Why;
};

// The three lines of a PC parallel port the adapter uses (base, base + 2)
// and the extended control register step.
class TLptIo {
 public:
  virtual ~TLptIo() = default;
  virtual bool IsOpen() const = 0;
  virtual void WriteData(uint8_t value) = 0;     // base
  virtual void WriteControl(uint8_t value) = 0;  // base + 2 (bit 5: data lines in)
  virtual uint8_t ReadData() = 0;                // base
  // base + 0x402 := 0x34 (byte mode); false when it could not be done.
  virtual bool SetByteMode() = 0;
  const std::string& Refusal() const { return Why; }

 protected:
  std::string Why;
};

// The byte stream of the USB adapter.
class TUsbIo {
 public:
  virtual ~TUsbIo() = default;
  // Opens the first device: reset, purge both buffers, time-outs, event
  // character 0x03. False (with Refusal set) when that fails.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Waits up to timeoutMs for received bytes; the count waiting (-1: the
  // device is gone).
  virtual int32_t WaitReceive(int32_t timeoutMs) = 0;
  // Up to max bytes that have arrived (a short wait of its own); -1 on error.
  virtual int32_t Read(uint8_t* data, int32_t max) = 0;
  virtual bool Write(const uint8_t* data, int32_t count) = 0;
  // Bytes not yet sent (0: sent).
  virtual int32_t TransmitQueue() = 0;
  const std::string& Refusal() const { return Why; }

 protected:
  std::string Why;
};

// "" when base may be an adapter's I/O base, else why not.
std::string ArcBaseRefusal(int32_t base);

// Direct ports: ioperm for base..base+7, then inb/outb.
class TPortIo : public TArcRegisterIo {
 public:
  explicit TPortIo(int32_t base);
  ~TPortIo() override;
  bool IsOpen() const override { return Open; }
  void WriteReg(uint8_t reg, uint8_t value) override;
  uint8_t ReadReg(uint8_t reg) override;
  // Whether the process may use ioperm for base..base+7 (the permission is
  // dropped again). Refused bases are never tried.
  static bool Allowed(int32_t base);

 private:
  int32_t Base;
  bool Open = false;
};

// A port device file: one byte at offset base + register.
class TDevPortIo : public TArcRegisterIo {
 public:
  TDevPortIo(const std::string& device, int32_t base);
  ~TDevPortIo() override;
  bool IsOpen() const override { return Fd >= 0; }
  void WriteReg(uint8_t reg, uint8_t value) override;
  uint8_t ReadReg(uint8_t reg) override;

 private:
  int Fd = -1;
  int32_t Base;
};

// The parallel port through ppdev; base is only used for the extended
// control register (ioperm when allowed).
class TPpdevIo : public TLptIo {
 public:
  TPpdevIo(const std::string& device, int32_t base);
  ~TPpdevIo() override;
  bool IsOpen() const override { return Fd >= 0; }
  void WriteData(uint8_t value) override;
  void WriteControl(uint8_t value) override;
  uint8_t ReadData() override;
  bool SetByteMode() override;

 private:
  int Fd = -1;
  int32_t Base;
  bool Reverse = false;
};

// The FTDI chip through libftdi1 ("libftdi1.so.2", loaded at run time; all
// entry points must be found).
class TFtdiIo : public TUsbIo {
 public:
  TFtdiIo();
  ~TFtdiIo() override;
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return Context != nullptr; }
  int32_t WaitReceive(int32_t timeoutMs) override;
  int32_t Read(uint8_t* data, int32_t max) override;
  bool Write(const uint8_t* data, int32_t count) override;
  int32_t TransmitQueue() override { return 0; }  // a write returns when sent

 private:
  bool Load();
  int32_t Fill();
  struct TApi;
  TApi* Api = nullptr;
  void* Library = nullptr;
  void* Context = nullptr;
  uint8_t Ahead[512] = {};
  int32_t AheadLen = 0;
};
