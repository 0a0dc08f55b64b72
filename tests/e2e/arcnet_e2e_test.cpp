// A display started with COMM Link=Arcnet on a machine without an ARCNET
// card: the warning once, the reason on stderr, the link thread running
// with its fault bit up while the display stays responsive and stops in
// order.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(E2eArcnet, NoCardWarnsOnceAndRaisesTheFaultBit) {
  struct {
    const char* Name;
    const char* Comm;
    const char* Why;
  } cases[] = {
      {"no port", "[COMM]\nLink=Arcnet\n", "no adapter configured"},
      {"a port that is not an adapter's", "[COMM]\nLink=Arcnet\nArcPort=$40\n", "not an adapter's I/O base"},
      {"a missing parallel port device", "[COMM]\nLink=Arcnet\nArcPort=888\nArcDevice=kovtest-parport\n",
       "kovtest-parport"}};
  for (const auto& c : cases) {
    TPlant plant{"KovE2eArc"};
    plant.WriteSettings(c.Comm);
    plant.Write("ARCNET.UPD", "101 10\r\n");
    plant.WriteRegisters({{2056, 1}, {101, 1234}});
    TProcess display;
    TSectionView view(plant.Shm);
    ASSERT_TRUE(plant.StartDisplay(display)) << c.Name;
    // The link mode says ARCNET, and the fault bit rises while the warning
    // is still open.
    EXPECT_TRUE(WaitUntil([&] { return view.HasBits(2044, 0x04); }, kStartMs)) << c.Name << display.Logs();
    // Seven failed polls of up to 2 s each (the warning holds the refresh
    // timer): a generous bound for a loaded machine.
    EXPECT_TRUE(WaitUntil([&] { return view.HasBits(2071, 0x01); }, 80000)) << c.Name << display.Logs();
    EXPECT_EQ(view.Word(101), 1234) << "no word changes without a reply";
    EXPECT_TRUE(WaitUntil([&] { return display.Errors().find(c.Why) != std::string::npos; }, kStartMs))
        << c.Name << display.Logs();
    EXPECT_EQ(Count(display.Errors(), "Arcnet-korttivika"), 1u) << c.Name << display.Logs();
    view.Close();
    ASSERT_TRUE(display.Stop(20000)) << c.Name << display.Logs();
    EXPECT_TRUE(display.ExitedCleanly()) << c.Name << display.Logs();
  }
}

// kovtool plc-sim --arcnet runs the display's ARCNET link on a simulated
// segment against the plant's word memory, where a kovview on the same plant
// shows what it polls; the block-write mailbox carries a write to the
// simulated PLC, and the poll brings it back.
TEST(E2eArcnet, SimulatedSegmentBesideAKovview) {
  for (const char* adapter : {"direct", "usb"}) {
    TPlant plant{"KovE2eArcSim"};
    plant.WriteSettings("");
    plant.Write("ARCNET.UPD", "101 10\r\n120 2\r\n");
    plant.WriteRegisters({{2056, 1}});
    TProcess display, sim;
    TSectionView view(plant.Shm);
    ASSERT_TRUE(plant.StartDisplay(display));
    ASSERT_TRUE(WaitForClock(view)) << display.Logs();
    ASSERT_TRUE(sim.Start({Kovtool(), "plc-sim", "--arcnet", "--settings", plant.Settings(), "--adapter",
                           adapter, "--word", "101=777", "--animate"},
                          plant.Dir, plant.Log("plcsim")));
    ASSERT_TRUE(WaitUntil([&] { return sim.Output().find("ready") != std::string::npos; }, kStartMs))
        << sim.Logs();
    EXPECT_TRUE(WaitUntil([&] { return view.Word(101) == 777; }, kStartMs)) << adapter << sim.Logs();
    const int counter = view.Word(102);
    EXPECT_TRUE(WaitUntil([&] { return view.Word(102) != counter; }, kStartMs))
        << "the PLC's counter arrives";
    // Word 300 goes to the PLC's word 120 through the mailbox.
    ASSERT_EQ(plant.Words({"set", "300", "4242"}).Exit, 0);
    ASSERT_EQ(plant.Words({"set", "1998", "300", "120", "1"}).Exit, 0);
    EXPECT_TRUE(WaitUntil([&] { return view.Word(120) == 4242; }, kStartMs)) << adapter << sim.Logs();
    EXPECT_EQ(view.Word(2071) & 1, 0) << sim.Logs();
    EXPECT_TRUE(display.Running()) << display.Logs();
    ASSERT_TRUE(sim.Stop(20000)) << sim.Logs();
    view.Close();
    ASSERT_TRUE(display.Stop(20000)) << display.Logs();
  }
}

}  // namespace
}  // namespace e2e
