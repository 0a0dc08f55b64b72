/*
 * Models ARCNET controllers and what is attached to them in memory, so that code can drive them
 * without hardware. A packet starts in Command, which TryTransmit hands to TArcSegment::Carry, and
 * ends in the receiving node's Deliver. On top sit a parallel-port model that turns line changes
 * into register accesses, a USB model that turns frames into packets, and a PLC that answers
 * requests on its own thread. Locks are taken segment first, then node, so a node gives up its own
 * lock before it calls the segment.
 */
#include "links/arcsim.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace arcreg;

namespace {
// Pages start 512 bytes apart but a packet fills only the first 256. Four pages make 0x800 bytes,
// just what the 0x7FF pointer mask can address.
constexpr int32_t kPageBytes = 0x200;
constexpr int32_t kPacketBytes = 256;
}  // namespace

// --- TArcController -----------------------------------------------------------

void TArcController::TryTransmit(std::unique_lock<std::mutex>& guard) {
  // The caller holds guard and has it again on return, but it is open in between, so flags read
  // before the call may have changed.
  if (!TxPending) return;
  // A private copy is sent, since another thread may rewrite Pending while the lock is open.
  uint8_t packet[kPacketBytes];
  std::memcpy(packet, Pending, kPacketBytes);
  guard.unlock();
  const bool token = Segment && Segment->TokenSeen(this);
  const TArcSegment::TCarry carried = token ? Segment->Carry(this, packet) : TArcSegment::TCarry::Busy;
  guard.lock();
  // Without the token, or while the receiver has no free buffer, the
  // transmission stays pending and goes at a later token pass.
  if (!TxPending || carried == TArcSegment::TCarry::Busy) return;
  // An absent receiver and a broadcast both end here with Ta set and Tma clear: the transmission
  // is over but not acknowledged. A disable or reset made while the lock was open has cleared
  // TxPending and is left as it stands.
  TxPending = false;
  Ta = true;
  Tma = carried == TArcSegment::TCarry::Acked;
}

void TArcController::ResetLocked() {
  // The caller must hold Lock. Buffer memory, node id, Config, Setup and RxPage keep their values.
  TxPending = false;
  Pointer = 0;
  AutoInc = false;
  RxEnabled = false;
  Packet = false;
  // Ri is set without a packet: it means reception is inhibited. Packet tells the two cases apart
  // for TakePacket.
  Ri = true;
  Ta = true;
  Tma = false;
  TxOn.store(false);
}

void TArcController::Reset() {
  std::lock_guard<std::mutex> guard(Lock);
  ResetLocked();
}

void TArcController::WriteReg(uint8_t reg, uint8_t value) {
  RegisterOps.fetch_add(1);
  std::unique_lock<std::mutex> guard(Lock);
  switch (reg) {
    case kCommand:
      Command(value, guard);
      break;
    case kAddrHigh:
      AutoInc = (value & 0x40) != 0;
      // Each address write replaces only its own part of the pointer. Writing 0x44 here and then
      // 0x10 to the low register turns AutoInc on and gives Pointer 0x410.
      Pointer = static_cast<uint16_t>(((value & 0x07) << 8) | (Pointer & 0xFF));
      break;
    case kAddrLow:
      Pointer = static_cast<uint16_t>((Pointer & 0x700) | value);
      break;
    case kData:
      Mem[Pointer & 0x7FF] = value;
      // The pointer wraps from 0x7FF to 0.
      if (AutoInc) Pointer = static_cast<uint16_t>((Pointer + 1) & 0x7FF);
      break;
    case kConfig:
      Config = value;
      if (value & 0x80) ResetLocked();
      // This must follow the reset, which turns the transmitter off: 0xA0 resets the node and
      // leaves TxOn true.
      TxOn.store((value & 0x20) != 0);
      break;
    case kSubReg:
      // The two low bits of Config choose what this register reaches: 1 the node id, 2 Setup. A
      // write under 0 or 3 is dropped.
      if ((Config & 3) == 1) Node.store(value);
      if ((Config & 3) == 2) Setup = value;
      break;
    default:  // the interrupt mask and unused registers
      break;
  }
}

