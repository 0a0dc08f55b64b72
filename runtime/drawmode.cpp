/*
 * Runs the drawing mode of the main window on the main thread, while a separate drawing thread
 * does the editing. Start picks the page, loads it into GraphList and SymList, shows the palette
 * and starts the thread; End asks about saving, stops the thread and reopens the normal page.
 * Mouse and key input becomes events in a queue, which FeedEvents hands over one at a time through
 * EditorState, with EventPending as the handshake. In the other direction the thread makes
 * synchronous calls, which run here whenever Sync() is drained, and raises flags that Tick picks
 * up. The thread must therefore be stopped before the page lists are replaced.
 */
#include "runtime/drawmode.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <chrono>
#include <cstdio>

#include "editor/palette.h"
#include "editor/piirtothread.h"
#include "editor/symbox.h"
#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/images.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/symbols.h"
#include "runtime/application.h"
#include "runtime/bulkboxes.h"
#include "runtime/imageedit.h"
#include "runtime/clipcommands.h"
#include "runtime/kovform.h"
#include "ui_kovform.h"

namespace {

// The editor state shared with the drawing thread. EventPending, RedrawRequest and
// SelectionChanged are read or changed here with atomic operations; the event fields rely on
// EventPending to tell which side may touch them.
TEditorState& E = EditorState;

constexpr int kThreadReadyMs = 10000;  // bound of the wait for the drawing thread's first point

const char* const kSaveQuestion = "Tallennetaanko piirtomuutokset?";

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Latin-1 letters, accented ones included: 'ä' (0xE4) is a letter, while the signs × (0xD7) and ÷
// (0xF7) inside the same range are not. KeyPress posts letters straight to the thread, before the
// object commands and tool shortcuts see them.
bool IsLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

}  // namespace

// Builds the palette, the boxes and the menus once; Start and End merely show and hide them. The
// hooks capture this and read SymBoxForm or Commands when they are called, which is why the
// palette can be created before the boxes and before CreateMenus sets Commands.
TDrawMode::TDrawMode(TKovForm1* form) : QObject(form), Form(form) {
  // DrawModeOf finds the mode by this name, so the two strings have to stay the same.
  setObjectName(QStringLiteral("DrawMode"));
  // The timer retries FeedEvents every 5 ms while events wait for the thread; PostEvent starts it
  // and FeedEvents stops it.
  FeedTimer.setInterval(5);
  connect(&FeedTimer, &QTimer::timeout, this, [this] { FeedEvents(); });
  TPaletteHooks hooks;
  hooks.PostKey = [this](int code) { PostKey(code); };
  hooks.FocusBack = [this] { FocusBack(); };
  hooks.RepaintPage = [this] { RepaintPage(); };
  hooks.EndDrawing = [this] { End(); };
  hooks.OpenSymBox = [this] {
    SymBoxForm->Open();
    FontBoxForm->Open();
    ColourBoxForm->Open();
    SymBoxForm->raise();
    SymBoxForm->setFocus();
  };
  hooks.SymBoxShown = [this] { return SymBoxForm->isVisible(); };
  hooks.CancelSymBox = [this] { SymBoxForm->PeruutaClick(); };
  hooks.SetModeCaption = [this](const QString& t) { Form->Form()->SymTekoTxt->setText(t); };
  hooks.KeyPress = [this](QKeyEvent* e) { KeyPress(e); };
  hooks.FetchComponents = [this] { Commands->HaeClick(); };
  PaletteForm = new TToolForm1(form, hooks);
  PaletteForm->hide();
  TSymBoxHooks boxHooks;
  boxHooks.PostKey = hooks.PostKey;
  boxHooks.FocusBack = hooks.FocusBack;
  boxHooks.SetNewCaption = [this](bool selection) { PaletteForm->SetNewCaption(selection, true); };
  boxHooks.Closed = [this] {
    FontBoxForm->hide();
    ColourBoxForm->hide();
  };
  QWidget* area = form->centralWidget();
  // The symbol box has to exist before the colour box, which takes it as an argument; SetColourBox
  // then makes the link in the other direction.
  SymBoxForm = new TSymBox1(area, boxHooks);
  FontBoxForm = new TFontBox1(area, hooks.FocusBack);
  ColourBoxForm = new TColorBox2(area, SymBoxForm, hooks.FocusBack);
  SymBoxForm->SetColourBox(ColourBoxForm);
  // Paths are kept in Windows-1252 and Qt wants Unicode, so the directory is converted on the way
  // in and the chosen name on the way out. A cancelled dialog gives an empty string, on which
  // Start returns false.
  ChoosePageFile = [this] {
    const QString dir = QString::fromStdString(Win1252ToUtf8(Vakiot.OletDir));
    const QString f = QFileDialog::getOpenFileName(Form, QString(), dir + QStringLiteral("Sivu1.grf"),
                                                   Q("Grafiikkatiedostot (*.grf)"));
    return Utf8ToWin1252(f.toStdString());
  };
  CreateMenus();
}

