#include "db/copy_dataset_to_rpc.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/text/rpc_errors.h"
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

// The cell the value model's assignment from a variant makes for the kinds
// a database field gives, made directly to spare a lookup by name per cell;
// nullptr for the kinds left to that assignment itself.
std::unique_ptr<TRpcValueObject> CellFromVariant(const Variant& v) {
  switch (v.kind()) {
    case VarKind::kBoolean: return std::make_unique<TRpcBooleanValue>(v.bool_value());
    case VarKind::kInt8:
    case VarKind::kInt16:
    case VarKind::kInt32:
    case VarKind::kUInt8:
    case VarKind::kUInt16:
      return std::make_unique<TRpcIntegerValue>(static_cast<std::int32_t>(v.int_value()));
    case VarKind::kUInt32:
    case VarKind::kInt64: return std::make_unique<TRpcLargeIntValue>(v.int_value());
    case VarKind::kSingle:
    case VarKind::kDouble: return std::make_unique<TRpcFloatValue>(v.real_value());
    default: return nullptr;
  }
}

// What each target field is filled from; worked out once, as the fields do
// not change from row to row.
struct CellSource {
  TDbField* field = nullptr;  // nullptr: the cell stays null
  bool blob = false;
  CellGroup group = CellGroup::kVariant;
};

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

  const int count = Target.FieldCount();
  std::vector<CellSource> sources(static_cast<std::size_t>(count));
  for (int j = 0; j < count; ++j) {
    TDbField* field = Source.FindField(Target.FieldName(j));
    if (field == nullptr || (DataFieldsOnly && !IsDataField(*field))) continue;
    CellSource& s = sources[static_cast<std::size_t>(j)];
    s.field = field;
    s.blob = field->IsBlob();
    s.group = GroupOf(MapFieldType(field->DataType()));
  }

  Source.First();
  Source.ReadRestOnce();  // one pass: a cached query need not keep the rows
  while (!Source.Eof()) {
    Target.Append();
    for (int j = 0; j < count; ++j) {
      const CellSource& s = sources[static_cast<std::size_t>(j)];
      if (s.field == nullptr || s.field->IsNull()) continue;
      TDbField& f = *s.field;
      if (s.blob) {
        CopyBlob(f, *Target.NewByteStream(Target.FieldName(j)));
        continue;
      }
      switch (s.group) {
        case CellGroup::kText:
          Target.SetFieldObject(j, std::make_unique<TRpcTextValue>(f.AsWideString()));
          break;
        case CellGroup::kString:
          Target.SetFieldObject(j, std::make_unique<TRpcStringValue>(f.AsString()));
          break;
        case CellGroup::kCurrency:
          Target.SetFieldObject(j, std::make_unique<TRpcCurrencyValue>(f.AsCurrency()));
          break;
        case CellGroup::kDateTime:
          Target.SetFieldObject(j, std::make_unique<TRpcDateTimeValue>(f.AsDateTime()));
          break;
        case CellGroup::kVariant: {
          Variant v = f.AsVariant();
          if (v.IsEmptyOrNull()) break;
          if (auto cell = CellFromVariant(v)) {
            Target.SetFieldObject(j, std::move(cell));
          } else {
            Target.SetAsValue(Target.FieldName(j), v);
          }
          break;
        }
      }
    }
    Source.Next();
  }
}

}  // namespace vorn
