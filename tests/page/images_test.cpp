// Picture loading (JPEG through libjpeg, bitmaps, Windows metafiles) and the
// page's background image list.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "metafile_writers.h"
#include "foundation/inifile.h"
#include "page/images.h"

#include <sys/resource.h>
#include <sys/stat.h>

extern "C" {
#include <jpeglib.h>
}

namespace {

// Compares red, green and blue one by one and ignores alpha. A channel may differ by the tolerance
// itself, so with the default a difference of 12 passes and 13 fails; the slack is for lossy JPEG
// colours.
bool Near(QRgb a, QRgb b, int tolerance = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Each test gets its own temporary folder, which QTemporaryDir deletes with the fixture, so file
// names can be reused from test to test.
class ImagesTest : public DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    // This is the global DrawContext, not the fixture's dc_. Image rectangles are scaled by its
    // zoom, so 100 makes them equal the numbers in the INI file.
    DrawContext.ZoomX = DrawContext.ZoomY = 100;
    DrawContext.OriginX = DrawContext.OriginY = 0;
    // The slash at the end lets every helper and test append a bare file name.
    dir_ = dirHolder_.path().toStdString() + "/";
  }
  void TearDown() override {
    // ImageSections changes the global zoom, which would otherwise leak into tests that run later
    // in the same process.
    DrawContext.ZoomX = DrawContext.ZoomY = 100;
    DrawFixture::TearDown();
  }
  // The stream is closed when the function returns, so a call such as LoadJpeg(Write(...)) opens a
  // finished file. Writing a name again replaces its contents.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir_ + name;
  }
  // Lines end in CR LF, and the binary mode keeps them exactly so.
  std::string WriteText(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(dir_ + name, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
    return dir_ + name;
  }
  // Two-colour picture: left half red, right half blue.
  static QImage Halves(int w, int h) {
    // The split is at w / 2 in whole pixels: with w = 10, columns 0 to 4 are red and 5 to 9 blue.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, x < w / 2 ? kRed : kBlue);
    return img;
  }
  // EXPECT is used because a fatal ASSERT needs a function that returns void; the path is returned
  // even when saving failed.
  std::string WriteBmp(const std::string& name, const QImage& img) {
    EXPECT_TRUE(img.save(QString::fromStdString(dir_ + name), "BMP"));
    return dir_ + name;
  }
  // Blue fills the upper half (y 0 to 50) and red the lower half of a 100 by 100 picture, so a
  // test can tell from two pixels whether it was scaled and kept upright.
  std::vector<uint8_t> BlueOverRedWmf() {
    TWmfWriter w;
    w.SolidBrush(0, 0, 255, 0);
    w.Rect(0, 0, 100, 50);
    w.SolidBrush(255, 0, 0, 1);
    w.Rect(0, 50, 100, 100);
    return w.Bytes(100, 100, 2);
  }

  QTemporaryDir dirHolder_;
  std::string dir_;
};

// ---- Loaders --------------------------------------------------------------

TEST_F(ImagesTest, JpegRoundTripKeepsColours) {
  const std::string path = dir_ + "a.jpg";
  ASSERT_TRUE(SaveJpeg(Halves(64, 32), path, 95));
  const QImage back = LoadJpeg(path);
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.size(), QSize(64, 32));
  // Both samples lie well away from the colour border at x = 32, where JPEG compression may blend
  // the halves.
  EXPECT_TRUE(Near(back.pixel(10, 16), kRed)) << std::hex << back.pixel(10, 16);
  EXPECT_TRUE(Near(back.pixel(54, 16), kBlue)) << std::hex << back.pixel(54, 16);
}

TEST_F(ImagesTest, JpegQualityChangesTheFile) {
  QImage noisy(96, 96, QImage::Format_RGB32);
  // A fixed seed gives the same noise on every run. Noise compresses badly, so the quality setting
  // shows clearly in the file size.
  uint32_t seed = 12345;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      seed = seed * 1103515245u + 12345u;
      // The shift leaves 24 random bits for the colour, so the alpha byte stays 0xFF.
      noisy.setPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  ASSERT_TRUE(SaveJpeg(noisy, dir_ + "lo.jpg", 10));
  ASSERT_TRUE(SaveJpeg(noisy, dir_ + "hi.jpg", 95));
  // The streams open at their end, so tellg gives the file size; the low quality file must be
  // under half the size of the other.
  std::ifstream lo(dir_ + "lo.jpg", std::ios::binary | std::ios::ate), hi(dir_ + "hi.jpg", std::ios::binary | std::ios::ate);
  EXPECT_LT(lo.tellg() * 2, hi.tellg());
}

