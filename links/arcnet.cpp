/*
 * Drives an ARCNET controller through its registers, or a USB adapter through framed bytes, behind
 * one TArcnet interface. The shared Send and Receive move packets through the controller's buffer
 * pages using virtual register calls, so the parallel port replaces only the register cycles and
 * its own start-up. The USB class keeps no register path and builds, checks and reads frames
 * instead. Create must run before traffic and leaves its outcome in Ready and Refusal;
 * CreateArcnetAdapter picks the class and calls it. On USB, Receive also depends on the byte count
 * left by the preceding Received.
 */
#include "links/arcnet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/textutil.h"
#include "foundation/wordmem.h"

using namespace arcreg;

// --- TArcnet: the controller by its registers -------------------------------------

TArcnet::TArcnet(std::unique_ptr<TArcRegisterIo> io, uint8_t ownId, uint8_t subId, TArcTiming timing)
    : OwnId(ownId), SubId(subId), Io(std::move(io)), Timing(timing) {}

TArcnet::~TArcnet() {
  // Node id 0 takes the controller off the network. The parallel-port and
  // USB adapters close in their own destructors (their paths are theirs).
  if (Io && Io->IsOpen()) ResetAndSetNodeId(0);
}

void TArcnet::Sleep(int32_t ms) const {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TArcnet::WriteReg(uint8_t reg, uint8_t value) {
  if (Io) Io->WriteReg(reg, value);
}

uint8_t TArcnet::ReadReg(uint8_t reg) {
  // With no register path reads give 0 and writes do nothing; the parallel-port and USB classes
  // hand the base a null Io.
  return Io ? Io->ReadReg(reg) : 0;
}

void TArcnet::WriteBlock(uint8_t reg, const uint8_t* data, int32_t count) {
  if (Io) Io->WriteBlock(reg, data, count);
}

void TArcnet::ReadBlock(uint8_t reg, uint8_t* data, int32_t count) {
  if (Io)
    Io->ReadBlock(reg, data, count);
  else
    std::memset(data, 0, static_cast<size_t>(count));
}

// The low bits written to kConfig choose what kSubReg stands for, so each kSubReg write must
// follow its own selection. The sequence ends with sub-address 1 selected, which lets a later read
// of kSubReg return the node id.
void TArcnet::ResetAndSetNodeId(uint8_t nodeId) {
  WriteReg(kStatus, 0);
  WriteReg(kConfig, 0x84);  // reset
  WriteReg(kConfig, 0x06);  // sub-address 2: setup
  WriteReg(kSubReg, 0);
  WriteReg(kConfig, 0x05);  // sub-address 1: node id
  WriteReg(kSubReg, nodeId);
}

// This turns the transmitter on, so the Create methods call it only after the duplicate-id check
// has passed. It also moves kConfig off sub-address 1, so the node id must be read back before it.
void TArcnet::EnableController() {
  WriteReg(kCommand, kCmdDefineConfig);
  WriteReg(kConfig, 0x24);  // transmitter enable
  WriteReg(kCommand, kCmdEnableRx);
  WriteReg(kCommand, kCmdClearFlags);
}

void TArcnet::Create() {
  Ready = false;
  if (!Io || !Io->IsOpen()) {
    Refusal = Io ? Io->Refusal() : "no register path";
    return;
  }
  ResetAndSetNodeId(OwnId);
  Sleep(Timing.StartWaitMs);
  // The controller needs the wait above to watch the network before this bit can tell whether
  // another node uses the same id.
  if (ReadReg(kCommand) & kDiagDupId) {
    Refusal = "duplicate node id " + std::to_string(OwnId) + " on the network";
    return;
  }
  EnableController();
  Ready = true;
  Refusal.clear();
}

bool TArcnet::Received() {
  return (ReadReg(kStatus) & kStatusRi) != 0;
}

bool TArcnet::Transmitted() {
  // TA alone means the transmitter is free again, even if nobody took the packet; TMA adds that
  // the receiver acknowledged it. Both must be set.
  return (ReadReg(kStatus) & (kStatusTa | kStatusTma)) == (kStatusTa | kStatusTma);
}

bool TArcnet::Confirmed() {
  // The controller handles acknowledgement itself, so there is no separate confirmation to wait
  // for as on USB.
  return Transmitted();
}

void TArcnet::Send(const TArcMessage& message) {
  // Any transmission still pending is cancelled before its page is overwritten, even when the
  // length test below then refuses the new message.
  WriteReg(kCommand, kCmdDisableTx);
  const int32_t n = message.Length;
  if (n <= 0 || n > kArcMaxMessage) return;
  // With auto-increment the pointer moves on after each data access; without it the address is
  // written before every byte.
  const bool perByte = PointerPerByte();
  WriteReg(kAddrHigh, perByte ? 0x04 : 0x44);  // page 2 (auto-increment)
  WriteReg(kAddrLow, 1);
  WriteReg(kData, SubId);
  if (perByte) WriteReg(kAddrLow, 2);
  // A short packet is stored against the end of its 256-byte page, and COUNT is the offset where
  // it starts. For n = 5 COUNT is 251 and the bytes fill 251 to 255; the largest n, 253, gives 3,
  // just past the header.
  WriteReg(kData, static_cast<uint8_t>(256 - n));  // COUNT
  WriteReg(kAddrLow, static_cast<uint8_t>(256 - n));
  WriteBlock(kData, message.Bytes, n);
  // RI set means the receiver is idle, so it is enabled before transmitting to be ready for the
  // answer.
  if (ReadReg(kStatus) & kStatusRi) WriteReg(kCommand, kCmdEnableRx);
  WriteReg(kCommand, kCmdTransmit);
}

bool TArcnet::Receive(TArcMessage& message) {
  message.Length = 0;
  const bool perByte = PointerPerByte();
  WriteReg(kAddrHigh, perByte ? 0x80 : 0xC0);  // page 0, read (auto-increment)
  WriteReg(kAddrLow, 1);
  const uint8_t destination = ReadReg(kData);
  // Destination 0 is a broadcast. Packets for other nodes are skipped, but the receiver is still
  // enabled again below.
  if (destination == 0 || destination == OwnId) {
    if (perByte) WriteReg(kAddrLow, 2);
    const uint8_t count = ReadReg(kData);
    // A short packet's data start after its three header bytes.
    if (count >= 3) {
      // With count at least 3, n is at most 253, exactly the size of message.Bytes. A count of 251
      // gives 5 bytes.
      const int32_t n = 256 - count;
      WriteReg(kAddrLow, count);
      ReadBlock(kData, message.Bytes, n);
      message.Length = n;
    }
  }
  // Comes after the copy, because an enabled receiver may overwrite page 0 with the next packet.
  WriteReg(kCommand, kCmdEnableRx);
  return message.Length > 0;
}

// --- TArcnetDev ------------------------------------------------------------------

void TArcnetDev::Create() {
  Ready = false;
  if (!Io || !Io->IsOpen()) {
    Refusal = Io ? Io->Refusal() : "no register path";
    return;
  }
  ResetAndSetNodeId(OwnId);
  Sleep(Timing.StartWaitMs);
  // ResetAndSetNodeId left sub-address 1 selected, so this reads back the id just written. A path
  // with no working controller behind it is unlikely to return it.
  const uint8_t nodeId = ReadReg(kSubReg);
  if (nodeId != OwnId) {
    Refusal = "the controller's node id reads " + std::to_string(nodeId) + ", not " + std::to_string(OwnId);
    return;
  }
  if (ReadReg(kCommand) & kDiagDupId) {
    Refusal = "duplicate node id " + std::to_string(OwnId) + " on the network";
    return;
  }
  EnableController();
  Ready = true;
  Refusal.clear();
}

// --- TArcnetLpt ------------------------------------------------------------------

TArcnetLpt::TArcnetLpt(std::unique_ptr<TLptIo> lpt, uint8_t ownId, uint8_t subId, TArcTiming timing)
    : TArcnetDev(nullptr, ownId, subId, timing), Lpt(std::move(lpt)) {}

TArcnetLpt::~TArcnetLpt() {
  // Must happen here: by the time the base destructor runs, virtual calls no longer reach this
  // class's register cycles, and its Io is null.
  if (Lpt && Lpt->IsOpen()) ResetAndSetNodeId(0);
}

void TArcnetLpt::Select(uint8_t reg) {
  // Control 0 also turns the data lines back to output after a read, which left them as input. The
  // pulse on 8 then latches the register number.
  Lpt->WriteControl(0);
  Lpt->WriteData(reg);
  Lpt->WriteControl(8);
  Lpt->WriteControl(0);
}

void TArcnetLpt::WriteReg(uint8_t reg, uint8_t value) {
  if (!Lpt || !Lpt->IsOpen()) return;
  Select(reg);
  Lpt->WriteControl(0);
  Lpt->WriteData(value);
  Lpt->WriteControl(2);
  Lpt->WriteControl(0);
}

uint8_t TArcnetLpt::ReadReg(uint8_t reg) {
  if (!Lpt || !Lpt->IsOpen()) return 0;
  Select(reg);
  // 0x20 switches the port's data lines to input before the read strobes start, so that port and
  // controller do not both drive them. The value is taken while 0x23 is held.
  Lpt->WriteControl(0x20);
  Lpt->WriteControl(0x21);
  Lpt->WriteControl(0x23);
  const uint8_t value = Lpt->ReadData();
  Lpt->WriteControl(0x20);
  return value;
}

void TArcnetLpt::WriteBlock(uint8_t reg, const uint8_t* data, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // The pointer is set for each byte and counts up to the end of the page: with count 5 it runs
    // 251, 252, 253, 254, 255. This suits only blocks that end at offset 255, as packet data do.
    WriteReg(kAddrLow, static_cast<uint8_t>((i - count) & 0xFF));
    WriteReg(reg, data[i]);
  }
}