uint8_t TArcController::ReadReg(uint8_t reg) {
  RegisterOps.fetch_add(1);
  if (reg == kCommand) {
    // DIAGSTAT asks the segment; no lock of this node is held meanwhile.
    uint8_t diag = 0;
    if (Segment && Segment->TokenSeen(this)) diag |= kDiagToken;
    if (ForceDuplicate.load() || (Segment && Segment->Duplicate(this))) diag |= kDiagDupId;
    return diag;
  }
  std::unique_lock<std::mutex> guard(Lock);
  switch (reg) {
    case kStatus:
      StatusReads.fetch_add(1);
      // Reading STATUS drives a pending transmission, so a host that polls for Ta also makes the
      // retries. An idle node with reception inhibited reads 0x81.
      TryTransmit(guard);
      return static_cast<uint8_t>((Ta ? kStatusTa : 0) | (Tma ? kStatusTma : 0) | (Ri ? kStatusRi : 0));
    case kData: {
      const uint8_t v = Mem[Pointer & 0x7FF];
      if (AutoInc) Pointer = static_cast<uint16_t>((Pointer + 1) & 0x7FF);
      return v;
    }
    case kConfig:
      return Config;
    case kSubReg:
      if ((Config & 3) == 1 || (Config & 3) == 3) return Node.load();  // the next id: a model of one ring
      return Setup;
    default:
      return 0;
  }
}

void TArcController::Command(uint8_t value, std::unique_lock<std::mutex>& guard) {
  if (value == 0) return;  // no operation
  // The low three bits select the command and the bits above carry its arguments. kCmdTransmit,
  // 0x13, is command 3 with page 2; kCmdEnableRx, 0x84, is command 4 with page 0 and broadcasts
  // accepted.
  switch (value & 0x07) {
    case 1:  // disable the transmitter: a pending transmission is cancelled
      Ta = true;
      TxPending = false;
      return;
    case 2:
      RxEnabled = false;
      return;
    case 3: {  // transmit page
      const int32_t page = (value >> 3) & 3;
      Ta = false;
      Tma = false;
      // With the transmitter off or no node id nothing becomes pending, and Ta stays clear until a
      // disable command or a reset.
      if (!TxOn.load() || Node.load() == 0) return;
      Mem[page * kPageBytes] = Node.load();
      // The packet is copied at the command, so later writes to the page do not alter what is
      // sent.
      std::memcpy(Pending, Mem + page * kPageBytes, kPacketBytes);
      TxPending = true;
      TryTransmit(guard);
      return;
    }
    case 4:  // enable reception
      RxPage = static_cast<uint8_t>((value >> 3) & 3);
      RxBroadcast = (value & 0x80) != 0;
      RxEnabled = true;
      Ri = false;
      Packet = false;
      return;
    case 5:  // define configuration
    case 6:  // clear flags
      return;
    default:
      UnknownCommands.fetch_add(1);
  }
}

bool TArcController::Deliver(const uint8_t* page, uint8_t source, bool broadcast) {
  std::lock_guard<std::mutex> guard(Lock);
  // One packet is held at a time. A refused directed packet makes Carry report Busy, and the
  // sender keeps it pending.
  if (!RxEnabled || Ri || (broadcast && !RxBroadcast)) return false;
  uint8_t* dst = Mem + RxPage * kPageBytes;
  std::memcpy(dst, page, kPacketBytes);
  dst[0] = source;
  Ri = true;
  RxEnabled = false;
  Packet = true;
  // A stored broadcast also returns false, because it is not acknowledged; Carry ignores the
  // result in that case.
  return !broadcast;
}

void TArcController::PowerUp(uint8_t nodeId) {
  std::lock_guard<std::mutex> guard(Lock);
  ResetLocked();
  Node.store(nodeId);
  // Set after ResetLocked, which would clear it. The node can then send and receive without any
  // register having been written.
  TxOn.store(true);
  RxPage = 0;
  RxBroadcast = true;
  RxEnabled = true;
  Ri = false;
}

