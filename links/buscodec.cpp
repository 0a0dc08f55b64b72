#include "links/buscodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const char* const kMeterMnemonics[kMeterRegisters] = {"INP", "TOT", "MAX", "MIN", "SP1",
                                                      "SP2", "SP3", "SP4", "AOR", "CSR"};

// --- Sub-station bus ----------------------------------------------------------

uint16_t SubOffsetAddress(int32_t offset) {
  const int32_t a = offset * 2;
  if (a < 0x80) return static_cast<uint16_t>(a);
  return static_cast<uint16_t>(0x8000 + ((a - 0x80) & 0x1E));
}

TSubTarget SubTranslateAddress(int32_t word, int32_t byteCount, int32_t selected, uint16_t word2004,
                               int32_t subKpl, int32_t maxWord) {
  TSubTarget t;
  if (word < 0 || byteCount <= 0) return t;
  const int64_t last = static_cast<int64_t>(word) + (byteCount + 1) / 2 - 1;
  if (last > maxWord) return t;
  const int32_t stations = std::min(subKpl, kMaxStations);
  const bool selectedOk = selected >= 1 && selected <= stations;
  // The station's two blocks are not contiguous on the wire (0x7E, then
  // 0x8000): a range across them would bring another block's bytes.
  auto oneBlock = [](int64_t first, int64_t lastOffset) {
    return lastOffset < kSubStationWords && (first >= kSubLowBlockWords || lastOffset < kSubLowBlockWords);
  };
  if (last < kSubStationWords) {
    if (!oneBlock(word, last)) return t;
    if (!selectedOk) {
      t.Route = TSubRoute::NoStation;
      return t;
    }
    t.Station = selected;
    t.Address = SubOffsetAddress(word);
  } else if (word >= kCommonFirstWord && last <= kCommonLastWord) {
    if (!selectedOk) {
      t.Route = TSubRoute::NoStation;
      return t;
    }
    t.Station = selected;
    t.Address = static_cast<uint16_t>(0xC000 + (((word - kCommonFirstWord) * 2) & 0x7FE));
  } else if (word >= kFirstStationWord) {
    const int32_t station = (word - kFirstStationWord) / kStationAreaWords + 1;
    const int32_t offset = (word - kFirstStationWord) % kStationAreaWords;
    if (word2004 == kBusLockedBase || station > stations) {
      t.Route = TSubRoute::Locked;
      return t;
    }
    if (!oneBlock(offset, offset + (last - word))) return t;
    t.Station = station;
    t.Address = SubOffsetAddress(offset);
  } else {
    return t;
  }
  t.Route = TSubRoute::Ok;
  return t;
}

int32_t SubReplyWord(uint16_t address, int32_t station) {
  const int32_t area = kStationAreaBase + kStationAreaWords * station;
  if (!(address & 0x8000)) return area + ((address / 2) & 0x3F);
  if (address & 0x4000) return kCommonFirstWord + ((address / 2) & 0x3FF);
  return area + kSubLowBlockWords + ((address / 2) & 0x0F);
}

namespace {

struct TSubHeader {
  uint8_t Base;
  int32_t Stations;
};

bool SubHeader(uint8_t a1, uint8_t a2, const void* context) {
  const auto* h = static_cast<const TSubHeader*>(context);
  if (a1 != h->Base) return false;
  const int32_t station = SubStationOf(a2, h->Base);
  return station >= 1 && station <= h->Stations;
}

}  // namespace

TFrameStatus ReadSubFrame(TFrameBuffers& b, uint8_t base, int32_t subKpl, TReadMoreFn readMore, void* context,
                          int32_t& station) {
  const TSubHeader header{base, std::min(subKpl, kMaxStations)};
  uint8_t a1 = 0, a2 = 0;
  const TFrameStatus status = ReadFrameWhere(b, &SubHeader, &header, readMore, context, &a1, &a2);
  station = (status == TFrameStatus::NoData || status == TFrameStatus::NoHeader) ? 0 : SubStationOf(a2, base);
  if (b.ReplyLen > 3 && b.Reply[0] > 3) b.Reply[3] = static_cast<uint8_t>(SubCountBytes(b.Reply[3]));
  return status;
}

// --- Red Lion panel meters ----------------------------------------------------

TMeterTarget MeterTarget(int32_t word, int32_t selected) {
  TMeterTarget t;
  int32_t offset = 0;
  if (word >= 0 && word < kMirrorWords) {
    t.Station = selected;
    offset = word;
  } else if (word >= kFirstStationWord) {
    t.Station = (word - kFirstStationWord) / kStationAreaWords + 1;
    offset = (word - kFirstStationWord) % kStationAreaWords;
  } else {
    return t;
  }
  if (t.Station < 1 || t.Station > kMaxStations || offset >= 2 * kMeterRegisters) return t;
  t.Register = offset / 2;
  t.Ok = true;
  return t;
}

