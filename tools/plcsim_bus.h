// kovtool plc-sim --bus: the other end of the bus protocols on a serial
// device: sub-stations, Red Lion panel meters, an HBM weighing indicator.
#pragma once

#include <csignal>
#include <string>

struct TBusSimOptions {
  std::string Kind;   // "sub", "redlion" or "hbm"
  long Stations = 1;  // sub-stations or meters, 1..31
  long Base = 0xEF;   // sub: the display's COMM SubId (the bus base)
  long Rate = 5;      // hbm: readings a second
  bool Animate = false;
  long Drop = 0;     // sub, redlion: no reply to every Nth request; hbm: every Nth reading not sent
  long Corrupt = 0;  // every Nth reply (reading) spoilt
  bool Noise = false;
  std::string Dump;  // sub: the stations' memories on exit; redlion: their registers
  bool Verbose = false;
};

// The help text of the bus modes (part of plc-sim --help).
extern const char* const kBusSimHelp;

// Serves the bus on the open device fd until *stop is set or the line
// closes; *faultsOff ends --drop, --corrupt and --noise. Writes the dump at
// the end; false when it cannot be written.
bool ServeBus(const TBusSimOptions& options, int fd, const volatile std::sig_atomic_t* stop,
              const volatile std::sig_atomic_t* faultsOff);
