// The live symbols against a real word memory (a private POSIX shared-memory
// section per test) and a real page image: records read from page-file
// bytes, refreshes, clicks, writes and the pixels they draw.
#include "page/symbols.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovstream.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/pagetext.h"
#include "tests/support/support.h"

namespace {

// Sets up one Qt GUI application for the whole run, before the first test, because the symbols
// draw text into a QImage. If an application already exists, app_ stays null and TearDown deletes
// nothing that belongs to someone else.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QGuiApplication takes argc by reference and needs both argc and argv for as long as it
    // lives, so they are static and outlast SetUp. The name is an array because argv holds
    // pointers to writable characters.
    static int argc = 1;
    static char name[] = "symbols_test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};
// Registration happens while static objects are initialised, ahead of RUN_ALL_TESTS. GoogleTest
// owns the environment from then on and deletes it, so nothing here may.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// --- Record builders -------------------------------------------------------------

struct Bytes {
  std::vector<uint8_t> B;
  // Keeps the low eight bits, so 300 is stored as 44 and -1 as 255. Returning the object lets the
  // record builders chain their fields in file order.
  Bytes& U8(int v) {
    B.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Two bytes, low byte first: 0x1234 goes in as 34 12. A negative value ends up as its two's
  // complement pattern.
  Bytes& U16(int v) {
    U8(v & 0xFF);
    return U8((v >> 8) & 0xFF);
  }
  Bytes& Add(const Bytes& o) {
    B.insert(B.end(), o.B.begin(), o.B.end());
    return *this;
  }
};

// The fields that the NUM, TXT, BAR, CURV and SYM records share behind their kind word; Rec turns
// them into 16 bytes. ParamLow and ParamHigh mean something different for each kind. With the
// defaults a symbol counts as running and has no alarm word, so a test sets just the words it is
// about.
struct SymPart {
  int Word = 0, ParamLow = 0, ParamHigh = 0;
  int RunWord = 0, RunMask = 0xFFFF, AlarmWord = 0xFFFF, AlarmMask = 0;
  int AlarmLine = 1, AlarmFill = 12, StopLine = 1, StopFill = 6;
  Bytes Rec() const {
    Bytes b;
    b.U16(Word).U8(ParamLow).U8(ParamHigh).U16(RunWord).U16(RunMask).U16(AlarmWord).U16(AlarmMask);
    return b.U8(AlarmLine).U8(AlarmFill).U8(StopLine).U8(StopFill);
  }
};

// Eight bytes of position and drawing style. Shared by the symbol records and by the plain shapes
// inside a SYM, which is why the order of the fields must not change here for one kind alone.
Bytes Common(int x, int y, int line, int fill, int raster = 1, int step = 0) {
  Bytes b;
  return b.U16(x).U16(y).U8(line).U8(fill).U8(raster).U8(step);
}

Bytes Num(const SymPart& p, int x, int y, int line, int fill, int font = 0, int size = 2) {
  Bytes b;
  return b.U16(kindSymNum).Add(p.Rec()).Add(Common(x, y, line, fill)).U8(font).U8(size).U8(0);
}
Bytes Txt(const SymPart& p, int x, int y, int line, int fill) {
  Bytes b;
  return b.U16(kindSymTxt).Add(p.Rec()).Add(Common(x, y, line, fill)).U8(0).U8(2).U8(0);
}
Bytes Bar(const SymPart& p, int x, int y, int line, int fill, int l, int t, int r, int bo) {
  Bytes b;
  return b.U16(kindSymBar).Add(p.Rec()).Add(Common(x, y, line, fill)).U16(l).U16(t).U16(r).U16(bo);
}
// The top bit of the right edge carries the click-block flag, so a right edge in a record has to
// stay below 0x8000. With block set, r = 400 is stored as 0x8190 and reads back as 400.
Bytes Set(int word, int mask, int l, int t, int r, int bo, bool block = false) {
  Bytes b;
  return b.U16(kindSymSet).U16(word).U16(mask).U16(l).U16(t).U16(r | (block ? 0x8000 : 0)).U16(bo);
}
// The curve's step between words travels in the last byte of the common part, and the fill is
// fixed at 255. The limits, point spacing, style, point count and count word follow as six 16-bit
// values.
Bytes Curve(const SymPart& p, int x, int y, int line, int step, int top, int bottom, int xStep, int style,
            int maxPoints, int countWord) {
  Bytes b;
  b.U16(kindSymCurve).Add(p.Rec()).Add(Common(x, y, line, 255, 0, step));
  return b.U16(top).U16(bottom).U16(xStep).U16(style).U16(maxPoints).U16(countWord);
}
// A filled rectangle member from its lower-left corner (x, y) to (x2, y2).
Bytes Rect(int x, int y, int x2, int y2, int line, int fill) {
  Bytes b;
  return b.U16(kindRect).Add(Common(x, y, line, fill)).U8(0).U8(1).U16(x2).U16(y2);
}
Bytes Circle(int x, int y, int rx, int ry, int line, int fill) {
  Bytes b;
  return b.U16(kindCircle).Add(Common(x, y, line, fill)).U8(0).U8(1).U16(rx).U16(ry);
}
// Takes the part by value because it overwrites both parameters: the low one becomes the member
// count and the high one the option in its upper half, so option 2 gives 0x20. The members follow
// as complete records, each with its own kind word. The count is one byte, so at most 255 members
// fit.
Bytes Sym(SymPart p, int option, const std::vector<Bytes>& members) {
  p.ParamLow = static_cast<int>(members.size());
  p.ParamHigh = option << 4;
  Bytes b;
  b.U16(kindSymSym).Add(p.Rec());
  for (const auto& m : members) b.Add(m);
  return b;
}

// An eight-byte header, with the record count in its second word, and then the records end to end.
// The damaged-layer test relies on this size: it cuts and changes bytes from offset 8 onwards.
std::vector<uint8_t> PageFile(const std::vector<Bytes>& records) {
  Bytes b;
  b.U16(50).U16(static_cast<int>(records.size())).U16(CapacityHint(static_cast<int>(records.size()))).U16(20);
  for (const auto& r : records) b.Add(r);
  return b.B;
}

// Two digit counts in one byte, integer digits in the upper half: 4 and 2 give 0x42. Each has to
// stay within 0 to 15 or it spills into the other.
int NumParamLow(int intDigits, int decimals) { return intDigits * 16 + decimals; }
// Bit 0 is the sign, the word size starts at bit 1, the option at bit 4, and bit 7 lets the
// operator change the value. A signed double word with the times-ten option and the change bit
// gives 0x80 + 0x20 + 0x04 + 0x01 = 0xA5, the value the parameter test expects.
int NumParamHigh(TNumWordSize size, bool isSigned, int option, bool allowed) {
  return size * 2 + (isSigned ? 1 : 0) + option * 16 + (allowed ? 0x80 : 0);
}

struct WriteRecord {
  int32_t Word;
  std::vector<uint8_t> Data;
};

// A fresh word memory, colour tables, page lists and a page image per test.
class SymbolsTest : public ::testing::Test {
 protected:
  // Most of what the symbols use is global, so each test starts by putting it back to a known
  // state. The order matters: the section name and MaxWord come before the memory is created, and
  // the colour tables are reset before the image is filled with page colour 0, the colour many
  // tests count as untouched.
  void SetUp() override {
    ShmName = kovtest::UniqueShmName("sym");
    MaxWord = 32767;
    CreateWordMemory();
    ASSERT_NE(WordMem, nullptr);
    // Words 0 to MaxWord are valid, so the memory is (32767 + 1) * 2 = 65536 bytes. Several tests
    // read words they never set and depend on finding 0 there.
    std::memset(WordMem, 0, (MaxWord + 1) * 2);
    ResetColourAndFontTables();
    ResetPageLists();
    RegisterSymbolClasses();
    Image = QImage(400, 300, QImage::Format_RGB32);
    Image.fill(PageColours[0]);
    DrawContext.ZoomX = DrawContext.ZoomY = 100;
    DrawContext.ScrollX = DrawContext.ScrollY = 0;
    DrawContext.SetWindowTarget(&Image);
    ChangeAllowed = true;
    BlinkPass = false;
    SymbolMenu = TSymbolMenu{};
    AskValueHook = nullptr;
    Writes.clear();
    // Stands in for the sending of a write. The bytes are copied into Writes for the test to
    // inspect, then stored in the local memory so that the refresh after a click sees the new
    // value.
    SymbolWrite = [this](const void* data, int32_t word, int32_t bytes, bool) {
      const auto* p = static_cast<const uint8_t*>(data);
      Writes.push_back({word, std::vector<uint8_t>(p, p + bytes)});
      StoreWordsLocally(data, word, bytes);
    };
  }
  void TearDown() override {
    // The drawing context holds a pointer to the Image member, so it has to let go before the
    // fixture is destroyed.
    DrawContext.ReleaseTarget();
    ResetPageLists();
    // The hook from SetUp captures this fixture. It is replaced by one without a capture, or a
    // write after the test would reach a destroyed object.
    SymbolWrite = [](const void* data, int32_t word, int32_t bytes, bool) { StoreWordsLocally(data, word, bytes); };
    AskValueHook = nullptr;
    FreeWordMemory();
  }

