#ifndef VORN_PROTOCOL_VALUE_CODE_GATHERER_H_
#define VORN_PROTOCOL_VALUE_CODE_GATHERER_H_

#include <cstddef>
#include <string_view>

#include "protocol/value/code_buffer.h"
#include "protocol/value/value_object.h"

namespace vorn::code_internal {

// Writes a container's members into a stack buffer and appends that to the
// output in large pieces: a dataset row of ten cells becomes one append
// instead of ten. Members whose code may be long go to the output directly.
// What is gathered reaches the output only through Flush, which the writer
// calls before it returns; after a failure the output is dropped anyway.
// Owned by one writer; no locks.
class CodeGatherer {
 public:
  // `out` must outlive the gatherer.
  explicit CodeGatherer(TRpcHugeString& out) : out_(out), at_(buffer_) {}
  CodeGatherer(const CodeGatherer&) = delete;
  CodeGatherer& operator=(const CodeGatherer&) = delete;

  // A container header, "<spec>=<count>;".
  void Header(std::string_view spec, std::size_t count);
  // The code of `object`, or the null element for nullptr.
  void Value(const TRpcValueObject* object);
  // The UTF-8 of a field name and `mark` after it.
  void NameAnd(std::u16string_view name, char mark);
  // Appends what is gathered to the output.
  void Flush() {
    out_.bytes().append(buffer_, at_);
    at_ = buffer_;
  }

 private:
  static constexpr std::size_t kBufferBytes = 4 * kShortCodeBytes;

  void MakeRoom() {
    if (static_cast<std::size_t>(buffer_ + kBufferBytes - at_) < kShortCodeBytes) Flush();
  }

  TRpcHugeString& out_;
  char* at_;  // the end of what is gathered, in buffer_
  char buffer_[kBufferBytes];
};

}  // namespace vorn::code_internal

#endif  // VORN_PROTOCOL_VALUE_CODE_GATHERER_H_
