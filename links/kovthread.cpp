#include "links/kovthread.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/framedprotocol.h"

std::atomic<bool> TransferActive{false};
std::atomic<bool> TransferAbort{false};
std::atomic<int32_t> TransferProgress{0};
uint8_t* TransferBuffer = nullptr;
int32_t TransferBufferBytes = 0;

TKovThread* LinkThread = nullptr;
TKovThread* ServerThread = nullptr;

void TManualEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Signalled = true;
  }
  Changed.notify_all();
}

void TManualEvent::Reset() {
  std::lock_guard<std::mutex> guard(Lock);
  Signalled = false;
}

bool TManualEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(Lock);
  return Signalled;
}

// The predicate is tested before sleeping and after each wake-up, so an event already set returns
// at once and a spurious wake-up does not end the wait. A negative time counts as 0, a plain test.
bool TManualEvent::WaitFor(int32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(Lock);
  return Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [this] { return Signalled; });
}

void CountSuccess() {
  SetWord(kFailCountWord, 0);
  ClearWordBits(LinkStatusWord, kLinkFaultBit);
}

// The count stops at 999, so it cannot wrap to 0. The sixth failure in a row stores 6, which is
// not above the limit; the seventh stores 7 and raises the fault bit.
void CountFailure() {
  const uint16_t count = GetWord(kFailCountWord);
  if (count < kMaxFailCount) SetWord(kFailCountWord, static_cast<uint16_t>(count + 1));
  if (GetWord(kFailCountWord) > kFaultAfterFailures) SetWordBits(LinkStatusWord, kLinkFaultBit);
}

TKovThread::TKovThread() {
  // The event is created non-signalled and then signalled: no request is
  // outstanding.
  RequestTaken.Reset();
  RequestTaken.Set();
}

TKovThread::~TKovThread() {
  // A subclass must have stopped the thread already (its members are gone);
  // stopping here is the last resort that keeps the program from aborting.
  Stop();
  CloseServiceFile();
}

// Does nothing once Terminate has been called, so a stop requested before the start still holds.
// FinishedFlag rises only after Execute has returned.
void TKovThread::Start() {
  if (Thread.joinable() || Terminated()) return;
  Thread = std::thread([this] {
    Execute();
    FinishedFlag.store(true, std::memory_order_release);
  });
}

void TKovThread::WaitFor() {
  // A thread cannot join itself, so a call from the link thread returns without waiting.
  if (Thread.joinable() && Thread.get_id() != std::this_thread::get_id()) Thread.join();
}

void TKovThread::Stop() {
  Terminate();
  WaitFor();
}

bool TKovThread::HandOverWrite(const void* data, uint16_t wordAddress, uint16_t byteCount, int32_t waitMs) {
  if (byteCount > kWriteDataSize) return false;
  std::lock_guard<std::mutex> guard(HandOverLock);
  if (WritePending.load(std::memory_order_acquire)) RequestTaken.WaitFor(waitMs);
  // The wait may have ended by time-out, so the slot is tested again; only a clear flag lets the
  // caller fill the fields.
  if (WritePending.load(std::memory_order_acquire)) return false;
  std::memcpy(WriteData, data, byteCount);
  WriteAddr = wordAddress;
  WriteLen = byteCount;
  // Reset comes before the flag is published. In the other order the link thread could take the
  // write and signal in between, and the reset would erase that signal, leaving the event down
  // with the slot free.
  RequestTaken.Reset();
  WritePending.store(true, std::memory_order_release);
  return true;
}

bool TKovThread::NextPollEntry(bool markWrap) {
  uint32_t entry = 0;
  bool wrapped = false;
  {
    std::lock_guard<std::mutex> guard(PollListLock);
    if (!PollList || PollList->empty()) return false;
    const int32_t count = static_cast<int32_t>(PollList->size());
    ++PollIndex;
    if (PollIndex >= count || PollIndex < 0) {
      PollIndex = 0;
      wrapped = true;
    }
    entry = (*PollList)[static_cast<size_t>(PollIndex)];
  }
  if (wrapped && markWrap) SetWordBits(kStatusWord, kPollWrapBit);
  PollAddr = EntryLow(entry);
  PollLen = EntryHigh(entry);
  return true;
}

