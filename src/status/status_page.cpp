/*
 * Serves the status page's assets from bytes linked into the program. A fixed table maps each path
 * to a content type and a view of those bytes. FindPageAsset matches a path exactly, and
 * PageAssetPaths lists the paths in table order.
 */
#include "status/status_page.h"

#include <array>
#include <cstddef>

namespace vorn::status {

// Generated at build time from status_page.html and Debian's libjs-chart.js
// (cmake/EmbedFile.cmake).
namespace embedded {
extern const unsigned char kStatusPageHtml[];
extern const std::size_t kStatusPageHtmlSize;
extern const unsigned char kChartJs[];
extern const std::size_t kChartJsSize;
extern const unsigned char kChartJsCopyright[];
extern const std::size_t kChartJsCopyrightSize;
}  // namespace embedded

namespace {

// The view spans exactly `size` bytes of the static array, with no copy.
std::string_view View(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

struct Route {
  std::string_view path;
  PageAsset asset;
};

// Built once on first call and returned by reference, so the PageAsset pointers FindPageAsset
// returns stay valid for the rest of the program.
const std::array<Route, 3>& Routes() {
  static const std::array<Route, 3> routes{{
      {"/", {"text/html; charset=utf-8", View(embedded::kStatusPageHtml, embedded::kStatusPageHtmlSize)}},
      {"/chart.min.js",
       {"text/javascript; charset=utf-8", View(embedded::kChartJs, embedded::kChartJsSize)}},
      {"/chart.js.copyright",
       {"text/plain; charset=utf-8", View(embedded::kChartJsCopyright, embedded::kChartJsCopyrightSize)}},
  }};
  return routes;
}

}  // namespace

std::vector<std::string_view> PageAssetPaths() {
  std::vector<std::string_view> paths;
  for (const Route& route : Routes()) paths.push_back(route.path);
  return paths;
}

const PageAsset* FindPageAsset(std::string_view path) {
  for (const Route& route : Routes()) {
    // Exact comparison with no normalisation, so "/../chart.min.js" or "/chart.js" finds nothing.
    if (route.path == path) return &route.asset;
  }
  return nullptr;
}

}  // namespace vorn::status
