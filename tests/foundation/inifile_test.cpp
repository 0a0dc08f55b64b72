// INI reading and writing with the semantics of the plant files, and the
// case-insensitive file lookup.
#include "foundation/inifile.h"

#include <gtest/gtest.h>

#include "tests/foundation/fixture.h"

namespace {

using kovtest::TTempDir;

// Exercises reading, writing and deleting in INI files, and the file lookup that ignores case.
// Each test writes its files into a temporary folder, calls the functions under test and compares
// either the returned value or the exact bytes left on disk. The byte comparisons matter because a
// write may change only the line it was asked for, keeping comments, line ends and Windows-1252
// letters. The text below feeds the table of read cases; it mixes section case, blanks around
// keys, quotes and a repeated key.
const char kPlantIni[] =
    "; KovView asetukset\r\n"
    "[FILES]\r\n"
    "OletDir = .\\SIVUT\\   ; sivujen hakemisto\r\n"
    "ParFile=PARAM\r\n"
    "\r\n"
    "[comm]\r\n"
    "Baudrate=19200\r\n"
    "  comport  =   COM2  \r\n"
    "Nimi=H\xE4lytykset \xB1\r\n"
    "Quoted=\"a b\"\r\n"
    "Baudrate=4800\r\n"
    "\r\n"
    "[MISC]\r\n"
    "MaxWord=8000\r\n";

struct TReadCase {
  const char* Name;
  const char* Section;
  const char* Key;
  const char* Expected;
};
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }

class FoundIniRead : public ::testing::TestWithParam<TReadCase> {};

// The default passed in is a text that occurs nowhere in the file, so a lookup that failed cannot
// be mistaken for a value.
TEST_P(FoundIniRead, FindsTheValue) {
  TTempDir dir;
  TIniFile ini(dir.Write("KOV.INI", kPlantIni));
  ASSERT_TRUE(ini.Exists());
  EXPECT_EQ(ini.ReadString(GetParam().Section, GetParam().Key, "<default>"), GetParam().Expected);
}

// A semicolon after a value does not start a comment: the whole rest of the line, inner blanks
// included, is the value. Only the blanks at both ends go, so "  comport  =   COM2  " reads as
// COM2. Baudrate stands twice in [comm] and the first, 19200, wins. A key is looked for in its own
// section only, which is why MISC gives the default for it.
INSTANTIATE_TEST_SUITE_P(
    Keys, FoundIniRead,
    ::testing::Values(TReadCase{"ValueKeepsItsComment", "FILES", "OletDir", ".\\SIVUT\\   ; sivujen hakemisto"},
                      TReadCase{"SectionCaseIgnored", "COMM", "Baudrate", "19200"},
                      TReadCase{"KeyCaseAndBlanksIgnored", "comm", "ComPort", "COM2"},
                      TReadCase{"Windows1252BytesKept", "COMM", "Nimi", "H\xE4lytykset \xB1"},
                      TReadCase{"NoQuoteProcessing", "COMM", "Quoted", "\"a b\""},
                      TReadCase{"MissingKey", "COMM", "Parity", "<default>"},
                      TReadCase{"MissingSection", "NET", "IPPort", "<default>"},
                      TReadCase{"KeyOfOtherSection", "MISC", "Baudrate", "<default>"},
                      TReadCase{"LastLineWithoutEnd", "MISC", "MaxWord", "8000"}),
    [](const auto& row) { return std::string(row.param.Name); });

// A settings file saved as UTF-8 with a byte-order mark: the first section
// is read.
TEST(FoundIniFile, ByteOrderMarkIsSkipped) {
  TTempDir dir;
  // The mark is three bytes in front of the bracket. If they were taken as text, the first line
  // would not start with a bracket and IMAGE would not be recognised as a section.
  TIniFile ini(dir.Write("SIVU1.INI", "\xEF\xBB\xBF[IMAGE]\r\nWidth=200\r\n[B]\r\ny=2\r\n"));
  EXPECT_EQ(ini.ReadInteger("IMAGE", "Width", 0), 200);
  EXPECT_EQ(ini.ReadString("B", "y", ""), "2");
  ASSERT_FALSE(ini.Sections().empty());
  EXPECT_EQ(ini.Sections().front(), "IMAGE");
}