bool TKovThread::ChooseNextRead(bool markWrap) {
  const bool pause = PauseRequest.load(std::memory_order_acquire);
  Paused.store(pause, std::memory_order_release);
  const bool blockRead =
      BlockRead.load(std::memory_order_acquire) && TransferActive.load(std::memory_order_acquire);
  const bool status = ReadStatusWord.load(std::memory_order_acquire);
  const uint16_t mailbox = GetWord(kBlockReadCountWord);
  LastReadBlock = false;
  bool listEmpty = false;
  {
    std::lock_guard<std::mutex> guard(PollListLock);
    listEmpty = !PollList || PollList->empty();
  }
  if (!blockRead && !status && mailbox == 0 && (pause || listEmpty)) return false;
  // A running word-memory restore owns the link.
  if (BlockWrite.load(std::memory_order_acquire) && TransferActive.load(std::memory_order_acquire))
    return false;

  if (blockRead) {
    if (TransferStart.load(std::memory_order_acquire)) {
      TransferStart.store(false, std::memory_order_release);
      BlockPos = 0;
      PollLen = static_cast<uint16_t>(std::clamp(2 * TransferWords.load(), 1, 2 * kTransferStepWords));
    }
    PollAddr = static_cast<uint16_t>(BlockPos);
    if (!TransferBuffer || 2LL * BlockPos + PollLen > TransferBufferBytes ||
        BlockPos + (PollLen + 1) / 2 > static_cast<int64_t>(MaxWord) + 1) {
      EndTransfer();
      return false;
    }
    LastReadBlock = true;
  } else if (status) {
    ReadStatusWord.store(false, std::memory_order_release);
    PollAddr = kStatusWord;
    PollLen = 2;
  } else if (mailbox != 0) {
    const uint16_t n = std::min<uint16_t>(mailbox, kMailboxStepWords);
    const uint16_t from = GetWord(kBlockReadAddrWord);
    SetWord(kBlockReadAddrWord, static_cast<uint16_t>(from + n));
    SetWord(kBlockReadCountWord, static_cast<uint16_t>(mailbox - n));
    // The data land at the same address in WordMem: never past MaxWord.
    if (static_cast<int32_t>(from) + n > MaxWord + 1) return false;
    PollAddr = from;
    PollLen = static_cast<uint16_t>(2 * n);
  } else if (pause || !NextPollEntry(markWrap)) {
    return false;
  }
  return true;
}

bool TKovThread::TakeMailboxWrite(uint16_t& address, uint16_t& byteCount, uint8_t* dst, bool& sendable) {
  const uint16_t left = GetWord(kBlockWriteCountWord);
  if (left == 0) return false;
  const uint16_t n = std::min<uint16_t>(left, kMailboxStepWords);
  const uint16_t from = GetWord(kBlockWriteSrcWord);
  const uint16_t to = GetWord(kBlockWriteDstWord);
  SetWord(kBlockWriteSrcWord, static_cast<uint16_t>(from + n));
  SetWord(kBlockWriteDstWord, static_cast<uint16_t>(to + n));
  SetWord(kBlockWriteCountWord, static_cast<uint16_t>(left - n));
  sendable = static_cast<int32_t>(from) + n <= MaxWord + 1;
  if (!sendable) return true;
  for (uint16_t k = 0; k < n; ++k) {
    const uint16_t w = GetWord(from + k);
    dst[2 * k] = static_cast<uint8_t>(w & 0xFF);
    dst[2 * k + 1] = static_cast<uint8_t>(w >> 8);
  }
  address = to;
  byteCount = static_cast<uint16_t>(2 * n);
  return true;
}

void TKovThread::EndTransfer() {
  TransferActive.store(false, std::memory_order_release);
}

void TKovThread::SetProgress(int64_t percent) {
  TransferProgress.store(static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100)), std::memory_order_relaxed);
}

// --- PLC file service -------------------------------------------------------
//
// Words (decimal):
//   8382-8387  file name, 12 characters, low byte first
//   8388       control: bit 0 download, bit 1 upload, bit 2 error, bit 3 open
//   8389       byte count
//   1753       window flag: 256 download data offered, 512 upload window
//              offered, 0 taken by the PLC
//   1755       station number (1..31)     1768 PLC number (1..6)
//   1756-1763  16 window bytes            1764 FilePos   1765 = 8   1766 = 2
//   1772       PLC state: bit 15 set and bit 10 clear for a download

