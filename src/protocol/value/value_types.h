#ifndef VORN_PROTOCOL_VALUE_VALUE_TYPES_H_
#define VORN_PROTOCOL_VALUE_VALUE_TYPES_H_

// The enumerations of the value model and the two fixed tables that link
// them. Plain enums on purpose: callers write `rpc_Text`, `ft_String`.

#include <cstdint>
#include <vector>

namespace vorn {

// Type of a value. The numbers are part of the protocol: type tests and the
// code reader use them.
enum TRpcValueTypes : int {
  rpc_Null = 0,
  rpc_Variable = 1,
  rpc_Function = 2,
  rpc_Exception = 3,
  rpc_Array = 4,
  rpc_Record = 5,
  rpc_DataSet = 6,
  rpc_Text = 7,
  rpc_String = 8,
  rpc_WideString = 9,
  rpc_Boolean = 10,
  rpc_Integer = 11,
  rpc_Cardinal = 12,
  rpc_LargeInt = 13,
  rpc_Float = 14,
  rpc_Currency = 15,
  rpc_DateTime = 16,
  rpc_ByteStream = 17,
  rpc_OID = 18,
  rpc_ByteArray = 19,
  rpc_Variant = 20,  // wildcard in type tests; no object has this type
};
inline constexpr int kRpcValueTypeCount = 21;

// Type of a dataset column, numbered like the database library's own list.
enum TRpcFieldTypes : int {
  ft_Unknown = 0,
  ft_String = 1,
  ft_Smallint = 2,
  ft_Integer = 3,
  ft_Word = 4,
  ft_Boolean = 5,
  ft_Float = 6,
  ft_Currency = 7,
  ft_BCD = 8,
  ft_Date = 9,
  ft_Time = 10,
  ft_DateTime = 11,
  ft_Bytes = 12,
  ft_VarBytes = 13,
  ft_AutoInc = 14,
  ft_Blob = 15,
  ft_Memo = 16,
  ft_Graphic = 17,
  ft_FmtMemo = 18,
  ft_ParadoxOle = 19,
  ft_DBaseOle = 20,
  ft_TypedBinary = 21,
  ft_Cursor = 22,
  ft_FixedChar = 23,
  ft_WideString = 24,
  ft_Largeint = 25,
  ft_ADT = 26,
  ft_Array = 27,
  ft_Reference = 28,
  ft_DataSet = 29,
  ft_OraBlob = 30,
  ft_OraClob = 31,
  ft_Variant = 32,
  ft_Interface = 33,
  ft_IDispatch = 34,
  ft_Guid = 35,
  ft_TimeStamp = 36,
  ft_FMTBcd = 37,
  ft_FixedWideChar = 38,
  ft_WideMemo = 39,
  ft_OraTimeStamp = 40,
  ft_OraInterval = 41,
  ft_LongWord = 42,
  ft_Shortint = 43,
  ft_Byte = 44,
  ft_Extended = 45,
  ft_Connection = 46,
  ft_Params = 47,
  ft_Stream = 48,
  ft_TimeStampOffset = 49,
  ft_Object = 50,
  ft_Single = 51,
};
inline constexpr int kRpcFieldTypeCount = 52;

// Fixed-point currency: a count of ten-thousandths (12.5 is 125000).
using RpcCurrency = std::int64_t;

// Date-time: days since 1899-12-30 00:00; the fraction is the time of day.
using RpcDateTime = double;

// Payload of byte arrays and the byte form of codes (`toCodeEx`).
using TRpcBytes = std::vector<std::uint8_t>;

// The field type a dataset column takes when its first value is stored
// while its type is still ft_Unknown. Out-of-range numbers give ft_Unknown.
[[nodiscard]] TRpcFieldTypes ValueTypeToFieldType(TRpcValueTypes type);

// The value type that carries a column of the given field type.
// Out-of-range numbers give rpc_Null.
[[nodiscard]] TRpcValueTypes FieldTypeToValueType(TRpcFieldTypes type);

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_VALUE_TYPES_H_
