#include "db/db_connection.h"

#include <firebird/Interface.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "db/db_error.h"
#include "db/fb_client.h"
#include "db/fb_status.h"

namespace vorn::db {
namespace {

constexpr int kDialect = 3;
constexpr const char* kCharset = "UTF8";
constexpr const char* kEmbeddedConfig = "Providers=Engine12";

// Firebird 3.0's shared-file code, which the last detach of a database goes
// through, reads errno after an fstat that succeeded and tries again for as
// long as it says EINTR. An EINTR left over from an earlier interrupted call
// on the same thread (the wait for a stop signal, when a debugger or strace
// attaches) held the server's stop there for ever, at full speed.
void ClearStaleErrno() { errno = 0; }

// Bumped by every schema change made through this process; see
// TDbConnection::NoteSchemaChange.
std::atomic<std::uint64_t> g_schema_epoch{0};

// Read committed with record versions: a pooled connection keeps its default
// transaction open between calls that never commit, and must still see the
// work that other connections committed meanwhile.
constexpr unsigned char kDefaultTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                         isc_tpb_rec_version, isc_tpb_wait};
// The engine marks a read-only read-committed transaction committed when it
// starts, so ending it writes no transaction state to the database.
constexpr unsigned char kReadOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                          isc_tpb_rec_version, isc_tpb_wait};

}  // namespace

TDbConnection::TDbConnection(TDbConnectionParams params) : params_(std::move(params)) {}

TDbConnection::~TDbConnection() {
  Disconnect();
  life_->alive.store(false);
}

TFbClient& TDbConnection::client() {
  if (client_ == nullptr) {
    client_ = &TFbClient::Load(params_.client_library);
    status_ = std::make_unique<FbStatus>(*client_);
  }
  return *client_;
}

const EDbError& TDbConnection::NoteError(const EDbError& error) {
  if (error.IsConnectionLost()) {
    lost_.store(true, std::memory_order_release);
    DropStatementCache();
  }
  return error;
}

void TDbConnection::Connect() {
  if (attachment_ != nullptr) return;
  try {
    Attach(false, 0);
  } catch (const std::exception& e) {
    last_connect_error_ = e.what();
    throw;
  }
  last_connect_error_.clear();
}

void TDbConnection::CreateDatabase(int page_size) {
  if (attachment_ != nullptr) throw EDbError("The connection is attached already");
  Attach(true, page_size);
}

void TDbConnection::Attach(bool create, int page_size) {
  TFbClient& fb = client();
  FbStatus& st = *status_;
  // The builder's dispose() is its release.
  Firebird::IXpbBuilder* raw =
      fb.util()->getXpbBuilder(st(), Firebird::IXpbBuilder::DPB, nullptr, 0);
  st.Check();
  struct Disposer {
    Firebird::IXpbBuilder* b;
    ~Disposer() { b->dispose(); }
  } disposer{raw};
  raw->insertString(st(), isc_dpb_user_name, params_.user_name.c_str());
  raw->insertString(st(), isc_dpb_password, params_.password.c_str());
  raw->insertString(st(), isc_dpb_lc_ctype, kCharset);
  raw->insertInt(st(), isc_dpb_sql_dialect, kDialect);
  raw->insertInt(st(), isc_dpb_connect_timeout, kConnectTimeoutSeconds);
  if (params_.server.empty()) raw->insertString(st(), isc_dpb_config, kEmbeddedConfig);
  if (create) {
    raw->insertInt(st(), isc_dpb_page_size, page_size);
    raw->insertString(st(), isc_dpb_set_db_charset, kCharset);
    raw->insertInt(st(), isc_dpb_set_db_sql_dialect, kDialect);
  }
  st.Check();

  // A server given as "host/port" names its own port.
  std::string target = params_.server.empty() ? params_.database
                       : params_.server.find('/') != std::string::npos
                           ? params_.server + ":" + params_.database
                           : params_.server + "/" + std::to_string(params_.port) + ":" +
                                 params_.database;
  const unsigned length = raw->getBufferLength(st());
  const unsigned char* buffer = raw->getBuffer(st());
  st.Check();
  Firebird::IAttachment* att =
      create ? fb.dispatcher()->createDatabase(st(), target.c_str(), length, buffer)
             : fb.dispatcher()->attachDatabase(st(), target.c_str(), length, buffer);
  if (st.failed()) {
    if (att != nullptr) att->release();
    throw st.Error();
  }
  attachment_ = att;
  {
    std::lock_guard<std::mutex> guard(cancel_mu_);
    att->addRef();
    cancel_target_ = att;
  }
  connected_.store(true, std::memory_order_release);
  life_->generation.fetch_add(1);
  lost_.store(false, std::memory_order_release);
}