namespace {

constexpr int32_t kFileNameWord = 8382;
constexpr int32_t kFileNameChars = 12;
constexpr int32_t kFileCtlWord = 8388;
constexpr int32_t kFileCountWord = 8389;
constexpr int32_t kWindowWord = 1753;
constexpr int32_t kWindowStationWord = 1755;
constexpr int32_t kWindowDataWord = 1756;
constexpr int32_t kWindowPosWord = 1764;
constexpr int32_t kWindowWords = 14;  // 1753..1766
constexpr int32_t kFilePlcWord = 1768;
constexpr int32_t kPlcStateWord = 1772;
constexpr uint16_t kCtlDownload = 1, kCtlUpload = 2, kCtlError = 4, kCtlOpen = 8;
constexpr uint16_t kCtlFailed = 4;
constexpr uint16_t kWindowDownload = 256, kWindowUpload = 512;
constexpr int32_t kWindowBytes = 16;
constexpr int32_t kFilePosBase = 256;

// The PLC's 12 characters as a file name confined to one directory: cut at
// the first NUL, trailing blanks dropped; empty, ".", "..", a separator or a
// control character fails.
bool ServiceFileName(std::string& name) {
  name.clear();
  for (int32_t k = 0; k < kFileNameChars; ++k) {
    const uint16_t w = GetWord(kFileNameWord + k / 2);
    const char c = static_cast<char>(k % 2 == 0 ? (w & 0xFF) : (w >> 8));
    if (c == '\0') break;
    name.push_back(c);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return ServiceNameAllowed(name);
}

}  // namespace

bool ServiceNameAllowed(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

namespace {

// Opens name inside dir for the PLC's transfer: relative to a descriptor of
// the folder and never through a symbolic link, so a link planted in SubDir
// cannot lead a read or an upload (which truncates) outside it. Only a
// regular file is taken; a FIFO never blocks the link thread. The name is
// found in any case, as plant folders come from Windows.
std::FILE* OpenServiceFile(const std::string& dir, const std::string& name, bool download) {
  const std::string folder = LocateFile(dir.empty() ? std::string("./") : dir);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return nullptr;
  std::string entry = LocateFile(folder + (folder.back() == '/' ? "" : "/") + name);
  entry = entry.substr(entry.find_last_of('/') + 1);
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (download ? O_RDONLY : O_WRONLY | O_CREAT);
  const int fd = ::openat(dirFd, entry.c_str(), flags, 0644);
  ::close(dirFd);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!download && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, download ? "rb" : "wb");
  if (!f) ::close(fd);
  return f;
}

}  // namespace

void TKovThread::CloseServiceFile() {
  if (ServiceFile) std::fclose(ServiceFile);
  ServiceFile = nullptr;
}

// Copies the 14 window words out of the system words, so the caller must store the flag and data
// words first. The position sent is the one before this window is added: 256 for the first, 272
// after 16 bytes.
bool TKovThread::OfferWindow(int32_t fileBytes) {
  SetWord(kWindowPosWord, static_cast<uint16_t>(FilePos & 0xFFFF));
  SetWord(kWindowPosWord + 1, 8);
  SetWord(kWindowPosWord + 2, 2);
  for (int32_t k = 0; k < kWindowWords; ++k) {
    const uint16_t w = GetWord(kWindowWord + k);
    OwnWriteData[2 * k] = static_cast<uint8_t>(w & 0xFF);
    OwnWriteData[2 * k + 1] = static_cast<uint8_t>(w >> 8);
  }
  OwnWriteAddr = kWindowWord;
  OwnWriteLen = 2 * kWindowWords;
  OwnWritePending = true;
  FilePos += fileBytes;
  return true;
}

void TKovThread::FileService() {
  uint16_t ctl = GetWord(kFileCtlWord);
  const uint32_t prev = FileCtlPrev;

  // 1. The PLC cleared the error bit: keep only the request and open bits.
  if ((prev & kCtlError) && !(ctl & kCtlError)) {
    ctl &= 0x000F;
    SetWord(kFileCtlWord, ctl);
  }
  // 2. A download needs the PLC ready: bit 15 set, bit 10 clear.
  const uint16_t state = GetWord(kPlcStateWord) & 0x8400;
  if ((ctl & kCtlDownload) && state != 0x8000) {
    ctl = static_cast<uint16_t>((state ^ 0x8000) | kCtlError);
    SetWord(kFileCtlWord, ctl);
  }
  // 3. Close on request, or start a new transfer.
  if (!(ctl & (kCtlDownload | kCtlUpload)) && (prev & kCtlOpen)) {
    CloseServiceFile();
  } else if ((ctl & (kCtlDownload | kCtlUpload)) & ~prev) {
    CloseServiceFile();
    const uint16_t plc = GetWord(kFilePlcWord);
    const uint16_t station = GetWord(kWindowStationWord);
    std::string name;
    const bool wanted = (ctl & kCtlDownload) || GetWord(kFileCountWord) > 0;
    if (wanted && plc >= 1 && plc <= 6 && station >= 1 && station <= 31 && ServiceFileName(name)) {
      FilePos = kFilePosBase;
      ctl = static_cast<uint16_t>((ctl & 3) | kCtlOpen);
      ServiceFile = OpenServiceFile(Vakiot.SubDir, name, ctl & kCtlDownload);
      if (!ServiceFile) ctl = kCtlFailed;
      FileWaitData = false;
    } else {
      ctl = kCtlFailed;
    }
    SetWord(kFileCtlWord, ctl);
  }

  // 4. Offer the next window once the PLC has taken the last one.
  const bool writeBusy = OwnWritePending || WritePending.load(std::memory_order_acquire);
  if (!writeBusy && (ctl & kCtlOpen) && (ctl & (kCtlDownload | kCtlUpload)) && GetWord(kWindowWord) == 0) {
    if (!ServiceFile) {
      ctl = kCtlFailed;
      SetWord(kFileCtlWord, ctl);
    } else if (ctl & kCtlDownload) {
      uint8_t bytes[kWindowBytes];
      std::memset(bytes, 0xFF, sizeof bytes);
      const size_t got = std::fread(bytes, 1, kWindowBytes, ServiceFile);
      if (std::ferror(ServiceFile)) {
        CloseServiceFile();
        ctl = kCtlFailed;
        SetWord(kFileCtlWord, ctl);
      } else {
        for (int32_t k = 0; k < kWindowBytes / 2; ++k)
          SetWord(kWindowDataWord + k, static_cast<uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
        if (got < static_cast<size_t>(kWindowBytes)) {
          CloseServiceFile();
          ctl &= 0x000C;
          SetWord(kFileCtlWord, ctl);
        }
        if (got > 0) {
          SetWord(kWindowWord, kWindowDownload);
          SetWord(kFileCountWord, static_cast<uint16_t>(FilePos - kFilePosBase + static_cast<int32_t>(got)));
          OfferWindow(static_cast<int32_t>(got));
        }
      }
    } else {
      bool failed = false;
      if (FileWaitData) {
        uint16_t block[kWindowBytes / 2];
        bool changed = false;
        for (int32_t k = 0; k < kWindowBytes / 2; ++k) {
          block[k] = GetWord(kWindowDataWord + k);
          changed = changed || block[k] != OfferedBlock[k];
        }
        if (changed) {
          uint8_t bytes[kWindowBytes];
          for (int32_t k = 0; k < kWindowBytes / 2; ++k) {
            bytes[2 * k] = static_cast<uint8_t>(block[k] & 0xFF);
            bytes[2 * k + 1] = static_cast<uint8_t>(block[k] >> 8);
          }
          failed = std::fwrite(bytes, 1, kWindowBytes, ServiceFile) != static_cast<size_t>(kWindowBytes) ||
                   std::fflush(ServiceFile) != 0;
        }
      }
      if (failed) {
        CloseServiceFile();
        ctl = kCtlFailed;
        SetWord(kFileCtlWord, ctl);
      } else if (FilePos - kFilePosBase < GetWord(kFileCountWord)) {
        FileWaitData = false;
      } else {
        CloseServiceFile();
        SetWord(kFileCountWord, static_cast<uint16_t>(FilePos - kFilePosBase));
        ctl &= 0x000C;
        SetWord(kFileCtlWord, ctl);
      }
      if (!failed && !FileWaitData) {
        SetWord(kWindowWord, kWindowUpload);
        for (int32_t k = 0; k < kWindowBytes / 2; ++k) {
          RandomState ^= RandomState << 13;
          RandomState ^= RandomState >> 17;
          RandomState ^= RandomState << 5;
          OfferedBlock[k] = static_cast<uint16_t>(RandomState >> 8);
          SetWord(kWindowDataWord + k, OfferedBlock[k]);
        }
        FileWaitData = true;
        OfferWindow(kWindowBytes);
      }
    }
  }
  // 5.
  FileCtlPrev = GetWord(kFileCtlWord);
}

bool TKovThread::TakePendingWrite(uint16_t& address, uint16_t& byteCount, uint8_t* dst) {
  if (WritePending.load(std::memory_order_acquire)) {
    address = WriteAddr;
    byteCount = WriteLen;
    if (byteCount <= kMaxWriteBytes) std::memcpy(dst, WriteData, byteCount);
    // The bytes are copied before the flag is cleared, because clearing it lets HandOverWrite
    // refill the slot. The event comes last, so a woken caller finds the flag clear.
    WritePending.store(false, std::memory_order_release);
    RequestTaken.Set();
    return true;
  }
  if (OwnWritePending) {
    address = OwnWriteAddr;
    byteCount = OwnWriteLen;
    if (byteCount <= kMaxWriteBytes) std::memcpy(dst, OwnWriteData, byteCount);
    OwnWritePending = false;
    return true;
  }
  return false;
}
