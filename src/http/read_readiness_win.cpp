#include "http/read_readiness.h"

namespace vorn::http {

// Windows completes a read when data comes instead of trying it first: a
// read started at once costs no empty system call there.
std::unique_ptr<ReadReadiness> ReadReadiness::Make(boost::asio::io_context&) { return nullptr; }

}  // namespace vorn::http