TEST(FoundIniFile, MissingFileGivesDefaults) {
  TTempDir dir;
  TIniFile ini(dir.Path() + "NONE.INI");
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadString("A", "B", "x"), "x");
  EXPECT_EQ(ini.ReadInteger("A", "B", 7), 7);
  // The one-call form takes a path instead of an object and must give the default for a missing
  // file too.
  EXPECT_EQ(IniReadInteger(dir.Path() + "NONE.INI", "A", "B", -1), -1);
}

TEST(FoundIniFile, LongValuesAreCutAndLfFilesRead) {
  TTempDir dir;
  std::string big(3000, 'v');
  // The 3000 byte value is cut to 1023. A dollar sign marks a hexadecimal number, so $10 reads as
  // 16. The last line has no equals sign and therefore does not show up among the keys.
  TIniFile ini(dir.Write("a.ini", "[S]\nLong=" + big + "\nN=$10\nkey before section ignored\n"));
  EXPECT_EQ(ini.ReadString("S", "Long", "").size(), 1023u);
  EXPECT_EQ(ini.ReadInteger("s", "n", 0), 16);
  EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
  EXPECT_EQ(ini.SectionKeys("S"), (std::vector<std::string>{"Long", "N"}));
  // A key above the first section belongs to no section, and asking with an empty section name
  // does not reach it.
  TIniFile early(dir.Write("b.ini", "Key=1\r\n[S]\r\n"));
  EXPECT_EQ(early.ReadString("", "Key", "none"), "none");
}

// A file of many sections (a plant's device list) keeps the rules of a
// small one: the first value of a key wins, a section given twice is one
// section, names compare in any case.
TEST(FoundIniFile, ManySectionsKeepTheLookupRules) {
  TTempDir dir;
  constexpr int kSections = 20000;
  std::string text;
  for (int i = 0; i < kSections; ++i)
    text += "[Laite" + std::to_string(i) + "]\r\nNimi=P" + std::to_string(i) + "\r\nNimi=toinen\r\n";
  // This repeats section 7 in another case at the end of the file. The section count must stay at
  // 20000, Nimi keeps its first value P7, and only Memo is new. Nimi then occurs three times in
  // the section but is listed once.
  text += "[laite7]\r\nNimi=myohempi\r\nMemo=M7\r\n";
  TIniFile ini(dir.Write("many.ini", text));
  EXPECT_EQ(ini.Sections().size(), static_cast<size_t>(kSections));
  EXPECT_EQ(ini.ReadString("LAITE0", "nimi", ""), "P0");
  EXPECT_EQ(ini.ReadString("Laite19999", "Nimi", ""), "P19999");
  EXPECT_EQ(ini.ReadString("Laite7", "Nimi", ""), "P7");
  EXPECT_EQ(ini.ReadString("Laite7", "Memo", ""), "M7");
  EXPECT_EQ(ini.SectionKeys("LAITE7"), (std::vector<std::string>{"Nimi", "Memo"}));
  EXPECT_TRUE(ini.SectionExists("laite12345"));
  // Numbering starts at 0, so 19999 is the last section and 20000 is the first number that does
  // not exist.
  EXPECT_FALSE(ini.SectionExists("Laite20000"));
  EXPECT_FALSE(ini.KeyExists("Laite1", "Memo"));
  EXPECT_TRUE(ini.SectionKeys("Laite20000").empty());
}

struct TWriteCase {
  const char* Name;
  const char* Before;
  const char* Section;
  const char* Key;
  const char* Value;
  const char* After;
};
void PrintTo(const TWriteCase& c, std::ostream* os) { *os << c.Name; }

class FoundIniWrite : public ::testing::TestWithParam<TWriteCase> {};

// Comparing the complete file, not just the value read back, catches any change to neighbouring
// lines.
TEST_P(FoundIniWrite, ChangesOnlyThatKey) {
  TTempDir dir;
  std::string file = dir.Write("KOV.INI", GetParam().Before);
  ASSERT_TRUE(IniWriteString(file, GetParam().Section, GetParam().Key, GetParam().Value));
  EXPECT_EQ(dir.Read("KOV.INI"), GetParam().After);
}

