// Two-process benchmark rounds: each side of an exchange runs in a forked
// process of its own, so that every side's CPU time (getrusage of that
// process) and the exchanges counted are its own. The parent only starts,
// times and reads the sides; it starts no threads before it forks.
//
// A side is a function run in the child. It gets a TSideControl: it calls
// Ready(port) once it can serve, then does its work while Running(), and
// counts exchanges in Count. The parent asks for snapshots at the start and
// the end of the measured window; a snapshot is (CPU microseconds of the
// process, Count).
#pragma once

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kovbench {

inline int64_t ProcessCpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return int64_t(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

struct TSideControl {
  int Fd = -1;
  std::atomic<int64_t> Count{0};
  std::atomic<bool> Stop{false};
  bool Running() const { return !Stop.load(std::memory_order_relaxed); }
  void Ready(int port) {
    std::string line = "ready " + std::to_string(port) + "\n";
    if (write(Fd, line.data(), line.size()) < 0) _exit(3);
  }
};

// The child's control thread: answers 's' with a snapshot, 'q' stops the
// side. Runs beside the side's own work.
inline void ServeControl(TSideControl* c) {
  for (;;) {
    char cmd = 0;
    if (read(c->Fd, &cmd, 1) != 1 || cmd == 'q') break;
    const std::string line = std::to_string(ProcessCpuUs()) + " " +
                             std::to_string(c->Count.load(std::memory_order_relaxed)) + "\n";
    if (write(c->Fd, line.data(), line.size()) < 0) break;
  }
  c->Stop.store(true);
}

class TSide {
 public:
  // Forks and runs side(control) in the child, pinned to cpu when >= 0.
  bool Start(const std::function<void(TSideControl&)>& side, int cpu) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    Pid = fork();
    if (Pid < 0) return false;
    if (Pid == 0) {
      close(sv[0]);
      if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
      }
      TSideControl control;
      control.Fd = sv[1];
      std::thread ctl(ServeControl, &control);
      side(control);
      control.Stop.store(true);
      ctl.join();
      _exit(0);
    }
    close(sv[1]);
    Fd = sv[0];
    return true;
  }
  // "ready PORT" within ms: the port, or -1.
  int Ready(int ms) {
    std::string line = Line(ms);
    if (line.rfind("ready ", 0) != 0) return -1;
    return std::atoi(line.c_str() + 6);
  }
  bool Snapshot(int64_t* cpuUs, int64_t* count) {
    if (write(Fd, "s", 1) != 1) return false;
    std::string line = Line(10000);
    return std::sscanf(line.c_str(), "%ld %ld", cpuUs, count) == 2;
  }
  void Stop() {
    if (Pid <= 0) return;
    if (write(Fd, "q", 1) < 0) {
    }
    int status = 0;
    for (int k = 0; k < 500 && waitpid(Pid, &status, WNOHANG) == 0; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(Pid, &status, WNOHANG) == 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
    }
    close(Fd);
    Pid = -1;
  }
  ~TSide() { Stop(); }

 private:
  std::string Line(int ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline && line.size() < 200) {
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c = 0;
      if (read(Fd, &c, 1) != 1) break;
      if (c == '\n') break;
      line.push_back(c);
    }
    return line;
  }
  pid_t Pid = -1;
  int Fd = -1;
};

// One measured round of a pair: exchanges per second (counted by the side
// named counter) and CPU microseconds per exchange of each side.
struct TRound {
  double Rate = 0;
  double ServerCpuUs = 0;
  double ClientCpuUs = 0;
};

// Starts server, then client with the server's port, lets them warm up,
// measures seconds and stops both. counter: 0 = the server counts, 1 = the
// client counts.
inline bool RunRound(const std::function<void(TSideControl&)>& server,
                     const std::function<void(TSideControl&, int port)>& client, int counter, double seconds,
                     int cpu, TRound* out) {
  TSide s, c;
  if (!s.Start(server, cpu)) return false;
  const int port = s.Ready(10000);
  if (port < 0) return false;
  if (!c.Start([&](TSideControl& ctl) { client(ctl, port); }, cpu)) return false;
  if (c.Ready(10000) < 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int64_t s0 = 0, n0 = 0, c0 = 0, m0 = 0, s1 = 0, n1 = 0, c1 = 0, m1 = 0;
  if (!s.Snapshot(&s0, &n0) || !c.Snapshot(&c0, &m0)) return false;
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  if (!s.Snapshot(&s1, &n1) || !c.Snapshot(&c1, &m1)) return false;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.Stop();
  s.Stop();
  const double n = counter == 0 ? double(n1 - n0) : double(m1 - m0);
  if (n <= 0) return false;
  out->Rate = n / wall;
  out->ServerCpuUs = double(s1 - s0) / n;
  out->ClientCpuUs = double(c1 - c0) / n;
  return true;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Medians of the rounds of one pair.
struct TPairResult {
  std::string Name;
  std::vector<TRound> Rounds;
  double Rate() const {
    std::vector<double> v;
    for (const TRound& r : Rounds) v.push_back(r.Rate);
    return Median(v);
  }
  double ServerCpu() const {
    std::vector<double> v;
    for (const TRound& r : Rounds) v.push_back(r.ServerCpuUs);
    return Median(v);
  }
  double ClientCpu() const {
    std::vector<double> v;
    for (const TRound& r : Rounds) v.push_back(r.ClientCpuUs);
    return Median(v);
  }
};

// Options shared by the benchmark programs: --rounds N, --seconds S, --pin CPU,
// --pair raw|kovview|modbus.
struct TOptions {
  int Rounds = 5;
  double Seconds = 1.0;
  int Cpu = -1;
  std::string Only;  // --pair NAME: only that pair
  bool Runs(const char* pair) const { return Only.empty() || Only == pair; }
};
inline TOptions ParseOptions(int argc, char** argv) {
  TOptions o;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds")
      o.Rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--seconds")
      o.Seconds = std::max(0.2, std::atof(argv[++i]));
    else if (a == "--pin")
      o.Cpu = std::atoi(argv[++i]);
    else if (a == "--pair")
      o.Only = argv[++i];
  }
  return o;
}

}  // namespace kovbench
