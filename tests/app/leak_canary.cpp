// Loses 100 bytes in a scroll bar's change handler, the way a fault in one of
// our own handlers would: the handler runs under Qt's signal delivery, as
// every handler of the window does. The sanitizer build runs this and
// expects LeakSanitizer to report the loss and fail it. If it ends with exit
// code 0 instead, a leak suppression has grown wide enough to hide a leak of
// ours, and the test fails.

#include <QApplication>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>

namespace {

// The only copy of the lost block's address; cleared at once, so nothing
// reachable points at the block any more.
void* volatile lastBlock = nullptr;

void LoseHundredBytes() {
  lastBlock = new char[100];
  lastBlock = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* options = std::getenv("LSAN_OPTIONS");
  std::fprintf(stderr, "LSAN_OPTIONS=%s\n", options ? options : "");
  QApplication app(argc, argv);
  QScrollBar bar(Qt::Vertical);
  bar.setRange(0, 255);
  int changes = 0;
  QObject::connect(&bar, &QAbstractSlider::valueChanged, [&changes] {
    ++changes;
    LoseHundredBytes();
  });
  // What a click on the bottom arrow does.
  bar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Every way out ends with 0: only the leak report may make this fail, so a
  // canary that never leaked shows up as a failing test too.
  if (changes != 1)
    std::fprintf(stderr, "the change handler ran %d times, not once: nothing was lost\n", changes);
  else
    std::fprintf(stderr, "100 bytes lost in the change handler; LeakSanitizer must report them\n");
  return 0;
}
