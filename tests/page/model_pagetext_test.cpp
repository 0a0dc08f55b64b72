// The text form of page files: dump then build gives the bytes back for every
// record kind, hand-written text builds the records it says, and a line that
// does not parse is reported with its number.
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "page/pagetext.h"

namespace {

// Every record kind, static and live, with groups in groups and a SYM whose
// members include a group.
TBytes EveryRecord() {
  // common() takes X, Y, LineColour, FillColour, then Raster and Step, and linepart() takes
  // LineStyle, LineWidth and Button, in the order the fields have in the record. A fill of 255 is
  // also what the builder stores when a line gives no FillColour.
  const TBytes circle = TBytes().u16(151).common(100, 100, 3, 255).linepart(0, 2).u16(20).u16(10);
  const TBytes rect = TBytes().u16(152).common(10, 300, 4, 6, 5).linepart(1, 1, true).u16(200).u16(250);
  // The name mixes a byte above 0x7F, quotes, a backslash and a control byte, so the round trip
  // has to escape and unescape each of them. The u16 after the name is the member count and must
  // match the records added behind it.
  const TBytes inner = TBytes().u16(156).common(20, 30, 0, 255).str("Sis\xE4 \"x\"\\\x01").u16(1).add(circle);
  // The count of 2 covers direct members only; the circle belongs to inner's own count.
  const TBytes group = TBytes().u16(156).common(10, 5, 0, 255).str("Pumppu").u16(2).add(rect).add(inner);
  // The header counts top-level objects, not members: nine are added here and LiveSymbolRecords()
  // follows, so a record added to this chain needs the 14 raised too. The text "\xB0" "C" is split
  // because a hex escape would otherwise swallow the C as another digit.
  return PageHeader(14)
      .add(TBytes().u16(150).common(30, 40, 1, 5, 2, 7).u16(10).u16(20).u16(100).u16(200))
      .add(circle)
      .add(rect)
      .add(TBytes()
               .u16(153)
               .common(50, 60, 2, 255)
               .linepart(2, 1)
               .u16(3)
               .u16(70)
               .u16(80)
               .u16(0xFFF6)
               .u16(60)
               .u16(50)
               .u16(60))
      .add(TBytes().u16(153).common(5, 6, 2, 255).linepart(0, 0).u16(0))
      .add(TBytes()
               .u16(154)
               .common(100, 200, 1, 255)
               .u8(3)
               .u8(1)
               .u8(0)
               .str("\x84\x81 \xB0"
                    "C"))
      .add(TBytes().u16(155).common(300, 300, 5, 255).linepart(3, 1).u16(0).u16(90).u16(50))
      .add(group)
      .add(TBytes().u16(160).sympart(100, 2, 0x20, 101, 1, 102, 2).add(rect).add(group))
      .add(LiveSymbolRecords());
}

TEST(PageTextTest, DumpThenBuildGivesTheSameBytes) {
  const TBytes page = EveryRecord();
  std::string text, error;
  ASSERT_TRUE(DumpPageText(page.B, text, error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(BuildPageText(text, back, error)) << error << "\n" << text;
  // Comparing bytes rather than text catches any field that the dump leaves out and the builder
  // then fills with a default.
  EXPECT_EQ(back, page.B) << text;
}

TEST(PageTextTest, DumpNamesFieldsAndIndentsMembers) {
  std::string text, error;
  ASSERT_TRUE(DumpPageText(EveryRecord().B, text, error));
  // The newline in front ties the match to column zero, so only the top-level rectangle fits and
  // not its indented copies in the group and the SYM. The newline at the end shows that no field
  // follows Y2.
  EXPECT_NE(text.find("\n152 TGraphRect X=10 Y=300 LineColour=4 FillColour=6 Raster=5 Step=0 LineStyle=1 "
                      "LineWidth=1 Button=1 X2=200 Y2=250\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n    151 TGraphCircle"), std::string::npos) << "group in a group in a SYM";
  EXPECT_NE(text.find("Text=\"„\\x81 °C\""), std::string::npos) << "undefined bytes escaped, others as UTF-8";
  EXPECT_NE(text.find("Right=400 ClickBlock=1"), std::string::npos);
  // Coordinates are signed 16-bit values: the stored 0xFFF6 is 65526, and 65526 - 65536 = -10.
  EXPECT_NE(text.find("Points=70,80;-10,60;50,60"), std::string::npos);
}

TEST(PageTextTest, HandWrittenTextBuildsTheRecords) {
  // The lines name a record by class, by tag or by both, give fields out of record order and use a
  // hex number, a comment at the line end and a blank line.
  const std::string text =
      "# pump station\n"
      "page\n"
      "TGraphRect X=10 Y=100 LineColour=4 X2=60 Y2=20   # a frame\n"
      "154 Text=\"Pumppu ä\" X=12 Y=90 LineColour=1 Font=3 Size=2\n"
      "\n"
      "156 TGraphGroup Name=\"g\"\n"
      "  153 TGraphPoly Points=1,2;3,4 LineWidth=0x2\n";
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildPageText(text, bytes, error)) << error;
  // Three objects are counted, since the comment, the blank line, the page line and the indented
  // polygon add nothing to the page's total. Fields not given become 0, except FillColour, which
  // becomes 255. The counts of members and points come from the text.
  const TBytes expected =
      PageHeader(3)
          .add(TBytes().u16(152).common(10, 100, 4, 255).linepart(0, 0).u16(60).u16(20))
          .add(TBytes().u16(154).common(12, 90, 1, 255).u8(3).u8(2).u8(0).str("Pumppu \xE4"))
          .add(TBytes()
                   .u16(156)
                   .common(0, 0, 0, 255)
                   .str("g")
                   .u16(1)
                   .add(TBytes()
                            .u16(153)
                            .common(0, 0, 0, 255)
                            .linepart(0, 2)
                            .u16(2)
                            .u16(1)
                            .u16(2)
                            .u16(3)
                            .u16(4)));
  EXPECT_EQ(bytes, expected.B);
}

TEST(PageTextTest, WindowsEditorTextWithByteOrderMarkAndCrLf) {
  std::vector<uint8_t> bytes, expected;
  std::string error;
  // The plain LF text serves as the reference, so a byte order mark or carriage return that leaked
  // into a field or name would show up as a difference. The tab makes the circle a member of the
  // group.
  ASSERT_TRUE(BuildPageText("page\n152 X=1 X2=3\n156 Name=\"g\"\n\t151 RadiusX=2\n", expected, error))
      << error;
  ASSERT_TRUE(BuildPageText("\xEF\xBB\xBFpage\r\n152 X=1 X2=3\r\n156 Name=\"g\"\r\n\t151 RadiusX=2\r\n",
                            bytes, error))
      << error;
  EXPECT_EQ(bytes, expected);
}

TEST(PageTextTest, SymbolMemberCountComesFromTheMemberLines) {
  const std::string text =
      "160 TSymSym Word=5 ParamHigh=0x20\n"
      "  152 X2=5\n"
      "  152 X2=6\n"
      "152 X2=7\n";
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildPageText(text, bytes, error)) << error;
  ASSERT_GT(bytes.size(), 12u);
  // The object count is the header's second word, low byte first, so a small count is readable at
  // offset 2. The last rectangle is not indented, which ends the symbol's member list and makes it
  // the second object.
  EXPECT_EQ(bytes[2], 2) << "two objects on the page";
  // Offset 12 is the 8-byte header, the 2-byte tag and the 2-byte Word; ParamHigh is the byte
  // after it.
  EXPECT_EQ(bytes[8 + 2 + 2], 2) << "ParamLow = two members";
  EXPECT_EQ(bytes[8 + 2 + 3], 0x20);
}

TEST(PageTextTest, HeaderFieldsAreKept) {
  const TBytes page = TBytes().u16(50).u16(5).u16(999).u16(7);  // claims 5 objects, holds none
  std::string text, error;
  ASSERT_TRUE(DumpPageText(page.B, text, error));
  // No object line can stand for the five claimed objects, so the dump has to write the count
  // itself for the builder to repeat it.
  EXPECT_NE(text.find("page hint=999 step=7 count=5"), std::string::npos) << text;
  std::vector<uint8_t> back;
  ASSERT_TRUE(BuildPageText(text, back, error)) << error;
  EXPECT_EQ(back, page.B);
}

// Name becomes part of the test's name, so it must be unique and made of letters and digits. Error
// is only the beginning of the expected message.
struct TBadLine {
  const char* Name;
  const char* Text;
  const char* Error;
};

class BuildErrorTest : public ::testing::TestWithParam<TBadLine> {};

TEST_P(BuildErrorTest, NamesTheLine) {
  // The vector starts with content of its own so that a failed build which cleared or partly
  // filled it would be noticed.
  std::vector<uint8_t> bytes = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(BuildPageText(GetParam().Text, bytes, error));
  // rfind with position 0 matches only at the start of the string, so the message must open with
  // the line number but may go on after the expected part.
  EXPECT_EQ(error.rfind(GetParam().Error, 0), 0u) << error;
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})) << "nothing built";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildErrorTest,
    ::testing::Values(
        TBadLine{"UnknownClass", "152\nTGraphSquare X=1\n", "line 2: unknown class"},
        TBadLine{"UnknownTag", "# c\n\n157 X=1\n", "line 3: unknown tag"},
        TBadLine{"TagAndClassDisagree", "152 TGraphPoly\n", "line 1: tag 152 is TGraphRect"},
        TBadLine{"UnknownField", "152 Colour=3\n", "line 1: unknown field Colour"},
        TBadLine{"OutOfRange", "152\n152 X=40000\n", "line 2: bad value for X"},
        TBadLine{"ByteOutOfRange", "154 Font=256\n", "line 1: bad value for Font"},
        TBadLine{"NotANumber", "152 X=ten\n", "line 1: bad value for X"},
        TBadLine{"NoValue", "152 TGraphRect X\n", "line 1: expected key=value"},
        TBadLine{"TwiceGiven", "152 X=1 X=2\n", "line 1: field X given twice"},
        TBadLine{"UnquotedText", "154 Text=abc\n", "line 1: Text must be a quoted text"},
        TBadLine{"OpenQuote", "154 Text=\"abc\n", "line 1: a text has no closing quote"},
        TBadLine{"BadEscape", "154 Text=\"a\\n\"\n", "line 1: unknown escape"},
        TBadLine{"NotInCodePage", "154 Text=\"\xE2\x82\xAC\xE2\x98\x83\"\n", "line 1: a character"},
        TBadLine{"MemberOfARectangle", "152\n  151\n", "line 2: indented below a TGraphRect"},
        TBadLine{"MemberCountGiven", "160 ParamLow=3\n  152\n", "line 1: ParamLow is the member count"},
        TBadLine{"BadPoint", "153 Points=1,2;3\n", "line 1: bad point"},
        TBadLine{"LateHeader", "152\npage hint=50\n", "line 2: the page line must come first"},
        TBadLine{"ButtonNotAFlag", "152 Button=2\n", "line 1: bad value for Button"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(PageTextTest, TooDeepNestingIsAnError) {
  std::string text;
  // One more space per line makes each group a member of the one before, giving 40 levels.
  for (int i = 0; i < 40; ++i) text += std::string(static_cast<size_t>(i), ' ') + "156\n";
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(BuildPageText(text, bytes, error));
  EXPECT_NE(error.find("nested too deep"), std::string::npos) << error;
}

TEST(PageTextTest, DumpOfEveryTruncationStopsWithANote) {
  const std::vector<uint8_t> full = EveryRecord().B;
  for (size_t n = 0; n < full.size(); ++n) {
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    std::string text, error;
    const bool ok = DumpPageText(cut, text, error);
    // The page header is 8 bytes; a shorter input is an error, while any cut after it still gives
    // a text.
    EXPECT_EQ(ok, n >= 8) << n;
    if (!ok) continue;
    // What was dumped builds again (the cut record is only a comment).
    std::vector<uint8_t> back;
    // Only success is asked for, not equal bytes, because a record cut in the middle is missing
    // from the rebuilt page.
    EXPECT_TRUE(BuildPageText(text, back, error)) << n << ": " << error;
  }
}

TEST(PageTextTest, UnknownTagIsDumpedAsANote) {
  const TBytes page =
      PageHeader(2).add(TBytes().u16(152).common(1, 2, 3, 255).linepart(0, 1).u16(4).u16(5)).u16(158).u16(1);
  std::string text, error;
  ASSERT_TRUE(DumpPageText(page.B, text, error));
  // The 8-byte header and a 16-byte rectangle put the tag at offset 24, and the u16(1) behind it
  // is the 2 bytes left. Records carry no length, so nothing after an unknown tag can be located.
  EXPECT_NE(text.find("# unknown tag 158 at offset 24: 2 more bytes are not read"), std::string::npos)
      << text;
}

}  // namespace