// Does nothing more when End or an earlier Shutdown has already released the thread.
TDrawMode::~TDrawMode() {
  Shutdown();
}

// The thread object itself is the mode's on/off state: it is on from the make_unique in Start to
// the reset in End or Shutdown.
bool TDrawMode::On() const {
  return DrawThread != nullptr;
}

// Adds the mode's items to the menus of the form and builds the editing pop-up. PopupGrid and
// Commands are set near the end, which suits the handlers above them because they read the members
// when triggered.
void TDrawMode::CreateMenus() {
  auto* ui = Form->Form();
  // The drawing-mode items of the "Piirto" menu.
  QMenu* piirto = ui->Piirto1;
  piirto->addSeparator();
  Grid = piirto->addAction(QStringLiteral("Grid"));
  Grid->setObjectName(QStringLiteral("Grid1"));
  Grid->setCheckable(true);
  Grid->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
  GridRasteri = piirto->addAction(QStringLiteral("Grid rasteri..."));
  GridRasteri->setObjectName(QStringLiteral("GridRasteri1"));
  NaytaSet = piirto->addAction(Q("Näytä Set-ruutu"));
  NaytaSet->setObjectName(QStringLiteral("NaytaSet1"));
  NaytaSet->setCheckable(true);
  // Grid is the master of the two grid items: the pop-up's item triggers this one, and the handler
  // copies the tick back. setChecked does not emit triggered, so the two do not call one another
  // in a loop.
  connect(Grid, &QAction::triggered, this, [this](bool on) {
    DrawContext.GridTicked = on;
    PopupGrid->setChecked(on);
    RepaintPage();
  });
  connect(GridRasteri, &QAction::triggered, this, [this] {
    // A cancelled box changes nothing. The INI file is written only when the size differs and a
    // main INI path is known, but the page is repainted after any answer.
    const auto answer =
        InputBox("Grid Rasterijako", "Anna jako pikseleinä (0=ei grid)", std::to_string(Vakiot.GridSize));
    if (!answer) return;
    const int32_t size = StrToIntOrZero(*answer);
    if (size != Vakiot.GridSize) {
      Vakiot.GridSize = size;
      if (!MainIniPath.empty()) IniWriteString(MainIniPath, "SCREEN", "GridSize", std::to_string(size));
    }
    RepaintPage();
  });
  connect(NaytaSet, &QAction::triggered, this, [this](bool on) {
    SymbolMenu.ShowSetAreas = on;
    RepaintPage();
  });
  // "Viiva": widths and styles, "Painike".
  QMenu* viiva = ui->Viiva1;
  WidthMenu = new QMenu(QStringLiteral("Leveys"), viiva);
  WidthMenu->setObjectName(QStringLiteral("Leveys1"));
  // Inserting before Painike1 puts the items in the order widths, styles, separator, "Painike".
  viiva->insertMenu(ui->Painike1, WidthMenu);
  // The index is not the width: item 6 stands for width 9 and item 7 for width 15. The list
  // widthsShown below repeats these values and must change together with them.
  const int widths[8] = {0, 1, 2, 3, 4, 5, 9, 15};
  for (int i = 0; i < 8; ++i) {
    WidthItems[i] = WidthMenu->addAction(QString::number(widths[i]));
    WidthItems[i]->setObjectName(QStringLiteral("LineWidth%1").arg(i));
    WidthItems[i]->setCheckable(true);
    const int w = widths[i] % 16;
    connect(WidthItems[i], &QAction::triggered, this,
            [this, w] { E.CurLine.Width = static_cast<uint8_t>(w); });
  }
  const char* styles[4] = {"Kiinteä", "Pisteviiva", "Pistekatko", "Katkoviiva"};
  for (int i = 0; i < 4; ++i) {
    StyleItems[i] = new QAction(Q(styles[i]), viiva);
    StyleItems[i]->setObjectName(QStringLiteral("LineStyle%1").arg(i));
    StyleItems[i]->setCheckable(true);
    viiva->insertAction(ui->Painike1, StyleItems[i]);
    connect(StyleItems[i], &QAction::triggered, this, [i] { E.CurLine.Style = static_cast<uint8_t>(i); });
  }
  viiva->insertSeparator(ui->Painike1);
  ui->Painike1->setCheckable(true);
  connect(ui->Painike1, &QAction::triggered, this, [](bool on) { E.ButtonTicked = on; });
  // The ticks are set anew each time the menu opens, since a click toggles just the clicked item
  // and leaves the former one ticked. With CurLine.Width 9, item 6 gets the tick; a width outside
  // the list, such as 7, ticks none.
  connect(viiva, &QMenu::aboutToShow, this, [this] {
    for (int i = 0; i < 4; ++i) StyleItems[i]->setChecked(E.CurLine.Style == i);
    const int widthsShown[8] = {0, 1, 2, 3, 4, 5, 9, 15};
    for (int i = 0; i < 8; ++i) WidthItems[i]->setChecked(E.CurLine.Width == widthsShown[i]);
  });
  // "Haku": the search box.
  connect(ui->TeeHakuruutu1, &QAction::triggered, this, [] { E.SearchBoxRequest = true; });
  // The frame disappears at the next Tick, which picks up RedrawRequest and repaints the page.
  connect(ui->PoistaRuutu1, &QAction::triggered, this, [this] {
    E.SearchBoxOn = false;
    E.RedrawRequest = true;
    Form->UpdateMenuState();
  });
  connect(ui->Haku1, &QMenu::aboutToShow, this, [this] { Form->UpdateMenuState(); });
  connect(ui->VaritBox1, &QAction::triggered, this, [this] { ColourBoxForm->Toggle(); });
  connect(ui->FonttiBox1, &QAction::triggered, this, [this] { FontBoxForm->Toggle(); });
  // The editing pop-up menu (Ctrl + right click): the grid's items after the
  // object commands (which also make the "Komponentit" menu, the clipboard
  // and the "Poistot" items).
  EditingMenu = new QMenu(Form);
  EditingMenu->setObjectName(QStringLiteral("EditPopup1"));
  PopupGrid = EditingMenu->addAction(QStringLiteral("Grid"));
  PopupGrid->setObjectName(QStringLiteral("Grid2"));
  PopupGrid->setCheckable(true);
  connect(PopupGrid, &QAction::triggered, this, [this] { Grid->trigger(); });
  QAction* rasteri = EditingMenu->addAction(QStringLiteral("Grid rasteri..."));
  rasteri->setObjectName(QStringLiteral("GridRasteri2"));
  connect(rasteri, &QAction::triggered, this, [this] { GridRasteri->trigger(); });
  // Created last because it takes the finished pop-up menu as an argument.
  Commands = new TClipCommands(Form, EditingMenu);
}

