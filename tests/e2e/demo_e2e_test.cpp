// The demo plant run the way ./run runs it (a socat pair in .link, the
// animated PLC simulator on its "plc" end, the display in the plant's folder
// on "kov"), offscreen, on a copy of demo/ with a shared-memory name of its
// own; and every demo page rendered by kovtool as a real process picture.
#include <QColor>
#include <QGuiApplication>
#include <QImage>

#include <set>

#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

class E2eDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "kov_e2e_demo_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  }
  void SetUp() override {
    ASSERT_TRUE(CopyDemo(Plant)) << SourceDir();
    std::filesystem::create_directory(Plant.Dir + ".link");
  }
  void TearDown() override {
    Display.Stop();
    Sim.Stop();
    Socat.Stop();
  }
  void StartDemo() {
    const std::string link = Plant.Dir + ".link/";
    ASSERT_TRUE(Socat.Start({"/usr/bin/socat", "pty,raw,echo=0,link=" + link + "plc",
                             "pty,raw,echo=0,link=" + link + "kov"},
                            Plant.Dir, Plant.Log("socat")));
    ASSERT_TRUE(WaitUntil(
        [&] { return std::filesystem::exists(link + "plc") && std::filesystem::exists(link + "kov"); }, 5000));
    ASSERT_TRUE(Sim.Start({Kovtool(), "plc-sim", "--serial", link + "plc", "--animate"}, Plant.Dir,
                          Plant.Log("plcsim")));
    ASSERT_TRUE(WaitUntil([&] { return Sim.Output().find("ready") != std::string::npos; }, 10000)) << Sim.Logs();
    ASSERT_TRUE(Plant.StartDisplay(Display));
    ASSERT_TRUE(WaitForClock(View)) << Display.Logs();
  }
  TRunResult Render(int page, const std::string& out, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {Kovtool(), "render", "--settings", Plant.Settings(), "--page",
                                     std::to_string(page), "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunToEnd(args, Plant.Log("render" + std::to_string(page)), 30000, Plant.Dir);
  }

  TPlant Plant{"KovE2eDemo"};
  TProcess Socat, Sim, Display;
  TSectionView View{Plant.Shm};
};

// The display polls the simulator's animated words of page 1's list, the
// demo's PC program computes from them (word 400 = 101 + 104), and the
// demo's start image stays as it is (RekisSave=0).
TEST_F(E2eDemo, DisplayPollsTheSimulatorAndRunsItsPcProgram) {
  const std::string rekis = ReadFile(Plant.Dir + "REKIS.BIN");
  StartDemo();
  EXPECT_EQ(View.Word(2056), 1);
  const int ramp = View.Word(101);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(101) != ramp; }, 5000)) << "word 101 stays " << ramp;
  const int bits = View.Word(103);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(103) != bits; }, 5000));
  EXPECT_EQ(View.Word(2057), 0);
  EXPECT_EQ(View.Word(2071) & 1, 0);
  EXPECT_EQ(View.Word(2044) & 1, 1);
  // The PC program runs on the refresh tick, the simulator's words change
  // every 100 ms: its sum is checked while the inputs stand still between
  // two readings.
  EXPECT_TRUE(WaitUntil(
      [&] {
        int a = View.Word(101), b = View.Word(104), sum = View.Word(400);
        return a > 0 && sum == a + b && View.Word(101) == a && View.Word(104) == b;
      },
      5000))
      << View.Word(400) << " vs " << View.Word(101) << " + " << View.Word(104);

  // On page 3, opened through the page word, the poll goes on with that
  // page's list (the simulator's seconds in word 105).
  ASSERT_EQ(Plant.Words({"set", "2056", "3"}).Exit, 0);
  const int seconds = View.Word(105);
  EXPECT_TRUE(WaitUntil([&] { return View.Word(105) != seconds; }, 5000));
  View.Close();
  EXPECT_TRUE(Display.Stop()) << Display.Logs();
  EXPECT_TRUE(Display.ExitedCleanly()) << Display.Logs();
  EXPECT_EQ(ReadFile(Plant.Dir + "REKIS.BIN"), rekis);
}

struct PageCase {
  const char* name;
  int page;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class E2eDemoPages : public E2eDemo, public ::testing::WithParamInterface<PageCase> {};

// How much of an image is one colour, and how many colours it has.
struct TImageStats {
  int Colours = 0;
  double TopShare = 1.0;
};
TImageStats Stats(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) & 0xFFFFFF];
  TImageStats s;
  s.Colours = static_cast<int>(counts.size());
  int top = 0;
  for (auto [c, n] : counts) top = std::max(top, n);
  s.TopShare = image.isNull() ? 1.0 : static_cast<double>(top) / (image.width() * image.height());
  return s;
}

// Every demo page renders as a picture: several colours and no colour
// covering nearly all of it; with the display running the render shows its
// live words, and nothing in its section is written.
TEST_P(E2eDemoPages, RenderShowsAProcessPicture) {
  const PageCase& c = GetParam();
  StartDemo();
  const std::string out = Plant.Dir + "page" + std::to_string(c.page) + ".png";
  const int before = View.Word(2056);
  TRunResult r = Render(c.page, out);
  ASSERT_EQ(r.Exit, 0) << r.Err;
  QImage image(QString::fromStdString(out));
  ASSERT_FALSE(image.isNull()) << out;
  EXPECT_GE(image.width(), 640);
  EXPECT_GE(image.height(), 400);
  TImageStats s = Stats(image);
  EXPECT_GE(s.Colours, 6) << "page " << c.page;
  EXPECT_LT(s.TopShare, 0.95) << "page " << c.page;
  EXPECT_EQ(View.Word(2056), before);
  EXPECT_TRUE(Display.Running()) << Display.Logs();
}

INSTANTIATE_TEST_SUITE_P(Pages, E2eDemoPages,
                         ::testing::Values(PageCase{"Overview", 1}, PageCase{"Trends", 2}, PageCase{"System", 3},
                                           PageCase{"Boiler", 4}),
                         [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });

// Without a running display the render takes the plant's REKIS.BIN; the
// same page at the same clock renders to the same pixels twice.
TEST_F(E2eDemo, RenderWithoutADisplayIsRepeatable) {
  TRunResult a = Render(1, Plant.Dir + "a.png", {"--clock", "2027-01-05T06:24:33"});
  TRunResult b = Render(1, Plant.Dir + "b.png", {"--clock", "2027-01-05T06:24:33"});
  ASSERT_EQ(a.Exit, 0) << a.Err;
  ASSERT_EQ(b.Exit, 0) << b.Err;
  QImage ia(QString::fromStdString(Plant.Dir + "a.png")), ib(QString::fromStdString(Plant.Dir + "b.png"));
  ASSERT_FALSE(ia.isNull());
  EXPECT_EQ(ia, ib);
  EXPECT_GE(Stats(ia).Colours, 6);
  EXPECT_EQ(SectionSize(Plant.Shm), -1) << "render made a section of its own";
}

}  // namespace
}  // namespace e2e
