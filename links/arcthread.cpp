#include "links/arcthread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/linkhealth.h"

std::atomic<int32_t> ArcnetBudget{0};

void ArcnetBudgetTick() {
  int32_t left = ArcnetBudget.load(std::memory_order_acquire);
  while (left > 0 && !ArcnetBudget.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) {
  }
}

namespace {
constexpr int32_t kFileControlWord = 8388;
constexpr int32_t kHexFirstStepBytes = 64;
constexpr int32_t kHexStepWords = 32;
constexpr int32_t kWaitSteps = 100000;  // a bound beside the budget's clock
}  // namespace

bool ArcDataWordAddress(int32_t word, uint16_t& address, uint8_t& command) {
  if (word < 0 || word > 0xFFFF) return false;
  if (word >= FlashWord) {
    address = static_cast<uint16_t>(word);
    command = kArcCmdFlashWord;
    return true;
  }
  const int32_t a = word * 2 + kArcDataWordBase;
  if (a > 0xFFFF) return false;
  address = static_cast<uint16_t>(a);
  command = kArcCmdDataWord;
  return true;
}

bool ArcFlashListValid(const uint8_t* data, int32_t length) {
  if (length < 12 || length > 52 || length % 4 != 0) return false;
  return data[1] == 0x55 && data[2] == 0xE5 && data[3] == 0xAA && data[5] == 0xAA && data[6] == 0xBA &&
         data[7] == 0x55 && data[9] == 0x55 && data[10] == 0xE5;
}

void ArcFlashEraseList(int32_t logFlash, uint8_t* out) {
  const auto p = static_cast<uint8_t>(((logFlash >> 12) & 0x60) - 9);
  const auto q = static_cast<uint8_t>(((logFlash >> 12) & 0x7F) - 9);
  const struct {
    uint8_t Page;
    uint16_t Address;
    uint8_t Data;
  } entries[7] = {{p, 0xE555, 0xAA}, {p, 0xBAAA, 0x55}, {p, 0xE555, 0x80}, {p, 0xE555, 0xAA},
                  {p, 0xBAAA, 0x55}, {q, 0x9000, 0x30}, {q, 0xD000, 0x30}};
  for (int32_t k = 0; k < 7; ++k) {
    out[4 * k] = entries[k].Page;
    out[4 * k + 1] = static_cast<uint8_t>(entries[k].Address & 0xFF);
    out[4 * k + 2] = static_cast<uint8_t>(entries[k].Address >> 8);
    out[4 * k + 3] = entries[k].Data;
  }
}

TArcThread::TArcThread()
    : TArcThread(CreateArcnetAdapter(ArcUsb, Vakiot.ArcPort, Vakiot.ArcDevice,
                                     static_cast<uint8_t>(Vakiot.OwnId), static_cast<uint8_t>(Vakiot.SubId)),
                 false) {
  if (!Adapter->Ready) std::fprintf(stderr, "Arcnet-korttivika: %s\n", Adapter->Refusal.c_str());
}

TArcThread::TArcThread(std::unique_ptr<TArcnet> adapter, bool ownClock)
    : Adapter(std::move(adapter)), OwnClock(ownClock) {
  if (Adapter) {
    OwnStation = Adapter->OwnId;
    PeerStation = Adapter->SubId;
  }
}

TArcThread::~TArcThread() {
  Stop();
}

void TArcThread::Execute() {
  while (!Terminated()) {
    if ((GetWord(kFileControlWord) | FileCtlPrev) & 0x7) FileService();
    if (TakeWriteRequest())
      WaitWriteDone();
    else if (StartPollRead())
      WaitPollReply();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
  }
}

void TArcThread::StartBudget() {
  BudgetStart = std::chrono::steady_clock::now();
  ArcnetBudget.store(kArcBudgetTicks, std::memory_order_release);
}

