// Pieces the tests of every subsystem share: a temporary directory, unique
// names for word memory sections, a word memory set up and torn down, a
// built program started as a child process and stopped by its pid, a socat
// pseudo-terminal pair, bounded waits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kovtest {

// Waits until cond holds, checking every 5 ms, at most timeoutMs.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs);

// A name no other test or run uses: prefix, what, this process, a counter.
std::string UniqueName(const std::string& what, const std::string& prefix = "KovTest_");
// A word memory section name no other test or run uses.
inline std::string UniqueShmName(const char* what) { return UniqueName(what); }

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return Path_; }  // ends with "/"
  // The path of name inside the directory (nothing is created).
  std::string File(const std::string& name) const { return Path_ + name; }
  std::string operator/(const std::string& name) const { return Path_ + name; }

  // Writes bytes exactly to name (its folders made); the full path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const { return ReadAll(Path_ + name); }
  static std::string ReadAll(const std::string& path);
  // Makes the folder name; its full path ending with "/".
  std::string MakeDir(const std::string& name) const;

 private:
  std::string Path_;
};

// The word memory of one test: a unique ShmName and maxWord set, the
// section created; freed at the end.
class TWordMemory {
 public:
  explicit TWordMemory(int32_t maxWord);
  ~TWordMemory();
  TWordMemory(const TWordMemory&) = delete;
  TWordMemory& operator=(const TWordMemory&) = delete;
  bool Ok() const { return Ok_; }

 private:
  bool Ok_ = false;
};

// A TCP socket listening on 127.0.0.1 at a port the system chose (bind to
// port 0), with SO_REUSEADDR; its descriptor, or -1. port gets the port.
int ListenLoopback(uint16_t& port, int backlog);

// A built program of the project: KOV_BIN_DIR/name, else bin/name beside
// the tests/ folder of this test program.
std::string BuiltProgram(const std::string& name);

// A program run to its end: exit status (-1 when it was killed or did not
// end in time) and what it wrote.
struct TProgramRun {
  int Status = -1;
  std::string Out, Err;  // Err stays empty when stderr went to Out
};
// Runs args[0] with args, stdout and stderr caught in files; killed (this pid
// only) when it has not ended within timeoutMs.
TProgramRun RunProgram(const std::vector<std::string>& args, int timeoutMs, bool stderrToStdout = false);

// A child process with its stdout on a pipe. Stop sends SIGTERM to this pid
// only and reaps it (SIGKILL after a bounded wait).
class TChild {
 public:
  TChild() = default;
  ~TChild() { Stop(); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // Starts args[0] with stdout on a pipe (and stderr on /dev/null when
  // quiet). The child gets SIGTERM when this process ends, so a test that
  // dies leaves nothing running.
  bool Spawn(const std::vector<std::string>& args, bool quiet = false);
  // Reads stdout until a line starting with prefix came; bounded.
  bool WaitForLine(const std::string& prefix, int timeoutMs, std::string* line = nullptr);
  // Waits at most timeoutMs for the child to end by itself; its exit status,
  // or -1 (still running: then Stop ends it).
  int Wait(int timeoutMs);
  // SIGTERM, then reap within timeoutMs (SIGKILL after). Returns the exit
  // status, or -1.
  int Stop(int timeoutMs = 3000);

  pid_t Pid = -1;

 private:
  int Out = -1;
  std::string Buffer;
};

// A socat pseudo-terminal pair: DIR/a and DIR/b. Ready once both exist.
class TPtyPair {
 public:
  explicit TPtyPair(const TTempDir& dir);
  std::string A, B;
  bool Ready = false;

 private:
  TChild Socat;
};

}  // namespace kovtest
