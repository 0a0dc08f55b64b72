#include "page/images.h"

#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <emf2svg.h>
#include <uemf.h>
#include <uemf_endian.h>
#include <uemf_safe.h>
#include <jpeglib.h>
#include <jerror.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
}

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "page/kovstream.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Upper(path.substr(dot));
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Background pictures are small; a huge file is not read whole. Only regular
// files are read, opened without blocking: a FIFO under a picture's name
// must not stop the repaint.
constexpr size_t kMaxPictureBytes = size_t{64} << 20;

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& data) {
  return ReadFileBytes(path, data, kMaxPictureBytes + 1) && data.size() <= kMaxPictureBytes;
}

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the caller's setjmp point.
struct TJpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  std::longjmp(err->Jump, 1);
}

void JpegSilent(j_common_ptr, int) {}
void JpegSilentOutput(j_common_ptr) {}

// The error manager of one decode or encode: fatal errors jump back to the
// caller's setjmp, warnings and messages stay quiet.
jpeg_error_mgr* SilentJpegErrors(TJpegError& jerr) {
  jpeg_error_mgr* mgr = jpeg_std_error(&jerr.Mgr);
  mgr->error_exit = JpegErrorExit;
  mgr->emit_message = JpegSilent;
  mgr->output_message = JpegSilentOutput;
  return mgr;
}

// Limits of a background picture. A damaged or hostile header can claim any
// size, and a progressive file makes the decoder hold the whole image's
// coefficients before the first row comes out, so the size is checked right
// after the header, the decoder's own memory is capped, and a file may not
// carry more scans than any encoder writes (every scan is a pass over the
// whole image, and the pictures are decoded again at every full repaint).
constexpr JDIMENSION kMaxJpegSide = 16384;
constexpr uint64_t kMaxJpegPixels = uint64_t{8192} * 8192;
constexpr long kJpegMemoryLimit = 512L << 20;
constexpr int kMaxJpegScans = 100;

void JpegScanLimit(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    cinfo->err->msg_code = JERR_BAD_PROGRESSION;
    (*cinfo->err->error_exit)(cinfo);
  }
}

// Decodes into out (already sized by the caller on success). Kept free of
// objects with destructors, because of the longjmp.
bool DecodeJpeg(const unsigned char* data, unsigned long size, QImage* out) {
  jpeg_decompress_struct cinfo;
  TJpegError jerr;
  jpeg_progress_mgr progress;
  cinfo.err = SilentJpegErrors(jerr);
  if (setjmp(jerr.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kJpegMemoryLimit;
  std::memset(&progress, 0, sizeof progress);
  progress.progress_monitor = JpegScanLimit;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width == 0 || cinfo.image_height == 0 ||
      cinfo.image_width > kMaxJpegSide || cinfo.image_height > kMaxJpegSide ||
      uint64_t{cinfo.image_width} * cinfo.image_height > kMaxJpegPixels) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_BGRX;  // the byte order of Format_RGB32 on little-endian
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width == 0 || cinfo.output_height == 0 || cinfo.output_width > kMaxJpegSide ||
      cinfo.output_height > kMaxJpegSide || cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  *out = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB32);
  if (out->isNull()) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->fill(0xFFFFFFFFu);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool EncodeJpeg(const QImage& rgb, int quality, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct cinfo;
  TJpegError jerr;
  cinfo.err = SilentJpegErrors(jerr);
  if (setjmp(jerr.Jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Section names of images: "IMAGE" followed by an optional index.
bool IsImageSection(const std::string& name) { return name.size() > 4 && Upper(name.substr(0, 5)) == "IMAGE"; }

int32_t ImageSectionIndex(const std::string& name) {
  const std::string digits = name.size() > 5 ? name.substr(5, 10) : std::string();
  return digits.empty() ? 0 : ParseIntDef(digits, 0);
}

}  // namespace

QImage LoadJpeg(const std::string& path) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, data) || data.empty()) return QImage();
  QImage image;
  if (!DecodeJpeg(data.data(), static_cast<unsigned long>(data.size()), &image)) return QImage();
  return image;
}

