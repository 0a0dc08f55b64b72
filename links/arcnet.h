// The ARCNET adapters. Each hides one way to reach the controller:
//   TArcnet     the controller's registers at ArcPort (direct ports)
//   TArcnetDev  the same registers through a port device file
//   TArcnetLpt  the controller on a PC parallel port, register by register
//   TArcnetUsb  the FTDI-based USB adapter with its own framing
// They carry one short ARCNET packet at a time: the message bytes (address
// low, address high, command, data) of TArcMessage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "links/arcnetio.h"

constexpr int32_t kArcMaxData = 250;                 // data bytes of one message
constexpr int32_t kArcMaxMessage = 3 + kArcMaxData;  // 253: COUNT 3 in a short packet
constexpr int32_t kArcDiagWord = 9901;               // parallel port: DIAGSTAT * 256 + STATUS

// Message commands (bit 7 set: a read request whose one data byte is the
// byte count asked for) and their address bases.
constexpr uint8_t kArcCmdDataWord = 0x09;   // address word * 2 + 0x7000, below FlashWord
constexpr uint8_t kArcCmdFlashWord = 0x71;  // address the word itself, at or above FlashWord
constexpr uint8_t kArcCmdProgram1 = 0x10;   // address position * 2 + 0x9000
constexpr uint8_t kArcCmdProgram2 = 0x17;
constexpr uint8_t kArcCmdHex = 0x08;        // address position * 2 + HexPrgAdr
constexpr uint8_t kArcCmdFlashList = 0x70;  // address 0xFF21
constexpr uint8_t kArcReadBit = 0x80;
constexpr uint16_t kArcDataWordBase = 0x7000;
constexpr uint16_t kArcProgramBase = 0x9000;
constexpr uint16_t kArcFlashListAddr = 0xFF21;
constexpr int32_t kArcProgramWords = 14336;  // a whole program image

struct TArcMessage {
  int32_t Length = 0;  // bytes in Bytes
  uint8_t Bytes[kArcMaxMessage] = {};
  uint16_t Address() const { return static_cast<uint16_t>(Bytes[0] | (Bytes[1] << 8)); }
  uint8_t Command() const { return Bytes[2]; }
  void SetHeader(uint16_t address, uint8_t command) {
    Bytes[0] = static_cast<uint8_t>(address & 0xFF);
    Bytes[1] = static_cast<uint8_t>(address >> 8);
    Bytes[2] = command;
  }
};

// Waits between the controller's start steps; tests keep them.
struct TArcTiming {
  int32_t StartWaitMs = 200;   // after the node id is written
  int32_t LptResetMs = 100;    // around the parallel port's reset pulse
  int32_t UsbReceiveMs = 500;  // the receive event's wait
};

class TArcnet {
 public:
  // Direct ports: io is the register path (TPortIo, or a model in tests).
  TArcnet(std::unique_ptr<TArcRegisterIo> io, uint8_t ownId, uint8_t subId, TArcTiming timing = {});
  virtual ~TArcnet();
  TArcnet(const TArcnet&) = delete;
  TArcnet& operator=(const TArcnet&) = delete;

  // The virtual constructor: resets and starts the controller; Ready tells
  // whether it came up. The creator calls it once after construction.
  virtual void Create();
  virtual bool Received();
  virtual bool Transmitted();
  virtual void Send(const TArcMessage& message);
  virtual bool Receive(TArcMessage& message);
  virtual bool Confirmed();
  // The USB adapter closes and opens its device again; the others do nothing.
  virtual void Reopen() {}
  virtual bool IsUsb() const { return false; }

  bool Ready = false;
  uint8_t OwnId;
  uint8_t SubId;
  // Why the adapter is not ready ("" when it is).
  std::string Refusal;

