#include "server/data_server_link.h"

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace vorn {

namespace {

// What the link keeps per HTTP connection: the bound session. Destroying it
// (with the connection) releases the session as well.
struct LinkState final : http::HttpConnection::ModuleState {
  explicit LinkState(TRpcSessionStore* s) : store(s) {}
  ~LinkState() override { Release(); }

  void Release() {
    if (session == nullptr) return;
    TRpcServerSession* s = std::exchange(session, nullptr);
    store->Release(*s);
  }

  TRpcSessionStore* store;
  TRpcServerSession* session = nullptr;
};

// The link's state of `conn`, or nullptr. Looked up on every request: a
// type check is cheaper than a dynamic_cast.
LinkState* FoundState(http::HttpConnection& conn) {
  http::HttpConnection::ModuleState* state = conn.module_state.get();
  return state != nullptr && typeid(*state) == typeid(LinkState) ? static_cast<LinkState*>(state) : nullptr;
}

// The link's state of `conn`, made on first use.
LinkState& StateOf(http::HttpConnection& conn, TRpcSessionStore* store) {
  LinkState* state = FoundState(conn);
  if (state == nullptr) {
    auto fresh = std::make_unique<LinkState>(store);
    state = fresh.get();
    conn.module_state = std::move(fresh);
  }
  return *state;
}

// TRpcConnection over one HTTP request of a connection. Lives for one
// callback; the session binding it reads and writes lives in LinkState.
class HttpRpcConnection : public TRpcConnection {
  class ReplyPutOff;

 public:
  // All references must outlive this object. `body` is where ReadEx takes
  // the body from (nullptr before the body is complete).
  HttpRpcConnection(http::HttpConnection& conn, const http::HttpRequest& request,
                    std::string* body, http::HttpResponse& response, LinkState& state)
      : conn_(conn), request_(request), body_(body), response_(response), state_(state) {}

  std::string FileName() const override { return request_.file_name; }
  std::string Host() const override { return request_.Header("Host"); }
  std::string QueryParam(std::string_view name) const override {
    return request_.QueryParam(name);
  }
  std::string_view RequestHeader(std::string_view name) const override {
    return request_.HeaderView(name);
  }
  std::string ReadEx() override {
    if (body_ == nullptr) return {};
    return std::exchange(*body_, std::string());
  }

  void SetStatus(int code, std::string text) override {
    response_.status = code;
    response_.status_text = std::move(text);
  }
  int StatusCode() const override { return response_.status; }
  std::string StatusText() const override { return response_.status_text; }
  void SetCookie(std::string name, std::string value) override {
    response_.cookies.emplace_back(std::move(name), std::move(value));
  }
  void WriteEx(std::string_view bytes) override { response_.body.append(bytes); }
  void WriteEx(std::string&& bytes) override {
    if (response_.body.empty()) {
      response_.body = std::move(bytes);  // the usual single result: no copy
    } else {
      response_.body.append(bytes);
    }
  }

  std::string PeerAddr() const override { return conn_.PeerAddr(); }
  std::string PeerPort() const override { return conn_.PeerPort(); }
  int OpenCount() const override { return conn_.OpenCount(); }

 protected:
  std::unique_ptr<TRpcReplyLater> ReplyLater() override;
  TRpcServerSession* BoundSession() const override { return state_.session; }
  void SetBoundSession(TRpcServerSession* session) override { state_.session = session; }
  TRpcSessionStore& SessionStore() const override { return *state_.store; }

 private:
  http::HttpConnection& conn_;
  const http::HttpRequest& request_;
  std::string* body_;
  http::HttpResponse& response_;
  LinkState& state_;
};

// A reply the listener put off. The step it hands back sees the request
// again through a TRpcConnection of its own, with the session still bound.
class HttpRpcConnection::ReplyPutOff final : public TRpcReplyLater {
 public:
  ReplyPutOff(std::unique_ptr<http::DeferredReply> deferred, TRpcSessionStore* store)
      : deferred_(std::move(deferred)), store_(store) {}

  void Resume(std::function<void(TRpcConnection&)> step) override {
    deferred_->Resume([step = std::move(step), store = store_](http::HttpConnection& conn,
                                                               http::HttpRequest& request,
                                                               http::HttpResponse& response) {
      HttpRpcConnection rpc(conn, request, &request.body, response, StateOf(conn, store));
      step(rpc);
    });
  }

 private:
  std::unique_ptr<http::DeferredReply> deferred_;
  TRpcSessionStore* store_;
};

std::unique_ptr<TRpcReplyLater> HttpRpcConnection::ReplyLater() {
  std::unique_ptr<http::DeferredReply> deferred = conn_.DeferReply();
  if (!deferred) return nullptr;
  return std::make_unique<ReplyPutOff>(std::move(deferred), state_.store);
}

}  // namespace

TRpcDataServerLink::TRpcDataServerLink(const TRpcServerModule* module, TRpcSessionStore* store)
    : module_(module), store_(store) {}

bool TRpcDataServerLink::Accepts(const http::HttpRequest& request) {
  return module_->Accepts(request.file_name, request.HeaderView("Host"));
}

void TRpcDataServerLink::RequestStarted(http::HttpConnection& conn,
                                        const http::HttpRequest& request,
                                        http::HttpResponse& response) {
  LinkState& state = StateOf(conn, store_);
  state.Release();  // a session left from the previous request
  HttpRpcConnection rpc(conn, request, nullptr, response, state);
  module_->RequestStarted(rpc);
}

void TRpcDataServerLink::RequestComplete(http::HttpConnection& conn, http::HttpRequest& request,
                                         http::HttpResponse& response) {
  LinkState& state = StateOf(conn, store_);
  HttpRpcConnection rpc(conn, request, &request.body, response, state);
  module_->RequestComplete(rpc);
}

void TRpcDataServerLink::ReplySent(http::HttpConnection& conn) {
  if (LinkState* state = FoundState(conn)) state->Release();
}

void TRpcDataServerLink::ConnectionClosed(http::HttpConnection& conn) {
  if (LinkState* state = FoundState(conn)) state->Release();
}

}  // namespace vorn