bool SaveJpeg(const QImage& image, const std::string& path, int quality) {
  if (image.isNull()) return false;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpeg(rgb, std::clamp(quality, 1, 100), &buffer, &size);
  bool written = false;
  if (ok && buffer) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      written = std::fwrite(buffer, 1, size, f) == size;
      written = (std::fclose(f) == 0) && written;
    }
  }
  std::free(buffer);
  return written;
}

bool JpegBytes(const QImage& image, int quality, std::string& bytes) {
  bytes.clear();
  if (image.isNull()) return false;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpeg(rgb, std::clamp(quality, 1, 100), &buffer, &size);
  if (ok && buffer) bytes.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return ok && !bytes.empty();
}

QImage LoadWmf(const std::string& path, int width, int height) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, data) || data.size() < 18) return QImage();
  // The player allocates its record buffer from the header's largest record
  // size (in 16-bit words); a damaged header can claim gigabytes. No record
  // can be longer than the file, so the claim is cut to the file's length.
  {
    const bool placeable = data.size() >= 22 && data[0] == 0xD7 && data[1] == 0xCD && data[2] == 0xC6 && data[3] == 0x9A;
    const size_t header = placeable ? 22 : 0;
    if (data.size() < header + 18) return QImage();
    unsigned char* field = data.data() + header + 12;
    const uint32_t claimed = static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
                             (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24);
    const auto words = static_cast<uint32_t>((data.size() - header) / 2);
    if (claimed > words)
      for (int i = 0; i < 4; ++i) field[i] = static_cast<unsigned char>(words >> (8 * i));
  }

  wmfAPI* api = nullptr;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_gd_function;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return QImage();
  }
  QImage result;
  wmfD_Rect bbox;
  std::memset(&bbox, 0, sizeof bbox);
  if (wmf_mem_open(api, data.data(), static_cast<long>(data.size())) == wmf_E_None &&
      wmf_scan(api, 0, &bbox) == wmf_E_None) {
    unsigned int w = 0, h = 0;
    if (width > 0 && height > 0) {
      w = static_cast<unsigned int>(width);
      h = static_cast<unsigned int>(height);
    } else if (wmf_display_size(api, &w, &h, 96, 96) != wmf_E_None) {
      w = h = 0;
    }
    if (w > 0 && h > 0 && w <= 16384 && h <= 16384) {
      wmf_gd_t* gd = WMF_GD_GetData(api);
      gd->type = wmf_gd_image;
      gd->bbox = bbox;
      gd->width = w;
      gd->height = h;
      if (wmf_play(api, 0, &bbox) == wmf_E_None && gd->gd_image) {
        const int* pixels = wmf_gd_image_pixels(gd->gd_image);
        if (pixels) {
          result = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
          for (unsigned int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(static_cast<int>(y)));
            for (unsigned int x = 0; x < w; ++x)
              line[x] = 0xFF000000u | (static_cast<uint32_t>(pixels[y * w + x]) & 0x00FFFFFFu);
          }
        }
      }
    }
    wmf_mem_close(api);
  }
  // The true-colour image of the gd device is left to the caller, and the
  // library exports no gdImageDestroy: free its three blocks here.
  if (auto* im = static_cast<gdImagePtr>(WMF_GD_GetData(api)->gd_image)) {
    std::free(im->_tpixels);
    std::free(im->tpixels);
    std::free(im);
    WMF_GD_GetData(api)->gd_image = nullptr;
  }
  wmf_api_destroy(api);
  return result;
}

bool IsEnhancedMetafile(const std::vector<unsigned char>& data) {
  // EMR_HEADER: record type 1 first, the signature " EMF" at byte 40.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
           (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
  };
  return data.size() >= 88 && u32(0) == 1 && u32(40) == 0x464D4520u;
}

