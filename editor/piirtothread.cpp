/*
 * Runs the drawing mode's dialogue on a thread of its own: it waits for events, asks for points
 * and edits the page lists. Execute alternates between EditGraphics and EditSymbols, and both get
 * their events through WaitForPoint, which leaves the result in Code, Button, Shift and
 * E.CurPoint. Lists, window and view are changed inside OnMain, so the main thread must keep
 * serving those calls while this one lives. E.SelIndex is shared by the selection methods: an
 * index from 0 is the selected object, a negative one is the complement of the place where the
 * last selection was parked.
 */
#include "editor/piirtothread.h"

#include <chrono>

#include "editor/construct.h"
#include "page/drawcontext.h"
#include "page/graphobject.h"
#include "page/images.h"
#include "page/kovlist.h"
#include "page/pagelists.h"
#include "page/primitives.h"
#include "page/symbols.h"

TPiirtoThread* PiirtoThread = nullptr;
TKovStream* ClipStream = nullptr;

void EnsureClipStream() {
  if (!ClipStream) ClipStream = new TKovStream;
}

namespace {

TEditorState& E = EditorState;

void Sleep20() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kDrawPollMs));
}

bool IsOutline(int kind) {
  return kind == kindCircle || kind == kindRect || kind == kindPoly || kind == kindArc;
}
bool IsFilledShape(int kind) {
  return kind >= kindCircle && kind <= kindText;
}

