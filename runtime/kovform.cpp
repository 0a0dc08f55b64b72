// The main window: construction, menus, the page area, the start-up
// procedure and the shutdown.
#include "runtime/kovform.h"
#include "runtime/fontcolours.h"
#include "runtime/imageedit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/arcthread.h"
#include "links/linkcontrol.h"
#include "links/linkhealth.h"
#include "links/netserver.h"
#include "links/requestwrite.h"
#include "links/serialport.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/images.h"
#include "page/pagelists.h"
#include "page/symbols.h"
#include "plctools/pcprogram.h"
#include "plctools/texteditors.h"
#include "runtime/devicedialog.h"
#include "runtime/focus.h"
#include "runtime/keypad.h"
#include "runtime/output.h"
#include "runtime/reports.h"
#include "runtime/updmenu.h"
#include "runtime/drawmode.h"
#include "ui_kovform.h"
#include "ui_startform.h"

std::atomic<bool> Closing{false};
bool ServerOpen = false;

namespace {

// The word memory is released this long after the threads, because a
// thread that was not waited for may still touch it.
constexpr auto kFreeMemoryDelay = std::chrono::seconds(1);
// Shutdown waits at most this long for a running timer handler.
constexpr int kHandlerWaitMs = 5000;

TKovForm1* TheForm = nullptr;

QAction* SeparatorBefore(QMenu* menu, QAction* item) {
  const QList<QAction*> items = menu->actions();
  const qsizetype i = items.indexOf(item);
  return (i > 0 && items[i - 1]->isSeparator()) ? items[i - 1] : nullptr;
}

void SetVisibleWithSeparator(QMenu* menu, QAction* item, bool visible) {
  item->setVisible(visible);
  if (QAction* sep = SeparatorBefore(menu, item)) sep->setVisible(visible);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up window

TStartForm1::TStartForm1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      Ui(std::make_unique<Ui::TStartForm1>()) {
  Ui->setupUi(this);
  QFont f = Ui->Label1->font();
  f.setPixelSize(16);
  Ui->Label1->setFont(f);
  setFixedSize(316, 35);
}

TStartForm1::~TStartForm1() = default;

void TStartForm1::ShowStartMessage(const QString& text) {
  Ui->Label1->setText(text);
  Ui->Label1->repaint();
}

QString TStartForm1::Message() const {
  return Ui->Label1->text();
}

// ---------------------------------------------------------------------------
// Page area

TPageArea::TPageArea(TKovForm1* form) : QAbstractScrollArea(form), Form(form) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TPageArea::paintEvent(QPaintEvent* event) {
  Form->PaintCanvas(event);
}
void TPageArea::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Form->CanvasResized(viewport()->size());
}
void TPageArea::scrollContentsBy(int, int) {
  Form->CanvasScrolled();
}
void TPageArea::mousePressEvent(QMouseEvent* event) {
  if (DrawModeMouseDown(Form, event)) return;
  Form->KovMouseDown(event->button(), event->position().toPoint());
}
void TPageArea::mouseMoveEvent(QMouseEvent* event) {
  if (DrawModeMouseMove(Form, event)) return;
  Form->KovMouseMove(event->buttons(), event->position().toPoint());
}
void TPageArea::mouseReleaseEvent(QMouseEvent*) {
  Form->FormMouseUp();
}
void TPageArea::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click comes as this event. With the left
  // button it switches the zoom and clicks nothing (the page has moved under
  // the pointer); with the others it is a press like any other.
  if (event->button() == Qt::LeftButton)
    Form->FormDblClick(event->position().toPoint());
  else
    Form->KovMouseDown(event->button(), event->position().toPoint());
}
void TPageArea::wheelEvent(QWheelEvent* event) {
  Form->MouseWheel(event->angleDelta().y());
  event->accept();
}
void TPageArea::keyPressEvent(QKeyEvent* event) {
  if (DrawModeKeyPress(Form, event)) return;
  Form->KovKeyDown(event->key(), event->modifiers());
}
void TPageArea::keyReleaseEvent(QKeyEvent* event) {
  if (DrawModeKeyRelease(Form, event)) return;
  if (!event->isAutoRepeat()) Form->KovKeyUp(event->key());
}
bool TPageArea::focusNextPrevChild(bool) {
  return false;
}

