/*
 * Ties the symbols of a page to the word memory and shows them there. On a refresh pass
 * RefreshSymbolList calls Refresh on each object of a list; a symbol compares its words with what
 * it saw last, leaves the result in ValueChanged, and CommonRefresh or the symbol itself then
 * decides whether Draw runs. Draw therefore relies on what Refresh has just prepared, such as
 * Text, CurrentLevel or the points of a curve. A click runs from ClickAt through FindClickable to
 * the symbol's Click, which sends its bytes through the replaceable SymbolWrite. SetParams and
 * GetParams exchange the same settings with the editor, partly through the shared EditorState.
 */
#include "page/symbols.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovstream.h"
#include "page/pagelists.h"

// Handed from a symbol's Refresh to CommonRefresh, which clears it once the redraw is decided, so
// it never carries over from there to the next symbol.
bool ValueChanged = false;
bool BlinkPass = false;
// Level of the bar being refreshed, passed from TSymBar::Refresh to TSymBar::Draw.
int32_t CurrentLevel = 0;
uint64_t SymbolDrawCount = 0;
bool ChangeAllowed = true;
bool ClickInProgress = false;
TSymbolMenu SymbolMenu;
TAskValueHook AskValueHook;

// Takes the bytes low byte first. Three bytes at word 10 give lastWord 11: the first two fill word
// 10, the third becomes the low byte of word 11. Both end words are checked before anything is
// stored, so a block with an end outside the memory changes nothing.
void StoreWordsLocally(const void* data, int32_t wordAddress, int32_t byteCount) {
  if (byteCount <= 0 || wordAddress < 0) return;
  const int32_t lastWord = wordAddress + (byteCount - 1) / 2;
  if (!ValidWord(wordAddress) || !ValidWord(lastWord)) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < byteCount; i += 2) {
    const int32_t w = wordAddress + i / 2;
    uint16_t v = bytes[i];
    // An odd count keeps the high byte of the last word.
    v |= (i + 1 < byteCount) ? static_cast<uint16_t>(bytes[i + 1] << 8) : (GetWord(w) & 0xFF00);
    SetWord(w, v);
  }
}

// Default target for writes; another function can be put in its place. The flag in the last
// argument is ignored here.
TSymbolWrite SymbolWrite = [](const void* data, int32_t wordAddress, int32_t byteCount, bool) {
  StoreWordsLocally(data, wordAddress, byteCount);
};

namespace {

// Common way out for the values set by a click. With an empty SymbolWrite the value is dropped.
void Write(const void* data, int32_t word, int32_t bytes) {
  if (SymbolWrite) SymbolWrite(data, word, bytes, true);
}

// The selected-and-blink replacement of a colour argument against own.
uint8_t SelectedColour(const TGraphObject& o, uint8_t argument, uint8_t own) {
  // An argument of 255 stands for the object's own colour, so own decides in that case: 255 with
  // own 0 gives 1, 255 with own 7 gives 0, and 0 gives 1 whatever own is.
  if (!o.Selected || !BlinkPhase) return argument;
  return (argument == 0 || (argument == 255 && own == 0)) ? 1 : 0;
}


// Reads all four numbers before touching r, so a short stream leaves the caller's rectangle as it
// was.
bool ReadRect16(TKovStream& s, TKovRect& r) {
  int16_t v[4];
  for (auto& x : v)
    if (!s.ReadI16(x)) return false;
  r = TKovRect{v[0], v[1], v[2], v[3]};
  return true;
}

void WriteRect16(TKovStream& s, const TKovRect& r) {
  s.WriteI16(static_cast<int16_t>(r.Left));
  s.WriteI16(static_cast<int16_t>(r.Top));
  s.WriteI16(static_cast<int16_t>(r.Right));
  s.WriteI16(static_cast<int16_t>(r.Bottom));
}

// Shifts one word of a symbol when the reference's value lies in first..last.
void ShiftOne(uint16_t& word, uint16_t referenceValue, int32_t first, int32_t last, int32_t offset) {
  // The reference's value is tested and shifted, not the symbol's own, so the symbol ends up next
  // to the reference. With range 100 to 199 and offset 50, a reference of 120 gives 170 whatever
  // word held before.
  if (referenceValue >= first && referenceValue <= last) {
    word = static_cast<uint16_t>(referenceValue + offset);
    ++ModelEdit.ChangeCount;
  }
}

// Packs the byte count into the upper 16 bits and the word address into the lower 16: 4 bytes at
// word 100 give 4 * 65536 + 100 = 262244.
uint32_t Entry(int32_t bytes, int32_t word) {
  return static_cast<uint32_t>(bytes) * 65536u + static_cast<uint16_t>(word);
}

// The common part of the parameter set.
void TakeCommonParams(TGraphSym& s, const TSymParams& p) {
  // Place, colours, raster and step come from the editor's current point, words and state colours
  // from p. A SetParams that wants its own value for one of these fields must set it after this
  // call.
  const TPointAttr& c = EditorState.CurPoint;
  s.X = c.X;
  s.Y = c.Y;
  s.LineColour = c.LineColour;
  s.FillColour = c.FillColour;
  s.Raster = c.Raster;
  s.Step = c.Step;
  s.Word = static_cast<uint16_t>(p.Word);
  s.RunWord = static_cast<uint16_t>(p.RunWord);
  s.AlarmWord = static_cast<uint16_t>(p.AlarmWord);
  s.RunMask = MaskOfBit(p.RunBitKind, p.RunBit);
  s.AlarmMask = MaskOfBit(p.AlarmBitKind, p.AlarmBit);
  s.AlarmLineColour = static_cast<uint8_t>(p.AlarmLineColour);
  s.AlarmFillColour = static_cast<uint8_t>(p.AlarmFillColour);
  s.StopLineColour = static_cast<uint8_t>(p.StopLineColour);
  s.StopFillColour = static_cast<uint8_t>(p.StopFillColour);
}

void GiveCommonParams(TGraphSym& s, TSymParams& p) {
  EditorState.CurPoint = TPointAttr{s.X, s.Y, s.LineColour, s.FillColour, s.Raster, s.Step};
  // One bit per kind, counted from kindSymSym: that kind gives 1, the next one 2. A kind outside
  // the range gives 255.
  p.KindMask = (s.Kind >= kindSymSym && s.Kind <= kindSymCurve) ? 1 << (s.Kind - kindSymSym) : 255;
  p.Word = s.Word;
  p.RunWord = s.RunWord;
  p.AlarmWord = s.AlarmWord;
  BitOfMask(s.RunMask, p.RunBitKind, p.RunBit);
  BitOfMask(s.AlarmMask, p.AlarmBitKind, p.AlarmBit);
  p.AlarmLineColour = s.AlarmLineColour;
  p.AlarmFillColour = s.AlarmFillColour;
  p.StopLineColour = s.StopLineColour;
  p.StopFillColour = s.StopFillColour;
}

// The base step of CollectWords: the run and alarm words that are read.
void CollectStateWords(TGraphSym& s, std::vector<uint32_t>& list) {
  // Masks 0 and 0xFFFF are the N and Y of MaskFromText and name no single bit, so their words are
  // left out of the list.
  if (s.RunMask != 0 && s.RunMask != 0xFFFF) list.push_back(Entry(2, s.RunWord));
  if (s.AlarmMask != 0 && s.AlarmMask != 0xFFFF) list.push_back(Entry(2, s.AlarmWord));
}

void ShiftStateWords(TGraphSym& s, TGraphSym& ref, int32_t first, int32_t last, int32_t offset) {
  // Each word is tested against the same field of the reference, so one of the three can move
  // while the others stay.
  ShiftOne(s.Word, ref.Word, first, last, offset);
  ShiftOne(s.RunWord, ref.RunWord, first, last, offset);
  ShiftOne(s.AlarmWord, ref.AlarmWord, first, last, offset);
}

}  // namespace