TEST_F(ImagesTest, JpegFailuresAreResultsNotCrashes) {
  EXPECT_FALSE(SaveJpeg(Halves(8, 8), dir_ + "no/such/dir/a.jpg", 80));
  EXPECT_FALSE(SaveJpeg(QImage(), dir_ + "b.jpg", 80));
  EXPECT_TRUE(LoadJpeg(dir_ + "missing.jpg").isNull());
  EXPECT_TRUE(LoadJpeg(Write("garbage.jpg", std::vector<uint8_t>(300, 0x5A))).isNull());
  ASSERT_TRUE(SaveJpeg(Halves(64, 64), dir_ + "whole.jpg", 90));
  std::ifstream in(dir_ + "whole.jpg", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The cuts leave only the start marker, a few header bytes, or a third of the file. A decoder
  // may give up or return a partly filled picture, but a picture must have the full 64 by 64 size.
  for (size_t cut : {size_t{2}, size_t{20}, bytes.size() / 3}) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    const QImage img = LoadJpeg(Write("cut.jpg", part));
    EXPECT_TRUE(img.isNull() || img.size() == QSize(64, 64)) << cut;  // never a crash or a wrong size
  }
}

namespace {

// A small grey JPEG written through libjpeg, baseline or progressive.
std::vector<uint8_t> GreyJpeg(bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // The error manager has to be in place before jpeg_create_compress, which already reports its
  // errors through it.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer and replaces it as the output grows, so buffer and size are
  // final only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. The progressive scan script comes
  // after them, because jpeg_set_defaults clears any script.
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[16 * 3];
  std::fill(std::begin(row), std::end(row), static_cast<unsigned char>(128));
  // The same grey row is handed over for all 16 lines.
  JSAMPROW r = row;
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &r, 1);
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  // jpeg_destroy_compress does not release the memory destination's buffer; the caller owns it and
  // frees it after the copy.
  std::free(buffer);
  return bytes;
}

// The frame header (SOF0 or SOF2) made to claim another size.
void ClaimSize(std::vector<uint8_t>& jpeg, int width, int height) {
  // After the two marker bytes come a two-byte length and one byte of precision, so the height is
  // at i + 5 and the width at i + 7, high byte first: 10000 is 0x2710 and is stored as 0x27, 0x10.
  // Only the first frame header is changed, and the loop bound keeps i + 8 inside the data.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return;
    }
}

// On Linux ru_maxrss is in kilobytes. It is a peak and never falls, so the difference of two calls
// shows only growth beyond the highest use so far.
long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

// A few hundred bytes must not make the display allocate gigabytes or loop
// over scans for ever at every repaint: the size is judged from the header.
TEST_F(ImagesTest, JpegBombsAreRefusedFromTheirHeader) {
  const std::vector<uint8_t> baseline = GreyJpeg(false), progressive = GreyJpeg(true);
  // The unchanged progressive file must load, which ties the refusals below to the changes made to
  // it and not to the format.
  ASSERT_FALSE(LoadJpeg(Write("ok.jpg", progressive)).isNull());

  std::vector<uint8_t> wide = baseline;
  ClaimSize(wide, 10000, 10000);  // each side allowed, the area is not
  EXPECT_TRUE(LoadJpeg(Write("wide.jpg", wide)).isNull());

  std::vector<uint8_t> huge = progressive;
  // 60000 fits the 16-bit field and is below libjpeg's own limit of 65500 a side. The area would
  // be 3.6 billion pixels, over 14 GB at four bytes each.
  ClaimSize(huge, 60000, 60000);
  const long before = PeakRssKb();
  EXPECT_TRUE(LoadJpeg(Write("huge.jpg", huge)).isNull());
  EXPECT_LT(PeakRssKb() - before, 256L * 1024) << "kB more at the peak";

  // The last scan over and over: every scan is a pass over the image.
  std::vector<uint8_t> scans = progressive;
  size_t lastScan = 0;
  // 0xFF 0xDA starts a scan. Inside compressed data a 0xFF byte is followed by a stuffed zero, so
  // the pair does not turn up there by chance, and the last match is the last scan.
  for (size_t i = 0; i + 1 < scans.size(); ++i)
    if (scans[i] == 0xFF && scans[i + 1] == 0xDA) lastScan = i;
  ASSERT_GT(lastScan, 0u);
  const std::vector<uint8_t> scan(scans.begin() + static_cast<long>(lastScan), scans.end() - 2);  // up to EOI
  // Each copy goes in before the two-byte end marker, so the file stays well formed with 150 extra
  // scans. The scan is a separate vector because inserting a vector's own range into itself is not
  // allowed.
  for (int k = 0; k < 150; ++k) scans.insert(scans.end() - 2, scan.begin(), scan.end());
  EXPECT_TRUE(LoadJpeg(Write("scans.jpg", scans)).isNull());
}