// Sets visibility alone for the items that belong to the mode; UpdateMenuState afterwards decides
// which of them are enabled.
void TDrawMode::ShowModeMenus(bool on) {
  auto* ui = Form->Form();
  for (QAction* a : {ui->VaritBox1, ui->FonttiBox1, ui->Viiva1->menuAction(), ui->Haku1->menuAction(),
                     ui->SymTekoTxt, ui->XYCoord})
    a->setVisible(on);
  ui->Komponentit1->setVisible(on);
  // What is enabled follows the menu table (runtime/menustate.cpp).
  Form->UpdateMenuState();
}

void TDrawMode::FocusBack() {
  Form->activateWindow();
  Form->Page()->setFocus(Qt::OtherFocusReason);
}

// The page's repaint draws the search frame too (once: it is drawn with NOT).
void TDrawMode::RepaintPage() { Form->RepaintPage(); }

// A key carries the current mouse point too, so the thread can act at the place of the cursor.
void TDrawMode::PostKey(int code) {
  PostEvent(code, kButtonKey, E.MouseX, E.MouseY);
}

// The modifiers are taken from E.EventShift, so callers set that before posting. The event goes
// through the queue even when the thread is free, which keeps the order; the timer is needed only
// if something is left over.
void TDrawMode::PostEvent(int code, uint8_t button, int32_t x, int32_t y) {
  Queue.push_back(TPosted{code, button, E.EventShift, x, y});
  FeedEvents();
  if (!Queue.empty() && !FeedTimer.isActive()) FeedTimer.start();
}

// Hands over the oldest event if the thread has taken the previous one. Suppose three keys are
// posted while the thread is busy: all three stay queued, and once EventPending is cleared the
// first is moved to E and the flag set again, so the loop stops with two left for the next timer
// round.
void TDrawMode::FeedEvents() {
  while (!Queue.empty() && !E.EventPending.load(std::memory_order_acquire)) {
    const TPosted p = Queue.front();
    Queue.pop_front();
    E.EventShift = p.Shift;
    E.EventButton = p.Button;
    E.MouseX = p.X;
    E.MouseY = p.Y;
    E.EventCode = p.Code;
    // The flag is stored last and with release order: a thread that reads it as true with acquire
    // order then sees the fields written above. Setting it earlier could pair a new code with old
    // coordinates.
    E.EventPending.store(true, std::memory_order_release);
  }
  if (Queue.empty()) FeedTimer.stop();
}

// ---- On and off -----------------------------------------------------------------

void TDrawMode::DrawStartClick(int tag) {
  // The palette's visibility decides here, so the same menu item, whatever its tag, ends a mode
  // that is running.
  if (PaletteForm->isVisible())
    End();
  else
    Start(tag);
}

