// The framed point-to-point protocol: the frame codec, pure (bytes in, frame
// or reason out). The same frames travel on the serial port and in TCP
// streams; the transports only move bytes.
//
//   +-----+----+----+---+----------------+-----+-----+
//   | STX | A1 | A2 | L | L message bytes| ETX | BCC |
//   | 02  |    |    |   |                | 03  |     |
//   +-----+----+----+---+----------------+-----+-----+
//          \_____ body, escaped ________/
//
// In the body every 0x02 or 0x03 is sent as 0x02 followed by the byte. BCC is
// 0x03 XOR every unescaped body byte and is itself not escaped.
//
// Messages (after L; addresses are word addresses, high byte first; counts
// are byte counts):
//   read request  L = 3      addr hi, addr lo, n
//   read reply    L = n + 3  addr hi, addr lo, n, n data bytes
//   write request L = n + 3  addr hi, addr lo, n, n data bytes (n <= 246)
//   write ack     L = 1      0x06
//
// Station bytes: a request carries A1 = peer OR 0x80, A2 = own AND 0x7F; a
// reply carries A1 = the requester's own station, A2 = the answerer's.
#pragma once

#include <cstdint>

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;

constexpr int32_t kPayloadSize = 256;    // unframed message: stations, L, message
constexpr int32_t kReplySize = 256;      // L byte and L message bytes
constexpr int32_t kRxBufSize = 512;      // raw received bytes
constexpr int32_t kSendBufSize = 512;    // framed message: STX, escaped body, ETX, BCC
constexpr int32_t kMaxWriteBytes = 246;  // data bytes of one write request
constexpr int32_t kMaxPayloadLen = 254;  // 2 * 254 + 3 <= kSendBufSize

// The frame buffers of one framed link. They live in the link thread object,
// so no exchange allocates. Owned and used by the link thread only.
struct TFrameBuffers {
  int32_t PayloadLen = 0;  // bytes of unframed message in Payload
  int32_t FrameLen = 0;    // bytes of framed message in SendBuf
  int32_t ReplyLen = 0;    // message bytes (from L on) of the last frame read
  int32_t RxLen = 0;       // bytes now in RxBuf
  // Bytes a transport already received while it sent (for example a fast
  // reply that arrived during the echo read-back); ReadFrame starts with them
  // instead of an empty RxBuf. Transports without such a read leave it 0.
  int32_t RxAhead = 0;
  uint8_t Reply[kReplySize] = {};      // Reply[0] = L, then L message bytes
  uint8_t Payload[kPayloadSize] = {};  // A1, A2, L, message
  uint8_t RxBuf[kRxBufSize] = {};
  uint8_t SendBuf[kSendBufSize] = {};
};

// Why a frame read ended.
enum class TFrameStatus : uint8_t {
  Good,
  NoData,     // the transport brought nothing (time-out) before a header was found
  NoHeader,   // the received bytes ran out without STX A1 A2
  Truncated,  // the transport stopped inside the body or before the check byte
  BadCheck,   // the check byte disagrees
  BadLength,  // L + 1 differs from the message bytes up to ETX
  Overrun,    // more than kReplySize message bytes before ETX
};

const char* FrameStatusText(TFrameStatus status);

// Frames payload[0..payloadLen) into out and returns the frame length.
// payloadLen must be 0..kMaxPayloadLen; out must hold 2 * payloadLen + 3.
int32_t WrapFrame(const uint8_t* payload, int32_t payloadLen, uint8_t* out);

// Frames b.Payload[0..b.PayloadLen) into b.SendBuf and sets b.FrameLen.
void WrapFrame(TFrameBuffers& b);

// Appends received bytes at b.RxBuf[b.RxLen] (at most kRxBufSize - RxLen) and
// returns true if any came. A transport's read with its time-outs.
using TReadMoreFn = bool (*)(void* context);

// Reads one frame whose header is STX a1 a2 into b.Reply / b.ReplyLen.
// Starts with the b.RxAhead bytes already in b.RxBuf (RxAhead is reset) and
// calls readMore whenever it needs more bytes; fails when a call brings
// nothing, so the read is bounded by the transport's time-outs. Bytes before
// the header (noise, a lone STX) are skipped. Never writes past Reply.
TFrameStatus ReadFrame(TFrameBuffers& b, uint8_t a1, uint8_t a2, TReadMoreFn readMore, void* context);

// The header test of ReadFrameWhere: true when the station bytes a1 a2 after
// an STX start a frame the reader wants.
using TStationTest = bool (*)(uint8_t a1, uint8_t a2, const void* context);

// ReadFrame with a header test in place of two fixed station bytes (the
// sub-station bus answers from any of its stations). The check byte starts
// from the station bytes as received; they are stored in *a1Out and *a2Out
// when given.
TFrameStatus ReadFrameWhere(TFrameBuffers& b, TStationTest test, const void* testContext, TReadMoreFn readMore,
                            void* context, uint8_t* a1Out = nullptr, uint8_t* a2Out = nullptr);

// Message checks on a frame read into b.Reply.
bool IsWriteAck(const TFrameBuffers& b);
bool IsReadReply(const TFrameBuffers& b, uint16_t address, uint16_t count);

// Builds the six header bytes A1 A2 L addrHi addrLo count at payload[0..6).
void PutHeader(uint8_t* payload, uint8_t a1, uint8_t a2, uint8_t lengthByte, uint8_t count, uint16_t address);
