#ifndef VORN_ADMIN_FIGURE_ROUTES_H_
#define VORN_ADMIN_FIGURE_ROUTES_H_

#include <functional>

#include "admin/admin_routes.h"
#include "figures/json_writer.h"
#include "figures/registry.h"

namespace vorn::admin {

// Adds the operator's paths over `registry` (which outlives the routes):
//   GET /live     200 "OK" while the client listener's event loops answer,
//                 else 503 with the reason;
//   GET /ready    200 "OK" while the database probe is healthy, else 503
//                 with its reason as text;
//   GET /metrics  the figures in the Prometheus text format 0.0.4;
//   GET /stat     the figures as JSON (figures/stat_json.h); `more_stat`,
//                 when set, adds members (e.g. the minute history).
void AddFigureRoutes(AdminRoutes& routes, figures::Registry& registry,
                     std::function<void(figures::JsonWriter&)> more_stat = {});

}  // namespace vorn::admin

#endif  // VORN_ADMIN_FIGURE_ROUTES_H_
