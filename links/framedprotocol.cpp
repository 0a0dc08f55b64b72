#include "links/framedprotocol.h"

#include <algorithm>

const char* FrameStatusText(TFrameStatus status) {
  switch (status) {
    case TFrameStatus::Good:
      return "good";
    case TFrameStatus::NoData:
      return "no data";
    case TFrameStatus::NoHeader:
      return "no header";
    case TFrameStatus::Truncated:
      return "truncated";
    case TFrameStatus::BadCheck:
      return "bad check byte";
    case TFrameStatus::BadLength:
      return "bad length";
    case TFrameStatus::Overrun:
      return "overrun";
  }
  return "?";
}

int32_t WrapFrame(const uint8_t* payload, int32_t payloadLen, uint8_t* out) {
  payloadLen = std::clamp(payloadLen, 0, kMaxPayloadLen);
  int32_t n = 0;
  // Starting from ETX puts the closing byte into the check. Payload 01 02 goes out as 02 01 02 02
  // 03 00, since 03 XOR 01 XOR 02 is 00.
  uint8_t check = kEtx;
  out[n++] = kStx;
  for (int32_t k = 0; k < payloadLen; ++k) {
    const uint8_t b = payload[k];
    if (b == kStx || b == kEtx) out[n++] = kStx;
    out[n++] = b;
    check ^= b;
  }
  out[n++] = kEtx;
  out[n++] = check;
  return n;
}

void WrapFrame(TFrameBuffers& b) {
  b.FrameLen = WrapFrame(b.Payload, b.PayloadLen, b.SendBuf);
}

namespace {

// Makes sure RxBuf holds more than `index` bytes; false when the transport
// brings nothing (or RxBuf is full).
bool Need(TFrameBuffers& b, int32_t index, TReadMoreFn readMore, void* context) {
  while (b.RxLen <= index) {
    if (b.RxLen >= kRxBufSize) return false;
    const int32_t before = b.RxLen;
    // The length is compared too, so a callback that reports success without adding bytes cannot
    // loop forever.
    if (!readMore(context) || b.RxLen <= before) return false;
  }
  return true;
}

}  // namespace

namespace {

struct TFixedStations {
  uint8_t A1, A2;
};

bool FixedStations(uint8_t a1, uint8_t a2, const void* context) {
  const auto* s = static_cast<const TFixedStations*>(context);
  return a1 == s->A1 && a2 == s->A2;
}

}  // namespace

TFrameStatus ReadFrame(TFrameBuffers& b, uint8_t a1, uint8_t a2, TReadMoreFn readMore, void* context) {
  const TFixedStations stations{a1, a2};
  return ReadFrameWhere(b, &FixedStations, &stations, readMore, context);
}

TFrameStatus ReadFrameWhere(TFrameBuffers& b, TStationTest test, const void* testContext, TReadMoreFn readMore,
                            void* context, uint8_t* a1Out, uint8_t* a2Out) {
  b.RxLen = std::clamp(b.RxAhead, 0, kRxBufSize);
  b.RxAhead = 0;
  b.ReplyLen = 0;
  b.Reply[0] = 0;
  // Less than a minimal frame is never worth a header search.
  if (!Need(b, 6, readMore, context)) return b.RxLen == 0 ? TFrameStatus::NoData : TFrameStatus::NoHeader;

  // Header search: STX a1 a2, stepping over escaped STX pairs of a body that
  // is not ours.
  int32_t i = 1;
  for (;;) {
    if (!Need(b, i + 1, readMore, context)) return TFrameStatus::NoHeader;
    if (b.RxBuf[i - 1] == kStx) {
      if (b.RxBuf[i] == kStx) {
        // An escaped STX pair, or a stray STX right before the real header.
        if (!Need(b, i + 2, readMore, context)) return TFrameStatus::NoHeader;
        if (test(b.RxBuf[i + 1], b.RxBuf[i + 2], testContext)) {
          ++i;
          break;
        }
        i += 2;
        continue;
      }
      if (test(b.RxBuf[i], b.RxBuf[i + 1], testContext)) break;
    }
    ++i;
  }

  // Body: unescape into Reply until an unescaped ETX. The check starts from
  // the station bytes as received.
  if (a1Out) *a1Out = b.RxBuf[i];
  if (a2Out) *a2Out = b.RxBuf[i + 1];
  uint8_t check = b.RxBuf[i] ^ b.RxBuf[i + 1];
  int32_t j = 0;
  int32_t pos = i + 2;
  for (;;) {
    if (!Need(b, pos, readMore, context)) return TFrameStatus::Truncated;
    uint8_t c = b.RxBuf[pos++];
    if (c == kEtx) break;
    if (c == kStx) {
      if (!Need(b, pos, readMore, context)) return TFrameStatus::Truncated;
      c = b.RxBuf[pos++];
    }
    if (j >= kReplySize) {
      b.ReplyLen = j;
      return TFrameStatus::Overrun;
    }
    b.Reply[j++] = c;
    check ^= c;
  }
  b.ReplyLen = j;
  if (!Need(b, pos, readMore, context)) return TFrameStatus::Truncated;
  if ((b.RxBuf[pos] ^ kEtx) != check) return TFrameStatus::BadCheck;
  if (j == 0 || b.Reply[0] + 1 != j) return TFrameStatus::BadLength;
  return TFrameStatus::Good;
}

bool IsWriteAck(const TFrameBuffers& b) {
  return b.ReplyLen == 2 && b.Reply[1] == kAck;
}

bool IsReadReply(const TFrameBuffers& b, uint16_t address, uint16_t count) {
  // Four bytes precede the data: 10 data bytes need ReplyLen 14. A count above 255 never matches.
  return b.ReplyLen > 3 && b.Reply[3] + 4 == b.ReplyLen && b.Reply[1] == (address >> 8) &&
         b.Reply[2] == (address & 0xFF) && b.Reply[3] == count;
}

void PutHeader(uint8_t* payload, uint8_t a1, uint8_t a2, uint8_t lengthByte, uint8_t count,
               uint16_t address) {
  payload[0] = a1;
  payload[1] = a2;
  payload[2] = lengthByte;
  payload[3] = static_cast<uint8_t>(address >> 8);
  payload[4] = static_cast<uint8_t>(address & 0xFF);
  payload[5] = count;
}
