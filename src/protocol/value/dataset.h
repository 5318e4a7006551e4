#ifndef VORN_PROTOCOL_VALUE_DATASET_H_
#define VORN_PROTOCOL_VALUE_DATASET_H_

// Datasets: field definitions plus rows of cells. TRpcDataSet owns them and
// navigates a current row; TRpcDataRow is a view of one row of a dataset.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/array.h"
#include "protocol/value/coded_rows.h"
#include "protocol/value/field_names.h"
#include "protocol/value/record.h"

namespace vorn {

class TRpcDataSet;

// The storage a dataset shares with its row views. Owned by the dataset.
struct TRpcDataSetStore {
  TRpcFieldNames names;                 // FNames
  std::vector<TRpcFieldTypes> types;    // FTypes; grows on demand with ft_Unknown
  std::vector<std::int32_t> sizes;      // FSizes; grows on demand with 0
  std::vector<bool> required;           // FRequired; grows on demand with false
  // FData; nullptr is a null row. Either `rows` or `coded` holds the rows,
  // never both: rows appended with TRpcDataSet::AppendCodedRow stay code
  // until something reads or changes a row. Reach the rows through
  // TRpcDataRow::Rows() or Storage(), which turn them into objects first.
  std::vector<std::unique_ptr<TRpcArray>> rows;
  TRpcCodedRows coded;

  [[nodiscard]] std::size_t RowCount() const { return rows.size() + coded.Count(); }
};

// A view of one row of a dataset, addressed by field name like a record. It
// shares the dataset's fields and rows and fixes its own row index when made;
// it must not outlive its dataset. Refuses Clear, CopyFrom, copyOf, GetType,
// TypeCheck, to_Code and from_Code. Owned by its maker; no locks.
class TRpcDataRow : public TRpcAbsRecord {
 public:
  // Throws ERpcInfo "Can not create TRpcDataRow from NIL." for nullptr.
  // `dataset` must outlive the view.
  [[nodiscard]] static std::unique_ptr<TRpcDataRow> CreateFromRpcDataSet(TRpcDataSet* dataset);

  const char* ClassName() const override { return "TRpcDataRow"; }
  void CopyFrom(const TRpcValueObject& source) override;
  TRpcValueTypes GetType() const override;
  bool TypeCheck(TRpcValueTypes type) const override;
  void from_Code(std::string_view code, std::int64_t& position) override;
  std::unique_ptr<TRpcValueObject> copyOf() const override;
  void to_Code(TRpcHugeString& out) const override;
  virtual void Clear();

  // Field definitions.
  int FieldCount() const override { return store_->names.Count(); }
  const std::u16string& FieldName(int index) const override { return store_->names.Name(index); }
  // The field number of `name`, or -1.
  [[nodiscard]] int FieldIndex(std::u16string_view name) const { return store_->names.Find(name); }
  // By field number: ft_Unknown, 0 and false out of range.
  [[nodiscard]] TRpcFieldTypes FieldType(int index) const;
  [[nodiscard]] std::int32_t FieldSize(int index) const;
  [[nodiscard]] bool FieldRequired(int index) const;
  // By name: ft_Unknown, 0 and false for an unknown name.
  [[nodiscard]] TRpcFieldTypes GetFieldType(std::u16string_view name) const;
  [[nodiscard]] std::int32_t GetFieldSize(std::u16string_view name) const;
  [[nodiscard]] bool GetFieldRequired(std::u16string_view name) const;

  // The cell of field number `field` in this row (borrowed), or nullptr.
  [[nodiscard]] TRpcValueObject* FieldObject(int field) const;
  // Take-mode store by field number, without a name lookup: same rules as a
  // store by name (row creation, type inference, container refusal). Throws
  // ERpcInfo for a field number out of range.
  std::unique_ptr<TRpcValueObject> SetFieldObject(int field, std::unique_ptr<TRpcValueObject> object);

  // The shared storage, for readers that walk every row without moving.
  // Coded rows are turned into objects first.
  [[nodiscard]] const TRpcDataSetStore& Storage() const;

  // The row this view (or the dataset's current row) addresses.
  [[nodiscard]] int RowIndex() const { return row_; }

 protected:
  TRpcDataRow(RpcShape shape, TRpcDataSetStore* store, int row)
      : TRpcAbsRecord(shape), store_(store), row_(row) {}

  // The rows as objects: every reader and writer of rows or cells comes
  // through here, so coded rows are turned into objects before anyone looks.
  [[nodiscard]] std::vector<std::unique_ptr<TRpcArray>>& Rows() const;

  TRpcValueObject* GetMember(std::u16string_view name) const override;
  void CheckWritable(std::u16string_view name) const override;
  void PutMember(std::u16string_view name, std::unique_ptr<TRpcValueObject> object) override;
  std::unique_ptr<TRpcValueObject> DetachMember(std::u16string_view name) override;