// The converter trusts the sizes and offsets inside the records; a damaged
// file could make it read past them. Every record is checked first with
// libuemf's own checks: it must lie inside the file and its fields inside
// the record. The list must end with EMR_EOF.
bool EnhancedMetafileRecordsSafe(const std::vector<unsigned char>& data) {
  const char* const begin = reinterpret_cast<const char*>(data.data());
  const char* const limit = begin + data.size();
  size_t offset = 0;
  for (int records = 0; records < 1000000 && offset + 8 <= data.size(); ++records) {
    const char* record = begin + offset;
    uint32_t size = 0, type = 0;
    // torev = 1: the record is in this machine's (little-endian) order, as EMF is.
    if (!U_emf_record_sizeok(record, limit, &size, &type, 1)) return false;
    if (size < 8 || size % 4 != 0 || size > data.size() - offset) return false;
    if (records == 0) {
      if (type != U_EMR_HEADER || size < 88) return false;
      // The description string (UTF-16, nDescription characters at
      // offDescription) must lie inside the header record.
      auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
               (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
      };
      // The converter reads it up to a zero character whenever its offset is
      // set, so a zero must come before the end of the record too.
      const uint64_t count = u32(60), at = u32(64);
      if (count > 0 || at > 0) {
        if (at < 88 || at + 2 * count > size) return false;
        bool terminated = false;
        for (uint64_t q = at; q + 2 <= size && !terminated; q += 2)
          terminated = data[offset + q] == 0 && data[offset + q + 1] == 0;
        if (!terminated) return false;
      }
    }
    if (!U_emf_record_safe(record)) return false;
    if (type == U_EMR_EOF) return true;
    offset += size;
  }
  return false;
}

QImage LoadEmf(const std::string& path, int width, int height) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, data) || !IsEnhancedMetafile(data) || !EnhancedMetafileRecordsSafe(data)) return QImage();
  // The frame of the header (hundredths of a millimetre) gives the natural
  // size at 96 pixels an inch when none is asked for.
  auto i32 = [&](size_t at) {
    return static_cast<int32_t>(static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
                                (static_cast<uint32_t>(data[at + 2]) << 16) |
                                (static_cast<uint32_t>(data[at + 3]) << 24));
  };
  if (width <= 0 || height <= 0) {
    width = static_cast<int>(((static_cast<int64_t>(i32(32)) - i32(24)) * 96 + 1270) / 2540);
    height = static_cast<int>(((static_cast<int64_t>(i32(36)) - i32(28)) * 96 + 1270) / 2540);
  }
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return QImage();

  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  // No element prefix: with one the library leaks its "prefix:" string on
  // every call, and Qt reads plain SVG elements anyway.
  options.nameSpace = nullptr;
  options.svgDelimiter = true;
  options.emfplus = true;
  options.imgWidth = width;
  options.imgHeight = height;
  char* svg = nullptr;
  size_t svgLength = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(data.data()), data.size(), &svg, &svgLength, &options);
  QByteArray document;
  if (svg) {
    document = QByteArray(svg, static_cast<qsizetype>(svgLength));
    std::free(svg);
  }
  if (!ok || document.isEmpty()) return QImage();
  QSvgRenderer renderer(document);
  if (!renderer.isValid()) return QImage();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(0xFFFFFFFFu);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, width, height));
  painter.end();
  return image;
}

QImage LoadMetafile(const std::string& path, int width, int height) {
  std::vector<unsigned char> head;
  if (!ReadFileBytes(path, head, 88)) return QImage();
  return IsEnhancedMetafile(head) ? LoadEmf(path, width, height) : LoadWmf(path, width, height);
}

QImage LoadPicture(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  if (ext == ".WMF" || ext == ".EMF") return LoadMetafile(path);
  if (ext == ".JPG" || ext == ".JPEG") return LoadJpeg(path);
  if (ext == ".BMP") {
    std::vector<unsigned char> data;
    QImage image;
    if (!ReadWholeFile(path, data) ||
        !image.loadFromData(data.data(), static_cast<int>(data.size()), "BMP"))
      return QImage();
    return image.convertToFormat(QImage::Format_RGB32);
  }
  return QImage();
}

// ---- The page's image list ------------------------------------------------

