/*
 * Reads one column of a fetched Firebird row message and converts it to each type the field
 * interface offers. FbField only locates its query's current row and builds an FbCell for it.
 * FbCell finds the value through the column's null indicator and offset. Each As* reader then
 * switches on the column's cell kind: fixed-size values are read directly, scaled integers are
 * shifted by powers of ten, and anything else is parsed from the cell's text. Blob cells are read
 * through the query's connection, either whole as text or as a stream opened on demand.
 */
#include "db/fb_field.h"

#include <firebird/Interface.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "db/db_connection.h"
#include "db/db_datetime.h"
#include "db/db_error.h"
#include "db/db_query.h"
#include "db/db_text.h"
#include "db/fb_blob.h"
#include "protocol/text/text_forms.h"

namespace vorn::db {
namespace {

// kPow10[i] is 10 to the power i for i from 0 to 18, the largest power of ten an int64 holds. The
// readers index it with -scale or with the distance from four decimals.
constexpr std::int64_t kPow10[] = {1,
                                   10,
                                   100,
                                   1000,
                                   10000,
                                   100000,
                                   1000000,
                                   10000000,
                                   100000000,
                                   1000000000,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};

// memcpy reads a value from any offset of the message buffer without needing that offset to be
// aligned.
template <typename T>
T Get(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Divides with rounding half away from zero.
std::int64_t DivRound(std::int64_t v, std::int64_t d) {
  std::int64_t q = v / d;
  std::int64_t r = v % d;
  // C++ division truncates toward zero, so the remainder decides the rounding. For v=-25 and d=10,
  // q=-2 and r=-5, and 10>=10 makes q=-3. For v=24, q=2 and r=4, and 8<10 leaves 2. The divisor
  // must be positive.
  if (2 * (r < 0 ? -r : r) >= d) q += v < 0 ? -1 : 1;
  return q;
}

std::int64_t RoundToInt64(double d, const std::u16string& name) {
  double r = std::round(d);
  // The bounds are plus and minus 2^63. The upper bound is exclusive because 2^63 itself does not
  // fit, and the negated test also rejects NaN.
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) {
    throw EConvertError("Value of field '" + Utf16ToDbText(name) + "' is out of range");
  }
  return static_cast<std::int64_t>(r);
}

}  // namespace

// The cell is rebuilt on every call from the query's current row. A null row pointer makes it read
// as null.
FbCell FbField::Cell() const { return FbCell(col_, query_.CurrentRow(), query_); }

const unsigned char* FbCell::Data() const {
  if (row_ == nullptr || col_.info.cell == CellKind::kNull) return nullptr;
  // A nonzero 16-bit indicator at null_offset marks SQL NULL. Columns of kind kNull never have
  // data.
  if (Get<std::int16_t>(row_ + col_.null_offset) != 0) return nullptr;
  return row_ + col_.offset;
}

bool FbCell::IsBlob() const {
  return col_.info.cell == CellKind::kTextBlob || col_.info.cell == CellKind::kBinaryBlob;
}

bool FbCell::IsText() const {
  return col_.info.cell == CellKind::kFixedText || col_.info.cell == CellKind::kVarText;
}

std::string_view FbCell::TextBytes() const {
  const unsigned char* p = Data();
  // The view points into the row message and is valid only while that message is.
  return p == nullptr || !IsText() ? std::string_view() : Bytes(p);
}

// SQL_SHORT and SQL_LONG are read as 2 and 4 bytes; every other sql_type is read as 8 bytes.
std::int64_t FbCell::RawInt(const unsigned char* p) const {
  switch (col_.meta.sql_type) {
    case SQL_SHORT: return Get<std::int16_t>(p);
    case SQL_LONG: return Get<std::int32_t>(p);
    default: return Get<std::int64_t>(p);
  }
}

std::string_view FbCell::Bytes(const unsigned char* p) const {
  const char* c = reinterpret_cast<const char*>(p);
  switch (col_.info.cell) {
    case CellKind::kVarText:
    // Variable-length values carry a two-byte length before their bytes: 03 00 'a' 'b' 'c' gives
    // "abc".
    case CellKind::kVarBytes: return std::string_view(c + 2, Get<std::uint16_t>(p));
    case CellKind::kFixedText: {
      std::size_t n = col_.meta.length;
      while (n > 0 && c[n - 1] == ' ') --n;
      return std::string_view(c, n);
    }
    case CellKind::kFixedBytes: return std::string_view(c, col_.meta.length);
    default: return {};
  }
}

std::string FbCell::BlobBytes(const unsigned char* p) const {
  TDbConnection* conn = query_.Connection();
  if (conn == nullptr) throw EDbError("No database connection assigned");
  // The blob id is taken from the message, and the whole blob is opened and read again on every
  // call.
  return ReadWholeBlob(*conn, Get<ISC_QUAD>(p));
}

void FbCell::CannotRead(const char* type_name) const {
  throw EConvertError("Cannot access field '" + Utf16ToDbText(col_.name) + "' as type " +
                      type_name);
}

std::u16string FbCell::Text(const unsigned char* p) const {
  switch (col_.info.cell) {
    case CellKind::kNull: return {};
    case CellKind::kInteger: return IntToText(RawInt(p));
    // Scaled and date-time values are formatted through their typed readers, so text matches what
    // AsCurrency, AsFloat and AsDateTime return.
    case CellKind::kScaledCurrency: return CurrencyToText(AsCurrency());
    case CellKind::kScaledFloat:
    case CellKind::kFloat:
    case CellKind::kDouble: return FloatToText(AsFloat());
    case CellKind::kDate:
    case CellKind::kTime:
    case CellKind::kTimestamp: return DateTimeToText(AsDateTime());
    case CellKind::kBoolean: return Get<unsigned char>(p) != 0 ? u"True" : u"False";
    case CellKind::kFixedText:
    case CellKind::kVarText: return DbTextToUtf16(Bytes(p));
    case CellKind::kFixedBytes:
    case CellKind::kVarBytes: return BytesToChars(Bytes(p));
    case CellKind::kTextBlob: return DbTextToUtf16(BlobBytes(p));
    case CellKind::kBinaryBlob: return BytesToChars(BlobBytes(p));
  }
  // Reached only for a cell kind the switch does not list.
  return {};
}

std::u16string FbCell::AsString() const {
  const unsigned char* p = Data();
  return p == nullptr ? std::u16string() : Text(p);
}

std::int32_t FbCell::AsInteger() const {
  std::int64_t v = AsLargeInt();
  // The 64-bit reading, including its rounding and parsing, is range-checked here, so out-of-range
  // values throw instead of wrapping.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    throw EConvertError("Value of field '" + Utf16ToDbText(col_.name) + "' is out of range");
  }
  return static_cast<std::int32_t>(v);
}