  // The current row's array, or nullptr (null row or out of range).
  [[nodiscard]] TRpcArray* CurrentArray() const;
  // Stores into field `field` of the current row (the cell-store algorithm).
  std::unique_ptr<TRpcValueObject> StoreCell(int field, std::u16string_view name_for_errors,
                                             std::unique_ptr<TRpcValueObject> object);

  TRpcDataSetStore* store_;  // borrowed from the dataset (or the dataset's own)
  int row_;                  // FRow: -1 or more
};

// Field definitions and rows, with a current row that the by-name accessors
// act on. Made with no fields, no rows and Row 0. Owned by one call; no locks.
class TRpcDataSet : public TRpcDataRow {
 public:
  TRpcDataSet();
  ~TRpcDataSet() override;

  const char* ClassName() const override { return "TRpcDataSet"; }
  void CopyFrom(const TRpcValueObject& source) override;
  TRpcValueTypes GetType() const override { return rpc_DataSet; }
  bool TypeCheck(TRpcValueTypes type) const override { return type == rpc_DataSet; }
  void from_Code(std::string_view code, std::int64_t& position) override;
  std::unique_ptr<TRpcValueObject> copyOf() const override;
  void to_Code(TRpcHugeString& out) const override;
  // Rows held as code are moved out chunk by chunk; the dataset is left
  // without rows.
  void WriteCodeAndRelease(TRpcHugeString& out) override;
  // Removes all field definitions and destroys all rows; Row keeps its value.
  void Clear() override;

  // Field definitions: add the name when unknown; an empty name fails.
  void SetFieldType(std::u16string_view name, TRpcFieldTypes type);
  void SetFieldSize(std::u16string_view name, std::int32_t size);
  void SetFieldRequired(std::u16string_view name, bool required);
  void SetField(std::u16string_view name, TRpcFieldTypes type, std::int32_t size, bool required);

  // Rows.
  [[nodiscard]] int RowCount() const { return static_cast<int>(store_->RowCount()); }
  [[nodiscard]] int Row() const { return row_; }
  // Any value of -1 or more; below -1 throws ERpcInfo.
  void SetRow(int row);
  [[nodiscard]] bool Bof() const;
  [[nodiscard]] bool Eof() const;
  void First();
  void Next();
  void Prior();
  void Insert();
  void Append();
  void Delete();
  // The current row's array (borrowed), or nullptr for a null or missing row.
  [[nodiscard]] TRpcArray* RowData() const { return CurrentArray(); }
  // Destroys the current row's array and stores `row` (take mode).
  void SetRowData(std::unique_ptr<TRpcArray> row);
  void ReserveRows(std::size_t n) { Rows().reserve(n); }

  // Appends a row holding the cells of `row` by field number (an array with
  // no members is a null row) and makes it current, as Append followed by a
  // store of each cell would: a field still ft_Unknown takes the type of its
  // first cell. While no row has been read or changed, the row is kept as
  // its code, which to_Code copies out as it is; the first other access to
  // the rows reads them back into objects, holding what the code says
  // (floats to 15 digits, date-times to the millisecond: what a client gets).
  // A row with a cell that is not a scalar (a container or a holder, which
  // code would not give back as they are) makes all rows objects instead.
  // `row` stays with the caller. Throws ERpcInfo when `row` has more members
  // than the dataset has fields.
  void AppendCodedRow(const TRpcArray& row);
  // The same for a row written as code cell by cell (its cells scalars), so
  // that a copy from a database need not make an object per cell.
  void AppendCodedRow(TRpcRowCode& row);
  // Whether the rows are held as code (nothing has touched them yet).
  [[nodiscard]] bool RowsCoded() const { return !own_.coded.empty(); }
  // The rows held as code, for a listener that works on their code as it
  // grows (see TRpcCodedRows).
  [[nodiscard]] TRpcCodedRows& CodedRows() { return own_.coded; }
  // The code written before the rows: to_Code gives this followed by the
  // coded rows' code, while the rows are coded.
  [[nodiscard]] std::string CodeHead() const;

  // Makes a dataset and reads it at `position`, moving `position` past it.
  // On failure nothing is returned, `position` is put back and the exception
  // passes on.
  [[nodiscard]] static std::unique_ptr<TRpcDataSet> FromCode(std::string_view code,
                                                             std::int64_t& position);
  // The same over a whole text, which must hold nothing after the dataset.
  [[nodiscard]] static std::unique_ptr<TRpcDataSet> FromCode(std::string_view code);

 private:
  // Writes the code head of a dataset whose rows are coded and grows `b` to
  // the whole code's size.
  void AppendHeadOfCodedRows(std::string& b) const;

  TRpcDataSetStore own_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_DATASET_H_
