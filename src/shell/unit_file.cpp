#include "shell/unit_file.h"

#include <vector>

namespace vorn::shell {

namespace {

// Line breaks would end the setting and let the rest of the text pose as
// further settings of the unit.
void RejectLineBreaks(std::string_view what, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    throw ServiceError(std::string(what) + " contains a line break");
  }
}

// Description= resolves specifiers; a literal '%' is written "%%".
std::string EscapeSpecifiers(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// systemd puts the description into sentences of its own ("Started %s."),
// so a final full stop would show doubled in the journal.
std::string SentenceName(std::string_view description) {
  while (!description.empty() && description.back() == '.') description.remove_suffix(1);
  return EscapeSpecifiers(description);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ExecStartWord(std::string_view path) {
  bool quote = false;
  std::string body;
  for (char c : path) {
    switch (c) {
      case '%': body += "%%"; break;
      case '$': body += "$$"; break;
      case '\\': body += "\\\\"; quote = true; break;
      case '"': body += "\\\""; quote = true; break;
      case ' ': case '\t': body += c; quote = true; break;
      default: body += c;
    }
  }
  return quote ? "\"" + body + "\"" : body;
}

std::string UnitFileText(const ServiceSettings& settings) {
  RejectLineBreaks("The program path", settings.program_path);
  RejectLineBreaks("The display name", settings.display_name);
  int timeout_s = (settings.wait_hint_ms + 999) / 1000;
  if (timeout_s < 1) timeout_s = 1;
  std::string text;
  text += "[Unit]\n";
  text += "Description=" + SentenceName(settings.display_name) + "\n";
  // A Firebird server on this machine is started first when there is one;
  // the embedded mode needs none, so it is wanted, not required.
  text += "After=firebird3.0.service\n";
  text += "Wants=firebird3.0.service\n";
  text += "\n[Service]\n";
  text += "Type=notify\n";
  text += "ExecStart=" + ExecStartWord(settings.program_path) + "\n";
  // The program beats WATCHDOG=1 every few seconds while it can serve; a
  // minute leaves room for a database that is slow for a moment.
  text += "WatchdogSec=60\n";
  text += "TimeoutStartSec=" + std::to_string(timeout_s) + "\n";
  // A crash must not leave the clients without a server. A bad server.txt
  // (exit 78, EX_CONFIG) stays down: starting again cannot mend it.
  text += "Restart=on-failure\n";
  text += "RestartSec=" + std::to_string(kRestartSeconds) + "\n";
  text += "RestartPreventExitStatus=78\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return text;
}

std::string WithDescription(std::string_view unit_text, std::string_view description) {
  RejectLineBreaks("The description", description);
  const std::string line = "Description=" + SentenceName(description);
  std::string out;
  bool in_unit = false;
  bool written = false;
  for (std::string_view raw : SplitLines(unit_text)) {
    std::string_view t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
      in_unit = (t == "[Unit]");
      out.append(raw).append("\n");
      if (in_unit && !written) {
        out += line + "\n";
        written = true;
      }
      continue;
    }
    // The old setting gives way to the line written at the section's head.
    if (in_unit && t.starts_with("Description=")) continue;
    out.append(raw).append("\n");
  }
  if (!written) out = "[Unit]\n" + line + "\n\n" + out;
  return out;
}

}  // namespace vorn::shell
