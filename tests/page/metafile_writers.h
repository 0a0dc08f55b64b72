// Small metafiles written record by record, for the picture and metafile
// player tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// A small Windows metafile written record by record: a placeable header,
// the metafile header, then the records.
class TWmfWriter {
 public:
  void Record(uint16_t function, const std::vector<uint16_t>& params) {
    const uint32_t words = 3 + static_cast<uint32_t>(params.size());
    maxRecord_ = std::max(maxRecord_, words);
    Put32(body_, words);
    Put16(body_, function);
    for (uint16_t p : params) Put16(body_, p);
  }
  // Solid brush of colour (r, g, b), selected as object `index`.
  void SolidBrush(int r, int g, int b, uint16_t index) {
    Record(0x02FC, {0, static_cast<uint16_t>(r | (g << 8)), static_cast<uint16_t>(b), 0});
    Record(0x012D, {index});
  }
  void Rect(int16_t l, int16_t t, int16_t r, int16_t b) {
    Record(0x041B, {static_cast<uint16_t>(b), static_cast<uint16_t>(r), static_cast<uint16_t>(t), static_cast<uint16_t>(l)});
  }
  std::vector<uint8_t> Bytes(int16_t width, int16_t height, uint16_t objects) {
    Record(0x0000, {});
    std::vector<uint8_t> out;
    const uint16_t header[11] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                 96, 0, 0, 0};
    uint16_t checksum = 0;
    for (int i = 0; i < 10; ++i) checksum ^= header[i];
    for (int i = 0; i < 10; ++i) Put16(out, header[i]);
    Put16(out, checksum);
    const uint32_t sizeWords = 9 + static_cast<uint32_t>(body_.size() / 2);
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x0300);
    Put32(out, sizeWords);
    Put16(out, objects);
    Put32(out, maxRecord_);
    Put16(out, 0);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  static void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
  }
  static void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, static_cast<uint16_t>(x & 0xFFFF));
    Put16(v, static_cast<uint16_t>(x >> 16));
  }
  std::vector<uint8_t> body_;
  uint32_t maxRecord_ = 0;
};

// A small enhanced metafile: the header, then records of (type, size,
// 32-bit parameters).
class TEmfWriter {
 public:
  // Raw record bytes (type and size included).
  void Raw(const std::vector<uint8_t>& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    ++records_;
  }
  void Record(uint32_t type, const std::vector<uint32_t>& params) {
    Put(body_, type);
    Put(body_, 8 + 4 * static_cast<uint32_t>(params.size()));
    for (uint32_t p : params) Put(body_, p);
    ++records_;
  }
  void SolidBrush(uint32_t handle, uint32_t colorRef) {
    Record(39, {handle, 0, colorRef, 0});  // EMR_CREATEBRUSHINDIRECT
    Record(37, {handle});                  // EMR_SELECTOBJECT
  }
  void Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    Record(43, {static_cast<uint32_t>(l), static_cast<uint32_t>(t), static_cast<uint32_t>(r), static_cast<uint32_t>(b)});
  }
  // Picture of width x height pixels on a 96 dpi reference device.
  std::vector<uint8_t> Bytes(int32_t width, int32_t height) {
    Record(14, {0, 16, 20});  // EMR_EOF
    std::vector<uint8_t> out;
    const int32_t frameW = width * 2540 / 96, frameH = height * 2540 / 96;
    const uint32_t header[22] = {1, 88, 0, 0, static_cast<uint32_t>(width - 1), static_cast<uint32_t>(height - 1),
                                 0, 0, static_cast<uint32_t>(frameW), static_cast<uint32_t>(frameH), 0x464D4520u,
                                 0x10000, static_cast<uint32_t>(88 + body_.size()), records_ + 1, 3, 0, 0, 0,
                                 1024, 768, 271, 203};
    for (uint32_t h : header) Put(out, h);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  static void Put(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }
  std::vector<uint8_t> body_;
  uint32_t records_ = 0;
};

