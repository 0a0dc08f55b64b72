/*
 * Passes functions between threads through a queue of pointers to records on the callers' stacks.
 * Each caller stays blocked until Done is set, which keeps its record and function alive while
 * Drain uses them.
 */
#include "editor/synccall.h"

void TSyncCall::Call(const std::function<void()>& fn) {
  TPending pending;
  pending.Fn = &fn;
  std::unique_lock lock(Mutex);
  Queue.push_back(&pending);
  Changed.notify_all();
  if (Wake) {
    // Wake runs unlocked, so it may itself use this object.
    lock.unlock();
    Wake();
    lock.lock();
  }
  Changed.wait(lock, [&] { return pending.Done; });
}

int TSyncCall::Drain() {
  int ran = 0;
  std::unique_lock lock(Mutex);
  while (!Queue.empty()) {
    TPending* p = Queue.front();
    Queue.pop_front();
    // Unlocked while the function runs, so other threads can still queue calls.
    lock.unlock();
    (*p->Fn)();
    lock.lock();
    p->Done = true;
    ++ran;
    Changed.notify_all();
  }
  return ran;
}

int TSyncCall::DrainFor(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(Mutex);
    Changed.wait_for(lock, timeout, [&] { return !Queue.empty() || Notified; });
    Notified = false;
  }
  return Drain();
}

void TSyncCall::Notify() {
  std::lock_guard lock(Mutex);
  Notified = true;
  Changed.notify_all();
}

int TSyncCall::PendingCount() {
  std::lock_guard lock(Mutex);
  return static_cast<int>(Queue.size());
}
