// A stand-in display for the gateway's tests: a word memory section of its
// own (created the way the display creates it, mapped separately from the
// gateway's view) and a thread that plays the display's link on the
// block-write mailbox: it records each request and clears the count.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "tests/support/support.h"

namespace gwtest {

constexpr int32_t kMaxWord = 18431;
constexpr int kWaitMs = 30000;

struct TMailboxRequest {
  int32_t Src, Dst;
  std::vector<uint16_t> Values;
};

class TStandInDisplay {
 public:
  TStandInDisplay() {
    ResetSettings();
    ShmName = kovtest::UniqueName("gw");
    MaxWord = kMaxWord;
    Create();
  }
  ~TStandInDisplay() {
    StopLink();
    Remove();
  }
  void Create() {
    const int fd = shm_open(ShmObjectName(ShmName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const size_t bytes = static_cast<size_t>(kMaxWord + 1) * 2;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) Words = static_cast<uint16_t*>(p);
    }
    close(fd);
  }
  // The display ended: its section goes away.
  void Remove() {
    StopLink();
    if (Words) munmap(Words, static_cast<size_t>(kMaxWord + 1) * 2);
    Words = nullptr;
    shm_unlink(ShmObjectName(ShmName).c_str());
  }
  uint16_t Word(int32_t n) const { return std::atomic_ref<uint16_t>(Words[n]).load(); }
  void Set(int32_t n, uint16_t v) { std::atomic_ref<uint16_t>(Words[n]).store(v); }

  // The link's side of the mailbox, until StopLink.
  void StartLink() {
    Running = true;
    Link = std::thread([this] {
      for (int i = 0; Running && i < 600000; ++i) {
        const uint16_t count = Word(2000);
        if (count) {
          TMailboxRequest r{Word(1998), Word(1999), {}};
          for (int k = 0; k < count; ++k) r.Values.push_back(Word(r.Src + k));
          {
            std::lock_guard<std::mutex> hold(Lock);
            Requests.push_back(r);
          }
          Set(2000, 0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  void StopLink() {
    Running = false;
    if (Link.joinable()) Link.join();
  }
  std::vector<TMailboxRequest> Taken() {
    std::lock_guard<std::mutex> hold(Lock);
    return Requests;
  }

  uint16_t* Words = nullptr;

 private:
  std::atomic<bool> Running{false};
  std::thread Link;
  std::mutex Lock;
  std::vector<TMailboxRequest> Requests;
};

// The demo's write list: words 110..119 ("110 20").
inline TUpdList DemoWriteList() { return {MakeUpdEntry(110, 20)}; }

}  // namespace gwtest
