#include "ui/mod/VoiceModViews.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr int kCurvePoints = 96;

// The parameter's position 0..1 on its own travel (0 without it).
double Norm(const IControl& c, int p) {
  const auto* d = const_cast<IControl&>(c).GetDelegate();
  if (!d || p < 0 || p >= d->NParams()) return 0.0;
  return d->GetParam(p)->GetNormalized();
}

void Backdrop(IGraphics& g, const IRECT& r) {
  g.FillRoundRect(VXD::bgDeep, r, 5.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, r.GetPadded(-0.5f), 5.0f, nullptr, 1.0f);
}

} // namespace

VXEnvEditor::VXEnvEditor(const IRECT& r, const Params& p) : IControl(r), params(p) { mIgnoreMouse = true; }

void VXEnvEditor::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  Backdrop(g, mRECT);
  const IRECT a = mRECT.GetPadded(-6.0f);
  // Stage lengths on the knobs' own travel, so the drawing follows every knob.
  const float stages[4] = {static_cast<float>(Norm(*this, params.delay)), static_cast<float>(Norm(*this, params.attack)),
                           static_cast<float>(Norm(*this, params.hold)), static_cast<float>(Norm(*this, params.decay))};
  const float release = static_cast<float>(Norm(*this, params.release));
  const float sustain = static_cast<float>(Norm(*this, params.sustain));
  const float total = stages[0] + stages[1] + stages[2] + stages[3] + release + 0.25f + 1e-3f;
  const float unit = a.W() / total;
  float x = a.L;
  const float base = a.B, top = a.T;
  g.PathClear();
  g.PathMoveTo(x, base);
  x += stages[0] * unit;
  g.PathLineTo(x, base);
  x += stages[1] * unit;
  g.PathLineTo(x, top);
  x += stages[2] * unit;
  g.PathLineTo(x, top);
  x += stages[3] * unit;
  const float sy = base - sustain * (base - top);
  g.PathLineTo(x, sy);
  x += 0.25f * unit;
  g.PathLineTo(x, sy);
  x += release * unit;
  g.PathLineTo(x, base);
  g.PathStroke(IPattern(VXStyle::glKnobArc), 1.6f);
}

VXLFODisplay::VXLFODisplay(const IRECT& r, int shape, const IColor& lineColor, const IColor& fillColor, const char* n,
                           int s, int rate, int depth)
    : IControl(r, shape), shapeParam(shape), slot(s), rateParam(rate), depthParam(depth), name(n ? n : ""),
      line(lineColor), fill(fillColor) {}

float VXLFODisplay::ShapeAt(int shape, float t) {
  t -= std::floor(t);
  switch (shape) {
    case 1: return 2.0f * t - 1.0f;
    case 2: return t < 0.5f ? 1.0f : -1.0f;
    case 3: return t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
    case 4: return std::sin(std::floor(t * 8.0f) * 2.3f);
    case 6: return std::floor(t * 8.0f) / 3.5f - 1.0f;
    case 7: return 1.0f - 2.0f * t;
    case 8: return 0.6f * std::sin(kTwoPi * t) + 0.3f * std::sin(3.0f * kTwoPi * t + 1.0f);
    default: return std::sin(kTwoPi * t);
  }
}

void VXLFODisplay::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  Backdrop(g, mRECT);
  const auto* d = GetDelegate();
  const int shape = d && shapeParam < d->NParams() ? static_cast<int>(d->GetParam(shapeParam)->Value()) : 0;
  const IRECT a = mRECT.GetPadded(-6.0f).GetReducedFromTop(buttonRowH);
  const float depth = static_cast<float>(std::max(0.15, Norm(*this, depthParam)));
  g.PathClear();
  for (int i = 0; i <= kCurvePoints; ++i) {
    const float t = static_cast<float>(i) / kCurvePoints;
    const float y = a.MH() - 0.5f * a.H() * depth * ShapeAt(shape, t);
    if (i == 0)
      g.PathMoveTo(a.L, y);
    else
      g.PathLineTo(a.L + t * a.W(), y);
  }
  g.PathStroke(IPattern(line), 1.6f);
  g.DrawText(IText(10.0f, line.WithAlpha(200), kDefaultFontID, EAlign::Near, EVAlign::Top), name.c_str(),
             IRECT(mRECT.L + 6.0f, mRECT.T + 3.0f, mRECT.R, mRECT.T + 16.0f));
}

