// The frame codec: the worked frames byte for byte, escaping, the header
// search, and the reasons a frame fails. Bytes reach the reader in chunks, as
// from a port.
#include "links/framedprotocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A single function object names the cases of every suite here, since its call operator is a
// template and each case type has a Name member.
struct TCaseName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& p) const {
    return p.param.Name;
  }
};
const TCaseName CaseName;

// Without a printer of its own googletest would dump the raw bytes of a case in its messages; the
// name says more.
template <class T>
void PrintCase(const T& c, std::ostream* os) {
  *os << c.Name;
}

constexpr uint8_t kDisplay = 0xF8;  // display's own station (OwnId $F8 | 0x80)
constexpr uint8_t kPlc = 0xEF;      // PLC station (SubId $EF | 0x80)

// Delivers a byte string to ReadFrame in chunks of at most Chunk bytes, and
// counts the calls so that a test can see the reader stopped.
struct TFeed {
  Bytes Data;
  size_t Pos = 0;
  int32_t Chunk = 3;
  int32_t Calls = 0;
  TFrameBuffers* B = nullptr;

  // ReadFrame takes a plain function and a context pointer, so this is static and gets its object
  // back from self.
  static bool More(void* self) {
    auto* f = static_cast<TFeed*>(self);
    ++f->Calls;
    // False means that nothing more will come, either because the data is used up or because the
    // receive buffer is full. It is what ends a read that never finds its frame.
    if (f->Pos >= f->Data.size() || f->B->RxLen >= kRxBufSize) return false;
    int32_t n = std::min<int32_t>(f->Chunk, static_cast<int32_t>(f->Data.size() - f->Pos));
    // The chunk is also cut to the room left in RxBuf, so the copy cannot pass its end. With
    // chunks of 3, seven bytes arrive as 3, 3 and 1.
    n = std::min(n, kRxBufSize - f->B->RxLen);
    std::memcpy(f->B->RxBuf + f->B->RxLen, f->Data.data() + f->Pos, static_cast<size_t>(n));
    f->B->RxLen += n;
    f->Pos += static_cast<size_t>(n);
    return true;
  }
};

TFrameStatus Read(TFrameBuffers& b, const Bytes& data, int32_t chunk = 3, uint8_t a1 = kDisplay,
                  uint8_t a2 = kPlc) {
  // The initialiser follows the order of the members: data, position, chunk size, call count,
  // buffers. ReadFrame moves nothing by itself; all bytes reach it through More.
  TFeed feed{data, 0, chunk, 0, &b};
  return ReadFrame(b, a1, a2, &TFeed::More, &feed);
}

// WrapFrame returns the frame's length, escapes included, and only that much of the buffer is
// meaningful.
Bytes Wrap(const Bytes& payload) {
  uint8_t out[kSendBufSize];
  const int32_t n = WrapFrame(payload.data(), static_cast<int32_t>(payload.size()), out);
  return Bytes(out, out + n);
}

Bytes ReplyBytes(const TFrameBuffers& b) {
  return Bytes(b.Reply, b.Reply + b.ReplyLen);
}

// The printer is declared before the struct is complete and defined at the end of the file. The
// other case types below follow the same pattern.
struct TWorkedFrame;
void PrintTo(const TWorkedFrame& c, std::ostream* os);
struct TWorkedFrame {
  const char* Name;
  Bytes Payload;
  Bytes Frame;
};

// The display's defaults: requests start EF 78, replies F8 EF.
const TWorkedFrame kWorked[] = {
    {"ReadFourBytesAt0102",
     {0xEF, 0x78, 0x03, 0x01, 0x02, 0x04},
     {0x02, 0xEF, 0x78, 0x02, 0x03, 0x01, 0x02, 0x02, 0x04, 0x03, 0x90}},
    {"ReplyWith11223344",
     {0xF8, 0xEF, 0x07, 0x01, 0x02, 0x04, 0x11, 0x22, 0x33, 0x44},
     {0x02, 0xF8, 0xEF, 0x07, 0x01, 0x02, 0x02, 0x04, 0x11, 0x22, 0x33, 0x44, 0x03, 0x50}},
    {"Write1234AtWord100",
     {0xEF, 0x78, 0x05, 0x00, 0x64, 0x02, 0x34, 0x12},
     {0x02, 0xEF, 0x78, 0x05, 0x00, 0x64, 0x02, 0x02, 0x34, 0x12, 0x03, 0xD1}},
    {"Acknowledgement", {0xF8, 0xEF, 0x01, 0x06}, {0x02, 0xF8, 0xEF, 0x01, 0x06, 0x03, 0x13}},
};

