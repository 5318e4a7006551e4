#ifndef VORN_HTTP_DEFERRED_REPLY_H_
#define VORN_HTTP_DEFERRED_REPLY_H_

#include <functional>

namespace vorn::http {

class HttpConnection;
struct HttpRequest;
struct HttpResponse;

// The reply to a request, put off by the module handling it while a call
// waits on others, so that the waiting holds no thread. Until it is resumed
// the connection neither answers nor reads its next request, so replies keep
// the order of their requests. Resume hands back a step that finishes the
// response on the connection's own event loop, with the request and response
// as the handler left them; the reply goes out after it, unless the step
// puts it off again. A token dropped without Resume while the handler that
// took it is still running takes the deferral back (the reply goes out as
// the handler leaves it); dropped later, it closes the connection without a
// reply. Thread-safe: Resume may be called from any thread, once.
class DeferredReply {
 public:
  using Finish = std::function<void(HttpConnection& conn, HttpRequest& request, HttpResponse& response)>;

  virtual ~DeferredReply() = default;
  virtual void Resume(Finish finish) = 0;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_DEFERRED_REPLY_H_
