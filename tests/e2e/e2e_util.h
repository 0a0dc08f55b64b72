// Helpers of the end-to-end tests: the built programs (kovview offscreen,
// kovtool) started as child processes on plant folders written into a
// temporary directory, each with a shared-memory name of its own.
//
// Every wait is bounded (a condition polled every 50 ms up to a deadline);
// a process is ended by its pid only, SIGTERM first and SIGKILL after a
// deadline; the plant's folder and shared-memory sections are removed at the
// end of the test.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 50;
// A display built with the sanitizers takes a few seconds to come up on a
// loaded machine; its start is waited for this long.
constexpr int kStartMs = 40000;

// Polls cond every 50 ms until it holds or timeoutMs have passed.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int turns = timeoutMs / kPollMs + 2;
  for (int i = 0; i < turns; ++i) {
    if (cond()) return true;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return cond();
}

inline std::string EnvDir(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
inline std::string BinDir() { return EnvDir("KOV_BIN_DIR"); }
inline std::string SourceDir() { return EnvDir("KOV_SOURCE_DIR"); }
inline std::string Kovview() { return BinDir() + "/kovview"; }
inline std::string Kovtool() { return BinDir() + "/kovtool"; }

// A name no other test (in this or another process) uses at the same time.
inline std::string UniqueName(const char* stem) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return std::string(stem) + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(rd() % 100000);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// A free loopback TCP port: bound to port 0, read back, released.
inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Some socket of this machine listens on TCP port (read from /proc/net,
// so that the check itself opens no connection a server would count).
inline bool Listening(int port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(table);
    std::string line;
    for (int i = 0; i < 100000 && std::getline(f, line); ++i) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      if (!(fields >> slot >> local >> remote >> state)) continue;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, hex) == 0) return true;
    }
  }
  return false;
}

// A child process with its stdout and stderr in files.
class TProcess {
 public:
  TProcess() = default;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;
  ~TProcess() {
    Stop();
    CloseStdin();
  }

