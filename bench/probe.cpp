#include "bench/probe.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(what)
#endif

#include "app/scroll_bar_part.h"

namespace bench {

namespace {

long long ClockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  // The seconds are widened before the multiplication: 3 s and 5 ns give 3000000005, which a
  // 32-bit integer could not hold.
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A widget by its object name; one without a name by its class and its
// parent's name, which tells the window's own plumbing apart.
QString NameOf(const QObject* object) {
  // Climbs until a parent has a name or none is left: a nameless QWidget in a nameless QFrame in
  // "form" becomes "QWidget<QFrame<form".
  if (!object->objectName().isEmpty()) return object->objectName();
  QString name = QString::fromLatin1(object->metaObject()->className());
  if (const QObject* parent = object->parent()) name += QStringLiteral("<") + NameOf(parent);
  return name;
}

void PrintRect(const char* what, const QString& name, const QRect& r) {
  std::printf("%s %s %d %d %d %d\n", what, qPrintable(name), r.x(), r.y(), r.width(), r.height());
}

}  // namespace

Probe::Probe() {
  const QByteArray firstPaint = qgetenv("QUELBRINER_BENCH_FIRST_PAINT");
  if (firstPaint == "print") firstPaint_ = FirstPaint::Print;
  if (firstPaint == "quit") firstPaint_ = FirstPaint::Quit;
  control_ = qgetenv("QUELBRINER_BENCH_CONTROL") == "1";
  if (firstPaint_ == FirstPaint::Off && !control_) return;
  qApp->installEventFilter(this);
  if (control_) {
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, [this] { ReadCommands(); });
    // Sliders created after this point are not counted until a later reset finds them.
    Reset();
  }
}

Probe::~Probe() {
  if (!control_) return;
  for (const auto& [name, count] : paintsTotal_)
    std::printf("paint-total %s %lld\n", qPrintable(name), count);
  std::fflush(stdout);
}

bool Probe::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      // A top-level's QWindow is told to paint as well; only widgets count.
      if (!watched->isWidgetType()) break;
      // DeliverFrame clears this before it hands an event on, and so learns whether that event
      // painted a widget.
      paintedInFrame_ = true;
      if (control_) {
        const QString name = NameOf(watched);
        ++paints_[name];
        ++paintsTotal_[name];
      }
      break;
    case QEvent::Expose:
    case QEvent::UpdateRequest:
      // A window paints and flushes a frame while it handles one of these.
      if (firstPaint_ != FirstPaint::Off && !firstPaintDone_ && !inFrame_)
        return DeliverFrame(watched, event);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

// Hands the event to its receiver here, so the time is taken once the frame
// it paints has been painted and handed to the platform.
bool Probe::DeliverFrame(QObject* window, QEvent* event) {
  inFrame_ = true;
  paintedInFrame_ = false;
  // Called directly, since sendEvent would bring the same event back through this filter. The
  // paint events it causes still pass through eventFilter, nested inside this call.
  window->event(event);
  inFrame_ = false;
  // True tells Qt that the event is already delivered. Without a paint firstPaintDone_ stays
  // false, so the next expose or update request is tried in the same way.
  if (!paintedInFrame_) return true;
  firstPaintDone_ = true;
  std::printf("first-paint %lld\n", ClockNs(CLOCK_MONOTONIC));
  std::fflush(stdout);
  if (firstPaint_ == FirstPaint::Quit) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  return true;
}

void Probe::ReadCommands() {
  char buffer[4096];
  // One read per notification; a second could block the event loop when no more input is waiting.
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  // At end of input the descriptor stays readable, so a notifier left enabled would fire without
  // pause.
  if (n <= 0) {
    // The driver has gone: stop listening, as the program would go on alone.
    input_->setEnabled(false);
    return;
  }
  // Input may arrive in any pieces: "res" followed by "et\nrep" runs "reset" and leaves "rep" here
  // until its newline comes.
  pending_.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    Run(line);
  }
}

void Probe::Run(const std::string& command) {
  // A backward search from position 0 can match only at the start, which makes this a prefix test;
  // 6 is the length of "where " with its blank.
  if (command.rfind("where ", 0) == 0) {
    Where(QString::fromStdString(command.substr(6)));
  } else if (command == "reset") {
    Reset();
    std::printf("ok\n");
  } else if (command == "report") {
    Report();
  } else if (command == "quit") {
    QApplication::closeAllWindows();
  } else {
    std::printf("unknown %s\n", command.c_str());
  }
  std::fflush(stdout);
}

void Probe::Where(const QString& name) {
  QWidget* widget = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == name) widget = w;
  if (widget == nullptr) {
    std::printf("unknown %s\n", qPrintable(name));
    return;
  }
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  PrintRect("where", name, QRect(origin, widget->size()));
  if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
    const QRect groove = QuelbrinUnit::ScrollBarPart(bar, QStyle::SC_ScrollBarGroove);
    const QRect thumb = QuelbrinUnit::ScrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    // The parts are relative to the bar: with the bar at 100,50 on the screen, a thumb at 20,0 is
    // printed as 120,50.
    PrintRect("groove", name, groove.translated(origin));
    PrintRect("thumb", name, thumb.translated(origin));
    std::printf("value %s %d\n", qPrintable(name), bar->value());
  }
}

void Probe::Reset() {
  WatchSliders();
  paints_.clear();
  values_.clear();
  cpuStart_ = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
  wallStart_ = ClockNs(CLOCK_MONOTONIC);
  // Under callgrind the count starts here as well; elsewhere it does nothing.
  CALLGRIND_ZERO_STATS;
}

void Probe::Report() {
  // Under callgrind, the instructions since the reset go to a file of their
  // own.
  CALLGRIND_DUMP_STATS_AT("report");
  const long long cpu = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart_;
  const long long wall = ClockNs(CLOCK_MONOTONIC) - wallStart_;
  for (const auto& [name, count] : paints_) std::printf("paint %s %lld\n", qPrintable(name), count);
  for (const auto& [name, count] : values_) std::printf("values %s %lld\n", qPrintable(name), count);
  std::printf("cpu_ns %lld\nwall_ns %lld\nend\n", cpu, wall);
}

void Probe::WatchSliders() {
  for (QWidget* w : QApplication::allWidgets()) {
    auto* slider = qobject_cast<QAbstractSlider*>(w);
    // A slider already in the set is skipped; a second connection would count each of its changes
    // twice.
    if (slider == nullptr || !watchedSliders_.insert(slider).second) continue;
    connect(slider, &QAbstractSlider::valueChanged, this,
            [this, slider] { ++values_[NameOf(slider)]; });
  }
}

}  // namespace bench