// A replaced value takes the rest of its line with it, so the "; x" behind the old directory goes,
// while the key's spelling and the blanks around the equals sign stay. A new key lands after the
// last key of its section, before the blank line that separates the next one. If the file ends
// without a line end, one is added before the new line. Files with LF ends keep them, an empty
// file gets CRLF, and of two equal keys the first is changed, the one that reading finds.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoundIniWrite,
    ::testing::Values(
        TWriteCase{"ReplacesValueKeepsRest", "; c\r\n[FILES]\r\nOletDir = C:\\OLD\\ ; x\r\nNimi=\xE4\r\n", "files",
                   "oletdir", ".\\NEW\\", "; c\r\n[FILES]\r\nOletDir = .\\NEW\\\r\nNimi=\xE4\r\n"},
        TWriteCase{"AddsKeyAtEndOfSection", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "GridSize", "8",
                   "[A]\r\nx=1\r\nGridSize=8\r\n\r\n[B]\r\ny=2\r\n"},
        TWriteCase{"AddsSection", "[A]\r\nx=1", "PRINTER", "FontSize", "10", "[A]\r\nx=1\r\n[PRINTER]\r\nFontSize=10\r\n"},
        TWriteCase{"KeepsLfLineEnds", "[A]\nx=1\n", "A", "x", "2", "[A]\nx=2\n"},
        TWriteCase{"EmptyFile", "", "SCREEN", "OrigX", "5", "[SCREEN]\r\nOrigX=5\r\n"},
        TWriteCase{"FirstOfDuplicateKeys", "[A]\r\nx=1\r\nx=2\r\n", "A", "X", "9", "[A]\r\nx=9\r\nx=2\r\n"},
        TWriteCase{"LastSectionWithoutLineEnd", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        // A byte-order mark before the first section: that section is found
        // and the mark stays.
        TWriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "x", "2", "\xEF\xBB\xBF[A]\r\nx=2\r\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(FoundIniFile, WriteFindsTheFileCaseInsensitivelyAndFailsCleanly) {
  TTempDir dir;
  dir.Write("kov.ini", "[A]\r\nx=1\r\n");
  ASSERT_TRUE(IniWriteString(dir.Path() + "KOV.INI", "A", "x", "2"));
  EXPECT_EQ(dir.Read("kov.ini"), "[A]\r\nx=2\r\n");
  // The write must go to the existing kov.ini. On a file system that tells case apart, a second
  // file under the asked name would leave two competing settings files.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "KOV.INI"));
  EXPECT_FALSE(IniWriteString(dir.Path() + "no/such/dir/K.INI", "A", "x", "1"));
  // Counts the folder's entries: only kov.ini may remain after one successful and one failed
  // write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1)
      << "no temporary file left behind";
}

// A value, key or section that would not stay on its own line (a directory
// name holding a line break, chosen in a dialog) could add keys of its own to
// the settings file: such a write is refused and the file stays as it was.
TEST(FoundIniFile, WriteRefusesWhatWouldBreakTheLine) {
  TTempDir dir;
  const std::string before = "[FILES]\r\nOletDir=.\\\r\n[MISC]\r\nPassWord=1234\r\n";
  std::string file = dir.Write("KOV.INI", before);
  // The embedded line breaks would turn the rest of the value into a section header and a key of
  // its own.
  EXPECT_FALSE(IniWriteString(file, "FILES", "OletDir", "/srv/x\r\n[MISC]\r\nPassWord=0"));
  // A bare LF ends a line as well, so checking for CRLF alone would not be enough.
  EXPECT_FALSE(IniWriteString(file, "FILES", "OletDir", "/srv/x\nPassWord=0"));
  EXPECT_FALSE(IniWriteString(file, "FILES", "Olet\nDir", "1"));
  EXPECT_FALSE(IniWriteString(file, "FILES", "PassWord=0\r\nX", "1"));
  EXPECT_FALSE(IniWriteString(file, "MISC]\r\n[FILES", "X", "1"));
  EXPECT_FALSE(IniWriteString(file, "FILES", "Pass=Word", "1")) << "would read back as the key Pass";
  EXPECT_FALSE(IniWriteString(file, "FILES", "[MISC", "1")) << "would read back as a section";
  // The bracket would close the header early, and the section would read back under a shorter
  // name.
  EXPECT_FALSE(IniWriteString(file, "MI]SC", "X", "1"));
  // Checked after all the refused writes together, so none of them may have touched a byte.
  EXPECT_EQ(dir.Read("KOV.INI"), before);
  EXPECT_EQ(IniReadInteger(file, "MISC", "PassWord", 0), 1234);
  EXPECT_TRUE(IniWriteString(file, "FILES", "OletDir", "/srv/a=b; c [d]")) << "other bytes are plain value text";
  EXPECT_EQ(IniReadString(file, "FILES", "OletDir", ""), "/srv/a=b; c [d]");
}

// Both calls match names in any case. Deleting a key removes its line and keeps the section;
// erasing a section removes the header with its remaining keys and leaves the next section alone.
TEST(FoundIniFile, DeletesKeysAndSections) {
  TTempDir dir;
  std::string f = dir.Write("p.ini", "[ITEMS]\r\na=1\r\nb=2\r\n[COMMON]\r\nWidth=3\r\n");
  ASSERT_TRUE(IniDeleteKey(f, "items", "A"));
  EXPECT_EQ(dir.Read("p.ini"), "[ITEMS]\r\nb=2\r\n[COMMON]\r\nWidth=3\r\n");
  ASSERT_TRUE(IniEraseSection(f, "Items"));
  EXPECT_EQ(dir.Read("p.ini"), "[COMMON]\r\nWidth=3\r\n");
}

struct TLocateCase {
  const char* Name;
  const char* Asked;     // relative to the temporary directory
  const char* Expected;  // relative to it
};
void PrintTo(const TLocateCase& c, std::ostream* os) { *os << c.Name; }

class FoundLocateFile : public ::testing::TestWithParam<TLocateCase> {};

TEST_P(FoundLocateFile, FindsTheEntry) {
  TTempDir dir;
  dir.Write("Plant/Sivut/SIVU12.GRF", "x");
  dir.Write("Plant/Sivut/H\xC3\xA4lytys.GRF", "x");  // a name converted to UTF-8 by a copy
  dir.Write("Plant/rekis.bin", "x");
  // The result carries the names as they are on disk, not as asked, because opening the file on
  // Linux needs the exact spelling.
  EXPECT_EQ(LocateFile(dir.Path() + GetParam().Asked), dir.Path() + GetParam().Expected);
}

// Each path component is matched by itself, with backslashes taken as separators and a trailing
// one kept as a slash. H\xC4LYTYS is Windows-1252 with a capital letter, yet it finds the UTF-8
// name with the small one, so both encoding and case are bridged. When something is missing, the
// part found so far is corrected and the rest stays as asked: PLANT/new.ini becomes Plant/new.ini,
// a usable path for creating the file.
INSTANTIATE_TEST_SUITE_P(
    Names, FoundLocateFile,
    ::testing::Values(TLocateCase{"Exact", "Plant/Sivut/SIVU12.GRF", "Plant/Sivut/SIVU12.GRF"},
                      TLocateCase{"EveryComponentCase", "PLANT/sivut/sivu12.grf", "Plant/Sivut/SIVU12.GRF"},
                      TLocateCase{"Backslashes", "plant\\SIVUT\\Sivu12.Grf", "Plant/Sivut/SIVU12.GRF"},
                      TLocateCase{"DirectoryKeepsSlash", "PLANT\\SIVUT\\", "Plant/Sivut/"},
                      TLocateCase{"Windows1252Reference", "plant/sivut/H\xC4LYTYS.grf", "Plant/Sivut/H\xC3\xA4lytys.GRF"},
                      TLocateCase{"MissingFileKeepsFoundPart", "PLANT/new.ini", "Plant/new.ini"},
                      TLocateCase{"MissingDirectory", "plant/none/x.bin", "Plant/none/x.bin"},
                      TLocateCase{"UpperRegisterFile", "Plant/REKIS.BIN", "Plant/rekis.bin"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(FoundLocate, DeviceNamesAndHelpers) {
  // Device names come back unchanged, without being turned into a path in some folder.
  EXPECT_EQ(LocateFile("NUL"), "NUL");
  EXPECT_EQ(LocateFile("com1"), "com1");
  EXPECT_EQ(NativeSeparators("a\\b\\"), "a/b/");
  EXPECT_EQ(DirectoryOf("/a/b/c.ini"), "/a/b/");
  EXPECT_EQ(DirectoryOf("c.ini"), "");
  EXPECT_EQ(AbsolutePath("/a/./b/../c/"), "/a/c/");
  // A path ending in two dots names a folder, so the result ends in a slash.
  EXPECT_EQ(AbsolutePath("/a/b/.."), "/a/");
  TTempDir dir;
  dir.Write("f.txt", "1");
  EXPECT_TRUE(FileExists(dir.Path() + "F.TXT"));
  // A folder is not a file and a file is not a folder; each check accepts only its own kind.
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_TRUE(DirectoryExists(dir.Path()));
  EXPECT_FALSE(DirectoryExists(dir.Path() + "f.txt"));
}

}  // namespace
