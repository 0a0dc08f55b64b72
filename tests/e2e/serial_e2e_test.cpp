// The display on a serial point-to-point link: a socat pseudo-terminal pair,
// "kovtool plc-sim" on one end and kovview (COMM Link=Serial, ComPort the
// other end) on the other. The block mailboxes move words between the
// display's word memory and the simulator's image; the page's update list
// keeps the simulator's animated words current; a lost PLC shows in words
// 2057 and 2071 and heals when it is back.
#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

constexpr int kMaxWord = 18431;

class SerialPlant : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(Kovview())) << Kovview();
    ASSERT_TRUE(Socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + Plant.Dir + "plc",
                             "pty,raw,echo=0,link=" + Plant.Dir + "kov"},
                            Plant.Dir, Plant.Log("socat")));
    ASSERT_TRUE(WaitUntil(
        [&] { return std::filesystem::exists(Plant.Dir + "plc") && std::filesystem::exists(Plant.Dir + "kov"); },
        5000))
        << Socat.Logs();
    Plant.WriteSettings("[COMM]\nLink=Serial\nComPort=" + Plant.Dir + "kov\nBaudrate=19200");
    Plant.WriteRegisters({{2056, 1}});
  }
  void TearDown() override {
    Display.Stop();
    Sim.Stop();
    Socat.Stop();
  }

  // plc-sim on the "plc" end with its image dumped to sim.bin at exit.
  void StartSim(const std::vector<std::string>& extra = {}, const std::string& log = "plcsim") {
    std::vector<std::string> args = {Kovtool(), "plc-sim", "--serial", Plant.Dir + "plc", "--dump",
                                     Plant.Dir + "sim.bin"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(Sim.Start(args, Plant.Dir, Plant.Log(log)));
    ASSERT_TRUE(WaitUntil([&] { return Sim.Output().find("ready") != std::string::npos; }, 10000)) << Sim.Logs();
  }
  void StartDisplay() {
    ASSERT_TRUE(Plant.StartDisplay(Display));
    ASSERT_TRUE(WaitForClock(View)) << Display.Logs();
    // Start-up has written the link mode: serial link on.
    ASSERT_TRUE(WaitUntil([&] { return View.HasBits(2044, 1); }, 5000)) << View.Word(2044);
  }
  // Ends the simulator and returns its image word n (from the dump).
  std::vector<int> SimImage(int first, int count) {
    EXPECT_TRUE(Sim.Stop()) << Sim.Logs();
    std::string b = ReadFile(Plant.Dir + "sim.bin");
    std::vector<int> v;
    for (int i = 0; i < count; ++i) {
      size_t at = static_cast<size_t>(first + i) * 2;
      if (at + 2 > b.size()) return {};
      v.push_back(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
    }
    return v;
  }
  std::vector<int> DisplayWords(int first, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(View.Word(first + i));
    return v;
  }

  TPlant Plant{"KovE2eSer"};
  TProcess Socat, Sim, Display;
  TSectionView View{Plant.Shm};
};

struct BlockCase {
  const char* name;
  int first;
  int count;  // more than 64 takes several steps of the mailbox
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class E2eSerialBlocks : public SerialPlant, public ::testing::WithParamInterface<BlockCase> {};

std::vector<std::string> Values(int first, int count) {
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i) v.push_back(std::to_string(1000 + (first + i) * 7 % 5000));
  return v;
}
std::vector<int> Numbers(int first, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(1000 + (first + i) * 7 % 5000);
  return v;
}

// "words send" carries words into the simulator through the block-write
// mailbox; the block-read mailbox (words 2007, 2008) reads them back into
// the display's memory after they were cleared there.
TEST_P(E2eSerialBlocks, SendThenReadBackThroughTheMailboxes) {
  const BlockCase& c = GetParam();
  StartSim();
  StartDisplay();

  std::vector<std::string> send = {"send", std::to_string(c.first)};
  std::vector<std::string> values = Values(c.first, c.count);
  send.insert(send.end(), values.begin(), values.end());
  TRunResult sent = Plant.Words(send);
  ASSERT_EQ(sent.Exit, 0) << sent.Err;
  EXPECT_EQ(View.Word(2000), 0);

  std::vector<std::string> clear = {"set", std::to_string(c.first)};
  clear.insert(clear.end(), static_cast<size_t>(c.count), "0");
  ASSERT_EQ(Plant.Words(clear).Exit, 0);
  ASSERT_EQ(DisplayWords(c.first, c.count), std::vector<int>(static_cast<size_t>(c.count), 0));

  ASSERT_EQ(Plant.Words({"set", "2007", std::to_string(c.first), std::to_string(c.count)}).Exit, 0);
  EXPECT_TRUE(WaitUntil([&] { return DisplayWords(c.first, c.count) == Numbers(c.first, c.count); }, 5000))
      << ::testing::PrintToString(DisplayWords(c.first, c.count)) << "\n" << Display.Logs();
  EXPECT_TRUE(WaitUntil([&] { return View.Word(2008) == 0; }, 10000)) << View.Word(2008);
  EXPECT_EQ(View.Word(2007), c.first + c.count);
  EXPECT_EQ(View.Word(2057), 0);

  EXPECT_EQ(SimImage(c.first, c.count), Numbers(c.first, c.count));
}

INSTANTIATE_TEST_SUITE_P(Ranges, E2eSerialBlocks,
                         ::testing::Values(BlockCase{"TenWords", 110, 10}, BlockCase{"OneWord", 300, 1},
                                           BlockCase{"ThreeSteps", 500, 150},
                                           BlockCase{"TopOfTheMemory", kMaxWord - 9, 10}),
                         [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

using E2eSerialLink = SerialPlant;

// The ranges named here and in the brief: words 1..3 at 300, and a block
// read of 100..109 compared with the image the simulator dumps at exit.
TEST_F(E2eSerialLink, WordsSendAndBlockReadOfTheSimulatorImage) {
  StartSim();
  StartDisplay();
  ASSERT_EQ(Plant.Words({"send", "300", "1", "2", "3"}).Exit, 0);
  ASSERT_EQ(Plant.Words({"send", "101", "41", "42", "43", "44", "45", "46", "47", "48", "49"}).Exit, 0);
  ASSERT_EQ(Plant.Words({"set", "101", "0", "0", "0", "0", "0", "0", "0", "0", "0"}).Exit, 0);
  ASSERT_EQ(Plant.Words({"set", "2007", "100", "10"}).Exit, 0);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(2008) == 0 && View.Word(109) == 49; }, 5000));
  std::vector<int> shown = DisplayWords(101, 9);
  std::vector<int> image = SimImage(100, 10);
  ASSERT_EQ(image.size(), 10u);
  EXPECT_EQ(shown, std::vector<int>(image.begin() + 1, image.end()));
  EXPECT_EQ(SimImage(300, 3), (std::vector<int>{1, 2, 3}));
}

