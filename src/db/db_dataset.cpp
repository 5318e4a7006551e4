/*
 * Gives datasets a by-name field lookup that turns FindField's nullptr into an EDbError naming the
 * field.
 */
#include "db/db_dataset.h"

#include "db/db_error.h"
#include "db/db_text.h"

namespace vorn::db {

TDbField& TDbDataSet::FieldByName(std::u16string_view name) {
  TDbField* field = FindField(name);
  if (field == nullptr) {
    throw EDbError("Field '" + Utf16ToDbText(name) + "' not found");
  }
  return *field;
}

}  // namespace vorn::db
