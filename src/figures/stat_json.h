#ifndef VORN_FIGURES_STAT_JSON_H_
#define VORN_FIGURES_STAT_JSON_H_

#include <functional>
#include <string>

#include "figures/json_writer.h"
#include "figures/snapshot.h"

namespace vorn::figures {

// The snapshot as the JSON of GET /stat, for people and scripts. Times are
// ISO 8601 UTC texts, durations milliseconds, sizes bytes. No full session ID
// appears: sessions are named by their first 8 characters.
//
// {
//   "version": "1.0.0.0", "now": "2026-12-15T21:50:00.123Z",
//   "start_time": "...", "uptime_seconds": 12.5,
//   "health": {"live": true, "ready": true, "reason": ""},
//   "http": {"requests": {"1xx": 0, "2xx": 10, "3xx": 0, "4xx": 1, "5xx": 0},
//            "received_bytes": 0, "sent_bytes": 0,
//            "connections_accepted": 0, "connections_open": 0},
//   "calls": {"total": 10, "errors": 1, "in_flight": 0, "oldest_start": null | "...",
//             "p50_ms": 0.7, "p99_ms": 4.9},
//   "functions": [{"name": "select", "calls": 3, "errors": 0, "min_ms": 0.4,
//                  "avg_ms": 0.9, "max_ms": 2.1, "p99_ms": 2.0, "last_error": ""}, ...],
//                  (all ten labels, in kFunctionNames order)
//   "slowest": [{"function": "select", "ms": 2.1, "session": "0A1B2C3D",
//                "client": "127.0.0.1", "when": "..."}, ...],   (at most 20, slowest first)
//   "pool": {"max": 200, "in_use": 0, "free": 200, "busy_refused": 0,
//            "reconnects": 0, "cancelled": 0, "wait_p99_ms": 0.01},
//   "sessions": {"alive": 1, "created": 1,
//                "ended": {"logout": 0, "expiry": 0, "other": 0},
//                "list": [{"id": "0A1B2C3D", "client": "127.0.0.1",
//                          "idle_seconds": 3.2, "in_use": false}]},
//   "getid": {"groups": 0, "avg_group_size": 0, "commit_p99_ms": 0},
//   "compression": {"input_bytes": 0, "output_bytes": 0, "stored_replies": 0},
//   "log": {"lines": 0, "write_failures": 0},
//   "process": {"resident_bytes": 0, "cpu_seconds": 0, "open_fds": 0,
//               "open_handles": null, "threads": 0}
//   ... then whatever `more` adds (e.g. "history").
// }
//
// `more`, when set, writes further members (Key + value pairs) into the
// outer object after these.
[[nodiscard]] std::string StatJson(const Snapshot& s, const std::function<void(JsonWriter&)>& more = {});

// "2026-12-15T21:50:00.123Z".
[[nodiscard]] std::string IsoTime(std::chrono::system_clock::time_point t);

}  // namespace vorn::figures

#endif  // VORN_FIGURES_STAT_JSON_H_
