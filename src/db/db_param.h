#ifndef VORN_DB_DB_PARAM_H_
#define VORN_DB_DB_PARAM_H_

#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/variant.h"

namespace vorn::db {

// One named parameter of a statement. Its value is sent in the type its
// variant kind picks (text as VARCHAR, integers as INTEGER or BIGINT,
// currency as NUMERIC(18,4), floats as DOUBLE PRECISION, dates as TIMESTAMP,
// booleans as BOOLEAN); Firebird converts to the column's type. An unset
// parameter is NULL. Belongs to its statement; same thread rule.
class TDbParam {
 public:
  explicit TDbParam(std::u16string name) : name_(std::move(name)) {}

  [[nodiscard]] const std::u16string& Name() const { return name_; }
  [[nodiscard]] const Variant& Value() const { return value_; }
  void SetValue(const Variant& value) { value_ = value; }
  void SetAsString(std::u16string_view text) { value_ = Variant::UString(std::u16string(text)); }
  void Clear() { value_ = Variant::Null(); }

  // Marker positions (0-based) where the name occurs in the statement.
  [[nodiscard]] const std::vector<int>& positions() const { return positions_; }
  void AddPosition(int position) { positions_.push_back(position); }

 private:
  std::u16string name_;
  Variant value_ = Variant::Null();
  std::vector<int> positions_;
};

}  // namespace vorn::db

#endif  // VORN_DB_DB_PARAM_H_