// Loads the page into GraphList and SymList. A page chosen by file name has no number for
// OpenPage, so its window target, click lists and two object files are handled here directly.
bool TDrawMode::OpenEditedPage() {
  if (Page.Number == kPageByName) {
    DrawContext.SetWindowTarget(&Form->Canvas());
    ClearClickLists();
    LoadObjectFile(true, LocateFile(Page.FileName), GraphList);
    LoadObjectFile(true, PageSymbolFile(Page, Vakiot.OletDir), SymList);
  } else {
    Form->OpenPage(false, Page.Number);
  }
  // A damaged or missing page edits as much as loaded (an empty page).
  if (!GraphList) GraphList = new TKovList;
  if (!SymList) SymList = new TKovList;
  return true;
}

// Returns false without touching the mode when it is already on, when an image edit does not end,
// or when a page choice is cancelled. After the choice is made nothing below can refuse, and the
// function returns true.
bool TDrawMode::Start(int tag, const std::string& fileName) {
  if (On() || !ImageEditEnd(Form)) return false;
  // 5 first: the page to edit (a cancelled choice changes nothing).
  TEditedPage page;
  if (tag == dsPageName) {
    const std::string f = fileName.empty() ? ChoosePageFile() : fileName;
    if (f.empty()) return false;
    page = TEditedPage{kPageByName, f};
  } else if (tag == dsStatus) {
    page.Number = kStatusPageNumber;
  } else if (tag == dsPageNumber) {
    const auto answer = InputBox("Piirto", "Sivunumero", std::to_string(GetWord(kWordPage)));
    if (!answer) return false;
    page.Number = StrToIntOrZero(*answer);
  } else {
    page.Number = Form->ShownPage;
  }
  Page = page;
  // 1.
  EnsureDeletionLists();
  E.ToolType = kToolSelect;
  E.CancelMoveRequest = false;
  SetCancelMoveEnabled(false);
  // 2.
  DrawContext.ToolPaletteShown = true;
  E.EditorOpen = true;
  // While the mode is on, text conversion follows the ScandConv setting; End and Shutdown set it
  // back to true.
  Vakiot.ConvertTexts = Vakiot.ScandConv;
  // 3. The device-definition mode ends (its caption goes back with it).
  if (Form->DeviceDefMode) Form->PopUp1Click();
  EnsureClipStream();
  PaletteForm->ShowAt(Form->centralWidget()->mapToGlobal(QPoint(0, 0)));
  PaletteForm->PressTool(7);
  PaletteForm->ShowPrompt(Q("Hae hiirinäppäimin"));
  Form->Page()->viewport()->unsetCursor();
  ShowModeMenus(true);
  Form->Form()->SymTekoTxt->setText(QStringLiteral("POHJAKUVAN TEKO   "));
  ShowXY();
  // 4.
  DrawContext.ZoomX = DrawContext.ZoomY = 100;
  // 5.
  OpenEditedPage();
  // 6.
  E.CurSym = SymDefaults;
  // Cleared after the page is loaded, so that the save question in End concerns edits made from
  // here on.
  E.Modified = false;
  BulkBoxesOf(Form).DrawingStarted();
  DrawThread = std::make_unique<TPiirtoThread>(*this);
  TPiirtoThread* t = DrawThread.get();
  // The queued drain finds the thread anew: a drain queued by a thread that
  // ended since (the mode off and on again) must not reach it.
  t->Sync().Wake = [this] {
    // A queued call runs the drain from the event loop of the thread this object lives in, not in
    // the thread that calls Wake. Wake is set before Start(), so it is there for the thread's
    // first synchronous call.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (DrawThread) DrawThread->Sync().Drain();
        },
        Qt::QueuedConnection);
  };
  PiirtoThread = t;
  t->Start();
  // The thread sets up its first mode (select) itself: a tool chosen before
  // it waits for its first point would be undone. Its calls to this thread
  // run meanwhile; a thread that never gets there still leaves after the
  // bound.
  const auto ready = std::chrono::steady_clock::now() + std::chrono::milliseconds(kThreadReadyMs);
  // The wait must drain rather than merely sleep: the starting thread makes synchronous calls that
  // are answered here, and it would not reach its idle point if this thread stood still. The loop
  // also ends when the thread has finished or the time is up.
  while (!t->Finished() && !t->IdleAfter(t->EventsTaken()) && std::chrono::steady_clock::now() < ready)
    t->Sync().DrainFor(std::chrono::milliseconds(kDrawPollMs));
  FocusBack();
  return true;
}

