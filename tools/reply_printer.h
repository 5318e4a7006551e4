#ifndef VORN_TOOLS_REPLY_PRINTER_H_
#define VORN_TOOLS_REPLY_PRINTER_H_

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/rpc_info.h"

// Reading a reply body and printing its values for people. Free functions;
// no state.
namespace vorn::cli {

// The values of a reply body, in order; a body ending in 0x00 is inflated
// first. Throws RpcError when the body is not valid code.
[[nodiscard]] std::vector<std::unique_ptr<TRpcValue>> DecodeReply(std::string_view body);

// The reply's code bytes with the compression undone. Throws RpcError when a
// marked body does not inflate.
[[nodiscard]] std::string UncompressedReply(std::string_view body);

// Prints `value` readably (nullptr prints NULL): scalars plainly, records as
// "name: value" lines, arrays as "[i] value" lines, nested containers
// indented by two blanks per level, datasets as aligned tables.
void PrintValue(std::ostream& out, const TRpcValueObject* value, int indent = 0);

// A scalar (or a short note for a container) as one line of text.
[[nodiscard]] std::string ScalarText(const TRpcValueObject* value);

}  // namespace vorn::cli

#endif  // VORN_TOOLS_REPLY_PRINTER_H_
