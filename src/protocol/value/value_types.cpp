/*
 * Maps between the value model's types and dataset column types with two fixed switch tables. The
 * tables are not inverses, so a round trip can change the type: rpc_String gives ft_String, which
 * gives back rpc_Text.
 */
#include "protocol/value/value_types.h"

namespace vorn {

// Several value types share one column type: exception, text and string all become ft_String, and
// cardinal, large integer and OID all become ft_Largeint. Once stored, a column no longer tells
// them apart.
TRpcFieldTypes ValueTypeToFieldType(TRpcValueTypes type) {
  switch (type) {
    case rpc_Exception:
    case rpc_Text:
    case rpc_String: return ft_String;
    case rpc_WideString: return ft_WideString;
    case rpc_Array: return ft_Array;
    case rpc_Record: return ft_ADT;
    case rpc_DataSet: return ft_DataSet;
    case rpc_Boolean: return ft_Boolean;
    case rpc_Integer: return ft_Integer;
    case rpc_Cardinal:
    case rpc_LargeInt:
    case rpc_OID: return ft_Largeint;
    case rpc_Float: return ft_Float;
    case rpc_Currency: return ft_Currency;
    case rpc_DateTime: return ft_DateTime;
    case rpc_ByteStream:
    case rpc_ByteArray: return ft_Blob;
    default: return ft_Unknown;  // null, variable, function, variant
  }
}

// Every character column kind reads back as rpc_Text, whatever its width. Binary, GUID, variant,
// interface and object columns are carried as rpc_String, and only ft_Stream yields
// rpc_ByteStream.
TRpcValueTypes FieldTypeToValueType(TRpcFieldTypes type) {
  switch (type) {
    case ft_String:
    case ft_Memo:
    case ft_FmtMemo:
    case ft_FixedChar:
    case ft_WideString:
    case ft_FixedWideChar:
    case ft_WideMemo: return rpc_Text;
    case ft_Smallint:
    case ft_Integer:
    case ft_Word:
    case ft_AutoInc:
    case ft_Shortint:
    case ft_Byte:
    case ft_Single: return rpc_Integer;
    case ft_Boolean: return rpc_Boolean;
    case ft_Float:
    case ft_Extended: return rpc_Float;
    case ft_Currency:
    case ft_BCD:
    case ft_FMTBcd: return rpc_Currency;
    case ft_Date:
    case ft_Time:
    case ft_DateTime:
    case ft_TimeStamp:
    case ft_OraTimeStamp: return rpc_DateTime;
    case ft_Bytes:
    case ft_VarBytes:
    case ft_Blob:
    case ft_Graphic:
    case ft_ParadoxOle:
    case ft_DBaseOle:
    case ft_TypedBinary:
    case ft_OraBlob:
    case ft_OraClob:
    case ft_Variant:
    case ft_Interface:
    case ft_IDispatch:
    case ft_Guid:
    case ft_OraInterval:
    case ft_TimeStampOffset:
    case ft_Object: return rpc_String;
    case ft_Largeint: return rpc_LargeInt;
    case ft_LongWord: return rpc_Cardinal;
    case ft_ADT:
    case ft_Reference:
    case ft_Params: return rpc_Record;
    case ft_Array: return rpc_Array;
    case ft_DataSet: return rpc_DataSet;
    case ft_Stream: return rpc_ByteStream;
    default: return rpc_Null;  // unknown, cursor, connection
  }
}

}  // namespace vorn
