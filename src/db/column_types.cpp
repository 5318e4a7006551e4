/*
 * Maps a Firebird column description to the field type, size and cell reader that the result
 * conversion uses, through one table of rules. DescribeColumn picks the rule whose storage type
 * equals the column's and whose match test passes, then derives the size as that rule says. A type
 * with no rule gets ColumnInfo's defaults: an unknown field, read as null.
 */
#include "db/column_types.h"

#include <firebird/Interface.h>

namespace vorn::db {
namespace {

// Which columns of a storage type a rule applies to.
enum class Match : std::uint8_t {
  kAny,
  // Firebird scale 0 or above: whole numbers.
  kScale0,
  // 1 to 4 decimal places, e.g. NUMERIC(18,2), read as scaled currency.
  kScale1To4,
  // More than 4 decimals, e.g. NUMERIC(18,6), read as a float.
  kScaleAbove4,
  kOctets,
  kNotOctets,
  // Blob sub-type 1, text.
  kTextSubType,
  kOtherSubType,
};

// kScale gives the decimal count, kCharacters the byte length over bytes per character, kBytes the
// byte length itself.
enum class SizeRule : std::uint8_t { kZero, kScale, kCharacters, kBytes };

struct Rule {
  unsigned sql_type;
  Match match;
  TRpcFieldTypes field_type;
  SizeRule size;
  CellKind cell;
};

// The one mapping from Firebird column types to field types, sizes and cell
// readers. The first rule that matches wins.
constexpr Rule kRules[] = {
    {SQL_SHORT, Match::kScale0, ft_Smallint, SizeRule::kZero, CellKind::kInteger},
    {SQL_LONG, Match::kScale0, ft_Integer, SizeRule::kZero, CellKind::kInteger},
    {SQL_INT64, Match::kScale0, ft_Largeint, SizeRule::kZero, CellKind::kInteger},
    {SQL_SHORT, Match::kScale1To4, ft_BCD, SizeRule::kScale, CellKind::kScaledCurrency},
    {SQL_LONG, Match::kScale1To4, ft_BCD, SizeRule::kScale, CellKind::kScaledCurrency},
    {SQL_INT64, Match::kScale1To4, ft_BCD, SizeRule::kScale, CellKind::kScaledCurrency},
    {SQL_SHORT, Match::kScaleAbove4, ft_Float, SizeRule::kZero, CellKind::kScaledFloat},
    {SQL_LONG, Match::kScaleAbove4, ft_Float, SizeRule::kZero, CellKind::kScaledFloat},
    {SQL_INT64, Match::kScaleAbove4, ft_Float, SizeRule::kZero, CellKind::kScaledFloat},
    {SQL_FLOAT, Match::kAny, ft_Float, SizeRule::kZero, CellKind::kFloat},
    {SQL_DOUBLE, Match::kAny, ft_Float, SizeRule::kZero, CellKind::kDouble},
    {SQL_D_FLOAT, Match::kAny, ft_Float, SizeRule::kZero, CellKind::kDouble},
    {SQL_TYPE_DATE, Match::kAny, ft_Date, SizeRule::kZero, CellKind::kDate},
    {SQL_TYPE_TIME, Match::kAny, ft_Time, SizeRule::kZero, CellKind::kTime},
    {SQL_TIMESTAMP, Match::kAny, ft_DateTime, SizeRule::kZero, CellKind::kTimestamp},
    {SQL_BOOLEAN, Match::kAny, ft_Boolean, SizeRule::kZero, CellKind::kBoolean},
    {SQL_TEXT, Match::kOctets, ft_Bytes, SizeRule::kBytes, CellKind::kFixedBytes},
    {SQL_VARYING, Match::kOctets, ft_VarBytes, SizeRule::kBytes, CellKind::kVarBytes},
    {SQL_TEXT, Match::kNotOctets, ft_FixedWideChar, SizeRule::kCharacters, CellKind::kFixedText},
    {SQL_VARYING, Match::kNotOctets, ft_WideString, SizeRule::kCharacters, CellKind::kVarText},
    {SQL_BLOB, Match::kTextSubType, ft_WideMemo, SizeRule::kZero, CellKind::kTextBlob},
    {SQL_BLOB, Match::kOtherSubType, ft_Blob, SizeRule::kZero, CellKind::kBinaryBlob},
    {SQL_ARRAY, Match::kAny, ft_Unknown, SizeRule::kZero, CellKind::kNull},
};

bool Matches(Match match, const ColumnMeta& m) {
  // Firebird stores the scale as 0 or negative: NUMERIC(18,2) has scale -2, so 2 decimals, which
  // is kScale1To4.
  const int scale = -m.scale;
  switch (match) {
    case Match::kAny: return true;
    case Match::kScale0: return scale <= 0;
    case Match::kScale1To4: return scale >= 1 && scale <= 4;
    case Match::kScaleAbove4: return scale > 4;
    case Match::kOctets: return m.charset == kCharsetOctets;
    case Match::kNotOctets: return m.charset != kCharsetOctets;
    case Match::kTextSubType: return m.sub_type == 1;
    case Match::kOtherSubType: return m.sub_type != 1;
  }
  return false;
}

// Bytes per character of the character sets a UTF8 attachment returns.
unsigned BytesPerCharacter(unsigned charset) {
  // Any other charset counts one byte per character, so the size stays the byte length.
  switch (charset) {
    case 3: return 3;  // UNICODE_FSS
    case 4: return 4;  // UTF8
    default: return 1;
  }
}

}  // namespace

ColumnInfo DescribeColumn(const ColumnMeta& meta) {
  for (const Rule& rule : kRules) {
    // Within one storage type the match tests split columns without overlap, so at most one rule
    // can apply.
    if (rule.sql_type != meta.sql_type || !Matches(rule.match, meta)) continue;
    ColumnInfo info{rule.field_type, 0, rule.cell};
    switch (rule.size) {
      case SizeRule::kZero: break;
      // NUMERIC(18,2), scale -2, gets size 2.
      case SizeRule::kScale: info.size = -meta.scale; break;
      case SizeRule::kCharacters:
        // VARCHAR(10) in UTF8 takes 40 bytes and gets size 40 / 4 = 10; integer division drops any
        // remainder.
        info.size = static_cast<std::int32_t>(meta.length / BytesPerCharacter(meta.charset));
        break;
      case SizeRule::kBytes: info.size = static_cast<std::int32_t>(meta.length); break;
    }
    return info;
  }
  return ColumnInfo{};  // unknown types read as null
}

}  // namespace vorn::db
