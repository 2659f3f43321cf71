// One refresh after a channel change through the real Qt controls, on Qt's
// offscreen platform: the refresh alone (the widgets only mark themselves
// dirty), and the refresh followed by the repaint it asks for.
//
// The "paints" counter is the number of paint events per iteration, so a
// repaint variant that painted nothing would show.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>

#include "app/quelbrin_unit.h"

namespace {

class PaintCounter final : public QObject {
 public:
  long long count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
};

QuelbrinUnit::TformQuelbrin* window = nullptr;
PaintCounter* paints = nullptr;

void BM_WindowRefresh(benchmark::State& state, bool foreground, bool repaint) {
  QuelbrinUnit::ChannelScrollBar& channel = foreground ? *window->sbRotV : *window->sbRotH;
  QCoreApplication::processEvents();
  const long long paintsBefore = paints->count;
  bool flip = false;
  for (auto _ : state) {
    channel.SetPosition(flip ? 100 : 101);
    flip = !flip;
    if (repaint) QCoreApplication::processEvents();
  }
  state.counters["paints"] = benchmark::Counter(static_cast<double>(paints->count - paintsBefore),
                                                benchmark::Counter::kAvgIterations);
  QCoreApplication::processEvents();
}
BENCHMARK_CAPTURE(BM_WindowRefresh, foreground, true, false);
BENCHMARK_CAPTURE(BM_WindowRefresh, background, false, false);
BENCHMARK_CAPTURE(BM_WindowRefresh, foreground_repaint, true, true);
BENCHMARK_CAPTURE(BM_WindowRefresh, background_repaint, false, true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  PaintCounter counter;
  app.installEventFilter(&counter);
  paints = &counter;
  QuelbrinUnit::TformQuelbrin form;
  form.ApplyDefinition(96);
  form.RaiseCreate();
  form.show();
  QCoreApplication::processEvents();
  window = &form;

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