// --- Common ------------------------------------------------------------------

bool StateChanged(uint16_t word, uint16_t mask, bool& flag) {
  // Stores the new state in flag as well as reporting the change, so a second call with the same
  // memory reports false. Call it once per state and refresh.
  const bool s = StateBit(GetWord(word), ValidWord(word), mask);
  const bool changed = s != flag;
  flag = s;
  return changed;
}

bool RunValueChanged(TGraphSym& s) {
  // Compares the whole run word, not one bit. Callers use it when RunMask is 0, where the word
  // supplies colours instead of a running state.
  const int16_t v = static_cast<int16_t>(GetWord(s.RunWord));
  const bool changed = v != s.LastRunValue;
  s.LastRunValue = v;
  return changed;
}

void StateColours(TGraphSym& s, uint8_t& lineColour, uint8_t& fillColour) {
  // Both colours are input and output: the caller's arguments go in and are replaced by the
  // colours that suit the Alarm and Running flags.
  lineColour = StateColour(lineColour, s.Alarm, s.Running, s.AlarmLineColour, s.StopLineColour);
  fillColour = StateColour(fillColour, s.Alarm, s.Running, s.AlarmFillColour, s.StopFillColour);
}

void CommonRefresh(TGraphSym& s) {
  TRedrawInputs in;
  // Taken before the alarm flag is updated below, so the run change is judged by the alarm state
  // that is still on the screen.
  const bool wasAlarm = s.Alarm;
  // StateChanged must stand left of the && so that Running is updated during an alarm too. The
  // change itself is not reported then; when the alarm ends, AlarmChanged is set and Running
  // already holds the current state.
  in.RunChanged = StateChanged(s.RunWord, s.RunMask, s.Running) && !wasAlarm;
  in.AlarmChanged = StateChanged(s.AlarmWord, s.AlarmMask, s.Alarm);
  in.BlinkPass = BlinkPass;
  in.Redraw = s.Redraw;
  in.FullRedraw = DrawContext.FullRedraw;
  in.ValueChanged = ValueChanged;
  in.Running = s.Running;
  in.AlarmWord = s.AlarmWord;
  if (ShouldRedraw(in)) s.Draw(255, 255);
  // Cleared only after Draw, whether or not a redraw took place, so that the next symbol starts
  // without a change.
  ValueChanged = false;
}

// Blanks and tabs are dropped first. Y gives all bits, N or an empty text none, $ starts a
// hexadecimal mask, 0 to 15 is a bit number and a larger decimal is the mask itself. So 3 gives 8,
// $3 gives 3 and 16 gives 16.
uint16_t MaskFromText(const std::string& text) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '\t') t.push_back(c);
  if (t == "Y" || t == "y") return 0xFFFF;
  if (t == "N" || t == "n" || t.empty()) return 0;
  if (t[0] == '$') {
    char* end = nullptr;
    const unsigned long v = std::strtoul(t.c_str() + 1, &end, 16);
    // The whole rest must be hexadecimal and fit 16 bits; a lone $, $1G and $10000 all give 0.
    return (end && *end == 0 && t.size() > 1 && v <= 0xFFFF) ? static_cast<uint16_t>(v) : 0;
  }
  const int32_t v = StrToIntOrZero(t);
  if (v < 0 || v > 0xFFFF) return 0;
  if (v <= 15) return static_cast<uint16_t>(1u << v);
  return static_cast<uint16_t>(v);
}

std::string TextFromMask(uint16_t mask) {
  if (mask == 0) return "N";
  if (mask == 0xFFFF) return "Y";
  // A single bit is shown by its number, so 0x0008 gives 3; several bits are shown as a decimal
  // mask, so 0x0030 gives 48.
  if (std::popcount(mask) == 1) return std::to_string(std::countr_zero(mask));
  return std::to_string(mask);
}

// --- SYM -----------------------------------------------------------------------

bool TSymSym::CreateFromStream(TKovStream& s) {
  if (!ReadSymPart(s)) return false;
  Option = OptionOf(ParamHigh());
  // The low parameter byte holds the member count, so it must have been read by ReadSymPart before
  // the members can be.
  Members.CreateFromStream(s, true, ParamLow());
  // The first member lends the symbol its position and colours, which GetParams then shows in the
  // editor. SetParams copies them back the other way.
  if (!Members.Empty()) {
    const TGraphObject& m = *Members[0];
    X = m.X;
    Y = m.Y;
    LineColour = m.LineColour;
    FillColour = m.FillColour;
    Raster = m.Raster;
    Step = m.Step;
  }
  return true;
}

void TSymSym::WriteToStream(TKovStream& s) {
  // An empty SYM is written with a member count of 0, which reads back as
  // an empty SYM instead of breaking the rest of the file.
  SetParamLow(static_cast<uint8_t>(std::min(Members.Count(), 255)));
  WriteSymPart(s);
  // Runs to the stored count byte, not to Members.Count(), so the stream holds exactly as many
  // members as it announces. Members after the first 255 are not written.
  for (int i = 0; i < ParamLow(); ++i) WriteObject(*Members[i], s);
}

