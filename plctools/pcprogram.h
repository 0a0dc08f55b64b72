// The PC logic program: a small program in the mnemonic language (FILES
// LogFile + ".PRG") that the display runs on the word memory once per refresh
// tick, to compute, latch, count and copy words without a PLC.
//
// The text is compiled once, at start, into a compact list of instructions
// with every operand decoded and every label resolved to an instruction
// index; a run decodes nothing. The machine has a 16-bit accumulator A, a
// 16-bit second register B (B:A is a 32-bit value, B high), and the logic
// bit C, which is also the carry of add and sub. At entry A = B = 0 and C = 0.
//
// Every word access is checked against the word count the run is given: a
// word past it reads 0 and is never written, whatever the program says.
// One run stops after kPcStepLimit steps as if it had reached "stop", so a
// program whose jumps never reach "stop" cannot freeze the display.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

// Result codes of CompilePcProgram.
enum : int {
  kPcOk = 0,
  kPcNoFile = 1,       // "Ohjelmaa ei löydy"
  kPcNoMemory = 2,     // "Muistia liian vähän"
  kPcUnknownLine = 3,  // "Tuntematon käsky" (also: the program is too long)
  kPcMissingStop = 4,  // "Stop-käsky puuttuu"
};

// Steps of one run before it is ended as at "stop". A block copy or compare
// counts one step per word besides its own.
inline constexpr uint64_t kPcStepLimit = 10'000'000;
// Instructions a program may hold (the original code buffer held 32768 bytes
// and every instruction took at least one).
inline constexpr int kPcMaxInstructions = 32767;

// One compiled instruction; 8 bytes.
struct TPcInstr {
  uint8_t Op;     // TPcOp
  uint8_t Bit;    // bit number of the .b forms (0..31)
  uint16_t Mask;  // bit mask within the word of the n.b forms
  uint32_t Arg;   // word number, value or jump target (instruction index)
};

struct TPcRegisters {
  uint16_t A = 0, B = 0;
  bool C = false;
};

struct TPcRunResult {
  uint64_t Steps = 0;
  bool LimitHit = false;
  TPcRegisters Regs;  // at the end of the run
};

class TPcProgram {
 public:
  // Compiles program lines (Windows-1252 bytes, without line ends); returns
  // a result code. On kPcOk the program is ready to run; otherwise it is
  // empty.
  int Compile(const std::vector<std::string>& lines);
  // The same from a text stream (lines end in CR LF or LF); reading stops
  // after the line with "stop". A read error is kPcUnknownLine.
  int Compile(std::istream& text);

  bool Empty() const { return Code_.empty(); }
  size_t Size() const { return Code_.size(); }
  const std::vector<TPcInstr>& Code() const { return Code_; }

  // One run from the entry to "stop" on words 0..maxWord of mem (mem may be
  // null: then no word exists). Runs on the caller's thread.
  TPcRunResult Run(uint16_t* mem, int32_t maxWord, uint64_t stepLimit = kPcStepLimit) const;

 private:
  enum class TLineRead { Line, End, Failed };
  int CompileLines(const std::function<TLineRead(std::string&)>& nextLine);
  std::vector<TPcInstr> Code_;
};

// The text shown for a result code ("Tuntematon vika" for codes without one).
std::string PcResultText(int code);

// --- the display's current PC program (main thread) ----------------------

// Compiles baseName + ".PRG" (found case-insensitively) and, on kPcOk, makes it
// the current program, replacing any earlier one. Returns the result code.
int CompilePcProgram(const std::string& baseName);
// Start-up step: when FILES LogFile is set, compiles LogFile and reports a
// non-zero result in a message box captioned "Log.ohjelma". Returns the code
// (kPcOk also when LogFile is empty and nothing was compiled).
int StartPcProgram();
// Refresh tick: runs the current program once on WordMem (words 0..MaxWord);
// does nothing when no program is loaded. The first run of a loaded program
// that hits the step limit shows a message box captioned "Log.ohjelma".
void RunPcProgram();
// Shutdown: drops the current program.
void ReleasePcProgram();
bool PcProgramLoaded();

// The text shown once when a run of the loaded program is ended by the step
// limit.
extern const char* const kPcStepLimitText;
