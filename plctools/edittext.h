// The text editors' core without widgets: Windows-1252 files shown as
// Unicode, the find of the find box, the print layout. Qt Core only; any
// thread.
//
// Files: every byte maps to one character (the five bytes Windows-1252
// leaves undefined to their C1 control characters), so every file loads;
// CR LF files are edited with "\n" and saved with CR LF again, LF files with
// LF. A text saved unchanged writes the bytes it was loaded from, so a file
// that is only opened and saved stays byte for byte, whatever mix of line
// ends or control bytes it holds.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// Files above this size are not opened by an editor (a message says so):
// QTextDocument lays out a multi-megabyte text for seconds, and no program
// text, settings file or report of a plant comes near it.
inline constexpr size_t kEditorMaxFileBytes = 2 * 1024 * 1024;

struct TEditText {
  QString Text;          // "\n" line ends
  bool CrLf = false;     // the file used CR LF
  std::string Original;  // the bytes as loaded
};

TEditText DecodeEditText(const std::string& bytes);
// The bytes to write for text: Original when text is what was loaded,
// else text in Windows-1252 ("?" for characters it has not) with the
// file's line ends.
std::string EncodeEditText(const TEditText& loaded, const QString& text);
QString Win1252ToQString(const std::string& bytes);
std::string QStringToWin1252(const QString& text);

// The find box's search: from position from (clamped to 0), comparing each
// UTF-16 unit with its 0x20 bit ignored (so letter case does not count).
// The position of the match, or -1.
int FindIgnoringCase(const QString& text, const QString& what, int from);
// "Korvaa kaikki" on a plain string: every match from from on, the search
// going on after each inserted text. Returns the number replaced.
int ReplaceAllIn(QString& text, const QString& what, const QString& with, int from = 0);

// The printed page (units of the printer): the margins of the PRINTER
// section in millimetres.
struct TPrintLayout {
  int LeftSpaces = 1;   // spaces before each line
  int TopLines = 1;     // empty lines at the top of each page
  int BottomLimit = 0;  // a line whose top lies at or below this starts a new page
};
TPrintLayout ComputePrintLayout(int32_t leftMm, int32_t topMm, int32_t bottomMm, int32_t pageHeight,
                                int32_t lineHeight);
