// wayland_scale.cpp - the Wayland half's scale (wayland.h's WaylandScale):
// what it is worked out from (the outputs and which of them the surface is
// on, wl_surface's preferred buffer scale, the compositor's preferred
// fraction through a viewport, BRISOMEL_SCALE) and the answer, worked out
// anew by each event that changes one of them (workOutScale), never per pass.
// A surface without a viewport takes an integer buffer scale; one with a
// viewport any fraction, its buffers' size in device pixels and the
// viewport's destination the logical size.
#include <fractional-scale-v1-client-protocol.h>  // Required for: the compositor's preferred fractional scale
#include <viewporter-client-protocol.h>           // Required for: wp_viewporter (buffers of a fractional scale)
#include <xdg-output-unstable-v1-client-protocol.h>  // Required for: the outputs' logical sizes

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "wayland.h"

namespace plat {
namespace {

// --- The outputs' scale ------------------------------------------------------------------

OutputRecord* outputOf(const wl_output* output) {
  for (OutputRecord& o : way.scale.outputs) {
    if (o.output && o.output == output) return &o;
  }
  return nullptr;
}

// The largest scale of the outputs the surface is on. Before it is on any
// (the first frame is drawn before the window is mapped) the largest of all
// is the best guess; once it has been, a surface on none (hidden) keeps the
// scale it had.
void updateOutputDevicePerLogical() {
  int32_t onSurface = 0, anywhere = 1;
  for (const OutputRecord& o : way.scale.outputs) {
    if (!o.output) continue;
    anywhere = std::max(anywhere, o.devicePerLogical);
    if (o.entered) onSurface = std::max(onSurface, o.devicePerLogical);
  }
  if (onSurface > 0) {
    way.scale.outputDevicePerLogical = onSurface;
  } else if (!way.scale.everEntered) {
    way.scale.outputDevicePerLogical = anywhere;
  }
  workOutScale();
}

void onOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void onOutputMode(void*, wl_output* output, uint32_t flags, int32_t width, int32_t, int32_t) {
  OutputRecord* o = outputOf(output);
  if (o && (flags & WL_OUTPUT_MODE_CURRENT)) o->pendingModeWidth = width;
}
void onOutputName(void*, wl_output*, const char*) {}  // version 4: never sent at the version bound
void onOutputDescription(void*, wl_output*, const char*) {}

void onOutputScale(void*, wl_output* output, int32_t factor) {
  if (OutputRecord* o = outputOf(output)) o->pendingDevicePerLogical = std::max(1, factor);
}

// The output's changes hold from its done event.
void onOutputDone(void*, wl_output* output) {
  OutputRecord* o = outputOf(output);
  if (!o) return;
  o->devicePerLogical = o->pendingDevicePerLogical;
  o->modeWidth = o->pendingModeWidth;
  updateOutputDevicePerLogical();
  followOutputRoom();
}

const wl_output_listener outputListener = {
    .geometry = onOutputGeometry,
    .mode = onOutputMode,
    .done = onOutputDone,
    .scale = onOutputScale,
    .name = onOutputName,
    .description = onOutputDescription,
};

// --- The outputs' logical sizes (xdg-output) ---------------------------------------------

OutputRecord* outputOfXdg(const zxdg_output_v1* xdgOutput) {
  for (OutputRecord& o : way.scale.outputs) {
    if (o.output && o.xdgOutput == xdgOutput) return &o;
  }
  return nullptr;
}

void onXdgPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}

// Held at once: the room is worked out again at the output's done event.
void onXdgLogicalSize(void*, zxdg_output_v1* xdgOutput, int32_t width, int32_t height) {
  if (OutputRecord* o = outputOfXdg(xdgOutput)) {
    o->logicalWidth = width;
    o->logicalHeight = height;
  }
}

// Versions 1 and 2 end their news here; 3 at the output's own done event.
void onXdgDone(void*, zxdg_output_v1*) {
  updateOutputDevicePerLogical();
  followOutputRoom();
}
void onXdgName(void*, zxdg_output_v1*, const char*) {}
void onXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener xdgOutputListener = {
    .logical_position = onXdgPosition,
    .logical_size = onXdgLogicalSize,
    .done = onXdgDone,
    .name = onXdgName,
    .description = onXdgDescription,
};

void describeOutput(OutputRecord& o) {
  if (o.xdgOutput || !way.connection.outputManager) return;
  o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(way.connection.outputManager, o.output);
  zxdg_output_v1_add_listener(o.xdgOutput, &xdgOutputListener, nullptr);
}

void releaseOutput(OutputRecord& o) {
  if (o.xdgOutput) zxdg_output_v1_destroy(o.xdgOutput);
  if (wl_output_get_version(o.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
    wl_output_release(o.output);
  } else {
    wl_output_destroy(o.output);
  }
  o = OutputRecord{};
}

// --- The surface's own word on its scale -------------------------------------------------

void onSurfaceEnter(void*, wl_surface*, wl_output* output) {
  if (OutputRecord* o = outputOf(output)) o->entered = true;
  way.scale.everEntered = true;
  updateOutputDevicePerLogical();
}

void onSurfaceLeave(void*, wl_surface*, wl_output* output) {
  if (OutputRecord* o = outputOf(output)) o->entered = false;
  updateOutputDevicePerLogical();
}

#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
// A compositor of wl_compositor 6 says the scale itself; it outranks the outputs'.
void onPreferredBufferScale(void*, wl_surface*, int32_t factor) {
  way.scale.everEntered = true;
  way.scale.preferredBufferScale = std::max(1, factor);
  workOutScale();
}
void onPreferredBufferTransform(void*, wl_surface*, uint32_t) {}
#endif

const wl_surface_listener surfaceListener = {
    .enter = onSurfaceEnter,
    .leave = onSurfaceLeave,
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
    .preferred_buffer_scale = onPreferredBufferScale,
    .preferred_buffer_transform = onPreferredBufferTransform,
#endif
};

void onPreferredScale(void*, wp_fractional_scale_v1*, uint32_t scale120) {
  way.scale.preferredScale120 = scale120;
  workOutScale();
}

const wp_fractional_scale_v1_listener fractionalListener = {.preferred_scale = onPreferredScale};

}  // namespace

// The fraction of the output the window is on (before it is on any, the
// first one's) where the compositor offers a viewport but no fractional
// scales (sway 1.7): 0 where there is none to read.
static double outputFraction() {
  const WaylandScale& s = way.scale;
  if (!s.viewport || s.fractionalScale) return 0.0;
  const OutputRecord* on = nullptr;
  for (const OutputRecord& o : s.outputs) {
    if (o.output && (!on || (o.entered && !on->entered))) on = &o;
  }
  return on ? fractionOfOutput(on->modeWidth, on->logicalWidth, on->devicePerLogical) : 0.0;
}

// The desktop's scale: the compositor's preferred fraction where it says one,
// else the output's own fraction through the viewport, else its preferred
// buffer scale, else the outputs'.
double desktopDevicePerLogicalNow() {
  const WaylandScale& s = way.scale;
  if (s.fractionalScale && s.preferredScale120 > 0) return s.preferredScale120 / 120.0;
  if (const double fraction = outputFraction(); fraction > 0.0) return fraction;
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
  if (s.preferredBufferScale > 0) return s.preferredBufferScale;
#endif
  return s.outputDevicePerLogical;
}

// --- What the other files ask of the scale -----------------------------------------------

// Version 2 brings the scale and done events; 3 the release request.
void bindOutput(wl_registry* registry, uint32_t name, uint32_t version) {
  if (version < 2) return;
  for (OutputRecord& o : way.scale.outputs) {
    if (o.output) continue;
    o = OutputRecord{};
    o.name = name;
    o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(o.output, &outputListener, nullptr);
    describeOutput(o);
    return;
  }
}

// An output unplugged: its scale no longer counts.
void forgetOutput(uint32_t name) {
  for (OutputRecord& o : way.scale.outputs) {
    if (!o.output || o.name != name) continue;
    releaseOutput(o);
    updateOutputDevicePerLogical();
  }
}

void describeOutputs() {
  for (OutputRecord& o : way.scale.outputs) {
    if (o.output) describeOutput(o);
  }
}

void outputRoom(int32_t& width, int32_t& height) {
  width = height = 0;
  const OutputRecord* room = nullptr;
  for (const OutputRecord& o : way.scale.outputs) {
    if (!o.output || o.logicalWidth <= 0 || o.logicalHeight <= 0) continue;
    if (!room || (o.entered && !room->entered)) room = &o;
  }
  if (!room) return;
  width = room->logicalWidth;
  height = room->logicalHeight;
}

void releaseOutputs() {
  for (OutputRecord& o : way.scale.outputs) {
    if (o.output) releaseOutput(o);
  }
}

// The viewport, where the compositor offers one, and the preferred
// fractional scale, where it offers that too (a fraction needs the viewport).
void followSurfaceScale() {
  const WaylandConnection& c = way.connection;
  wl_surface_add_listener(way.window.surface, &surfaceListener, nullptr);
  updateOutputDevicePerLogical();  // the guess until the surface is on an output
  if (!c.viewporter) return;
  way.scale.viewport = wp_viewporter_get_viewport(c.viewporter, way.window.surface);
  workOutScale();
  if (!c.fractionalManager) return;
  way.scale.fractionalScale =
      wp_fractional_scale_manager_v1_get_fractional_scale(c.fractionalManager, way.window.surface);
  wp_fractional_scale_v1_add_listener(way.scale.fractionalScale, &fractionalListener, nullptr);
  workOutScale();
}

void releaseSurfaceScale() {
  if (way.scale.fractionalScale) wp_fractional_scale_v1_destroy(way.scale.fractionalScale);
  if (way.scale.viewport) wp_viewport_destroy(way.scale.viewport);
}

// Keeps BRISOMEL_SCALE for the scale's choice, and says once what became of it.
void noteScaleSetting() {
  way.scale.setting = std::getenv("BRISOMEL_SCALE");
  saySetting(brisomelScaleRule, way.scale.setting, chooseDevicePerLogical(way.scale.setting, 1.0).setting);
  workOutScale();
}

void workOutScale() {
  WaylandScale& s = way.scale;
  const ScaleChoice choice = chooseDevicePerLogical(s.setting, desktopDevicePerLogicalNow());
  // A viewport shows any scale: the compositor's fraction, the output's own
  // (its mode over its logical size), or the user's where the compositor
  // has integer scales only. Without one the buffer scale is an integer.
  const bool viewported = s.viewport && (s.fractionalScale || choice.fromUser || outputFraction() > 0.0);
  s.wanted = viewported ? BufferMapping{choice.devicePerLogical, true}
                        : BufferMapping{static_cast<double>(integerBufferScale(choice.devicePerLogical)), false};
  const WaylandWindow& w = way.window;
  s.devicePerPicture =
      s.wanted.devicePerLogical * logicalPerPictureToFit(w.settings.width, w.settings.height, w.width, w.height);
  followCursorScale();
}

const BufferMapping& wantedBufferMapping() { return way.scale.wanted; }

bool sameMapping(const BufferMapping& a, const BufferMapping& b) {
  return a.devicePerLogical == b.devicePerLogical && a.viewported == b.viewported;
}

double devicePerPictureNow() { return way.scale.devicePerPicture; }

bool mappingChanged() { return way.frames.set.pool && !sameMapping(way.frames.set.bufferMapping, way.scale.wanted); }

// The scale of the device pixels times the one that fills the window's
// configured size; the platform draws the next frame at it.
double devicePerPictureWayland() {
  way.scale.answeredDevicePerPicture = devicePerPictureNow();
  return way.scale.answeredDevicePerPicture;
}

}  // namespace plat
