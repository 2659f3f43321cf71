// The program under a session manager of the test's own, as at a desktop login:
// a private Xvfb, the real binary on Qt's xcb platform, and an XSMP session
// manager (libSM over libICE) that the program finds through SESSION_MANAGER.
//
//   session_manager_test QUELBRINER
//
// The manager registers the program, asks it for the first save as every new
// client is asked, then ends the session the way a logout does: a shutdown
// save, then Die. It passes when the program registered, told the manager
// never to restart it (every restart hint it set is RestartNever, and that hint
// stood at the end of each save), and ended by itself with exit code 0 after
// Die. Every wait is bounded; Xvfb and the program are ended on every way out.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Starts a virtual display and the program under test, plays the session manager's side of a login
// to it, and turns what the program said into a pass or a failure. Run goes through the stages in
// order: display, listening manager, program, first save, shutdown save, Die, then the checks on
// the record. Between stages PumpUntil drives everything: it polls the ICE sockets and hands
// readable ones to libICE, which calls the static callbacks, and these write into Manager's public
// fields that Run's conditions read. The manager must listen before the program starts, because
// its address goes into the program's environment. A stop signal only sets a flag that the waits
// look at, so leaving by way of it still runs the destructors that end the children.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// Hang protection only: every wait ends as soon as what it waits for happens.
constexpr seconds kDisplayLimit{15};
constexpr seconds kRegisterLimit{30};  // start-up, registration and the first save
constexpr seconds kShutdownSaveLimit{10};
constexpr seconds kEndLimit{10};

// Written by the signal handler and read by the wait loops, hence the type: a plain store to it is
// allowed in a handler. It holds the signal's number, so zero means no stop was asked for.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void OnStopSignal(int number) { stopSignal = number; }

// A child process that dies with the test, and is ended with it on every way out.
class Child {
 public:
  Child() = default;
  // A copy would hold the same process id, and both destructors would then try to end and reap one
  // process.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { End(); }

  // Starts argv with env, its output going to log unless that is empty;
  // kept, a descriptor opened close-on-exec, is handed on to it.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& log = {}, int kept = -1) {
    // The pointer arrays are built before the fork, so that the child has no memory to allocate
    // before execve. They point into argv and env, and both arrays need the null entry at their
    // end.
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    // Taken before the fork for the check in the child: if the test died before prctl took effect,
    // no death signal would come, but getppid() would no longer give this id, and the child leaves
    // at once.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      if (!log.empty()) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
      // Only the child's copy of the descriptor loses its close-on-exec flag. Its number stays the
      // same, so a number already written into argv still names it after execve.
      if (kept >= 0) fcntl(kept, F_SETFD, 0);
      execve(args[0], args.data(), vars.data());
      // Reached only when execve fails. The parent has already had true from Start by then and
      // learns of the failure as exit code 127.
      std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
      _exit(127);
    }
    return true;
  }

  // Whether the child has ended; its wait status is kept.
  bool Ended() {
    // WNOHANG makes this a look, not a wait: it gives 0 while the child runs. Once the child is
    // reaped its id may be given to another process, so pid_ is dropped and no later signal can go
    // to it. A child that was never started, or whose fork failed, does not count as ended, since
    // status_ is still -1.
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0 && status_ >= 0;
  }

  std::string Outcome() const {
    // Reads the kept status without asking the system, so it is only as fresh as the last call of
    // Ended() or End(). A child that called exit(3) gives "exit code 3".
    if (status_ < 0) return "still running";
    if (WIFEXITED(status_)) return "exit code " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return std::string("killed by ") + strsignal(WTERMSIG(status_));
    return "wait status " + std::to_string(status_);
  }

  bool ExitedWithZero() const {
    return status_ >= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }

  // Asks first, so that Xvfb takes its lock and socket away; then forces.
  void End() {
    // Ending twice is harmless: after the first time pid_ is -1 and this returns, as it does for a
    // child that was never started.
    if (pid_ <= 0 || Ended()) return;
    kill(pid_, SIGTERM);
    // Up to 30 looks, 100 ms apart, give the child about 3 seconds to act on SIGTERM; a child that
    // ends sooner is reaped by the next look.
    for (int i = 0; i < 30 && !Ended(); ++i) usleep(100'000);
    if (Ended()) return;
    kill(pid_, SIGKILL);
    // This wait may block, as SIGKILL cannot be caught or ignored. It reaps the child, so no
    // zombie is left.
    waitpid(pid_, &status_, 0);
    pid_ = -1;
  }

 private:
  // Positive only while there is a child that has not been reaped.
  pid_t pid_ = -1;
  // The raw status from waitpid, or -1 as long as none has been collected.
  int status_ = -1;
};

