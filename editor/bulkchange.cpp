/*
 * Runs bulk edits over a page list and turns the rules behind them into text and back. Word and
 * colour changes take a copy of the list, then let each rule edit the live objects while the copy
 * keeps the old values. The model's own operations read their box limit from the global
 * EditorState and add up their changes there, so TModelLimit has to live around those calls.
 * ChangeSymbols works on the parameter bytes directly and does its own limiting and counting.
 */
#include "editor/bulkchange.h"

#include <charconv>
#include <memory>

#include "foundation/inifile.h"
#include "page/editorstate.h"
#include "page/symbolrules.h"
#include "page/symbols.h"

namespace {

constexpr size_t kMaxRuleFileBytes = 1 << 20;

// Numbers of a rule line: "100, 199, -50" (fields separated by commas,
// blanks around them). Empty when a field is not a decimal number.
std::vector<int32_t> Numbers(const std::string& text) {
  std::vector<int32_t> out;
  size_t pos = 0;
  // The test pos <= size lets an empty last field be seen: "4, 12," ends with pos equal to the
  // size, finds a blank field and refuses the line. At most eight fields are read, which is still
  // too many for either kind of rule.
  for (int guard = 0; guard < 8 && pos <= text.size(); ++guard) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    size_t b = pos, e = comma;
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    int32_t v = 0;
    // A value beyond 32 bits sets ec, and "12x" stops before the end of the field; either one
    // rejects the whole line, not just the field.
    const auto [end, ec] = std::from_chars(text.data() + b, text.data() + e, v);
    if (b == e || ec != std::errc() || end != text.data() + e) return {};
    out.push_back(v);
    pos = comma + 1;
  }
  return out;
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> lines;
  if (!ReadFileBytes(file, bytes, kMaxRuleFileBytes)) return lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (b != '\r') {
      line += static_cast<char>(b);
    }
  }
  // A last line without a line break still counts. Blank lines inside the file are kept as empty
  // strings and fall out later, when ParseRule finds no numbers in them.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

template <class R>
std::vector<R> LoadRules(const std::string& file) {
  std::vector<R> rules;
  for (const std::string& line : Lines(file)) {
    R r;
    // Only the form is checked here. A rule such as "5, 5" loads, and is passed over by Valid()
    // when the rules are applied.
    if (ParseRule(line, r)) rules.push_back(r);
  }
  return rules;
}

template <class R>
bool SaveRules(const std::string& file, const std::vector<R>& rules) {
  std::string text;
  for (const R& r : rules) text += RuleText(r) + "\r\n";
  return ReplaceFile(file, text);
}

// The model's operations read their limit from the editor state: set for
// one change, restored after it.
class TModelLimit {
 public:
  // The members take the old settings before the body overwrites them. ChangeCount is zeroed but
  // not put back, so a second limit opened inside the first would lose the first one's count.
  explicit TModelLimit(const TBoxLimit& limit)
      : BoxOn(EditorState.SearchBoxOn.load()),
        Box(EditorState.SearchRect),
        Colours(EditorState.ColoursInBoxOnly),
        Fonts(EditorState.FontsInBoxOnly) {
    EditorState.SearchBoxOn = limit.On;
    EditorState.SearchRect = limit.Box;
    EditorState.ColoursInBoxOnly = limit.On;
    EditorState.FontsInBoxOnly = limit.On;
    EditorState.ChangeCount = 0;
  }
  ~TModelLimit() {
    EditorState.SearchBoxOn = BoxOn;
    EditorState.SearchRect = Box;
    EditorState.ColoursInBoxOnly = Colours;
    EditorState.FontsInBoxOnly = Fonts;
  }
  int32_t Count() const { return EditorState.ChangeCount; }

 private:
  bool BoxOn;
  TKovRect Box;
  bool Colours, Fonts;
};

// A NUM or TXT symbol.
bool IsTextSymbol(uint16_t kind) { return kind == kindSymNum || kind == kindSymTxt; }

// Counts real changes only: with high 0x05, turning on bit 0x02 stores 0x07 and adds one; doing it
// again returns early.
void SetBit(TGraphSym& s, uint8_t bit, bool on, int32_t& count) {
  const uint8_t high = s.ParamHigh();
  const uint8_t now = on ? static_cast<uint8_t>(high | bit) : static_cast<uint8_t>(high & ~bit);
  if (now == high) return;
  s.SetParamHigh(now);
  ++count;
}

}  // namespace

