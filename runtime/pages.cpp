// Page opening, the repaint and the 250 ms refresh tick of the main window.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/arcthread.h"
#include "links/kovthread.h"
#include "links/linkcontrol.h"
#include "links/linkhealth.h"
#include "links/netserver.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/render.h"
#include "page/symbols.h"
#include "plctools/pcprogram.h"
#include "runtime/clipcommands.h"
#include "runtime/drawmode.h"
#include "runtime/kovform.h"
#include "runtime/imageedit.h"
#include "runtime/output.h"
#include "runtime/programs.h"
#include "runtime/reports.h"
#include "ui_kovform.h"

namespace {

constexpr int kStatusPage = 9999;
// Tiles compared after a tick to find what the symbols drew.
constexpr int kTileSize = 32;
// The clock block handed to the PLC once a minute: words 2048..2054.
constexpr int32_t kClockFirstWord = 2048;
constexpr int32_t kClockBytes = 14;
constexpr uint16_t kSecondPulse = 0x20;
constexpr uint16_t kMinutePulse = 0x40;
constexpr uint16_t kFrameBits = 0x1800;

int RoundPercent(int32_t value, int32_t percent) {
  return static_cast<int>(std::lround(static_cast<double>(value) * percent / 100.0));
}

}  // namespace

int32_t TKovForm1::ScrollX() const {
  return PageArea->horizontalScrollBar()->value();
}
int32_t TKovForm1::ScrollY() const {
  return PageArea->verticalScrollBar()->value();
}

void TKovForm1::SetScroll(int32_t x, int32_t y) {
  PageArea->horizontalScrollBar()->setValue(x);
  PageArea->verticalScrollBar()->setValue(y);
  DrawContext.ScrollX = ScrollX();
  DrawContext.ScrollY = ScrollY();
}

void TKovForm1::CanvasResized(QSize size) {
  size = size.expandedTo(QSize(1, 1));
  if (CanvasImage.size() == size) return;
  // The drawing context keeps a painter open on its window image; it must
  // end before the image goes.
  if (DrawContext.WindowImage() == &CanvasImage) DrawContext.SetWindowTarget(nullptr);
  CanvasImage = QImage(size, QImage::Format_RGB32);
  CanvasImage.fill(QColor(192, 192, 192));
  if (Created) {
    DrawContext.SetWindowTarget(&CanvasImage);
    UpdateScrollRanges();
  }
  CanvasStale = true;
  PageArea->viewport()->update();
}

void TKovForm1::CanvasScrolled() {
  DrawContext.ScrollX = ScrollX();
  DrawContext.ScrollY = ScrollY();
  if (Opening) return;
  CanvasStale = true;
  PageArea->viewport()->update();
}

void TKovForm1::PaintCanvas(QPaintEvent* event) {
  KovOnPaint();
  QPainter p(PageArea->viewport());
  for (const QRect& r : event->region()) p.drawImage(r.topLeft(), CanvasImage, r);
}

void TKovForm1::KovOnPaint() {
  if (!CanvasStale || !Created || Closing || Opening) return;
  if (!DrawContext.TargetIsWindow()) return;
  RepaintPage();
}

void TKovForm1::SetScrollRanges() {
  if (!DrawContext.ToolPaletteShown && !ZoomHeld) {
    const bool alt = AltZoom && DefZoom > 0;
    DrawContext.ZoomX = alt ? PageZoomX2 : PageZoomX;
    DrawContext.ZoomY = alt ? PageZoomY2 : PageZoomY;
  }
  UpdateScrollRanges();
  SetScroll(PageOrigX, PageOrigY);
}

void TKovForm1::UpdateScrollRanges() {
  const int width = RoundPercent(Vakiot.ScreenWidth + 2, DrawContext.ZoomX);
  const int height = RoundPercent(Vakiot.ScreenHeight + 20, DrawContext.ZoomY);
  const QSize view = PageArea->viewport()->size();
  QScrollBar* h = PageArea->horizontalScrollBar();
  QScrollBar* v = PageArea->verticalScrollBar();
  h->setRange(0, std::max(0, width - view.width()));
  h->setPageStep(std::max(1, view.width()));
  h->setSingleStep(8);
  v->setRange(0, std::max(0, height - view.height()));
  v->setPageStep(std::max(1, view.height()));
  v->setSingleStep(8);
}

