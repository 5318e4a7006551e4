#ifndef VORN_HTTP_CONNECTION_H_
#define VORN_HTTP_CONNECTION_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http/connection_host.h"
#include "http/connection_socket.h"
#include "http/http_server.h"
#include "http/request_parser.h"
#include "http/socket_readiness.h"

namespace vorn::http {

// One client connection: reads requests one after another, offers each to the
// modules, has the claimed ones handled on the thread that read them, writes
// the replies and raises the connection events. A module may put a reply off
// (DeferReply): the connection then rests, reading nothing, until the token
// resumes it on its event loop.
//
// Thread rule: the connection's logic is one sequence of steps run by the
// threads of its event loop (its own, or one lent while that is held), never
// in two places at once; the fields marked "owner" belong to that sequence
// and need no lock.
// The socket is shared with Close() and CheckDeadline(), which any thread may
// call, so it is touched only under mu_. No lock is held while a module or
// an event is called.
class Connection final : public HttpConnection,
                         public ConnectionSocket::Reader,
                         public std::enable_shared_from_this<Connection> {
 public:
  // `host`, `config` and `readiness` (its loop's; nullptr: none) outlive the
  // connection (the listener waits for every connection before it lets go
  // of them).
  Connection(ConnectionHost& host, std::shared_ptr<const ListenConfig> config, std::size_t slot,
             SocketReadiness* readiness, boost::asio::ip::tcp::socket socket, std::string peer_addr,
             std::string peer_port);
  ~Connection() override;

  // Raises client_connect and connecting, then reads the first request. Run
  // on the connection's I/O thread, once.
  void Start();
  // Ends the connection from outside (StopListening); the owner notices and
  // raises the closing events. Any thread.
  void Close();
  // Closes the connection when it has waited on the socket past its
  // deadline. Any thread.
  void CheckDeadline(std::chrono::steady_clock::time_point now);

  [[nodiscard]] std::size_t slot() const { return slot_; }

  // EventSender.
  [[nodiscard]] std::string PeerAddr() const override { return peer_addr_; }
  [[nodiscard]] std::string PeerPort() const override { return peer_port_; }
  [[nodiscard]] std::string LocalPort() const override { return config_->local_port; }
  [[nodiscard]] int OpenCount() const override;
  void Synchronize(const std::function<void()>& fn) override;

  // HttpConnection.
  [[nodiscard]] std::unique_ptr<DeferredReply> DeferReply() override;

  // ConnectionSocket::Reader: a read ended.
  void OnRead(boost::system::error_code ec, std::size_t bytes) override;

 private:
  class ParkedReply;
  // Where a deferral stands: taken by a running handler, the connection
  // resting on it, resumed with a step to run, or dropped while the handler
  // still ran.
  enum class Park { kNone, kTaken, kParked, kResumed, kDropped };

  using Clock = std::chrono::steady_clock;
  enum class Stage { kHeader, kBody, kHandling, kParked, kReplying, kLingering, kDone };
  enum class AfterWrite { kReadBody, kNextRequest, kLinger };

  void BeginRequest(bool first);
  void Parse();
  [[nodiscard]] bool OnHeader();
  void OnParseError(const boost::system::error_code& ec);
  void Dispatch();
  void Handle();
  // After a handler or a resumed step: runs the steps already handed back,
  // rests while the reply is put off, or sends it.
  void AfterHandling();
  void RunFinish(const DeferredReply::Finish& finish);
  void OnResumed();
  void OnDropped();
  // Sends out_head_ and then out_body_.
  void SendReply(AfterWrite after);
  void Refuse(int status, const char* status_text);
  void WriteMore();
  void OnWritten();
  void StartLinger();
  void ReadMore();
  void OnWritable(boost::system::error_code ec);
  void Finish();
  [[nodiscard]] LastRequestInfo LastRequest() const;
  void CloseLocked();
  [[nodiscard]] Clock::time_point ReadDeadline();
  [[nodiscard]] Clock::time_point After(std::chrono::seconds timeout) const;

  ConnectionHost& host_;
  const std::shared_ptr<const ListenConfig> config_;
  const std::size_t slot_;
  const std::string peer_addr_;
  const std::string peer_port_;
  const boost::asio::any_io_executor executor_;  // the connection's event loop

  std::mutex mu_;
  ConnectionSocket socket_;  // Guarded by mu_
  bool closed_ = false;                  // Guarded by mu_
  bool pending_ = false;                 // Guarded by mu_; an operation waits on the socket
  Clock::time_point deadline_;           // Guarded by mu_; for the pending operation
  Park park_ = Park::kNone;              // Guarded by mu_
  DeferredReply::Finish resume_;         // Guarded by mu_; the step of a resumed deferral

  // Owner state.
  Stage stage_ = Stage::kHeader;
  boost::beast::flat_buffer buffer_;
  std::size_t read_size_ = 0;  // what the pending read asked for
  // The last read took less than it asked for, so the socket had no more:
  // the next read waits for data instead of trying first.
  bool drained_ = false;
  HttpRequest requests_[2];
  HttpRequest* request_ = &requests_[0];  // the one being read or handled
  // The request before, once its head was read: what the disconnect event
  // tells of when the connection ends before another head is whole. The two
  // trade places, so that no request is copied for it.
  HttpRequest* last_request_ = &requests_[1];
  bool any_request_ = false;  // a head was read on this connection
  HttpResponse response_;
  std::optional<RequestParser> parser_;
  bool header_done_ = false;
  bool keep_alive_ = true;
  HttpModule* module_ = nullptr;             // the module handling the current request
  std::vector<HttpModule*> claimed_by_;      // every module that took a request here
  Clock::time_point wait_deadline_;          // for the first byte of a request
  std::optional<Clock::time_point> header_deadline_;
  Clock::time_point body_deadline_;
  Clock::time_point linger_deadline_;
  std::size_t lingered_bytes_ = 0;
  std::string out_head_;   // the reply's head, and a small body behind it
  std::string out_body_;   // a larger body, sent from its own memory
  std::size_t out_pos_ = 0;  // over head and body
  AfterWrite after_write_ = AfterWrite::kNextRequest;
};

}  // namespace vorn::http

#endif  // VORN_HTTP_CONNECTION_H_
