#ifndef VORN_DB_SQL_PARAMS_H_
#define VORN_DB_SQL_PARAMS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorn::db {

// An SQL text with its named parameters turned into the positional markers
// Firebird prepares.
struct ParsedSql {
  std::string text;                  // UTF-8, each `:name` replaced by `?`
  std::vector<std::u16string> names;  // one per marker in order; empty for a `?` of the text
};

// Finds the parameters written `:name` (a letter, digit, "_" or "$" after the
// colon, then any of those) outside string literals, quoted identifiers and
// comments. A name may appear several times; each place is one marker.
// The bodies of stored procedures, triggers and functions being created or
// altered, and of an EXECUTE BLOCK after its header, refer to their own
// variables with colons: those are left as written.
[[nodiscard]] ParsedSql ParseSqlParams(std::u16string_view sql);

}  // namespace vorn::db

#endif  // VORN_DB_SQL_PARAMS_H_
