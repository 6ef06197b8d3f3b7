#include "ui/sampler/ZoneMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Corvalith.h"
#include "app/CorvalithRuntime.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kFont = "Roboto-Regular";
constexpr float kKeyStrip = 12.0f;
constexpr float kMinZoom = 1.0f, kMaxZoom = 8.0f;
constexpr int kPollMs = 120;
const IColor kInk(255, 200, 210, 230);
const IColor kGrid(255, 44, 48, 60);
const IColor kZone(255, 90, 150, 210);
const IColor kSlice(255, 210, 150, 90);

bool BlackKey(int key) {
  const int n = key % 12;
  return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

std::string StemOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

namespace vxzones {

bool readZones(Corvalith& plug, std::vector<ZoneView>& out, int& generation) {
  const vxapp::SamplerDesk& desk = plug.sampler();
  const int gen = desk.zoneGeneration();
  std::vector<vxnode::PolySamplerLayer::Zone> zones;
  if (!desk.snapshotZones(zones)) return false;
  out.clear();
  out.reserve(zones.size());
  for (const auto& z : zones) {
    ZoneView v;
    v.keyLo = z.keyLo;
    v.keyHi = z.keyHi;
    v.root = z.rootKey;
    v.velLo = z.velLo;
    v.velHi = z.velHi;
    v.tuneCents = z.tuneCents;
    v.gain = z.gain;
    v.pan = z.pan;
    v.isSlice = z.isSlice != 0;
    v.name = StemOf(z.sourcePath);
    out.push_back(std::move(v));
  }
  generation = gen;
  return true;
}

} // namespace vxzones

// ---- zone matrix ------------------------------------------------------------------------------------

VXSamplerZoneMatrix::VXSamplerZoneMatrix(const IRECT& r) : IControl(r) {}

IRECT VXSamplerZoneMatrix::Map_() const { return GetRECT().GetPadded(-3.0f).GetReducedFromBottom(kKeyStrip); }

float VXSamplerZoneMatrix::keyToX(float key) const {
  const IRECT m = Map_();
  return m.L + (key - firstKey) * m.W() * zoom / kVisibleKeys;
}

int VXSamplerZoneMatrix::xToKey(float x) const {
  const IRECT m = Map_();
  if (m.W() <= 0.0f) return -1;
  const float key = firstKey + (x - m.L) * kVisibleKeys / (m.W() * zoom);
  return std::clamp(static_cast<int>(std::floor(key)), 0, 127);
}

void VXSamplerZoneMatrix::Refresh_() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  if (!plug) return;
  const int gen = plug->sampler().zoneGeneration();
  const int count = plug->sampler().zoneCount();
  if (gen == mSeenGeneration && count == mSeenCount) return;
  int got = 0;
  if (!vxzones::readZones(*plug, mZones, got)) return;
  mSeenGeneration = got;
  mSeenCount = count;
  if (selected >= static_cast<int>(mZones.size())) selected = mZones.empty() ? -1 : 0;
  mDirty = true;
}

bool VXSamplerZoneMatrix::IsDirty() {
  if (!IsHidden() && GetRECT().W() > 0.0f && vxPollBucketFor(this, kPollMs)) Refresh_();
  return IControl::IsDirty();
}

int VXSamplerZoneMatrix::ZoneAt(float x, float y) const {
  const IRECT m = Map_();
  if (!m.Contains(x, y)) return -1;
  const int key = xToKey(x);
  const float vel = (m.B - y) / m.H();
  // The last drawn (topmost) zone under the point wins.
  for (int i = static_cast<int>(mZones.size()) - 1; i >= 0; --i) {
    const vxzones::ZoneView& z = mZones[static_cast<std::size_t>(i)];
    if (key >= z.keyLo && key <= z.keyHi && vel >= z.velLo && vel <= z.velHi) return i;
  }
  return -1;
}

