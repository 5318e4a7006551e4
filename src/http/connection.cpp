#include "http/connection.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>

#include "figures/registry.h"
#include "http/http_reply.h"

namespace vorn::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;

namespace {

constexpr std::size_t kHeaderReadSize = 4096;
constexpr std::size_t kBodyReadSize = 64 * 1024;
// An idle connection keeps no more buffer than this, so that many idle
// keep-alive clients cost little memory.
constexpr std::size_t kIdleBufferCapacity = 16 * 1024;
// A body up to this size is copied behind the reply's head and goes out in
// one plain write; a larger one is sent from where the module left it.
constexpr std::size_t kCopiedBodySize = 1024;
// The head buffer is kept between replies up to this size.
constexpr std::size_t kIdleHeadCapacity = 2 * kCopiedBodySize;
// After a refusal the rest of what the client sends is read and dropped for
// a short while, so that closing does not reset the connection before the
// client has read the refusal.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kMaxLingerBytes = 4 * 1024 * 1024;

}  // namespace

std::atomic<int>& ProcessOpenCount() {
  static std::atomic<int> count{0};
  return count;
}

Connection::Connection(ConnectionHost& host, std::shared_ptr<const ListenConfig> config, std::size_t slot,
                       SocketReadiness* readiness, asio::ip::tcp::socket socket, std::string peer_addr,
                       std::string peer_port)
    : host_(host),
      config_(std::move(config)),
      slot_(slot),
      peer_addr_(std::move(peer_addr)),
      peer_port_(std::move(peer_port)),
      executor_(socket.get_executor()),
      socket_(std::move(socket), readiness) {}

Connection::~Connection() = default;

int Connection::OpenCount() const { return ProcessOpenCount().load(std::memory_order_relaxed); }

void Connection::Synchronize(const std::function<void()>& fn) { host_.Synchronize(fn); }

Connection::Clock::time_point Connection::After(std::chrono::seconds timeout) const {
  if (timeout.count() <= 0) return Clock::time_point::max();  // 0 switches the limit off
  return Clock::now() + timeout;
}

void Connection::Start() {
  ProcessOpenCount().fetch_add(1, std::memory_order_relaxed);
  figures::HttpFigures& counts = figures::Registry::Global().http;
  counts.connections_accepted.Add();
  counts.connections_open.Add(1);
  Raise(config_->events.client_connect, *this);
  Raise(config_->events.connecting, *this);
  BeginRequest(/*first=*/true);
  Parse();
}

void Connection::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  CloseLocked();
}

void Connection::CloseLocked() {
  if (closed_) return;
  closed_ = true;
  socket_.Close();
}

void Connection::CheckDeadline(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  if (pending_ && !closed_ && now >= deadline_) CloseLocked();
}

void Connection::BeginRequest(bool first) {
  parser_.reset();  // it refers to request_
  if (header_done_) {
    std::swap(request_, last_request_);  // the two requests_ trade places
    any_request_ = true;
    // An idle connection keeps no large body from its last exchange.
    if (last_request_->body.capacity() > kIdleBufferCapacity) last_request_->body = std::string();
    last_request_->body.clear();
  }
  request_->Clear();
  response_.Clear();
  if (response_.body.capacity() > kIdleBufferCapacity) response_.body = std::string();
  parser_.emplace(*request_, config_->limits.max_header_bytes);
  header_done_ = false;
  module_ = nullptr;
  header_deadline_.reset();
  wait_deadline_ = After(first ? config_->limits.header_timeout : config_->limits.idle_timeout);
  stage_ = Stage::kHeader;
  if (buffer_.size() == 0 && buffer_.capacity() > kIdleBufferCapacity) buffer_.shrink_to_fit();
}

