// vorn-call: the command-line client of the VORN server. See --help.

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/deflate/rpc_compression.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "tools/call_builder.h"
#include "tools/http_post.h"
#include "tools/program_arguments.h"
#include "tools/reply_printer.h"

namespace {

// Exit codes: 1 when the reply holds an exception value, 2 for an HTTP status other than 200, 3
// for transport failures or an undecodable reply, and 64 for command-line mistakes.
constexpr int kExitException = 1;
constexpr int kExitStatus = 2;
constexpr int kExitTransport = 3;
constexpr int kExitUsage = 64;

// "-" reads all of standard input. Any other name is read as a binary file, and a file that can
// not be opened counts as a usage error.
std::string ReadAll(const std::string& file) {
  if (file == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw vorn::cli::UsageError("can not read " + file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Run(const std::vector<std::string>& args) {
  using namespace vorn;
  using namespace vorn::cli;
  CallOptions options;
  std::string body;
  try {
    options = ParseCommandLine(args);
    if (options.help) {
      std::cout << UsageText();
      return 0;
    }
    if (options.raw) {
      body = ReadAll(options.raw_file);
    } else {
      // Each call is turned into value code and appended, so several calls travel one after
      // another in a single request body.
      for (const auto& call : options.calls) body += call->toCode();
    }
  } catch (const UsageError& e) {
    std::cerr << "vorn-call: " << e.what() << "\n(see vorn-call --help)\n";
    return kExitUsage;
  } catch (const RpcError& e) {
    std::cerr << "vorn-call: " << e.what() << "\n";
    return kExitUsage;
  }
  if (options.compress) {
    body = ZlibCompress(body, ZlibLevel(TRpcCompressLevel::cDefault));
    // The compressed body ends with one zero byte, the same form the tests give DecodeReply for a
    // compressed reply.
    body.push_back('\0');
  }

  HttpReply reply;
  try {
    reply = HttpPost(options.host, options.port, RequestTarget(options), body,
                     options.timeout_seconds);
  } catch (const TransportError& e) {
    std::cerr << "vorn-call: " << e.what() << "\n";
    return kExitTransport;
  }
  // The session id goes to stderr, even on a failed status, so stdout holds only the reply's
  // values.
  if (const std::string id = reply.Cookie("ID"); !id.empty()) {
    std::cerr << "session: " << id << "\n";
  }
  if (reply.status != 200) {
    std::cerr << "vorn-call: HTTP " << reply.status << " " << reply.status_text << "\n";
    return kExitStatus;
  }

  try {
    if (options.raw) {
      // In raw mode the reply's value code is written out unparsed, after any compression is
      // undone.
      const std::string code = UncompressedReply(reply.body);
      std::cout.write(code.data(), static_cast<std::streamsize>(code.size()));
      std::cout.flush();
      return 0;
    }
    int status = 0;
    bool first = true;
    for (const auto& value : DecodeReply(reply.body)) {
      // An exception value goes to stderr and sets exit code 1, but the values after it are still
      // printed.
      if (value->GetType() == rpc_Exception) {
        std::cerr << "error: " << TextToUtf8(value->asException()) << "\n";
        status = kExitException;
        continue;
      }
      // Readable output puts a blank line between values; with show_code each value is already
      // exactly one line.
      if (!first && !options.show_code) std::cout << "\n";
      first = false;
      if (options.show_code) {
        std::cout << value->toCode() << "\n";
      } else {
        PrintValue(std::cout, value.get());
      }
    }
    std::cout.flush();
    return status;
  } catch (const RpcError& e) {
    std::cerr << "vorn-call: the reply is not valid value code: " << e.what() << "\n";
    return kExitTransport;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = vorn::cli::ProgramArguments(argc, argv);
  try {
    return Run(args);
  } catch (const std::exception& e) {
    std::cerr << "vorn-call: " << e.what() << "\n";
    return kExitTransport;
  }
}
