/*
 * Splits a UTF-8 script into statements and runs them one by one. SplitSqlScript scans for the
 * current terminator outside quotes and comments; each piece then goes through IsSetTerm, which
 * switches the terminator instead of emitting a statement, and OnlyComments, which drops pieces
 * with nothing to run. RunSqlScript executes and commits each statement in turn, so those before a
 * failure stay committed, and reports a failure with the statement's number counted from one.
 */
#include "db/sql_script.h"

#include <cctype>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_sql.h"
#include "db/db_text.h"

namespace vorn::db {
namespace {

// Bytes are cast to unsigned char first, so the bytes of multi-byte UTF-8 characters reach
// std::isspace as values above 0x7F.
std::string Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// True when the text holds nothing but blanks and comments.
bool OnlyComments(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      std::size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (s.substr(i, 2) == "/*") {
      std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// "SET TERM x" with any letter case and spacing; gives x.
bool IsSetTerm(const std::string& statement, std::string& terminator) {
  std::string upper;
  for (char c : statement) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < upper.size() && std::isspace(static_cast<unsigned char>(upper[i]))) ++i;
  };
  auto word = [&](std::string_view w) {
    skip_space();
    if (upper.compare(i, w.size(), w) != 0) return false;
    i += w.size();
    return i < upper.size() && std::isspace(static_cast<unsigned char>(upper[i]));
  };
  if (!word("SET") || !word("TERM")) return false;
  skip_space();
  terminator = Trim(std::string_view(statement).substr(i));
  return !terminator.empty();
}

}  // namespace

std::vector<std::string> SplitSqlScript(std::string_view s) {
  std::vector<std::string> out;
  // A SET TERM piece is itself ended by the terminator in force before it: "SET TERM ^ ;" ends at
  // the `;` and switches to `^`, and "SET TERM ; ^" later ends at the `^` and switches back.
  std::string term = ";";
  std::size_t start = 0;
  std::size_t i = 0;
  auto finish = [&](std::size_t end) {
    std::string statement = Trim(s.substr(start, end - start));
    std::string new_term;
    if (IsSetTerm(statement, new_term)) {
      term = new_term;
    } else if (!OnlyComments(statement)) {
      out.push_back(std::move(statement));
    }
  };
  while (i < s.size()) {
    const char c = s[i];
    // A terminator inside quotes is not seen, and a doubled quote keeps the scan inside; an
    // unclosed quote runs to the end.
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < s.size()) {
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // j is the closing quote, so the scan resumes just after it.
      i = j + 1;
    } else if (s.substr(i, 2) == "--") {
      std::size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (s.substr(i, 2) == "/*") {
      std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (s.substr(i, term.size()) == term) {
      finish(i);
      i += term.size();
      start = i;
    } else {
      ++i;
    }
  }
  // Text after the last terminator is finished as one more piece, so a final statement needs no
  // terminator.
  if (start < s.size()) finish(s.size());
  return out;
}

void RunSqlScript(TDbConnection& connection, std::string_view utf8_script) {
  std::vector<std::string> statements = SplitSqlScript(utf8_script);
  for (std::size_t n = 0; n < statements.size(); ++n) {
    try {
      TDbSQL sql;
      sql.SetConnection(&connection);
      sql.SetSQL(DbTextToUtf16(statements[n]));
      sql.Execute();
      // Each statement is committed before the next runs, so tables it creates are visible to the
      // ones after it.
      connection.Commit();
    } catch (const EDbError& e) {
      // The new message leads with the statement's number counted from one, and the original error
      // codes are kept.
      throw EDbError("Statement " + std::to_string(n + 1) + " of the script failed:\r\n" +
                         e.what(),
                     e.codes());
    }
  }
}

}  // namespace vorn::db
