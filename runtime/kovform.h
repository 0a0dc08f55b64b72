// TKovForm1: the operator display. One page at a time, maximised, with the
// Finnish menus on top; the frame the page editor works in as well. This
// header holds the window, its start-up procedure and shutdown, the page
// opening and the 250 ms refresh tick, and the operator's mouse and keys.
// Everything here runs on the main thread.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QRegion>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "page/render.h"  // PageBaseName
#include "runtime/instancelock.h"
#include "runtime/menustate.h"

class QAction;
class QLabel;
class QMenu;
class TDialogForm2;
class TKovForm1;
class TKovImageList;
namespace Ui {
class TKovForm1;
class TStartForm1;
}  // namespace Ui

// Program-wide flags of the main window.
extern std::atomic<bool>
    Closing;                    // shutdown began, or another instance was found at start (read by any thread)
extern bool ServerOpen;         // the listening socket of a network server is open

// The start-up window: "KovView käynnistyy ..." and the progress of the
// start-up procedure, on top of everything, without border icons.
class TStartForm1 : public QDialog {
 public:
  explicit TStartForm1(QWidget* parent = nullptr);
  ~TStartForm1() override;
  // Replaces the label's text and repaints it at once.
  void ShowStartMessage(const QString& text);
  QString Message() const;

 private:
  std::unique_ptr<Ui::TStartForm1> Ui;
};

// The page area of the main window: the scroll bars and the viewport that
// shows the window's backing image. Mouse, wheel and keys go to the form.
class TPageArea : public QAbstractScrollArea {
 public:
  explicit TPageArea(TKovForm1* form);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;  // Tab belongs to the page

 private:
  TKovForm1* Form;
};

// The point a cursor key moves the page pointer to: 8 pixels, 1 with Ctrl,
// 40 with Shift, else a grid step from the point snapped to the grid when
// SCREEN GridSize is set. Used by the operator's keys and the drawing mode.
constexpr int kDefaultKeyStep = 8;
constexpr int kShiftKeyStep = 40;
QPoint CursorKeyPoint(QPoint from, int key, Qt::KeyboardModifiers modifiers);

class TKovForm1 : public QMainWindow {
 public:
  explicit TKovForm1(QWidget* parent = nullptr);
  ~TKovForm1() override;

  // ---- Start-up and shutdown ---------------------------------------------

  // The start-up procedure (the window's create event). Run once, before the
  // window is shown; afterwards Closing tells whether the program goes on.
  void Kov1Create();
  // The close question: false keeps the program running.
  void FormCloseQuery(bool& canClose);
  // The shutdown (the window's destroy event); does nothing when Closing is
  // already set. The destructor runs it when nobody did.
  void Kov1Destroy();
  // The shutdown could not write "REKIS.BIN" (the program then ends with a
  // failure status).
  bool RegistersSaveFailed = false;
  void ShowStartMessage(const QString& text);
  // Enables or disables the ten editing commands together.
  void SetEditingOpen(bool open);
  // The enabled state of every menu command from the one rule table
  // (runtime/menustate.cpp); called on every change of the state it reads.
  void UpdateMenuState(const TFeatureBuilt& built = MenuFeatureBuilt);
  TMenuConditions MenuConditions() const;
  // "Lopeta" closes the window; "Lopeta tallentamatta" does the same without
  // saving the registers.
  void Lopeta1Click();
  void LopetaTall1Click();

  // ---- Page opening and the refresh tick ----------------------------------

  void OpenPage(bool full, int32_t n);
  void SetScrollRanges();
  // The scroll ranges for the page size at the current zoom and the window
  // size; the positions stay (a resize).
  void UpdateScrollRanges();
  void RepaintPage();
  // Repaints the page when the canvas lost its picture (resize, scroll,
  // first show) and the window's canvas is the drawing target.
  void KovOnPaint();
  void Timer1Timer();
  void Zoom1Click();
  void FormDblClick(QPoint windowPos);
  void MouseWheel(int delta);
  void SaveRek1Click();
  void PaivEsto1Click();

  // ---- Operator input -----------------------------------------------------