 protected:
  virtual void WriteReg(uint8_t reg, uint8_t value);
  virtual uint8_t ReadReg(uint8_t reg);
  virtual void WriteBlock(uint8_t reg, const uint8_t* data, int32_t count);
  virtual void ReadBlock(uint8_t reg, uint8_t* data, int32_t count);

  // Step 1 of the start: reset and the node id.
  void ResetAndSetNodeId(uint8_t nodeId);
  // Step 3: configuration, transmitter, reception, flags.
  void EnableController();
  // The parallel-port adapter addresses bytes one at a time.
  virtual bool PointerPerByte() const { return false; }
  void Sleep(int32_t ms) const;

  std::unique_ptr<TArcRegisterIo> Io;
  TArcTiming Timing;
};

// The port device file: its start reads the node id back.
class TArcnetDev : public TArcnet {
 public:
  using TArcnet::TArcnet;
  void Create() override;
};

// The controller on a parallel port: every register access is a select and
// a data cycle on the port lines.
class TArcnetLpt : public TArcnetDev {
 public:
  TArcnetLpt(std::unique_ptr<TLptIo> lpt, uint8_t ownId, uint8_t subId, TArcTiming timing = {});
  ~TArcnetLpt() override;
  void Create() override;
  void Send(const TArcMessage& message) override;

 protected:
  void WriteReg(uint8_t reg, uint8_t value) override;
  uint8_t ReadReg(uint8_t reg) override;
  void WriteBlock(uint8_t reg, const uint8_t* data, int32_t count) override;
  void ReadBlock(uint8_t reg, uint8_t* data, int32_t count) override;
  bool PointerPerByte() const override { return true; }

 private:
  void Select(uint8_t reg);
  std::unique_ptr<TLptIo> Lpt;
};

// The USB adapter: framed messages over a byte stream.
class TArcnetUsb : public TArcnet {
 public:
  TArcnetUsb(std::unique_ptr<TUsbIo> usb, uint8_t ownId, uint8_t subId, TArcTiming timing = {});
  ~TArcnetUsb() override;
  void Create() override;
  bool Received() override;
  bool Transmitted() override;
  void Send(const TArcMessage& message) override;
  bool Receive(TArcMessage& message) override;
  bool Confirmed() override;
  void Reopen() override;
  bool IsUsb() const override { return true; }

  // The frame of a message from `from` to `to` (start, escaped body, end).
  static int32_t BuildFrame(const TArcMessage& message, uint8_t from, uint8_t to, uint8_t* frame);
  // Decodes a frame: its source and destination and message; true when its
  // body is whole, at most 250 bytes, its length byte agrees and its CRC
  // matches.
  static bool DecodeFrame(const uint8_t* frame, int32_t length, uint8_t& from, uint8_t& to,
                          TArcMessage& message);
  // Decodes a frame; true when it is one from `from` to `to` with a good CRC.
  static bool ParseFrame(const uint8_t* frame, int32_t length, uint8_t from, uint8_t to,
                         TArcMessage& message);

 private:
  int32_t ReadSome(uint8_t* data, int32_t max);
  std::unique_ptr<TUsbIo> Usb;
  int32_t ReceiveCount = 0;  // bytes known to wait
  uint8_t Frame[512] = {};
};

// The adapter the COMM settings choose on Linux, created and started:
//   ArcPort "USB" (ArcUsb)    TArcnetUsb over libftdi1
//   ArcPort 888 or 632        TArcnetLpt over ppdev (/dev/parport0, /dev/parport1
//                             or COMM ArcDevice)
//   another base              TArcnet over direct ports when ioperm is
//                             allowed, else TArcnetDev over /dev/port (or
//                             ArcDevice)
// A path that cannot be opened leaves the adapter not ready, with Refusal
// saying why. ArcPort 0 or a base that is not an adapter's is never touched.
std::unique_ptr<TArcnet> CreateArcnetAdapter(bool usb, int32_t arcPort, const std::string& arcDevice,
                                             uint8_t ownId, uint8_t subId);