class WorkedFrames : public ::testing::TestWithParam<TWorkedFrame> {};

// The last byte is the XOR of the unescaped payload and the closing ETX. For the first frame, EF
// 78 03 01 02 04 gives 0x93, and with ETX 0x03 that becomes 0x90.
TEST_P(WorkedFrames, WrapGivesTheFrameByteForByte) {
  EXPECT_EQ(Wrap(GetParam().Payload), GetParam().Frame);
}

TEST_P(WorkedFrames, ReadGivesTheMessageBack) {
  const TWorkedFrame& w = GetParam();
  TFrameBuffers b;
  // The stations are taken from the payload itself, because requests start EF 78 while the
  // defaults of Read expect the stations of a reply.
  ASSERT_EQ(Read(b, w.Frame, 2, w.Payload[0], w.Payload[1]), TFrameStatus::Good);
  // The reader hands over the message without the two station bytes, so Reply begins at the length
  // byte.
  EXPECT_EQ(ReplyBytes(b), Bytes(w.Payload.begin() + 2, w.Payload.end()));
}

INSTANTIATE_TEST_SUITE_P(Frames, WorkedFrames, ::testing::ValuesIn(kWorked), CaseName);

// This form takes its payload from the buffers and leaves the length in FrameLen instead of
// returning it.
TEST(FrameWrap, BufferFormWrapsPayloadIntoSendBuf) {
  TFrameBuffers b;
  const Bytes payload = kWorked[0].Payload;
  std::memcpy(b.Payload, payload.data(), payload.size());
  b.PayloadLen = static_cast<int32_t>(payload.size());
  WrapFrame(b);
  EXPECT_EQ(Bytes(b.SendBuf, b.SendBuf + b.FrameLen), kWorked[0].Frame);
}

// Only the body is listed; the test works out the check byte itself.
struct TEscapeCase;
void PrintTo(const TEscapeCase& c, std::ostream* os);
struct TEscapeCase {
  const char* Name;
  Bytes Payload;
  Bytes Body;  // the escaped body between STX and ETX
};

// An STX or ETX in the body gets an extra STX in front, so 02 becomes 02 02 and 03 becomes 02 03.
// This holds for stations, length, address and count as much as for data. In the last case only
// the length byte 03 is affected.
const TEscapeCase kEscapes[] = {
    {"StxThenEtxInData",
     {0xEF, 0x78, 0x05, 0x00, 0x10, 0x02, 0x02, 0x03},
     {0xEF, 0x78, 0x05, 0x00, 0x10, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03}},
    {"EtxInAddress",
     {0xEF, 0x78, 0x03, 0x03, 0x03, 0x10},
     {0xEF, 0x78, 0x02, 0x03, 0x02, 0x03, 0x02, 0x03, 0x10}},
    {"StxInStationAndCount",
     {0x02, 0x78, 0x03, 0x00, 0x00, 0x02},
     {0x02, 0x02, 0x78, 0x02, 0x03, 0x00, 0x00, 0x02, 0x02}},
    {"NothingToEscape", {0xEF, 0x78, 0x03, 0x00, 0x64, 0x10}, {0xEF, 0x78, 0x02, 0x03, 0x00, 0x64, 0x10}},
};

class FrameEscaping : public ::testing::TestWithParam<TEscapeCase> {};

