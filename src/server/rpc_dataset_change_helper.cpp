/*
 * Builds SQL text from one change entry. ChangeToSQL checks the table name, then InsertSQL,
 * UpdateSQL or its own DELETE walk the row's fields; every field name passes through AppendName
 * and every value through FieldSQLValue, and updates and deletes find their row through
 * RowCondition over the old row. TTableColumns decides which fields are written and which booleans
 * become TRUE/FALSE.
 */
#include "server/rpc_dataset_change_helper.h"

#include <cmath>
#include <cstdio>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "server/sql_identifier.h"

namespace vorn {
namespace {

// Doubles each inner quote, so O'Brien becomes 'O''Brien' and the value cannot close the literal
// early.
std::u16string Quoted(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  out.push_back(u'\'');
  for (char16_t c : text) {
    if (c == u'\'') out.push_back(u'\'');
    out.push_back(c);
  }
  out.push_back(u'\'');
  return out;
}

// The date types are listed here too: a date field whose value is not a date-time is written as
// its quoted text.
bool IsQuotedType(TRpcFieldTypes type) {
  switch (type) {
    case ft_String:
    case ft_Date:
    case ft_Time:
    case ft_DateTime:
    case ft_FixedChar:
    case ft_WideString:
    case ft_OraTimeStamp:
      return true;
    default:
      return false;
  }
}

// A date-time as the database reads it exactly. The value text form is
// unpadded ("10:3:7.9" for 9 ms), which the database would read as 900 ms;
// and a DATE, TIME or TIMESTAMP column refuses a string holding more or less
// than it keeps, so a time column gets the time of day alone.
std::u16string DateTimeLiteral(double days, TRpcFieldTypes type) {
  // For ft_Time the date is skipped, so n stays 0 and the time gets no leading blank.
  const DateTimeParts parts = DecodeDateTime(days);
  char buf[64];
  int n = 0;
  if (type != ft_Time) {
    n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  }
  // A whole number of days is a date alone; any fraction adds the time, so 45296.5 gains "
  // 12:00:00.000".
  if (type == ft_Time || days != std::trunc(days)) {
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%s%02d:%02d:%02d.%03d",
                       type == ft_Time ? "" : " ", parts.hour, parts.minute, parts.second,
                       parts.millisecond);
  }
  std::u16string out;
  // Two more characters for the enclosing quotes.
  out.reserve(static_cast<std::size_t>(n) + 2);
  out.push_back(u'\'');
  out.append(buf, buf + n);
  out.push_back(u'\'');
  return out;
}

bool IsDateType(TRpcFieldTypes type) {
  return type == ft_Date || type == ft_Time || type == ft_DateTime || type == ft_OraTimeStamp;
}

// Appends a field name to statement text, refusing anything SQL could read
// as more than one identifier.
void AppendName(std::u16string& out, std::u16string_view name) {
  // Throws before appending, and the message shows the name as received.
  if (!IsPlainIdentifier(name)) {
    throw RpcError(u"Tên trường không hợp lệ: \"" + std::u16string(name) + u"\"");
  }
  out.append(name);
}

std::u16string_view CheckedTableName(std::u16string_view table) {
  // Blanks are trimmed before the check, so " T\t" is accepted as T, while the error message shows
  // the untrimmed text.
  const std::u16string_view trimmed = TrimBlanks(table);
  if (!IsPlainIdentifier(trimmed)) {
    throw RpcError(u"Tên bảng không hợp lệ: \"" + std::u16string(table) + u"\"");
  }
  return trimmed;
}

std::u16string InsertSQL(TRpcDataRow& row, const TTableColumns& columns, std::u16string_view table) {
  std::u16string names;
  std::u16string values;
  for (int i = 0; i < row.FieldCount(); ++i) {
    const std::u16string& name = row.FieldName(i);
    // Fields the catalogue does not list, such as computed ones, are left out, and so are null
    // fields, which are not written as NULL.
    if (!columns.IsColumn(name) || row.isNull(name)) continue;
    if (!names.empty()) {
      names.push_back(u',');
      values.push_back(u',');
    }
    AppendName(names, name);
    values += FieldSQLValue(row, i, &columns);
  }
  // Nothing to write: the empty text tells the caller to run no statement.
  if (names.empty()) return {};
  std::u16string sql = u"INSERT INTO ";
  sql.append(table);
  sql += u" (" + names + u")" + u" VALUES (" + values + u")";
  return sql;
}

std::u16string UpdateSQL(const TRpcDataRow& old_row, TRpcDataRow& new_row,
                         const TTableColumns& columns, std::u16string_view table,
                         std::u16string_view key_fields) {
  std::u16string assignments;
  for (int i = 0; i < new_row.FieldCount(); ++i) {
    const std::u16string& name = new_row.FieldName(i);
    // A non-column is never assigned, yet it still takes part in the condition when KeyFields is
    // empty.
    if (!columns.IsColumn(name)) continue;
    // The encoded forms differ also when only the value type changed.
    if (old_row.asCode(name) == new_row.asCode(name)) continue;
    if (!assignments.empty()) assignments += u", ";
    AppendName(assignments, name);
    // Unlike an insert, an update writes NULL explicitly, so that clearing a field takes effect.
    if (new_row.isNull(name)) {
      assignments += u" = NULL";
    } else {
      assignments += u" = ";
      assignments += FieldSQLValue(new_row, i, &columns);
    }
  }
  if (assignments.empty()) return {};
  std::u16string sql = u"UPDATE ";
  sql.append(table);
  // The condition is built from the old row, so it finds the record as it was before the change.
  sql += u" SET " + assignments + u" WHERE " + RowCondition(old_row, key_fields, &columns);
  return sql;
}

}  // namespace