// Code points of a UTF-8 text, without trailing blanks when asked.
size_t Utf8Length(const std::string& s, bool trimTrailing) {
  size_t end = s.size();
  if (trimTrailing)
    while (end > 0 && s[end - 1] == ' ') --end;
  // Continuation bytes (10xxxxxx) are not counted: "Täytön" has 8 bytes and gives 6.
  size_t n = 0;
  for (size_t i = 0; i < end; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// The object's stored form as bytes; DoMove compares two of them to see whether a move changed
// anything.
std::vector<uint8_t> RecordOf(TGraphObject& o) {
  TKovStream s;
  WriteObject(o, s);
  return s.Data();
}

// Points into the object itself, so writing through the pointers changes it. The three are null
// together, and callers test font alone.
void FontOf(TGraphObject& o, uint8_t*& font, uint8_t*& size, uint8_t*& rotated) {
  if (o.Kind == kindText) {
    auto& t = static_cast<TGraphText&>(o);
    font = &t.Font, size = &t.Size, rotated = &t.Rotated;
  } else if (o.Kind == kindSymNum || o.Kind == kindSymTxt) {
    auto& t = static_cast<TSymOhj&>(o);
    font = &t.Font, size = &t.Size, rotated = &t.Rotated;
  } else {
    font = size = rotated = nullptr;
  }
}

}  // namespace

TPiirtoThread::TPiirtoThread(TEditorView& view) : ViewRef(view) {}

TPiirtoThread::~TPiirtoThread() {
  Stop();
  ClearMoved();
}

// Moved owns the copies in Other; the objects in the lists are not touched.
void TPiirtoThread::ClearMoved() {
  for (TMoved& m : Moved) delete m.Other;
  Moved.clear();
}

void TPiirtoThread::Start() {
  if (Thread.joinable()) return;
  TerminateRequest = false;
  Done = false;
  Thread = std::thread([this] {
    Execute();
    Done.store(true, std::memory_order_release);
    SyncCall.Notify();
  });
}

// Joining at once could hang: the thread may be inside OnMain, waiting for this thread to run its
// call. So the calls are served until Done is set, and only then is it joined.
void TPiirtoThread::Stop() {
  if (!Thread.joinable()) return;
  TerminateRequest.store(true, std::memory_order_release);
  // Every wait of the thread polls the request at least every 20 ms; the
  // calls it makes meanwhile run here.
  while (!Finished()) SyncCall.DrainFor(std::chrono::milliseconds(kDrawPollMs));
  SyncCall.Drain();
  Thread.join();
}

// ---- Services -----------------------------------------------------------------

void TPiirtoThread::WaitForPoint() {
  // Returns with one event taken, or with a made-up Esc when the thread must end, so that nested
  // questions unwind along their cancel path. Move undo and search box requests are served here
  // because the waits for input pass through this loop.
  for (;;) {
    if (E.CancelMoveRequest) UndoMove();
    // The exchange clears the request before AskSearchBox, whose own waits would otherwise start
    // the search box again.
    if (E.SearchBoxRequest.exchange(false)) AskSearchBox();
    if (E.EventPending.load(std::memory_order_acquire)) {
      // The fields are read before EventPending is cleared: the main thread
      // writes the next event only once it sees the flag clear.
      WaitingAfter.store(-1, std::memory_order_release);
      int code = E.EventCode;
      const int32_t mx = E.MouseX, my = E.MouseY;
      Button = E.EventButton;
      Shift = E.EventShift;
      E.EventPending.store(false, std::memory_order_release);
      Taken.fetch_add(1, std::memory_order_acq_rel);
      if (code == kKeyHome) {
        // Home is used up here: the cursor returns to the last point placed and the wait goes on.
        PlaceCursor(-1, -1);
        Code = 0;
        continue;
      }
      if (code == kKeyCtrlEnter) code = kKeyEnter;
      if (code == kKeySection) code = kKeyTab;
      Code = code;
      E.CurPoint.X = static_cast<int16_t>(DrawContext.SnapToGrid(mx));
      E.CurPoint.Y = static_cast<int16_t>(DrawContext.SnapToGrid(my));
      return;
    }
    if (Terminated()) {
      Code = kKeyEsc;
      Button = kButtonKey;
      Shift = 0;
      return;
    }
    WaitingAfter.store(Taken.load(std::memory_order_acquire), std::memory_order_release);
    Sleep20();
  }
}

void TPiirtoThread::ShowPrompt(const std::string& text) {
  OnMain([&] {
    std::string shown = text;
    // The old text is measured without its padding, so blanks do not pile up. After "Viivan
    // alkupiste" (16) the text "Keskipiste" (10) gets 6 blanks and covers the old one.
    const size_t before = Utf8Length(ViewRef.PromptText(), true);
    const size_t now = Utf8Length(shown, false);
    if (now < before) shown.append(before - now, ' ');
    ViewRef.ShowPrompt(shown);
    LastPrompt = shown;
  });
}

void TPiirtoThread::PlaceCursor(int32_t x, int32_t y) {
  if (x >= 0) {
    CursorX = x;
    CursorY = y;
  }
  OnMain([&] {
    ViewRef.PlaceCursor(CursorX, CursorY);
    // Where the platform refuses to move the pointer (Wayland), the next
    // key event still takes the point placed.
    E.MouseX = CursorX;
    E.MouseY = CursorY;
  });
  E.CurPoint.X = static_cast<int16_t>(CursorX);
  E.CurPoint.Y = static_cast<int16_t>(CursorY);
}

void TPiirtoThread::DrawObject(TGraphObject* object, uint8_t lineColour, uint8_t fillColour) {
  if (!object) return;
  OnMain([&] {
    object->Selected = false;
    if (!DrawContext.WindowImage()) return;
    DrawContext.RestoreWindowTarget();
    DrawContext.SetWindowOriginToScroll();
    object->Draw(lineColour, fillColour);
    DrawContext.EndDraw();
    ViewRef.CanvasChanged();
  });
}

void TPiirtoThread::SetSymbolPictureMode(bool on) {
  OnMain([&] { ViewRef.SetSymbolPictureMode(on); });
}

void TPiirtoThread::EnableTools(int n, bool on) {
  OnMain([&] { ViewRef.EnableTools(n, on); });
}

// From here the list holds the object; the caller must not delete it.
void TPiirtoThread::AppendObject(TKovList* list, TGraphObject* object) {
  OnMain([&] { list->Add(object); });
  DrawObject(object, kOwnColour, kOwnColour);
}

// Asks for the lower left and then the opposite corner; Esc at either leaves its coordinates as
// they were, and the caller must look at Code. The swaps put the corners in order with y growing
// downwards: (200, 50) and then (100, 120) give Left 100, Right 200, Top 50, Bottom 120.
void TPiirtoThread::AskRect(TKovRect& rect, bool hasBox) {
  if (hasBox) PlaceCursor(rect.Left, rect.Bottom);
  WaitForPoint();
  if (Code != kKeyEsc) {
    rect.Left = E.CurPoint.X;
    rect.Bottom = E.CurPoint.Y;
    ShowPrompt("Vastakkainen nurkka");
    if (hasBox) PlaceCursor(rect.Right, rect.Top);
    WaitForPoint();
    if (Code != kKeyEsc) {
      rect.Right = E.CurPoint.X;
      rect.Top = E.CurPoint.Y;
    }
  }
  if (rect.Right < rect.Left) std::swap(rect.Left, rect.Right);
  if (rect.Bottom < rect.Top) std::swap(rect.Top, rect.Bottom);
}

void TPiirtoThread::AskSearchBox() {
  std::string saved;
  OnMain([&] { saved = ViewRef.PromptText(); });
  ShowPrompt("Hakuruudun vasen alanurkka");
  TKovRect r = E.SearchRect;
  AskRect(r, E.SearchBoxOn);
  OnMain([&] { E.SearchRect = r; });
  ShowPrompt(saved);
  if (Code != kKeyEsc) E.SearchBoxOn = true;
  E.RedrawRequest = true;
}

void TPiirtoThread::MarkPoint(bool push) {
  auto drawMark = [this](const TMark& m) {
    OnMain([&] {
      if (!DrawContext.WindowImage()) return;
      DrawContext.RestoreWindowTarget();
      DrawContext.SetWindowOrigin(0, 0);
      const int x = m.X - DrawContext.ScrollX, y = m.Y - DrawContext.ScrollY;
      DrawContext.SetSolidPen(1, DrawContext.ResolveColour(nullptr, 0, 0));
      // With the XOR pen a second drawing of the same cross restores the pixels; MarkPoint(false)
      // removes the marks that way.
      DrawContext.SetRop2(TRop2::XorPen);
      DrawContext.MoveTo(x - 2, y - 2);
      DrawContext.LineTo(x + 3, y + 3);
      DrawContext.MoveTo(x + 2, y - 2);
      DrawContext.LineTo(x - 3, y + 3);
      DrawContext.SetRop2(TRop2::CopyPen);
      DrawContext.EndDraw();
      ViewRef.CanvasChanged();
    });
  };
  if (push) {
    Marks[1] = Marks[0];
    Marks[0] = TMark{true, E.CurPoint.X, E.CurPoint.Y};
    drawMark(Marks[0]);
  } else {
    for (TMark& m : Marks) {
      if (m.On) drawMark(m);
      m.On = false;
    }
  }
}

// ---- The loops ------------------------------------------------------------------

void TPiirtoThread::Execute() {
  E.CurLine = TLineAttr{0, 1};
  E.CurPoint = TPointAttr{0, 0, 1, 0, 1, 0};
  E.SelIndex = -1;
  // EditGraphics also returns on a plain Esc; the next turn then starts it afresh with the select
  // tool.
  while (!Terminated()) {
    EditGraphics(GraphList);
    if (E.SymbolMode && !Terminated()) EditSymbols();
  }
  MarkPoint(false);
}

bool TPiirtoThread::SelectionValid() const {
  TKovList* list = E.CurList;
  const int sel = E.SelIndex;
  return list && sel >= 0 && sel < list->Count();
}

void TPiirtoThread::EditGraphics(TKovList* list) {
  Deselect(true);
  E.SelIndex = -1;
  if (E.MoveWasSymbols) OnMain([&] { ViewRef.SetCancelMoveEnabled(false); });
  MoveStarted = false;
  E.CancelMoveRequest = false;
  E.CurDelList = GraphDelList;
  E.CurList = list;
  E.ToolType = kToolSelect;
  OnMain([&] { ViewRef.PressTool(7); });
  ShowPrompt("Hae hiirinäppäimin");
  for (;;) {
    Code = 0;
    bool again = false;
    while (!again) {
      const int last = Code;
      // Code is still what the last round left. A finished action sets it to 0 through again or in
      // DoMove, so the Enter that served it does not also end the loop.
      if (((last == kKeyEsc || last == kKeyEnter || last == kKeyHome || last == kKeyEnd) &&
           !E.EditingSymbol) ||
          E.ToolType >= kindSymSym || Terminated()) {
        if (E.MoveWasSymbols) OnMain([&] { ViewRef.SetCancelMoveEnabled(false); });
        return;
      }
      Sleep20();
      WaitForPoint();
      const int tool = E.ToolType;
      const int code = Code;
      if (tool >= kindPaint && tool <= kindArc) {
        if (!((code == 0 && Button == kButtonLeft) || code == kKeyEnter)) continue;
        // While Creating is set, the palette's end button posts Esc to the constructor instead of
        // leaving the mode; only the pressed tool stays enabled.
        E.Creating = true;
        EnableTools(0, false);
        TGraphObject* o = CreateNewShape(*this, tool);
        // A shape given up is in no list yet and is deleted here. The tool stays chosen, because
        // again clears the Esc before the loop looks at it.
        if (!o || Code == kKeyEsc || Terminated()) {
          delete o;
        } else {
          o->Kind = static_cast<int16_t>(tool);
          AppendObject(list, o);
          E.Modified = true;
        }
        E.Creating = false;
        EnableTools(8, true);
        again = true;
        continue;
      }
      if (tool == kToolSelect && code != kKeyEnter) {
        Navigate();
        continue;
      }
      // A symbol tool chosen meanwhile (the SYM button posts Enter) ends the
      // loop at its top; the Enter is not a picture move.
      if (code != kKeyEnter || tool >= kindSymSym) continue;
      if (SelectionValid()) {
        MoveSelectedTo();
        again = true;
      } else if (!MoveStarted) {
        // The first Enter sets the start and the second the target: (100, 80) and then (130, 80)
        // move the picture 30 to the right.
        ShowPrompt("Kuvan siirto");
        MoveStartX = E.CurPoint.X;
        MoveStartY = E.CurPoint.Y;
        MoveStarted = true;
        again = true;
      } else {
        MovePicture();
      }
    }
  }
}

void TPiirtoThread::MoveSelectedTo() {
  OnMain([&] {
    TGraphObject* o = (*E.CurList.load())[E.SelIndex];
    // The object's own point lands on the chosen one: from (40, 60) to (100, 50) is MoveBy(60,
    // -10).
    o->MoveBy(E.CurPoint.X - o->X, E.CurPoint.Y - o->Y);
  });
  E.RedrawRequest = true;
  E.Modified = true;
}

// ---- Selection ------------------------------------------------------------------

void TPiirtoThread::Navigate() {
  const int before = E.SelIndex;
  const int code = Code;
  TKovList* list = E.CurList;
  // Tested before the list is found empty, so the last deleted object can come back into an empty
  // list.
  if (code == kKeyInsert) {
    RestoreDeleted();
  } else if (list && !list->Empty()) {
    const bool left = code == 0 && Button == kButtonLeft;
    const bool right = code == 0 && Button == kButtonRight;
    if (left && (Shift & kShiftCtrl)) {
      StepSelection(0);
      // The point End remembered belongs to another object now.
      OnMain([&] { E.Nearest = nullptr; });
    } else if (left || code == kKeyBackspace) {
      StepSelection(-1);
    } else if (right || code == kKeyTab) {
      StepSelection(+1);
    } else if (code == kKeyDelete) {
      DeleteSelected();
    } else if (code == kKeyEsc && E.SelIndex >= 0) {
      Deselect(true);
    }
  }
  const int now = E.SelIndex;
  if (now != before) {
    // Notice is given only when a selection appears or disappears, not when it passes from one
    // object to another.
    if ((before < 0) != (now < 0)) E.SelectionChanged = true;
    if (SelectionValid()) {
      int32_t x = 0, y = 0;
      OnMain([&] {
        TGraphObject* o = (*E.CurList.load())[now];
        x = o->X, y = o->Y;
      });
      PlaceCursor(x, y);
    }
  }
}

// Leaves the selected object and selects another: step -1 or +1 goes through the list, 0 takes the
// one nearest to the mouse. The palette's attributes flow into the object left and those of the
// object found flow back, so the write must come before the search result replaces them.
void TPiirtoThread::StepSelection(int step) {
  OnMain([&] {
    TKovList* list = E.CurList;
    if (!list) return;
    int sel = E.SelIndex;
    // 1. The attributes chosen while the object was selected go into it.
    if (sel >= 0 && sel < list->Count()) {
      TGraphObject& o = *(*list)[sel];
      o.Selected = false;
      bool changed = false;
      if (o.Kind != kindSymSym) {
        const TPointAttr c = E.CurPoint;
        const bool paint = E.PaintDown;
        if (o.LineColour != c.LineColour || o.FillColour != c.FillColour || o.Raster != c.Raster ||
            o.Step != c.Step || (IsFilledShape(o.Kind) && o.Filled != paint)) {
          o.LineColour = c.LineColour;
          o.FillColour = c.FillColour;
          o.Raster = c.Raster;
          o.Step = c.Step;
          if (IsFilledShape(o.Kind)) o.Filled = paint;
          changed = true;
        }
      }
      uint8_t *font, *size, *rotated;
      FontOf(o, font, size, rotated);
      if (font && (*font != E.CurFont.Font || *size != E.CurFont.Size || *rotated != E.CurFont.Rotated)) {
        *font = E.CurFont.Font, *size = E.CurFont.Size, *rotated = E.CurFont.Rotated;
        changed = true;
      }
      if (IsOutline(o.Kind)) {
        auto& l = static_cast<TGraphLine&>(o);
        const bool button = E.ButtonTicked;
        if (l.LineStyle != E.CurLine.Style || l.LineWidth != E.CurLine.Width || l.Button != button) {
          l.LineStyle = E.CurLine.Style;
          l.LineWidth = E.CurLine.Width;
          l.Button = button;
          changed = true;
        }
      }
      if (changed) E.Modified = true;
      if (!DrawContext.WindowImage()) {
      } else {
        DrawContext.RestoreWindowTarget();
        DrawContext.SetWindowOriginToScroll();
        o.Draw(kOwnColour, kOwnColour);
        DrawContext.EndDraw();
        ViewRef.CanvasChanged();
      }
    }
    // 2. A parked index counts from where it was parked.
    if (sel < 0) sel = ~sel;
    // 3. The search.
    const int count = list->Count();
    int found = -1;
    // At most one round of the list, wrapping at both ends; a start inside the list is tried last.
    // With nothing selected, SelIndex -1 gives 0 as the start, so in a longer list +1 looks first
    // at index 1 and -1 at the last object.
    if (step != 0) {
      for (int i = 0; i < count; ++i) {
        sel += step;
        if (sel < 0) sel = count - 1;
        if (sel >= count) sel = 0;
        TGraphObject& o = *(*list)[sel];
        if (!E.SearchBoxOn) {
          found = sel;
          break;
        }
        const TKovRect& r = E.SearchRect;
        if (o.X >= r.Left && o.X <= r.Right && o.Y >= r.Top && o.Y <= r.Bottom) {
          found = sel;
          break;
        }
      }
    } else {
      int32_t x = 0, y = 0, best = 0;
      list->NearestPoint(x, y, best, E.MouseX, E.MouseY, true);
      found = E.Nearest ? list->IndexOf(E.Nearest) : -1;
    }
    // 4. The object found gives its attributes to the palette.
    if (found < 0) {
      E.SelIndex = -1;
      return;
    }
    E.SelIndex = found;
    TGraphObject& o = *(*list)[found];
    o.Selected = true;
    E.CurPoint = TPointAttr{o.X, o.Y, o.LineColour, o.FillColour, o.Raster, o.Step};
    E.PaintDown = o.Filled;
    ViewRef.SetPaintDown(o.Filled);
    if (IsOutline(o.Kind)) {
      auto& l = static_cast<TGraphLine&>(o);
      E.CurLine = TLineAttr{l.LineStyle, l.LineWidth};
      E.ButtonTicked = l.Button;
      ViewRef.SetButtonTicked(l.Button);
    }
    uint8_t *font, *size, *rotated;
    FontOf(o, font, size, rotated);
    if (font) E.CurFont = TFontAttr{*font, *size, *rotated};
  });
}

// The object moves to a deletion list instead of being destroyed, and the selection is parked at
// its place so that the next step goes on from there.
void TPiirtoThread::DeleteSelected() {
  if (!SelectionValid()) return;
  TGraphObject* o = nullptr;
  const int sel = E.SelIndex;
  OnMain([&] {
    o = E.CurList.load()->Extract(sel);
    o->Selected = false;
    if (!E.CurDelList.load()) EnsureDeletionLists();
    TKovList* del = E.CurDelList ? E.CurDelList.load() : GraphDelList;
    del->Add(o);
  });
  E.SelIndex = ~sel;
  DrawObject(o, 0, 0);
  E.Modified = true;
}

void TPiirtoThread::RestoreDeleted() {
  TKovList* del = E.CurDelList;
  TKovList* list = E.CurList;
  if (!del || !list || del->Empty()) return;
  TGraphObject* o = nullptr;
  OnMain([&] {
    // The last deleted comes back first, and at the end of the list, not at its former index.
    o = del->Extract(del->Count() - 1);
    list->Add(o);
  });
  DrawObject(o, kOwnColour, kOwnColour);
  E.Modified = true;
}

// Parks the selection and redraws the object unmarked. Unlike StepSelection it does not write the
// palette's attributes into the object.
void TPiirtoThread::Deselect(bool notify) {
  const int sel = E.SelIndex;
  if (sel < 0) return;
  TGraphObject* o = nullptr;
  OnMain([&] {
    TKovList* list = E.CurList;
    if (list && sel < list->Count()) {
      o = (*list)[sel];
      o->Selected = false;
    }
  });
  E.SelIndex = ~sel;
  if (notify) E.SelectionChanged = true;
  if (o) DrawObject(o, kOwnColour, kOwnColour);
}

// ---- Picture move -------------------------------------------------------------

void TPiirtoThread::MovePicture() {
  if (!MoveStarted) return;
  E.Modified = true;
  E.MoveInBoxOnly = (Shift & kShiftCtrl) && E.SearchBoxOn;
  E.SavedRect = E.SearchRect;
  E.MoveDeltaX = E.CurPoint.X - MoveStartX;
  E.MoveDeltaY = E.CurPoint.Y - MoveStartY;
  E.MoveWasSymbols = E.SymbolMode.load();
  DoMove();
}

void TPiirtoThread::DoMove() {
  const int dx = E.MoveDeltaX, dy = E.MoveDeltaY;
  OnMain([&] {
    // Only the latest move can be undone: the copies of the one before go first.
    ClearMoved();
    if (E.SearchBoxOn) {
      E.SearchRect.Left += dx, E.SearchRect.Right += dx;
      E.SearchRect.Top += dy, E.SearchRect.Bottom += dy;
    }
    std::vector<TKovList*> lists;
    if (E.MoveWasSymbols) {
      if (E.CurList.load()) lists.push_back(E.CurList);
    } else {
      if (GraphList) lists.push_back(GraphList);
      if (SymList) lists.push_back(SymList);
    }
    // Each object's record before and after: the undo puts back exactly
    // those that changed.
    for (TKovList* list : lists) {
      for (int i = 0; i < list->Count(); ++i) {
        TGraphObject& o = *(*list)[i];
        const std::vector<uint8_t> before = RecordOf(o);
        o.MoveBy(dx, dy);
        if (RecordOf(o) == before) continue;
        TKovStream s(before);
        TGraphObject* old = ReadObject(s);
        if (old) Moved.push_back(TMoved{list, i, old});
      }
    }
    if (DrawContext.Images && !E.MoveInBoxOnly) DrawContext.Images->MoveAll(dx, dy);
  });
  E.SavedRect.Left += dx, E.SavedRect.Right += dx;
  E.SavedRect.Top += dy, E.SavedRect.Bottom += dy;
  // Stored negated, ready for UndoMove: after a move by 30 it holds -30, and the undo turns it
  // back to 30, so a second request repeats the move.
  E.MoveDeltaX = -dx;
  E.MoveDeltaY = -dy;
  E.CancelMoveRequest = false;
  MoveStarted = false;
  E.MoveInBoxOnly = false;
  E.RedrawRequest = true;
  ShowPrompt("Hae hiirinäppäimin");
  Code = 0;
  OnMain([&] { ViewRef.SetCancelMoveEnabled(true); });
}

void TPiirtoThread::UndoMove() {
  const int dx = E.MoveDeltaX, dy = E.MoveDeltaY;
  OnMain([&] {
    // Swap each moved object with its copy from before; the undo of the
    // undo swaps them again.
    for (TMoved& m : Moved) {
      if (m.Index >= m.List->Count()) continue;
      TGraphObject* now = m.List->Extract(m.Index);
      // Put back at the same index, the copy keeps the list's order and the other indices do not
      // shift. The object taken out is then owned by Moved.
      m.List->Insert(m.Index, m.Other);
      m.Other = now;
    }
    if (E.SearchBoxOn) {
      E.SearchRect.Left += dx, E.SearchRect.Right += dx;
      E.SearchRect.Top += dy, E.SearchRect.Bottom += dy;
    }
    if (DrawContext.Images && !Moved.empty()) DrawContext.Images->MoveAll(dx, dy);
  });
  E.SavedRect.Left += dx, E.SavedRect.Right += dx;
  E.SavedRect.Top += dy, E.SavedRect.Bottom += dy;
  E.MoveDeltaX = -dx;
  E.MoveDeltaY = -dy;
  E.CancelMoveRequest = false;
  MoveStarted = false;
  E.MoveInBoxOnly = false;
  E.RedrawRequest = true;
  ShowPrompt("Hae hiirinäppäimin");
  Code = 0;
  OnMain([&] { ViewRef.SetCancelMoveEnabled(true); });
}

// ---- Symbol mode ------------------------------------------------------------------

void TPiirtoThread::EditSymbols() {
  Deselect(true);
  E.SelIndex = -1;
  ShowPrompt("Symbolien haku");
  while (E.SymbolMode && !Terminated()) {
    Sleep20();
    E.CurList = SymList;
    E.CurDelList = SymDelList;
    WaitForPoint();
    if (Terminated()) break;
    // The symbol box has delivered a result: either the selected symbol gets new parameters, with
    // a series of copies on request, or a new symbol of the chosen type is built.
    if (E.SymBoxDone.exchange(false)) {
      if (E.EditingSymbol) {
        PlaceCursor(-1, -1);
        if (SelectionValid()) {
          auto* sym = static_cast<TGraphSym*>((*SymList)[E.SelIndex]);
          const int copies = E.CurSym.CopyCount;
          PlaceSymbol(*this, *sym);
          if (copies > 0) CopySeries(sym, copies);
          E.RedrawRequest = true;
        }
        E.EditingSymbol = false;
        E.Modified = true;
        ShowPrompt("Symbolien haku");
      } else {
        const int type = E.NewSymbolType;
        if (type >= kindSymSym && type <= kindSymCurve) {
          TGraphSym* sym = CreateNewSymbol(*this, type);
          ShowPrompt("Symbolien haku");
          if (!sym || Code == kKeyEsc || Terminated()) {
            delete sym;
          } else {
            AppendObject(SymList, sym);
            E.Modified = true;
          }
        }
      }
      continue;
    }
    if (E.SymBoxShown) continue;
    E.NewSymbolType = kToolSymbolMode;
    if (Code == kKeyEnter && SelectionValid()) {
      MoveSelectedTo();
    } else {
      Navigate();
    }
  }
  Code = 0;
}

namespace {

// A single-bit pair's bit outside 0..15 carries into its word.
void CarryBit(int32_t kind, int32_t& word, int32_t& bit) {
  // The shift and the mask carry both ways: 110 with bit 18 becomes 111 with bit 2, and 110 with
  // bit -1 becomes 109 with bit 15. The word stops at 0.
  if (kind != bkSingle || (bit >= 0 && bit <= 15)) return;
  word += bit >> 4;
  if (word < 0) word = 0;
  bit &= 15;
}

}  // namespace

void TPiirtoThread::CopySeries(TGraphSym* symbol, int count) {
  // Cur and Prev trade places: the state just set goes to Prev, the one before it to Cur, which
  // PlaceSymbol then gives back to the symbol. The difference between the two is the step of the
  // series, so the first copy gets the state just set and each later one goes a step further.
  std::swap(E.CurPoint, E.PrevPoint);
  std::swap(E.CurLine, E.PrevLine);
  std::swap(E.CurFont, E.PrevFont);
  std::swap(E.CurSym, E.PrevSym);
  E.Copying = true;
  PlaceSymbol(*this, *symbol);
  const TSymParams& now = E.PrevSym;
  // A reference to E.CurSym, which the loop below changes, so all differences must be taken before
  // it.
  const TSymParams& old = E.CurSym;
  int32_t dRunWord = now.RunWord - old.RunWord, dRunBit = now.RunBit - old.RunBit;
  int32_t dAlarmWord = now.AlarmWord - old.AlarmWord, dAlarmBit = now.AlarmBit - old.AlarmBit;
  const int32_t dWord = now.Word - old.Word;
  const int32_t dX = E.PrevPoint.X - E.CurPoint.X, dY = E.PrevPoint.Y - E.CurPoint.Y;
  if (now.RunBitKind == bkSingle) {
    // Word and bit become one distance in bits: from 110 bit 15 to 111 bit 1 is 1 * 16 - 14 = 2,
    // and the next copy gets 111 bit 3.
    dRunBit = dRunWord * 16 + dRunBit;
    dRunWord = 0;
  }
  if (now.AlarmBitKind == bkSingle) {
    dAlarmBit = dAlarmWord * 16 + dAlarmBit;
    dAlarmWord = 0;
  }
  int n = 0;
  if (dX != 0 || dY != 0) {
    Code = kKeyEnter;
    EnsureClipStream();
    TGraphSym* last = symbol;
    for (int i = 1; i <= count; ++i) {
      TGraphObject* copy = nullptr;
      OnMain([&] {
        ClipStream->Clear();
        // Each copy is made from the one before, so a single MoveBy is enough: with a displacement
        // of 40 they stand at 40, 80 and 120.
        WriteObject(*last, *ClipStream);
        ClipStream->Seek(0);
        copy = ReadObject(*ClipStream);
      });
      auto* sym = dynamic_cast<TGraphSym*>(copy);
      if (!sym) {
        delete copy;
        break;
      }
      TSymParams& p = E.CurSym;
      p.RunWord += dRunWord, p.RunBit += dRunBit;
      p.AlarmWord += dAlarmWord, p.AlarmBit += dAlarmBit;
      p.Word += dWord;
      CarryBit(p.RunBitKind, p.RunWord, p.RunBit);
      CarryBit(p.AlarmBitKind, p.AlarmWord, p.AlarmBit);
      sym->MoveBy(dX, dY);
      E.CurPoint = TPointAttr{sym->X, sym->Y, sym->LineColour, sym->FillColour, sym->Raster, sym->Step};
      PlaceSymbol(*this, *sym);
      OnMain([&] { SymList->Add(sym); });
      last = sym;
      n = i;
    }
  }
  if (n > 0) {
    ShowPrompt("Enter hyväksyy");
    E.RedrawRequest = true;
    // The copies are already in the list. Enter keeps them; any other event, also the Esc of a
    // terminating thread, removes the last n, which works because they were added at the end.
    WaitForPoint();
    if (Code == kKeyEnter) {
      E.Modified = true;
    } else {
      OnMain([&] {
        for (int i = 0; i < n && !SymList->Empty(); ++i) SymList->Delete(SymList->Count() - 1);
      });
      E.RedrawRequest = true;
    }
  }
  E.Copying = false;
}
