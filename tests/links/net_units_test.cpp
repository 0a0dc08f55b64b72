// Pure parts of the network links: the address allow list, frame boundaries
// in a TCP stream, and the program runner behind the dial-up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "links/netallow.h"
#include "links/netdialup.h"
#include "links/netstream.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------- allow list

struct AllowCase {
  const char* Name;
  const char* List;  // nullptr: the default without the key
  const char* Peer;
  bool Allowed;
};

// GoogleTest finds this overload by argument type and prints the row's name on a failure, instead
// of a dump of the struct's raw bytes.
void PrintTo(const AllowCase& c, std::ostream* os) { *os << c.Name; }

class AllowFromTest : public ::testing::TestWithParam<AllowCase> {};

TEST_P(AllowFromTest, Matches) {
  const AllowCase& c = GetParam();
  TNetAllowList list;
  // A null List skips Parse, so those rows test the list as constructed. The rows with an empty or
  // blank List do go through Parse and must end with the same loopback rule.
  if (c.List) list.Parse(c.List);
  EXPECT_EQ(list.Allows(std::string(c.Peer)), c.Allowed) << "list '" << (c.List ? c.List : "(none)") << "' peer "
                                                         << c.Peer;
}

const AllowCase kAllowCases[] = {
    {"DefaultLoopbackV4", nullptr, "127.0.0.1", true},
    {"DefaultLoopbackOtherV4", nullptr, "127.0.0.2", true},
    {"DefaultLoopbackV6", nullptr, "::1", true},
    {"DefaultLoopbackMapped", nullptr, "::ffff:127.0.0.1", true},
    {"DefaultRefusesLan", nullptr, "192.168.1.7", false},
    {"DefaultRefusesV6Lan", nullptr, "fd00::7", false},
    {"EmptyValueIsDefault", "", "127.0.0.1", true},
    {"EmptyValueRefusesLan", "  ", "10.0.0.5", false},
    {"StarAcceptsAll", "*", "203.0.113.9", true},
    {"StarAcceptsV6", "*", "2001:db8::1", true},
    {"SingleHost", "10.0.0.5", "10.0.0.5", true},
    {"SingleHostOther", "10.0.0.5", "10.0.0.6", false},
    {"SingleHostMappedPeer", "10.0.0.5", "::ffff:10.0.0.5", true},
    {"ListReplacesLoopback", "10.0.0.5", "127.0.0.1", false},
    {"Net24Inside", "192.168.1.0/24", "192.168.1.254", true},
    {"Net24Outside", "192.168.1.0/24", "192.168.2.1", false},
    {"Net24HostBitsIgnored", "192.168.1.77/24", "192.168.1.3", true},
    {"Net20Boundary", "172.16.0.0/12", "172.31.255.255", true},
    {"Net12Outside", "172.16.0.0/12", "172.32.0.0", false},
    {"Prefix0V4AllV4", "0.0.0.0/0", "8.8.8.8", true},
    {"Prefix0V4NotV6", "0.0.0.0/0", "2001:db8::1", false},
    {"V4ListRefusesNativeV6", "10.0.0.5", "::a00:5", false},
    {"V6Host", "::1", "::1", true},
    {"V6HostRefusesV4Loopback", "::1", "127.0.0.1", false},
    {"V6Net", "fd00::/8", "fd12:3456::1", true},
    {"V6NetOutside", "fd00::/8", "fe80::1", false},
    {"V6Net65", "2001:db8:0:0:8000::/65", "2001:db8::8000:0:0:1", true},
    {"V6Net65Outside", "2001:db8:0:0:8000::/65", "2001:db8::7fff:0:0:1", false},
    {"MappedEntryMatchesV4", "::ffff:10.1.2.3", "10.1.2.3", true},
    {"ZonePeer", "fe80::/10", "fe80::1%eth0", true},
    {"SeveralItems", " 10.0.0.5 , 192.168.1.0/24,::1 ", "192.168.1.9", true},
    {"SeveralItemsV6", " 10.0.0.5 , 192.168.1.0/24,::1 ", "::1", true},
    {"SeveralItemsOutside", " 10.0.0.5 , 192.168.1.0/24,::1 ", "127.0.0.1", false},
    {"BadItemSkipped", "nonsense, 10.0.0.5", "10.0.0.5", true},
    {"OnlyBadItemsRefuseAll", "nonsense", "127.0.0.1", false},
    {"HostNameNotAccepted", "localhost", "127.0.0.1", false},
    {"PrefixTooLongV4", "10.0.0.0/33", "10.0.0.1", false},
    {"PrefixNotNumber", "10.0.0.0/x", "10.0.0.1", false},
    {"EmptyPrefix", "10.0.0.0/", "10.0.0.1", false},
    {"UnparsablePeer", "*", "not-an-address", false},
};