void TSymSym::Draw(uint8_t lineColour, uint8_t fillColour) {
  ++SymbolDrawCount;
  // The blink state is this symbol's own while its members draw (a member
  // group keeps it, see TGraphGroup::Draw) and joins the enclosing one after.
  const bool outerBlinks = SomethingBlinks;
  SomethingBlinks = false;
  // Without bit selection the members share one running and alarm state and are drawn together;
  // otherwise each member has bits of its own.
  if (Option != kSymOptionBitSelection) {
    StateColours(*this, lineColour, fillColour);
    lineColour = SelectedColour(*this, lineColour, LineColour);
    Members.DrawAll(lineColour, fillColour, true);
  } else {
    const int n = Members.Count();
    const bool hasAlarm = AlarmWord != kNoAlarmWord;
    // The states are gathered before any drawing so that both passes below work on the same
    // picture of the memory.
    std::vector<uint8_t> run(n), alarm(n);
    for (int i = 0; i < n; ++i) {
      const TWordBit r = MemberBit(RunWord, RunMask, i);
      run[i] = StateBit(GetWord(r.Word), ValidWord(r.Word), static_cast<uint16_t>(r.Mask));
      if (hasAlarm) {
        const TWordBit a = MemberBit(AlarmWord, AlarmMask, i);
        alarm[i] = StateBit(GetWord(a.Word), ValidWord(a.Word), static_cast<uint16_t>(a.Mask));
      }
    }
    for (int i = 0; i < n; ++i) {
      TGraphObject& m = *Members[i];
      // First pass, the resting members in the stop colours. With running states 1, 0, 0 and alarm
      // states 0, 0, 1 it draws only the middle one; the second pass adds the first in its own
      // colours and the last in the alarm colours. Without an alarm word a member that is off is
      // not drawn at all, unless it is selected and in its blink phase.
      if ((m.Selected && BlinkPhase) || (!run[i] && hasAlarm && !alarm[i])) m.Draw(StopLineColour, StopFillColour);
    }
    // Active members come second so that they lie on top of resting ones. The pass is left out in
    // the blink phase of a selected symbol, which makes them alternate.
    if (!(Selected && BlinkPhase)) {
      for (int i = 0; i < n; ++i) {
        TGraphObject& m = *Members[i];
        // Alarm is tested first and so wins over running.
        if (hasAlarm && alarm[i])
          m.Draw(AlarmLineColour, AlarmFillColour);
        else if (run[i])
          m.Draw(255, 255);
      }
    }
  }
  // Must be read before the next line mixes in the enclosing state, or blinking elsewhere would
  // mark this symbol for redraw too.
  Redraw = SomethingBlinks || Selected;
  SomethingBlinks = SomethingBlinks || outerBlinks;
}

void TSymSym::Refresh() {
  if (Option != kSymOptionBitSelection) {
    CommonRefresh(*this);
    return;
  }
  const bool hasAlarm = AlarmWord != kNoAlarmWord;
  // Members take their states from different bits, so the words are compared whole instead of
  // through the single mask that CommonRefresh uses.
  const int32_t run = GetWord(RunWord);
  const int32_t alarm = hasAlarm ? GetWord(AlarmWord) : 0;
  if (!DrawContext.FullRedraw && !ValueChanged && run == SeenRun && (!hasAlarm || alarm == SeenAlarm)) return;
  SeenRun = run;
  if (hasAlarm) SeenAlarm = alarm;
  ValueChanged = false;
  Draw(255, 255);
}

void TSymSym::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  Members.MoveAll(dx, dy);
}

void TSymSym::ReplaceColours(TGraphObject& reference, uint8_t oldColour, uint8_t newColour) {
  TGraphSym::ReplaceColours(reference, oldColour, newColour);
  auto* ref = dynamic_cast<TSymSym*>(&reference);
  // The two member lists are handed over together, so this is done only when the reference is a
  // SYM with the same number of members.
  if (ref && ref->Members.Count() == Members.Count()) Members.ReplaceColours(ref->Members, oldColour, newColour);
}

void TSymSym::ChangeFont(int sizeStep, int oldFont, int newFont) { Members.ChangeFontAll(sizeStep, oldFont, newFont); }

void TSymSym::NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) {
  // A member that is nearer puts itself into ModelEdit.Nearest. The changed pointer shows that
  // this happened, and the symbol then takes the member's place, so the caller gets the whole SYM
  // and not a part of it.
  TGraphObject* before = ModelEdit.Nearest;
  for (TGraphObject* m : Members) m->NearestPoint(x, y, best, px, py);
  if (ModelEdit.Nearest != before) ModelEdit.Nearest = this;
}

void TSymSym::MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) {
  Members.MovePoint(oldX, oldY, newX, newY);
}

void TSymSym::SetParams(const TSymParams& p) {
  TakeCommonParams(*this, p);
  Option = p.Option & 7;
  // 0x8F keeps bit 7 and bits 0 to 3; the option goes into bits 4 to 6. A high byte of 0x93 with
  // option 5 becomes 0x83 | 0x50 = 0xD3.
  SetParamHigh(static_cast<uint8_t>((ParamHigh() & 0x8F) | (Option << 4)));
  // Only the first member takes the edited values, as it is the one they are read from on loading.
  if (!Members.Empty()) {
    TGraphObject& m = *Members[0];
    m.X = X;
    m.Y = Y;
    m.LineColour = LineColour;
    m.FillColour = FillColour;
    m.Raster = Raster;
    m.Step = Step;
  }
}

void TSymSym::GetParams(TSymParams& p) {
  GiveCommonParams(*this, p);
  p.Option = Option;
}

void TSymSym::ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) {
  ShiftStateWords(*this, reference, first, last, offset);
}

void TSymSym::CollectWords(std::vector<uint32_t>& list) { CollectStateWords(*this, list); }

// --- NUM and TXT ---------------------------------------------------------------

bool TSymOhj::CreateFromStream(TKovStream& s) {
  if (!ReadSymPart(s)) return false;
  Option = OptionOf(ParamHigh());
  if (!ReadBase(s)) return false;
  ZoomAnchor();
  if (!s.ReadU8(Font) || !s.ReadU8(Size) || !s.ReadU8(Rotated)) return false;
  // Needs the zoomed anchor, the font bytes and the parameter bytes, so it comes after all of them
  // are read.
  CalcTextRect(TextChars());
  // Only a symbol whose value may be changed enters the list that FindClickable searches.
  if ((ParamHigh() & kChangeAllowedBit) != 0) RegisterClickable(this);
  Filled = true;
  return true;
}

void TSymOhj::WriteToStream(TKovStream& s) {
  WriteSymPart(s);
  WriteBase(s);
  WriteFontBytes(s, Font, Size, Rotated);
}

