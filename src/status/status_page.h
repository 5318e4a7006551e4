#ifndef VORN_STATUS_STATUS_PAGE_H_
#define VORN_STATUS_STATUS_PAGE_H_

#include <string_view>
#include <vector>

namespace vorn::status {

// A file the admin listener serves for the status page: the page itself,
// the charting library it draws with and that library's licence, all built
// into the program. Immutable.
struct PageAsset {
  std::string_view content_type;
  std::string_view body;
};

// The asset at `path` ("/" is the page), or null when there is none.
[[nodiscard]] const PageAsset* FindPageAsset(std::string_view path);

// The paths of every asset, the page's first.
[[nodiscard]] std::vector<std::string_view> PageAssetPaths();

}  // namespace vorn::status

#endif  // VORN_STATUS_STATUS_PAGE_H_
