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
  int32_t IPPort = 0;
  std::string ComPort = "Nul";
  std::string IPServer;
  std::string DialupName;
  int32_t PassWord = 0;
  int32_t MuokPasW = 0;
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
