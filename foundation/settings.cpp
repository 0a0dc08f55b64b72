/*
 * Turns the INI files into the program-wide globals and the mode flags derived from them.
 * LoadSettings has to run first: it finds the main file, fills Vakiot and fixes ProgramDir and
 * OletDir, from which the other paths are built. ReadPopupCommon and LoadPageSettings then read
 * their own files below OletDir, and LoadPageSettings falls back on the main file's zoom and size.
 * Leaving a page runs SavePageView before the page globals are overwritten. WriteSetting writes
 * back to the main file without touching the values in memory.
 */
#include "foundation/settings.h"

#include <algorithm>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/inifile.h"
#include "foundation/programfiles.h"
#include "foundation/messages.h"
#include "foundation/wordmem.h"

TVakiot Vakiot;
TPopVakiot PopVakiot;
TPopVakiot PopVakiotLast;

int32_t MaxWord = 18431;
int32_t FlashWord = 65536;
int32_t LogWord = 16384;
int32_t LogWordOffset = 0;
int32_t LogFlash[2] = {0, 0};
int32_t HexPrgAdr = 0, HexPrgLen = 0;
std::string LogKovFile;
std::string ExtAppName, ExtAppTitle;
bool ArcUsb = false;
bool ReverseLink = false;
std::string MainIniPath;
std::string ParIniPath;
std::string PageIniPath;
// The screen size of the main file, kept apart because LoadPageSettings overwrites the size in
// Vakiot with that of the page.
int32_t MainWidth = 640, MainHeight = 480;
std::string ProgramDir = "./";
std::string ShmName = "KovViewWords1";

bool SerialLink = false, BusProtocol = false, ArcnetLink = false, NetClient = false, NetServer = false,
     DialUp = false, DialUpDefault = false;
bool ReportsOn = false, ModemExeOn = false, ExtAppOn = false, HexTransferOn = false, ClockToPlc = false,
     BlinkOn = false;
int32_t BlinkBytes = 0;

int32_t PageOrigX = 0, PageOrigY = 0, DefZoom = 0, PageZoomX = 100, PageZoomY = 100, PageZoomX2 = -1,
        PageZoomY2 = 0;
bool AltZoom = false;

TPageSettingsHooks PageSettingsHooks;

namespace {

// Page sizes and zooms a screen can have. A settings value past them (a typo,
// a damaged file: Width=2147483647) is taken at the bound, so every size and
// coordinate computed from them stays far inside 32 bits.
constexpr int32_t kMaxScreenPixels = 16384;
constexpr int32_t kMaxZoomPercent = 1000;

int32_t ScreenPixels(int32_t value) { return std::clamp(value, 0, kMaxScreenPixels); }
// A zoom of 0 or less has no meaning: the fallback is taken.
int32_t ZoomPercent(int32_t value, int32_t fallback) {
  // The fallback is itself raised to at least 1, so the result lies in 1..1000: value 0 with
  // fallback 100 gives 100, value 5000 gives 1000, and value 0 with fallback 0 gives 1.
  return std::min(value > 0 ? value : std::max(fallback, 1), kMaxZoomPercent);
}

constexpr int32_t kMinMaxWord = 18431;  // 0x47FF: the smallest word memory
// Word numbers travel as 16-bit numbers in update lists and frames, so no
// word above 65535 can ever be reached; a larger MaxWord would only make a
// huge section.
constexpr int32_t kMaxMaxWord = 65535;
constexpr int32_t kStatusPage = 9999;  // pages above 9998 have no settings file
constexpr const char* kDefaultShmName = "KovViewWords1";

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Only s is folded to upper case, so tail must be passed in upper case already.
bool EndsWithUpper(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && Upper(s.substr(s.size() - tail.size())) == tail;
}

// Extension of a file name: from its last "." after the last separator.
std::string Extension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t dot = name.find_last_of('.');
  // A dot before the last separator belongs to a directory: "/plant.old/kov" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return name.substr(dot);
}

