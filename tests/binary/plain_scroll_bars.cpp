// Plain QScrollBars as any Qt program shows them, under whatever style,
// palette and scale Qt is given: vertical, 0 to 255, page step 1, tab stops
// in the order given, at the places given on a window that fills with the
// button face. Nothing is drawn over them: what they look like is what the
// style alone makes of them.
//
//     plain_scroll_bars WIDTH HEIGHT X,Y,W,H,VALUE...
//
// It tells the test, one line each on its output: at the first activation
// the style's name and the colours the window paints with; and whenever a
// bar's value or the focus changes, every bar's value, whether it has the
// focus and where its thumb is, in the bar's own pixels.
//
// On a line "repaint" on its input it paints every bar anew, in full, and
// then tells "repainted". A QScrollBar repaints only the parts whose state
// changed, and a style may draw the state into other parts as well (Adwaita
// colours the thumb while the trough is pressed): until something repaints
// them, those show a state of before, and whether a frame of the style's
// fading does depends on how busy the machine is.

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStyle>
#include <QWidget>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/scroll_bar_part.h"

namespace {

void Say(const QString& line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}

void TellBars(const std::vector<QScrollBar*>& bars) {
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const QRect thumb = QuelbrinUnit::ScrollBarPart(bars[i], QStyle::SC_ScrollBarSlider);
    Say(QStringLiteral("bar %1 %2 %3 %4 %5 %6 %7")
            .arg(i)
            .arg(bars[i]->value())
            .arg(bars[i]->hasFocus() ? 1 : 0)
            .arg(thumb.x())
            .arg(thumb.y())
            .arg(thumb.width())
            .arg(thumb.height()));
  }
}

class Window final : public QWidget {
 public:
  std::vector<QScrollBar*> bars;

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || told_) return;
    told_ = true;
    const QPalette& p = palette();
    // qt6ct wraps the style it is set to in a proxy of its own.
    const auto* proxy = qobject_cast<const QProxyStyle*>(style());
    Say(QStringLiteral("style %1").arg((proxy ? proxy->baseStyle() : style())->name()));
    Say(QStringLiteral("colours %1 %2 %3 %4")
            .arg(p.color(QPalette::Button).name(), p.color(QPalette::Dark).name(),
                 p.color(QPalette::WindowText).name(), p.color(QPalette::Window).name()));
    TellBars(bars);
  }

 private:
  bool told_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 4) {
    std::fputs("usage: plain_scroll_bars WIDTH HEIGHT X,Y,W,H,VALUE...\n", stderr);
    return 2;
  }
  Window window;
  window.setWindowTitle(QStringLiteral("plain scroll bars"));
  window.setBackgroundRole(QPalette::Button);
  window.setAutoFillBackground(true);
  window.resize(args[1].toInt(), args[2].toInt());
  for (int i = 3; i < args.size(); ++i) {
    const QStringList v = args[i].split(QLatin1Char(','));
    if (v.size() != 5) {
      std::fprintf(stderr, "plain_scroll_bars: %s is not X,Y,W,H,VALUE\n", qPrintable(args[i]));
      return 2;
    }
    auto* bar = new QScrollBar(Qt::Vertical, &window);
    bar->setRange(0, 255);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setGeometry(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
    bar->setValue(v[4].toInt());
    QObject::connect(bar, &QAbstractSlider::valueChanged, &window,
                     [&window] { TellBars(window.bars); });
    window.bars.push_back(bar);
  }
  QObject::connect(&app, &QApplication::focusChanged, &window,
                   [&window] { TellBars(window.bars); });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(chunk, got);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
      if (pending.left(end) != "repaint") continue;
      for (QScrollBar* bar : window.bars) bar->repaint();
      Say(QStringLiteral("repainted"));
    }
  });
  window.show();
  return QApplication::exec();
}
