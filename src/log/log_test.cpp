/*
 * Tests the daily log by giving each test a fresh temporary folder as the program's location and
 * turning logging on. Most tests pin the clock through the log_testing hooks, so the file name and
 * time stamp can be predicted. They then call WriteLog with UTF-16 or UTF-8 text and read the file
 * back byte for byte. The cases cover the stamp format, CR LF endings, the change of day, falling
 * back to TMPDIR, stopping, making a removed folder again and concurrent writers. TearDown puts
 * the system clock back and removes the folder.
 */
#include "log/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_testing.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// A local wall-clock moment, whatever the machine's time zone.
Clock::time_point LocalMoment(int year, int month, int day, int hour, int minute, int second, int millis) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out daylight saving itself, so the same wall-clock moment comes out in any
  // zone, summer or winter.
  tm.tm_isdst = -1;
  // mktime counts whole seconds only, so the milliseconds are added afterwards; stamps such as
  // ".317" depend on it.
  return Clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

std::string ReadFile(const fs::path& path) {
  // Binary mode returns the CR LF bytes exactly as the log wrote them.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A program folder of its own per test, logging on, system clock restored.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn_log_test.XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl then names the new folder; a null
    // result stops SetUp here.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // The log folder is expected as a LOG folder beside this path, as LogFile and the LogFolder
    // checks show.
    log_testing::SetProgramPath((root_ / "VORNSERVER").string());
    StartLogging();
  }
  void TearDown() override {
    StopLogging();
    log_testing::SetClock({});
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  void FixClock(Clock::time_point t) {
    // t is captured by value, so every line written until the next FixClock gets the same instant.
    log_testing::SetClock([t] { return t; });
  }
  // For example, day "2024_03_05" gives root_/LOG/VORNSERVER.2024_03_05.log.
  fs::path LogFile(const std::string& day) const { return root_ / "LOG" / ("VORNSERVER." + day + ".log"); }

  fs::path root_;
};

TEST_F(LogTest, LineIsStampTextAndCrLf) {
  FixClock(LocalMoment(2024, 3, 5, 8, 15, 42, 317));
  WriteLog(u"SERVER STOPPED.");
  // 08:15:42 plus 317 ms gives the stamp "2024-03-05 08:15:42.317", then "; ", the text and CR LF.
  EXPECT_EQ(ReadFile(LogFile("2024_03_05")), "2024-03-05 08:15:42.317; SERVER STOPPED.\r\n");
  EXPECT_EQ(log_testing::LogFolder(), (root_ / "LOG").string() + "/");
}

TEST_F(LogTest, LinesAppendToTheDaysFile) {
  FixClock(LocalMoment(2024, 12, 31, 0, 0, 0, 7));
  WriteLog(u"one");
  WriteLog(std::string_view("two"));
  EXPECT_EQ(ReadFile(LogFile("2024_12_31")),
            "2024-12-31 00:00:00.007; one\r\n2024-12-31 00:00:00.007; two\r\n");
}

TEST_F(LogTest, MidnightStartsANewFile) {
  // One millisecond apart across midnight: each line's own date picks its file, so the two lines
  // land in different files.
  FixClock(LocalMoment(2024, 3, 5, 23, 59, 59, 999));
  WriteLog(u"before");
  FixClock(LocalMoment(2024, 3, 6, 0, 0, 0, 0));
  WriteLog(u"after");
  EXPECT_EQ(ReadFile(LogFile("2024_03_05")), "2024-03-05 23:59:59.999; before\r\n");
  EXPECT_EQ(ReadFile(LogFile("2024_03_06")), "2024-03-06 00:00:00.000; after\r\n");
}

TEST_F(LogTest, TextIsWrittenAsGiven) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string want;  // after the time stamp
  };
  const Case cases[] = {
      {"vietnamese", u"Số người sử dụng", "Số người sử dụng\r\n"},
      // Each UTF-16 unit on its own: a surrogate pair becomes two 3-byte sequences.
      {"astral", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80\r\n"},
      {"cr lf inside", u"Error starting Web Server!\r\nEBindError>Address already in use",
       "Error starting Web Server!\r\nEBindError>Address already in use\r\n"},
      {"empty", u"", "\r\n"},
  };
  const std::string stamp = "2024-03-05 10:00:00.000; ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the file holds only that case's line and the folder must be made
    // again every time.
    fs::remove_all(root_ / "LOG");
    FixClock(LocalMoment(2024, 3, 5, 10, 0, 0, 0));
    WriteLog(c.text);
    EXPECT_EQ(ReadFile(LogFile("2024_03_05")), stamp + c.want);
  }
  // The UTF-8 form writes its bytes unchanged.
  fs::remove_all(root_ / "LOG");
  // The clock is still fixed from the last case, so the same stamp applies.
  WriteLog(std::string_view("Số người sử dụng"));
  EXPECT_EQ(ReadFile(LogFile("2024_03_05")), stamp + "Số người sử dụng\r\n");
}