// Returns true at once when the mode is off. The steps run in a fixed order: assembly, save
// question, thread stop, and then the replacement of the page lists the thread works on.
bool TDrawMode::End() {
  if (!On()) return true;
  // The component under assembly joins the page before it is saved.
  Commands->EndAssembly();
  // 2. The question comes first: Cancel leaves everything as it was.
  if (E.Modified) {
    // "No" goes on and drops the edits, because the normal page is read from its files again
    // below. Cancel and a failed save return with the thread running and Modified still set, so
    // the question comes again next time.
    const TMsgAnswer a = MessageBox("KovView", kSaveQuestion, TMsgButtons::YesNoCancel, TMsgAnswer::Cancel);
    if (a == TMsgAnswer::Cancel) return false;
    if (a == TMsgAnswer::Yes) {
      if (!SavePage(Page, Vakiot.OletDir)) {
        ShowWarning("Sivua ei voitu tallentaa: " + Win1252ToUtf8(PageGraphFile(Page, Vakiot.OletDir)));
        return false;
      }
      // The image settings are saved by page number, for page 12 in SIVU12.INI under OletDir; a
      // page opened by name has no such number.
      if (DrawContext.Images && Page.Number != kPageByName)
        DrawContext.Images->Save(LocateFile(Vakiot.OletDir + "SIVU" + std::to_string(Page.Number) + ".INI"));
    }
    E.Modified = false;
  }
  // Fetching ends, the library is forgotten.
  Commands->ModeEnded();
  // 6 first: the thread ends before the page lists are read again.
  Queue.clear();
  DrawThread->Stop();
  // From here On() is false, and a drain still queued by Wake finds no thread and does nothing.
  DrawThread.reset();
  PiirtoThread = nullptr;
  E.CurList = nullptr;  // the page lists are read again below
  // 1.
  DrawContext.ToolPaletteShown = false;
  E.EditorOpen = false;
  Vakiot.ConvertTexts = true;
  // 3.
  FontBoxForm->hide();
  SymBoxForm->hide();
  E.SymBoxShown = false;
  PaletteForm->hide();
  PaletteForm->SetSymbolPictureMode(false);
  ShowModeMenus(false);
  ColourBoxForm->hide();
  BulkBoxesOf(Form).DrawingEnded();
  E.SymbolMode = false;
  E.Creating = false;
  // 6.
  E.SearchBoxOn = false;
  E.SelIndex = -1;
  // 4.
  DrawContext.ZoomX = DrawContext.ZoomY = Vakiot.Zoom;
  // Shows the page held in the word kWordPage, which need not be the page that was edited. The
  // zoom is set back first, since editing ran at 100.
  Form->OpenPage(true, GetWord(kWordPage));
  // 5.
  Form->UpdateMenuState();
  FocusBack();
  return true;
}

// In the drawing mode it saves the lists being edited and leaves the mode on.
void TDrawMode::TallennaSivuClick() {
  if (On()) {
    if (!SavePage(Page, Vakiot.OletDir))
      ShowWarning("Sivua ei voitu tallentaa: " + Win1252ToUtf8(PageGraphFile(Page, Vakiot.OletDir)));
    return;
  }
  // Outside the drawing mode (unlocked by SaveCode): the page shown, as its
  // files hold it (without the status layer).
  TEditedPage page{Form->ShownPage, ""};
  // Loading goes into local lists, so GraphList and SymList of the page on the screen stay
  // untouched. These two lists are owned here and deleted below.
  TKovList* g = nullptr;
  TKovList* s = nullptr;
  LoadObjectFile(true, PageGraphFile(page, Vakiot.OletDir), g);
  LoadObjectFile(true, PageSymbolFile(page, Vakiot.OletDir), s);
  TKovList empty;
  // The symbol file is written only after the graph file succeeded; one failure in either gives
  // the warning.
  const bool ok = SaveObjectFile(PageGraphFile(page, Vakiot.OletDir), g ? g : &empty) &&
                  SaveObjectFile(PageSymbolFile(page, Vakiot.OletDir), s ? s : &empty);
  delete g;
  delete s;
  if (!ok) ShowWarning("Sivua ei voitu tallentaa: " + Win1252ToUtf8(PageGraphFile(page, Vakiot.OletDir)));
}

// A requested termination must not wait for an answer, so it goes through Shutdown. An ordinary
// close asks through End, and its false keeps the window open.
bool TDrawMode::CloseQuery() {
  if (!On()) return true;
  if (TerminationWasRequested()) {
    Shutdown();
    return true;
  }
  return End();
}

// Ends the mode without asking and without reopening a page. A second call returns at the first
// line, which lets both CloseQuery and the destructor use it.
void TDrawMode::Shutdown() {
  if (!DrawThread) return;
  Commands->EndAssembly();  // kept aside with the page
  if (E.Modified) {
    // No box at a stop by signal: the edit is kept beside the page files.
    const bool kept = KeepUnsavedPage(Page, Vakiot.OletDir);
    std::fprintf(stderr, "KovView: %s %s.unsaved\n",
                 kept ? "piirtomuutokset tallennettu tiedostoon" : "piirtomuutoksia ei voitu tallentaa:",
                 PageGraphFile(Page, Vakiot.OletDir).c_str());
  }
  DrawThread->Stop();
  DrawThread.reset();
  PiirtoThread = nullptr;
  DrawContext.ToolPaletteShown = false;
  E.EditorOpen = false;
  Vakiot.ConvertTexts = true;
  if (PaletteForm) PaletteForm->hide();
}

