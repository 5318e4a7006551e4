// vorn-demo-db <path to VORN.FDB>: creates the demo database with the
// embedded engine (UTF8, page size 8192, dialect 3), its tables and its
// demo data. An existing file is left alone.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/fb_client.h"
#include "db/sql_script.h"
#include "demo_sql.h"

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

int Run(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::fprintf(stderr, "vorn-demo-db: %s exists already; nothing done\n", path.c_str());
    return 1;
  }
  const fs::path parent = fs::absolute(path, ec).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);

  vorn::db::TDbConnectionParams params;
  params.database = fs::absolute(path, ec).string();
  params.user_name = EnvOr("VORN_DB_USER", "SYSDBA");
  params.password = EnvOr("VORN_DB_PASSWORD", "pinecrest");
  try {
    vorn::db::TDbConnection connection(params);
    connection.CreateDatabase(8192);
    vorn::db::RunSqlScript(connection, vorn::demo::kSchemaSql);
    vorn::db::RunSqlScript(connection, vorn::demo::kDemoDataSql);
    connection.Disconnect();
  } catch (const vorn::db::EDbError& e) {
    std::fprintf(stderr, "vorn-demo-db: %s\n", e.what());
    fs::remove(path, ec);  // no half-made database
    return 1;
  }
  std::printf("Created %s\n", params.database.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn-demo-db <path to VORN.FDB>\n");
    return 2;
  }
  const int rc = Run(argv[1]);
  vorn::db::TFbClient::ShutdownAll();
  return rc;
}