void TSymOhj::Draw(uint8_t lineColour, uint8_t fillColour) {
  ++SymbolDrawCount;
  Filled = true;
  // With run mask 0 the run word chooses the colours. Only arguments of 255 are replaced, so
  // colours given by the caller, such as a SYM's alarm colours, stay.
  if (RunMask == 0 && !Alarm) {
    const TColourArgs c = TextColourWord(GetWord(RunWord), LineColour);
    if (fillColour == 255) fillColour = c.Fill;
    if (lineColour == 255) lineColour = c.Line;
  }
  StateColours(*this, lineColour, fillColour);
  TGraphObject::Draw(lineColour, fillColour);
  DrawContext.SetTextFont(kTaLeft | kTaBaseline, LineRGB, Font, Size, Rotated);
  // Read after SetTextFont, since it is the height of the font just selected.
  FontHeight = DrawContext.FontHeight();
  // Zero bytes of empty text words show as blanks.
  std::string shown = Text;
  std::replace(shown.begin(), shown.end(), '\0', ' ');
  DrawContext.TextOut(X, Y, shown);
  if (Selected) Redraw = true;
}

void TSymOhj::ChangeFont(int sizeStep, int oldFont, int newFont) {
  // When limited to the search box, a text counts as inside by its anchor alone; the edges belong
  // to the box.
  if (ModelEdit.SearchBoxOn && ModelEdit.FontsInBoxOnly) {
    const TKovRect& r = ModelEdit.SearchRect;
    if (X < r.Left || X > r.Right || Y < r.Top || Y > r.Bottom) return;
  }
  if (sizeStep != 0) {
    // Sizes stay within 1 to 10. A size of 10 raised by one stays 10 and is not counted as a
    // change.
    const int v = std::clamp(Size + sizeStep, 1, 10);
    if (v != Size) {
      Size = static_cast<uint8_t>(v);
      ++ModelEdit.ChangeCount;
    }
  }
  if (oldFont != newFont && oldFont < 11 && newFont < 11 && Font == oldFont) {
    Font = static_cast<uint8_t>(newFont);
    ++ModelEdit.ChangeCount;
  }
}

// Returns false without a hook, so a click then writes nothing.
bool TSymOhj::AskValue(std::string& text, bool numeric) {
  if (!AskValueHook) return false;
  TAskValueRequest r;
  // Subtracting the scroll position turns the page anchor into a place in the window.
  r.AnchorX = X - DrawContext.ScrollX;
  r.AnchorY = Y - DrawContext.ScrollY;
  const int f = ClampFontIndex(Font);
  r.FontName = FontTable[f].Name;
  r.FontStyle = FontTable[f].Style;
  r.FontHeight = -MulDiv(FontSize(f, Size), DrawContext.ZoomY, 74);
  r.Keyboard = SymbolMenu.Keyboard;
  r.Numeric = numeric;
  return AskValueHook(text, r);
}

// Replaces the address by the one stored there: if word 100 holds 250, word becomes 250. A stored
// 0 means no target and fails. On failure word may already be overwritten, so callers must go by
// the result.
bool TSymOhj::Indirect(uint16_t& word) {
  if (word >= MaxWord) return false;
  word = GetWord(word);
  return word != 0 && word <= MaxWord;
}

void TSymOhj::CalcTextRect(int32_t chars) {
  // An index above 10 is set to 0 in the symbol itself, before FontSize uses it, so saving writes
  // the corrected font.
  if (Font > 10) Font = 0;
  const int32_t h = FontSize(Font, Size);
  const TSymRect r = TextRectFor(X, Y, h, chars, DrawContext.ZoomX, DrawContext.ZoomY, Rotated != 0);
  ClickRect = TKovRect{r.Left, r.Top, r.Right, r.Bottom};
}

void TSymOhj::SetParams(const TSymParams& p) {
  Filled = EditorState.PaintDown;
  TakeCommonParams(*this, p);
  Font = EditorState.CurFont.Font;
  Size = EditorState.CurFont.Size;
  Rotated = EditorState.CurFont.Rotated;
  const int opt = p.Option & 7;
  const int allowed = p.ChangeAllowed ? 0x80 : 0;
  if (Kind == kindSymNum) {
    // Integer digits go into the upper half and decimals into the lower: 5 digits with 2 decimals
    // give 0x52.
    SetParamLow(static_cast<uint8_t>(((p.Digits & 15) << 4) | (p.Decimals & 15)));
    // Bit 0 is the sign, bits 1 and 2 the word size, bits 4 to 6 the option and bit 7 the
    // permission to change. Signed, word size 1, option 2 and changeable give 1 + 2 + 0x20 + 0x80
    // = 0xA3.
    SetParamHigh(static_cast<uint8_t>(((p.WordSize & 3) << 1) | (p.Signed ? 1 : 0) | (opt << 4) | allowed));
    std::memset(static_cast<TSymNum*>(this)->LastRaw, 0, 4);
  } else {
    // For a text the low byte is simply the number of characters, held to what one byte can store.
    SetParamLow(static_cast<uint8_t>(std::clamp(p.Digits, 0, 255)));
    SetParamHigh(static_cast<uint8_t>((opt << 4) | allowed));
  }
  // Taken from the packed byte, as on loading, so that Option and the stored parameters cannot
  // differ. The rectangle follows last because it depends on the new anchor, font and length.
  Option = OptionOf(ParamHigh());
  CalcTextRect(TextChars());
}

void TSymOhj::GetParams(TSymParams& p) {
  GiveCommonParams(*this, p);
  EditorState.CurFont = TFontAttr{Font, Size, Rotated};
  p.Option = Option;
  p.ChangeAllowed = (ParamHigh() & kChangeAllowedBit) != 0;
  if (Kind == kindSymNum) {
    p.Digits = NumIntDigits(ParamLow());
    p.Decimals = ParamLow() & 15;
    p.Signed = (ParamHigh() & kNumSignedBit) != 0;
    p.WordSize = NumWordSize(ParamHigh());
  } else {
    p.Digits = ParamLow();
  }
}

void TSymOhj::ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) {
  ShiftStateWords(*this, reference, first, last, offset);
}

void TSymOhj::CollectWords(std::vector<uint32_t>& list) { CollectStateWords(*this, list); }

// --- NUM -------------------------------------------------------------------------

bool TSymNum::CreateFromStream(TKovStream& s) {
  // Starts the comparison from zero bytes, so a value of 0 is not seen as a change at first; a
  // full redraw is what brings it onto the page.
  std::memset(LastRaw, 0, sizeof LastRaw);
  return TSymOhj::CreateFromStream(s);
}

