#include "runtime/application.h"

#include <QApplication>
#include <QMainWindow>

int RunKovView(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("KovView");
  window.showMaximized();
  return app.exec();
}
