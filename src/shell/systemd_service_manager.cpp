/*
 * Installs, removes and relabels a systemd service. It writes the unit file under the configured
 * root and, when the bus is on, asks systemd's manager over the system D-Bus to reload and to
 * enable or disable the unit. Create and delete check the booted marker first. Create writes
 * exclusively and takes the file back if a bus step fails, while delete disables the unit before
 * unlinking it and reloads afterwards. IsStartingThisProcess compares the unit's state and main
 * PID with this process.
 */
#include "shell/systemd_service_manager.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "shell/unit_file.h"

namespace vorn::shell {

namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

std::string ErrnoText(int err) { return std::strerror(err); }

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Owns an sd_bus_error for one call.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* get() { return &error_; }
  // The manager's message when it sent one, else the errno text.
  [[nodiscard]] std::string Text(int r) const {
    // An empty manager message falls back to the errno text; r is negative because sd-bus returns
    // -errno.
    if (error_.message != nullptr && error_.message[0] != '\0') return error_.message;
    return ErrnoText(-r);
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

BusPtr OpenSystemBus() {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) throw ServiceError(ErrnoText(-r));
  return BusPtr(bus);
}

void Reload(sd_bus* bus) {
  BusError error;
  // Reload makes systemd reread its unit files, so that a new, changed or removed file takes
  // effect; the empty signature sends no arguments.
  int r = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, "Reload", error.get(),
                             nullptr, "");
  if (r < 0) throw ServiceError(error.Text(r));
}

std::string UnitName(std::string_view name) { return std::string(name) + ".service"; }

// Replaces `path` with `text` in one step, so systemd never reads half a file.
void WriteFileAtomically(const std::string& path, const std::string& text) {
  // The temporary copy sits beside the target, so rename stays within one directory and replaces
  // the file in one step.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    // Checked after the flush, so a failed write is reported before a rename could put a short
    // file in place; errno may be 0, and then EIO is used.
    if (!out) {
      int err = errno;
      std::filesystem::remove(tmp);
      throw ServiceError(ErrnoText(err != 0 ? err : EIO));
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::filesystem::remove(tmp);
    throw ServiceError(ErrnoText(err));
  }
}

}  // namespace

SystemdServiceManager::SystemdServiceManager(Options options) : options_(std::move(options)) {}

std::string SystemdServiceManager::UnitFilePath(std::string_view name) const {
  std::string root = options_.root;
  // Adds a missing slash: a root of "/tmp/x" gives "/tmp/x/etc/systemd/system/<name>.service", and
  // an empty root gives "/etc/systemd/system/...".
  if (root.empty() || root.back() != '/') root += '/';
  return root + "etc/systemd/system/" + UnitName(name);
}

void SystemdServiceManager::RequireBooted() const {
  std::error_code ec;
  // An error while checking the marker counts as not booted, as does a marker that is not a
  // directory.
  if (!std::filesystem::is_directory(options_.booted_marker, ec)) throw ServiceError(kNotBootedText);
}

bool SystemdServiceManager::IsStartingThisProcess(std::string_view name) {
  // systemd hands every process it starts an invocation ID; without one the
  // bus question need not be asked.
  const char* invocation = std::getenv("INVOCATION_ID");
  if (invocation == nullptr || invocation[0] == '\0') return false;
  try {
    BusPtr bus = OpenSystemBus();
    BusError error;
    sd_bus_message* raw_reply = nullptr;
    const std::string unit = UnitName(name);
    // GetUnit fails for a unit systemd has not loaded; this failure, like each later one, means
    // the process is not being started by the unit.
    if (sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManagerInterface, "GetUnit", error.get(),
                           &raw_reply, "s", unit.c_str()) < 0) {
      return false;
    }
    MessagePtr reply(raw_reply);
    const char* unit_path = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &unit_path) < 0 || unit_path == nullptr) return false;

    char* raw_state = nullptr;
    if (sd_bus_get_property_string(bus.get(), kDestination, unit_path, "org.freedesktop.systemd1.Unit",
                                   "ActiveState", error.get(), &raw_state) < 0) {
      return false;
    }
    std::unique_ptr<char, decltype(&std::free)> state(raw_state, &std::free);
    std::uint32_t main_pid = 0;
    if (sd_bus_get_property_trivial(bus.get(), kDestination, unit_path, "org.freedesktop.systemd1.Service",
                                    "MainPID", error.get(), 'u', &main_pid) < 0) {
      return false;
    }
    // Only a unit that is still activating and whose main PID is this process means systemd is
    // starting us now; an active unit or another PID gives false.
    return std::strcmp(state.get(), "activating") == 0 &&
           main_pid == static_cast<std::uint32_t>(getpid());
  } catch (const ServiceError&) {
    return false;
  }
}

void SystemdServiceManager::CreateService(const ServiceSettings& settings) {
  RequireBooted();
  const std::string text = UnitFileText(settings);
  const std::string path = UnitFilePath(settings.name);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);

  // O_EXCL: a second install must fail and leave the first one as it is.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw ServiceError(ErrnoText(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before close and unlink can overwrite it, and the partial file is removed
      // so that a retry is not refused by O_EXCL.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      throw ServiceError(ErrnoText(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    throw ServiceError(ErrnoText(err));
  }
  // Without the bus, the file alone is the service, as in tests on a temporary root.
  if (!options_.use_bus) return;

  try {
    BusPtr bus = OpenSystemBus();
    Reload(bus.get());
    BusError error;
    const std::string unit = UnitName(settings.name);
    int r = sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManagerInterface, "EnableUnitFiles",
                               error.get(), nullptr, "asbb", 1, unit.c_str(), 0, 0);
    if (r < 0) throw ServiceError(error.Text(r));
  } catch (const ServiceError&) {
    // Half an installation helps nobody: take the unit file back.
    ::unlink(path.c_str());
    // A reload after the unlink lets systemd drop the unit. A failure of that reload is swallowed,
    // so the first error is the one rethrown.
    try {
      BusPtr bus = OpenSystemBus();
      Reload(bus.get());
    } catch (const ServiceError&) {
    }
    throw;
  }
}

void SystemdServiceManager::DeleteService(std::string_view name) {
  RequireBooted();
  const std::string path = UnitFilePath(name);
  std::error_code ec;
  // A missing unit file fails with ENOENT's text before any bus call is made.
  if (!std::filesystem::exists(path, ec)) throw ServiceError(ErrnoText(ENOENT));
  if (options_.use_bus) {
    BusPtr bus = OpenSystemBus();
    BusError error;
    const std::string unit = UnitName(name);
    int r = sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManagerInterface, "DisableUnitFiles",
                               error.get(), nullptr, "asb", 1, unit.c_str(), 0);
    if (r < 0) throw ServiceError(error.Text(r));
  }
  // The file is unlinked only after disabling succeeded, so a bus failure leaves the service
  // installed as it was.
  if (::unlink(path.c_str()) != 0) throw ServiceError(ErrnoText(errno));
  if (options_.use_bus) {
    BusPtr bus = OpenSystemBus();
    Reload(bus.get());
  }
}

bool SystemdServiceManager::SetDescription(std::string_view name, std::string_view description) {
  const std::string path = UnitFilePath(name);
  std::ifstream in(path, std::ios::binary);
  // With no unit file this returns false, and nothing is written or reloaded.
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  WriteFileAtomically(path, WithDescription(text.str(), description));
  if (options_.use_bus) {
    BusPtr bus = OpenSystemBus();
    Reload(bus.get());
  }
  return true;
}

}  // namespace vorn::shell