  // Replaces the page in SymList, with the click lists emptied beforehand. Pointers got from
  // Symbol belong to the old page and must be fetched again after a Load, as the curve test does.
  // A failed ASSERT returns from this helper alone; the calling test carries on.
  void Load(const std::vector<Bytes>& records) {
    ClearClickLists();
    ASSERT_EQ(LoadObjectBytes(true, PageFile(records), SymList), TLoadResult::Loaded);
    ASSERT_NE(SymList, nullptr);
    ASSERT_EQ(SymList->Count(), static_cast<int>(records.size()));
  }
  template <class T>
  T* Symbol(int i) {
    // Gives null when the symbol at i is of another kind.
    return dynamic_cast<T*>(SymList->At(i));
  }
  // Opening the page: a full drawing of the symbol layer.
  void FullDraw() { DrawSymbolLayer(SymList); }
  void Tick() { RefreshSymbols(); }

  // Counts the pixels of one colour in a rectangle clipped to the image. The right and bottom
  // edges are left out, so callers that want the last row pass Bottom + 1. The alpha byte is
  // masked off on both sides because an RGB32 pixel reads back with it set.
  int Count(QRgb c, int l, int t, int r, int b) const {
    int n = 0;
    for (int y = std::max(t, 0); y < std::min(b, Image.height()); ++y)
      for (int x = std::max(l, 0); x < std::min(r, Image.width()); ++x)
        if ((Image.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) ++n;
    return n;
  }
  int CountAll(QRgb c) const { return Count(c, 0, 0, Image.width(), Image.height()); }
  QRgb Pixel(int x, int y) const { return Image.pixel(x, y) & 0xFFFFFF; }
  static QRgb Colour(int i) { return PageColours[i] & 0xFFFFFF; }

  QImage Image;
  std::vector<WriteRecord> Writes;
};

// --- NUM ---------------------------------------------------------------------------

TEST_F(SymbolsTest, NumHighByteShowsAndWritesItsByte) {
  SymPart p;
  p.Word = 500;
  p.ParamLow = NumParamLow(2, 0);
  p.ParamHigh = NumParamHigh(nwHighByte, false, 0, true);
  Load({Num(p, 50, 100, 1, 15)});
  // The high byte 0x12 is shown as 18. Entering 5 later must give 0x0534: the low byte 0x34
  // belongs to something else and has to survive the write.
  SetWord(500, 0x1234);
  FullDraw();
  auto* num = Symbol<TSymNum>(0);
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->Text, "18");

  std::string shown;
  TAskValueRequest seen;
  AskValueHook = [&](std::string& text, const TAskValueRequest& r) {
    shown = text;
    seen = r;
    text = "5";
    return true;
  };
  ClickAt(55, 95);
  EXPECT_EQ(shown, "18");
  EXPECT_TRUE(seen.Numeric);
  EXPECT_EQ(seen.AnchorX, 50);
  EXPECT_EQ(seen.AnchorY, 100);
  EXPECT_EQ(GetWord(500), 0x0534);
  EXPECT_EQ(num->Text, "05") << "the refresh after the click shows the written value";
}

TEST_F(SymbolsTest, NumLowByteIgnoresTheHighByte) {
  SymPart p;
  p.Word = 501;
  p.ParamLow = NumParamLow(3, 0);
  p.ParamHigh = NumParamHigh(nwLowByte, false, 0, false);
  Load({Num(p, 50, 100, 1, 15)});
  SetWord(501, 0x0105);
  FullDraw();
  EXPECT_EQ(Symbol<TSymNum>(0)->Text, "005");

  // Filling the image with a marker makes any drawing visible as a drop in the number of marker
  // pixels. The first change, 0x0105 to 0x0205, leaves the low byte at 5; the second makes it 6.
  const QRgb marker = qRgb(1, 2, 3);
  Image.fill(marker);
  SetWord(501, 0x0205);
  Tick();
  EXPECT_EQ(CountAll(marker), Image.width() * Image.height()) << "high byte change must not redraw";
  SetWord(501, 0x0206);
  Tick();
  EXPECT_LT(CountAll(marker), Image.width() * Image.height());
  EXPECT_EQ(Symbol<TSymNum>(0)->Text, "006");
}

TEST_F(SymbolsTest, NumEntryThatDoesNotParseWritesZeroAndCancelWritesNothing) {
  SymPart p;
  p.Word = 502;
  p.ParamLow = NumParamLow(4, 1);
  p.ParamHigh = NumParamHigh(nwDoubleWord, true, kOptionTimesTen, true);
  Load({Num(p, 50, 100, 1, 15)});
  // Words 502 and 503 together hold 65536 + 77, low word first. Writing the value 1 must therefore
  // send four bytes and clear the 1 in word 503 as well.
  SetWord(502, 77);
  SetWord(503, 1);
  AskValueHook = [](std::string& text, const TAskValueRequest&) {
    text = "1.5";  // 15 / 10 = 1
    return true;
  };
  ClickAt(52, 95);
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0].Word, 502);
  EXPECT_EQ(Writes[0].Data, (std::vector<uint8_t>{1, 0, 0, 0})) << "double word writes 4 bytes";
  AskValueHook = [](std::string& text, const TAskValueRequest&) {
    // Text that is not a number is still an accepted entry, so this click is the second write and
    // stores 0. The next hook returns false, which is a cancel, and the count of writes stays at
    // two.
    text = "x1";
    return true;
  };
  ClickAt(52, 95);
  EXPECT_EQ(GetWord(502), 0);
  AskValueHook = [](std::string&, const TAskValueRequest&) { return false; };
  ClickAt(52, 95);
  EXPECT_EQ(Writes.size(), 2u) << "a cancelled keypad writes nothing";
}

// A run mask of 0 together with an alarm mask puts the symbol in a mode where the run word holds
// the fill colour itself. The symbol's own fill 2 is then not used, and the value decides which
// line colour goes with it: 14 takes the stop line colour 1, 3 keeps 4.
TEST_F(SymbolsTest, ColourWordModeTakesTheFillFromTheRunWord) {
  struct Case {
    const char* Name;
    uint16_t RunValue;
    int Fill, Line, NotLine;
  };
  // LineColour 4, StopLineColour 1.
  const std::vector<Case> cases = {
      {"colour 14 uses the stop line colour", 0x000E, 14, 1, 4},
      {"colour 3 keeps its own line colour", 0x0003, 3, 4, 1},
  };
  for (const auto& c : cases) {
    SymPart p;
    p.Word = 510;
    p.ParamLow = NumParamLow(3, 0);
    p.ParamHigh = NumParamHigh(nwWord, false, 0, false);
    p.RunWord = 511;
    p.RunMask = 0;
    p.AlarmWord = 512;
    p.AlarmMask = 1;
    p.StopLine = 1;
    p.StopFill = 6;
    Load({Num(p, 50, 100, 4, 2, 0, 3)});
    Image.fill(Colour(0));
    SetWord(510, 888);
    SetWord(511, c.RunValue);
    FullDraw();
    // The symbol's own click rectangle marks where the text was drawn, so the counts don't depend
    // on the width of the font.
    const TKovRect r = Symbol<TSymNum>(0)->ClickRect;
    EXPECT_GT(Count(Colour(c.Fill), r.Left, r.Top, r.Right, r.Bottom + 1), 20) << c.Name;
    EXPECT_GT(Count(Colour(c.Line), r.Left, r.Top, r.Right, r.Bottom + 1), 5) << c.Name;
    EXPECT_EQ(Count(Colour(c.NotLine), 0, 0, 400, 300), 0) << c.Name;
  }
}

