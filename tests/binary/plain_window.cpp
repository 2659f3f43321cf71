// A plain Qt window asked for a place and a client size, and nothing else:
// where Qt and the window manager put any Qt program's window that asks for
// that place.
//
//     plain_window LEFT TOP WIDTH HEIGHT

#include <QApplication>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 5) {
    std::fputs("usage: plain_window LEFT TOP WIDTH HEIGHT\n", stderr);
    return 2;
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("plain window"));
  // A top-level window's place is that of its frame's outer top left.
  window.move(args[1].toInt(), args[2].toInt());
  window.resize(args[3].toInt(), args[4].toInt());
  window.show();
  return QApplication::exec();
}