// Name becomes the suffix of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AllowFromTest, ::testing::ValuesIn(kAllowCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(AllowFrom, ReportsBadItems) {
  TNetAllowList list;
  std::vector<std::string> bad;
  // One bad item makes the result false, and the bad items come back in list order with the blanks
  // around them removed.
  EXPECT_FALSE(list.Parse("10.0.0.1, host.example, 1.2.3.4/40, ::1", &bad));
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0], "host.example");
  EXPECT_EQ(bad[1], "1.2.3.4/40");
  // The vector still comes from the call before, so the result has to depend on this call's items
  // and not on what was reported earlier.
  EXPECT_TRUE(list.Parse("10.0.0.1, ::1", &bad));
}

TEST(AllowFrom, SocketAddresses) {
  TNetAllowList list;
  list.Parse("10.0.0.0/8");
  sockaddr_in s4{};
  s4.sin_family = AF_INET;
  inet_pton(AF_INET, "10.9.8.7", &s4.sin_addr);
  // The generic pointer carries no type, so sa_family has to be set beforehand to tell which
  // address layout lies behind it.
  EXPECT_TRUE(list.Allows(reinterpret_cast<const sockaddr*>(&s4)));
  inet_pton(AF_INET, "11.9.8.7", &s4.sin_addr);
  EXPECT_FALSE(list.Allows(reinterpret_cast<const sockaddr*>(&s4)));
  sockaddr_in6 s6{};
  s6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:10.1.1.1", &s6.sin6_addr);
  EXPECT_TRUE(list.Allows(reinterpret_cast<const sockaddr*>(&s6)));
  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_FALSE(list.Allows(&other));
  // A missing address is refused, not let through; the cast names the sockaddr overload.
  EXPECT_FALSE(list.Allows(static_cast<const sockaddr*>(nullptr)));
}

// ------------------------------------------------------------ frame stream

// Read request of 2 bytes at word 100 from the polling client (E1 62).
const std::vector<uint8_t> kReadReq = {0x02, 0xE1, 0x62, 0x02, 0x03, 0x00, 0x64, 0x02, 0x02, 0x03, 0xE5};

struct ScanCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  TFrameScan Expect;
  // For a complete frame this is the offset just past its check byte, counted from the start of
  // the buffer: 3 bytes of garbage and 11 of frame give 14. Otherwise it is the number of leading
  // bytes that cannot belong to a frame, so a trailing lone 0x02 is not counted.
  size_t End;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.Name; }

class ScanFrameTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanFrameTest, Boundaries) {
  const ScanCase& c = GetParam();
  // No row expects 999, so a scan that leaves the offset unwritten fails, also in the rows that
  // expect 0.
  size_t end = 999;
  EXPECT_EQ(ScanFrame(c.Bytes.data(), c.Bytes.size(), 0xE1, 0x62, &end), c.Expect);
  EXPECT_EQ(end, c.End);
}

// The first vector is taken by value, so appending to it leaves the shared constants unchanged.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The length must not exceed the vector's size, since the end iterator is formed without a check.
std::vector<uint8_t> Head(const std::vector<uint8_t>& a, size_t n) { return {a.begin(), a.begin() + long(n)}; }

