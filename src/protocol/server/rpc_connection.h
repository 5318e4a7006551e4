#ifndef VORN_PROTOCOL_SERVER_RPC_CONNECTION_H_
#define VORN_PROTOCOL_SERVER_RPC_CONNECTION_H_

#include <memory>
#include <string>
#include <string_view>

#include "protocol/server/late_answer.h"
#include "protocol/deflate/rpc_compression.h"
#include "protocol/value/record.h"

namespace vorn {

class TRpcServerSession;
class TRpcSessionStore;

// One client connection while it is handling one request, as the server
// module and the remote functions see it (`Sender`): the request, the reply
// being built, the peer, and the session bound to the connection. The
// transport implements the request/response part; the session operations are
// built here on the session store. Owned by the transport; used by the one
// thread that handles the current request.
class TRpcConnection {
 public:
  virtual ~TRpcConnection() = default;

  // --- Request -------------------------------------------------------------
  // The request path: the URI before the first "?", exactly as sent.
  [[nodiscard]] virtual std::string FileName() const = 0;
  // The Host header as sent ("" when absent).
  [[nodiscard]] virtual std::string Host() const = 0;
  // Value of the query parameter of exactly that name (case counts, value as
  // sent); "" when absent.
  [[nodiscard]] virtual std::string QueryParam(std::string_view name) const = 0;
  // Value of the first request header of that name, ASCII case ignored;
  // valid while the request is handled.
  [[nodiscard]] virtual std::string_view RequestHeader(std::string_view name) const = 0;
  [[nodiscard]] std::string_view ContentType() const { return RequestHeader("CONTENT-TYPE"); }
  // All body bytes received and not read yet; a second call gives "" until
  // more arrive.
  [[nodiscard]] virtual std::string ReadEx() = 0;

  // --- Response ------------------------------------------------------------
  // The status line starts as 200 "OK".
  virtual void SetStatus(int code, std::string text) = 0;
  [[nodiscard]] virtual int StatusCode() const = 0;
  [[nodiscard]] virtual std::string StatusText() const = 0;
  // Adds a response cookie, sent as a "SET-COOKIE: name=value" line.
  virtual void SetCookie(std::string name, std::string value) = 0;
  // Appends bytes to the reply body.
  virtual void WriteEx(std::string_view bytes) = 0;
  // The same for bytes the caller gives up; a transport may take them over
  // without a copy.
  virtual void WriteEx(std::string&& bytes) { WriteEx(std::string_view(bytes)); }
  void Write(std::string_view text) { WriteEx(text); }

  // --- Peer ----------------------------------------------------------------
  [[nodiscard]] virtual std::string PeerAddr() const = 0;
  [[nodiscard]] virtual std::string PeerPort() const = 0;
  // Process-wide number of open client connections.
  [[nodiscard]] virtual int OpenCount() const = 0;

  // --- Session -------------------------------------------------------------
  // The session bound to this connection, or nullptr. It stays valid until it
  // is released; its values belong to the bound request alone.
  [[nodiscard]] TRpcServerSession* Session() const { return BoundSession(); }
  // Releases any bound session, opens a new one (in use, bound here) with
  // this connection's peer address and "X-FORWARDED-FOR" header. Throws
  // RpcError "Unable to initialize session" when no identifier can be made.
  TRpcServerSession& OpenSession(TRpcSessionLockType lock_type);
  // Releases any bound session, then binds the idle session `id` if this
  // request may use it. False leaves the connection with no session.
  [[nodiscard]] bool FindSession(const std::string& id);
  // True when a session `id` exists (idle or in use) that this request may
  // use. Changes nothing.
  [[nodiscard]] bool HaveSession(const std::string& id) const;
  // Releases the bound session, if any (its keep-alive starts again).
  void UnLockSession();

  // --- Result --------------------------------------------------------------
  // How the result of the call now running will be compressed when it goes
  // out on its own; cNone when it goes out plain or gathered with others.
  // Set by the server module around each call, so that a function making a
  // large dataset can have it deflated while it is filled (ahead_deflate.h).
  [[nodiscard]] TRpcCompressLevel ResultCompression() const { return result_compression_; }
  void SetResultCompression(TRpcCompressLevel level) { result_compression_ = level; }

  // --- Answering later -----------------------------------------------------
  // Lets the call now running answer after its handler has returned, so that
  // a call that waits on others holds no thread meanwhile: the handler hands
  // what this returns to whoever will answer (TRpcLateAnswer::Answer) and
  // returns, leaving its Result empty; the reply, and the request's further
  // values, wait for the answer. nullptr when the call must answer before it
  // returns: a call nested in another value, one the server module did not
  // offer it to, a second ask, or a transport that cannot put replies off.
  [[nodiscard]] std::shared_ptr<TRpcLateAnswer> AnswerLater();
  // Set by the server module around a top-level call, and cleared by the
  // function group while that call's nested calls run.
  void OfferLateAnswer(bool offered) { late_offered_ = offered; }
  [[nodiscard]] bool LateAnswerOffered() const { return late_offered_; }
  // The late answer the call now running took, or nullptr.
  [[nodiscard]] TRpcLateAnswer* LateAnswer() const { return late_.get(); }
  // Hands the late answer over once the call has returned.
  [[nodiscard]] std::shared_ptr<TRpcLateAnswer> TakeLateAnswer() { return std::move(late_); }

 protected:
  // Puts the reply off (see TRpcReplyLater), or nullptr when the transport
  // cannot.
  [[nodiscard]] virtual std::unique_ptr<TRpcReplyLater> ReplyLater() { return nullptr; }

  // Where the transport keeps the binding; it must survive from request
  // start to reply sent, so it usually lives in the transport's connection.
  [[nodiscard]] virtual TRpcServerSession* BoundSession() const = 0;
  virtual void SetBoundSession(TRpcServerSession* session) = 0;
  // The store this connection's sessions live in.
  [[nodiscard]] virtual TRpcSessionStore& SessionStore() const = 0;

 private:
  TRpcCompressLevel result_compression_ = TRpcCompressLevel::cNone;
  bool late_offered_ = false;
  std::shared_ptr<TRpcLateAnswer> late_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_RPC_CONNECTION_H_
