/*
 * Serves one RPC path: it accepts requests by path and host, binds or opens sessions from the ID
 * and ACTION query parameters, answers handshake actions without encryption, and inflates marked
 * bodies. It then decodes the body's values one after another, runs each through the function
 * group and writes each result as it comes. With compression on and more than one value, the
 * results are instead gathered and compressed once. RequestStarted binds a session before the body
 * arrives; RequestComplete does the rest. A call that answers late stops the loop, and the shared
 * CallRun lets RunFrom resume later on the answering thread.
 */
#include "protocol/server/server_module.h"

#include <exception>
#include <optional>
#include <utility>

#include "protocol/server/ahead_deflate.h"
#include "protocol/server/server_session.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn {

namespace {

// Only a to z change; other bytes, including UTF-8 sequences, are copied unchanged.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Whether `text` is `upper` with ASCII case ignored; `upper` is in capitals.
bool EqualsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != upper[i]) return false;
  }
  return true;
}

// The host part of a Host header ("name:port", "[v6]:port").
std::string_view HostWithoutPort(std::string_view host) {
  // A bracketed IPv6 host keeps its brackets, so "[::1]:80" gives "[::1]"; without a closing
  // bracket the whole text is used.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(0, close + 1);
  }
  // "name:8080" gives "name"; a host without a colon is returned whole.
  const auto colon = host.find(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

bool IsHandshakeAction(std::string_view action) {
  return action == "HELLO" || action == "HELO" || action == "HELOB" || action == "HELOI";
}

// Tells the connection, for the length of one call, how its result will be
// compressed; back to cNone however the call ends.
class ResultCompressionScope {
 public:
  // The destructor resets the level to cNone even when the call throws, so no level leaks into the
  // next call.
  ResultCompressionScope(TRpcConnection& conn, TRpcCompressLevel level) : conn_(conn) {
    conn_.SetResultCompression(level);
  }
  ResultCompressionScope(const ResultCompressionScope&) = delete;
  ResultCompressionScope& operator=(const ResultCompressionScope&) = delete;
  ~ResultCompressionScope() { conn_.SetResultCompression(TRpcCompressLevel::cNone); }

 private:
  TRpcConnection& conn_;  // outlives the scope
};

}  // namespace

std::string ExceptionValueCode(std::u16string_view message) {
  return TRpcExceptionValue(std::u16string(message)).toCode();
}

// Must be called inside a catch handler: a bare throw with no active exception calls
// std::terminate. RpcError gives its own message and std::exception its what() read as UTF-8;
// anything else gets a fixed text.
std::u16string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const RpcError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return Utf8ToText(e.what());
  } catch (...) {
    return u"Unknown error.";
  }
}

TRpcServerModule::TRpcServerModule() { UpdateCryptName(); }

void TRpcServerModule::SetModuleFileName(std::string_view path) {
  file_name_.clear();
  // The path always starts with a slash, so "rpc" gives "/rpc" and an empty path gives "/".
  if (path.empty() || path.front() != '/') file_name_.push_back('/');
  file_name_.append(path);
  UpdateCryptName();
}

void TRpcServerModule::SetModuleHost(std::string_view host) {
  host_ = AsciiUpper(host);
  UpdateCryptName();
}

// crypt_name_ depends on host_ and file_name_, so the constructor and both setters recompute it.
void TRpcServerModule::UpdateCryptName() {
  crypt_name_ = Utf8ToText(host_) + Utf8ToText(file_name_) + u".$CRYPT$";
}

void TRpcServerModule::SetDataFormatAccepted(TRpcDataFormat format, bool accepted) {
  // Only switching fmt_RPC on or fmt_XMLRPC off is accepted; every other change throws.
  if (format == fmt_RPC && accepted) return;
  if (format == fmt_XMLRPC && !accepted) return;
  throw RpcError(format == fmt_XMLRPC ? "XML-RPC bodies are not supported."
                                      : "The code format can not be switched off.");
}