void TDbConnection::Disconnect() noexcept {
  if (attachment_ == nullptr) return;
  DropStatementCache();
  FbStatus& st = *status_;
  // After a forced shutdown the server answers the first request on the
  // attachment with the error and may leave the next one unanswered for
  // ever; with the channel closed, rollback and detach fail at once.
  if (ConnectionLost()) attachment_->cancelOperation(st(), fb_cancel_abort);
  if (transaction_ != nullptr) {
    transaction_->rollback(st());
    if (st.failed()) transaction_->release();
    transaction_ = nullptr;
  }
  SchemaChangeTakesEffect();  // rolled back, but kept statements may have seen it
  ClearStaleErrno();
  attachment_->detach(st());
  if (st.failed()) attachment_->release();
  attachment_ = nullptr;
  Firebird::IAttachment* target = nullptr;
  {
    std::lock_guard<std::mutex> guard(cancel_mu_);
    target = std::exchange(cancel_target_, nullptr);
  }
  if (target != nullptr) target->release();
  connected_.store(false, std::memory_order_release);
  life_->generation.fetch_add(1);
}

void TDbConnection::DropStatementCache() noexcept {
  if (cache_.size() == 0) return;
  std::vector<PreparedStatement> kept = cache_.TakeAll();
  // A lost attachment cannot free anything: the handles are only let go of.
  const bool alive = attachment_ != nullptr && !ConnectionLost();
  for (PreparedStatement& statement : kept) {
    if (alive) {
      statement.Free(*status_);
    } else {
      statement.Release();
    }
  }
}

std::uint64_t TDbConnection::SchemaEpoch() noexcept {
  return g_schema_epoch.load(std::memory_order_acquire);
}

void TDbConnection::NoteSchemaChange() noexcept {
  g_schema_epoch.fetch_add(1, std::memory_order_acq_rel);
  schema_change_pending_ = true;
}

void TDbConnection::SchemaChangeTakesEffect() noexcept {
  if (!schema_change_pending_) return;
  schema_change_pending_ = false;
  g_schema_epoch.fetch_add(1, std::memory_order_acq_rel);
}