// The page's update list (SIVU1.UPD) and STATUS.UPD are polled: the
// simulator's animated words show in the display's memory. A PLC that stops
// answering (the simulator frozen with SIGSTOP) raises the failure count and
// the fault bit; when it answers again they heal.
TEST_F(E2eSerialLink, PagePollFollowsTheAnimatedWordsAndSurvivesALostPlc) {
  Plant.Write("SIVU1.UPD", "101 10\r\n");
  Plant.Write("STATUS.UPD", "105 2\r\n");
  StartSim({"--animate"});
  StartDisplay();
  const int counter = View.Word(102);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(102) != counter && View.Word(102) != 0; }, 5000))
      << "word 102 stays " << counter;
  const int counter2 = View.Word(102);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(102) != counter2; }, 10000));
  EXPECT_TRUE(WaitUntil([&] { return View.Word(105) > 0; }, 10000)) << "STATUS.UPD is not polled";
  EXPECT_EQ(View.Word(2057), 0);
  EXPECT_EQ(View.Word(2071) & 1, 0);

  ASSERT_EQ(::kill(Sim.Pid, SIGSTOP), 0);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(2057) >= 7 && (View.Word(2071) & 1) == 1; }, 15000))
      << "2057 = " << View.Word(2057) << ", 2071 = " << View.Word(2071);

  ASSERT_EQ(::kill(Sim.Pid, SIGCONT), 0);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(2057) == 0 && (View.Word(2071) & 1) == 0; }, 10000))
      << "2057 = " << View.Word(2057) << ", 2071 = " << View.Word(2071);
  const int counter3 = View.Word(102);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(102) != counter3; }, 10000));
}