TEST_F(SymbolsTest, NoAlarmWordDrawsOnlyWhileRunningOrOnTheStoppingTick) {
  SymPart p;
  p.Word = 520;
  p.ParamLow = NumParamLow(3, 0);
  p.ParamHigh = NumParamHigh(nwWord, false, 0, false);
  p.RunWord = 521;
  p.RunMask = 0x0001;
  p.AlarmWord = 0xFFFF;
  p.StopFill = 12;
  Load({Num(p, 50, 100, 1, 10, 0, 3)});
  SetWord(520, 888);
  FullDraw();
  EXPECT_EQ(CountAll(Colour(0)), 400 * 300) << "stopped without an alarm word: not drawn";

  SetWordBits(521, 1);
  Tick();
  EXPECT_GT(CountAll(Colour(10)), 20) << "drawn in its own fill when it starts";
  ClearWordBits(521, 1);
  Tick();
  EXPECT_GT(CountAll(Colour(12)), 20) << "drawn in the stop fill on the tick it stops";
  EXPECT_EQ(CountAll(Colour(10)), 0);

  // Filling the image stands for the page being painted afresh. The stop fill belongs to the tick
  // on which the run bit drops; a full drawing looks at the present state alone and finds a
  // stopped symbol without an alarm word.
  Image.fill(Colour(0));
  FullDraw();
  EXPECT_EQ(CountAll(Colour(0)), 400 * 300) << "a later full repaint leaves it out again";
}

TEST_F(SymbolsTest, AlarmWinsOverStop) {
  SymPart p;
  p.Word = 530;
  p.ParamLow = NumParamLow(3, 0);
  p.RunWord = 531;
  p.RunMask = 1;
  p.AlarmWord = 532;
  p.AlarmMask = 4;
  p.AlarmFill = 12;
  p.StopFill = 6;
  Load({Num(p, 50, 100, 1, 10, 0, 3)});
  // Run word 531 stays 0, so the symbol is stopped all the way through. With the alarm bit set it
  // takes fill 12 and not the stop fill 6, and the tick after the alarm clears brings the stop
  // fill.
  SetWord(530, 888);
  SetWord(532, 4);
  FullDraw();
  EXPECT_GT(CountAll(Colour(12)), 20);
  EXPECT_EQ(CountAll(Colour(6)), 0);
  SetWord(532, 0);
  Tick();
  EXPECT_GT(CountAll(Colour(6)), 20) << "alarm cleared while stopped: stop colours";
}

// --- Indirect words ---------------------------------------------------------------------

TEST_F(SymbolsTest, IndirectWordsThatFail) {
  struct Case {
    const char* Name;
    int Word;
    uint16_t Pointer;
    bool Ok;
  };
  const std::vector<Case> cases = {
      {"pointer to word 1200", 1000, 1200, true},
      {"pointer 0 fails", 1000, 0, false},
      {"pointer past MaxWord fails", 1000, 40000, false},
      {"pointer word at MaxWord fails", 32767, 1200, false},
  };
  for (const auto& c : cases) {
    std::memset(WordMem, 0, (MaxWord + 1) * 2);
    Writes.clear();
    SymPart p;
    p.Word = c.Word;
    p.ParamLow = NumParamLow(3, 0);
    p.ParamHigh = NumParamHigh(nwWord, false, kOptionIndirect, true);
    Load({Num(p, 50, 100, 1, 15)});
    SetWord(c.Word, c.Pointer);
    SetWord(1200, 42);
    FullDraw();
    EXPECT_EQ(Symbol<TSymNum>(0)->Text, c.Ok ? "042" : "000") << c.Name;
    AskValueHook = [](std::string& text, const TAskValueRequest&) {
      text = "7";
      return true;
    };
    ClickAt(52, 95);
    if (c.Ok) {
      ASSERT_EQ(Writes.size(), 1u) << c.Name;
      EXPECT_EQ(Writes[0].Word, 1200) << c.Name;
      EXPECT_EQ(GetWord(1200), 7) << c.Name;
    } else {
      EXPECT_TRUE(Writes.empty()) << c.Name;
    }
  }

  // TXT: a failed indirection shows spaces and a click asks nothing.
  SymPart t;
  t.Word = 1000;
  t.ParamLow = 4;
  t.ParamHigh = (kOptionIndirect << 4) | kChangeAllowedBit;
  Load({Txt(t, 50, 100, 1, 15)});
  SetWord(1000, 0);
  FullDraw();
  EXPECT_EQ(Symbol<TSymTxt>(0)->Text, "    ");
  int asked = 0;
  // Counts the call and accepts the entry. As it would accept, a zero count proves that the click
  // never got as far as the keypad.
  AskValueHook = [&](std::string&, const TAskValueRequest&) { return ++asked, true; };
  ClickAt(52, 95);
  EXPECT_EQ(asked, 0);
}

TEST_F(SymbolsTest, IndirectNumShowsZeroOnTheTickItsPointerFails) {
  // A running NUM through pointer word 1000. The pointer failing on a tick
  // must not leave the last value on the screen as if it still held.
  SymPart p;
  p.Word = 1000;
  p.ParamLow = NumParamLow(3, 0);
  p.ParamHigh = NumParamHigh(nwWord, false, kOptionIndirect, true);
  Load({Num(p, 50, 100, 1, 15)});
  SetWord(1000, 1200);
  SetWord(1200, 42);
  FullDraw();
  ASSERT_EQ(Symbol<TSymNum>(0)->Text, "042");
  // A deep copy, compared pixel by pixel at the end: once the pointer is back the picture must be
  // exactly what it was, with nothing left over from the zeros.
  const QImage shows42 = Image.copy();
  uint64_t draws = SymbolDrawCount;
  SetWord(1000, 0);
  Tick();
  EXPECT_EQ(SymbolDrawCount, draws + 1) << "the failed pointer is drawn as 0";
  EXPECT_EQ(Symbol<TSymNum>(0)->Text, "000");
  EXPECT_TRUE(Image != shows42);
  draws = SymbolDrawCount;
  Tick();
  EXPECT_EQ(SymbolDrawCount, draws) << "and then left alone";
  SetWord(1000, 1200);
  Tick();
  EXPECT_EQ(SymbolDrawCount, draws + 1) << "the pointer back shows the value again";
  EXPECT_TRUE(Image == shows42);
}

// --- TXT ---------------------------------------------------------------------------------

TEST_F(SymbolsTest, TextReadsWordsLowByteFirstAndPastTheEndAsSpaces) {
  SymPart t;
  // Six characters need words 32766, 32767 and 32768, and the last lies past MaxWord. Reading
  // gives the four characters that exist and two spaces. Writing hands over all six bytes, but the
  // local store refuses the whole range, so even the two valid words keep ABCD.
  t.Word = 32766;
  t.ParamLow = 6;
  t.ParamHigh = kChangeAllowedBit;
  Load({Txt(t, 50, 100, 1, 15)});
  SetWord(32766, 'A' | ('B' << 8));
  SetWord(32767, 'C' | ('D' << 8));
  FullDraw();
  EXPECT_EQ(Symbol<TSymTxt>(0)->Text, "ABCD  ");
  AskValueHook = [](std::string& text, const TAskValueRequest& r) {
    EXPECT_FALSE(r.Numeric);
    text = "xy";
    return true;
  };
  ClickAt(52, 95);
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0].Word, 32766);
  EXPECT_EQ(Writes[0].Data, (std::vector<uint8_t>{'x', 'y', ' ', ' ', ' ', ' '})) << "padded to the length";
  EXPECT_EQ(GetWord(32766), 'A' | ('B' << 8)) << "a range past the memory is not stored";

  // The same text moved to where it fits. Eight characters are cut to six, which fill words 2000
  // to 2002, and word 2003 has to stay untouched.
  t.Word = 2000;
  Load({Txt(t, 50, 100, 1, 15)});
  AskValueHook = [](std::string& text, const TAskValueRequest&) {
    text = "abcdefgh";
    return true;
  };
  ClickAt(52, 95);
  EXPECT_EQ(GetWord(2000), 'a' | ('b' << 8));
  EXPECT_EQ(GetWord(2002), 'e' | ('f' << 8));
  EXPECT_EQ(GetWord(2003), 0) << "a longer text is cut to the length";
  EXPECT_EQ(Symbol<TSymTxt>(0)->Text, "abcdef");
}

