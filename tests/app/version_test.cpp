// The program's metadata carries the project's version.

#include <gtest/gtest.h>

#include "app/application.h"

namespace QuelbrinUnit {
namespace {

int argc = 1;
char arg0[] = "application_tests";
char* argv[] = {arg0, nullptr};

TEST(ApplicationVersion, IsTheProjectVersion) {
  TApplication app(argc, argv);
  EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral(PROJECT_VERSION));
}

}  // namespace
}  // namespace QuelbrinUnit