TEST_F(LogTest, FallsBackToTheTempFolderWhenLogCannotBeMade) {
  // The program "lives" under a regular file, so its LOG folder cannot be
  // created even by root.
  const fs::path blocker = root_ / "not_a_folder";
  // The temporary stream writes "x" and closes at the end of the statement, leaving a regular file
  // where a folder is needed.
  std::ofstream(blocker) << "x";
  const fs::path tmp = root_ / "tmp";
  fs::create_directory(tmp);
  std::optional<std::string> old_tmpdir;
  // The old TMPDIR is kept so that it can be put back afterwards, or unset if there was none.
  if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
  setenv("TMPDIR", tmp.c_str(), 1);
  log_testing::SetProgramPath((blocker / "VORNSERVER").string());
  FixClock(LocalMoment(2024, 3, 5, 10, 0, 0, 0));

  WriteLog(u"to temp");
  WriteLog(u"again");

  if (old_tmpdir) {
    setenv("TMPDIR", old_tmpdir->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  // The fallback folder is TMPDIR's LOG folder, again ending in "/".
  EXPECT_EQ(log_testing::LogFolder(), (tmp / "LOG").string() + "/");
  EXPECT_EQ(ReadFile(tmp / "LOG" / "VORNSERVER.2024_03_05.log"),
            "2024-03-05 10:00:00.000; to temp\r\n2024-03-05 10:00:00.000; again\r\n");
}

TEST_F(LogTest, NothingIsCreatedAfterStopLogging) {
  // Lines written while logging is stopped are dropped, and the LOG folder is never created.
  StopLogging();
  WriteLog(u"lost");
  WriteLog(std::string_view("lost too"));
  EXPECT_FALSE(fs::exists(root_ / "LOG"));
  // Logging resumes, and the next write makes the folder.
  StartLogging();
  WriteLog(u"back");
  EXPECT_TRUE(fs::exists(root_ / "LOG"));
}

TEST_F(LogTest, AFolderRemovedWhileRunningIsMadeAgain) {
  FixClock(LocalMoment(2024, 3, 5, 10, 0, 0, 0));
  WriteLog(u"first");
  fs::remove_all(root_ / "LOG");
  WriteLog(u"second");
  // Only "second" appears, because "first" went with the removed folder.
  EXPECT_EQ(ReadFile(LogFile("2024_03_05")), "2024-03-05 10:00:00.000; second\r\n");
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveWithinALine) {
  FixClock(LocalMoment(2024, 3, 5, 10, 0, 0, 0));
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  // Each line is long, so a write that was not kept whole would show up as mixed letters inside
  // one line.
  constexpr std::size_t kWidth = 700;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Thread t writes only the letter 'a' + t, so the four threads use 'a' to 'd'.
      const std::u16string text(kWidth, static_cast<char16_t>(u'a' + t));
      for (int i = 0; i < kLines; ++i) WriteLog(text);
    });
  }
  for (std::thread& th : threads) th.join();

  const std::string content = ReadFile(LogFile("2024_03_05"));
  const std::string stamp = "2024-03-05 10:00:00.000; ";
  int lines = 0;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t end = content.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = content.substr(pos, end - pos);
    // These letters are one UTF-8 byte each, so a whole line is exactly 25 stamp bytes plus 700.
    ASSERT_EQ(line.size(), stamp.size() + kWidth) << "line " << lines;
    ASSERT_EQ(line.substr(0, stamp.size()), stamp);
    const char letter = line[stamp.size()];
    ASSERT_EQ(line.substr(stamp.size()), std::string(kWidth, letter)) << "line " << lines;
    ++lines;
    // Skips the two bytes of CR LF.
    pos = end + 2;
  }
  // 4 threads times 200 lines gives 800 lines.
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace vorn