  void KovMouseDown(Qt::MouseButton button, QPoint windowPos);
  void KovMouseMove(Qt::MouseButtons buttons, QPoint windowPos);
  void FormMouseUp();
  void KovKeyDown(int key, Qt::KeyboardModifiers modifiers);
  void KovKeyUp(int key);
  void Sivulle1Click();
  void PassWord2Click();
  void PassWord1Click();
  void Keybrd1Click();
  void PopUp1Click();
  void Yhteys1Click();  // "Yhteys etäkäyttön": the reverse client on and off

  // ---- State the handlers share (fields in the program's order) -----------

  int32_t TickCount = 0;
  int32_t SecondCount = 0;
  int32_t LastMinute = -1;
  uint16_t ShownPageWord = 0;
  uint16_t PrevPageWord = 0;
  bool CapsLockOn = false;
  bool EditingOpen = true;
  bool RegionSelect = false;
  bool DeviceDefMode = false;
  bool TimerBusy = false;
  bool ReportBusy = false;
  bool RightDrag = false;
  uint8_t OwnLineColour = 255, OwnFillColour = 255;
  int32_t ModemCountdown = 0;
  QPoint DragPoint;
  int32_t ShownPage = 0;
  QPoint MousePoint;  // last mouse point in page display coordinates
  bool HandCursor = false;
  bool ZoomHeld = false;  // the zoom command reopens the page with its zoom
  std::string TitleText;  // the application title (task bar)
  bool RefusedAsSecond = false;  // another display holds the port: the start-up ended
  // The clock words' update of the once-a-second step (tests set the time).
  std::function<void()> UpdateClock;

  // ---- Parts for the other subsystems and the tests ------------------------

  Ui::TKovForm1* Form() const { return Ui.get(); }
  TPageArea* Page() const { return PageArea; }
  TDialogForm2* Keypad() const { return DialogForm2; }
  QMenu* PopupMenu1() const { return Popup1; }
  QMenu* PopupMenu2() const { return Popup2; }
  QTimer& RefreshTimer() { return Timer1; }
  QTimer& ReportTimer() { return Timer2; }
  QImage& Canvas() { return CanvasImage; }
  // The screen area the last tick or repaint handed to the window.
  const QRegion& LastUpdate() const { return LastUpdateRegion; }
  // The last text the start-up window showed.
  const QString& LastStartMessage() const { return StartMessage; }
  int32_t ScrollX() const;
  int32_t ScrollY() const;
  void SetScroll(int32_t x, int32_t y);

  // Called by the page area.
  void CanvasResized(QSize size);
  void CanvasScrolled();
  void PaintCanvas(QPaintEvent* event);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  void ConnectCommands();
  void InstallHooks();
  void StartLink();
  bool PageFileExists(int32_t n) const;
  void MovePointer(QPoint pagePoint);
  void ShowPopup2(QPoint windowPos);
  // A right click: pop-up menu 1 with a SET symbol's device definition, or
  // the page menu.
  void ShowRightClickMenu(QPoint windowPos);
  void HandClockToLink();
  void UpdateChangedTiles();
  void ShowChangePermission();
  void ShowSaveItem();  // the register save item: visible while registers are unsaved
  bool AskValue(std::string& text, int32_t anchorX, int32_t anchorY, bool numeric, bool keys,
                const QFont& font);

  std::unique_ptr<Ui::TKovForm1> Ui;
  TPageArea* PageArea = nullptr;
  TDialogForm2* DialogForm2 = nullptr;
  QMenu* Popup1 = nullptr;
  QMenu* Popup2 = nullptr;
  TStartForm1* StartForm = nullptr;
  QTimer Timer1;
  QTimer Timer2;
  QImage CanvasImage;
  QImage ShownImage;  // the canvas as the window was last handed it
  bool CanvasStale = true;
  bool Opening = false;
  bool Created = false;
  bool Destroyed = false;
  QRegion LastUpdateRegion;
  QString StartMessage;
  TInstanceLock InstanceLock;
  std::unique_ptr<TKovImageList> PageImages;
};
