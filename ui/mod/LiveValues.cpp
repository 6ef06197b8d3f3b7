/*
 * Computes parameter values with their live modulation applied and shows them as a row of text
 * cells. drawRow asks liveValue about each candidate, and liveValue reads depth and offset from
 * the engine view and leaves the curve to withModulation. VXLiveValueStrip supplies the candidates
 * of its oscillator and hashes the same inputs in IsDirty, so that it redraws only on a visible
 * change. The smoothing array is indexed by position in the candidate list.
 */
#include "ui/mod/LiveValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxlive {

namespace {

constexpr float kHysteresis = 0.0015f;
constexpr std::size_t kMaxText = 55;
constexpr std::uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;

bool ValidDest(int d) { return d >= 1 && d < vxnode::kNumModDests; }

// Levels act on amplitude, so their modulation adds under a square root.
bool IsLevel(int param) { return param == 66 || param == 61 || param == 68 || param == 289; }

const Corvalith* PlugOf(IControl* c) { return c ? vxface::instrument(c->GetDelegate()) : nullptr; }

// One hashing step over a whole 32-bit word; it depends on order, so callers must feed values in a
// fixed sequence.
std::uint32_t Fnv(std::uint32_t h, std::int64_t v) { return (h ^ static_cast<std::uint32_t>(v)) * kFnvPrime; }

} // namespace

float destOffset(const Corvalith* plug, int dest) {
  return plug && ValidDest(dest) ? vxface::modView(*plug).destOffset(dest) : 0.0f;
}

vxnode::EngineUiValues engineValues(const Corvalith* plug) {
  return plug ? vxface::modView(*plug).engineValues() : vxnode::EngineUiValues{};
}

float destAbs(const Corvalith* plug, int dest) {
  return plug && ValidDest(dest) ? vxface::modView(*plug).destAbs(dest) : 0.0f;
}

double liveValue(IControl* control, int param, float* smooth, int slot, bool& modulated) {
  modulated = false;
  const iplug::IEditorDelegate* dlg = control ? control->GetDelegate() : nullptr;
  const iplug::IParam* p = dlg && param >= 0 && param < dlg->NParams() ? dlg->GetParam(param) : nullptr;
  if (!p) return 0.0;
  double n = p->ToNormalized(p->Value());
  const Corvalith* plug = PlugOf(control);
  const int dest = vxmoddrag::paramToModDest(param);
  // Tests the sum of magnitudes rather than the offset: routes of +0.3 and -0.3 cancel to 0, yet
  // the value still counts as modulated.
  if (!ValidDest(dest) || destAbs(plug, dest) <= kModulatedAbs) return p->FromNormalized(n);
  modulated = true;
  float m = destOffset(plug, dest);
  if (smooth && slot >= 0 && slot < kSmoothSlots) {
    float& stored = smooth[slot];
    // Compares with the last shown value, not the last frame's, so slow drift still gets through.
    // With 0.2000 stored, 0.2010 keeps showing 0.2000, while 0.2016 replaces it.
    if (std::fabs(m - stored) >= kHysteresis)
      stored = m;
    else
      m = stored;
  }
  return withModulation(*p, param, m);
}

double withModulation(const iplug::IParam& p, int param, float m) {
  double n = p.ToNormalized(p.Value());
  // A level at normalized 0.25 with m = 0.2 gives sqrt 0.5, then 0.7, then 0.49; plain addition
  // would give 0.45.
  if (IsLevel(param)) {
    const double a = std::clamp(std::sqrt(n) + static_cast<double>(m), 0.0, 1.0);
    n = a * a;
  } else {
    n = std::clamp(n + static_cast<double>(m), 0.0, 1.0);
  }
  return p.FromNormalized(n);
}

