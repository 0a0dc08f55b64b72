// One QApplication for a test executable, made on first use (offscreen:
// QT_QPA_PLATFORM comes from the test environment).
#pragma once

#include <QApplication>

inline QApplication* TestApp() {
  static int argc = 1;
  static char name[] = "kov_runtime_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}
