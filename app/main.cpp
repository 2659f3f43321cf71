/*
 * Runs the program, then passes its exit code to Halt before returning it.
 */
#include "app/application.h"

int main(int argc, char** argv) {
  QuelbrinUnit::TApplication application(argc, argv);
  const int exitCode = QuelbrinUnit::RunProgram(application);
  application.Halt(exitCode);
  return exitCode;
}
