// kovtool plc-sim: options it cannot carry out end it at once with a
// message, before it reports "ready"; the animated words move without a
// client; --line-rate paces the answers like a serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "links/framedprotocol.h"
#include "tests/support/support.h"

namespace {

constexpr int kToolTimeoutMs = 10000;

TEST(KovtoolPlcSim, DumpFileThatCannotBeWrittenEndsAtOnce) {
  kovtest::TTempDir dir;
  const std::string dump = dir.Path() + "no such dir/image.bin";
  const kovtest::TProgramRun r = kovtest::RunProgram(
      {kovtest::BuiltProgram("kovtool"), "plc-sim", "--tcp", "0", "--dump", dump}, kToolTimeoutMs);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("cannot write"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("ready"), std::string::npos) << r.Out;
}

// Word n of a --dump file (2 bytes a word, low byte first), or -1.
int DumpWord(const std::string& bytes, size_t n) {
  if (bytes.size() < 2 * n + 2) return -1;
  return static_cast<uint8_t>(bytes[2 * n]) | (static_cast<uint8_t>(bytes[2 * n + 1]) << 8);
}

TEST(KovtoolPlcSim, TcpAnimatesWithoutAClient) {
  kovtest::TTempDir dir;
  const std::string dump = dir.Path() + "image.bin";
  kovtest::TChild sim;
  ASSERT_TRUE(sim.Spawn({kovtest::BuiltProgram("kovtool"), "plc-sim", "--tcp", "0", "--animate", "--words", "200",
                         "--dump", dump},
                        true));
  ASSERT_TRUE(sim.WaitForLine("ready", 30000));
  // The counter word 102 steps every 100 ms; nobody connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(sim.Stop(30000), 0);
  const int counter = DumpWord(dir.Read("image.bin"), 102);
  EXPECT_GE(counter, 3) << "the words stood still without a client";
}

// A read of 100 bytes at 2400 baud: request and reply take about half a
// second on such a line; on a pseudo-terminal the answer waits that long.
TEST(KovtoolPlcSim, LineRatePacesTheAnswers) {
  kovtest::TTempDir dir;
  kovtest::TPtyPair pty(dir);
  ASSERT_TRUE(pty.Ready);
  constexpr long kBaud = 2400;
  constexpr uint8_t kBytes = 100;
  kovtest::TChild sim;
  ASSERT_TRUE(sim.Spawn({kovtest::BuiltProgram("kovtool"), "plc-sim", "--serial", pty.A, "--line-rate",
                         std::to_string(kBaud)},
                        true));
  ASSERT_TRUE(sim.WaitForLine("ready", 30000));
  const int fd = ::open(pty.B.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const uint8_t request[] = {0xEF, 0x78, 3, 0, 100, kBytes};
  uint8_t frame[kSendBufSize];
  const int32_t frameLen = WrapFrame(request, sizeof request, frame);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::write(fd, frame, static_cast<size_t>(frameLen)), frameLen);
  // The reply: at least its data bytes and the header.
  size_t got = 0;
  uint8_t buf[512];
  auto firstByte = sent;
  const auto deadline = sent + std::chrono::seconds(30);
  while (got < kBytes + 6u && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    if (got == 0) firstByte = std::chrono::steady_clock::now();
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  ASSERT_GE(got, kBytes + 6u) << "no reply";
  // Never earlier than the line would allow (a lower bound only: a slow
  // machine makes it later, never earlier).
  const double lineSeconds = static_cast<double>((frameLen + kBytes + 6) * 11) / kBaud;
  const double waited = std::chrono::duration<double>(firstByte - sent).count();
  EXPECT_GE(waited, 0.9 * lineSeconds) << "answered after " << waited << " s";
}

}  // namespace

namespace {

struct TBusOptionCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Message;
};
void PrintTo(const TBusOptionCase& c, std::ostream* os) {
  *os << c.Name;
}

const std::vector<TBusOptionCase> kBusOptions = {
    {"UnknownBus", {"--serial", "/dev/null", "--bus", "modbus"}, "--bus is sub, redlion or hbm"},
    {"BusOverTcp", {"--tcp", "0", "--bus", "sub"}, "--bus runs on --serial only"},
    {"NoStations", {"--serial", "/dev/null", "--bus", "sub", "--stations", "0"}, "--stations needs a number 1..31"},
    {"ThirtyTwoStations", {"--serial", "/dev/null", "--bus", "sub", "--stations", "32"}, "--stations needs"},
    {"RateZero", {"--serial", "/dev/null", "--bus", "hbm", "--rate", "0"}, "--rate needs a number 1..100"},
};

class KovtoolPlcSimBus : public ::testing::TestWithParam<TBusOptionCase> {};

TEST_P(KovtoolPlcSimBus, RefusesWhatItCannotPlay) {
  std::vector<std::string> args = {kovtest::BuiltProgram("kovtool"), "plc-sim"};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  const kovtest::TProgramRun r = kovtest::RunProgram(args, kToolTimeoutMs);
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("ready"), std::string::npos) << r.Out;
}

INSTANTIATE_TEST_SUITE_P(Options, KovtoolPlcSimBus, ::testing::ValuesIn(kBusOptions),
                         [](const ::testing::TestParamInfo<TBusOptionCase>& p) { return std::string(p.param.Name); });

}  // namespace