TEST_F(ImagesTest, PicturesByExtension) {
  WriteBmp("p.bmp", Halves(20, 10));
  ASSERT_TRUE(SaveJpeg(Halves(20, 10), dir_ + "p.JPG", 95));
  Write("p.wmf", BlueOverRedWmf());
  const QImage bmp = LoadPicture(dir_ + "p.bmp");
  ASSERT_EQ(bmp.size(), QSize(20, 10));
  // BMP is lossless, so the colour is compared exactly; the OR sets the alpha bits to match kRed.
  EXPECT_EQ(bmp.pixel(2, 2) | 0xFF000000u, kRed);
  EXPECT_EQ(LoadPicture(dir_ + "p.JPG").size(), QSize(20, 10));
  EXPECT_EQ(LoadPicture(dir_ + "p.wmf").size(), QSize(100, 100));
  EXPECT_TRUE(LoadPicture(dir_ + "p.png").isNull());
}

TEST_F(ImagesTest, MetafilePlaysAtTheAskedSize) {
  const std::string path = Write("m.wmf", BlueOverRedWmf());
  const QImage img = LoadWmf(path, 40, 60);
  ASSERT_EQ(img.size(), QSize(40, 60));
  // At 60 pixels high the border between the colours moves from y = 50 to y = 30, so y = 10 is
  // blue and y = 50 is red.
  EXPECT_TRUE(Near(img.pixel(20, 10), kBlue, 2)) << std::hex << img.pixel(20, 10);
  EXPECT_TRUE(Near(img.pixel(20, 50), kRed, 2)) << std::hex << img.pixel(20, 50);
}