PreparedStatement TDbConnection::PrepareStatement(const std::string& sql, bool reuse) {
  Firebird::IAttachment* att = EnsureAttachment();
  // Read before preparing: a change that lands meanwhile makes the new
  // statement stale at once.
  const std::uint64_t epoch = SchemaEpoch();
  if (reuse) {
    PreparedStatement kept = cache_.Take(sql);
    if (kept && kept.schema_epoch() == epoch) return kept;
    kept.Free(*status_);  // prepared before a schema change
  }
  Firebird::ITransaction* tr = EnsureTransaction();
  FbStatus& st = *status_;
  Firebird::IStatement* raw = att->prepare(st(), tr, 0, sql.c_str(), kDialect,
                                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  if (st.failed()) {
    if (raw != nullptr) raw->release();
    throw NoteError(st.Error());
  }
  ++prepare_count_;
  FbRef<Firebird::IStatement> stmt(raw);
  const unsigned type = stmt->getType(st());
  if (st.failed()) throw NoteError(st.Error());
  FbRef<Firebird::IMessageMetadata> in(stmt->getInputMetadata(st()));
  if (st.failed()) throw NoteError(st.Error());
  FbRef<Firebird::IMessageMetadata> out(stmt->getOutputMetadata(st()));
  if (st.failed()) throw NoteError(st.Error());
  PreparedStatement::Description description;
  description.type = type;
  description.in_count = in->getCount(st());
  if (st.failed()) throw NoteError(st.Error());
  description.out_count = out->getCount(st());
  if (st.failed()) throw NoteError(st.Error());
  return PreparedStatement(sql, generation(), epoch, stmt.release(), in.release(), out.release(),
                           description);
}

void TDbConnection::GiveBackStatement(PreparedStatement statement, bool keep) noexcept {
  if (!statement) return;
  if (attachment_ == nullptr || statement.generation() != generation() || ConnectionLost()) {
    statement.Release();  // its attachment is gone
    return;
  }
  if (keep) {
    PreparedStatement evicted = cache_.Put(std::move(statement));
    evicted.Free(*status_);
    return;
  }
  statement.Free(*status_);
}

Firebird::IAttachment* TDbConnection::EnsureAttachment() {
  Connect();
  return attachment_;
}

Firebird::ITransaction* TDbConnection::EnsureTransaction() {
  if (transaction_ == nullptr) StartTransaction();
  return transaction_;
}

void TDbConnection::StartTransaction() { StartDefaultTransaction(kDefaultTpb, sizeof kDefaultTpb); }

void TDbConnection::StartReadOnlyTransaction() {
  StartDefaultTransaction(kReadOnlyTpb, sizeof kReadOnlyTpb);
}

void TDbConnection::StartDefaultTransaction(const unsigned char* tpb, unsigned length) {
  if (transaction_ != nullptr) throw EDbError("The default transaction is active already");
  Firebird::IAttachment* att = EnsureAttachment();
  FbStatus& st = *status_;
  Firebird::ITransaction* tr = att->startTransaction(st(), length, tpb);
  if (st.failed()) throw NoteError(st.Error());
  transaction_ = tr;
}

void TDbConnection::EndTransaction(bool commit) {
  if (transaction_ == nullptr) return;
  FbStatus& st = *status_;
  if (commit) {
    transaction_->commit(st());
  } else {
    transaction_->rollback(st());
  }
  SchemaChangeTakesEffect();
  if (!st.failed()) {  // success releases the handle
    transaction_ = nullptr;
    return;
  }
  EDbError error = st.Error();
  NoteError(error);
  if (!commit || error.IsConnectionLost()) {
    // A transaction that cannot be rolled back, or whose attachment is gone,
    // is of no further use: drop it so the next statement starts afresh.
    transaction_->release();
    transaction_ = nullptr;
  }
  throw error;
}

void TDbConnection::Commit() { EndTransaction(true); }

void TDbConnection::Rollback() { EndTransaction(false); }

void TDbConnection::CommitRetaining() {
  if (transaction_ == nullptr) return;
  FbStatus& st = *status_;
  transaction_->commitRetaining(st());
  SchemaChangeTakesEffect();
  if (st.failed()) throw NoteError(st.Error());
}

void TDbConnection::Cancel(CancelKind kind) noexcept {
  Firebird::IAttachment* att = nullptr;
  {
    std::lock_guard<std::mutex> guard(cancel_mu_);
    if (cancel_target_ == nullptr) return;
    att = cancel_target_;
    att->addRef();
  }
  // Marked first: the user's failing call then drops its statements
  // without asking the server, and the pool opens the connection afresh.
  lost_.store(true, std::memory_order_release);
  FbStatus st(*client_);  // the connection's own status belongs to its user
  att->cancelOperation(st(), kind == CancelKind::kAbort ? fb_cancel_abort : fb_cancel_raise);
  att->release();
}

bool TDbConnection::Ping() noexcept {
  if (attachment_ == nullptr) return false;
  FbStatus& st = *status_;
  attachment_->ping(st());
  if (!st.failed()) return true;
  lost_.store(true, std::memory_order_release);
  DropStatementCache();
  return false;
}

}  // namespace vorn::db
