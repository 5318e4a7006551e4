/*
 * Windows side of host_paths: the program path is ModuleFileName narrowed to UTF-8, and TempFolder
 * asks GetTempPathW, which TempFolderUtf8 converts.
 */
#include <windows.h>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/wide_text_win.h"
#include "server/host_paths.h"
#include "server/text_utils.h"

namespace vorn {

namespace host_paths {

std::string RunningProgramPath() { return Narrow(ModuleFileName()); }

const char kClientLibraryFile[] = "bin\\fbclient.dll";
const char16_t kDataFolder[] = u"DATA\\";

}  // namespace host_paths

std::u16string TempFolder() {
  wchar_t buf[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // Zero means the call failed, and a length above the buffer means the buffer was too small; both
  // give empty text.
  if (n == 0 || n > MAX_PATH + 1) return {};
  std::u16string folder(buf, buf + n);
  // Cuts at the first NUL so that no terminator stays inside the string.
  const std::size_t nul = folder.find(u'\0');
  if (nul != std::u16string::npos) folder.resize(nul);
  return folder;
}

std::string TempFolderUtf8() { return Utf8FromUtf16(TempFolder()); }

}  // namespace vorn