// ---------------------------------------------------------------------------
// Main window

TKovForm1::TKovForm1(QWidget* parent) : QMainWindow(parent), Ui(std::make_unique<Ui::TKovForm1>()) {
  Closing = false;
  ServerOpen = false;
  RemoteListsLoaded = false;
  TheForm = this;
  UpdateClock = [] { UpdateClockWords(); };
  Ui->setupUi(this);
  setWindowTitle(QStringLiteral("KovView"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));  // silver
  // Disabled commands stay readable on silver: grey text, as on Windows.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    pal.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
  setPalette(pal);
  PageArea = new TPageArea(this);
  setCentralWidget(PageArea);
  CreateMenus();
  ConnectCommands();
  Timer1.setSingleShot(true);
  Timer1.setInterval(250);
  Timer2.setSingleShot(true);
  Timer2.setInterval(100);
  connect(&Timer1, &QTimer::timeout, this, &TKovForm1::Timer1Timer);
  DialogForm2 = new TDialogForm2(this);
  KeepKeyboardFocus(this, PageArea);
  InstallTransferWindows(this);
}

TKovForm1::~TKovForm1() {
  if (Created && !Destroyed) Kov1Destroy();
  if (TheForm == this) TheForm = nullptr;
  if (AskValueHook) AskValueHook = nullptr;
  WaitCursorBegin = nullptr;
  WaitCursorEnd = nullptr;
  SymbolWrite = [](const void* bytes, int32_t wordAddress, int32_t byteCount, bool) {
    StoreWordsLocally(bytes, wordAddress, byteCount);
  };
  PageSettingsHooks = TPageSettingsHooks{};
  DrawContext.Images = nullptr;
  if (DrawContext.WindowImage() == &CanvasImage) DrawContext.SetWindowTarget(nullptr);
}

void TKovForm1::CreateMenus() {
  // Pop-up menu 1: a SET symbol's device (Nimi, Muistio, Laitetiedot);
  // pop-up menu 2: the page menu.
  Popup1 = new QMenu(this);
  Popup1->setObjectName(QStringLiteral("PopupMenu1"));
  Popup1->addAction(Ui->Nimi1);
  Popup1->addAction(Ui->Muistio1);
  Popup1->addAction(Ui->Laitetiedot1);
  Popup2 = new QMenu(this);
  Popup2->setObjectName(QStringLiteral("PopupMenu2"));
  Popup2->addAction(Ui->Sivulle1);
  Popup2->addAction(Ui->Password2);
  // Shown only in the drawing mode, while an image series runs, or while
  // registers are unsaved.
  for (QAction* a :
       {Ui->VaritBox1, Ui->FonttiBox1, Ui->Viiva1->menuAction(), Ui->Haku1->menuAction(), Ui->Komponentit1,
        Ui->SymTekoTxt, Ui->XYCoord, Ui->TallennaSeuraava1, Ui->LopetaTallennus1, Ui->SaveRek1})
    a->setVisible(false);
}

