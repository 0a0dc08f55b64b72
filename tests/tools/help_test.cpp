// kovtool's help: asked for, every command family prints its usage on
// stdout and ends with status 0; the usage after a wrong call goes to stderr
// with a failure status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

// Runs the built kovtool once per flag or bad option for the top level and each listed command,
// checking exit status and both output streams through one shared parameter table.
constexpr int kToolTimeoutMs = 20000;

struct THelpCase {
  const char* Name;
  std::vector<std::string> Args;
};
// GoogleTest finds this by argument lookup and names the case in its messages instead of dumping
// the struct's bytes.
void PrintTo(const THelpCase& c, std::ostream* os) {
  *os << c.Name;
}

class KovtoolHelp : public ::testing::TestWithParam<THelpCase> {};

TEST_P(KovtoolHelp, AskedForGoesToStdoutWithSuccess) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    std::vector<std::string> argv{kovtest::BuiltProgram("kovtool")};
    // The flag goes last: a command counts it as a help request only as its sole argument, as in
    // "kovtool words --help".
    argv.insert(argv.end(), GetParam().Args.begin(), GetParam().Args.end());
    argv.push_back(flag);
    const kovtest::TProgramRun r = kovtest::RunProgram(argv, kToolTimeoutMs);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Out.find("usage: kovtool"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Err, "");
  }
}

TEST_P(KovtoolHelp, WrongCallPrintsUsageOnStderrWithFailure) {
  std::vector<std::string> argv{kovtest::BuiltProgram("kovtool")};
  argv.insert(argv.end(), GetParam().Args.begin(), GetParam().Args.end());
  // For the empty "Top" arguments this stands where a command name belongs, so main itself rejects
  // it.
  argv.push_back("--frobnicate");
  const kovtest::TProgramRun r = kovtest::RunProgram(argv, kToolTimeoutMs);
  EXPECT_NE(r.Status, 0);
  EXPECT_NE(r.Err.find("usage: kovtool"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, "");
}

// Name becomes part of the test name, which allows no hyphen, hence "PlcSim" beside the argument
// "plc-sim".
INSTANTIATE_TEST_SUITE_P(Commands, KovtoolHelp,
                         ::testing::Values(THelpCase{"Top", {}}, THelpCase{"Words", {"words"}},
                                           THelpCase{"Page", {"page"}}, THelpCase{"Render", {"render"}},
                                           THelpCase{"PlcSim", {"plc-sim"}}, THelpCase{"Asm", {"asm"}},
                                           THelpCase{"Upd", {"upd"}}, THelpCase{"Gateway", {"gateway"}}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