void TKovForm1::OpenPage(bool full, int32_t n) {
  Opening = true;
  // 1. The editor's search frame goes with the old page (the background
  // image menu's selection comes with the editor's image menu).
  ShownPage = n;
  Timer1.stop();
  Timer2.stop();
  ModelEdit.SearchBoxOn = false;
  // 2.
  LoadPageSettings(n);
  SetScrollRanges();
  DrawContext.SetWindowTarget(&CanvasImage);
  DrawContext.BeginDraw();
  // 3.
  PageArea->viewport()->unsetCursor();
  HandCursor = false;
  ClearClickLists();
  // 4.
  const std::string dir = Vakiot.OletDir;
  const std::string base = dir + PageBaseName(n);
  LoadObjectFile(true, LocateFile(base + ".GRF"), GraphList);
  LoadObjectFile(true, LocateFile(base + ".SMB"), SymList);
  // 5. The status layer is read at least at the main settings' zoom.
  const int32_t keptZoomX = DrawContext.ZoomX;
  DrawContext.ZoomX = std::max(DrawContext.ZoomX, Vakiot.Zoom);
  // 6. While the editor's palette is shown it keeps the status layer in
  // lists of its own; otherwise the status page is read on top.
  if (full && !(DrawContext.ToolPaletteShown && n != kStatusPage)) {
    LoadObjectFile(false, LocateFile(dir + "STATUS.GRF"), GraphList);
    LoadObjectFile(false, LocateFile(dir + "STATUS.SMB"), SymList);
  }
  // 7.
  DrawContext.ZoomX = keptZoomX;
  // 8. The serial link polls what the page shows.
  if (SerialLink) {
    TUpdListPtr list;
    LoadUpdateList(LocateFile(base + ".UPD"), true, list, kMaxPollBytes);
    if (full) LoadUpdateList(LocateFile(dir + "STATUS.UPD"), false, list, kMaxPollBytes);
    ReplacePollList(list ? std::move(list) : std::make_unique<TUpdList>());
  }
  // 9.
  PrevPageWord = ShownPageWord;
  ShownPageWord = GetWord(kWordPage);
  Opening = false;
  // 10.
  DrawContext.FullRedraw = true;
  RepaintPage();
  // 11.
  if (!Closing) Timer1.start();
  if (!Closing && ReportTimerWanted()) Timer2.start();
}

void TKovForm1::RepaintPage() {
  if (!DrawContext.TargetIsWindow()) DrawContext.SetWindowTarget(&CanvasImage);
  DrawContext.ScrollX = ScrollX();
  DrawContext.ScrollY = ScrollY();
  DrawContext.BeginDraw();
  if (TKovList* fetched = FetchedComponents(this))  // component fetching shows the library alone
    fetched->DrawAll(OwnLineColour, OwnFillColour, true);
  else if (GraphList) GraphList->DrawAll(OwnLineColour, OwnFillColour, true);
  if (!FetchedComponents(this)) RefreshSymbols();
  if (ModelEdit.SearchBoxOn) DrawContext.DrawSearchFrame(ModelEdit.SearchRect);
  CanvasStale = false;
  ShownImage = CanvasImage.copy();
  LastUpdateRegion = QRegion(CanvasImage.rect());
  PageArea->viewport()->update();
}

