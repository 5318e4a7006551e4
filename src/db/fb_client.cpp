/*
 * Loads Firebird client libraries on demand and keeps one TFbClient per library file in a
 * process-wide registry that is never freed. Load maps each requested name to a client: it reuses
 * the answer for a name already asked, reuses a client already loaded from the same resolved path,
 * and otherwise opens the library. The constructor resolves the entry points and fetches the
 * master, util and dispatcher interfaces. ShutdownAll calls each library's fb_shutdown under the
 * registry lock, while FormatErrors and ErrorCodes turn a status vector into text and codes.
 */
#include "db/fb_client.h"

#include <firebird/Interface.h>

#include <map>
#include <memory>
#include <mutex>

#include "db/client_library.h"
#include "db/db_error.h"

namespace vorn::db {
namespace {

using GetMasterFn = Firebird::IMaster* (*)();
using InterpretFn = ISC_LONG (*)(ISC_SCHAR*, unsigned int, const ISC_STATUS**);
using ShutdownFn = int (*)(unsigned int, const int);

constexpr const char* kLineBreak = "\r\n";

struct Registry {
  std::mutex mu;
  std::vector<std::unique_ptr<TFbClient>> loaded;  // Guarded by mu; one per library file
  // Requested file -> loaded library; several requests may share one.
  std::map<std::string, TFbClient*, std::less<>> by_request;  // Guarded by mu
};

Registry& registry() {
  static auto* r = new Registry();  // never destroyed: clients outlive static destructors
  return *r;
}

}  // namespace

TFbClient::TFbClient(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {
  auto get_master = reinterpret_cast<GetMasterFn>(client_library::Symbol(handle_, "fb_get_master_interface"));
  interpret_ = client_library::Symbol(handle_, "fb_interpret");
  // fb_shutdown is optional: a library without it is still accepted, and ShutdownAll skips it.
  shutdown_ = client_library::Symbol(handle_, "fb_shutdown");
  if (get_master == nullptr || interpret_ == nullptr) {
    throw EDbError("The Firebird client library " + path_ +
                   " lacks fb_get_master_interface or fb_interpret");
  }
  master_ = get_master();
  util_ = master_->getUtilInterface();
  dispatcher_ = master_->getDispatcher();
}

TFbClient& TFbClient::Load(std::string_view library_file) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  // The transparent std::less<> comparator lets the string_view be looked up without building a
  // string.
  auto it = r.by_request.find(library_file);
  if (it != r.by_request.end()) return *it->second;

  std::string requested(library_file);
  // A name that is not a regular file resolves to the system client, so two different missing
  // paths end up sharing one client.
  std::string path = client_library::IsRegularFile(requested) ? requested : std::string(client_library::kSystemClient);
  for (auto& client : r.loaded) {
    if (client->library_path() == path) {
      r.by_request.emplace(requested, client.get());
      return *client;
    }
  }
  std::string why;
  void* handle = client_library::Open(path, why);
  if (handle == nullptr) throw EDbError("Cannot load the Firebird client library " + path + ": " + why);
  std::unique_ptr<TFbClient> client;
  try {
    // If the constructor throws, for a missing entry point, the handle is closed here. Once a
    // client is built, its handle stays open for the rest of the process.
    client.reset(new TFbClient(path, handle));
  } catch (...) {
    client_library::Close(handle);
    throw;
  }
  TFbClient* result = client.get();
  r.loaded.push_back(std::move(client));
  r.by_request.emplace(requested, result);
  return *result;
}

void TFbClient::ShutdownAll() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (auto& client : r.loaded) {
    if (client->shutdown_ != nullptr) {
      reinterpret_cast<ShutdownFn>(client->shutdown_)(0, fb_shutrsn_app_stopped);
    }
  }
}

std::string TFbClient::FormatErrors(const Firebird::IStatus& status) const {
  const ISC_STATUS* vector = status.getErrors();
  std::string text;
  char line[1024];
  auto interpret = reinterpret_cast<InterpretFn>(interpret_);
  // Each fb_interpret call writes one message line into the buffer and advances the vector; a
  // result of 0 ends the list.
  while (interpret(line, sizeof line, &vector) > 0) {
    if (!text.empty()) text += kLineBreak;
    text += line;
  }
  if (text.empty()) text = "Unknown database error";
  return text;
}

std::vector<std::intptr_t> TFbClient::ErrorCodes(const Firebird::IStatus& status) {
  std::vector<std::intptr_t> codes;
  const ISC_STATUS* v = status.getErrors();
  // For example {isc_arg_gds, A, isc_arg_string, s, isc_arg_gds, 0, isc_arg_end} yields {A},
  // because zero codes are skipped.
  while (v != nullptr && v[0] != isc_arg_end) {
    switch (v[0]) {
      case isc_arg_gds:
        if (v[1] != 0) codes.push_back(v[1]);
        v += 2;
        break;
      case isc_arg_cstring:  // length and pointer
        v += 3;
        break;
      default:  // every other argument is a kind and one value
        v += 2;
        break;
    }
  }
  return codes;
}

}  // namespace vorn::db
