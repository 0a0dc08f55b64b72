/*
 * Builds page objects from the user's input, step by step: a function shows a prompt, waits on the
 * TPiirtoThread, and then reads the point, line, font or symbol settings from the shared
 * EditorState. The outcome travels in t.Code, not in the return value: shapes and symbols are
 * returned even after Esc, so the caller must look at the code and decide what becomes of the
 * object it now owns. PlaceSymbol handles fresh symbols as well as ones already on the page, whose
 * fields it changes through Apply.
 */
#include "editor/construct.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "editor/piirtothread.h"
#include "foundation/textutil.h"
#include "page/graphobject.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/pagelists.h"
#include "page/primitives.h"
#include "page/symbols.h"

namespace {

TEditorState& E = EditorState;

// Looks at the code left by the latest wait. Some functions below also write t.Code themselves to
// report an empty result as cancelled.
bool Esc(const TPiirtoThread& t) {
  return t.Code == kKeyEsc;
}

// TGraphObject.CreateNew: the first point and its attributes, the marker.
void BaseCreate(TPiirtoThread& t, TGraphObject& o) {
  // One copy of the current point, so the anchor and the attributes belong together. The marker
  // set at the end stays until the shape clears it with MarkPoint(false), which every shape has to
  // do on its way out, Esc included.
  const TPointAttr c = E.CurPoint;
  o.X = c.X;
  o.Y = c.Y;
  o.LineColour = c.LineColour;
  o.FillColour = c.FillColour;
  o.Raster = c.Raster;
  o.Step = c.Step;
  o.Filled = false;
  t.MarkPoint(false);
  t.MarkPoint(true);
  t.PlaceCursor(o.X, o.Y);
}

void LineCreate(TPiirtoThread& t, TGraphLine& o) {
  BaseCreate(t, o);
  o.LineStyle = E.CurLine.Style;
  o.LineWidth = E.CurLine.Width;
  o.Button = E.ButtonTicked;
}

// "Filled as chosen": the palette's "Täytetty", with the fill attributes of
// the current point taken again.
void FilledAsChosen(TGraphObject& o) {
  // CurPoint has moved on with the later waits, so its fill settings may differ from those
  // BaseCreate stored. An unfilled shape keeps the values of its first point.
  o.Filled = E.PaintDown;
  if (o.Filled) {
    o.FillColour = E.CurPoint.FillColour;
    o.Raster = E.CurPoint.Raster;
  }
}

TGraphObject* NewPaint(TPiirtoThread& t) {
  auto* o = new TGraphPaint;
  BaseCreate(t, *o);
  // A paint is filled whatever the palette says, so it does not go through FilledAsChosen and
  // fetches the latest fill attributes itself after the rectangle is given.
  o->Filled = true;
  t.ShowPrompt("Vasen alanurkka");
  t.AskRect(o->FillRect, false);
  t.MarkPoint(false);
  o->FillColour = E.CurPoint.FillColour;
  o->Raster = E.CurPoint.Raster;
  t.ShowPrompt("Täytön aloituspiste");
  return o;
}

TGraphObject* NewCircle(TPiirtoThread& t) {
  auto* o = new TGraphCircle;
  LineCreate(t, *o);
  t.ShowPrompt("Piste vaakasuunnassa");
  t.WaitForPoint();
  if (!Esc(t)) {
    t.MarkPoint(true);
    // Each radius uses one axis only: with the centre at x 100, a point at x 70 gives 30 whatever
    // its y.
    o->RadiusX = static_cast<int16_t>(std::abs(E.CurPoint.X - o->X));
    t.ShowPrompt("Piste pystysuunnassa");
    // The cursor is offered at the same distance below the centre, so accepting it unchanged makes
    // RadiusY equal to RadiusX, a true circle.
    t.PlaceCursor(o->X, o->Y + o->RadiusX);
    t.WaitForPoint();
    o->RadiusY = static_cast<int16_t>(std::abs(E.CurPoint.Y - o->Y));
    FilledAsChosen(*o);
  }
  t.MarkPoint(false);
  t.ShowPrompt("Keskipiste");
  return o;
}

TGraphObject* NewRect(TPiirtoThread& t) {
  auto* o = new TGraphRect;
  LineCreate(t, *o);
  t.ShowPrompt("Vastakkainen nurkka");
  t.WaitForPoint();
  t.MarkPoint(false);
  // The corner is stored as picked, without sorting, so X2 may be less than X and Y2 less than Y.
  o->X2 = E.CurPoint.X;
  o->Y2 = E.CurPoint.Y;
  FilledAsChosen(*o);
  t.ShowPrompt("Vasen alanurkka");
  return o;
}

TGraphObject* NewPoly(TPiirtoThread& t) {
  auto* o = new TGraphPoly;
  LineCreate(t, *o);
  t.ShowPrompt("Muut pisteet, Enter päättää");
  // Count leaves out the starting point: Points always holds Count + 1 entries, and each push or
  // pop below must change both. Backspace at Count 0 does nothing, so the start cannot be removed.
  o->Count = 0;
  o->Points.assign(1, TKovPoint{o->X, o->Y});
  bool first = true;
  for (;;) {
    t.WaitForPoint();
    if (first) t.MarkPoint(false);
    first = false;
    const int code = t.Code;
    if (code == kKeyEsc) break;
    if (code == kKeyBackspace) {
      if (o->Count > 0) {
        // Drawn with 0, 0 while the last point is still there, so that the preview covers exactly
        // what was shown; after the pop the shorter line is drawn again in its own colours.
        t.DrawObject(o, 0, 0);
        o->Points.pop_back();
        --o->Count;
      }
    } else {
      // Style and width belong to the whole line, so the choice in force at the newest point
      // restyles the earlier segments too.
      o->LineStyle = E.CurLine.Style;
      o->LineWidth = E.CurLine.Width;
      o->Points.push_back(TKovPoint{E.CurPoint.X, E.CurPoint.Y});
      ++o->Count;
    }
    if (o->Count > 0) t.DrawObject(o, kOwnColour, kOwnColour);
    // Enter is tested after the point was added, so the position where it is pressed becomes the
    // last point. Esc left the loop earlier and adds nothing.
    if (code == kKeyEnter || o->Count >= TGraphPoly::kMaxCount) break;
  }
  // Takes the preview off again. A line with no second point is reported as Esc, even if the loop
  // ended otherwise.
  if (o->Count > 0)
    t.DrawObject(o, 0, 0);
  else
    t.Code = kKeyEsc;
  FilledAsChosen(*o);
  t.ShowPrompt("Viivan alkupiste");
  return o;
}

TGraphObject* NewText(TPiirtoThread& t) {
  auto* o = new TGraphText;
  BaseCreate(t, *o);
  t.ShowPrompt("Anna merkit, Enter päättää");
  o->Font = E.CurFont.Font;
  o->Size = E.CurFont.Size;
  o->Rotated = E.CurFont.Rotated;
  o->Text.clear();
  bool first = true;
  for (;;) {
    t.WaitForPoint();
    if (first) t.MarkPoint(false);
    first = false;
    const int code = t.Code;
    // Unlike in NewPoly, Enter only ends the input and adds nothing to the text.
    if (code == kKeyEsc || code == kKeyEnter) break;
    if (code == kKeyBackspace) {
      if (!o->Text.empty()) {
        t.DrawObject(o, 0, 0);
        o->Text.pop_back();
      }
    } else if (code > 0 && code <= 255) {
      // Codes outside 1..255 fall through without adding a character, but the text so far is still
      // redrawn.
      o->Text.push_back(static_cast<char>(code));
    }
    if (!o->Text.empty()) t.DrawObject(o, kOwnColour, kOwnColour);
    if (o->Text.size() >= 255) break;
  }
  // Enter on an empty text is turned into Esc, so the caller sees it as cancelled.
  if (!o->Text.empty())
    t.DrawObject(o, 0, 0);
  else
    t.Code = kKeyEsc;
  FilledAsChosen(*o);
  t.ShowPrompt("Tekstin alku");
  return o;
}

TGraphObject* NewArc(TPiirtoThread& t) {
  auto* o = new TGraphArc;
  LineCreate(t, *o);
  t.ShowPrompt("Kaaren loppupiste");
  t.WaitForPoint();
  if (!Esc(t)) {
    // The end point has to be saved here, because the next wait overwrites CurPoint with the
    // centre.
    const int32_t ex = E.CurPoint.X, ey = E.CurPoint.Y;
    t.MarkPoint(true);
    t.ShowPrompt("Keskipiste");
    t.WaitForPoint();
    t.MarkPoint(false);
    if (!Esc(t)) {
      const int32_t cx = E.CurPoint.X, cy = E.CurPoint.Y;
      // At this stage X and Y still hold the arc's starting point, so the radius and both angles
      // must be worked out before the anchor becomes the centre. Start 150,100, end 100,50 and
      // centre 100,100 give differences of 50,0 and 0,50; y is subtracted the other way round so
      // that smaller y counts as up. Clamping keeps a long distance from wrapping in 16 bits.
      o->Radius = static_cast<uint16_t>(std::clamp(RoundedDistance(o->X - cx, o->Y - cy), 0, 65535));
      o->StartAngle = static_cast<uint16_t>(AngleOf(o->X - cx, cy - o->Y));
      o->EndAngle = static_cast<uint16_t>(AngleOf(ex - cx, cy - ey));
      o->X = static_cast<int16_t>(cx);
      o->Y = static_cast<int16_t>(cy);
      // Comes last because radius, angles and centre have their final values only now.
      o->ComputeOffsets();
    }
  }
  // Needed when the first wait ended in Esc: the marker from BaseCreate is then still set, as the
  // clearing above was skipped.
  t.MarkPoint(false);
  t.ShowPrompt("Kaaren alkupiste");
  return o;
}

// Moves a rectangle by the rule of area moves (never box-limited here).
void Shift(TKovRect& r, int dx, int dy) {
  MoveRectBy(r, dx, dy);
}

// Runs the page model's SetParams; a symbol in a page list changes on the
// main thread.
void Apply(TPiirtoThread& t, const std::function<void()>& fn, bool listed) {
  // The functions passed in capture locals by reference, and the code after the call reads what
  // they wrote, so OnMain must have finished running fn when it returns. A symbol not yet in a
  // page list is changed directly on the calling thread.
  if (listed)
    t.OnMain(fn);
  else
    fn();
}

}  // namespace

