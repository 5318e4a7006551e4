/*
 * Builds the status page's admin extras: one route per page asset that replies with that asset's
 * content type and body, and a /stat hook that adds the recorder's history.
 */
#include "shell/status_page_routes.h"

#include <string>

#include "status/status_page.h"

namespace vorn::shell {

AdminExtras StatusPageExtras(const status::FiguresRecorder& recorder) {
  AdminExtras extras;
  extras.add_routes = [](admin::AdminRoutes& routes) {
    for (std::string_view path : status::PageAssetPaths()) {
      const status::PageAsset* asset = status::FindPageAsset(path);
      // Each asset is looked up once, when the routes are added; a request only copies its stored
      // text.
      routes.Add(std::string(path), [asset](const admin::AdminRequest&) {
        admin::AdminReply reply;
        reply.content_type = std::string(asset->content_type);
        reply.body = std::string(asset->body);
        return reply;
      });
    }
  };
  extras.more_stat = [&recorder](figures::JsonWriter& w) {
    w.Key("history");
    recorder.WriteHistory(w, status::MinuteHistory::kDayOfMinutes);
  };
  return extras;
}

}  // namespace vorn::shell
