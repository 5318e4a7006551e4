// vorn-demo-db: creates the demo database (UTF8, page size 8192, dialect 3),
// its tables and its demo data, in a local file through the embedded engine
// or on a Firebird server. See --help.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/engine_lock_folder.h"
#include "db/fb_client.h"
#include "db/sql_script.h"
#include "demo_sql.h"
#include "tools/demo_db_target.h"

namespace {

constexpr int kExitUsage = 64;

constexpr char kUsage[] = R"(Usage: vorn-demo-db <database>
       vorn-demo-db -h | --help

Creates the VORN demo database (page size 8192, UTF8, SQL dialect 3) with
its tables, the unit DV01 and the user ADMIN (password demo123). An
existing database is left alone.

<database> is either
  a local file, e.g. /opt/vorn-server/DATA/VORN.FDB, made through Firebird's
      embedded engine (its folder is made when missing; the engine's lock
      files go to the folder lock beside it, as the server's do, unless
      FIREBIRD_LOCK names another); or
  a file on a Firebird server, written as Firebird's tools write it:
      host:/path/VORN.FDB, host/port:/path/VORN.FDB or [::1]/port:/path/...
      The path is the server's; its folder must exist and be writable by
      the server's account (firebird on Debian).

Environment:
  VORN_DB_USER      database user name (default SYSDBA)
  VORN_DB_PASSWORD  database password (default pinecrest)
  The server instances use the same two variables to open the database.
)";

// An unset variable and an empty one both fall back, so VORN_DB_USER set to nothing acts as if
// unset.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

int Run(const vorn::cli::DemoDbTarget& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  vorn::db::TDbConnectionParams params;
  params.user_name = EnvOr("VORN_DB_USER", "SYSDBA");
  params.password = EnvOr("VORN_DB_PASSWORD", "pinecrest");
  // A target with no server part is a local file, opened through the embedded engine with an
  // absolute path.
  const bool local = target.server.empty();
  std::string shown;
  if (local) {
    // An existing local file is left untouched, and this counts as a failure with exit code 1.
    if (fs::exists(target.path, ec)) {
      std::fprintf(stderr, "vorn-demo-db: %s exists already; nothing done\n", target.path.c_str());
      return 1;
    }
    // ec keeps these calls from throwing. A failure to make the folder is not reported at this
    // point.
    const fs::path parent = fs::absolute(target.path, ec).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    // The lock folder the server will use for this database (DATA/lock):
    // the engine's default belongs to a Firebird server's group once one is
    // installed.
    vorn::db::UseOwnEngineLockFolder((parent / "").string());
    params.database = fs::absolute(target.path, ec).string();
    shown = params.database;
  } else {
    params.server = target.server;
    params.database = target.path;
    shown = target.server + ":" + target.path;
  }
  // Records whether the database now exists, which decides what is said after a failure on a
  // server.
  bool created = false;
  try {
    vorn::db::TDbConnection connection(params);
    connection.CreateDatabase(8192);  // the server refuses a file that exists
    created = true;
    vorn::db::RunSqlScript(connection, vorn::demo::kSchemaSql);
    vorn::db::RunSqlScript(connection, vorn::demo::kDemoDataSql);
    connection.Disconnect();
  } catch (const vorn::db::EDbError& e) {
    std::fprintf(stderr, "vorn-demo-db: %s\n", e.what());
    if (local) {
      // For a local file, whatever part was created is deleted, whether or not CreateDatabase
      // itself succeeded.
      fs::remove(params.database, ec);  // no half-made database
    } else if (created) {
      std::fprintf(stderr, "vorn-demo-db: %s was left half-made on the server; drop it (isql: DROP DATABASE)\n",
                   shown.c_str());
    }
    return 1;
  }
  std::printf("Created %s\n", shown.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> database;
  // An argument of two or more characters starting with - is an option, so a lone - is taken as a
  // database name.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.size() > 1 && arg.front() == '-') {
      std::fprintf(stderr, "vorn-demo-db: unknown option %s\n(see vorn-demo-db --help)\n", argv[i]);
      return kExitUsage;
    }
    if (database) {
      std::fprintf(stderr, "vorn-demo-db: one database only\n(see vorn-demo-db --help)\n");
      return kExitUsage;
    }
    database = std::string(arg);
  }
  if (!database) {
    std::fprintf(stderr, "vorn-demo-db: no database named\n(see vorn-demo-db --help)\n");
    return kExitUsage;
  }
  // Splits the name into server and path; an empty result means it matched neither a server form
  // nor a file.
  const std::optional<vorn::cli::DemoDbTarget> target = vorn::cli::ParseDemoDbTarget(*database);
  if (!target) {
    std::fprintf(stderr, "vorn-demo-db: '%s' is not a database (host/port:/path or a file)\n", database->c_str());
    return kExitUsage;
  }
  const int rc = Run(*target);
  // The client library is shut down after Run whatever its result, before the process exits.
  vorn::db::TFbClient::ShutdownAll();
  return rc;
}