bool TArcThread::BudgetLeft() const {
  if (Terminated()) return false;
  const auto spent = std::chrono::steady_clock::now() - BudgetStart;
  if (OwnClock) return spent < std::chrono::milliseconds(kArcBudgetTicks * kArcTickMs);
  return ArcnetBudget.load(std::memory_order_acquire) > 0 && spent < std::chrono::milliseconds(kArcStallMs);
}

// --- writes ---------------------------------------------------------------------

bool TArcThread::TakeWriteRequest() {
  // A new pause request discards the pending write.
  const bool pause = PauseRequest.load(std::memory_order_acquire);
  if (pause && !Paused.load(std::memory_order_relaxed) && WritePending.load(std::memory_order_acquire)) {
    WritePending.store(false, std::memory_order_release);
    RequestTaken.Set();
  }
  Paused.store(pause, std::memory_order_release);

  const bool program = ProgramWrite.load(std::memory_order_acquire);
  const bool blockRuns = (BlockWrite.load(std::memory_order_acquire) || program) &&
                         TransferActive.load(std::memory_order_acquire);
  const bool ready = AdapterReady();
  uint16_t address = 0;
  uint16_t count = 0;
  uint8_t command = 0;
  uint8_t* data = Message.Bytes + 3;
  LastWrite = TWriteKind::None;

  if (blockRuns) {
    const int32_t target = TransferTarget.load();
    if (TransferStart.load(std::memory_order_acquire)) {
      TransferStart.store(false, std::memory_order_release);
      BlockPos = 0;
      if (program)
        BlockStepBytes = target == 2 ? kHexFirstStepBytes : 2 * kTransferStepWords;
      else
        BlockStepBytes = std::clamp(2 * TransferWords.load(), 0, 2 * kTransferStepWords);
    }
    if (program && target == 2) BlockStepBytes = std::min(BlockStepBytes, HexPrgLen - 2 * BlockPos);
    // The step goes only when it lies inside the transfer buffer (and, for
    // data words, the word memory and the address space); otherwise the
    // transfer cannot go on and ends here.
    bool fits = TransferBuffer && BlockStepBytes > 0 && BlockStepBytes <= kArcMaxData &&
                2LL * BlockPos + BlockStepBytes <= TransferBufferBytes && target >= 0 && target <= 2;
    if (fits && !program) {
      // Both ends of the step must be addressable with the same command.
      uint16_t lastAddress = 0;
      uint8_t lastCommand = 0;
      fits = BlockPos + (BlockStepBytes + 1) / 2 <= static_cast<int64_t>(MaxWord) + 1 &&
             ArcDataWordAddress(BlockPos + (BlockStepBytes - 1) / 2, lastAddress, lastCommand) &&
             ArcDataWordAddress(BlockPos, address, command) && lastCommand == command;
    } else if (fits && target < 2) {
      fits = BlockPos < kArcProgramWords;
      address = static_cast<uint16_t>(kArcProgramBase + 2 * BlockPos);
      command = target == 1 ? kArcCmdProgram2 : kArcCmdProgram1;
    } else if (fits) {
      address = static_cast<uint16_t>((HexPrgAdr + 2 * BlockPos) & 0xFFFF);
      command = kArcCmdHex;
    }
    if (!fits) {
      EndTransfer();
      return false;
    }
    if (!ready) {
      // Nothing can go; the operator's "Keskeytä" still ends the transfer.
      if (TransferAbort.load(std::memory_order_acquire)) EndTransfer();
      return false;
    }
    count = static_cast<uint16_t>(BlockStepBytes);
    std::memcpy(data, TransferBuffer + 2 * BlockPos, count);
    LastWrite = TWriteKind::Block;
  } else if (WritePending.load(std::memory_order_acquire)) {
    address = WriteAddr;
    count = WriteLen;
    const bool carried = count <= kArcMaxData;
    if (carried) std::memcpy(data, WriteData, count);
    WritePending.store(false, std::memory_order_release);
    RequestTaken.Set();
    if (!carried) return false;
    LastWrite = TWriteKind::Main;
  } else if (TakePendingWrite(address, count, data)) {
    LastWrite = TWriteKind::Main;
  } else if (bool sendable = false; TakeMailboxWrite(address, count, data, sendable)) {
    if (!sendable) return false;
    LastWrite = TWriteKind::Own;
  } else {
    return false;
  }

  if (LastWrite != TWriteKind::Block) {
    // A write the link cannot carry is discarded unsent.
    bool carried = count > 0 && count <= kArcMaxData;
    if (carried && address == kArcFlashListAddr) {
      carried = ArcFlashListValid(data, count);
      command = kArcCmdFlashList;
    } else if (carried) {
      carried = static_cast<int64_t>(address) + count / 2 <= static_cast<int64_t>(MaxWord) + 1 &&
                ArcDataWordAddress(address, address, command);
    }
    if (!carried || !ready) {
      LastWrite = TWriteKind::None;
      return false;
    }
  }
  Message.SetHeader(address, command);
  Message.Length = count + 3;
  Adapter->Send(Message);
  return true;
}

