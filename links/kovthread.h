// The root of the link thread classes: the thread itself, the request fields
// through which the main thread hands writes, pauses and block transfers to
// the link thread, the accounting of good and bad exchanges in the system
// words, the poll index and the PLC file service.
//
// Memory orders: the main thread writes WriteData, WriteAddr and WriteLen and
// then sets WritePending with release; the link thread reads WritePending
// with acquire before it reads them. Only the link thread clears
// WritePending. RequestTaken is reset only by the main thread and set only by
// the link thread. The mode flags are set by the main thread; Paused and the
// clearing of TransferStart and ReadStatusWord are the link thread's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// A manual-reset event: stays signalled until reset.
class TManualEvent {
 public:
  explicit TManualEvent(bool signalled) : Signalled(signalled) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits at most timeoutMs; true when the event is (or becomes) signalled.
  bool WaitFor(int32_t timeoutMs);

 private:
  mutable std::mutex Lock;
  std::condition_variable Changed;
  bool Signalled;
};

// System words of the link.
constexpr int32_t kStatusWord = 100;  // bit 8: the poll index wrapped
constexpr uint16_t kPollWrapBit = 0x0100;
constexpr int32_t kFailCountWord = 2057;  // consecutive failed exchanges, 0..999
constexpr int32_t LinkStatusWord = 2071;  // bit 0: link fault
constexpr uint16_t kLinkFaultBit = 0x0001;
constexpr int32_t kMaxFailCount = 999;
constexpr int32_t kFaultAfterFailures = 6;  // the fault bit rises on the 7th failure
constexpr int32_t kModemStatusWord = 2046;

// Block-write and block-read mailboxes.
constexpr int32_t kBlockWriteSrcWord = 1998;    // source word in WordMem
constexpr int32_t kBlockWriteDstWord = 1999;    // target PLC word
constexpr int32_t kBlockWriteCountWord = 2000;  // words left to send
constexpr int32_t kBlockReadAddrWord = 2007;    // PLC word (and WordMem word)
constexpr int32_t kBlockReadCountWord = 2008;   // words left to read
constexpr int32_t kMailboxStepWords = 64;

// Block transfers move 64 words (128 bytes) per exchange.
constexpr int32_t kTransferStepWords = 64;
constexpr int32_t kProgramTrailerStart = 14016;  // word position of the image trailer
constexpr int32_t kProgramImageWords = 14336;    // 0x3800

constexpr int32_t kWriteDataSize = 256;
constexpr int32_t kIdleSleepMs = 10;

// Block transfer state shared by the link thread and the transfer tools.
// TransferBuffer (TransferBufferBytes long) is owned by the transfer tools;
// they set it before they set TransferStart and a mode flag, and release it
// only after TransferActive has cleared. The link thread never reads or
// writes outside it.
extern std::atomic<bool> TransferActive;       // set by the progress form, cleared by the link thread
extern std::atomic<bool> TransferAbort;        // "Keskeytä" pressed; read by the link thread
extern std::atomic<int32_t> TransferProgress;  // percent 0..100, written by the link thread
extern uint8_t* TransferBuffer;
extern int32_t TransferBufferBytes;

// Success and failure accounting in words 2057 and 2071 (any thread that
// runs a link; each is one exchange).
void CountSuccess();
void CountFailure();

class TKovThread {
 public:
  virtual ~TKovThread();
  TKovThread(const TKovThread&) = delete;
  TKovThread& operator=(const TKovThread&) = delete;

  // Thread control. Start runs Execute on a new thread (once). Terminate sets
  // the flag that every Execute loop tests once per cycle; WaitFor joins.
  // The creator calls Start after construction, so that Execute never runs on
  // a half-built object.
  void Start();
  void Terminate() { TerminatedFlag.store(true, std::memory_order_release); }
  bool Terminated() const { return TerminatedFlag.load(std::memory_order_acquire); }
  void WaitFor();
  bool Started() const { return Thread.joinable(); }
  bool Finished() const { return FinishedFlag.load(std::memory_order_acquire); }
  // Terminate and WaitFor; every concrete class calls it in its destructor.
  void Stop();

  // Hands a write of byteCount bytes (at most kWriteDataSize) at wordAddress
  // to the link thread (main thread, or any one thread at a time). When a
  // write is still pending it waits up to waitMs for RequestTaken; if the
  // slot is still busy the write is lost and false is returned.
  bool HandOverWrite(const void* data, uint16_t wordAddress, uint16_t byteCount, int32_t waitMs);