void TArcnetLpt::ReadBlock(uint8_t reg, uint8_t* data, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    WriteReg(kAddrLow, static_cast<uint8_t>((i - count) & 0xFF));
    data[i] = ReadReg(reg);
  }
}

void TArcnetLpt::Create() {
  Ready = false;
  if (!Lpt || !Lpt->IsOpen()) {
    Refusal = Lpt ? Lpt->Refusal() : "no parallel port";
    return;
  }
  // A failure here is only reported; the node id read back below decides whether the port really
  // works.
  if (!Lpt->SetByteMode())
    std::fprintf(stderr,
                 "ARCNET: the parallel port's extended control register is not reachable; left as it is\n");
  Sleep(Timing.LptResetMs);
  Lpt->WriteControl(4);  // reset pulse
  Sleep(1);
  Lpt->WriteControl(0);
  Sleep(Timing.LptResetMs);
  WriteReg(kCommand, 0);
  ReadReg(kCommand);
  ResetAndSetNodeId(OwnId);
  Sleep(Timing.StartWaitMs);
  const uint8_t nodeId = ReadReg(kSubReg);
  if (nodeId != OwnId) {
    Refusal = "the controller's node id reads " + std::to_string(nodeId) + ", not " + std::to_string(OwnId);
    return;
  }
  if (ReadReg(kCommand) & kDiagDupId) {
    Refusal = "duplicate node id " + std::to_string(OwnId) + " on the network";
    return;
  }
  EnableController();
  Ready = true;
  Refusal.clear();
}