std::string FileNamePart(const std::string& name) {
  // The colon counts as a separator too, so "C:TOOL.EXE" yields "TOOL.EXE".
  size_t slash = name.find_last_of("/\\:");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

char FirstChar(const std::string& stripped) { return stripped.empty() ? '\0' : stripped[0]; }

// Windows drive paths ("C:\PLANT\") name nothing on this system.
bool IsDrivePath(const std::string& p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The settings file and the program directory from the program file and the
// command-line argument.
void FindMainSettings(const std::string& programFile, const std::string& argument) {
  std::string program = AbsolutePath(programFile.empty() ? RunningProgramFile() : programFile);
  // Separators are mapped before the tests below, so an argument written with "\" also counts as
  // one with a path.
  std::string arg = NativeSeparators(argument);
  if (arg.empty()) {
    ProgramDir = DirectoryOf(program);
    std::string ext = Extension(program);
    // The extension is replaced, not extended: "/p/kov.exe" gives "/p/kov.INI", and "/p/kov" gives
    // the same.
    MainIniPath = program.substr(0, program.size() - ext.size()) + ".INI";
  } else if (arg.find('/') == std::string::npos) {
    ProgramDir = DirectoryOf(program);
    MainIniPath = ProgramDir + arg + ".INI";
  } else {
    std::string stem = AbsolutePath(arg);
    ProgramDir = DirectoryOf(stem);
    MainIniPath = stem + ".INI";
  }
  if (ProgramDir.empty()) ProgramDir = "./";
  MainIniPath = LocateFile(MainIniPath);
}

std::string Stripped(const TIniFile& ini, const char* section, const char* key, const std::string& def) {
  return StripComment(ini.ReadString(section, key, def));
}

int32_t Number(const TIniFile& ini, const char* section, const char* key, int32_t def) {
  // The default goes in twice: as text for a missing key and as a number for a value that does not
  // read.
  return ParseIntDef(ini.ReadString(section, key, std::to_string(def)), def);
}

// Keys always written in hexadecimal without "$".
int32_t HexNumber(const TIniFile& ini, const char* section, const char* key, const char* defText) {
  int32_t def = ParseIntDef(std::string("$") + defText, 0);
  // The "$" put in front makes ParseIntDef read hexadecimal: "47FF" becomes "$47FF", which is
  // 18431. A value that already starts with "$" does not read this way and takes the default.
  return ParseIntDef("$" + ini.ReadString(section, key, defText), def);
}

std::string PathValue(const TIniFile& ini, const char* section, const char* key, const std::string& def) {
  // def serves both a missing key and a path that ResolvePath turns down.
  return ResolvePath(ini.ReadString(section, key, def), def);
}

}  // namespace

std::string RunningProgramFile() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length. When the
  // link can't be read, a relative name stands in, which still has a directory part.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./kovview";
  return std::string(buf, static_cast<size_t>(n));
}

