// The bus protocols on the serial port, their pure parts: the sub-station
// bus's address translation both ways and its frame reader, the Red Lion
// meters' commands and reply lines, the HBM indicator's readings. Bytes and
// word numbers in, results out; the threads (subthread, redlionthread,
// hbmthread) own the port and the word memory.
//
// Station areas in the word memory: station s (1..31) owns words
// 3000 + 100 s .. 3099 + 100 s (station 1 from 3100). Words 0-99 mirror the
// area of the station selected in word 2003.
#pragma once

#include <cstdint>

#include "links/framedprotocol.h"

constexpr int32_t kStationAreaBase = 3000;  // station s at kStationAreaBase + 100 s
constexpr int32_t kStationAreaWords = 100;
constexpr int32_t kFirstStationWord = 3100;
constexpr int32_t kMaxStations = 31;
constexpr int32_t kSelectedStationWord = 2003;
constexpr int32_t kBusBaseWord = 2004;      // set to COMM SubId when the link starts
constexpr uint16_t kBusLockedBase = 0x7F;   // word 2004 = 0x7F: station areas refused
constexpr int32_t kStationMaskWord = 2071;  // words 2071-2072: bit s = station s faulty
constexpr int32_t kMirrorWords = 100;

// --- Sub-station bus ----------------------------------------------------------
//
// A sub-station has 80 words: 64 at byte addresses 0x00-0x7E and 16 at
// 0x8000-0x801E (offsets 64-79 of its area), and a common block at
// 0xC000-0xC7FE whose first 512 words (0xC000-0xC3FE) the display shows for
// the selected station as words 512-1023. Frames are those of the framed protocol with bus stations:
//
//   byte     request                        reply
//   A1       (base + station) OR 0x80       base
//   A2       base AND 0x7F                  (A2 - base) AND 0x7F = station
//   L        3 read, data bytes + 3 write   data bytes + 3 read, 1 ack
//   address  PLC byte address, high first   echoed
//   count    0x20 + words (at most 15)      0x20 + words
//   data     words high byte first          words high byte first
//
// base = (word 2004 AND 0xFF) OR 0x80. Data words travel high byte first and
// are swapped into the word memory's low-byte-first order, except words
// 640-1023 (the code area of the SUBCODE download), copied as they come.

constexpr int32_t kSubMaxDataBytes = 30;  // 15 words: the count byte's low bits
constexpr int32_t kCommonFirstWord = 512;
constexpr int32_t kCommonLastWord = 1023;
constexpr int32_t kCodeAreaWord = 640;  // 640-1023 travel unswapped
constexpr int32_t kSubStationWords = 80;
constexpr int32_t kSubLowBlockWords = 64;

enum class TSubRoute : uint8_t {
  Ok,
  Unmapped,   // no station word: never sent, counts nothing
  NoStation,  // the station chosen in word 2003 is outside 1..SubKpl
  Locked,     // station areas while word 2004 = 0x7F, or a station past SubKpl
};

struct TSubTarget {
  TSubRoute Route = TSubRoute::Unmapped;
  int32_t Station = 0;   // 1..31 when Ok
  uint16_t Address = 0;  // PLC byte address when Ok
};

// The station's byte address of offset k (0..79) of its area: k × 2 below
// 0x80, else 0x8000 + ((k × 2 − 0x80) AND 0x1E).
uint16_t SubOffsetAddress(int32_t offset);

// Where byteCount bytes at word go on the bus: words 0-79 to the station in
// word 2003 (selected), words 512-1023 to its common block, words from 3100
// to the station of their area. A range must lie inside one block of the
// station (offsets 0-63, 64-79, the common block) and below MaxWord + 1.
TSubTarget SubTranslateAddress(int32_t word, int32_t byteCount, int32_t selected, uint16_t word2004,
                               int32_t subKpl, int32_t maxWord);

// The word a reply's PLC address p of station s lands on: bit 15 clear →
// 3000 + 100 s + ((p / 2) AND 0x3F); bits 15 and 14 → 512 + ((p / 2) AND
// 0x3FF); bit 15 alone → 3064 + 100 s + ((p / 2) AND 0x0F).
int32_t SubReplyWord(uint16_t address, int32_t station);

