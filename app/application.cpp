#include "app/application.h"

#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <signal.h>
#include <unistd.h>

#include "app/failed_start.h"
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

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (Starting() && NoteStartMessage(type, context, message)) return;
  qtMessageOutput(type, context, message);
  if (ReportsLostDisplay(message)) AwaitSessionEnd();
}

// Where Qt finds no display, its last word is a fatal one that would abort
// the program and advise reinstalling it, when nothing is wrong with the
// installation; the start is watched to say what is wrong instead.
bool WatchStart(int argc, char** argv) {
  BeginStart(TitleFromExecutable(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()), argc,
             argv, qtMessageOutput);
  return true;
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
  EndStart();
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