// Tries each PATH entry in order and returns the first executable match, or an empty string. With
// "/usr/bin:/bin" it tries "/usr/bin/Xvfb", moves start to 9, tries "/bin/Xvfb", and stops as
// start becomes 14, past the length of 13.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Copies the test's own environment, leaving out the names that settings define, and then appends
// settings, so an inherited value cannot stand beside its replacement. The comparison takes in the
// "=": for an inherited "DISPLAY=:0" it looks for "DISPLAY=" at the start of a setting, so a
// longer name that merely begins with DISPLAY does not match. WAYLAND_DISPLAY is dropped even when
// no setting names it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string line = *entry;
    const std::string name = line.substr(0, line.find('='));
    bool replaced = name == "WAYLAND_DISPLAY";
    for (const auto& setting : settings)
      replaced |= setting.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(line);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

// A file that cannot be opened gives an empty text, so a failure message can quote a log that was
// never written.
std::string ReadFile(const std::filesystem::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char chunk[512];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
  }
  return text;
}

// Starts Xvfb on a free display and returns its name, e.g. ":3".
std::optional<std::string> StartXvfb(Child& xvfb, const std::filesystem::path& workdir) {
  const std::string binary = FindProgram("Xvfb");
  if (binary.empty()) {
    std::printf("FAIL: Xvfb is not on the PATH\n");
    return std::nullopt;
  }
  int pipeFds[2];
  // Both ends are close-on-exec, so Xvfb does not inherit the read end; the write end reaches it
  // only because Start is told to keep it.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const bool started = xvfb.Start({binary, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                   "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                  EnvironmentWith({}), (workdir / "xvfb.log").string(), pipeFds[1]);
  // The test's own copy of the write end has to go once Xvfb has its copy. Otherwise read would
  // never report the end of the pipe if Xvfb died, and the loop below would sit out the whole
  // limit.
  close(pipeFds[1]);
  std::string number;
  const auto deadline = Clock::now() + kDisplayLimit;
  // The number counts as complete only with its newline, since a read may bring just a part of it:
  // "1" alone could be the start of "12".
  while (started && number.find('\n') == std::string::npos && Clock::now() < deadline &&
         !stopSignal) {
    pollfd fd{pipeFds[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast to milliseconds cuts off fractions, so one is added: with 0.4 ms left, poll waits 1
    // ms and does not spin with a timeout of 0. A timeout or a signal leads back to the loop's
    // conditions.
    if (poll(&fd, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char chunk[16];
    const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    number.append(chunk, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  if (number.find('\n') == std::string::npos) {
    std::printf(
        "FAIL: Xvfb gave no display number on -displayfd within %lld s (%s); it said:\n%s\n",
        static_cast<long long>(kDisplayLimit.count()),
        xvfb.Ended() ? xvfb.Outcome().c_str() : "running", ReadFile(workdir / "xvfb.log").c_str());
    return std::nullopt;
  }
  return ":" + number.substr(0, number.find('\n'));
}

// libICE's and libSM's own handlers end the process on a broken connection,
// past the clean-up; here a broken connection is reported by what then fails
// to happen.
extern "C" void QuietIceIOError(IceConn) {}
extern "C" void ReportIceError(IceConn, Bool, int minor, unsigned long, int errorClass,
                               int severity, IcePointer) {
  std::printf("ICE error: minor opcode %d, class %d, severity %d\n", minor, errorClass, severity);
}
extern "C" void ReportSmsError(SmsConn, Bool, int minor, unsigned long, int errorClass,
                               int severity, SmPointer) {
  std::printf("XSMP error: minor opcode %d, class %d, severity %d\n", minor, errorClass, severity);
}

// Only connections from this machine's own socket are let in; no cookie is
// set up, so ICE falls back to asking this.
extern "C" Bool AcceptLocal(char* host) {
  // The address begins with its transport's name, which is what tells a local socket from a
  // network one. A null address is refused.
  const bool local = host != nullptr &&
                     (std::strncmp(host, "local/", 6) == 0 || std::strncmp(host, "unix/", 5) == 0);
  if (!local) std::printf("refused an ICE connection from %s\n", host ? host : "(unknown)");
  return local ? True : False;
}

struct Property {
  std::string name;
  std::string type;
  // Raw bytes, which may include zeros, so their length must come from size() and not from a
  // terminator.
  std::vector<std::string> values;
};

// Shows a value of printable ASCII in quotes and other values as hex, so the four bytes 3, 0, 0, 0
// appear as [03 00 00 00]. An empty value counts as not printable and appears as [].
std::string Describe(const Property& property) {
  std::string text = property.name + " (" + property.type + "):";
  for (const auto& value : property.values) {
    bool printable = !value.empty();
    for (unsigned char c : value) printable &= c >= 0x20 && c < 0x7f;
    if (printable) {
      text += " \"" + value + "\"";
      continue;
    }
    text += " [";
    for (size_t i = 0; i < value.size(); ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", static_cast<unsigned char>(value[i]));
      text += byte;
    }
    text += "]";
  }
  return text;
}

// The restart style a client asked for: a CARD8, the value's first byte. (Qt
// sends the bytes of an int, whose first byte on this little-endian machine is
// the style.)
std::optional<int> RestartStyle(const Property& property) {
  // A property with no value, several values or an empty one gives no style, which the checks in
  // Run treat as a failure, as no style never equals SmRestartNever. The bytes 3, 0, 0, 0 give 3.
  if (property.values.size() != 1 || property.values[0].empty()) return std::nullopt;
  return static_cast<unsigned char>(property.values[0][0]);
}

// One session manager with at most one client: everything the client says is
// recorded, and the test's steps act on the record.
class Manager {
 public:
  // Set only once the reply with the new id has gone out, so a failed registration leaves it
  // false.
  bool registered = false;
  std::string clientId;
  // Grows in order of arrival and keeps repeats: a hint set twice is here twice. The final check
  // relies on that to judge every hint ever set, and SaveYourselfDone takes the last one.
  std::vector<Property> properties;
  std::vector<bool> savesDone;                 // one per SaveYourselfDone, its success
  std::vector<std::optional<int>> hintAtDone;  // the restart hint standing at each
  int interactRequests = 0;
  bool cancelAsked = false;
  // Set only when the client itself asks to close; a broken connection leaves it false.
  bool closed = false;

  ~Manager() {
    for (IceConn connection : connections_) CloseConnection(connection);
    if (listeners_ != nullptr) IceFreeListenObjs(listenerCount_, listeners_);
  }

  bool Listen() {
    char error[256] = "";
    // Registers XSMP with libICE, which has to come before connections are accepted. The pointer
    // to this manager comes back as the data argument of the callbacks, so the object must not
    // move afterwards.
    if (!SmsInitialize("quelbriner-test", "1.0", NewClient, this, AcceptLocal, sizeof error,
                       error)) {
      std::printf("FAIL: SmsInitialize: %s\n", error);
      return false;
    }
    if (!IceListenForConnections(&listenerCount_, &listeners_, sizeof error, error)) {
      std::printf("FAIL: IceListenForConnections: %s\n", error);
      return false;
    }
    // ICE may open network sockets too. Those are neither polled nor named in the address, but
    // they stay in listeners_, as the destructor frees the whole array in one go.
    std::vector<IceListenObj> local;
    for (int i = 0; i < listenerCount_; ++i) {
      IceSetHostBasedAuthProc(listeners_[i], AcceptLocal);
      char* address = IceGetListenConnectionString(listeners_[i]);
      const bool isLocal =
          std::strncmp(address, "local/", 6) == 0 || std::strncmp(address, "unix/", 5) == 0;
      std::free(address);
      if (!isLocal) continue;
      local.push_back(listeners_[i]);
      // Keeps the listening socket out of the program, which is started later.
      fcntl(IceGetListenConnectionNumber(listeners_[i]), F_SETFD, FD_CLOEXEC);
    }
    if (local.empty()) {
      std::printf("FAIL: ICE gave no local socket to listen on\n");
      return false;
    }
    char* ids = IceComposeNetworkIdList(static_cast<int>(local.size()), local.data());
    address_ = ids;
    std::free(ids);
    local_ = local;
    return true;
  }

  const std::string& Address() const { return address_; }
  SmsConn Client() const { return client_; }

  // Handles the session's traffic until done() holds. False when the deadline
  // passes, the program ends first, or the test is asked to stop.
  bool PumpUntil(Child& program, seconds limit, const std::function<bool()>& done) {
    // The condition is tested before anything else, so one that already holds needs no traffic. It
    // is tested again on giving up, because the program may end between the two looks, and its end
    // is just what the wait after Die is for.
    const auto deadline = Clock::now() + limit;
    while (true) {
      if (done()) return true;
      if (stopSignal || program.Ended() || Clock::now() >= deadline) return done();
      std::vector<pollfd> fds;
      for (IceListenObj listener : local_)
        fds.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
      for (IceConn connection : connections_)
        fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
      // The program's end comes as no event here, so the wait is cut short.
      const int ready = poll(fds.data(), fds.size(), 100);
      if (ready <= 0) continue;
      // The poll entries hold the listeners first and the connections after them: with two
      // listeners, fds[2] belongs to connections_[0]. Connections accepted here go to the end of
      // connections_, so this mapping still holds below, and they are polled from the next round
      // on.
      for (size_t i = 0; i < local_.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        IceAcceptStatus status;
        IceConn connection = IceAcceptConnection(local_[i], &status);
        if (connection != nullptr && status == IceAcceptSuccess) connections_.push_back(connection);
      }
      // The readable connections are collected before any is processed, because Process can erase
      // from connections_ and so shift the indexes that the poll entries rely on.
      std::vector<IceConn> readable;
      for (size_t i = local_.size(); i < fds.size(); ++i)
        if (fds[i].revents != 0) readable.push_back(connections_[i - local_.size()]);
      for (IceConn connection : readable) Process(connection);
    }
  }

 private:
  int listenerCount_ = 0;
  IceListenObj* listeners_ = nullptr;
  std::vector<IceListenObj> local_;
  std::vector<IceConn> connections_;
  std::string address_;
  SmsConn client_ = nullptr;

  void Forget(IceConn connection) { std::erase(connections_, connection); }

  // Leaves connections_ alone, so the destructor can call it while walking that list; Process
  // takes the connection off the list first. The XSMP layer is cleaned up before the ICE
  // connection beneath it closes, and shutdown negotiation is turned off so that closing does not
  // wait for the other side to agree.
  void CloseConnection(IceConn connection) {
    if (client_ != nullptr && SmsGetIceConnection(client_) == connection) {
      SmsCleanUp(client_);
      client_ = nullptr;
    }
    IceSetShutdownNegotiation(connection, False);
    IceCloseConnection(connection);
  }

  // Lets libICE read what has arrived, which is also where the callbacks below run. A connection
  // that failed its set-up still comes back as a success, so its status has to be looked at
  // separately.
  void Process(IceConn connection) {
    switch (IceProcessMessages(connection, nullptr, nullptr)) {
      case IceProcessMessagesSuccess:
        if (IceConnectionStatus(connection) == IceConnectRejected) {
          Forget(connection);
          CloseConnection(connection);
        }
        break;
      case IceProcessMessagesIOError:
        Forget(connection);
        CloseConnection(connection);
        break;
      case IceProcessMessagesConnectionClosed:  // ICE has freed it already
        Forget(connection);
        break;
    }
  }

  static Manager& Of(SmPointer data) { return *static_cast<Manager*>(data); }

  // Called by libSM when a client opens an XSMP connection, before it registers. A second client
  // is turned away with a reason, allocated with strdup because libSM frees it. Each callback
  // filled in needs its bit in the mask.
  static Status NewClient(SmsConn connection, SmPointer data, unsigned long* mask,
                          SmsCallbacks* callbacks, char** failure) {
    Manager& manager = Of(data);
    if (manager.client_ != nullptr) {
      *failure = strdup("this session manager takes one client");
      return 0;
    }
    manager.client_ = connection;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client = {RegisterClient, data};
    callbacks->interact_request = {InteractRequest, data};
    callbacks->interact_done = {InteractDone, data};
    callbacks->save_yourself_request = {SaveYourselfRequest, data};
    callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, data};
    callbacks->save_yourself_done = {SaveYourselfDone, data};
    callbacks->close_connection = {CloseConnectionRequest, data};
    callbacks->set_properties = {SetProperties, data};
    callbacks->delete_properties = {DeleteProperties, data};
    callbacks->get_properties = {GetProperties, data};
    return 1;
  }

  // Gives out a new id even when the client names an earlier one. The callback owns previousId and
  // the generated id and frees both. The reply has to go out before the first save is requested,
  // as the client is not registered until it has its id.
  static Status RegisterClient(SmsConn connection, SmPointer data, char* previousId) {
    Manager& manager = Of(data);
    if (previousId != nullptr) std::printf("the program asked for its earlier id %s\n", previousId);
    std::free(previousId);
    char* id = SmsGenerateClientID(connection);
    if (id == nullptr) return 0;
    manager.clientId = id;
    const Status replied = SmsRegisterClientReply(connection, id);
    std::free(id);
    if (!replied) return 0;
    manager.registered = true;
    // What the protocol asks of a manager for every newly registered client.
    SmsSaveYourself(connection, SmSaveLocal, False, SmInteractStyleNone, False);
    return 1;
  }

  // The request is granted at once, so the client does not hang waiting for its turn; the count is
  // what later fails the shutdown save.
  static void InteractRequest(SmsConn connection, SmPointer data, int) {
    ++Of(data).interactRequests;
    SmsInteract(connection);
  }

  static void InteractDone(SmsConn, SmPointer data, Bool cancelShutdown) {
    // Once set it stays set, so a later InteractDone without a cancel does not hide an earlier
    // one.
    Of(data).cancelAsked |= cancelShutdown != False;
  }

  static void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {
    std::printf("the program asked for a save of the session; it is not given one\n");
  }

  static void SaveYourselfPhase2Request(SmsConn connection, SmPointer) {
    SmsSaveYourselfPhase2(connection);
  }

  // Adds one entry to both lists, so equal indexes speak of the same save. The loop runs to the
  // end on purpose: the last hint set is the one that stands. No hint, or one that cannot be read,
  // is recorded as empty.
  static void SaveYourselfDone(SmsConn, SmPointer data, Bool success) {
    Manager& manager = Of(data);
    manager.savesDone.push_back(success != False);
    std::optional<int> hint;
    for (const auto& property : manager.properties)
      if (property.name == SmRestartStyleHint) hint = RestartStyle(property);
    manager.hintAtDone.push_back(hint);
  }

  static void CloseConnectionRequest(SmsConn connection, SmPointer data, int count,
                                     char** reasons) {
    Manager& manager = Of(data);
    manager.closed = true;
    SmFreeReasons(count, reasons);
    // Fetched first, because SmsCleanUp frees the session connection it is read from. This runs
    // inside IceProcessMessages, so connections_ is left as it is here; Process drops the entry
    // when that call reports the connection closed.
    IceConn ice = SmsGetIceConnection(connection);
    SmsCleanUp(connection);
    manager.client_ = nullptr;
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
  }

  // The callback owns the array and the properties in it. The values are copied with their given
  // lengths before SmFreeProperty releases them, and the array itself goes last.
  static void SetProperties(SmsConn, SmPointer data, int count, SmProp** props) {
    Manager& manager = Of(data);
    for (int i = 0; i < count; ++i) {
      Property property{props[i]->name, props[i]->type, {}};
      for (int v = 0; v < props[i]->num_vals; ++v)
        property.values.emplace_back(static_cast<const char*>(props[i]->vals[v].value),
                                     static_cast<size_t>(props[i]->vals[v].length));
      std::printf("  the program set %s\n", Describe(property).c_str());
      manager.properties.push_back(std::move(property));
      SmFreeProperty(props[i]);
    }
    std::free(props);
  }

  static void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) {
      std::printf("  the program deleted %s\n", names[i]);
      std::free(names[i]);
    }
    std::free(names);
  }

  // Builds libSM's structures as views into the recorded strings, copying no text. The value lists
  // are all filled before the second loop takes pointers to them, since adding to a list may move
  // its elements.
  static void GetProperties(SmsConn connection, SmPointer data) {
    const Manager& manager = Of(data);
    std::vector<SmProp> props;
    std::vector<std::vector<SmPropValue>> values;
    for (const auto& property : manager.properties) {
      values.emplace_back();
      for (const auto& value : property.values)
        values.back().push_back({static_cast<int>(value.size()), const_cast<char*>(value.data())});
    }
    for (size_t i = 0; i < manager.properties.size(); ++i) {
      const auto& property = manager.properties[i];
      props.push_back({const_cast<char*>(property.name.c_str()),
                       const_cast<char*>(property.type.c_str()), static_cast<int>(values[i].size()),
                       values[i].data()});
    }
    // Pointers into props are taken only now that it has stopped growing.
    std::vector<SmProp*> list;
    for (auto& prop : props) list.push_back(&prop);
    SmsReturnProperties(connection, static_cast<int>(list.size()), list.data());
  }
};

// The position is the style's number in the protocol, so the order matters: 3 is SmRestartNever.
// StyleName's upper bound of 4 goes with the length of this list.
constexpr const char* kRestartStyles[] = {"SmRestartIfRunning", "SmRestartAnyway",
                                          "SmRestartImmediately", "SmRestartNever"};

std::string StyleName(std::optional<int> style) {
  if (!style) return "none";
  if (*style >= 0 && *style < 4) return kRestartStyles[*style];
  return "an unknown style " + std::to_string(*style);
}

// Returns 1, so that a failed check can report and end Run in one statement.
int Fail(const std::string& what, const std::string& expected, const std::string& seen) {
  std::printf("FAIL: %s\n  expected: %s\n  seen: %s\n", what.c_str(), expected.c_str(),
              seen.c_str());
  return 1;
}

int Run(const std::string& programPath, const std::filesystem::path& workdir) {
  // No cookie anywhere: not the user's, for the program or for the manager.
  const std::string iceAuthority = (workdir / "ICEauthority").string();
  // Set in the test's own environment for the manager's side; the program gets the same path
  // through its settings below. The handlers are put in place next, before any ICE connection
  // exists.
  setenv("ICEAUTHORITY", iceAuthority.c_str(), 1);
  IceSetIOErrorHandler(QuietIceIOError);
  IceSetErrorHandler(ReportIceError);
  SmsSetErrorHandler(ReportSmsError);

  // The order of declaration matters, as destruction runs backwards: the program ends first, then
  // the manager closes its connections, and Xvfb goes last, so the program does not lose its
  // display while it is still running.
  Child xvfb;
  const auto display = StartXvfb(xvfb, workdir);
  if (!display) return 1;

  Manager manager;
  if (!manager.Listen()) return 1;
  std::printf("session manager at %s, display %s\n", manager.Address().c_str(), display->c_str());

  Child program;
  const auto env = EnvironmentWith({"DISPLAY=" + *display, "SESSION_MANAGER=" + manager.Address(),
                                    "ICEAUTHORITY=" + iceAuthority, "QT_QPA_PLATFORM=xcb",
                                    "XDG_RUNTIME_DIR=" + workdir.string()});
  if (!program.Start({programPath}, env))
    return Fail("start", "the program started", "fork failed");

  // Explains a wait that gave up. The stop signal is looked at first, because the program may have
  // ended as well by then.
  const auto whatEnded = [&] {
    if (stopSignal) return std::string("the test was stopped by ") + strsignal(stopSignal);
    if (program.Ended()) return "the program ended first, " + program.Outcome();
    return std::string("nothing in time");
  };

  if (!manager.PumpUntil(program, kRegisterLimit,
                         [&] { return manager.registered && !manager.savesDone.empty(); }))
    return Fail(
        "registration and the first save", "RegisterClient, then SaveYourselfDone",
        std::string(manager.registered ? "registered, no SaveYourselfDone" : "no registration") +
            "; " + whatEnded());
  std::printf("ok: registered as %s; first save done\n", manager.clientId.c_str());

  // The program may have closed its connection after the first save, which sets client_ to null;
  // there would be nothing to send the request to.
  if (manager.Client() == nullptr)
    return Fail("shutdown", "the program still connected", "it closed its connection");
  // What a logout asks for: both kinds of save, with shutdown, any interaction allowed, and not in
  // haste. Its answer is the second entry in savesDone, after the one for the first save.
  SmsSaveYourself(manager.Client(), SmSaveBoth, True, SmInteractStyleAny, False);
  if (!manager.PumpUntil(program, kShutdownSaveLimit,
                         [&] { return manager.savesDone.size() >= 2; }))
    return Fail("the shutdown save", "SaveYourselfDone", whatEnded());
  // The end of the session is agreed to at once, with no question to the user.
  if (!manager.savesDone[1] || manager.interactRequests > 0 || manager.cancelAsked)
    return Fail("the shutdown save", "done with success, no request to interact or to cancel",
                std::string(manager.savesDone[1] ? "success" : "failure") + ", " +
                    std::to_string(manager.interactRequests) + " request(s) to interact" +
                    (manager.cancelAsked ? ", asked to cancel the shutdown" : ""));
  std::printf("ok: shutdown save done with success, without a question\n");

  if (manager.Client() == nullptr)
    return Fail("Die", "the program still connected", "it closed its connection");
  SmsDie(manager.Client());
  // The result is not used, because the next line asks the program itself. The pumping still
  // matters, as the program's closing message is handled during this wait.
  manager.PumpUntil(program, kEndLimit, [&] { return program.Ended(); });
  if (!program.Ended()) return Fail("after Die", "the program ended by itself", whatEnded());
  std::printf("ok: after Die the program ended, %s%s\n", program.Outcome().c_str(),
              manager.closed ? ", having closed its session connection" : "");

  std::vector<std::string> hints;
  bool allNever = true;
  for (const auto& property : manager.properties) {
    if (property.name != SmRestartStyleHint) continue;
    const auto style = RestartStyle(property);
    hints.push_back(Describe(property) + " = " + StyleName(style));
    // A hint without a readable style is an empty optional, which does not equal SmRestartNever,
    // so it fails the check like a wrong style.
    allNever &= style == SmRestartNever;
  }
  std::string seen;
  for (const auto& hint : hints) seen += "\n    " + hint;
  if (hints.empty() || !allNever)
    return Fail("restart hints", "one or more, every one SmRestartNever",
                hints.empty() ? "none set" : seen);
  // Catches what the check above cannot: a save that finished before any hint was set. Index 0 is
  // reported as save 1.
  for (size_t i = 0; i < manager.hintAtDone.size(); ++i)
    if (manager.hintAtDone[i] != SmRestartNever)
      return Fail("restart hint standing at save " + std::to_string(i + 1), "SmRestartNever",
                  StyleName(manager.hintAtDone[i]));
  std::printf("ok: restart hints:%s\n", seen.c_str());

  // Being killed by a signal fails here as well, since only a normal exit with code 0 counts.
  if (!program.ExitedWithZero()) return Fail("exit", "exit code 0", program.Outcome());
  std::printf("ok: exit code 0\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s QUELBRINER\n", argv[0]);
    return 2;
  }
  // Sends each line out as it is finished, even when the output is a pipe or a file, so the
  // progress up to a hang can be seen.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Zeroed, so no flag asks for interrupted calls to be restarted. The default action of these
  // signals would end the test without running any destructor.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &stop, nullptr);

  // A writable array, because mkdtemp puts the chosen name in place of the six X's.
  char pattern[] = "/tmp/quelbriner-session-XXXXXX";
  if (mkdtemp(pattern) == nullptr)
    return Fail("set-up", "a temporary folder", std::strerror(errno));
  const std::filesystem::path workdir = pattern;
  const int result = Run(std::filesystem::absolute(argv[1]).string(), workdir);
  std::error_code ignored;
  // By now Run has returned and its children have ended, so nothing they do can fill the folder
  // again. The overload with an error code does not report a failed removal by throwing, so the
  // test's result stands.
  std::filesystem::remove_all(workdir, ignored);
  return result;
}
