/*
 * Tells whether a window can be shown by actually connecting to an X display through libxcb or a
 * Wayland display through libwayland-client, both loaded at run time. QT_QPA_PLATFORM, DISPLAY and
 * WAYLAND_DISPLAY decide which probes run. Each probe connects, disconnects and unloads its
 * library again, so calls share no state.
 */
#include "shell/display_probe.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vorn::shell {

namespace {

// An empty value counts the same as an unset one.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

// The client libraries are loaded only for the probe, so the program needs
// neither at build time nor on a machine without a display.
bool XDisplayAnswers() {
  if (!EnvSet("DISPLAY")) return false;
  void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(lib, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(dlsym(lib, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "xcb_disconnect"));
  bool ok = false;
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    // A null name makes xcb use DISPLAY. xcb_connect hands back a connection object even when it
    // fails, so the error check decides, and a failed connection still has to be disconnected.
    void* conn = connect(nullptr, nullptr);
    ok = conn != nullptr && has_error(conn) == 0;
    if (conn != nullptr) disconnect(conn);
  }
  // The library is closed only after disconnect, since disconnect is one of its own functions.
  dlclose(lib);
  return ok;
}

bool WaylandDisplayAnswers() {
  if (!EnvSet("WAYLAND_DISPLAY")) return false;
  void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return false;
  using Connect = void* (*)(const char*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(lib, "wl_display_connect"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "wl_display_disconnect"));
  bool ok = false;
  if (connect != nullptr && disconnect != nullptr) {
    // A null name makes the Wayland client use WAYLAND_DISPLAY. Here failure shows as a null
    // result.
    void* display = connect(nullptr);
    ok = display != nullptr;
    if (display != nullptr) disconnect(display);
  }
  dlclose(lib);
  return ok;
}

}  // namespace

bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // With no platform named, X is tried first, then Wayland.
  if (platform == nullptr || platform[0] == '\0') return XDisplayAnswers() || WaylandDisplayAnswers();
  // A list of platforms to try in turn, each possibly with ":options".
  std::string_view list(platform);
  // For example, "wayland-egl;offscreen" tries Wayland first; if no Wayland display answers,
  // offscreen returns true. With "xcb:foo", only the name xcb counts.
  while (!list.empty()) {
    std::size_t end = list.find(';');
    std::string_view entry = list.substr(0, end);
    // With no ';' left, this entry is the last one and the list becomes empty.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    std::string_view name = entry.substr(0, entry.find(':'));
    // Empty entries such as those in ";;" are skipped.
    if (name.empty()) continue;
    if (name == "xcb") {
      if (XDisplayAnswers()) return true;
    } else if (name.starts_with("wayland")) {
      if (WaylandDisplayAnswers()) return true;
    } else {
      return true;  // offscreen, vnc, eglfs...: no display server needed
    }
  }
  // Reached when every named platform needs a display and none answered, or when the list held
  // only empty entries.
  return false;
}

}  // namespace vorn::shell
