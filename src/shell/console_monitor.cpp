#include "shell/console_monitor.h"

#include "shell/monitor_texts.h"

namespace vorn::shell {

namespace {

// A terminal ends lines with LF; a CR LF inside a text would leave a stray CR.
std::string WithNewlines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  out += '\n';
  return out;
}

}  // namespace

ConsoleMonitor::ConsoleMonitor(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), label1_(kInitialCountLabel), connect_count_(kInitialCountLabel) {}

void ConsoleMonitor::Write(std::FILE* stream, const std::string& text) {
  const std::string line = WithNewlines(text);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

void ConsoleMonitor::SetLabel(const char* name, std::string& current, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (current == text) return;
  current = text;
  Write(out_, std::string(name) + ": " + text);
}

void ConsoleMonitor::SetLabel1(const std::string& text) { SetLabel("Label1", label1_, text); }

void ConsoleMonitor::SetConnectCount(const std::string& text) {
  SetLabel("lblConnectCount", connect_count_, text);
}

// A terminal would scroll away under a line every few seconds: the status
// line is written, like the labels, only when it says something new.
void ConsoleMonitor::SetStatusLine(const std::string& text) { SetLabel("lblStatus", status_line_, text); }

void ConsoleMonitor::AppendLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(mu_);
  Write(out_, line);
}

void ConsoleMonitor::ShowListenError(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  Write(err_, text);
}

}  // namespace vorn::shell