// A header that claims a record of gigabytes plays as the file it is,
// without the player reserving what the header claims.
TEST_F(ImagesTest, MetafileWithAHugeRecordClaimPlaysWithoutReservingIt) {
  std::vector<uint8_t> bytes = BlueOverRedWmf();
  // The placeable header takes 22 bytes, and the largest-record field is 12 bytes into the
  // standard header after it. The loop stores 0x7FFFFFF0 low byte first, as F0 FF FF 7F; the field
  // counts 16-bit words, so the claim is nearly 4 GB.
  for (int i = 0; i < 4; ++i) bytes[22 + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(0x7FFFFFF0u >> (8 * i));
  const std::string path = Write("claim.wmf", bytes);
  const long before = PeakRssKb();
  const QImage img = LoadWmf(path, 40, 60);
  EXPECT_LT(PeakRssKb() - before, 64L * 1024) << "kB more at the peak";
  ASSERT_EQ(img.size(), QSize(40, 60));
  EXPECT_TRUE(Near(img.pixel(20, 10), kBlue, 2)) << std::hex << img.pixel(20, 10);
}

TEST_F(ImagesTest, EnhancedMetafileUnderAWmfName) {
  TEmfWriter w;
  w.SolidBrush(1, 0x00FF0000u);  // blue (0x00BBGGRR)
  w.Rect(0, 0, 100, 50);
  w.SolidBrush(2, 0x000000FFu);  // red
  w.Rect(0, 50, 100, 100);
  const std::string path = Write("e.wmf", w.Bytes(100, 100));
  EXPECT_TRUE(LoadWmf(path).isNull()) << "not a Windows metafile of the old kind";
  // LoadWmf refuses the file, while LoadMetafile accepts it under the same name, so the contents
  // decide and not the extension.
  const QImage img = LoadMetafile(path, 40, 60);
  ASSERT_EQ(img.size(), QSize(40, 60));
  EXPECT_TRUE(Near(img.pixel(20, 10), kBlue, 8)) << std::hex << img.pixel(20, 10);
  EXPECT_TRUE(Near(img.pixel(20, 50), kRed, 8)) << std::hex << img.pixel(20, 50);
  EXPECT_EQ(LoadPicture(path).size(), QSize(100, 100));
}

TEST_F(ImagesTest, DamagedEnhancedMetafile) {
  TEmfWriter w;
  w.SolidBrush(1, 0x00FF0000u);
  w.Rect(0, 0, 100, 50);
  std::vector<uint8_t> bad = w.Bytes(100, 100);
  // The first 88 bytes, the length of the basic EMF header, stay intact so that the damage falls
  // on what follows. A step of 7 hits a different byte of the four-byte fields each time.
  for (size_t i = 88; i < bad.size(); i += 7) bad[i] = 0xFF;
  (void)LoadMetafile(Write("bad.wmf", bad), 20, 20);  // any picture or none, never a crash
  std::vector<uint8_t> cut = w.Bytes(100, 100);
  cut.resize(100);
  (void)LoadMetafile(Write("cut.wmf", cut), 20, 20);
}

TEST_F(ImagesTest, DamagedMetafilesGiveNullImages) {
  std::vector<uint8_t> good = BlueOverRedWmf();
  EXPECT_TRUE(LoadWmf(Write("g.wmf", std::vector<uint8_t>(200, 0xA5))).isNull());
  // Ten bytes are fewer than the 22-byte placeable header.
  EXPECT_TRUE(LoadWmf(Write("t.wmf", std::vector<uint8_t>(good.begin(), good.begin() + 10))).isNull());
  EXPECT_TRUE(LoadWmf(dir_ + "none.wmf").isNull());
  // A record that claims to run past the end of the file.
  std::vector<uint8_t> bad = good;
  // The first record starts at byte 40, after headers of 22 and 18 bytes, with its size in words.
  // The low half becomes 0xFFFF, at least 65535 words or 131070 bytes, far more than the file
  // holds.
  bad[22 + 18] = 0xFF;
  bad[22 + 19] = 0xFF;
  (void)LoadWmf(Write("r.wmf", bad), 20, 20);  // any result but no crash
}

// Bounded mutation runs over the three decoders: damaged pictures give a
// picture or none, never a crash (the sanitizers watch the libraries too).
TEST_F(ImagesTest, MutatedPicturesNeverCrash) {
  ASSERT_TRUE(SaveJpeg(Halves(24, 16), dir_ + "seed.jpg", 80));
  std::ifstream in(dir_ + "seed.jpg", std::ios::binary);
  const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TEmfWriter emf;
  emf.SolidBrush(1, 0x00FF0000u);
  emf.Rect(0, 0, 30, 20);
  const std::vector<std::vector<uint8_t>> seeds{jpeg, BlueOverRedWmf(), emf.Bytes(40, 40)};
  // The generator is a xorshift, which would stay at zero for ever if started there. The fixed
  // start makes a failing round repeat on the next run.
  uint32_t rng = 0x2545F491u;
  auto next = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
  };
  constexpr int kRounds = 150;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t k = 0; k < seeds.size(); ++k) {
      std::vector<uint8_t> bytes = seeds[k];
      // One to six bytes are overwritten, and about one file in four is then also cut, possibly to
      // nothing.
      const int flips = 1 + static_cast<int>(next() % 6);
      for (int f = 0; f < flips; ++f) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
      if (next() % 4 == 0) bytes.resize(next() % bytes.size());
      const std::string path = Write(k == 0 ? "f.jpg" : "f.wmf", bytes);
      // Both metafile kinds go through LoadMetafile under the same extension, so a damaged
      // signature can also send a file down the wrong path.
      const QImage img = k == 0 ? LoadJpeg(path) : LoadMetafile(path, 30, 30);
      if (!img.isNull()) {
        // A changed JPEG header can claim up to 65535 pixels a side; whatever is accepted must
        // stay within 16384 in width.
        EXPECT_LE(img.width(), 16384);
      }
    }
  }
}

// ---- The page's image list ------------------------------------------------

TEST_F(ImagesTest, DefaultImageCoversThePage) {
  ASSERT_TRUE(SaveJpeg(Halves(32, 16), dir_ + "SIVU3.JPG", 90));
  const TKovImageList list(dir_ + "SIVU3.INI", dir_, 3);
  ASSERT_EQ(list.Count(), 1);
  // Without an INI file the picture is stretched over 640 by 480, whatever its own size, here 32
  // by 16.
  EXPECT_EQ(list.Entries[0].Image.ImageRect, (TKovRect{0, 0, 640, 480}));
  EXPECT_EQ(list.Entries[0].Image.Index, 0);
  EXPECT_EQ(list.Entries[0].Path, dir_ + "SIVU3.JPG");
}

