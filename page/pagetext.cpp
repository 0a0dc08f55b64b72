/*
 * Converts page files to editable text and back. Both directions are driven by one table of record
 * layouts, which gives the fields of a tag in file order, so a layout added there works for
 * dumping and building alike. The dump walks the bytes recursively and indents members below their
 * owner. The build first turns the lines into a tree of nodes, using the indentation to find
 * owners, and then encodes that tree, so member counts come from the tree and no bytes are handed
 * out after an error.
 */
#include "page/pagetext.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "foundation/textutil.h"
#include "page/graphobject.h"
#include "page/kovstream.h"
#include "page/pagefile.h"

namespace {

using F = TFieldType;

// The record parts shared by several layouts.
const std::vector<TFieldDesc> kCommon = {
    {F::I16, "X"},     {F::I16, "Y"},  {F::Colour, "LineColour"}, {F::Colour, "FillColour"},
    {F::U8, "Raster"}, {F::U8, "Step"}};
// WidthButton is one byte shown as two keys, which is why it carries a second name.
const std::vector<TFieldDesc> kLine = {{F::U8, "LineStyle"}, {F::WidthButton, "LineWidth", "Button"}};
const std::vector<TFieldDesc> kRect16 = {
    {F::I16, "Left"}, {F::I16, "Top"}, {F::I16, "Right"}, {F::I16, "Bottom"}};
const std::vector<TFieldDesc> kFontBytes = {{F::U8, "Font"}, {F::U8, "Size"}, {F::U8, "Rotated"}};

// Shared front part of the symbol records. With memberCount the second field holds the number of
// members instead of plain bits; the members themselves follow later in the record.
std::vector<TFieldDesc> SymPart(bool memberCount) {
  return {{F::U16, "Word"},
          {memberCount ? F::MemberCount8 : F::Hex8, "ParamLow"},
          {F::Hex8, "ParamHigh"},
          {F::U16, "RunWord"},
          {F::Hex16, "RunMask"},
          {F::U16, "AlarmWord"},
          {F::Hex16, "AlarmMask"},
          {F::Colour, "AlarmLineColour"},
          {F::Colour, "AlarmFillColour"},
          {F::Colour, "StopLineColour"},
          {F::Colour, "StopFillColour"}};
}

std::vector<TFieldDesc> Join(std::initializer_list<std::vector<TFieldDesc>> parts) {
  std::vector<TFieldDesc> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The table is built at the first call, so it does not depend on the start-up order of other
// files. Map entries keep their address when others are added, which lets dumper and nodes hold
// pointers to a layout.
std::map<uint16_t, TRecordLayout>& Layouts() {
  static std::map<uint16_t, TRecordLayout> table = [] {
    std::map<uint16_t, TRecordLayout> t;
    auto add = [&](uint16_t tag, std::vector<TFieldDesc> fields) {
      t[tag] = TRecordLayout{tag, ObjectClassName(tag), std::move(fields)};
    };
    add(kindPaint, Join({kCommon, kRect16}));
    add(kindCircle, Join({kCommon, kLine, {{F::I16, "RadiusX"}, {F::I16, "RadiusY"}}}));
    add(kindRect, Join({kCommon, kLine, {{F::I16, "X2"}, {F::I16, "Y2"}}}));
    add(kindPoly, Join({kCommon, kLine, {{F::Points16, "Points"}}}));
    add(kindText, Join({kCommon, kFontBytes, {{F::Text8, "Text"}}}));
    add(kindArc, Join({kCommon, kLine, {{F::U16, "StartAngle"}, {F::U16, "EndAngle"}, {F::U16, "Radius"}}}));
    add(kindGroup, Join({kCommon, {{F::Text8, "Name"}, {F::Members16, "Members"}}}));
    // The count is read in the front part and used by Members8 at the end, so the order of these
    // two fields matters.
    add(kindSymSym, Join({SymPart(true), {{F::Members8, "Members"}}}));
    add(kindSymNum, Join({SymPart(false), kCommon, kFontBytes}));
    add(kindSymTxt, Join({SymPart(false), kCommon, kFontBytes}));
    add(kindSymBar, Join({SymPart(false), kCommon, kRect16}));
    add(kindSymSet, {{F::U16, "SetWord"},
                     {F::Hex16, "SetMask"},
                     {F::I16, "Left"},
                     {F::I16, "Top"},
                     {F::RightFlag, "Right", "ClickBlock"},
                     {F::I16, "Bottom"}});
    add(kindSymCurve, Join({SymPart(false),
                            kCommon,
                            {{F::U16, "Top"},
                             {F::U16, "Bottom"},
                             {F::U16, "XStep"},
                             {F::I16, "CurveStyle"},
                             {F::U16, "MaxPoints"},
                             {F::U16, "CountWord"}}}));
    return t;
  }();
  return table;
}

bool HasMembers(const TRecordLayout& layout) {
  return std::any_of(layout.Fields.begin(), layout.Fields.end(),
                     [](const TFieldDesc& f) { return f.Type == F::Members16 || f.Type == F::Members8; });
}

// --- Texts ------------------------------------------------------------------

std::string QuoteText(const std::string& bytes) {
  // Control bytes are escaped, so a text holding a line break still fits on one line: the bytes 41
  // 0A become "A\x0A". Bytes without a Windows-1252 character are escaped as well, because UTF-8
  // could not carry them back.
  std::string out = "\"";
  for (unsigned char b : bytes) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 0x20 || b == 0x7F || Win1252Undefined(b)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += Win1252ToUtf8(std::string(1, static_cast<char>(b)));
    }
  }
  return out + "\"";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Quoted UTF-8 text (quotes already removed) to Windows-1252 bytes.
bool UnquoteText(const std::string& text, std::string& bytes, std::string& error) {
  bytes.clear();
  // The loop has no step of its own: each branch advances by what it consumed, two or four
  // characters for an escape, one for ASCII, up to four for UTF-8.
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      if (i + 1 >= text.size()) {
        error = "a text ends with \\";
        return false;
      }
      const char e = text[i + 1];
      if (e == '"' || e == '\\') {
        bytes += e;
        i += 2;
      } else if (e == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 &&
                 HexValue(text[i + 3]) >= 0) {
        // \x41 gives 4 * 16 + 1 = 65, the byte of the letter A.
        bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
        i += 4;
      } else {
        error = "unknown escape in a text (use \\\", \\\\ or \\xNN)";
        return false;
      }
    } else if (c < 0x80) {
      bytes += static_cast<char>(c);
      ++i;
    } else {
      // The lead byte gives the length of the sequence: 0xE2 means 3 bytes. A continuation byte
      // (0x80 to 0xBF) cannot start a character and gives 0, which is an error.
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      if (n == 0 || i + n > text.size()) {
        error = "a text is not valid UTF-8";
        return false;
      }
      const std::string ch = text.substr(i, n);
      const std::string b = Utf8ToWin1252(ch);
      // Exactly one byte must come out. A lone "?" is treated as a failed conversion; a question
      // mark typed in the text is ASCII and took the branch above.
      if (b.size() != 1 || b == "?") {
        error = "a character of a text has no Windows-1252 code";
        return false;
      }
      bytes += b;
      i += n;
    }
  }
  return true;
}

