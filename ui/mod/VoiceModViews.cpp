#include "ui/mod/VoiceModViews.h"

#include <algorithm>
#include <cmath>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {


void Backdrop(IGraphics& g, const IRECT& r) {
  g.FillRoundRect(VXD::bgDeep, r, 5.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, r.GetPadded(-0.5f), 5.0f, nullptr, 1.0f);
}

} // namespace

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
