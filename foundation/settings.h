// The settings record and the program-wide settings values, read once at
// start by LoadSettings (main thread) before any window or thread exists.
//
// Texts are kept as bytes in the Windows code page (Windows-1252), exactly as
// they stand in the settings files; the UI converts at its boundary. Directory
// values are native paths that end with "/" so that file names can be
// appended directly ("\" in the files is a separator). Device names "NUL",
// "COMn" and "LPTn" stay as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TVakiot {
  std::string OletDir = "./";
  std::string PrtFile = "NUL";
  std::string HalFile = "NUL";
  std::string RapDir = "NUL";
  std::string LogFile;
  std::string SubDir;
  std::string CompDir;
  std::string ParFile = "PARAM";
  std::string InfoFile = "Info.rtf";
  std::string RapDll;
  std::string ModemExe;
  int32_t ArcPort = 0;
  std::string ArcDevice;  // COMM ArcDevice: the ARCNET adapter's device file (Linux)
  int32_t IPPort = 0;
  std::string ComPort = "Nul";
  std::string IPServer;
  std::string DialupName;
  int32_t PassWord = 0;
  int32_t MuokPasW = 0;
  int32_t SaveCode = -1;  // MISC SaveCode: four digits, else -1 ("Tallenna sivu" locked outside the editor)
  int32_t HalKpl = 0;
  int32_t OwnId = 248;
  int32_t SubId = 239;
  int32_t SubKpl = 0;
  int32_t ScreenWidth = 640;
  int32_t ScreenHeight = 480;
  int32_t Zoom = 100;
  int32_t FirstBl = 7;
  int32_t LastBl = 8;
  int32_t Lang = 0;
  int32_t Raster = 0;
  int32_t MaxSivu = 99;
  int32_t GridSize = 0;
  bool RasterAlt = false;
  bool ScandConv = true;
  bool ConvertTexts = true;
  bool EditKbrd = false;
  bool RekisSave = true;
  char TermType = 'N';
  uint8_t Databits = 8;
  uint8_t Parity = 2;
  int32_t Baudrate = 9600;
  int32_t Protocol = 0;
  int32_t ComWait = 5;
  int32_t RemWord = 0;
  int32_t LeftMarg = 0, TopMarg = 0, RightMarg = 0, BottMarg = 0;
  std::string FontName;
  uint8_t FontStyle = 0;
  int32_t FontSize = -1;
};

// The one settings record of the program.
extern TVakiot Vakiot;

// Device-definition record: "Popup.ini" and the current item. LoadSettings
// fills Width, Heigth ("Heigth" is the key's own spelling), IniPath, MemoDir,
// DevDir and Exists; the device-definition dialog owns the item fields.
struct TPopVakiot {
  int32_t Width = 200;
  int32_t Heigth = 200;
  std::string IniPath;
  std::string MemoDir;
  std::string DevDir;
  std::string Key;
  std::string DevName;
  std::string Memo;
  std::string Info;
  std::string Tag;
  bool Exists = false;
  bool Found = false;
};
extern TPopVakiot PopVakiot;      // the current definition
extern TPopVakiot PopVakiotLast;  // the last definition read or written

// Global settings values outside the record.
extern int32_t MaxWord;  // highest word number of WordMem; never below 18431
extern int32_t FlashWord;
extern int32_t LogWord;
extern int32_t LogWordOffset;
extern int32_t LogFlash[2];
extern int32_t HexPrgAdr, HexPrgLen;
extern std::string LogKovFile;
extern std::string ExtAppName, ExtAppTitle;
extern bool ArcUsb;
extern bool ReverseLink;
extern std::string MainIniPath;
extern std::string ParIniPath;
extern std::string PageIniPath;
extern int32_t MainWidth, MainHeight;
extern std::string ProgramDir;  // directory of the settings stem, ends with "/"
extern std::string ShmName;     // MISC ShmName: name of the shared word memory