// One display per serial port: a second start on the same settings ends by
// itself with status 1, without saving the registers and without disturbing the first
// one's link.
TEST_F(E2eSerialLink, SecondDisplayOnTheSamePortEndsAndLeavesTheFirstRunning) {
  Plant.Write("SIVU1.UPD", "101 10\r\n");
  Plant.WriteRegisters({{2056, 1}, {600, 11}});
  StartSim({"--animate"});
  StartDisplay();
  ASSERT_EQ(Plant.Words({"set", "600", "4321"}).Exit, 0);

  TProcess second;
  ASSERT_TRUE(Plant.StartDisplay(second, "kovview-2"));
  EXPECT_TRUE(WaitUntil([&] { return !second.Running(); }, 15000)) << "the second display runs on\n" << second.Logs();
  second.Stop();
  // It ends on its own with a failure status and says why.
  EXPECT_TRUE(second.Pid <= 0 && WIFEXITED(second.Status) && WEXITSTATUS(second.Status) == 1)
      << second.Status << "\n" << second.Logs();
  EXPECT_NE(second.Errors().find("Ohjelma on jo käynnissä"), std::string::npos) << second.Logs();
  EXPECT_EQ(Plant.RegisterWord(600), 11) << "the second display saved the registers";
  EXPECT_EQ(View.Word(600), 4321) << "the second display loaded the registers over the shared words";

  const int counter = View.Word(102);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(102) != counter; }, 10000)) << "the first display stopped polling";
  EXPECT_EQ(View.Word(2057), 0);
  EXPECT_TRUE(Display.Running()) << Display.Logs();
  View.Close();
  EXPECT_TRUE(Display.Stop());
  EXPECT_EQ(Plant.RegisterWord(600), 4321);
}

// A display with the serial link to the PLC also serves its words to
// network clients (NET IPPort without IPServer): a client display polls the
// PLC's animated words through it.
TEST_F(E2eSerialLink, SerialDisplayServesItsWordsToANetworkClient) {
  const int port = FreePort();
  ASSERT_GT(port, 0);
  Plant.WriteSettings("[COMM]\nLink=Serial\nComPort=" + Plant.Dir + "kov\nBaudrate=19200\n[NET]\nIPPort=" +
                      std::to_string(port));
  Plant.Write("SIVU1.UPD", "101 10\r\n");
  StartSim({"--animate"});
  StartDisplay();
  EXPECT_TRUE(View.HasBits(2044, 0x11)) << "link mode " << View.Word(2044);
  EXPECT_TRUE(WaitUntil([&] { return Listening(port); }, 10000)) << "the serial display does not listen on " << port;

  TPlant client("KovE2eSerCli");
  client.WriteSettings("[NET]\nIPServer=127.0.0.1\nIPPort=" + std::to_string(port));
  client.Write("NET.UPD", "101 10\r\n");
  client.WriteRegisters({{2056, 1}});
  TProcess clientDisplay;
  ASSERT_TRUE(client.StartDisplay(clientDisplay));
  TSectionView clientView(client.Shm);
  ASSERT_TRUE(WaitUntil([&] { return clientView.HasBits(2044, 0x08); }, kStartMs)) << clientDisplay.Logs();
  const int counter = clientView.Word(102);
  EXPECT_TRUE(WaitUntil([&] { return clientView.Word(102) != counter && clientView.Word(102) > 0; }, 5000))
      << "the client does not see the PLC's counter";
  clientView.Close();
  clientDisplay.Stop();
}

}  // namespace
}  // namespace e2e
