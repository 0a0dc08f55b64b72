// Operator events on the real main window, in this process, reaching the
// other side of a real link: clicks and keypad entries on the demo plant
// arrive in the PLC simulator (a separate process on a socat pseudo-terminal
// pair), and a keypad entry on a network client display arrives in the word
// memory of a server display (a separate kovview process on loopback TCP),
// in the normal and in the reverse arrangement.
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>

#include "page/drawcontext.h"
#include "runtime/keypad.h"
#include "tests/e2e/e2e_util.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// Processes events while cond does not hold, at most timeoutMs; the display
// in this process keeps its refresh tick and its message boxes going.
bool WaitProcessing(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < timeoutMs / 5 + 2; ++i) {
    if (cond()) return true;
    if (t.elapsed() > timeoutMs) break;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return cond();
}

// One operator step on the page: a click on a SET area (word, mask), or a
// keypad entry on the NUM or TXT field of word, accepted with Return or
// cancelled with Escape.
struct TStep {
  enum TKind { Click, Enter, Cancel } Kind;
  int Word;
  int Mask;          // SET areas
  const char* Text;  // keypad entries, UTF-8
};

class OperatorTest : public TRuntimeTest {
 protected:
  // The centre of the clickable symbol on word (a SET area also by its mask)
  // in viewport coordinates; (-1, -1) when the page has none.
  QPoint ClickPoint(int word, int mask) const {
    for (TGraphSym* s : ClickableList) {
      const TKovRect* r = nullptr;
      if (s->Kind == kindSymSet) {
        auto* set = static_cast<TSymSet*>(s);
        if (set->SetWord == word && set->SetMask == mask && !set->ClickBlock) r = &set->ClickRect;
      } else if ((s->Kind == kindSymNum || s->Kind == kindSymTxt) && s->Word == word) {
        r = &static_cast<TSymKlik*>(s)->ClickRect;
      }
      if (r)
        return QPoint((r->Left + r->Right) / 2 - Form->ScrollX(), (r->Top + r->Bottom) / 2 - Form->ScrollY());
    }
    return QPoint(-1, -1);
  }

  // Runs a step with real mouse and key events. The keypad is a modal
  // dialog: it is typed into from a timer that runs inside its own loop.
  void Run(const TStep& step) {
    const QPoint at = ClickPoint(step.Word, step.Mask);
    ASSERT_GE(at.x(), 0) << "no clickable symbol on word " << step.Word;
    ASSERT_TRUE(Viewport()->rect().contains(at)) << at.x() << "," << at.y();
    if (step.Kind == TStep::Click) {
      QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
      return;
    }
    TDialogForm2* keypad = Form->Keypad();
    bool typed = false;
    auto* poll = new QTimer(keypad);
    const QString text = QString::fromUtf8(step.Text);
    const bool accept = step.Kind == TStep::Enter;
    QObject::connect(poll, &QTimer::timeout, keypad, [keypad, poll, text, accept, &typed] {
      if (!keypad->isVisible()) return;
      poll->stop();
      typed = true;
      keypad->EditField()->selectAll();
      QTest::keyClicks(keypad->EditField(), text);
      QTest::keyClick(keypad->EditField(), accept ? Qt::Key_Return : Qt::Key_Escape);
    });
    poll->start(5);
    QTimer::singleShot(10000, keypad, [keypad] { keypad->reject(); });  // never left open
    QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, at);
    poll->stop();
    poll->deleteLater();
    EXPECT_TRUE(typed) << "the keypad did not open on word " << step.Word;
  }
};

// ------------------------------------------------------------ demo plant

// The demo plant copied into the test's folder, with absolute paths in place
// of the folder-relative ones, its own section and the display's end of the
// pty pair.
bool CopyDemo(const TPlant& plant, const std::string& comPort) {
  namespace fs = std::filesystem;
  const fs::path demo = fs::path(e2e::SourceDir()) / "demo";
  std::error_code ec;
  if (!fs::is_directory(demo, ec)) return false;
  for (const auto& e : fs::directory_iterator(demo, ec))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(plant.Dir) / e.path().filename(), ec);
  std::istringstream in(e2e::ReadFile(plant.Dir + "KOV.INI"));
  std::string out, line;
  int replaced = 0;
  for (int i = 0; i < 1000 && std::getline(in, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto key = [&](const char* k) { return line.rfind(k, 0) == 0; };
    if (key("OletDir=")) line = "OletDir=" + plant.Dir, ++replaced;
    else if (key("LogFile=")) line = "LogFile=" + plant.Dir + line.substr(8), ++replaced;
    else if (key("ComPort=")) line = "ComPort=" + comPort, ++replaced;
    out += line + "\r\n";
    if (line == "[MISC]") out += "ShmName=" + plant.ShmName + "\r\n", ++replaced;
  }
  plant.Write("KOV.INI", out);
  return replaced == 4;
}