// ---- Input ------------------------------------------------------------------------

bool TDrawMode::MouseDown(QMouseEvent* event) {
  if (!On()) return false;
  const QPoint w = event->position().toPoint();
  uint8_t shift = 0;
  if (event->modifiers() & Qt::ShiftModifier) shift |= kShiftShift;
  if (event->modifiers() & Qt::AltModifier) shift |= kShiftAlt;
  if (event->modifiers() & Qt::ControlModifier) shift |= kShiftCtrl;
  const uint8_t button = event->button() == Qt::RightButton    ? kButtonRight
                         : event->button() == Qt::MiddleButton ? kButtonMiddle
                                                               : kButtonLeft;
  Form->MousePoint = QPoint(w.x() + Form->ScrollX(), w.y() + Form->ScrollY());
  if (button == kButtonRight && (shift & kShiftCtrl)) {
    // Brings the object commands up to date before the menu is shown.
    Commands->Refresh();
    EditingMenu->popup(Form->Page()->viewport()->mapToGlobal(w));
    return true;
  }
  // PostEvent copies this value into the queue entry, so it has to be set first.
  E.EventShift = shift;
  PostEvent(0, button, Form->MousePoint.x(), Form->MousePoint.y());
  return true;
}

// Keeps the page point up to date and hides the colour and font boxes once they have been visited
// and the mouse is back on the page. They stay while the symbol box is open, and the colour box
// also while its change form is in use.
bool TDrawMode::MouseMove(QPoint windowPos) {
  if (!On()) return false;
  Form->MousePoint = QPoint(windowPos.x() + Form->ScrollX(), windowPos.y() + Form->ScrollY());
  // An event waiting for the thread keeps the point it was posted with.
  if (Queue.empty() && !E.EventPending) {
    E.MouseX = Form->MousePoint.x();
    E.MouseY = Form->MousePoint.y();
  }
  ShowXY();
  if (SymBoxForm->isVisible()) return true;
  if (ColourBoxForm->isVisible() && ColourBoxForm->Visited && !ColourBoxForm->InChangeForm())
    ColourBoxForm->hide();
  if (FontBoxForm->isVisible() && FontBoxForm->Visited) FontBoxForm->hide();
  return true;
}

void TDrawMode::ShowXY() {
  Form->Form()->XYCoord->setText(
      QStringLiteral("X=%1  Y=%2").arg(Form->MousePoint.x()).arg(Form->MousePoint.y()));
}

// Takes a page point, the reverse of MouseDown: the scroll is subtracted to place the real cursor.
// As in MouseMove, the shared mouse point is left alone while an event is queued or pending.
void TDrawMode::MoveCursorTo(QPoint p) {
  Form->MousePoint = p;
  if (Queue.empty() && !E.EventPending) {
    E.MouseX = p.x();
    E.MouseY = p.y();
  }
  const QPoint window(p.x() - Form->ScrollX(), p.y() - Form->ScrollY());
  QCursor::setPos(Form->Page()->viewport()->mapToGlobal(window));
  ShowXY();
}

// The arrows move the real cursor and are not posted to the drawing thread.
void TDrawMode::ArrowKey(int key, Qt::KeyboardModifiers modifiers) {
  MoveCursorTo(CursorKeyPoint(Form->MousePoint, key, modifiers));
}

// End jumps to the nearest point and remembers it; Ctrl+End drags that point to the cursor. If End
// found (120, 80) and the cursor is then moved to (150, 90), Ctrl+End moves the point there and
// remembers (150, 90), so a further Ctrl+End goes on with the same point.
void TDrawMode::EndKey(bool ctrl) {
  QPoint p = Form->MousePoint;
  if (!ctrl) {
    // The nearest point of any object; the search remembers its object.
    int32_t x = 0, y = 0, best = 0;
    // x, y and best carry over from the first list to the second, so the result covers both. The
    // last argument is true only for the first list searched.
    if (GraphList) GraphList->NearestPoint(x, y, best, p.x(), p.y(), true);
    if (SymList) SymList->NearestPoint(x, y, best, p.x(), p.y(), GraphList == nullptr);
    EndRemembered = E.Nearest != nullptr;
    EndX = x, EndY = y;
    p = QPoint(x, y);
  } else if (EndRemembered && E.Nearest) {
    // Ctrl+End: the remembered point moves to the cursor. The drawing thread
    // changes the lists only inside its synchronous calls, which run on this
    // thread, so the object stays where End found it.
    TGraphObject* o = E.Nearest;
    // The object may have been deleted since End, so its address is looked up in the lists before
    // the pointer is used.
    const bool listed = (GraphList && GraphList->IndexOf(o) >= 0) || (SymList && SymList->IndexOf(o) >= 0);
    if (listed) {
      DrawContext.RestoreWindowTarget();
      DrawContext.SetWindowOriginToScroll();
      // Drawn at the old place before the move and in its own colours after it; MovePoint gets the
      // old coordinates, which is why EndX and EndY change only afterwards.
      o->Draw(0, 0);
      o->MovePoint(EndX, EndY, p.x(), p.y());
      EndX = p.x(), EndY = p.y();
      o->Draw(kOwnColour, kOwnColour);
      DrawContext.EndDraw();
      E.Modified = true;
      CanvasChanged();
    }
  }
  MoveCursorTo(p);
}

