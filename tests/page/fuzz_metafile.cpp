// libFuzzer target for the metafile player: any bytes, played as a WMF or
// an EMF into a small image, and decoded as a device-independent bitmap,
// must finish without a crash, a leak, a read outside the input or a hang
// (the player's own time bound is below the fuzzer's time-out). Built with
// clang by scripts/fuzz-smoke; seeds are the metafile fixtures.
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

#include "page/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_metafile";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  TMetafileStats stats;
  const QImage img = RenderMetafile(data, size, 64, 48, &stats);
  if (!img.isNull() && img.size() != QSize(64, 48)) std::abort();
  (void)MetafileNaturalSize(data, size);
  if (size > 40) (void)DecodeDib(data, 40, data + 40, size - 40);
  (void)DecodeDib(data, size, nullptr, 0);
  return 0;
}
