#ifndef VORN_PROTOCOL_VALUE_CODE_READER_H_
#define VORN_PROTOCOL_VALUE_CODE_READER_H_

// Reading values from code. A position counts the bytes consumed so far;
// readers move it past what they read. Every failure throws ERpcInfo (number
// texts: EConvertError) and leaves the object being read empty.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/value/value_object.h"

namespace vorn {

// Containers nest at most this deep in code; deeper input fails with
// ERpcInfo "Nesting too deep: more than 512 levels.".
inline constexpr int kMaxCodeNesting = 512;

// Reads one value of any type; nullptr for a null ("X=...;").
[[nodiscard]] std::unique_ptr<TRpcValueObject> ReadValueObject(std::string_view code,
                                                               std::int64_t& position);

// Reads exactly one value from the whole text; bytes left over fail with
// "String contains more data than expected.".
[[nodiscard]] std::unique_ptr<TRpcValueObject> ReadWholeValue(std::string_view code);

// The value type specifier at `position` (not consumed), e.g. "AR".
[[nodiscard]] std::string_view PeekTypeSpecifier(std::string_view code, std::int64_t position);

// Element readers: the content of a plain ("tag=content;") or counted
// ("tag=n\"...\";") element with tag `tag`, moving `position` past it.
[[nodiscard]] std::string_view ReadPlainElement(std::string_view code, std::int64_t& position,
                                                std::string_view tag);
[[nodiscard]] std::string_view ReadCountedElement(std::string_view code, std::int64_t& position,
                                                  std::string_view tag);

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_CODE_READER_H_
