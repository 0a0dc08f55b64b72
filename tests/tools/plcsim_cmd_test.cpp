// kovtool plc-sim's start: options it cannot carry out end it at once with a
// message, before it reports "ready".
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
