#ifndef VORN_DB_DB_CONNECTION_H_
#define VORN_DB_DB_CONNECTION_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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
  std::string server;
  int port = 3050;
  std::string database;  // file path, as the engine or server sees it
  std::string user_name;
  std::string password;  // never logged, never part of a message
};

// One Firebird attachment with its default transaction, which starts by
// itself when a statement needs it. Statements, queries and transaction
// objects attached to it must be used from the thread that uses the
// connection; one call at a time. Connected() and ConnectionLost() may be
// read from any thread.
class TDbConnection {
 public:
  explicit TDbConnection(TDbConnectionParams params);
  ~TDbConnection();  // rolls back an open default transaction and detaches
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  // Attaches unless attached already. Throws EDbError with Firebird's text.
  void Connect();
  // Creates the database file (page size, UTF8, dialect 3) and stays attached.
  void CreateDatabase(int page_size = 8192);
  // Rolls back an open default transaction and detaches; never throws. Objects
  // still attached drop their prepared statements when next used.
  void Disconnect() noexcept;
  [[nodiscard]] bool Connected() const { return connected_.load(std::memory_order_acquire); }

  // The default transaction: read committed, record versions, waiting on locks.
  [[nodiscard]] bool InTransaction() const { return transaction_ != nullptr; }
  // Throws EDbError when the default transaction is active already.
  void StartTransaction();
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

  [[nodiscard]] const TDbConnectionParams& params() const { return params_; }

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
  // Records an error met on this connection (marks it lost when it says so)
  // and returns it for throwing.
  const EDbError& NoteError(const EDbError& error);

 private:
  void Attach(bool create, int page_size);
  void EndTransaction(bool commit);

  TDbConnectionParams params_;
  TFbClient* client_ = nullptr;
  std::unique_ptr<FbStatus> status_;
  Firebird::IAttachment* attachment_ = nullptr;
  Firebird::ITransaction* transaction_ = nullptr;
  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::atomic<bool> lost_{false};
  std::atomic<bool> connected_{false};  // attachment_ != nullptr, for other threads
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_CONNECTION_H_