// Rows are built from kReadReq at start-up, so it must stay defined above this table. In that
// frame 0x02 also serves as the escape: the 0x03 at index 4 follows one and is data, while the
// 0x03 at index 9 ends the body, and the check byte at index 10 makes 11 bytes. For the same
// reason the second of two 0x02 bytes does not open a frame, even with the right stations behind
// it.
const ScanCase kScanCases[] = {
    {"WholeRequest", kReadReq, TFrameScan::Complete, 11},
    {"CheckByteMissing", Head(kReadReq, 10), TFrameScan::Incomplete, 0},
    {"CutInsideEscape", Head(kReadReq, 8), TFrameScan::Incomplete, 0},
    {"CutAfterEscapeByte", Head(kReadReq, 9), TFrameScan::Incomplete, 0},
    {"OnlyStx", {0x02}, TFrameScan::NoFrame, 0},
    {"StxAndFirstStation", {0x02, 0xE1}, TFrameScan::Incomplete, 0},
    {"Empty", {}, TFrameScan::NoFrame, 0},
    {"GarbageOnly", {0x55, 0x03, 0x99}, TFrameScan::NoFrame, 3},
    {"GarbageThenStx", {0x55, 0x66, 0x02}, TFrameScan::NoFrame, 2},
    {"GarbageBeforeFrame", Cat({0x11, 0x02, 0x77}, kReadReq), TFrameScan::Complete, 14},
    {"ForeignStations", {0x02, 0xE2, 0xE1, 0x01, 0x06, 0x03, 0x07}, TFrameScan::NoFrame, 7},
    {"EscapedStxIsNotHeader", {0x02, 0x02, 0xE1, 0x62}, TFrameScan::NoFrame, 4},
    {"TwoFramesFirstEnds", Cat(kReadReq, kReadReq), TFrameScan::Complete, 11},
    {"GarbageThenPartial", Cat({0x44, 0x45}, Head(kReadReq, 6)), TFrameScan::Incomplete, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanFrameTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(FrameAssembler, CompletesASplitFrameAtEverySplitPoint) {
  // The cut runs from 1 to 10, so neither part is empty. At 1 the assembler holds a lone 0x02,
  // which it must keep although the scan calls that no frame yet.
  for (size_t cut = 1; cut < kReadReq.size(); ++cut) {
    TFrameAssembler a(0xE1, 0x62);
    const uint8_t* f = nullptr;
    size_t n = 0;
    a.Append(kReadReq.data(), cut);
    EXPECT_FALSE(a.NextFrame(&f, &n)) << "cut " << cut;
    a.Append(kReadReq.data() + cut, kReadReq.size() - cut);
    ASSERT_TRUE(a.NextFrame(&f, &n)) << "cut " << cut;
    EXPECT_EQ(std::vector<uint8_t>(f, f + n), kReadReq) << "cut " << cut;
    a.Consume();
    EXPECT_EQ(a.Buffered(), 0u);
  }
}

TEST(FrameAssembler, TwoFramesInOneSegmentComeOutOneByOne) {
  TFrameAssembler a(0xE1, 0x62);
  auto two = Cat(kReadReq, kReadReq);
  a.Append(two.data(), two.size());
  const uint8_t* f = nullptr;
  size_t n = 0;
  ASSERT_TRUE(a.NextFrame(&f, &n));
  EXPECT_EQ(n, 11u);
  // There is no Consume between the calls: NextFrame itself lets go of the frame it handed out
  // before, or it would return the first one again.
  ASSERT_TRUE(a.NextFrame(&f, &n));
  EXPECT_EQ(n, 11u);
  EXPECT_FALSE(a.NextFrame(&f, &n));
  EXPECT_EQ(a.Buffered(), 0u);
}

TEST(FrameAssembler, EndlessBodyIsDroppedAtCapacity) {
  TFrameAssembler a(0xE1, 0x62);
  std::vector<uint8_t> junk = {0x02, 0xE1, 0x62};
  // resize keeps the three header bytes and fills the rest with 0x41, so a frame for the right
  // stations begins but its end mark does not come.
  junk.resize(TFrameAssembler::kCapacity + 40, 0x41);
  // Append takes what fits and returns that count; the last 40 bytes are not stored.
  size_t taken = a.Append(junk.data(), junk.size());
  EXPECT_EQ(taken, TFrameAssembler::kCapacity);
  const uint8_t* f = nullptr;
  size_t n = 0;
  // A full buffer without a complete frame can't make progress by waiting, so this call empties it
  // and counts one overflow.
  EXPECT_FALSE(a.NextFrame(&f, &n));
  EXPECT_EQ(a.Overflows, 1);
  EXPECT_EQ(a.Buffered(), 0u);
  // The link goes on: a good frame after the junk is found.
  a.Append(kReadReq.data(), kReadReq.size());
  EXPECT_TRUE(a.NextFrame(&f, &n));
}

// ------------------------------------------------------- program runner

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = Tmp.Path();
  }
  std::string Script(const std::string& name, const std::string& body) {
    fs::path p = Dir / name;
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is run.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // A newly written file has no execute permission, and the script could not be started without
    // it.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  kovtest::TTempDir Tmp;
  fs::path Dir;
};

TEST_F(ProgramRunTest, OutcomesOfARun) {
  struct Row {
    const char* Name;
    std::string Body;
    bool Started, Exited;
    int Code;
    std::string Out;
  };
  // In ArgumentsStayWhole printf repeats its format for each argument, so the bars show where one
  // ends and the next begins.
  const Row rows[] = {
      {"Success", "echo connected", true, true, 0, "connected\n"},
      {"ExitCode", "exit 3", true, true, 3, ""},
      {"ArgumentsStayWhole", "printf '%s|' \"$@\"", true, true, 0, "a b|;rm x|$(y)|"},
      {"StderrNotCaptured", "echo out; echo err >&2", true, true, 0, "out\n"},
  };
  for (const Row& r : rows) {
    std::string prog = Script(r.Name, r.Body);
    // The arguments hold a blank, a semicolon and a command substitution. They come back unchanged
    // only if they reach the program directly and not through a shell's parsing.
    TProgramRun run = RunProgram({prog, "a b", ";rm x", "$(y)"}, 5000);
    EXPECT_EQ(run.Started, r.Started) << r.Name;
    EXPECT_EQ(run.Exited, r.Exited) << r.Name;
    EXPECT_EQ(run.ExitCode, r.Code) << r.Name;
    if (std::string(r.Name) == "ArgumentsStayWhole")
      EXPECT_EQ(run.Out, "a b|;rm x|$(y)|") << r.Name;
    else
      EXPECT_EQ(run.Out, r.Out) << r.Name;
  }
}

// A failed start has to show as Started false, not as a program that ran and returned an error
// code.
TEST_F(ProgramRunTest, MissingProgramDoesNotStart) {
  TProgramRun run = RunProgram({(Dir / "no-such-program").string()}, 1000);
  EXPECT_FALSE(run.Started);
  EXPECT_FALSE(run.Exited);
}

TEST_F(ProgramRunTest, OverstayingProgramIsKilledWithinTheTimeOut) {
  // exec keeps one process, so the kill reaches the sleeper itself.
  std::string prog = Script("slow", "exec sleep 30");
  auto t0 = std::chrono::steady_clock::now();
  TProgramRun run = RunProgram({prog}, 300);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(run.Started);
  EXPECT_FALSE(run.Exited);
  // The limit lies well above the 300 ms time-out to allow for a slow machine, and well below the
  // 30 s sleep, so waiting for the script to finish would fail.
  EXPECT_LT(ms, 5000);
}

// ------------------------------------------------------------- dial-up

// A stand-in "nmcli" first on PATH: it logs each call's arguments, answers
// the state query from the file "state" and exits from "up_rc" for "up".
class DialupTest : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    Script("nmcli",
           "d=$(dirname \"$0\")\n"
           "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
           "case \"$1 $2\" in\n"
           "  '-t -f') cat \"$d/state\" 2>/dev/null; exit 0;;\n"
           "  'networking on') cat \"$d/after_up\" > \"$d/state\" 2>/dev/null; exit 0;;\n"
           "  'networking off') echo disconnected > \"$d/state\"; exit 0;;\n"
           "  'connection up') rc=$(cat \"$d/up_rc\" 2>/dev/null || echo 0);\n"
           "     [ \"$rc\" = 0 ] && cat \"$d/after_up\" > \"$d/state\" 2>/dev/null; exit $rc;;\n"
           "  'connection down') echo disconnected > \"$d/state\"; exit 0;;\n"
           "esac\n"
           "exit 9");
    const char* old = std::getenv("PATH");
    // The text is copied before setenv, which may invalidate the pointer from getenv.
    OldPath = old ? old : "";
    // The old PATH stays behind the test directory, since the script itself needs cat and dirname.
    setenv("PATH", (Dir.string() + ":" + OldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", OldPath.c_str(), 1);
    ProgramRunTest::TearDown();
  }
  void Put(const char* file, const char* text) { std::ofstream(Dir / file) << text; }
  // A missing log gives an empty vector, which is how "no calls" is compared. Arguments are logged
  // joined by blanks, so "Plant modem" shows the text passed but not that it was one argument.
  std::vector<std::string> Calls() {
    std::vector<std::string> v;
    std::ifstream in(Dir / "calls");
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
  }
  std::string OldPath;
};

TEST_F(DialupTest, ToolPresenceFollowsPath) {
  EXPECT_TRUE(DialupToolPresent());
  fs::create_directories(Dir / "empty");
  // PATH now holds a single empty directory, so the lookup must follow the current value; TearDown
  // puts the old one back.
  setenv("PATH", (Dir / "empty").c_str(), 1);
  EXPECT_FALSE(DialupToolPresent());
}

TEST_F(DialupTest, OutcomesAndHangUp) {
  struct Row {
    const char* Name;
    // "0" selects the machine's networking as a whole; other text is the name of a connection.
    const char* Entry;
    const char* StateBefore;
    const char* StateAfterUp;
    const char* UpRc;
    bool Connected;
    std::vector<std::string> DialCalls;
    std::vector<std::string> HangUpCalls;
  };
  const std::string q = "-t -f STATE general";
  // HangUp undoes just what Dial brought up. A failed "up" (code 4) leaves nothing to take down,
  // and networking found connected is not switched off later. If the connection doesn't come
  // within the wait, Dial takes it down itself, so HangUp then makes no calls. "connected (site
  // only)" counts as connected, "connecting" does not.
  const Row rows[] = {
      {"NamedEntryConnects", "Plant modem", "disconnected", "connected", "0", true,
       {"connection up id Plant modem", q}, {"connection down id Plant modem"}},
      {"NamedEntrySiteOnlyCounts", "wan", "disconnected", "connected (site only)", "0", true,
       {"connection up id wan", q}, {"connection down id wan"}},
      {"NamedEntryDialFails", "wan", "disconnected", "connected", "4", false, {"connection up id wan"}, {}},
      {"NamedEntryNeverConnectsIsHungUp", "wan", "disconnected", "connecting", "0", false,
       {"connection up id wan", q, q, "connection down id wan"}, {}},
      {"DefaultBringsNetworkingUp", "0", "disconnected", "connected", "0", true, {q, "networking on", q},
       {"networking off"}},
      {"DefaultAlreadyUpIsLeftAlone", "0", "connected", "connected", "0", true, {q}, {}},
      {"DefaultNeverConnects", "0", "asleep", "disconnected", "0", false,
       {q, "networking on", q, q, "networking off"}, {}},
  };
  for (const Row& r : rows) {
    fs::remove(Dir / "calls");
    Put("state", r.StateBefore);
    Put("after_up", r.StateAfterUp);
    Put("up_rc", r.UpRc);
    TDialupConnection dial(r.Entry);
    // The short wait bounds the rows that stay unconnected: they expect two state queries after
    // the "up" before Dial gives up.
    dial.ConnectWaitS = 2;
    EXPECT_EQ(dial.Dial([] { return false; }), r.Connected) << r.Name;
    EXPECT_EQ(dial.Connected(), r.Connected) << r.Name;
    EXPECT_EQ(Calls(), r.DialCalls) << r.Name;
    // Clearing the log here separates the calls of HangUp from those of Dial.
    fs::remove(Dir / "calls");
    dial.HangUp();
    EXPECT_EQ(Calls(), r.HangUpCalls) << r.Name;
    EXPECT_FALSE(dial.Connected()) << r.Name;
  }
}

// Told to end before it could even ask the state: networking that was up
// is neither switched on nor, at the hang-up, off.
TEST_F(DialupTest, EndBeforeTheDialLeavesNetworkingAlone) {
  Put("state", "connected");
  TDialupConnection dial("0");
  EXPECT_FALSE(dial.Dial([] { return true; }));
  dial.HangUp();
  // A state query would be allowed here; what must not appear is a call that switches networking.
  // The state file says "connected", so HangUp has to go by what Dial did, not by the current
  // state.
  for (const std::string& call : Calls()) EXPECT_EQ(call.find("networking"), std::string::npos) << call;
}

TEST_F(DialupTest, TerminateStopsTheWait) {
  Put("state", "disconnected");
  Put("after_up", "connecting");
  TDialupConnection dial("wan");
  auto t0 = std::chrono::steady_clock::now();
  // The callback asks for the end from the outset, and the state could not become "connected"
  // anyway, so a Dial that ignored it would go on for the whole default wait.
  EXPECT_FALSE(dial.Dial([] { return true; }));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}
