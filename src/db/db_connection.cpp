#include "db/db_connection.h"

#include <firebird/Interface.h>

#include <utility>

#include "db/db_error.h"
#include "db/fb_client.h"
#include "db/fb_status.h"

namespace vorn::db {
namespace {

constexpr int kDialect = 3;
constexpr const char* kCharset = "UTF8";
constexpr const char* kEmbeddedConfig = "Providers=Engine12";

// Read committed with record versions: a pooled connection keeps its default
// transaction open between calls that never commit, and must still see the
// work that other connections committed meanwhile.
constexpr unsigned char kDefaultTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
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
  if (error.IsConnectionLost()) lost_.store(true, std::memory_order_release);
  return error;
}

void TDbConnection::Connect() {
  if (attachment_ == nullptr) Attach(false, 0);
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
  if (params_.server.empty()) raw->insertString(st(), isc_dpb_config, kEmbeddedConfig);
  if (create) {
    raw->insertInt(st(), isc_dpb_page_size, page_size);
    raw->insertString(st(), isc_dpb_set_db_charset, kCharset);
    raw->insertInt(st(), isc_dpb_set_db_sql_dialect, kDialect);
  }
  st.Check();

  std::string target = params_.server.empty()
                           ? params_.database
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
  connected_.store(true, std::memory_order_release);
  life_->generation.fetch_add(1);
  lost_.store(false, std::memory_order_release);
}

void TDbConnection::Disconnect() noexcept {
  if (attachment_ == nullptr) return;
  FbStatus& st = *status_;
  if (transaction_ != nullptr) {
    transaction_->rollback(st());
    if (st.failed()) transaction_->release();
    transaction_ = nullptr;
  }
  attachment_->detach(st());
  if (st.failed()) attachment_->release();
  attachment_ = nullptr;
  connected_.store(false, std::memory_order_release);
  life_->generation.fetch_add(1);
}

Firebird::IAttachment* TDbConnection::EnsureAttachment() {
  Connect();
  return attachment_;
}

Firebird::ITransaction* TDbConnection::EnsureTransaction() {
  if (transaction_ == nullptr) StartTransaction();
  return transaction_;
}

void TDbConnection::StartTransaction() {
  if (transaction_ != nullptr) throw EDbError("The default transaction is active already");
  Firebird::IAttachment* att = EnsureAttachment();
  FbStatus& st = *status_;
  Firebird::ITransaction* tr = att->startTransaction(st(), sizeof kDefaultTpb, kDefaultTpb);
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
  if (st.failed()) throw NoteError(st.Error());
}

bool TDbConnection::Ping() noexcept {
  if (attachment_ == nullptr) return false;
  FbStatus& st = *status_;
  attachment_->ping(st());
  if (!st.failed()) return true;
  lost_.store(true, std::memory_order_release);
  return false;
}

}  // namespace vorn::db
