/*
 * Registers four paths on the admin routes, each a lambda holding a pointer to the registry. /live
 * and /ready answer plain text with 200 or 503. /metrics and /stat call Take() on the registry on
 * every request and render the result as Prometheus text or as JSON, with `more_stat` passed along
 * to StatJson.
 */
#include "admin/figure_routes.h"

#include <string>
#include <utility>

#include "figures/prometheus_text.h"
#include "figures/stat_json.h"

namespace vorn::admin {

namespace {

constexpr char kLoopsSilent[] = "Máy chủ không trả lời: vòng xử lý kết nối bị treo hoặc chưa chạy";

AdminReply Text(int status, std::string text) {
  AdminReply reply;
  reply.status = status;
  // Every plain-text body ends in one newline: Text(200, "OK") answers "OK\n".
  reply.body = std::move(text) + "\n";
  return reply;
}

}  // namespace

void AddFigureRoutes(AdminRoutes& routes, figures::Registry& registry,
                     std::function<void(figures::JsonWriter&)> more_stat) {
  figures::Registry* r = &registry;
  routes.Add("/live", [r](const AdminRequest&) {
    return r->health.LoopsAnswering() ? Text(200, "OK") : Text(503, kLoopsSilent);
  });
  routes.Add("/ready", [r](const AdminRequest&) {
    const figures::Health::Probe probe = r->health.Database();
    return probe.healthy ? Text(200, "OK") : Text(503, probe.reason);
  });
  routes.Add("/metrics", [r](const AdminRequest&) {
    AdminReply reply;
    reply.content_type = std::string(figures::kPrometheusContentType);
    reply.body = figures::PrometheusText(r->Take());
    return reply;
  });
  routes.Add("/stat", [r, more = std::move(more_stat)](const AdminRequest&) {
    AdminReply reply;
    reply.content_type = "application/json; charset=utf-8";
    reply.body = figures::StatJson(r->Take(), more);
    return reply;
  });
}

}  // namespace vorn::admin