TGraphObject* CreateNewShape(TPiirtoThread& t, int type) {
  switch (type) {
    case kindPaint:
      return NewPaint(t);
    case kindCircle:
      return NewCircle(t);
    case kindRect:
      return NewRect(t);
    case kindPoly:
      return NewPoly(t);
    case kindText:
      return NewText(t);
    case kindArc:
      return NewArc(t);
    default:
      return nullptr;
  }
}

TGraphSym* CreateNewSymbol(TPiirtoThread& t, int type) {
  TObjectFactory make = ObjectFactory(static_cast<uint16_t>(type));
  // The range test comes before make() is called: only a kind from kindSymSym to kindSymCurve may
  // go through the unchecked cast to TGraphSym below.
  if (!make || type < kindSymSym || type > kindSymCurve) return nullptr;
  auto* sym = static_cast<TGraphSym*>(make());
  sym->Kind = static_cast<int16_t>(type);
  sym->Selected = false;
  PlaceSymbol(t, *sym);
  return sym;
}

// Asks the user nothing: the group is anchored at the current point and starts with an empty
// member list rather than none, so members can be added straight away.
TGraphGroup* CreateNewGroup() {
  auto* g = new TGraphGroup;
  g->Name = Utf8ToWin1252(kNewGroupName);
  const TPointAttr c = E.CurPoint;
  g->X = c.X, g->Y = c.Y;
  g->LineColour = c.LineColour, g->FillColour = c.FillColour, g->Raster = c.Raster, g->Step = c.Step;
  g->Members = std::make_unique<TKovList>();
  g->Kind = kindGroup;
  return g;
}

