#ifndef VORN_TESTS_MODULE_TEST_SERVER_H_
#define VORN_TESTS_MODULE_TEST_SERVER_H_

// The server module behind a real listener on 127.0.0.1 (ephemeral port),
// wired as the program wires it (path "/biolife", cDefault compression,
// automatic sessions), with a few test functions and a session store on a
// clock the test moves.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "protocol/server/server_module.h"
#include "protocol/server/server_session.h"
#include "protocol/text/rpc_errors.h"
#include "server/data_server_link.h"
#include "server/fn_logon.h"

namespace vorn::e2e {

// Thread-safe.
class ModuleServer {
 public:
  ModuleServer()
      : store_({[this] { return SessionTime(std::chrono::milliseconds(now_ms_.load())); }, {}}),
        link_(&module_, &store_),
        server_(Limits()) {
    module_.SetModuleFileName("/biolife");
    module_.SetCompression(TRpcCompressLevel::cDefault);
    module_.SetAutoSessions(true);
    module_.SetFunctionGroup(&group_);
    AddLogonFunction(group_, valid_users_);
    group_.AddFunction(u"inc", [](TRpcConnection&, TRpcFunctionInfo& p, TRpcValue& r) {
      r.SetAsInteger(p.asInteger(u"n") + 1);
    });
    // A text of "len" letters; its code is len + 5 + digits(len) bytes.
    group_.AddFunction(u"text", [](TRpcConnection&, TRpcFunctionInfo& p, TRpcValue& r) {
      r.SetAsText(std::u16string(static_cast<std::size_t>(p.asInteger(u"len")), u'a'));
    });
    group_.AddFunction(u"fail", [](TRpcConnection&, TRpcFunctionInfo&, TRpcValue&) {
      throw RpcError("Mật khẩu không đúng");
    });
    group_.AddFunction(u"who", [](TRpcConnection& s, TRpcFunctionInfo&, TRpcValue& r) {
      if (s.Session() == nullptr) throw RpcError("no session");
      r.SetAsText(s.Session()->asText(u"Who"));
    });
    group_.AddFunction(u"setwho", [](TRpcConnection& s, TRpcFunctionInfo& p, TRpcValue& r) {
      if (s.Session() == nullptr) throw RpcError("no session");
      s.Session()->SetAsText(u"Who", p.asText(u"who"));
      r.SetAsBoolean(true);
    });
    // Holds its request until the test opens the gate.
    group_.AddFunction(u"block", [this](TRpcConnection&, TRpcFunctionInfo&, TRpcValue& r) {
      std::unique_lock<std::mutex> lock(mu_);
      ++entered_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
      r.SetAsInteger(1);
    });
    server_.SetAddress("127.0.0.1");
    server_.SetPort(0);
    server_.AddModule(&link_);
    server_.Listen();
  }

  ~ModuleServer() {
    OpenGate();
    server_.StopListening();
  }

  [[nodiscard]] std::uint16_t port() const { return server_.BoundPort(); }
  [[nodiscard]] bool listening() const { return server_.Listening(); }
  TRpcServerModule& module() { return module_; }
  TRpcSessionStore& store() { return store_; }

  // Waits until no session is in use. A session is released only after its
  // reply has been written, which may be just after the client read it.
  bool WaitSessionsReleased() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (store_.InUseCount() != 0) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void AdvanceClock(std::chrono::seconds by) {
    now_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(by).count();
  }

  // Waits until `n` "block" calls have started (generous limit).
  bool WaitBlocked(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_ >= n; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  static http::HttpLimits Limits() {
    http::HttpLimits limits;
    limits.io_threads = 1;
    limits.max_body_bytes = 16 * 1024 * 1024;
    return limits;
  }

  std::atomic<std::int64_t> now_ms_{std::int64_t{1'700'000'000'000}};
  std::vector<std::u16string> valid_users_;
  TRpcSessionStore store_;
  TRpcFunctionGroup group_;
  TRpcServerModule module_;
  TRpcDataServerLink link_;
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;   // Guarded by mu_
  bool open_ = false;  // Guarded by mu_
  http::HttpServer server_;  // last: stopped before everything it calls into
};

}  // namespace vorn::e2e

#endif  // VORN_TESTS_MODULE_TEST_SERVER_H_