// Link-mode and feature flags, derived by LoadSettings.
extern bool SerialLink, BusProtocol, ArcnetLink, NetClient, NetServer, DialUp, DialUpDefault;
extern bool ReportsOn, ModemExeOn, ExtAppOn, HexTransferOn, ClockToPlc, BlinkOn;
extern int32_t BlinkBytes;

// Page view settings of the current page (LoadPageSettings).
extern int32_t PageOrigX, PageOrigY, DefZoom, PageZoomX, PageZoomY, PageZoomX2, PageZoomY2;
extern bool AltZoom;

// ---------------------------------------------------------------------------
// Reading and writing the settings (main thread only).

// The page subsystem's colour and font reader. LoadSettings calls it once with
// mainFile = true and ParIniPath (dosFont: MISC DosFont = 1, the DOS font
// table replaces the default one first); LoadPageSettings calls it with
// mainFile = false and the page settings file (dosFont false).
using TReadColoursAndFonts = std::function<void(bool mainFile, const std::string& iniPath, bool dosFont)>;

struct TLoadSettingsOptions {
  TReadColoursAndFonts ReadColoursAndFonts;  // empty: colours and fonts are not read
  bool CreateMemory = true;                  // false: the word memory is left alone (tools)
};

// The running program file (/proc/self/exe).
std::string RunningProgramFile();

// Reads the main settings file and derives the flags, then runs the colour
// and font step, ReadPopupCommon and CreateWordMemory.
//   argument empty          -> programFile + ".INI", ProgramDir = its directory
//   argument without "/"    -> directory of programFile + argument + ".INI"
//   argument with a "/"     -> argument is the settings stem (made absolute
//                              against the current directory); its directory
//                              is ProgramDir
// The settings file itself is found case-insensitively. A missing file is
// not an error (every key takes its default); returns true when it existed.
bool LoadSettings(const std::string& programFile, const std::string& argument,
                  const TLoadSettingsOptions& options = {});

// Puts the record and every global of this header back to the state before
// LoadSettings (tests, tools).
void ResetSettings();

// Fills the COMMON part of PopVakiot from OletDir + "Popup.ini" and copies it
// into PopVakiotLast.
void ReadPopupCommon();

// What the page settings need from the windows (installed by the runtime;
// every member may be empty).
struct TPageSettingsHooks {
  std::function<bool()> ZoomHeld;  // print/export running or zoom held: keep zoom and size
  std::function<bool(int32_t& horz, int32_t& vert)> ScrollPosition;  // main window's scroll bars
  std::function<void(const std::string& pageIni)> ReadImageList;     // background images
  TReadColoursAndFonts ReadColoursAndFonts;
};
extern TPageSettingsHooks PageSettingsHooks;

// Reads OletDir + "SIVU<n>.INI" into the page view globals (nothing when it
// is the page already shown; page 9999 and above reads no file).
void LoadPageSettings(int32_t pageNumber);
// Writes the view of the page being left (OrigX, OrigY, DefZoom).
void SavePageView();

// Writes one key of the main settings file (MainIniPath), keeping the rest of
// the file byte for byte. Integers are written in decimal. On failure a
// message naming the file is shown and false returned; the caller has
// already changed its value in memory.
bool WriteSetting(const std::string& section, const std::string& key, const std::string& value);
bool WriteSetting(const std::string& section, const std::string& key, int32_t value);
bool WriteSetting(const std::string& section, const std::string& key, const char* value);

// The value rules.
std::string StripComment(const std::string& text);  // cut at ";", trailing blanks/tabs off
int32_t ParseIntDef(const std::string& text, int32_t def);  // decimal or "$" hexadecimal
// Settings path -> device name ("NUL", "COM1", "LPT1") or native absolute
// path (a directory value keeps its trailing "/"); def when its directory
// does not exist.
std::string ResolvePath(const std::string& value, const std::string& def);