// Sorts a key in stages: cursor and editing keys first, then the open symbol box, letters, object
// commands, tool digits and the rest. While the mode is on it returns true even for keys it
// ignores, so they go no further.
bool TDrawMode::KeyPress(QKeyEvent* event) {
  if (!On()) return false;
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  uint8_t shift = 0;
  if (mods & Qt::ShiftModifier) shift |= kShiftShift;
  if (mods & Qt::AltModifier) shift |= kShiftAlt;
  if (mods & Qt::ControlModifier) shift |= kShiftCtrl;
  E.EventShift = shift;
  switch (key) {
    case Qt::Key_Home:
      PostKey(kKeyHome);
      return true;
    case Qt::Key_Insert:
      PostKey(kKeyInsert);
      return true;
    case Qt::Key_Delete:
      PostKey(kKeyDelete);
      return true;
    case Qt::Key_CapsLock:
      Form->CapsLockOn = !Form->CapsLockOn;
      return true;
    case Qt::Key_End:
      EndKey(mods & Qt::ControlModifier);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      ArrowKey(key, mods);
      return true;
    case Qt::Key_Tab:
      return true;  // posted when the key comes up
    default:
      break;
  }
  const QString text = event->text();
  const bool boxShown = SymBoxForm->isVisible();
  // An open symbol box keeps the remaining keys from the thread. The keys of the switch above have
  // already been handled and work with the box open too.
  if (boxShown) {
    if (key == Qt::Key_Escape) SymBoxForm->setFocus();
    if (text == QStringLiteral("#")) SymBoxForm->ToggleBitModeOfPressedPair();
    if (text == QStringLiteral("k") || text == QStringLiteral("K")) SymBoxForm->PressRunButton();
    return true;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & Qt::ControlModifier)) {
    PostKey(kKeyCtrlEnter);
    return true;
  }
  int code = 0;
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    code = kKeyEnter;
  else if (key == Qt::Key_Escape)
    code = kKeyEsc;
  else if (key == Qt::Key_Backspace)
    code = kKeyBackspace;
  else if (text.size() == 1)
    code = text[0].unicode();
  // Keys without a one-character text, and characters above 255 such as '€', are dropped here.
  if (code == 0 || code > 255) return true;
  // Ctrl + a letter is its control character, whatever text the event carries.
  if ((mods & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) code = key - Qt::Key_A + 1;
  // Letters: the character the event carries (Qt folds Shift and Caps Lock
  // into it).
  if (IsLetter(static_cast<char32_t>(code))) {
    PostKey(code);
    return true;
  }
  if (Commands->Key(code)) return true;  // Ctrl+A "Lisää", Ctrl+C/V/W
  // '1' to '7' press the palette's tools, '3' giving SpeedButtonsClick(3). While something is
  // being created, the digit is posted to the thread like other characters.
  if (code >= '1' && code <= '7' && !(mods & Qt::ControlModifier)) {
    if (!E.Creating) {
      PaletteForm->SpeedButtonsClick(code - '0');
      return true;
    }
  }
  // The gaps 65 to 90 and 97 to 122 are the plain letters, which were posted above. What remains
  // is control characters, digits, punctuation and the codes above 'z'.
  if ((code >= 1 && code <= 64) || (code >= 91 && code <= 96) || code > 122) PostKey(code);
  return true;
}

bool TDrawMode::KeyRelease(QKeyEvent* event) {
  if (!On()) return false;
  // Posted on release, and not while the symbol box is open; KeyPress just swallows the press.
  if (event->key() == Qt::Key_Tab && !SymBoxForm->isVisible()) PostKey(kKeyTab);
  return true;
}

