#include "shell/embedded_engine.h"

#include <windows.h>

#include "log/log.h"
#include "protocol/text/wide_text_win.h"

namespace vorn::shell {

const char16_t kNoEngineCaption[] = u"Chú ý";
const char16_t kNoEngineText[] =
    u"Không mở được cơ sở dữ liệu DATA\\VORN.FDB: thư mục bin\\ không có bộ máy Firebird nhúng "
    u"(bin\\plugins\\engine12.dll). Hãy đặt bên cạnh VORNSERVER.exe tệp server.txt chỉ tới máy chủ "
    u"Firebird (SERVERIP: và SERVERPATH:), hoặc chép các tệp của bộ Firebird cho Windows (bản zip) vào bin\\.";

namespace {

// A folder with that name does not count, and a missing path gives INVALID_FILE_ATTRIBUTES.
bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// app_path is joined as it stands, so it must end with a backslash.
bool EmbeddedEngineFound(const std::string& app_path) {
  if (!IsFile(app_path + "bin\\fbclient.dll")) return true;
  return IsFile(app_path + "bin\\plugins\\engine12.dll");
}

void WarnIfNoEmbeddedEngine(bool local_host_db, const std::string& app_path,
                            const std::function<void(std::u16string_view, std::u16string_view)>& warn) {
  if (!local_host_db || EmbeddedEngineFound(app_path)) return;
  WriteLog(std::u16string_view(kNoEngineText));
  // An empty `warn` leaves only the log entry.
  if (warn) warn(kNoEngineCaption, kNoEngineText);
}

}  // namespace vorn::shell
