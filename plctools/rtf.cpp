#include "plctools/rtf.h"

#include <QColor>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <map>
#include <vector>

#include "foundation/textutil.h"

namespace {

constexpr int kMaxDepth = 256;  // deeper groups are read as text of the deepest
constexpr int kDefaultHalfPoints = 24;

enum class TDest { Text, FontTable, ColourTable, Skip };

struct TGroupState {
  TDest Dest = TDest::Text;
  int Font = -1;
  int HalfPoints = kDefaultHalfPoints;
  bool Bold = false, Italic = false, Underline = false;
  int Colour = 0;
  int SkipAfterUnicode = 1;  // \ucN
};

class TRtfReader {
 public:
  TRtfReader(const std::string& bytes, QTextDocument& doc) : Src(bytes), Cursor(&doc) {}

  void Run() {
    Stack.push_back(TGroupState{});
    size_t i = 0;
    while (i < Src.size()) {
      const char c = Src[i];
      if (c == '{') {
        FlushText();
        if (Stack.size() < kMaxDepth)
          Stack.push_back(Stack.back());
        else
          ++Overflow;
        ++i;
      } else if (c == '}') {
        FlushText();
        EndGroup();
        ++i;
      } else if (c == '\\') {
        i = ControlWord(i + 1);
      } else if (c == '\r' || c == '\n') {
        ++i;
      } else {
        Char(static_cast<unsigned char>(c));
        ++i;
      }
    }
    FlushText();
  }

 private:
  TGroupState& St() { return Stack.back(); }

  void EndGroup() {
    if (Overflow > 0) {
      --Overflow;
      return;
    }
    if (Stack.size() <= 1) return;  // an unbalanced brace
    if (St().Dest == TDest::FontTable && !FontName.isEmpty()) CommitFont();
    Stack.pop_back();
  }

  // Reads the control word or symbol after a backslash at i.
  size_t ControlWord(size_t i) {
    if (i >= Src.size()) return i;
    const char c = Src[i];
    if (!IsLetter(c)) {
      ++i;
      switch (c) {
        case '\\':
        case '{':
        case '}':
          Char(static_cast<unsigned char>(c));
          break;
        case '~':
          Unicode(0xA0);
          break;
        case '_':
          Unicode(0x2011);
          break;
        case '-':
          break;  // optional hyphen
        case '*':
          FlushText();
          St().Dest = TDest::Skip;
          break;
        case '\'': {
          if (i + 1 < Src.size() && IsHex(Src[i]) && IsHex(Src[i + 1])) {
            const int b = Hex(Src[i]) * 16 + Hex(Src[i + 1]);
            i += 2;
            if (PendingSkip > 0) {
              --PendingSkip;
            } else {
              Char(static_cast<unsigned char>(b));
            }
          }
          break;
        }
        case '\r':
        case '\n':
          Paragraph();
          break;
        default:
          break;
      }
      return i;
    }
    size_t start = i;
    while (i < Src.size() && IsLetter(Src[i]) && i - start < 32) ++i;
    const std::string word = Src.substr(start, i - start);
    bool hasArg = false;
    long arg = 0;
    bool negative = false;
    if (i < Src.size() && Src[i] == '-') {
      negative = true;
      ++i;
    }
    size_t digits = 0;
    while (i < Src.size() && Src[i] >= '0' && Src[i] <= '9') {
      if (digits < 9) arg = arg * 10 + (Src[i] - '0');
      ++digits;
      ++i;
    }
    hasArg = digits > 0;
    if (negative) arg = -arg;
    if (i < Src.size() && Src[i] == ' ') ++i;  // the delimiter
    Word(word, hasArg, arg);
    return i;
  }

