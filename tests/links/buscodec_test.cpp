// The pure parts of the bus protocols: the sub-station address translation
// both ways at its edges, the sub-station frame reader, the Red Lion
// commands, write rules and reply lines, the HBM readings.
#include "links/buscodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxWord = 18431;

// --- TranslateAddress ---------------------------------------------------------

struct TRouteCase {
  const char* Name;
  int32_t Word, Bytes, Selected;
  uint16_t Word2004;
  int32_t SubKpl;
  TSubRoute Route;
  int32_t Station;
  uint16_t Address;
};
void PrintTo(const TRouteCase& c, std::ostream* os) {
  *os << c.Name;
}

constexpr uint16_t kBase = 0xEF;
const TRouteCase kRoutes[] = {
    {"MirrorWord10ToStation5", 10, 4, 5, kBase, 5, TSubRoute::Ok, 5, 0x0014},
    {"MirrorWord0", 0, 2, 1, kBase, 3, TSubRoute::Ok, 1, 0x0000},
    {"MirrorWord63LastOfLowBlock", 63, 2, 1, kBase, 3, TSubRoute::Ok, 1, 0x007E},
    {"MirrorWord64FirstOfHighBlock", 64, 2, 1, kBase, 3, TSubRoute::Ok, 1, 0x8000},
    {"MirrorWord79", 79, 2, 2, kBase, 3, TSubRoute::Ok, 2, 0x801E},
    {"MirrorAcross63And64Refused", 62, 6, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"MirrorWord79TwoWordsRefused", 79, 4, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"Word80NeverSent", 80, 2, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"Word511NeverSent", 511, 2, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"Word512CommonBlock", 512, 2, 2, kBase, 3, TSubRoute::Ok, 2, 0xC000},
    {"Word600CommonBlock", 600, 2, 2, kBase, 3, TSubRoute::Ok, 2, 0xC0B0},
    {"Word1023LastOfCommonBlock", 1023, 2, 2, kBase, 3, TSubRoute::Ok, 2, 0xC3FE},
    {"Word1023TwoWordsRefused", 1023, 4, 2, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"Word1024NeverSent", 1024, 2, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"Word3099NeverSent", 3099, 2, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"Word3100Station1", 3100, 30, 0, kBase, 3, TSubRoute::Ok, 1, 0x0000},
    {"Word3265Station2Offset65", 3265, 2, 0, kBase, 2, TSubRoute::Ok, 2, 0x8002},
    {"Word3120Station1Offset20", 3120, 2, 0, kBase, 1, TSubRoute::Ok, 1, 0x0028},
    {"StationSubKplPlusOneRefused", 3400, 2, 1, kBase, 3, TSubRoute::Locked, 0, 0},
    {"StationAreaOffset80Refused", 3180, 2, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
    {"Word2004Is7FRefusesAreas", 3100, 2, 1, 0x7F, 3, TSubRoute::Locked, 0, 0},
    {"Word2004Is7FLeavesTheMirror", 10, 2, 1, 0x7F, 3, TSubRoute::Ok, 1, 0x0014},
    {"Selected0Refused", 10, 2, 0, kBase, 3, TSubRoute::NoStation, 0, 0},
    {"SelectedSubKplPlusOneRefused", 10, 2, 4, kBase, 3, TSubRoute::NoStation, 0, 0},
    {"SelectedPastSubKplCommonRefused", 600, 2, 4, kBase, 3, TSubRoute::NoStation, 0, 0},
    {"SubKplAbove31IsCapped", 6200, 2, 1, kBase, 40, TSubRoute::Locked, 0, 0},
    {"Station31", 6100, 2, 1, kBase, 31, TSubRoute::Ok, 31, 0x0000},
    {"PastMaxWordRefused", 18431, 4, 1, kBase, 31, TSubRoute::Unmapped, 0, 0},
    {"ZeroBytesRefused", 10, 0, 1, kBase, 3, TSubRoute::Unmapped, 0, 0},
};

class SubRoutes : public ::testing::TestWithParam<TRouteCase> {};

TEST_P(SubRoutes, TranslatesWordToStationAndAddress) {
  const TRouteCase& c = GetParam();
  const TSubTarget t = SubTranslateAddress(c.Word, c.Bytes, c.Selected, c.Word2004, c.SubKpl, kMaxWord);
  EXPECT_EQ(t.Route, c.Route);
  if (c.Route == TSubRoute::Ok) {
    EXPECT_EQ(t.Station, c.Station);
    EXPECT_EQ(t.Address, c.Address);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, SubRoutes, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<TRouteCase>& p) {
                           return std::string(p.param.Name);
                         });

struct TBackCase {
  const char* Name;
  uint16_t Address;
  int32_t Station;
  int32_t Word;
};
void PrintTo(const TBackCase& c, std::ostream* os) {
  *os << c.Name;
}

const TBackCase kBack[] = {
    {"Offset0Station1", 0x0000, 1, 3100},   {"Offset10Station5", 0x0014, 5, 3510},
    {"Offset63", 0x007E, 2, 3263},          {"HighBlockFirst", 0x8000, 2, 3264},
    {"HighBlockOffset65", 0x8002, 2, 3265}, {"HighBlockLast", 0x801E, 3, 3379},
    {"CommonFirst", 0xC000, 7, 512},        {"Common600", 0xC0B0, 1, 600},
    {"CommonLast", 0xC3FE, 1, 1023},        {"CommonCodeArea", 0xC100, 1, 640},
    {"Station31Last", 0x801E, 31, 6179},
};

class SubReplies : public ::testing::TestWithParam<TBackCase> {};

TEST_P(SubReplies, MapsTheReplyAddressBackToItsWord) {
  const TBackCase& c = GetParam();
  EXPECT_EQ(SubReplyWord(c.Address, c.Station), c.Word);
}

INSTANTIATE_TEST_SUITE_P(Edges, SubReplies, ::testing::ValuesIn(kBack),
                         [](const ::testing::TestParamInfo<TBackCase>& p) {
                           return std::string(p.param.Name);
                         });

TEST(SubCodec, EveryMappedWordComesBackToItself) {
  // Words 0-79 of station 4 come back in its area, the common block as
  // itself, the areas as themselves.
  for (int32_t w = 0; w < 80; ++w) {
    const TSubTarget t = SubTranslateAddress(w, 2, 4, kBase, 5, kMaxWord);
    ASSERT_EQ(t.Route, TSubRoute::Ok) << w;
    EXPECT_EQ(SubReplyWord(t.Address, t.Station), 3400 + w) << w;
  }
  for (int32_t w = 512; w <= 1023; ++w)
    EXPECT_EQ(SubReplyWord(SubTranslateAddress(w, 2, 1, kBase, 5, kMaxWord).Address, 1), w) << w;
  for (int32_t s = 1; s <= 5; ++s)
    for (int32_t k = 0; k < 80; ++k) {
      const TSubTarget t = SubTranslateAddress(3000 + 100 * s + k, 2, 1, kBase, 5, kMaxWord);
      ASSERT_EQ(t.Route, TSubRoute::Ok);
      EXPECT_EQ(SubReplyWord(t.Address, t.Station), 3000 + 100 * s + k);
    }
}

TEST(SubCodec, CountBytesAndSwapRule) {
  EXPECT_EQ(SubCountByte(4), 0x22);
  EXPECT_EQ(SubCountByte(3), 0x22);
  EXPECT_EQ(SubCountBytes(0x22), 4);
  EXPECT_EQ(SubCountBytes(0x2F), 30);
  EXPECT_EQ(SubCountBytes(SubCountByte(32)), 0) << "16 words do not fit the count byte";
  EXPECT_TRUE(SubReplySwapped(639));
  EXPECT_FALSE(SubReplySwapped(640));
  EXPECT_FALSE(SubReplySwapped(1023));
  EXPECT_TRUE(SubReplySwapped(3100));
  EXPECT_TRUE(SubReplySwapped(10));
  // Stations on the wire, including a base that wraps past 0xFF.
  for (int32_t s = 1; s <= 31; ++s) {
    EXPECT_EQ(SubStationOf(SubStationByte(0xEF, s), 0xEF), s);
    EXPECT_EQ(SubStationOf(SubStationByte(0x81, s), 0x81), s);
  }
}

// --- The sub-station frame reader ---------------------------------------------

struct TBytes {
  std::vector<uint8_t> Data;
  size_t Pos = 0;
  TFrameBuffers* B = nullptr;
  static bool More(void* self) {
    auto* t = static_cast<TBytes*>(self);
    if (t->Pos >= t->Data.size()) return false;
    const size_t n = std::min<size_t>(t->Data.size() - t->Pos, static_cast<size_t>(kRxBufSize - t->B->RxLen));
    std::memcpy(t->B->RxBuf + t->B->RxLen, t->Data.data() + t->Pos, n);
    t->B->RxLen += static_cast<int32_t>(n);
    t->Pos += n;
    return n > 0;
  }
};

std::vector<uint8_t> Frame(std::vector<uint8_t> payload) {
  uint8_t out[kSendBufSize];
  const int32_t n = WrapFrame(payload.data(), static_cast<int32_t>(payload.size()), out);
  return std::vector<uint8_t>(out, out + n);
}

struct TFrameCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  TFrameStatus Status;
  int32_t Station;
  int32_t ConvertedCount;  // Reply[3] after the read, -1 when not looked at
};
void PrintTo(const TFrameCase& c, std::ostream* os) {
  *os << c.Name;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<TFrameCase> kFrames = {
    {"ReadReplyOfStation2", Frame({0xEF, 0xF1, 7, 0x00, 0x14, 0x22, 1, 2, 3, 4}), TFrameStatus::Good, 2, 4},
    {"AckOfStation3", Frame({0xEF, 0xF2, 1, kAck}), TFrameStatus::Good, 3, -1},
    {"StationPastSubKplIsNoHeader", Frame({0xEF, 0xF4, 1, kAck}), TFrameStatus::NoHeader, 0, -1},
    {"OtherBaseIsNoHeader", Frame({0xEE, 0xF1, 1, kAck}), TFrameStatus::NoHeader, 0, -1},
    {"EchoedRequestIsNoHeader", Frame({0xF1, 0x6F, 3, 0x00, 0x14, 0x22}), TFrameStatus::NoHeader, 0, -1},
    {"NoiseBeforeTheReply",
     Cat({0x55, 0x02, 0xAA, 0x02, 0x02, 0x13}, Frame({0xEF, 0xF0, 5, 0x00, 0x00, 0x21, 0x12, 0x34})),
     TFrameStatus::Good, 1, 2},
    {"BadCheckStillConvertsTheCount",
     [] {
       auto f = Frame({0xEF, 0xF1, 5, 0x00, 0x00, 0x21, 9, 9});
       f.back() ^= 0xFF;
       return f;
     }(),
     TFrameStatus::BadCheck, 2, 2},
};

class SubFrames : public ::testing::TestWithParam<TFrameCase> {};

TEST_P(SubFrames, FindsTheReplyOfAStationOfTheBus) {
  const TFrameCase& c = GetParam();
  TFrameBuffers b;
  TBytes in{c.Bytes, 0, &b};
  int32_t station = -1;
  EXPECT_EQ(ReadSubFrame(b, 0xEF, 3, &TBytes::More, &in, station), c.Status);
  EXPECT_EQ(station, c.Station);
  if (c.ConvertedCount >= 0) {
    EXPECT_EQ(b.Reply[3], c.ConvertedCount);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, SubFrames, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<TFrameCase>& p) {
                           return std::string(p.param.Name);
                         });

// --- Red Lion -----------------------------------------------------------------

struct TMeterReadCase {
  const char* Name;
  int32_t Word, Selected;
  const char* Command;  // "" when refused
};
void PrintTo(const TMeterReadCase& c, std::ostream* os) {
  *os << c.Name;
}

const TMeterReadCase kMeterReads[] = {
    {"Word3208Station2Sp1", 3208, 0, "N02TE*"}, {"Word3100Inp", 3100, 0, "N01TA*"},
    {"Word3119Csr", 3119, 0, "N01TJ*"},         {"Word3120Refused", 3120, 0, ""},
    {"MirrorWord4OfStation7", 4, 7, "N07TC*"},  {"MirrorWord19", 19, 31, "N31TJ*"},
    {"MirrorWord20Refused", 20, 1, ""},         {"Word100Refused", 100, 1, ""},
    {"Word3099Refused", 3099, 1, ""},           {"Selected0Refused", 0, 0, ""},
    {"Selected32Refused", 0, 32, ""},           {"Station31", 6118, 0, "N31TJ*"},
    {"Station32Refused", 6200, 0, ""},
};

class MeterReads : public ::testing::TestWithParam<TMeterReadCase> {};

TEST_P(MeterReads, BuildsTheTransmitCommand) {
  const TMeterReadCase& c = GetParam();
  const TMeterTarget t = MeterTarget(c.Word, c.Selected);
  ASSERT_EQ(t.Ok, *c.Command != '\0');
  if (!t.Ok) return;
  char out[kMeterCommandMax];
  const int32_t n = BuildMeterCommand(t.Station, 'T', t.Register, "", out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.Command);
}

INSTANTIATE_TEST_SUITE_P(Commands, MeterReads, ::testing::ValuesIn(kMeterReads),
                         [](const ::testing::TestParamInfo<TMeterReadCase>& p) {
                           return std::string(p.param.Name);
                         });

struct TMeterWriteCase {
  const char* Name;
  int32_t Word;
  std::vector<uint8_t> Data;
  const char* Command;  // "" when nothing is sent
};
void PrintTo(const TMeterWriteCase& c, std::ostream* os) {
  *os << c.Name;
}

const std::vector<TMeterWriteCase> kMeterWrites = {
    {"InpNeverWritten", 3100, {5, 0}, ""},
    {"TotResetWith0", 3102, {0, 0}, "N01RB*"},
    {"TotWith5NotSent", 3102, {5, 0}, ""},
    {"MaxResetWith32Bit0", 3104, {0, 0, 0, 0}, "N01RC*"},
    {"MinWithHighByteNotSent", 3106, {0, 1}, ""},
    {"Sp1SixteenBit", 3208, {0x39, 0x30}, "N02VE12345*"},
    {"Sp2NegativeSixteenBit", 3110, {0xFF, 0xFF}, "N01VF-1*"},
    {"Sp4ThirtyTwoBit", 3114, {0x40, 0x42, 0x0F, 0x00}, "N01VH1000000*"},
    {"AorMostNegative", 3116, {0, 0, 0, 0x80}, "N01VI-2147483648*"},
    {"CsrOneCharacter", 3118, {'7', 'x'}, "N01VJ7*"},
    {"OddLengthNotSent", 3108, {1, 2, 3}, ""},
    {"EightBytesNotSent", 3108, {1, 2, 3, 4, 5, 6, 7, 8}, ""},
    {"OutsideTheRegistersNotSent", 3120, {1, 0}, ""},
};

class MeterWrites : public ::testing::TestWithParam<TMeterWriteCase> {};

TEST_P(MeterWrites, FollowTheRegistersRule) {
  const TMeterWriteCase& c = GetParam();
  char out[kMeterCommandMax];
  const int32_t n = BuildMeterWrite(c.Word, 1, c.Data.data(), static_cast<int32_t>(c.Data.size()), out);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.Command);
}

