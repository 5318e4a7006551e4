#ifndef VORN_DB_DB_DATASET_H_
#define VORN_DB_DB_DATASET_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/value/value_types.h"
#include "protocol/value/variant.h"

// The dataset and field interface that query results are read through, and
// that the result conversion (copy_dataset_to_rpc.h) consumes.
namespace vorn::db {

// What a field holds: stored data, or a value computed on the client side.
enum class TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Sequential reader over one blob value. Owned by one call; no locks.
class TDbBlobStream {
 public:
  virtual ~TDbBlobStream() = default;
  // Total size in bytes.
  [[nodiscard]] virtual std::uint64_t Size() = 0;
  // Reads up to `count` bytes at the position; 0 at the end.
  [[nodiscard]] virtual std::size_t Read(void* buffer, std::size_t count) = 0;
};

// One column of a dataset, read on the dataset's current row. The readers
// convert between types the way the value model's users expect; a null value
// reads as empty text, 0, 0.0 or false. Belongs to its dataset; same thread
// rule as the dataset.
class TDbField {
 public:
  virtual ~TDbField() = default;

  [[nodiscard]] virtual const std::u16string& FieldName() const = 0;
  [[nodiscard]] virtual TRpcFieldTypes DataType() const = 0;
  [[nodiscard]] virtual TFieldKind FieldKind() const { return TFieldKind::fkData; }
  // Characters for text, bytes for binary strings, the scale for ft_BCD, else 0.
  [[nodiscard]] virtual std::int32_t Size() const = 0;
  [[nodiscard]] virtual bool Required() const = 0;
  [[nodiscard]] virtual bool IsBlob() const = 0;
  // Blob content that may start with an 8-byte graphic header.
  [[nodiscard]] virtual bool GraphicHeader() const { return false; }

  [[nodiscard]] virtual bool IsNull() const = 0;
  // Text of the value: text as it is, CHAR without trailing blanks, binary
  // strings one character per byte, numbers and dates in their text forms.
  [[nodiscard]] virtual std::u16string AsString() const = 0;
  [[nodiscard]] virtual std::u16string AsWideString() const = 0;
  [[nodiscard]] virtual std::int32_t AsInteger() const = 0;
  [[nodiscard]] virtual std::int64_t AsLargeInt() const = 0;
  // Ten-thousandths (12.5 -> 125000).
  [[nodiscard]] virtual std::int64_t AsCurrency() const = 0;
  // Days since 1899-12-30, the fraction being the time of day.
  [[nodiscard]] virtual double AsDateTime() const = 0;
  [[nodiscard]] virtual double AsFloat() const = 0;
  [[nodiscard]] virtual bool AsBoolean() const = 0;
  // The value in its own kind: Int16/Int32/Int64, Double, Currency, Date,
  // Boolean, UString for text, String (one character per byte) for binary
  // data; Null for a null value or a column type the layer cannot read.
  [[nodiscard]] virtual Variant AsVariant() const = 0;
  // A reader over the blob's bytes (a text blob gives its UTF-8 bytes).
  // Throws EDbError for a field that is not a blob.
  [[nodiscard]] virtual std::unique_ptr<TDbBlobStream> CreateBlobStream() const = 0;
};

// A set of rows with a current row, walked with First/Next/Eof. Owned by one
// call; no locks.
class TDbDataSet {
 public:
  virtual ~TDbDataSet() = default;

  [[nodiscard]] virtual int FieldCount() const = 0;
  // 0 <= index < FieldCount().
  [[nodiscard]] virtual TDbField& Fields(int index) = 0;
  // The field of that name (ASCII letter case ignored), or nullptr.
  [[nodiscard]] virtual TDbField* FindField(std::u16string_view name) = 0;
  // The field of that name; throws EDbError when there is none.
  [[nodiscard]] virtual TDbField& FieldByName(std::u16string_view name);

  virtual void First() = 0;
  virtual void Next() = 0;
  [[nodiscard]] virtual bool Eof() const = 0;

  // Tells the dataset that the caller reads the rest of its rows once, from
  // the current row to the end, and moves back no more until it is closed: a
  // dataset that keeps rows for going back may stop keeping them.
  virtual void ReadRestOnce() {}
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_DATASET_H_
