// Frame boundaries in a TCP byte stream.
//
// TCP delivers bytes, not frames: one request may arrive in several pieces,
// or two requests in one. The answering side keeps what has arrived per
// connection and hands a frame to the frame reader only once all of it is
// there. The wire format is the framed one of the serial link:
//
//   02 | A1 A2 L msg[L] (0x02/0x03 escaped by a leading 0x02) | 03 | check
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TFrameScan {
  Incomplete,  // a frame header was found (or may still start) but its end has not arrived
  Complete,    // a whole frame (header to check byte) ends at *end
  NoFrame,     // the bytes hold no frame start: all but *end bytes can go
};

// Looks at buf[0..len) for the first frame that starts 02 a1 a2 (the same
// header search as the frame reader: an escaped 02 02 is stepped over).
// Complete: *end = bytes up to and including the check byte. NoFrame: *end =
// the number of leading bytes that can be dropped (everything except a
// trailing lone 0x02, which may be the start of the next frame).
TFrameScan ScanFrame(const uint8_t* buf, size_t len, uint8_t a1, uint8_t a2, size_t* end);

// One connection's bytes that arrived but do not yet form a whole frame.
// Fixed room of kCapacity bytes, no allocation.
class TFrameAssembler {
 public:
  static constexpr size_t kCapacity = 512;

  TFrameAssembler(uint8_t a1, uint8_t a2) : A1(a1), A2(a2) {}

  // Room left for newly arrived bytes; Append copies at most that many.
  size_t Room() const { return kCapacity - Len; }
  size_t Append(const uint8_t* data, size_t n);

  // When a whole frame is buffered: its bytes (valid until the next call of
  // Consume or Append) and true. Garbage before a frame start is dropped. A
  // buffer filled to capacity without a frame end is dropped whole (such a
  // frame can never be good) and counted in Overflows.
  bool NextFrame(const uint8_t** frame, size_t* frameLen);
  // Removes the frame returned by NextFrame.
  void Consume();

  size_t Buffered() const { return Len; }
  void Clear() { Len = 0; Pending = 0; }
  int Overflows = 0;

 private:
  uint8_t A1, A2;
  uint8_t Buf[kCapacity];
  size_t Len = 0;
  size_t Pending = 0;  // length of the frame handed out by NextFrame
};
