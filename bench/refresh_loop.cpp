// A fixed number of channel changes, each followed by the repaint it asks
// for, on Qt's offscreen platform: a deterministic load for callgrind or perf,
// where Google Benchmark picks its own number of iterations.
//
//     refresh_loop COUNT foreground|background
//
// Run it with COUNT and with 0 and subtract, to leave out the start.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/quelbrin_unit.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "foreground") != 0 &&
                    std::strcmp(argv[2], "background") != 0)) {
    std::fprintf(stderr, "usage: refresh_loop COUNT foreground|background\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QuelbrinUnit::TformQuelbrin form;
  form.ApplyDefinition(96);
  form.RaiseCreate();
  form.show();
  QCoreApplication::processEvents();

  const long count = std::atol(argv[1]);
  QuelbrinUnit::ChannelScrollBar& channel =
      argv[2][0] == 'f' ? *form.sbRotV : *form.sbRotH;
  for (long i = 0; i < count; ++i) {
    channel.SetPosition(i % 2 == 0 ? 100 : 101);
    QCoreApplication::processEvents();
  }
  return 0;
}
