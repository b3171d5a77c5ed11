/*
 * Asks the compositor what it offers over a short-lived connection. The registry listener sets a
 * flag for each interface of interest, and the answer is yes only when all four were announced.
 * Failure at any step counts as not usable.
 */
#include "platform/window/wayland.h"

#include <wayland-client.h>

#include <cstring>
#include <memory>

namespace tival::platform::window {
namespace {

struct Globals {
  bool compositor = false;
  bool shm = false;
  bool wm_base = false;
  bool seat = false;
};

// Runs inside the round trip; data is the Globals handed over with the listener. Nothing is bound,
// so name and version don't matter.
void on_global(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/, const char* interface,
               std::uint32_t /*version*/) {
  auto& found = *static_cast<Globals*>(data);
  if (std::strcmp(interface, "wl_compositor") == 0) found.compositor = true;
  if (std::strcmp(interface, "wl_shm") == 0) found.shm = true;
  if (std::strcmp(interface, "xdg_wm_base") == 0) found.wm_base = true;
  if (std::strcmp(interface, "wl_seat") == 0) found.seat = true;
}

// libwayland calls listeners through the table, so a removal needs a function here even with
// nothing to do.
void on_global_remove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

struct DisplayDeleter {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryDeleter {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

}  // namespace

bool wayland_compositor_usable() {
  const std::unique_ptr<wl_display, DisplayDeleter> display{wl_display_connect(nullptr)};
  if (!display) return false;
  // Declared after the display, so it is destroyed first, while the connection still exists.
  const std::unique_ptr<wl_registry, RegistryDeleter> registry{
      wl_display_get_registry(display.get())};
  if (!registry) return false;
  Globals found;
  // Must come before the round trip, which dispatches the announcements.
  if (wl_registry_add_listener(registry.get(), &registry_listener, &found) != 0) return false;
  // One round trip: the compositor has announced every global it has.
  if (wl_display_roundtrip(display.get()) < 0) return false;
  return found.compositor && found.shm && found.wm_base && found.seat;
}

}  // namespace tival::platform::window