std::string TSymNum::FormatNumber() {
  uint16_t w = Word;
  // Thanks to the && the address is followed only for an indirect number; a direct one keeps its
  // own word.
  const bool failed = (Option & kOptionIndirect) && !Indirect(w);
  return FormatNumberFor(GetWord(w), GetWord(w + 1), ParamLow(), ParamHigh(), failed);
}

void TSymNum::Refresh() {
  uint16_t w = Word;
  if ((Option & kOptionIndirect) && !Indirect(w)) {
    // A failed pointer shows 0: compared as zero bytes, so the tick it
    // fails on draws the 0 and the tick it holds again draws the value.
    const int n = NumRawBytes(NumWordSize(ParamHigh()));
    const uint8_t zero[4] = {0, 0, 0, 0};
    ValueChanged = std::memcmp(zero, LastRaw, n) != 0;
    std::memset(LastRaw, 0, sizeof LastRaw);
  } else {
    const int n = NumRawBytes(NumWordSize(ParamHigh()));
    const uint16_t w0 = GetWord(w), w1 = GetWord(w + 1);
    // Low byte first, and compared only over n bytes, so for a number of one word or less a change
    // in the following word causes no redraw.
    const uint8_t raw[4] = {static_cast<uint8_t>(w0 & 0xFF), static_cast<uint8_t>(w0 >> 8),
                            static_cast<uint8_t>(w1 & 0xFF), static_cast<uint8_t>(w1 >> 8)};
    // Worked out on its own line so that LastRunValue is updated even when the number has changed
    // as well; inside the || below it could be skipped.
    const bool runChanged = RunMask == 0 && RunValueChanged(*this);
    ValueChanged = std::memcmp(raw, LastRaw, n) != 0 || runChanged;
    std::memcpy(LastRaw, raw, n);
  }
  // Must be ready before CommonRefresh, which may call Draw, and Draw prints Text.
  Text = FormatNumber();
  CommonRefresh(*this);
}

void TSymNum::Click() {
  std::string text = FormatNumber();
  if (AskValue(text, true)) {
    const int32_t v = ParseNumEntry(text, (Option & kOptionTimesTen) != 0);
    uint16_t w = Word;
    // The pointer is followed after the entry is finished, so the value goes to the word it points
    // at by then.
    const bool ok = w <= MaxWord && (!(Option & kOptionIndirect) || Indirect(w));
    if (ok) {
      uint8_t bytes[4];
      const int n = NumWriteBytes(v, NumWordSize(ParamHigh()), GetWord(w), bytes);
      Write(bytes, w, n);
      const bool pointLinks = ArcnetLink || (SerialLink && !BusProtocol) || NetClient;
      // w is the final address, so an indirect number that points at one of these words has the
      // same effect as a direct one.
      if ((BusProtocol && w == 2003) || (pointLinks && (w == 1768 || w == 1755))) MakeSubcodeName();
    }
  }
  ValueChanged = true;
}

void TSymNum::CollectWords(std::vector<uint32_t>& list) {
  const int32_t bytes = NumWordSize(ParamHigh()) == nwDoubleWord ? 4 : 2;
  // Both the pointer word and its present target are needed. The target depends on the pointer's
  // value at this moment, so the list is only valid until that value changes.
  if (Option & kOptionIndirect) {
    list.push_back(Entry(2, Word));
    uint16_t w = Word;
    if (Indirect(w)) list.push_back(Entry(bytes, w));
  } else {
    list.push_back(Entry(bytes, Word));
  }
  CollectStateWords(*this, list);
}

// --- TXT -------------------------------------------------------------------------

bool TSymTxt::CreateFromStream(TKovStream& s) { return TSymOhj::CreateFromStream(s); }

bool TSymTxt::ReadText(std::string& text) {
  const int n = ParamLow();
  // Remembers the address for Click, which writes to it after the text has been edited.
  TextWord = Word;
  if ((Option & kOptionIndirect) && !Indirect(TextWord)) {
    // The text keeps its full length even on failure. The false result stops Click from offering
    // an entry that has no target.
    text.assign(n, ' ');
    return false;
  }
  text.resize(n);
  for (int i = 0; i < n; ++i) {
    // Two characters share a word, the even one in the low byte: character 5 is the high byte of
    // TextWord + 2. A word outside the memory gives a blank without making the whole read fail.
    const int32_t w = TextWord + i / 2;
    if (!ValidWord(w)) {
      text[i] = ' ';
      continue;
    }
    const uint16_t v = GetWord(w);
    text[i] = static_cast<char>((i & 1) ? (v >> 8) : (v & 0xFF));
  }
  return true;
}

void TSymTxt::Refresh() {
  ReadText(Text);
  // A checksum stands in for a copy of the last text, so only LastCrc has to be kept.
  const uint32_t crc = Crc16(Text.data(), Text.size());
  const bool runChanged = RunMask == 0 && RunValueChanged(*this);
  ValueChanged = crc != LastCrc || runChanged;
  LastCrc = crc;
  CommonRefresh(*this);
}

void TSymTxt::Click() {
  std::string text;
  const bool read = ReadText(text);
  // Zero bytes (words never written) are offered as the blanks the page
  // shows for them; an entry accepted unchanged stores those blanks.
  std::replace(text.begin(), text.end(), '\0', ' ');
  if (read && AskValue(text, false) && ParamLow() > 0) {
    // A text of no characters has nothing to send.
    text.resize(ParamLow(), ' ');
    Write(text.data(), TextWord, ParamLow());
  }
  ValueChanged = true;
}

void TSymTxt::CollectWords(std::vector<uint32_t>& list) {
  list.push_back(Entry(ParamLow(), Word));
  CollectStateWords(*this, list);
}

// --- BAR -------------------------------------------------------------------------

bool TSymBar::CreateFromStream(TKovStream& s) {
  if (!ReadSymPart(s)) return false;
  Option = OptionOf(ParamHigh());
  if (!ReadBase(s)) return false;
  ZoomAnchor();
  if (!ReadRect16(s, BarRect)) return false;
  ZoomReadRect(BarRect);
  Filled = true;
  return true;
}

void TSymBar::WriteToStream(TKovStream& s) {
  WriteSymPart(s);
  WriteBase(s);
  WriteRect16(s, BarRect);
}

