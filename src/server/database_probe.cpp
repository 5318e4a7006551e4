/*
 * Records in the health figures whether the database answers. Recent database activity counts as
 * an answer; otherwise it runs one trivial query on a borrowed connection. Every outcome,
 * including a failure, ends in a SetProbe call.
 */
#include "server/database_probe.h"

#include <exception>
#include <string>

#include "db/db_query.h"
#include "server/borrowed_connection.h"

namespace vorn {

namespace {

constexpr char kPoolBusy[] = "mọi kết nối cơ sở dữ liệu đều đang bận";

}  // namespace

void TDatabaseProbe::ProbeOnce(TRemoteFunctionContext& context, figures::Registry& registry) {
  figures::Health& health = registry.health;
  const auto now = figures::Health::Clock::now();
  if (now - health.LastDatabaseTouch() < kRecent) {
    health.SetProbe(true, {}, now);
    return;
  }
  // Asking a full pool would count as a refused call and say nothing new.
  if (registry.pool.max.Value() > 0 && registry.pool.in_use.Value() >= registry.pool.max.Value()) {
    health.SetProbe(false, kPoolBusy);
    return;
  }
  try {
    TBorrowedConnection conn(context);
    db::TDbQuery query;
    query.SetUniDirectional(true);
    query.SetConnection(&conn.Connection());
    query.SetSQL(u"SELECT 1 FROM RDB$DATABASE");
    query.ExecuteSingleton();
    query.Close();
    health.SetProbe(true, {});
  } catch (const std::exception& e) {
    health.SetProbe(false, e.what());
  } catch (...) {
    health.SetProbe(false, "lỗi không rõ khi hỏi cơ sở dữ liệu");
  }
}

}  // namespace vorn
