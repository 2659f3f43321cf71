#include "app/application.h"

#include <QClipboard>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/failed_start.h"
#include "app/quelbrin_unit.h"

namespace QuelbrinUnit {

namespace {

// At the end of the desktop session (SIGTERM, SIGHUP) the program agrees and
// ends with exit code 0; there is nothing to save. Only a copied notation is
// worth a moment: where the program owns the clipboard on X11 and a
// clipboard manager runs, the end goes through the same hand-over as closing
// the window, within kHandOverLimit. A signal handler may only write to a
// pipe, so the event loop takes the signal from one; wherever the loop
// cannot take it (before it runs, on other platforms, with the display
// lost), the handler ends the program itself.
enum class EndTaken { kAtOnce, kInTheLoop, kHandingOver };
std::atomic<EndTaken> endTaken = EndTaken::kAtOnce;
static_assert(std::atomic<EndTaken>::is_always_lock_free);
int endPipe[2] = {-1, -1};
// The exit code once the hand-over's bound has passed.
volatile std::sig_atomic_t handOverExitCode = 0;
// Above Qt's own wait for the clipboard manager (5 s), so that only a hand-over
// that hangs is cut short.
constexpr unsigned kHandOverLimit = 8;

extern "C" void OnSessionEnd(int) {
  switch (endTaken.load()) {
    case EndTaken::kInTheLoop: {
      const int saved = errno;
      const char byte = 0;
      // The pipe never blocks; when it is full, an end waits in it already.
      [[maybe_unused]] const ssize_t written = write(endPipe[1], &byte, 1);
      errno = saved;
      return;
    }
    case EndTaken::kHandingOver:
      // Already ending; a session sends SIGTERM and SIGHUP one after the other.
      return;
    case EndTaken::kAtOnce:
      break;
  }
  _exit(0);
}

extern "C" void EndHandOver(int) { _exit(handOverExitCode); }

// Whether a signal came that the loop has not taken yet.
bool EndPending() {
  char byte;
  return endPipe[0] >= 0 && read(endPipe[0], &byte, 1) == 1;
}

// Further end signals wait for the hand-over, which ends with `exitCode`
// within kHandOverLimit.
void BoundHandOver(int exitCode) {
  handOverExitCode = exitCode;
  endTaken = EndTaken::kHandingOver;
  struct sigaction action {};
  action.sa_handler = EndHandOver;
  sigaction(SIGALRM, &action, nullptr);
  alarm(kHandOverLimit);
}

// What Qt's teardown hands to a clipboard manager on X11: the clipboard or the
// selection, where the program owns one and a manager runs.
bool ClipboardToHandOver() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard->ownsClipboard() && !clipboard->ownsSelection()) return false;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return false;
  xcb_connection_t* c = x11->connection();
  static constexpr char kManager[] = "CLIPBOARD_MANAGER";
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kManager - 1, kManager), nullptr),
      &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr),
      &std::free);
  return owner && owner->owner != XCB_NONE;
}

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
  // An end came first: its hand-over is under way (after a close or the
  // session's end), or the session's end signal still waits for the loop.
  if (endTaken.exchange(EndTaken::kAtOnce) == EndTaken::kHandingOver) _exit(handOverExitCode);
  if (EndPending()) _exit(0);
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

// Qt takes QT_SCALE_FACTOR wherever it reads as a number, "nan" and "inf"
// too. At a scale of 0 or less, or not a number, the window has no pixels:
// Qt's X11 backing store makes no image for it, and Qt's first paint into that
// image crashes. Beyond kLargestScale the window (589 pixels wide at scale 1)
// is wider than an X11 window can be, 32767 pixels.
constexpr double kLargestScale = 50;

bool UsableScale(double scale) { return scale > 0 && scale <= kLargestScale; }

QString UsableScaleNeeded() {
  return QStringLiteral("the window needs a scale above 0 and at most %1").arg(kLargestScale);
}

// Takes an unusable QT_SCALE_FACTOR out before Qt reads it, so that the
// program starts at scale 1; gives what it took out (null where nothing).
QString DropUnusableScaleFactor() {
  if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) return QString();
  const QString value = qEnvironmentVariable("QT_SCALE_FACTOR");
  bool number = false;
  const double scale = value.toDouble(&number);
  if (!number || UsableScale(scale)) return QString();
  qunsetenv("QT_SCALE_FACTOR");
  return value;
}

// Where Qt still scales a screen so (its own settings, the desktop's
// resolution), the window cannot be drawn there: one line, exit code 1.
void EndOnUnusableScreen(const QString& program) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    const double scale = screen->devicePixelRatio();
    if (UsableScale(scale)) continue;
    std::fprintf(stderr, "%s\n",
                 qPrintable(QStringLiteral("%1: cannot draw the window at the scale %2 of the "
                                           "screen \"%3\" (%4)")
                                .arg(program, QString::number(scale), screen->name(),
                                     UsableScaleNeeded())));
    std::fflush(nullptr);
    _exit(1);
  }
}

bool AgreeToSessionEnd() {
  struct sigaction end {};
  end.sa_handler = OnSessionEnd;
  end.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &end, nullptr);
  sigaction(SIGHUP, &end, nullptr);
  // A write to a display connection that broke gives an error instead, which
  // Qt reports as the display's loss: the program then ends by its exit code.
  std::signal(SIGPIPE, SIG_IGN);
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
      droppedScale_(DropUnusableScaleFactor()),
      qt_(argc, argv),
      title_(TitleFromExecutable(QCoreApplication::applicationFilePath())) {
  EndStart();
  if (!droppedScale_.isNull())
    std::fprintf(stderr, "%s\n",
                 qPrintable(QStringLiteral("%1: ignoring QT_SCALE_FACTOR \"%2\" (%3); "
                                           "starting at scale 1")
                                .arg(title_, droppedScale_, UsableScaleNeeded())));
  EndOnUnusableScreen(title_);
  TakeSessionEndInTheLoop();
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
  if (sessionEndNotifier_ != nullptr) endTaken = EndTaken::kInTheLoop;
  QApplication::exec();
}

void TApplication::TakeSessionEndInTheLoop() {
  if (QGuiApplication::platformName() != u"xcb" ||
      pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  sessionEndNotifier_ = std::make_unique<QSocketNotifier>(endPipe[0], QSocketNotifier::Read);
  QObject::connect(sessionEndNotifier_.get(), &QSocketNotifier::activated, [] {
    while (EndPending()) {
    }
    // The same end as closing the window, from wherever the loop is, modal
    // reports included; without a clipboard to keep, at once.
    BoundHandOver(0);
    if (!ClipboardToHandOver()) {
      std::fflush(nullptr);
      _exit(0);
    }
    QCoreApplication::exit(0);
  });
}

void TApplication::Halt(int exitCode) {
  mainForm_.reset();
  if (sessionEndNotifier_ != nullptr && endTaken != EndTaken::kHandingOver)
    BoundHandOver(exitCode);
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