void TTableColumns::Add(std::u16string_view listed_name, bool is_boolean) {
  std::size_t end = listed_name.size();
  while (end > 0 && listed_name[end - 1] == u' ') --end;
  names_.emplace(listed_name.substr(0, end), is_boolean);
}

bool TTableColumns::IsColumn(std::u16string_view field_name) const {
  // The map's keys are owned strings, so each lookup builds one from the view.
  return names_.find(std::u16string(field_name)) != names_.end();
}

bool TTableColumns::IsBooleanColumn(std::u16string_view field_name) const {
  const auto it = names_.find(std::u16string(field_name));
  return it != names_.end() && it->second;
}

std::u16string ChangeToSQL(TRpcDataSetChanges& Changes, const TTableColumns& Columns,
                           std::u16string_view TableName, std::u16string_view KeyFields) {
  // Each action checks the table name before building anything. Deletes read only the old row, and
  // other actions, rds_None among them, return empty text without looking at the name.
  switch (Changes.Action()) {
    case rds_Insert: {
      const std::u16string_view table = CheckedTableName(TableName);
      return InsertSQL(*Changes.NewRow(), Columns, table);
    }
    case rds_Update: {
      const std::u16string_view table = CheckedTableName(TableName);
      TRpcDataRow* new_row = Changes.NewRow();
      return UpdateSQL(*Changes.OldRow(), *new_row, Columns, table, KeyFields);
    }
    case rds_Delete: {
      const std::u16string_view table = CheckedTableName(TableName);
      std::u16string sql = u"DELETE FROM ";
      sql.append(table);
      sql += u" WHERE " + RowCondition(*Changes.OldRow(), KeyFields, &Columns);
      return sql;
    }
    default:
      return {};
  }
}

std::u16string RowCondition(const TRpcDataRow& Row, std::u16string_view KeyFields,
                            const TTableColumns* Columns) {
  // The appended comma lets the last key end with a comma too: "A, B" becomes "A, B,", in which
  // both "A," and "B," occur. It also means "MA_ID," contains "ID,".
  std::u16string keys(KeyFields);
  keys.push_back(u',');
  std::u16string condition;
  for (int i = 0; i < Row.FieldCount(); ++i) {
    const std::u16string& name = Row.FieldName(i);
    // Fields come in row order, not key order, and a key with no matching field adds nothing.
    if (!KeyFields.empty() && keys.find(name + u",") == std::u16string::npos) continue;
    if (!condition.empty()) condition += u" AND ";
    AppendName(condition, name);
    if (Row.isNull(name)) {
      condition += u" IS NULL";
    } else {
      condition += u" = ";
      condition += FieldSQLValue(Row, i, Columns);
    }
  }
  return condition;
}

std::u16string FieldSQLValue(const TRpcDataRow& Row, int Field, const TTableColumns* Columns) {
  const std::u16string& name = Row.FieldName(Field);
  const TRpcFieldTypes type = Row.FieldType(Field);
  // Only a genuine date-time value is formatted. Text in a date field falls through and is quoted
  // as it stands.
  if (IsDateType(type) && Row.GetValueType(name) == rpc_DateTime) {
    return DateTimeLiteral(Row.asDateTime(name), type);
  }
  if (IsQuotedType(type)) return Quoted(Row.asText(name));
  if (type == ft_Boolean) {
    const bool value = Row.asBoolean(name);
    // A BOOLEAN column refuses 1 and 0; flags kept in SMALLINT take nothing else.
    if (Columns != nullptr && Columns->IsBooleanColumn(name)) return value ? u"TRUE" : u"FALSE";
    return value ? u"1" : u"0";
  }
  std::u16string text = Row.asText(name);
  // Everything else goes into the statement unquoted, so text such as "1 OR 1=1" or an empty
  // string throws here.
  if (!IsPlainNumber(text)) {
    throw RpcError(u"Giá trị không hợp lệ ở trường \"" + name + u"\": \"" + text + u"\"");
  }
  return text;
}

}  // namespace vorn
