// TSubThread: a bus of up to 31 sub-stations on the serial port, speaking
// the framed protocol with per-station addressing, word-count bytes and
// big-endian data (links/buscodec.h has the frame and address tables). It
// keeps each station's words in its area from word 3100 and mirrors the
// station selected in word 2003 into words 0-99.
//
// Words it keeps: 2004 (set to COMM SubId at start; its low byte is the
// bus base), 2057 and 2071 bit 0 as every link, words 2071-2072 as a 32-bit
// mask with bit s set while station s fails (from its eighth failure in a
// row), the mailbox 1998-1999 (one word: target word, value), the SUBCODE
// download through words 8382-8389.
//
// Runs on the link thread after construction (main thread).
#pragma once

#include <atomic>
#include <string>

#include "links/buscodec.h"
#include "links/serialthread.h"

class TSubThread : public TSerialThread {
 public:
  // The port of COMM ComPort, stations by COMM SubId and SubKpl.
  TSubThread();
  // For tests and benchmarks: the named device; SubKpl from the settings.
  TSubThread(const std::string& device, const TPortSettings& settings, uint8_t subId);
  ~TSubThread() override;

  void Execute() override;

  // Translates the word range and writes the bus header into Payload: A1,
  // A2, lengthByte, the station's byte address, 0x20 + words. False (nothing
  // to send) when the range has no place on the bus; a range of the station
  // in word 2003 while that station is outside 1..SubKpl also counts a
  // failure, so the operator sees the count rise.
  bool MakeHeader(uint8_t lengthByte, uint8_t count, uint16_t address) override;
  // Sets CurrentStation and TranslatedAddress; false when refused.
  bool TranslateAddress(int32_t word, int32_t byteCount);
  // A reply from one of the stations 1..SubKpl; ReplyStation names it.
  bool ReadFrame() override;
  // The acknowledgement must come from the station written to.
  void CheckWriteAck() override;
  // Stores a good reply of the station asked in its area (or the common
  // block), mirrors it for the station in word 2003, and keeps the
  // station's failure counter and bit.
  void CheckPollReply() override;
  // Sends the pending write or a mailbox write (word 1998 = target, 1999 =
  // value); false when nothing was sent. A write the bus cannot carry (more
  // than 30 bytes, no place on the bus) is dropped.
  bool TakeSubWrite();
  // The code download (word 8388 bit 0) of the file SubDir + words
  // 8382-8387 into the code area of the station in word 2003, and the
  // upload check (bit 1). Runs to its end in one call.
  void SubcodeService();

  // Failure counter of station s (1..31), 0..7.
  int32_t StationFailures(int32_t station) const;

  int32_t CurrentStation = 0;      // the station of the last request, 0 when none
  uint16_t TranslatedAddress = 0;  // its PLC byte address
  int32_t ReplyStation = 0;        // the station of the last frame read

 private:
  void CountStationSuccess(int32_t station);
  void CountStationFailure(int32_t station);
  uint8_t Base() const;
  // Written by the link thread only; atomic so that tests and tools may
  // read them while it runs.
  std::atomic<int32_t> Failures[kMaxStations + 1] = {};
  uint8_t SubIdByte = 0xEF;
};
