#ifndef VORN_DB_DB_TRANSACTION_H_
#define VORN_DB_DB_TRANSACTION_H_

#include <memory>
#include <vector>

namespace Firebird {
class ITransaction;
}

namespace vorn::db {

class FbStatus;
class TDbConnection;

// A transaction of its own on one or more connections, apart from their
// default transactions. Rolled back when destroyed while still active.
// Owned by one call; no locks; its connections must outlive it.
class TDbTransaction {
 public:
  TDbTransaction();
  ~TDbTransaction();
  TDbTransaction(const TDbTransaction&) = delete;
  TDbTransaction& operator=(const TDbTransaction&) = delete;

  // Set while not active.
  void AddConnection(TDbConnection* connection);
  // Throws EDbError when active already, without connections, or when
  // Firebird refuses.
  void StartTransaction();
  void Commit();
  void Rollback();
  [[nodiscard]] bool Active() const { return transaction_ != nullptr; }

 private:
  void End(bool commit);
  void NoteOnConnections(const class EDbError& error);

  std::vector<TDbConnection*> connections_;
  std::unique_ptr<FbStatus> status_;
  Firebird::ITransaction* transaction_ = nullptr;
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_TRANSACTION_H_
