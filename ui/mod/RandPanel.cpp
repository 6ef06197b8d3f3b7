/*
 * Draws a small display of one random generator's recent values and decides when it must be
 * redrawn. Draw() asks generatorActive() for the bright or dim look and generatorUnipolar() for
 * the baseline, then reads the value history through the plugin's mod view. IsDirty() compares the
 * active state and the write position with the pair it stored last, so a new value or a route
 * change triggers a repaint. The panel ignores the mouse and changes nothing in the plugin.
 */
#include "ui/mod/RandPanel.h"

#include <algorithm>
#include <cstdio>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/LiveValues.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kTooltips[4] = {
    "Random 1 — continuous random modulation source. Its algorithm (Perlin, S&H, Gaussian, Walk, Phi...) is the Mode "
    "dropdown; Rate / Sync / Polarity / Stereo on the module.",
    "Random 2 — continuous random modulation source. Its algorithm is the Mode dropdown; Rate / Sync / Polarity / "
    "Stereo on the module.",
    "Random 3 — continuous random modulation source. Its algorithm is the Mode dropdown; Rate / Sync / Polarity / "
    "Stereo on the module.",
    "Random 4 — continuous random modulation source. Its algorithm is the Mode dropdown; Rate / Sync / Polarity / "
    "Stereo on the module."};
constexpr int kCurveGroup = 10;

// The result can be null, so callers test it before they dereference it.
const Corvalith* PlugOf(IControl& c) { return vxface::instrument(c.GetDelegate()); }

IColor Sk(int group, const IColor& c) { return vxskin::through(group, c); }

} // namespace