void TSymBar::Refresh() {
  const int32_t h = Y - BarRect.Top;
  CurrentLevel = BarLevel(Param, GetWord(Word), GetWord(Word + 1), h);
  const bool runChanged = RunMask == 0 && RunValueChanged(*this);
  // LastLevel is not updated here: Draw still needs the old level to see whether the bar shrank,
  // and stores the new one at its end.
  ValueChanged = CurrentLevel != LastLevel || runChanged;
  CommonRefresh(*this);
}

void TSymBar::Draw(uint8_t lineColour, uint8_t fillColour) {
  ++SymbolDrawCount;
  if (RunMask == 0 && !Alarm && fillColour == 255) fillColour = BarColourWord(GetWord(RunWord), LineColour, FillColour);
  // The level counts upwards from the anchor. With Y 200, a rectangle from 100 to 200 and level 30
  // the top is 170; the limits keep it inside the rectangle and off negative coordinates.
  int32_t top = std::max<int32_t>(Y - CurrentLevel, 0);
  top = std::min(std::max(top, BarRect.Top), BarRect.Bottom);
  // Resolved before either branch, because both fills take the line colour.
  LineRGB = DrawContext.ResolveColour(&Redraw, lineColour, LineColour);
  DrawContext.SetBkMode(true);
  // When the level falls from 50 to 30 in that example, the fill starts at 169, just above the new
  // top, and the rest of the bar is left standing.
  if (!DrawContext.FullRedraw && LastLevel > CurrentLevel && top > 0 && !Selected) {
    // The bar shrank: give the part above the new top back to the page.
    DrawContext.SetBkColor(PageColours[0]);
    DrawContext.SetBrush(1, PageColours[0]);
    DrawContext.FloodFillIn(TKovRect{BarRect.Left, BarRect.Top, BarRect.Right, top - 1}, X, top - 1, LineRGB);
  } else if (CurrentLevel > 0) {
    fillColour = SelectedColour(*this, fillColour, FillColour);
    FillRGB = DrawContext.ResolveColour(&Redraw, fillColour, FillColour);
    DrawContext.SetBkColor(FillRGB);
    SelectBrush(Raster, fillColour);
    DrawContext.FloodFillIn(TKovRect{BarRect.Left, top, BarRect.Right, BarRect.Bottom}, X, Y, LineRGB);
  }
  Redraw = Selected;
  LastLevel = static_cast<int16_t>(CurrentLevel);
}

void TSymBar::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  MoveRectBy(BarRect, dx, dy);
}

void TSymBar::SetParams(const TSymParams& p) {
  // The top bit of Param marks a double word, whose maximum is kept in hundreds: 250000 is stored
  // as 2500 with the bit set. What is below a hundred is lost, so 12345 comes back from GetParams
  // as 12300.
  if (p.WordSize == nwWord)
    Param = static_cast<uint16_t>(p.MaxValue & 0x7FFF);
  else
    Param = static_cast<uint16_t>(((p.MaxValue / 100) & 0x7FFF) | 0x8000);
  TakeCommonParams(*this, p);
  Filled = true;
}

void TSymBar::GetParams(TSymParams& p) {
  GiveCommonParams(*this, p);
  if (Param & 0x8000) {
    p.WordSize = nwDoubleWord;
    p.MaxValue = (Param & 0x7FFF) * 100;
  } else {
    p.WordSize = nwWord;
    p.MaxValue = Param & 0x7FFF;
  }
}

void TSymBar::ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) {
  ShiftStateWords(*this, reference, first, last, offset);
}

void TSymBar::CollectWords(std::vector<uint32_t>& list) {
  list.push_back(Entry(Param > 0x8000 ? 4 : 2, Word));
  CollectStateWords(*this, list);
}

// --- SET -------------------------------------------------------------------------

bool TSymSet::CreateFromStream(TKovStream& s) {
  int16_t left, top, bottom;
  uint16_t right;
  if (!s.ReadU16(SetWord) || !s.ReadU16(SetMask) || !s.ReadI16(left) || !s.ReadI16(top) || !s.ReadU16(right) ||
      !s.ReadI16(bottom))
    return false;
  // The top bit of the right edge is the block flag, so it must be cleared before the rectangle is
  // built: 0x8064 means a blocking area with right edge 100. WriteToStream puts the bit back.
  ClickBlock = (right & 0x8000) != 0;
  right &= 0x7FFF;
  // Word repeats SetWord because FindClickable looks at Word for every kind of clickable symbol.
  // SetParams and ShiftWords keep the two equal.
  Word = SetWord;
  ClickRect = TKovRect{left, top, right, bottom};
  ZoomReadRect(ClickRect);
  X = static_cast<int16_t>((ClickRect.Left + ClickRect.Right) >> 1);
  Y = static_cast<int16_t>((ClickRect.Top + ClickRect.Bottom) >> 1);
  // A blocking area goes into a list of its own: it is consulted during a click but is not a
  // target itself.
  if (ClickBlock)
    RegisterClickBlock(this);
  else
    RegisterClickable(this);
  return true;
}

void TSymSet::WriteToStream(TKovStream& s) {
  s.WriteU16(SetWord);
  s.WriteU16(SetMask);
  s.WriteI16(static_cast<int16_t>(ClickRect.Left));
  s.WriteI16(static_cast<int16_t>(ClickRect.Top));
  s.WriteU16(static_cast<uint16_t>((ClickRect.Right & 0x7FFF) | (ClickBlock ? 0x8000 : 0)));
  s.WriteI16(static_cast<int16_t>(ClickRect.Bottom));
}

void TSymSet::Draw(uint8_t, uint8_t) {
  ++SymbolDrawCount;
  // A selected area shows in the blink phase and hides outside it; an unselected one follows
  // ShowSetAreas. Hidden still means drawing, in page colour 0, which wipes out a frame drawn
  // earlier.
  const bool hidden = (Selected && !BlinkPhase) || (!Selected && !SymbolMenu.ShowSetAreas);
  const QRgb c = hidden ? PageColours[0] : PageColours[15];
  const TKovRect& r = ClickRect;
  DrawContext.FillRectColour(TKovRect{r.Left, r.Top, r.Right, r.Top + 1}, c);
  DrawContext.FillRectColour(TKovRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, c);
  DrawContext.FillRectColour(TKovRect{r.Left, r.Top, r.Left + 1, r.Bottom}, c);
  DrawContext.FillRectColour(TKovRect{r.Right - 1, r.Top, r.Right, r.Bottom}, c);
  Redraw = Selected;
}

void TSymSet::Refresh() {
  // The area shows no value, so no word is compared; its frame is drawn only while the tool
  // palette is shown.
  if (DrawContext.ToolPaletteShown && (Redraw || Selected || SymbolMenu.ShowSetAreas)) Draw(255, 255);
}

