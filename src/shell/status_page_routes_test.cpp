/*
 * Checks StatusPageExtras end to end. It registers the routes on a fresh table and calls each
 * expected path, then runs the /stat hook inside an object and inspects the JSON text.
 */
#include "shell/status_page_routes.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::shell {
namespace {

TEST(StatusPageExtras, ServesThePageItsFilesAndTheHistoryInStat) {
  status::FiguresRecorder recorder([] { return status::FiguresSample{}; });
  status::FiguresSample sample;
  sample.pool_max = 200;
  // One sample is recorded so that the history written below has a pool_max entry to look for.
  recorder.Record(sample, 6'000'000);
  const AdminExtras extras = StatusPageExtras(recorder);

  admin::AdminRoutes routes;
  extras.add_routes(routes);
  struct Case {
    const char* path;
    const char* content_type;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/chart.min.js", "text/javascript; charset=utf-8"},
      {"/chart.js.copyright", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const admin::AdminHandler* handler = routes.Find(c.path);
    ASSERT_NE(handler, nullptr);
    const admin::AdminReply reply = (*handler)(admin::AdminRequest{c.path, ""});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, c.content_type);
    EXPECT_FALSE(reply.body.empty());
  }

  figures::JsonWriter w;
  w.BeginObject();
  extras.more_stat(w);
  w.EndObject();
  // rfind at position 0 works as a prefix test: history must be the object's first member and must
  // open with its minute length.
  EXPECT_EQ(w.Text().rfind("{\"history\":{\"minute_seconds\":60,", 0), 0u) << w.Text();
  EXPECT_NE(w.Text().find("\"pool_max\":[200]"), std::string::npos) << w.Text();
}

}  // namespace
}  // namespace vorn::shell
