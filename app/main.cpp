#include "app/application.h"

int main(int argc, char** argv) {
  QuelbrinUnit::TApplication application(argc, argv);
  return QuelbrinUnit::RunProgram(application);
}