void TKovForm1::UpdateChangedTiles() {
  // ShownImage holds what the window was last handed; only the tiles in
  // which the canvas differs from it go to the screen (and into it).
  QRegion changed;
  const int w = CanvasImage.width(), h = CanvasImage.height();
  if (ShownImage.size() != CanvasImage.size()) {
    ShownImage = CanvasImage.copy();
    changed = QRegion(CanvasImage.rect());
  } else {
    for (int ty = 0; ty < h; ty += kTileSize) {
      const int th = std::min(kTileSize, h - ty);
      for (int tx = 0; tx < w; tx += kTileSize) {
        const int tw = std::min(kTileSize, w - tx);
        const size_t rowBytes = static_cast<size_t>(tw) * sizeof(QRgb);
        int y = ty;
        while (y < ty + th &&
               std::memcmp(reinterpret_cast<const QRgb*>(ShownImage.constScanLine(y)) + tx,
                           reinterpret_cast<const QRgb*>(CanvasImage.constScanLine(y)) + tx, rowBytes) == 0)
          ++y;
        if (y == ty + th) continue;
        changed += QRect(tx, ty, tw, th);
        for (y = ty; y < ty + th; ++y)
          std::memcpy(reinterpret_cast<QRgb*>(ShownImage.scanLine(y)) + tx,
                      reinterpret_cast<const QRgb*>(CanvasImage.constScanLine(y)) + tx, rowBytes);
      }
    }
  }
  LastUpdateRegion = changed;
  if (!changed.isEmpty()) PageArea->viewport()->update(changed);
}

