#ifndef VORN_PROTOCOL_VALUE_VARIANT_H_
#define VORN_PROTOCOL_VALUE_VARIANT_H_

#include <cstdint>
#include <string>
#include <utility>

namespace vorn {

// The kinds a dynamically typed scalar can hold. They are the kinds that
// `asValue` exchanges and that the database layer passes parameters and
// column values as; every kind keeps its width and signedness because the
// value type chosen on a write depends on it.
enum class VarKind : std::uint8_t {
  kEmpty,     // never assigned
  kNull,      // SQL NULL
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUInt8,
  kUInt16,
  kUInt32,
  kUInt64,    // no value type takes it: writing it fails
  kSingle,
  kDouble,
  kCurrency,  // 64-bit count of ten-thousandths
  kDate,      // days since 1899-12-30, fraction = time of day
  kOleStr,    // OLE (wide) string
  kString,    // 8-bit string: one character per byte, characters 0..255
  kUString,   // Unicode string
  kBoolean,
  kOther,     // arrays and anything else: writing it fails
};

// A dynamically typed scalar. Copyable value type; no locks.
class Variant {
 public:
  Variant() = default;  // kEmpty

  static Variant Null() { return Variant(VarKind::kNull); }
  static Variant Int8(std::int8_t v) { return Int(VarKind::kInt8, v); }
  static Variant Int16(std::int16_t v) { return Int(VarKind::kInt16, v); }
  static Variant Int32(std::int32_t v) { return Int(VarKind::kInt32, v); }
  static Variant Int64(std::int64_t v) { return Int(VarKind::kInt64, v); }
  static Variant UInt8(std::uint8_t v) { return Int(VarKind::kUInt8, v); }
  static Variant UInt16(std::uint16_t v) { return Int(VarKind::kUInt16, v); }
  static Variant UInt32(std::uint32_t v) { return Int(VarKind::kUInt32, v); }
  static Variant UInt64(std::uint64_t v) {
    return Int(VarKind::kUInt64, static_cast<std::int64_t>(v));
  }
  static Variant Single(float v) { return Real(VarKind::kSingle, v); }
  static Variant Double(double v) { return Real(VarKind::kDouble, v); }
  // `ten_thousandths` is the currency scaled by 10000 (12.5 -> 125000).
  static Variant Currency(std::int64_t ten_thousandths) {
    return Int(VarKind::kCurrency, ten_thousandths);
  }
  static Variant Date(double days) { return Real(VarKind::kDate, days); }
  static Variant OleStr(std::u16string s) { return Str(VarKind::kOleStr, std::move(s)); }
  static Variant String(std::u16string s) { return Str(VarKind::kString, std::move(s)); }
  static Variant UString(std::u16string s) { return Str(VarKind::kUString, std::move(s)); }
  static Variant Boolean(bool v) { return Int(VarKind::kBoolean, v ? 1 : 0); }
  static Variant Other() { return Variant(VarKind::kOther); }

  [[nodiscard]] VarKind kind() const { return kind_; }
  [[nodiscard]] bool IsEmptyOrNull() const {
    return kind_ == VarKind::kEmpty || kind_ == VarKind::kNull;
  }
  [[nodiscard]] bool IsInteger() const {
    return kind_ >= VarKind::kInt8 && kind_ <= VarKind::kUInt64;
  }
  [[nodiscard]] bool IsString() const {
    return kind_ == VarKind::kOleStr || kind_ == VarKind::kString ||
           kind_ == VarKind::kUString;
  }

  // Raw payloads. Integers (sign- or zero-extended by kind), currency and
  // boolean (0/1) live in `int_value`; single, double and date in
  // `real_value`; the three string kinds in `text`.
  [[nodiscard]] std::int64_t int_value() const { return int_; }
  [[nodiscard]] std::uint64_t uint_value() const { return static_cast<std::uint64_t>(int_); }
  [[nodiscard]] double real_value() const { return real_; }
  [[nodiscard]] const std::u16string& text() const { return text_; }
  [[nodiscard]] bool bool_value() const { return int_ != 0; }

  friend bool operator==(const Variant& a, const Variant& b) {
    return a.kind_ == b.kind_ && a.int_ == b.int_ && a.real_ == b.real_ && a.text_ == b.text_;
  }

 private:
  explicit Variant(VarKind k) : kind_(k) {}
  static Variant Int(VarKind k, std::int64_t v) {
    Variant r(k);
    r.int_ = v;
    return r;
  }
  static Variant Real(VarKind k, double v) {
    Variant r(k);
    r.real_ = v;
    return r;
  }
  static Variant Str(VarKind k, std::u16string s) {
    Variant r(k);
    r.text_ = std::move(s);
    return r;
  }

  VarKind kind_ = VarKind::kEmpty;
  std::int64_t int_ = 0;
  double real_ = 0.0;
  std::u16string text_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_VARIANT_H_