void TKovForm1::ConnectCommands() {
  connect(Ui->Lopeta1, &QAction::triggered, this, &TKovForm1::Lopeta1Click);
  connect(Ui->LopetaTall1, &QAction::triggered, this, &TKovForm1::LopetaTall1Click);
  connect(Ui->Zoom1, &QAction::triggered, this, &TKovForm1::Zoom1Click);
  connect(Ui->SaveRek1, &QAction::triggered, this, &TKovForm1::SaveRek1Click);
  connect(Ui->PaivEsto1, &QAction::triggered, this, &TKovForm1::PaivEsto1Click);
  connect(Ui->Sivulle1, &QAction::triggered, this, &TKovForm1::Sivulle1Click);
  connect(Ui->PassWord2, &QAction::triggered, this, &TKovForm1::PassWord2Click);
  connect(Ui->Password2, &QAction::triggered, this, &TKovForm1::PassWord2Click);
  connect(Ui->PassWord1, &QAction::triggered, this, &TKovForm1::PassWord1Click);
  connect(Ui->Keybrd1, &QAction::triggered, this, &TKovForm1::Keybrd1Click);
  connect(Ui->PopUp1, &QAction::triggered, this, &TKovForm1::PopUp1Click);
  // A click on the prompt of the device-definition mode ends the mode (in
  // the drawing mode the prompt is the editor's).
  connect(Ui->SymTekoTxt, &QAction::triggered, this, [this] {
    if (DeviceDefMode) PopUp1Click();
  });
  connect(Ui->Yhteys1, &QAction::triggered, this, &TKovForm1::Yhteys1Click);
  ConnectOutputCommands(*this);
  ConnectDeviceNoteCommands(*this);
  ConnectUpdateListCommands(*this);
  // Text editors and the PLC program and memory transfer (plctools/texteditors.h);
  // "Info Text" is the reports' (runtime/reports.cpp).
  connect(Ui->IniFile1, &QAction::triggered, this, [this] { OpenIniEditor(this); });
  connect(Ui->SivuIni1, &QAction::triggered, this, [this] { OpenPageIniEditor(this); });
  connect(Ui->PcProgram1, &QAction::triggered, this, [this] { OpenPcProgramEditor(this); });
  connect(Ui->KovLogedit1, &QAction::triggered, this, [this] { OpenPlcProgramEditor(this); });
  connect(Ui->SubEdit1, &QAction::triggered, this, [this] { OpenSubProgramEditor(this); });
  connect(Ui->TallLogiikalta1, &QAction::triggered, this, [] { SaveDataWordsCommand(); });
  connect(Ui->PalautaLogiikalle1, &QAction::triggered, this, [] { RestoreDataWordsMenuCommand(); });
  connect(Ui->HexOhjelma1, &QAction::triggered, this, [] { HexProgramMenuCommand(); });
  ConnectDrawMode(this);
  ConnectImageEdit(this);
  ConnectFontColours(this);
}

void TKovForm1::InstallHooks() {
  AskValueHook = [this](std::string& text, const TAskValueRequest& r) {
    QFont font(QString::fromStdString(Win1252ToUtf8(r.FontName)));
    font.setPixelSize(std::max(1, r.FontHeight < 0 ? -r.FontHeight : r.FontHeight));
    font.setBold(r.FontStyle & 1);
    font.setItalic(r.FontStyle & 2);
    return AskValue(text, r.AnchorX, r.AnchorY, r.Numeric, r.Keyboard, font);
  };
  // Every symbol write goes to the PLC through the link's hand-over.
  SymbolWrite = RequestWrite;
  WaitCursorBegin = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
  WaitCursorEnd = [] { QApplication::restoreOverrideCursor(); };
  PageSettingsHooks.ZoomHeld = [this] { return ZoomHeld || DrawContext.ToolPaletteShown; };
  PageSettingsHooks.ScrollPosition = [this](int32_t& horz, int32_t& vert) {
    horz = ScrollX();
    vert = ScrollY();
    return true;
  };
  PageSettingsHooks.ReadImageList = [this](const std::string& pageIni) {
    DrawContext.Images = nullptr;
    PageImages = std::make_unique<TKovImageList>(pageIni, Vakiot.OletDir, ShownPage);
    DrawContext.Images = PageImages.get();
  };
  PageSettingsHooks.ReadColoursAndFonts = [](bool mainFile, const std::string& iniPath, bool) {
    ReadColoursAndFonts(mainFile, iniPath);
  };
}

bool TKovForm1::AskValue(std::string& text, int32_t anchorX, int32_t anchorY, bool numeric, bool keys,
                         const QFont& font) {
  QString value = QString::fromStdString(Win1252ToUtf8(text));
  const QPoint screen = PageArea->viewport()->mapToGlobal(QPoint(anchorX, anchorY));
  if (!DialogForm2->Execute(value, screen, keys, numeric, font)) return false;
  text = Utf8ToWin1252(value.toStdString());
  return true;
}