  void Word(const std::string& w, bool hasArg, long arg) {
    TGroupState& s = St();
    const bool on = !hasArg || arg != 0;
    if (w == "fonttbl") {
      FlushText();
      s.Dest = TDest::FontTable;
      return;
    }
    if (w == "colortbl") {
      FlushText();
      s.Dest = TDest::ColourTable;
      ColourSeen = false;
      return;
    }
    static const char* const kSkipped[] = {
        "stylesheet", "info",      "pict",     "header",       "footer",    "headerl",
        "headerr",    "footerl",   "footerr",  "object",       "listtable", "listoverridetable",
        "rsidtbl",    "generator", "xmlnstbl", "latentstyles", "themedata", "colorschememapping",
        "datastore",  "filetbl",   "revtbl",   "pgdsctbl",     "field",     "fldinst",
        "bkmkstart",  "bkmkend",   "pn",       "pntext",       "listtext"};
    for (const char* k : kSkipped)
      if (w == k) {
        FlushText();
        s.Dest = TDest::Skip;
        return;
      }
    if (s.Dest == TDest::ColourTable) {
      if (w == "red")
        Red = static_cast<int>(arg);
      else if (w == "green")
        Green = static_cast<int>(arg);
      else if (w == "blue")
        Blue = static_cast<int>(arg);
      ColourSeen = true;
      return;
    }
    if (s.Dest == TDest::FontTable) {
      if (w == "f") FontIndex = static_cast<int>(arg);
      return;
    }
    if (s.Dest == TDest::Skip) return;
    if (w == "par") {
      Paragraph();
      return;
    }
    if (w == "line") {
      FlushText();
      Cursor.insertText(QString(QChar::LineSeparator), Format());
      return;
    }
    if (w == "tab") {
      Unicode('\t');
      return;
    }
    if (w == "emdash") {
      Unicode(0x2014);
      return;
    }
    if (w == "endash") {
      Unicode(0x2013);
      return;
    }
    if (w == "bullet") {
      Unicode(0x2022);
      return;
    }
    if (w == "lquote") {
      Unicode(0x2018);
      return;
    }
    if (w == "rquote") {
      Unicode(0x2019);
      return;
    }
    if (w == "ldblquote") {
      Unicode(0x201C);
      return;
    }
    if (w == "rdblquote") {
      Unicode(0x201D);
      return;
    }
    if (w == "u" && hasArg) {
      Unicode(static_cast<char16_t>(arg < 0 ? arg + 65536 : arg));
      PendingSkip = s.SkipAfterUnicode;
      return;
    }
    FlushText();
    if (w == "uc")
      s.SkipAfterUnicode = static_cast<int>(std::max(0L, std::min(arg, 8L)));
    else if (w == "f")
      s.Font = static_cast<int>(arg);
    else if (w == "fs")
      s.HalfPoints = arg > 0 && arg < 4000 ? static_cast<int>(arg) : kDefaultHalfPoints;
    else if (w == "b")
      s.Bold = on;
    else if (w == "i")
      s.Italic = on;
    else if (w == "ul")
      s.Underline = on;
    else if (w == "ulnone")
      s.Underline = false;
    else if (w == "cf")
      s.Colour = static_cast<int>(arg);
    else if (w == "plain") {
      s.Bold = s.Italic = s.Underline = false;
      s.HalfPoints = kDefaultHalfPoints;
      s.Colour = 0;
    } else if (w == "pard")
      Align(Qt::AlignLeft);
    else if (w == "ql")
      Align(Qt::AlignLeft);
    else if (w == "qc")
      Align(Qt::AlignHCenter);
    else if (w == "qr")
      Align(Qt::AlignRight);
    else if (w == "qj")
      Align(Qt::AlignJustify);
  }

  void Align(Qt::Alignment a) {
    Alignment = a;
    QTextBlockFormat f = Cursor.blockFormat();
    f.setAlignment(a);
    Cursor.setBlockFormat(f);
  }

  void Paragraph() {
    FlushText();
    QTextBlockFormat f;
    f.setAlignment(Alignment);
    Cursor.insertBlock(f, Format());
  }

  void Char(unsigned char b) {
    if (PendingSkip > 0) {
      --PendingSkip;
      return;
    }
    TGroupState& s = St();
    if (s.Dest == TDest::FontTable) {
      if (b == ';')
        CommitFont();
      else
        FontName += QChar(Win1252CodePoint(b));
      return;
    }
    if (s.Dest == TDest::ColourTable) {
      if (b == ';') {
        Colours.push_back(ColourSeen ? QColor(Red, Green, Blue) : QColor());
        Red = Green = Blue = 0;
        ColourSeen = false;
      }
      return;
    }
    if (s.Dest == TDest::Skip) return;
    Pending += QChar(Win1252CodePoint(b));
  }

  void Unicode(char16_t u) {
    if (St().Dest != TDest::Text) return;
    Pending += QChar(u);
  }

  void CommitFont() {
    if (FontIndex >= 0) Fonts[FontIndex] = FontName.trimmed();
    FontName.clear();
  }

