#ifndef VORN_SHELL_STATUS_PAGE_ROUTES_H_
#define VORN_SHELL_STATUS_PAGE_ROUTES_H_

#include "shell/admin_port.h"
#include "status/figures_recorder.h"

namespace vorn::shell {

// What the admin port serves for the status page: the page at "/", the
// charting library and its licence, and /stat's "history" member (the day
// of minutes `recorder` keeps). `recorder` outlives the admin listener.
[[nodiscard]] AdminExtras StatusPageExtras(const status::FiguresRecorder& recorder);

}  // namespace vorn::shell

#endif  // VORN_SHELL_STATUS_PAGE_ROUTES_H_
