// TRedLionThread: Red Lion panel meters on the serial port, polled with
// their ASCII commands, one 32-bit register a request (links/buscodec.h has
// the commands and the registers). Each meter's registers land in its
// station area from word 3100 and, for the meter selected in word 2003, in
// words 0-19 too.
//
// Runs on the link thread after construction (main thread).
#pragma once

#include <string>

#include "links/buscodec.h"
#include "links/serialthread.h"

class TRedLionThread : public TSerialThread {
 public:
  // The port of COMM ComPort; the pause between exchanges is COMM ComWait.
  TRedLionThread();
  // For tests and benchmarks: the named device.
  TRedLionThread(const std::string& device, const TPortSettings& settings);
  ~TRedLionThread() override;

  void Execute() override;
  // Sends "T" for the next poll list entry of 1 to 4 bytes whose word names a
  // register; false when nothing was sent.
  bool StartPollRead() override;
  // Reads the reply line of the command sent and stores its value; a line
  // that does not parse, or names another meter or register, is a failure
  // and writes nothing.
  void CheckPollReply() override;
  // Takes the pending write (2 or 4 bytes) and sends the command its
  // register allows: "R" for TOT, MAX, MIN written with 0, "V" with the
  // value for SP1-SP4 and AOR, "V" with one character for CSR; nothing for
  // INP or any other write. True when a command was sent.
  bool TakeMeterWrite();

 private:
  void SendCommand(const char* text, int32_t length);
  int32_t AskedStation = 0;
  int32_t AskedRegister = 0;
};
