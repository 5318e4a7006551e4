#ifndef VORN_DB_FB_FIELD_H_
#define VORN_DB_FB_FIELD_H_

#include <string>
#include <string_view>

#include "db/db_dataset.h"
#include "db/row_layout.h"

namespace vorn::db {

class TDbQuery;

// One cell of a row message: a column's bytes read and converted the way
// TDbField's readers describe. A view; it holds no row of its own, so it may
// read a message on any thread while its query fetches others (blobs aside,
// which are read through the query's connection).
class FbCell {
 public:
  // `column` and `row` (nullptr: no row) must outlive the cell; `query` is
  // only used to read blobs.
  FbCell(const ColumnLayout& column, const unsigned char* row, const TDbQuery& query)
      : col_(column), row_(row), query_(query) {}

  [[nodiscard]] bool IsBlob() const;
  // True for CHAR and VARCHAR columns of a character set other than OCTETS.
  [[nodiscard]] bool IsText() const;

  [[nodiscard]] bool IsNull() const { return Data() == nullptr; }
  [[nodiscard]] std::u16string AsString() const;
  [[nodiscard]] std::u16string AsWideString() const { return AsString(); }
  [[nodiscard]] std::int32_t AsInteger() const;
  [[nodiscard]] std::int64_t AsLargeInt() const;
  [[nodiscard]] std::int64_t AsCurrency() const;
  [[nodiscard]] double AsDateTime() const;
  [[nodiscard]] double AsFloat() const;
  [[nodiscard]] bool AsBoolean() const;
  [[nodiscard]] Variant AsVariant() const;
  [[nodiscard]] std::unique_ptr<TDbBlobStream> CreateBlobStream() const;
  // A text column's cell as the database sent it (UTF-8, CHAR without
  // trailing blanks), without a copy; empty when null or not text.
  [[nodiscard]] std::string_view TextBytes() const;

 private:
  [[nodiscard]] const unsigned char* Data() const;  // nullptr when null
  [[nodiscard]] std::int64_t RawInt(const unsigned char* p) const;
  [[nodiscard]] std::string_view Bytes(const unsigned char* p) const;  // text and binary strings
  [[nodiscard]] std::string BlobBytes(const unsigned char* p) const;
  [[nodiscard]] std::u16string Text(const unsigned char* p) const;  // any non-null value as text
  [[noreturn]] void CannotRead(const char* type_name) const;

  const ColumnLayout& col_;
  const unsigned char* const row_;
  const TDbQuery& query_;
};

// One output column of a query, read from the query's current row message.
// Belongs to its query; same thread rule.
class FbField final : public TDbField {
 public:
  // `query` and `column` must outlive the field.
  FbField(TDbQuery& query, const ColumnLayout& column) : query_(query), col_(column) {}

  [[nodiscard]] const std::u16string& FieldName() const override { return col_.name; }
  [[nodiscard]] TRpcFieldTypes DataType() const override { return col_.info.field_type; }
  [[nodiscard]] std::int32_t Size() const override { return col_.info.size; }
  [[nodiscard]] bool Required() const override { return col_.required; }
  [[nodiscard]] bool IsBlob() const override { return Cell().IsBlob(); }

  [[nodiscard]] bool IsNull() const override { return Cell().IsNull(); }
  [[nodiscard]] std::u16string AsString() const override { return Cell().AsString(); }
  [[nodiscard]] std::u16string AsWideString() const override { return Cell().AsWideString(); }
  [[nodiscard]] std::int32_t AsInteger() const override { return Cell().AsInteger(); }
  [[nodiscard]] std::int64_t AsLargeInt() const override { return Cell().AsLargeInt(); }
  [[nodiscard]] std::int64_t AsCurrency() const override { return Cell().AsCurrency(); }
  [[nodiscard]] double AsDateTime() const override { return Cell().AsDateTime(); }
  [[nodiscard]] double AsFloat() const override { return Cell().AsFloat(); }
  [[nodiscard]] bool AsBoolean() const override { return Cell().AsBoolean(); }
  [[nodiscard]] Variant AsVariant() const override { return Cell().AsVariant(); }
  [[nodiscard]] std::unique_ptr<TDbBlobStream> CreateBlobStream() const override {
    return Cell().CreateBlobStream();
  }

  [[nodiscard]] const ColumnLayout& Column() const { return col_; }
  [[nodiscard]] const TDbQuery& Query() const { return query_; }
  // The cell of the current row.
  [[nodiscard]] FbCell Cell() const;

 private:
  TDbQuery& query_;
  const ColumnLayout& col_;
};

}  // namespace vorn::db

#endif  // VORN_DB_FB_FIELD_H_
