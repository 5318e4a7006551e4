/*
 * Reads the element forms of value code: a specifier such as "AR" up to its "=", then either plain
 * content ending at ";" or counted content "n\"...\";". ReadValueObject peeks the specifier, maps
 * it to a value type and lets a new object of that type read itself from the position, returning
 * nullptr for the null element. ReadWholeValue also requires that the whole text is used. The
 * element readers move the position only after the whole element has passed its checks.
 */
#include "protocol/value/code_reader.h"

#include <algorithm>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/code_internal.h"

namespace vorn {

using code_internal::ThrowInfo;

namespace {

// The value type of a specifier, or -1.
int SpecifierType(std::string_view spec) {
  // Only specifiers of one or two letters are known, and any other length gives -1.
  if (spec.size() == 1) {
    switch (spec[0]) {
      case 'B': return rpc_Boolean;
      case 'C': return rpc_Currency;
      case 'D': return rpc_DateTime;
      case 'E': return rpc_Exception;
      case 'F': return rpc_Float;
      case 'I': return rpc_Integer;
      case 'K': return rpc_Cardinal;
      case 'L': return rpc_LargeInt;
      case 'O': return rpc_OID;
      case 'S': return rpc_String;
      case 'T': return rpc_Text;
      case 'V': return rpc_Variable;
      case 'W': return rpc_WideString;
      case 'X': return rpc_Null;
      default: return -1;
    }
  }
  if (spec.size() == 2) {
    if (spec == "AR") return rpc_Array;
    if (spec == "BS") return rpc_ByteStream;
    if (spec == "BA") return rpc_ByteArray;
    if (spec == "DS") return rpc_DataSet;
    if (spec == "FC") return rpc_Function;
    if (spec == "RE") return rpc_Record;
  }
  return -1;
}

// The first checks both element readers share; returns the offset of "=".
std::size_t CheckElementStart(std::string_view code, std::int64_t position, std::string_view tag,
                              std::size_t min_after_tag) {
  if (position < 0) ThrowInfo("Starting position < 0 !?");
  const auto p = static_cast<std::uint64_t>(position);
  if (p >= code.size()) ThrowInfo("No more data. Starting position beyond end-of-String.");
  // This check comes before code[eq] is read, so eq lies inside the text. For example, tag "AR"
  // with min_after_tag 1 needs at least 3 bytes from p.
  if (code.size() - p < tag.size() + min_after_tag) ThrowInfo("Not enough data to include type info.");
  const std::size_t eq = p + tag.size();
  if (code[eq] != '=') ThrowInfo("End Mark not found.");
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (code[p + i] != tag[i]) ThrowInfo("Expected object type specifier not found.");
  }
  return eq;
}

// The offset of the first `c` at or after `from`, or npos. Cells are a few
// bytes long: a plain loop over the first ones beats a library call.
std::size_t FindNear(std::string_view code, char c, std::size_t from) {
  // At most 16 bytes from `from` are scanned by hand, and after them find searches the rest. The
  // result is npos when the text ends within those 16 bytes.
  const std::size_t stop = std::min(code.size(), from + 16);
  for (std::size_t i = from; i < stop; ++i) {
    if (code[i] == c) return i;
  }
  return stop < code.size() ? code.find(c, stop) : std::string_view::npos;
}

}  // namespace

std::string_view PeekTypeSpecifier(std::string_view code, std::int64_t position) {
  if (position < 0) ThrowInfo("Starting position < 0 !?");
  const auto p = static_cast<std::uint64_t>(position);
  // The specifier is every byte from position up to the first '='.
  const std::size_t eq = p < code.size() ? FindNear(code, '=', p) : std::string_view::npos;
  if (eq == std::string_view::npos) ThrowInfo("Object type specifier not found.");
  std::string_view spec = code.substr(p, eq - p);
  if (SpecifierType(spec) < 0) {
    std::u16string m = u"Unknown object type specifier at ";
    // The position in the message is counted from 1.
    m += code_internal::Decimal(position + 1);
    m += u": ";
    m += code_internal::BytesAsChars(spec);
    ThrowInfo(std::move(m));
  }
  return spec;
}

std::string_view ReadPlainElement(std::string_view code, std::int64_t& position, std::string_view tag) {
  const std::size_t eq = CheckElementStart(code, position, tag, 1);
  // Content runs up to the first ';', so plain content cannot hold a ';'.
  const std::size_t end = FindNear(code, ';', eq + 1);
  if (end == std::string_view::npos) ThrowInfo("END-MARK missing.");
  position = static_cast<std::int64_t>(end + 1);
  return code.substr(eq + 1, end - eq - 1);
}

std::string_view ReadCountedElement(std::string_view code, std::int64_t& position, std::string_view tag) {
  const std::size_t eq = CheckElementStart(code, position, tag, 2);
  if (code[eq + 1] == ';') {
    position = static_cast<std::int64_t>(eq + 2);
    return {};
  }
  const std::size_t quote = FindNear(code, '"', eq + 1);
  if (quote == std::string_view::npos) ThrowInfo("String START-MARK missing.");
  std::int64_t n = 0;
  std::string_view length = code.substr(eq + 1, quote - eq - 1);
  // A negative length would point back into the text: as unusable as none.
  if (!length.empty() && (!TryBytesToInt64(length, &n) || n < 0)) ThrowInfo("Length value missing.");
  const std::size_t after = code.size() - (quote + 1);  // bytes after the opening quote
  // There must be room for n bytes plus the closing quote and ';'. For example, `T=3"abc";` at 0
  // has eq 1, quote 3 and after 5, so n = 3 fits, close is 7, and the position moves to 9 with
  // content "abc".
  if (after < 2 || static_cast<std::uint64_t>(n) > after - 2) ThrowInfo("Not enough data.");
  const std::size_t close = quote + 1 + static_cast<std::size_t>(n);
  if (code[close] != '"') ThrowInfo("String END-MARK missing.");
  if (code[close + 1] != ';') ThrowInfo("COMMAND END-MARK missing.");
  position = static_cast<std::int64_t>(close + 2);
  return code.substr(quote + 1, static_cast<std::size_t>(n));
}

std::unique_ptr<TRpcValueObject> ReadValueObject(std::string_view code, std::int64_t& position) {
  // The guard lasts through from_Code, so value reads made while this object reads itself count
  // toward the depth.
  code_internal::NestingGuard guard;
  std::string_view spec = PeekTypeSpecifier(code, position);
  const int type = SpecifierType(spec);
  if (type == rpc_Null) {
    (void)ReadPlainElement(code, position, "X");
    return nullptr;
  }
  std::unique_ptr<TRpcValueObject> object = ObjectFromType(type);
  object->from_Code(code, position);
  return object;
}

std::unique_ptr<TRpcValueObject> ReadWholeValue(std::string_view code) {
  std::int64_t position = 0;
  std::unique_ptr<TRpcValueObject> object = ReadValueObject(code, position);
  // Any bytes left after the one value fail the read.
  if (static_cast<std::uint64_t>(position) != code.size()) ThrowInfo("String contains more data than expected.");
  return object;
}

}  // namespace vorn
