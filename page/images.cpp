#include "page/images.h"

#include <QByteArray>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "page/kovstream.h"
#include "page/metafile.h"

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

// CMYK rows (four bytes a pixel, as the decoder gives them) to the BGRX of
// Format_RGB32 in place. Adobe's files (the Adobe marker) store the inks
// inverted: 255 is no ink.
void CmykRowToRgb(unsigned char* row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x) {
    unsigned char* p = row + 4 * x;
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = static_cast<unsigned char>((y * k + 127) / 255);
    p[1] = static_cast<unsigned char>((m * k + 127) / 255);
    p[2] = static_cast<unsigned char>((c * k + 127) / 255);
    p[3] = 255;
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
  // CMYK and YCCK (the four-channel forms printers' tools save) come out as
  // CMYK and are converted row by row; everything else straight as BGRX, the
  // byte order of Format_RGB32 on little-endian.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = cinfo.saw_Adobe_marker;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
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
    if (jpeg_read_scanlines(&cinfo, &row, 1) == 1 && cmyk) CmykRowToRgb(row, cinfo.output_width, inverted);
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
  if (!ReadWholeFile(path, data) || IsEnhancedMetafileData(data.data(), data.size())) return QImage();
  return RenderMetafile(data.data(), data.size(), width, height);
}

QImage LoadEmf(const std::string& path, int width, int height) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, data) || !IsEnhancedMetafileData(data.data(), data.size())) return QImage();
  return RenderMetafile(data.data(), data.size(), width, height);
}

QImage LoadMetafile(const std::string& path, int width, int height) {
  std::vector<unsigned char> data;
  if (!ReadWholeFile(path, data)) return QImage();
  return RenderMetafile(data.data(), data.size(), width, height);
}

QImage LoadPicture(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  if (ext == ".WMF" || ext == ".EMF") return LoadMetafile(path);
  if (ext == ".JPG" || ext == ".JPEG") return LoadJpeg(path);
  if (ext == ".BMP") {
    // The 14-byte file header ("BM", size, reserved, offset of the pixels),
    // then a device-independent bitmap: decoded by the metafile player's
    // DIB decoder, which expands 16-bit pixels to full 8-bit levels (white
    // stays white) and checks every size against the file.
    std::vector<unsigned char> data;
    if (!ReadWholeFile(path, data) || data.size() < 14 + 12 || data[0] != 'B' || data[1] != 'M') return QImage();
    const uint32_t offBits = static_cast<uint32_t>(data[10]) | (static_cast<uint32_t>(data[11]) << 8) |
                             (static_cast<uint32_t>(data[12]) << 16) | (static_cast<uint32_t>(data[13]) << 24);
    QImage image;
    if (offBits >= 14 + 12 && offBits <= data.size())
      image = DecodeDib(data.data() + 14, offBits - 14, data.data() + offBits, data.size() - offBits);
    if (image.isNull()) return QImage();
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
      // A metafile plays straight at the size of its rectangle, over what
      // the page shows there (a picture that does not fill its frame
      // leaves the page background), as Windows plays it.
      std::vector<unsigned char> data;
      if (!ReadWholeFile(e.Path, data)) continue;
      const int w = r.Right - r.Left, h = r.Bottom - r.Top;
      if (w <= 0 || h <= 0 || w > kMetafileMaxSide || h > kMetafileMaxSide) continue;
      QImage* target = dc.TargetImage();
      const QRect device(r.Left - dc.WindowOrigin().x(), r.Top - dc.WindowOrigin().y(), w, h);
      if (target && target->rect().contains(device)) {
        image = target->copy(device).convertToFormat(QImage::Format_RGB32);
        if (!PlayMetafile(data.data(), data.size(), image)) image = QImage();
      } else {
        image = RenderMetafile(data.data(), data.size(), w, h);
      }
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
