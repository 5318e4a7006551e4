#ifndef VORN_DB_FB_CLIENT_H_
#define VORN_DB_FB_CLIENT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IMaster;
class IStatus;
class IUtil;
class IProvider;
}  // namespace Firebird

namespace vorn::db {

// One loaded Firebird client library and its master interface. Libraries are
// loaded once per file and stay loaded for the life of the process, because
// the client keeps threads and handlers of its own. Thread-safe.
class TFbClient {
 public:
  // The library in `library_file`, or the system's own (client_library.h) when that
  // file does not exist. Throws EDbError when neither can be loaded. The
  // returned object lives until the process ends.
  [[nodiscard]] static TFbClient& Load(std::string_view library_file);

  // Detaches every attachment and stops the client's own threads in every
  // loaded library. Safe to call when nothing was loaded; afterwards no
  // attachment may be made. Call it once when the server stops, because the
  // client installs signal handlers of its own with the first attachment.
  static void ShutdownAll();

  [[nodiscard]] Firebird::IMaster* master() const { return master_; }
  [[nodiscard]] Firebird::IUtil* util() const { return util_; }
  // The dispatcher (a provider for every configured plugin). Not owned by the
  // caller.
  [[nodiscard]] Firebird::IProvider* dispatcher() const { return dispatcher_; }
  // The path the library was actually loaded from.
  [[nodiscard]] const std::string& library_path() const { return path_; }

  // Firebird's own text for an error status: each message line of the
  // status vector, joined with CR LF.
  [[nodiscard]] std::string FormatErrors(const Firebird::IStatus& status) const;
  // The ISC codes (isc_arg_gds entries) of an error status, in order.
  [[nodiscard]] static std::vector<std::intptr_t> ErrorCodes(const Firebird::IStatus& status);

  TFbClient(const TFbClient&) = delete;
  TFbClient& operator=(const TFbClient&) = delete;

 private:
  TFbClient(std::string path, void* handle);

  std::string path_;
  void* handle_;
  Firebird::IMaster* master_ = nullptr;
  Firebird::IUtil* util_ = nullptr;
  Firebird::IProvider* dispatcher_ = nullptr;
  void* interpret_ = nullptr;  // fb_interpret
  void* shutdown_ = nullptr;   // fb_shutdown
};

}  // namespace vorn::db

#endif  // VORN_DB_FB_CLIENT_H_
