/*
 * Implements the Logon2 remote function. LookUp borrows a database connection, finds the unit in
 * dmdv and the user in USERS, checks the password and fills a LogonRecord. It returns any refusal
 * instead of throwing it, so that the refusal is raised only after its borrowed connection is
 * gone. fnLogon2Execute then builds a one-row dataset from the record and writes a log line.
 */
#include "server/fn_logon2.h"

#include <cstdint>
#include <optional>
#include <string>

#include "db/db_query.h"
#include "log/log.h"
#include "protocol/text/text_forms.h"
#include "server/borrowed_connection.h"
#include "server/sql_identifier.h"

namespace vorn {
namespace {

// What the two lookups found; filled with the connection borrowed.
struct LogonRecord {
  // Used only in the log line.
  std::u16string ten_dv2;
  std::u16string ten1;
  std::u16string ten2;
  std::u16string ho_ten;
  std::int32_t user_admin = 0;
  std::int32_t dev = 0;
  std::int64_t user_id = 0;
};

// Runs both lookups; returns the refusal to raise once the connection is
// back, or nothing when unit, user and password fit.
std::optional<std::u16string> LookUp(TRemoteFunctionContext& context, const std::u16string& unit,
                                     const std::u16string& user, const std::u16string& password,
                                     LogonRecord& found) {
  TBorrowedConnection conn(context);
  db::TDbQuery query;
  // Forward-only: each lookup reads only the first row.
  query.SetUniDirectional(true);
  query.SetConnection(&conn.Connection());

  query.SetSQL(u"select * from dmdv where ma_Dv2=:pma_dv2");
  query.Prepare();
  query.ParamByName(u"pma_Dv2").SetAsString(unit);
  query.Open();
  found.ten_dv2 = query.FieldByName(u"ten_dv2").AsString();
  // An empty result is taken to read ma_dv2 as NULL, which counts as an unknown unit.
  const bool unit_found = !query.FieldByName(u"ma_dv2").IsNull();
  if (unit_found) {
    found.ten1 = query.FieldByName(u"TEN1").AsString();
    found.ten2 = query.FieldByName(u"TEN2").AsString();
  }
  query.Close();
  // Returned only after Close, so the same query can still be used for the next statement.
  if (!unit_found) return u"Không có đơn vị: " + unit + u" trên máy chủ";

  query.SetSQL(u"select * from USERS where ma_Dv2=:pma_dv2 and USERNAME=:PUSERNAME");
  // The new SQL is prepared again before its parameters are bound.
  query.Prepare();
  query.ParamByName(u"pma_Dv2").SetAsString(unit);
  query.ParamByName(u"PUSERNAME").SetAsString(user);
  query.Open();
  std::optional<std::u16string> refusal;
  // A missing user is refused before any password is compared.
  if (query.FieldByName(u"USERNAME").IsNull()) {
    refusal = u"Không có người sử dụng \"" + user + u"\" trên máy chủ";
  } else {
    // Stored as plain text: an empty or NULL password accepts an empty one.
    const std::u16string stored = query.FieldByName(u"USERPASS").AsString();
    // Both sides are trimmed and compared with letter case intact. Example: a stored "abc  "
    // accepts " abc" from the client but not "ABC".
    if (TrimBlanks(stored) != password) refusal = u"Mật khẩu không đúng";
    // Filled even when the password is wrong, but the caller throws on any refusal, so these
    // values are never sent.
    found.ho_ten = query.FieldByName(u"HO_TEN").AsString();
    found.user_admin = query.FieldByName(u"USERADMIN").AsInteger();
    found.dev = query.FieldByName(u"DEV").AsInteger();
    found.user_id = query.FieldByName(u"USERID").AsLargeInt();
  }
  query.Close();
  return refusal;
}

}  // namespace

void fnLogon2Execute(TRemoteFunctionContext& Context, TRpcConnection& Sender,
                     TRpcFunctionInfo& Param, TRpcValue& Result) {
  // Only the user name is upper-cased; the unit and the password keep their case.
  const std::u16string user = UpperAscii(TrimBlanks(Param.asString(u"UName")));
  const std::u16string unit(TrimBlanks(Param.asString(u"MA_DV2")));
  const std::u16string password(TrimBlanks(Param.asString(u"UPass")));

  LogonRecord found;
  // LookUp's connection has already been given back when this throw runs.
  if (std::optional<std::u16string> refusal = LookUp(Context, unit, user, password, found)) {
    throw RpcError(*refusal);
  }

  // The columns are declared before Append, so the single row holds all six fields.
  TRpcDataSet* ds = Result.NewDataSet();
  ds->SetField(u"TEN1", ft_String, 2000, false);
  ds->SetField(u"TEN2", ft_String, 2000, false);
  ds->SetField(u"HO_TEN", ft_WideString, 100, false);
  ds->SetField(u"USERADMIN", ft_Integer, 0, false);
  ds->SetField(u"DEV", ft_Integer, 0, false);
  ds->SetField(u"USERID", ft_Largeint, 0, false);
  ds->Append();
  ds->SetAsString(u"TEN1", found.ten1);
  ds->SetAsString(u"TEN2", found.ten2);
  ds->SetAsWideString(u"HO_TEN", found.ho_ten);
  ds->SetAsInteger(u"USERADMIN", found.user_admin);
  ds->SetAsInteger(u"DEV", found.dev);
  ds->SetAsLargeInt(u"USERID", found.user_id);

  // The log line carries the peer, the unit and the unit name, but never the user or the password.
  WriteLog(u"++++ " + Utf16FromUtf8(Sender.PeerAddr()) + u":" + Utf16FromUtf8(Sender.PeerPort()) +
           u"-" + unit + u"-" + found.ten_dv2 + u" [" + IntToText(Sender.OpenCount()) + u" open]");
}

}  // namespace vorn
