#ifndef VORN_PROTOCOL_SERVER_SERVER_MODULE_H_
#define VORN_PROTOCOL_SERVER_SERVER_MODULE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/server/function_group.h"
#include "protocol/deflate/rpc_compression.h"
#include "protocol/server/rpc_connection.h"
#include "protocol/value/rpc_info.h"

namespace vorn {

// Largest inflated request body by default: beyond any real client's, well
// below what would take a server's memory.
inline constexpr std::size_t kDefaultMaxInflated = std::size_t{256} << 20;

// Body formats a module may accept. Only the code format is implemented.
enum TRpcDataFormat : int { fmt_RPC = 0, fmt_XMLRPC = 1 };
// Linked remote objects; this server supports none, the setting is kept only.
enum TRpcObjectLinkSupport : int { ol_None, ol_Manual, ol_AutoServer, ol_AutoClient, ol_AutoBoth };

// Turns one HTTP request into remote-function calls and their results: claims
// requests by exact path, binds or opens the client's session from the query
// parameter "ID", declines the encryption handshake, undoes request
// compression, decodes the body value by value, runs each through the
// function group and writes the results (compressed when large) in order.
// Settings are made before serving; afterwards the module is only read, so
// many connections may be handled at once. It keeps no per-request state and
// writes no log lines.
class TRpcServerModule {
 public:
  // Component defaults: path "/", no host, no group, code format only, no
  // compression, no automatic sessions (sesFwdLock, default life), no
  // encryption, no object links, decompressed bodies up to
  // kDefaultMaxInflated.
  TRpcServerModule();

  // --- Settings ------------------------------------------------------------
  [[nodiscard]] const std::string& ModuleFileName() const { return file_name_; }
  // A value without a leading "/" gets one put in front.
  void SetModuleFileName(std::string_view path);
  [[nodiscard]] const std::string& ModuleHost() const { return host_; }
  // Stored upper-cased; "" answers any host.
  void SetModuleHost(std::string_view host);
  // The name a session's per-module object would be kept under:
  // ModuleHost + ModuleFileName + ".$CRYPT$".
  [[nodiscard]] const std::u16string& CryptName() const { return crypt_name_; }

  [[nodiscard]] TRpcFunctionGroup* FunctionGroup() const { return group_; }
  // Not owned; must outlive serving.
  void SetFunctionGroup(TRpcFunctionGroup* group) { group_ = group; }

  // Whether `format` is accepted. Only fmt_RPC is.
  [[nodiscard]] bool DataFormatAccepted(TRpcDataFormat format) const { return format == fmt_RPC; }
  // Turning fmt_XMLRPC on fails: XML-RPC bodies are not understood here.
  void SetDataFormatAccepted(TRpcDataFormat format, bool accepted);

  [[nodiscard]] TRpcCompressLevel Compression() const { return compression_; }
  void SetCompression(TRpcCompressLevel level) { compression_ = level; }

  [[nodiscard]] bool AutoSessions() const { return auto_sessions_; }
  // Off fails with "Set EncryptionKey to 0 before setting AutoSessions to
  // False." while EncryptionKey is above 0; otherwise it also clears
  // EncryptionKey and ForceEncryption.
  void SetAutoSessions(bool value);
  [[nodiscard]] TRpcSessionLockType AutoSessionsLock() const { return auto_lock_; }
  void SetAutoSessionsLock(TRpcSessionLockType lock) { auto_lock_ = lock; }
  // Seconds; 0 gives the store's default of 60.
  [[nodiscard]] int AutoSessionsLive() const { return auto_live_; }
  void SetAutoSessionsLive(int seconds) { auto_live_ = seconds; }

  // The encryption settings keep their setting rules; this server never
  // encrypts and always declines the handshake.
  [[nodiscard]] int EncryptionKey() const { return encryption_key_; }
  // Below 0 fails with "Negative values not allowed for EncryptionKey.";
  // above 0 switches AutoSessions on; 0 switches ForceEncryption off.
  void SetEncryptionKey(int key);
  [[nodiscard]] const std::string& SecureKey() const { return secure_key_; }
  void SetSecureKey(std::string key) { secure_key_ = std::move(key); }
  [[nodiscard]] bool ForceEncryption() const { return force_encryption_; }
  // On switches AutoSessions on and makes a 0 EncryptionKey 16.
  void SetForceEncryption(bool value);
  [[nodiscard]] TRpcObjectLinkSupport ObjectLinks() const { return object_links_; }
  void SetObjectLinks(TRpcObjectLinkSupport value) { object_links_ = value; }