void Connection::Parse() {
  for (;;) {
    if (buffer_.size() == 0) {
      ReadMore();
      return;
    }
    error_code ec;
    const auto data = buffer_.data();
    const std::size_t used =
        parser_->Put(std::string_view(static_cast<const char*>(data.data()), data.size()), ec);
    buffer_.consume(used);
    const bool need_more = ec == beast::http::error::need_more;
    if (ec && !need_more) {
      OnParseError(ec);
      return;
    }
    if (!header_done_ && parser_->HeaderDone()) {
      header_done_ = true;
      if (!OnHeader()) return;
    }
    if (parser_->Done()) {
      Dispatch();
      return;
    }
    if (need_more || used == 0) {
      // Body bytes are consumed as they come; what piles up here is a chunk
      // header line that never ends.
      if (header_done_ && buffer_.size() > std::max<std::size_t>(config_->limits.max_header_bytes, kBodyReadSize)) {
        Refuse(400, "Bad Request");
        return;
      }
      ReadMore();
      return;
    }
  }
}

bool Connection::OnHeader() {
  keep_alive_ = parser_->KeepAlive();
  module_ = nullptr;
  for (HttpModule* module : config_->modules) {
    bool taken = false;
    try {
      taken = module->Accepts(*request_);
    } catch (...) {
      taken = false;
    }
    if (taken) {
      module_ = module;
      break;
    }
  }
  if (module_ == nullptr) {
    // Nobody serves this path: no reply, the connection just ends.
    Finish();
    return false;
  }
  if (std::find(claimed_by_.begin(), claimed_by_.end(), module_) == claimed_by_.end()) {
    claimed_by_.push_back(module_);
  }

  const HttpLimits& limits = config_->limits;
  if (request_->declared_length && *request_->declared_length > limits.max_body_bytes) {
    Refuse(413, "Payload Too Large");
    return false;
  }
  parser_->LimitBody(static_cast<std::uint64_t>(limits.max_body_bytes));
  try {
    IoRunners::MayBlock may_block;
    module_->RequestStarted(*this, *request_, response_);
  } catch (...) {
    Refuse(500, "Internal Server Error");
    return false;
  }
  stage_ = Stage::kBody;
  body_deadline_ = After(limits.body_timeout);
  if (parser_->ExpectsContinue() && !parser_->Done() && buffer_.size() == 0) {
    out_head_.assign("HTTP/1.1 100 Continue\r\n\r\n");
    SendReply(AfterWrite::kReadBody);
    return false;
  }
  return true;
}

void Connection::OnParseError(const error_code& ec) {
  if (ec == beast::http::error::header_limit) {
    Refuse(431, "Request Header Fields Too Large");
  } else if (ec == beast::http::error::body_limit) {
    Refuse(413, "Payload Too Large");
  } else {
    Refuse(400, "Bad Request");
  }
}

void Connection::Dispatch() {
  stage_ = Stage::kHandling;
  // Handled here, on the thread that read it: handing it to another thread
  // would cost more than a small request itself.
  Handle();
}