bool TArcController::SendPacket(uint8_t destination, const TArcMessage& message) {
  const int32_t n = message.Length;
  if (n <= 0 || n > kArcMaxMessage) return false;
  std::unique_lock<std::mutex> guard(Lock);
  uint8_t* page = Mem + 2 * kPageBytes;
  page[1] = destination;
  // The third byte is the offset of the data, which end at the end of the packet. For n = 10 it is
  // 246 and the message fills bytes 246 to 255.
  page[2] = static_cast<uint8_t>(256 - n);
  std::memcpy(page + 256 - n, message.Bytes, static_cast<size_t>(n));
  // The page filled above must be page 2, the one encoded in kCmdTransmit.
  Command(kCmdTransmit, guard);
  // Up to 2000 tries about 1 ms apart, roughly two seconds at least. The lock is open during the
  // sleep so that packets can still be delivered to this node.
  for (int32_t k = 0; k < 2000 && TxPending; ++k) {
    guard.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    guard.lock();
    TryTransmit(guard);
  }
  // Giving up frees the transmitter for the next packet. Tma was cleared by the command, so the
  // result is false.
  if (TxPending) {
    TxPending = false;
    Ta = true;
  }
  // True only for an acknowledged packet, so a broadcast to destination 0 returns false even when
  // it was delivered.
  return Ta && Tma;
}

bool TArcController::TakePacket(uint8_t& source, uint8_t& destination, TArcMessage& message) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Ri || !Packet) return false;
  const uint8_t* page = Mem + RxPage * kPageBytes;
  source = page[0];
  destination = page[1];
  const uint8_t count = page[2];
  message.Length = 0;
  // Bytes 0 to 2 are the header, so a smaller offset cannot point at data. Offset 250 gives 6
  // bytes. A bad offset yields length 0 and false, yet the packet is used up and reception starts
  // again.
  if (count >= 3) {
    message.Length = 256 - count;
    std::memcpy(message.Bytes, page + count, static_cast<size_t>(message.Length));
  }
  RxEnabled = true;
  Ri = false;
  Packet = false;
  return message.Length > 0;
}

void TArcController::InjectPacket(uint8_t source, uint8_t destination, uint8_t count, const uint8_t* bytes,
                                  int32_t n) {
  std::lock_guard<std::mutex> guard(Lock);
  // Stores a packet without the checks of Deliver, replacing one still waiting. The count byte is
  // written as given, even when it does not fit the data.
  uint8_t* page = Mem + RxPage * kPageBytes;
  page[0] = source;
  page[1] = destination;
  page[2] = count;
  // Data never overwrite the header, and the clamp stops them at the end of the packet: with count
  // 250 and n = 20 only 6 bytes are copied.
  const int32_t at = std::max<int32_t>(count, 3);
  std::memcpy(page + at, bytes, static_cast<size_t>(std::clamp(n, 0, kPacketBytes - at)));
  Ri = true;
  RxEnabled = false;
  Packet = true;
}

// --- TArcSegment ----------------------------------------------------------------

TArcController* TArcSegment::AddNode() {
  std::lock_guard<std::mutex> guard(Lock);
  // The segment owns the node. Growth of the vector moves only the owning pointers, so addresses
  // returned earlier stay valid.
  Nodes.push_back(std::make_unique<TArcController>(this));
  return Nodes.back().get();
}

bool TArcSegment::TokenSeen(const TArcController* node) {
  std::lock_guard<std::mutex> guard(Lock);
  if (TokenLost.load() || !node->TxOn.load() || node->Node.load() == 0) return false;
  int32_t active = 0;
  for (const auto& n : Nodes)
    if (n->TxOn.load() && n->Node.load() != 0) ++active;
  // A ring needs two active nodes; a lone one sees no token and its transmission stays pending.
  return active >= 2;
}

