/*
 * Wraps one pooled database connection. The constructor configures the connection without opening
 * it. The reference count, tag, lent flag, last access, check flag and connection pointer are all
 * read and written under the pool's shared recursive mutex. The watch over a lend (armed,
 * deadline, grace, interrupted) has a mutex of its own. Release deletes the object once its count
 * reaches 0. Arm and Disarm bracket a lend, while CancelIfOverdue, called with the current time,
 * escalates from an interrupt to an abort each grace period.
 */
#include "pool/connection_module.h"

#include <string>
#include <utility>

#include "db/db_error.h"

namespace vorn {

TConnectionModule::TConnectionModule(std::string_view DLLFile, std::string_view DBIP,
                                     std::string_view DbFile, std::string_view UserNameDB,
                                     std::string_view PasswordDB,
                                     std::shared_ptr<std::recursive_mutex> lock)
    : lock_(std::move(lock)) {
  db::TDbConnectionParams params;
  params.client_library = std::string(DLLFile);
  params.server = std::string(DBIP);
  // The port is always 3050 here; none of the constructor's arguments sets it.
  params.port = 3050;
  params.database = std::string(DbFile);
  params.user_name = std::string(UserNameDB);
  params.password = std::string(PasswordDB);
  fConn = std::make_unique<db::TDbConnection>(std::move(params));
}

TConnectionModule::~TConnectionModule() = default;  // the connection detaches as it goes

int TConnectionModule::AddRef() {
  // The mutex is recursive because pool code calls these accessors while already holding the same
  // lock.
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  return ++FRefCount;
}

int TConnectionModule::Release() {
  int count = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(*lock_);
    count = --FRefCount;
    // The access time is stamped only while references remain; the clean-up measures idleness from
    // it.
    if (count > 0) FLastAccess = Clock::now();
  }
  // Nobody else holds it any more; detaching may wait on the server, so it
  // happens outside the pool lock.
  if (count == 0) delete this;
  // count is a local, so returning it after delete this reads no member.
  return count;
}

db::TDbConnection* TConnectionModule::Connection() const {
  std::lock_guard<std::recursive_mutex> guard(*lock_);
  // Only the read of the pointer is locked; the connection's use is not.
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

void TConnectionModule::Arm(Clock::time_point deadline, Clock::duration grace) {
  std::lock_guard<std::mutex> guard(watch_mu_);
  armed_ = true;
  deadline_ = deadline;
  grace_ = grace;
  // Each lend starts with a plain interrupt, whatever the previous lend reached.
  interrupted_ = false;
}

void TConnectionModule::Disarm() {
  std::lock_guard<std::mutex> guard(watch_mu_);
  armed_ = false;
}

bool TConnectionModule::CancelIfOverdue(Clock::time_point now) {
  // Held across the cancel, so that Disarm waits for it and a cancel never
  // reaches the connection's next borrower.
  std::lock_guard<std::mutex> guard(watch_mu_);
  // A watch that is disarmed, or whose deadline is still ahead, cancels nothing.
  if (!armed_ || now < deadline_) return false;
  // The first overdue check interrupts and every later one aborts. For example, with deadline T
  // and grace 10 s: an interrupt at T, then aborts at T+10 s, T+20 s and so on.
  const auto kind = interrupted_ ? db::TDbConnection::CancelKind::kAbort
                                 : db::TDbConnection::CancelKind::kInterrupt;
  interrupted_ = true;
  // The next deadline is counted from now, not from the old deadline.
  deadline_ = now + grace_;
  Connection()->Cancel(kind);  // takes the pool lock for a moment: never the other way round
  return true;
}

}  // namespace vorn
