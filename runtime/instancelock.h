// The single-instance test of the serial and ARCNET links: an exclusive
// lock on a file named after the application title, in $XDG_RUNTIME_DIR, or
// without it in the folder kovview-<uid> of /tmp ($TMPDIR when set). That
// folder is made with mode 0700 and used only when it is a real folder of
// this user with mode 0700, so another user can neither squat the lock nor
// the socket. The lock lives as long as the holder; a crashed holder's lock
// ends with its process.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class TInstanceLock {
 public:
  TInstanceLock();
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // Takes the lock for title; false when another holder has it (or the lock
  // file cannot be made: then the program runs as if alone, true).
  bool Acquire(const std::string& title);
  void Release();
  bool Held() const { return Fd >= 0; }

  // The holder: calls onShow (main thread) whenever another start with the
  // same title asks the running program to come forward.
  void ListenForShow(std::function<void()> onShow);
  // The refused start: asks the holder of title to come forward. True when
  // the holder took the request.
  static bool AskHolderToShow(const std::string& title, int timeoutMs = 1000);

  // The folder of the lock files and sockets; empty when the one in /tmp is
  // not this user's own 0700 folder (the program then runs without a lock).
  static std::string LockFolder();
  // The lock file's path for a title: only letters, digits, "-", "_" and
  // "." of the title are kept, every other character becomes "_". Empty
  // without a folder.
  static std::string LockPath(const std::string& title);
  // The local socket beside it.
  static std::string SocketPath(const std::string& title);

  // The private runtime folder the display makes for Qt when XDG_RUNTIME_DIR
  // is unset (GiveRuntimeFolder, application.cpp). The lock stays where it
  // was without the variable: this folder does not count as one.
  static std::string OwnRuntimeFolder();

 private:
  int Fd = -1;
  std::string Title;
  std::unique_ptr<QLocalServer> Server;
};
