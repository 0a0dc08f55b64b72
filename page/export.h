// The image export: a page, or a region of it, drawn at the export zoom and
// written as a BMP or JPEG file. The display's "Tallenna kuva", its image
// series and kovtool render all go through ExportPageImage, so a picture
// saved from the menu and one rendered headless are the same pixels.
// Main thread; a QGuiApplication must exist (fonts).
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

#include "page/render.h"

// The filters of the save dialog, by their index.
enum TImageFilter : int {
  kFilterColourBmp = 1,   // "Color Bitmap (*.bmp)"
  kFilterMonoBmp = 2,     // "Monochrome Bitmap (*.bmp)": the background white, every other colour black
  kFilterColourJpeg = 3,  // "Color JPEG (*.jpg)"
  kFilterMonoJpeg = 4,    // "Monochrome JPEG (*.jpg)": grey-scale on a white background
};

struct TExportRequest {
  int32_t Page = 1;
  // The region in page coordinates (left < right, top < bottom); without
  // one the page's whole scroll area.
  bool HasRegion = false;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  // Zoom in percent. Without a region 0 takes the page's own zoom (kovtool
  // render's default); with a region it must be above 0 (else nothing is
  // drawn and the export fails).
  int32_t Zoom = 100;
  int Filter = kFilterColourBmp;
  int Quality = 75;      // JPEG quality 1..100
  std::string FileName;  // ".bmp" or ".jpg" is appended when its name part has no "."
};

struct TExportResult {
  bool Ok = false;
  std::string Path;      // the file written (or that could not be written)
  TRenderResult Render;  // what was drawn (before the two-colour or grey conversion)
};

// The file name with the filter's extension appended when the name part
// (after the last "/") has no ".".
std::string ExportFileName(const std::string& fileName, int filter);

// Draws the page as the request says (the status layer on top) without
// writing anything; a null image when the size is empty or too large.
TRenderResult RenderExportImage(const TExportRequest& request);

// Draws and writes the image. The file is written beside its final name and
// renamed over it, so a failed export leaves no half-written picture.
TExportResult ExportPageImage(const TExportRequest& request);

// Encodes an image by the filter (BMP or JPEG bytes); false when it cannot.
bool EncodeExportImage(const QImage& image, int filter, int quality, std::string& bytes);