TEST_F(ImagesTest, ImageSectionResizesTheDefault) {
  ASSERT_TRUE(SaveJpeg(Halves(32, 16), dir_ + "SIVU3.JPG", 90));
  // The section has no File key, so it only changes the rectangle of the default picture and adds
  // no second entry.
  WriteText("SIVU3.INI", {"[IMAGE]", "Width=200", "Height=100"});
  const TKovImageList list(dir_ + "SIVU3.INI", dir_, 3);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entries[0].Image.ImageRect, (TKovRect{0, 0, 200, 100}));
  EXPECT_EQ(list.Entries[0].Path, dir_ + "SIVU3.JPG");
}

TEST_F(ImagesTest, MetafileWinsOverJpegAsDefault) {
  ASSERT_TRUE(SaveJpeg(Halves(32, 16), dir_ + "SIVU3.JPG", 90));
  Write("sivu3.wmf", BlueOverRedWmf());  // found case-insensitively
  const TKovImageList list(dir_ + "SIVU3.INI", dir_, 3);
  ASSERT_EQ(list.Count(), 1);
  // The path carries the name as it is on the disk, which matters on a file system that tells
  // upper from lower case.
  EXPECT_EQ(list.Entries[0].Path, dir_ + "sivu3.wmf");
}

// One INI file and what must come out of it. rects and indexes run in parallel, one element for
// each entry kept, in file order. The name becomes part of the test name, so it may hold only
// letters, digits and underscores.
struct SectionCase {
  const char* name;
  std::vector<std::string> ini;
  int zoom;
  std::vector<TKovRect> rects;
  std::vector<int> indexes;
};

class ImageSections : public ImagesTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(ImageSections, ReadInFileOrderAndSkipped) {
  const SectionCase& c = GetParam();
  WriteBmp("pic.bmp", Halves(10, 10));
  WriteText("SIVU5.INI", c.ini);
  // The zoom has to be set before the list is built, because the constructor already computes the
  // scaled rectangles.
  DrawContext.ZoomX = DrawContext.ZoomY = c.zoom;
  const TKovImageList list(dir_ + "SIVU5.INI", dir_, 5);
  std::vector<TKovRect> rects;
  std::vector<int> indexes;
  for (const auto& e : list.Entries) {
    rects.push_back(e.Image.ImageRect);
    indexes.push_back(e.Image.Index);
  }
  EXPECT_EQ(rects, c.rects);
  EXPECT_EQ(indexes, c.indexes);
}

