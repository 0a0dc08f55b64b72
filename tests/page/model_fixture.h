// Shared pieces of the page model tests: a byte builder for records written
// by hand from the record tables, a temporary directory, and a fixture that
// puts the model's program-wide state back to its start values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/graphobject.h"
#include "page/pagelists.h"
#include "page/primitives.h"
#include "tests/support/support.h"

// Little-endian bytes, built field by field.
struct TBytes {
  std::vector<uint8_t> B;
  TBytes& u8(int v) {
    B.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  TBytes& u16(int v) {
    B.push_back(static_cast<uint8_t>(v & 0xFF));
    B.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    return *this;
  }
  TBytes& str(const std::string& s) {
    u8(static_cast<int>(s.size()));
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
  TBytes& add(const TBytes& o) {
    B.insert(B.end(), o.B.begin(), o.B.end());
    return *this;
  }
  // Common part: X, Y, line colour, fill colour (255 = none), raster, step.
  TBytes& common(int x, int y, int line, int fill, int raster = 0, int step = 0) {
    return u16(x).u16(y).u8(line).u8(fill).u8(raster).u8(step);
  }
  // Line part: style, width | button << 7.
  TBytes& linepart(int style, int width, bool button = false) {
    return u8(style).u8(width | (button ? 0x80 : 0));
  }
  // Symbol part.
  TBytes& sympart(int word, int paramLow, int paramHigh, int runWord = 0, int runMask = 0, int alarmWord = 0,
                  int alarmMask = 0, int alc = 1, int afc = 2, int slc = 3, int sfc = 4) {
    return u16(word)
        .u8(paramLow)
        .u8(paramHigh)
        .u16(runWord)
        .u16(runMask)
        .u16(alarmWord)
        .u16(alarmMask)
        .u8(alc)
        .u8(afc)
        .u8(slc)
        .u8(sfc);
  }
};

// The live symbol records 161..165 with their parameters, one each, as the
// page file and page text tests both read and write them back.
inline TBytes LiveSymbolRecords() {
  return TBytes()
      .add(TBytes().u16(161).sympart(200, 0x52, 0x83).common(40, 50, 1, 15).u8(2).u8(3).u8(0))
      .add(TBytes().u16(162).sympart(300, 10, 0x80).common(40, 80, 1, 15).u8(0).u8(1).u8(1))
      .add(TBytes().u16(163).sympart(400, 0x88, 0x83).common(40, 50, 1, 12).u16(10).u16(20).u16(30).u16(200))
      .add(TBytes().u16(164).u16(500).u16(0x0004).u16(10).u16(20).u16(0x8190).u16(60))
      .add(TBytes()
               .u16(165)
               .sympart(600, 0xE8, 0x03)
               .common(10, 20, 2, 255)
               .u16(50)
               .u16(150)
               .u16(4)
               .u16(0x0102)
               .u16(50)
               .u16(601));
}

// A page file header for count objects with the hint the program writes.
inline TBytes PageHeader(int count, int hint = 50) {
  return TBytes().u16(50).u16(count).u16(hint).u16(20);
}

using kovtest::TTempDir;

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetColourAndFontTables();
    ResetPageLists();
    EditorState.Reset();
    PageTextConversion = TTextConversion::None;
    DrawContext.ZoomX = DrawContext.ZoomY = 100;
    DrawContext.OriginX = DrawContext.OriginY = 0;
  }
  void TearDown() override {
    ResetPageLists();
    EditorState.Reset();
    DrawContext.ZoomX = DrawContext.ZoomY = 100;
  }
};
