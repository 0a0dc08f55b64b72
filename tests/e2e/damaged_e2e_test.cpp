// A plant folder with damaged files: the display still starts, runs its
// refresh cycle and stops cleanly, and kovtool render draws the page or
// refuses it, without a crash or a hang.
#include <random>

#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The page file header of an object list (count, hint, step as 16-bit
// words) followed by garbage, so that the reader gets past its first check.
std::string HeaderThenGarbage(unsigned seed) {
  std::string s("\x20\x00\x32\x00\x14\x00", 6);
  return s + RandomBytes(2000, seed);
}

struct DamageCase {
  const char* name;
  std::function<void(TPlant&)> damage;
  const char* maxWordHex = "47FF";
  long long sectionBytes = 36864;
  // A start-up box ("Log.ohjelma") waits for OK: the page is not painted
  // yet, and until its first paint the refresh cycle does no work.
  bool boxWaits = false;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class E2eDamagedPlant : public ::testing::TestWithParam<DamageCase> {};

TEST_P(E2eDamagedPlant, DisplayStartsRunsAndStops) {
  const DamageCase& c = GetParam();
  TPlant plant;
  plant.WriteSettings("", c.maxWordHex);
  plant.WriteRegisters({{2056, 1}});
  c.damage(plant);

  TProcess display;
  ASSERT_TRUE(plant.StartDisplay(display));
  TSectionView view(plant.Shm);
  ASSERT_TRUE(WaitForClock(view)) << display.Logs();
  EXPECT_EQ(SectionSize(plant.Shm), c.sectionBytes);
  // The refresh cycle runs: the clock's second moves on.
  if (!c.boxWaits) {
    const int second = view.Word(2053);
    EXPECT_TRUE(WaitUntil([&] { return view.Word(2053) != second; }, 10000)) << display.Logs();
  }
  EXPECT_TRUE(display.Running()) << display.Logs();

  TRunResult render = RunToEnd({Kovtool(), "render", "--settings", plant.Settings(), "--page", "1", "--out",
                           plant.Dir + "page.png"},
                          plant.Log("render"), 30000, plant.Dir);
  EXPECT_GE(render.Exit, 0) << "render crashed or hung\n" << render.Err;

  view.Close();
  EXPECT_TRUE(display.Stop()) << display.Logs();
  EXPECT_TRUE(display.ExitedCleanly()) << display.Status << "\n" << display.Logs();
}

INSTANTIATE_TEST_SUITE_P(
    Files, E2eDamagedPlant,
    ::testing::Values(
        DamageCase{"RandomPictureFile", [](TPlant& p) { p.Write("SIVU1.GRF", RandomBytes(4096, 1)); }},
        DamageCase{"RandomSymbolFile", [](TPlant& p) { p.Write("SIVU1.SMB", RandomBytes(4096, 2)); }},
        DamageCase{"HeaderThenGarbage",
                   [](TPlant& p) {
                     p.Write("SIVU1.GRF", HeaderThenGarbage(3));
                     p.Write("SIVU1.SMB", HeaderThenGarbage(4));
                   }},
        DamageCase{"RandomStatusLayer",
                   [](TPlant& p) {
                     p.Write("STATUS.GRF", HeaderThenGarbage(5));
                     p.Write("STATUS.SMB", HeaderThenGarbage(6));
                   }},
        DamageCase{"RandomPageSettingsAndImage",
                   [](TPlant& p) {
                     p.Write("SIVU1.INI", RandomBytes(3000, 7));
                     p.Write("SIVU1.JPG", "\xFF\xD8\xFF\xE0" + RandomBytes(3000, 8));
                   }},
        DamageCase{"RandomMetafile", [](TPlant& p) { p.Write("SIVU1.WMF", RandomBytes(3000, 9)); }},
        DamageCase{"RandomParameterFile",
                   [](TPlant& p) {
                     p.WriteSettings("", "47FF", "", "ParFile=KOVPAR\r\n");
                     p.Write("KOVPAR.INI", "[Colors]\r\nC1=" + RandomBytes(200, 10) + "\r\n[Font1]\r\nSize=99999999\r\n");
                   }},
        DamageCase{"ShortRegisterFile", [](TPlant& p) { p.Write("REKIS.BIN", RandomBytes(101, 11)); }},
        DamageCase{"OversizedRegisterFile", [](TPlant& p) { p.Write("REKIS.BIN", RandomBytes(200000, 12)); }},
        DamageCase{"RandomPcProgram",
                   [](TPlant& p) {
                     p.WriteSettings("", "47FF", "", "LogFile=LOGIC\r\n");
                     p.Write("LOGIC.PRG", RandomBytes(5000, 13));
                   },
                   "47FF", 36864, true},
        DamageCase{"SizesAndZoomsPastAnyScreen",
                   [](TPlant& p) {
                     p.WriteSettings("[SCREEN]\nWidth=2147483647\nHeight=2147483647\nZoom=2147483647");
                     p.Write("SIVU1.INI", "[SCREEN]\r\nZoomX=2147483647\r\nZoomY=2147483647\r\nZoomX2=2147483647\r\n"
                                          "ZoomY2=2147483647\r\nWidth=2147483647\r\nHeight=2147483647\r\n");
                     for (const char* page : {"SIVU1.GRF", "SIVU1.SMB"})
                       p.Write(page, ReadFile(SourceDir() + "/demo/" + page));
                   }},
        DamageCase{"MaxWordPastTheLimit", [](TPlant&) {}, "FFFFF", 131072},
        DamageCase{"MaxWordBelowTheSmallest", [](TPlant&) {}, "10", 36864}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
