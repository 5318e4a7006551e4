#ifndef VORN_DB_DB_CONNECTION_H_
#define VORN_DB_DB_CONNECTION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "db/prepared_statement.h"
#include "db/statement_cache.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace vorn::db {

class FbStatus;
class EDbError;
class TFbClient;

// Where and how a connection attaches. Character set UTF8, SQL dialect 3.
struct TDbConnectionParams {
  // Client library to load; the system's libfbclient.so.2 when the file is absent.
  std::string client_library;
  // Database server address; empty opens the file with the embedded engine.
  // "host/port" reaches a server on another port than `port`.
  std::string server;
  int port = 3050;
  std::string database;  // file path, as the engine or server sees it
  std::string user_name;
  std::string password;  // never logged, never part of a message
};

// One Firebird attachment with its default transaction, which starts by
// itself when a statement needs it. Statements, queries and transaction
// objects attached to it must be used from the thread that uses the
// connection; one call at a time. Connected(), ConnectionLost() and Cancel()
// may be used from any thread.
class TDbConnection {
 public:
  explicit TDbConnection(TDbConnectionParams params);
  ~TDbConnection();  // rolls back an open default transaction and detaches
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  // How long an attach may wait for a server before it fails.
  static constexpr int kConnectTimeoutSeconds = 15;

  // Attaches unless attached already. Throws EDbError with Firebird's text.
  void Connect();
  // The message of the last attach that failed, empty once one succeeds.
  // For the connection's user.
  [[nodiscard]] const std::string& LastConnectError() const { return last_connect_error_; }
  // Creates the database file (page size, UTF8, dialect 3) and stays attached.
  void CreateDatabase(int page_size = 8192);
  // Rolls back an open default transaction, frees the kept prepared
  // statements and detaches; never throws. Objects still attached drop their
  // prepared statements when next used. A lost attachment's channel is
  // closed first: a server that dropped the attachment may never answer
  // another request on it.
  void Disconnect() noexcept;
  [[nodiscard]] bool Connected() const { return connected_.load(std::memory_order_acquire); }

  // The default transaction: read committed, record versions, waiting on locks.
  [[nodiscard]] bool InTransaction() const { return transaction_ != nullptr; }
  // Throws EDbError when the default transaction is active already.
  void StartTransaction();
  // The same, read-only: its commit writes nothing to the database (no
  // forced write for a read), and a statement that tries to write in it
  // fails (EDbError::IsReadOnlyRefusal). Sequences can still be drawn.
  void StartReadOnlyTransaction();
  // Commit and Rollback end the default transaction; without one they do nothing.
  void Commit();
  // Commits the work so far and keeps the default transaction open.
  void CommitRetaining();
  void Rollback();

  // Asks the server whether the attachment still lives; false (and the
  // connection marked lost) when it does not. Never throws.
  [[nodiscard]] bool Ping() noexcept;
  // True after an operation failed because the attachment is gone (network
  // failure, server shut down, attachment killed); cleared by the next
  // successful Connect.
  [[nodiscard]] bool ConnectionLost() const { return lost_.load(std::memory_order_acquire); }

  // Stops what the connection's user is doing, from another thread:
  // kInterrupt makes the running statement (or lock wait) fail with
  // Firebird's "operation was cancelled", kAbort closes the attachment's
  // channel, so that a call waiting on a server that no longer answers
  // fails at once. Either way the connection counts as lost afterwards and
  // is to be opened afresh. Does nothing while detached; never throws.
  enum class CancelKind { kInterrupt, kAbort };
  void Cancel(CancelKind kind) noexcept;

  [[nodiscard]] const TDbConnectionParams& params() const { return params_; }

  // Statements prepared on Firebird by this connection so far (cache hits
  // not counted).
  [[nodiscard]] std::uint64_t PrepareCount() const { return prepare_count_; }
  // Prepared statements kept for reuse right now (lent ones not counted).
  [[nodiscard]] std::size_t CachedStatementCount() const { return cache_.size(); }

  // For the objects of this layer.
  // Connects when needed (a connection closed while idle reopens here).
  [[nodiscard]] Firebird::IAttachment* EnsureAttachment();
  // Starts the default transaction when needed.
  [[nodiscard]] Firebird::ITransaction* EnsureTransaction();
  [[nodiscard]] TFbClient& client();
  // Which attachment statements were prepared on: `generation` changes
  // whenever the attachment is opened or closed (prepared handles of an
  // older value are dead) and `alive` turns false when the connection
  // object goes. Objects keep the token, so that they can tell without
  // touching a connection that may no longer exist.
  struct Life {
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> alive{true};
  };
  [[nodiscard]] std::uint64_t generation() const { return life_->generation.load(); }
  [[nodiscard]] std::shared_ptr<const Life> life() const { return life_; }
  // Records an error met on this connection (marks it lost when it says so,
  // dropping the kept statements) and returns it for throwing.
  const EDbError& NoteError(const EDbError& error);

  // A statement prepared for `sql` (UTF-8, positional markers). With
  // `reuse` a statement kept for the same text is lent instead of preparing
  // again. Throws EDbError with Firebird's text, noted on the connection.
  [[nodiscard]] PreparedStatement PrepareStatement(const std::string& sql, bool reuse);
  // Called after a statement that changes the schema ran on this connection
  // (whether or not it succeeded): statements kept by every connection of
  // the process are prepared afresh at their next use, and again once this
  // connection's default transaction ends, when the change takes effect. A
  // kept statement would otherwise go on using what it found when it was
  // prepared: a sequence dropped and created again keeps being drawn from
  // the dropped one.
  void NoteSchemaChange() noexcept;
  // The process's count of schema changes noted so far.
  [[nodiscard]] static std::uint64_t SchemaEpoch() noexcept;

  // Gives back a statement of this connection's current attachment: with
  // `keep` it is kept for reuse (the least recently used one beyond the
  // cache's size is freed), otherwise freed. A statement of an earlier
  // attachment is only released. Never throws.
  void GiveBackStatement(PreparedStatement statement, bool keep) noexcept;

 private:
  void Attach(bool create, int page_size);
  void StartDefaultTransaction(const unsigned char* tpb, unsigned length);
  void EndTransaction(bool commit);
  // Frees (or, on a lost attachment, releases) every kept statement.
  void DropStatementCache() noexcept;
  // A schema change made in the default transaction has been committed or
  // rolled back: bumps the schema epoch again.
  void SchemaChangeTakesEffect() noexcept;

  TDbConnectionParams params_;
  TFbClient* client_ = nullptr;
  std::unique_ptr<FbStatus> status_;
  Firebird::IAttachment* attachment_ = nullptr;
  Firebird::ITransaction* transaction_ = nullptr;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::atomic<bool> lost_{false};
  std::atomic<bool> connected_{false};  // attachment_ != nullptr, for other threads
  // The attachment as other threads may cancel it, with a reference of its
  // own, so that a cancel never meets a freed attachment.
  std::mutex cancel_mu_;
  Firebird::IAttachment* cancel_target_ = nullptr;  // Guarded by cancel_mu_
  // Statements whose owners asked for reuse. Only statements that ask are
  // kept: a prepared statement holds metadata locks on what it names, which
  // would block DDL through another connection.
  StatementCache cache_;
  std::uint64_t prepare_count_ = 0;
  std::string last_connect_error_;
  bool schema_change_pending_ = false;  // in the default transaction
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_CONNECTION_H_
