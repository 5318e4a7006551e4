#ifndef VORN_SHELL_SHOW_BOX_H_
#define VORN_SHELL_SHOW_BOX_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The program's modal message box. The GUI installs a window that shows it;
// without one (no display, or built without the GUI) the box is written to
// standard error and answers with its default button.
namespace vorn::shell {

// Button kinds, numbered by their bit in TMsgDlgButtons.
enum TMsgDlgBtn : int {
  mbYes = 0,
  mbNo = 1,
  mbOK = 2,
  mbCancel = 3,
  mbAbort = 4,
  mbRetry = 5,
  mbIgnore = 6,
  mbAll = 7,
  mbNoToAll = 8,
  mbYesToAll = 9,
  mbHelp = 10,
};

// A set of button kinds: bit n stands for the kind n.
using TMsgDlgButtons = std::uint32_t;
[[nodiscard]] constexpr TMsgDlgButtons ButtonSet(std::initializer_list<TMsgDlgBtn> kinds) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn k : kinds) set |= TMsgDlgButtons{1} << k;
  return set;
}

// One button of a box: its kind, caption ("&" marks the accelerator) and
// the result code it returns.
struct BoxButton {
  TMsgDlgBtn kind;
  std::u16string caption;
  int result;
};

// Everything a box shows, worked out before any window exists.
struct BoxPlan {
  std::u16string caption;
  std::u16string message;  // padded on the right to 40 characters
  std::vector<BoxButton> buttons;  // in their fixed order
  std::size_t default_index = 0;

  [[nodiscard]] int DefaultResult() const { return buttons[default_index].result; }
};

// Builds the box: buttons in the fixed order, each only if in `buttons`; the
// first added is the default unless `default_button` is added. An empty set
// gets the OK button, so that the box can always be closed.
[[nodiscard]] BoxPlan PlanShowBox(std::u16string_view caption, std::u16string_view text, TMsgDlgButtons buttons,
                                  TMsgDlgBtn default_button);

// Shows the box modally and returns the pressed button's result code.
// Call on the GUI thread (the main thread).
int ShowBox(std::u16string_view caption, std::u16string_view text, TMsgDlgButtons buttons,
            TMsgDlgBtn default_button);

// Shows a planned box and returns a result code. Empty: the console form.
using ShowBoxBackend = std::function<int(const BoxPlan& plan)>;
// Installs the window form; thread-safe. Returns the one it replaces.
ShowBoxBackend SetShowBoxBackend(ShowBoxBackend backend);

// The console form: caption and message to `out`, then the default result.
int ShowBoxOnConsole(const BoxPlan& plan, std::FILE* out);

// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace vorn::shell

#endif  // VORN_SHELL_SHOW_BOX_H_