// The clamp comes first because the stored index selects the tooltip: a gen of 7 becomes 3, the
// last entry.
VXRandPanel::VXRandPanel(const IRECT& r, int gen) : IControl(r), generator(std::clamp(gen, 0, 3)) {
  SetIgnoreMouse(true);
  SetTooltip(kTooltips[generator]);
  // The generator's values change with the engine's renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

bool VXRandPanel::generatorActive(const Corvalith& plug, int generator) {
  const int source = vxnode::modsrc::kRand1 + std::clamp(generator, 0, 3);
  for (int i = 0; i < vxface::extraModSlotCount(plug); ++i) {
    const vxnode::ExtraSlot s = vxface::extraModSlot(plug, i);
    if (s.bypass || s.dest == 0) continue;
    // A slot with zero depth still counts if its depth is modulated, since the depth source can
    // open it. The next test covers the generator in that other part, where it moves the depth of
    // a route fed by some other source.
    if (s.source == source && (s.depth != 0.0f || s.depthModAmount != 0.0f)) return true;
    if (s.depthModSource == source && s.depthModAmount != 0.0f) return true;
  }
  return false;
}

bool VXRandPanel::generatorUnipolar(const Corvalith* plug, int generator) {
  // The polarity the generator plays with, which the engine takes at its next block.
  return vxlive::engineValues(plug).randUnipolar[static_cast<std::size_t>(std::clamp(generator, 0, 3))] == 1;
}

void VXRandPanel::Draw(IGraphics& g) {
  const Corvalith* plug = PlugOf(*this);
  const bool active = plug && generatorActive(*plug, generator);
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const IColor fill = active ? IColor(255, 26, 28, 36) : IColor(255, 22, 24, 30);
  g.FillRoundRect(Sk(vxskin::kGroupDisplay, VXD::surf(fill)), mRECT.GetPadded(-1.0f), 4.0f);
  g.DrawRoundRect(Sk(vxskin::kGroupFrame, IColor(255, 14, 16, 20)), mRECT.GetPadded(-1.0f), 4.0f, nullptr, 1.0f);
  if (active) g.DrawRoundRect(IColor(60, 130, 220, 255), mRECT.GetPadded(-2.0f), 3.0f, nullptr, 1.0f);

  const float x0 = L + 4.0f, x1 = R - 4.0f, top = T + 15.0f, bottom = B - 4.0f;
  const float width = x1 - x0, height = bottom - top;
  if (width >= 8.0f && height >= 6.0f) {
    const bool unipolar = generatorUnipolar(plug, generator);
    // Bars grow from the base line: the bottom edge for a unipolar generator, the middle for a
    // bipolar one.
    const float mid = 0.5f * (top + bottom), base = unipolar ? bottom : mid;
    g.DrawLine(Sk(vxskin::kGroupFrame, IColor(110, 90, 100, 140)), x0, base, x1, base, nullptr, 1.0f);
    g.DrawLine(Sk(vxskin::kGroupFrame, IColor(50, 90, 100, 140)), x0, top, x0 + 3.0f, top, nullptr, 1.0f);
    g.DrawLine(Sk(vxskin::kGroupFrame, IColor(50, 90, 100, 140)), x0, bottom, x0 + 3.0f, bottom, nullptr, 1.0f);
    float hist[kHistory] = {};
    if (plug) {
      const vxapp::ModView mods = vxface::modView(*plug);
      const auto recent = mods.randomHistory(generator);
      for (int i = 0; i < kHistory; ++i) hist[i] = recent[static_cast<std::size_t>(i)];
    }
    auto endOf = [&](float v) {
      v = std::clamp(v, -1.0f, 1.0f);
      // History values are taken as -1..1 in both polarities; unipolar only rescales them to 0..1.
      // With a height of 42, a value of 0 ends 20 px above the bottom when unipolar, and exactly
      // on the middle line when bipolar. A value of 1 ends 40 px above the bottom or 20 px above
      // the middle, just inside the plot.
      return unipolar ? bottom - (0.5f * v + 0.5f) * (height - 2.0f) : mid - v * (0.5f * height - 1.0f);
    };
    const float slot = width / kHistory, barW = std::max(0.55f * slot, 1.4f);
    const IColor barColour = active ? IColor(255, 110, 200, 255) : Sk(kCurveGroup, IColor(255, 90, 110, 130));
    for (int i = 0; i < kHistory; ++i) {
      const float end = endOf(hist[i]);
      if (std::abs(end - base) <= 0.8f) continue;
      const float cx = x0 + (static_cast<float>(i) + 0.5f) * slot;
      // Opacity rises with the index, so the newest bar is the strongest: 50 to 220 when active,
      // 50 to 120 when idle. The divisor 15 is kHistory - 1 and has to follow it.
      const float a = active ? 50.0f + 170.0f * static_cast<float>(i) / 15.0f : 50.0f + 70.0f * static_cast<float>(i) / 15.0f;
      const IRECT bar(cx - 0.5f * barW, std::min(end, base), cx + 0.5f * barW, std::max(end, base));
      g.FillRoundRect(IPattern::CreateLinearGradient(cx, end, cx, base)
                          .AddStop(barColour.WithAlpha(static_cast<int>(a)), 0.0f)
                          .AddStop(barColour.WithAlpha(static_cast<int>(a / 5.0f)), 1.0f),
                      bar, 1.0f);
    }
    // The dot sits near the right edge at the newest value's height. Its circles go from largest
    // to smallest, because each one paints over the last.
    const float nx = x1 - 3.0f, ny = endOf(hist[kHistory - 1]);
    if (active) {
      g.FillCircle(IColor(23, 150, 220, 255), nx, ny, 8.3f);
      g.FillCircle(IColor(35, 150, 220, 255), nx, ny, 6.7f);
      g.FillCircle(IColor(70, 150, 220, 255), nx, ny, 5.1f);
    }
    g.FillCircle(IColor(220, 8, 10, 16), nx, ny, 4.4f);
    g.FillCircle(active ? IColor(255, 150, 220, 255) : Sk(kCurveGroup, IColor(170, 110, 130, 160)), nx, ny, 2.9f);
  }
  g.FillRoundRect(active ? IColor(225, 130, 220, 255) : Sk(vxskin::kGroupFrame, IColor(120, 120, 130, 150)),
                  IRECT(L + 3.0f, T + 3.0f, L + 6.0f, T + 10.0f), 1.5f);
  char text[32];
  std::snprintf(text, sizeof(text), active ? "RAND %d ACTIVE" : "RAND %d idle", generator + 1);
  g.DrawText(IText(8.5f, active ? IColor(230, 220, 230, 240) : Sk(vxskin::kGroupText, IColor(150, 150, 150, 200)),
                   kDefaultFontID, EAlign::Near, EVAlign::Top),
             text, IRECT(L + 10.0f, T + 2.0f, R - 4.0f, T + 12.0f));
}

bool VXRandPanel::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  const Corvalith* plug = PlugOf(*this);
  // Leaving here keeps the stored pair untouched, so a change made while the UI is inactive is
  // still noticed at a later poll.
  if (!plug || !vxUiActive(this)) return false;
  const bool active = generatorActive(*plug, generator);
  // The position is only tested for being different, so a new value that equals the previous one
  // still causes a redraw.
  const int pos = static_cast<int>(vxface::modView(*plug).randomWritten(generator));
  if (active == mLastActive && pos == mLastPos) return false;
  mLastActive = active;
  mLastPos = pos;
  return true;
}