  // Request fields.
  int32_t PollIndex = 0;  // current poll list entry; the first poll uses entry 1
  uint16_t PollAddr = 0;  // word address of the current read
  uint16_t PollLen = 0;   // byte count of the current read
  uint8_t OwnStation = 0;
  uint8_t PeerStation = 0;
  bool FileWaitData = false;  // file service: an upload window is awaited
  uint32_t FileCtlPrev = 0;   // file service: word 8388 at the end of the previous call
  int32_t FilePos = 0;        // file service: 256 + file bytes offered so far
  uint16_t WriteAddr = 0;
  uint16_t WriteLen = 0;
  uint8_t WriteData[kWriteDataSize] = {};
  std::atomic<bool> WritePending{false};
  std::atomic<bool> PauseRequest{false};
  std::atomic<bool> Paused{false};
  std::atomic<bool> BlockRead{false};
  std::atomic<bool> BlockWrite{false};
  std::atomic<bool> TransferStart{false};
  std::atomic<bool> ProgramWrite{false};
  std::atomic<bool> ReadStatusWord{false};
  std::atomic<int32_t> TransferWords{0};
  std::atomic<int32_t> ProgramLength{0};
  std::atomic<int32_t> TransferTarget{0};  // 0 = PLC 1, 1 = PLC 2, 2 = hex program
  TManualEvent RequestTaken{true};

  // The PLC file service (link thread): one step of a file transfer driven
  // by words 8382-8389 and the window words 1753-1766. The file name comes
  // from the PLC and is confined to FILES/SubDir: a name holding "/", "\", a
  // ".." component or a control character fails the request (word 8388 := 4).
  void FileService();

 protected:
  TKovThread();
  virtual void Execute() = 0;

  // Link thread: advances PollIndex (wrapping to 0 at the end of the list,
  // and then, with markWrap, setting bit 8 of word 100) and takes that entry
  // into PollAddr and PollLen, under the poll list lock. False when the list
  // is missing or empty.
  bool NextPollEntry(bool markWrap = true);

  // Link thread, links that carry block transfers (serial point-to-point,
  // ARCNET): the next read into PollAddr and PollLen: a block-read step of
  // a running transfer, the status word asked for, a step of the block-read
  // mailbox (words 2007, 2008), else the next poll list entry (unless a
  // pause is asked). LastReadBlock tells a block step. False when there is
  // nothing to read now (a block step that cannot be read ends the
  // transfer).
  bool ChooseNextRead(bool markWrap);
  // The transfer ends (TransferActive cleared); its progress in percent.
  void EndTransfer();
  void SetProgress(int64_t percent);
  int32_t BlockPos = 0;        // word position of a running block transfer
  int32_t BlockStepBytes = 0;  // bytes of its current step
  bool LastReadBlock = false;  // the read in flight is a block read step

  // Link thread: takes the next plain write to send, the main thread's
  // pending write first, then the link's own (file service window); copies
  // its bytes to dst (room for kMaxWriteBytes; a longer write is not copied
  // and the caller discards it) and clears its pending flag, setting
  // RequestTaken for the main thread's. False when none waits.
  bool TakePendingWrite(uint16_t& address, uint16_t& byteCount, uint8_t* dst);

  // Link thread: the next step of the block-write mailbox (word 1998 source
  // word in WordMem, 1999 target PLC word, 2000 words left): up to 64 words
  // copied to dst, the three words advanced. False when no request waits;
  // sendable false when the step would pass the word memory (the words
  // advance all the same).
  bool TakeMailboxWrite(uint16_t& address, uint16_t& byteCount, uint8_t* dst, bool& sendable);

  // A write prepared by the link thread itself (the file service window):
  // kept apart from WriteData, which belongs to the main thread while
  // WritePending is clear. Every link that runs FileService sends it.
  bool OwnWritePending = false;
  uint16_t OwnWriteAddr = 0;
  uint16_t OwnWriteLen = 0;
  uint8_t OwnWriteData[kWriteDataSize] = {};

 private:
  void CloseServiceFile();
  bool OfferWindow(int32_t fileBytes);

  std::thread Thread;
  std::atomic<bool> TerminatedFlag{false};
  std::atomic<bool> FinishedFlag{false};
  std::mutex HandOverLock;  // one hand-over at a time
  std::FILE* ServiceFile = nullptr;
  uint16_t OfferedBlock[8] = {};
  uint32_t RandomState = 0x2545F491u;
};

// A file name from the PLC (the file service, the sub-station code
// download) stays inside FILES/SubDir: empty, ".", "..", a "/" or "\\" or a
// control character is refused.
bool ServiceNameAllowed(const std::string& name);

// The current link thread (none when no link runs) and the server thread of
// a network server or a reversed client. Owned by links/linkcontrol.
extern TKovThread* LinkThread;
extern TKovThread* ServerThread;
