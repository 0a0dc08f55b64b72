#include "links/netstream.h"

#include <cstring>

TFrameScan ScanFrame(const uint8_t* buf, size_t len, uint8_t a1, uint8_t a2, size_t* end) {
  // Header search: 02 followed by the two station bytes; 02 02 is an escaped
  // 0x02 inside some body and is stepped over as a pair.
  size_t i = 1;
  size_t start = len;  // index of the header's first station byte
  while (i < len) {
    if (buf[i - 1] == 0x02) {
      if (buf[i] == 0x02) {
        i += 2;
        continue;
      }
      if (buf[i] == a1) {
        if (i + 1 >= len) {
          start = i;  // 02 a1 and the next byte has not arrived
          break;
        }
        if (buf[i + 1] == a2) {
          start = i;
          break;
        }
      }
    }
    ++i;
  }
  if (start >= len) {
    // No header. Keep a trailing 02 (or the 02 a1 case above, handled by start).
    size_t keep = (len > 0 && buf[len - 1] == 0x02) ? 1 : 0;
    *end = len - keep;
    return TFrameScan::NoFrame;
  }
  if (start + 1 >= len) {
    *end = start - 1;  // bytes before the 02 may go
    return TFrameScan::Incomplete;
  }
  // Body from the station bytes on: 02 escapes the next byte, a plain 03 ends.
  for (size_t j = start + 2; j < len; ++j) {
    if (buf[j] == 0x02) {
      ++j;  // the literal byte; may not have arrived yet
      continue;
    }
    if (buf[j] == 0x03) {
      if (j + 1 >= len) break;  // the check byte is still on its way
      *end = j + 2;
      return TFrameScan::Complete;
    }
  }
  *end = start - 1;
  return TFrameScan::Incomplete;
}

size_t TFrameAssembler::Append(const uint8_t* data, size_t n) {
  if (Pending) Consume();
  if (n > Room()) n = Room();
  std::memcpy(Buf + Len, data, n);
  Len += n;
  return n;
}

bool TFrameAssembler::NextFrame(const uint8_t** frame, size_t* frameLen) {
  if (Pending) Consume();
  size_t end = 0;
  TFrameScan s = ScanFrame(Buf, Len, A1, A2, &end);
  if (s == TFrameScan::NoFrame || s == TFrameScan::Incomplete) {
    if (end > 0) {
      std::memmove(Buf, Buf + end, Len - end);
      Len -= end;
    }
    if (s == TFrameScan::Incomplete && Len >= kCapacity) {
      ++Overflows;
      Len = 0;
    }
    return false;
  }
  *frame = Buf;
  *frameLen = end;
  Pending = end;
  return true;
}

void TFrameAssembler::Consume() {
  if (Pending > Len) Pending = Len;
  std::memmove(Buf, Buf + Pending, Len - Pending);
  Len -= Pending;
  Pending = 0;
}