void TRpcServerModule::SetAutoSessions(bool value) {
  if (value) {
    auto_sessions_ = true;
    return;
  }
  // Turning auto sessions off requires EncryptionKey to be 0 first, and it also clears force
  // encryption.
  if (encryption_key_ > 0) {
    throw RpcError("Set EncryptionKey to 0 before setting AutoSessions to False.");
  }
  auto_sessions_ = false;
  encryption_key_ = 0;
  force_encryption_ = false;
}

void TRpcServerModule::SetEncryptionKey(int key) {
  if (key < 0) throw RpcError("Negative values not allowed for EncryptionKey.");
  encryption_key_ = key;
  // A positive key turns auto sessions on; a zero key turns force encryption off.
  if (key > 0) {
    auto_sessions_ = true;
  } else {
    force_encryption_ = false;
  }
}

void TRpcServerModule::SetForceEncryption(bool value) {
  force_encryption_ = value;
  if (value) {
    auto_sessions_ = true;
    // Forcing encryption with no key picks 16 and turns auto sessions on.
    if (encryption_key_ == 0) encryption_key_ = 16;
  }
}

bool TRpcServerModule::Accepts(std::string_view file_name, std::string_view host) const {
  if (file_name != file_name_) return false;
  // The path must match exactly. An empty module host accepts any Host; otherwise the Host's host
  // part must match, ASCII case ignored.
  return host_.empty() || EqualsUpper(HostWithoutPort(host), host_);
}

void TRpcServerModule::RefuseSession(TRpcConnection& conn, const std::string& id) {
  // HaveSession tells a session that exists but could not be bound from an unknown ID; both get
  // 410, with a different text.
  if (conn.HaveSession(id)) {
    conn.SetStatus(410, "Session locked");
  } else {
    conn.SetStatus(410, "Session not found");
  }
}

void TRpcServerModule::RequestStarted(TRpcConnection& conn) const {
  const std::string id = conn.QueryParam("ID");
  // Absent and "NEW" IDs are left to RequestComplete; any other ID is bound now or refused with
  // 410.
  if (id.empty() || id == "NEW") return;
  if (!conn.FindSession(id)) RefuseSession(conn, id);
}

bool TRpcServerModule::OpenAutoSession(TRpcConnection& conn) const {
  TRpcServerSession* session = nullptr;
  try {
    // OpenSession throws RpcError when no session identifier can be made.
    session = &conn.OpenSession(auto_lock_);
  } catch (const RpcError&) {
    // No identifier could be made: nothing can be promised to the client.
    conn.SetStatus(500, "Internal Server Error");
    return false;
  }
  session->KeepAlive = auto_live_;
  // The cookie carries the new session's ID back to the client.
  conn.SetCookie("ID", session->ID);
  return true;
}

// Runs for every handshake on a bound session, so any object kept under crypt_name_ is dropped.
void TRpcServerModule::RemoveCryptObject(TRpcServerSession& session) const {
  // Set_Object hands the removed object back; dropping it frees it.
  (void)session.Set_Object(crypt_name_, nullptr);
}