inline uint8_t SubBase(uint16_t word2004) {
  return static_cast<uint8_t>((word2004 & 0xFF) | 0x80);
}
inline uint8_t SubCountByte(int32_t byteCount) {
  return static_cast<uint8_t>(0x20 + (byteCount + 1) / 2);
}
inline int32_t SubCountBytes(uint8_t countByte) {
  return (countByte * 2) & 0x1E;
}
// The station byte a sub-station puts in A2 of its reply (and the display in
// A1 of a request).
inline uint8_t SubStationByte(uint8_t base, int32_t station) {
  return static_cast<uint8_t>((base + station) | 0x80);
}
inline int32_t SubStationOf(uint8_t stationByte, uint8_t base) {
  return (stationByte - base) & 0x7F;
}
// Replies for words below 640 and from 3100 are swapped pair by pair.
inline bool SubReplySwapped(int32_t word) {
  return word < kCodeAreaWord || word >= kFirstStationWord;
}

// Reads one reply of the bus: the header is STX, A1 = base and an A2 naming a
// station 1..subKpl (stored in station). When L > 3 the count byte
// (Reply[3]) is turned into a byte count, good frame or not.
TFrameStatus ReadSubFrame(TFrameBuffers& b, uint8_t base, int32_t subKpl, TReadMoreFn readMore, void* context,
                          int32_t& station);

// --- Red Lion panel meters ----------------------------------------------------
//
// Commands are ASCII without framing: "N", two station digits, "T" (read),
// "V" (change value) or "R" (reset), the register letter, a value for "V",
// "*". Replies are lines: station, spaces, mnemonic, spaces, value, CR LF.
// Every register is one 32-bit value in two words of the station area, low
// word first, at offset 2 × register:
//
//   letter  A    B    C    D    E    F    G    H    I    J
//   reply   INP  TOT  MAX  MIN  SP1  SP2  SP3  SP4  AOR  CSR
//   write   --   reset with 0 only  "V" with the value    "V", one character

constexpr int32_t kMeterRegisters = 10;
constexpr int32_t kMeterCommandMax = 24;  // "N01VE-2147483648*" and room
extern const char* const kMeterMnemonics[kMeterRegisters];

struct TMeterTarget {
  bool Ok = false;
  int32_t Station = 0;   // 1..31
  int32_t Register = 0;  // 0..9 (A..J)
};

// The meter and register of a word: words 0-19 of the station in word 2003,
// words from 3100 by their area (offsets 0-19). Refused: 20-99 and 100-3099,
// stations outside 1..31.
TMeterTarget MeterTarget(int32_t word, int32_t selected);

// Writes "N", the two digits of station, command, the register letter,
// value (may be empty) and "*" to out; returns the length.
int32_t BuildMeterCommand(int32_t station, char command, int32_t reg, const char* value, char* out);

// The command a write of byteCount bytes at word sends, by the register's
// rule: A never; B-D "R" when every byte is 0; E-I "V" with the value
// (2 bytes signed 16-bit, 4 bytes signed 32-bit); J "V" with the first byte.
// Returns the length, 0 when nothing is sent.
int32_t BuildMeterWrite(int32_t word, int32_t selected, const uint8_t* data, int32_t byteCount, char* out);

struct TMeterReply {
  bool Ok = false;
  int32_t Station = 0;
  int32_t Register = 0;
  int32_t Value = 0;
};

// Parses a reply line. It must end with CR LF; the first run of digits is
// the station (1..31), then after spaces one of the ten mnemonics, then
// after spaces the value up to the next space or the line end. The value is
// a signed decimal integer whose first "." is dropped ("12.5" is 125) and
// must fit 32 bits; for CSR it is the code of its first character.
TMeterReply ParseMeterReply(const uint8_t* text, int32_t length);

// --- HBM weighing indicator ---------------------------------------------------
//
// The indicator sends STX, text with a number followed directly by "G" or
// "M", ETX. Word 3100 (32-bit, low word first) takes the number, word 3120
// the letter's code.

constexpr int32_t kHbmValueWord = 3100;
constexpr int32_t kHbmLetterWord = 3120;

struct THbmReading {
  bool Ok = false;
  int32_t Value = 0;
  uint8_t Letter = 0;
};

// Parses the last complete reading in bytes: the last STX that an ETX
// follows, up to the first ETX after it; bytes around it are not looked at. A "-" in the reading negates it, the first "." is dropped,
// the digit run from the first digit must be followed by "G" or "M" and fit 32 bits.
THbmReading ParseHbmReading(const uint8_t* bytes, int32_t length);
