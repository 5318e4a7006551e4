#include "db/copy_dataset_to_rpc.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/db_query.h"
#include "db/fb_field.h"
#include "db/row_pipeline.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/array.h"
#include "protocol/value/member_access.h"
#include "protocol/value/scalar_values.h"

namespace vorn {
namespace {

using db::TDbField;
using db::TFieldKind;

// How the cells of a field type are copied when the field is not a blob.
enum class CellGroup : std::uint8_t { kText, kString, kCurrency, kDateTime, kVariant };

CellGroup GroupOf(TRpcFieldTypes type) {
  switch (type) {
    case ft_String:
    case ft_FixedChar:
    case ft_WideString:
    case ft_FixedWideChar:
    case ft_Memo:
    case ft_FmtMemo:
    case ft_WideMemo: return CellGroup::kText;
    case ft_Bytes:
    case ft_VarBytes:
    case ft_Variant:
    case ft_Interface:
    case ft_IDispatch:
    case ft_Guid:
    case ft_OraInterval:
    case ft_TimeStampOffset:
    case ft_Object:
    case ft_Blob:
    case ft_Graphic:
    case ft_ParadoxOle:
    case ft_DBaseOle:
    case ft_TypedBinary:
    case ft_OraBlob:
    case ft_OraClob: return CellGroup::kString;
    case ft_Currency:
    case ft_BCD:
    case ft_FMTBcd: return CellGroup::kCurrency;
    case ft_Date:
    case ft_Time:
    case ft_DateTime:
    case ft_TimeStamp:
    case ft_OraTimeStamp: return CellGroup::kDateTime;
    default: return CellGroup::kVariant;
  }
}

TRpcFieldTypes MapFieldType(TRpcFieldTypes type) {
  const int position = static_cast<int>(type);
  if (position < 0 || position >= kRpcFieldTypeCount) {
    throw ERpcDB("Unknown or unsupported Field Type");
  }
  return static_cast<TRpcFieldTypes>(position);
}

bool IsDataField(const TDbField& field) { return field.FieldKind() == TFieldKind::fkData; }

// A picture stored with the 8-byte header some desktop tools write before
// it: 16-bit 1, 16-bit 0x0100, 32-bit size of the rest (little-endian).
bool HasGraphicHeader(const std::string& bytes) {
  if (bytes.size() < 8) return false;
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8);
  };
  std::uint32_t count = 0;
  for (int i = 0; i < 4; ++i) {
    count |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 + i])) << (8 * i);
  }
  return u16(0) == 1 && u16(2) == 0x0100 && count == bytes.size() - 8;
}

