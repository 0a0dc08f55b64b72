#include "plctools/edittext.h"

#include <algorithm>

#include "foundation/textutil.h"

QString Win1252ToQString(const std::string& bytes) {
  QString s;
  s.reserve(static_cast<qsizetype>(bytes.size()));
  for (unsigned char b : bytes) s.append(QChar(Win1252CodePoint(b)));
  return s;
}

std::string QStringToWin1252(const QString& text) {
  // The reverse of Win1252CodePoint, built once.
  static const auto kReverse = [] {
    std::vector<std::pair<char16_t, uint8_t>> map;
    for (int b = 0x80; b < 0xA0; ++b) map.emplace_back(Win1252CodePoint(static_cast<uint8_t>(b)), b);
    std::sort(map.begin(), map.end());
    return map;
  }();
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out += static_cast<char>(u);
      continue;
    }
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), std::make_pair(u, uint8_t{0}));
    out += (it != kReverse.end() && it->first == u) ? static_cast<char>(it->second) : '?';
  }
  return out;
}

TEditText DecodeEditText(const std::string& bytes) {
  TEditText t;
  t.Original = bytes;
  t.CrLf = bytes.find("\r\n") != std::string::npos;
  QString s = Win1252ToQString(bytes);
  if (t.CrLf) s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.Text = s;
  return t;
}

std::string EncodeEditText(const TEditText& loaded, const QString& text) {
  if (text == loaded.Text) return loaded.Original;
  QString s = text;
  if (loaded.CrLf) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\n'), QStringLiteral("\r\n"));
  }
  return QStringToWin1252(s);
}

int FindIgnoringCase(const QString& text, const QString& what, int from) {
  const qsizetype n = what.size();
  if (n == 0) return -1;
  for (qsizetype i = std::max(0, from); i + n <= text.size(); ++i) {
    qsizetype k = 0;
    while (k < n && (text[i + k].unicode() | 0x20) == (what[k].unicode() | 0x20)) ++k;
    if (k == n) return static_cast<int>(i);
  }
  return -1;
}

int ReplaceAllIn(QString& text, const QString& what, const QString& with, int from) {
  int count = 0;
  for (int at = FindIgnoringCase(text, what, from); at >= 0;
       at = FindIgnoringCase(text, what, at + static_cast<int>(with.size()))) {
    text.replace(at, what.size(), with);
    ++count;
  }
  return count;
}

TPrintLayout ComputePrintLayout(int32_t leftMm, int32_t topMm, int32_t bottomMm, int32_t pageHeight,
                                int32_t lineHeight) {
  TPrintLayout l;
  l.LeftSpaces = std::max(0, MulDiv(leftMm, 80, 200) + 1);
  l.TopLines = std::max(0, MulDiv(topMm, 66, 290) + 1);
  if (lineHeight > 0 && static_cast<int64_t>(l.TopLines) * lineHeight > pageHeight / 2)
    l.TopLines = pageHeight / lineHeight / 2;
  l.BottomLimit = pageHeight - MulDiv(bottomMm, pageHeight, 290);
  return l;
}
