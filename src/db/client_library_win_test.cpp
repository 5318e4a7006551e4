#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/client_library.h"
#include "db/db_error.h"
#include "db/fb_client.h"

namespace vorn::db {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The message of the EDbError that loading `file` raises; "" when it loads.
std::string LoadError(const std::string& file) {
  try {
    (void)TFbClient::Load(file);
  } catch (const EDbError& e) {
    return e.what();
  }
  return {};
}

TEST(ClientLibraryWin, TheProgramsOwnCopyInBinIsLoadedFirst) {
  // AppPath bin\fbclient.dll, in a folder whose name is not ASCII: the
  // stand-in loads, and fails for lacking the client's entry point, naming
  // the file it loaded.
  const fs::path app = fs::temp_directory_path() / u8"vorn ứng dụng";
  fs::create_directories(app / "bin");
  const fs::path copy = app / "bin" / "fbclient.dll";
  fs::copy_file(VORN_FBCLIENT_STAND_IN, copy, fs::copy_options::overwrite_existing);
  const std::string message = LoadError(Utf8(copy));
  EXPECT_NE(message.find(Utf8(copy)), std::string::npos) << message;
  EXPECT_NE(message.find("lacks fb_get_master_interface"), std::string::npos) << message;
}

TEST(ClientLibraryWin, WithoutTheProgramsCopyTheSystemsFbclientIsLoaded) {
  // No Firebird is installed here, so the system's fbclient.dll is missing
  // too: the error names it and gives the system's reason.
  const std::string message = LoadError("C:\\nonexistent\\bin\\fbclient.dll");
  EXPECT_EQ(message.rfind("Cannot load the Firebird client library fbclient.dll: ", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("Cannot load the Firebird client library fbclient.dll: ").size());
}

TEST(ClientLibraryWin, RegularFilesOnly) {
  EXPECT_TRUE(client_library::IsRegularFile(VORN_FBCLIENT_STAND_IN));
  EXPECT_FALSE(client_library::IsRegularFile(Utf8(fs::temp_directory_path())));
  EXPECT_FALSE(client_library::IsRegularFile(""));
  EXPECT_FALSE(client_library::IsRegularFile("C:\\nonexistent\\fbclient.dll"));
}

}  // namespace
}  // namespace vorn::db
