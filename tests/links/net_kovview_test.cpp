// Two running displays over loopback: a kovview that serves its word memory
// and a kovview that polls it, each with its own plant folder and shared
// section, as a plant would run them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/wordmem.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kMaxWord = 18431;

template <typename F>
bool WaitUntil(F cond, int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (int i = 0; i < 100000 && Clock::now() < deadline; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// A port that was free a moment ago: the settings file names a fixed one.
uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool ConnectFrom(const char* from, uint16_t port, int* fdOut) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, from, &src.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!ok) {
    close(fd);
    return false;
  }
  *fdOut = fd;
  return true;
}

// One kovview on a plant folder; ended by SIGTERM (its pid only), killed
// when it does not end within a few seconds.
struct Display {
  pid_t Pid = -1;
  bool Start(const fs::path& stem) {
    std::string prog = std::string(std::getenv("KOV_BIN_DIR") ? std::getenv("KOV_BIN_DIR") : ".") + "/kovview";
    std::string arg = stem.string();
    char* argv[] = {prog.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&Pid, prog.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  }
  bool Running() {
    int status;
    return Pid > 0 && waitpid(Pid, &status, WNOHANG) == 0;
  }
  ~Display() {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    int status;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(Pid, &status, WNOHANG) == Pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, &status, 0);
  }
};

// The words of a running display, through its shared section.
struct Words {
  uint16_t* W = nullptr;
  ~Words() { CloseWordMemory(W, kMaxWord); }
  bool Open(const std::string& shm) {
    if (!W) W = OpenExistingWordMemory(shm, kMaxWord);
    return W != nullptr;
  }
  uint16_t Get(int n) const { return std::atomic_ref<uint16_t>(W[n]).load(); }
  void Set(int n, uint16_t v) { std::atomic_ref<uint16_t>(W[n]).store(v); }
};

void WritePlant(const fs::path& dir, const std::string& net, const std::string& shm) {
  fs::create_directories(dir);
  std::ofstream(dir / "KOV.INI") << "[FILES]\r\nOletDir=" << dir.string() << "/\r\n[NET]\r\n"
                                 << net << "[MISC]\r\nShmName=" << shm << "\r\n";
  // The saved registers, so that start-up asks nothing.
  std::ofstream(dir / "REKIS.BIN", std::ios::binary) << std::string(size_t(kMaxWord + 1) * 2, '\0');
}

void RunBothDisplays(const fs::path& root, uint16_t port, const std::string& srvShm, const std::string& cliShm);

TEST(NetKovview, ClientDisplayShowsTheServerDisplaysWordsAndOutsidersAreRefused) {
  fs::path root = fs::temp_directory_path() / ("kov-net-e2e-" + std::to_string(getpid()));
  fs::remove_all(root);
  const std::string srvShm = "KovNetE2E-srv-" + std::to_string(getpid());
  const std::string cliShm = "KovNetE2E-cli-" + std::to_string(getpid());
  uint16_t port = FreePort();
  WritePlant(root / "srv", "IPPort=" + std::to_string(port) + "\r\nAllowFrom=127.0.0.1\r\n", srvShm);
  WritePlant(root / "cli", "IPServer=127.0.0.1\r\nIPPort=" + std::to_string(port) + "\r\n", cliShm);
  std::ofstream(root / "cli" / "NET.UPD") << "100 20\r\n";
  // The displays end (and save their registers into their folders) before
  // the folders go.
  RunBothDisplays(root, port, srvShm, cliShm);
  fs::remove_all(root);
}

void RunBothDisplays(const fs::path& root, uint16_t port, const std::string& srvShm, const std::string& cliShm) {
  Display server;
  ASSERT_TRUE(server.Start(root / "srv" / "KOV"));
  Words srv;
  ASSERT_TRUE(WaitUntil([&] { return srv.Open(srvShm); }, 20000));
  // Listening: a connection from the allowed address goes through.
  int probe = -1;
  ASSERT_TRUE(WaitUntil([&] { return ConnectFrom("127.0.0.1", port, &probe); }, 20000));
  close(probe);
  for (int i = 0; i < 10; ++i) srv.Set(100 + i, static_cast<uint16_t>(500 + i));

  Display client;
  ASSERT_TRUE(client.Start(root / "cli" / "KOV"));
  Words cli;
  ASSERT_TRUE(WaitUntil([&] { return cli.Open(cliShm); }, 20000));
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (int i = 1; i < 10; ++i)
          if (cli.Get(100 + i) != 500 + i) return false;
        return true;
      },
      20000));
  srv.Set(105, 4321);
  EXPECT_TRUE(WaitUntil([&] { return cli.Get(105) == 4321; }, 10000));
  EXPECT_TRUE(cli.Get(2044) & 0x0008);  // network client mode
  EXPECT_TRUE(srv.Get(2044) & 0x0010);  // network server mode

  // Another address of this computer is not on the server's list.
  int outsider = -1;
  if (ConnectFrom("127.0.0.2", port, &outsider)) close(outsider);
  EXPECT_TRUE(WaitUntil([&] { return srv.Get(2058) == 1; }, 10000));
  EXPECT_TRUE(srv.Get(2044) & 0x4000);
  EXPECT_TRUE(server.Running());
  EXPECT_TRUE(client.Running());
}

}  // namespace
