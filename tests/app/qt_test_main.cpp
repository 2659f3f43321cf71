#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// One application object for every case of the binary; windows are made and
// destroyed by each case.
int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
