/*
 * Builds the monitor's status and client lines as UTF-8 strings. The login and logout lines share
 * one formatter that stamps a broken-down local time supplied by the caller, and LocalNow reads
 * that time from the system clock.
 */
#include "shell/monitor_texts.h"

#include <cstdio>

namespace vorn::shell {

namespace {

std::string ClientLine(std::string_view verb, std::string_view addr, std::string_view port, const std::tm& t) {
  // 80 bytes is room for all six fields even at their widest int values.
  char stamp[80];
  // std::tm counts years from 1900 and months from 0, so a tm_mon of 0 prints as "01".
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::string line = "Client ";
  line.append(verb).append(": ").append(addr).append("  ").append(port).append(" - ").append(stamp);
  return line;
}

}  // namespace

std::string ListenStartLabel(std::string_view port) { return "Server started. Port: " + std::string(port); }

std::string ListenErrorText(std::string_view kind, std::string_view message) {
  std::string text = "Error starting WebServer!\r\n";
  text.append(kind).append(">").append(message);
  return text;
}

std::string ConnectCountText(int count, bool with_period) {
  std::string text = "Số người sử dụng: " + std::to_string(count);
  // Count 3 gives "...: 3" without the period, or "...: 3." with it.
  if (with_period) text += '.';
  return text;
}

std::string ClientLoginLine(std::string_view addr, std::string_view port, const std::tm& local) {
  return ClientLine("login", addr, port, local);
}

std::string ClientLogoutLine(std::string_view addr, std::string_view port, const std::tm& local) {
  return ClientLine("logout", addr, port, local);
}

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this call's own struct rather than a shared static one, so concurrent
  // callers do not overwrite each other's result.
  localtime_r(&now, &local);
  return local;
}

}  // namespace vorn::shell