void VXSamplerZoneMatrix::Draw(IGraphics& g) {
  Refresh_();
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  const IRECT m = Map_();
  g.FillRect(IColor(255, 18, 20, 26), r);
  const int k0 = std::max(0, static_cast<int>(std::floor(firstKey)));
  const int k1 = std::min(127, static_cast<int>(std::ceil(firstKey + kVisibleKeys / zoom)));
  for (int k = k0; k <= k1; ++k) {
    const float x0 = std::max(m.L, keyToX(static_cast<float>(k))), x1 = std::min(m.R, keyToX(static_cast<float>(k + 1)));
    if (x1 <= x0) continue;
    g.FillRect(BlackKey(k) ? IColor(255, 30, 30, 34) : IColor(255, 210, 210, 214), IRECT(x0, m.B + 1, x1 - 0.5f, r.B - 3));
    if (k % 12 == 0) g.DrawLine(kGrid, x0, m.T, x0, m.B, nullptr, 1.0f);
  }
  for (int i = 0; i < static_cast<int>(mZones.size()); ++i) {
    const vxzones::ZoneView& z = mZones[static_cast<std::size_t>(i)];
    const float x0 = std::max(m.L, keyToX(static_cast<float>(z.keyLo)));
    const float x1 = std::min(m.R, keyToX(static_cast<float>(z.keyHi + 1)));
    if (x1 <= x0) continue;
    const IRECT zr(x0, m.B - z.velHi * m.H(), x1, m.B - z.velLo * m.H());
    const IColor c = z.isSlice ? kSlice : kZone;
    g.FillRect(c.WithAlpha(i == selected ? 150 : 60), zr);
    g.DrawRect(i == selected ? VXStyle::cWhite : c, zr, nullptr, 1.0f);
  }
  if (mZones.empty())
    g.DrawText(IText(11.0f, kInk.WithAlpha(140), kFont), "Drop a sample on a key to add a zone", m);
}

void VXSamplerZoneMatrix::SetActiveZone(int zone, int gen) {
  selected = zone;
  generation = gen;
  SetDirty(false);
}