std::int64_t FbCell::AsLargeInt() const {
  const unsigned char* p = Data();
  if (p == nullptr) return 0;
  switch (col_.info.cell) {
    case CellKind::kInteger: return RawInt(p);
    case CellKind::kScaledCurrency:
    // Rounded to a whole number: at scale -2, raw 12345 gives 123, and raw 12350 gives 124 because
    // the remainder 50 counts as half.
    case CellKind::kScaledFloat: return DivRound(RawInt(p), kPow10[-col_.meta.scale]);
    case CellKind::kFloat:
    case CellKind::kDouble: return RoundToInt64(AsFloat(), col_.name);
    case CellKind::kBoolean: return Get<unsigned char>(p) != 0 ? 1 : 0;
    case CellKind::kDate:
    case CellKind::kTime:
    // Days with a fraction are truncated toward zero to whole days.
    case CellKind::kTimestamp: return static_cast<std::int64_t>(std::trunc(AsDateTime()));
    // Strings and blobs are parsed from their text.
    default: return TextToInt64(Text(p));
  }
}

// Currency is a 64-bit count of ten-thousandths, so 1 is returned as 10000.
std::int64_t FbCell::AsCurrency() const {
  const unsigned char* p = Data();
  if (p == nullptr) return 0;
  const int scale = -col_.meta.scale;
  auto scale_up = [&](std::int64_t v, int by) {
    std::int64_t f = kPow10[by];
    // The multiplication is checked before it is done, so an overflow throws rather than wraps.
    if (v > std::numeric_limits<std::int64_t>::max() / f ||
        v < std::numeric_limits<std::int64_t>::min() / f) {
      throw EConvertError("Value of field '" + Utf16ToDbText(col_.name) +
                          "' is out of the currency range");
    }
    return v * f;
  };
  switch (col_.info.cell) {
    case CellKind::kInteger: return scale_up(RawInt(p), 4);
    // The raw value is shifted up to four decimals: at scale -2, raw 12345 (123.45) is multiplied
    // by 100 to give 1234500.
    case CellKind::kScaledCurrency: return scale_up(RawInt(p), 4 - scale);
    // More than four decimals are divided away with rounding: at scale -6, raw 1234567 gives
    // 12346, that is 1.2346.
    case CellKind::kScaledFloat: return DivRound(RawInt(p), kPow10[scale - 4]);
    case CellKind::kFloat:
    case CellKind::kDouble: return RoundToInt64(AsFloat() * 10000.0, col_.name);
    case CellKind::kBoolean: return Get<unsigned char>(p) != 0 ? 10000 : 0;
    case CellKind::kDate:
    case CellKind::kTime:
    // A date-time becomes days times 10000, rounded.
    case CellKind::kTimestamp: return RoundToInt64(AsDateTime() * 10000.0, col_.name);
    default: return TextToCurrency(Text(p));
  }
}

