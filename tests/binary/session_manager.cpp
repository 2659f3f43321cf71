// An XSMP session manager of the test's own (libSM over libICE), with room
// for one client: the part of a desktop login that a script cannot play. It
// keeps no time and starts nothing; the test that runs it decides, waits and
// judges. It tells what happens as lines on its output, and acts on commands,
// one a line, on its input:
//
//   listening ADDRESS        first: the value for the client's SESSION_MANAGER
//   registered ID            the client registered and got this id
//   earlier-id ID            ... having asked for an id of an earlier session
//   sent save-yourself local the first save, which every new client is asked for
//   set NAME TYPE VALUE...   the client set a property; each value as hex
//                            digits of its bytes, "-" for an empty one
//   deleted NAME             the client deleted a property
//   interact-request         the client asked to interact (and was let)
//   interact-done cancel|continue
//   save-request             the client asked for a save of the session (not given)
//   phase2-request           the client asked for the second phase (given)
//   save-done success|failure
//   closed                   the client closed its connection itself
//   lost                     the client's connection broke
//   refused HOST             a connection that is not from this machine
//   error ice|xsmp ...       an error the libraries reported
//
//   save   the save of a logout: both kinds, shutdown, any interaction
//          (answered "sent save-yourself shutdown", or "no-client save")
//   die    the end of the session (answered "sent die", or "no-client die")
//
// It ends at the end of its input. The client finds it through
// SESSION_MANAGER; with ICEAUTHORITY naming an empty file for both, no cookie
// is set up and only connections over this machine's own sockets are let in.
//
//     session_manager

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool IsLocal(const char* address) {
  return address != nullptr &&
         (std::strncmp(address, "local/", 6) == 0 || std::strncmp(address, "unix/", 5) == 0);
}

// libICE's and libSM's own handlers end the process on a broken connection;
// here it is told, and the test decides what follows.
extern "C" void QuietIceIOError(IceConn) {}
extern "C" void ReportIceError(IceConn, Bool, int minor, unsigned long, int errorClass,
                               int severity, IcePointer) {
  std::printf("error ice minor opcode %d, class %d, severity %d\n", minor, errorClass, severity);
}
extern "C" void ReportSmsError(SmsConn, Bool, int minor, unsigned long, int errorClass,
                               int severity, SmPointer) {
  std::printf("error xsmp minor opcode %d, class %d, severity %d\n", minor, errorClass, severity);
}

// Only connections from this machine's own socket are let in; no cookie is
// set up, so ICE falls back to asking this.
extern "C" Bool AcceptLocal(char* host) {
  if (IsLocal(host)) return True;
  std::printf("refused %s\n", host ? host : "(unknown)");
  return False;
}

struct Property {
  std::string type;
  std::vector<std::string> values;
};

std::string Hex(const std::string& value) {
  if (value.empty()) return "-";
  std::string text;
  for (unsigned char c : value) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", c);
    text += byte;
  }
  return text;
}

class Manager {
 public:
  ~Manager() {
    for (IceConn connection : connections_) CloseConnection(connection);
    if (listeners_ != nullptr) IceFreeListenObjs(listenerCount_, listeners_);
  }

  bool Listen() {
    char error[256] = "";
    if (!SmsInitialize("quelbriner-test", "1.0", NewClient, this, AcceptLocal, sizeof error,
                       error)) {
      std::printf("failed SmsInitialize: %s\n", error);
      return false;
    }
    if (!IceListenForConnections(&listenerCount_, &listeners_, sizeof error, error)) {
      std::printf("failed IceListenForConnections: %s\n", error);
      return false;
    }
    for (int i = 0; i < listenerCount_; ++i) {
      IceSetHostBasedAuthProc(listeners_[i], AcceptLocal);
      char* address = IceGetListenConnectionString(listeners_[i]);
      const bool local = IsLocal(address);
      std::free(address);
      if (!local) continue;
      local_.push_back(listeners_[i]);
      fcntl(IceGetListenConnectionNumber(listeners_[i]), F_SETFD, FD_CLOEXEC);
    }
    if (local_.empty()) {
      std::printf("failed: ICE gave no local socket to listen on\n");
      return false;
    }
    char* ids = IceComposeNetworkIdList(static_cast<int>(local_.size()), local_.data());
    std::printf("listening %s\n", ids);
    std::free(ids);
    return true;
  }