// --- Dump -------------------------------------------------------------------

class TDumper {
 public:
  // The stream is held by reference and must already stand behind the page header.
  explicit TDumper(TKovStream& s) : S(s) {}

  // Dumps one object record (tag included) at the given depth; false when
  // the dump has to stop (a comment says why).
  bool Object(int depth, int& objects) {
    // Remembered before the tag is read, so that the note gives the offset of the record itself.
    const size_t at = S.Position();
    uint16_t tag = 0;
    if (!S.ReadU16(tag)) {
      Note("the file ends where an object should start");
      return false;
    }
    const TRecordLayout* layout = RecordLayout(tag);
    if (layout == nullptr) {
      Note("unknown tag " + std::to_string(tag) + " at offset " + std::to_string(at) + ": " +
           std::to_string(S.Remaining()) + " more bytes are not read");
      return false;
    }
    // Limits the recursion, since damaged bytes can describe groups inside groups without end.
    // BuildPageText accepts the same depth.
    if (depth >= kMaxNesting) {
      Note("members nested deeper than " + std::to_string(kMaxNesting) + " levels are not read");
      return false;
    }
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += std::to_string(tag) + " " + layout->ClassName;
    int memberCount = 0;
    for (const TFieldDesc& f : layout->Fields) {
      // The unfinished line is dropped and a note takes its place, so the text holds no record
      // with missing fields.
      if (!Field(f, line, memberCount)) {
        Note(std::string("a ") + layout->ClassName + " record is cut short or damaged; the rest is not read");
        return false;
      }
      if (f.Type == F::Members16 || f.Type == F::Members8) {
        // The owner's line goes out before its members, because the builder finds an owner by
        // looking at the lines above.
        Out += line + "\n";
        ++objects;
        // Members are counted apart and the number is dropped: objects must count one level alone
        // to be comparable with the count in the page header.
        int members = 0;
        for (int i = 0; i < memberCount; ++i)
          if (!Object(depth + 1, members)) return false;
        return true;
      }
    }
    Out += line + "\n";
    ++objects;
    return true;
  }

