// Test helpers for the links: a temporary directory, a socat pseudo-terminal
// pair, a child process started from KOV_BIN_DIR (kovtool plc-sim), a word
// memory with a name of its own, bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/wordmem.h"

namespace linktest {

// Waits until cond holds, checking every 5 ms, at most timeoutMs.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kovlinks-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    Path = mkdtemp(buf.data()) ? buf.data() : "";
  }
  ~TTempDir() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
  std::string Path;
};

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
  bool Spawn(const std::vector<std::string>& args, bool quiet = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], 1);
      if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    Out = fds[0];
    if (pid < 0) return false;
    Pid = pid;
    return true;
  }

  // Reads stdout until a line starting with prefix came; bounded.
  bool WaitForLine(const std::string& prefix, int timeoutMs, std::string* line = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t nl;
      while ((nl = Buffer.find('\n')) != std::string::npos) {
        const std::string l = Buffer.substr(0, nl);
        Buffer.erase(0, nl + 1);
        if (l.rfind(prefix, 0) == 0) {
          if (line) *line = l;
          return true;
        }
      }
      pollfd p{Out, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(Out, chunk, sizeof chunk);
      if (n <= 0) return false;
      Buffer.append(chunk, static_cast<size_t>(n));
    }
    return false;
  }

  // Waits at most timeoutMs for the child to end by itself; its exit status,
  // or -1 (still running: then Stop ends it).
  int Wait(int timeoutMs) {
    if (Pid <= 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // SIGTERM, then reap within timeoutMs (SIGKILL after). Returns the exit
  // status, or -1.
  int Stop(int timeoutMs = 3000) {
    if (Pid <= 0) return -1;
    kill(Pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pid_t r = 0;
    while ((r = waitpid(Pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (r == 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
    }
    Pid = -1;
    if (Out >= 0) close(Out);
    Out = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t Pid = -1;

 private:
  int Out = -1;
  std::string Buffer;
};

// A socat pseudo-terminal pair: DIR/a and DIR/b.
class TPtyPair {
 public:
  explicit TPtyPair(const TTempDir& dir) : A(dir / "a"), B(dir / "b") {
    const std::string sideA = "pty,raw,echo=0,link=" + A;
    const std::string sideB = "pty,raw,echo=0,link=" + B;
    if (!Socat.Spawn({"/usr/bin/socat", "-d", "-d", sideA, sideB}, true)) return;
    Ready = WaitUntil([&] { return std::filesystem::exists(A) && std::filesystem::exists(B); }, 5000);
  }
  std::string A, B;
  bool Ready = false;

 private:
  TChild Socat;
};

// The built kovtool: KOV_BIN_DIR, else bin/ beside the tests/ folder of
// this test program.
inline std::string KovTool() {
  if (const char* dir = std::getenv("KOV_BIN_DIR")) return std::string(dir) + "/kovtool";
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "bin" / "kovtool").string();
}

// kovtool plc-sim on a serial device; Start waits for its "ready".
class TPlcSimProcess {
 public:
  bool Start(const std::string& device, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {KovTool(), "plc-sim", "--serial", device};
    args.insert(args.end(), options.begin(), options.end());
    return Child.Spawn(args) && Child.WaitForLine("ready", 10000);
  }
  int Stop() { return Child.Stop(); }
  TChild Child;
};

// Reads a dump file of the simulator: 2 bytes a word, low byte first.
inline std::vector<uint16_t> ReadDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t k = 0; k < words.size(); ++k)
    words[k] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * k]) |
                                     (static_cast<uint8_t>(bytes[2 * k + 1]) << 8));
  return words;
}

// A word memory of its own for one test (a unique section name).
class TWordMemory {
 public:
  TWordMemory() {
    static std::atomic<int> counter{0};
    ShmName = "kovlinks-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    MaxWord = 18431;
    CreateWordMemory();
  }
  ~TWordMemory() { FreeWordMemory(); }
};

}  // namespace linktest