INSTANTIATE_TEST_SUITE_P(Rules, MeterWrites, ::testing::ValuesIn(kMeterWrites),
                         [](const ::testing::TestParamInfo<TMeterWriteCase>& p) {
                           return std::string(p.param.Name);
                         });

struct TMeterLineCase {
  const char* Name;
  std::string Line;
  bool Ok;
  int32_t Station, Register, Value;
};
void PrintTo(const TMeterLineCase& c, std::ostream* os) {
  *os << c.Name;
}

const std::vector<TMeterLineCase> kMeterLines = {
    {"Sp1WithDecimalPoint", "02 SP1 12.5\r\n", true, 2, 4, 125},
    {"PaddedFields", "31    INP       -7.25\r\n", true, 31, 0, -725},
    {"PlusSign", "01 TOT +100\r\n", true, 1, 1, 100},
    {"CsrIsTheCharacterCode", "03 CSR A\r\n", true, 3, 9, 'A'},
    {"TextAfterTheValueIgnored", "01 AOR 5 extra\r\n", true, 1, 8, 5},
    {"StrayBytesBeforeTheLine", "\x13?\xff 04 MAX 9\r\n", true, 4, 2, 9},
    {"LargestValue", "01 SP2 2147483647\r\n", true, 1, 5, 2147483647},
    {"SmallestValue", "01 SP2 -2147483648\r\n", true, 1, 5, -2147483647 - 1},
    {"TooLargeRefused", "01 SP2 2147483648\r\n", false, 0, 0, 0},
    {"NoCrLfRefused", "02 SP1 12.5", false, 0, 0, 0},
    {"OnlyLfRefused", "02 SP1 12.5\n", false, 0, 0, 0},
    {"OtherMnemonicRefused", "02 ERR 12.5\r\n", false, 0, 0, 0},
    {"FourLetterMnemonicRefused", "02 SP12 1\r\n", false, 0, 0, 0},
    {"EmptyValueRefused", "02 SP1 \r\n", false, 0, 0, 0},
    {"NotANumberRefused", "02 SP1 12a\r\n", false, 0, 0, 0},
    {"TwoPointsRefused", "02 SP1 1.2.3\r\n", false, 0, 0, 0},
    {"Station0Refused", "00 SP1 1\r\n", false, 0, 0, 0},
    {"Station32Refused", "32 SP1 1\r\n", false, 0, 0, 0},
    {"StationEndsTheTextRefused", "02\r\n", false, 0, 0, 0},
    {"NoDigitsRefused", "SP1 12\r\n", false, 0, 0, 0},
};

