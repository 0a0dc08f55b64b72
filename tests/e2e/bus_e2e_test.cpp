// The display on a bus (COMM Link=Bus, Protocol): a socat pseudo-terminal
// pair, "kovtool plc-sim --bus" on one end and kovview on the other. The
// page's update list reaches the sub-stations' areas and the mirror of the
// station in word 2003, the Red Lion meters' registers, the HBM readings.
#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

struct TBusPlant {
  const char* Name;
  const char* Comm;                           // COMM keys after Link=Bus
  std::vector<std::string> Sim;               // plc-sim's bus options
  const char* Upd;                            // SIVU1.UPD
  std::vector<std::pair<int, int>> Expected;  // word, value
};
void PrintTo(const TBusPlant& c, std::ostream* os) {
  *os << c.Name;
}

const std::vector<TBusPlant> kPlants = {
    // Station s word k is s * 1000 + k; word 2003 = 2 mirrors station 2.
    {"SubStations",
     "Protocol=0\nSubKpl=2\nSubId=$EF",
     {"--bus", "sub", "--stations", "2"},
     "3100 20\r\n3200 20\r\n",
     {{3101, 1001}, {3201, 2001}, {1, 2001}, {9, 2009}}},
    // Meter 1: INP 10.5, SP1 1100.
    {"RedLionMeters",
     "Protocol=2",
     {"--bus", "redlion", "--stations", "1"},
     "3100 4\r\n3108 4\r\n",
     {{3100, 105}, {3108, 1100}}},
    // Readings -1234 G and 5678 M in turn; the letter is enough here.
    {"HbmIndicator", "Protocol=3", {"--bus", "hbm", "--rate", "20"}, "", {{3120, 'G'}, {3120, 'M'}}},
};

class E2eBus : public ::testing::TestWithParam<TBusPlant> {
 protected:
  void TearDown() override {
    Display.Stop();
    Sim.Stop();
    Socat.Stop();
  }
  TPlant Plant{"KovE2eBus"};
  TProcess Socat, Sim, Display;
  TSectionView View{Plant.Shm};
};

TEST_P(E2eBus, PageUpdateListReachesTheBus) {
  const TBusPlant& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(Kovview())) << Kovview();
  ASSERT_TRUE(Socat.Start({"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + Plant.Dir + "plc",
                           "pty,raw,echo=0,link=" + Plant.Dir + "kov"},
                          Plant.Dir, Plant.Log("socat")));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::filesystem::exists(Plant.Dir + "plc") && std::filesystem::exists(Plant.Dir + "kov");
      },
      5000))
      << Socat.Logs();
  Plant.WriteSettings(std::string("[COMM]\nLink=Bus\nComPort=") + Plant.Dir + "kov\n" + c.Comm);
  Plant.WriteRegisters({{2056, 1}, {2003, 2}});
  Plant.Write("SIVU1.UPD", c.Upd);
  std::vector<std::string> args = {Kovtool(), "plc-sim", "--serial", Plant.Dir + "plc"};
  args.insert(args.end(), c.Sim.begin(), c.Sim.end());
  ASSERT_TRUE(Sim.Start(args, Plant.Dir, Plant.Log("plcsim")));
  ASSERT_TRUE(WaitUntil([&] { return Sim.Output().find("ready") != std::string::npos; }, 10000))
      << Sim.Logs();
  ASSERT_TRUE(Plant.StartDisplay(Display));
  ASSERT_TRUE(WaitForClock(View)) << Display.Logs();
  // Start-up has written the link mode: serial link and bus protocol.
  ASSERT_TRUE(WaitUntil([&] { return View.HasBits(2044, 3); }, 5000)) << View.Word(2044);
  for (auto [word, value] : c.Expected)
    EXPECT_TRUE(WaitUntil([&, word = word, value = value] { return View.Word(word) == value; }, 20000))
        << "word " << word << " = " << View.Word(word) << ", not " << value << "\n"
        << Display.Logs();
  EXPECT_EQ(View.Word(2071) & 1, 0);
}

INSTANTIATE_TEST_SUITE_P(Plants, E2eBus, ::testing::ValuesIn(kPlants),
                         [](const ::testing::TestParamInfo<TBusPlant>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace
}  // namespace e2e