TEST_F(SymbolsTest, TextEntryShowsZeroBytesAsTheBlanksOnThePage) {
  // Words never written hold zero bytes; the page shows them as blanks and
  // the keypad opens with the same blanks, not with invisible characters
  // that would fill the field.
  SymPart t;
  t.Word = 2000;
  t.ParamLow = 6;
  t.ParamHigh = kChangeAllowedBit;
  Load({Txt(t, 50, 100, 1, 15)});
  SetWord(2000, 'O' | ('K' << 8));
  FullDraw();
  std::string asked;
  AskValueHook = [&](std::string& text, const TAskValueRequest&) {
    asked = text;
    // Accepting still writes, and it writes what the keypad showed: the zero bytes of words 2001
    // and 2002 become real spaces.
    return true;  // accepted unchanged
  };
  ClickAt(52, 95);
  EXPECT_EQ(asked, "OK    ");
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0].Data, (std::vector<uint8_t>{'O', 'K', ' ', ' ', ' ', ' '}));
}

TEST_F(SymbolsTest, TextOfLengthZeroWritesNothing) {
  // A TXT of no characters (a damaged or unfinished record) has nothing to
  // send: no write of zero bytes leaves for the PLC.
  SymPart t;
  t.Word = 2000;
  t.ParamLow = 0;
  t.ParamHigh = kChangeAllowedBit;
  Load({Txt(t, 50, 100, 1, 15)});
  FullDraw();
  AskValueHook = [](std::string& text, const TAskValueRequest&) {
    text = "abc";
    return true;
  };
  // A text of no characters has no width to aim at, so the click goes to its anchor x. The
  // expectation holds whether or not the keypad is asked.
  ClickAt(50, 95);
  EXPECT_TRUE(Writes.empty());
  EXPECT_EQ(GetWord(2000), 0);
}

// --- SET, click blocks and the change permission -----------------------------------------

TEST_F(SymbolsTest, SetTogglesBitsOrStoresOneOf16) {
  // Three kinds of mask. 0x0004 toggles one bit. 0xFFFC stores a number in place of the whole
  // word, 0xFFFF - 0xFFFC = 3, so 0x1234 becomes 3. 0xFE00 looks close to that range but is an
  // ordinary mask whose seven bits toggle together.
  Load({Set(800, 0x0004, 10, 10, 50, 30), Set(801, 0xFFFC, 60, 10, 100, 30), Set(802, 0xFE00, 110, 10, 150, 30)});
  ClickAt(20, 20);
  EXPECT_EQ(GetWord(800), 0x0004);
  ClickAt(20, 20);
  EXPECT_EQ(GetWord(800), 0x0000);
  SetWord(801, 0x1234);
  ClickAt(70, 20);
  EXPECT_EQ(GetWord(801), 3);
  ClickAt(70, 20);
  EXPECT_EQ(GetWord(801), 3) << "the value again, not a toggle";
  ClickAt(120, 20);
  EXPECT_EQ(GetWord(802), 0xFE00);
  ClickAt(120, 20);
  EXPECT_EQ(GetWord(802), 0x0000);
  // Two clicks on each of the three areas. The second click on word 801 leaves the value as it was
  // and still counts as a write.
  ASSERT_EQ(Writes.size(), 6u);
  EXPECT_EQ(Writes[0].Data.size(), 2u);
}

TEST_F(SymbolsTest, ClickBlocksWithTwoAreas) {
  // A clickable SET and two click-block areas overlapping it.
  Load({Set(810, 1, 100, 100, 150, 150), Set(811, 1, 90, 90, 130, 160, true), Set(812, 2, 120, 90, 170, 160, true)});
  // SET areas with the block flag go to their own list and can't be clicked. FindClickable returns
  // an index into ClickableList, or -1 when nothing may be clicked.
  ASSERT_EQ(ClickableList.size(), 1u);
  ASSERT_EQ(ClickBlockList.size(), 2u);
  struct Case {
    const char* Name;
    int X, Y;
    uint16_t Block1, Block2;
    int Expected;
  };
  // The blocks overlap at x 120 to 130. At x 110 the point lies in the first block alone and the
  // click goes through although that bit is set; at x 125 it is stopped, but just while both bits
  // are set. The symbol's right and bottom edges belong to it, so 150, 150 counts.
  const std::vector<Case> cases = {
      {"inside one block only", 110, 120, 1, 2, 0},
      {"inside both, both set", 125, 120, 1, 2, -1},
      {"inside both, one clear", 125, 120, 1, 0, 0},
      {"inside both, other clear", 125, 120, 0, 2, 0},
      {"edge of the symbol counts", 150, 150, 1, 2, 0},
      {"outside the symbol", 151, 120, 1, 2, -1},
  };
  for (const auto& c : cases) {
    SetWord(811, c.Block1);
    SetWord(812, c.Block2);
    EXPECT_EQ(FindClickable(c.X, c.Y), c.Expected) << c.Name;
  }
  SetWord(811, 1);
  SetWord(812, 2);
  ClickAt(125, 120);
  EXPECT_EQ(GetWord(810), 0) << "a blocked click does nothing";
}

TEST_F(SymbolsTest, ChangePermissionLeavesOnlyThePageWord) {
  SymPart page;
  page.Word = kPageNumberWord;
  page.ParamLow = NumParamLow(2, 0);
  page.ParamHigh = NumParamHigh(nwWord, false, 0, true);
  SymPart other = page;
  other.Word = 900;
  SymPart locked = page;
  locked.Word = 901;
  locked.ParamHigh = NumParamHigh(nwWord, false, 0, false);
  // The expected indexes follow the load order: page NUM 0, other NUM 1, SET 2. The locked NUM
  // never enters the list, so it can't be hit even when changes are allowed. Without the
  // permission the NUM on the page number word is the one that still answers, so the operator can
  // change page.
  Load({Num(page, 10, 50, 1, 15), Num(other, 10, 100, 1, 15), Set(902, 1, 10, 150, 60, 180),
        Num(locked, 10, 250, 1, 15)});
  ASSERT_EQ(ClickableList.size(), 3u) << "a NUM without the change bit is not clickable";
  struct Case {
    const char* Name;
    bool Allowed;
    int X, Y, Expected;
  };
  const std::vector<Case> cases = {
      {"page word without permission", false, 12, 45, 0},
      {"other NUM without permission", false, 12, 95, -1},
      {"SET without permission", false, 20, 160, -1},
      {"other NUM with permission", true, 12, 95, 1},
      {"SET with permission", true, 20, 160, 2},
      {"NUM without the change bit", true, 12, 245, -1},
  };
  for (const auto& c : cases) {
    ChangeAllowed = c.Allowed;
    EXPECT_EQ(FindClickable(c.X, c.Y), c.Expected) << c.Name;
  }
}

// --- BAR ---------------------------------------------------------------------------------

class BarTest : public SymbolsTest {
 protected:
  // The picture's frame in the bar's line colour: x 100..120, y 50..130.
  void Frame() {
    DrawContext.SetSolidPen(1, PageColours[1]);
    DrawContext.SetBrush(0, PageColours[1]);
    // The right and bottom arguments are one past the last pixel drawn. The inside stays in the
    // page colour, which the bar tests count on when they look for empty rows.
    DrawContext.Rectangle(100, 50, 121, 131);
    DrawContext.EndDraw();
  }
  // The filled height above the base line at x 110 (rows 51..129).
  int Filled(int fill) const {
    // Walks one column through the middle of the bar. There are 79 rows between the frame lines,
    // so 79 is the highest count possible.
    int n = 0;
    for (int y = 51; y <= 129; ++y)
      if (Pixel(110, y) == Colour(fill)) ++n;
    return n;
  }
};