// At zoom 200 the first case gives left 10 * 2 = 20, top 20 * 2 = 40, right (10 + 50) * 2 = 120
// and bottom (20 + 40) * 2 = 120. A missing OrigX counts as 0 and a missing OrigY as 20. Entries
// are dropped for a negative index, a zero width, a file that is not there or no File key, while
// IMAGEX, with no number, is kept as index 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSections,
    ::testing::Values(
        SectionCase{"Image2AtZoom200",
                    {"[IMAGE2]", "File=pic.bmp", "OrigX=10", "OrigY=20", "Width=50", "Height=40"},
                    200,
                    {{20, 40, 120, 120}},
                    {2}},
        SectionCase{"NewEntryDefaultsToY20",
                    {"[Image7]", "File=PIC.BMP", "Width=5", "Height=5"}, 100, {{0, 20, 5, 25}}, {7}},
        SectionCase{"SkipsNegativeEmptyMissing",
                    {"[IMAGE-1]", "File=pic.bmp", "Width=5", "Height=5", "[IMAGE3]", "File=pic.bmp", "Width=0",
                     "Height=5", "[IMAGE4]", "File=nothere.bmp", "Width=5", "Height=5", "[IMAGE5]", "Width=5",
                     "Height=5", "[IMAGEX]", "File=pic.bmp", "OrigY=1", "Width=3", "Height=3"},
                    100,
                    {{0, 1, 3, 4}},
                    {0}},
        SectionCase{"OtherSectionsIgnored",
                    {"[SCREEN]", "Width=5", "[IMAG]", "File=pic.bmp", "Width=5", "Height=5", "[IMAGE1]",
                     "File=pic.bmp", "OrigX=1", "OrigY=2", "Width=3", "Height=4"},
                    100,
                    {{1, 2, 4, 6}},
                    {1}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ImagesTest, SaveWritesIndexZeroToImage) {
  WriteBmp("pic.bmp", Halves(10, 10));
  const std::string ini = WriteText("SIVU5.INI", {"[SCREEN]", "Zoom=100", "[IMAGE0]", "File=pic.bmp", "Width=5",
                                                  "Height=6", "[IMAGE9]", "File=pic.bmp", "OrigX=7", "Width=8",
                                                  "Height=9"});
  TKovImageList list(ini, dir_, 5);
  ASSERT_EQ(list.Count(), 2);
  // IMAGE0 has no OrigX and moves from 0 to 10; IMAGE9 moves from 7 to 17. OrigY was given for
  // neither, so the default of 20 is what gets written.
  list.MoveAll(10, 0);
  EXPECT_TRUE(list.Changed);
  const std::string out = dir_ + "OUT.INI";
  // The target already has a section of its own with another zoom than the source. Save must leave
  // it alone, so 150 is expected at the end.
  WriteText("OUT.INI", {"[SCREEN]", "Zoom=150"});
  EXPECT_TRUE(list.Save(out));
  EXPECT_FALSE(list.Changed);
  const TIniFile back(out);
  EXPECT_EQ(back.ReadInteger("IMAGE", "OrigX", -1), 10);
  EXPECT_EQ(back.ReadInteger("IMAGE", "Width", -1), 5);
  EXPECT_EQ(back.ReadInteger("IMAGE", "Height", -1), 6);
  // The file name is written as it stood in the INI file, without the folder.
  EXPECT_EQ(back.ReadString("IMAGE", "File", ""), "pic.bmp");
  EXPECT_FALSE(back.SectionExists("IMAGE0"));
  EXPECT_EQ(back.ReadInteger("IMAGE9", "OrigX", -1), 17);
  EXPECT_EQ(back.ReadInteger("IMAGE9", "OrigY", -1), 20);
  EXPECT_EQ(back.ReadInteger("SCREEN", "Zoom", -1), 150);
}

TEST_F(ImagesTest, EmptyListSavesNothing) {
  TKovImageList list;
  // The flag is set by hand to show that Save clears it and reports success even when there is
  // nothing to write and no file is made.
  list.Changed = true;
  EXPECT_TRUE(list.Save(dir_ + "EMPTY.INI"));
  EXPECT_FALSE(list.Changed);
  EXPECT_FALSE(TIniFile(dir_ + "EMPTY.INI").Exists());
}

TEST_F(ImagesTest, DrawStretchesEveryImageIntoItsRect) {
  WriteBmp("pic.bmp", Halves(10, 10));
  Write("m.wmf", BlueOverRedWmf());
  ASSERT_TRUE(SaveJpeg(Halves(16, 16), dir_ + "j.jpg", 95));
  WriteText("SIVU5.INI", {"[IMAGE1]", "File=pic.bmp", "OrigX=10", "OrigY=10", "Width=40", "Height=20",
                          "[IMAGE2]", "File=m.wmf", "OrigX=100", "OrigY=10", "Width=30", "Height=40",
                          "[IMAGE3]", "File=j.jpg", "OrigX=10", "OrigY=80", "Width=60", "Height=30"});
  const TKovImageList list(dir_ + "SIVU5.INI", dir_, 5);
  ASSERT_EQ(list.Count(), 3);
  list.Draw(*dc_);
  // The bitmap covers x 10 to 50 and y 10 to 30, each source pixel four wide, so red ends at 10 +
  // 5 * 4 = 30. The right and bottom edges lie outside, so x = 50 and y = 30 stay white.
  EXPECT_EQ(Px(15, 15), kRed);
  EXPECT_EQ(Px(45, 25), kBlue);
  EXPECT_EQ(Px(50, 15), kWhite) << "right edge excluded";
  EXPECT_EQ(Px(15, 30), kWhite) << "bottom edge excluded";
  // The metafile covers y 10 to 50 and changes colour at y = 30.
  EXPECT_TRUE(Near(Px(115, 15), kBlue, 2));
  EXPECT_TRUE(Near(Px(115, 45), kRed, 2));
  EXPECT_EQ(Px(130, 30), kWhite);
  // The JPEG covers x 10 to 70 and changes colour at x = 40; it is lossy, so the wider default
  // tolerance applies.
  EXPECT_TRUE(Near(Px(20, 95), kRed));
  EXPECT_TRUE(Near(Px(60, 95), kBlue));
}

TEST_F(ImagesTest, HugeRectanglesFromADamagedFileDrawClipped) {
  WriteBmp("pic.bmp", Halves(10, 10));
  Write("m.wmf", BlueOverRedWmf());
  // The bitmap's size still fits a signed 32-bit number. Each of its ten columns would be 200
  // million pixels wide, so the whole visible target lies in the first, red one.
  WriteText("SIVU5.INI", {"[IMAGE1]", "File=pic.bmp", "OrigX=0", "OrigY=0", "Width=2000000000", "Height=2000000000",
                          "[IMAGE2]", "File=m.wmf", "OrigX=0", "OrigY=0", "Width=100000", "Height=100000"});
  const TKovImageList list(dir_ + "SIVU5.INI", dir_, 5);
  // Size is no reason to drop an entry while reading; both are kept, and the limit acts only when
  // drawing.
  ASSERT_EQ(list.Count(), 2);
  list.Draw(*dc_);  // the metafile is too large to play and is left out
  EXPECT_EQ(Px(5, 5), kRed);
}

// A FIFO under a picture's name (no writer at its other end) is no picture:
// the repaint goes on, with the images that are files.
TEST_F(ImagesTest, AFifoUnderAPictureNameDoesNotStopTheRepaint) {
  WriteBmp("pic.bmp", Halves(10, 10));
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would hang
  // here. SIVU5.WMF takes the place of the page's default picture, the others are named in the INI
  // file.
  for (const char* name : {"SIVU5.WMF", "f.bmp", "f.jpg", "f.wmf"})
    ASSERT_EQ(mkfifo((dir_ + name).c_str(), 0600), 0) << name;
  WriteText("SIVU5.INI", {"[IMAGE1]", "File=f.bmp", "OrigX=0", "OrigY=0", "Width=20", "Height=20",
                          "[IMAGE2]", "File=f.jpg", "OrigX=0", "OrigY=0", "Width=20", "Height=20",
                          "[IMAGE3]", "File=f.wmf", "OrigX=0", "OrigY=0", "Width=20", "Height=20",
                          "[IMAGE4]", "File=pic.bmp", "OrigX=30", "OrigY=0", "Width=20", "Height=20"});
  const TKovImageList list(dir_ + "SIVU5.INI", dir_, 5);
  list.Draw(*dc_);
  // The last entry covers x 30 to 50 and is red up to 40, which shows that drawing went on past
  // the three FIFOs; their own area stays white.
  EXPECT_EQ(Px(35, 5), kRed);
  EXPECT_EQ(Px(5, 5), kWhite);
  for (const char* name : {"SIVU5.WMF", "f.bmp", "f.jpg"}) EXPECT_TRUE(LoadPicture(dir_ + name).isNull()) << name;
}

TEST_F(ImagesTest, BeginDrawDrawsTheImagesAfterClearing) {
  WriteBmp("pic.bmp", Halves(10, 10));
  WriteText("SIVU5.INI", {"[IMAGE1]", "File=pic.bmp", "OrigX=0", "OrigY=0", "Width=20", "Height=20"});
  TKovImageList list(dir_ + "SIVU5.INI", dir_, 5);
  BackgroundColour = kGreen;
  dc_->Images = &list;
  dc_->BeginDraw();
  // The context only borrows the list, which ends with this test while dc_ lives on until
  // TearDown, so the pointer is cleared first.
  dc_->Images = nullptr;
  // Were the target cleared after the images, all three samples would be green. The picture is 20
  // wide, red up to x = 10 and blue from there, and x = 25 lies outside it.
  EXPECT_EQ(Px(5, 5), kRed);
  EXPECT_EQ(Px(15, 5), kBlue);
  EXPECT_EQ(Px(25, 5), kGreen);
}

// A 16 x 16 four-channel JPEG written through libjpeg in colour space
// CMYK or YCCK. libjpeg writes the Adobe marker for both, so the inks are
// stored as Adobe's tools store them: inverted (255 is no ink).
std::vector<uint8_t> CmykJpeg(J_COLOR_SPACE stored, const unsigned char inverted[4]) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  // This must follow jpeg_set_defaults, which picks a stored colour space of its own. The input
  // stays CMYK; for YCCK libjpeg converts the first three channels and passes K through.
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[16 * 4];
  for (int x = 0; x < 16; ++x) std::memcpy(row + 4 * x, inverted, 4);
  JSAMPROW r = row;
  while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, &r, 1);
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return bytes;
}