bool TArcThread::WaitWriteDone() {
  StartBudget();
  bool done = false;
  for (int32_t step = 0; step < kWaitSteps; ++step) {
    if (Adapter->Transmitted()) {
      done = true;
      break;
    }
    if (!BudgetLeft()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kArcStepMs));
  }
  if (done && Adapter->IsUsb()) done = Adapter->Confirmed();
  if (done)
    CountSuccess();
  else
    CountFailure();
  if (LastWrite != TWriteKind::Block) return done;

  const bool abort = TransferAbort.load(std::memory_order_acquire);
  if (!done) {
    // The same step goes again on the next cycle, unless the operator gave up.
    if (abort) EndTransfer();
    return done;
  }
  bool goOn = false;
  if (ProgramWrite.load(std::memory_order_acquire)) {
    if (TransferTarget.load() == 2) {
      BlockPos += kHexStepWords;
      SetProgress(static_cast<int64_t>(BlockPos) * 200 / std::max(1, HexPrgLen));
      goOn = BlockPos < HexPrgLen / 2 && !abort;
      BlockStepBytes = std::min(2 * kHexStepWords, HexPrgLen - 2 * BlockPos);
    } else {
      // The whole image goes, body area and all.
      BlockPos += kTransferStepWords;
      SetProgress(static_cast<int64_t>(BlockPos) * 200 / (2 * kArcProgramWords));
      goOn = BlockPos < kArcProgramWords && !abort;
      BlockStepBytes = 2 * kTransferStepWords;
    }
  } else {
    const int32_t words = std::max(1, TransferWords.load());
    BlockPos += kTransferStepWords;
    SetProgress(static_cast<int64_t>(BlockPos) * 100 / words);
    goOn = BlockPos < words && !abort;
    BlockStepBytes = 2 * std::min(kTransferStepWords, words - BlockPos);
  }
  if (!goOn) EndTransfer();
  return done;
}

// --- polls ----------------------------------------------------------------------

bool TArcThread::StartPollRead() {
  PollSent = false;
  // The ARCNET link's poll index wraps without setting bit 8 of word 100.
  if (!ChooseNextRead(false)) return false;
  uint16_t address = 0;
  uint8_t command = 0;
  if (PollLen == 0 || PollLen > kArcMaxData || !ArcDataWordAddress(PollAddr, address, command)) {
    if (LastReadBlock) EndTransfer();
    return false;
  }
  Message.SetHeader(address, static_cast<uint8_t>(command | kArcReadBit));
  Message.Bytes[3] = static_cast<uint8_t>(PollLen);
  Message.Length = 4;
  if (AdapterReady()) {
    Adapter->Send(Message);
    PollSent = true;
  }
  return true;
}

