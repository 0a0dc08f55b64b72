// Test helpers for the links: a temporary directory, a socat pseudo-terminal
// pair, a child process started from KOV_BIN_DIR (kovtool plc-sim), a word
// memory with a name of its own, bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/linkcontrol.h"
#include "tests/support/support.h"

namespace linktest {

// The program-wide link state of a fresh start: no link thread, the
// settings and link flags at their defaults, no update lists, no message
// handler. Tests that start links call it before and after.
inline void ResetLinkState() {
  StopLinkThread();
  Vakiot = TVakiot();
  SerialLink = BusProtocol = ArcnetLink = NetClient = NetServer = ReverseLink = false;
  RegistersChanged = false;
  FreeUpdateLists();
  SetMessageHandler(nullptr);
}

using kovtest::TChild;
using kovtest::TPtyPair;
using kovtest::TTempDir;
using kovtest::WaitUntil;

inline std::string KovTool() { return kovtest::BuiltProgram("kovtool"); }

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
class TWordMemory : public kovtest::TWordMemory {
 public:
  TWordMemory() : kovtest::TWordMemory(18431) {}
};

}  // namespace linktest
