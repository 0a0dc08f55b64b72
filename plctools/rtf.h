// Rich text files ("Info.rtf") for the information text editor: a reader
// and a writer of the RTF subset that simple editors write, over a
// QTextDocument (Qt reads and writes no RTF, and Debian carries no kept
// library that does this for Qt).
//
// Read: fonts (\fonttbl, \fN), sizes (\fsN), bold, italic, underline
// (\b \i \ul \ulnone and their 0 forms), colours (\colortbl, \cfN),
// paragraphs (\par, \pard) and their alignment (\ql \qc \qr \qj), \line,
// \tab, \'hh in Windows-1252, \uN with its \ucN fallback, the escaped
// characters \\ \{ \} \~ \- \_. Every other destination group (\*..., info,
// stylesheet, pictures, headers, lists) is skipped as a whole; unknown
// control words inside text are ignored, so their text stays. Bad input
// (unbalanced braces, a cut-off file, deep nesting) reads what it can.
// Write: the same subset, one font and colour table, Windows-1252 with \'hh
// and \uN for characters outside it.
#pragma once

#include <string>

class QTextDocument;

// True when the bytes start with "{\rtf".
bool IsRtf(const std::string& bytes);
// Replaces the document's content with the RTF text.
void ReadRtf(const std::string& bytes, QTextDocument& document);
std::string WriteRtf(const QTextDocument& document);