std::string StripComment(const std::string& text) {
  // Without a ";" find returns npos and substr keeps the whole text. Leading blanks are not
  // removed.
  std::string s = text.substr(0, text.find(';'));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string ResolvePath(const std::string& value, const std::string& def) {
  std::string v = StripComment(value);
  // Device names are recognised before any path work, or "COM1" would become a file in the current
  // directory. They come back in upper case, so "Nul" passes the exact comparisons with "NUL" in
  // LoadSettings.
  if (v.size() == 3 || v.size() == 4) {
    std::string up = Upper(v);
    std::string head = up.substr(0, 3);
    if (head == "NUL" || head == "COM" || head == "LPT") return up;
  }
  if (v.empty() || IsDrivePath(v)) return def;
  std::string abs = AbsolutePath(v);
  // Only the directory has to exist. A file that has yet to be created, such as a log, therefore
  // still resolves.
  if (!DirectoryExists(DirectoryOf(abs))) return def;
  std::string found = LocateFile(abs);
  // A directory named without its trailing separator still takes file names.
  if (found.back() != '/' && DirectoryExists(found)) found += '/';
  return found;
}

// The values repeat the initialisers at the top, so a changed start value has to be changed in
// both places. Installed PageSettingsHooks stay in place.
void ResetSettings() {
  Vakiot = TVakiot{};
  PopVakiot = TPopVakiot{};
  PopVakiotLast = TPopVakiot{};
  MaxWord = kMinMaxWord;
  FlashWord = 65536;
  LogWord = 16384;
  LogWordOffset = 0;
  LogFlash[0] = LogFlash[1] = 0;
  HexPrgAdr = HexPrgLen = 0;
  LogKovFile.clear();
  ExtAppName.clear();
  ExtAppTitle.clear();
  ArcUsb = ReverseLink = false;
  MainIniPath.clear();
  ParIniPath.clear();
  PageIniPath.clear();
  MainWidth = 640;
  MainHeight = 480;
  ProgramDir = "./";
  ShmName = kDefaultShmName;
  SerialLink = BusProtocol = ArcnetLink = NetClient = NetServer = DialUp = DialUpDefault = false;
  ReportsOn = ModemExeOn = ExtAppOn = HexTransferOn = ClockToPlc = BlinkOn = false;
  BlinkBytes = 0;
  PageOrigX = PageOrigY = DefZoom = 0;
  PageZoomX = PageZoomY = 100;
  PageZoomX2 = -1;
  PageZoomY2 = 0;
  AltZoom = false;
}

// The steps build on each other: the link flags must be known before the network roles,
// HexTransferOn and ClockToPlc, and MaxWord before RemWord is checked. Flags are assigned afresh,
// so a second call does not inherit them from the first.
bool LoadSettings(const std::string& programFile, const std::string& argument, const TLoadSettingsOptions& options) {
  TVakiot& v = Vakiot;
  // 1. The file.
  PageIniPath.clear();
  // With PageIniPath empty, the next LoadPageSettings reads its file even for the page shown
  // before, and SavePageView has nothing to write to until then.
  FindMainSettings(programFile, argument);
  const TIniFile ini(MainIniPath);

  // 2. FILES.
  v.OletDir = PathValue(ini, "FILES", "OletDir", "./");
  // SubDir and CompDir fall back on OletDir, so OletDir has to be read before them.
  v.SubDir = PathValue(ini, "FILES", "SubDir", v.OletDir);
  v.CompDir = PathValue(ini, "FILES", "CompDir", v.OletDir);
  v.PrtFile = PathValue(ini, "FILES", "PrtFile", "NUL");
  v.HalFile = PathValue(ini, "FILES", "HalFile", "NUL");
  v.RapDir = PathValue(ini, "FILES", "RapDir", "NUL");
  v.LogFile = PathValue(ini, "FILES", "LogFile", "");
  v.ParFile = Stripped(ini, "FILES", "ParFile", "PARAM");
  v.InfoFile = PathValue(ini, "FILES", "InfoFile", "Info.rtf");
  v.RapDll = Stripped(ini, "FILES", "RapDll", "");

  // 3. Reports need the library and one of the three report targets.
  ReportsOn = (!v.RapDll.empty() && v.PrtFile != "NUL") || v.HalFile != "NUL" || v.RapDir != "NUL";
  // The library is the shared object that stands for the name (X.DLL ->
  // X.so or libX.so, in the program directory or beside the program).
  if (ReportsOn) {
    // A target alone can set ReportsOn, but the library decides in the end. With HalFile set and
    // no RapDll, the path is just ProgramDir, the lookup returns "" and reports are switched off.
    v.RapDll = ReportLibraryFile(ProgramDir + NativeSeparators(v.RapDll), DirectoryOf(RunningProgramFile()));
    ReportsOn = !v.RapDll.empty();
  }

  // 4. Modem program.
  v.ModemExe = Stripped(ini, "FILES", "ModemExe", "");
  // Five characters is the shortest usable name, one letter and ".EXE".
  ModemExeOn = v.ModemExe.size() >= 5 && EndsWithUpper(v.ModemExe, ".EXE");
  if (ModemExeOn) {
    const std::string program = ProgramFileFor(ProgramDir + NativeSeparators(v.ModemExe));
    // When no program is found, ModemExe keeps the text of the settings file and only the flag
    // goes off.
    if (!program.empty()) v.ModemExe = program;
    ModemExeOn = !program.empty();
  }

  // 5. Data file of the log program editor.
  LogKovFile = LocateFile(AbsolutePath(ProgramDir + NativeSeparators(Stripped(ini, "FILES", "LogKov", "LogKov3")) + ".bin"));

  // 6. COMM.
  v.ComPort = Stripped(ini, "COMM", "ComPort", "Nul");
  std::string arc = Stripped(ini, "COMM", "ArcPort", "0");
  ArcUsb = false;
  v.ArcPort = 0;
  // "USB" in any case selects the USB adapter and leaves ArcPort at 0; other text is read as a
  // port number.
  if (Upper(arc) == "USB") ArcUsb = true;
  else v.ArcPort = ParseIntDef(arc, 0);
  v.ArcDevice = Stripped(ini, "COMM", "ArcDevice", "");
  v.SubKpl = Number(ini, "COMM", "SubKpl", 0);
  v.Baudrate = Number(ini, "COMM", "Baudrate", 9600);
  // The mask keeps the low byte: 8 stays 8, and 264 becomes 8 as well.
  v.Databits = static_cast<uint8_t>(Number(ini, "COMM", "Databits", 8) & 0xFF);
  v.Protocol = Number(ini, "COMM", "Protocol", 0);
  v.ComWait = Number(ini, "COMM", "ComWait", 20);
  // The cap also applies to the default of 20, so a missing ComWait ends as 5.
  if (v.ComWait > 5) v.ComWait = 5;
  char parity = FirstChar(Upper(Stripped(ini, "COMM", "Parity", "E")));
  // The first letter decides: "Even" gives 2, "odd" gives 1, and "None" or an empty value gives 0.
  v.Parity = parity == 'E' ? 2 : parity == 'O' ? 1 : 0;

  // 7. The link on the serial port or the ARCNET adapter: COMM Link.
  std::string link = Upper(Stripped(ini, "COMM", "Link", ""));
  // BUS is a serial link with its own protocol, so it sets both SerialLink and BusProtocol. An
  // unknown or empty Link leaves the three flags false.
  SerialLink = link == "SERIAL" || link == "BUS";
  BusProtocol = link == "BUS";
  ArcnetLink = link == "ARCNET";

  // 8. Station numbers.
  v.OwnId = ParseIntDef(ini.ReadString("COMM", "OwnId", "$F8"), 248);
  v.SubId = ParseIntDef(ini.ReadString("COMM", "SubId", "$EF"), 239);

  // 9. NET and the network roles.
  v.IPPort = Number(ini, "NET", "IPPort", 0);
  v.IPServer = Stripped(ini, "NET", "IPServer", "");
  v.DialupName = Stripped(ini, "NET", "DialupName", "");
  ReverseLink = Number(ini, "NET", "Reverse", 0) == 1;
  // A client needs a server address and a port, and either no local link or Reverse=1. With
  // Link=SERIAL, an address and a port, the program is a server; adding Reverse=1 makes it a
  // client. Without a port neither role is taken.
  NetClient = (ReverseLink || !(SerialLink || ArcnetLink)) && !v.IPServer.empty() && v.IPPort != 0;
  NetServer = !NetClient && v.IPPort != 0;
  // Reached with Reverse=1 when no server address is given: the client role fails, and a server
  // with its own link does not run reversed.
  if (NetServer && (SerialLink || ArcnetLink)) ReverseLink = false;
  DialUp = NetClient && !v.DialupName.empty();
  DialUpDefault = DialUp && v.DialupName == "0";

  // 10. SCREEN.
  v.ScreenWidth = ScreenPixels(Number(ini, "SCREEN", "Width", 640));
  v.ScreenHeight = ScreenPixels(Number(ini, "SCREEN", "Height", 0));
  // A missing, zero or negative Height arrives here as 0 and is derived from the width as 4:3, so
  // 640 gives 480.
  if (v.ScreenHeight == 0) v.ScreenHeight = static_cast<int32_t>(std::nearbyint(v.ScreenWidth * 3.0 / 4.0));
  // Copied after the height is settled, because these two are the fallback for pages without a
  // size of their own.
  MainWidth = v.ScreenWidth;
  MainHeight = v.ScreenHeight;
  v.FirstBl = Number(ini, "SCREEN", "FirstBl", 7);
  v.LastBl = Number(ini, "SCREEN", "LastBl", 8);
  v.Zoom = ZoomPercent(Number(ini, "SCREEN", "Zoom", 100), 100);
  int32_t raster = Number(ini, "SCREEN", "Raster", 0);
  v.GridSize = Number(ini, "SCREEN", "GridSize", 0);

  // 11. PRINTER.
  v.LeftMarg = Number(ini, "PRINTER", "LeftMarg", 0);
  v.TopMarg = Number(ini, "PRINTER", "TopMarg", 0);
  v.RightMarg = Number(ini, "PRINTER", "RightMarg", 0);
  v.BottMarg = Number(ini, "PRINTER", "BottMarg", 0);
  v.FontName = Stripped(ini, "PRINTER", "FontName", "");
  v.FontStyle = static_cast<uint8_t>(Number(ini, "PRINTER", "FontStyle", 0) & 0xFF);
  v.FontSize = Number(ini, "PRINTER", "FontSize", -1);

  // 12. MISC.
  v.PassWord = Number(ini, "MISC", "PassWord", 0);
  v.MuokPasW = Number(ini, "MISC", "MuokPasW", 0);
  {
    const std::string code = Stripped(ini, "MISC", "SaveCode", "");
    const bool fourDigits = code.size() == 4 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The digit test comes first because std::stoi throws on text without a number. "0042" gives
    // 42, while "123" and "12a4" give -1.
    v.SaveCode = fourDigits ? std::stoi(code) : -1;
  }
  v.HalKpl = Number(ini, "MISC", "HalKpl", 0);
  // Out of range means none rather than the nearest bound: 26 gives 0, not 25.
  if (v.HalKpl < 0 || v.HalKpl > 25) v.HalKpl = 0;
  v.Lang = Number(ini, "MISC", "Lang", 0);
  v.MaxSivu = Number(ini, "MISC", "MaxSivu", 99);
  v.TermType = FirstChar(Stripped(ini, "MISC", "TermType", "N"));
  MaxWord = HexNumber(ini, "MISC", "MaxWord", "47FF");
  // Eight hexadecimal digits can come out negative, and this bound catches that too: "FFFFFFFF"
  // reads as -1 and becomes 18431, while "FFFFF" is cut to 65535 on the next line.
  if (MaxWord < kMinMaxWord) MaxWord = kMinMaxWord;
  if (MaxWord > kMaxMaxWord) MaxWord = kMaxMaxWord;
  FlashWord = HexNumber(ini, "MISC", "FlashWord", "10000");
  LogWord = HexNumber(ini, "MISC", "LogWord", "4000");
  // The distance from the default start: "4000" gives 0 and "5000" gives 4096.
  LogWordOffset = LogWord - 0x4000;
  v.ScandConv = Number(ini, "MISC", "ScandConv", 1) != 0;
  v.ConvertTexts = true;
  LogFlash[0] = HexNumber(ini, "MISC", "LogFlash1", "0");
  LogFlash[1] = HexNumber(ini, "MISC", "LogFlash2", "0");
  HexPrgAdr = HexNumber(ini, "MISC", "HexPrgAdr", "0");
  HexPrgLen = HexNumber(ini, "MISC", "HexPrgLen", "0");
  HexTransferOn = ArcnetLink && HexPrgLen != 0;
  bool dosFont = Number(ini, "MISC", "DosFont", 0) == 1;
  v.RemWord = Number(ini, "MISC", "RemWord", 0);
  v.EditKbrd = Number(ini, "MISC", "EditKbrd", 0) != 0;
  v.RekisSave = Number(ini, "MISC", "RekisSave", 1) == 1;
  ShmName = Stripped(ini, "MISC", "ShmName", kDefaultShmName);
  // The default is needed again for a key that is present but holds nothing or just a comment.
  if (ShmName.empty()) ShmName = kDefaultShmName;

  // 13. EXTAPP, always relative to the program directory.
  ExtAppName = ini.ReadString("EXTAPP", "Name", "");
  ExtAppTitle.clear();
  ExtAppOn = !ExtAppName.empty() && Upper(Extension(ExtAppName)) == ".EXE";
  if (ExtAppOn) {
    // The default title comes from the name as written in the file, so it must be taken before
    // ExtAppName is replaced by the path of the program.
    ExtAppTitle = ini.ReadString("EXTAPP", "Title", FileNamePart(ExtAppName));
    const std::string program = ProgramFileFor(ProgramDir + NativeSeparators(ExtAppName));
    // Without a usable program the located Windows name is kept, and ExtAppOn is false.
    ExtAppName = program.empty() ? LocateFile(ProgramDir + NativeSeparators(ExtAppName)) : program;
    ExtAppOn = !program.empty();
  }

  // 14-17. Derived values.
  BlinkBytes = (v.LastBl - v.FirstBl + 1) * 4;
  // Four bytes for each number from FirstBl to LastBl: 7 and 8 give (8 - 7 + 1) * 4 = 8. A
  // reversed pair gives 0 or less and turns blinking off, as does a number outside 0..15.
  BlinkOn = BlinkBytes > 0 && v.FirstBl >= 0 && v.LastBl <= 15;
  // Raster packs two switches: 1 sets Raster, 2 sets RasterAlt and 3 sets both.
  v.RasterAlt = (raster & 2) != 0;
  v.Raster = raster & 1;
  ClockToPlc = v.TermType == 'M' && (SerialLink || ArcnetLink);
  // RemWord and the three words after it must lie within MaxWord. With MaxWord 18431, 18428 is
  // accepted and 18429 becomes 0.
  if (v.RemWord + 3 > MaxWord) v.RemWord = 0;

  // 18-20. Colours and fonts, device definitions, the word memory.
  ParIniPath = LocateFile(ProgramDir + NativeSeparators(v.ParFile) + ".INI");
  // An empty function skips this step.
  if (options.ReadColoursAndFonts) options.ReadColoursAndFonts(true, ParIniPath, dosFont);
  ReadPopupCommon();
  // Runs after MaxWord and ShmName have got their final values.
  if (options.CreateMemory) CreateWordMemory();
  return ini.Exists();
}

void ReadPopupCommon() {
  TPopVakiot& p = PopVakiot;
  p.IniPath = LocateFile(Vakiot.OletDir + "Popup.ini");
  p.Exists = FileExists(p.IniPath);
  const TIniFile ini(p.IniPath);
  // OletDir is both the default text and the fallback, so a MemoDir whose directory does not exist
  // ends there as well.
  p.MemoDir = ResolvePath(ini.ReadString("COMMON", "MemoDir", Vakiot.OletDir), Vakiot.OletDir);
  p.DevDir = ResolvePath(ini.ReadString("COMMON", "DevDir", Vakiot.OletDir), Vakiot.OletDir);
  p.Width = ParseIntDef(ini.ReadString("COMMON", "Width", "200"), 200);
  p.Heigth = ParseIntDef(ini.ReadString("COMMON", "Heigth", "200"), 200);
  p.Key.clear();
  p.DevName.clear();
  p.Memo.clear();
  p.Info.clear();
  p.Tag.clear();
  p.Found = false;
  // Copied last, so both records start with the same COMMON values and empty item fields.
  PopVakiotLast = p;
}

void LoadPageSettings(int32_t pageNumber) {
  std::string name = LocateFile(Vakiot.OletDir + "SIVU" + std::to_string(pageNumber) + ".INI");
  // Both names come out of LocateFile, so equal text means that the page is already loaded.
  // Nothing is saved or read again.
  if (name == PageIniPath) return;
  // Must come before PageIniPath and the page globals change: it writes to the file of the page
  // being left and tests that page's origin.
  SavePageView();
  if (pageNumber >= kStatusPage) {
    // From 9999 up the view globals keep the values of the page before. The empty path stops
    // SavePageView from writing, and makes a return to the earlier page read its file again.
    PageIniPath.clear();
    return;
  }
  PageIniPath = name;
  const TIniFile ini(name);
  PageOrigX = Number(ini, "SCREEN", "OrigX", 0);
  PageOrigY = Number(ini, "SCREEN", "OrigY", 0);
  DefZoom = Number(ini, "SCREEN", "DefZoom", 0);
  // While the zoom is held, the new page still gets its origin and DefZoom, but zoom, size and
  // AltZoom stay as they are.
  bool held = PageSettingsHooks.ZoomHeld && PageSettingsHooks.ZoomHeld();
  if (!held) {
    // "x" never reads, so a missing key takes the fallback.
    PageZoomX = ZoomPercent(ParseIntDef(ini.ReadString("SCREEN", "ZoomX", "x"), Vakiot.Zoom), Vakiot.Zoom);
    // The vertical zoom follows the horizontal one, so PageZoomX must be set first: a file with
    // just ZoomX=150 gives 150 for both.
    PageZoomY = ZoomPercent(ParseIntDef(ini.ReadString("SCREEN", "ZoomY", "x"), PageZoomX), PageZoomX);
    // The alternative zoom: 0 or less is none.
    PageZoomX2 = std::min(ParseIntDef(ini.ReadString("SCREEN", "ZoomX2", "x"), -1), kMaxZoomPercent);
    PageZoomY2 = std::min(ParseIntDef(ini.ReadString("SCREEN", "ZoomY2", "x"), PageZoomY2), kMaxZoomPercent);
    DefZoom = ParseIntDef(ini.ReadString("SCREEN", "DefZoom", "x"), DefZoom);
    // The fallback is MainWidth, not Vakiot.ScreenWidth, which may still hold the size of the page
    // before.
    Vakiot.ScreenWidth = ScreenPixels(ParseIntDef(ini.ReadString("SCREEN", "Width", "x"), MainWidth));
    Vakiot.ScreenHeight = ScreenPixels(ParseIntDef(ini.ReadString("SCREEN", "Height", "x"), MainHeight));
    // A missing ZoomX2 reads as -1 and is enough to turn this off, whatever PageZoomY2 holds. With
    // a main zoom of 100/100, 50/50 counts as an alternative and 100/100 does not.
    AltZoom = PageZoomX2 > 0 && PageZoomY2 > 0 && (PageZoomX2 != PageZoomX || PageZoomY2 != PageZoomY);
  }
  if (PageSettingsHooks.ReadImageList) PageSettingsHooks.ReadImageList(PageIniPath);
  if (PageSettingsHooks.ReadColoursAndFonts) PageSettingsHooks.ReadColoursAndFonts(false, PageIniPath, false);
}

void SavePageView() {
  // The length test turns away the empty path that stands for no page file.
  if (PageIniPath.size() < 5 || !PageSettingsHooks.ScrollPosition) return;
  int32_t horz = 0, vert = 0;
  if (!PageSettingsHooks.ScrollPosition(horz, vert)) return;
  // All four values must be above 0. A page loaded with an origin of 0, as when the keys are
  // missing, is therefore not written, even if the window has been scrolled.
  if (horz <= 0 || vert <= 0 || PageOrigX <= 0 || PageOrigY <= 0) return;
  IniWriteString(PageIniPath, "SCREEN", "OrigX", std::to_string(horz));
  IniWriteString(PageIniPath, "SCREEN", "OrigY", std::to_string(vert));
  IniWriteString(PageIniPath, "SCREEN", "DefZoom", std::to_string(DefZoom));
}

// The other overloads end here, so the failure message is shown from one place.
bool WriteSetting(const std::string& section, const std::string& key, const std::string& value) {
  if (IniWriteString(MainIniPath, section, key, value)) return true;
  MessageBox("Varoitus", "Tiedostoon " + MainIniPath + " ei voi kirjoittaa !");
  return false;
}

bool WriteSetting(const std::string& section, const std::string& key, int32_t value) {
  return WriteSetting(section, key, std::to_string(value));
}

bool WriteSetting(const std::string& section, const std::string& key, const char* value) {
  // std::string must not be built from a null pointer, so null is written as an empty value.
  return WriteSetting(section, key, std::string(value ? value : ""));
}