void PlaceSymbol(TPiirtoThread& t, TGraphSym& s) {
  const bool copying = E.Copying;
  // Decided once for the whole call; every later change to the symbol must go through Apply with
  // this flag, or a symbol on the page would be altered off the main thread.
  const bool listed = SymList && SymList->IndexOf(&s) >= 0;
  // Evaluated at each use, since a wait in between may have ended in Esc. When copying, the
  // questions about position are skipped and the current point is used as it is.
  auto placing = [&] { return !copying && !Esc(t); };
  const bool withCopies = E.EditingSymbol && E.CurSym.CopyCount != 0;
  const TSymParams p = E.CurSym;
  switch (s.Kind) {
    case kindSymSym: {
      auto& sym = static_cast<TSymSym&>(s);
      Apply(
          t, [&] { sym.SetParams(p); }, listed);
      if (!Esc(t) && !copying) {
        if (withCopies) {
          t.ShowPrompt("Uusi paikka");
          t.WaitForPoint();
          if (!Esc(t))
            Apply(
                t, [&] { sym.SetParams(p); }, listed);
        } else {
          // The SYM's own picture: the shape loop on its members.
          t.SetSymbolPictureMode(true);
          t.EditGraphics(&sym.Members);
          t.SetSymbolPictureMode(false);
          // The picture loop works on the symbol's members, so the tool and the current lists are
          // pointed back at the page's symbols afterwards; otherwise the next edits would go to
          // the wrong list.
          E.ToolType = kToolSymbolMode;
          E.CurList = SymList;
          E.CurDelList = SymDelList;
          Apply(
              t,
              [&] {
                // The symbol takes its anchor and attributes from the first member of its picture.
                // With no members it keeps what SetParams gave it.
                if (!sym.Members.Empty()) {
                  TGraphObject& m = *sym.Members[0];
                  sym.X = m.X, sym.Y = m.Y;
                  sym.LineColour = m.LineColour, sym.FillColour = m.FillColour;
                  sym.Raster = m.Raster, sym.Step = m.Step;
                }
              },
              listed);
          // The picture loop ends on Esc or Enter; the symbol stands.
          t.Code = kKeyEnter;
        }
      }
      // Read through Apply as well, since the members of a listed symbol belong to the main
      // thread. A symbol without a picture is reported as Esc, overriding the Enter set just
      // above.
      bool empty = false;
      Apply(
          t, [&] { empty = sym.Members.Empty(); }, listed);
      if (empty) t.Code = kKeyEsc;
      break;
    }
    case kindSymNum:
    case kindSymTxt:
      if (placing()) {
        t.ShowPrompt("Aloituspiste");
        t.WaitForPoint();
      }
      Apply(
          t, [&] { s.SetParams(p); }, listed);
      break;
    case kindSymBar: {
      auto& bar = static_cast<TSymBar&>(s);
      const bool place = placing();
      if (place) {
        t.ShowPrompt("Alin piste");
        t.WaitForPoint();
      }
      // Taken after the wait but before SetParams, to measure how far the anchor moves. If it goes
      // from 100,200 to 130,190, the bar's rectangle follows by +30,-10.
      const int32_t oldX = bar.X, oldY = bar.Y;
      Apply(
          t, [&] { bar.SetParams(p); }, listed);
      if (!Esc(t)) {
        if (E.EditingSymbol)
          Apply(
              t, [&] { Shift(bar.BarRect, bar.X - oldX, bar.Y - oldY); }, listed);
        if (place && !withCopies) {
          t.ShowPrompt("Vasen alanurkka");
          // The user adjusts a local copy; the symbol gets the finished rectangle in one step
          // through Apply.
          TKovRect r = bar.BarRect;
          t.AskRect(r, E.EditingSymbol);
          Apply(
              t, [&] { bar.BarRect = r; }, listed);
        }
      }
      break;
    }
    case kindSymSet: {
      auto& set = static_cast<TSymSet&>(s);
      const bool place = placing();
      Apply(
          t, [&] { set.SetParams(p); }, listed);
      // Leaving here, or after the wait below, also skips the recentring at the end, so the anchor
      // is not recomputed for a cancelled placement.
      if (Esc(t)) break;
      if (E.EditingSymbol) {
        if (!copying) {
          t.ShowPrompt("Keskipiste");
          t.WaitForPoint();
          if (Esc(t)) break;
        }
        Apply(
            t, [&] { Shift(set.ClickRect, E.CurPoint.X - set.X, E.CurPoint.Y - set.Y); }, listed);
      }
      if (place && !withCopies) {
        t.ShowPrompt("Vasen alanurkka");
        TKovRect r = set.ClickRect;
        t.AskRect(r, E.EditingSymbol);
        Apply(
            t, [&] { set.ClickRect = r; }, listed);
      }
      Apply(
          t,
          [&] {
            // The anchor is derived from the click rectangle, so this must follow every change to
            // it. Halves round down: 100 and 141 give 120.
            set.X = static_cast<int16_t>((set.ClickRect.Left + set.ClickRect.Right) >> 1);
            set.Y = static_cast<int16_t>((set.ClickRect.Top + set.ClickRect.Bottom) >> 1);
          },
          listed);
      break;
    }
    case kindSymCurve: {
      auto& curve = static_cast<TSymCurve&>(s);
      Apply(
          t, [&] { curve.SetParams(p); }, listed);
      const bool place = placing();
      if (place) {
        t.ShowPrompt("Aloituspiste");
        t.WaitForPoint();
      }
      if (!Esc(t)) {
        Apply(
            t, [&] { curve.X = E.CurPoint.X, curve.Y = E.CurPoint.Y; }, listed);
        // The curve has no rectangle of its own; one is put together for AskRect with XStep as its
        // width, then taken apart again. Left 100 and right 140 give an XStep of 40, while X stays
        // at the picked point.
        TKovRect r{curve.X, curve.Top, curve.X + curve.XStep, curve.Bottom};
        if (place && !withCopies) {
          t.ShowPrompt("Vasen alanurkka");
          t.AskRect(r, E.EditingSymbol);
        }
        Apply(
            t,
            [&] {
              curve.Top = static_cast<uint16_t>(r.Top);
              curve.Bottom = static_cast<uint16_t>(r.Bottom);
              curve.XStep = static_cast<uint16_t>(r.Right - r.Left);
            },
            listed);
      }
      break;
    }
    default:
      break;
  }
}