struct TDemoCase {
  const char* name;
  std::vector<TStep> steps;
  std::vector<std::pair<int, int>> plcWords;  // word, value in the simulator's image at its end
};
void PrintTo(const TDemoCase& c, std::ostream* os) {
  *os << c.name;
}

// Words 112..117 holding 12 Windows-1252 bytes (low byte first).
std::vector<std::pair<int, int>> TextWords(int first, const std::string& bytes) {
  std::vector<std::pair<int, int>> v;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    v.push_back({first + static_cast<int>(i / 2),
                 static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)});
  return v;
}

class DemoOperatorTest : public OperatorTest, public ::testing::WithParamInterface<TDemoCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(e2e::Kovtool())) << e2e::Kovtool();
    // The serial display's instance lock goes into the plant's folder.
    ::setenv("XDG_RUNTIME_DIR", Plant.Dir.c_str(), 1);
    std::filesystem::create_directory(Plant.Dir + ".link");
    Link = Plant.Dir + ".link/";
    ASSERT_TRUE(CopyDemo(Plant, Link + "kov"));
    ASSERT_TRUE(Socat.Start({"/usr/bin/socat", "pty,raw,echo=0,link=" + Link + "plc",
                             "pty,raw,echo=0,link=" + Link + "kov"},
                            Plant.Dir, Plant.Dir + "socat"));
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return std::filesystem::exists(Link + "plc") && std::filesystem::exists(Link + "kov"); }, 5000));
    Dump = Plant.Dir + "plc.dump";
    ASSERT_TRUE(Sim.Start({e2e::Kovtool(), "plc-sim", "--serial", Link + "plc", "--animate", "--verbose",
                           "--dump", Dump},
                          Plant.Dir, Plant.Dir + "plcsim"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return Sim.Output().find("ready") != std::string::npos; }, 10000))
        << Sim.Logs();
  }
  void TearDown() override {
    Stop();
    Sim.Stop();
    Socat.Stop();
  }
  // The simulator's acknowledged writes that start at word (its "--verbose"
  // lines "plc-sim: write N bytes at WORD").
  int WritesAt(int word) const { return Exchanges("plc-sim: write ", " bytes at " + std::to_string(word)); }
  int Exchanges(const std::string& head, const std::string& tail) const {
    std::istringstream log(Sim.Errors());
    std::string line;
    int n = 0;
    for (int i = 0; i < 1000000 && std::getline(log, line); ++i)
      if (line.rfind(head, 0) == 0 && line.size() > tail.size() &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        ++n;
    return n;
  }
  // Word n of the image the simulator wrote at its end, -1 when missing.
  int DumpWord(int n) const {
    const std::string b = e2e::ReadFile(Dump);
    if (b.size() < static_cast<size_t>(n) * 2 + 2) return -1;
    return static_cast<uint8_t>(b[static_cast<size_t>(n) * 2]) |
           (static_cast<uint8_t>(b[static_cast<size_t>(n) * 2 + 1]) << 8);
  }

  std::string Link, Dump;
  e2e::TProcess Socat, Sim;
};