void TRpcServerModule::RequestComplete(TRpcConnection& conn) const {
  if (conn.StatusCode() == 410) {
    (void)conn.ReadEx();  // the refused request's body is dropped
    return;
  }
  // The body is read once; a second ReadEx would give "" until more bytes arrive.
  std::string body = conn.ReadEx();
  const std::string action = conn.QueryParam("ACTION");
  const std::string id = conn.QueryParam("ID");

  // This server does not encrypt: both handshake steps are answered with an
  // empty 200, after the same session checks a real handshake would make.
  if (IsHandshakeAction(action)) {
    if (TRpcServerSession* session = conn.Session()) {
      RemoveCryptObject(*session);
    } else if (id == "NEW") {
      // With auto sessions off, "NEW" gets an empty 200 and no session.
      if (auto_sessions_) (void)OpenAutoSession(conn);
    } else if (!id.empty()) {
      if (conn.FindSession(id)) {
        RemoveCryptObject(*conn.Session());
      } else {
        RefuseSession(conn, id);
      }
    }
    return;
  }
  // START only checks for a session and answers with an empty 200 when one is bound.
  if (action == "START") {
    if (conn.Session() == nullptr) {
      if (id.empty()) {
        // No bound session and no ID at all is refused with 410.
        conn.SetStatus(410, "Session not initialized.");
      } else if (!conn.FindSession(id)) {
        RefuseSession(conn, id);
      }
    }
    return;
  }

  if (id == "NEW") {
    // RESET is refused with 417 whether the ID is "NEW" or absent.
    if (action == "RESET") {
      conn.SetStatus(417, "Encryption error.");
      return;
    }
    // A failed OpenAutoSession has already set status 500, so nothing more is done.
    if (auto_sessions_ && !OpenAutoSession(conn)) return;
  } else if (!id.empty()) {
    if (conn.Session() == nullptr && !conn.FindSession(id)) {
      RefuseSession(conn, id);
      return;
    }
  } else if (action == "RESET") {
    conn.SetStatus(417, "Encryption error.");
    return;
  }

  // The whole Content-Type must equal TEXT/XML, ASCII case ignored; a value with parameters does
  // not match.
  if (EqualsUpper(conn.ContentType(), "TEXT/XML")) {
    conn.SetStatus(404, "Data Format not supported.");
    return;
  }

  if (HasCompressionMarker(body)) {
    std::string plain;
    const InflateOutcome outcome = InflateBody(body, max_decompressed_, plain);
    if (outcome != InflateOutcome::kDone) {
      // Any failed inflation gives 409; a body past max_decompressed_ also reports the limit to
      // on_inflate_limit_ when it is set.
      conn.SetStatus(409, "Decompression error.");
      if (outcome == InflateOutcome::kPastLimit && on_inflate_limit_) on_inflate_limit_(conn, max_decompressed_);
      return;
    }
    body = std::move(plain);
  }
  // An empty body, possibly after inflation, gets an empty 200 with no calls run.
  if (body.empty()) return;
  RunCalls(conn, std::move(body));
}

std::unique_ptr<TRpcValueObject> TRpcServerModule::Execute(TRpcConnection& conn,
                                                           std::unique_ptr<TRpcValue> value) const {
  // Simple values are sent back as they came; only other values need the function group.
  if (IsSimpleValue(value.get())) return value;
  if (group_ == nullptr) {
    // The throw reaches RunFrom's handler, which writes it as an exception value in the reply.
    throw RpcError("FunctionGroup property undefined, can not execute call.");
  }
  return group_->ExecuteData(conn, std::move(value), false);
}

// One request's values, run one after another; kept across a call that
// answers late, and then used by one thread at a time.
struct TRpcServerModule::CallRun {
  std::string body;
  // Offset of the next value in body; FromCode advances it past each value it decodes.
  std::int64_t position = 0;
  bool first = true;
  bool gathering = false;  // the results go out together, compressed once
  TRpcHugeString gathered;
};

void TRpcServerModule::RunCalls(TRpcConnection& conn, std::string body) const {
  // Shared so that a late answer's continuation can keep the run alive after this thread returns.
  auto run = std::make_shared<CallRun>();
  run->body = std::move(body);
  RunFrom(conn, run, nullptr);
}

