// The drawing mode of the main window: switching it on and off (the drawing
// thread, the palette, the menus of the mode), the save question and the
// page save, the window's mouse and keys turned into events for the drawing
// thread, the cursor keys and End/Ctrl+End, the editor's flags on the refresh
// tick, and the drawing-mode menu items ("Grid", "Grid rasteri...", "Näytä
// Set-ruutu", "Viiva", "Haku", "Värit", "Fontti", "Tallenna sivu").
//
// TKovForm1 reaches it through the one-line hooks below. Main thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "editor/editorview.h"
#include "editor/savepage.h"

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class TClipCommands;
class TColorBox2;
class TFontBox1;
class TKovForm1;
class TPiirtoThread;
class TSymBox1;
class TToolForm1;

// Tags of the "Piirto-ohjelma" items.
enum TDrawStartTag { dsPage = 0, dsStatus = 1, dsPageNumber = 2, dsPageName = 3 };

class TDrawMode : public QObject, public TEditorView {
 public:
  explicit TDrawMode(TKovForm1* form);
  ~TDrawMode() override;

  bool On() const;
  // "Sivu", "Status", "Sivu nro ..", "Sivu nimi .." (after its file dialog)
  // and "Lopeta": on when the palette is hidden, off when it is shown.
  void DrawStartClick(int tag);
  // Switches the mode on for the page the tag names (fileName for "Sivu
  // nimi .."). False when nothing was opened.
  bool Start(int tag, const std::string& fileName = "");
  // Switches the mode off after the save question; false when it stays on
  // (Cancel, or a save that failed).
  bool End();
  void TallennaSivuClick();
  void PostKey(int code);
  // One event for the drawing thread. The thread takes one event at a time;
  // events that come while one waits for it are queued here in order and
  // handed over as the thread takes them, so fast typing loses nothing.
  void PostEvent(int code, uint8_t button, int32_t x, int32_t y);

  // Input from the page area; true when the drawing mode took it.
  bool MouseDown(QMouseEvent* event);
  bool MouseMove(QPoint windowPos);
  bool KeyPress(QKeyEvent* event);
  bool KeyRelease(QKeyEvent* event);
  // The refresh tick's part; true when it repainted the page and the rest
  // of the tick is left out.
  bool Tick();
  // The window's close: false keeps the window (the mode stayed on).
  bool CloseQuery();
  // The end of the program: the thread ends without a question.
  void Shutdown();

  // The file dialog of "Sivu nimi .." (tests replace it): the chosen file or
  // empty.
  std::function<std::string()> ChoosePageFile;

  TEditedPage Page;
  TToolForm1* Palette() const { return PaletteForm; }
  TSymBox1* SymBox() const { return SymBoxForm; }
  TFontBox1* FontBox() const { return FontBoxForm; }
  TColorBox2* ColourBox() const { return ColourBoxForm; }
  TPiirtoThread* Thread() const { return DrawThread.get(); }
  QMenu* EditMenu() const { return EditingMenu; }
  TClipCommands* ObjectCommands() const { return Commands; }
  bool FeedTimerActive() const { return !Queue.empty(); }

  // ---- TEditorView (inside the thread's synchronous call) ----
  void ShowPrompt(const std::string& text) override;
  std::string PromptText() const override;
  void EnableTools(int n, bool on) override;
  void PressTool(int tag) override;
  void SetCancelMoveEnabled(bool on) override;
  void SetSymbolPictureMode(bool on) override;
  void SetPaintDown(bool down) override;
  void SetButtonTicked(bool ticked) override;
  void PlaceCursor(int32_t x, int32_t y) override;
  void CanvasChanged() override;

 private:
  void CreateMenus();
  void ShowModeMenus(bool on);
  void FocusBack();
  void MoveCursorTo(QPoint pagePoint);
  void ShowXY();
  void EndKey(bool ctrl);
  void ArrowKey(int key, Qt::KeyboardModifiers modifiers);
  void RepaintPage();
  bool OpenEditedPage();

  struct TPosted {
    int Code;
    uint8_t Button, Shift;
    int32_t X, Y;
  };
  void FeedEvents();

  TKovForm1* Form;
  std::unique_ptr<TPiirtoThread> DrawThread;
  std::deque<TPosted> Queue;
  QTimer FeedTimer;
  TToolForm1* PaletteForm = nullptr;
  TSymBox1* SymBoxForm = nullptr;
  TFontBox1* FontBoxForm = nullptr;
  TColorBox2* ColourBoxForm = nullptr;
  QMenu* EditingMenu = nullptr;
  TClipCommands* Commands = nullptr;
  QAction* Grid = nullptr;
  QAction* GridRasteri = nullptr;
  QAction* NaytaSet = nullptr;
  QAction* PopupGrid = nullptr;
  QMenu* WidthMenu = nullptr;
  QAction* StyleItems[4] = {};
  QAction* WidthItems[8] = {};
  // End's remembered point and object (Ctrl+End moves that point).
  bool EndRemembered = false;
  int32_t EndX = 0, EndY = 0;
};

// The drawing mode of the window (made with the window's menus).
TDrawMode& DrawModeOf(TKovForm1* form);

// ---- One-line hooks of TKovForm1 and TPageArea ----
void ConnectDrawMode(TKovForm1* form);
bool DrawModeMouseDown(TKovForm1* form, QMouseEvent* event);
bool DrawModeMouseMove(TKovForm1* form, QMouseEvent* event);
bool DrawModeKeyPress(TKovForm1* form, QKeyEvent* event);
bool DrawModeKeyRelease(TKovForm1* form, QKeyEvent* event);
bool DrawModeTick(TKovForm1* form);
bool DrawModeCloseQuery(TKovForm1* form);
void DrawModeShutdown(TKovForm1* form);
