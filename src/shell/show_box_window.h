#ifndef VORN_SHELL_SHOW_BOX_WINDOW_H_
#define VORN_SHELL_SHOW_BOX_WINDOW_H_

#include "shell/show_box.h"

namespace vorn::shell {

// The message box as a Win32 window: the caption in Tahoma 14 point bold,
// centred on a bar shaded from #FFD9AA to #FFBB6E, the message in a 12 point
// font, the plan's buttons with the default one focused, centred on the
// screen, above other windows, modal. Returns the pressed button's result
// code (the default one when the program is asked to quit meanwhile). Call
// on a thread with a message loop.
int ShowBoxWindow(const BoxPlan& plan);

// Makes ShowBox use ShowBoxWindow. Thread-safe.
void InstallShowBoxWindow();

}  // namespace vorn::shell

#endif  // VORN_SHELL_SHOW_BOX_WINDOW_H_
