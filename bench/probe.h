#pragma once

// What bench/run reads from inside a program it measures. Installed as an
// event filter on the application object, so it sees every event of every
// widget and window; the program itself is not changed.
//
// Switched on from the environment:
//   QUELBRINER_BENCH_FIRST_PAINT=print|quit  prints "first-paint NS", the
//       CLOCK_MONOTONIC time in nanoseconds when the first frame of a window
//       has been painted and handed to the platform; "quit" then ends the
//       event loop.
//   QUELBRINER_BENCH_CONTROL=1  counts paint events per widget and takes
//       commands on stdin, one a line, each answered on stdout:
//         where NAME  "where NAME x y w h" of the widget in screen pixels, and
//                     for a scroll bar "groove ..." and "thumb ..." likewise
//                     and then "value NAME V"
//         reset       zeroes the counts and the clocks (and, under callgrind,
//                     its instruction counts); answers "ok"
//         report      "paint NAME N" per painted widget, "values NAME N" per
//                     scroll bar whose value changed, "cpu_ns N" (the whole
//                     process, every thread), "wall_ns N", then "end"; under
//                     callgrind it dumps the counts since the reset
//         quit        closes every window
//       At exit it prints "paint-total NAME N" for the whole run.

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <set>
#include <string>

class QSocketNotifier;

namespace bench {

class Probe final : public QObject {
 public:
  // Reads the environment; does nothing at all when neither is set. Needs the
  // application object.
  Probe();
  ~Probe() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class FirstPaint { Off, Print, Quit };

  bool DeliverFrame(QObject* window, QEvent* event);
  void ReadCommands();
  void Run(const std::string& command);
  void Where(const QString& name);
  void Reset();
  void Report();
  void WatchSliders();

  FirstPaint firstPaint_ = FirstPaint::Off;
  bool firstPaintDone_ = false;
  bool inFrame_ = false;
  bool paintedInFrame_ = false;

  bool control_ = false;
  std::unique_ptr<QSocketNotifier> input_;
  std::string pending_;
  std::map<QString, long long> paints_;
  std::map<QString, long long> paintsTotal_;
  std::map<QString, long long> values_;
  std::set<const QObject*> watchedSliders_;
  long long cpuStart_ = 0;
  long long wallStart_ = 0;
};

}  // namespace bench