bool TArcThread::ReplyWord(const TArcMessage& reply, int32_t& word) {
  if (reply.Command() == kArcCmdDataWord) {
    word = static_cast<uint16_t>(reply.Address() - kArcDataWordBase) / 2;
    return true;
  }
  if (reply.Command() == kArcCmdFlashWord) {
    word = reply.Address();
    return true;
  }
  return false;
}

bool TArcThread::WaitPollReply() {
  StartBudget();
  bool transmitted = false;
  bool received = false;
  for (int32_t step = 0; step < kWaitSteps && PollSent; ++step) {
    if ((transmitted = Adapter->Transmitted())) break;
    if (!BudgetLeft()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kArcStepMs));
  }
  for (int32_t step = 0; step < kWaitSteps && transmitted; ++step) {
    if ((received = Adapter->Received())) break;
    if (!BudgetLeft()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kArcStepMs));
  }
  // Without an adapter the poll fails after the budget, as a silent PLC's.
  for (int32_t step = 0; step < kWaitSteps && !PollSent && BudgetLeft(); ++step)
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));

  TArcMessage reply;
  int32_t word = 0;
  bool good =
      transmitted && received && Adapter->Receive(reply) && reply.Length > 3 && ReplyWord(reply, word);
  const int32_t bytes = reply.Length - 3;
  good = good && static_cast<int64_t>(word) + (bytes + 1) / 2 - 1 <= static_cast<int64_t>(MaxWord);

  const bool abort = TransferAbort.load(std::memory_order_acquire);
  if (LastReadBlock) {
    if (good && word == PollAddr && reply.Length == PollLen + 3) {
      std::memcpy(TransferBuffer + 2 * BlockPos, reply.Bytes + 3, PollLen);
      CountSuccess();
      const int32_t words = std::max(1, TransferWords.load());
      BlockPos += kTransferStepWords;
      SetProgress(static_cast<int64_t>(BlockPos) * 100 / words);
      if (BlockPos < words && !abort)
        PollLen = static_cast<uint16_t>(2 * std::min(kTransferStepWords, words - BlockPos));
      else
        EndTransfer();
      return true;
    }
    if (!good) CountFailure();
    if (abort) EndTransfer();
    return false;
  }
  if (good) {
    // Whole words only: an odd last byte names no word of its own.
    for (int32_t k = 0; k + 1 < bytes; k += 2)
      SetWord(word + k / 2, static_cast<uint16_t>(reply.Bytes[3 + k] | (reply.Bytes[4 + k] << 8)));
    CountSuccess();
    return true;
  }
  CountFailure();
  if (Adapter && Adapter->IsUsb() && (GetWord(kFailCountWord) & 0x3F) == 32) Adapter->Reopen();
  return false;
}

// --- start-up -------------------------------------------------------------------

bool StartArcnetLink() {
  if (LinkThread) return !LinkThread->Finished();
  SetWord(kBlockWriteCountWord, 0);
  SetWord(kBlockReadCountWord, 0);
  if (!ArcnetLink) return false;
  TUpdListPtr list;
  LoadUpdateList(LocateFile(Vakiot.OletDir + "ARCNET.UPD"), true, list, kMaxPollBytes);
  ReplacePollList(list ? std::move(list) : std::make_unique<TUpdList>());
  LoadUpdateList(LocateFile(Vakiot.OletDir + "SET.UPD"), true, WriteList, kMaxSetBytes);
  RemoteListsLoaded = Vakiot.RemWord > 0 && LoadRemoteLists(LocateFile(Vakiot.OletDir + "REMOTE.UPR"));
  auto* thread = new TArcThread();
  LinkThread = thread;
  // The thread runs in either case, also while the warning is open.
  thread->Start();
  if (thread->AdapterReady()) return true;
  // No adapter: the page shows the link as down at once, not only after the
  // failures the polls count.
  RaiseLinkFault();
  ShowWarning("Arcnet-korttivika");
  return false;
}
