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
  } cases[] = {{"no port", "[COMM]\nLink=Arcnet\n", "no adapter configured"},
               {"a port that is not an adapter's", "[COMM]\nLink=Arcnet\nArcPort=$40\n",
                "not an adapter's I/O base"},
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
    EXPECT_TRUE(WaitUntil([&] { return view.HasBits(2071, 0x01); }, kStartMs)) << c.Name << display.Logs();
    EXPECT_EQ(view.Word(101), 1234) << "no word changes without a reply";
    EXPECT_TRUE(WaitUntil([&] { return display.Errors().find(c.Why) != std::string::npos; }, kStartMs))
        << c.Name << display.Logs();
    EXPECT_EQ(Count(display.Errors(), "Arcnet-korttivika"), 1u) << c.Name << display.Logs();
    view.Close();
    ASSERT_TRUE(display.Stop(20000)) << c.Name << display.Logs();
    EXPECT_TRUE(display.ExitedCleanly()) << c.Name << display.Logs();
  }
}

}  // namespace
}  // namespace e2e