  void Note(const std::string& text) { Out += "# " + text + "\n"; }

  std::string Out;

 private:
  // Reads one field and appends it to the line as key=value. memberCount carries the count from
  // the field that stores it to the loop in Object; false means too few bytes or an impossible
  // count.
  bool Field(const TFieldDesc& f, std::string& line, int& memberCount) {
    auto put = [&](const char* name, const std::string& value) {
      line += std::string(" ") + name + "=" + value;
    };
    switch (f.Type) {
      case F::I16: {
        int16_t v;
        if (!S.ReadI16(v)) return false;
        put(f.Name, std::to_string(v));
        return true;
      }
      case F::U16: {
        uint16_t v;
        if (!S.ReadU16(v)) return false;
        put(f.Name, std::to_string(v));
        return true;
      }
      case F::Hex16:
      case F::Hex8: {
        uint16_t v = 0;
        uint8_t b = 0;
        if (f.Type == F::Hex16 ? !S.ReadU16(v) : !S.ReadU8(b)) return false;
        char hex[8];
        std::snprintf(hex, sizeof hex, f.Type == F::Hex16 ? "0x%04X" : "0x%02X", f.Type == F::Hex16 ? v : b);
        put(f.Name, hex);
        return true;
      }
      case F::U8:
      case F::Colour: {
        uint8_t v;
        if (!S.ReadU8(v)) return false;
        // The value for an unfilled colour is written as a word, which Encode turns back into the
        // same byte.
        put(f.Name, f.Type == F::Colour && v == kNotFilled ? "none" : std::to_string(v));
        return true;
      }
      case F::WidthButton: {
        uint8_t v;
        if (!S.ReadU8(v)) return false;
        // The low seven bits are the width, the top bit is the button: 0x83 gives width 3 and
        // button 1.
        put(f.Name, std::to_string(v & 0x7F));
        put(f.Name2, std::to_string(v >> 7));
        return true;
      }
      case F::RightFlag: {
        uint16_t v;
        if (!S.ReadU16(v)) return false;
        // Same split on 16 bits: 0x8064 gives 100 with the flag set.
        put(f.Name, std::to_string(v & 0x7FFF));
        put(f.Name2, std::to_string(v >> 15));
        return true;
      }
      case F::Text8: {
        std::string t;
        if (!S.ReadString8(t)) return false;
        put(f.Name, QuoteText(t));
        return true;
      }
      case F::Points16: {
        int16_t n;
        // The count is signed, and a negative one is taken as damage.
        if (!S.ReadI16(n) || n < 0) return false;
        std::string v;
        for (int i = 0; i < n; ++i) {
          int16_t x, y;
          if (!S.ReadI16(x) || !S.ReadI16(y)) return false;
          if (i > 0) v += ";";
          v += std::to_string(x) + "," + std::to_string(y);
        }
        // With no points this puts an empty value, which Encode reads back as zero points.
        put(f.Name, v);
        return true;
      }
      case F::Members16: {
        uint16_t n;
        if (!S.ReadU16(n)) return false;
        // The count gets no key in the text; the indented lines below the object stand for it.
        memberCount = n;
        return true;
      }
      case F::MemberCount8: {
        uint8_t n;
        if (!S.ReadU8(n)) return false;
        memberCount = n;
        return true;
      }
      case F::Members8:
        // Nothing is stored at this place; the count came with MemberCount8.
        return true;
    }
    return false;
  }

