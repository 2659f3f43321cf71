#include "app/failed_start.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <netdb.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace QuelbrinUnit {

namespace {

// A message of Qt's during the start: where in the held error output Qt's
// handler wrote it, and whether it is one of Qt's platform messages.
struct HeldMessage {
  off_t from;
  off_t to;
  bool platform;
};

std::atomic<bool> starting = false;
// Qt's X11 plugin may report from its event thread while the main thread
// goes on with the start.
std::mutex heldLock;
QtMessageHandler output = nullptr;
QList<HeldMessage> held;
// The error output as it was, while a memory file stands in for it during
// the start; -1 where there was no error output or no file descriptor to
// spare: then the platform libraries write straight to it.
int savedError = -1;

// What Qt's plugin loading said during the start: the names of the
// platforms it tried.
QStringList pluginReports;
QString program;
QString xDisplay;
QString waylandDisplay;
QString platformArgument;
QString pluginPathArgument;

// Qt's platform messages: its platform plugins' own, the plugin loader's
// word on the plugins it read, and failed system calls that Qt's platform
// code reports through qErrnoWarning, with no category at all. Debugging
// output that was asked for is not among them.
bool IsPlatformMessage(QtMsgType type, const char* category) {
  if (type == QtDebugMsg) return false;
  const QByteArrayView name(category == nullptr ? "" : category);
  return name.isEmpty() || name.startsWith("qt.qpa") || name.startsWith("qt.core.plugin");
}

// Puts a memory file in place of the error output. It costs one file
// descriptor, the saved error output: the memory file takes the error
// output's own number, so that a process short of descriptors still has its
// shortage told.
void HoldErrorOutput() {
  savedError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (savedError < 0) return;
  int memory = memfd_create("quelbriner-start", MFD_CLOEXEC);
  if (memory < 0 && (errno == EMFILE || errno == ENFILE)) {
    close(STDERR_FILENO);
    memory = memfd_create("quelbriner-start", MFD_CLOEXEC);
  }
  if (memory == STDERR_FILENO) return;
  if (memory >= 0 && dup2(memory, STDERR_FILENO) == STDERR_FILENO) {
    close(memory);
    return;
  }
  if (memory >= 0) close(memory);
  dup2(savedError, STDERR_FILENO);
  close(savedError);
  savedError = -1;
}

bool Holding() { return savedError >= 0; }

// Where the held error output has come to.
off_t HeldSize() { return Holding() ? lseek(STDERR_FILENO, 0, SEEK_CUR) : 0; }

QByteArray HeldBytes(off_t from, off_t to) {
  if (!Holding() || to <= from) return QByteArray();
  QByteArray bytes(static_cast<qsizetype>(to - from), '\0');
  const ssize_t got = pread(STDERR_FILENO, bytes.data(), static_cast<size_t>(bytes.size()), from);
  bytes.truncate(got < 0 ? 0 : got);
  return bytes;
}

void RestoreErrorOutput() {
  if (!Holding()) return;
  std::fflush(stderr);
  dup2(savedError, STDERR_FILENO);
  close(savedError);
  savedError = -1;
}

void WriteAll(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(STDERR_FILENO, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    bytes += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

// Puts the error output back. With `replay` everything held comes out as it
// came; otherwise only Qt's messages other than its platform's.
void Release(bool replay) {
  const QByteArray bytes = HeldBytes(0, HeldSize());
  RestoreErrorOutput();
  if (replay) {
    WriteAll(bytes.constData(), static_cast<size_t>(bytes.size()));
  } else {
    for (const HeldMessage& m : std::as_const(held))
      if (!m.platform)
        WriteAll(bytes.constData() + m.from, static_cast<size_t>(m.to - m.from));
  }
  held.clear();
}

// A crash during the start lets out what was held before the program ends,
// so that whatever a library said of it is not lost with the memory file.
constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
struct sigaction previousCrash[std::size(kCrashes)];
bool crashesWatched = false;

extern "C" void LetOutOnCrash(int signal) {
  if (savedError >= 0) {
    char buffer[4096];
    off_t at = 0;
    for (ssize_t got; (got = pread(STDERR_FILENO, buffer, sizeof buffer, at)) > 0; at += got) {
      const char* p = buffer;
      for (ssize_t left = got, wrote; left > 0; p += wrote, left -= wrote)
        if ((wrote = write(savedError, p, static_cast<size_t>(left))) <= 0) break;
    }
    dup2(savedError, STDERR_FILENO);
    savedError = -1;
  }
  for (size_t i = 0; i < std::size(kCrashes); ++i)
    if (kCrashes[i] == signal) sigaction(signal, &previousCrash[i], nullptr);
  raise(signal);
}

void WatchCrashes(bool watch) {
  if (watch == crashesWatched) return;
  crashesWatched = watch;
  for (size_t i = 0; i < std::size(kCrashes); ++i) {
    if (!watch) {
      sigaction(kCrashes[i], &previousCrash[i], nullptr);
      continue;
    }
    struct sigaction action{};
    action.sa_handler = LetOutOnCrash;
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(kCrashes[i], &action, &previousCrash[i]);
  }
}

// Qt's X11 plugin takes -display (or --display) before DISPLAY, and Qt takes
// -platform before QT_QPA_PLATFORM; the last one given counts.
void ReadArguments(int argc, char** argv) {
  xDisplay = qEnvironmentVariable("DISPLAY");
  waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
  platformArgument.clear();
  pluginPathArgument.clear();
  for (int i = 1; i + 1 < argc; ++i) {
    QByteArray argument(argv[i]);
    if (argument.startsWith("--")) argument.remove(0, 1);
    QString* value = argument == "-display"              ? &xDisplay
                     : argument == "-platform"           ? &platformArgument
                     : argument == "-platformpluginpath" ? &pluginPathArgument
                                                         : nullptr;
    if (value != nullptr) *value = QString::fromLocal8Bit(argv[++i]);
  }
}

// The plugins Qt tried, as its messages name them; where they are muted,
// those that the arguments and the environment ask for, or Qt's X11 default.
QStringList TriedPlatforms() {
  static const QRegularExpression tried(
      QStringLiteral(R"re(^Could not (load|find) the Qt platform plugin "([^"]*)")re"));
  QStringList names;
  for (const QString& text : std::as_const(pluginReports)) {
    if (const QRegularExpressionMatch match = tried.match(text); match.hasMatch())
      names.append(match.captured(2));
  }
  if (!names.isEmpty()) return names;
  QString asked = platformArgument;
  if (asked.isEmpty()) asked = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (asked.isEmpty()) asked = QStringLiteral("xcb");
  for (const QString& entry : asked.split(u';', Qt::SkipEmptyParts)) {
    const QString name = entry.section(u':', 0, 0).toLower();
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

// Whether a platform plugin of that name is where Qt looks for one: its key
// read from the plugin's metadata, as Qt reads it, without loading it.
bool QtHasPlatform(const QString& name) {
  QStringList folders;
  QString pluginPath = pluginPathArgument;
  if (pluginPath.isEmpty()) pluginPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!pluginPath.isEmpty()) folders.append(pluginPath);
  for (const QString& path : QCoreApplication::libraryPaths())
    folders.append(path + QStringLiteral("/platforms"));
  for (const QString& folder : std::as_const(folders)) {
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
      const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
      if (!meta.value(u"IID").toString().startsWith(
              u"org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface"))
        continue;
      for (const QJsonValue key : meta.value(u"MetaData").toObject().value(u"Keys").toArray())
        if (key.toString().compare(name, Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

struct Finding {
  StartCause cause;
  QString detail;
};

Finding FromErrno(int error) {
  if (error == ENOENT || error == ECONNREFUSED) return {StartCause::kNoAnswer, QString()};
  const QString text = QString::fromLocal8Bit(std::strerror(error));
  if (error == EMFILE || error == ENFILE) return {StartCause::kNoFileDescriptor, text};
  return {StartCause::kSystemError, text};
}

// 0 where something listens at the Unix socket `address` (abstract where it
// begins with a zero byte), else errno.
int ConnectUnix(const QByteArray& address) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  if (address.isEmpty() || static_cast<size_t>(address.size()) > sizeof(where.sun_path))
    return ENOENT;
  std::memcpy(where.sun_path, address.constData(), static_cast<size_t>(address.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                                (address.startsWith('\0') ? 0 : 1));
  const int result = connect(fd, reinterpret_cast<const sockaddr*>(&where), size) == 0 ? 0 : errno;
  close(fd);
  return result;
}

// 0 where an X server listens at `host`'s TCP port for the display, else
// errno, or -1 where the host's name cannot be looked up.
int ConnectTcp(const char* host, int display, QString& lookup) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const QByteArray port = QByteArray::number(6000 + display);
  if (const int failed = getaddrinfo(host, port.constData(), &hints, &found); failed != 0) {
    if (failed == EAI_SYSTEM) return errno;
    lookup = QString::fromLocal8Bit(gai_strerror(failed));
    return -1;
  }
  int result = ECONNREFUSED;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      result = errno;
      continue;
    }
    result = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    close(fd);
    if (result == 0) break;
  }
  freeaddrinfo(found);
  return result;
}

// Connects to the X server as Qt's plugin does and hears what it says. libxcb
// writes a server's refusal to the error output itself; that is where its
// reason is read, so only while the error output is held.
Finding AskXServer(const QString& display) {
  if (!Holding()) return {StartCause::kUnknown, QString()};
  const off_t from = HeldSize();
  xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  const int failed = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  const QString reason = QString::fromLocal8Bit(HeldBytes(from, HeldSize())).simplified();
  // A server that accepts the program now: something else failed.
  if (failed != XCB_CONN_ERROR || reason.isEmpty()) return {StartCause::kUnknown, QString()};
  return {StartCause::kRefused, reason};
}

Finding ProbeX(const QString& display) {
  if (display.isEmpty()) return {StartCause::kNoneNamed, QString()};
  char* host = nullptr;
  int number = 0;
  int screen = 0;
  if (xcb_parse_display(display.toLocal8Bit().constData(), &host, &number, &screen) == 0)
    return {StartCause::kUnknown, QString()};
  const QByteArray hostName(host);
  std::free(host);
  int error = 0;
  if (hostName.isEmpty() || hostName == "unix") {
    // libxcb tries the abstract socket first, then the file.
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
    error = ConnectUnix('\0' + path);
    if (error != 0 && error != EMFILE && error != ENFILE) error = ConnectUnix(path);
  } else {
    QString lookup;
    error = ConnectTcp(hostName.constData(), number, lookup);
    if (error < 0) return {StartCause::kSystemError, lookup};
  }
  if (error != 0) return FromErrno(error);
  return AskXServer(display);
}

// libwayland's own rules: WAYLAND_DISPLAY, by default "wayland-0", an
// absolute path or one in XDG_RUNTIME_DIR. A compositor has no refusal of its
// own: where its socket answers, the program cannot tell what failed.
Finding ProbeWayland(const QString& display) {
  if (qEnvironmentVariableIsSet("WAYLAND_SOCKET")) return {StartCause::kUnknown, QString()};
  QByteArray path = display.toLocal8Bit();
  if (!path.startsWith('/')) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {StartCause::kUnknown, QString()};
    path = runtime + '/' + path;
  }
  const int error = ConnectUnix(path);
  if (error != 0) return FromErrno(error);
  return {StartCause::kUnknown, QString()};
}

// 0 where the process can still open two file descriptors at once, else
// errno.
int SpareDescriptorsError() {
  const int first = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int firstError = first < 0 ? errno : 0;
  const int second = first < 0 ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int secondError = first >= 0 && second < 0 ? errno : 0;
  if (second >= 0) close(second);
  if (first >= 0) close(first);
  return firstError != 0 ? firstError : secondError;
}

// Asks, for each plugin that Qt tried, what stood in its way.
FailedStart Diagnose() {
  FailedStart start;
  const QStringList names = TriedPlatforms();
  // Qt's start needs two descriptors at once: its plugin loader reads a
  // folder and a plugin in it, and libxcb opens its socket and the authority
  // file. Where the process cannot open two, Qt can only have failed for
  // want of them, and the program's own looking would fail the same way.
  const int spareError = SpareDescriptorsError();
  for (const QString& name : names) {
    FailedStart::Platform platform{name, QString(), StartCause::kUnknown, QString()};
    const bool x = name == u"xcb";
    const bool wayland = name.startsWith(u"wayland");
    if (x) platform.display = xDisplay;
    // libwayland's own default where WAYLAND_DISPLAY is empty.
    if (wayland)
      platform.display = waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay;
    Finding finding{StartCause::kUnknown, QString()};
    if (spareError == EMFILE || spareError == ENFILE)
      finding = FromErrno(spareError);
    else if (!QtHasPlatform(name))
      finding = {StartCause::kNoPlugin, QString()};
    else if (x)
      finding = ProbeX(platform.display);
    else if (wayland)
      finding = ProbeWayland(platform.display);
    platform.cause = finding.cause;
    platform.detail = finding.detail;
    start.platforms.append(platform);
  }
  return start;
}

QString CauseText(const FailedStart::Platform& platform) {
  switch (platform.cause) {
    case StartCause::kNoAnswer:
      return QStringLiteral("no X server or Wayland compositor answers there");
    case StartCause::kRefused:
      return platform.detail.isEmpty()
                 ? QStringLiteral("the X server refused the connection")
                 : QStringLiteral("the X server refused the connection: ") + platform.detail;
    case StartCause::kNoFileDescriptor:
      return QStringLiteral("the process has no file descriptor left: ") + platform.detail;
    case StartCause::kSystemError:
      return platform.detail;
    case StartCause::kUnknown:
    case StartCause::kNoneNamed:
    case StartCause::kNoPlugin:
      break;
  }
  return QString();
}

}  // namespace

QString FailedStartLine(const QString& program, const FailedStart& start) {
  if (start.platforms.isEmpty()) return QString();
  for (const FailedStart::Platform& platform : start.platforms) {
    if (platform.cause == StartCause::kUnknown) return QString();
    if (platform.cause == StartCause::kNoPlugin)
      return QStringLiteral("%1: Qt has no platform plugin \"%2\" (name one it has, such as "
                            "xcb or wayland, with -platform or QT_QPA_PLATFORM)")
          .arg(program, platform.name);
  }
  // Each display once, with its cause; those that share a cause in a row
  // share its words. A platform with no display named speaks only where all
  // are so.
  struct Group {
    QStringList displays;
    QString cause;
  };
  QList<Group> groups;
  QString unnamedCause;
  bool named = false;
  QStringList seen;
  for (const FailedStart::Platform& platform : start.platforms) {
    if (platform.display.isEmpty()) {
      if (unnamedCause.isEmpty()) unnamedCause = CauseText(platform);
      continue;
    }
    named = true;
    const QString cause = CauseText(platform);
    const QString key = platform.display + u'\n' + cause;
    if (seen.contains(key)) continue;
    seen.append(key);
    if (groups.isEmpty() || groups.last().cause != cause) groups.append({{}, cause});
    groups.last().displays.append(platform.display);
  }
  if (!named && unnamedCause.isEmpty())
    return QStringLiteral("%1: cannot open a display: none is named (start it in a desktop "
                          "session, or name one with DISPLAY or -display)")
        .arg(program);
  if (!named) return QStringLiteral("%1: cannot open a display (%2)").arg(program, unnamedCause);
  QStringList parts;
  for (const Group& group : std::as_const(groups))
    parts.append(u'"' + group.displays.join(QStringLiteral("\" or \"")) + QStringLiteral("\" (") +
                 group.cause + u')');
  return QStringLiteral("%1: cannot open the display%2 %3")
      .arg(program, seen.size() > 1 ? QStringLiteral("s") : QString(),
           parts.join(QStringLiteral(" or ")));
}

void BeginStart(const QString& programName, int argc, char** argv,
                QtMessageHandler messageOutput) {
  const std::lock_guard<std::mutex> lock(heldLock);
  output = messageOutput;
  program = programName;
  ReadArguments(argc, argv);
  held.clear();
  pluginReports.clear();
  HoldErrorOutput();
  WatchCrashes(Holding());
  starting = true;
}

bool Starting() { return starting; }

bool NoteStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::lock_guard<std::mutex> lock(heldLock);
  if (!starting) return false;
  if (type != QtFatalMsg) {
    const off_t from = HeldSize();
    output(type, context, message);
    std::fflush(stderr);
    held.append({from, HeldSize(), IsPlatformMessage(type, context.category)});
    if (QByteArrayView(context.category == nullptr ? "" : context.category) == "qt.qpa.plugin")
      pluginReports.append(message);
    return true;
  }
  // What Qt says while the program looks into the failure is no longer the
  // start's: it goes to the held error output as it comes.
  starting = false;
  // Qt ends a start with a fatal message where no platform plugin could
  // start; where one did, the fatal end has another cause, and stands.
  const QString line =
      QGuiApplication::platformName().isEmpty() ? FailedStartLine(program, Diagnose()) : QString();
  WatchCrashes(false);
  if (line.isEmpty()) {
    // Qt's own words, and Qt's own end after them.
    Release(true);
    return false;
  }
  Release(false);
  std::fprintf(stderr, "%s\n", qPrintable(line));
  std::fflush(nullptr);
  _exit(1);
}

void EndStart() {
  const std::lock_guard<std::mutex> lock(heldLock);
  if (!starting) return;
  starting = false;
  WatchCrashes(false);
  Release(true);
}

}  // namespace QuelbrinUnit
