/*
 * Each case builds a fresh program folder in the temp directory, with chosen files below bin\. The
 * test points logging there and calls WarnIfNoEmbeddedEngine. It then checks both the callback's
 * boxes and the files written below LOG.
 */
#include "shell/embedded_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/log_testing.h"
#include "protocol/text/rpc_errors.h"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;

// The UTF-8 bytes are copied into a std::string for functions that take UTF-8 narrow strings.
std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Joins every file in the folder into one text; a missing folder gives an empty text.
std::string ReadLogs(const fs::path& folder) {
  std::string text;
  if (!fs::exists(folder)) return text;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text += s.str();
  }
  return text;
}

TEST(EmbeddedEngine, WithoutTheEngineTheLogAndTheBoxNameBothWaysOut) {
  struct Case {
    const char* what;
    bool local_host_db;                 // no server.txt
    std::vector<const char*> in_bin;    // files below bin\ .
    bool warned;
  };
  const Case cases[] = {
      {"our client alone", true, {"fbclient.dll"}, true},
      {"the kit's client and engine", true, {"fbclient.dll", "plugins\\engine12.dll"}, false},
      {"no client: the installed Firebird's", true, {}, false},
      {"a server.txt: no engine needed", false, {"fbclient.dll"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A non-ASCII folder name exercises the UTF-8 to wide path conversion.
    const fs::path app = fs::temp_directory_path() / u8"vorn máy chủ nhúng";
    // Clearing the folder drops the previous case's files and logs, so each case starts fresh.
    fs::remove_all(app);
    fs::create_directories(app / "bin" / "plugins");
    for (const char* file : c.in_bin) std::ofstream(app / "bin" / file) << "x";
    // Setting the program path inside the folder makes the log land in the LOG folder read below.
    log_testing::SetProgramPath(Utf8(app / "VORNSERVER.exe"));
    StartLogging();
    std::vector<std::u16string> boxes;
    WarnIfNoEmbeddedEngine(c.local_host_db, Utf8(app) + "\\",
                           [&](std::u16string_view caption, std::u16string_view text) {
                             boxes.push_back(std::u16string(caption) + u"|" + std::u16string(text));
                           });
    StopLogging();
    const std::string log = ReadLogs(app / "LOG");
    if (!c.warned) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(log.find("engine12.dll"), std::string::npos) << log;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::u16string(kNoEngineCaption) + u"|" + kNoEngineText);
    // The log holds UTF-8, so the wide text is converted before searching.
    const std::string text = Utf8FromUtf16(kNoEngineText);
    // The text must name both ways out: a server.txt, and copying the kit's files into bin\.
    for (const char* way : {"server.txt", "bin\\plugins\\engine12.dll", "vào bin\\."}) {
      EXPECT_NE(text.find(way), std::string::npos) << way;
    }
    EXPECT_NE(log.find(text), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace vorn::shell
