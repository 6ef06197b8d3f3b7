/*
 * Turns the instrument's modulation routes into the arcs drawn on knob rings and redraws the knobs
 * when those routes change. installKnobModArcs sets a process-wide hook through which a knob asks
 * for its arcs, and knobModArcs answers by scanning the route list. The watcher polls on idle in
 * two stages: a cheap change count first, then a hash of the routes that show.
 */
#include "ui/mod/KnobModRing.h"

#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IGraphics.h"
#include "ui/mod/ModParamMap.h"

using namespace iplug::igraphics;

namespace vxmoddrag {

namespace {
constexpr int kMaxSource = 127;

bool Shown(const vxnode::ExtraSlot& r) {
  return r.dest != 0 && !r.bypass && r.depth != 0.0f && r.source >= 1 && r.source <= kMaxSource;
}
} // namespace

int knobModArcs(const Corvalith& plug, int paramIdx, double position, VXGLKnob3DShader::ModArc* out, int max) {
  const std::uint16_t d = paramToModDest(paramIdx);
  if (d == 0 || !out || max <= 0) return 0;
  const float v = static_cast<float>(std::clamp(position, 0.0, 1.0));
  int n = 0;
  const int count = vxface::extraModSlotCount(plug);
  // Routes past max are dropped, so out is not written beyond its end.
  for (int i = 0; i < count && n < max; ++i) {
    const vxnode::ExtraSlot r = vxface::extraModSlot(plug, i);
    if (r.dest != d || !Shown(r) || !std::isfinite(r.depth)) continue;
    VXGLKnob3DShader::ModArc& a = out[n++];
    // The route's offset moves the parameter's normalised position by the depth.
    a.from = r.polarity != 0 ? v - r.depth : v;
    // At position 0.5 a depth of 0.2 gives 0.5 to 0.7, or 0.3 to 0.7 when bipolar. The ends are
    // not clamped: 0.9 gives 1.1.
    a.to = v + r.depth;
    a.color = vxModSrcColor(r.source);
  }
  return n;
}

void installKnobModArcs() {
  // The sliders and faders show their parameter's live offset by the same map.
  if (!gVxModDestOf) gVxModDestOf = [](int paramIdx) { return static_cast<int>(paramToModDest(paramIdx)); };
  if (VXGLKnob3DShader::ModArcsOf) return;
  VXGLKnob3DShader::ModArcsOf = [](const VXGLKnob3DShader& knob, VXGLKnob3DShader::ModArc* out, int max) {
    const auto* plug = vxface::instrument(knob.GetDelegate());
    const int p = knob.GetParamIdx();
    return plug && p >= 0 ? knobModArcs(*plug, p, knob.ShownPosition(), out, max) : 0;
  };
}

VXKnobModWatch::VXKnobModWatch() : IControl(IRECT()) {
  SetIgnoreMouse(true);
  mWantsIdle = true;
}

void VXKnobModWatch::OnGUIIdle() {
  const Corvalith* plug = vxmodedit::plugOf(*this, mPlug);
  IGraphics* g = GetUI();
  if (!plug || !g) return;
  // Every edit of the route list moves its change count: until it moves the
  // routes are not read (each read takes the list's lock).
  const std::uint32_t changes = vxface::extraModChanges(*plug);
  // The flag makes the first idle read the routes even if the count still equals the initial 0.
  if (mChangesKnown && changes == mChanges) return;
  mChanges = changes;
  mChangesKnown = true;
  std::uint64_t key = kCacheKeySeed;
  const int count = vxface::extraModSlotCount(*plug);
  for (int i = 0; i < count; ++i) {
    const vxnode::ExtraSlot r = vxface::extraModSlot(*plug, i);
    if (!Shown(r)) continue;
    key = CacheKey(key, r.dest);
    key = CacheKey(key, r.source);
    key = CacheKey(key, r.depth);
    key = CacheKey(key, r.polarity);
  }
  // Only shown routes enter the key, so editing a bypassed route moves the count but redraws
  // nothing.
  if (key == mSeen) return;
  mSeen = key;
  // Passing false marks the knob for redraw without triggering its action.
  for (int i = 0; i < g->NControls(); ++i)
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(g->GetControl(i))) k->SetDirty(false);
}

} // namespace vxmoddrag
