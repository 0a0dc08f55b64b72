// TKovStream: the byte stream that page objects are read from and written to.
//
// Page files, component files, deletion files and the editor's clipboard all
// hold the same little-endian object records. A file is read into memory whole
// (pages are small) and parsed from this buffer, so a damaged file can never
// make a reader run past its end: every read checks what is left and reports
// a short read with false, leaving the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/inifile.h"

class TKovStream {
 public:
  TKovStream() = default;
  explicit TKovStream(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}

  // Reading. Each returns false without moving when fewer bytes are left.
  bool ReadU8(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadI16(int16_t& v);
  bool ReadBytes(void* dst, size_t n);
  bool ReadString8(std::string& s);  // length byte, then the bytes

  // Writing appends at the end, whatever the read position.
  void WriteU8(uint8_t v) { Bytes.push_back(v); }
  void WriteU16(uint16_t v);
  void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
  void WriteBytes(const void* src, size_t n);
  void WriteString8(const std::string& s);  // at most 255 bytes are written

  size_t Position() const { return Pos; }
  void Seek(size_t pos) { Pos = pos < Bytes.size() ? pos : Bytes.size(); }
  size_t Size() const { return Bytes.size(); }
  size_t Remaining() const { return Bytes.size() - Pos; }
  void Clear() {
    Bytes.clear();
    Pos = 0;
  }

  const std::vector<uint8_t>& Data() const { return Bytes; }
  std::vector<uint8_t>& Data() { return Bytes; }

 private:
  std::vector<uint8_t> Bytes;
  size_t Pos = 0;
};

// Whole-file helpers (reading is ReadFileBytes of foundation/inifile.h).
// WriteFileBytes writes through ReplaceFile, so a failed write never leaves
// half a page behind.
//
// A page file is read at most to kMaxPageFileBytes: a damaged file system
// can report any size (a sparse or garbled file of gigabytes), and what lies
// beyond is read as if the file ended there. The largest page the editor can
// make (32767 objects of 255-point polylines) is about half of it.
inline constexpr size_t kMaxPageFileBytes = size_t{64} << 20;
bool WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes);
