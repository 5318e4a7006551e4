#ifndef VORN_SERVER_DATA_SERVER_LINK_H_
#define VORN_SERVER_DATA_SERVER_LINK_H_

#include "http/http_server.h"
#include "protocol/server/server_module.h"
#include "protocol/server/server_session.h"

namespace vorn {

// The link between the HTTP listener and the server module (dtsvrLINK): it
// offers each request to the module, hands the module and the remote
// functions a TRpcConnection over the HTTP request and reply, and keeps the
// session bound to a connection in the connection's module state, releasing
// it when the reply has been sent, when the next request starts while one is
// still bound, and when the connection closes. Thread-safe: it keeps no state
// of its own beyond what each connection holds.
class TRpcDataServerLink : public http::HttpModule {
 public:
  // `module` and `store` are not owned and must outlive every connection the
  // listener serves with this link (stop the listener first).
  explicit TRpcDataServerLink(const TRpcServerModule* module,
                              TRpcSessionStore* store = &TRpcSessionStore::Global());

  bool Accepts(const http::HttpRequest& request) override;
  void RequestStarted(http::HttpConnection& conn, const http::HttpRequest& request,
                      http::HttpResponse& response) override;
  void RequestComplete(http::HttpConnection& conn, http::HttpRequest& request,
                       http::HttpResponse& response) override;
  void ReplySent(http::HttpConnection& conn) override;
  void ConnectionClosed(http::HttpConnection& conn) override;

 private:
  const TRpcServerModule* module_;
  TRpcSessionStore* store_;
};

}  // namespace vorn

#endif  // VORN_SERVER_DATA_SERVER_LINK_H_