TEST_F(BarTest, GrowsAndShrinksByLevel) {
  SymPart p;
  p.Word = 1400;
  p.ParamLow = 1000 & 0xFF;
  p.ParamHigh = 1000 >> 8;
  // The base line is at y 129 and the top at 49, so a full bar is 80 high. The base row is painted
  // too: level 20 shows as 21 rows and level 40 as 41. Level 80 would reach row 49, but counting
  // stops below the frame, which is why full reads as 79.
  Load({Bar(p, 110, 129, 1, 10, 101, 49, 119, 129)});
  Frame();
  SetWord(1400, 250);  // level 80 * 250 / 1000 = 20
  FullDraw();
  EXPECT_EQ(Filled(10), 21) << "rows 109..129";
  EXPECT_EQ(Pixel(110, 108), Colour(0));
  SetWord(1400, 500);  // 40: grows
  Tick();
  EXPECT_EQ(Filled(10), 41);
  SetWord(1400, 100);  // 8: shrinks, the part above is given back
  Tick();
  EXPECT_EQ(Filled(10), 9);
  EXPECT_EQ(Pixel(110, 120), Colour(0));
  EXPECT_EQ(Pixel(100, 90), Colour(1)) << "the frame stays";
  // On a tick the bar shrinks to level 0 and the base row remains. A full drawing at level 0
  // paints no row at all, as the last case of the double-word test expects.
  SetWord(1400, 40000);  // above 0x8000: empty
  Tick();
  EXPECT_EQ(Filled(10), 1) << "level 0 on a tick leaves the base line row";
  SetWord(1400, 2000);  // above the maximum: full
  Tick();
  EXPECT_EQ(Filled(10), 79) << "full height up to the frame";
}

TEST_F(BarTest, DoubleWordLevels) {
  struct Case {
    const char* Name;
    uint16_t Low, High;
    int Rows;
  };
  // Maximum (100 and 0x7FFF) * 100 = 10000; H = 80.
  const std::vector<Case> cases = {
      {"half", 5000, 0, 41},
      {"high word 100 or more is full", 0, 100, 79},
      {"above the maximum is full", 0x86A0, 1, 79},
      {"high word above 0x8000 is empty", 0, 0x8001, 0},
  };
  for (const auto& c : cases) {
    SymPart p;
    p.Word = 1410;
    // The two bytes form 0x8064. Bit 15 marks a double-word bar and the other bits give the
    // maximum in hundreds, 100 * 100 = 10000. A value of 5000 is thus level 40, or 41 rows;
    // 0x186A0 is 100000 and fills the bar.
    p.ParamLow = 100;
    p.ParamHigh = 0x80;
    Load({Bar(p, 110, 129, 1, 10, 101, 49, 119, 129)});
    // All cases share one image. Without the wipe, the full bar of one case would still be there
    // for the next and spoil the case that expects no rows.
    Image.fill(Colour(0));
    Frame();
    SetWord(1410, c.Low);
    SetWord(1411, c.High);
    FullDraw();
    EXPECT_EQ(Filled(10), c.Rows) << c.Name;
  }
}

TEST_F(BarTest, ColourWordModeFill) {
  SymPart p;
  p.Word = 1420;
  p.ParamLow = 100;
  p.RunWord = 1421;
  p.RunMask = 0;
  p.AlarmWord = 1422;
  p.AlarmMask = 1;
  Load({Bar(p, 110, 129, 1, 10, 101, 49, 119, 129)});
  Frame();
  SetWord(1420, 50);
  SetWord(1421, 0x0E);
  FullDraw();
  EXPECT_EQ(Filled(14), 41);
  Image.fill(Colour(0));
  Frame();
  SetWord(1421, 0x01);  // equals the line colour: the own fill instead
  FullDraw();
  EXPECT_EQ(Filled(10), 41);
}

// --- CURV --------------------------------------------------------------------------------

TEST_F(SymbolsTest, CurvePointsAndLimits) {
  SymPart p;
  p.Word = 1100;
  p.ParamLow = 100;
  // With a parameter of 100 one unit is one pixel above the base line at y 200, held between 100
  // and 220. So 50 gives 150, -50 would give 250 and is held at 220, 300 would give -100 and is
  // held at 100, and 0 lies on the base line. The points are 10 apart in x. Count word 1150 still
  // holds 0, which means all four points.
  Load({Curve(p, 20, 200, 4, 1, 100, 220, 10, 0, 4, 1150)});
  SetWord(1100, 50);
  SetWord(1101, static_cast<uint16_t>(-50));
  SetWord(1102, 300);
  SetWord(1103, 0);
  FullDraw();
  auto* c = Symbol<TSymCurve>(0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->PointCount, 4);
  const std::vector<QPoint> expected = {{20, 150}, {30, 220}, {40, 100}, {50, 200}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->Points[i], expected[i]) << "point " << i;
  EXPECT_GT(CountAll(Colour(4)), 50) << "the polyline is drawn in the line colour";

  SetWord(1150, 2);  // count word: two points
  Tick();
  EXPECT_EQ(c->PointCount, 2);
  SetWord(1150, 9);  // more than MaxPoints: all of them
  Tick();
  EXPECT_EQ(c->PointCount, 4);

  // The last point's word k has k + 1 past MaxWord: on the base line.
  p.Word = 32765;
  Load({Curve(p, 20, 200, 8, 1, 100, 220, 10, 0, 3, 0)});
  SetWord(32765, 50);
  SetWord(32766, 50);
  SetWord(32767, 50);
  FullDraw();
  c = Symbol<TSymCurve>(0);
  EXPECT_EQ(c->Points[1].y(), 150);
  EXPECT_EQ(c->Points[2].y(), 200);

  p.Word = 1100;
  Load({Curve(p, 20, 200, 8, 1, 100, 220, 10, 0, 0, 0)});
  FullDraw();
  EXPECT_EQ(Symbol<TSymCurve>(0)->PointCount, 0) << "no points without a maximum count";
}

// --- SYM ---------------------------------------------------------------------------------

TEST_F(SymbolsTest, SymWholeSymbolTakesStateColours) {
  SymPart p;
  p.RunWord = 1200;
  p.RunMask = 1;
  p.AlarmWord = 1201;
  p.AlarmMask = 1;
  p.StopLine = 1;
  p.StopFill = 6;
  p.AlarmFill = 12;
  // The member's own fill is 10, yet the stopped symbol is drawn in 6: with option 0 one state
  // colours the whole symbol. The counted area is 36 by 36 = 1296 pixels inside the border, so
  // more than 1000 means the fill covers it.
  Load({Sym(p, 0, {Rect(50, 80, 90, 40, 1, 10)})});
  auto* s = Symbol<TSymSym>(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->X, 50) << "anchor from member 0";
  EXPECT_EQ(s->Y, 80);
  FullDraw();
  EXPECT_GT(Count(Colour(6), 52, 42, 88, 78), 1000) << "stopped";
  SetWord(1200, 1);
  Tick();
  EXPECT_GT(Count(Colour(10), 52, 42, 88, 78), 1000) << "running: own colours";
  SetWord(1201, 1);
  Tick();
  EXPECT_GT(Count(Colour(12), 52, 42, 88, 78), 1000) << "alarm";
}

TEST_F(SymbolsTest, SymWithABlinkingMemberBlinksWhateverFollowsIt) {
  // A pump drawn as a blinking body (fill colour 8, in the blinking range)
  // and a group of plain parts after it: the group's own drawing starts its
  // blink state afresh, yet the SYM must stay flagged for the blink passes.
  Bytes group;
  // A group record is its kind, the common part, one byte and a member count, followed by the
  // members.
  group.U16(kindGroup).Add(Common(120, 80, 1, 10)).U8(0).U16(1).Add(Rect(120, 80, 140, 60, 1, 10));
  for (int option : {0, 2}) {
    SymPart p;  // always running, no alarm word
    SetWord(1, 1);  // bit selection: member 1 has bit 0 of word 1
    Load({Sym(p, option, {Rect(50, 80, 90, 40, 1, 8), group})});
    FullDraw();
    EXPECT_TRUE(Symbol<TSymSym>(0)->Redraw) << "option " << option;
    const uint64_t before = SymbolDrawCount;
    // BlinkPass is raised for this one drawing and lowered again, or the full drawing of the next
    // option would run as a blink pass. The SYM counts as one drawing however many members it has.
    BlinkPass = true;
    SymList->DrawAll(255, 255, false);  // a blink pass between refreshes
    BlinkPass = false;
    EXPECT_EQ(SymbolDrawCount, before + 1) << "option " << option;
  }
}