TEST_P(FrameEscaping, EveryStxAndEtxOfTheBodyIsEscaped) {
  const Bytes frame = Wrap(GetParam().Payload);
  ASSERT_GE(frame.size(), 3u);
  EXPECT_EQ(frame.front(), kStx);
  // The first byte is STX and the last two are ETX and the check byte. What lies between must be
  // the escaped body.
  EXPECT_EQ(Bytes(frame.begin() + 1, frame.end() - 2), GetParam().Body);
  EXPECT_EQ(frame[frame.size() - 2], kEtx);
  // The check starts from ETX and runs over the payload as it was before escaping, so the added
  // STX bytes do not count.
  uint8_t check = kEtx;
  for (uint8_t c : GetParam().Payload) check ^= c;
  EXPECT_EQ(frame.back(), check);
}

INSTANTIATE_TEST_SUITE_P(Escapes, FrameEscaping, ::testing::ValuesIn(kEscapes), CaseName);

// The seed is fixed, so a failing round can be repeated. About one byte in six is forced to STX or
// ETX, which puts escapes at many different places relative to the chunk borders.
TEST(FrameRead, RoundTripOfRandomPayloadsInAnyChunking) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    Bytes payload = {kDisplay, kPlc};
    // n counts the length byte and the message, 2 to 201 in all, so the length byte n - 1 stays
    // within 1 to 200 and fits in one byte.
    const int n = static_cast<int>(rng() % 200) + 2;  // L and at least one message byte
    payload.push_back(static_cast<uint8_t>(n - 1));
    for (int k = 1; k < n; ++k)
      payload.push_back(static_cast<uint8_t>(rng() % 6 == 0 ? 2 + rng() % 2 : rng()));
    TFrameBuffers b;
    ASSERT_EQ(Read(b, Wrap(payload), 1 + static_cast<int32_t>(rng() % 40)), TFrameStatus::Good)
        << "round " << round;
    EXPECT_EQ(ReplyBytes(b), Bytes(payload.begin() + 2, payload.end()));
  }
}

// Bytes that come before a good acknowledgement and must not hide it.
struct TNoiseCase;
void PrintTo(const TNoiseCase& c, std::ostream* os);
struct TNoiseCase {
  const char* Name;
  Bytes Before;
};

// Some of these come close to a header: a request has the stations EF 78 instead of F8 EF, and one
// case has only the first station right. In the last, the stray STX joins the frame's own STX to
// look like an escaped pair, and the frame must still be found.
const TNoiseCase kNoise[] = {
    {"LoneStx", {0x02, 0x55}},
    {"StxStxPairs", {0x02, 0x02, 0x02, 0x02, 0x11}},
    {"OwnRequestEcho", {0x02, 0xEF, 0x78, 0x02, 0x03, 0x01, 0x02, 0x02, 0x04, 0x03, 0x90}},
    {"StxThenOnlyFirstStation", {0x02, 0xF8, 0x00, 0x13}},
    {"Garbage", {0xFF, 0x00, 0x13, 0x37, 0x03, 0x03}},
    {"StxRightBeforeTheFrame", {0x41, 0x42, 0x02}},
};

class FrameHeaderSearch : public ::testing::TestWithParam<TNoiseCase> {};

TEST_P(FrameHeaderSearch, ReplyAfterNoiseIsFound) {
  Bytes data = GetParam().Before;
  const Bytes ack = kWorked[3].Frame;
  data.insert(data.end(), ack.begin(), ack.end());
  // With chunks of 1 the header arrives in pieces; with 64 the noise and the frame come in one
  // call.
  for (int32_t chunk : {1, 4, 64}) {
    TFrameBuffers b;
    ASSERT_EQ(Read(b, data, chunk), TFrameStatus::Good) << "chunk " << chunk;
    EXPECT_TRUE(IsWriteAck(b));
  }
}

INSTANTIATE_TEST_SUITE_P(Noise, FrameHeaderSearch, ::testing::ValuesIn(kNoise), CaseName);

struct TBadCase;
void PrintTo(const TBadCase& c, std::ostream* os);
struct TBadCase {
  const char* Name;
  Bytes Data;
  TFrameStatus Expected;
};

