#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryFile>
#include <cstdlib>
#include <string_view>

#include "app/application.h"
#include "app/qt_controls.h"
#include "tests/support/offscreen_screen.h"

// One application object for every case of the binary; windows are made and
// destroyed by each case. A handler's exception is reported as the program
// reports it.
int main(int argc, char** argv) {
  const auto screens = support::UseOffscreenScreen();
  QApplication application(argc, argv);
  QuelbrinUnit::SetHandlerExceptionReport(QuelbrinUnit::ReportHandlerException);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
