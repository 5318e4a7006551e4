#include <windows.h>

#include <cstdio>

#include "shell/parent_console.h"

namespace vorn::shell {

namespace {

// A handle the starter gave this process (STARTF_USESTDHANDLES, or the
// inherited streams of a redirection).
bool Handed(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

ParentConsole::ParentConsole() {
  const bool out_handed = Handed(STD_OUTPUT_HANDLE);
  const bool err_handed = Handed(STD_ERROR_HANDLE);
  // Attached even when both streams are handed: Ctrl+C in that console is
  // how the console monitor is stopped.
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    attached_ = true;
    if (!out_handed) (void)std::freopen("CONOUT$", "w", stdout);
    if (!err_handed) (void)std::freopen("CONOUT$", "w", stderr);
    // The texts are UTF-8 (Vietnamese in the monitor's lines).
    if (!(out_handed && err_handed)) {
      old_code_page_ = GetConsoleOutputCP();
      if (old_code_page_ == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) old_code_page_ = 0;
    }
  }
  has_output_ = out_handed || attached_;
}

ParentConsole::~ParentConsole() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (old_code_page_ != 0) SetConsoleOutputCP(old_code_page_);
  if (attached_) FreeConsole();
}

}  // namespace vorn::shell