namespace {

int32_t MeterCommand(int32_t station, char command, int32_t reg, const char* value, int32_t valueLen,
                     char* out) {
  int32_t n =
      std::snprintf(out, kMeterCommandMax, "N%02d%c%c", station % 100, command, static_cast<char>('A' + reg));
  valueLen = std::clamp(valueLen, 0, kMeterCommandMax - n - 1);
  std::memcpy(out + n, value, static_cast<size_t>(valueLen));
  n += valueLen;
  out[n++] = '*';
  return n;
}

}  // namespace

int32_t BuildMeterCommand(int32_t station, char command, int32_t reg, const char* value, char* out) {
  return MeterCommand(station, command, reg, value, value ? static_cast<int32_t>(std::strlen(value)) : 0,
                      out);
}

int32_t BuildMeterWrite(int32_t word, int32_t selected, const uint8_t* data, int32_t byteCount, char* out) {
  const TMeterTarget t = MeterTarget(word, selected);
  if (!t.Ok || (byteCount != 2 && byteCount != 4) || t.Register == 0) return 0;
  if (t.Register <= 3) {
    for (int32_t k = 0; k < byteCount; ++k)
      if (data[k] != 0) return 0;
    return MeterCommand(t.Station, 'R', t.Register, "", 0, out);
  }
  if (t.Register == 9)
    return MeterCommand(t.Station, 'V', t.Register, reinterpret_cast<const char*>(data), 1, out);
  int32_t value = 0;
  if (byteCount == 2) {
    value = static_cast<int16_t>(data[0] | (data[1] << 8));
  } else {
    value =
        static_cast<int32_t>(static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                             (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24));
  }
  char text[16];
  const int32_t len = std::snprintf(text, sizeof text, "%d", value);
  return MeterCommand(t.Station, 'V', t.Register, text, len, out);
}

namespace {

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// A signed decimal integer with the first "." dropped; nothing else.
bool ParseMeterValue(const uint8_t* text, int32_t length, int32_t& value) {
  int32_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  bool point = false;
  int32_t digits = 0;
  int64_t v = 0;
  for (; i < length; ++i) {
    if (text[i] == '.' && !point) {
      point = true;
      continue;
    }
    if (!IsDigit(text[i])) return false;
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) return false;
    ++digits;
  }
  if (digits == 0) return false;
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

TMeterReply ParseMeterReply(const uint8_t* text, int32_t length) {
  TMeterReply r;
  if (!text || length < 2 || text[length - 2] != '\r' || text[length - 1] != '\n') return r;
  const int32_t end = length - 2;  // the line end is never part of the value
  int32_t i = 0;
  while (i < end && !IsDigit(text[i])) ++i;
  int32_t station = 0;
  int32_t digits = 0;
  for (; i < end && IsDigit(text[i]); ++i, ++digits) station = std::min(station * 10 + (text[i] - '0'), 1000);
  if (digits == 0 || station < 1 || station > kMaxStations || i >= end) return r;
  while (i < end && text[i] == ' ') ++i;
  const int32_t word = i;
  while (i < end && text[i] != ' ') ++i;
  if (i - word != 3) return r;
  int32_t reg = -1;
  for (int32_t k = 0; k < kMeterRegisters; ++k)
    if (std::memcmp(text + word, kMeterMnemonics[k], 3) == 0) reg = k;
  if (reg < 0) return r;
  while (i < end && text[i] == ' ') ++i;
  const int32_t value = i;
  while (i < end && text[i] != ' ') ++i;
  if (i == value) return r;
  if (reg == 9) {
    r.Value = text[value];
  } else if (!ParseMeterValue(text + value, i - value, r.Value)) {
    return r;
  }
  r.Station = station;
  r.Register = reg;
  r.Ok = true;
  return r;
}

// --- HBM weighing indicator ---------------------------------------------------

THbmReading ParseHbmReading(const uint8_t* bytes, int32_t length) {
  THbmReading r;
  if (!bytes || length <= 0) return r;
  // The last STX that an ETX follows, and the first ETX after it.
  int32_t last = length - 1;
  while (last >= 0 && bytes[last] != kEtx) --last;
  int32_t stx = last - 1;
  while (stx >= 0 && bytes[stx] != kStx) --stx;
  if (last < 0 || stx < 0) return r;
  int32_t etx = stx + 1;
  while (bytes[etx] != kEtx) ++etx;
  // The reading between them, its first "." dropped.
  uint8_t text[kRxBufSize];
  int32_t n = 0;
  bool negative = false, point = false;
  for (int32_t k = stx + 1; k < etx && n < kRxBufSize; ++k) {
    if (bytes[k] == '-') negative = true;
    if (bytes[k] == '.' && !point) {
      point = true;
      continue;
    }
    text[n++] = bytes[k];
  }
  int32_t i = 0;
  while (i < n && !IsDigit(text[i])) ++i;
  if (i == n) return r;
  int64_t v = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) return r;
  }
  if (i == n || (text[i] != 'G' && text[i] != 'M')) return r;
  if (negative) v = -v;
  if (v > 2147483647LL) return r;
  r.Value = static_cast<int32_t>(v);
  r.Letter = text[i];
  r.Ok = true;
  return r;
}