// Runs the thread's waiting calls first, then acts on the flags they and the thread may have
// raised.
bool TDrawMode::Tick() {
  if (!On()) return false;
  if (DrawThread) DrawThread->Sync().Drain();
  ColourBoxForm->RedrawBlinkingCells();
  Commands->Tick();
  // exchange reads and clears in one step, so a request raised during the repaint is kept for the
  // next tick. The early return also leaves SelectionChanged set until then.
  if (E.RedrawRequest.exchange(false)) {
    RepaintPage();
    return true;
  }
  // The selected object blinks also where the plant configures no blinking
  // colours (with them, the tick's own blink step draws it).
  if (!BlinkOn && E.SelIndex >= 0 && DrawContext.WindowImage()) {
    // The phase flips at each such tick, and the objects are drawn again over the existing picture
    // without a full repaint.
    BlinkPhase = !BlinkPhase;
    DrawContext.RestoreWindowTarget();
    DrawContext.SetWindowOriginToScroll();
    if (TKovList* fetched = FetchedComponents(Form)) {
      fetched->DrawAll(kOwnColour, kOwnColour, false);  // the library shown alone
    } else {
      if (GraphList) GraphList->DrawAll(kOwnColour, kOwnColour, false);
      if (SymList) SymList->DrawAll(kOwnColour, kOwnColour, false);
    }
    CanvasChanged();
  }
  // The exchange stands first, so the flag is cleared outside the symbol mode too and an old
  // change does not alter the caption later.
  if (E.SelectionChanged.exchange(false) && E.SymbolMode) PaletteForm->SetNewCaption(E.SelIndex >= 0, true);
  return false;
}

// ---- TEditorView --------------------------------------------------------------------

void TDrawMode::ShowPrompt(const std::string& text) {
  PaletteForm->ShowPrompt(QString::fromStdString(text));
}
std::string TDrawMode::PromptText() const {
  return PaletteForm->Prompt().toStdString();
}
void TDrawMode::EnableTools(int n, bool on) {
  PaletteForm->EnableTools(n, on);
}
void TDrawMode::PressTool(int tag) {
  PaletteForm->PressTool(tag);
}
void TDrawMode::SetCancelMoveEnabled(bool on) {
  Commands->SetCancelMoveEnabled(on);
}
void TDrawMode::SetSymbolPictureMode(bool on) {
  PaletteForm->SetSymbolPictureMode(on);
}
void TDrawMode::SetPaintDown(bool down) {
  PaletteForm->SetPaintDown(down);
}
void TDrawMode::SetButtonTicked(bool ticked) {
  Form->Form()->Painike1->setChecked(ticked);
}
void TDrawMode::PlaceCursor(int32_t x, int32_t y) {
  MoveCursorTo(QPoint(x, y));
}
// Asks Qt for a paint event; several calls before the event loop runs are merged into one.
void TDrawMode::CanvasChanged() {
  Form->Page()->viewport()->update();
}

// ---- Hooks -----------------------------------------------------------------------------

TDrawMode& DrawModeOf(TKovForm1* form) {
  auto* mode = form->findChild<TDrawMode*>(QStringLiteral("DrawMode"), Qt::FindDirectChildrenOnly);
  return mode ? *mode : *new TDrawMode(form);
}

// The mode is the context object of the connections, so they end when it is destroyed and the
// captured reference is not used after that.
void ConnectDrawMode(TKovForm1* form) {
  TDrawMode& m = DrawModeOf(form);
  auto* ui = form->Form();
  QObject::connect(ui->PiirtoSivu1, &QAction::triggered, &m, [&m] { m.DrawStartClick(dsPage); });
  QObject::connect(ui->PiirtoStatus1, &QAction::triggered, &m, [&m] { m.DrawStartClick(dsStatus); });
  QObject::connect(ui->PiirtoSivuNro1, &QAction::triggered, &m, [&m] { m.DrawStartClick(dsPageNumber); });
  QObject::connect(ui->PiirtoSivuNimi1, &QAction::triggered, &m, [&m] { m.DrawStartClick(dsPageName); });
  QObject::connect(ui->PiirtoLopeta1, &QAction::triggered, &m, [&m] { m.End(); });
  QObject::connect(ui->TallennaSivu1, &QAction::triggered, &m, [&m] { m.TallennaSivuClick(); });
  ConnectBulkBoxes(form);
}

// This and the hooks below go through DrawModeOf, so the first of them to run creates the mode if
// it does not exist yet.
bool DrawModeMouseDown(TKovForm1* form, QMouseEvent* event) {
  return DrawModeOf(form).MouseDown(event);
}
bool DrawModeMouseMove(TKovForm1* form, QMouseEvent* event) {
  return DrawModeOf(form).MouseMove(event->position().toPoint());
}
bool DrawModeKeyPress(TKovForm1* form, QKeyEvent* event) {
  return DrawModeOf(form).KeyPress(event);
}
bool DrawModeKeyRelease(TKovForm1* form, QKeyEvent* event) {
  return DrawModeOf(form).KeyRelease(event);
}
bool DrawModeTick(TKovForm1* form) {
  return DrawModeOf(form).Tick();
}
bool DrawModeCloseQuery(TKovForm1* form) {
  return DrawModeOf(form).CloseQuery();
}
void DrawModeShutdown(TKovForm1* form) {
  DrawModeOf(form).Shutdown();
}