// The check bytes are chosen so that only the intended fault remains. In
// "LengthSaysFourButOneCame" F8 EF 04 06 03 does give 0x16, so the length is what fails. In
// "WrongCheckByte" the right value would be 0x13. A bare header of three bytes counts as no
// header, while a stop after the header and some body counts as truncated.
const TBadCase kBad[] = {
    {"Nothing", {}, TFrameStatus::NoData},
    {"ShortOfAFrame", {0x02, 0xF8, 0xEF}, TFrameStatus::NoHeader},
    {"WrongCheckByte", {0x02, 0xF8, 0xEF, 0x01, 0x06, 0x03, 0x14}, TFrameStatus::BadCheck},
    {"LengthSaysFourButOneCame", {0x02, 0xF8, 0xEF, 0x04, 0x06, 0x03, 0x16}, TFrameStatus::BadLength},
    {"LengthSaysZeroButOneCame", {0x02, 0xF8, 0xEF, 0x00, 0x06, 0x03, 0x12}, TFrameStatus::BadLength},
    {"EmptyBody", {0x02, 0xF8, 0xEF, 0x03, 0x14, 0x00, 0x00}, TFrameStatus::BadLength},
    {"StoppedInsideBody", {0x02, 0xF8, 0xEF, 0x07, 0x01, 0x02, 0x02, 0x04, 0x11}, TFrameStatus::Truncated},
    {"NoCheckByte", {0x55, 0x02, 0xF8, 0xEF, 0x01, 0x06, 0x03}, TFrameStatus::Truncated},
    {"StationsOfAnotherLink", {0x02, 0xF8, 0xEE, 0x01, 0x06, 0x03, 0x12}, TFrameStatus::NoHeader},
    {"StationsSwapped", {0x02, 0xEF, 0xF8, 0x01, 0x06, 0x03, 0x13}, TFrameStatus::NoHeader},
};

class FrameFailures : public ::testing::TestWithParam<TBadCase> {};

