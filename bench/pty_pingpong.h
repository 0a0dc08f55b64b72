// The raw baseline of the serial benches: a ping-pong of fixed-size frames
// over a socat pseudo-terminal pair, the peer a forked process that answers
// every request with a reply of its size, the port opened with the link's
// own settings. What a link's exchange costs is measured against it.
#pragma once

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "links/serialport.h"
#include "tests/support/support.h"

// Ends the peer: SIGTERM, then SIGKILL after 3 s.
inline void Reap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int k = 0; k < 300 && waitpid(pid, &status, WNOHANG) == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

// Reads count bytes, each wait at most 1 s; false on a time-out or an end.
inline bool ReadExactly(int fd, uint8_t* buf, int32_t count) {
  int32_t got = 0;
  while (got < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    const ssize_t r = read(fd, buf + got, static_cast<size_t>(count - got));
    if (r <= 0) return false;
    got += static_cast<int32_t>(r);
  }
  return true;
}

// The pty end with the serial port's settings, as a raw descriptor.
inline bool OpenRaw(const std::string& path, int& fd) {
  TSerialPort port;
  if (!port.Open(path, TPortSettings{})) return false;
  fd = dup(port.Handle());
  return fd >= 0;
}

// One benchmark iteration: exchanges request/reply round trips.
inline void RawPtyPingPong(benchmark::State& state, int32_t requestSize, int32_t replySize, int32_t exchanges) {
  kovtest::TTempDir dir;
  kovtest::TPtyPair pty(dir);
  int fd = -1;
  if (!pty.Ready || !OpenRaw(pty.A, fd)) {
    state.SkipWithError("socat pty pair");
    return;
  }
  const pid_t peer = fork();
  if (peer == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int peerFd = -1;
    if (!OpenRaw(pty.B, peerFd)) _exit(1);
    std::vector<uint8_t> request(static_cast<size_t>(requestSize));
    std::vector<uint8_t> reply(static_cast<size_t>(replySize), 0x11);
    for (;;) {
      if (!ReadExactly(peerFd, request.data(), requestSize)) continue;
      if (write(peerFd, reply.data(), reply.size()) < 0) _exit(1);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the peer opens its side
  std::vector<uint8_t> request(static_cast<size_t>(requestSize), 0x22);
  std::vector<uint8_t> reply(static_cast<size_t>(replySize));
  for (auto _ : state) {
    for (int32_t s = 0; s < exchanges; ++s) {
      if (write(fd, request.data(), request.size()) < 0 || !ReadExactly(fd, reply.data(), replySize)) {
        state.SkipWithError("raw exchange");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
  Reap(peer);
}
