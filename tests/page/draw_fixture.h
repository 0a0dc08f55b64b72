// Shared set-up of the drawing tests: one QGuiApplication for fonts, the
// settings and tables at their built-in values, and a white RGB32 image as
// the drawing target.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/settings.h"
#include "page/colours.h"
#include "page/drawcontext.h"

inline void EnsureGuiApp() {
  static QGuiApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "draw_test";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

class DrawFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGuiApp();
    Vakiot = TVakiot{};
    ResetColourAndFontTables();
    image_ = QImage(200, 150, QImage::Format_RGB32);
    image_.fill(kWhite);
    dc_ = std::make_unique<TDrawContext>();
    dc_->SetTarget(&image_);
  }
  void TearDown() override {
    dc_.reset();
    Vakiot = TVakiot{};
    ResetColourAndFontTables();
  }

  // Pixel of the image with the painter's work flushed.
  QRgb Px(int x, int y) {
    dc_->ReleaseTarget();
    return image_.pixel(x, y) | 0xFF000000u;
  }
  // Bounding box of the pixels that are not white.
  QRect Ink() {
    dc_->ReleaseTarget();
    int l = image_.width(), t = image_.height(), r = -1, b = -1;
    for (int y = 0; y < image_.height(); ++y)
      for (int x = 0; x < image_.width(); ++x)
        if ((image_.pixel(x, y) & 0xFFFFFF) != (kWhite & 0xFFFFFF)) {
          l = std::min(l, x);
          t = std::min(t, y);
          r = std::max(r, x);
          b = std::max(b, y);
        }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
  }
  int CountColour(QRgb c) {
    dc_->ReleaseTarget();
    int n = 0;
    for (int y = 0; y < image_.height(); ++y)
      for (int x = 0; x < image_.width(); ++x) n += ((image_.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF));
    return n;
  }

  static constexpr QRgb kWhite = 0xFFFFFFFFu;
  static constexpr QRgb kBlack = 0xFF000000u;
  static constexpr QRgb kRed = 0xFFFF0000u;
  static constexpr QRgb kBlue = 0xFF0000FFu;
  static constexpr QRgb kGreen = 0xFF00FF00u;
  QImage image_;
  std::unique_ptr<TDrawContext> dc_;
};
