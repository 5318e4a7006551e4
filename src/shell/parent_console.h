#ifndef VORN_SHELL_PARENT_CONSOLE_H_
#define VORN_SHELL_PARENT_CONSOLE_H_

namespace vorn::shell {

// Standard output and error for a Windows program built without a console of
// its own: streams the starter redirected (a file, a pipe) are kept as they
// are; otherwise they are joined to the console of the program that started
// this one, if it has one, and that console shows UTF-8 while this object
// lives. Create one, on the main thread, before anything is written.
class ParentConsole {
 public:
  ParentConsole();
  ~ParentConsole();  // the console's code page as it was; detached
  ParentConsole(const ParentConsole&) = delete;
  ParentConsole& operator=(const ParentConsole&) = delete;

  // True when standard output reaches somebody: a console, file or pipe.
  [[nodiscard]] bool HasOutput() const { return has_output_; }

 private:
  bool has_output_ = false;
  bool attached_ = false;
  unsigned old_code_page_ = 0;  // 0: not changed
};

}  // namespace vorn::shell

#endif  // VORN_SHELL_PARENT_CONSOLE_H_
