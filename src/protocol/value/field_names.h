#ifndef VORN_PROTOCOL_VALUE_FIELD_NAMES_H_
#define VORN_PROTOCOL_VALUE_FIELD_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The ordered field names of a record or dataset. Lookup ignores the case of
// the ASCII letters a to z only; a name keeps the case it was added with.
// Small lists are scanned; beyond a few names a hash index is built on the
// first lookup and kept up to date, so records of thousands of fields stay
// linear to build and read. When a name occurs twice (only code can do
// that), lookup finds the first. Owned by its record or dataset; no locks.
class TRpcFieldNames {
 public:
  [[nodiscard]] int Count() const { return static_cast<int>(names_.size()); }
  // Empty text out of range.
  [[nodiscard]] const std::u16string& Name(int index) const;
  // The field number, or -1.
  [[nodiscard]] int Find(std::u16string_view name) const;
  // Appends without looking for an existing name; returns its number.
  int Append(std::u16string name);
  // Find, or append when missing.
  int FindOrAppend(std::u16string_view name);
  void Reserve(std::size_t n) { names_.reserve(n); }
  void Clear();

  // Whether two names are equal ignoring the case of ASCII a to z.
  [[nodiscard]] static bool SameName(std::u16string_view a, std::u16string_view b);

 private:
  static constexpr int kIndexFrom = 8;
  void BuildIndex() const;
  void IndexInsert(int number) const;

  std::vector<std::u16string> names_;
  // Open-addressing table of field numbers + 1 (0 = free), size a power of two.
  mutable std::vector<std::int32_t> index_;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_FIELD_NAMES_H_
