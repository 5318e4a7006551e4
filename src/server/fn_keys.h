#ifndef VORN_SERVER_FN_KEYS_H_
#define VORN_SERVER_FN_KEYS_H_

#include "protocol/server/rpc_connection.h"
#include "protocol/value/rpc_info.h"
#include "server/remote_function_context.h"

// The key and number functions: "getid" draws the next value of a sequence,
// "GETMAXTS" finds the highest asset number of a unit in one asset table.
// Each "GETMAXTS" call borrows its own connection and statement, so calls run
// in parallel without a lock; it neither commits nor rolls back. "getid"
// commits its draw (keeping the connection's transaction open), so that no
// value it answered is ever drawn again after a crash; calls that come at the
// same time draw on one connection, their values of one sequence in one
// block, and share the commit (TDrawGroup), through the statement that
// connection keeps prepared. A "getid" standing on its own in a request
// answers late (TRpcConnection::AnswerLater): while it waits for its group's
// commit it holds no thread. Thread-safe.
namespace vorn {

// Parameters: "seqname" (text, the sequence; blanks around it are ignored
// and it must then be a plain identifier). Result: the next value (64-bit).
// Refuses a bad name before anything is borrowed; a failure while drawing or
// committing the draw is logged as "Lỗi:" + message and raised as
// "Lỗi: " + message.
void fnGetIDExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                    TRpcFunctionInfo& Param, TRpcValue& Result);

// Parameters: "MA_LTS" (text, required, not used further), "LOAI_TS" (1 to
// 4: TS_DAT, TS_NHA, TS_OTO, TS_KHAC), "PMA_DV2" (unit code). Result: the
// highest MA_TS0 of the unit in that table, 0 when it has none (64-bit).
// Another "LOAI_TS" leaves the statement empty and fails with the database
// layer's error.
void fnGETMAXTSExecute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                       TRpcFunctionInfo& Param, TRpcValue& Result);

// A column value as a 64-bit integer: integers as they are, integer texts by
// their value; anything else fails with EConvertError.
[[nodiscard]] std::int64_t VariantToLargeInt(const Variant& value);

}  // namespace vorn

#endif  // VORN_SERVER_FN_KEYS_H_