void drawRow(IGraphics& g, IControl* control, const IRECT& r, const Cand* cands, int count, float* smooth) {
  if (count <= 0 || !cands || !control || !control->GetDelegate() || r.W() < 60.0f || r.H() < 6.0f) return;
  const iplug::IEditorDelegate* dlg = control->GetDelegate();
  struct Cell {
    int cand;
    double value;
    bool modulated;
  };
  Cell cells[kMaxCells];
  int shown = 0, overflow = 0;
  for (int i = 0; i < count; ++i) {
    const int param = cands[i].param;
    const iplug::IParam* p = param >= 0 && param < dlg->NParams() ? dlg->GetParam(param) : nullptr;
    if (!p) continue;
    bool modulated = false;
    const double value = liveValue(control, param, smooth, i, modulated);
    const double range = p->GetMax() - p->GetMin();
    // Tolerance of a ten-thousandth of the range, so 0.01 for a range of 100; a parameter without
    // a range falls back to a fixed 1e-6.
    const bool moved = std::fabs(p->Value() - p->GetDefault()) > (range > 0.0 ? range * 1e-4 : 1e-6);
    if (!modulated && !moved) continue;
    if (shown < kMaxCells)
      cells[shown++] = {i, value, modulated};
    else
      ++overflow;
  }
  if (shown == 0) return;
  g.FillRoundRect(IColor(205, 6, 8, 12), r, 3.0f);
  // The overflow count takes a column of its own: nine qualifying values give seven cells and
  // "+2", each an eighth of the width.
  const float w = r.W() / static_cast<float>(shown + (overflow > 0 ? 1 : 0));
  std::string display;
  char text[96];
  for (int j = 0; j < shown; ++j) {
    const Cell& c = cells[j];
    // No null check is needed here, since the first loop stored only candidates whose parameter
    // exists.
    dlg->GetParam(cands[c.cand].param)->GetDisplay(c.value, false, display, true);
    std::snprintf(text, sizeof(text), "%s %s", cands[c.cand].label, display.c_str());
    text[std::min(kMaxText, sizeof(text) - 1)] = 0;
    const IColor colour = c.modulated ? IColor(255, 255, 255, 255) : IColor(190, 155, 170, 185);
    const IRECT cell(r.L + w * static_cast<float>(j), r.T, r.L + w * static_cast<float>(j + 1), r.B);
    g.DrawText(IText(8.5f, colour, kDefaultFontID, EAlign::Center, EVAlign::Middle), text, cell);
  }
  if (overflow > 0) {
    std::snprintf(text, sizeof(text), "+%d", overflow);
    g.DrawText(IText(8.5f, IColor(190, 150, 165, 180), kDefaultFontID, EAlign::Center, EVAlign::Middle), text,
               IRECT(r.L + w * static_cast<float>(shown), r.T, r.R, r.B));
  }
}

void VXLiveValueStrip::Draw(IGraphics& g) {
  int count = 0;
  const Cand* cands = oscCands(osc, count);
  drawRow(g, this, mRECT, cands, count, mSmooth);
}

// Checks run from cheap to costly, and the hash is made only when the gate is due.
bool VXLiveValueStrip::IsDirty() {
  if (IsHidden() || vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) {
    // With the hash cleared, the next full comparison reports a change unless the new hash is
    // itself 0.
    mHash = 0;
    return true;
  }
  if (!mChangeGate.due(*this)) return false;
  const iplug::IEditorDelegate* dlg = GetDelegate();
  if (!dlg) return false;
  const Corvalith* plug = vxmodedit::plugOf(*this, mPlug);
  int count = 0;
  const Cand* cands = oscCands(osc, count);
  // Values enter in whole thousandths, so 0.2504 and 0.2509 both count as 250 and cause no redraw.
  if (mParamWatch.Changed(*this)) {
    std::uint32_t v = kFnvBasis;
    for (int i = 0; i < count; ++i)
      if (const int param = cands[i].param; param < dlg->NParams()) v = Fnv(v, static_cast<std::int64_t>(1000.0 * dlg->GetParam(param)->Value()));
    mParamHash = v;
  }
  // The candidates' modulation destinations, looked up once per oscillator.
  static const std::array<std::vector<int>, 3> kDests = [] {
    std::array<std::vector<int>, 3> all;
    for (int o = 0; o < 3; ++o) {
      int n = 0;
      const Cand* c = oscCands(o, n);
      for (int i = 0; i < n; ++i)
        if (const int dest = vxmoddrag::paramToModDest(c[i].param); ValidDest(dest)) all[static_cast<std::size_t>(o)].push_back(dest);
    }
    return all;
  }();
  std::uint32_t h = mParamHash;
  if (plug) {
    const vxapp::ModView mod = vxface::modView(*plug);
    for (const int dest : kDests[static_cast<std::size_t>(std::clamp(osc, 0, 2))]) {
      // Offsets are cut to steps of 1/512, which ignores tiny movement.
      h = Fnv(h, static_cast<std::int64_t>(512.0f * mod.destOffset(dest)));
      // The magnitude is hashed too because it decides whether a cell appears at all, even while
      // the offset stays at 0.
      h = Fnv(h, static_cast<std::int64_t>(512.0f * mod.destAbs(dest)));
    }
  } else {
    // Without an instrument every live value reads 0, as the helpers give it.
    for (std::size_t k = 0; k < 2 * kDests[static_cast<std::size_t>(std::clamp(osc, 0, 2))].size(); ++k) h = Fnv(h, 0);
  }
  if (h == mHash) return false;
  mHash = h;
  return true;
}

} // namespace vxlive