TEST_F(SymbolsTest, SymBitSelectionShowsMembersByTheirBits) {
  SymPart p;
  p.RunWord = 1300;
  p.RunMask = 0x4000;  // members: bit 14, bit 15, then bit 0 of word 1301
  p.AlarmWord = 0xFFFF;
  Load({Sym(p, 2, {Rect(10, 40, 40, 10, 1, 10), Rect(60, 40, 90, 10, 1, 11), Rect(110, 40, 140, 10, 1, 13)})});
  // The mask 0x4000 names the first member's bit, and later members take the next bits upwards,
  // running on into the following word. Here bit 15 shows member 1 and bit 0 of word 1301 shows
  // member 2, while member 0 stays out until bit 14 is set.
  SetWord(1300, 0x8000);
  SetWord(1301, 0x0001);
  FullDraw();
  EXPECT_EQ(Count(Colour(10), 0, 0, 400, 300), 0) << "member 0: bit clear, no alarm bit, not drawn";
  EXPECT_GT(Count(Colour(11), 62, 12, 88, 38), 500);
  EXPECT_GT(Count(Colour(13), 112, 12, 138, 38), 500) << "the bit in the next word";
  SetWord(1300, 0x4000);
  Tick();
  EXPECT_GT(Count(Colour(10), 12, 12, 38, 38), 500) << "the first word is watched";
}

// --- Refresh: an idle tick draws nothing, a change draws only its symbol --------------

TEST_F(SymbolsTest, IdleTickDrawsNothing) {
  SymPart num;
  num.Word = 100;
  num.ParamLow = NumParamLow(3, 0);
  SymPart txt;
  txt.Word = 110;
  txt.ParamLow = 4;
  SymPart bar;
  bar.Word = 120;
  bar.ParamLow = 100;
  SymPart sym;
  sym.RunWord = 130;
  sym.RunMask = 1;
  sym.AlarmWord = 131;
  sym.AlarmMask = 1;
  SymPart bits = sym;
  SymPart curve;
  curve.Word = 140;
  curve.ParamLow = 100;
  Load({Num(num, 10, 50, 1, 15), Txt(txt, 10, 80, 1, 15), Bar(bar, 110, 129, 1, 10, 101, 49, 119, 129),
        Sym(sym, 0, {Rect(200, 80, 220, 60, 1, 10)}), Sym(bits, 2, {Rect(240, 80, 260, 60, 1, 10)}),
        Curve(curve, 20, 250, 4, 1, 150, 290, 10, 0, 5, 0), Set(150, 1, 300, 10, 350, 40)});
  SetWord(100, 5);
  SetWord(120, 50);
  const uint64_t before = SymbolDrawCount;
  FullDraw();
  const uint64_t afterOpen = SymbolDrawCount;
  // The six are NUM, TXT, BAR, the two SYMs and CURV. The full drawing must also leave behind the
  // values it showed, because the next ticks compare with them; if it didn't, the first idle tick
  // would draw everything again.
  EXPECT_EQ(afterOpen - before, 6u) << "every kind once; SET areas are invisible outside the editor";
  Tick();
  Tick();
  EXPECT_EQ(SymbolDrawCount, afterOpen);
  SetWord(100, 6);
  Tick();
  EXPECT_EQ(SymbolDrawCount, afterOpen + 1);
}

TEST_F(SymbolsTest, RedrawRulesOfTheCommonStep) {
  // NUM 0: fill colour 8 lies in the blinking range; NUM 1 runs on bit 0 of
  // word 201 with an alarm on bit 0 of word 202.
  SymPart blink;
  blink.Word = 200;
  blink.ParamLow = NumParamLow(3, 0);
  SymPart alarm = blink;
  alarm.Word = 203;
  alarm.RunWord = 201;
  alarm.RunMask = 1;
  alarm.AlarmWord = 202;
  alarm.AlarmMask = 1;
  Load({Num(blink, 10, 50, 1, 8), Num(alarm, 10, 100, 1, 10)});
  FullDraw();
  struct Step {
    const char* Name;
    bool BlinkPass;
    int Word, Value;
    uint64_t Draws;
  };
  // The steps run in order on one page and each starts from the state the last one left. Word 0
  // means that no word is written. A run change under an alarm alters nothing on the screen, so it
  // costs no drawing; clearing the alarm then shows the running colours.
  const std::vector<Step> steps = {
      {"idle tick", false, 0, 0, 0},
      {"blink pass redraws the blinking symbol only", true, 0, 0, 1},
      {"alarm set", false, 202, 1, 1},
      {"run change while in alarm is not drawn", false, 201, 1, 0},
      {"alarm cleared while running", false, 202, 0, 1},
      {"run cleared", false, 201, 0, 1},
  };
  for (const auto& st : steps) {
    if (st.Word) SetWord(st.Word, static_cast<uint16_t>(st.Value));
    BlinkPass = st.BlinkPass;
    const uint64_t before = SymbolDrawCount;
    Tick();
    EXPECT_EQ(SymbolDrawCount - before, st.Draws) << st.Name;
  }
  BlinkPass = false;
}

TEST_F(SymbolsTest, SetFramesShowOnlyInTheEditorWhenAsked) {
  Load({Set(800, 1, 100, 100, 150, 130)});
  Image.fill(Colour(6));
  SymbolMenu.ShowSetAreas = true;
  // Any fill other than 0 and 15 works here. It lets the test tell the frame, the hidden frame in
  // page colour 0 and untouched pixels apart.
  FullDraw();
  EXPECT_EQ(CountAll(Colour(15)), 0) << "invisible in the operator display";
  DrawContext.ToolPaletteShown = true;
  FullDraw();
  EXPECT_EQ(Pixel(100, 100), Colour(15));
  EXPECT_EQ(Pixel(149, 129), Colour(15));
  EXPECT_EQ(Pixel(150, 130), Colour(6)) << "the frame keeps within the rectangle";
  EXPECT_EQ(Pixel(120, 115), Colour(6)) << "only a frame";
  SymbolMenu.ShowSetAreas = false;
  Symbol<TSymSet>(0)->Draw(255, 255);
  EXPECT_EQ(Pixel(100, 100), Colour(0)) << "hidden again: drawn in the page colour";
  // SetUp does not reset this flag, so leaving it on would make SET frames appear in later tests.
  DrawContext.ToolPaletteShown = false;
}

TEST_F(SymbolsTest, DamagedCurveRecordStaysWithinBounds) {
  // A count of 65535 points 65535 pixels apart: computed without overflow.
  SymPart p;
  p.Word = 100;
  p.ParamLow = 100;
  // The last point lies at x = 30000 + 65534 * 65535 = 4294800690, far above what a 32-bit int
  // holds. Its word, 100 + 65534 * 255, is far past MaxWord, so its y is expected on the base line
  // at 200.
  Load({Curve(p, 30000, 200, 4, 255, 100, 220, 65535, 0, 65535, 0)});
  FullDraw();
  auto* c = Symbol<TSymCurve>(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->PointCount, 65535);
  EXPECT_EQ(c->Points[65534].y(), 200);
}

TEST_F(SymbolsTest, ManyLongCurvesShareABoundedRoomForPoints) {
  // A damaged symbol file of a hundred curves of 65535 points each (3.6 KB
  // of records) would ask for 6.5 million points. The curves alive share a
  // bounded room; those past it draw fewer points, and the room returns
  // when the page goes.
  SymPart p;
  p.Word = 100;
  p.ParamLow = 100;
  std::vector<Bytes> records;
  for (int i = 0; i < 100; ++i) records.push_back(Curve(p, 10, 200, 4, 1, 100, 220, 0, 0, 65535, 0));
  Load(records);
  // Summed before any drawing, because the room is handed out while the page loads.
  int64_t total = 0;
  for (TGraphObject* o : *SymList) total += static_cast<int64_t>(dynamic_cast<TSymCurve*>(o)->Points.size());
  EXPECT_LE(total, kCurvePointBudget);
  EXPECT_EQ(Symbol<TSymCurve>(0)->Points.size(), 65535u) << "the first curves get all they ask for";
  FullDraw();
  EXPECT_EQ(Symbol<TSymCurve>(0)->PointCount, 65535);
  // The last curve may have got less room than it asked for. The number of points it draws has to
  // follow the room it holds, not the 65535 in its record.
  EXPECT_EQ(Symbol<TSymCurve>(99)->PointCount, Symbol<TSymCurve>(99)->Points.size());
  Tick();  // a curve short of room is not redrawn on every refresh
  const uint64_t draws = SymbolDrawCount;
  Tick();
  EXPECT_EQ(SymbolDrawCount, draws);

  Load({Curve(p, 10, 200, 4, 1, 100, 220, 0, 0, 65535, 0)});
  EXPECT_EQ(Symbol<TSymCurve>(0)->Points.size(), 65535u) << "the old page's room came back";
}

