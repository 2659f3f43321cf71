#include "app/application.h"

#include <QIcon>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSessionManager>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <signal.h>
#include <unistd.h>
#include <utility>

#include "app/quelbrin_unit.h"

namespace QuelbrinUnit {

namespace {

// At the end of the desktop session the program agrees and ends at once;
// there is nothing to save.
extern "C" void EndAtOnce(int) { _exit(0); }

// When the display server goes away, Qt reports it on whichever of its
// threads notices first. At the end of the session the server goes together
// with the program's own end signal, which may come a moment later or be
// under way on another thread; so after that report the program waits a
// little for the signal, and ends with 0 when it comes. Without one, it ends
// with 1, a lost display: Qt 6.4 and 6.8 would end it so after the report,
// but Qt 6.11 goes on and ends it with 0.
constexpr timespec kSessionEndGrace{5, 0};
QtMessageHandler qtMessageOutput = nullptr;

bool ReportsLostDisplay(const QString& message) {
  return message.startsWith(QLatin1String("The Wayland connection ")) ||
         message.startsWith(QLatin1String("The X11 connection broke"));
}

void AwaitSessionEnd() {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  if (sigtimedwait(&ends, nullptr, &kSessionEndGrace) > 0) _exit(0);
  std::fflush(nullptr);
  _exit(1);
}

// While Qt's application is being made, Qt's messages tell which platform
// plugins it tries; where none can start, Qt's last word is a fatal one that
// would abort the program and advise reinstalling it, when nothing is wrong
// with the installation and only the display is missing. Qt's X11 plugin
// may report from its event thread while the main thread ends the start.
std::atomic<bool> starting = false;
QString startingProgram;
FailedStart failedStart;
// Whether the plugin being tried said that its display did not answer; Qt's
// X11 and Wayland plugins say so before Qt reports the plugin as failed.
bool displayUnanswered = false;

void NoteStartMessage(QtMsgType type, const QString& message) {
  static const QRegularExpression tried(
      QStringLiteral(R"re(^Could not (load|find) the Qt platform plugin "([^"]*)")re"));
  if (const QRegularExpressionMatch match = tried.match(message); match.hasMatch()) {
    failedStart.platforms.append(
        {match.captured(2), match.captured(1) == u"load", displayUnanswered});
    displayUnanswered = false;
    return;
  }
  if (message.startsWith(QLatin1String("could not connect to display")) ||
      message.startsWith(QLatin1String("Failed to create wl_display"))) {
    displayUnanswered = true;
    return;
  }
  if (type != QtFatalMsg ||
      !message.contains(QLatin1String("no Qt platform plugin could be initialized")))
    return;
  const QString line = FailedStartLine(startingProgram, failedStart);
  if (line.isEmpty()) return;
  std::fprintf(stderr, "%s\n", qPrintable(line));
  std::fflush(nullptr);
  _exit(1);
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (starting) NoteStartMessage(type, message);
  qtMessageOutput(type, context, message);
  if (ReportsLostDisplay(message)) AwaitSessionEnd();
}

// Qt's X11 plugin takes -display (or --display) before DISPLAY; read before
// Qt takes its own arguments out.
bool WatchStart(int argc, char** argv) {
  startingProgram = TitleFromExecutable(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString());
  failedStart = FailedStart{};
  displayUnanswered = false;
  failedStart.xDisplay = qEnvironmentVariable("DISPLAY");
  for (int i = 1; i + 1 < argc; ++i) {
    const QByteArray argument(argv[i]);
    if (argument == "-display" || argument == "--display")
      failedStart.xDisplay = QString::fromLocal8Bit(argv[i + 1]);
  }
  failedStart.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  starting = true;
  return starting;
}

bool AgreeToSessionEnd() {
  std::signal(SIGTERM, EndAtOnce);
  std::signal(SIGHUP, EndAtOnce);
  static const bool listening = [] {
    qtMessageOutput = qInstallMessageHandler(OnQtMessage);
    return true;
  }();
  return listening;
}

}  // namespace

QString FailedStartLine(const QString& program, const FailedStart& start) {
  QStringList displays;
  QString otherPlatform;
  QList<FailedStart::Platform> tried = start.platforms;
  if (tried.isEmpty()) tried.append({QStringLiteral("xcb")});
  for (const FailedStart::Platform& platform : std::as_const(tried)) {
    if (!platform.found)
      return QStringLiteral("%1: Qt has no platform plugin \"%2\" (name one it has, such as "
                            "xcb or wayland, with -platform or QT_QPA_PLATFORM)")
          .arg(program, platform.name);
    QString display;
    if (platform.name == u"xcb") {
      display = start.xDisplay;
    } else if (platform.name.startsWith(u"wayland")) {
      // libwayland's own default where WAYLAND_DISPLAY is empty.
      display = start.waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : start.waylandDisplay;
    } else {
      if (otherPlatform.isEmpty()) otherPlatform = platform.name;
      continue;
    }
    // Failed with its display there: the plugin itself is at fault.
    if (!platform.displayUnanswered) return QString();
    if (!display.isEmpty() && !displays.contains(display)) displays.append(display);
  }
  if (displays.isEmpty() && !otherPlatform.isEmpty())
    return QStringLiteral("%1: cannot start on Qt's platform \"%2\"").arg(program, otherPlatform);
  if (displays.isEmpty())
    return QStringLiteral("%1: cannot open a display: none is named (start it in a desktop "
                          "session, or name one with DISPLAY or -display)")
        .arg(program);
  return QStringLiteral("%1: cannot open the display%2 \"%3\" (no X server or Wayland "
                        "compositor answers there)")
      .arg(program, displays.size() > 1 ? QStringLiteral("s") : QString(),
           displays.join(QStringLiteral("\" or \"")));
}

QString TitleFromExecutable(const QString& path) {
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  QString name = path.mid(slash + 1);
  const qsizetype dot = name.indexOf(u'.');
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

TApplication::TApplication(int& argc, char** argv)
    : sessionEnd_(AgreeToSessionEnd()),
      startWatched_(WatchStart(argc, argv)),
      qt_(argc, argv),
      title_(TitleFromExecutable(QCoreApplication::applicationFilePath())) {
  starting = false;
  QCoreApplication::setApplicationName(title_);
  QCoreApplication::setApplicationVersion(QStringLiteral(QUELBRINER_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("quelbriner"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.ico")));
  SetHandlerExceptionReport(ReportHandlerException);
  // The session manager asks for the hint whenever it saves the session;
  // some save only the data, some only the state, so both requests answer.
  const auto neverRestart = [](QSessionManager& manager) {
    manager.setRestartHint(QSessionManager::RestartNever);
  };
  QObject::connect(&qt_, &QGuiApplication::commitDataRequest, neverRestart);
  QObject::connect(&qt_, &QGuiApplication::saveStateRequest, neverRestart);
}

TApplication::~TApplication() = default;

void TApplication::CreateForm() {
  auto form = std::make_unique<TformQuelbrin>();
  formQuelbrin = form.get();
  form->ApplyDefinition();
  Defined(*form);
  form->RaiseCreate();
  mainForm_ = std::move(form);
}

void TApplication::Run() {
  if (mainForm_ == nullptr) return;
  mainForm_->show();
  QApplication::exec();
}

void TApplication::Halt(int exitCode) {
  mainForm_.reset();
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  std::fflush(nullptr);
  _exit(exitCode);
}

int RunProgram(TApplication& application) {
  try {
    application.CreateForm();
    application.Run();
  } catch (...) {
    const QString message = ExceptionMessage(std::current_exception());
    std::fprintf(stderr, "%s: fatal error: %s\n", qPrintable(application.Title()),
                 qPrintable(message));
    QMessageBox::critical(nullptr, application.Title(), QStringLiteral("Fatal error: ") + message);
    return 1;
  }
  return 0;
}

void ReportHandlerException(const std::exception_ptr& error) {
  // One report at a time: while it is open the window takes no input, so a
  // second exception can only come from something already under way; it goes
  // to the error output instead of a box stacked on the first.
  static bool open = false;
  const QString message = ExceptionMessage(error);
  // The application's name is its title.
  const QString title = QCoreApplication::applicationName();
  if (open) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(message));
    return;
  }
  open = true;
  QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
  box.exec();
  open = false;
}

}  // namespace QuelbrinUnit
