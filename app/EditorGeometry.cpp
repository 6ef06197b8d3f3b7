/*
 * Chooses the editor's height and draw scale at opening, then corrects and stores the scale from
 * the idle ticks. restore() sets the opening size and arms the fit; idle() counts down to fit()
 * and watches the screen's and the editor's scale. Resizes made by restore() and fit() are
 * recorded in lastDrawScale_, so idle() does not take them for a choice to store. Both countdowns
 * rest at -1 and start from 0.
 */
#include "app/EditorGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/VXPlatform.h"
#include "prefs/VXPrefs.h"

namespace vxapp {

namespace {
constexpr int kFitTicks = 10;
constexpr int kScaleSaveTicks = 25;
constexpr float kFitMargin = 0.005f;
constexpr float kScreenTolerance = 0.001f;
constexpr int kMinStoredPct = 70;
constexpr int kMaxStoredPct = 160;
constexpr int kWidth = Corvalith::kEditorWidth;
constexpr int kHeight = Corvalith::kEditorHeight;
} // namespace

EditorGeometry::EditorGeometry(Corvalith& plug) : plug_(plug), designHeight_(kHeight), collapsedHeight_(kHeight) {}

void EditorGeometry::toggleKeyboard() {
  keyboardHidden_ = !keyboardHidden_;
  vxprefs::setHideKeyboard(keyboardHidden_);
  designHeight_ = keyboardHidden_ ? collapsedHeight_ : kHeight;
  if (iplug::igraphics::IGraphics* g = plug_.GetUI()) g->Resize(kWidth, designHeight_, g->GetDrawScale(), true);
}

void EditorGeometry::restore() {
  bool force = false;
  // collapsedHeight_ starts equal to kHeight, so until a smaller height is set this test fails and
  // the design height stays as it was.
  if (keyboardHidden_ && collapsedHeight_ >= 1 && collapsedHeight_ <= kHeight - 1) {
    force = designHeight_ != collapsedHeight_;
    designHeight_ = collapsedHeight_;
  }
  if (iplug::igraphics::IGraphics* g = plug_.GetUI()) {
    const int pct = vxprefs::guiScalePct();
    const bool stored = pct >= kMinStoredPct && pct <= kMaxStoredPct;
    float target = stored ? static_cast<float>(pct) / 100.0f : g->GetDrawScale();
    // A choice made on a larger screen opens as large as this one allows; the
    // choice itself stays stored.
    const float fitting = largestFittingScale_(*g);
    if (stored && target > fitting + kFitMargin) {
      target = fitting;
      char text[200];
      std::snprintf(text, sizeof text,
                    "The editor scale %d%% does not fit this screen: shown at %d%%. %d%% stays stored for a larger screen.",
                    pct, static_cast<int>(std::floor(fitting * 100.0f)), pct);
      plug_.banner_.post(text);
    }
    if (force || g->Height() != designHeight_ || std::fabs(target - g->GetDrawScale()) > Corvalith::kScaleTolerance)
      g->Resize(kWidth, designHeight_, target, true);
    // Read back after the resize, so the next idle() sees no change and a scale reduced for this
    // screen does not overwrite the stored one.
    lastDrawScale_ = g->GetDrawScale();
    scaleSaveCountdown_ = -1;
  }
  fitCountdown_ = 0;
  // Zero makes the next idle tick only record the screen's scale, not compare it.
  lastScreenScale_ = 0.0f;
}

float EditorGeometry::largestFittingScale_(iplug::igraphics::IGraphics& g) const {
  int availW = 0, availH = 0;
  // With no work area known the limit is 160%, the highest stored scale accepted, so no stored
  // choice is reduced.
  if (!vxmac::viewWorkArea(g.GetWindow(), availW, availH)) return static_cast<float>(kMaxStoredPct) / 100.0f;
  const float s = std::min(static_cast<float>(availW) / static_cast<float>(kWidth),
                           static_cast<float>(availH) / static_cast<float>(designHeight_));
  // Rounded down, 1.2347 to 1.234, so rounding cannot exceed the area; the least scale wins even
  // where it does not fit.
  return std::max(std::floor(s * 1000.0f) / 1000.0f, Corvalith::kMinDrawScale);
}

void EditorGeometry::fit() {
  iplug::igraphics::IGraphics* g = plug_.GetUI();
  if (!g) return;
  int viewW = 0, viewH = 0, availW = 0, availH = 0;
  if (!vxmac::viewScreenFit(g->GetWindow(), viewW, viewH, availW, availH)) return;
  // Its frame known now, the window is kept whole on the work area, at the
  // stored scale as at a smaller one.
  if (viewW <= availW && viewH <= availH) {
    vxmac::keepViewOnScreen(g->GetWindow());
    return;
  }
  // The tighter side decides: a 1200 x 1000 view on a 1500 x 800 area gives min(0.8, 1.25), so
  // scale 1.0 becomes 0.8.
  const float r = std::min(static_cast<float>(availH) / static_cast<float>(viewH),
                           static_cast<float>(availW) / static_cast<float>(viewW));
  const float s = std::max(g->GetDrawScale() * r, Corvalith::kMinDrawScale);
  if (s < g->GetDrawScale() - kFitMargin) {
    g->Resize(kWidth, designHeight_, s, true);
    lastDrawScale_ = g->GetDrawScale();
    scaleSaveCountdown_ = -1;
  }
  vxmac::keepViewOnScreen(g->GetWindow());
}

void EditorGeometry::idle(iplug::igraphics::IGraphics& g) {
  // Armed at 0, the tenth tick compares 9 and fits.
  if (fitCountdown_ >= 0 && fitCountdown_++ == kFitTicks - 1) {
    fitCountdown_ = -1;
    fit();
  }
  const float screen = g.GetPlatformWindowScale();
  // A fit already waiting is not restarted by a further change of screen.
  if (lastScreenScale_ > 0.0f && std::fabs(screen - lastScreenScale_) > kScreenTolerance && fitCountdown_ < 0)
    fitCountdown_ = 0;
  lastScreenScale_ = screen;
  const float draw = g.GetDrawScale();
  // Each new change restarts the count, so a scale still being dragged is not stored until 25
  // ticks pass without one.
  if (std::fabs(draw - lastDrawScale_) > Corvalith::kScaleTolerance) {
    lastDrawScale_ = draw;
    scaleSaveCountdown_ = 0;
  } else if (scaleSaveCountdown_ >= 0 && scaleSaveCountdown_++ == kScaleSaveTicks - 1) {
    scaleSaveCountdown_ = -1;
    vxprefs::setGuiScalePct(static_cast<int>(std::lround(draw * 100.0f)));
  }
}

} // namespace vxapp
