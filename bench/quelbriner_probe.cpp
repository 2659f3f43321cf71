// The real program, main for main, with the bench probe on its application
// object (bench/probe.h says what it reports and when).

#include "app/application.h"
#include "bench/probe.h"

int main(int argc, char** argv) {
  QuelbrinUnit::TApplication application(argc, argv);
  bench::Probe probe;
  return QuelbrinUnit::RunProgram(application);
}
