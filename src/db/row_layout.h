#ifndef VORN_DB_ROW_LAYOUT_H_
#define VORN_DB_ROW_LAYOUT_H_

#include <cstdint>
#include <string>

#include "db/column_types.h"

namespace vorn::db {

// Where one output column lives in a row message, and what it is.
struct ColumnLayout {
  std::u16string name;  // the column's alias
  bool required = false;
  ColumnMeta meta;
  unsigned offset = 0;
  unsigned null_offset = 0;
  ColumnInfo info;
};

}  // namespace vorn::db

#endif  // VORN_DB_ROW_LAYOUT_H_