TEST_F(ImagesTest, CmykAndYcckJpegsAreConvertedToRgb) {
  struct TCase {
    const char* Name;
    J_COLOR_SPACE Stored;
    unsigned char Inks[4];  // inverted C, M, Y, K
    QRgb Want;
  };
  // With inverted inks each RGB channel is ink * K / 255. For CmykRed that is 255 * 255 / 255 =
  // 255 for red and 0 for the others; for CmykBlackInk K is 0 and makes every channel 0.
  const TCase cases[] = {
      {"CmykRed", JCS_CMYK, {255, 0, 0, 255}, qRgb(255, 0, 0)},
      {"CmykWhite", JCS_CMYK, {255, 255, 255, 255}, qRgb(255, 255, 255)},
      {"CmykBlackInk", JCS_CMYK, {255, 255, 255, 0}, qRgb(0, 0, 0)},
      {"YcckBlue", JCS_YCCK, {0, 0, 255, 255}, qRgb(0, 0, 255)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QImage img = LoadJpeg(Write(std::string(c.Name) + ".jpg", CmykJpeg(c.Stored, c.Inks)));
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(Near(img.pixel(8, 8), c.Want, 10)) << std::hex << img.pixel(8, 8);
  }
  // ImageMagick's CMYK JPEG of a red picture (tests/page/fixtures).
  const char* root = std::getenv("KOV_SOURCE_DIR");
  // The fixture is looked up under KOV_SOURCE_DIR, or under the current directory when that is not
  // set.
  const QImage im = LoadJpeg(std::string(root ? root : ".") + "/tests/page/fixtures/cmyk-red.jpg");
  ASSERT_FALSE(im.isNull());
  EXPECT_TRUE(Near(im.pixel(20, 15), qRgb(255, 0, 0), 10)) << std::hex << im.pixel(20, 15);
}

// 16-bit bitmaps (5-5-5 plain, 5-6-5 through bit fields) expand to full
// 8-bit levels: white stays white.
TEST_F(ImagesTest, SixteenBitBitmapsKeepWhiteWhite) {
  // Builds a 2 by 2 bitmap file byte by byte, all numbers low byte first, with every pixel the
  // same.
  auto bmp = [](bool rgb565, uint16_t pixel) {
    std::vector<uint8_t> b;
    auto p16 = [&](uint32_t v) { b.push_back(static_cast<uint8_t>(v)); b.push_back(static_cast<uint8_t>(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
    // The 5-6-5 form has three four-byte colour masks after the 40-byte header, so its pixels
    // start at byte 14 + 52 = 66 and the file is 74 bytes long; the plain form starts at 54 and
    // has 62.
    const uint32_t header = 40 + (rgb565 ? 12 : 0);
    p16(0x4D42);
    p32(14 + header + 4 * 2);
    p32(0);
    p32(14 + header);
    p32(40);
    p32(2);
    p32(2);
    p16(1);
    p16(16);
    // Compression 3 says that bit masks follow; 0 means plain pixels, which at 16 bits are 5-5-5.
    p32(rgb565 ? 3 : 0);
    for (int i = 0; i < 5; ++i) p32(0);
    if (rgb565) {
      p32(0xF800);
      p32(0x07E0);
      p32(0x001F);
    }
    for (int i = 0; i < 4; ++i) p16(pixel);  // two rows of two pixels, 4 bytes each
    return b;
  };
  // Shifting the five bits up by three would give only 31 * 8 = 248, a light grey; a full level
  // has to become 255.
  EXPECT_EQ(LoadPicture(Write("w555.bmp", bmp(false, 0x7FFF))).pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(LoadPicture(Write("w565.bmp", bmp(true, 0xFFFF))).pixel(1, 1), 0xFFFFFFFFu);
  // Green has six bits here, and its highest level 63 must also reach 255, not 63 * 4 = 252.
  EXPECT_EQ(LoadPicture(Write("g565.bmp", bmp(true, 0x07E0))).pixel(0, 1), qRgb(0, 255, 0));
}

}  // namespace
