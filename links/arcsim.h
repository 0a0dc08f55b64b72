// A software ARCNET controller and a simulated segment: the controller's
// registers and memory (four 512-byte pages, the address pointer with its
// read and auto-increment bits, COUNT in the packet, STATUS, DIAGSTAT, node
// id and next id, the commands the adapters use, token seen, duplicate id)
// behind the same register interface as a real card; a segment that carries
// short packets between its controllers; the parallel-port lines decoded
// into a controller; a USB adapter that frames what its controller carries;
// and a PLC node that answers reads and takes writes and program images.
// Used by the tests, the bench and kovtool plc-sim --arcnet. No real port
// is ever touched here.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "links/arcnet.h"
#include "links/arcnetio.h"

class TArcSegment;

class TArcController {
 public:
  explicit TArcController(TArcSegment* segment) : Segment(segment) {}

  // The register interface (any thread).
  void WriteReg(uint8_t reg, uint8_t value);
  uint8_t ReadReg(uint8_t reg);
  // The controller's reset line.
  void Reset();

  // The node's own side, without register traffic (the USB adapter's
  // microcontroller): power up with a node id, send a message to a node
  // (true when acknowledged), take a received packet.
  void PowerUp(uint8_t nodeId);
  bool SendPacket(uint8_t destination, const TArcMessage& message);
  bool TakePacket(uint8_t& source, uint8_t& destination, TArcMessage& message);

  // Test hooks: a packet as if received into page 0 (source, destination,
  // COUNT and bytes as given), a forced duplicate id.
  void InjectPacket(uint8_t source, uint8_t destination, uint8_t count, const uint8_t* bytes, int32_t n);
  std::atomic<bool> ForceDuplicate{false};

  uint8_t NodeId() const { return Node.load(); }
  bool TransmitterOn() const { return TxOn.load(); }
  // Register operations (a block byte counts one) and STATUS reads.
  std::atomic<int64_t> RegisterOps{0};
  std::atomic<int64_t> StatusReads{0};
  std::atomic<int32_t> UnknownCommands{0};

 private:
  friend class TArcSegment;
  // The segment hands a packet (page image) to this node; true = acknowledged.
  bool Deliver(const uint8_t* page, uint8_t source, bool broadcast);
  void Command(uint8_t value, std::unique_lock<std::mutex>& guard);
  void ResetLocked();
  // Sends the pending packet when the token and the receiver allow.
  void TryTransmit(std::unique_lock<std::mutex>& guard);
  bool TxPending = false;
  uint8_t Pending[256] = {};

  TArcSegment* Segment;
  std::mutex Lock;
  uint8_t Mem[2048] = {};
  uint16_t Pointer = 0;
  bool AutoInc = false;
  uint8_t Config = 0;
  uint8_t Setup = 0;
  bool RxEnabled = false;
  bool RxBroadcast = false;
  uint8_t RxPage = 0;
  bool Ta = true, Tma = false, Ri = true;
  bool Packet = false;  // page RxPage holds a received packet
  std::atomic<uint8_t> Node{0};
  std::atomic<bool> TxOn{false};
};

class TArcSegment {
 public:
  // A new controller on the segment (owned by it).
  TArcController* AddNode();
  // The token stops circulating (every node loses it).
  std::atomic<bool> TokenLost{false};
  std::atomic<int64_t> Packets{0};

 private:
  friend class TArcController;
  enum class TCarry { Acked, Busy, Absent };
  TCarry Carry(const TArcController* from, const uint8_t* page);
  bool TokenSeen(const TArcController* node);
  bool Duplicate(const TArcController* node);

  std::mutex Lock;
  std::vector<std::unique_ptr<TArcController>> Nodes;
};

// The register interface over a controller of the segment.
class TArcControllerIo : public TArcRegisterIo {
 public:
  explicit TArcControllerIo(TArcController* controller) : C(controller) {}
  bool IsOpen() const override { return C != nullptr; }
  void WriteReg(uint8_t reg, uint8_t value) override { C->WriteReg(reg, value); }
  uint8_t ReadReg(uint8_t reg) override { return C->ReadReg(reg); }

