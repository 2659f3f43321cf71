#pragma once

// The application object: the three steps main makes (create the form, run,
// halt), the title derived from the executable's name, and the reports for
// exceptions.
//
// The program's state lives in the window's controls; this object only starts
// the window, turns Qt's event loop and ends the process. Closing the window
// ends the loop and the process with exit code 0.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>

class QSocketNotifier;

namespace QuelbrinUnit {

class TformQuelbrin;

// The application title for an executable's path: what follows the last "/"
// or "\", cut before its first ".", every character after the first in lower
// case. "C:\TOOLS\COLOURS.EXE" gives "Colours".
QString TitleFromExecutable(const QString& path);

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  virtual ~TApplication();

  QString Title() const { return title_; }
  TformQuelbrin* MainForm() const { return mainForm_.get(); }

  // Makes the main window, stores it in formQuelbrin, applies its
  // definition and raises its creation event.
  virtual void CreateForm();
  // Shows the main window and turns the event loop until the window is
  // closed. A maximised or minimised start is the window manager's to give
  // (a window rule, a launcher's setting): the window keeps whatever state
  // its first mapping gets, and is restored to its stored place and size.
  virtual void Run();
  // The halt: destroys the windows with all their controls. On Wayland it
  // then ends the process with `exitCode` at once, without Qt's own teardown:
  // Qt 6.4's Wayland client can hang in it for good (a thread of its own
  // waits on a read that the main thread prepared and never made), which
  // would leave a closed program running. Elsewhere it returns, and Qt tears
  // down as this object goes; on X11 that hands a copied notation to the
  // clipboard manager, and the process ends with `exitCode` within a few
  // seconds even where that hangs.
  void Halt(int exitCode);

 protected:
  // Called between a form's definition and its creation event; tests use it
  // to look at or stand in for the form's handlers.
  virtual void Defined(TformQuelbrin&) {}

 private:
  // On X11 the loop takes SIGTERM and SIGHUP, the end of the desktop
  // session, from a pipe that their handler writes to: where the program
  // owns the clipboard and a clipboard manager runs, the loop ends and the
  // halt hands the clipboard over as after a close; otherwise, and wherever
  // the loop cannot take them, they end the program at once. Either way the
  // exit code is 0.
  void TakeSessionEndInTheLoop();

  // The end signals are taken, and SIGPIPE ignored, before anything else is
  // made. A start that can use no display ends with exit code 1 and
  // FailedStartLine's line alone on the error output, unless the program
  // cannot tell why. A QT_SCALE_FACTOR that gives the window no pixels, or too many,
  // is taken out before Qt reads it, and the program says so and starts at
  // scale 1; a screen that Qt still scales so ends the start with one line
  // and exit code 1. A session manager is told never to restart the program:
  // it keeps nothing between runs.
  bool sessionEnd_;
  bool startWatched_;
  QString droppedScale_;
  QApplication qt_;
  QString title_;
  std::unique_ptr<TformQuelbrin> mainForm_;
  std::unique_ptr<QSocketNotifier> sessionEndNotifier_;
};

// The steps of the program before the halt; the result is its exit code. An
// exception that escapes CreateForm or Run is reported as fatal and gives
// exit code 1; otherwise the result is 0.
int RunProgram(TApplication& application);

// Shows an exception that escaped a handler in a modal message box captioned
// with the application title; the program then goes on.
void ReportHandlerException(const std::exception_ptr& error);

}  // namespace QuelbrinUnit
