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