  TKovStream& S;
};

// --- Build ------------------------------------------------------------------

struct TNode {
  // Encoding starts after all lines are parsed, so each node keeps its line number for error
  // messages.
  int Line = 0;
  const TRecordLayout* Layout = nullptr;
  // Raw values by key; texts still have their quotes and escapes.
  std::map<std::string, std::string> Values;
  std::vector<std::unique_ptr<TNode>> Members;
};

// Reads decimal, or hexadecimal after "0x" or "$", with an optional minus: "$1F" gives 31 and
// "-0x10" gives -16. Fails on an empty text, a bare sign or prefix, any other character, or a
// value outside lo to hi.
bool ParseInt(const std::string& text, long long lo, long long hi, long long& v) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    i = 1;
  }
  int base = 10;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (text.compare(i, 1, "$") == 0) {
    base = 16;
    i += 1;
  }
  if (i >= text.size()) return false;
  long long r = 0;
  for (; i < text.size(); ++i) {
    const int d = base == 16 ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    r = r * base + d;
    // Stops long before a long row of digits could overflow; the ranges asked for here end at
    // 65535.
    if (r > 1000000) return false;
  }
  v = negative ? -r : r;
  return v >= lo && v <= hi;
}

// Splits a line into tokens; quoted parts keep their blanks; "#" outside
// quotes ends the line. Tokens keep their quotes.
bool Tokenize(const std::string& line, std::vector<std::string>& tokens, std::string& error) {
  std::string cur;
  bool quoted = false, have = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      cur += c;
      // The character after a backslash is taken along unseen, so \" does not close the text.
      if (c == '\\' && i + 1 < line.size()) {
        cur += line[++i];
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '#') {
      // Inside quotes this is never reached, so a text may contain "#".
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (have) tokens.push_back(cur);
      cur.clear();
      have = false;
    } else {
      // A quote may open in the middle of a token: Text="A B" stays one token, blank included.
      if (c == '"') quoted = true;
      cur += c;
      have = true;
    }
  }
  if (quoted) {
    error = "a text has no closing quote";
    return false;
  }
  if (have) tokens.push_back(cur);
  return true;
}

