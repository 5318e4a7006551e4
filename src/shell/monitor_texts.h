#ifndef VORN_SHELL_MONITOR_TEXTS_H_
#define VORN_SHELL_MONITOR_TEXTS_H_

#include <ctime>
#include <string>
#include <string_view>

// The texts the monitor shows, in UTF-8. Shared by the window and the
// console monitor so that both say exactly the same.
namespace vorn::shell {

inline constexpr char kMonitorCaption[] = "Máy chủ VORN";
inline constexpr char kInitialCountLabel[] = "Số người sử dụng";
inline constexpr char kInstallCaption[] = "Install service";
inline constexpr char kUninstallCaption[] = "UnInstall service";
inline constexpr char kShowMenuText[] = "Hiện";
inline constexpr char kExitMenuText[] = "Thoát";

inline constexpr char kServerStartedLine[] = "Server started.";
inline constexpr char kServerStoppedLine[] = "Server stopped.";
inline constexpr char kNotListeningLabel[] = "Server not listening.";

// "Server started. Port: " + port.
[[nodiscard]] std::string ListenStartLabel(std::string_view port);

// "Error starting WebServer!" CR LF kind ">" message.
[[nodiscard]] std::string ListenErrorText(std::string_view kind, std::string_view message);

// "Số người sử dụng: " + count, with a period when `with_period`.
[[nodiscard]] std::string ConnectCountText(int count, bool with_period);

// "Client login: " or "Client logout: " + address + two blanks + port +
// " - " + the local time as yyyy-MM-dd hh:mm:ss.
[[nodiscard]] std::string ClientLoginLine(std::string_view addr, std::string_view port, const std::tm& local);
[[nodiscard]] std::string ClientLogoutLine(std::string_view addr, std::string_view port, const std::tm& local);

// The current local time.
[[nodiscard]] std::tm LocalNow();

}  // namespace vorn::shell

#endif  // VORN_SHELL_MONITOR_TEXTS_H_
