// Every text-form parser over arbitrary bytes. What parses must be written
// back by the matching writer into text that parses to the same value; UTF-8
// decoding must be stable under re-encoding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_fail.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace {

using vorn::fuzz::Fail;

// Runs the parse and reports whether it succeeded. Only EConvertError counts as a refusal; any
// other exception escapes, and libFuzzer reports it as a crash.
template <class Parse>
bool TryParse(Parse&& parse) {
  try {
    parse();
    return true;
  } catch (const vorn::EConvertError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  (void)BytesToBoolean(bytes);

  std::int64_t i64 = 0;
  // Whatever parses as a 64-bit integer must be written by AppendIntText into text that parses
  // back to the very same number.
  if (TryParse([&] { i64 = BytesToInt64(bytes); })) {
    std::string text;
    AppendIntText(text, i64);
    if (BytesToInt64(text) != i64) Fail("integer text does not read back", bytes, text);
  }
  std::int32_t i32 = 0;
  // The second 64-bit parse runs outside TryParse. So bytes that the 32-bit parser accepts must
  // also be accepted by the 64-bit parser, and both must give the same value.
  if (TryParse([&] { i32 = BytesToInt32(bytes); }) && i32 != BytesToInt64(bytes)) {
    Fail("32-bit and 64-bit parses disagree", bytes, "");
  }

  double f = 0;
  // Only the text is checked for stability, not the value. Write, read back, write again must give
  // the same characters, so a writer that rounds passes as long as its output is a fixed point.
  if (TryParse([&] { f = BytesToFloat(bytes); }) && !std::isnan(f)) {
    std::string text;
    AppendFloatText(text, f);
    std::string again;
    AppendFloatText(again, BytesToFloat(text));
    if (again != text) Fail("float text is not stable", text, again);
    // The byte writer's output is widened char by char into UTF-16. It must match the UTF-16
    // writer exactly.
    if (FloatToText(f) != std::u16string(text.begin(), text.end())) {
      Fail("float text differs between the two writers", text, "");
    }
  }

  std::int64_t cur = 0;
  if (TryParse([&] { cur = BytesToCurrency(bytes); })) {
    std::string text;
    AppendCurrencyText(text, cur);
    if (BytesToCurrency(text) != cur) Fail("currency text does not read back", bytes, text);
  }

  double dt = 0;
  if (TryParse([&] { dt = BytesToDateTime(bytes); })) {
    // Parsing the raw bytes and parsing the same bytes after 8-bit string decoding must give the
    // same date-time.
    if (TextToDateTime(BytesToRpcString(bytes)) != dt) {
      Fail("date-time parses of bytes and text disagree", bytes, "");
    }
    std::string text;
    AppendDateTimeText(text, dt);
    std::string again;
    AppendDateTimeText(again, BytesToDateTime(text));
    if (again != text) Fail("date-time text is not stable", text, again);
  }

  // The first decode of arbitrary bytes may alter them. After that, encoding must match
  // Utf8Length's prediction, and decoding the encoded text must give back the same UTF-16.
  const std::u16string decoded = Utf8ToText(bytes);
  std::string encoded;
  AppendUtf8(encoded, decoded);
  if (encoded.size() != Utf8Length(decoded)) Fail("UTF-8 length disagrees", encoded, "");
  if (Utf8ToText(encoded) != decoded) Fail("UTF-8 is not stable", bytes, encoded);
  // Once decoded, an 8-bit string must survive encode-then-decode unchanged.
  if (BytesToRpcString(RpcStringToBytes(BytesToRpcString(bytes))) != BytesToRpcString(bytes)) {
    Fail("8-bit string bytes do not round-trip", bytes, "");
  }
  (void)Utf16FromUtf8(bytes);
  return 0;
}