// Writes a node and its members as records, field by field in layout order, the mirror image of
// TDumper. On failure the stream keeps a partial record and the caller must discard it.
class TBuilder {
 public:
  bool Encode(const TNode& node, TKovStream& s, std::string& error) {
    s.WriteU16(node.Layout->Tag);
    // Collects the names the layout asked for; a value whose name is not in here at the end is an
    // unknown field.
    std::map<std::string, bool> used;
    auto value = [&](const char* name, std::string& v) {
      used[name] = true;
      const auto it = node.Values.find(name);
      if (it == node.Values.end()) return false;
      v = it->second;
      return true;
    };
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(node.Line) + ": " + what;
      return false;
    };
    // Gives def when the key is absent, so a short line is enough for an object; a value that is
    // present must parse and lie within lo to hi.
    auto number = [&](const char* name, long long lo, long long hi, long long def, long long& v) {
      std::string t;
      if (!value(name, t)) {
        v = def;
        return true;
      }
      if (!ParseInt(t, lo, hi, v)) return fail(std::string("bad value for ") + name + ": " + t);
      return true;
    };
    for (const TFieldDesc& f : node.Layout->Fields) {
      long long v = 0, w = 0;
      switch (f.Type) {
        case F::I16:
          if (!number(f.Name, -32768, 32767, 0, v)) return false;
          // Negative values go out as two's complement: -1 is written as FF FF.
          s.WriteU16(static_cast<uint16_t>(v));
          break;
        case F::U16:
        case F::Hex16:
          if (!number(f.Name, 0, 65535, 0, v)) return false;
          s.WriteU16(static_cast<uint16_t>(v));
          break;
        case F::U8:
        case F::Hex8:
          if (!number(f.Name, 0, 255, 0, v)) return false;
          s.WriteU8(static_cast<uint8_t>(v));
          break;
        case F::Colour: {
          std::string t;
          if (!value(f.Name, t)) {
            v = std::string(f.Name) == "FillColour" ? kNotFilled : 0;  // unfilled unless told
          } else if (t == "none") {
            v = kNotFilled;
          } else if (!ParseInt(t, 0, 255, v)) {
            return fail(std::string("bad colour for ") + f.Name + ": " + t);
          }
          s.WriteU8(static_cast<uint8_t>(v));
          break;
        }
        case F::WidthButton:
          if (!number(f.Name, 0, 127, 0, v) || !number(f.Name2, 0, 1, 0, w)) return false;
          // Width 3 with button 1 gives 3 | 128 = 131, the byte 0x83. The limit of 127 keeps the
          // width out of the top bit.
          s.WriteU8(static_cast<uint8_t>(v | (w << 7)));
          break;
        case F::RightFlag:
          if (!number(f.Name, 0, 32767, 0, v) || !number(f.Name2, 0, 1, 0, w)) return false;
          // 100 with the flag gives 100 + 32768 = 32868, written as 64 80.
          s.WriteU16(static_cast<uint16_t>(v | (w << 15)));
          break;
        case F::Text8: {
          std::string t, bytes, why;
          if (value(f.Name, t)) {
            // The length check rejects a single quote character, which would pass as both first
            // and last.
            if (t.size() < 2 || t.front() != '"' || t.back() != '"')
              return fail(std::string(f.Name) + " must be a quoted text");
            if (!UnquoteText(t.substr(1, t.size() - 2), bytes, why)) return fail(why);
            // Checked on the converted bytes, where an escape counts as one. WriteString8 would
            // otherwise cut the text without a word.
            if (bytes.size() > 255) return fail(std::string(f.Name) + " is longer than 255 bytes");
          }
          s.WriteString8(bytes);
          break;
        }
        case F::Points16: {
          std::string t;
          std::vector<int16_t> xy;
          if (value(f.Name, t) && !t.empty()) {
            size_t start = 0;
            // For "1,2;3,4" start goes 0, 4, 8 and the loop ends after two points. The equal case
            // lets a trailing ";" through as an empty point, which is then refused.
            while (start <= t.size()) {
              const size_t end = std::min(t.find(';', start), t.size());
              const std::string p = t.substr(start, end - start);
              const size_t comma = p.find(',');
              long long px = 0, py = 0;
              if (comma == std::string::npos || !ParseInt(p.substr(0, comma), -32768, 32767, px) ||
                  !ParseInt(p.substr(comma + 1), -32768, 32767, py))
                return fail("bad point \"" + p + "\" (points are x,y;x,y;...)");
              xy.push_back(static_cast<int16_t>(px));
              xy.push_back(static_cast<int16_t>(py));
              start = end + 1;
            }
          }
          // The dumper reads this count as signed, so a larger one would come back negative.
          if (xy.size() / 2 > 32767) return fail("too many points");
          s.WriteU16(static_cast<uint16_t>(xy.size() / 2));
          for (int16_t c : xy) s.WriteU16(static_cast<uint16_t>(c));
          break;
        }
        case F::Members16:
          if (node.Members.size() > 65535) return fail("a group holds at most 65535 members");
          // The count must be written before the members, and the tree already knows it.
          s.WriteU16(static_cast<uint16_t>(node.Members.size()));
          for (const auto& m : node.Members)
            if (!Encode(*m, s, error)) return false;
          break;
        case F::MemberCount8:
          // The count follows from the indented lines, so a value given by hand is refused rather
          // than allowed to contradict them.
          used[f.Name] = true;
          if (node.Values.count(f.Name) != 0)
            return fail(std::string(f.Name) + " is the member count; leave it out");
          if (node.Members.size() > 255) return fail("a SYM symbol holds at most 255 members");
          s.WriteU8(static_cast<uint8_t>(node.Members.size()));
          break;
        case F::Members8:
          for (const auto& m : node.Members)
            if (!Encode(*m, s, error)) return false;
          break;
      }
    }
    // Has to come after the field loop, when the set of known names is complete. It catches
    // misspelt keys, which would otherwise quietly leave a default in the record.
    for (const auto& kv : node.Values)
      if (used.count(kv.first) == 0)
        return fail("unknown field " + kv.first + " for " + node.Layout->ClassName);
    if (!HasMembers(*node.Layout) && !node.Members.empty())
      return fail(std::string(node.Layout->ClassName) + " cannot hold members");
    return true;
  }
};

