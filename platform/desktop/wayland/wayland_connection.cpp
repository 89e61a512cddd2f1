// wayland_connection.cpp - the Wayland half's connection (wayland.h's
// WaylandConnection): the display, the globals the toy binds (the
// compositor, shared memory, the viewporter and fractional scales; outputs
// and the seat, handed to the files that own them), reading and dispatching
// what the display sends, and the display's failure.
#include <fractional-scale-v1-client-protocol.h>  // Required for: wp_fractional_scale_manager_v1
#include <libdecor.h>
#include <poll.h>                        // Required for: ppoll
#include <signal.h>                      // Required for: sigprocmask
#include <viewporter-client-protocol.h>  // Required for: wp_viewporter
#include <xdg-output-unstable-v1-client-protocol.h>  // Required for: zxdg_output_manager_v1 (the outputs' logical sizes)

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals/quit_signals_posix.h"  // Required for: quitSignalSet
#include "wayland.h"

namespace plat {
namespace {

void onShmFormat(void*, wl_shm*, uint32_t format) {
  if (format == WL_SHM_FORMAT_XRGB8888) way.connection.xrgbOffered = true;
}

const wl_shm_listener shmListener = {.format = onShmFormat};

// wl_compositor 6 sends the preferred buffer scale, where our libwayland
// knows the event; else 4 is all the toy needs.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr uint32_t compositorVersion = 6;
#else
constexpr uint32_t compositorVersion = 4;
#endif

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  WaylandConnection& c = way.connection;
  if (!c.shm && std::strcmp(interface, wl_shm_interface.name) == 0) {
    c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    wl_shm_add_listener(c.shm, &shmListener, nullptr);
  } else if (!c.compositor && std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
    c.compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, compositorVersion)));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    bindOutput(registry, name, version);
  } else if (!c.viewporter && std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    c.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
  } else if (!c.fractionalManager && std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
    c.fractionalManager = static_cast<wp_fractional_scale_manager_v1*>(
        wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
  } else if (!c.outputManager && std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
             version >= 2) {
    c.outputManager = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
    describeOutputs();
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
    bindSeat(registry, name, version);
  } else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) {
    c.decorationsOffered = true;
  }
}

// An output unplugged: its scale no longer counts.
void onGlobalRemove(void*, wl_registry*, uint32_t name) { forgetOutput(name); }

const wl_registry_listener registryListener = {.global = onGlobal, .global_remove = onGlobalRemove};

}  // namespace

bool connectToDisplay() {
  WaylandConnection& c = way.connection;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  c.display = wl_display_connect(nullptr);
  if (!c.display) {
    const int error = errno;
    return failBecause(c.openFailure, "cannot open the Wayland display '%s': no compositor answers there (%s)",
                       name && *name ? name : "wayland-0", std::strerror(error ? error : ENOENT));
  }
  c.registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(c.registry, &registryListener, nullptr);
  // The second round trip brings the formats wl_shm offers.
  if (wl_display_roundtrip(c.display) < 0 || wl_display_roundtrip(c.display) < 0) {
    return failBecause(c.openFailure, "the Wayland display failed at once (%s)",
                       std::strerror(wl_display_get_error(c.display)));
  }
  if (!c.compositor) return failBecause(c.openFailure, "the compositor offers no wl_compositor of version 4");
  if (!c.shm) return failBecause(c.openFailure, "the compositor offers no shared-memory buffers (wl_shm)");
  if (!c.xrgbOffered) return failBecause(c.openFailure, "the compositor's wl_shm offers no XRGB8888 format");
  return true;
}

void disconnect() {
  WaylandConnection& c = way.connection;
  if (c.fractionalManager) wp_fractional_scale_manager_v1_destroy(c.fractionalManager);
  if (c.viewporter) wp_viewporter_destroy(c.viewporter);
  if (c.outputManager) zxdg_output_manager_v1_destroy(c.outputManager);
  releaseOutputs();
  if (c.decor) libdecor_unref(c.decor);
  if (c.shm) wl_shm_destroy(c.shm);
  if (c.compositor) wl_compositor_destroy(c.compositor);
  if (c.registry) wl_registry_destroy(c.registry);
  if (c.display) wl_display_disconnect(c.display);
}

void noteDisplayBroken() {
  WaylandConnection& c = way.connection;
  if (c.broken) return;
  c.broken = true;
  way.window.quit = true;
  const int error = wl_display_get_error(c.display);
  char what[160];
  std::snprintf(what, sizeof what, "the connection to the Wayland display was lost (%s)",
                std::strerror(error ? error : EPIPE));
  if (way.window.opened) endForLostDisplay(what);
  std::fprintf(stderr, "brisomel: %s\n", what);  // before the window opened: a failed start
}

bool dispatchDisplay(int timeoutMs) {
  WaylandConnection& c = way.connection;
  if (c.broken || !c.display) return false;
  while (wl_display_prepare_read(c.display) != 0) {
    if (wl_display_dispatch_pending(c.display) < 0) return noteDisplayBroken(), false;
  }
  // Requests the socket had no room for go out as soon as it has.
  const bool unsent = wl_display_flush(c.display) < 0;
  if (unsent && errno != EAGAIN) {
    wl_display_cancel_read(c.display);
    return noteDisplayBroken(), false;
  }
  // The quit signals are blocked from the check to the wait, so one that
  // comes in between still ends it.
  const sigset_t quitSignals = quitSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &quitSignals, &previous);
  const int wait = quitRequestedBySignal() ? 0 : timeoutMs;
  pollfd p{wl_display_get_fd(c.display), static_cast<short>(unsent ? POLLIN | POLLOUT : POLLIN), 0};
  const timespec slice{wait / 1000, static_cast<long>(wait % 1000) * 1000000};
  const int ready = ppoll(&p, 1, &slice, &previous);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(c.display) < 0) return noteDisplayBroken(), false;
  } else {
    wl_display_cancel_read(c.display);
  }
  if (wl_display_dispatch_pending(c.display) < 0) return noteDisplayBroken(), false;
  return true;
}

}  // namespace plat
