// Program and memory transfer: the display's side of moving large blocks
// between the word memory, files and a PLC over the serial point-to-point
// link. The link thread moves the data (the block transfer engine of
// links/serialthread); this file prepares the buffer, stops and restarts the
// PLC around a program transfer with the run bits of word 100 and finishes
// the transfer. No Qt Widgets: the windows (the progress form, the file
// dialogs) reach it through TTransferHooks, the boxes through
// foundation/messages. Main thread only.
//
// Data word file ("Wordmem1.bin"): MaxWord * 2 + 2 bytes, word 0 upward,
// each low byte first, no header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plctools/plcasm.h"

// Run bits of word 100, one per target.
inline constexpr uint16_t kRunBitPlc1 = 0x0001;
inline constexpr uint16_t kRunBitPlc2 = 0x0010;
inline constexpr uint16_t kRunBitHex = 0x0004;
inline constexpr int32_t kRunWord = 100;

enum class TTransferTarget : int32_t { Plc1 = 0, Plc2 = 1, HexProgram = 2 };

// The flash erase before a program transfer: a 28-byte command list written
// to this special address, which only the ARCNET link carries; bit 13 of
// word 100 is the PLC's "erase running".
inline constexpr uint16_t kFlashCommandAddress = 0xFF21;
inline constexpr int kFlashCommandBytes = 28;  // kArcFlashListBytes of links/arcthread.h
inline constexpr uint16_t kFlashEraseBit = 0x2000;

inline constexpr int32_t kRunWaitStepMs = 100;
inline constexpr int32_t kStartSteps = 200;  // 20 s for the PLC to report running
inline constexpr int32_t kStopSteps = 100;   // 10 s for the PLC to report stopped
inline constexpr int32_t kPauseSteps = 50;   // 5 s for the link thread to pause
inline constexpr int32_t kToolWriteWaitMs = 5000;
inline constexpr int32_t kMinRestoreBytes = 128;  // a shorter restore file is ignored
inline constexpr int32_t kProgressTickMs = 1000;

inline constexpr const char* kDataWordFileName = "Wordmem1.bin";
inline constexpr const char* kSaveFilter =
    "Binääritiedosto (*.bin)|*.bin|Tekstitiedostot (*.txt)|*.txt|Grafiikkatiedostot (*.grf)|*.grf";
inline constexpr const char* kRestoreFilter = "Binääritiedosto (*.bin)|*.bin";
// Shown when a transfer ended because the PLC stopped answering.
inline constexpr const char* kTransferLostText = "Siirto keskeytyi: logiikka ei vastaa";

// What the windows give the transfer (every member may be empty).
struct TTransferHooks {
  // Lets the window live for about ms milliseconds (processes its events);
  // empty: sleeps.
  std::function<void(int32_t ms)> Wait;
  // Shows the progress form (which then calls BeginTransfer and ticks).
  std::function<void()> ShowProgress;
  // Hides it: the first of the end steps, before any box or dialog.
  std::function<void()> HideProgress;
  // A file dialog: initial directory, file name, filter ("text|pattern|...").
  // Returns the chosen file name (native), or "" when cancelled.
  std::function<std::string(const std::string& dir, const std::string& name, const std::string& filter)>
      SaveFileName;
  std::function<std::string(const std::string& dir, const std::string& name, const std::string& filter)>
      OpenFileName;
};
extern TTransferHooks TransferHooks;

// True when the current link thread carries block transfers (a running
// serial point-to-point or ARCNET link).
bool TransferLinkRuns();

// Transfer word count for data words: the smallest of
// (0x10000 - LogWord) / 2, MaxWord and FlashWord.
int32_t DataTransferWords();

// Stops (run false) or starts the target and waits until the PLC reports it
// in word 100. After a successful stop the link thread is paused.
bool SetPlcRunBits(TTransferTarget target, bool run);

// True when the current link carries the flash erase commands and the hex
// program (the ARCNET link).
bool TransferLinkIsArcnet();

// The flash erase command list for the target's LogFlash setting F
// (7 entries of page, address low, address high, data; p = ((F >> 12) AND
// 0x60) - 9, q = ((F >> 12) AND 0x7F) - 9).
std::vector<uint8_t> FlashEraseList(int32_t logFlash);

// Reads an Intel HEX text into buffer (HexPrgLen bytes, preset to 0xFF):
// every line but the last; a line's count (characters 2-3) and address
// (4-7) less base; lines of count 0, a negative address or data past the
// buffer are skipped; data records (type 00) inside must pass the record
// checksum and are stored; other types are skipped. False at the first bad
// record (nothing is to be sent then).
bool ReadHexProgram(const std::string& text, int32_t base, std::vector<uint8_t>& buffer);
// "Hexaohjelma logiikalle": the open dialog, the file, the stop of the hex
// program and the transfer. Acts only on an ARCNET link with HexPrgLen > 0.
void HexProgramCommand();

// Fills in the check word of a 28672-byte program image: CRC-16 of the code
// up to and including the first byte of the stop instruction (the header
// word names it), continued over the vector table.
void FillImageCheckWord(std::vector<uint8_t>& image);

// The dialogue after a successful assembly: the length box without a link,
// the question "Siirretäänkö logiikalle 1 tai 2 ?", the stop and the start of
// the transfer. Takes the image out of result.
void OfferProgramTransfer(TPlcAsmResult& result);

// "Tallenna logiikalta": a zero-filled buffer of MaxWord * 2 + 2 bytes, N
// words read. False (nothing started) without a transfer link or while a
// transfer runs.
bool StartDataSave();
// "Palauta logiikalle" after its question and dialog: reads at most
// MaxWord * 2 + 2 bytes of fileName; fewer than 128 bytes (also a folder, a
// FIFO or a missing file) start nothing. The words restored are the smaller
// of N and the whole words read.
bool StartDataRestore(const std::string& fileName);
// The whole menu command: the confirmation, the open dialog, StartDataRestore.
void RestoreDataWordsCommand();

// The progress form's side (main thread).
// Showing the form: clears the abort flag and sets TransferActive.
void BeginTransfer();
// "Keskeytä".
void AbortTransfer();
// One tick of the progress form's timer. Returns true while the transfer
// runs, with percent the bar's value; false on the first tick after it
// ended, after the end steps have run (the save dialog and file, the
// restart of the PLC, the flags cleared, the buffer released). A transfer
// whose link raises its fault bit is ended here; it ends with the message
// kTransferLostText and writes no file.
bool TickTransfer(int32_t& percent);
// True while a transfer owns the buffer (from its start to its end steps).
bool TransferOwnsBuffer();

// Writes the data word buffer to fileName through the one write-and-rename.
bool WriteDataWordFile(const std::string& fileName, const std::vector<uint8_t>& buffer);