// The name must match exactly, case included. The table is searched in tag order, so the lowest
// tag wins if two layouts share a name.
const TRecordLayout* LayoutByName(const std::string& token) {
  for (const auto& kv : Layouts())
    if (token == kv.second.ClassName) return &kv.second;
  return nullptr;
}

}  // namespace

const TRecordLayout* RecordLayout(uint16_t tag) {
  const auto it = Layouts().find(tag);
  return it == Layouts().end() ? nullptr : &it->second;
}

void RegisterRecordLayout(const TRecordLayout& layout) {
  // An existing layout with this tag is overwritten in place, so pointers to it then see the new
  // fields.
  Layouts()[layout.Tag] = layout;
}

// Fails only on a bad header. Damage further on still gives true, with the text up to that point
// and a "#" note saying why it ends. A negative count reads no objects.
bool DumpPageText(const std::vector<uint8_t>& bytes, std::string& text, std::string& error) {
  TKovStream s(bytes);
  uint16_t mark = 0, hint = 0, step = 0;
  int16_t count = 0;
  if (!s.ReadU16(mark) || !s.ReadI16(count) || !s.ReadU16(hint) || !s.ReadU16(step) ||
      mark != kPageFileMark) {
    error = "not a page file (no format mark 50 in an 8-byte header)";
    return false;
  }
  TDumper d(s);
  int objects = 0;
  bool complete = true;
  for (int i = 0; i < count; ++i)
    if (!d.Object(0, objects)) {
      complete = false;
      break;
    }
  // After an early stop the reason is already noted, so the left-over bytes are mentioned just
  // when all objects were read.
  if (complete && s.Remaining() > 0)
    d.Note(std::to_string(s.Remaining()) + " bytes after the last object are not read");
  std::string header = "page hint=" + std::to_string(hint) + " step=" + std::to_string(step);
  // Written only when it differs, so that a rebuild keeps the stored number: a header claiming 10
  // objects with 7 readable gives count=10, and BuildPageText writes 10 again.
  if (count != objects) header += " count=" + std::to_string(count);
  text = "# KovView page file: " + std::to_string(objects) + " objects\n" + header + "\n" + d.Out;
  return true;
}

