/*
 * Runs an explicit transaction over the connections added before it starts. StartTransaction makes
 * each connection attach, then begins a plain transaction on a single attachment or a distributed
 * one across several, all with the same parameter block. Commit and Rollback end it. Failures are
 * noted on every connection before being thrown, and the destructor rolls back a transaction that
 * is still active.
 */
#include "db/db_transaction.h"

#include <firebird/Interface.h>

#include <algorithm>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/fb_status.h"

namespace vorn::db {
namespace {

// Read-write, read committed with record versions, waiting on lock conflicts.
constexpr unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                  isc_tpb_rec_version, isc_tpb_wait};

}  // namespace

TDbTransaction::TDbTransaction() = default;

TDbTransaction::~TDbTransaction() {
  if (transaction_ == nullptr) return;
  FbStatus& st = *status_;
  // status_ exists here, since the handle is set only after StartTransaction created it; when the
  // rollback fails, the handle is still released.
  transaction_->rollback(st());
  if (st.failed()) transaction_->release();
}

void TDbTransaction::AddConnection(TDbConnection* connection) {
  if (transaction_ != nullptr) throw EDbError("Cannot add a connection to an active transaction");
  if (connection == nullptr) return;
  // Duplicates are skipped, so an attachment joins the distributed transaction only once.
  if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end()) {
    connections_.push_back(connection);
  }
}

void TDbTransaction::NoteOnConnections(const EDbError& error) {
  for (TDbConnection* c : connections_) c->NoteError(error);
}

void TDbTransaction::StartTransaction() {
  if (transaction_ != nullptr) throw EDbError("The transaction is active already");
  if (connections_.empty()) throw EDbError("The transaction has no connection");
  TFbClient& fb = connections_.front()->client();
  if (!status_) status_ = std::make_unique<FbStatus>(fb);
  FbStatus& st = *status_;
  std::vector<Firebird::IAttachment*> attachments;
  try {
    for (TDbConnection* c : connections_) attachments.push_back(c->EnsureAttachment());
  } catch (const EDbError& e) {
    NoteOnConnections(e);
    throw;
  }
  Firebird::ITransaction* tr = nullptr;
  if (attachments.size() == 1) {
    tr = attachments[0]->startTransaction(st(), sizeof kTpb, kTpb);
  } else {
    Firebird::IDtcStart* start = fb.master()->getDtc()->startBuilder(st());
    for (Firebird::IAttachment* a : attachments) {
      if (st.failed()) break;
      start->addWithTpb(st(), a, sizeof kTpb, kTpb);
    }
    if (!st.failed()) {
      tr = start->start(st());  // disposes the builder on success
    } else {
      start->dispose();
    }
  }
  if (st.failed()) {
    if (tr != nullptr) tr->release();
    EDbError error = st.Error();
    NoteOnConnections(error);
    throw error;
  }
  transaction_ = tr;
}

void TDbTransaction::End(bool commit) {
  if (transaction_ == nullptr) return;
  FbStatus& st = *status_;
  if (commit) {
    transaction_->commit(st());
  } else {
    transaction_->rollback(st());
  }
  // Firebird's commit and rollback release the interface on success, so it is only forgotten here.
  if (!st.failed()) {
    transaction_ = nullptr;
    return;
  }
  EDbError error = st.Error();
  NoteOnConnections(error);
  // A failed commit keeps the handle, so that Rollback or the destructor can still end it; a
  // failed rollback, or a lost connection, drops it.
  if (!commit || error.IsConnectionLost()) {
    transaction_->release();
    transaction_ = nullptr;
  }
  throw error;
}

void TDbTransaction::Commit() { End(true); }

void TDbTransaction::Rollback() { End(false); }

}  // namespace vorn::db