std::string RuleText(const TWordRule& r) {
  return std::to_string(r.First) + ", " + std::to_string(r.Last) + ", " + std::to_string(r.Add);
}
std::string RuleText(const TColourRule& r) { return std::to_string(r.Old) + ", " + std::to_string(r.New); }

// On failure r is left as it was, since it is assigned only after the number of fields has
// matched.
bool ParseRule(const std::string& text, TWordRule& r) {
  const std::vector<int32_t> n = Numbers(text);
  if (n.size() != 3) return false;
  r = {n[0], n[1], n[2]};
  return true;
}
bool ParseRule(const std::string& text, TColourRule& r) {
  const std::vector<int32_t> n = Numbers(text);
  if (n.size() != 2) return false;
  r = {n[0], n[1]};
  return true;
}

std::vector<TWordRule> LoadWordRules(const std::string& file) { return LoadRules<TWordRule>(file); }
std::vector<TColourRule> LoadColourRules(const std::string& file) { return LoadRules<TColourRule>(file); }
bool SaveWordRules(const std::string& file, const std::vector<TWordRule>& rules) { return SaveRules(file, rules); }
bool SaveColourRules(const std::string& file, const std::vector<TColourRule>& rules) {
  return SaveRules(file, rules);
}

// kindSymSym gives 1, and a kind two above it gives 1 << 2 = 4. Kinds outside the range give 0,
// which no mask can match, and the range test also keeps the shift from going negative.
uint32_t SymbolKindBit(uint16_t kind) {
  return kind >= kindSymSym && kind <= kindSymCurve ? 1u << (kind - kindSymSym) : 0;
}

int32_t ShiftWordsOfList(TKovList& symbols, const std::vector<TWordRule>& rules, const TBoxLimit& limit,
                         uint32_t kindFilter) {
  RegisterSymbolClasses();
  const std::unique_ptr<TKovList> copy = CopyList(symbols);
  // Symbols and their copies are paired by index below, so a copy of another length would pair the
  // wrong ones. Leaving here comes before the first change.
  if (!copy || copy->Count() != symbols.Count()) return -1;
  TModelLimit model(limit);
  for (const TWordRule& rule : rules) {
    if (!rule.Valid()) continue;
    for (int i = 0; i < symbols.Count(); ++i) {
      auto* s = dynamic_cast<TGraphSym*>(symbols[i]);
      auto* ref = dynamic_cast<TGraphSym*>((*copy)[i]);
      if (!s || !ref || !limit.Passes(*s)) continue;
      if (kindFilter && !(kindFilter & SymbolKindBit(s->Kind))) continue;
      // With rules 100..199 +100 and 200..299 +100, a word 150 becomes 250 under the first; the
      // second is matched against the copy's 150 and leaves it there.
      s->ShiftWords(*ref, rule.First, rule.Last, rule.Add);
    }
  }
  return model.Count();
}

// A dry run of ShiftWordsOfList: the class, box and kind tests must stay the same as there, or the
// two would disagree on which symbols are touched. The search stops at the first hit in list
// order, and the text numbers objects from 1.
std::string ShiftLeavesMemory(const TKovList& symbols, const std::vector<TWordRule>& rules, const TBoxLimit& limit,
                              uint32_t kindFilter, int32_t maxWord) {
  for (int i = 0; i < symbols.Count(); ++i) {
    auto* s = dynamic_cast<const TGraphSym*>(symbols[i]);
    if (!s || !limit.Passes(*s) || (kindFilter && !(kindFilter & SymbolKindBit(s->Kind)))) continue;
    const auto* set = dynamic_cast<const TSymSet*>(s);
    const std::vector<int32_t> fields =
        set ? std::vector<int32_t>{set->SetWord} : std::vector<int32_t>{s->Word, s->RunWord, s->AlarmWord};
    for (int32_t old : fields) {
      // The last rule that matches decides (every rule sees the old value).
      int64_t result = old;
      // No early exit, so a later match overwrites an earlier one. The sum is made in 64 bits
      // because old and Add can each be near the 32-bit limit.
      for (const TWordRule& r : rules)
        if (r.Valid() && old >= r.First && old <= r.Last) result = static_cast<int64_t>(old) + r.Add;
      // A word that no rule moves is not reported, even if it already lies outside the range.
      if (result != old && (result < 0 || result > maxWord))
        return "word " + std::to_string(old) + " of object " + std::to_string(i + 1) + " would become " +
               std::to_string(result) + ", outside 0.." + std::to_string(maxWord);
    }
  }
  return {};
}