class MeterLines : public ::testing::TestWithParam<TMeterLineCase> {};

TEST_P(MeterLines, ParsesTheReplyLine) {
  const TMeterLineCase& c = GetParam();
  const TMeterReply r =
      ParseMeterReply(reinterpret_cast<const uint8_t*>(c.Line.data()), static_cast<int32_t>(c.Line.size()));
  ASSERT_EQ(r.Ok, c.Ok);
  if (!c.Ok) return;
  EXPECT_EQ(r.Station, c.Station);
  EXPECT_EQ(r.Register, c.Register);
  EXPECT_EQ(r.Value, c.Value);
}

INSTANTIATE_TEST_SUITE_P(Lines, MeterLines, ::testing::ValuesIn(kMeterLines),
                         [](const ::testing::TestParamInfo<TMeterLineCase>& p) {
                           return std::string(p.param.Name);
                         });

// --- HBM ----------------------------------------------------------------------

struct THbmCase {
  const char* Name;
  std::string Bytes;
  bool Ok;
  int32_t Value;
  char Letter;
};
void PrintTo(const THbmCase& c, std::ostream* os) {
  *os << c.Name;
}

const std::vector<THbmCase> kHbm = {
    {"NegativeGross", "\x02  -0012.34G\x03", true, -1234, 'G'},
    {"PositiveNet", "\x02  +0056.78M\x03", true, 5678, 'M'},
    {"NoDecimalPoint",
     "\x02"
     "42M\x03",
     true, 42, 'M'},
    {"BytesBeforeTheReadingIgnored", "\x55\xAA\x02 7G\x03", true, 7, 'G'},
    {"LastOfTwoReadings", "\x02 -5G\x03\x02 6M\x03", true, 6, 'M'},
    {"PartialReadingAfterTheLastIgnored", "\x02 6M\x03\x02 -1", true, 6, 'M'},
    {"StrayReadingWithoutStxAfterIgnored", "\x02 6M\x03\x55 -99G\x03", true, 6, 'M'},
    {"LargestValue",
     "\x02"
     "2147483647G\x03",
     true, 2147483647, 'G'},
    {"SmallestValue", "\x02-2147483648G\x03", true, -2147483647 - 1, 'G'},
    {"TooLargeRefused",
     "\x02"
     "2147483648G\x03",
     false, 0, 0},
    {"NumberFollowedBySpaceRefused", "\x02 12 G\x03", false, 0, 0},
    {"OtherLetterRefused", "\x02 12X\x03", false, 0, 0},
    {"NoStxRefused", "\x55 99G\x03", false, 0, 0},
    {"NoEtxRefused", "\x02 99G", false, 0, 0},
    {"NoDigitsRefused", "\x02 G\x03", false, 0, 0},
    {"EmptyRefused", "", false, 0, 0},
};