// --- The demo plant: its built pages match their text and work -------------------------

class DemoPlantTest : public SymbolsTest {
 protected:
  static std::string Dir() {
    // The demo files are found from KOV_SOURCE_DIR, or from the current directory when that is not
    // set.
    const char* src = std::getenv("KOV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/demo/";
  }
  void LoadPage(const std::string& name) {
    ClearClickLists();
    ASSERT_EQ(LoadObjectFile(true, Dir() + name + ".SMB", SymList), TLoadResult::Loaded) << name;
  }
};

TEST_F(DemoPlantTest, BuiltFilesMatchTheirSources) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Dir() + "src")) {
    // Stripping the last extension leaves the name of the built file, so the source of STATUS.SMB
    // would be STATUS.SMB.txt. The stored file is then held against a fresh build, and also read
    // and written back, which catches a reader and writer that disagree.
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() != ".txt" || name == "REKIS") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> built, stored;
    std::string error;
    ASSERT_TRUE(BuildPageText(text.str(), built, error)) << name << ": " << error;
    ASSERT_TRUE(ReadFileBytes(Dir() + name, stored)) << name;
    EXPECT_EQ(built, stored) << name << " is out of date: run demo/build-pages";
    TKovList* list = nullptr;
    EXPECT_EQ(LoadObjectBytes(true, stored, list), TLoadResult::Loaded) << name;
    ASSERT_NE(list, nullptr);
    EXPECT_GT(list->Count(), 0) << name;
    EXPECT_EQ(ObjectFileBytes(*list), stored) << name << " reads and writes back unchanged";
    // The load created this list for a null pointer, so it belongs to the test and not to SymList.
    delete list;
    ++checked;
  }
  // Guards the loop itself: an empty or misplaced directory would otherwise pass without comparing
  // anything. The number has to change when a demo page is added.
  EXPECT_EQ(checked, 10) << "five pages of two files each";
}

TEST_F(DemoPlantTest, PageButtonsWorkWithoutThePermissionAndTheValveToggles) {
  LoadPage("STATUS");
  ChangeAllowed = false;
  SetWord(kPageNumberWord, 1);
  ClickAt(150, 540);  // "2 Trendit"
  EXPECT_EQ(GetWord(kPageNumberWord), 2);
  ClickAt(260, 540);  // "3 Järjestelmä"
  EXPECT_EQ(GetWord(kPageNumberWord), 3);
  ClickAt(400, 540);  // "4 Lämpökeskus"
  EXPECT_EQ(GetWord(kPageNumberWord), 4);
  ClickAt(50, 540);  // "1 Yleiskuva"
  EXPECT_EQ(GetWord(kPageNumberWord), 1);

  LoadPage("SIVU1");
  ClickAt(420, 390);  // valve V1, without the permission: nothing
  EXPECT_EQ(GetWord(110), 0);
  ChangeAllowed = true;
  ClickAt(420, 390);
  EXPECT_EQ(GetWord(110), 1);
  ClickAt(710, 390);  // pump P2
  EXPECT_EQ(GetWord(110), 3);
  ClickAt(420, 390);
  EXPECT_EQ(GetWord(110), 2);
}

TEST_F(DemoPlantTest, EveryAnimatedWordAPageShowsIsPolledWithIt) {
  // The simulator's animated words (plc-sim --animate: 101..105) move only
  // on the pages whose update lists (with "STATUS.UPD") poll them.
  auto polled = [](const std::string& page, int word) {
    TUpdListPtr list;
    LoadUpdateList(Dir() + page + ".UPD", true, list, kMaxPollBytes);
    LoadUpdateList(Dir() + "STATUS.UPD", false, list, kMaxPollBytes);
    if (!list) return false;
    for (uint32_t e : *list)
      if (word >= EntryLow(e) && word < EntryLow(e) + (EntryHigh(e) + 1) / 2) return true;
    return false;
  };
  for (const std::string page : {"SIVU1", "SIVU2", "SIVU3", "SIVU4", "STATUS"}) {
    LoadPage(page);
    std::vector<int> words;
    for (TGraphObject* o : *SymList) {
      auto* sym = dynamic_cast<TGraphSym*>(o);
      if (!sym) continue;
      std::vector<uint32_t> entries;
      sym->CollectWords(entries);
      for (uint32_t e : entries)
        for (int w = 0; w < static_cast<int>((e >> 16) + 1) / 2; ++w) words.push_back(static_cast<int>(e & 0xFFFF) + w);
      // CollectWords leaves out a curve's data, so its count word and the word of each possible
      // point are added by hand. Otherwise a trend of an animated word that nobody polls would go
      // unnoticed.
      if (auto* curve = dynamic_cast<TSymCurve*>(o)) {
        words.push_back(curve->CountWord);
        for (int i = 0; i < curve->MaxPoints; ++i) words.push_back(curve->Word + i * curve->Step);
      }
    }
    for (int w : words) {
      if (w >= 101 && w <= 105) {
        EXPECT_TRUE(polled(page, w)) << page << " shows word " << w;
      }
    }
  }
}

// --- Files: every symbol reads and writes back byte for byte ----------------------------

TEST_F(SymbolsTest, RecordsReadAndWriteBackByteForByte) {
  SymPart s;
  s.Word = 10;
  s.RunWord = 11;
  s.RunMask = 4;
  s.AlarmWord = 12;
  s.AlarmMask = 8;
  SymPart num = s;
  num.ParamLow = NumParamLow(3, 2);
  num.ParamHigh = NumParamHigh(nwDoubleWord, true, kOptionTimesTen, true);
  SymPart txt = s;
  txt.ParamLow = 12;
  txt.ParamHigh = kChangeAllowedBit | (kOptionIndirect << 4);
  SymPart bar = s;
  bar.ParamLow = 0x10;
  bar.ParamHigh = 0x81;
  SymPart curve = s;
  curve.ParamLow = 100;
  const std::vector<Bytes> records = {
      Sym(s, 2, {Rect(10, 20, 30, 5, 2, 3), Circle(40, 40, 5, 6, 1, 255)}),
      Num(num, 30, 40, 5, 7, 3, 4),
      Txt(txt, 50, 60, 2, 9),
      Bar(bar, 70, 80, 1, 10, 60, 20, 80, 80),
      Set(100, 0x0010, 1, 2, 400, 4, true),
      Set(101, 0xFFFC, 5, 6, 7, 8),
      Curve(curve, 90, 100, 4, 2, 10, 200, 5, 0x0201, 16, 20),
  };
  const std::vector<uint8_t> bytes = PageFile(records);
  TKovList* list = nullptr;
  ASSERT_EQ(LoadObjectBytes(true, bytes, list), TLoadResult::Loaded);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 7);
  // Comparing whole files covers every field at once, including those no single check below looks
  // at, such as the block flag that has to go back into the right edge.
  EXPECT_EQ(ObjectFileBytes(*list), bytes);
  auto* set = dynamic_cast<TSymSet*>(list->At(4));
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->ClickBlock);
  EXPECT_EQ(set->ClickRect.Right, 400);
  // The anchor is the middle of the rectangle rounded down, (1 + 400) / 2 = 200. That it isn't
  // thousands higher shows the flag bit was taken off the edge first.
  EXPECT_EQ(set->X, 200);
  EXPECT_EQ(dynamic_cast<TSymSym*>(list->At(0))->Members.Count(), 2);
  delete list;
}