// Holds a connection that rests on a deferred reply; posts the handed-back
// step, or the close, onto the connection's loop.
class Connection::ParkedReply final : public DeferredReply {
 public:
  explicit ParkedReply(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ParkedReply(const ParkedReply&) = delete;
  ParkedReply& operator=(const ParkedReply&) = delete;

  ~ParkedReply() override {
    if (!connection_) return;
    bool parked;
    {
      std::lock_guard<std::mutex> lock(connection_->mu_);
      parked = connection_->park_ == Park::kParked;
      connection_->park_ = parked ? Park::kNone : Park::kDropped;
    }
    if (!parked) return;
    const asio::any_io_executor executor = connection_->executor_;
    asio::post(executor, [self = std::move(connection_)] { self->OnDropped(); });
  }

  void Resume(Finish finish) override {
    std::shared_ptr<Connection> connection = std::move(connection_);
    if (!connection) return;  // resumed before
    bool parked;
    {
      std::lock_guard<std::mutex> lock(connection->mu_);
      parked = connection->park_ == Park::kParked;
      connection->park_ = Park::kResumed;
      connection->resume_ = std::move(finish);
    }
    // Not resting yet: the handler is still running, and its connection
    // runs the step as soon as it returns.
    if (!parked) return;
    const asio::any_io_executor executor = connection->executor_;
    asio::post(executor, [self = std::move(connection)] { self->OnResumed(); });
  }

 private:
  std::shared_ptr<Connection> connection_;  // empty once resumed
};

std::unique_ptr<DeferredReply> Connection::DeferReply() {
  if (stage_ != Stage::kHandling) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  if (park_ != Park::kNone && park_ != Park::kDropped) return nullptr;
  park_ = Park::kTaken;
  return std::make_unique<ParkedReply>(shared_from_this());
}

void Connection::Handle() {
  try {
    IoRunners::MayBlock may_block;
    module_->RequestComplete(*this, *request_, response_);
  } catch (...) {
    response_.Clear();
    response_.status = 500;
    response_.status_text = "Internal Server Error";
  }
  AfterHandling();
}

void Connection::RunFinish(const DeferredReply::Finish& finish) {
  try {
    IoRunners::MayBlock may_block;
    finish(*this, *request_, response_);
  } catch (...) {
    response_.Clear();
    response_.status = 500;
    response_.status_text = "Internal Server Error";
  }
}

void Connection::AfterHandling() {
  for (;;) {
    DeferredReply::Finish finish;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (park_ == Park::kTaken) {
        // Nothing is read meanwhile: the next request waits in the socket
        // (or the buffer) until this reply is out.
        park_ = Park::kParked;
        stage_ = Stage::kParked;
        return;
      }
      if (park_ == Park::kResumed) finish = std::exchange(resume_, nullptr);
      park_ = Park::kNone;
    }
    if (!finish) break;
    RunFinish(finish);
  }
  figures::Registry::Global().http.CountStatus(response_.status);
  ReplyFraming framing;
  framing.keep_alive = keep_alive_;
  framing.http10 = parser_->Version() == 10;
  framing.head = request_->method == "HEAD";
  out_head_.clear();
  AppendReplyHead(response_, framing, out_head_);
  if (!framing.head) {
    if (response_.body.size() <= kCopiedBodySize) {
      out_head_.append(response_.body);
    } else {
      out_body_ = std::move(response_.body);  // sent from where it is, beside the head
    }
  }
  SendReply(AfterWrite::kNextRequest);
}

void Connection::OnResumed() {
  DeferredReply::Finish finish;
  {
    std::lock_guard<std::mutex> lock(mu_);
    finish = std::exchange(resume_, nullptr);
    park_ = Park::kNone;
  }
  stage_ = Stage::kHandling;
  RunFinish(finish);
  AfterHandling();
}

void Connection::OnDropped() {
  // The reply that was put off will never come; the client is not left
  // waiting for it.
  Finish();
}

void Connection::Refuse(int status, const char* status_text) {
  figures::Registry::Global().http.CountStatus(status);
  keep_alive_ = false;
  out_head_ = SerializeRefusal(status, status_text);
  out_body_.clear();
  SendReply(AfterWrite::kLinger);
}

void Connection::SendReply(AfterWrite after) {
  stage_ = Stage::kReplying;
  out_pos_ = 0;
  after_write_ = after;
  WriteMore();
}

void Connection::WriteMore() {
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) {
    lock.unlock();
    Finish();
    return;
  }
  // The socket is non-blocking: write what fits now, from whatever thread
  // this is, and wait for room only when the client reads slowly.
  const std::size_t head = out_head_.size();
  const std::size_t total = head + out_body_.size();
  while (out_pos_ < total) {
    const std::array<asio::const_buffer, 2> pieces = {
        asio::buffer(out_head_) + std::min(out_pos_, head),
        asio::buffer(out_body_) + (out_pos_ > head ? out_pos_ - head : 0)};
    error_code ec;
    const std::size_t n = socket_.WriteSome(pieces, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) {
      CloseLocked();
      lock.unlock();
      Finish();
      return;
    }
    out_pos_ += n;
    figures::Registry::Global().http.sent_bytes.Add(n);
  }
  if (out_pos_ == total) {
    lock.unlock();
    OnWritten();
    return;
  }
  pending_ = true;
  deadline_ = After(config_->limits.body_timeout);
  socket_.WaitWritable([self = shared_from_this()](error_code ec) { self->OnWritable(ec); });
}

void Connection::OnWritable(error_code ec) {
  bool closed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_ = false;
    closed = closed_;
  }
  if (ec || closed) {
    Finish();
  } else {
    WriteMore();
  }
}

