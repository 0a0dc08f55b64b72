// The main settings file: value rules, defaults, derived flags, the page
// settings and writing single keys back.
#include "foundation/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "foundation/inifile.h"
#include "foundation/wordmem.h"
#include "tests/foundation/fixture.h"

namespace {

using kovtest::TMessageRecorder;
using kovtest::TTempDir;

// Runs a test inside its temporary directory: relative settings paths are
// resolved against the current directory.
class TInDir {
 public:
  // If getcwd fails, the root directory is remembered instead, so the destructor still has
  // somewhere to go. A failed chdir is recorded but does not stop the test, because EXPECT is not
  // fatal.
  explicit TInDir(const std::string& dir) {
    char buf[4096];
    Old_ = getcwd(buf, sizeof buf) ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // An object of this class must be declared after the temporary directory it enters: locals are
  // destroyed in reverse order, so the process has left that directory before the directory's own
  // object ends.
  ~TInDir() { EXPECT_EQ(chdir(Old_.c_str()), 0); }

 private:
  std::string Old_;
};

class FoundSettings : public kovtest::TFoundationTest {
 protected:
  // Writes KOV.INI (CRLF line ends) with the given sections and loads it as
  // the settings stem; the word memory is not created.
  bool Load(const std::string& body, TLoadSettingsOptions options = NoMemory()) {
    std::string text;
    // Bodies are given with plain \n; a body that already held \r\n would end its lines with
    // \r\r\n.
    for (char c : body) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Dir.Write("KOV.INI", text);
    // Dir.Path() ends with a separator, so names are joined to it directly. The second argument is
    // a stem without an extension, and the loader finds KOV.INI from it.
    return LoadSettings(Dir.Path() + "kovview", Dir.Path() + "KOV", options);
  }
  // Static because it serves as the default argument of Load, where no object is at hand to call a
  // member on.
  static TLoadSettingsOptions NoMemory() {
    TLoadSettingsOptions o;
    o.CreateMemory = false;
    return o;
  }
};

// The value is cut at the semicolon, then blanks and tabs are dropped from its end. Leading and
// inner blanks stay, so "  lead" comes back unchanged and "a b" keeps its middle blank.
TEST(FoundValueRules, StripComment) {
  EXPECT_EQ(StripComment("COM2  ; portti"), "COM2");
  EXPECT_EQ(StripComment("a b\t \t"), "a b");
  EXPECT_EQ(StripComment(";all comment"), "");
  EXPECT_EQ(StripComment("  lead"), "  lead");
}

// One row: the text as it would stand in the settings file and the path it must resolve to.
struct TPathCase {
  const char* Name;
  const char* Value;
  const char* Expected;  // "@/" stands for the temporary directory
};
// googletest finds this by the argument's type and prints the row's name in reports instead of a
// dump of its bytes.
void PrintTo(const TPathCase& c, std::ostream* os) { *os << c.Name; }

class FoundResolvePath : public ::testing::TestWithParam<TPathCase> {};

// The default passed in, "<def>", is not the result of any real path in the rows, so a fallback
// cannot be mistaken for a resolved path. The directory holds just Pages/Info.rtf, which the rows
// name in other letter cases.
TEST_P(FoundResolvePath, Resolves) {
  TTempDir dir;
  dir.MakeDir("Pages");
  dir.Write("Pages/Info.rtf", "x");
  TInDir in(dir.Path());
  std::string expected = GetParam().Expected;
  // Path() already ends with a slash, so both characters of "@/" are dropped: "@/Pages/" becomes
  // the temporary path followed by "Pages/".
  if (expected.rfind("@/", 0) == 0) expected = dir.Path() + expected.substr(2);
  EXPECT_EQ(ResolvePath(GetParam().Value, "<def>"), expected);
}

// The last part of a path may be missing, its directory may not: "abcd" resolves to a file that
// does not exist, while "none\a.txt" gives the default. Backslashes become slashes and names take
// the case found on disk, so "PAGES\INFO.RTF" ends as Pages/Info.rtf. An existing directory gets a
// closing slash even when the value has none. Device names are upper-cased and get no directory in
// front.
INSTANTIATE_TEST_SUITE_P(
    Values, FoundResolvePath,
    ::testing::Values(TPathCase{"DeviceUpperCased", "lpt1", "LPT1"}, TPathCase{"Nul", "nul", "NUL"},
                      TPathCase{"ComPortWithComment", "com2 ; sarja", "COM2"},
                      TPathCase{"FourLettersNotDevice", "abcd", "@/abcd"},
                      TPathCase{"RelativeDirectory", ".\\pages\\", "@/Pages/"},
                      TPathCase{"RelativeFileCaseFixed", "PAGES\\INFO.RTF", "@/Pages/Info.rtf"},
                      TPathCase{"CurrentDirectory", ".\\", "@/"},
                      TPathCase{"DirectoryWithoutSeparator", "pages", "@/Pages/"},
                      TPathCase{"MissingDirectory", "none\\", "<def>"},
                      TPathCase{"FileInMissingDirectory", "none\\a.txt", "<def>"},
                      TPathCase{"DriveLetterPath", "C:\\PLANT\\", "<def>"},
                      TPathCase{"Empty", "", "<def>"},
                      TPathCase{"AbsoluteUnix", "/", "/"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(FoundSettings, MissingFileGivesEveryDefault) {
  TInDir in(Dir.Path());
  // The result is false because no file was found, yet the settings are still filled in. With an
  // empty second argument the file name comes from the program path, kovview plus .INI.
  EXPECT_FALSE(LoadSettings(Dir.Path() + "kovview", "", NoMemory()));
  EXPECT_EQ(MainIniPath, Dir.Path() + "kovview.INI");
  EXPECT_EQ(ProgramDir, Dir.Path());
  const TVakiot& v = Vakiot;
  EXPECT_EQ(v.OletDir, Dir.Path());
  EXPECT_EQ(v.SubDir, Dir.Path());
  EXPECT_EQ(v.CompDir, Dir.Path());
  EXPECT_EQ(v.PrtFile, "NUL");
  EXPECT_EQ(v.HalFile, "NUL");
  EXPECT_EQ(v.RapDir, "NUL");
  EXPECT_EQ(v.LogFile, "");
  EXPECT_EQ(v.ParFile, "PARAM");
  // The comparison is case-sensitive: this default is spelled Nul, unlike the NUL of the file
  // settings above.
  EXPECT_EQ(v.ComPort, "Nul");
  EXPECT_EQ(v.OwnId, 248);
  EXPECT_EQ(v.SubId, 239);
  EXPECT_EQ(v.Baudrate, 9600);
  EXPECT_EQ(v.Databits, 8);
  EXPECT_EQ(v.Parity, 2);
  EXPECT_EQ(v.ComWait, 5);
  EXPECT_EQ(v.ScreenWidth, 640);
  EXPECT_EQ(v.ScreenHeight, 480);
  EXPECT_EQ(v.Zoom, 100);
  EXPECT_EQ(v.MaxSivu, 99);
  EXPECT_EQ(v.TermType, 'N');
  EXPECT_EQ(v.FontSize, -1);
  EXPECT_TRUE(v.ScandConv);
  EXPECT_TRUE(v.RekisSave);
  EXPECT_TRUE(v.ConvertTexts);
  EXPECT_FALSE(v.EditKbrd);
  // 18431 is 0x47FF. It is also the floor for values read from a file, as the MaxWordBelowMinimum
  // row shows.
  EXPECT_EQ(MaxWord, 18431);
  EXPECT_EQ(FlashWord, 65536);
  EXPECT_EQ(LogWord, 16384);
  EXPECT_EQ(LogWordOffset, 0);
  EXPECT_EQ(ShmName, "KovViewWords1");
  EXPECT_EQ(LogKovFile, Dir.Path() + "LogKov3.bin");
  EXPECT_EQ(ParIniPath, Dir.Path() + "PARAM.INI");
  EXPECT_TRUE(BlinkOn);
  EXPECT_EQ(BlinkBytes, 8);
  EXPECT_FALSE(SerialLink || BusProtocol || ArcnetLink || NetClient || NetServer || DialUp || ReportsOn ||
               ModemExeOn || ExtAppOn || ClockToPlc || HexTransferOn);
  // Holds because NoMemory switched the creation off; the load itself must not map anything in
  // that case.
  EXPECT_EQ(WordMem, nullptr);
}

// Three files with different widths, so the width alone tells which of them was read.
TEST_F(FoundSettings, SettingsFileNamedByProgramAndArgument) {
  TTempDir elsewhere;
  TInDir in(elsewhere.Path());  // the current directory never matters
  Dir.Write("PROG.INI", "[SCREEN]\r\nWidth=800\r\n");
  Dir.Write("kov.ini", "[SCREEN]\r\nWidth=1024\r\n");
  Dir.Write("plant/Site.INI", "[SCREEN]\r\nWidth=320\r\n");

  // The program's extension is replaced, not added to: PROG.EXE leads to PROG.INI.
  EXPECT_TRUE(LoadSettings(Dir.Path() + "PROG.EXE", "", NoMemory()));
  EXPECT_EQ(Vakiot.ScreenWidth, 800);
  EXPECT_TRUE(LoadSettings(Dir.Path() + "prog", "KOV", NoMemory())) << "kov.ini found case-insensitively";
  EXPECT_EQ(Vakiot.ScreenWidth, 1024);
  EXPECT_EQ(MainIniPath, Dir.Path() + "kov.ini");
  EXPECT_EQ(ProgramDir, Dir.Path());
  // An argument with a directory of its own wins over the program's directory. ProgramDir moves to
  // plant/ with it, and so does the parameter file, although the program is in /usr/bin.
  EXPECT_TRUE(LoadSettings("/usr/bin/kovview", Dir.Path() + "plant/site", NoMemory()));
  EXPECT_EQ(Vakiot.ScreenWidth, 320);
  EXPECT_EQ(ProgramDir, Dir.Path() + "plant/");
  EXPECT_EQ(ParIniPath, Dir.Path() + "plant/PARAM.INI");
}

// One row: settings lines, then a check of the loaded values.
struct TValueCase {
  const char* Name;
  const char* Body;
  // Called after the load. It reads the global settings, so the rows need no captures and can be
  // built before any test runs.
  std::function<bool()> Check;
};
void PrintTo(const TValueCase& c, std::ostream* os) { *os << c.Name; }

// Load comes from the first base and GetParam from the second, so a row can use the same file
// writer as the plain tests.
class FoundSettingsValues : public FoundSettings, public ::testing::WithParamInterface<TValueCase> {};

TEST_P(FoundSettingsValues, Loads) {
  TInDir in(Dir.Path());
  // The result of the load is not checked here; a row judges just the values that it left behind.
  Load(GetParam().Body);
  EXPECT_TRUE(GetParam().Check()) << GetParam().Body;
}

// MaxWord is read as hex without a prefix: 8000 gives 32768, 4000 gives 16384, which is below the
// minimum, and $8000 is no number here, so both of those end at 18431. A missing height is three
// quarters of the width: 642 gives 481.5, taken as 482. With the last word at 18431, RemWord=18428
// leaves four words and fits, 18429 leaves three and becomes 0. A number too long for 32 bits
// keeps the digits that fit: 12345678901 becomes 1234567890.
INSTANTIATE_TEST_SUITE_P(
    Rules, FoundSettingsValues,
    ::testing::Values(
        TValueCase{"BaudrateComment", "[COMM]\nBaudrate=19200 ; nopea\n", [] { return Vakiot.Baudrate == 19200; }},
        TValueCase{"BaudrateEmpty", "[COMM]\nBaudrate=\n", [] { return Vakiot.Baudrate == 9600; }},
        TValueCase{"ComWaitKept", "[COMM]\nComWait=3\n", [] { return Vakiot.ComWait == 3; }},
        TValueCase{"ComWaitCapped", "[COMM]\nComWait=50\n", [] { return Vakiot.ComWait == 5; }},
        TValueCase{"HalKplTooBig", "[MISC]\nHalKpl=30\n", [] { return Vakiot.HalKpl == 0; }},
        TValueCase{"HalKplTop", "[MISC]\nHalKpl=25\n", [] { return Vakiot.HalKpl == 25; }},
        TValueCase{"MaxWordBelowMinimum", "[MISC]\nMaxWord=4000\n", [] { return MaxWord == 18431; }},
        TValueCase{"MaxWordHex8000", "[MISC]\nMaxWord=8000\n", [] { return MaxWord == 32768; }},
        TValueCase{"MaxWordWithDollar", "[MISC]\nMaxWord=$8000\n", [] { return MaxWord == 18431; }},
        TValueCase{"MaxWordCappedAt16Bits", "[MISC]\nMaxWord=7FFFFFFF\n", [] { return MaxWord == 65535; }},
        TValueCase{"LogWordOffset", "[MISC]\nLogWord=4800\n", [] { return LogWord == 0x4800 && LogWordOffset == 0x800; }},
        TValueCase{"ParityLowerE", "[COMM]\nParity=even\n", [] { return Vakiot.Parity == 2; }},
        TValueCase{"ParityOdd", "[COMM]\nParity=O\n", [] { return Vakiot.Parity == 1; }},
        TValueCase{"ParityEmpty", "[COMM]\nParity=\n", [] { return Vakiot.Parity == 0; }},
        TValueCase{"TermTypeLowerM", "[MISC]\nTermType=m\n[COMM]\nLink=Serial\n",
                   [] { return Vakiot.TermType == 'm' && !ClockToPlc; }},
        TValueCase{"TermTypeMSerial", "[MISC]\nTermType=M\n[COMM]\nLink=Serial\n", [] { return ClockToPlc; }},
        TValueCase{"TermTypeMNoLink", "[MISC]\nTermType=M\n", [] { return !ClockToPlc; }},
        TValueCase{"RekisSave2", "[MISC]\nRekisSave=2\n", [] { return !Vakiot.RekisSave; }},
        TValueCase{"ScandConvLetters", "[MISC]\nScandConv=kyllä\n", [] { return Vakiot.ScandConv; }},
        TValueCase{"ScandConvZero", "[MISC]\nScandConv=0\n", [] { return !Vakiot.ScandConv; }},
        TValueCase{"HeightFromWidth", "[SCREEN]\nWidth=800\nHeight=0\n",
                   [] { return Vakiot.ScreenHeight == 600 && MainHeight == 600 && MainWidth == 800; }},
        TValueCase{"HeightHalfToEven", "[SCREEN]\nWidth=642\n", [] { return Vakiot.ScreenHeight == 482; }},
        TValueCase{"WidthPastAnyScreen", "[SCREEN]\nWidth=2147483647\n",
                   [] { return Vakiot.ScreenWidth == 16384 && Vakiot.ScreenHeight == 12288; }},
        TValueCase{"NegativeSizes", "[SCREEN]\nWidth=-2147483648\nHeight=-5\n",
                   [] { return Vakiot.ScreenWidth == 0 && Vakiot.ScreenHeight == 0; }},
        TValueCase{"ZoomPastAnyScreen", "[SCREEN]\nZoom=2147483647\n", [] { return Vakiot.Zoom == 1000; }},
        TValueCase{"ZoomZero", "[SCREEN]\nZoom=0\n", [] { return Vakiot.Zoom == 100; }},
        TValueCase{"RemWordNoRoom", "[MISC]\nRemWord=18429\n", [] { return Vakiot.RemWord == 0; }},
        TValueCase{"RemWordFits", "[MISC]\nRemWord=18428\n", [] { return Vakiot.RemWord == 18428; }},
        TValueCase{"RasterBits", "[SCREEN]\nRaster=3\n", [] { return Vakiot.Raster == 1 && Vakiot.RasterAlt; }},
        TValueCase{"BlinkRangeOff", "[SCREEN]\nFirstBl=9\nLastBl=8\n", [] { return !BlinkOn && BlinkBytes == 0; }},
        TValueCase{"BlinkRangePast15", "[SCREEN]\nFirstBl=14\nLastBl=16\n", [] { return !BlinkOn; }},
        TValueCase{"ArcPortUsb", "[COMM]\nArcPort=usb ; sovitin\n", [] { return ArcUsb && Vakiot.ArcPort == 0; }},
        TValueCase{"ArcPortHex", "[COMM]\nArcPort=$2E0\n", [] { return !ArcUsb && Vakiot.ArcPort == 0x2E0; }},
        TValueCase{"StationIds", "[COMM]\nOwnId=$FE\nSubId=1\n", [] { return Vakiot.OwnId == 254 && Vakiot.SubId == 1; }},
        TValueCase{"DatabitsLowByte", "[COMM]\nDatabits=263\n", [] { return Vakiot.Databits == 7; }},
        TValueCase{"PrinterKeys", "[PRINTER]\nLeftMarg=10\nFontName=Courier New ; x\nFontStyle=257\nFontSize=9\n",
                   [] {
                     // FontStyle=257 is 0x101 and its low byte, 1, is what remains; Databits=263
                     // becomes 7 in the same way. The blank inside the font name survives the cut
                     // of the comment after it.
                     return Vakiot.LeftMarg == 10 && Vakiot.FontName == "Courier New" && Vakiot.FontStyle == 1 &&
                            Vakiot.FontSize == 9;
                   }},
        TValueCase{"ShmName", "[MISC]\nShmName=Plant2 ; toinen\n", [] { return ShmName == "Plant2"; }},
        TValueCase{"OverflowingNumberKeepsItsFirstDigits", "[MISC]\nMaxSivu=12345678901\nPassWord=$123456789\n",
                   [] { return Vakiot.MaxSivu == 1234567890 && Vakiot.PassWord == 0x12345678; }},
        TValueCase{"ShmNameEmpty", "[MISC]\nShmName=\n", [] { return ShmName == "KovViewWords1"; }},
        TValueCase{"HexTransferNeedsArcnet", "[MISC]\nHexPrgLen=100\n", [] { return !HexTransferOn && HexPrgLen == 256; }},
        TValueCase{"HexTransferArcnet", "[MISC]\nHexPrgLen=100\n[COMM]\nLink=arcnet\n",
                   [] { return HexTransferOn && ArcnetLink; }},
        TValueCase{"LowerCaseNames", "[misc]\nmaxword=8000\n[screen]\nwidth=1024\n",
                   [] { return MaxWord == 32768 && Vakiot.ScreenWidth == 1024; }}),
    [](const auto& row) { return std::string(row.param.Name); });

// Link and network roles.
struct TLinkCase {
  const char* Name;
  const char* Body;
  // The rows fill these by position, and since they are all bool a swapped pair would still
  // compile. Keep the order the same here, in the rows and in the checks.
  bool Serial, Bus, Arcnet, Client, Server, Dial, DialDefault, Reverse;
};
void PrintTo(const TLinkCase& c, std::ostream* os) { *os << c.Name; }

class FoundLinkModes : public FoundSettings, public ::testing::WithParamInterface<TLinkCase> {};

// The eight flags are checked one by one with EXPECT, so a wrong rule shows its effect on the
// other flags in the same run.
TEST_P(FoundLinkModes, Derives) {
  const TLinkCase& c = GetParam();
  Load(c.Body);
  EXPECT_EQ(SerialLink, c.Serial);
  EXPECT_EQ(BusProtocol, c.Bus);
  EXPECT_EQ(ArcnetLink, c.Arcnet);
  EXPECT_EQ(NetClient, c.Client);
  EXPECT_EQ(NetServer, c.Server);
  EXPECT_EQ(DialUp, c.Dial);
  EXPECT_EQ(DialUpDefault, c.DialDefault);
  EXPECT_EQ(ReverseLink, c.Reverse);
}

// A network role needs a port other than 0. With a server name and no link the program is a
// client; with a serial link it is the server even when a name is given, unless Reverse=1 turns it
// back into a client. Reverse counts for a client alone: the Arcnet row has no server name,
// becomes a server and loses it. DialupName=0 dials the default connection, another name dials
// that one.
INSTANTIATE_TEST_SUITE_P(
    Modes, FoundLinkModes,
    ::testing::Values(
        TLinkCase{"None", "", false, false, false, false, false, false, false, false},
        TLinkCase{"Serial", "[COMM]\nLink=serial ; sarja\n", true, false, false, false, false, false, false, false},
        TLinkCase{"Bus", "[COMM]\nLink=BUS\n", true, true, false, false, false, false, false, false},
        TLinkCase{"Arcnet", "[COMM]\nLink=Arcnet\n", false, false, true, false, false, false, false, false},
        TLinkCase{"UnknownLink", "[COMM]\nLink=modbus\n", false, false, false, false, false, false, false, false},
        TLinkCase{"ServerOnlyPortGiven", "[NET]\nIPPort=5000\n", false, false, false, false, true, false, false, false},
        TLinkCase{"ServerNoPort", "[NET]\nIPServer=host\nIPPort=0\n", false, false, false, false, false, false, false,
                  false},
        TLinkCase{"Client", "[NET]\nIPServer=plc-pc\nIPPort=5000\n", false, false, false, true, false, false, false,
                  false},
        TLinkCase{"ClientDialsDefault", "[NET]\nIPServer=h\nIPPort=1\nDialupName=0\n", false, false, false, true, false,
                  true, true, false},
        TLinkCase{"ClientDialsNamed", "[NET]\nIPServer=h\nIPPort=1\nDialupName=Tehdas\n", false, false, false, true,
                  false, true, false, false},
        TLinkCase{"Reverse2IsNot", "[NET]\nIPServer=h\nIPPort=1\nReverse=2\n", false, false, false, true, false, false,
                  false, false},
        TLinkCase{"SerialWithServerIsServer", "[COMM]\nLink=Serial\n[NET]\nIPServer=h\nIPPort=1\n", true, false, false,
                  false, true, false, false, false},
        TLinkCase{"SerialReverseClient", "[COMM]\nLink=Serial\n[NET]\nIPServer=h\nIPPort=1\nReverse=1\n", true, false,
                  false, true, false, false, false, true},
        TLinkCase{"ArcnetReverseServerLosesReverse", "[COMM]\nLink=Arcnet\n[NET]\nIPPort=1\nReverse=1\n", false, false,
                  true, false, true, false, false, false}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(FoundSettings, DamagedFileNeverCrashes) {
  TInDir in(Dir.Path());
  std::string junk = "[MISC]\r\nMaxWord=";
  uint32_t x = 99;
  for (int i = 0; i < 50000; ++i) {
    // The seed is fixed and unsigned arithmetic wraps, so the same bytes come on each run and a
    // failure can be repeated. The top byte is used because the low bits of such a generator
    // repeat quickly.
    x = x * 1103515245u + 12345u;
    junk += static_cast<char>(x >> 24);
    // Real section heads and a key with a doubled equals sign are mixed in, starting with the
    // first byte, so the junk also reaches the value rules and not just the line splitter.
    if (i % 700 == 0) junk += "\r\n[COMM]\nBaudrate==\r\n[";
  }
  Dir.Write("KOV.INI", junk);
  LoadSettings(Dir.Path() + "kovview", Dir.Path() + "KOV", NoMemory());
  // Whatever the junk after MaxWord= reads as, the floor and the 16-bit cap must hold, since word
  // indexes depend on this value.
  EXPECT_GE(MaxWord, 18431);
  EXPECT_LE(MaxWord, 65535);
  EXPECT_LE(Vakiot.ComWait, 5);
}

// The settings are globals, so a key missing from the second file must return to its default and
// not keep what the first file set.
TEST_F(FoundSettings, ReloadForgetsThePreviousFile) {
  Load("[COMM]\nArcPort=USB\n[EXTAPP]\nName=x.exe\nTitle=X\n");
  EXPECT_TRUE(ArcUsb);
  Load("[COMM]\nArcPort=$300\n");
  EXPECT_FALSE(ArcUsb);
  EXPECT_EQ(Vakiot.ArcPort, 0x300);
  EXPECT_EQ(ExtAppTitle, "");
}

// OletDir has to be settled before SubDir and CompDir, which fall back to it: the drive path of
// SubDir cannot be resolved and CompDir is not given, so both become Sivut/. HAL.TXT does not
// exist, but its directory does, and that is enough.
TEST_F(FoundSettings, FilePathsAndDevices) {
  TInDir in(Dir.Path());
  Dir.MakeDir("Raportit");
  Dir.MakeDir("Sivut");
  Load("[FILES]\nOletDir=sivut\\\nPrtFile=lpt1\nHalFile=raportit\\HAL.TXT\nRapDir=puuttuu\\\nSubDir=C:\\PLC\\\n"
       "InfoFile=nul\n");
  EXPECT_EQ(Vakiot.OletDir, Dir.Path() + "Sivut/");
  EXPECT_EQ(Vakiot.SubDir, Dir.Path() + "Sivut/") << "drive path falls back to OletDir";
  EXPECT_EQ(Vakiot.CompDir, Dir.Path() + "Sivut/");
  EXPECT_EQ(Vakiot.PrtFile, "LPT1");
  EXPECT_EQ(Vakiot.HalFile, Dir.Path() + "Raportit/HAL.TXT");
  EXPECT_EQ(Vakiot.RapDir, "NUL");
  EXPECT_EQ(Vakiot.InfoFile, "NUL");

  // A named directory that is missing gives the bare default "./", whereas with no settings file
  // the same setting comes out as an absolute path.
  Load("[FILES]\nOletDir=puuttuu\\\n");
  EXPECT_EQ(Vakiot.OletDir, "./") << "default, not made absolute";
}

TEST_F(FoundSettings, ReportLibraryModemAndExternalProgram) {
  TInDir in(Dir.Path());
  Dir.Write("rap.so", "x");
  Dir.Write("MODEM.EXE", "x");
  Dir.Write("Trend.exe", "x");
  Dir.Write("sub/Trend.exe", "x");
  // Programs are started only when they are executable.
  for (const char* program : {"MODEM.EXE", "Trend.exe", "sub/Trend.exe"}) ::chmod(Dir.File(program).c_str(), 0755);

  Load("[FILES]\nRapDll=\nHalFile=.\\\n");
  EXPECT_FALSE(ReportsOn) << "an empty library name";
  Load("[FILES]\nRapDll=RAP.SO\nPrtFile=.\\\nModemExe=modem.exe\n[EXTAPP]\nName=trend.EXE\n");
  EXPECT_TRUE(ReportsOn);
  EXPECT_EQ(Vakiot.RapDll, Dir.Path() + "rap.so");
  EXPECT_TRUE(ModemExeOn);
  EXPECT_EQ(Vakiot.ModemExe, Dir.Path() + "MODEM.EXE");
  EXPECT_TRUE(ExtAppOn);
  EXPECT_EQ(ExtAppName, Dir.Path() + "Trend.exe");
  // Without a Title key the title is the Name as written in the settings, not the spelling found
  // on disk.
  EXPECT_EQ(ExtAppTitle, "trend.EXE");

  // Each of the three names fails for its own reason, and flags left on by the previous load must
  // go off again.
  Load("[FILES]\nRapDll=none.so\nPrtFile=.\\\nModemExe=.exe\n[EXTAPP]\nName=C:\\TOOLS\\TREND.EXE\nTitle=Trendit\n");
  EXPECT_FALSE(ReportsOn) << "missing library";
  EXPECT_FALSE(ModemExeOn) << "too short a name";
  EXPECT_FALSE(ExtAppOn) << "a drive path is looked for below the program directory";
  // The same title as before, now with a relative path that exists below the program directory, so
  // the path alone makes the difference.
  Load("[EXTAPP]\nName=sub\\trend.exe\nTitle=Trendit\n");
  EXPECT_TRUE(ExtAppOn);
  EXPECT_EQ(ExtAppTitle, "Trendit");
  Load("[EXTAPP]\nName=trend.bat\n");
  EXPECT_FALSE(ExtAppOn);
  ::chmod(Dir.File("MODEM.EXE").c_str(), 0644);
  // The file is still there and was accepted above; the lost execute bits are the one change.
  Load("[FILES]\nModemExe=modem.exe\n");
  EXPECT_FALSE(ModemExeOn) << "not executable";
}

TEST_F(FoundSettings, ColoursPopupAndWordMemoryRunAtTheirPlace) {
  TInDir in(Dir.Path());
  Dir.MakeDir("Sivut/Muistio");
  Dir.Write("Sivut/POPUP.INI", "[COMMON]\r\nMemoDir=sivut\\muistio\\\r\nWidth=300\r\nHeigth=x\r\n");
  std::vector<std::string> calls;
  // CreateMemory is left at its default here, unlike in NoMemory, so this load does create the
  // word memory.
  TLoadSettingsOptions o;
  // The hook captures the local list by reference, and it checks the order from inside the load:
  // at this moment WordMem must still be null.
  o.ReadColoursAndFonts = [&](bool mainFile, const std::string& ini, bool dosFont) {
    calls.push_back((mainFile ? "main " : "page ") + ini + (dosFont ? " dos" : ""));
    EXPECT_EQ(WordMem, nullptr) << "colours come before the word memory";
  };
  Load("[FILES]\nOletDir=Sivut\\\nParFile=Varit ; värit\n[MISC]\nDosFont=1\nMaxWord=7FFF\n", o);
  // Exactly one call is expected. The comment after ParFile is cut and .INI added to the name, and
  // DosFont=1 arrives as the last argument.
  EXPECT_EQ(calls, std::vector<std::string>{"main " + Dir.Path() + "Varit.INI dos"});
  EXPECT_TRUE(PopVakiot.Exists);
  EXPECT_EQ(PopVakiot.IniPath, Dir.Path() + "Sivut/POPUP.INI");
  EXPECT_EQ(PopVakiot.MemoDir, Dir.Path() + "Sivut/Muistio/");
  EXPECT_EQ(PopVakiot.DevDir, Dir.Path() + "Sivut/");
  EXPECT_EQ(PopVakiot.Width, 300);
  // The key is spelled Heigth in the file format too, so the spelling must be kept. Its value "x"
  // is no number and the default 200 is taken.
  EXPECT_EQ(PopVakiot.Heigth, 200);
  EXPECT_FALSE(PopVakiotLast.Found);
  EXPECT_EQ(PopVakiotLast.Width, 300);
  ASSERT_NE(WordMem, nullptr);
  EXPECT_TRUE(WordMemoryShared());
  // MaxWord=7FFF is hex for 32767, so this is the last valid index and proves that the memory
  // covers the whole range.
  SetWord(32767, 0xBEEF);
  EXPECT_EQ(GetWord(32767), 0xBEEF);
}

class FoundPageSettings : public FoundSettings {
 protected:
  void SetUp() override {
    FoundSettings::SetUp();
    // Main values that differ from the built-in 640, 480 and 100, so a test can tell a fallback to
    // the main file from a fallback to the defaults.
    Load("[SCREEN]\nWidth=800\nHeight=600\nZoom=120\n");
    // Load ran outside the temporary directory, and the page files are looked for in OletDir, so
    // it is set by hand after the load, which would otherwise overwrite it.
    Vakiot.OletDir = Dir.Path();
  }
  void TearDown() override {
    // The hooks are global and capture locals of the test body, which are gone by now. They are
    // cleared before the base class tears down, so nothing can call them with dangling references.
    PageSettingsHooks = TPageSettingsHooks{};
    FoundSettings::TearDown();
  }
};

TEST_F(FoundPageSettings, ReadsZoomAndSizeWithFallbacks) {
  Dir.Write("SIVU4.INI", "[SCREEN]\r\nOrigX=10\r\nOrigY=20\r\nZoomX2=150\r\nWidth=1024\r\n");
  Dir.Write("sivu5.ini", "[SCREEN]\r\nZoomX=80\r\nZoomY2=90\r\nZoomX2=70\r\nDefZoom=1\r\n");
  std::vector<std::string> images;
  PageSettingsHooks.ReadImageList = [&](const std::string& f) { images.push_back(f); };
  LoadPageSettings(4);
  EXPECT_EQ(PageIniPath, Dir.Path() + "SIVU4.INI");
  EXPECT_EQ(PageOrigX, 10);
  EXPECT_EQ(PageOrigY, 20);
  // Page 4 has no ZoomX or ZoomY, so both take the main zoom 120. On page 5 below ZoomX is given
  // and ZoomY follows it, 80 and 80, not 120.
  EXPECT_EQ(PageZoomX, 120);
  EXPECT_EQ(PageZoomY, 120);
  EXPECT_EQ(PageZoomX2, 150);
  EXPECT_EQ(PageZoomY2, 0) << "first page after start";
  EXPECT_FALSE(AltZoom);
  EXPECT_EQ(Vakiot.ScreenWidth, 1024);
  EXPECT_EQ(Vakiot.ScreenHeight, 600);

  LoadPageSettings(5);
  EXPECT_EQ(PageIniPath, Dir.Path() + "sivu5.ini");
  EXPECT_EQ(PageZoomX, 80);
  EXPECT_EQ(PageZoomY, 80);
  EXPECT_EQ(PageZoomX2, 70);
  EXPECT_EQ(PageZoomY2, 90);
  EXPECT_EQ(DefZoom, 1);
  EXPECT_TRUE(AltZoom);
  EXPECT_EQ(Vakiot.ScreenWidth, 800) << "back to the main size";

  // The order of the visits matters: ZoomY2 is not reset between pages, so page 4 now shows the 90
  // that page 5 left, where it had 0 the first time.
  LoadPageSettings(4);
  EXPECT_EQ(PageZoomY2, 90) << "a page without ZoomY2 keeps the previous value";
  EXPECT_TRUE(AltZoom);
  EXPECT_EQ(images.size(), 3u);
}

// Sizes and zooms a screen cannot have are taken at their bounds where they
// are read, so nothing computed from them overflows.
TEST_F(FoundPageSettings, SizesAndZoomsPastAnyScreenAreBounded) {
  Dir.Write("SIVU4.INI",
            "[SCREEN]\r\nZoomX=2147483647\r\nZoomY=-2147483648\r\nZoomX2=2147483647\r\nZoomY2=99999\r\n"
            "Width=2147483647\r\nHeight=-1\r\n");
  LoadPageSettings(4);
  EXPECT_EQ(PageZoomX, 1000);
  // A negative ZoomY is replaced by ZoomX after that has been bounded, hence 1000. A negative
  // height is different: it becomes 0 and does not fall back to the main height 600.
  EXPECT_EQ(PageZoomY, 1000) << "a zoom of no meaning takes ZoomX";
  EXPECT_EQ(PageZoomX2, 1000);
  EXPECT_EQ(PageZoomY2, 1000);
  EXPECT_EQ(Vakiot.ScreenWidth, 16384);
  EXPECT_EQ(Vakiot.ScreenHeight, 0);
}

TEST_F(FoundPageSettings, StatusPageAndSamePageReadNothing) {
  Dir.Write("SIVU4.INI", "[SCREEN]\r\nZoomX=50\r\n");
  int reads = 0;
  PageSettingsHooks.ReadColoursAndFonts = [&](bool mainFile, const std::string&, bool) {
    EXPECT_FALSE(mainFile);
    ++reads;
  };
  // Both positions are non-zero, so the view could be saved; the missing OrigX and OrigY keys in
  // the page file are what prevents it.
  PageSettingsHooks.ScrollPosition = [](int32_t& h, int32_t& v) {
    h = 5;
    v = 6;
    return true;
  };
  LoadPageSettings(4);
  // The file is changed behind the loader's back: a zoom still at 50 then proves that loading the
  // current page again does not read it.
  Dir.Write("SIVU4.INI", "[SCREEN]\r\nZoomX=60\r\n");
  LoadPageSettings(4);
  EXPECT_EQ(PageZoomX, 50);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Dir.Read("SIVU4.INI"), "[SCREEN]\r\nZoomX=60\r\n") << "no view saved: no OrigX/OrigY";
  // Page 9999 has no settings file of its own: the path is emptied, the colours are not read again
  // and no SIVU9999.INI appears.
  LoadPageSettings(9999);
  EXPECT_EQ(PageIniPath, "");
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(std::filesystem::exists(Dir.Path() + "SIVU9999.INI"));
}

TEST_F(FoundPageSettings, ViewSavedWhenLeavingAPageWithOrigin) {
  Dir.Write("SIVU7.INI", "; sivu 7\r\n[SCREEN]\r\nOrigX=1\r\nOrigY=2\r\nDefZoom=1\r\n");
  // Captured by reference below, so a later change of scrollH is what the hook reports at the next
  // page change.
  int32_t scrollH = 0, scrollV = 44;
  PageSettingsHooks.ScrollPosition = [&](int32_t& h, int32_t& v) {
    h = scrollH;
    v = scrollV;
    return true;
  };
  LoadPageSettings(7);
  LoadPageSettings(8);  // horizontal position 0: nothing saved
  EXPECT_EQ(Dir.Read("SIVU7.INI"), "; sivu 7\r\n[SCREEN]\r\nOrigX=1\r\nOrigY=2\r\nDefZoom=1\r\n");
  // Page 7 has to be entered again from page 8, since the view is written on leaving a page.
  LoadPageSettings(7);
  scrollH = 33;
  // Leaving for page 9999 saves the view as well. The two origin values are replaced in place; the
  // comment line, the order of the keys and DefZoom stay as they were.
  LoadPageSettings(9999);
  EXPECT_EQ(Dir.Read("SIVU7.INI"), "; sivu 7\r\n[SCREEN]\r\nOrigX=33\r\nOrigY=44\r\nDefZoom=1\r\n");
}

TEST_F(FoundPageSettings, HeldZoomKeepsZoomAndSize) {
  Dir.Write("SIVU2.INI", "[SCREEN]\r\nZoomX=50\r\nWidth=300\r\nOrigX=3\r\n");
  PageSettingsHooks.ZoomHeld = [] { return true; };
  LoadPageSettings(2);
  EXPECT_EQ(PageOrigX, 3);
  // Neither the page's 50 nor the main 120: a held zoom is left at what it was before the load.
  // The origin is still read from the page.
  EXPECT_EQ(PageZoomX, 100);
  EXPECT_EQ(Vakiot.ScreenWidth, 800);
}

TEST_F(FoundSettings, WriteSettingKeepsTheRestOfTheFile) {
  const std::string before =
      "; Tehdas \xE4\xF6\r\n[FILES]\r\nOletDir=.\\ ; oletus\r\nCompDir=.\\\r\n\r\n[SCREEN]\r\nGridSize=4\r\n";
  // Written directly and not through Load, because the text already has CRLF line ends. The two
  // bytes above 0x7F are not valid UTF-8 and must come back unchanged.
  Dir.Write("KOV.INI", before);
  LoadSettings(Dir.Path() + "kovview", Dir.Path() + "KOV", NoMemory());
  ASSERT_TRUE(WriteSetting("SCREEN", "GridSize", 8));
  // The section is found whatever its case, and the file keeps its own spelling [FILES].
  ASSERT_TRUE(WriteSetting("Files", "CompDir", "C:\\KOMP\\"));
  ASSERT_TRUE(WriteSetting("PRINTER", "FontName", "Arial"));
  // Existing keys change on their own lines, the comment after OletDir and the blank line stay,
  // and the unknown section PRINTER is added at the end with its key.
  EXPECT_EQ(Dir.Read("KOV.INI"),
            "; Tehdas \xE4\xF6\r\n[FILES]\r\nOletDir=.\\ ; oletus\r\nCompDir=C:\\KOMP\\\r\n\r\n[SCREEN]\r\n"
            "GridSize=8\r\n[PRINTER]\r\nFontName=Arial\r\n");

  TMessageRecorder messages;
  // The folder does not exist, so the write must fail; WriteSetting takes its target from this
  // global at the time of the call.
  MainIniPath = Dir.Path() + "missing/KOV.INI";
  EXPECT_FALSE(WriteSetting("SCREEN", "GridSize", 2));
  // Fatal on purpose: the next line indexes the first message, which must exist.
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_NE(messages.Shown[0].Text.find(MainIniPath), std::string::npos);
}

}  // namespace
