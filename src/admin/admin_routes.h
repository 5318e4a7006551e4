#ifndef VORN_ADMIN_ADMIN_ROUTES_H_
#define VORN_ADMIN_ADMIN_ROUTES_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::admin {

// A GET (or HEAD) request to the admin port, as a route sees it.
struct AdminRequest {
  std::string path;   // the target before any '?'
  std::string query;  // after the '?', or ""
};

// What a route answers.
struct AdminReply {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further header lines
};

using AdminHandler = std::function<AdminReply(const AdminRequest&)>;

// The admin port's paths, each answered by one handler. Filled before the
// listener starts, then only read (from the listener's thread).
class AdminRoutes {
 public:
  // `path` is matched exactly (e.g. "/metrics"); a second Add for the same
  // path replaces the first.
  void Add(std::string path, AdminHandler handler) { routes_[std::move(path)] = std::move(handler); }
  // The handler of `path`, or nullptr.
  [[nodiscard]] const AdminHandler* Find(std::string_view path) const {
    const auto it = routes_.find(path);
    return it == routes_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, AdminHandler, std::less<>> routes_;
};

}  // namespace vorn::admin

#endif  // VORN_ADMIN_ADMIN_ROUTES_H_
