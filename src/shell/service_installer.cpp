/*
 * Turns the service manager's install and uninstall into results the user is shown. Every
 * exception is caught and its what() text is wrapped in a failure line, and a failed after-install
 * step undoes the registration.
 */
#include "shell/service_installer.h"

#include <exception>

namespace vorn::shell {

namespace {

// For verb "install" and error "denied" this gives: Service "<display name>" failed to install
// with error: "denied".
std::string FailureText(const char* verb, const std::string& error) {
  return std::string("Service \"") + kServiceDisplayName + "\" failed to " + verb + " with error: \"" + error +
         "\"";
}

}  // namespace

ServiceCommandResult InstallService(TVORN_SERVER& service, ServiceManager& manager,
                                    const std::string& program_path) {
  try {
    manager.CreateService(TVORN_SERVER::Settings(program_path));
  } catch (const std::exception& e) {
    return {false, FailureText("install", e.what())};
  }
  try {
    service.ServiceAfterInstall();
  } catch (const std::exception& e) {
    // Rolls back the registration made above so that a half-installed service does not stay
    // registered; a failing removal is swallowed.
    try {
      manager.DeleteService(kServiceName);
    } catch (const std::exception&) {
      // The install failure below is what the user needs to see.
    }
    return {false, FailureText("install", e.what())};
  }
  return {true, "Service installed successfully"};
}

ServiceCommandResult UninstallService(ServiceManager& manager) {
  try {
    manager.DeleteService(kServiceName);
  } catch (const std::exception& e) {
    return {false, FailureText("uninstall", e.what())};
  }
  return {true, "Service uninstalled successfully"};
}

}  // namespace vorn::shell