void TKovForm1::ShowStartMessage(const QString& text) {
  StartMessage = text;
  if (StartForm) StartForm->ShowStartMessage(text);
}

void TKovForm1::SetEditingOpen(bool open) {
  EditingOpen = open;
  UpdateMenuState();
}

void TKovForm1::ShowChangePermission() {
  UpdateMenuState();
  Ui->PassWord2->setVisible(!ChangeAllowed);
  Ui->Password2->setVisible(!ChangeAllowed);
}

void TKovForm1::Kov1Create() {
  if (Created) return;
  Created = true;
  // 1. The start-up window.
  StartForm = new TStartForm1(this);
  StartForm->setWindowTitle(QStringLiteral("KovView"));
  StartForm->show();
  StartMessage = StartForm->Message();
  // 2.
  OwnLineColour = OwnFillColour = 255;
  TitleText = " KovView ";
  ZoomHeld = false;
  // 3. Items that follow the settings.
  Ui->Reseptit1->setText(QString::fromStdString(Win1252ToUtf8(ExtAppTitle)));
  Ui->Reseptit1->setVisible(ExtAppOn);
  if (QAction* sep = SeparatorBefore(Ui->Asetukset1, Ui->Hakemisto1)) sep->setVisible(ExtAppOn);
  SetVisibleWithSeparator(Ui->Asetukset1, Ui->Yhteys1, NetClient && ReverseLink);
  Ui->HexOhjelma1->setVisible(HexTransferOn);
  Ui->Keybrd1->setChecked(Vakiot.EditKbrd);
  SymbolMenu.Keyboard = Vakiot.EditKbrd;
  // 4. Single-instance test of the serial and ARCNET links.
  if (SerialLink || ArcnetLink) {
    TitleText += SerialLink ? Vakiot.ComPort : std::string("ArcN");
    // The lock names the device itself where it exists: "COM1", "\\.\COM1"
    // and "/dev/ttyS0" are one port, and one relative name in two plant
    // folders may be two ports.
    std::string lockKey = TitleText;
    if (SerialLink) {
      if (char* device = ::realpath(SerialDevicePath(Vakiot.ComPort).c_str(), nullptr)) {
        lockKey = " KovView " + std::string(device);
        std::free(device);
      }
    }
    if (!InstanceLock.Acquire(lockKey)) {
      ShowStartMessage(QString::fromUtf8("Ohjelma on jo käynnissä"));
      RefusedAsSecond = true;
      TInstanceLock::AskHolderToShow(lockKey);
      Closing = true;
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      return;
    }
    InstanceLock.ListenForShow([this] {
      showNormal();
      raise();
      activateWindow();
    });
  }
  // 5.
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(Win1252ToUtf8(TitleText)));
  setWindowTitle(QStringLiteral("KovView"));
  ChangeAllowed = Vakiot.PassWord == 0;
  ModemCountdown = 0;
  ShowChangePermission();
  // 6. The window's backing image is the page canvas.
  InstallHooks();
  CanvasResized(PageArea->viewport()->size());
  DrawContext.PrintingMode = false;
  BlinkPass = false;
  // 7.
  setFocusPolicy(Qt::NoFocus);
  RegionSelect = false;
  DeviceDefMode = false;
  setWindowState(windowState() | Qt::WindowMaximized);
  // 8.
  CapsLockOn = false;
  // 9.
  LoadRegisters();
  // A signal during start-up ends it: the steps still to come are skipped,
  // and the shutdown ends what was started.
  if (StopRequested()) return;
  // 10.
  SetWord(2000, 0);
  SetWord(2008, 0);
  ShownPageWord = GetWord(kWordPage);
  PrevPageWord = ShownPageWord;
  if (!BusProtocol) SetWord(kWordPrintRequest, 0);
  // 11.
  LoadReportLibrary(*this);
  // 12. The clickable lists are emptied with every page opening.
  ClearClickLists();
  RegisterSymbolClasses();
  // 13.
  if (!NetClient) UpdateClockWords();
  // 14.
  uint16_t modes = 0;
  if (SerialLink) modes |= 1u << 0;
  if (BusProtocol) modes |= 1u << 1;
  if (ArcnetLink) modes |= 1u << 2;
  if (NetClient) modes |= 1u << 3;
  if (NetServer) modes |= 1u << 4;
  if (DialUp) modes |= 1u << 5;
  if (ReverseLink) modes |= 1u << 6;
  SetWord(kWordLinkMode, modes);
  // 15. 16.
  ShowStartMessage(QStringLiteral("Verkkoasetukset..."));
  StartLink();
  if (StopRequested()) return;
  // 17.
  OpenPage(true, GetWord(kWordPage));
  if (StopRequested()) return;
  // 18.
  delete StartForm;
  StartForm = nullptr;
  DrawContext.FullRedraw = true;
  CanvasStale = true;
  PageArea->viewport()->update();
  // 19.
  StartPcProgram();
  // 20.
  SetEditingOpen(Vakiot.MuokPasW == 0);
}