void TSymSet::Click() {
  // Works from the word as it is now and sends the complete word back, low byte first.
  const uint16_t v = SetClickValue(GetWord(SetWord), SetMask);
  const uint8_t bytes[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
  Write(bytes, SetWord, 2);
}

void TSymSet::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  MoveRectBy(ClickRect, dx, dy);
}

void TSymSet::SetParams(const TSymParams& p) {
  Filled = false;
  ClickBlock = p.ClickBlock != 0;
  SetWord = static_cast<uint16_t>(p.RunWord);
  Word = SetWord;
  SetMask = SetMaskFor(MaskOfBit(p.RunBitKind, p.RunBit), p.OneOf16 != 0);
}

void TSymSet::GetParams(TSymParams& p) {
  EditorState.CurPoint = TPointAttr{X, Y, LineColour, FillColour, Raster, Step};
  p.KindMask = 16;
  p.ClickBlock = ClickBlock;
  p.RunWord = SetWord;
  // A one-of-16 mask is recognised by having at least 8 bits set without being full. 0xFFF7
  // qualifies and is flipped to 0x0008 below, so that BitOfMask sees a single bit.
  p.OneOf16 = SetMask != 0xFFFF && std::popcount(SetMask) >= 8 && !ClickBlock;
  BitOfMask(p.OneOf16 ? static_cast<uint16_t>(SetMask ^ 0xFFFF) : SetMask, p.RunBitKind, p.RunBit);
}

void TSymSet::ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) {
  auto* ref = dynamic_cast<TSymSet*>(&reference);
  if (!ref) return;
  ShiftOne(SetWord, ref->SetWord, first, last, offset);
  Word = SetWord;
}

void TSymSet::CollectWords(std::vector<uint32_t>& list) { list.push_back(Entry(2, SetWord)); }

// --- CURV ------------------------------------------------------------------------

namespace {
// Points held by all curves alive, against kCurvePointBudget.
int64_t CurvePointsHeld = 0;
}  // namespace

// Gives the points back to the shared budget, from which other curves can then draw.
TSymCurve::~TSymCurve() { CurvePointsHeld -= static_cast<int64_t>(Points.size()); }

void TSymCurve::AllocatePoints(uint16_t count) {
  // The curve's own points are returned first, so they count as free when it is given a new size.
  // If 300 points are then free and 500 are asked for, it gets 300; this is why other methods
  // limit themselves to Points.size() and not to MaxPoints.
  CurvePointsHeld -= static_cast<int64_t>(Points.size());
  const int64_t room = std::max<int64_t>(0, kCurvePointBudget - CurvePointsHeld);
  Points.assign(static_cast<size_t>(std::min<int64_t>(count, room)), QPoint());
  // A plain assign to fewer points would keep the old memory reserved.
  Points.shrink_to_fit();
  CurvePointsHeld += static_cast<int64_t>(Points.size());
}

bool TSymCurve::CreateFromStream(TKovStream& s) {
  if (!ReadSymPart(s)) return false;
  Option = OptionOf(ParamHigh());
  if (!ReadBase(s)) return false;
  if (!s.ReadU16(Top) || !s.ReadU16(Bottom) || !s.ReadU16(XStep) || !s.ReadI16(CurveStyle) ||
      !s.ReadU16(MaxPoints) || !s.ReadU16(CountWord))
    return false;
  Filled = false;
  // An address with no valid word after it is replaced by 0, and saving the page then writes that
  // 0.
  if (Word + 1 > MaxWord) Word = 0;
  if (CountWord + 1 > MaxWord) CountWord = 0;
  AllocatePoints(MaxPoints);
  return true;
}

void TSymCurve::WriteToStream(TKovStream& s) {
  WriteSymPart(s);
  WriteBase(s);
  s.WriteU16(Top);
  s.WriteU16(Bottom);
  s.WriteU16(XStep);
  s.WriteI16(CurveStyle);
  s.WriteU16(MaxPoints);
  s.WriteU16(CountWord);
}

void TSymCurve::Refresh() {
  const int16_t first = static_cast<int16_t>(GetWord(Word));
  int32_t n = GetWord(CountWord);
  // A count of 0 or above the maximum means all points: with MaxPoints 100, both 0 and 250 give
  // 100.
  if (n == 0 || n > MaxPoints) n = MaxPoints;
  // A curve short of room (kCurvePointBudget) computes the points it holds.
  n = std::min<int32_t>(n, static_cast<int32_t>(Points.size()));
  // A change is recognised by the first value or the count; the remaining values are read only
  // once a redraw is decided.
  ValueChanged = first != LastFirst || n != PointCount;
  LastFirst = first;
  // Same order as in CommonRefresh. The decision is made here because the old line must be wiped
  // out before the points are replaced.
  const bool wasAlarm = Alarm;
  const bool r = StateChanged(RunWord, RunMask, Running) && !wasAlarm;
  const bool a = StateChanged(AlarmWord, AlarmMask, Alarm);
  if (!a && !r && !(BlinkPass && Redraw) && !DrawContext.FullRedraw && !ValueChanged) return;
  const int32_t oldCount = std::min<int32_t>(PointCount, static_cast<int32_t>(Points.size()));
  // Draws the old line over in the fill colour with the same style, which works only while Points
  // still holds the old positions.
  if (!DrawContext.FullRedraw && oldCount > 1) {
    DrawContext.SetRop2(TRop2::CopyPen);
    DrawContext.SetPen(&Redraw, static_cast<uint16_t>(CurveStyle), FillColour, 0);
    DrawContext.Polyline(Points.data(), oldCount);
  }
  n = std::min<int32_t>(n, static_cast<int32_t>(Points.size()));
  PointCount = static_cast<uint16_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    // Kept within 32 bits: a damaged record may hold any count and step.
    const int32_t x = static_cast<int32_t>(std::min<int64_t>(X + static_cast<int64_t>(i) * XStep, INT32_MAX));
    // Step is the distance between values in words: from word 500 with step 2 the points use 500,
    // 502, 504. Past the end of the memory CurveY gets 0 and is told that the value is not valid.
    const int32_t k = Word + i * Step;
    const bool valid = k + 1 <= MaxWord;
    const int32_t y = CurveY(Y, Top, Bottom, Param, static_cast<int16_t>(valid ? GetWord(k) : 0), valid);
    // Zoom is applied here and not on loading, so X, Y, Top and Bottom of a curve stay in unzoomed
    // page units.
    Points[i] = QPoint(MulDiv(x, DrawContext.ZoomX, 100), MulDiv(y, DrawContext.ZoomY, 100));
  }
  Draw(255, 255);
  ValueChanged = false;
}

