#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryFile>
#include <cstdlib>
#include <string_view>

#include "app/application.h"
#include "app/qt_controls.h"

// One application object for every case of the binary; windows are made and
// destroyed by each case. A handler's exception is reported as the program
// reports it.
int main(int argc, char** argv) {
  // Qt's offscreen platform, on a screen of 1280x1024 at 96 dpi, on which the
  // window's stored place fits as on the desktops it is made for (the
  // platform's own screen is 800x800); another platform where one is asked
  // for.
  QTemporaryFile screens;
  if (screens.open()) {
    screens.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280,
                      "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.flush();
  }
  const QByteArray platform = "offscreen:configfile=" + screens.fileName().toLocal8Bit();
  const char* asked = std::getenv("QT_QPA_PLATFORM");
  if (asked == nullptr || std::string_view(asked) == "offscreen")
    setenv("QT_QPA_PLATFORM", platform.constData(), 1);
  QApplication application(argc, argv);
  QuelbrinUnit::SetHandlerExceptionReport(QuelbrinUnit::ReportHandlerException);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
