/*
 * Reads and writes little-endian values in a memory buffer. Reads check the bytes left before they
 * touch the buffer and advance one shared position; writes append and leave that position alone.
 */
#include "page/kovstream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool TKovStream::ReadU8(uint8_t& v) {
  if (Remaining() < 1) return false;
  v = Bytes[Pos++];
  return true;
}

bool TKovStream::ReadU16(uint16_t& v) {
  if (Remaining() < 2) return false;
  // The low byte comes first: 0x34 0x12 reads as 0x1234.
  v = static_cast<uint16_t>(Bytes[Pos] | (Bytes[Pos + 1] << 8));
  Pos += 2;
  return true;
}

bool TKovStream::ReadI16(int16_t& v) {
  uint16_t u = 0;
  if (!ReadU16(u)) return false;
  v = static_cast<int16_t>(u);
  return true;
}

bool TKovStream::ReadBytes(void* dst, size_t n) {
  if (Remaining() < n) return false;
  // An empty buffer may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(dst, Bytes.data() + Pos, n);
  Pos += n;
  return true;
}

bool TKovStream::ReadString8(std::string& s) {
  const size_t start = Pos;
  uint8_t n = 0;
  if (!ReadU8(n)) return false;
  if (Remaining() < n) {
    // Steps back over the length byte too, so a short string leaves the position unchanged.
    Pos = start;
    return false;
  }
  s.assign(reinterpret_cast<const char*>(Bytes.data() + Pos), n);
  Pos += n;
  return true;
}

void TKovStream::WriteU16(uint16_t v) {
  Bytes.push_back(static_cast<uint8_t>(v & 0xFF));
  Bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void TKovStream::WriteBytes(const void* src, size_t n) {
  const auto* p = static_cast<const uint8_t*>(src);
  Bytes.insert(Bytes.end(), p, p + n);
}

void TKovStream::WriteString8(const std::string& s) {
  const size_t n = s.size() < 255 ? s.size() : 255;
  WriteU8(static_cast<uint8_t>(n));
  WriteBytes(s.data(), n);
}

bool WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  return ReplaceFile(fileName, bytes.data(), bytes.size());
}