TEST_P(FrameFailures, FailsWithItsReason) {
  TFrameBuffers b;
  EXPECT_EQ(Read(b, GetParam().Data), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Bad, FrameFailures, ::testing::ValuesIn(kBad), CaseName);

// The length byte promises 255 and no ETX ever comes, so the reader has to stop by its own limit.
TEST(FrameRead, OverlongBodyStopsAtTheReplyBufferAndFails) {
  Bytes data = {0x02, 0xF8, 0xEF, 0xFF};
  data.insert(data.end(), 400, 0x41);  // far more than the reply holds, no ETX
  TFrameBuffers b;
  // A known pattern in the field behind Reply shows any byte written past the end of the reply.
  std::memset(b.Payload, 0x5A, sizeof b.Payload);  // the field after Reply
  EXPECT_EQ(Read(b, data, 64), TFrameStatus::Overrun);
  EXPECT_EQ(b.ReplyLen, kReplySize);
  for (uint8_t c : b.Payload) ASSERT_EQ(c, 0x5A);
}

TEST(FrameRead, EndlessNoiseEndsWhenTheTransportStops) {
  Bytes data(2000, 0x02);  // pairs of escaped STX, never a header
  TFrameBuffers b;
  TFeed feed{data, 0, 16, 0, &b};
  EXPECT_EQ(ReadFrame(b, kDisplay, kPlc, &TFeed::More, &feed), TFrameStatus::NoHeader);
  EXPECT_LE(b.RxLen, kRxBufSize);
  // Each call brings up to 16 bytes, so the buffer is full after kRxBufSize / 16 calls. The
  // allowance of 2 covers the calls that are refused; more would mean the reader keeps asking
  // after a refusal.
  EXPECT_LE(feed.Calls, kRxBufSize / 16 + 2);
}

// The first three bytes of the frame are already in RxBuf and the feed has only the rest, so a
// good result needs both. RxAhead must end at 0, or the next read would take the same bytes again.
TEST(FrameRead, BytesReceivedAheadAreUsedFirst) {
  TFrameBuffers b;
  const Bytes ack = kWorked[3].Frame;
  std::memcpy(b.RxBuf, ack.data(), 3);
  b.RxAhead = 3;
  EXPECT_EQ(Read(b, Bytes(ack.begin() + 3, ack.end())), TFrameStatus::Good);
  EXPECT_EQ(b.RxAhead, 0);
}

// A received message with the address and count that were asked for, and what each of the two
// tests should say about it.
struct TReplyCheck;
void PrintTo(const TReplyCheck& c, std::ostream* os);
struct TReplyCheck {
  const char* Name;
  Bytes Message;  // Reply[0..]
  uint16_t Address;
  uint16_t Count;
  bool ReadReply;
  bool Ack;
};

// The length byte counts two address bytes, the count byte and the data, so 4 data bytes give 7
// and 3 give 6. A read reply must match the request's address and count and agree with its own
// length. An acknowledgement is exactly length 1 with the byte 0x06.
const TReplyCheck kReplyChecks[] = {
    {"GoodReadReply", {0x07, 0x01, 0x02, 0x04, 1, 2, 3, 4}, 0x0102, 4, true, false},
    {"ReplyForAnotherAddress", {0x07, 0x01, 0x03, 0x04, 1, 2, 3, 4}, 0x0102, 4, false, false},
    {"ReplyWithAnotherCount", {0x07, 0x01, 0x02, 0x04, 1, 2, 3, 4}, 0x0102, 6, false, false},
    {"CountDisagreesWithLength", {0x07, 0x01, 0x02, 0x03, 1, 2, 3, 4}, 0x0102, 3, false, false},
    {"OddCountReply", {0x06, 0x01, 0x02, 0x03, 1, 2, 3}, 0x0102, 3, true, false},
    {"Acknowledgement", {0x01, 0x06}, 0, 0, false, true},
    {"LengthOneButNotAck", {0x01, 0x15}, 0, 0, false, false},
};

class ReplyChecks : public ::testing::TestWithParam<TReplyCheck> {};

TEST_P(ReplyChecks, ReadReplyAndAckAreRecognised) {
  const TReplyCheck& c = GetParam();
  TFrameBuffers b;
  std::memcpy(b.Reply, c.Message.data(), c.Message.size());
  b.ReplyLen = static_cast<int32_t>(c.Message.size());
  EXPECT_EQ(IsReadReply(b, c.Address, c.Count), c.ReadReply);
  EXPECT_EQ(IsWriteAck(b), c.Ack);
}

INSTANTIATE_TEST_SUITE_P(Checks, ReplyChecks, ::testing::ValuesIn(kReplyChecks), CaseName);

TEST(FrameRead, RandomBytesNeverHangOrOverrun) {
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    Bytes data(static_cast<size_t>(rng() % 700));
    // About a quarter of the bytes are STX or ETX, so frame starts, escapes and ends turn up
    // often.
    for (auto& c : data) c = static_cast<uint8_t>(rng() % 4 == 0 ? 0x02 + rng() % 2 : rng());
    if (data.size() > 3 && rng() % 2) {
      data[rng() % (data.size() - 2)] = 0x02;
    }
    TFrameBuffers b;
    TFeed feed{data, 0, 1 + static_cast<int32_t>(rng() % 50), 0, &b};
    const TFrameStatus s = ReadFrame(b, kDisplay, kPlc, &TFeed::More, &feed);
    ASSERT_LE(b.ReplyLen, kReplySize);
    ASSERT_LE(b.RxLen, kRxBufSize);
    if (s == TFrameStatus::Good) {
      // The length byte does not count itself, so a good message is one byte longer than it says.
      ASSERT_EQ(b.Reply[0] + 1, b.ReplyLen);
    }
  }
}

void PrintTo(const TWorkedFrame& c, std::ostream* os) {
  PrintCase(c, os);
}
void PrintTo(const TEscapeCase& c, std::ostream* os) {
  PrintCase(c, os);
}
void PrintTo(const TNoiseCase& c, std::ostream* os) {
  PrintCase(c, os);
}
void PrintTo(const TBadCase& c, std::ostream* os) {
  PrintCase(c, os);
}
void PrintTo(const TReplyCheck& c, std::ostream* os) {
  PrintCase(c, os);
}

}  // namespace
