#ifndef VORN_SHELL_CONSOLE_MONITOR_H_
#define VORN_SHELL_CONSOLE_MONITOR_H_

#include <cstdio>
#include <mutex>
#include <string>

#include "shell/monitor_events.h"

namespace vorn::shell {

// The monitor when no display is available: what the window would show,
// written to a stream. Log lines are written as they are; a label is written
// as "<label name>: <text>" whenever its text changes; the listen error goes
// to the error stream. Thread-safe: may be touched from any thread.
class ConsoleMonitor : public MonitorView {
 public:
  // `out` and `err` stay open while this object lives.
  ConsoleMonitor(std::FILE* out, std::FILE* err);

  [[nodiscard]] bool OnViewThread() const override { return true; }
  void SetLabel1(const std::string& text) override;
  void SetConnectCount(const std::string& text) override;
  void SetStatusLine(const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void ShowListenError(const std::string& text) override;

 private:
  void SetLabel(const char* name, std::string& current, const std::string& text);
  void Write(std::FILE* stream, const std::string& text);

  std::FILE* const out_;
  std::FILE* const err_;
  std::mutex mu_;
  std::string label1_;         // Guarded by mu_
  std::string connect_count_;  // Guarded by mu_
  std::string status_line_;    // Guarded by mu_
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_CONSOLE_MONITOR_H_
