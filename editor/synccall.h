// TSyncCall: the drawing thread's synchronous call. The drawing thread hands
// a function to the main thread and blocks until the main thread has run it;
// the main thread runs the pending calls from its event loop (Wake posts that)
// and, while it waits for the drawing thread to end, from its waiting loop,
// so a thread blocked in a call can never deadlock the end of the drawing
// mode.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TSyncCall {
 public:
  // Drawing thread: runs fn on the main thread and returns when it ran.
  void Call(const std::function<void()>& fn);
  // Main thread: runs every call pending now; returns how many ran.
  int Drain();
  // Main thread: waits up to timeout for a call (running every call that
  // comes) or for Notify; returns the number of calls run.
  int DrainFor(std::chrono::milliseconds timeout);
  // Wakes a DrainFor (the drawing thread ends).
  void Notify();
  // Calls waiting for the main thread now.
  int PendingCount();

  // Called on the drawing thread after a call was queued; the program posts
  // a Drain onto its event loop. Set before the drawing thread starts.
  std::function<void()> Wake;

 private:
  struct TPending {
    const std::function<void()>* Fn = nullptr;
    bool Done = false;
  };
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<TPending*> Queue;
  bool Notified = false;
};