bool TArcSegment::Duplicate(const TArcController* node) {
  std::lock_guard<std::mutex> guard(Lock);
  const uint8_t id = node->Node.load();
  // Id 0 means no id and is not compared. Nodes whose transmitter is off do count as duplicates.
  if (id == 0) return false;
  for (const auto& n : Nodes)
    if (n.get() != node && n->Node.load() == id) return true;
  return false;
}

TArcSegment::TCarry TArcSegment::Carry(const TArcController* from, const uint8_t* page) {
  std::lock_guard<std::mutex> guard(Lock);
  const uint8_t destination = page[1];
  const uint8_t source = from->Node.load();
  if (destination == 0) {
    Packets.fetch_add(1);
    for (const auto& n : Nodes)
      if (n.get() != from && n->TxOn.load()) n->Deliver(page, source, true);
    // Absent lets the sender finish without an acknowledgement, whether or not a node took the
    // broadcast.
    return TCarry::Absent;
  }
  for (const auto& n : Nodes) {
    if (n.get() == from || !n->TxOn.load() || n->Node.load() != destination) continue;
    // If two nodes share the id, only the one added first is tried. A busy receiver is not counted
    // in Packets.
    if (!n->Deliver(page, source, false)) return TCarry::Busy;
    Packets.fetch_add(1);
    return TCarry::Acked;
  }
  return TCarry::Absent;
}

// --- TArcLptModel ---------------------------------------------------------------

void TArcLptModel::WriteData(uint8_t value) {
  ++PortOps;
  Data = value;
}

void TArcLptModel::WriteControl(uint8_t value) {
  ++PortOps;
  // Only lines going from 0 to 1 act. Going from 0x08 to 0x0A leaves 0x02, so the register is
  // accessed and Selected stays as it was.
  const uint8_t rising = static_cast<uint8_t>(value & ~Control);
  Control = value;
  // Selection comes before the access, so a write that raises both lines already uses the new
  // register.
  if (rising & 0x08) Selected = static_cast<uint8_t>(Data & 0x07);
  if (rising & 0x04) C->Reset();
  if (rising & 0x02) {
    if (value & 0x20)
      Latch = C->ReadReg(Selected);
    else
      C->WriteReg(Selected, Data);
  }
}

uint8_t TArcLptModel::ReadData() {
  ++PortOps;
  // The register was read at the strobe, so reading the port repeatedly gives the same byte and
  // does not advance the controller's pointer.
  return (Control & 0x20) ? Latch : Data;
}

// --- TArcUsbModel ---------------------------------------------------------------

bool TArcUsbModel::Open() {
  if (Unplugged.load()) {
    Why = "no FTDI device";
    return false;
  }
  // Without a controller the model is a plain byte stream, filled by Feed and emptied by Written.
  if (C) C->PowerUp(NodeId);
  Gone.store(false);
  {
    std::lock_guard<std::mutex> guard(Lock);
    Incoming.clear();
  }
  Opened = true;
  Opens.fetch_add(1);
  Why.clear();
  return true;
}

bool TArcUsbModel::Lost() {
  // A device that went away stays gone until it is opened again.
  if (Unplugged.load()) Gone.store(true);
  return Gone.load();
}

void TArcUsbModel::Feed(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> guard(Lock);
  Incoming.push_back(bytes);
}

std::vector<uint8_t> TArcUsbModel::Written() {
  std::lock_guard<std::mutex> guard(Lock);
  std::vector<uint8_t> out;
  // The swap hands over the bytes and empties the record, so a second call returns only what was
  // written since.
  out.swap(Out);
  return out;
}

void TArcUsbModel::Pump() {
  if (!C) return;
  uint8_t source = 0, destination = 0;
  TArcMessage message;
  // Must be called without Lock, which Feed takes itself. The limit of 16 packets keeps a busy
  // sender from holding the caller here.
  for (int32_t k = 0; k < 16 && C->TakePacket(source, destination, message); ++k) {
    uint8_t frame[2 * (kArcMaxMessage + 5) + 2];
    const int32_t len = TArcnetUsb::BuildFrame(message, source, destination, frame);
    Feed(std::vector<uint8_t>(frame, frame + len));
  }
}

