#ifndef VORN_DB_DB_STORED_PROC_H_
#define VORN_DB_DB_STORED_PROC_H_

#include <string>
#include <string_view>

#include "db/db_statement.h"

namespace vorn::db {

// A stored procedure run by name with EXECUTE PROCEDURE. Prepare reads its
// input parameters from the catalogue, so that they can be found by name;
// output values are discarded. Owned by one call; no locks.
class TDbStoredProc : public TDbStatement {
 public:
  // A plain name (letters, digits, "_", "$") is looked up in capitals, as
  // Firebird stores unquoted names; any other name is used exactly, quoted.
  void SetStoredProcName(std::u16string_view name);
  [[nodiscard]] const std::u16string& StoredProcName() const { return name_; }

  // Runs the procedure with its inputs (unset ones are NULL), preparing it
  // first when needed. Throws EDbError with Firebird's text.
  void Execute();

 protected:
  void BeforePrepare() override;

 private:
  std::u16string name_;
  bool text_built_ = false;
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_STORED_PROC_H_
