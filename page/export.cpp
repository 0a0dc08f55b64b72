/*
 * Draws a page into an image, turns it into BMP or JPEG bytes and puts them in a file.
 * ExportPageImage settles the filter first, since the file name, the drawing and the encoding all
 * depend on it. Drawing and encoding can also be called separately, and a null image is how a
 * refused drawing reaches the encoder.
 */
#include "page/export.h"

#include <QBuffer>

#include "foundation/inifile.h"
#include "foundation/textutil.h"
#include "page/colours.h"
#include "page/images.h"

namespace {

bool IsBmp(int filter) {
  return filter == kFilterColourBmp || filter == kFilterMonoBmp;
}

// The bitmap's transparent colour (the page background) becomes white,
// every other colour black: a 1-bit bitmap.
QImage TwoColourMask(const QImage& image, QRgb transparent) {
  QImage mask(image.size(), QImage::Format_Mono);
  mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Setting the alpha bits on both sides makes the comparison depend on colour alone. The scan
  // line is read as QRgb, so the image must have 32 bits per pixel.
  const QRgb white = transparent | 0xFF000000u;
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) mask.setPixel(x, y, (line[x] | 0xFF000000u) == white ? 1 : 0);
  }
  return mask;
}

QImage GreyScale(const QImage& image) {
  return image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

std::string ExportFileName(const std::string& fileName, int filter) {
  const size_t slash = fileName.find_last_of('/');
  // Only the last part is searched for a dot: "v1.2/page" with a JPEG filter becomes
  // "v1.2/page.jpg".
  const std::string namePart = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  if (namePart.find('.') != std::string::npos) return fileName;
  return fileName + (IsBmp(filter) ? ".bmp" : ".jpg");
}

TRenderResult RenderExportImage(const TExportRequest& request) {
  TRenderRequest r;
  r.Page = request.Page;
  // The monochrome bitmap is drawn in colour, because its mask is made later by comparing pixels
  // with BackgroundColour.
  r.Monochrome = request.Filter == kFilterMonoJpeg;
  if (request.HasRegion) {
    const int32_t zoom = request.Zoom;
    if (zoom <= 0) return TRenderResult{};
    r.ZoomPercent = zoom;
    r.OriginX = request.Left;
    r.OriginY = request.Top;
    // The origin stays in page coordinates while the size is in pixels: Left 100, Right 300 at
    // zoom 150 gives width 300.
    r.Width = MulDiv(request.Right - request.Left, zoom, 100);
    r.Height = MulDiv(request.Bottom - request.Top, zoom, 100);
    if (request.Right <= request.Left || request.Bottom <= request.Top || r.Width <= 0 || r.Height <= 0)
      return TRenderResult{};
  } else {
    r.ZoomPercent = request.Zoom;
  }
  return RenderPage(r);
}

bool EncodeExportImage(const QImage& image, int filter, int quality, std::string& bytes) {
  bytes.clear();
  if (image.isNull()) return false;
  switch (filter) {
    case kFilterColourBmp:
    case kFilterMonoBmp: {
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      const QImage out = filter == kFilterMonoBmp ? TwoColourMask(image, BackgroundColour) : image;
      if (!out.save(&buffer, "BMP")) return false;
      bytes.assign(buffer.data().constData(), static_cast<size_t>(buffer.data().size()));
      return !bytes.empty();
    }
    case kFilterColourJpeg:
      return JpegBytes(image, quality, bytes);
    case kFilterMonoJpeg:
      return JpegBytes(GreyScale(image), quality, bytes);
    default:
      return false;
  }
}

TExportResult ExportPageImage(const TExportRequest& request) {
  TExportResult result;
  // The range test relies on the filter values being contiguous.
  const int filter = request.Filter >= kFilterColourBmp && request.Filter <= kFilterMonoJpeg
                         ? request.Filter
                         : kFilterColourBmp;
  result.Path = ExportFileName(request.FileName, filter);
  TExportRequest r = request;
  r.Filter = filter;
  result.Render = RenderExportImage(r);
  std::string bytes;
  // Returning here leaves Ok false and an existing file untouched, with Path and Render still
  // filled in.
  if (!EncodeExportImage(result.Render.Image, filter, request.Quality, bytes)) return result;
  result.Ok = ReplaceFile(result.Path, bytes);
  return result;
}