  // Serves the client and the commands until the input ends.
  void Run() {
    std::string input;
    while (true) {
      std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
      for (IceListenObj listener : local_)
        fds.push_back({IceGetListenConnectionNumber(listener), POLLIN, 0});
      for (IceConn connection : connections_)
        fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) <= 0) continue;
      if (fds[0].revents != 0) {
        char chunk[256];
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) return;
        input.append(chunk, static_cast<size_t>(got));
        for (size_t end; (end = input.find('\n')) != std::string::npos;) {
          Command(input.substr(0, end));
          input.erase(0, end + 1);
        }
      }
      for (size_t i = 0; i < local_.size(); ++i) {
        if ((fds[1 + i].revents & POLLIN) == 0) continue;
        IceAcceptStatus status;
        IceConn connection = IceAcceptConnection(local_[i], &status);
        if (connection != nullptr && status == IceAcceptSuccess) connections_.push_back(connection);
      }
      std::vector<IceConn> readable;
      for (size_t i = 1 + local_.size(); i < fds.size(); ++i)
        if (fds[i].revents != 0) readable.push_back(connections_[i - 1 - local_.size()]);
      for (IceConn connection : readable) Process(connection);
    }
  }

 private:
  int listenerCount_ = 0;
  IceListenObj* listeners_ = nullptr;
  std::vector<IceListenObj> local_;
  std::vector<IceConn> connections_;
  SmsConn client_ = nullptr;
  std::map<std::string, Property> properties_;

  void Command(const std::string& command) {
    if (command != "save" && command != "die") {
      std::printf("unknown command %s\n", command.c_str());
      return;
    }
    if (client_ == nullptr) {
      std::printf("no-client %s\n", command.c_str());
      return;
    }
    if (command == "save") {
      SmsSaveYourself(client_, SmSaveBoth, True, SmInteractStyleAny, False);
      std::printf("sent save-yourself shutdown\n");
    } else {
      SmsDie(client_);
      std::printf("sent die\n");
    }
  }

  void Forget(IceConn connection) { std::erase(connections_, connection); }

  void CloseConnection(IceConn connection) {
    if (client_ != nullptr && SmsGetIceConnection(client_) == connection) {
      SmsCleanUp(client_);
      client_ = nullptr;
    }
    IceSetShutdownNegotiation(connection, False);
    IceCloseConnection(connection);
  }

  void Process(IceConn connection) {
    const bool client = client_ != nullptr && SmsGetIceConnection(client_) == connection;
    switch (IceProcessMessages(connection, nullptr, nullptr)) {
      case IceProcessMessagesSuccess:
        if (IceConnectionStatus(connection) == IceConnectRejected) {
          Forget(connection);
          CloseConnection(connection);
        }
        break;
      case IceProcessMessagesIOError:
        if (client) std::printf("lost\n");
        Forget(connection);
        CloseConnection(connection);
        break;
      case IceProcessMessagesConnectionClosed:  // ICE has freed it already
        Forget(connection);
        break;
    }
  }

  static Manager& Of(SmPointer data) { return *static_cast<Manager*>(data); }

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

  static Status RegisterClient(SmsConn connection, SmPointer, char* previousId) {
    if (previousId != nullptr) std::printf("earlier-id %s\n", previousId);
    std::free(previousId);
    char* id = SmsGenerateClientID(connection);
    if (id == nullptr) return 0;
    const Status replied = SmsRegisterClientReply(connection, id);
    if (replied) std::printf("registered %s\n", id);
    std::free(id);
    if (!replied) return 0;
    // What the protocol asks of a manager for every newly registered client.
    SmsSaveYourself(connection, SmSaveLocal, False, SmInteractStyleNone, False);
    std::printf("sent save-yourself local\n");
    return 1;
  }

  static void InteractRequest(SmsConn connection, SmPointer, int) {
    std::printf("interact-request\n");
    SmsInteract(connection);
  }

  static void InteractDone(SmsConn, SmPointer, Bool cancelShutdown) {
    std::printf("interact-done %s\n", cancelShutdown ? "cancel" : "continue");
  }

  static void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {
    std::printf("save-request\n");
  }

  static void SaveYourselfPhase2Request(SmsConn connection, SmPointer) {
    std::printf("phase2-request\n");
    SmsSaveYourselfPhase2(connection);
  }

  static void SaveYourselfDone(SmsConn, SmPointer, Bool success) {
    std::printf("save-done %s\n", success ? "success" : "failure");
  }

  static void CloseConnectionRequest(SmsConn connection, SmPointer data, int count,
                                     char** reasons) {
    Manager& manager = Of(data);
    std::printf("closed\n");
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(connection);
    SmsCleanUp(connection);
    manager.client_ = nullptr;
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
  }

  static void SetProperties(SmsConn, SmPointer data, int count, SmProp** props) {
    Manager& manager = Of(data);
    for (int i = 0; i < count; ++i) {
      Property property{props[i]->type, {}};
      std::string line = std::string("set ") + props[i]->name + " " + props[i]->type;
      for (int v = 0; v < props[i]->num_vals; ++v) {
        property.values.emplace_back(static_cast<const char*>(props[i]->vals[v].value),
                                     static_cast<size_t>(props[i]->vals[v].length));
        line += " " + Hex(property.values.back());
      }
      std::printf("%s\n", line.c_str());
      manager.properties_[props[i]->name] = std::move(property);
      SmFreeProperty(props[i]);
    }
    std::free(props);
  }

  static void DeleteProperties(SmsConn, SmPointer data, int count, char** names) {
    for (int i = 0; i < count; ++i) {
      std::printf("deleted %s\n", names[i]);
      Of(data).properties_.erase(names[i]);
      std::free(names[i]);
    }
    std::free(names);
  }

  static void GetProperties(SmsConn connection, SmPointer data) {
    auto& properties = Of(data).properties_;
    std::vector<std::vector<SmPropValue>> values;
    std::vector<SmProp> props;
    values.reserve(properties.size());
    props.reserve(properties.size());
    for (auto& [name, property] : properties) {
      values.emplace_back();
      for (auto& value : property.values)
        values.back().push_back({static_cast<int>(value.size()), value.data()});
      props.push_back({const_cast<char*>(name.c_str()), property.type.data(),
                       static_cast<int>(values.back().size()), values.back().data()});
    }
    std::vector<SmProp*> list;
    for (auto& prop : props) list.push_back(&prop);
    SmsReturnProperties(connection, static_cast<int>(list.size()), list.data());
  }
};

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  IceSetIOErrorHandler(QuietIceIOError);
  IceSetErrorHandler(ReportIceError);
  SmsSetErrorHandler(ReportSmsError);
  Manager manager;
  if (!manager.Listen()) return 1;
  manager.Run();
  return 0;
}