class HbmReadings : public ::testing::TestWithParam<THbmCase> {};

TEST_P(HbmReadings, ParsesTheReading) {
  const THbmCase& c = GetParam();
  const THbmReading r =
      ParseHbmReading(reinterpret_cast<const uint8_t*>(c.Bytes.data()), static_cast<int32_t>(c.Bytes.size()));
  ASSERT_EQ(r.Ok, c.Ok);
  if (!c.Ok) return;
  EXPECT_EQ(r.Value, c.Value);
  EXPECT_EQ(r.Letter, c.Letter);
}

INSTANTIATE_TEST_SUITE_P(Readings, HbmReadings, ::testing::ValuesIn(kHbm),
                         [](const ::testing::TestParamInfo<THbmCase>& p) {
                           return std::string(p.param.Name);
                         });

}  // namespace

namespace {

// Bytes from the line, any bytes: the readers end on them without reading
// or writing outside their buffers (ASan watches), and what they accept
// keeps to their ranges.
TEST(BusCodecFuzz, RandomBytesAreReadWithinBoundsAndRanges) {
  uint32_t seed = 0x12345678u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  // Bytes that matter to the readers come often.
  const uint8_t alphabet[] = {0x02, 0x03, '\r', '\n', ' ', '-', '.', 'G',
                              'M',  '0',  '1',  '9',  'S', 'P', 'I', 'N'};
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes(next() % 80);
    for (uint8_t& b : bytes)
      b = (next() & 1) ? alphabet[next() % sizeof alphabet] : static_cast<uint8_t>(next());
    const auto n = static_cast<int32_t>(bytes.size());
    const TMeterReply m = ParseMeterReply(bytes.data(), n);
    if (m.Ok) {
      EXPECT_GE(m.Station, 1);
      EXPECT_LE(m.Station, 31);
      EXPECT_LT(m.Register, kMeterRegisters);
    }
    const THbmReading h = ParseHbmReading(bytes.data(), n);
    EXPECT_TRUE(!h.Ok || h.Letter == 'G' || h.Letter == 'M');
    TFrameBuffers b;
    TBytes in{bytes, 0, &b};
    int32_t station = 0;
    if (ReadSubFrame(b, 0xEF, 31, &TBytes::More, &in, station) == TFrameStatus::Good) {
      EXPECT_GE(station, 1);
      EXPECT_LE(station, 31);
      EXPECT_EQ(b.Reply[0] + 1, b.ReplyLen);
    }
  }
}

}  // namespace
