/*
 * Builds a message box plan from a caption, text and button set, then hands it to an installed
 * backend. When no backend is installed, it writes the box to a stream and returns the default
 * button's code. The backend lives in a function-local static guarded by a mutex, so it can be
 * swapped from any thread.
 */
#include "shell/show_box.h"

#include <array>
#include <mutex>
#include <utility>

#include "server/text_utils.h"

namespace vorn::shell {

namespace {

struct ButtonEntry {
  TMsgDlgBtn kind;
  const char16_t* caption;
  int result;
};

// The order in which buttons are added, which is not the order of the bits.
constexpr std::array<ButtonEntry, 11> kButtonOrder = {{
    {mbOK, u"&Quay ra", 1},
    {mbCancel, u"&Hủy bỏ", 2},
    {mbYes, u"Có", 6},
    {mbNo, u"&Không", 7},
    {mbAbort, u"Hủy bỏ", 3},
    {mbRetry, u"Thử lại", 4},
    {mbIgnore, u"Bỏ qua", 5},
    {mbAll, u"Tất cả", 12},
    {mbNoToAll, u"Bỏ qua tất cả", 13},
    {mbYesToAll, u"Đồng ý tất cả", 14},
    {mbHelp, u"Help", 0},
}};

constexpr int kMessageWidth = 40;

std::mutex backend_mu;
ShowBoxBackend& Backend() {  // Guarded by backend_mu
  static ShowBoxBackend backend;
  return backend;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one combines into one code point: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

BoxPlan PlanShowBox(std::u16string_view caption, std::u16string_view text, TMsgDlgButtons buttons,
                    TMsgDlgBtn default_button) {
  // Only the low 11 bits name known kinds. If none is set the OK button is used, which guarantees
  // at least one button, so DefaultResult never indexes an empty vector.
  if ((buttons & ((TMsgDlgButtons{1} << 11) - 1)) == 0) buttons = ButtonSet({mbOK});
  BoxPlan plan;
  plan.caption = std::u16string(caption);
  plan.message = vorn::PadRight(text, kMessageWidth, u' ');
  for (const ButtonEntry& entry : kButtonOrder) {
    if ((buttons & (TMsgDlgButtons{1} << entry.kind)) == 0) continue;
    // The index is taken before push_back, so it is the new button's position. If default_button
    // is never added, index 0, the first button added, stays the default.
    if (entry.kind == default_button) plan.default_index = plan.buttons.size();
    plan.buttons.push_back({entry.kind, entry.caption, entry.result});
  }
  return plan;
}

ShowBoxBackend SetShowBoxBackend(ShowBoxBackend backend) {
  std::lock_guard<std::mutex> lock(backend_mu);
  return std::exchange(Backend(), std::move(backend));
}

int ShowBoxOnConsole(const BoxPlan& plan, std::FILE* out) {
  // The padding only widens a window; on a terminal it is noise.
  std::u16string_view message = plan.message;
  while (!message.empty() && message.back() == u' ') message.remove_suffix(1);
  const std::string text = Utf16ToUtf8(plan.caption) + ": " + Utf16ToUtf8(message) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return plan.DefaultResult();
}

int ShowBox(std::u16string_view caption, std::u16string_view text, TMsgDlgButtons buttons,
            TMsgDlgBtn default_button) {
  const BoxPlan plan = PlanShowBox(caption, text, buttons, default_button);
  ShowBoxBackend backend;
  {
    std::lock_guard<std::mutex> lock(backend_mu);
    // The backend is copied under the lock and called outside it. A backend that itself calls
    // ShowBox or SetShowBoxBackend therefore does not block on the non-recursive mutex.
    backend = Backend();
  }
  if (backend) return backend(plan);
  return ShowBoxOnConsole(plan, stderr);
}

}  // namespace vorn::shell