int32_t ReplaceColoursOfList(TKovList& list, const std::vector<TColourRule>& rules, const TBoxLimit& limit) {
  RegisterSymbolClasses();
  const std::unique_ptr<TKovList> copy = CopyList(list);
  if (!copy || copy->Count() != list.Count()) return -1;
  TModelLimit model(limit);
  // The range test comes before the casts to a byte, which would otherwise turn index 260 into 4.
  // The box is not tested here: ReplaceColours gets it through the state set by TModelLimit.
  for (const TColourRule& rule : rules)
    if (rule.Valid() && rule.Old >= 0 && rule.Old <= 255 && rule.New >= 0 && rule.New <= 255)
      list.ReplaceColours(*copy, static_cast<uint8_t>(rule.Old), static_cast<uint8_t>(rule.New));
  return model.Count();
}

// Unlike the kindFilter of the word change, a Kinds of 0 selects no symbol at all.
int32_t ChangeSymbols(TKovList& symbols, const TSymbolChange& c, const TBoxLimit& limit) {
  int32_t count = 0;
  for (TGraphObject* o : symbols) {
    auto* s = dynamic_cast<TGraphSym*>(o);
    if (!s || !limit.Passes(*s) || !(c.Kinds & SymbolKindBit(s->Kind))) continue;
    const uint16_t kind = s->Kind;
    if (c.SetOption && (kind == kindSymSym || IsTextSymbol(kind))) {
      // The second modulo brings negative input into 0..7: -1 % 8 is -1, plus 8 is 7.
      const int32_t option = ((c.Option % 8) + 8) % 8;
      if (OptionOf(s->ParamHigh()) != option) {
        // The option sits in bits 4 to 6 of the high byte and the other bits are kept: 0x83 with
        // option 5 becomes 0xD3. The Option field is updated along with it so that the two agree.
        s->SetParamHigh(static_cast<uint8_t>((s->ParamHigh() & ~0x70) | option << 4));
        s->Option = option;
        ++count;
      }
    }
    if (kind == kindSymNum) {
      const uint8_t low = s->ParamLow();
      uint8_t now = low;
      // Digits take the upper half of the low byte and decimals the lower. From 0x41, digits 6 and
      // decimals 2 give 0x61 and then 0x62, counted as two changes because each half is compared
      // separately.
      if (c.SetDigits) now = static_cast<uint8_t>((now & 0x0F) | (((c.Digits % 16) + 16) % 16) << 4);
      if (now != low) ++count;
      const uint8_t afterDigits = now;
      if (c.SetDecimals) now = static_cast<uint8_t>((now & 0xF0) | (c.Decimals & 0x0F));
      if (now != afterDigits) ++count;
      s->SetParamLow(now);
      if (c.SetSigned) SetBit(*s, kNumSignedBit, c.Signed, count);
    }
    if (kind == kindSymTxt && c.SetTextLength && s->ParamLow() != static_cast<uint8_t>(c.TextLength)) {
      s->SetParamLow(static_cast<uint8_t>(c.TextLength));
      ++count;
    }
    if (IsTextSymbol(kind) && c.SetChangeAllowed) SetBit(*s, kChangeAllowedBit, c.ChangeAllowed, count);
  }
  return count;
}

int32_t ChangeFonts(TKovList& list, int32_t step, int32_t from, int32_t to, const TBoxLimit& limit) {
  // One bad index cancels the whole font replacement: from 3 to 12 reads as 0 to 0. If step is 0
  // as well, the function returns before EditorState is touched.
  if (from < 0 || from > 10 || to < 0 || to > 10) from = to = 0;
  if (step == 0 && from == to) return 0;
  TModelLimit model(limit);
  list.ChangeFontAll(step, from, to);
  return model.Count();
}