void TArcnetLpt::Send(const TArcMessage& message) {
  // No token seen: the controller has fallen off the network; start again.
  if (!(ReadReg(kCommand) & kDiagToken)) Create();
  // If the restart failed the message is dropped. With the default timing a restart blocks the
  // caller for about 100 + 1 + 100 + 200 = 401 ms.
  if (!Ready) return;
  TArcnet::Send(message);
  // A diagnostic byte of 0x20 and a status of 0x05 give 0x2005, stored as 8197.
  const uint16_t diag = static_cast<uint16_t>(ReadReg(kCommand) * 256 + ReadReg(kStatus));
  SetWord(kArcDiagWord, diag);
}

// --- TArcnetUsb ------------------------------------------------------------------

namespace {
constexpr uint8_t kFrameStart = 0x02;
constexpr uint8_t kFrameEnd = 0x03;
constexpr uint8_t kFrameEscape = 0x01;
constexpr uint8_t kConfirm = 0x06;
// Limit of a decoded body: source, destination, length byte, message and two CRC bytes, which
// leaves 245 for the message.
constexpr int32_t kMaxBody = 250;
// Reads allowed after the first, so one Receive makes at most 21.
constexpr int32_t kMoreReads = 20;
}  // namespace

TArcnetUsb::TArcnetUsb(std::unique_ptr<TUsbIo> usb, uint8_t ownId, uint8_t subId, TArcTiming timing)
    : TArcnet(nullptr, ownId, subId, timing), Usb(std::move(usb)) {}

TArcnetUsb::~TArcnetUsb() {
  if (Usb) Usb->Close();
}