// Parses all lines into a tree, then encodes it. bytes is assigned at the very end, so it keeps
// its old content on any error.
bool BuildPageText(const std::string& text, std::vector<uint8_t>& bytes, std::string& error) {
  std::vector<std::unique_ptr<TNode>> top;
  // The chain of objects still open above the current line, outermost first; its size is the
  // nesting depth. The nodes are owned by top or by their parent.
  std::vector<std::pair<int, TNode*>> stack;  // (indent, node)
  bool haveHeader = false;
  // A hint of -1 means that none was given and one is worked out from the object count.
  long long hint = -1, step = kCapacityStep, count = 0;
  bool haveCount = false;
  int lineNo = 0;
  // A text saved by a Windows editor may start with a UTF-8 byte order mark.
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // The equal case admits a last line without a line break, and an empty text; the checks against
  // text.size() below then end the loop.
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNo) + ": " + what;
      return false;
    };
    std::vector<std::string> tokens;
    std::string why;
    if (!Tokenize(line, tokens, why)) return fail(why);
    // Blank and comment lines are skipped before the indent is looked at, so they never change who
    // owns the next object.
    if (tokens.empty()) {
      if (end == text.size()) break;
      continue;
    }
    int indent = 0;
    for (char c : line) {
      if (c == ' ')
        indent += 1;
      else if (c == '\t')
        indent += 4;
      else
        break;
    }
    if (tokens[0] == "page") {
      // The page line may be left out altogether; the header then gets its default values.
      if (haveHeader || !top.empty()) return fail("the page line must come first, once");
      haveHeader = true;
      for (size_t i = 1; i < tokens.size(); ++i) {
        const size_t eq = tokens[i].find('=');
        const std::string key = tokens[i].substr(0, eq);
        long long v = 0;
        // count is a signed field and may be negative, as a dump of a damaged header can contain;
        // the other fields are unsigned.
        if (eq == std::string::npos || !ParseInt(tokens[i].substr(eq + 1), key == "count" ? -32768 : 0,
                                                 key == "count" ? 32767 : 65535, v))
          return fail("bad page field " + tokens[i]);
        if (key == "hint")
          hint = v;
        else if (key == "step")
          step = v;
        else if (key == "count") {
          count = v;
          haveCount = true;
        } else
          return fail("unknown page field " + key);
      }
      if (end == text.size()) break;
      continue;
    }
    // Class: a tag, a class name or both.
    size_t first = 0;
    const TRecordLayout* layout = nullptr;
    long long tag = 0;
    if (ParseInt(tokens[0], 0, 65535, tag)) {
      layout = RecordLayout(static_cast<uint16_t>(tag));
      if (layout == nullptr) return fail("unknown tag " + tokens[0]);
      first = 1;
      // A second token without "=" is taken for the class name and must agree with the tag, which
      // catches a line where just one of the two was edited.
      if (tokens.size() > 1 && tokens[1].find('=') == std::string::npos) {
        if (tokens[1] != layout->ClassName)
          return fail("tag " + tokens[0] + " is " + layout->ClassName + ", not " + tokens[1]);
        first = 2;
      }
    } else {
      layout = LayoutByName(tokens[0]);
      if (layout == nullptr) return fail("unknown class " + tokens[0]);
      first = 1;
    }
    auto node = std::make_unique<TNode>();
    node->Line = lineNo;
    node->Layout = layout;
    for (size_t i = first; i < tokens.size(); ++i) {
      // Splits at the first "=", so a quoted value may contain more of them.
      const size_t eq = tokens[i].find('=');
      if (eq == std::string::npos || eq == 0) return fail("expected key=value, found " + tokens[i]);
      const std::string key = tokens[i].substr(0, eq);
      // emplace keeps the first value and reports the clash, so a repeated key is an error instead
      // of a silent choice.
      if (!node->Values.emplace(key, tokens[i].substr(eq + 1)).second)
        return fail("field " + key + " given twice");
    }
    while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
    // Taken before the node is moved away; the move passes on ownership but the node stays at its
    // address.
    TNode* raw = node.get();
    // Lines with the same or a deeper indent have just been popped, so the top of the stack is the
    // nearest shallower line. Indents 0, 2, 2, 0 give one object with two members and then a
    // second top-level object.
    if (stack.empty()) {
      top.push_back(std::move(node));
    } else {
      TNode* owner = stack.back().second;
      if (!HasMembers(*owner->Layout))
        return fail(std::string("indented below a ") + owner->Layout->ClassName + ", which holds no members");
      owner->Members.push_back(std::move(node));
    }
    // The new node would sit at depth stack.size(), so this refuses just those depths the dumper
    // would not read.
    if (stack.size() + 1 > static_cast<size_t>(kMaxNesting)) return fail("members nested too deep");
    stack.emplace_back(indent, raw);
    if (end == text.size()) break;
  }
  // The header count is a signed 16-bit number, and a larger one would be read as negative.
  if (top.size() > 32767) {
    error = "a page holds at most 32767 objects";
    return false;
  }
  const int n = static_cast<int>(top.size());
  TKovStream s;
  s.WriteU16(kPageFileMark);
  // A count given on the page line wins over the real number, which lets a dumped header come back
  // unchanged.
  s.WriteU16(static_cast<uint16_t>(haveCount ? count : n));
  s.WriteU16(static_cast<uint16_t>(hint >= 0 ? hint : CapacityHint(n)));
  s.WriteU16(static_cast<uint16_t>(step));
  TBuilder b;
  // Encoding stops at the first error, which names the line of the node concerned.
  for (const auto& node : top)
    if (!b.Encode(*node, s, error)) return false;
  bytes = std::move(s.Data());
  return true;
}
