#pragma once

// A start where Qt can use no display. While Qt's application is being made,
// Qt's messages and whatever its platform libraries write to the error output
// (libxcb writes an X server's refusal there itself) are held back. A start
// that succeeds then lets them all out as they came. A start that fails ends
// with one line of the program's own, naming each display that was tried and
// why it could not be used, as far as the program can tell by asking the
// display's socket and server itself; where it cannot tell, Qt's own words and
// Qt's end stand.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace QuelbrinUnit {

// What stood in the way of one platform plugin that Qt tried.
enum class StartCause {
  kUnknown,           // the program cannot tell: Qt's own words stand
  kNoneNamed,         // the plugin's display is not named at all
  kNoAnswer,          // nothing listens where the display's socket would be
  kRefused,           // the X server refused the connection; detail: its reason
  kNoFileDescriptor,  // the process has no file descriptor left; detail: errno's text
  kSystemError,       // connecting failed otherwise; detail: errno's text
  kNoPlugin,          // Qt has no plugin of that name
};

// Each platform plugin that Qt tried, in order ("xcb", "wayland", ...), the
// display it would open (the X display that -display or DISPLAY names, or
// WAYLAND_DISPLAY's) and what stood in its way.
struct FailedStart {
  struct Platform {
    QString name;
    QString display;
    StartCause cause = StartCause::kUnknown;
    QString detail;
  };
  QList<Platform> platforms;
};

// The one line a failed start ends with, after `program`'s name: the
// displays that could not be opened with what stood in the way of each, or
// that none was named, or the platform that Qt does not have; each with what
// a user can do. Empty where the cause of any platform is unknown: Qt's own
// word on it stands.
QString FailedStartLine(const QString& program, const FailedStart& start);

// Holds back Qt's messages and the error output from here until EndStart.
// `program` names the program in its line; `argc` and `argv` as main has
// them, before Qt takes its own arguments out; `output` the handler that
// finally prints Qt's messages.
void BeginStart(const QString& program, int argc, char** argv, QtMessageHandler output);
// Whether the start is under way: Qt's messages then go to NoteStartMessage.
bool Starting();
// A message of Qt's during the start: held, and true. Where it is Qt's fatal
// end of a start that found no platform, the program ends with its line;
// where the program cannot tell why, all that was held comes out and the
// result is false: the message is then Qt's to print, and Qt ends the
// program.
bool NoteStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
// The start succeeded: everything held comes out as it came.
void EndStart();

}  // namespace QuelbrinUnit
