#include "server/fn_keys.h"

#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/db_query.h"
#include "log/log.h"
#include "protocol/text/text_forms.h"
#include "server/borrowed_connection.h"
#include "server/draw_group.h"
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

namespace {

// The next `count` values of the sequence `name` (a plain identifier) on
// `connection`, drawn at once, through a statement the connection keeps
// prepared call after call. The values are those `count` draws of the
// sequence's own increment give, one after another.
//
// A kept statement goes on drawing from the sequence it was prepared
// against, even after another program dropped that sequence and created it
// again, which would hand out keys twice. So the statement also reads the
// sequence's id from the catalogue, the kept statement carries the id its
// first run saw, and one that sees another id, or no sequence at all, is
// dropped and the values drawn afresh. DDL run through this server makes
// kept statements prepare afresh anyway.
std::vector<std::int64_t> DrawNextValues(db::TDbConnection& connection, std::u16string_view name,
                                         std::int64_t count) {
  // Unquoted, the name is read in capitals, as the catalogue lists it.
  const std::u16string catalogue_name = UpperAscii(name);
  db::TDbQuery query;
  query.SetUniDirectional(true);
  query.SetReusePrepared(true);
  query.SetConnection(&connection);
  query.SetSQL(u"SELECT GEN_ID(" + catalogue_name +
               u", CAST(:PCOUNT AS INTEGER) * RDB$GENERATOR_INCREMENT), RDB$GENERATOR_ID,"
               u" RDB$GENERATOR_INCREMENT"
               u" FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = '" +
               catalogue_name + u"'");
  // A fresh statement is trusted; only a sequence replaced again and again
  // while it is drawn from can use up the attempts.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    query.ParamByName(u"PCOUNT").SetValue(Variant::Int64(count));
    // One row by construction: no cursor, one round trip to a server.
    query.ExecuteSingleton();
    const std::optional<std::int64_t> seen = query.PreparedStamp();
    if (!query.Eof()) {
      const std::int64_t id = query.Fields(1).AsLargeInt();
      if (!seen) query.SetPreparedStamp(id);
      if (!seen || *seen == id) {
        const std::int64_t last = VariantToLargeInt(query.Fields(0).AsVariant());
        const std::int64_t increment = query.Fields(2).AsLargeInt();
        query.Close();
        // Every value lies between the sequence's old and new value: no overflow.
        std::vector<std::int64_t> values(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) values[i] = last - (count - 1 - i) * increment;
        return values;
      }
    }
    // Preparing again names the sequence as the catalogue has it now, or
    // fails with the database's own message when it is gone.
    query.DiscardPrepared();
  }
  throw RpcError(u"Sequence " + std::u16string(name) + u" vừa bị tạo lại nhiều lần, hãy thử lại");
}

}  // namespace

void fnGetIDExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                    TRpcFunctionInfo& Param, TRpcValue& Result) {
  if (!Param.CheckType(u"seqname", rpc_Text)) throw RpcError(u"SEQName parameter required");
  const std::u16string given = Param.asText(u"seqname");
  const std::u16string_view name = TrimBlanks(given);
  // The name is written into the statement: nothing but one identifier may get there.
  if (!IsPlainIdentifier(name)) {
    throw RpcError(u"Tên sequence không hợp lệ: \"" + given + u"\"");
  }

  // A failure while drawing or committing is logged and reported as the
  // call's "Lỗi: " error.
  auto reported = [](auto&& step) {
    try {
      return step();
    } catch (const std::exception& e) {
      const std::u16string message = ErrorMessage(e);
      WriteLog(u"Lỗi:" + message);
      throw RpcError(u"Lỗi: " + message);
    }
  };
  // The server writes a sequence's new value to disk only when a transaction
  // that drew from it commits; until then a crash of the server (or of the
  // embedded program) hands the same values out again. So a value is
  // answered only once its draw is committed, with the draws of the calls
  // that came at the same time.
  TDrawGroup::DrawBlock draw = [reported, name = std::u16string(name)](db::TDbConnection& connection,
                                                                      std::int64_t count) {
    // A block that fails is drawn again a value at a time, and only those
    // failures are the calls' own.
    if (count > 1) return DrawNextValues(connection, name, count);
    return reported([&] { return DrawNextValues(connection, name, 1); });
  };
  TDrawGroup::Commit commit = [reported](db::TDbConnection& connection) {
    reported([&] { connection.CommitRetaining(); });
  };
  // Waiting for the group's commit, the call holds no thread when it may
  // answer late.
  if (std::shared_ptr<TRpcLateAnswer> late = Sender.AnswerLater()) {
    TDrawGroup::DrawCommittedLater(Context, UpperAscii(name), std::move(draw), std::move(commit),
                                   [late](std::int64_t value, TDrawGroup::Failure error) {
                                     late->Answer([value, error = std::move(error)](TRpcValue& result) {
                                       if (error) error();
                                       result.SetAsLargeInt(value);
                                     });
                                   });
    return;
  }
  Result.SetAsLargeInt(
      TDrawGroup::DrawCommitted(Context, UpperAscii(name), std::move(draw), std::move(commit)));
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
