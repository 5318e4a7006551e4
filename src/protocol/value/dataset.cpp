/*
 * Implements datasets and the row views that share their storage. TRpcDataSet owns one
 * TRpcDataSetStore (own_), and each TRpcDataRow points at that store together with a row index of
 * its own. Rows live either as code in `coded` or as arrays in `rows`, never both. Rows() turns
 * code into arrays on first use, so cell reads and writes go through it. Stores by name or by
 * number end in StoreCell, which creates missing rows and sets a field's type from its first
 * value. to_Code writes "DS=<n>;", the field definitions, "ROWS=<n>;" and then the rows; from_Code
 * reads the same layout back.
 */
#include "protocol/value/dataset.h"

#include <algorithm>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/code_gatherer.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/code_reader.h"
#include "protocol/value/member_access.h"

namespace vorn {

using code_internal::ThrowInfo;

namespace {

// Field type specifiers of the dataset code, by field type number.
constexpr std::string_view kFieldSpecs[kRpcFieldTypeCount] = {
    "U",  "S",  "SI", "I",  "WI", "B",  "F",  "C",  "BC", "DD", "T",  "D",  "BY",
    "VB", "AI", "O",  "M",  "G",  "FM", "PO", "DO", "TB", "CU", "FC", "W",  "L",
    "AD", "AR", "RF", "DS", "OB", "OC", "V",  "IT", "ID", "GU", "DT", "FB", "WC",
    "WM", "OT", "OI", "WL", "SH", "BB", "FE", "CO", "PA", "ST", "TO", "OJ", "SN",
};

// Rows encoded before the rest of a dataset's code is reserved from them.
constexpr std::size_t kSampleRows = 64;

// Exact match against the spec table by linear search: "SI" gives 2, and an unknown spec gives -1,
// which from_Code reports as an error.
int FieldTypeOfSpec(std::string_view spec) {
  for (int i = 0; i < kRpcFieldTypeCount; ++i) {
    if (kFieldSpecs[i] == spec) return i;
  }
  return -1;
}

// Builds the message from the method name, as in "Clear method not available for TRpcDataRow".
// Being noreturn, it lets the refusing overrides below compile without a return value.
[[noreturn]] void RefuseOnRow(const char* method) {
  std::u16string m = code_internal::Ascii(method);
  m += u" method not available for TRpcDataRow";
  throw ERpcInfo(std::move(m));
}

// Only grows, padding new slots with `fill`. With size 2 and index 4, v becomes size 5 and slots 2
// to 4 hold `fill`.
template <class T>
void GrowTo(std::vector<T>& v, int index, T fill) {
  if (static_cast<std::size_t>(index) >= v.size()) v.resize(static_cast<std::size_t>(index) + 1, fill);
}

// The code before the rows: "DS=<n>;", each field definition, "ROWS=<n>;".
void AppendCodeHead(const TRpcDataSet& ds, std::string& b) {
  const int fields = ds.FieldCount();
  b.append("DS=");
  code_internal::AppendDecimal(b, fields);
  b.push_back(';');
  for (int i = 0; i < fields; ++i) {
    try {
      const TRpcFieldTypes type = ds.FieldType(i);
      // Checked before kFieldSpecs is indexed, so no spec is read outside the table and nothing of
      // this field is written.
      if (type < 0 || type >= kRpcFieldTypeCount) {
        ThrowInfo(u"Unsupported field type " + code_internal::Decimal(type) + u".");
      }
      code_internal::AppendUtf8Name(b, ds.FieldName(i));
      b.push_back(':');
      b.append(kFieldSpecs[type]);
      b.push_back(',');
      code_internal::AppendDecimal(b, ds.FieldSize(i));
      // A required field "id" of type 3 and size 4 ends as "id:I,4,T;" here, when its name needs
      // no escaping.
      b.append(ds.FieldRequired(i) ? ",T;" : ",F;");
    } catch (const RpcError& e) {
      // The catch turns any error for this field into one located at its field number.
      code_internal::RethrowLocated(e, "fld#", i, " : ");
    }
  }
  b.append("ROWS=");
  // Counts coded rows too, since the store's RowCount adds both holders.
  code_internal::AppendDecimal(b, ds.RowCount());
  b.push_back(';');
}

}  // namespace

// ---- TRpcDataRow ------------------------------------------------------------

std::unique_ptr<TRpcDataRow> TRpcDataRow::CreateFromRpcDataSet(TRpcDataSet* dataset) {
  if (dataset == nullptr) ThrowInfo("Can not create TRpcDataRow from NIL.");
  // The view shares the dataset's store and copies its current row once, so later navigation of
  // the dataset does not move the view. AutoCreate is copied as well.
  std::unique_ptr<TRpcDataRow> view(new TRpcDataRow(RpcShape::kDataRow, dataset->store_, dataset->row_));
  view->SetAutoCreate(dataset->AutoCreate());
  return view;
}

// Each override here throws through RefuseOnRow; a row view has no type or code of its own.
void TRpcDataRow::CopyFrom(const TRpcValueObject&) { RefuseOnRow("CopyFrom"); }
TRpcValueTypes TRpcDataRow::GetType() const { RefuseOnRow("GetType"); }
bool TRpcDataRow::TypeCheck(TRpcValueTypes) const { RefuseOnRow("TypeCheck"); }
void TRpcDataRow::from_Code(std::string_view, std::int64_t&) { RefuseOnRow("from_Code"); }
std::unique_ptr<TRpcValueObject> TRpcDataRow::copyOf() const { RefuseOnRow("copyOf"); }
void TRpcDataRow::to_Code(TRpcHugeString&) const { RefuseOnRow("to_Code"); }
void TRpcDataRow::Clear() { RefuseOnRow("Clear"); }

TRpcFieldTypes TRpcDataRow::FieldType(int index) const {
  const auto& t = store_->types;
  // The types vector grows only on demand and can be shorter than the names. An index past its
  // end, or the -1 that FieldIndex gives for an unknown name, yields ft_Unknown.
  return index >= 0 && static_cast<std::size_t>(index) < t.size() ? t[static_cast<std::size_t>(index)] : ft_Unknown;
}

std::int32_t TRpcDataRow::FieldSize(int index) const {
  const auto& s = store_->sizes;
  return index >= 0 && static_cast<std::size_t>(index) < s.size() ? s[static_cast<std::size_t>(index)] : 0;
}

bool TRpcDataRow::FieldRequired(int index) const {
  const auto& r = store_->required;
  return index >= 0 && static_cast<std::size_t>(index) < r.size() && r[static_cast<std::size_t>(index)];
}

TRpcFieldTypes TRpcDataRow::GetFieldType(std::u16string_view name) const { return FieldType(FieldIndex(name)); }
std::int32_t TRpcDataRow::GetFieldSize(std::u16string_view name) const { return FieldSize(FieldIndex(name)); }
bool TRpcDataRow::GetFieldRequired(std::u16string_view name) const { return FieldRequired(FieldIndex(name)); }

std::vector<std::unique_ptr<TRpcArray>>& TRpcDataRow::Rows() const {
  TRpcDataSetStore& s = *store_;
  // Rows() is const but changes the shared store. It decodes first and clears afterwards; clearing
  // first would lose the rows. Once `coded` is empty, later calls do no work.
  if (!s.coded.empty()) {
    s.coded.Decode(s.rows);
    s.coded.Clear();
  }
  return s.rows;
}

const TRpcDataSetStore& TRpcDataRow::Storage() const {
  (void)Rows();
  return *store_;
}

TRpcArray* TRpcDataRow::CurrentArray() const {
  auto& rows = Rows();
  // row_ may be -1 or past the last row after navigation; both cases give nullptr, as a null row
  // does.
  if (row_ < 0 || static_cast<std::size_t>(row_) >= rows.size()) return nullptr;
  return rows[static_cast<std::size_t>(row_)].get();
}

TRpcValueObject* TRpcDataRow::FieldObject(int field) const {
  TRpcArray* row = CurrentArray();
  return row == nullptr ? nullptr : row->asObject(field);
}

TRpcValueObject* TRpcDataRow::GetMember(std::u16string_view name) const { return FieldObject(FieldIndex(name)); }

void TRpcDataRow::CheckWritable(std::u16string_view name) const {
  // -1 is the only negative row_ that SetRow allows, and it marks a position before the first row.
  if (row_ < 0) ThrowInfo("TRpcDataSet.SetObject: Row index beyond Bof.");
  if (name.empty()) {
    ThrowInfo("TRpcDataSet.SetObject: Fields without a name not allowed. Set Field Data by using a Field Name.");
  }
}

std::unique_ptr<TRpcValueObject> TRpcDataRow::StoreCell(int field, std::u16string_view,
                                                        std::unique_ptr<TRpcValueObject> object) {
  auto& rows = Rows();
  const auto r = static_cast<std::size_t>(row_);
  // A null object detaches the cell. It returns the old cell, or nullptr, without creating a row.
  if (object == nullptr) {
    TRpcArray* row = CurrentArray();
    return row == nullptr ? nullptr : row->SetAsObject(field, nullptr);
  }
  const TRpcValueTypes type = object->GetType();
  // Missing rows up to row_ are added as null rows, and a null row gets an empty array.
  if (r >= rows.size()) rows.resize(r + 1);
  if (rows[r] == nullptr) rows[r] = std::make_unique<TRpcArray>();
  TRpcArray& cells = *rows[r];
  std::unique_ptr<TRpcValueObject> detached;
  // When the field is the next cell, it is appended. Otherwise SetAsObject replaces the cell and
  // hands back the old one.
  if (cells.Count() == field) {
    cells.Append(std::move(object));  // the next cell of a row filled in order
  } else {
    detached = cells.SetAsObject(field, std::move(object));
  }
  GrowTo(store_->types, field, ft_Unknown);
  auto& t = store_->types[static_cast<std::size_t>(field)];
  // A type is inferred only while the field is still ft_Unknown. A later store of a different
  // value type leaves the field's type unchanged.
  if (t == ft_Unknown) t = ValueTypeToFieldType(type);
  return detached;
}

void TRpcDataRow::PutMember(std::u16string_view name, std::unique_ptr<TRpcValueObject> object) {
  // A store under an unknown name adds a new field.
  const int field = store_->names.FindOrAppend(name);
  StoreCell(field, name, std::move(object));
}

std::unique_ptr<TRpcValueObject> TRpcDataRow::DetachMember(std::u16string_view name) {
  const int field = FieldIndex(name);
  if (field < 0) return nullptr;  // a null never adds a field
  return StoreCell(field, name, nullptr);
}

std::unique_ptr<TRpcValueObject> TRpcDataRow::SetFieldObject(int field, std::unique_ptr<TRpcValueObject> object) {
  // The range comes from the field names, so the field must already be defined.
  if (field < 0 || field >= FieldCount()) ThrowInfo("TRpcDataSet.SetObject: field index out of range.");
  if (object != nullptr) {
    const TRpcArray* row = CurrentArray();
    // A missing row, or a cell past the row's end, has no old cell, so the object is stored
    // directly and nullptr is returned.
    if (row == nullptr || field >= row->Count()) {
      // Nothing there yet (the common case of a row being filled): no holder
      // to pass through, no container to refuse.
      CheckWritable(FieldName(field));
      StoreCell(field, {}, std::move(object));
      return nullptr;
    }
  }
  // The cell addressed by number: no name lookup per cell.
  class CellSlot final : public access::Slot {
   public:
    CellSlot(TRpcDataRow* row, int field) : row_(row), field_(field) {}
    TRpcValueObject* Get() const override { return row_->FieldObject(field_); }
    void CheckWritable() const override { row_->CheckWritable(row_->FieldName(field_)); }
    void Put(std::unique_ptr<TRpcValueObject> o) override {
      row_->StoreCell(field_, row_->FieldName(field_), std::move(o));
    }
    std::unique_ptr<TRpcValueObject> Detach() override {
      return row_->StoreCell(field_, row_->FieldName(field_), nullptr);
    }
    [[noreturn]] void FailAssigned(const char* class_name) const override {
      FailAssignedToField(class_name, row_->FieldName(field_));
    }
    bool AutoCreate() const override { return row_->AutoCreate(); }

   private:
    TRpcDataRow* row_;
    int field_;
  };
  CellSlot slot(this, field);
  return access::StoreTake(slot, std::move(object));
}

// ---- TRpcDataSet ------------------------------------------------------------

TRpcDataSet::TRpcDataSet() : TRpcDataRow(RpcShape::kDataSet, &own_, 0) {}
TRpcDataSet::~TRpcDataSet() = default;

void TRpcDataSet::Clear() {
  own_.names.Clear();
  own_.types.clear();
  own_.sizes.clear();
  own_.required.clear();
  own_.rows.clear();
  // Both row holders are emptied, so neither code nor arrays survive.
  own_.coded.Clear();
}

void TRpcDataSet::SetFieldType(std::u16string_view name, TRpcFieldTypes type) {
  if (name.empty()) ThrowInfo("Can not set field type without field name.");
  // Setting a type under a new name defines the field; the other definition vectors are padded
  // only when they are set.
  const int field = own_.names.FindOrAppend(name);
  GrowTo(own_.types, field, ft_Unknown);
  own_.types[static_cast<std::size_t>(field)] = type;
}

void TRpcDataSet::SetFieldSize(std::u16string_view name, std::int32_t size) {
  if (name.empty()) ThrowInfo("Can not set field size without field name.");
  const int field = own_.names.FindOrAppend(name);
  GrowTo(own_.sizes, field, 0);
  own_.sizes[static_cast<std::size_t>(field)] = size;
}

void TRpcDataSet::SetFieldRequired(std::u16string_view name, bool required) {
  if (name.empty()) ThrowInfo("Can not set required property for field without a field name.");
  const int field = own_.names.FindOrAppend(name);
  GrowTo(own_.required, field, false);
  own_.required[static_cast<std::size_t>(field)] = required;
}

void TRpcDataSet::SetField(std::u16string_view name, TRpcFieldTypes type, std::int32_t size, bool required) {
  // The first call adds the name, and the next two find it.
  SetFieldType(name, type);
  SetFieldSize(name, size);
  SetFieldRequired(name, required);
}

void TRpcDataSet::SetRow(int row) {
  if (row < -1) ThrowInfo("Can not move to a Row beyond Bof, index out of bounds.");
  // Values past the last row are accepted; Eof then reports them.
  row_ = row;
}

bool TRpcDataSet::Bof() const { return RowCount() == 0 || row_ < 0; }
// An empty dataset is both Bof and Eof. With 3 rows, row -1 is Bof and row 3 is Eof.
bool TRpcDataSet::Eof() const { return RowCount() == 0 || row_ >= RowCount(); }
void TRpcDataSet::First() { row_ = 0; }
void TRpcDataSet::Next() {
  // Next stops one past the last row, and Prior stops at -1.
  if (row_ < RowCount()) ++row_;
}
void TRpcDataSet::Prior() {
  if (row_ >= 0) --row_;
}

void TRpcDataSet::Insert() {
  if (row_ < 0) row_ = 0;
  // Rows() runs before RowCount is compared, so coded rows are already arrays when indices are
  // used.
  auto& rows = Rows();
  if (row_ < RowCount()) {
    // Inside the range, a null row is inserted before the current row, and the new row becomes
    // current. Past the end, null rows are added up to row_: with 3 rows and row_ 5, rows 3, 4 and
    // 5 are null.
    rows.insert(rows.begin() + row_, nullptr);
  } else {
    rows.resize(static_cast<std::size_t>(row_) + 1);
  }
}

void TRpcDataSet::Append() {
  // Points one past the last row, so Insert adds a single null row there and makes it current.
  row_ = RowCount();
  Insert();
}

void TRpcDataSet::AppendCodedRow(const TRpcArray& row) {
  const int cells = row.Count();
  if (cells > FieldCount()) ThrowInfo("TRpcDataSet.AppendCodedRow: more cells than fields.");
  bool scalars = true;
  for (int i = 0; i < cells && scalars; ++i) {
    const TRpcValueObject* cell = row.asObject(i);
    scalars = cell == nullptr || cell->shape() == RpcShape::kScalar;
  }
  // The row stays code only when each cell is null or a scalar and no rows are arrays yet.
  // Otherwise Rows() decodes the existing code first, so row order is kept and the two holders
  // never both hold rows. A row with zero cells becomes a null row.
  if (scalars && own_.rows.empty()) {
    own_.coded.Append(row);
  } else {
    auto& rows = Rows();
    rows.push_back(cells == 0 ? nullptr : std::unique_ptr<TRpcArray>(static_cast<TRpcArray*>(row.copyOf().release())));
  }
  // Types are inferred by cell position, and null cells are skipped.
  for (int i = 0; i < cells; ++i) {
    const TRpcValueObject* cell = row.asObject(i);
    if (cell == nullptr) continue;
    GrowTo(own_.types, i, ft_Unknown);
    auto& t = own_.types[static_cast<std::size_t>(i)];
    if (t == ft_Unknown) t = ValueTypeToFieldType(cell->GetType());
  }
  row_ = RowCount() - 1;
}

void TRpcDataSet::AppendCodedRow(TRpcRowCode& row) {
  if (row.Count() > FieldCount()) ThrowInfo("TRpcDataSet.AppendCodedRow: more cells than fields.");
  // With no rows as arrays, the code is appended as it is. Otherwise the row's code is read into
  // an object and joins the arrays.
  if (own_.rows.empty()) {
    own_.coded.Append(row);
  } else {
    // The rows are objects already; this one joins them as one.
    std::int64_t position = 0;
    std::unique_ptr<TRpcValueObject> read = ReadValueObject(row.Code(), position);
    Rows().push_back(std::unique_ptr<TRpcArray>(static_cast<TRpcArray*>(read.release())));
  }
  // Each cell type is recorded against its own field number, so gaps in the cells leave other
  // fields untouched.
  for (const TRpcRowCode::CellType& cell : row.CellTypes()) {
    GrowTo(own_.types, cell.field, ft_Unknown);
    auto& t = own_.types[static_cast<std::size_t>(cell.field)];
    if (t == ft_Unknown) t = ValueTypeToFieldType(cell.type);
  }
  row_ = RowCount() - 1;
}

void TRpcDataSet::Delete() {
  if (row_ < 0) ThrowInfo("Can not delete a row before first row.");
  if (row_ >= RowCount()) ThrowInfo("Can not delete a row after last row.");
  auto& rows = Rows();
  rows.erase(rows.begin() + row_);
  // After the last row is deleted, the current row moves back by one: with 3 rows, deleting row 2
  // leaves row 1. Deleting the only row leaves row 0 with no rows.
  if (row_ >= RowCount() && row_ > 0) --row_;
}

void TRpcDataSet::SetRowData(std::unique_ptr<TRpcArray> row) {
  if (row_ < 0 || row_ >= RowCount()) ThrowInfo("Can not assign RowData to non-existing Row.");
  auto& slot = Rows()[static_cast<std::size_t>(row_)];
  // When the same array is stored again, the unique_ptr is released so the array is not destroyed
  // while it is still in the slot.
  if (slot.get() == row.get()) {
    row.release();
    return;
  }
  slot = std::move(row);
}

void TRpcDataSet::CopyFrom(const TRpcValueObject& source) {
  // Only an empty dataset accepts a copy, and a source that is not a dataset throws with its class
  // name.
  if (FieldCount() > 0 || RowCount() > 0) ThrowInfo("Can not merge DataSets. This DataSet already has data assigned.");
  if (&source == this) return;
  if (source.shape() != RpcShape::kDataSet) {
    std::u16string m = u"Can not copy ";
    m += code_internal::Ascii(source.ClassName());
    m += u" into TRpcDataSet.";
    throw ERpcInfo(std::move(m));
  }
  const auto& from_set = static_cast<const TRpcDataSet&>(source);
  // Rows() decodes the source's coded rows, so every row is copied as an array.
  const auto& from_rows = from_set.Rows();
  const TRpcDataSetStore& from = from_set.own_;
  auto& rows = Rows();
  try {
    for (int i = 0; i < from.names.Count(); ++i) own_.names.Append(from.names.Name(i));
    own_.types = from.types;
    own_.sizes = from.sizes;
    own_.required = from.required;
    rows.reserve(from_rows.size());
    for (const auto& row : from_rows) {
      rows.push_back(row == nullptr ? nullptr
                                         : std::unique_ptr<TRpcArray>(static_cast<TRpcArray*>(row->copyOf().release())));
    }
  } catch (...) {
    // A partial copy is cleared, which leaves this dataset without fields or rows before the error
    // passes on.
    Clear();
    throw;
  }
  // The current row is copied from the source.
  row_ = static_cast<const TRpcDataSet&>(source).row_;
}

std::unique_ptr<TRpcValueObject> TRpcDataSet::copyOf() const {
  auto copy = std::make_unique<TRpcDataSet>();
  // AutoCreate is set first; the new set is empty, so CopyFrom's checks pass.
  copy->SetAutoCreate(AutoCreate());
  copy->CopyFrom(*this);
  return copy;
}

void TRpcDataSet::to_Code(TRpcHugeString& out) const {
  std::string& b = out.bytes();
  // Coded rows are copied out after the head without being decoded.
  if (!own_.coded.empty()) {
    AppendHeadOfCodedRows(b);
    own_.coded.AppendCodeTo(b);
    return;
  }
  const int fields = FieldCount();
  // About ten bytes a cell to start with; the first rows then tell the real
  // size, and the rest is reserved once from them (see below).
  const std::size_t row_count = own_.rows.size();
  const std::size_t first_rows = std::min<std::size_t>(row_count, kSampleRows);
  // The first reservation is about ten bytes a cell. With 10 fields and 1000 rows, first_rows is
  // 64 and the reservation is 64*108+160+32 = 7104 bytes.
  code_internal::Grow(b, first_rows * (static_cast<std::size_t>(fields) * 10 + 8) +
                             static_cast<std::size_t>(fields) * 16 + 32);
  AppendCodeHead(*this, b);
  const std::size_t rows_start = b.size();
  // One gatherer for all rows: their code reaches the output in blocks.
  code_internal::CodeGatherer gather(out);
  for (std::size_t r = 0; r < row_count; ++r) {
    // This is reached only with more than 64 rows, so first_rows is at least 1 here. The flush
    // puts the sampled rows into b before they are measured.
    if (r == first_rows && r < row_count) {
      // Growing a megabyte buffer by doubling copies it and touches fresh
      // pages twice; the sampled rows predict the rest closely enough.
      gather.Flush();
      // If 64 rows took 6400 bytes, per_row is 101, and 936 remaining rows reserve 94536+11817+64
      // = 106417 bytes.
      const std::size_t per_row = (b.size() - rows_start) / first_rows + 1;
      code_internal::Grow(b, (row_count - r) * per_row + (row_count - r) * per_row / 8 + 64);
    }
    try {
      if (own_.rows[r] == nullptr) {
        // A null row is written as a null value.
        gather.Value(nullptr);
      } else {
        own_.rows[r]->GatherCode(gather);
      }
    } catch (const RpcError& e) {
      // The error is located at the row number.
      code_internal::RethrowLocated(e, "row#", static_cast<std::int64_t>(r), ": ");
    }
  }
  // Writes out whatever the gatherer still holds.
  gather.Flush();
}

void TRpcDataSet::WriteCodeAndRelease(TRpcHugeString& out) {
  if (own_.coded.empty()) {
    to_Code(out);
    return;
  }
  std::string& b = out.bytes();
  AppendHeadOfCodedRows(b);
  own_.coded.MoveCodeTo(b);
}

std::string TRpcDataSet::CodeHead() const {
  std::string head;
  AppendCodeHead(*this, head);
  return head;
}

void TRpcDataSet::AppendHeadOfCodedRows(std::string& b) const {
  // The rows are code already: with the head known, the whole size is, and
  // the output grows once, before the rows are appended.
  const std::string head = CodeHead();
  code_internal::Grow(b, head.size() + own_.coded.Bytes());
  b.append(head);
}

void TRpcDataSet::from_Code(std::string_view code, std::int64_t& position) {
  // Reads only into an empty dataset.
  if (FieldCount() > 0 || RowCount() > 0) ThrowInfo("Can not merge DataSet data. TRpcDataSet object is already in use.");
  try {
    std::string_view content = ReadPlainElement(code, position, "DS");
    std::int64_t fields = 0;
    if (!code_internal::ParseCount(content, &fields)) ThrowInfo("TRpcDataSet.from_Code: Field Count missing.");
    for (std::int64_t i = 0; i < fields; ++i) {
      const std::size_t start = static_cast<std::size_t>(position);
      // Each definition is located by its ':' ',' ',' ';' marks from the current position.
      // "id:I,4,T;" gives name "id", type 3, size 4 and required.
      const std::size_t colon = start < code.size() ? code.find(':', start) : std::string_view::npos;
      if (colon == std::string_view::npos) ThrowInfo("END-MARK missing.");
      const std::size_t comma1 = code.find(',', colon + 1);
      if (comma1 == std::string_view::npos) ThrowInfo("MID-MARK missing.");
      const std::size_t comma2 = code.find(',', comma1 + 1);
      if (comma2 == std::string_view::npos) ThrowInfo("MID-MARK missing.");
      const std::size_t end = code.find(';', comma2 + 1);
      if (end == std::string_view::npos) ThrowInfo("END-MARK missing.");
      position = static_cast<std::int64_t>(end + 1);

      std::u16string name = Utf8ToText(code.substr(start, colon - start));
      std::string_view spec = code.substr(colon + 1, comma1 - colon - 1);
      const int type = FieldTypeOfSpec(spec);
      if (type < 0) {
        std::u16string m = u"Unknown Field Type specifier \"";
        m += code_internal::BytesAsChars(spec);
        m += u"\".";
        ThrowInfo(std::move(m));
      }
      const std::int32_t size = BytesToInt32(code.substr(comma1 + 1, comma2 - comma1 - 1));
      std::string_view flag = code.substr(comma2 + 1, end - comma2 - 1);
      // Only a lone 'T' or 't' counts as required; any other flag is false.
      const bool required = flag.size() == 1 && (flag[0] == 'T' || flag[0] == 't');
      // A repeated name reuses its field, so the later definition overwrites the earlier one.
      const int field = own_.names.FindOrAppend(name);
      GrowTo(own_.types, field, ft_Unknown);
      GrowTo(own_.sizes, field, 0);
      GrowTo(own_.required, field, false);
      own_.types[static_cast<std::size_t>(field)] = static_cast<TRpcFieldTypes>(type);
      own_.sizes[static_cast<std::size_t>(field)] = size;
      own_.required[static_cast<std::size_t>(field)] = required;
    }
    content = ReadPlainElement(code, position, "ROWS");
    std::int64_t rows = 0;
    if (!code_internal::ParseCount(content, &rows)) ThrowInfo("TRpcDataSet.from_Code: Row Count missing.");
    // Never trust the count for memory: a row takes at least 3 bytes.
    const std::size_t left = code.size() - static_cast<std::size_t>(position);
    auto& own_rows = Rows();
    // The reserve is capped by the bytes left. A count of 1000000 with 300 bytes left reserves
    // only 100 rows.
    own_rows.reserve(std::min<std::size_t>(static_cast<std::size_t>(rows), left / 3));
    for (std::int64_t r = 0; r < rows; ++r) {
      std::unique_ptr<TRpcValueObject> row = ReadValueObject(code, position);
      // A null row is allowed and is stored as a null row.
      if (row != nullptr && row->shape() != RpcShape::kArray) {
        std::u16string m = u"TRpcDataSet.from_Code: Row ";
        m += code_internal::Decimal(r);
        m += u" is not an Array.";
        ThrowInfo(std::move(m));
      }
      own_rows.emplace_back(static_cast<TRpcArray*>(row.release()));
    }
  } catch (...) {
    // Any failure clears the dataset and leaves row_ as it was. row_ becomes 0 only on success.
    Clear();
    throw;
  }
  row_ = 0;
}

std::unique_ptr<TRpcDataSet> TRpcDataSet::FromCode(std::string_view code, std::int64_t& position) {
  const std::int64_t start = position;
  auto dataset = std::make_unique<TRpcDataSet>();
  try {
    dataset->from_Code(code, position);
  } catch (...) {
    // The position is put back so the caller can read the same place again.
    position = start;
    throw;
  }
  return dataset;
}

std::unique_ptr<TRpcDataSet> TRpcDataSet::FromCode(std::string_view code) {
  std::int64_t position = 0;
  std::unique_ptr<TRpcDataSet> dataset = FromCode(code, position);
  // Trailing bytes make this throw, and the dataset that was read is destroyed.
  if (static_cast<std::size_t>(position) != code.size()) ThrowInfo("String contains more data than expected.");
  return dataset;
}

}  // namespace vorn