bool VXLFODisplay::IsHit(float x, float y) const {
  const IRECT out(keepOut[0], keepOut[1], keepOut[2], keepOut[3]);
  if (out.W() > 0.0f && out.H() > 0.0f && out.Contains(x, y)) return false;
  return IControl::IsHit(x, y);
}

void VXLFODisplay::scanFolder(const std::string& folder) {
  browserFiles.clear();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ".vxlfo") browserFiles.push_back(e.path().filename().string());
  std::sort(browserFiles.begin(), browserFiles.end());
}

VXRandPanel::VXRandPanel(const IRECT& r, int gen) : IControl(r), generator(gen) { mIgnoreMouse = true; }

void VXRandPanel::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  Backdrop(g, mRECT);
  // A fixed trace per generator: the panel shows which one it is, not its live value.
  const IRECT a = mRECT.GetPadded(-6.0f);
  g.PathClear();
  constexpr int kSteps = 12;
  for (int i = 0; i <= kSteps; ++i) {
    const float v = std::sin(static_cast<float>((i + 1) * (generator + 3)) * 1.7f);
    const float x = a.L + a.W() * static_cast<float>(i) / kSteps, y = a.MH() - 0.4f * a.H() * v;
    if (i == 0)
      g.PathMoveTo(x, y);
    else
      g.PathLineTo(x, y);
  }
  g.PathStroke(IPattern(IColor(255, 220, 130, 240)), 1.4f);
}

VXRoutingRail::VXRoutingRail(const IRECT& r) : IControl(r) { mIgnoreMouse = true; }

void VXRoutingRail::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  Backdrop(g, mRECT);
  auto* plug = dynamic_cast<Corvalith*>(GetDelegate());
  const std::string text = "ROUTES  " + std::to_string(plug ? plug->extraModSlotCount() : 0);
  g.DrawText(IText(10.0f, VXStyle::cWhite.WithAlpha(200), kDefaultFontID, EAlign::Near, EVAlign::Top), text.c_str(),
             mRECT.GetPadded(-8.0f));
}

namespace vxmoddrag {

void VXModSource::Draw(IGraphics& g) {
  if (!(mRECT.W() > 2.0f && mRECT.H() > 2.0f)) return;
  g.FillRoundRect(color.WithAlpha(60), mRECT, 4.0f);
  g.DrawRoundRect(color, mRECT.GetPadded(-0.5f), 4.0f, nullptr, 1.0f);
  g.DrawText(IText(10.0f, color, kDefaultFontID, EAlign::Center, EVAlign::Middle), label, mRECT);
}

void VXModSource::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.R) {
    if (clearRoutes) clearRoutes();
    return;
  }
  mPressX = x;
  mPressY = y;
  mPressed = true;
}

void VXModSource::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!mPressed || sourceId == 0) return;
  if (!mDragging) {
    const float dx = x - mPressX, dy = y - mPressY;
    if (dx * dx + dy * dy < kDragStartSq) return;
    mDragging = true;
  }
  ModDragManager& drag = ModDragManager::forUI(GetUI());
  if (!drag.active) {
    drag.active = true;
    drag.sourceId = sourceId;
    drag.startX = mPressX;
    drag.startY = mPressY;
  }
  drag.curX = x;
  drag.curY = y;
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXModSource::OnMouseUp(float x, float y, const IMouseMod&) {
  mPressed = false;
  if (!mDragging) return;
  mDragging = false;
  IGraphics* g = GetUI();
  if (!g) return;
  IControl* target = nullptr;
  for (int i = g->NControls() - 1; i >= 0 && !target; --i) {
    IControl* c = g->GetControl(i);
    if (c && c != this && !g->IsRemoved(c) && !c->IsHiddenWithParents() && !c->IsDisabled() &&
        c->GetRECT().Contains(x, y) && c->GetParamIdx() >= 0)
      target = c;
  }
  const std::uint16_t dest = target ? paramToModDest(target->GetParamIdx()) : std::uint16_t{0};
  const ModRouteCallbacks& routes = routesForUI(g);
  if (dest != 0 && routes.add) routes.add(sourceId, dest, kDropDepth);
  ModDragManager& drag = ModDragManager::forUI(g);
  drag.active = false;
  drag.sourceId = 0;
  g->SetAllControlsDirty();
}

} // namespace vxmoddrag
