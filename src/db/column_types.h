#ifndef VORN_DB_COLUMN_TYPES_H_
#define VORN_DB_COLUMN_TYPES_H_

#include <cstdint>

#include "protocol/value/value_types.h"

namespace vorn::db {

// How a column's bytes in a row message are read.
enum class CellKind : std::uint8_t {
  kNull,            // a type the layer does not read (arrays): always null
  kInteger,         // SMALLINT / INTEGER / BIGINT, scale 0
  kScaledCurrency,  // NUMERIC/DECIMAL of scale 1 to 4
  kScaledFloat,     // NUMERIC/DECIMAL of scale above 4
  kFloat,           // FLOAT
  kDouble,          // DOUBLE PRECISION
  kDate,
  kTime,
  kTimestamp,
  kBoolean,
  kFixedText,   // CHAR: trailing blanks dropped
  kVarText,     // VARCHAR
  kFixedBytes,  // CHAR in CHARACTER SET OCTETS
  kVarBytes,    // VARCHAR in CHARACTER SET OCTETS
  kTextBlob,    // BLOB SUB_TYPE TEXT
  kBinaryBlob,  // any other blob
};

// A column as Firebird describes it.
struct ColumnMeta {
  unsigned sql_type = 0;  // SQL_* without the nullable bit
  int sub_type = 0;
  int scale = 0;  // Firebird's scale: 0 or negative
  unsigned charset = 0;
  unsigned length = 0;  // bytes in the message
};

// What the result conversion sees of a column, and how its cells are read.
struct ColumnInfo {
  TRpcFieldTypes field_type = ft_Unknown;
  std::int32_t size = 0;
  CellKind cell = CellKind::kNull;
};

[[nodiscard]] ColumnInfo DescribeColumn(const ColumnMeta& meta);

// Firebird's id of CHARACTER SET OCTETS.
inline constexpr unsigned kCharsetOctets = 1;

}  // namespace vorn::db

#endif  // VORN_DB_COLUMN_TYPES_H_
