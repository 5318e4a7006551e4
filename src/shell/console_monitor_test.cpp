/*
 * Checks ConsoleMonitor against two in-memory streams. Log lines must pass through unchanged, and
 * a label must be written only when its text changes. A listen error must go to the error stream,
 * with each CR LF turned into LF. Streams owns the open_memstream buffers and reads back what was
 * written.
 */
#include "shell/console_monitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vorn::shell {
namespace {

// Two in-memory streams that the monitor writes to.
class Streams {
 public:
  // open_memstream stores the buffer pointer and size through the addresses it is given, and
  // updates them on each fflush and on fclose.
  Streams() : out_(open_memstream(&out_buf_, &out_size_)), err_(open_memstream(&err_buf_, &err_size_)) {}
  ~Streams() {
    // The streams are closed before their buffers are freed, because until fclose a stream may
    // still reallocate its buffer.
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_buf_);
    std::free(err_buf_);
  }
  std::FILE* out() { return out_; }
  std::FILE* err() { return err_; }
  // The fflush brings out_buf_ and out_size_ up to date, so the returned string holds everything
  // written so far.
  std::string Out() {
    std::fflush(out_);
    return std::string(out_buf_, out_size_);
  }
  std::string Err() {
    std::fflush(err_);
    return std::string(err_buf_, err_size_);
  }

 private:
  // These are declared before out_ and err_ so that their nullptr initializers run before
  // open_memstream fills them in; declared later, they would overwrite its results.
  char* out_buf_ = nullptr;
  std::size_t out_size_ = 0;
  char* err_buf_ = nullptr;
  std::size_t err_size_ = 0;
  std::FILE* out_;
  std::FILE* err_;
};

TEST(ConsoleMonitor, WritesLogLinesAndLabelChangesOnly) {
  Streams s;
  ConsoleMonitor monitor(s.out(), s.err());
  monitor.SetLabel1("Số người sử dụng");  // the initial text: no change
  monitor.SetLabel1("Server started. Port: 8181");
  monitor.AppendLog("Server started.");
  monitor.SetConnectCount("Số người sử dụng: 1");
  // The second 1. call differs from the text before it, so it is written. The third is unchanged,
  // so only one 1. line appears.
  monitor.SetConnectCount("Số người sử dụng: 1.");
  monitor.SetConnectCount("Số người sử dụng: 1.");  // unchanged
  monitor.AppendLog("Client login: 127.0.0.1  40000 - 2024-03-05 08:15:42");
  EXPECT_EQ(s.Out(),
            "Label1: Server started. Port: 8181\n"
            "Server started.\n"
            "lblConnectCount: Số người sử dụng: 1\n"
            "lblConnectCount: Số người sử dụng: 1.\n"
            "Client login: 127.0.0.1  40000 - 2024-03-05 08:15:42\n");
  EXPECT_EQ(s.Err(), "");
}

TEST(ConsoleMonitor, WritesTheStatusLineOnlyWhenItChanges) {
  Streams s;
  ConsoleMonitor monitor(s.out(), s.err());
  const std::string idle = "Lượt gọi/giây: 0,0 | p99: - | Kết nối CSDL: 0/200 | Phiên làm việc: 0";
  const std::string busy = "Lượt gọi/giây: 3,2 | p99: 12 ms | Kết nối CSDL: 1/200 | Phiên làm việc: 1";
  // Of the five calls, only three texts differ from the one before: the first idle, busy, and the
  // return to idle. The output therefore has three lines.
  for (const std::string& line : {idle, idle, idle, busy, idle}) monitor.SetStatusLine(line);
  EXPECT_EQ(s.Out(), "lblStatus: " + idle + "\nlblStatus: " + busy + "\nlblStatus: " + idle + "\n");
}

TEST(ConsoleMonitor, ListenErrorGoesToTheErrorStreamOneLinePerLine) {
  Streams s;
  ConsoleMonitor monitor(s.out(), s.err());
  // The CR of the CR LF is dropped and one LF is added at the end. Nothing reaches the out stream.
  monitor.ShowListenError("Error starting WebServer!\r\nEBindError>Address already in use");
  EXPECT_EQ(s.Err(), "Error starting WebServer!\nEBindError>Address already in use\n");
  EXPECT_EQ(s.Out(), "");
}

}  // namespace
}  // namespace vorn::shell