void TKovForm1::HandClockToLink() {
  TKovThread* link = CurrentLinkThread();
  if (!link) return;
  if (link->PauseRequest.load() || link->Paused.load() || link->BlockRead.load() || link->BlockWrite.load() ||
      link->WritePending.load(std::memory_order_acquire))
    return;
  for (int i = 0; i < kClockBytes / 2; ++i) {
    const uint16_t w = GetWord(kClockFirstWord + i);
    link->WriteData[2 * i] = static_cast<uint8_t>(w & 0xFF);
    link->WriteData[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
  link->WriteAddr = kClockFirstWord;
  link->WriteLen = kClockBytes;
  link->RequestTaken.Reset();
  link->WritePending.store(true, std::memory_order_release);
}

void TKovForm1::Timer1Timer() {
  // 1.
  Timer1.stop();
  if (Closing) return;
  if (DrawModeTick(this)) return Timer1.start();
  TimerBusy = true;
  // 2.
  if (ModemExeOn && GetWord(kWordModem) != 0) ModemStep(*this);
  bool repainted = false;
  // A tick on which no symbol drew and nothing blinked leaves the canvas as
  // it was: then there is nothing to compare or hand to the screen.
  const uint64_t symbolDrawsBefore = SymbolDrawCount;
  bool blinked = false;
  // 3. The page follows word 2056 (unless the editor decides the page, or
  // a symbol's entry is open: its keypad's loop runs this tick, and the
  // page opens at the first tick after the entry).
  if (GetWord(kWordPage) != ShownPageWord && !DrawContext.ToolPaletteShown && !ClickInProgress) {
    OpenPage(true, GetWord(kWordPage));
    repainted = true;
  } else {
    // 4.
    RunPcProgram();
    ClearWordBits(kWordStatus, kSecondPulse | kMinutePulse);
    ArcnetBudgetTick();
    if (!DrawContext.FullRedraw) {
      if (BlinkOn) {
        BlinkPhase = !BlinkPhase;
        UpdateBlinkColours();
        BlinkPass = true;
        blinked = true;
        DrawContext.SetWindowOriginToScroll();
        if (GraphList) GraphList->DrawAll(255, 255, false);
      }
      ++TickCount;
      if (TickCount % 4 != 0) {
        if (BlinkOn && SymList) SymList->DrawAll(255, 255, false);
      } else {
        ++SecondCount;
        SetWordBits(kWordStatus, kSecondPulse);
        if (NetClient) {
          if (SecondCount > 59) {
            SecondCount = 0;
            SetWordBits(kWordStatus, kSecondPulse | kMinutePulse);
          }
        } else {
          UpdateClock();
          if (GetWord(2052) != LastMinute && GetWord(2053) >= 5) {
            LastMinute = GetWord(2052);
            SetWordBits(kWordStatus, kSecondPulse | kMinutePulse);
            if ((SerialLink || ArcnetLink) && ClockToPlc) HandClockToLink();
          }
        }
        RefreshSymbols();
        // The register save item alternates its caption every second.
        QAction* save = Ui->SaveRek1;
        if (SecondCount % 2 != 0) {
          if (RegistersChanged) save->setText(QStringLiteral("Tallenna"));
        } else if (RegistersChanged) {
          save->setText(QStringLiteral("Muutokset"));
        }
        ShowSaveItem();
        ImageEditSecondTick(this, SecondCount);
      }
      BlinkPass = false;
      ClearWordBits(kWordLinkMode, kFrameBits);
    }
  }
  // 5.
  if (!repainted) {
    if (blinked || SymbolDrawCount != symbolDrawsBefore)
      UpdateChangedTiles();
    else
      LastUpdateRegion = QRegion();
  }
  ServeOutputRequests(*this);
  // A link that does not run shows as down; the remote-use check mark
  // follows the reverse client.
  HoldLinkFault();
  Ui->Yhteys1->setChecked(Ui->Yhteys1->isCheckable() && ReverseClientRunning());
  TimerBusy = false;
  if (!Closing) Timer1.start();
}

void TKovForm1::Zoom1Click() {
  const std::string current = std::to_string(DrawContext.ZoomX) + ", " + std::to_string(DrawContext.ZoomY);
  const std::optional<std::string> answer = InputBox("Kuvan zoomaus", "ZoomX, ZoomY", current);
  if (!answer) return;
  int32_t pos = 1, x = 0, y = 0;
  if (ScanInt(*answer, pos, x)) {
    if (!ScanInt(*answer, pos, y)) y = x;
    DrawContext.ZoomX = x;
    DrawContext.ZoomY = y;
  }
  ZoomHeld = true;
  OpenPage(!DrawContext.ToolPaletteShown, ShownPage);
  ZoomHeld = false;
}

void TKovForm1::FormDblClick(QPoint windowPos) {
  const int32_t oldZoomX = DrawContext.ZoomX, oldZoomY = DrawContext.ZoomY;
  const int32_t oldX = ScrollX(), oldY = ScrollY();
  DefZoom = (AltZoom && DefZoom == 0) ? 1 : 0;
  OpenPage(true, GetWord(kWordPage));
  const QSize view = PageArea->viewport()->size();
  if (AltZoom && DefZoom > 0) {
    SetScroll(0, 0);
  } else {
    const int32_t x =
        MulDiv(windowPos.x() + oldX, DrawContext.ZoomX, std::max(1, oldZoomX)) - view.width() / 2;
    const int32_t y =
        MulDiv(windowPos.y() + oldY, DrawContext.ZoomY, std::max(1, oldZoomY)) - view.height() / 2;
    SetScroll(x, y);
  }
  KovOnPaint();
  QCursor::setPos(PageArea->viewport()->mapToGlobal(QPoint(view.width() / 2, view.height() / 2)));
}

void TKovForm1::MouseWheel(int delta) {
  // One notch (120) scrolls 30 pixels; the division truncates towards zero.
  SetScroll(ScrollX(), ScrollY() - delta / 4);
}

void TKovForm1::SaveRek1Click() {
  switch (MessageBox("KovView", "Tallennetaanko muutokset?", TMsgButtons::YesNoCancel)) {
    case TMsgAnswer::Yes:
      SaveRegisters();
      break;
    case TMsgAnswer::No:
      RegistersChanged = false;
      break;
    default:
      break;
  }
  ShowSaveItem();
}

void TKovForm1::ShowSaveItem() {
  QAction* save = Ui->SaveRek1;
  // The item has no caption of its own; until the first alternation it
  // reads as the second after a change would.
  if (RegistersChanged && save->text().isEmpty()) save->setText(QStringLiteral("Tallenna"));
  save->setVisible(RegistersChanged);
}

void TKovForm1::PaivEsto1Click() {
  SymbolMenu.UpdateBlocked = Ui->PaivEsto1->isChecked();
}
