#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/application.h"
#include "app/qt_controls.h"

// One application object for every case of the binary; windows are made and
// destroyed by each case. A handler's exception is reported as the program
// reports it.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QuelbrinUnit::SetHandlerExceptionReport(QuelbrinUnit::ReportHandlerException);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
