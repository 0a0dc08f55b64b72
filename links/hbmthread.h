// THbmThread: an HBM weighing indicator on the serial port that sends its
// readings on its own; the display only listens. A reading (STX, a number
// followed by "G" or "M", ETX) goes to words 3100-3101 (32-bit, low word
// first) and its letter to word 3120.
//
// Runs on the link thread after construction (main thread).
#pragma once

#include <string>

#include "links/buscodec.h"
#include "links/serialthread.h"

class THbmThread : public TSerialThread {
 public:
  THbmThread();
  // For tests and benchmarks: the named device.
  THbmThread(const std::string& device, const TPortSettings& settings);
  ~THbmThread() override;

  void Execute() override;
  // Reads until a reading's ETX came or the line stays quiet, and stores the
  // last complete reading. No reading, or one that does not parse: a
  // failure, and no word is written.
  void CheckPollReply() override;
};
