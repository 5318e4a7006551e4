#ifndef VORN_TOOLS_DEMO_DB_TARGET_H_
#define VORN_TOOLS_DEMO_DB_TARGET_H_

#include <optional>
#include <string>
#include <string_view>

namespace vorn::cli {

// Where vorn-demo-db makes the database: a local file through the embedded
// engine, or a file on a Firebird server named the way Firebird's own tools
// name it. Plain data.
struct DemoDbTarget {
  std::string server;  // "" for a local file; else the host, "host/port" with a port
  std::string path;    // the file, as the engine or the server sees it
};

// Reads the command-line argument: "host:/path/VORN.FDB",
// "host/3050:/path/VORN.FDB" or "[::1]/3050:/path/VORN.FDB" name a file on a
// server (the path after the colon must be absolute); anything else is a
// local path. Nothing for an empty argument, an empty host or path, or a
// port that is not a number from 1 to 65535.
[[nodiscard]] std::optional<DemoDbTarget> ParseDemoDbTarget(std::string_view arg);

}  // namespace vorn::cli

#endif  // VORN_TOOLS_DEMO_DB_TARGET_H_