  QTextCharFormat Format() const {
    const TGroupState& s = Stack.back();
    QTextCharFormat f;
    auto font = Fonts.find(s.Font);
    if (font != Fonts.end() && !font->second.isEmpty()) f.setFontFamilies({font->second});
    f.setFontPointSize(s.HalfPoints / 2.0);
    f.setFontWeight(s.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.Italic);
    f.setFontUnderline(s.Underline);
    if (s.Colour > 0 && static_cast<size_t>(s.Colour) < Colours.size() && Colours[s.Colour].isValid())
      f.setForeground(Colours[s.Colour]);
    return f;
  }

  void FlushText() {
    if (Pending.isEmpty()) return;
    Cursor.insertText(Pending, Format());
    Pending.clear();
  }

  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  static int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

  const std::string& Src;
  QTextCursor Cursor;
  std::vector<TGroupState> Stack;
  int Overflow = 0;  // groups opened past kMaxDepth
  QString Pending;
  int PendingSkip = 0;
  std::map<int, QString> Fonts;
  QString FontName;
  int FontIndex = -1;
  std::vector<QColor> Colours;
  int Red = 0, Green = 0, Blue = 0;
  bool ColourSeen = false;
  Qt::Alignment Alignment = Qt::AlignLeft;
};

// Text as RTF: escapes, \'hh for Windows-1252, \uN? beyond it.
void AppendText(std::string& out, const QString& text) {
  for (QChar qc : text) {
    const char16_t u = qc.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == '\t') {
      out += "\\tab ";
    } else if (u == QChar::LineSeparator) {
      out += "\\line ";
    } else if (u == 0xA0) {
      out += "\\~";
    } else if (u >= 0x20 && u < 0x80) {
      out += static_cast<char>(u);
    } else {
      bool mapped = false;
      for (int b = 0x80; b < 0x100 && !mapped; ++b)
        if (Win1252CodePoint(static_cast<uint8_t>(b)) == u && !Win1252Undefined(static_cast<uint8_t>(b))) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\'%02x", b);
          out += hex;
          mapped = true;
        }
      if (!mapped) out += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?";
    }
  }
}

}  // namespace

bool IsRtf(const std::string& bytes) {
  return bytes.rfind("{\\rtf", 0) == 0;
}

void ReadRtf(const std::string& bytes, QTextDocument& document) {
  document.clear();
  TRtfReader reader(bytes, document);
  reader.Run();
}

std::string WriteRtf(const QTextDocument& document) {
  std::vector<QString> fonts;
  std::vector<QColor> colours;
  auto fontIndex = [&](const QString& name) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == name) return static_cast<int>(i);
    fonts.push_back(name);
    return static_cast<int>(fonts.size() - 1);
  };
  auto colourIndex = [&](const QColor& c) {
    for (size_t i = 0; i < colours.size(); ++i)
      if (colours[i] == c) return static_cast<int>(i) + 1;
    colours.push_back(c);
    return static_cast<int>(colours.size());
  };
  const QString defaultFamily = document.defaultFont().family();
  fontIndex(defaultFamily);

  std::string body;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    body += "\\pard";
    const Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    body += a & Qt::AlignHCenter   ? "\\qc"
            : a & Qt::AlignRight   ? "\\qr"
            : a & Qt::AlignJustify ? "\\qj"
                                   : "\\ql";
    body += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const QTextCharFormat f = frag.charFormat();
      const QStringList families = f.fontFamilies().toStringList();
      const QString family = families.isEmpty() ? defaultFamily : families.first();
      const double points = f.fontPointSize() > 0 ? f.fontPointSize() : kDefaultHalfPoints / 2.0;
      body += "{\\f" + std::to_string(fontIndex(family)) + "\\fs" +
              std::to_string(static_cast<int>(points * 2 + 0.5));
      if (f.fontWeight() >= QFont::DemiBold) body += "\\b";
      if (f.fontItalic()) body += "\\i";
      if (f.fontUnderline()) body += "\\ul";
      if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        body += "\\cf" + std::to_string(colourIndex(f.foreground().color()));
      body += ' ';
      AppendText(body, frag.text());
      body += '}';
    }
    if (block.next().isValid()) body += "\\par\r\n";
  }

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil ";
    AppendText(out, fonts[i]);
    out += ";}";
  }
  out += "}\r\n{\\colortbl ;";
  for (const QColor& c : colours)
    out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
           std::to_string(c.blue()) + ";";
  out += "}\r\n\\viewkind4\\uc1 ";
  out += body;
  out += "\r\n}\r\n";
  return out;
}