void CopyBlob(TDbField& field, TRpcMemoryStream& target) {
  std::unique_ptr<db::TDbBlobStream> source = field.CreateBlobStream();
  const TRpcFieldTypes type = field.DataType();
  if (field.GraphicHeader() && (type == ft_Graphic || type == ft_TypedBinary)) {
    std::string bytes;
    char chunk[65536];
    for (std::size_t n; (n = source->Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
    const std::size_t skip = HasGraphicHeader(bytes) ? 8 : 0;
    target.Write(bytes.data() + skip, bytes.size() - skip);
    return;
  }
  std::string& out = target.bytes();
  out.reserve(out.size() + static_cast<std::size_t>(source->Size()));
  char chunk[65536];
  for (std::size_t n; (n = source->Read(chunk, sizeof chunk)) > 0;) target.Write(chunk, n);
}

// What each target field is filled from; worked out once, as the fields do
// not change from row to row.
struct CellSource {
  TDbField* field = nullptr;  // nullptr: the cell stays null
  bool blob = false;
  CellGroup group = CellGroup::kVariant;
  // The column, when the field is one of a database query's: its cells are
  // then read from the row message without going through the field.
  const db::ColumnLayout* column = nullptr;
};

// Hands `put` the value the cell `f` (not null, not a blob) becomes, made on
// the stack; nothing for an empty variant. `f` is a TDbField or an FbCell.
template <class Field, class Put>
void CopyScalarCell(CellGroup group, const Field& f, Put&& put) {
  switch (group) {
    case CellGroup::kText: put(TRpcTextValue(f.AsWideString())); break;
    case CellGroup::kString: put(TRpcStringValue(f.AsString())); break;
    case CellGroup::kCurrency: put(TRpcCurrencyValue(f.AsCurrency())); break;
    case CellGroup::kDateTime: put(TRpcDateTimeValue(f.AsDateTime())); break;
    case CellGroup::kVariant:
      // The cell assigning the variant to an empty slot would make; none
      // for an empty or null variant.
      access::WithVariantCell(f.AsVariant(), put);
      break;
  }
}

// The same for the source's current cell of `s`, blobs included.
template <class Put>
void CopyCell(const CellSource& s, Put&& put) {
  if (s.blob) {
    TRpcByteStream cell;
    CopyBlob(*s.field, *cell.NewStream());
    put(cell);
    return;
  }
  CopyScalarCell(s.group, *s.field, put);
}

// Copies the source's current row into the target's current row, as
// objects, field by field.
void CopyRowAsObjects(const std::vector<CellSource>& sources, TRpcDataSet& target) {
  for (int j = 0; j < static_cast<int>(sources.size()); ++j) {
    const CellSource& s = sources[static_cast<std::size_t>(j)];
    if (s.field == nullptr || s.field->IsNull()) continue;
    CopyCell(s, [&](const TRpcValueObject& cell) { target.SetFieldObject(j, cell.copyOf()); });
  }
}

// A `put` for the Copy functions that writes the cell into `row` as member
// `j`; a cell whose code fails is passed on by Put, and `failed_code` is set.
auto PutInto(TRpcRowCode& row, int j, bool& failed_code) {
  return [&row, j, &failed_code](const TRpcValueObject& cell) {
    failed_code = true;
    row.Put(j, cell);
    failed_code = false;
  };
}

// Writes the cell `cell` (not null, not a blob) of the field `s` into `row`
// as member `j`; see PutInto for `failed_code`.
void PutCell(const CellSource& s, int j, const db::FbCell& cell, TRpcRowCode& row, bool& failed_code) {
  if (s.group == CellGroup::kText && cell.IsText()) {
    // Most text is already in its wire form: it is copied as it came,
    // instead of through UTF-16 and back.
    const std::string_view bytes = cell.TextBytes();
    if (IsWireUtf8(bytes)) {
      row.PutText(j, bytes);
      return;
    }
  }
  CopyScalarCell(s.group, cell, PutInto(row, j, failed_code));
}

// Copies the source's current row into `row` as code, field by field; the
// cells of `query`'s own fields (nullptr: none) are read from its row
// message. A cell whose reading fails leaves `row` as far as it got; one
// whose code fails is passed on by Put, and `failed_code` is set.
void CopyRowAsCode(const std::vector<CellSource>& sources, const db::TDbQuery* query,
                   TRpcRowCode& row, bool& failed_code) {
  for (int j = 0; j < static_cast<int>(sources.size()); ++j) {
    const CellSource& s = sources[static_cast<std::size_t>(j)];
    if (s.field == nullptr || s.field->IsNull()) continue;
    if (s.column != nullptr && !s.blob) {
      PutCell(s, j, db::FbCell(*s.column, query->CurrentRow(), *query), row, failed_code);
      continue;
    }
    CopyCell(s, PutInto(row, j, failed_code));
  }
}

// CopyRowAsCode for a query's row message, when every field is one of the
// query's and none is a blob: cells are read from `message` alone, so that
// this may run on another thread while the query fetches later rows.
void CopyMessageAsCode(const std::vector<CellSource>& sources, const db::TDbQuery& query,
                       const unsigned char* message, TRpcRowCode& row, bool& failed_code) {
  for (int j = 0; j < static_cast<int>(sources.size()); ++j) {
    const CellSource& s = sources[static_cast<std::size_t>(j)];
    if (s.column == nullptr) continue;
    const db::FbCell cell(*s.column, message, query);
    if (!cell.IsNull()) PutCell(s, j, cell, row, failed_code);
  }
}

// Appends to `target` the row that `copy_row` writes into `row`. A cell
// that fails to read leaves the row as far as it got, as it would in place;
// one whose code fails leaves no row, as an array whose code fails would
// not be kept either.
template <class CopyRow>
void AppendRow(TRpcDataSet& target, TRpcRowCode& row, CopyRow&& copy_row) {
  row.Clear();
  bool failed_code = false;
  try {
    copy_row(failed_code);
  } catch (...) {
    if (!failed_code) target.AppendCodedRow(row);
    throw;
  }
  target.AppendCodedRow(row);
}

// Whether every cell can be read from `query`'s row messages alone (fields
// of that query, no blobs) and the query reads its rows once.
bool ReadableFromMessages(const db::TDbQuery& query, const std::vector<CellSource>& sources) {
  if (!query.ReadsOnce()) return false;
  for (const CellSource& s : sources) {
    if (s.field != nullptr && (s.column == nullptr || s.blob)) return false;
  }
  return true;
}

// Fills a fresh target from `query`, on its first row: this thread fetches
// while a helper thread writes the rows fetched before as code.
void CopyMessagesPipelined(db::TDbQuery& query, const std::vector<CellSource>& sources,
                           TRpcDataSet& target) {
  TRpcRowCode row;  // written by one thread at a time, in row order
  auto copy = [&](const unsigned char* message) {
    AppendRow(target, row, [&](bool& failed_code) {
      CopyMessageAsCode(sources, query, message, row, failed_code);
    });
  };
  copy(query.CurrentRow());
  db::RowPipeline pipeline(query.MessageLength(), copy);
  try {
    while (query.FetchInto(pipeline.NextSlot())) pipeline.Filled();
  } catch (...) {
    // The rows fetched before the failure go in first, as they would one by
    // one; a row among them that fails is the earlier failure, and wins.
    pipeline.Finish();
    throw;
  }
  pipeline.Finish();
}

}  // namespace

void CopyDataSetToRpc(db::TDbDataSet& Source, TRpcDataSet& Target, bool RebuildFields,
                      bool DataFieldsOnly) {
  if (RebuildFields) {
    Target.Clear();
    for (int i = 0; i < Source.FieldCount(); ++i) {
      TDbField& field = Source.Fields(i);
      if (DataFieldsOnly && !IsDataField(field)) continue;
      Target.SetField(field.FieldName(), MapFieldType(field.DataType()), field.Size(),
                      field.Required());
    }
  }

  // A database query's own fields are read from its row messages.
  db::TDbQuery* const query = dynamic_cast<db::TDbQuery*>(&Source);
  const int count = Target.FieldCount();
  std::vector<CellSource> sources(static_cast<std::size_t>(count));
  for (int j = 0; j < count; ++j) {
    TDbField* field = Source.FindField(Target.FieldName(j));
    if (field == nullptr || (DataFieldsOnly && !IsDataField(*field))) continue;
    CellSource& s = sources[static_cast<std::size_t>(j)];
    s.field = field;
    s.blob = field->IsBlob();
    s.group = GroupOf(MapFieldType(field->DataType()));
    const auto* fb = dynamic_cast<const db::FbField*>(field);
    if (fb != nullptr && &fb->Query() == query) s.column = &fb->Column();
  }

  Source.First();
  Source.ReadRestOnce();  // one pass: a cached query need not keep the rows
  if (Target.RowCount() > 0) {
    // Rows already there are objects; the new ones join them as objects.
    while (!Source.Eof()) {
      Target.Append();
      CopyRowAsObjects(sources, Target);
      Source.Next();
    }
    return;
  }
  // A fresh result: each cell becomes code at once, so a big select costs
  // about its code's size, and no object is made per cell.
  if (Source.Eof()) return;
  if (query != nullptr && ReadableFromMessages(*query, sources)) {
    CopyMessagesPipelined(*query, sources, Target);
    return;
  }
  TRpcRowCode row;
  while (!Source.Eof()) {
    AppendRow(Target, row, [&](bool& failed_code) { CopyRowAsCode(sources, query, row, failed_code); });
    Source.Next();
  }
}

}  // namespace vorn