 private:
  TArcController* C;
};

// The parallel-port lines as the adapter board decodes them: bit 3 of the
// control lines rising selects the register on the data lines, bit 1 rising
// writes the data lines to it (or, with bit 5 set, latches the register for
// the read), bit 2 rising resets the controller.
class TArcLptModel : public TLptIo {
 public:
  explicit TArcLptModel(TArcController* controller) : C(controller) {}
  bool IsOpen() const override { return C != nullptr; }
  void WriteData(uint8_t value) override;
  void WriteControl(uint8_t value) override;
  uint8_t ReadData() override;
  bool SetByteMode() override {
    ++ByteModeAsked;
    return EcrReachable;
  }
  bool EcrReachable = true;
  std::atomic<int32_t> ByteModeAsked{0};  // starts of the adapter
  int64_t PortOps = 0;                    // port writes and reads

 private:
  TArcController* C;
  uint8_t Data = 0;
  uint8_t Control = 0;
  uint8_t Selected = 0;
  uint8_t Latch = 0;
};

// The USB adapter's byte stream. With a controller it is the adapter: a
// frame written to it goes out as a packet, 0x06 comes back when the packet
// was acknowledged, and packets its node receives come back as frames.
// Without one it is a scripted stream: Feed queues bytes to be read (each
// Feed is one read's worth), Written collects what was written.
class TArcUsbModel : public TUsbIo {
 public:
  explicit TArcUsbModel(TArcController* controller = nullptr, uint8_t nodeId = 0)
      : C(controller), NodeId(nodeId) {}
  bool Open() override;
  void Close() override { Opened = false; }
  bool IsOpen() const override { return Opened; }
  int32_t WaitReceive(int32_t timeoutMs) override;
  int32_t Read(uint8_t* data, int32_t max) override;
  bool Write(const uint8_t* data, int32_t count) override;
  int32_t TransmitQueue() override { return 0; }

  void Feed(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Written();
  // The device goes away (reads and writes fail, opening fails).
  std::atomic<bool> Unplugged{false};
  std::atomic<int32_t> Opens{0};

 private:
  void Pump();
  bool Lost();
  std::atomic<bool> Gone{false};
  TArcController* C;
  uint8_t NodeId;
  bool Opened = false;
  std::mutex Lock;
  std::deque<std::vector<uint8_t>> Incoming;
  std::vector<uint8_t> Out;
};

// A PLC on the segment: answers reads (0x09/0x71 with bit 7) from its
// words, takes data word writes, program images (0x10, 0x17), hex program
// bytes (0x08) and flash command lists (0x70, which also clears bit 13 of
// its word 100: the erase is done).
class TSimArcPlc {
 public:
  TSimArcPlc(TArcSegment& segment, uint8_t plcId, uint8_t displayId);
  ~TSimArcPlc();
  bool Start();  // false when its controller did not come up
  void Stop();

  uint16_t Word(int32_t n);
  void SetWord(int32_t n, uint16_t value);
  std::vector<uint8_t> Program(int32_t plc);  // 0 or 1: 28672 bytes
  std::vector<uint8_t> HexArea();             // 65536 bytes at HexPrgAdr
  std::vector<std::vector<uint8_t>> FlashLists();
  int32_t HexPrgAdr = 0;
  // Changes a reply before it goes (false: no reply at all).
  std::function<bool(TArcMessage&)> ReplyHook;
  std::atomic<int64_t> Reads{0};
  std::atomic<int64_t> Writes{0};
  TArcController* Controller() const { return C; }

 private:
  void Run();
  void Handle(const TArcMessage& request);
  TArcController* C;
  std::unique_ptr<TArcnetDev> Node;
  std::thread Thread;
  std::atomic<bool> Stopping{false};
  std::mutex Lock;
  std::vector<uint16_t> Words;
  std::vector<uint8_t> Programs[2];
  std::vector<uint8_t> Hex;
  std::vector<std::vector<uint8_t>> Lists;
};
