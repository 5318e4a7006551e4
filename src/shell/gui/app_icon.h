#ifndef VORN_SHELL_GUI_APP_ICON_H_
#define VORN_SHELL_GUI_APP_ICON_H_

#include <QIcon>

namespace vorn::shell {

// The program's icon (window and tray), drawn at the sizes a desktop asks
// for. GUI thread only; needs a QGuiApplication.
[[nodiscard]] QIcon AppIcon();

}  // namespace vorn::shell

#endif  // VORN_SHELL_GUI_APP_ICON_H_
