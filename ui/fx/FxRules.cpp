// The FX cards' dimming rules: a control whose setting has no effect in the
// current settings is dimmed; only a changed state touches a control.
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxfx {

namespace {

// A null page, a missing delegate or an index outside the parameter list yields the fallback, so a
// rule that reads an absent parameter sees 0 and treats it as off.
double Val(IContainerBase* page, int p, double fallback = 0.0) {
  const iplug::IEditorDelegate* dlg = page ? page->GetDelegate() : nullptr;
  if (!dlg || p < 0 || p >= dlg->NParams()) return fallback;
  return dlg->GetParam(p)->Value();
}
int Int(IContainerBase* page, int p) { return static_cast<int>(Val(page, p)); }
void Dim(IContainerBase* page, int param, bool dimmed) { vxSetDisabledX(byParam(page, param), dimmed); }

// A missing control, or one that is not a VXGLKnob3DShader, fails the cast and is left alone.
// SetDirty(false) asks for a repaint without sending a parameter value.
void Relabel(IContainerBase* page, int param, const char* caption) {
  auto* k = dynamic_cast<VXGLKnob3DShader*>(byParam(page, param));
  if (k && k->caption != caption) {
    k->caption = caption;
    k->SetDirty(false);
  }
}

} // namespace

void applyCompDim(IContainerBase* page) {
  if (!page || !page->GetDelegate()) return;
  const bool multi = Int(page, 480) != 0;
  const bool sacred = Int(page, 349) != 0;
  const int topology = Int(page, 453);
  const bool autoMakeup = Int(page, 436) != 0;
  Relabel(page, 1275, multi ? "Low Up Thr" : "Up Thr");
  Relabel(page, 1276, multi ? "Low Up Ratio" : "Up Ratio");
  Dim(page, 437, autoMakeup);
  Dim(page, 436, autoMakeup && topology >= 1);
  Dim(page, 586, Int(page, 585) != 0);
  Dim(page, 182, multi || sacred);
  Dim(page, 349, multi);
  Dim(page, 179, multi);
  Dim(page, 180, multi || sacred);
  Dim(page, 181, multi || sacred);
  // In multi mode 349 is itself dimmed and its value no longer counts here: with both on, 180, 181
  // and 182 dim but 183 stays lit.
  Dim(page, 183, !multi && sacred);
  static constexpr int kBandOnly[] = {481, 482, 567, 568, 569, 570, 571, 572, 573, 574, 575, 576, 577, 578,
                                      579, 580, 581, 582, 583, 584, 1277, 1278, 1279, 1280};
  for (int p : kBandOnly) Dim(page, p, !multi);
  // The range has no downward leg to bound in pure upward mode; the upward
  // thresholds and ratios act only with both legs, the cap with any upward leg.
  Dim(page, 587, topology == 2);
  Dim(page, 1284, topology != 2 && topology != 3);
  for (int p : {1275, 1276}) Dim(page, p, topology != 3);
  // The kBandOnly loop has already set these four from multi alone, so this must run after it:
  // with multi on and topology 1, that loop lights them and this one dims them again.
  for (int p : {1277, 1278, 1279, 1280}) Dim(page, p, !multi || topology != 3);
}

void applyDistDim(IContainerBase* page) {
  if (!page || !page->GetDelegate()) return;
  const bool s = Int(page, 348) != 0;
  const bool m = Int(page, 670) == 1;
  const bool a = Int(page, 681) != 0 && Int(page, 682) != 0 && Int(page, 683) != 0;
  // The pair m && a overrides s. With s on and the pair false, 112, 439 and 113 dim; once the pair
  // holds, 112 and 348 dim while 439 and 113 light up, whatever s is.
  Dim(page, 112, s || (m && a));
  Dim(page, 348, m && a);
  Dim(page, 439, s && !(m && a));
  Dim(page, 113, s && !(m && a));
  Dim(page, 15, m);
}

void applyChorusDim(IContainerBase* page) {
  if (!page || !page->GetDelegate()) return;
  const bool ensemble = Int(page, 451) != 0;
  for (int p : {443, 102, 195, 196, 263}) Dim(page, p, ensemble);
  // A tempo sync silences the Rate too: undimming it here would flash it live
  // until the sync rule runs again.
  Dim(page, 101, ensemble || Int(page, 263) != 0);
}

void applyRingModDim(IContainerBase* page) {
  if (!page || !page->GetDelegate()) return;
  const int shifter = Int(page, 697), sacred = Int(page, 355);
  for (int p : {696, 730, 731}) Dim(page, p, shifter != 0);
  // Value 5 of 355 wins over the shifter: with 697 on and 355 at 5, 355 stays lit and 250 dims.
  Dim(page, 355, shifter != 0 && sacred != 5);
  Dim(page, 250, sacred == 5);
}

void applyFreezeHoldDim(IContainerBase* page) {
  if (!page || !page->GetDelegate()) return;
  auto* rack = dynamic_cast<VXFXRack*>(page);
  // A page that is not a VXFXRack, or an unset irLoaded, counts as no impulse response. The
  // callback is tested first because calling an empty std::function throws.
  Dim(page, 479, !(rack && rack->irLoaded && rack->irLoaded()));
  const bool hold = Int(page, 447) != 0;
  for (int p : {184, 185, 656, 657, 658, 457, 246, 655, 450, 1292, 186, 1124, 659, 660, 464, 466, 467, 1291}) Dim(page, p, hold);
  Dim(page, 1125, hold || Val(page, 466) <= 0.001);
  Dim(page, 663, hold || Val(page, 662) <= 0.001);
  const bool delayHold = Int(page, 448) != 0;
  for (int p : {351, 350, 190, 241}) Dim(page, p, delayHold);
  Dim(page, 685, Int(page, 192) != 0);
  Dim(page, 718, Val(page, 228) < 0.0);
}

void applyCrushDim(IContainerBase* page, double sampleRate) {
  if (!page || !page->GetDelegate()) return;
  // Both conditions are needed: at 96000 these controls stay lit even with 247 at 0, while at
  // 48000 they dim until 247 rises above the tiny threshold.
  const bool noRate = sampleRate <= 48001.0 && Val(page, 247) <= 0.000001;
  for (int p : {724, 726, 694}) Dim(page, p, noRate);
  Dim(page, 727, Val(page, 248) <= 0.036);
}

} // namespace vxfx

namespace vxlayout {

void applyEqBandDim(IGraphics& g) {
  IControl* slope = g.GetControlWithTag(vxfx::kTagEqSlope);
  if (!slope || slope->GetParamIdx() < 595) return;
  // Bands are seven parameters apart, with the type at 590 and the slope at 595 in band 0. A slope
  // bound to 609 gives band 2, whose type is parameter 604.
  const int band = (slope->GetParamIdx() - 595) / 7;
  const iplug::IEditorDelegate* dlg = slope->GetDelegate();
  const int p = 590 + 7 * band;
  const int type = dlg && p < dlg->NParams() ? static_cast<int>(dlg->GetParam(p)->Value()) : 0;
  vxSetDisabledX(slope, !(type == 3 || type == 4 || type == 6));
}

} // namespace vxlayout
