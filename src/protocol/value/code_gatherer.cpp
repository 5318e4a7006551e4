/*
 * Gathers a container's header, members and field names into a stack buffer, making sure
 * kShortCodeBytes are free before each piece. It flushes before any piece written straight to the
 * output, so the output keeps the order of the calls.
 */
#include "protocol/value/code_gatherer.h"

#include <charconv>

#include "protocol/value/code_internal.h"

namespace vorn::code_internal {

void CodeGatherer::Header(std::string_view spec, std::size_t count) {
  MakeRoom();
  for (char c : spec) *at_++ = c;
  *at_++ = '=';
  at_ = std::to_chars(at_, at_ + 24, count).ptr;
  *at_++ = ';';
}

void CodeGatherer::Value(const TRpcValueObject* object) {
  MakeRoom();
  if (object == nullptr) {
    *at_++ = 'X';
    *at_++ = '=';
    *at_++ = ';';
    return;
  }
  if (char* end = object->WriteShortCode(at_)) {
    at_ = end;
    return;
  }
  Flush();
  object->to_Code(out_);
}

void CodeGatherer::NameAnd(std::u16string_view name, char mark) {
  MakeRoom();
  // Each UTF-16 unit takes at most three UTF-8 bytes, plus one byte for the mark.
  if (name.size() * 3 + 1 <= kShortCodeBytes) {
    at_ = WriteUtf8(at_, name);
    *at_++ = mark;
    return;
  }
  Flush();
  AppendUtf8Name(out_.bytes(), name);
  out_.bytes().push_back(mark);
}

}  // namespace vorn::code_internal
