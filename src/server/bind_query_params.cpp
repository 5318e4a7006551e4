/*
 * Binds each record of a call's parameter list to the statement parameter it names. The value goes
 * either as the variant it reads as or, through ValueFor, first converted to what the parameter's
 * column info expects. Conversion failures come from IntegerFor's range check or from the record's
 * own readers.
 */
#include "server/bind_query_params.h"

#include <cstdint>
#include <limits>

#include "db/db_param.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/value/array.h"

namespace vorn {
namespace {

constexpr std::u16string_view kValue = u"pvalue";

bool IsTextLike(TRpcValueTypes type) {
  return type == rpc_Text || type == rpc_String || type == rpc_WideString;
}

// Reads the value as a 64-bit integer and checks it against the column's range. ft_Smallint allows
// -32768..32767, ft_Integer the 32-bit range, and any other type the full 64 bits. For example,
// 40000 sent to an ft_Smallint parameter throws with the value's text.
Variant IntegerFor(const TRpcRecord& item, TRpcFieldTypes field_type) {
  const std::int64_t value = item.asLargeInt(kValue);
  std::int64_t low = std::numeric_limits<std::int64_t>::min();
  std::int64_t high = std::numeric_limits<std::int64_t>::max();
  if (field_type == ft_Smallint) {
    low = std::numeric_limits<std::int16_t>::min();
    high = std::numeric_limits<std::int16_t>::max();
  } else if (field_type == ft_Integer) {
    low = std::numeric_limits<std::int32_t>::min();
    high = std::numeric_limits<std::int32_t>::max();
  }
  if (value < low || value > high) {
    throw EConvertError(u"'" + item.asText(kValue) + u"' is not a valid integer value");
  }
  return Variant::Int64(value);
}

// The value of `item` as the parameter described by `info` takes it.
Variant ValueFor(const TRpcRecord& item, const db::ColumnInfo& info) {
  if (item.isNull(kValue)) return item.asValue(kValue);
  switch (info.cell) {
    case db::CellKind::kInteger:
      return IntegerFor(item, info.field_type);
    case db::CellKind::kScaledCurrency:
    case db::CellKind::kScaledFloat: {
      const TRpcValueTypes type = item.GetValueType(kValue);
      if (type == rpc_Integer || type == rpc_Cardinal || type == rpc_LargeInt ||
          type == rpc_Currency || type == rpc_Float) {
        return item.asValue(kValue);  // the database scales a number exactly
      }
      // Reading as a float first makes a text that is not a number fail here with the conversion
      // error, even though the text itself is what gets bound.
      const double number = item.asFloat(kValue);
      // A text that reads as a number goes as sent: the database reads its
      // digits exactly, at any scale, where a double would round them.
      if (IsTextLike(type)) return item.asValue(kValue);
      return Variant::Double(number);
    }
    case db::CellKind::kFloat:
    case db::CellKind::kDouble:
      return Variant::Double(item.asFloat(kValue));
    case db::CellKind::kDate:
    case db::CellKind::kTime:
    case db::CellKind::kTimestamp:
      return Variant::Date(item.asDateTime(kValue));
    case db::CellKind::kBoolean:
      return Variant::Boolean(item.asBoolean(kValue));
    default:
      return item.asValue(kValue);  // texts and blobs take what is sent
  }
}

}  // namespace

void BindQueryParams(TRpcAbsRecord& Param, std::u16string_view ListName,
                     db::TDbStatement& Statement, std::u16string* Trace, TParamValues Values) {
  // Prepare must run before FindParam and ParamInfo, which rely on the statement's parameters
  // being known.
  if (Param.isNull(ListName)) return;
  Statement.Prepare();
  if (!Param.CheckType(ListName, rpc_Array)) return;
  TRpcArray* list = Param.asArray(ListName);
  if (list == nullptr) return;
  for (int i = 0; i < list->Count(); ++i) {
    if (list->GetValueType(i) != rpc_Record) continue;
    TRpcRecord* item = list->asRecord(i);
    if (item == nullptr) continue;
    if (Trace != nullptr) {
      *Trace = u"pname:" + item->asText(u"pname") + u"Pvalue: " + item->asText(kValue);
    }
    const std::u16string name = item->asString(u"pname");
    if (name.empty()) continue;
    db::TDbParam* target = Statement.FindParam(name);
    if (target == nullptr) continue;
    // The conversion runs before SetValue, so a value that fails leaves this parameter untouched
    // and ends the loop, with earlier items already bound.
    target->SetValue(Values == TParamValues::kToParamType ? ValueFor(*item, Statement.ParamInfo(*target))
                                                          : item->asValue(kValue));
  }
}

}  // namespace vorn
