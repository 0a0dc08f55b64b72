// Background images of a page: picture files (Windows metafile, JPEG,
// bitmap) stretched into rectangles behind every object, configured by the
// IMAGE sections of the page's settings file. Images are loaded from their
// files at every draw and never cached. Main thread.
//
// Also the JPEG reading and writing of the program (libjpeg).
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "page/drawcontext.h"
#include "page/graphobject.h"

class TKovImage {
 public:
  TKovRect ImageRect;    // display coordinates, right and bottom excluded
  int32_t Index = 0;  // number of its settings section; 0 for "IMAGE"
};

class TKovImageList {
 public:
  // Reads the image list of page `page` whose files live in pageDir (ends
  // with "/"; the default image is pageDir + "SIVU<n>" + ".WMF"/".JPG"/".BMP")
  // from the page settings file iniPath. Uses DrawContext.ZoomRect and the
  // SCREEN keys Width and Height. A missing file gives an empty list apart
  // from a default image.
  TKovImageList(const std::string& iniPath, const std::string& pageDir, int page);
  // An empty list.
  TKovImageList() = default;

  // Writes every entry into the settings file fileName (other keys and
  // sections stay); clears Changed. An empty list writes nothing.
  bool Save(const std::string& fileName);
  // Draws every entry on the context's target in list order.
  void Draw(TDrawContext& dc) const;
  // Moves every rectangle by (dx, dy) with the rectangle rule of area moves
  // (MoveRectBy); sets Changed when any rectangle moved.
  void MoveAll(int32_t dx, int32_t dy);

  struct TEntry {
    std::string Path;  // full path of the image file
    TKovImage Image;
  };
  std::vector<TEntry> Entries;
  bool Changed = false;

  int Count() const { return static_cast<int>(Entries.size()); }
};

// Loads a picture file by its extension (".WMF"/".EMF", ".JPG"/".JPEG",
// ".BMP", case-insensitive) into an image of its natural size. A null image when the
// file cannot be read.
QImage LoadPicture(const std::string& path);

// Decodes a JPEG file through libjpeg into Format_RGB32; a null image on any
// error (a damaged file never aborts the program).
QImage LoadJpeg(const std::string& path);
// Encodes image as a baseline JPEG of quality 1..100 (clamped). Returns false
// when the file cannot be written.
bool SaveJpeg(const QImage& image, const std::string& path, int quality);
// The JPEG file's bytes for the image at the quality (1-100), in memory.
bool JpegBytes(const QImage& image, int quality, std::string& bytes);

// A Windows metafile file of either kind, told apart by its content (an
// enhanced metafile is often saved under a .WMF name): LoadEmf or LoadWmf.
QImage LoadMetafile(const std::string& path, int width = 0, int height = 0);
// Plays an enhanced metafile (the project's metafile player, metafile.h)
// into width x height pixels on white (0, 0: the size of its frame at 96 dpi).
QImage LoadEmf(const std::string& path, int width = 0, int height = 0);
// Plays a Windows metafile (placeable or not) into an image of width x
// height pixels on white (0, 0: the metafile's own size). Null on failure.
QImage LoadWmf(const std::string& path, int width = 0, int height = 0);
