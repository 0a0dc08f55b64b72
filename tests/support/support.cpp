/*
 * Supports tests with temporary folders, word memory, loopback sockets and child processes, all
 * bounded by steady-clock deadlines where something must be waited for. A program run to
 * completion writes into files in a temporary folder, which are read back once it has ended. A
 * long-running child is instead followed through a pipe: Spawn sets the pid and read end,
 * WaitForLine consumes the output, and Wait or Stop collects the exit status. The pseudo-terminal
 * pair builds on such a child and on a folder owned by the caller.
 */
#include "tests/support/support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/settings.h"
#include "foundation/wordmem.h"

namespace kovtest {

// The condition is tested before the clock, so a timeout of 0 still tests it once and a success
// during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The pid separates test processes running at once, the counter separates calls within one: in
// process 4711, "wm" gives prefix + "wm_4711_0", then "wm_4711_1".
std::string UniqueName(const std::string& what, const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + what + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// ---- TTempDir ---------------------------------------------------------------

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kovtest.XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  Path_ = mkdtemp(buf.data()) ? std::string(buf.data()) + "/" : std::string();
}

TTempDir::~TTempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  if (!Path_.empty()) std::filesystem::remove_all(Path_, ec);
}

std::string TTempDir::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::create_directories(std::filesystem::path(Path_ + name).parent_path());
  std::ofstream f(Path_ + name, std::ios::binary);
  f << bytes;
  return Path_ + name;
}

std::string TTempDir::ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string TTempDir::MakeDir(const std::string& name) const {
  std::filesystem::create_directories(Path_ + name);
  // The result ends with a slash: "a" gives "a/", "a/" stays as it is, and an empty name gives the
  // folder itself.
  return Path_ + name + (name.empty() || name.back() == '/' ? "" : "/");
}

// ---- TWordMemory ------------------------------------------------------------

TWordMemory::TWordMemory(int32_t maxWord) {
  // Name and size are globals that must be set before the memory is created.
  ShmName = UniqueName("wm");
  MaxWord = maxWord;
  Ok_ = CreateWordMemory();
}

TWordMemory::~TWordMemory() { FreeWordMemory(); }

// ---- loopback TCP -------------------------------------------------------------

int ListenLoopback(uint16_t& port, int backlog) {
  port = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  socklen_t len = sizeof a;
  // sin_port is still 0 here, so the kernel picks a free port; getsockname then reads back which
  // one.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// ---- programs ---------------------------------------------------------------

std::string BuiltProgram(const std::string& name) {
  if (const char* dir = std::getenv("KOV_BIN_DIR")) return std::string(dir) + "/" + name;
  std::error_code ec;
  // Without the environment variable, a test at /x/tests/t finds its programs in /x/bin.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "bin" / name).string();
}

TProgramRun RunProgram(const std::vector<std::string>& args, int timeoutMs, bool stderrToStdout) {
  TProgramRun run;
  if (args.empty()) return run;
  TTempDir dir;
  // Files rather than pipes: a child with much output cannot block on a full pipe while the parent
  // only polls for its exit.
  const std::string outPath = dir.File("stdout"), errPath = dir.File("stderr");
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = stderrToStdout ? -1 : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || (!stderrToStdout && err < 0)) {
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    return run;
  }
  // Built before the fork, because allocating memory in the child is not async-signal-safe.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(out, 1);
    dup2(stderrToStdout ? out : err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out);
  if (err >= 0) close(err);
  if (pid < 0) return run;
  int status = 0;
  bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
  // On timeout the child is killed and reaped, Status keeps its initial value, and the output
  // written so far is still returned.
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.Status = WEXITSTATUS(status);
  }
  run.Out = TTempDir::ReadAll(outPath);
  if (!stderrToStdout) run.Err = TTempDir::ReadAll(errPath);
  return run;
}

bool TChild::Spawn(const std::vector<std::string>& args, bool quiet) {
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
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that.
    if (getppid() != parent) _exit(127);
    dup2(fds[1], 1);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its write end, or read would never report end of file after the child
  // exits.
  close(fds[1]);
  Out = fds[0];
  if (pid < 0) return false;
  Pid = pid;
  return true;
}

// Lines that do not match are discarded, so waits must follow the order of output. With prefix
// "READY", the bytes "READY 5\nmo" yield "READY 5" and leave "mo" buffered for the next call.
bool TChild::WaitForLine(const std::string& prefix, int timeoutMs, std::string* line) {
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
    // Short slices let the loop recheck the deadline while the child is silent.
    if (poll(&p, 1, 50) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(Out, chunk, sizeof chunk);
    if (n <= 0) return false;
    Buffer.append(chunk, static_cast<size_t>(n));
  }
  return false;
}

int TChild::Wait(int timeoutMs) {
  if (Pid <= 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
      // A reaped pid may be reused by the system, so it is forgotten before Stop could signal it.
      Pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A timeout leaves the child running and Pid set, so Wait or Stop can still be called.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int TChild::Stop(int timeoutMs) {
  if (Pid <= 0) return -1;
  kill(Pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pid_t r = 0;
  while ((r = waitpid(Pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Zero means still running after SIGTERM; the blocking waitpid after SIGKILL leaves no zombie.
  if (r == 0) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &status, 0);
  }
  Pid = -1;
  if (Out >= 0) close(Out);
  Out = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- TPtyPair ---------------------------------------------------------------

TPtyPair::TPtyPair(const TTempDir& dir) : A(dir / "a"), B(dir / "b") {
  const std::string sideA = "pty,raw,echo=0,link=" + A;
  const std::string sideB = "pty,raw,echo=0,link=" + B;
  if (!Socat.Spawn({"/usr/bin/socat", "-d", "-d", sideA, sideB}, true)) return;
  // A failed exec still counts as spawned, so it shows only here, as links that never appear
  // within five seconds.
  Ready = WaitUntil([&] { return std::filesystem::exists(A) && std::filesystem::exists(B); }, 5000);
}

}  // namespace kovtest