void VXSamplerZoneMatrix::OnMouseDown(float x, float y, const IMouseMod&) {
  const int z = ZoneAt(x, y);
  if (z < 0) return;
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  SetActiveZone(z, plug ? plug->sampler().zoneGeneration() : -1);
  if (onZoneSelected) onZoneSelected(z);
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXSamplerZoneMatrix::OnMouseOver(float x, float, const IMouseMod&) { mLastX = x; }

void VXSamplerZoneMatrix::OnMouseWheel(float x, float, const IMouseMod& mod, float d) {
  if (mod.C || mod.S) {
    // Zoom about the key under the pointer.
    const float key = static_cast<float>(xToKey(x));
    zoom = std::clamp(zoom * (d > 0 ? 1.25f : 0.8f), kMinZoom, kMaxZoom);
    firstKey = key - (x - Map_().L) * kVisibleKeys / (Map_().W() * zoom);
  } else {
    firstKey -= d * 4.0f;
  }
  firstKey = std::clamp(firstKey, 0.0f, std::max(0.0f, 128.0f - kVisibleKeys / zoom));
  SetDirty(false);
}

void VXSamplerZoneMatrix::dropFileAtX(const char* path, float x) {
  if (!path || !*path || !onDropFileAtKey) return;
  const int key = xToKey(x);
  if (key >= 0) onDropFileAtKey(path, key);
}

void VXSamplerZoneMatrix::OnDrop(const char* path) { dropFileAtX(path, mLastX); }

// ---- zone inspector ---------------------------------------------------------------------------------

VXZoneInspector::VXZoneInspector(const IRECT& r) : IControl(r) {}

bool VXZoneInspector::keybCtx_() {
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  return plug && plug->canMapToWholeKeyboard();
}

IRECT VXZoneInspector::KeyBButton() const {
  const IRECT& r = GetRECT();
  return IRECT(r.R - 56.0f, r.T + 4.0f, r.R - 4.0f, r.T + 22.0f);
}

void VXZoneInspector::VelocityRange(float velLo, float velHi, int& lo, int& hi) {
  constexpr float kMaxVelocity = 127.0f;
  constexpr float kRounding = 1e-4f;
  lo = static_cast<int>(std::ceil(velLo * kMaxVelocity - kRounding));
  hi = velHi >= 1.0f ? 127 : std::max(lo, static_cast<int>(std::ceil(velHi * kMaxVelocity - kRounding)) - 1);
}

IRECT VXZoneInspector::ListArea() const { return GetRECT().GetPadded(-4.0f).GetReducedFromTop(70.0f); }

bool VXZoneInspector::IsDirty() {
  if (matrix && (matrix->selected != mShownSelected || matrix->generation != mShownGeneration)) mDirty = true;
  if (!IsHidden() && GetRECT().W() > 0.0f && vxPollBucketFor(this, kPollMs) && keybCtx_() != mShownKeyB) mDirty = true;
  return IControl::IsDirty();
}

void VXZoneInspector::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  if (r.W() <= 0.0f || r.H() <= 0.0f) return;
  mShownSelected = matrix ? matrix->selected : -1;
  mShownGeneration = matrix ? matrix->generation : -1;
  mShownKeyB = keybCtx_();
  g.FillRoundRect(IColor(255, 22, 24, 30), r, 6.0f);
  g.DrawRoundRect(IColor(255, 84, 90, 116), r, 6.0f, nullptr, 1.0f);
  const IText head(11.0f, VXStyle::cMagenta, kFont, EAlign::Near, EVAlign::Middle);
  const IText body(10.0f, kInk, kFont, EAlign::Near, EVAlign::Middle);
  g.DrawText(head, "ZONE", IRECT(r.L + 8, r.T + 4, r.R - 60, r.T + 22));
  const IRECT kb = KeyBButton();
  g.FillRoundRect(mShownKeyB ? IColor(255, 55, 50, 62) : IColor(255, 30, 28, 34), kb, 4.0f);
  g.DrawText(IText(10.0f, mShownKeyB ? kInk : kInk.WithAlpha(80), kFont), "KEY/B", kb);
  const std::vector<vxzones::ZoneView> none;
  const std::vector<vxzones::ZoneView>& zones = matrix ? matrix->Zones() : none;
  const int sel = mShownSelected;
  char line[160];
  if (sel >= 0 && sel < static_cast<int>(zones.size())) {
    const vxzones::ZoneView& z = zones[static_cast<std::size_t>(sel)];
    std::snprintf(line, sizeof(line), "#%d  %s", sel + 1, z.name.empty() ? "(memory)" : z.name.c_str());
    g.DrawText(body, line, IRECT(r.L + 8, r.T + 24, r.R - 4, r.T + 38));
    int velLo = 0, velHi = 0;
    VelocityRange(z.velLo, z.velHi, velLo, velHi);
    std::snprintf(line, sizeof(line), "Keys %s-%s  Root %s  Vel %d-%d", vxNoteName(z.keyLo).c_str(),
                  vxNoteName(z.keyHi).c_str(), vxNoteName(z.root).c_str(), velLo, velHi);
    g.DrawText(body, line, IRECT(r.L + 8, r.T + 38, r.R - 4, r.T + 52));
    std::snprintf(line, sizeof(line), "Tune %+.0f ct  Gain %.2f  Pan %+.2f", z.tuneCents, z.gain, z.pan);
    g.DrawText(body, line, IRECT(r.L + 8, r.T + 52, r.R - 4, r.T + 66));
  } else {
    g.DrawText(body, zones.empty() ? "No zones" : "Click a zone to inspect it", IRECT(r.L + 8, r.T + 24, r.R - 4, r.T + 38));
  }
  const IRECT list = ListArea();
  for (int i = 0; i < static_cast<int>(zones.size()); ++i) {
    const IRECT row(list.L, list.T + kRowH * static_cast<float>(i), list.R, list.T + kRowH * static_cast<float>(i + 1));
    if (row.B > list.B) break;
    if (i == sel) g.FillRect(VXStyle::cMagenta.WithAlpha(50), row);
    const vxzones::ZoneView& z = zones[static_cast<std::size_t>(i)];
    std::snprintf(line, sizeof(line), "%d  %s-%s  %s", i + 1, vxNoteName(z.keyLo).c_str(), vxNoteName(z.keyHi).c_str(),
                  z.name.c_str());
    g.DrawText(body, line, row.GetReducedFromLeft(4.0f));
  }
}

void VXZoneInspector::OnMouseDown(float x, float y, const IMouseMod&) {
  if (KeyBButton().Contains(x, y)) {
    if (!keybCtx_()) return;
    IControl* view = vxsmplink::view(GetUI());
    vxsmplink::keyB(view, matrix ? matrix->selected : -1, -1);
    SetDirty(false);
    return;
  }
  const IRECT list = ListArea();
  if (!matrix || !list.Contains(x, y)) return;
  const int row = static_cast<int>((y - list.T) / kRowH);
  if (row < 0 || row >= static_cast<int>(matrix->Zones().size())) return;
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  matrix->SetActiveZone(row, plug ? plug->sampler().zoneGeneration() : -1);
  if (matrix->onZoneSelected) matrix->onZoneSelected(row);
  SetDirty(false);
}
