// Page opening and the refresh tick on the real main window: the page follows
// word 2056, missing files, the status layer, blinking, the pulses of word
// 100, the register save item, zoom, wheel and double click.
#include <QAction>
#include <QLineEdit>
#include <QTcpServer>
#include <QTimer>
#include <ctime>

#include "page/drawcontext.h"
#include "page/symbols.h"
#include "runtime/keypad.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

class PageTest : public TRuntimeTest {
 protected:
  // Pages 3 and 12 and the status layer, each with a rectangle of its own.
  void WritePages() {
    Plant.WritePage("SIVU3.GRF", FilledRect(10, 100, 60, 40, 4));
    Plant.WritePage("SIVU12.GRF", FilledRect(100, 100, 150, 40, 2));
    Plant.WritePage("STATUS.GRF", FilledRect(300, 300, 340, 260, 5));
  }
  QRgb Colour(int index) const { return PageColours[index] & 0xFFFFFF; }
  // Page 3 with one NUM entry field (three digits, changes allowed) on word
  // 500, which holds 7; the refresh timer stopped. inside: a point of the
  // field.
  void StartOnEntryPage(QPoint& inside) {
    Plant.WritePage(
        "SIVU3.SMB",
        "161 TSymNum Word=500 ParamLow=48 ParamHigh=128 RunWord=0 RunMask=65535 AlarmWord=65535 "
        "AlarmMask=0 AlarmLineColour=1 AlarmFillColour=12 StopLineColour=1 StopFillColour=0 X=100 Y=100 "
        "LineColour=1 FillColour=15 Raster=1 Step=0 Font=0 Size=3 Rotated=0\n");
    Plant.WriteRegisters({{2056, 3}, {500, 7}});
    Plant.WriteSettings();
    Start();
    ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
    Form->RefreshTimer().stop();
    ASSERT_EQ(ClickableList.size(), 1u);
    const TKovRect r = static_cast<TSymKlik*>(ClickableList[0])->ClickRect;
    inside = QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // One tick of the refresh timer, as the timer runs it.
  void Tick() { Form->Timer1Timer(); }
  // Ticks until the next once-a-second step has run.
  void TickToSecond() {
    for (int i = 0; i < 4; ++i) {
      Tick();
      if (Form->TickCount % 4 == 0) return;
    }
  }
};

TEST_F(PageTest, PageWordWrittenFromOutsideOpensThePageWithinOneTick) {
  WritePages();
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  ASSERT_EQ(Form->ShownPage, 3);
  EXPECT_EQ(CanvasPixel(30, 70), Colour(4));
  // Another process writes the page word into the shared memory.
  uint16_t* other = OpenExistingWordMemory(Plant.ShmName, MaxWord);
  ASSERT_NE(other, nullptr);
  std::atomic_ref<uint16_t>(other[2056]).store(12);
  CloseWordMemory(other, MaxWord);
  const int ticks = Form->TickCount;
  ASSERT_TRUE(WaitFor([&] { return Form->ShownPage == 12; }, 10000));  // the real timer
  EXPECT_EQ(Form->TickCount, ticks);                                   // the opening took the whole tick
  EXPECT_EQ(Form->ShownPageWord, 12);
  EXPECT_EQ(Form->PrevPageWord, 3);
  EXPECT_EQ(CanvasPixel(120, 70), Colour(2));
  EXPECT_NE(CanvasPixel(30, 70), Colour(4));
  EXPECT_EQ(CanvasPixel(320, 280), Colour(5));  // the status layer on top
  Form->RefreshTimer().stop();
  Tick();  // the next tick refreshes normally
  EXPECT_EQ(Form->ShownPage, 12);
  EXPECT_EQ(Form->TickCount, ticks + 1);
}

TEST_F(PageTest, MissingPageFilesGiveAnEmptyPageWithTheStatusLayer) {
  WritePages();
  Plant.WriteRegisters({{2056, 40}});
  Plant.WriteSettings();
  Start();
  EXPECT_EQ(Form->ShownPage, 40);
  ASSERT_NE(GraphList, nullptr);
  EXPECT_EQ(GraphList->Count(), 1);  // only the status rectangle
  EXPECT_EQ(CanvasPixel(320, 280), Colour(5));
  EXPECT_EQ(CanvasPixel(30, 70), CanvasPixel(500, 500));  // background
  EXPECT_TRUE(Recorder.Messages.empty());
}

TEST_F(PageTest, OpeningAPageHidesTheSearchFrame) {
  WritePages();
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  ModelEdit.SearchBoxOn = true;
  Form->OpenPage(true, 12);
  EXPECT_FALSE(ModelEdit.SearchBoxOn);
  EXPECT_EQ(Form->ShownPage, 12);
}

TEST_F(PageTest, ThePaintEventShowsTheCanvas) {
  WritePages();
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  const QImage shown = Viewport()->grab().toImage();
  EXPECT_EQ(shown.pixel(30, 70) & 0xFFFFFF, Colour(4));
  EXPECT_EQ(shown.pixel(320, 280) & 0xFFFFFF, Colour(5));
}

TEST_F(PageTest, BlinkingRedrawsOnlyTheFlaggedObjects) {
  // Colour 7 lies in the blinking range (SCREEN FirstBl 7, LastBl 8).
  Plant.WritePage("SIVU3.GRF", FilledRect(10, 100, 60, 40, 7) + FilledRect(400, 100, 450, 40, 4));
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  ASSERT_TRUE(BlinkOn);
  ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  Form->RefreshTimer().stop();
  Tick();
  const QRgb first = CanvasPixel(30, 70);
  Tick();
  const QRgb second = CanvasPixel(30, 70);
  EXPECT_NE(first, second);
  EXPECT_TRUE(Form->LastUpdate().contains(QPoint(30, 70)));
  EXPECT_FALSE(Form->LastUpdate().intersects(QRect(400, 40, 51, 61)));  // the steady one
  EXPECT_EQ(CanvasPixel(420, 70), Colour(4));
  Tick();
  EXPECT_EQ(CanvasPixel(30, 70), first);
}

TEST_F(PageTest, SecondAndMinutePulsesOfWord100) {
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  Form->RefreshTimer().stop();
  std::tm now = {};
  now.tm_year = 126, now.tm_mon = 11, now.tm_mday = 18, now.tm_hour = 10, now.tm_min = 20, now.tm_sec = 3;
  Form->UpdateClock = [&now] { UpdateClockWords(now); };

  struct Step {
    int sec, min;
    uint16_t pulses;  // bits 0x60 of word 100 after the once-a-second step
  };
  const Step steps[] = {
      {3, 20, 0x20},  // a second, but before the fifth second of the minute
      {5, 20, 0x60},  // the first second >= 5 of a new minute
      {6, 20, 0x20},  // same minute: a second only
      {4, 21, 0x20},  // new minute, too early
      {9, 21, 0x60},
  };
  for (const Step& s : steps) {
    now.tm_sec = s.sec;
    now.tm_min = s.min;
    SetWordBits(2044, 0x1800);  // frame sent, frame received
    TickToSecond();
    EXPECT_EQ(GetWord(2044) & 0x1800, 0);  // cleared by every tick
    EXPECT_EQ(GetWord(100) & 0x60, s.pulses) << s.min << ":" << s.sec;
    Tick();  // the next tick clears both pulses
    EXPECT_EQ(GetWord(100) & 0x60, 0);
  }
}

TEST_F(PageTest, NetworkClientCountsItsMinuteFromStart) {
  QTcpServer remote;  // the other display, on loopback
  ASSERT_TRUE(remote.listen(QHostAddress::LocalHost, 0));
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings("[NET]\r\nIPServer=127.0.0.1\r\nIPPort=" + std::to_string(remote.serverPort()));
  Start();
  ASSERT_TRUE(NetClient);
  ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  Form->RefreshTimer().stop();
  Form->UpdateClock = [] { ADD_FAILURE() << "a network client shows the remote clock"; };
  int minutes = 0;
  for (int s = 1; s <= 120; ++s) {
    TickToSecond();
    if (GetWord(100) & 0x40) ++minutes;
  }
  EXPECT_EQ(minutes, 2);
}

TEST_F(PageTest, RegisterSaveItemAppearsAfterALocalWrite) {
  QPoint inside;
  ASSERT_NO_FATAL_FAILURE(StartOnEntryPage(inside));
  Ui::TKovForm1* ui = Form->Form();
  EXPECT_FALSE(ui->SaveRek1->isVisible());

  TDialogForm2* keypad = Form->Keypad();
  QTimer::singleShot(0, keypad, [] {});
  auto* poll = new QTimer(keypad);
  QObject::connect(poll, &QTimer::timeout, keypad, [keypad, poll] {
    if (!keypad->isVisible()) return;
    poll->stop();
    QTest::keyClicks(keypad->EditField(), "42");
    QTest::keyClick(keypad->EditField(), Qt::Key_Return);
  });
  poll->start(5);
  QTimer::singleShot(5000, keypad, [keypad] { keypad->reject(); });
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(GetWord(500), 42);
  EXPECT_TRUE(RegistersChanged);
  EXPECT_TRUE(ui->SaveRek1->isVisible());
  EXPECT_EQ(ui->SaveRek1->text().toStdString(), "Tallenna");  // never a blank item

  // Its caption alternates each second.
  std::vector<std::string> captions;
  for (int i = 0; i < 2; ++i) {
    TickToSecond();
    captions.push_back(ui->SaveRek1->text().toStdString());
  }
  std::sort(captions.begin(), captions.end());
  EXPECT_EQ(captions, (std::vector<std::string>{"Muutokset", "Tallenna"}));

  // Cancel keeps it; No forgets the changes; the item goes.
  Recorder.MessageAnswers = {TMsgAnswer::Cancel, TMsgAnswer::No};
  ui->SaveRek1->trigger();
  EXPECT_TRUE(ui->SaveRek1->isVisible());
  ui->SaveRek1->trigger();
  EXPECT_FALSE(RegistersChanged);
  EXPECT_FALSE(ui->SaveRek1->isVisible());
  ASSERT_EQ(Recorder.Messages.size(), 2u);
  EXPECT_EQ(Recorder.Messages[0].Text, "Tallennetaanko muutokset?");
  EXPECT_EQ(Recorder.Messages[0].Buttons, TMsgButtons::YesNoCancel);
  EXPECT_EQ(Plant.RegisterWord(500), 7);  // not saved by the item's No
}

TEST_F(PageTest, APageChangeDuringAnEntryWaitsUntilTheKeypadCloses) {
  // The keypad runs its own event loop, in which the refresh timer goes on
  // ticking; the PLC switches the page meanwhile. The symbol being edited
  // must outlive the entry, and the value typed must still be written.
  WritePages();
  QPoint inside;
  ASSERT_NO_FATAL_FAILURE(StartOnEntryPage(inside));

  TDialogForm2* keypad = Form->Keypad();
  int pageDuringEntry = -1;
  auto* poll = new QTimer(keypad);
  QObject::connect(poll, &QTimer::timeout, keypad, [&, keypad, poll] {
    if (!keypad->isVisible()) return;
    poll->stop();
    SetWord(2056, 12);
    Tick();  // a refresh tick inside the keypad's loop
    pageDuringEntry = Form->ShownPage;
    QTest::keyClicks(keypad->EditField(), "42");
    QTest::keyClick(keypad->EditField(), Qt::Key_Return);
  });
  poll->start(5);
  QTimer::singleShot(5000, keypad, [keypad] { keypad->reject(); });
  QTest::mouseClick(Viewport(), Qt::LeftButton, Qt::NoModifier, inside);
  EXPECT_EQ(pageDuringEntry, 3);
  EXPECT_EQ(GetWord(500), 42);
  // Once the entry is over the page follows the word.
  Form->RefreshTimer().stop();
  Tick();
  EXPECT_EQ(Form->ShownPage, 12);
  EXPECT_EQ(CanvasPixel(120, 70), Colour(2));
}

TEST_F(PageTest, SaveItemYesWritesTheRegisters) {
  Plant.WriteRegisters({{2056, 3}, {500, 7}});
  Plant.WriteSettings();
  Start();
  SetWord(500, 99);
  RegistersChanged = true;
  Recorder.MessageAnswers = {TMsgAnswer::Yes};
  Form->SaveRek1Click();
  EXPECT_EQ(Plant.RegisterWord(500), 99);
  EXPECT_FALSE(Form->Form()->SaveRek1->isVisible());
}

TEST_F(PageTest, TickHandsOnlyTheChangedSymbolToTheScreen) {
  // Two NUM symbols far apart; only the first one's word changes.
  const std::string num =
      " ParamLow=48 ParamHigh=0 RunWord=0 RunMask=65535 AlarmWord=65535 AlarmMask=0 AlarmLineColour=1 "
      "AlarmFillColour=12 StopLineColour=1 StopFillColour=0 LineColour=1 FillColour=15 Raster=1 Step=0 "
      "Font=0 Size=3 "
      "Rotated=0\n";
  Plant.WritePage("SIVU3.SMB",
                  "161 TSymNum Word=500 X=100 Y=100" + num + "161 TSymNum Word=501 X=500 Y=400" + num);
  Plant.WriteRegisters({{2056, 3}, {500, 1}, {501, 2}});
  Plant.WriteSettings("[SCREEN]\r\nLastBl=6");  // no blinking range
  Start();
  ASSERT_FALSE(BlinkOn);
  ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
  Form->RefreshTimer().stop();
  TickToSecond();
  EXPECT_TRUE(Form->LastUpdate().isEmpty());
  SetWord(500, 777);
  TickToSecond();
  const QRegion changed = Form->LastUpdate();
  ASSERT_FALSE(changed.isEmpty());
  EXPECT_TRUE(changed.boundingRect().intersects(QRect(90, 80, 80, 30))) << changed.boundingRect().x();
  EXPECT_FALSE(changed.intersects(QRect(490, 380, 80, 30)));
  EXPECT_LT(changed.boundingRect().width() * changed.boundingRect().height(), 200 * 100);
}

struct ZoomCase {
  const char* name;
  const char* answer;
  int zoomX, zoomY;
};
void PrintTo(const ZoomCase& c, std::ostream* os) {
  *os << c.name;
}
class ZoomTest : public PageTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(ZoomTest, ZoomAnswerSetsBothOrOneOrNone) {
  const ZoomCase& c = GetParam();
  Plant.WritePage("SIVU3.GRF", FilledRect(10, 100, 60, 40, 4));
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  Recorder.InputAnswers = {std::string(c.answer)};
  const int ticksBefore = Form->TickCount;
  Form->Form()->Zoom1->trigger();
  ASSERT_EQ(Recorder.Inputs.size(), 1u);
  EXPECT_EQ(Recorder.Inputs[0].Caption, "Kuvan zoomaus");
  EXPECT_EQ(Recorder.Inputs[0].Prompt, "ZoomX, ZoomY");
  EXPECT_EQ(Recorder.Inputs[0].Default, "100, 100");
  EXPECT_EQ(DrawContext.ZoomX, c.zoomX);
  EXPECT_EQ(DrawContext.ZoomY, c.zoomY);
  EXPECT_EQ(Form->ShownPage, 3);
  EXPECT_EQ(Form->TickCount, ticksBefore);
  // The page was read again at the new zoom: the rectangle moved with it.
  const int x = 30 * c.zoomX / 100 + 2, y = 70 * c.zoomY / 100;
  EXPECT_EQ(CanvasPixel(x, y), Colour(4));
}

INSTANTIATE_TEST_SUITE_P(Answers, ZoomTest,
                         ::testing::Values(ZoomCase{"BothZooms", "150, 200", 150, 200},
                                           ZoomCase{"OneNumberSetsBoth", "150", 150, 150},
                                           ZoomCase{"NoDigitsKeepsZoom", "iso", 100, 100}),
                         [](const ::testing::TestParamInfo<ZoomCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(PageTest, WheelNotchScrollsThirtyPixels) {
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings("[SCREEN]\r\nWidth=2000\r\nHeight=2000");
  Start();
  Form->SetScroll(0, 300);
  QWheelEvent wheel(QPointF(50, 50), Viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Viewport(), &wheel);
  EXPECT_EQ(Form->ScrollY(), 270);
  QWheelEvent down(QPointF(50, 50), Viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -90),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Viewport(), &down);
  EXPECT_EQ(Form->ScrollY(), 292);  // -90 / 4 truncates to -22
}

TEST_F(PageTest, DoubleClickWithoutAlternativeZoomCentresTheClickedPoint) {
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings("[SCREEN]\r\nWidth=3000\r\nHeight=3000");
  Start();
  Form->SetScroll(100, 200);
  const QSize view = Viewport()->size();
  QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(view.width() / 2 + 50, view.height() / 2 + 40));
  EXPECT_EQ(DrawContext.ZoomX, 100);
  EXPECT_EQ(Form->ScrollX(), 150);
  EXPECT_EQ(Form->ScrollY(), 240);
  EXPECT_EQ(DefZoom, 0);
}

TEST_F(PageTest, DoubleClickSwitchesToTheAlternativeZoomAndBack) {
  Plant.Write(
      "SIVU3.INI",
      "[SCREEN]\r\nZoomX=100\r\nZoomY=100\r\nZoomX2=50\r\nZoomY2=50\r\nWidth=3000\r\nHeight=3000\r\n");
  Plant.WriteRegisters({{2056, 3}});
  Plant.WriteSettings();
  Start();
  ASSERT_TRUE(AltZoom);
  Form->SetScroll(300, 300);
  Form->FormDblClick(QPoint(10, 10));
  EXPECT_EQ(DefZoom, 1);
  EXPECT_EQ(DrawContext.ZoomX, 50);
  EXPECT_EQ(Form->ScrollX(), 0);
  EXPECT_EQ(Form->ScrollY(), 0);
  Form->FormDblClick(QPoint(10, 10));
  EXPECT_EQ(DefZoom, 0);
  EXPECT_EQ(DrawContext.ZoomX, 100);
}

}  // namespace
}  // namespace kovtest