void TRpcServerModule::WriteResult(TRpcConnection& conn, CallRun& run,
                                   std::unique_ptr<TRpcValueObject> result) const {
  if (run.gathering) {
    // A result whose code fails half-way must leave no bytes behind.
    const std::size_t mark = run.gathered.size();
    try {
      if (result) {
        result->WriteCodeAndRelease(run.gathered);
      } else {
        // A null result still yields a value, so each request value gets one value in the reply.
        run.gathered.Append("X=;");
      }
    } catch (...) {
      run.gathered.bytes().resize(mark);
      throw;
    }
  } else if (std::optional<std::string> reply =
                 result ? AheadDeflatedReply(*result, compression_) : std::nullopt) {
    result.reset();  // the result is freed before its bytes go out
    conn.WriteEx(std::move(*reply));
  } else {
    TRpcHugeString code;
    if (result) {
      result->WriteCodeAndRelease(code);
    } else {
      code.Append("X=;");
    }
    result.reset();  // the result is freed before its bytes go out
    const bool compress = compression_ != TRpcCompressLevel::cNone;
    // CompressResult still keeps the code plain when it is under the threshold or would not
    // shrink.
    conn.WriteEx(compress ? CompressResult(code.Take(), compression_) : code.Take());
  }
}

void TRpcServerModule::RunFrom(TRpcConnection& conn, const std::shared_ptr<CallRun>& run,
                               const std::shared_ptr<TRpcLateAnswer>& answered) const {
  // The view stays valid across a resume because the shared run owns body and nothing changes it.
  const std::string_view body = run->body;
  const auto end = static_cast<std::int64_t>(body.size());
  const bool compress = compression_ != TRpcCompressLevel::cNone;
  try {
    // On resume, the late answer's result is written first, then the loop continues from the
    // stored position.
    if (answered) {
      auto result = std::make_unique<TRpcValue>();
      {
        // While gathering, each call sees cNone because the gathered results are compressed once
        // at the end.
        ResultCompressionScope scope(conn, run->gathering ? TRpcCompressLevel::cNone : compression_);
        answered->Deliver(conn, *result);
      }
      WriteResult(conn, *run, std::move(result));
    }
    while (run->position < end) {
      const std::int64_t before = run->position;
      std::unique_ptr<TRpcValue> value = TRpcValue::FromCode(body, run->position);
      // A decode that does not advance would loop forever, so it is turned into an error.
      if (run->position <= before) throw ERpcInfo("No more data. Starting position beyond end-of-String.");
      if (run->first) {
        // Decided from the first value only: for example, if a second value follows the first one,
        // position < end, so all results are gathered; a single value is compressed on its own.
        run->gathering = compress && run->position < end;
        run->first = false;
      }
      std::unique_ptr<TRpcValueObject> result;
      std::shared_ptr<TRpcLateAnswer> late;
      {
        ResultCompressionScope scope(conn, run->gathering ? TRpcCompressLevel::cNone : compression_);
        // Only a call standing on its own may answer late: one inside a
        // record, array or dataset is part of a value sent back whole.
        conn.OfferLateAnswer(value->GetType() == rpc_Function);
        try {
          result = Execute(conn, std::move(value));
        } catch (...) {
          conn.OfferLateAnswer(false);
          // A late answer taken before the call threw is withdrawn, so nobody answers a call that
          // already failed.
          if (std::shared_ptr<TRpcLateAnswer> taken = conn.TakeLateAnswer()) taken->Withdraw();
          throw;
        }
        conn.OfferLateAnswer(false);
        late = conn.TakeLateAnswer();
      }
      if (late) {
        // The reply waits for the answer; this thread goes back to its loop.
        late->Continue([this, run, late](TRpcConnection& later) { RunFrom(later, run, late); });
        // Returns without the final gathered write; the resumed RunFrom writes it once the last
        // value has run.
        return;
      }
      WriteResult(conn, *run, std::move(result));
    }
  } catch (...) {
    // Any failure ends the run: the values after it are not run, and the exception value takes the
    // failed result's place.
    std::string failure = ExceptionValueCode(CurrentExceptionMessage());
    if (run->gathering) {
      run->gathered.Append(failure);
    } else {
      conn.WriteEx(std::move(failure));
    }
  }
  // Gathered results, including a failure's exception value, go out in one compressed write.
  if (run->gathering) conn.WriteEx(CompressResult(run->gathered.Take(), compression_));
}

}  // namespace vorn
