#include "pool/connection_module.h"

#include <string>
#include <utility>

#include "db/db_error.h"

namespace vorn {

TConnectionModule::TConnectionModule(std::string_view DLLFile, std::string_view DBIP,
                                     std::string_view DbFile, std::string_view UserNameDB,
                                     std::string_view PasswordDB,
                                     std::shared_ptr<std::recursive_mutex> lock,
                                     const PoolLogFn& log)
    : lock_(std::move(lock)) {
  db::TDbConnectionParams params;
  params.client_library = std::string(DLLFile);
  params.server = std::string(DBIP);
  params.port = 3050;
  params.database = std::string(DbFile);
  params.user_name = std::string(UserNameDB);
  params.password = std::string(PasswordDB);
  fConn = std::make_unique<db::TDbConnection>(std::move(params));
  try {
    fConn->Connect();
  } catch (const RpcError& e) {
    if (log) log(std::string("Error:") + e.what());
  }
}

TConnectionModule::~TConnectionModule() = default;  // the connection detaches as it goes

int TConnectionModule::AddRef() {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return ++FRefCount;
}

int TConnectionModule::Release() {
  std::shared_ptr<std::recursive_mutex> lock = lock_;  // outlives `delete this`
  std::lock_guard<std::recursive_mutex> guard(*lock);
  const int count = --FRefCount;
  if (count == 0) {
    delete this;
  } else {
    FLastAccess = Clock::now();
  }
  return count;
}

db::TDbConnection* TConnectionModule::Connection() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return fConn.get();
}

void TConnectionModule::SetConnection(std::unique_ptr<db::TDbConnection> connection) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  fConn = std::move(connection);
}

int TConnectionModule::Tag() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return FTag;
}

void TConnectionModule::SetTag(int value) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  FTag = value;
}

int TConnectionModule::RefCount() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return FRefCount;
}

IConnection::Clock::time_point TConnectionModule::LastAccess() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return FLastAccess;
}

bool TConnectionModule::InUse() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return FInUse;
}

void TConnectionModule::SetInUse(bool value) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  FInUse = value;
}

bool TConnectionModule::NeedsCheck() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return needs_check_;
}

void TConnectionModule::SetNeedsCheck(bool value) {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  needs_check_ = value;
}

}  // namespace vorn