void TSymCurve::Draw(uint8_t lineColour, uint8_t fillColour) {
  ++SymbolDrawCount;
  Filled = false;
  StateColours(*this, lineColour, fillColour);
  TGraphObject::Draw(lineColour, fillColour);
  const int32_t n = std::min<int32_t>(PointCount, static_cast<int32_t>(Points.size()));
  // Uses the points of the last Refresh; fewer than two make no line.
  if (n >= 2) {
    lineColour = SelectedColour(*this, lineColour, LineColour);
    DrawContext.SetPen(&Redraw, static_cast<uint16_t>(CurveStyle), lineColour, LineColour);
    DrawContext.Polyline(Points.data(), n);
  }
  if (Selected) Redraw = true;
}

void TSymCurve::MoveBy(int dx, int dy) {
  TGraphObject::MoveBy(dx, dy);
  // With MoveInBoxOnly the upper and lower limits are tested separately, so one can move while the
  // other stays and the height of the curve changes.
  if (!ModelEdit.MoveInBoxOnly) {
    Top = static_cast<uint16_t>(Top + dy);
    Bottom = static_cast<uint16_t>(Bottom + dy);
    return;
  }
  if (InSavedRect(X + XStep, Top)) Top = static_cast<uint16_t>(Top + dy);
  if (InSavedRect(X, Bottom)) Bottom = static_cast<uint16_t>(Bottom + dy);
}

void TSymCurve::SetParams(const TSymParams& p) {
  TakeCommonParams(*this, p);
  // Style in the low byte, width in the high byte: style 2 with width 3 gives 0x0302. GetParams
  // splits them again.
  CurveStyle = static_cast<int16_t>(EditorState.CurLine.Style | (EditorState.CurLine.Width << 8));
  Param = static_cast<uint16_t>(p.MaxValue);
  CountWord = static_cast<uint16_t>(p.CurveShownCount);
  // Must follow TakeCommonParams, which has just filled Step from the editor's point.
  Step = static_cast<uint8_t>(p.CurveWordStep);
  const uint16_t count = static_cast<uint16_t>(std::clamp(p.CurveMaxCount, 0, 0xFFFF));
  // Points are replaced only when their number changes. Setting PointCount to 0 keeps the next
  // Refresh from wiping out a line through points that were never computed.
  if (count != MaxPoints) {
    MaxPoints = count;
    AllocatePoints(MaxPoints);
    PointCount = 0;
  }
}

void TSymCurve::GetParams(TSymParams& p) {
  GiveCommonParams(*this, p);
  EditorState.CurLine = TLineAttr{static_cast<uint8_t>(CurveStyle & 0xFF), static_cast<uint8_t>(CurveStyle >> 8)};
  p.MaxValue = Param;
  p.CurveMaxCount = MaxPoints;
  p.CurveShownCount = CountWord;
  p.CurveWordStep = Step;
}

void TSymCurve::ShiftWords(TGraphSym& reference, int32_t first, int32_t last, int32_t offset) {
  ShiftStateWords(*this, reference, first, last, offset);
}

void TSymCurve::CollectWords(std::vector<uint32_t>& list) { CollectStateWords(*this, list); }

// --- Page level --------------------------------------------------------------------

void RegisterSymbolClasses() {
  // Each factory hands out its object as a TGraphObject pointer, so all of them have the same
  // signature.
  RegisterObjectClass(kindSymSym, [] { return static_cast<TGraphObject*>(new TSymSym); });
  RegisterObjectClass(kindSymNum, [] { return static_cast<TGraphObject*>(new TSymNum); });
  RegisterObjectClass(kindSymTxt, [] { return static_cast<TGraphObject*>(new TSymTxt); });
  RegisterObjectClass(kindSymBar, [] { return static_cast<TGraphObject*>(new TSymBar); });
  RegisterObjectClass(kindSymSet, [] { return static_cast<TGraphObject*>(new TSymSet); });
  RegisterObjectClass(kindSymCurve, [] { return static_cast<TGraphObject*>(new TSymCurve); });
}

void RefreshSymbolList(TKovList* list) {
  DrawContext.SetWindowOriginToScroll();
  // A null list or a blocked update skips only the symbols; the steps after the loop still run.
  // Blocking counts only while the tool palette is shown.
  if (list && !(DrawContext.ToolPaletteShown && SymbolMenu.UpdateBlocked))
    for (TGraphObject* o : *list) o->Refresh();
  // Cleared after the loop so that every symbol of the list sees it, and the next pass goes back
  // to drawing changes only.
  DrawContext.FullRedraw = false;
  DrawContext.EndDraw();
}

void RefreshSymbols() { RefreshSymbolList(SymList); }

void DrawSymbolLayer(TKovList* list) {
  DrawContext.FullRedraw = true;
  RefreshSymbolList(list);
}

namespace {
// All four edges belong to the rectangle.
bool Contains(const TKovRect& r, int32_t x, int32_t y) {
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}
}  // namespace

int FindClickable(int32_t x, int32_t y) {
  for (size_t i = 0; i < ClickableList.size(); ++i) {
    auto* k = dynamic_cast<TSymKlik*>(ClickableList[i]);
    // The first match in list order wins, so of two overlapping symbols the one earlier in the
    // list gets the click.
    if (!k || !Contains(k->ClickRect, x, y)) continue;
    // While changes are not allowed, only symbols on the page number word still react.
    if (!ChangeAllowed && k->Word != kPageNumberWord) continue;
    // Without any block areas the loop below does not run, so the start value must already be
    // false then.
    bool blocked = !ClickBlockList.empty();
    for (TGraphSym* b : ClickBlockList) {
      auto* set = dynamic_cast<TSymSet*>(b);
      if (!set || !Contains(set->ClickRect, x, y) || (GetWord(set->SetWord) & set->SetMask) == 0) {
        blocked = false;
        break;
      }
    }
    if (!blocked) return static_cast<int>(i);
  }
  return -1;
}

void ClickAt(int32_t x, int32_t y) {
  if (!SymList || SymList->Empty()) return;
  const int i = FindClickable(x, y);
  if (i >= 0) {
    // The former value is put back instead of false, so a click handled inside another one does
    // not end the outer one's mark.
    const bool outer = ClickInProgress;
    ClickInProgress = true;
    ClickableList[static_cast<size_t>(i)]->Click();
    ClickInProgress = outer;
    // Refreshes at once, so the effect of the click shows without waiting for the next pass.
    RefreshSymbols();
  }
}
