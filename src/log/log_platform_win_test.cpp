/*
 * Tests the daily log on Windows end to end. Each test gets a program folder under the temporary
 * directory, named with Vietnamese letters and the process id, and the clock is pinned to a fixed
 * local moment. The tests check the file name and line format, appending while another handle
 * holds the file open, and falling back to the temporary LOG folder. A last test checks the
 * delimiter search, the executable path and the temporary folder directly.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "log/log.h"
#include "log/log_platform.h"
#include "log/log_testing.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Builds the moment from local calendar fields through mktime, with tm_isdst -1 so the library
// decides daylight time. The stamp LocalTime writes back then matches these fields in any time
// zone.
Clock::time_point LocalMoment(int year, int month, int day, int hour, int minute, int second, int millis) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

// Copies the path's UTF-8 bytes one for one into std::string, the form log_testing and
// log_internal take.
std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Binary mode keeps each "\r\n" as two bytes, so the expected texts can include them.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A program folder of its own (with a Vietnamese name, as installations
// have), logging on, system clock restored.
class LogWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart, and remove_all clears what an earlier
    // run left behind.
    root_ = fs::temp_directory_path() / (u8"vorn_log_tệp_" + std::u8string(reinterpret_cast<const char8_t*>(
                                                                std::to_string(GetCurrentProcessId()).c_str())));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // SetProgramPath also clears the resolved folder, so the next line resolves LOG under this
    // root.
    log_testing::SetProgramPath(Utf8(root_ / "VORNSERVER.exe"));
    StartLogging();
  }
  void TearDown() override {
    StopLogging();
    // An empty function restores the system clock, since Now falls back to it when no clock is
    // set.
    log_testing::SetClock({});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void FixClock(Clock::time_point t) {
    log_testing::SetClock([t] { return t; });
  }

  fs::path root_;
};

TEST_F(LogWinTest, LinesGoToLogBesideTheExeNamedAfterItAndTheDay) {
  // The moment 2024-03-05 08:15:42.317 yields the stamp "2024-03-05 08:15:42.317; " and the file
  // day "2024_03_05".
  FixClock(LocalMoment(2024, 3, 5, 8, 15, 42, 317));
  WriteLog(u"SERVER STOPPED.");
  WriteLog(u"Số người sử dụng");
  EXPECT_EQ(ReadFile(root_ / "LOG" / "VORNSERVER.exe.2024_03_05.log"),
            "2024-03-05 08:15:42.317; SERVER STOPPED.\r\n2024-03-05 08:15:42.317; Số người sử dụng\r\n");
  EXPECT_EQ(log_testing::LogFolder(), Utf8(root_ / "LOG") + "\\");
}

TEST_F(LogWinTest, AReaderHoldingTheFileOpenDoesNotLoseLines) {
  FixClock(LocalMoment(2024, 3, 5, 9, 0, 0, 0));
  WriteLog(u"first");
  const fs::path file = root_ / "LOG" / "VORNSERVER.exe.2024_03_05.log";
  // Another program reading (and allowing writers) while the server logs.
  HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  WriteLog(u"second");
  CloseHandle(reader);
  EXPECT_EQ(ReadFile(file), "2024-03-05 09:00:00.000; first\r\n2024-03-05 09:00:00.000; second\r\n");
}

TEST_F(LogWinTest, FallsBackToTheTempFolderWhenLogCannotBeMade) {
  // The program "lives" under a regular file: its LOG folder cannot exist.
  const fs::path blocker = root_ / "not_a_folder";
  // A regular file where the program's folder should be makes MakeDirectory fail, and
  // ResolveFolder then switches to the temporary LOG folder.
  std::ofstream(blocker) << "x";
  log_testing::SetProgramPath(Utf8(blocker / "VORNSERVER.exe"));
  FixClock(LocalMoment(2024, 3, 5, 10, 0, 0, 0));
  WriteLog(u"to temp");
  const std::string folder = log_internal::TempFolder() + "LOG\\";
  EXPECT_EQ(log_testing::LogFolder(), folder);
  const fs::path file = fs::path(std::u8string(folder.begin(), folder.end())) / "VORNSERVER.exe.2024_03_05.log";
  const std::string content = ReadFile(file);
  // The search uses find rather than equality because the temporary folder's file is shared and
  // may hold other lines.
  EXPECT_NE(content.find("2024-03-05 10:00:00.000; to temp\r\n"), std::string::npos);
  std::error_code ec;
  fs::remove(file, ec);
}

TEST(LogPlatformWin, FolderDelimitersAndExecutablePath) {
  // In "C:\Server\VORNSERVER.exe" the last backslash sits at index 9, after "C:\Server".
  EXPECT_EQ(log_internal::LastDelimiter("C:\\Server\\VORNSERVER.exe"), 9u);
  EXPECT_EQ(log_internal::LastDelimiter("C:VORNSERVER.exe"), 1u);
  EXPECT_EQ(log_internal::LastDelimiter("VORNSERVER.exe"), std::string::npos);
  const std::string exe = log_internal::ExecutablePath();
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe") << exe;
  // This holds only when the test binary runs from a drive letter that is not a mapped network
  // drive; otherwise ExecutablePath returns the UNC form.
  EXPECT_EQ(exe[1], ':') << exe;
  const std::string temp = log_internal::TempFolder();
  EXPECT_EQ(temp.back(), '\\') << temp;
  EXPECT_TRUE(log_internal::IsDirectory(temp)) << temp;
}

}  // namespace
}  // namespace vorn