int32_t TArcUsbModel::WaitReceive(int32_t timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (int32_t step = 0; step < 100000; ++step) {
    if (Lost() || !Opened) return -1;
    Pump();
    {
      std::lock_guard<std::mutex> guard(Lock);
      int32_t n = 0;
      // The sum runs over all chunks, while Read returns bytes from one. With chunks of 5 and 3
      // this gives 8, and Read with max 100 returns 5, then 3.
      for (const auto& chunk : Incoming) n += static_cast<int32_t>(chunk.size());
      if (n > 0) return n;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

int32_t TArcUsbModel::Read(uint8_t* data, int32_t max) {
  if (Lost() || !Opened) return -1;
  Pump();
  std::lock_guard<std::mutex> guard(Lock);
  if (Incoming.empty() || max <= 0) return 0;
  auto& chunk = Incoming.front();
  const int32_t n = std::min<int32_t>(max, static_cast<int32_t>(chunk.size()));
  if (n > 0) std::memcpy(data, chunk.data(), static_cast<size_t>(n));
  chunk.erase(chunk.begin(), chunk.begin() + n);
  if (chunk.empty()) Incoming.pop_front();
  return n;
}

bool TArcUsbModel::Write(const uint8_t* data, int32_t count) {
  if (Lost() || !Opened) return false;
  {
    std::lock_guard<std::mutex> guard(Lock);
    Out.insert(Out.end(), data, data + count);
  }
  if (!C) return true;
  uint8_t from = 0, to = 0;
  TArcMessage message;
  // One call must hold a whole frame, and its source must be NodeId, for the packet to go out. The
  // 0x06 is fed back only after an acknowledgement; otherwise the call still returns true and the
  // caller can tell only by its absence.
  if (TArcnetUsb::DecodeFrame(data, count, from, to, message) && from == NodeId && C->SendPacket(to, message))
    Feed({0x06});
  return true;
}

// --- TSimArcPlc -----------------------------------------------------------------

TSimArcPlc::TSimArcPlc(TArcSegment& segment, uint8_t plcId, uint8_t displayId)
    : C(segment.AddNode()), Words(65536, 0), Hex(65536, 0xFF) {
  // The controller belongs to the segment, so the segment must outlive this object.
  Node = std::make_unique<TArcnetDev>(std::make_unique<TArcControllerIo>(C), plcId, displayId,
                                      TArcTiming{0, 0, 0});
  Programs[0].assign(2 * kArcProgramWords, 0);
  Programs[1].assign(2 * kArcProgramWords, 0);
}

TSimArcPlc::~TSimArcPlc() {
  // The thread uses the members and must end before they are destroyed; destroying a running
  // std::thread would also end the program.
  Stop();
}

bool TSimArcPlc::Start() {
  Node->Create();
  if (!Node->Ready) return false;
  Stopping.store(false);
  // Stop has to come between two starts, because assigning to a thread that is still joinable ends
  // the program.
  Thread = std::thread([this] { Run(); });
  return true;
}

void TSimArcPlc::Stop() {
  Stopping.store(true);
  if (Thread.joinable()) Thread.join();
}

uint16_t TSimArcPlc::Word(int32_t n) {
  std::lock_guard<std::mutex> guard(Lock);
  return n >= 0 && n < 65536 ? Words[static_cast<size_t>(n)] : 0;
}

void TSimArcPlc::SetWord(int32_t n, uint16_t value) {
  std::lock_guard<std::mutex> guard(Lock);
  if (n >= 0 && n < 65536) Words[static_cast<size_t>(n)] = value;
}

std::vector<uint8_t> TSimArcPlc::Program(int32_t plc) {
  std::lock_guard<std::mutex> guard(Lock);
  return Programs[plc == 1 ? 1 : 0];
}

std::vector<uint8_t> TSimArcPlc::HexArea() {
  std::lock_guard<std::mutex> guard(Lock);
  return Hex;
}

std::vector<std::vector<uint8_t>> TSimArcPlc::FlashLists() {
  std::lock_guard<std::mutex> guard(Lock);
  return Lists;
}

void TSimArcPlc::Run() {
  while (!Stopping.load()) {
    TArcMessage request;
    if (Node->Received() && Node->Receive(request))
      Handle(request);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TSimArcPlc::Handle(const TArcMessage& request) {
  if (request.Length < 3) return;
  const uint16_t address = request.Address();
  const uint8_t command = request.Command();
  const uint8_t* data = request.Bytes + 3;
  const int32_t n = request.Length - 3;
  const uint8_t base = static_cast<uint8_t>(command & 0x7F);
  // Data-word addresses are byte addresses from 0x7000: 0x7010 gives word 8. The cast wraps lower
  // addresses, so 0x6FFE becomes word 0x7FFF. Other commands use the address as it is.
  const int32_t word = base == kArcCmdDataWord ? static_cast<uint16_t>(address - 0x7000) / 2 : address;
  // The high bit marks a read request. Its first data byte is the number of bytes wanted, and the
  // reply carries the command without that bit.
  if (command & 0x80) {
    if ((base != kArcCmdDataWord && base != kArcCmdFlashWord) || n < 1) return;
    const int32_t count = data[0];
    if (count > kArcMaxData) return;
    TArcMessage reply;
    reply.SetHeader(address, base);
    {
      std::lock_guard<std::mutex> guard(Lock);
      for (int32_t k = 0; k < count; ++k) {
        const int32_t w = word + k / 2;
        const uint16_t v = w < 65536 ? Words[static_cast<size_t>(w)] : 0;
        // Words go out low byte first. Three bytes from word 8 are its low byte, its high byte and
        // the low byte of word 9; words past 65535 read as 0.
        reply.Bytes[3 + k] = static_cast<uint8_t>(k % 2 == 0 ? (v & 0xFF) : (v >> 8));
      }
    }
    reply.Length = 3 + count;
    Reads.fetch_add(1);
    // The hook runs with Lock released, so it may call Word or SetWord. Returning false suppresses
    // the reply, though the read is already counted.
    if (ReplyHook && !ReplyHook(reply)) return;
    Node->Send(reply);
    return;
  }
  std::lock_guard<std::mutex> guard(Lock);
  Writes.fetch_add(1);
  switch (command) {
    case kArcCmdDataWord:
    case kArcCmdFlashWord:
      // Only whole byte pairs are stored: with n = 5 two words change and the last byte is
      // dropped.
      for (int32_t k = 0; k + 1 < n && word + k / 2 < 65536; k += 2)
        Words[static_cast<size_t>(word + k / 2)] = static_cast<uint16_t>(data[k] | (data[k + 1] << 8));
      break;
    case kArcCmdProgram1:
    case kArcCmdProgram2: {
      auto& image = Programs[command == kArcCmdProgram2 ? 1 : 0];
      // The image starts at address 0x9000, so 0x9004 is byte 4. An address outside the image
      // stores nothing, and data running past its end are cut off.
      const int32_t at = static_cast<uint16_t>(address - 0x9000);
      for (int32_t k = 0; k < n && at + k < static_cast<int32_t>(image.size()); ++k)
        image[static_cast<size_t>(at + k)] = data[k];
      break;
    }
    case kArcCmdHex: {
      const int32_t at = static_cast<uint16_t>(address - HexPrgAdr);
      for (int32_t k = 0; k < n && at + k < 65536; ++k) Hex[static_cast<size_t>(at + k)] = data[k];
      break;
    }
    case kArcCmdFlashList:
      Lists.emplace_back(data, data + n);
      // The bit is cleared under the same lock that adds the list, so a reader that sees it drop
      // will find the list in FlashLists.
      Words[100] = static_cast<uint16_t>(Words[100] & ~0x2000);
      break;
    default:
      break;
  }
}