  // Largest decompressed request body; larger ones are refused like a
  // stream that does not decompress, found out while inflating.
  [[nodiscard]] std::size_t MaxDecompressedBytes() const { return max_decompressed_; }
  void SetMaxDecompressedBytes(std::size_t bytes) { max_decompressed_ = bytes; }
  // Told of each body refused for inflating past MaxDecompressedBytes, on
  // the request's thread: the module writes no log lines itself, its owner
  // may. Set before serving.
  using InflateLimitHook = std::function<void(TRpcConnection& conn, std::size_t limit)>;
  void SetOnInflateLimit(InflateLimitHook hook) { on_inflate_limit_ = std::move(hook); }

  // --- Request handling (thread-safe) ---------------------------------------
  // Whether this module claims a request for `file_name` (the path before
  // "?", exactly as sent) with the Host header `host`.
  [[nodiscard]] bool Accepts(std::string_view file_name, std::string_view host) const;
  // Request line and headers have arrived: binds the session named by "ID",
  // or sets 410 "Session locked" / "Session not found".
  void RequestStarted(TRpcConnection& conn) const;
  // The whole body has arrived: handles it and writes the reply body and
  // status into `conn`. Handler failures become exception values; it throws
  // only when memory runs out.
  void RequestComplete(TRpcConnection& conn) const;

 private:
  // Sets the 410 refusal for a session `id` that could not be bound.
  static void RefuseSession(TRpcConnection& conn, const std::string& id);
  // Opens the session of an "ID=NEW" request; false when none could be made
  // (the reply is then a server error).
  bool OpenAutoSession(TRpcConnection& conn) const;
  void RemoveCryptObject(TRpcServerSession& session) const;
  struct CallRun;
  // Decodes and runs every value in `body`, writing the results.
  void RunCalls(TRpcConnection& conn, std::string body) const;
  // Runs the values of `run` from where it stands, after delivering the
  // late answer of the call it stopped at, if any; stops again at a call
  // that answers late.
  void RunFrom(TRpcConnection& conn, const std::shared_ptr<CallRun>& run,
               const std::shared_ptr<TRpcLateAnswer>& answered) const;
  // Writes one call's result: gathered, or on its own (compressed when
  // large).
  void WriteResult(TRpcConnection& conn, CallRun& run, std::unique_ptr<TRpcValueObject> result) const;
  // Runs one decoded value; simple values come back unchanged.
  [[nodiscard]] std::unique_ptr<TRpcValueObject> Execute(TRpcConnection& conn,
                                                         std::unique_ptr<TRpcValue> value) const;
  void UpdateCryptName();

  std::string file_name_ = "/";
  std::string host_;
  std::u16string crypt_name_;
  TRpcFunctionGroup* group_ = nullptr;
  TRpcCompressLevel compression_ = TRpcCompressLevel::cNone;
  bool auto_sessions_ = false;
  TRpcSessionLockType auto_lock_ = sesFwdLock;
  int auto_live_ = 0;
  int encryption_key_ = 0;
  std::string secure_key_;
  bool force_encryption_ = false;
  TRpcObjectLinkSupport object_links_ = ol_None;
  std::size_t max_decompressed_ = kDefaultMaxInflated;
  InflateLimitHook on_inflate_limit_;
};

// The code of an exception value carrying `message` alone, the form a failed
// call is answered with.
[[nodiscard]] std::string ExceptionValueCode(std::u16string_view message);
// The message of the exception in flight: RpcError's text, what() of other
// std::exceptions (decoded from UTF-8), or a generic text. Call only inside
// a catch block.
[[nodiscard]] std::u16string CurrentExceptionMessage();

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_SERVER_MODULE_H_
