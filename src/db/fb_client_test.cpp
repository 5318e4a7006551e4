#include "db/fb_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/testing_db.h"

namespace vorn::db {
namespace {

TEST(FbClientTest, LoadsTheNamedLibraryOrFallsBackToTheSystemsOne) {
  TFbClient& fallback = TFbClient::Load("/nonexistent/bin/libfbclient.so");
  EXPECT_EQ(fallback.library_path(), "libfbclient.so.2");
  EXPECT_EQ(&TFbClient::Load("/other/missing/libfbclient.so"), &fallback)
      << "one object per loaded library";
  EXPECT_NE(fallback.master(), nullptr);

  // A file that is no client library fails with the loader's reason.
  testing::ScratchDatabase db;
  const std::string not_a_library = db.dir() + "/libfbclient.so";
  std::FILE* f = std::fopen(not_a_library.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not an ELF file", f);
  std::fclose(f);
  try {
    (void)TFbClient::Load(not_a_library);
    FAIL() << "loaded a text file";
  } catch (const EDbError& e) {
    EXPECT_NE(std::string(e.what()).find(not_a_library), std::string::npos) << e.what();
  }
}

// The shutdown ends the client for the rest of the process, so it runs in a
// child process of its own.
void AttachShutDownAttach(const TDbConnectionParams& params, const std::string& dir) {
  {
    TDbConnection c(params);
    c.Connect();
  }
  TFbClient::ShutdownAll();
  try {
    TDbConnection c(params);
    c.Connect();
  } catch (const EDbError& e) {
    std::fprintf(stderr, "refused: %s\n", e.what());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);  // exit() skips the scratch database's cleanup
    std::exit(0);
  }
  std::exit(1);
}

TEST(FbClientDeathTest, ShutdownEndsTheClientForTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ScratchDatabase db;
  EXPECT_EXIT(AttachShutDownAttach(db.Params(), db.dir()), ::testing::ExitedWithCode(0),
              "refused: ");
}

}  // namespace
}  // namespace vorn::db