  // Starts args[0] with the given arguments in the directory cwd (empty:
  // this one), the environment extended by env ("NAME=value"). With
  // pipeStdin its stdin is a pipe held open until CloseStdin, else
  // /dev/null.
  bool Start(const std::vector<std::string>& args, const std::string& cwd, const std::string& logStem,
             const std::vector<std::string>& env = {}, bool pipeStdin = false) {
    OutPath = logStem + ".out";
    ErrPath = logStem + ".err";
    int in[2] = {-1, -1};
    if (pipeStdin && ::pipe2(in, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipeStdin) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> envCopy;
    for (char** e = environ; *e; ++e) envCopy.emplace_back(*e);
    for (const std::string& e : env) envCopy.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = args;
    std::vector<char*> argv;
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&Pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (pipeStdin) {
      ::close(in[0]);
      StdinWrite = in[1];
    }
    if (rc != 0) Pid = -1;
    return rc == 0;
  }
  void CloseStdin() {
    if (StdinWrite >= 0) ::close(StdinWrite);
    StdinWrite = -1;
  }

  bool Running() {
    if (Pid <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(Pid, &status, WNOHANG);
    if (r == Pid) {
      Status = status;
      Pid = -1;
      return false;
    }
    return true;
  }

  // Sends sig and waits up to ms for the end; returns whether it ended.
  bool Signal(int sig, int ms) {
    if (!Running()) return true;
    ::kill(Pid, sig);
    return WaitUntil([&] { return !Running(); }, ms);
  }

  // SIGTERM, then SIGKILL when it has not ended within termMs. Returns
  // whether it ended on the SIGTERM.
  bool Stop(int termMs = 10000) {
    if (!Running()) return true;
    // A stopped process takes its SIGTERM only when it runs, so it is woken
    // first. Never after: a SIGCONT that lands while the sanitizer's leak
    // check at exit attaches to the process cancels the attach's SIGSTOP,
    // and the check waits for that stop for ever.
    ::kill(Pid, SIGCONT);
    ::kill(Pid, SIGTERM);
    if (WaitUntil([&] { return !Running(); }, termMs)) return true;
    ::kill(Pid, SIGKILL);
    int status = 0;
    ::waitpid(Pid, &status, 0);
    Status = status;
    Pid = -1;
    return false;
  }
  // Ends the process at once, as a crash would.
  void Kill() {
    if (!Running()) return;
    ::kill(Pid, SIGKILL);
    int status = 0;
    ::waitpid(Pid, &status, 0);
    Status = status;
    Pid = -1;
  }

  bool ExitedCleanly() const { return Pid <= 0 && Status >= 0 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
  std::string Output() const { return ReadFile(OutPath); }
  std::string Errors() const { return ReadFile(ErrPath); }
  std::string Logs() const { return "stdout:\n" + Output() + "\nstderr:\n" + Errors(); }

  pid_t Pid = -1;
  int Status = -1;
  int StdinWrite = -1;
  std::string OutPath, ErrPath;
};

struct TRunResult {
  int Exit = -1;  // exit status; -1 when it did not end in time or died of a signal
  std::string Out, Err;
};

// Runs a command to its end, at most timeoutMs.
inline TRunResult RunToEnd(const std::vector<std::string>& args, const std::string& logStem, int timeoutMs = 20000,
                      const std::string& cwd = "") {
  TProcess p;
  TRunResult r;
  if (!p.Start(args, cwd, logStem)) return r;
  if (!WaitUntil([&] { return !p.Running(); }, timeoutMs)) {
    p.Stop(2000);
    r.Err = p.Errors() + "\n(did not end within the deadline)";
    return r;
  }
  if (WIFEXITED(p.Status)) r.Exit = WEXITSTATUS(p.Status);
  r.Out = p.Output();
  r.Err = p.Errors();
  return r;
}

// A read-only view of a running program's word memory section.
class TSectionView {
 public:
  explicit TSectionView(const std::string& shm) : Shm(shm) {}
  ~TSectionView() { Close(); }
  bool Open() {
    if (Words) return true;
    int fd = ::shm_open(("/" + Shm).c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size < 2) {
      ::close(fd);
      return false;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return false;
    Words = static_cast<const uint16_t*>(p);
    Bytes = static_cast<size_t>(st.st_size);
    return true;
  }
  void Close() {
    if (Words) ::munmap(const_cast<uint16_t*>(Words), Bytes);
    Words = nullptr;
    Bytes = 0;
  }
  // Word n, or -1 when the section is not open or too short.
  int Word(int n) {
    if (!Open() || static_cast<size_t>(n) * 2 + 2 > Bytes) return -1;
    return __atomic_load_n(&Words[n], __ATOMIC_RELAXED);
  }
  // All of mask set in word n (false while the section is not there).
  bool HasBits(int n, int mask) {
    int w = Word(n);
    return w >= 0 && (w & mask) == mask;
  }
  std::string Shm;
  const uint16_t* Words = nullptr;
  size_t Bytes = 0;
};

// Size of /dev/shm/<name>, or -1.
inline long long SectionSize(const std::string& shm) {
  std::error_code ec;
  auto size = std::filesystem::file_size("/dev/shm/" + shm, ec);
  return ec ? -1 : static_cast<long long>(size);
}

// A plant folder in a temporary directory with its own shared-memory name.
class TPlant {
 public:
  explicit TPlant(const char* stem = "KovE2e") {
    std::string base = EnvDir("TMPDIR");
    if (base.empty()) base = "/tmp";
    std::string pattern = base + "/kove2e_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = ::mkdtemp(buf.data());
    Dir = made ? std::string(made) + "/" : std::string();
    Shm = UniqueName(stem);
  }
  ~TPlant() {
    for (const std::string& s : ExtraShm) ::shm_unlink(("/" + s).c_str());
    ::shm_unlink(("/" + Shm).c_str());
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }

  // KOV.INI with FILES OletDir, MISC ShmName and MaxWord (hexadecimal, as
  // the file keeps it) and the further sections of extra ("[NET]\nIPPort=...").
  // files and misc are further lines (CR LF ended) of those sections.
  void WriteSettings(const std::string& extra = "", const std::string& maxWordHex = "47FF",
                     const std::string& misc = "", const std::string& files = "") {
    std::string text = "[FILES]\r\nOletDir=" + Dir + "\r\n" + files + "[MISC]\r\nShmName=" + Shm +
                       "\r\nMaxWord=" + maxWordHex + "\r\n" + misc;
    for (char c : extra) {
      if (c == '\n') text += "\r\n";
      else text += c;
    }
    text += "\r\n";
    Write("KOV.INI", text);
  }
  void Write(const std::string& name, const std::string& bytes) const { WriteFile(Dir + name, bytes); }

  // REKIS.BIN of (maxWord + 1) words with the given words set, the rest 0.
  void WriteRegisters(const std::vector<std::pair<int, uint16_t>>& words, int maxWord = 18431) const {
    std::string bytes(static_cast<size_t>(maxWord + 1) * 2, '\0');
    for (auto [n, v] : words) {
      bytes[static_cast<size_t>(n) * 2] = static_cast<char>(v & 0xFF);
      bytes[static_cast<size_t>(n) * 2 + 1] = static_cast<char>(v >> 8);
    }
    Write("REKIS.BIN", bytes);
  }
  // Word n of REKIS.BIN, -1 when missing.
  int RegisterWord(int n) const {
    std::string b = ReadFile(Dir + "REKIS.BIN");
    if (b.size() < static_cast<size_t>(n) * 2 + 2) return -1;
    return static_cast<uint8_t>(b[static_cast<size_t>(n) * 2]) |
           (static_cast<uint8_t>(b[static_cast<size_t>(n) * 2 + 1]) << 8);
  }
  std::string Settings() const { return Dir + "KOV.INI"; }
  std::string Stem() const { return Dir + "KOV"; }
  std::string Log(const std::string& what) const { return Dir + what; }

  // kovtool words --settings KOV.INI ARGS...
  TRunResult Words(const std::vector<std::string>& args, int timeoutMs = 20000) {
    std::vector<std::string> all = {Kovtool(), "words", "--settings", Settings()};
    all.insert(all.end(), args.begin(), args.end());
    return RunToEnd(all, Log("kovtool-" + std::to_string(++RunCount)), timeoutMs);
  }
  // The numbers "kovtool words get N COUNT" prints, empty on failure.
  std::vector<int> Get(int first, int count) {
    TRunResult r = Words({"get", std::to_string(first), std::to_string(count)});
    std::vector<int> v;
    if (r.Exit != 0) return v;
    std::istringstream s(r.Out);
    int x;
    while (s >> x) v.push_back(x);
    if (static_cast<int>(v.size()) != count) v.clear();
    return v;
  }

  // Starts kovview on this plant, offscreen, in the plant's folder. Its
  // runtime directory (where a serial display keeps its instance lock) is
  // the plant's folder, so nothing is left behind in /tmp.
  bool StartDisplay(TProcess& p, const std::string& logName = "kovview") {
    return p.Start({Kovview(), Stem()}, Dir, Log(logName), {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + Dir});
  }

  std::string Dir;  // ends with "/"
  std::string Shm;
  std::vector<std::string> ExtraShm;
  int RunCount = 0;
};

// A section of the given name appears and word 2044 (the link mode, written
// at start) or the clock words are set: the display's start-up has run past
// the link start. Written clock words prove a non-client start.
inline bool WaitForClock(TSectionView& view, int timeoutMs = kStartMs) {
  return WaitUntil([&] { return view.Word(2050) >= 2000; }, timeoutMs);
}

// A copy of the demo plant's files (not its folders) whose KOV.INI names
// the plant's own section.
inline bool CopyDemo(TPlant& plant) {
  namespace fs = std::filesystem;
  const fs::path demo = fs::path(SourceDir()) / "demo";
  std::error_code ec;
  if (!fs::is_directory(demo, ec)) return false;
  for (const auto& e : fs::directory_iterator(demo, ec))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(plant.Dir) / e.path().filename(), ec);
  std::string ini = ReadFile(plant.Dir + "KOV.INI");
  const size_t misc = ini.find("[MISC]");
  if (misc == std::string::npos) return false;
  const size_t eol = ini.find('\n', misc);
  if (eol == std::string::npos) return false;
  ini.insert(eol + 1, "ShmName=" + plant.Shm + "\r\n");
  plant.Write("KOV.INI", ini);
  return true;
}

}  // namespace e2e
