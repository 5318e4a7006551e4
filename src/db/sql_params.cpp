/*
 * Rewrites `:name` parameters into `?` markers in one pass over UTF-16 text, copying literals,
 * quoted identifiers and comments unchanged, and returns UTF-8 text with the names in marker
 * order. Before the pass, StatementKind reads the leading words through WordReader to tell routine
 * DDL, whose text is returned untouched, from EXECUTE BLOCK, where markers are taken only until
 * the word AS. IsWordAt finds that AS only as a whole word, in any letter case.
 */
#include "db/sql_params.h"

#include "db/db_text.h"

namespace vorn::db {
namespace {

bool IsNameStart(char16_t c) {
  // Every code unit above 0x7F counts as a letter, so a non-ASCII name such as tên is taken whole.
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 0x7F;
}
bool IsNameChar(char16_t c) {
  // The parser accepts any of these right after the colon, so `:2` and `:$x` are taken as names
  // too.
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'$';
}

// Reads the words of the text, skipping blanks and comments, for the check
// of the statement kind.
class WordReader {
 public:
  explicit WordReader(std::u16string_view s) : s_(s) {}
  // Returns the next word upper-cased, or an empty string at the end or at a character that cannot
  // be in a word, such as `(`, which then matches none of the keywords StatementKind compares.
  std::u16string Next() {
    SkipSpaceAndComments();
    std::size_t start = i_;
    while (i_ < s_.size() && IsNameChar(s_[i_])) ++i_;
    if (i_ == start) return {};
    return AsciiUpper(s_.substr(start, i_ - start));
  }

 private:
  void SkipSpaceAndComments() {
    for (;;) {
      while (i_ < s_.size() && (s_[i_] <= u' ')) ++i_;
      if (s_.substr(i_, 2) == u"--") {
        while (i_ < s_.size() && s_[i_] != u'\n') ++i_;
      } else if (s_.substr(i_, 2) == u"/*") {
        std::size_t end = s_.find(u"*/", i_ + 2);
        // An unterminated block comment runs to the end of the text.
        i_ = end == std::u16string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  std::u16string_view s_;
  std::size_t i_ = 0;
};

enum class Kind { kPlain, kRoutineDdl, kExecuteBlock };

Kind StatementKind(std::u16string_view sql) {
  WordReader words(sql);
  std::u16string w = words.Next();
  // EXECUTE followed by anything but BLOCK, e.g. EXECUTE PROCEDURE, is parsed as plain text.
  if (w == u"EXECUTE") return words.Next() == u"BLOCK" ? Kind::kExecuteBlock : Kind::kPlain;
  if (w != u"CREATE" && w != u"ALTER" && w != u"RECREATE") return Kind::kPlain;
  w = words.Next();
  // For CREATE OR ALTER the word after ALTER decides the kind; OR followed by any other word makes
  // the statement plain.
  if (w == u"OR") {
    if (words.Next() != u"ALTER") return Kind::kPlain;
    w = words.Next();
  }
  // Only the object word is checked, so CREATE PACKAGE BODY also counts as routine DDL.
  if (w == u"PROCEDURE" || w == u"TRIGGER" || w == u"FUNCTION" || w == u"PACKAGE") {
    return Kind::kRoutineDdl;
  }
  return Kind::kPlain;
}

// True when upper_word stands at i as a whole word; e.g. in "alias" the AS at position 3 fails
// because the name character 'i' precedes it.
bool IsWordAt(std::u16string_view s, std::size_t i, std::u16string_view upper_word) {
  if (i > 0 && IsNameChar(s[i - 1])) return false;
  if (s.size() - i < upper_word.size()) return false;
  if (!SameNameIgnoringCase(s.substr(i, upper_word.size()), upper_word)) return false;
  std::size_t after = i + upper_word.size();
  return after == s.size() || !IsNameChar(s[after]);
}

}  // namespace

ParsedSql ParseSqlParams(std::u16string_view sql) {
  ParsedSql result;
  // Without a colon or a question mark there is no marker to rewrite, and
  // most statements run call after call have none.
  if (sql.find_first_of(u":?") == std::u16string_view::npos) {
    result.text = Utf16ToDbText(sql);
    return result;
  }
  Kind kind = StatementKind(sql);
  if (kind == Kind::kRoutineDdl) {
    result.text = Utf16ToDbText(sql);
    return result;
  }
  std::u16string out;
  out.reserve(sql.size());
  bool in_header = true;  // EXECUTE BLOCK: parameters only before its AS
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    char16_t c = sql[i];
    // A literal missing its closing quote runs to the end of the text and is copied whole.
    if (c == u'\'' || c == u'"') {  // literal or quoted identifier; doubled quote escapes
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.append(sql.substr(i, j - i));
      i = j;
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      std::size_t j = sql.find(u'\n', i);
      j = j == std::u16string_view::npos ? n : j;
      out.append(sql.substr(i, j - i));
      i = j;
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      std::size_t j = sql.find(u"*/", i + 2);
      j = j == std::u16string_view::npos ? n : j + 2;
      out.append(sql.substr(i, j - i));
      i = j;
    } else if (c == u':' && in_header && i + 1 < n && IsNameChar(sql[i + 1])) {
      std::size_t j = i + 1;
      while (j < n && IsNameChar(sql[j])) ++j;
      result.names.emplace_back(sql.substr(i + 1, j - i - 1));
      out.push_back(u'?');
      i = j;
    } else if (c == u'?' && in_header) {
      result.names.emplace_back();
      out.push_back(c);
      ++i;
    } else {
      // AS is only looked for in plain code, never inside literals or comments, so `'as'` keeps
      // the header open; from AS on, colons in the block body stay as written.
      if (kind == Kind::kExecuteBlock && in_header && IsWordAt(sql, i, u"AS")) {
        in_header = false;
      }
      out.push_back(c);
      ++i;
    }
  }
  result.text = Utf16ToDbText(out);
  return result;
}

}  // namespace vorn::db
