// The one face map of the program: Windows face names, as page files,
// parameter files and metafiles name them, to the free faces installed with
// the program (scripts/install-deps), each the one nearest in width, so a
// label measures as it did where the page was designed. Used by the page
// texts, the metafile player and `kovtool render`.
//
// Wingdings, Webdings and Symbol draw through a table of their character
// codes to Unicode symbols in a face that has them ("Symbola"), so a lamp
// drawn with Wingdings stays a lamp and a Symbol "D" stays a delta.
#pragma once

#include <QString>

#include <cstdint>
#include <string_view>

// Which symbol encoding a face uses; None for a text face.
enum class TSymbolFace { None, Symbol, Wingdings, Webdings };

// Registers the table with Qt's font substitution (once; main thread).
void InstallFaceMap();

// The installed family for a Windows face (case-insensitive); the face
// itself when the table has no row for it.
QString FreeFaceFor(const QString& windowsFace);

// The symbol encoding of a face name ("Wingdings", "Wingdings 2" count as
// Wingdings; "Symbol" is the Greek and mathematical face), or None.
TSymbolFace SymbolFaceOf(const QString& windowsFace);

// The family that symbol texts are drawn in.
QString SymbolFamily();

// The Unicode character of a Wingdings/Webdings code; 0 for a code the table
// does not map (nothing is drawn for it).
char32_t SymbolChar(TSymbolFace face, uint8_t code);

// A byte string of a symbol face as the Unicode symbols it shows.
QString SymbolText(TSymbolFace face, std::string_view bytes);
