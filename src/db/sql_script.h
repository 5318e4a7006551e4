#ifndef VORN_DB_SQL_SCRIPT_H_
#define VORN_DB_SQL_SCRIPT_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorn::db {

class TDbConnection;

// The statements of an SQL script in isql's form: each ends with the
// terminator (";" unless changed with SET TERM), which is not part of it;
// terminators inside literals, quoted names and comments do not count.
// Comments stay in the statements; blank statements are dropped.
[[nodiscard]] std::vector<std::string> SplitSqlScript(std::string_view utf8_script);

// Runs every statement of the script on `connection`, committing each at
// once so that later statements see the tables earlier ones created.
// Throws EDbError naming the statement's number when one fails.
void RunSqlScript(TDbConnection& connection, std::string_view utf8_script);

}  // namespace vorn::db

#endif  // VORN_DB_SQL_SCRIPT_H_
