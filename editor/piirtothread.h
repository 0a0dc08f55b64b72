// TPiirtoThread: the drawing thread of the page editor. It exists while the
// drawing mode is on; it waits for the input events that the main window
// posts into EditorState, builds shapes and symbols through the interactive
// constructors (construct.h), selects, moves, deletes and restores objects,
// and edits symbols with their copy series.
//
// Every screen action and every change to a page list or to an object in a
// page list runs on the main thread through the synchronous call (OnMain),
// so the main thread's walks of the lists (refresh, repaint, clicks) never
// meet a list or an object mid-change. The page lists need no lock then.
//
// The services (WaitForPoint .. MarkPoint) run on the drawing thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/editorview.h"
#include "editor/synccall.h"
#include "page/editorstate.h"
#include "page/kovstream.h"

class TGraphObject;
class TGraphSym;
class TKovList;

// Poll interval of the drawing thread.
inline constexpr int kDrawPollMs = 20;

class TPiirtoThread {
 public:
  explicit TPiirtoThread(TEditorView& view);
  // Stops the thread when it still runs.
  ~TPiirtoThread();
  TPiirtoThread(const TPiirtoThread&) = delete;
  TPiirtoThread& operator=(const TPiirtoThread&) = delete;

  // Main thread. Start runs Execute on a new thread.
  void Start();
  // Main thread: asks the thread to end and waits for it, running its
  // synchronous calls meanwhile; every wait of the thread answers Esc, so
  // every dialogue unwinds. Returns at once when the thread is not running.
  void Stop();
  bool Running() const { return Thread.joinable(); }
  // True once Execute returned (the thread may still be joining).
  bool Finished() const { return Done.load(std::memory_order_acquire); }
  TSyncCall& Sync() { return SyncCall; }
  // Events taken so far, and whether the thread waits again for the next
  // event after taking n of them (tests post the next event only then).
  int EventsTaken() const { return Taken.load(std::memory_order_acquire); }
  bool IdleAfter(int n) const { return WaitingAfter.load(std::memory_order_acquire) == n; }
  TEditorView& View() { return ViewRef; }

  // ---- Services (drawing thread) ----
  bool Terminated() const { return TerminateRequest.load(std::memory_order_acquire); }
  // Runs fn on the main thread and returns when it ran.
  void OnMain(const std::function<void()>& fn) { SyncCall.Call(fn); }
  void WaitForPoint();
  void ShowPrompt(const std::string& text);
  void PlaceCursor(int32_t x, int32_t y);
  void DrawObject(TGraphObject* object, uint8_t lineColour, uint8_t fillColour);
  void SetSymbolPictureMode(bool on);
  void EnableTools(int n, bool on);
  void EditGraphics(TKovList* list);
  void AskRect(TKovRect& rect, bool hasBox);
  void AskSearchBox();
  void MarkPoint(bool push);
  // Appends an object to a page list (main thread) and draws it.
  void AppendObject(TKovList* list, TGraphObject* object);

  // ---- Selection (drawing thread) ----
  void Navigate();
  void StepSelection(int step);
  void DeleteSelected();
  void RestoreDeleted();
  void Deselect(bool notify);
  void MovePicture();
  void EditSymbols();
  void CopySeries(TGraphSym* symbol, int count);

  // The event taken last, as the thread's loops and the constructors see and
  // change it (its EventCode, EventButton and EventShift). EditorState's
  // event fields are the main thread's slot for the next event, which it may
  // already be filling in.
  int Code = 0;
  uint8_t Button = kButtonKey, Shift = 0;

  // The last prompt asked for (padded as shown).
  std::string LastPrompt;

 private:
  void Execute();
  void MoveSelectedTo();  // Enter with a selection: anchor to CurPoint
  void UndoMove();        // "Peruuta siirto": the objects moved go back
  void DoMove();          // the move from the move start to CurPoint
  bool SelectionValid() const;

  TEditorView& ViewRef;
  TSyncCall SyncCall;
  std::thread Thread;
  std::atomic<bool> TerminateRequest{false};
  std::atomic<bool> Done{false};
  std::atomic<int> Taken{0};
  std::atomic<int> WaitingAfter{-1};

  // Cursor target of PlaceCursor (page coordinates).
  int32_t CursorX = 0, CursorY = 0;
  bool MoveStarted = false;
  int32_t MoveStartX = 0, MoveStartY = 0;
  // Marked points of MarkPoint: [0] newest, [1] older.
  struct TMark {
    bool On = false;
    int32_t X = 0, Y = 0;
  };
  TMark Marks[2];
  // What the last picture move changed: each entry the list, the index and
  // the object as it was before the move, swapped back in by the undo (which
  // keeps the moved one for the next undo).
  struct TMoved {
    TKovList* List = nullptr;
    int Index = 0;
    TGraphObject* Other = nullptr;
  };
  std::vector<TMoved> Moved;
  void ClearMoved();
};

// The thread of the drawing mode while it runs (main thread sets it).
extern TPiirtoThread* PiirtoThread;

// The stream the copy series (and later the clipboard) writes objects to;
// made at the first drawing-mode start.
extern TKovStream* ClipStream;
void EnsureClipStream();