void TArcnetUsb::Create() {
  Ready = Usb && Usb->Open();
  Refusal = Ready ? "" : (Usb ? Usb->Refusal() : "no USB path");
}

void TArcnetUsb::Reopen() {
  if (!Usb) return;
  // Close comes first so that Create opens the device afresh; Ready and Refusal then tell how it
  // went.
  Usb->Close();
  Create();
}

int32_t TArcnetUsb::BuildFrame(const TArcMessage& message, uint8_t from, uint8_t to, uint8_t* frame) {
  // The caller's buffer must hold 2 * (n + 5) + 2 bytes, for the case that every body byte is
  // escaped: 518 for the longest message.
  const int32_t n = std::clamp(message.Length, 0, kArcMaxMessage);
  uint8_t body[kArcMaxMessage + 5];
  body[0] = from;
  body[1] = to;
  body[2] = static_cast<uint8_t>(n);
  std::memcpy(body + 3, message.Bytes, static_cast<size_t>(n));
  // The CRC covers the plain body before escaping and goes out low byte first; its own two bytes
  // are escaped like the rest.
  const uint16_t crc = Crc16(body, static_cast<size_t>(n + 3));
  body[n + 3] = static_cast<uint8_t>(crc & 0xFF);
  body[n + 4] = static_cast<uint8_t>(crc >> 8);
  int32_t len = 0;
  frame[len++] = kFrameStart;
  for (int32_t k = 0; k < n + 5; ++k) {
    const uint8_t b = body[k];
    // Escaping sets bit 7, so 0x03 travels as 0x01 0x83. The start and end values therefore never
    // appear inside a frame.
    if (b == kFrameEscape || b == kFrameStart || b == kFrameEnd) {
      frame[len++] = kFrameEscape;
      frame[len++] = static_cast<uint8_t>(b | 0x80);
    } else {
      frame[len++] = b;
    }
  }
  frame[len++] = kFrameEnd;
  return len;
}

bool TArcnetUsb::DecodeFrame(const uint8_t* frame, int32_t length, uint8_t& from, uint8_t& to,
                             TArcMessage& message) {
  message.Length = 0;
  if (length < 2 || frame[0] != kFrameStart || frame[length - 1] != kFrameEnd) return false;
  uint8_t body[kMaxBody];
  int32_t n = 0;
  for (int32_t k = 1; k < length - 1; ++k) {
    uint8_t b = frame[k];
    if (b == kFrameEscape) {
      // An escape must be followed by a body byte; one that stands right before the end mark
      // spoils the frame.
      if (++k >= length - 1) return false;
      b = static_cast<uint8_t>(frame[k] & 0x7F);
    }
    if (n >= kMaxBody) return false;
    body[n++] = b;
  }
  // Five bytes are overhead, so a body with no message is refused. A length byte of 4 needs n = 9.
  // This also guarantees that the CRC bytes and the copy below stay inside the body.
  if (n <= 5 || body[2] + 5 != n) return false;
  const uint16_t crc = Crc16(body, static_cast<size_t>(n - 2));
  if (body[n - 2] != (crc & 0xFF) || body[n - 1] != (crc >> 8)) return false;
  from = body[0];
  to = body[1];
  message.Length = body[2];
  std::memcpy(message.Bytes, body + 3, body[2]);
  return true;
}

bool TArcnetUsb::ParseFrame(const uint8_t* frame, int32_t length, uint8_t from, uint8_t to,
                            TArcMessage& message) {
  uint8_t source = 0, destination = 0;
  if (DecodeFrame(frame, length, source, destination, message) && source == from && destination == to)
    return true;
  // DecodeFrame has already filled the message when only the addresses differ, so its length is
  // cleared again.
  message.Length = 0;
  return false;
}

bool TArcnetUsb::Received() {
  if (!Usb || !Usb->IsOpen()) return false;
  // The count is kept for the next Receive, which will not read without it. The call can block for
  // UsbReceiveMs.
  ReceiveCount = Usb->WaitReceive(Timing.UsbReceiveMs);
  if (ReceiveCount < 0) ReceiveCount = 0;
  return ReceiveCount > 0;
}

bool TArcnetUsb::Transmitted() {
  return Usb && Usb->IsOpen() && Usb->TransmitQueue() == 0;
}

bool TArcnetUsb::Confirmed() {
  // Waits up to UsbReceiveMs, then takes a single byte, so a frame that follows the confirmation
  // stays in the stream for Receive.
  if (!Usb || !Usb->IsOpen() || Usb->WaitReceive(Timing.UsbReceiveMs) <= 0) return false;
  uint8_t b = 0;
  return Usb->Read(&b, 1) == 1 && b == kConfirm;
}

