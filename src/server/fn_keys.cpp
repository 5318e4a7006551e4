#include "server/fn_keys.h"

#include <limits>
#include <string>

#include "db/db_query.h"
#include "log/log.h"
#include "protocol/text/text_forms.h"
#include "server/borrowed_connection.h"
#include "server/error_message.h"
#include "server/sql_identifier.h"

namespace vorn {

std::int64_t VariantToLargeInt(const Variant& value) {
  switch (value.kind()) {
    case VarKind::kInt8:
    case VarKind::kInt16:
    case VarKind::kInt32:
    case VarKind::kInt64:
    case VarKind::kUInt8:
    case VarKind::kUInt16:
    case VarKind::kUInt32:
      return value.int_value();
    case VarKind::kUInt64:
      if (value.uint_value() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return value.int_value();
      }
      throw EConvertError(u"'" + UIntToText(value.uint_value()) + u"' is not a valid integer value");
    case VarKind::kOleStr:
    case VarKind::kString:
    case VarKind::kUString:
      return TextToInt64(value.text());
    default: {
      // Name the value the way the value model names what it cannot convert.
      TRpcValue held;
      held.SetAsValue(value);
      const TRpcValueObject* object = held.asObject();
      const std::string name = object != nullptr ? object->ClassName() : "Variant";
      throw EConvertError("Can not convert " + name + " to LargeInt.");
    }
  }
}

void fnGetIDExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                    TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"seqname", rpc_Text)) throw RpcError(u"SEQName parameter required");
  const std::u16string given = Param.asText(u"seqname");
  const std::u16string_view name = TrimBlanks(given);
  // The name is written into the statement: nothing but one identifier may get there.
  if (!IsPlainIdentifier(name)) {
    throw RpcError(u"Tên sequence không hợp lệ: \"" + given + u"\"");
  }

  TBorrowedConnection conn(Context);
  db::TDbQuery query;
  query.SetUniDirectional(true);
  // Drawn call after call: the connection keeps the statement prepared. A
  // sequence is not locked by it, and DDL through this server makes it be
  // prepared afresh.
  query.SetReusePrepared(true);
  query.SetConnection(&conn.Connection());
  query.SetSQL(u"SELECT NEXT VALUE FOR " + std::u16string(name) + u" from RDB$DATABASE");
  try {
    // One row by construction: no cursor, one round trip to a server.
    query.ExecuteSingleton();
    Result.SetAsLargeInt(VariantToLargeInt(query.Fields(0).AsVariant()));
  } catch (const std::exception& e) {
    const std::u16string message = ErrorMessage(e);
    WriteLog(u"Lỗi:" + message);
    throw RpcError(u"Lỗi: " + message);
  }
  query.Close();
}

namespace {

std::u16string MaxAssetSQL(std::int32_t asset_type) {
  switch (asset_type) {
    case 1:
      return u"SELECT MAX(MA_TS0)AS MAXMA FROM TS_DAT WHERE MA_DV2=:PMA_DV2";
    case 2:
      return u"SELECT MAX(MA_TS0)AS MAXMA FROM TS_NHA WHERE MA_DV2=:PMA_DV2";
    case 3:
      return u"SELECT MAX(MA_TS0)AS MAXMA FROM TS_OTO WHERE MA_DV2=:PMA_DV2";
    case 4:
      return u"SELECT MAX(MA_TS0)AS MAXMA FROM TS_KHAC WHERE MA_DV2=:PMA_DV2";
    default:
      return {};
  }
}

}  // namespace

void fnGETMAXTSExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                       TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"MA_LTS", rpc_Text)) throw RpcError(u"MA_LTS parameter required");

  TBorrowedConnection conn(Context);
  db::TDbQuery query;
  query.SetUniDirectional(true);
  query.SetConnection(&conn.Connection());
  query.SetSQL(MaxAssetSQL(Param.asInteger(u"LOAI_TS")));
  query.Prepare();
  query.ParamByName(u"PMA_DV2").SetAsString(Param.asText(u"PMA_DV2"));
  query.Execute();
  db::TDbField& max = query.Fields(0);
  Result.SetAsLargeInt(max.IsNull() ? 0 : VariantToLargeInt(max.AsVariant()));
  query.Close();
}

}  // namespace vorn