// Each accepted step is one write the simulator acknowledges before the
// next step runs (a toggle works on the word the display holds); a
// cancelled entry sends nothing.
TEST_P(DemoOperatorTest, ClicksAndKeypadEntriesReachThePlc) {
  const TDemoCase& c = GetParam();
  Start();
  ASSERT_FALSE(Closing);
  ASSERT_TRUE(SerialLink);
  ASSERT_TRUE(WaitFor([&] { return Form->ShownPage == 1 && !DrawContext.FullRedraw; }, 20000));
  // Polling runs: the simulator's ramp reaches the display.
  const int ramp = GetWord(101);
  ASSERT_TRUE(WaitFor([&] { return GetWord(101) != ramp; }, 10000)) << Sim.Logs();
  std::map<int, int> expectWrites;
  for (const TStep& step : c.steps) {
    const int word = step.Word;
    ASSERT_NO_FATAL_FAILURE(Run(step));
    if (step.Kind == TStep::Cancel) continue;
    ++expectWrites[word];
    const int want = expectWrites[word];
    // The next step follows at once: a poll reply that left the PLC before
    // this write arrived must not have taken the word back meanwhile.
    ASSERT_TRUE(WaitFor([&] { return WritesAt(word) >= want; }, 10000))
        << "write " << want << " at " << word << " not acknowledged";
  }
  EXPECT_FALSE(RegistersChanged);  // every write went to the PLC
  ASSERT_TRUE(Sim.Stop());
  for (auto [word, value] : c.plcWords) EXPECT_EQ(DumpWord(word), value) << "PLC word " << word;
  for (auto [word, count] : expectWrites) EXPECT_EQ(WritesAt(word), count) << "writes at " << word;
  for (const TStep& step : c.steps) {
    if (step.Kind != TStep::Cancel) continue;
    EXPECT_EQ(WritesAt(step.Word), expectWrites[step.Word]) << "a cancelled entry was sent to " << step.Word;
  }
}

constexpr int kValves = 110, kSetPoint = 111, kMessage = 112;
const TStep kValveV1{TStep::Click, kValves, 0x0001, nullptr};
const TStep kPumpP2{TStep::Click, kValves, 0x0002, nullptr};

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoOperatorTest,
    ::testing::Values(
        TDemoCase{"ValveClickOpensV1", {kValveV1}, {{kValves, 0x0001}, {kSetPoint, 0}}},
        TDemoCase{"SecondValveClickClosesIt", {kValveV1, kValveV1}, {{kValves, 0}}},
        TDemoCase{"ValveAndPumpBothSet", {kValveV1, kPumpP2}, {{kValves, 0x0003}}},
        TDemoCase{"SetPointTyped", {{TStep::Enter, kSetPoint, 0, "55"}}, {{kSetPoint, 55}, {kValves, 0}}},
        TDemoCase{"SetPointRetyped",
                  {{TStep::Enter, kSetPoint, 0, "100"}, {TStep::Enter, kSetPoint, 0, "7"}},
                  {{kSetPoint, 7}}},
        TDemoCase{"CancelledEntrySendsNothing",
                  {{TStep::Cancel, kSetPoint, 0, "77"}, kValveV1},
                  {{kSetPoint, 0}, {kValves, 0x0001}}},
        TDemoCase{"MessageTypedInWindows1252",
                  {{TStep::Enter, kMessage, 0, "SÄILIÖ TÄYNÄ"}},
                  TextWords(kMessage, "S\xC4ILI\xD6 T\xC4YN\xC4")}),
    [](const ::testing::TestParamInfo<TDemoCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ two displays

constexpr int kEntryWord = 500;

// A NUM entry field of five digits on the whole word 500.
std::string EntryPage() {
  return "161 TSymNum Word=500 ParamLow=0x50 ParamHigh=0x82 RunWord=0 RunMask=65535 AlarmWord=65535 "
         "AlarmMask=0 AlarmLineColour=1 AlarmFillColour=12 StopLineColour=1 StopFillColour=0 X=100 Y=100 "
         "LineColour=1 FillColour=15 Raster=1 Step=0 Font=0 Size=3 Rotated=0\n";
}

struct TNetCase {
  const char* name;
  bool reverse;
};
void PrintTo(const TNetCase& c, std::ostream* os) {
  *os << c.name;
}

class NetOperatorTest : public OperatorTest, public ::testing::WithParamInterface<TNetCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(e2e::Kovview())) << e2e::Kovview(); }
  void TearDown() override {
    Stop();
    Server.Stop();
  }
  // The server display on a port picked free; picked again when the server
  // could not listen on it (another program took it meanwhile).
  void StartServer(const std::string& net) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Server.Stop();
      Port = e2e::FreePort();
      ASSERT_GT(Port, 0);
      ServerPlant.WriteSettings("[NET]\nIPPort=" + std::to_string(Port) + "\n" + net);
      ServerPlant.WriteRegisters({{2056, 1}});
      ASSERT_TRUE(ServerPlant.StartDisplay(Server, "kovview-" + std::to_string(attempt)));
      ASSERT_TRUE(e2e::WaitForClock(ServerView)) << Server.Logs();
      if (e2e::WaitUntil([&] { return e2e::Listening(Port); }, 10000)) return;
    }
    FAIL() << "no server display listens\n" << Server.Logs();
  }
  int ServerWord(int n) {
    const std::vector<int> v = ServerPlant.Get(n, 1);
    return v.empty() ? -1 : v[0];
  }

  int Port = -1;
  e2e::TPlant ServerPlant{"KovE2eOpSrv"};
  e2e::TSectionView ServerView{ServerPlant.Shm};
  e2e::TProcess Server;
};

