#ifndef VORN_PROTOCOL_SERVER_FAKE_CONNECTION_FOR_TEST_H_
#define VORN_PROTOCOL_SERVER_FAKE_CONNECTION_FOR_TEST_H_

// A TRpcConnection without sockets, for the tests of this folder: the test
// sets up the request and reads back the reply and the bound session.

#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "protocol/server/rpc_connection.h"
#include "protocol/server/server_session.h"

namespace vorn::testing {

// Owned by one test; no locks.
class FakeConnection : public TRpcConnection {
 public:
  // `store` must outlive the connection.
  explicit FakeConnection(TRpcSessionStore& store) : store_(&store) {}
  ~FakeConnection() override { UnLockSession(); }

  // Starts a new request on this connection, as a transport would: any
  // session still bound is released and the reply is reset.
  void NewRequest(std::string file_name, std::map<std::string, std::string> query = {},
                  std::string body = {}) {
    UnLockSession();
    file_name_ = std::move(file_name);
    query_ = std::move(query);
    body_ = std::move(body);
    headers.clear();
    status = 200;
    status_text = "OK";
    cookies.clear();
    reply.clear();
  }

  std::string FileName() const override { return file_name_; }
  std::string Host() const override { return std::string(RequestHeader("HOST")); }
  std::string QueryParam(std::string_view name) const override {
    auto it = query_.find(std::string(name));
    return it == query_.end() ? std::string() : it->second;
  }
  std::string_view RequestHeader(std::string_view name) const override {
    for (const auto& [key, value] : headers) {
      if (key.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) {
        same = std::toupper(static_cast<unsigned char>(key[i])) ==
               std::toupper(static_cast<unsigned char>(name[i]));
      }
      if (same) return value;
    }
    return {};
  }
  std::string ReadEx() override { return std::exchange(body_, std::string()); }

  void SetStatus(int code, std::string text) override {
    status = code;
    status_text = std::move(text);
  }
  int StatusCode() const override { return status; }
  std::string StatusText() const override { return status_text; }
  void SetCookie(std::string name, std::string value) override {
    cookies.emplace_back(std::move(name), std::move(value));
  }
  using TRpcConnection::WriteEx;
  void WriteEx(std::string_view bytes) override { reply.append(bytes); }

  std::string PeerAddr() const override { return peer_addr; }
  std::string PeerPort() const override { return "50000"; }
  int OpenCount() const override { return 1; }

  // Request headers and peer, set by the test.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string peer_addr = "127.0.0.1";
  // The reply, read by the test.
  int status = 200;
  std::string status_text = "OK";
  std::vector<std::pair<std::string, std::string>> cookies;
  std::string reply;

 protected:
  TRpcServerSession* BoundSession() const override { return session_; }
  void SetBoundSession(TRpcServerSession* session) override { session_ = session; }
  TRpcSessionStore& SessionStore() const override { return *store_; }

 private:
  TRpcSessionStore* store_;
  TRpcServerSession* session_ = nullptr;
  std::string file_name_;
  std::map<std::string, std::string> query_;
  std::string body_;
};

// A clock the test moves by hand. Thread-safe reads are not needed: tests
// move it between requests.
class ManualClock {
 public:
  SessionTime Now() const { return now_; }
  void Advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  SessionTime now_ = SessionTime(std::chrono::hours(24 * 365 * 50));  // some fixed day
};

}  // namespace vorn::testing

#endif  // VORN_PROTOCOL_SERVER_FAKE_CONNECTION_FOR_TEST_H_