double FbCell::AsFloat() const {
  const unsigned char* p = Data();
  if (p == nullptr) return 0.0;
  switch (col_.info.cell) {
    case CellKind::kInteger: return static_cast<double>(RawInt(p));
    case CellKind::kScaledCurrency:
    case CellKind::kScaledFloat:
      // At scale -3, raw 1500 gives 1.5.
      return static_cast<double>(RawInt(p)) / static_cast<double>(kPow10[-col_.meta.scale]);
    case CellKind::kFloat: return Get<float>(p);
    case CellKind::kDouble: return Get<double>(p);
    case CellKind::kBoolean: return Get<unsigned char>(p) != 0 ? 1.0 : 0.0;
    case CellKind::kDate:
    case CellKind::kTime:
    case CellKind::kTimestamp: return AsDateTime();
    default: return TextToFloat(Text(p));
  }
}

double FbCell::AsDateTime() const {
  const unsigned char* p = Data();
  if (p == nullptr) return 0.0;
  switch (col_.info.cell) {
    case CellKind::kDate: return FbDateToDays(Get<std::int32_t>(p));
    case CellKind::kTime: return FbTimeToDays(Get<std::uint32_t>(p));
    case CellKind::kTimestamp:
      // A timestamp is a 4-byte date followed by a 4-byte time at offset 4.
      return FbTimestampToDays(FbTimestamp{Get<std::int32_t>(p), Get<std::uint32_t>(p + 4)});
    case CellKind::kInteger:
    case CellKind::kScaledCurrency:
    case CellKind::kScaledFloat:
    case CellKind::kFloat:
    // Numbers are taken as a count of days through AsFloat.
    case CellKind::kDouble: return AsFloat();
    // CannotRead never returns, so this case does not fall through into the text parsing below.
    case CellKind::kBoolean: CannotRead("DateTime");
    default: return TextToDateTime(Text(p));
  }
}

bool FbCell::AsBoolean() const {
  const unsigned char* p = Data();
  if (p == nullptr) return false;
  switch (col_.info.cell) {
    case CellKind::kBoolean: return Get<unsigned char>(p) != 0;
    case CellKind::kInteger:
    case CellKind::kScaledCurrency:
    case CellKind::kScaledFloat: return RawInt(p) != 0;
    case CellKind::kFloat:
    case CellKind::kDouble: return AsFloat() != 0.0;
    case CellKind::kDate:
    case CellKind::kTime:
    case CellKind::kTimestamp: CannotRead("Boolean");
    default: return TextToBoolean(Text(p));
  }
}

Variant FbCell::AsVariant() const {
  const unsigned char* p = Data();
  // A null value is Null whatever the column's kind.
  if (p == nullptr) return Variant::Null();
  switch (col_.info.cell) {
    case CellKind::kNull: return Variant::Null();
    case CellKind::kInteger:
      // The variant keeps the column's integer width.
      switch (col_.meta.sql_type) {
        case SQL_SHORT: return Variant::Int16(Get<std::int16_t>(p));
        case SQL_LONG: return Variant::Int32(Get<std::int32_t>(p));
        default: return Variant::Int64(Get<std::int64_t>(p));
      }
    case CellKind::kScaledCurrency: return Variant::Currency(AsCurrency());
    case CellKind::kScaledFloat:
    case CellKind::kFloat:
    case CellKind::kDouble: return Variant::Double(AsFloat());
    case CellKind::kDate:
    case CellKind::kTime:
    case CellKind::kTimestamp: return Variant::Date(AsDateTime());
    case CellKind::kBoolean: return Variant::Boolean(Get<unsigned char>(p) != 0);
    case CellKind::kFixedText:
    case CellKind::kVarText:
    // Text kinds become a UString, while the binary kinds below become a String of the characters
    // BytesToChars makes.
    case CellKind::kTextBlob: return Variant::UString(Text(p));
    case CellKind::kFixedBytes:
    case CellKind::kVarBytes:
    case CellKind::kBinaryBlob: return Variant::String(Text(p));
  }
  return Variant::Null();
}

std::unique_ptr<TDbBlobStream> FbCell::CreateBlobStream() const {
  // The checks run in order: a non-blob column throws even when its value is null, and a missing
  // connection throws even for a null blob.
  if (!IsBlob()) {
    throw EDbError("Field '" + Utf16ToDbText(col_.name) + "' is not a blob");
  }
  const unsigned char* p = Data();
  TDbConnection* conn = query_.Connection();
  if (conn == nullptr) throw EDbError("No database connection assigned");
  if (p == nullptr) {
    // A null blob reads as empty.
    struct Empty final : TDbBlobStream {
      std::uint64_t Size() override { return 0; }
      std::size_t Read(void*, std::size_t) override { return 0; }
    };
    return std::make_unique<Empty>();
  }
  // The stream opens the blob at once and borrows the connection, which must outlive it.
  return std::make_unique<FbBlobStream>(*conn, Get<ISC_QUAD>(p));
}

}  // namespace vorn::db