void TKovForm1::StartLink() {
  // 15. The dial-up connection comes first (it clears its own mode bit).
  if (DialUp) StartNetDialup();
  // 16. One link thread at a time. The serial start loads "SET.UPD" and,
  // with MISC RemWord, "REMOTE.UPR"; its poll list follows the page. A
  // display on the serial link may serve its words to network clients as
  // well (NET IPPort without IPServer): the server is no link thread of its
  // own and starts beside it.
  RemoteListsLoaded = false;
  if (SerialLink && !StartLinkThread()) RaiseLinkFault();
  if (ArcnetLink) StartArcnetLink();
  if (NetClient && !ReverseLink) {
    if (StartNetClient()) {
      Ui->Palvelinkone1->setText(QString::fromStdString(Win1252ToUtf8(ServerMenuCaption())));
    }
  } else if (NetServer) {
    StartNetServer();
    ServerOpen = NetServerOpen();
  }
  SetVisibleWithSeparator(Ui->Asetukset1, Ui->Yhteys1, ReverseClientCommandVisible());
  UpdateMenuState();
}

void TKovForm1::Yhteys1Click() {
  ReverseClientCommand();
  Ui->Yhteys1->setCheckable(true);
  Ui->Yhteys1->setChecked(ReverseClientRunning());
}

void TKovForm1::FormCloseQuery(bool& canClose) {
  // The drawing mode asks its save question; Cancel keeps the window.
  canClose = ImageEditEnd(this) && DrawModeCloseQuery(this);
}

void TKovForm1::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose)
    event->accept();
  else
    event->ignore();
}

void TKovForm1::Lopeta1Click() {
  close();
}

void TKovForm1::LopetaTall1Click() {
  Vakiot.RekisSave = false;
  close();
}

void TKovForm1::Kov1Destroy() {
  // 1.
  if (Closing || Destroyed) {
    Destroyed = true;
    return;
  }
  Destroyed = true;
  DrawModeShutdown(this);
  Closing = true;
  Timer1.stop();
  Timer2.stop();
  // 2. A running handler (a modal box inside the tick) finishes first.
  if (TimerBusy || ReportBusy) {
    QElapsedTimer waited;
    waited.start();
    while ((TimerBusy || ReportBusy) && waited.elapsed() < kHandlerWaitMs)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // 3.
  UnloadReportLibrary(ReportBusy);
  // 4.
  DrawContext.Images = nullptr;
  PageImages.reset();
  ServerOpen = false;
  // 5.
  ReleasePcProgram();
  // 6.
  if (Vakiot.RekisSave && !SaveRegisters()) RegistersSaveFailed = true;
  // 7. 8. The network link and server threads, then a serial link thread.
  StopNetLinks();
  StopLinkThread();
  // 9.
  ClearClickLists();
  FreeUpdateLists();
  ResetPageLists();
  // 10.
  if (DialUp) EndNetDialup();
  // 11. 12. Only a reverse server's thread is left running unwaited; every
  // other thread has ended, so the word memory can go at once.
  if (NetServer && ReverseLink) std::this_thread::sleep_for(kFreeMemoryDelay);
  FreeWordMemory();
  InstanceLock.Release();
}