void TArcnetUsb::Send(const TArcMessage& message) {
  if (!Usb || !Usb->IsOpen() || message.Length <= 0) return;
  // Sized for the worst case in BuildFrame, with every byte escaped.
  uint8_t frame[2 * (kArcMaxMessage + 5) + 2];
  const int32_t len = BuildFrame(message, OwnId, SubId, frame);
  Usb->Write(frame, len);
}

int32_t TArcnetUsb::ReadSome(uint8_t* data, int32_t max) {
  return max > 0 ? Usb->Read(data, max) : 0;
}

bool TArcnetUsb::Receive(TArcMessage& message) {
  message.Length = 0;
  // The count serves one call only, so Received must come before each Receive. Two bytes or fewer
  // cannot hold a frame with content.
  const int32_t known = ReceiveCount;
  ReceiveCount = 0;
  if (!Usb || !Usb->IsOpen() || known <= 2) return false;
  // Confirmations of earlier sends may stand before the frame; they are
  // dropped, and their reads count among the frame's 21.
  int32_t len = 0;
  int32_t reads = 0;
  // Repeats while reads bring nothing or only confirmations. The counter carries over into the
  // loop below, so both share one limit.
  for (; reads <= kMoreReads && len == 0; ++reads) {
    len = ReadSome(Frame, static_cast<int32_t>(sizeof Frame));
    if (len < 0) return false;
    int32_t skip = 0;
    while (skip < len && Frame[skip] == kConfirm) ++skip;
    if (skip > 0) {
      // Moves the frame's first bytes to the front of the buffer, where the start test and the
      // later reads expect them.
      std::memmove(Frame, Frame + skip, static_cast<size_t>(len - skip));
      len -= skip;
    }
  }
  if (len <= 0 || Frame[0] != kFrameStart) return false;
  // Gathers the rest of a frame that arrives in pieces. An escaped 0x03 travels as 0x83, so a last
  // byte of 0x03 is a real end mark. The longest frame that decodes needs 2 * 250 + 2 = 502 bytes
  // and fits the buffer.
  for (; Frame[len - 1] != kFrameEnd && reads <= kMoreReads && len < 512; ++reads) {
    const int32_t n = ReadSome(Frame + len, 512 - len);
    if (n < 0) return false;
    len += n;
  }
  // The addresses are swapped compared with Send: an answer comes from SubId to OwnId.
  return ParseFrame(Frame, len, SubId, OwnId, message);
}

// --- choosing the adapter ------------------------------------------------------------

std::unique_ptr<TArcnet> CreateArcnetAdapter(bool usb, int32_t arcPort, const std::string& arcDevice,
                                             uint8_t ownId, uint8_t subId) {
  std::unique_ptr<TArcnet> adapter;
  if (usb) {
    adapter = std::make_unique<TArcnetUsb>(std::make_unique<TFtdiIo>(), ownId, subId);
  } else if (arcPort == 888 || arcPort == 632) {
    // 888 is 0x378 and 632 is 0x278, the usual PC parallel port bases; a device named in the
    // settings wins over both defaults.
    const std::string device = !arcDevice.empty() ? arcDevice
                               : arcPort == 888   ? "/dev/parport0"
                                                  : "/dev/parport1";
    adapter = std::make_unique<TArcnetLpt>(std::make_unique<TPpdevIo>(device, arcPort), ownId, subId);
  } else if (!ArcBaseRefusal(arcPort).empty()) {
    // Refused before any port is tried.
    adapter = std::make_unique<TArcnet>(std::make_unique<TPortIo>(arcPort), ownId, subId);
  } else if (arcDevice.empty() && TPortIo::Allowed(arcPort)) {
    adapter = std::make_unique<TArcnet>(std::make_unique<TPortIo>(arcPort), ownId, subId);
  } else {
    const std::string device = arcDevice.empty() ? "/dev/port" : arcDevice;
    adapter = std::make_unique<TArcnetDev>(std::make_unique<TDevPortIo>(device, arcPort), ownId, subId);
  }
  // Called here and not in a constructor, where the virtual call would not reach the derived
  // class. The adapter is returned even when it did not come up, so callers must look at Ready.
  adapter->Create();
  return adapter;
}
