#ifndef VORN_SERVER_DATA_MODULE_H_
#define VORN_SERVER_DATA_MODULE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_server.h"
#include "pool/iconnection.h"

namespace vorn {

// The server data module: reads server.txt, owns the listener, the server
// module and the function group, starts and stops serving, logs every
// listener event and passes it on. One instance per process (dmdmSrvr).
// Start/Stop are called from one thread; the events fire on any thread.
class TdmdmSrvr {
 public:
  struct Options {
    std::string exe_path;          // full path of the running executable
    std::uint16_t port = 8181;     // tests use 0 (ephemeral)
    std::string address = "0.0.0.0";  // listening address; "0.0.0.0" is every IPv4 address
    http::HttpLimits limits;
    // Shows the configuration warning (caption, text). The shell passes its
    // message box; the default prints to standard error.
    std::function<void(std::u16string_view caption, std::u16string_view text)> warn;
    // Stop shuts the Firebird client down (its threads and signal handlers);
    // afterwards no attachment can be made in this process. Tests that start
    // several modules in one process turn it off.
    bool shutdown_db_client_on_stop = true;
    // Largest request body once inflated (VORN_MAX_INFLATED); a body past it
    // is answered 409 "Decompression error." and logged.
    std::size_t max_inflated_bytes = std::size_t{256} << 20;
    // How long one call's database work may run (VORN_CALL_LIMIT); 0 for no
    // limit.
    std::chrono::milliseconds call_limit = std::chrono::seconds(120);
    // Between Start and Stop, checks every few seconds that the database
    // answers, for the health the admin listener and the service manager
    // read (TDatabaseProbe). Off in tests that count the pool's connections.
    bool probe_database = false;
  };

  explicit TdmdmSrvr(Options options);  // DataModuleCreate: AppPath, LoadServerConfig
  ~TdmdmSrvr();
  TdmdmSrvr(const TdmdmSrvr&) = delete;
  TdmdmSrvr& operator=(const TdmdmSrvr&) = delete;

  void Start();
  void Stop();

  // Configuration, written during creation only.
  [[nodiscard]] const std::string& AppPath() const;
  [[nodiscard]] const std::string& serverip() const;
  [[nodiscard]] const std::string& serverpath() const;
  [[nodiscard]] bool LocalHostDB() const;
  // True once LoadServerConfig found an empty address or path and asked the
  // application to end.
  [[nodiscard]] bool TerminateRequested() const;

  [[nodiscard]] http::HttpServer& httpSERVER();

  // Borrows a pooled database connection for the current remote call (no
  // connection when every slot is lent) and sets ConnID to its slot; give it
  // back with LeaveConnection(ConnID). Only between Start and Stop.
  [[nodiscard]] IConnectionPtr GetConn(int& ConnID);
  void LeaveConnection(int ConnID);

  // Adds a request handler to the listener (the server module's link); takes
  // effect at the next Start. `module` is not owned and must outlive this
  // object.
  void AddModule(http::HttpModule* module);
  // The same, with the module owned by this object and destroyed after the
  // listener has stopped.
  void AdoptModule(std::unique_ptr<http::HttpModule> module);

  // Events passed on to the watcher (monitor window, console monitor). Set
  // them before Start and clear them before what they call goes away: the
  // listener raises them on its own threads, also from the destructor.
  std::function<void(http::EventSender&)> OnStart;
  std::function<void(http::EventSender&)> OnStop;
  std::function<void(http::EventSender&, std::string_view kind, std::string_view message)> OnError;
  std::function<void(http::EventSender&)> OnConnect;
  std::function<void(http::EventSender&)> OnDisconnect;
  std::function<void(http::EventSender&)> OnClientConnect;
  std::function<void(http::EventSender&)> OnClientDisconnect;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn

#endif  // VORN_SERVER_DATA_MODULE_H_
