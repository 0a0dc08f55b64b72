// Bulk changes of a page's objects: words renumbered by rules, colours
// replaced, symbol formats and fonts changed, each optionally limited to
// the search box (objects whose anchor lies inside it, edges included).
// Every function returns the number of field changes it made (the "Valmis"
// report's count). Headless; main thread.
//
// Word and colour changes work against an unchanged copy of the list, so
// every rule sees the values as they were before the change: a word moved by
// one rule is not moved again by a later one, and where rules overlap the
// last matching rule decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page/graphobject.h"
#include "page/kovlist.h"

// The search-box limit of one change.
struct TBoxLimit {
  bool On = false;  // "Vain hakurudussa" ticked while a search box is shown
  TKovRect Box;
  bool Passes(const TGraphObject& o) const {
    return !On || (o.X >= Box.Left && o.X <= Box.Right && o.Y >= Box.Top && o.Y <= Box.Bottom);
  }
};

// A word rule: words First..Last (inclusive) move by Add (16-bit, wrapping).
struct TWordRule {
  int32_t First = 0, Last = 0, Add = 0;
  bool Valid() const { return Last >= First && Add != 0; }
  bool operator==(const TWordRule&) const = default;
};
// A colour rule: palette index Old becomes New.
struct TColourRule {
  int32_t Old = 0, New = 0;
  bool Valid() const { return Old != New; }
  bool operator==(const TColourRule&) const = default;
};

// Rule texts as the rule files keep them: "100, 199, 1000" and "4, 12".
std::string RuleText(const TWordRule& r);
std::string RuleText(const TColourRule& r);
bool ParseRule(const std::string& text, TWordRule& r);
bool ParseRule(const std::string& text, TColourRule& r);

// "WrdMuut.txt" / "ColMuut.txt": one rule a line. Unreadable lines are
// dropped; a missing file gives no rules. Save writes CR LF lines through
// the one write-and-rename.
std::vector<TWordRule> LoadWordRules(const std::string& file);
std::vector<TColourRule> LoadColourRules(const std::string& file);
bool SaveWordRules(const std::string& file, const std::vector<TWordRule>& rules);
bool SaveColourRules(const std::string& file, const std::vector<TColourRule>& rules);

// Symbol kinds as bits (1 << (kind - kindSymSym)) for the "Filter" of the
// word change; 0 means every kind.
uint32_t SymbolKindBit(uint16_t kind);

// "Wordien muutos": the words (value, run and alarm word; a SET symbol's one
// word) of the symbols. -1 when the unchanged copy could not be made (the
// list is left as it is).
int32_t ShiftWordsOfList(TKovList& symbols, const std::vector<TWordRule>& rules, const TBoxLimit& limit,
                         uint32_t kindFilter = 0);

// A word change that would move a word below 0 or past maxWord (the rules'
// 16-bit wrap would bind the symbol to a word the memory does not have):
// a text naming the first such word, empty when there is none. The list is
// not changed.
std::string ShiftLeavesMemory(const TKovList& symbols, const std::vector<TWordRule>& rules, const TBoxLimit& limit,
                              uint32_t kindFilter, int32_t maxWord);

// "Värien Muutos" on one list (the picture, then the symbols): line and fill
// colours, the symbols' four state colours and a SYM's picture. -1 as above.
int32_t ReplaceColoursOfList(TKovList& list, const std::vector<TColourRule>& rules, const TBoxLimit& limit);

// "Symbolimuutoksia": each item applies only when its check box is ticked.
struct TSymbolChange {
  uint32_t Kinds = 0;  // SymbolKindBit of the kinds ticked
  bool SetOption = false;
  int32_t Option = 0;  // modulo 8 (SYM, NUM, TXT)
  bool SetChangeAllowed = false;
  bool ChangeAllowed = false;  // NUM, TXT
  bool SetTextLength = false;
  int32_t TextLength = 0;  // TXT
  bool SetDigits = false;
  int32_t Digits = 0;  // NUM, modulo 16
  bool SetDecimals = false;
  int32_t Decimals = 0;  // NUM
  bool SetSigned = false;
  bool Signed = false;  // NUM
};
int32_t ChangeSymbols(TKovList& symbols, const TSymbolChange& change, const TBoxLimit& limit);

// "Fontti": size steps by step (clamped to 1..10) and font index from -> to,
// of texts, NUM and TXT symbols and a SYM's picture. from/to outside 0..10
// both read as 0.
int32_t ChangeFonts(TKovList& list, int32_t step, int32_t from, int32_t to, const TBoxLimit& limit);
