// The metafile player: Windows metafiles (WMF, placeable or not) and
// enhanced metafiles (EMF), played record by record onto an image with
// QPainter, as GDI plays them into a rectangle. Records are read with
// libuemf's record layouts and its record checks (EMF) or bounds checks of
// our own against the record size (WMF).
//
// Every metafile is untrusted: no read past a record, no allocation from a
// claimed size beyond fixed limits, no recursion, and a time bound on one
// picture. A record it does not know is skipped; a damaged record ends the
// picture there and what was drawn stays. Main thread (QPainter on a QImage).
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a play did; tests and the benchmark read it.
struct TMetafileStats {
  bool Enhanced = false;
  int Records = 0;       // records read, the header included
  int Skipped = 0;       // records of a kind the player does not draw
  bool Damaged = false;  // a record failed its checks; the picture ends there
  bool TimedOut = false; // the time bound ended the picture
};

// Limits of one picture.
constexpr int kMetafileMaxRecords = 2'000'000;
constexpr int kMetafileTimeLimitMs = 4000;
constexpr int kMetafileMaxSide = 16384;          // of an image or a bitmap
constexpr int64_t kMetafileMaxPixels = int64_t{16} << 20;  // 64 MiB as 32-bit pixels
constexpr size_t kMetafileMaxPoints = size_t{1} << 20;  // of one drawing call
constexpr int kMetafileMaxSavedStates = 1024;
constexpr int kMetafileMaxObjects = 65535;
// Clip regions and clip paths are combined as paths; beyond these sizes a
// region or path clips by its bounding box (path booleans grow faster than
// the element count).
constexpr int kMetafileMaxClipElements = 4096;
constexpr int kMetafileMaxTextChars = 4096;   // of one text record
// Coordinates beyond this many pixels from the image (an overflowing
// mapping) are not drawn.
constexpr double kMetafileMaxCoordinate = 1e7;
constexpr int kMetafileMaxPatternPixels = 512 * 512;  // larger pattern brushes draw solid grey

// True when data begins as an enhanced metafile (EMR_HEADER with " EMF").
bool IsEnhancedMetafileData(const uint8_t* data, size_t size);

// The natural size of the picture in pixels at 96 dpi: the placeable
// header's box or the window extent of a WMF, the frame of an EMF. An empty
// size when the data is no metafile.
QSize MetafileNaturalSize(const uint8_t* data, size_t size);

// Plays the metafile into the whole of image (the picture's frame mapped
// onto it); the image keeps what lay under it where the picture draws
// nothing. Returns false when the data is no metafile (nothing drawn).
bool PlayMetafile(const uint8_t* data, size_t size, QImage& image, TMetafileStats* stats = nullptr);

// A picture of width x height (0, 0: the natural size) on white, RGB32; a
// null image when the data is no metafile or the size is out of bounds.
QImage RenderMetafile(const uint8_t* data, size_t size, int width = 0, int height = 0,
                      TMetafileStats* stats = nullptr);

// A device-independent bitmap (BITMAPINFOHEADER or BITMAPCOREHEADER, its
// colour table, then the pixels; 1, 4, 8, 16, 24 and 32 bits, RLE4, RLE8,
// bit fields) as an ARGB32 image; alpha is 255 except for 32-bit pixels
// when withAlpha is set. bits may be null when the pixels follow the header
// inside the same block. Null on anything out of bounds.
QImage DecodeDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize, bool withAlpha = false);