void Connection::OnWritten() {
  out_head_.clear();
  if (out_head_.capacity() > kIdleHeadCapacity) out_head_.shrink_to_fit();
  out_body_ = std::string();
  switch (after_write_) {
    case AfterWrite::kReadBody:
      stage_ = Stage::kBody;
      Parse();
      return;
    case AfterWrite::kLinger:
      StartLinger();
      return;
    case AfterWrite::kNextRequest:
      break;
  }
  try {
    IoRunners::MayBlock may_block;
    module_->ReplySent(*this);
  } catch (...) {
  }
  if (!keep_alive_) {
    StartLinger();
    return;
  }
  BeginRequest(/*first=*/false);
  if (buffer_.size() > 0) {
    // A pipelined request is already here: it goes through the loop rather
    // than deeper into this stack, which a long pipeline would overflow.
    asio::post(executor_, [self = shared_from_this()] { self->Parse(); });
    return;
  }
  Parse();
}

void Connection::StartLinger() {
  stage_ = Stage::kLingering;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!closed_) socket_.ShutdownSend();
  }
  linger_deadline_ = Clock::now() + kLingerTime;
  lingered_bytes_ = 0;
  buffer_.consume(buffer_.size());
  ReadMore();
}

Connection::Clock::time_point Connection::ReadDeadline() {
  switch (stage_) {
    case Stage::kHeader:
      if (buffer_.size() > 0 || parser_->GotSome()) {
        if (!header_deadline_) header_deadline_ = After(config_->limits.header_timeout);
        return *header_deadline_;
      }
      return wait_deadline_;
    case Stage::kBody:
      return body_deadline_;
    case Stage::kLingering:
      return linger_deadline_;
    default:
      return Clock::time_point::max();
  }
}

void Connection::ReadMore() {
  const Clock::time_point deadline = ReadDeadline();
  const std::size_t size = stage_ == Stage::kHeader ? kHeaderReadSize : kBodyReadSize;
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) {
    lock.unlock();
    Finish();
    return;
  }
  pending_ = true;
  deadline_ = deadline;
  read_size_ = size;
  socket_.AsyncRead(buffer_.prepare(size), drained_, shared_from_this(),
                    {std::as_bytes(std::span(this, 1)), request_->headers.Memory()});
}

void Connection::OnRead(error_code ec, std::size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_ = false;
    if (closed_ && !ec) ec = asio::error::operation_aborted;
  }
  if (ec) {
    // End of stream, reset, timeout or StopListening.
    Finish();
    return;
  }
  drained_ = bytes < read_size_;
  buffer_.commit(bytes);
  figures::Registry::Global().http.received_bytes.Add(bytes);
  if (stage_ == Stage::kLingering) {
    buffer_.consume(buffer_.size());
    lingered_bytes_ += bytes;
    if (lingered_bytes_ > kMaxLingerBytes) {
      Finish();
      return;
    }
    ReadMore();
    return;
  }
  Parse();
}

void Connection::Finish() {
  if (stage_ == Stage::kDone) return;
  stage_ = Stage::kDone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
  }
  const ListenerEvents& events = config_->events;
  Raise(events.disconnecting, *this);
  Raise(events.disconnect, *this, LastRequest());
  for (HttpModule* module : claimed_by_) {
    try {
      IoRunners::MayBlock may_block;
      module->ConnectionClosed(*this);
    } catch (...) {
    }
  }
  module_state.reset();
  ProcessOpenCount().fetch_sub(1, std::memory_order_relaxed);
  figures::Registry::Global().http.connections_open.Add(-1);
  Raise(events.client_disconnect, *this);
  host_.Unregister(*this);
}

LastRequestInfo Connection::LastRequest() const {
  LastRequestInfo info;
  const HttpRequest* last = header_done_ ? request_ : any_request_ ? last_request_ : nullptr;
  if (last == nullptr) return info;
  info.any = true;
  info.peer_addr = peer_addr_;
  info.method = last->method;
  info.uri = last->uri;
  info.host = last->HeaderView("HOST");
  info.referer = last->HeaderView("REFERER");
  info.user_agent = last->HeaderView("USER-AGENT");
  info.declared_length = last->declared_length;
  info.received_length = last->received_length;
  return info;
}

}  // namespace vorn::http
