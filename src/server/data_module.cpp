#include "server/data_module.h"

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/engine_lock_folder.h"
#include "db/fb_client.h"
#include "log/log.h"
#include "pool/das_connection_pool.h"
#include "protocol/server/function_group.h"
#include "protocol/server/server_module.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "server/call_figures_observer.h"
#include "server/data_server_link.h"
#include "server/database_probe.h"
#include "server/heap_trimmer.h"
#include "server/periodic_jobs.h"
#include "server/host_paths.h"
#include "server/remote_function_context.h"
#include "server/remote_functions.h"
#include "server/text_utils.h"

namespace vorn {

namespace {

constexpr char16_t kWarnCaption[] = u"Chú ý";
constexpr char16_t kWarnText[] = u"Thông tin về máy chủ sai, bạn phải lấy lại thông tin máy chủ từ SERVER";

// server.txt is meant to be UTF-8, but an old file in a Windows code page must
// not lose its path: a byte that does not start a valid sequence stands for
// the character of the same number.
std::u16string DecodeConfigLine(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    int extra = 0;
    char32_t cp = b;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    }
    bool valid = extra > 0;
    for (int k = 1; valid && k <= extra; ++k) {
      if (i + static_cast<std::size_t>(k) >= bytes.size()) {
        valid = false;
        break;
      }
      const unsigned char c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (valid && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;  // overlong forms and surrogates
    }
    if (!valid) {
      out.push_back(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

bool BlankText(std::u16string_view text) {
  for (char16_t c : text) {
    if (c > 0x20) return false;
  }
  return true;
}

// The lines of a text file: ends at CR LF, LF or CR; a UTF-8 byte-order mark
// at the start is not part of the first line.
std::vector<std::string> SplitLines(std::string content) {
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void WarnOnStderr(std::u16string_view caption, std::u16string_view text) {
  std::cerr << TextToUtf8(caption) << ": " << TextToUtf8(text) << std::endl;
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

constexpr int kPoolSize = 200;
constexpr int kCleanupDelayMinutes = 10;
// Threads the listener may lend beyond the pool: while every slot is held by
// a call that waits on the database, the calls that are refused at once and
// those that need no slot still find a thread.
constexpr unsigned kThreadsBeyondPool = 56;

// The listener's limits with room for a call in every pool slot at once.
http::HttpLimits ServingLimits(http::HttpLimits limits) {
  limits.lent_threads = kPoolSize + kThreadsBeyondPool;
  return limits;
}

}  // namespace

class TdmdmSrvr::Impl {
 public:
  Impl(TdmdmSrvr& owner, Options options)
      : owner_(owner), options_(std::move(options)), server_(ServingLimits(options_.limits)) {
    if (!options_.warn) options_.warn = &WarnOnStderr;
    if (options_.exe_path.empty()) options_.exe_path = host_paths::RunningProgramPath();
    app_path_ = AddTrailingDelimiter(FolderOfPath(std::string_view(options_.exe_path)));
    LoadServerConfig();
    if (local_host_db_) db::UseOwnEngineLockFolder(serverpath_);
    WireEvents();
    WireModule();
    WirePeriodicJobs();
  }

  void LoadServerConfig();
  void WireEvents();
  void WireModule();
  void WirePeriodicJobs();
  [[nodiscard]] TDbLocation DatabaseLocation() const;

  TdmdmSrvr& owner_;
  Options options_;
  std::string app_path_;
  std::string serverip_;
  std::string serverpath_;
  bool local_host_db_ = false;
  bool terminate_requested_ = false;
  // Declared before the listener: everything a request reaches outlives it.
  std::unique_ptr<TPooledFunctionContext> functions_context_;
  TCallFiguresObserver call_figures_{figures::Registry::Global()};
  TRpcFunctionGroup fnGROUP_;
  TRpcServerModule svrMODULE_;
  std::unique_ptr<TRpcDataServerLink> dtsvrLINK_;
  std::unique_ptr<TDASConnectionPool> pool_;
  // The heap trim and the database probe, between Start and Stop. Declared
  // after the pool: the probe borrows from it.
  PeriodicJobs periodic_;
  std::vector<std::unique_ptr<http::HttpModule>> owned_modules_;
  http::HttpServer server_;
};

TDbLocation TdmdmSrvr::Impl::DatabaseLocation() const {
  TDbLocation location;
  location.DLLFile = app_path_ + host_paths::kClientLibraryFile;
  location.DbIP = local_host_db_ ? std::string() : serverip_;
  location.DbFile = serverpath_ + "VORN.FDB";
  location.usernamedb = EnvOr("VORN_DB_USER", "SYSDBA");
  location.passworddb = EnvOr("VORN_DB_PASSWORD", "pinecrest");
  return location;
}

void TdmdmSrvr::Impl::WirePeriodicJobs() {
  const HeapTrimmer trimmer;
  periodic_.Add(trimmer.every(), [trimmer] { trimmer.Look(); });
  if (options_.probe_database) {
    periodic_.Add(TDatabaseProbe::kInterval, [context = functions_context_.get()] {
      TDatabaseProbe::ProbeOnce(*context, figures::Registry::Global());
    });
  }
}

void TdmdmSrvr::Impl::WireModule() {
  functions_context_ = std::make_unique<TPooledFunctionContext>(DatabaseLocation());
  RegisterRemoteFunctions(fnGROUP_, *functions_context_);
  fnGROUP_.SetCallObserver(&call_figures_);
  svrMODULE_.SetModuleFileName("/biolife");
  svrMODULE_.SetCompression(TRpcCompressLevel::cDefault);
  svrMODULE_.SetAutoSessions(true);
  svrMODULE_.SetFunctionGroup(&fnGROUP_);
  svrMODULE_.SetMaxDecompressedBytes(options_.max_inflated_bytes);
  // One line per refused body: a client that sends such bodies is named by
  // its address, and nothing else of the body is worth keeping.
  svrMODULE_.SetOnInflateLimit([](TRpcConnection& conn, std::size_t limit) {
    WriteLog("ERR! " + conn.PeerAddr() + " > compressed body inflates past " + std::to_string(limit) +
             " bytes (VORN_MAX_INFLATED): refused, 409 Decompression error.");
  });
  dtsvrLINK_ = std::make_unique<TRpcDataServerLink>(&svrMODULE_);
  server_.AddModule(dtsvrLINK_.get());
}

void TdmdmSrvr::Impl::LoadServerConfig() {
  std::u16string address;
  std::u16string path;
  local_host_db_ = false;
  const std::string file_name = app_path_ + "server.txt";
  // Named through a UTF-8 path, so that a folder name outside the Windows
  // code page (Vietnamese letters) is found as well.
  const std::filesystem::path file_path(std::u8string(file_name.begin(), file_name.end()));
  std::error_code status_error;
  const std::filesystem::file_status status = std::filesystem::status(file_path, status_error);
  if (std::filesystem::exists(status)) {
    std::string content;
    bool read_ok = false;
    if (!std::filesystem::is_directory(status)) {
      std::ifstream in(file_path, std::ios::binary);
      if (in) {
        std::ostringstream buffer;
        buffer << in.rdbuf();
        read_ok = !in.bad();
        content = buffer.str();
      }
    } else {
      errno = EISDIR;
    }
    if (!read_ok) {
      // The configuration stays empty; the program's own error report.
      std::cerr << "VORNSERVER: " << file_name << ": " << std::strerror(errno ? errno : EIO) << std::endl;
      serverip_.clear();
      serverpath_.clear();
      return;
    }
    for (const std::string& raw : SplitLines(std::move(content))) {
      const std::u16string line = DecodeConfigLine(raw);
      const int length = static_cast<int>(line.size());
      if (ContainsFrom(u"SERVERIP:", line, 1)) address = CopyRange(line, 10, length - 9);
      if (ContainsFrom(u"SERVERPATH:", line, 1)) path = CopyRange(line, 12, length - 11);
    }
    if (BlankText(address) || BlankText(path)) {
      options_.warn(kWarnCaption, kWarnText);
      terminate_requested_ = true;
    }
  } else {
    address = u"localhost";
    path = DecodeConfigLine(app_path_) + host_paths::kDataFolder;
    local_host_db_ = true;
  }
  serverip_ = Utf8FromUtf16(address);
  serverpath_ = Utf8FromUtf16(AddTrailingDelimiter(std::u16string_view(path)));
}

void TdmdmSrvr::Impl::WireEvents() {
  TdmdmSrvr* owner = &owner_;
  http::ListenerEvents events;
  events.listen_start = [owner](http::EventSender& sender) {
    WriteLog("SERVER STARTED on Port " + sender.LocalPort() + " ...");
    if (owner->OnStart) owner->OnStart(sender);
  };
  events.listen_stop = [owner](http::EventSender& sender) {
    if (owner->OnStop) owner->OnStop(sender);
    WriteLog(std::string_view("SERVER STOPPED."));
  };
  events.listen_error = [owner](http::EventSender& sender, std::string_view kind, std::string_view message) {
    std::string line = "Error starting Web Server!\r\n";
    line.append(kind).append(">").append(message);
    WriteLog(line);
    if (owner->OnError) owner->OnError(sender, kind, message);
  };
  events.client_connect = [owner](http::EventSender& sender) {
    if (owner->OnClientConnect) owner->OnClientConnect(sender);
  };
  events.connecting = [owner](http::EventSender& sender) {
    WriteLog("++++ " + sender.PeerAddr() + ":" + sender.PeerPort() + " [" + std::to_string(sender.OpenCount()) +
             " open]");
    if (owner->OnConnect) owner->OnConnect(sender);
  };
  events.disconnecting = [owner](http::EventSender& sender) {
    WriteLog("---- " + sender.PeerAddr() + ":" + sender.PeerPort() + " [" +
             std::to_string(sender.OpenCount() - 1) + " open]");
    if (owner->OnDisconnect) owner->OnDisconnect(sender);
  };
  events.disconnect = [](http::EventSender& sender, const http::LastRequestInfo& info) {
    if (!info.declared_length || *info.declared_length <= info.received_length) return;
    std::string line;
    line.append("ERR! ").append(sender.PeerAddr()).append(" > ").append(info.host);
    line.append(" \"").append(info.method).append(" ").append(info.uri).append("\"");
    line.append(" 0");
    line.append(" REF \"").append(info.referer).append("\"");
    line.append(" AGENT \"").append(info.user_agent).append("\" ");
    line.append("> DISCONNECTED while receiving a Request (");
    line.append(std::to_string(info.received_length)).append(" of ");
    line.append(std::to_string(*info.declared_length)).append(" bytes received).");
    WriteLog(line);
  };
  events.client_disconnect = [owner](http::EventSender& sender) {
    if (owner->OnClientDisconnect) owner->OnClientDisconnect(sender);
  };
  server_.SetEvents(std::move(events));
}

TdmdmSrvr::TdmdmSrvr(Options options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

TdmdmSrvr::~TdmdmSrvr() = default;

void TdmdmSrvr::Start() {
  http::HttpServer& server = impl_->server_;
  if (server.Listening()) return;
  server.SetPort(impl_->options_.port);
  server.SetAddress(impl_->options_.address);
  // No request may reach GetConn before the pool exists.
  if (!impl_->pool_) {
    impl_->pool_ = std::make_unique<TDASConnectionPool>(kPoolSize, kCleanupDelayMinutes,
                                                         impl_->options_.call_limit);
    impl_->functions_context_->SetPool(impl_->pool_.get());
  }
  impl_->periodic_.Start();
  server.Listen();
}

void TdmdmSrvr::Stop() {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  http::HttpServer& server = impl_->server_;
  if (server.Listening()) server.StopListening();
  // Every handler has returned once the listener is closed, so no call can
  // still hold a pooled connection.
  impl_->periodic_.Stop();
  impl_->functions_context_->SetPool(nullptr);
  impl_->pool_.reset();
  // The client library installs signal handlers of its own with the first
  // attachment; shutting it down keeps the program's stop path its own.
  if (impl_->options_.shutdown_db_client_on_stop) db::TFbClient::ShutdownAll();
  StopLogging();
}

const std::string& TdmdmSrvr::AppPath() const { return impl_->app_path_; }
const std::string& TdmdmSrvr::serverip() const { return impl_->serverip_; }
const std::string& TdmdmSrvr::serverpath() const { return impl_->serverpath_; }
bool TdmdmSrvr::LocalHostDB() const { return impl_->local_host_db_; }
bool TdmdmSrvr::TerminateRequested() const { return impl_->terminate_requested_; }

http::HttpServer& TdmdmSrvr::httpSERVER() { return impl_->server_; }

IConnectionPtr TdmdmSrvr::GetConn(int& ConnID) { return impl_->functions_context_->GetConn(ConnID); }

void TdmdmSrvr::LeaveConnection(int ConnID) { impl_->functions_context_->LeaveConnection(ConnID); }

void TdmdmSrvr::AddModule(http::HttpModule* module) { impl_->server_.AddModule(module); }

void TdmdmSrvr::AdoptModule(std::unique_ptr<http::HttpModule> module) {
  impl_->server_.AddModule(module.get());
  impl_->owned_modules_.push_back(std::move(module));
}

}  // namespace vorn
