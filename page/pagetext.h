// The text form of page files, for writing pages by hand, keeping them in
// version control and diffing them (kovtool page dump|build). It works on the
// record bytes through a field description per tag, so dump then build gives
// the same bytes back whatever the zoom or the classes' own rules.
//
//   # a comment                      (also after a line's fields)
//   page hint=50 step=20             header; both keys optional
//   152 TGraphRect X=10 Y=20 LineColour=1 FillColour=none Raster=0 Step=0 LineStyle=0 LineWidth=1 Button=0
//   X2=100 Y2=50 156 TGraphGroup X=0 Y=0 ... Name="Pumppu"
//     151 TGraphCircle ...           members indented below their owner
//
// An object line starts with its tag, its class name or both; omitted fields
// are 0 (FillColour: none = 255). Texts are quoted UTF-8 with \" \\ and \xNN
// escapes and are stored as Windows-1252. Counts and lengths come from the
// data (member lines, points, text bytes). Main thread or any thread; no
// global state beyond the layout table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TFieldType : uint8_t {
  I16,           // int16
  U16,           // uint16
  U8,            // byte
  Hex8,          // byte shown in hexadecimal (bit fields)
  Hex16,         // uint16 shown in hexadecimal (masks)
  Colour,        // byte; 255 is written "none"
  WidthButton,   // byte: Name = bits 0-6, Name2 = bit 7
  RightFlag,     // uint16: Name = bits 0-14, Name2 = bit 15
  Text8,         // length byte, then the bytes
  Points16,      // int16 count, then count pairs of int16 "x,y x,y ..."
  Members16,     // uint16 count, then the member records
  MemberCount8,  // byte that holds the number of member records (not shown)
  Members8,      // the member records counted by the MemberCount8 before
};

struct TFieldDesc {
  TFieldType Type;
  const char* Name;
  const char* Name2 = nullptr;
};

struct TRecordLayout {
  uint16_t Tag = 0;
  const char* ClassName = "";
  std::vector<TFieldDesc> Fields;
};

// The layout of a tag (nullptr when unknown). All tags 150-156 and 160-165
// are built in; a class may replace its layout with finer field names.
const TRecordLayout* RecordLayout(uint16_t tag);
void RegisterRecordLayout(const TRecordLayout& layout);

// Page-file bytes to text. A file that ends early or holds an unknown tag is
// dumped up to that point with a closing comment; false (with error) only
// when the header is not a page file header.
bool DumpPageText(const std::vector<uint8_t>& bytes, std::string& text, std::string& error);
// Text to page-file bytes. false with error "line N: ..." on the first line
// that does not parse.
bool BuildPageText(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);
