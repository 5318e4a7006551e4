#ifndef VORN_DB_FB_BLOB_H_
#define VORN_DB_FB_BLOB_H_

#include <firebird/Interface.h>

#include <memory>
#include <string>

#include "db/db_dataset.h"

namespace vorn::db {

class FbStatus;
class TDbConnection;

// Reads one blob of the connection's default transaction. Owned by one
// call; no locks; the connection must outlive it.
class FbBlobStream : public TDbBlobStream {
 public:
  FbBlobStream(TDbConnection& connection, const ISC_QUAD& blob_id);
  ~FbBlobStream() override;

  [[nodiscard]] std::uint64_t Size() override;
  [[nodiscard]] std::size_t Read(void* buffer, std::size_t count) override;

 private:
  TDbConnection& connection_;
  std::unique_ptr<FbStatus> status_;
  Firebird::IBlob* blob_ = nullptr;
  bool at_end_ = false;
};

// The whole content of a blob.
[[nodiscard]] std::string ReadWholeBlob(TDbConnection& connection, const ISC_QUAD& blob_id);

}  // namespace vorn::db

#endif  // VORN_DB_FB_BLOB_H_
