// Stopping the display from outside (systemctl stop, Ctrl+C): SIGTERM and
// SIGINT end it like "Lopeta", also while a message box waits for an
// operator nobody is there to be, and the shared section goes with it.
#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

enum class TState {
  Running,            // the page is shown and the clock runs
  RegistersBoxOpen,   // "REKIS.BIN ei löydy !" waits at start
  NetworkBoxOpen,     // "Verkkoyhteys etäohjelmaan ei toimi" waits (no server)
};

struct StopCase {
  const char* name;
  int signal;
  TState state;
  bool saves;  // REKIS.BIN holds the word written while running
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class E2eStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(E2eStop, SignalEndsTheDisplayCleanly) {
  const StopCase& c = GetParam();
  TPlant plant;
  TSectionView view(plant.Shm);
  if (c.state == TState::NetworkBoxOpen) {
    int port = FreePort();
    ASSERT_GT(port, 0);
    plant.WriteSettings("[NET]\nIPServer=127.0.0.1\nIPPort=" + std::to_string(port));
    plant.Write("NET.UPD", "500 20\r\n");
  } else {
    plant.WriteSettings();
  }
  if (c.state != TState::RegistersBoxOpen) plant.WriteRegisters({{600, 11}});

  TProcess display;
  ASSERT_TRUE(plant.StartDisplay(display));
  switch (c.state) {
    case TState::Running:
      ASSERT_TRUE(WaitForClock(view)) << display.Logs();
      ASSERT_EQ(plant.Words({"set", "600", "4321"}).Exit, 0);
      break;
    case TState::RegistersBoxOpen:
      // The section exists before the first window; the box stops the
      // start before the clock words.
      ASSERT_TRUE(WaitUntil([&] { return view.Open(); }, kStartMs)) << display.Logs();
      EXPECT_FALSE(WaitUntil([&] { return view.Word(2050) != 0; }, 1000)) << "start-up went on past the box";
      break;
    case TState::NetworkBoxOpen:
      // The refused connection is flagged just before its box is shown.
      ASSERT_TRUE(WaitUntil([&] { return view.HasBits(2044, 0x400); }, kStartMs)) << display.Logs();
      {
        TRunResult set = plant.Words({"set", "600", "4321"});
        ASSERT_EQ(set.Exit, 0) << set.Err << "\n" << display.Logs();
      }
      break;
  }
  view.Close();
  ASSERT_TRUE(display.Signal(c.signal, 10000)) << "still running 10 s after the signal\n" << display.Logs();
  EXPECT_TRUE(display.ExitedCleanly()) << display.Status << "\n" << display.Logs();
  if (c.saves) {
    EXPECT_EQ(plant.RegisterWord(600), 4321) << display.Logs();
  }
  EXPECT_EQ(SectionSize(plant.Shm), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, E2eStop,
    ::testing::Values(StopCase{"SigintWhileRunning", SIGINT, TState::Running, true},
                      StopCase{"SigtermWhileTheRegistersBoxIsOpen", SIGTERM, TState::RegistersBoxOpen, false},
                      StopCase{"SigintWhileTheRegistersBoxIsOpen", SIGINT, TState::RegistersBoxOpen, false},
                      StopCase{"SigtermWhileTheNetworkBoxIsOpen", SIGTERM, TState::NetworkBoxOpen, true}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
