#include "links/netdialup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

constexpr size_t kMaxOutBytes = 64 * 1024;
constexpr int kReapWaitMs = 2000;  // after a kill, how long to wait for the pid
constexpr int kStopCheckMs = 50;   // how often a running program's stop condition is asked

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for pid to end until the deadline, or until stop turns true; true
// when it was reaped.
bool ReapUntil(pid_t pid, Clock::time_point deadline, int* status, const std::function<bool()>& stop = {}) {
  for (int i = 0; i < 100000; ++i) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing to wait for
    if (MsLeft(deadline) == 0 || (stop && stop())) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

const char* const kNmcli = "nmcli";

}  // namespace

TProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::function<bool()>& stop) {
  TProgramRun run;
  if (argv.empty()) return run;
  int pipeFd[2];
  if (pipe2(pipeFd, O_CLOEXEC) != 0) return run;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipeFd[1]);
  if (rc != 0) {
    close(pipeFd[0]);
    return run;
  }
  run.Started = true;

  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto stopped = [&stop] { return stop && stop(); };
  char buf[4096];
  bool eof = false;
  while (!eof && !stopped()) {
    int wait = MsLeft(deadline);
    if (wait == 0) break;
    pollfd p{pipeFd[0], POLLIN, 0};
    int n = poll(&p, 1, stop ? std::min(wait, kStopCheckMs) : wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) continue;
    ssize_t got = read(pipeFd[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof = true;
      break;
    }
    size_t room = kMaxOutBytes - std::min(kMaxOutBytes, run.Out.size());
    run.Out.append(buf, std::min(room, static_cast<size_t>(got)));
  }
  close(pipeFd[0]);

  int status = 0;
  if (ReapUntil(pid, deadline, &status, stop)) {
    if (WIFEXITED(status)) {
      run.Exited = true;
      run.ExitCode = WEXITSTATUS(status);
    }
    return run;
  }
  kill(pid, SIGKILL);
  ReapUntil(pid, Clock::now() + std::chrono::milliseconds(kReapWaitMs), &status);
  return run;
}

bool DialupToolPresent() {
  const char* path = std::getenv("PATH");
  if (!path || !*path) return false;
  std::string_view rest = path;
  for (int guard = 0; guard < 4096; ++guard) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty PATH element is the current directory.
    std::string file(dir.empty() ? std::string_view(".") : dir);
    file.append("/").append(kNmcli);
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

bool TDialupConnection::ConnectedState(const std::function<bool()>& stop) {
  TProgramRun r = RunProgram({kNmcli, "-t", "-f", "STATE", "general"}, kQueryTimeoutMs, stop);
  if (!r.Exited || r.ExitCode != 0) return false;
  // "connected", "connected (site only)", "connected (local only)" all mean
  // an interface is up; "connecting", "disconnected", "asleep" do not.
  return r.Out.rfind("connected", 0) == 0;
}

bool TDialupConnection::Dial(const std::function<bool()>& stop) {
  IsUp = false;
  MadeIt = false;
  if (Name == "0") {
    // The default connection: bring networking up unless it already is.
    if (ConnectedState(stop)) {
      IsUp = true;
      return true;
    }
  }
  // Told to end before anything was dialled: nothing to take down later.
  if (stop()) return false;
  const TProgramRun r =
      Name == "0" ? RunProgram({kNmcli, "networking", "on"}, kDialCommandTimeoutMs, stop)
                  : RunProgram({kNmcli, "connection", "up", "id", Name}, kDialCommandTimeoutMs, stop);
  const bool dialled = r.Exited && r.ExitCode == 0;
  // A dial cut short (told to end, or out of time) may still come up behind
  // us: the hang-up at the end takes it down again.
  MadeIt = dialled || (r.Started && !r.Exited);
  if (!dialled) return false;
  for (int i = 0; i < ConnectWaitS && !stop(); ++i) {
    if (ConnectedState(stop)) {
      IsUp = true;
      return true;
    }
    for (int t = 0; t < 20 && !stop(); ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  HangUp();
  return false;
}

void TDialupConnection::HangUp() {
  if (MadeIt) {
    if (Name == "0")
      RunProgram({kNmcli, "networking", "off"}, kDialCommandTimeoutMs);
    else
      RunProgram({kNmcli, "connection", "down", "id", Name}, kDialCommandTimeoutMs);
  }
  MadeIt = false;
  IsUp = false;
}