// Damaged symbol layers: every truncation and a fixed series of byte changes
// of a page with every kind load, draw, refresh and take clicks without
// reading or writing outside the word memory (ASan and UBSan watch).
TEST_F(SymbolsTest, DamagedSymbolLayersLoadDrawAndClick) {
  SymPart s;
  // The words sit at the very end of the memory, so reading a double word, a pointer or a long
  // text from here runs into the limit.
  s.Word = 32766;
  s.RunWord = 32767;
  s.RunMask = 4;
  s.AlarmWord = 12;
  s.AlarmMask = 8;
  SymPart num = s;
  num.ParamLow = NumParamLow(9, 7);
  num.ParamHigh = NumParamHigh(nwDoubleWord, true, kOptionTimesTen | kOptionIndirect, true);
  SymPart txt = s;
  txt.ParamLow = 255;
  txt.ParamHigh = kChangeAllowedBit;
  SymPart bar = s;
  bar.ParamLow = 0x10;
  bar.ParamHigh = 0x81;
  const std::vector<uint8_t> bytes = PageFile({
      Sym(s, 2, {Rect(10, 20, 30, 5, 2, 3), Circle(40, 40, 5, 6, 1, 255)}),
      Num(num, 30, 40, 5, 7, 3, 4),
      Txt(txt, 50, 60, 2, 9),
      Bar(bar, 70, 80, 1, 10, 60, 20, 80, 80),
      Set(32767, 0x0010, 1, 2, 400, 300, true),
      Set(32767, 0xFFFC, 0, 0, 400, 300),
      Curve(s, 90, 100, 4, 200, 10, 200, 5, 0x0201, 300, 32760),
  });
  // Accepts each entry, so clicks go all the way to a write. What they store stays in the memory
  // for the rounds that follow.
  AskValueHook = [](std::string& text, const TAskValueRequest&) {
    text = "123456789012";
    return true;
  };
  SetWord(32766, 0xFFFF);
  SetWord(32767, 0xFFFF);
  auto exercise = [&](const std::vector<uint8_t>& page) {
    ClearClickLists();
    // A damaged page may be refused, and that is a good outcome. Whatever does load has to get
    // through a drawing, a refresh and four clicks.
    if (LoadObjectBytes(true, page, SymList) != TLoadResult::Loaded || !SymList) return;
    FullDraw();
    Tick();
    for (int p = 0; p < 4; ++p) ClickAt(p * 60 + 5, p * 50 + 5);
  };
  // Starts with the bare header and ends with the undamaged page, one byte longer each time.
  for (size_t n = 8; n <= bytes.size(); ++n) exercise(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
  uint32_t seed = 12345;
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> page = bytes;
    for (int k = 0; k < 4; ++k) {
      // Unsigned arithmetic wraps in a defined way, so the series is the same on every run and a
      // failing round can be repeated. The position comes from the bits above the lowest eight and
      // the new byte from the top eight; the header is left alone.
      seed = seed * 1103515245u + 12345u;
      const size_t at = 8 + (seed >> 8) % (page.size() - 8);
      page[at] = static_cast<uint8_t>(seed >> 24);
    }
    exercise(page);
  }
  // There is no value to check: the test passes by getting here without a crash or a sanitizer
  // report.
  SUCCEED();
}

TEST_F(SymbolsTest, CollectAndShiftWords) {
  SymPart num;
  num.Word = 300;
  num.ParamLow = NumParamLow(3, 0);
  num.ParamHigh = NumParamHigh(nwDoubleWord, false, 0, false);
  num.RunWord = 301;
  num.RunMask = 2;
  num.AlarmWord = 302;
  num.AlarmMask = 0xFFFF;
  SymPart ind = num;
  ind.ParamHigh = NumParamHigh(nwWord, false, kOptionIndirect, false);
  SymPart txt = num;
  txt.ParamLow = 10;
  txt.ParamHigh = 0;
  SymPart curve = num;
  curve.RunMask = 0xFFFF;
  curve.AlarmMask = 0x0010;
  Load({Num(num, 0, 50, 1, 0), Num(ind, 0, 50, 1, 0), Txt(txt, 0, 50, 1, 0), Set(400, 1, 0, 0, 10, 10),
        Curve(curve, 0, 100, 1, 1, 0, 100, 1, 0, 4, 0)});
  // The indirect NUM looks up its target while collecting, so the pointer has to be in the memory
  // first. Both the pointer word 300 and the word 350 it names must then appear.
  SetWord(300, 350);
  std::vector<uint32_t> words;
  for (TGraphObject* o : *SymList) static_cast<TGraphSym*>(o)->CollectWords(words);
  // Each entry has the byte count in its upper half and the word number in the lower. A word whose
  // mask is 0xFFFF is left out: the NUM lists no alarm word 302, and the curve lists 302 but no
  // run word.
  const std::vector<uint32_t> expected = {
      4u << 16 | 300, 2u << 16 | 301,                   // NUM double word, run word
      2u << 16 | 300, 2u << 16 | 350, 2u << 16 | 301,   // indirect: the pointer, the word found
      10u << 16 | 300, 2u << 16 | 301,                  // TXT length
      2u << 16 | 400,                                   // SET
      2u << 16 | 302,                                   // CURV: only its alarm word
  };
  EXPECT_EQ(words, expected);

  // Taken before the first shift, so it keeps the original word numbers while the symbols in
  // SymList change.
  std::unique_ptr<TKovList> reference = CopyList(*SymList);
  ModelEdit.ChangeCount = 0;
  for (int i = 0; i < SymList->Count(); ++i)
    static_cast<TGraphSym*>(SymList->At(i))->ShiftWords(*static_cast<TGraphSym*>(reference->At(i)), 300, 301, 1000);
  EXPECT_EQ(Symbol<TSymNum>(0)->Word, 1300);
  EXPECT_EQ(Symbol<TSymNum>(0)->RunWord, 1301);
  EXPECT_EQ(Symbol<TSymNum>(0)->AlarmWord, 302);
  EXPECT_EQ(Symbol<TSymSet>(3)->SetWord, 400);
  EXPECT_EQ(Symbol<TSymCurve>(4)->Word, 1300);
  // Words 300 and 301 move up by 1000; 302 and 400 lie outside the range. NUM, indirect NUM, TXT
  // and CURV each change their value word and run word, 4 * 2 = 8. The curve's run word moves
  // although it isn't collected.
  EXPECT_EQ(ModelEdit.ChangeCount, 8);
}

TEST_F(SymbolsTest, ParamsRoundTripThroughTheParameterSet) {
  TSymParams p;
  p.Word = 700;
  p.RunWord = 701;
  p.RunBitKind = bkSingle;
  p.RunBit = 3;
  p.AlarmBitKind = bkAll;
  p.Digits = 4;
  p.Decimals = 2;
  p.WordSize = nwDoubleWord;
  p.Signed = true;
  p.ChangeAllowed = true;
  p.Option = kOptionTimesTen;
  EditorState.CurPoint = TPointAttr{30, 40, 2, 3, 1, 0};
  EditorState.CurFont = TFontAttr{1, 2, 0};
  TSymNum num;
  num.SetParams(p);
  EXPECT_EQ(num.X, 30);
  EXPECT_EQ(num.Font, 1);
  EXPECT_EQ(num.ParamLow(), 0x42);
  EXPECT_EQ(num.ParamHigh(), 0x80 | 0x20 | 0x04 | 0x01);
  EXPECT_EQ(num.RunMask, 0x0008);
  EXPECT_EQ(num.AlarmMask, 0xFFFF);
  EditorState.Reset();
  TSymParams back;
  num.GetParams(back);
  EXPECT_EQ(back.RunBitKind, bkSingle);
  EXPECT_EQ(back.RunBit, 3);
  EXPECT_EQ(back.AlarmBitKind, bkAll);
  EXPECT_EQ(back.Digits, 4);
  EXPECT_EQ(back.WordSize, nwDoubleWord);
  EXPECT_EQ(back.KindMask, 2);
  EXPECT_TRUE(back.Signed);
  EXPECT_EQ(EditorState.CurPoint, (TPointAttr{30, 40, 2, 3, 1, 0}));
  EXPECT_EQ(EditorState.CurFont, (TFontAttr{1, 2, 0}));

  TSymParams setp;
  setp.RunWord = 800;
  setp.RunBitKind = bkSingle;
  setp.RunBit = 1;  // value 2
  setp.OneOf16 = true;
  TSymSet set;
  set.SetParams(setp);
  EXPECT_EQ(set.SetMask, 0xFFFD);
  TSymParams setBack;
  set.GetParams(setBack);
  EXPECT_TRUE(setBack.OneOf16);
  EXPECT_EQ(setBack.RunBitKind, bkSingle);
  EXPECT_EQ(setBack.RunBit, 1);

  TSymParams barp;
  barp.WordSize = nwDoubleWord;
  barp.MaxValue = 250000;
  TSymBar bar;
  bar.SetParams(barp);
  EXPECT_EQ(bar.Param, 0x8000 | 2500);
  TSymParams barBack;
  bar.GetParams(barBack);
  EXPECT_EQ(barBack.MaxValue, 250000);
  EXPECT_EQ(MaskFromText("$00F0"), 0x00F0);
  EXPECT_EQ(TextFromMask(0x00F0), "240");
  EXPECT_EQ(MaskFromText("N"), 0);
}

}  // namespace