TKovImageList::TKovImageList(const std::string& iniPath, const std::string& pageDir, int page) {
  Changed = false;
  const std::string base = pageDir + "SIVU" + std::to_string(page);
  const int32_t pageWidth = Vakiot.ScreenWidth, pageHeight = Vakiot.ScreenHeight;

  // The default page image: the first of SIVU<n>.WMF, .JPG, .BMP that exists.
  bool defaultWaiting = false;
  for (const char* ext : {".WMF", ".JPG", ".BMP"}) {
    const std::string candidate = base + ext;
    if (!FileExists(candidate)) continue;
    TEntry e;
    e.Path = LocateFile(candidate);
    e.Image.Index = 0;
    DrawContext.ZoomRect(0, 0, pageWidth, pageHeight, e.Image.ImageRect);
    Entries.push_back(e);
    defaultWaiting = true;
    break;
  }

  const TIniFile ini(iniPath);
  for (const std::string& section : ini.Sections()) {
    if (!IsImageSection(section)) continue;
    const int32_t index = ImageSectionIndex(section);
    int32_t defX = 0, defY = 20, defW = 0, defH = 0;
    std::string defFile;
    if (defaultWaiting && !Entries.empty() && (Upper(section) == "IMAGE" || index == 0)) {
      // This section configures the default image; it moves to the end.
      defFile = FileNameOf(Entries.front().Path);
      Entries.erase(Entries.begin());
      defX = 0;
      defY = 0;
      defW = pageWidth;
      defH = pageHeight;
      defaultWaiting = false;
    }
    const int32_t x = ini.ReadInteger(section, "OrigX", defX);
    const int32_t y = ini.ReadInteger(section, "OrigY", defY);
    const int32_t w = ini.ReadInteger(section, "Width", defW);
    const int32_t h = ini.ReadInteger(section, "Height", defH);
    const std::string file = ini.ReadString(section, "File", defFile);
    TEntry e;
    DrawContext.ZoomRect(x, y, w, h, e.Image.ImageRect);
    e.Image.Index = index;
    const TKovRect& r = e.Image.ImageRect;
    if (index < 0 || r.Left >= r.Right || r.Top >= r.Bottom || file.empty()) continue;
    const std::string path = pageDir + NativeSeparators(file);
    if (!FileExists(path)) continue;
    e.Path = LocateFile(path);
    Entries.push_back(e);
  }
}

bool TKovImageList::Save(const std::string& fileName) {
  Changed = false;
  bool ok = true;
  for (const TEntry& e : Entries) {
    const std::string section = e.Image.Index == 0 ? std::string("IMAGE") : "IMAGE" + std::to_string(e.Image.Index);
    const TKovRect& r = e.Image.ImageRect;
    ok = IniWriteString(fileName, section, "OrigX", std::to_string(r.Left)) && ok;
    ok = IniWriteString(fileName, section, "OrigY", std::to_string(r.Top)) && ok;
    ok = IniWriteString(fileName, section, "Width", std::to_string(r.Right - r.Left)) && ok;
    ok = IniWriteString(fileName, section, "Height", std::to_string(r.Bottom - r.Top)) && ok;
    ok = IniWriteString(fileName, section, "File", FileNameOf(e.Path)) && ok;
  }
  return ok;
}

void TKovImageList::Draw(TDrawContext& dc) const {
  for (const TEntry& e : Entries) {
    const std::string ext = ExtensionOf(e.Path);
    const TKovRect& r = e.Image.ImageRect;
    QImage image;
    if (ext == ".WMF") {
      // A metafile plays straight at the size of its rectangle.
      image = LoadMetafile(e.Path, r.Right - r.Left, r.Bottom - r.Top);
    } else if (ext == ".JPG" || ext == ".BMP") {
      image = LoadPicture(e.Path);
    }
    dc.StretchImage(r, image);
  }
}

void TKovImageList::MoveAll(int32_t dx, int32_t dy) {
  for (TEntry& e : Entries)
    if (MoveRectBy(e.Image.ImageRect, dx, dy)) Changed = true;
}