// Two entries one after the other: the second value replaces the first on
// the server, so neither a stale slot nor a lost write goes unnoticed.
TEST_P(NetOperatorTest, KeypadEntryLandsInTheServersWords) {
  const TNetCase& c = GetParam();
  // The reverse server polls the client's words; the normal client polls
  // the server's and sends its writes to words of its list.
  if (c.reverse) ServerPlant.Write("NET.UPD", "500 20\r\n");
  ASSERT_NO_FATAL_FAILURE(StartServer(c.reverse ? "Reverse=1" : ""));
  Plant.WritePage("SIVU1.SMB", EntryPage());
  Plant.Write("NET.UPD", "500 20\r\n");
  Plant.WriteRegisters({{2056, 1}});
  Plant.WriteSettings("[NET]\r\nIPServer=127.0.0.1\r\nIPPort=" + std::to_string(Port) +
                      (c.reverse ? "\r\nReverse=1" : ""));
  Start();
  ASSERT_FALSE(Closing);
  ASSERT_TRUE(NetClient);
  ASSERT_TRUE(WaitFor([&] { return Form->ShownPage == 1 && !DrawContext.FullRedraw; }, 20000));
  Ui::TKovForm1* ui = Form->Form();
  EXPECT_EQ(ui->Yhteys1->isVisible(), c.reverse);
  if (c.reverse) {
    // The operator starts the reverse client and names the server.
    Recorder.InputAnswers = {std::string("127.0.0.1")};
    ui->Yhteys1->trigger();
    ASSERT_EQ(Recorder.Inputs.size(), 1u);
    EXPECT_EQ(Recorder.Inputs[0].Caption, "Etäyhteyden käynnistys");
    EXPECT_EQ(Recorder.Inputs[0].Prompt, "Etäkoneen IP tai nimi");
    EXPECT_EQ(Recorder.Inputs[0].Default, "127.0.0.1");
    EXPECT_TRUE(ui->Yhteys1->isChecked());
  }
  for (const char* value : {"4711", "12"}) {
    SCOPED_TRACE(value);
    ASSERT_NO_FATAL_FAILURE(Run({TStep::Enter, kEntryWord, 0, value}));
    EXPECT_EQ(GetWord(kEntryWord), std::atoi(value));
    EXPECT_TRUE(WaitProcessing([&] { return ServerView.Word(kEntryWord) == std::atoi(value); }, 10000))
        << "server word 500 = " << ServerView.Word(kEntryWord) << "\n" << Server.Logs();
  }
  // What kovtool reads from the server's section agrees.
  EXPECT_EQ(ServerWord(kEntryWord), 12);
  if (c.reverse) {
    // The same command stops the reverse client again.
    ui->Yhteys1->trigger();
    EXPECT_FALSE(ui->Yhteys1->isChecked());
    EXPECT_EQ(Recorder.Inputs.size(), 1u);  // no address asked to stop it
  }
  EXPECT_FALSE(Recorder.Shown("Verkkoyhteys etäohjelmaan ei toimi"));
  EXPECT_TRUE(Server.Running()) << Server.Logs();
}

INSTANTIATE_TEST_SUITE_P(Arrangements, NetOperatorTest,
                         ::testing::Values(TNetCase{"Normal", false}, TNetCase{"Reverse", true}),
                         [](const ::testing::TestParamInfo<TNetCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kovtest
