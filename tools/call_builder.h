#ifndef VORN_TOOLS_CALL_BUILDER_H_
#define VORN_TOOLS_CALL_BUILDER_H_

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/rpc_info.h"

// The command line of vorn-call: options and the calls it builds from
// "name=text" / "name:=typed" parameters. Free functions; no state.
namespace vorn::cli {

// A command line that cannot be understood; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CallOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8181;
  std::string path = "/biolife";
  std::string session;  // "" (none), "NEW" or an ID, sent as ?ID=
  std::string action;   // sent as ACTION= when set
  bool compress = false;
  bool show_code = false;         // print the reply's code, not the readable form
  bool raw = false;               // body from `raw_file`, reply code bytes to stdout
  std::string raw_file;           // "-" for standard input
  int timeout_seconds = 60;
  bool help = false;
  std::vector<std::unique_ptr<TRpcFunctionInfo>> calls;
};

// Reads the whole command line (without the program name). Throws UsageError.
[[nodiscard]] CallOptions ParseCommandLine(const std::vector<std::string>& args);

// One call from its function name and parameter arguments.
[[nodiscard]] std::unique_ptr<TRpcFunctionInfo> BuildCall(std::string_view function_name,
                                                          const std::vector<std::string>& params);

// The value of a "name:=" parameter (nullptr for null). Throws UsageError.
[[nodiscard]] std::unique_ptr<TRpcValueObject> ParseTypedValue(std::string_view text);

// The request target: path plus "?ID=...&ACTION=..." as set.
[[nodiscard]] std::string RequestTarget(const CallOptions& options);

// The --help text.
[[nodiscard]] std::string UsageText();

}  // namespace vorn::cli

#endif  // VORN_TOOLS_CALL_BUILDER_H_
