#ifndef VORN_DB_FB_FIELD_H_
#define VORN_DB_FB_FIELD_H_

#include <string>
#include <string_view>

#include "db/db_dataset.h"
#include "db/row_layout.h"

namespace vorn::db {

class TDbQuery;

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
  [[nodiscard]] bool IsBlob() const override;

  [[nodiscard]] bool IsNull() const override;
  [[nodiscard]] std::u16string AsString() const override;
  [[nodiscard]] std::u16string AsWideString() const override { return AsString(); }
  [[nodiscard]] std::int32_t AsInteger() const override;
  [[nodiscard]] std::int64_t AsLargeInt() const override;
  [[nodiscard]] std::int64_t AsCurrency() const override;
  [[nodiscard]] double AsDateTime() const override;
  [[nodiscard]] double AsFloat() const override;
  [[nodiscard]] bool AsBoolean() const override;
  [[nodiscard]] Variant AsVariant() const override;
  [[nodiscard]] std::unique_ptr<TDbBlobStream> CreateBlobStream() const override;

  // True for CHAR and VARCHAR columns of a character set other than OCTETS.
  [[nodiscard]] bool IsText() const;
  // The current cell of such a column as the database sent it (UTF-8, CHAR
  // without trailing blanks), without a copy; empty when null. Valid until
  // the query moves.
  [[nodiscard]] std::string_view TextBytes() const;

 private:
  [[nodiscard]] const unsigned char* Data() const;  // nullptr when null
  [[nodiscard]] std::int64_t RawInt(const unsigned char* p) const;
  [[nodiscard]] std::string_view Bytes(const unsigned char* p) const;  // text and binary strings
  [[nodiscard]] std::string BlobBytes(const unsigned char* p) const;
  [[nodiscard]] std::u16string Text(const unsigned char* p) const;  // any non-null value as text
  [[noreturn]] void CannotRead(const char* type_name) const;

  TDbQuery& query_;
  const ColumnLayout& col_;
};

}  // namespace vorn::db

#endif  // VORN_DB_FB_FIELD_H_
