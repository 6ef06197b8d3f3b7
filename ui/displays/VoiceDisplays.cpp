/*
 * Draws three voice-page displays straight from the current parameter values: a filter's response
 * curve, the unison voices as vertical lines, and the stereo spread as a centred bar. Each Draw
 * reads its values through Norm or Plain, so no copy of a parameter is held between frames. For
 * the filter, FilterSettings gathers one filter's parameters into a FilterPoint, which the
 * response model then evaluates at each plotted frequency. The pop-up's open flag gates its
 * visibility and has to be set before Hide(false) can show it.
 */
#include "ui/displays/VoiceDisplays.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "framework/plugin/IPlugProcessor.h"
#include "prefs/Theme.h"
#include "ui/displays/VXFilterResponse.h"

using namespace iplug::igraphics;

namespace {

constexpr int kUnison[3] = {37, 64, 71};
constexpr int kDetune[3] = {383, 384, 385};
constexpr int kSpread[3] = {389, 390, 391};
constexpr int kGraphPoints = 128;
constexpr float kGraphTopDb = 24.0f;
constexpr float kGraphBottomDb = -36.0f;
constexpr double kDefaultRate = 48000.0;

// Gives the 0..1 position of a parameter; without a delegate, or with an index out of range, it
// gives 0.
double Norm(IControl& c, int p) {
  const auto* d = c.GetDelegate();
  if (!d || p < 0 || p >= d->NParams()) return 0.0;
  return d->GetParam(p)->GetNormalized();
}

// Gives the value in the parameter's own units; the caller picks the fallback, since 0 would be no
// usable cutoff, for example.
double Plain(IControl& c, int p, double fallback) {
  const auto* d = c.GetDelegate();
  if (!d || p < 0 || p >= d->NParams()) return fallback;
  return d->GetParam(p)->Value();
}

// The settings of voice filter f (0-2) as the response models read them.
VXFilterResponse::FilterPoint FilterSettings(IControl& c, int f) {
  // Each table is indexed by filter, so f must already be within 0..2; Draw clamps it before the
  // call.
  static constexpr int kCut[3] = {22, 304, 333}, kResP[3] = {23, 305, 334}, kDrive[3] = {238, 306, 335},
                       kType[3] = {24, 307, 336}, kModel[3] = {177, 322, 337}, kSlope[3] = {311, 323, 338},
                       kCombFb[3] = {312, 910, 915}, kCombDamp[3] = {313, 911, 916}, kVowel[3] = {314, 914, 919},
                       kFormantY[3] = {1296, 1297, 1298}, kMix[3] = {1009, 1010, 1011}, kPhsPol[3] = {376, 377, 379},
                       kMorph[3] = {471, 913, 918}, kCombPol[3] = {1012, 1013, 1014};
  VXFilterResponse::FilterPoint p;
  p.fc = static_cast<float>(Plain(c, kCut[f], 1000.0));
  p.r = static_cast<float>(Plain(c, kResP[f], 0.0));
  p.drive = static_cast<float>(Plain(c, kDrive[f], 0.0));
  p.mode = static_cast<int>(Plain(c, kType[f], 0.0));
  p.model = static_cast<int>(Plain(c, kModel[f], 0.0));
  p.steep = static_cast<int>(Plain(c, kSlope[f], 0.0)) == 1;
  // The polarity switch becomes the sign of the feedback: an amount of 0.5 with the switch on
  // gives -0.5.
  p.combFb = static_cast<float>(Plain(c, kCombFb[f], 0.0)) * (Plain(c, kCombPol[f], 0.0) >= 0.5 ? -1.0f : 1.0f);
  p.combDamp = static_cast<float>(Plain(c, kCombDamp[f], 0.0));
  p.vowel = static_cast<float>(Plain(c, kVowel[f], 0.0));
  p.formantY = static_cast<float>(Plain(c, kFormantY[f], 0.5));
  p.mix = static_cast<float>(Plain(c, kMix[f], 1.0));
  p.phaserNeg = Plain(c, kPhsPol[f], 0.0) >= 0.5;
  p.morph = static_cast<float>(Plain(c, kMorph[f], 0.0));
  return p;
}

} // namespace

VXFilterPopup::VXFilterPopup(const IRECT& r) : IControl(r) {}

void VXFilterPopup::Hide(bool hide) {
  // Asking to show a closed pop-up still hides it, and the hosted controls get this same result
  // rather than the raw argument.
  const bool h = hide || !open;
  IControl::Hide(h);
  for (int i = 0; i < hostedCount && i < kMaxHosted; ++i)
    if (hosted[static_cast<std::size_t>(i)]) hosted[static_cast<std::size_t>(i)]->Hide(h);
}

void VXFilterPopup::SetLive(int filter, std::vector<std::pair<int, std::string>> rows) {
  if (filter != shownFilter) shownFilter = filter;
  live = std::move(rows);
}

// Clearing open as well as hiding keeps a later Hide(false) from bringing the pop-up back. An
// embedded one ignores the click.
void VXFilterPopup::OnMouseDown(float, float, const IMouseMod&) {
  if (embedded) return;
  open = false;
  Hide(true);
}

void VXFilterPopup::Draw(IGraphics& g) {
  // Written as a negated comparison so that a NaN size also returns early.
  if (!(mRECT.W() > 8.0f && mRECT.H() > 8.0f)) return;
  if (!responseOnly) {
    g.FillRoundRect(VXStyle::cPanel, mRECT, 9.0f);
    g.DrawRoundRect(VXStyle::cPanelBord, mRECT.GetPadded(-1.0f), 9.0f, nullptr, 1.5f);
    g.DrawText(IText(9.5f, VXStyle::cWhite.WithAlpha(200), kDefaultFontID, EAlign::Near, EVAlign::Top), "FILTERS",
               IRECT(mRECT.L + 10.0f, mRECT.T + 5.0f, mRECT.L + 100.0f, mRECT.T + 20.0f));
  }
  // The selected filter's response over 20 Hz - 20 kHz, -36..+24 dB.
  const int f = std::clamp(shownFilter, 0, 2);
  // Both edges test the same condition, so the caller's pair is used whole or not at all. The
  // fallback takes the right-hand 30 percent less an 8 unit margin: a panel from 0 to 400 gets a
  // graph from 280 to 392.
  const float gl = graphR > graphL + 20.0f ? graphL : mRECT.R - 0.3f * mRECT.W();
  const float gr = graphR > graphL + 20.0f ? graphR : mRECT.R - 8.0f;
  const float gh = graphHeight > 0.0f ? graphHeight : std::min(0.5f * mRECT.H(), 80.0f);
  const IRECT graph = responseOnly ? mRECT : IRECT(gl, mRECT.B - 8.0f - gh, gr, mRECT.B - 8.0f);
  g.FillRoundRect(VXD::bgDeep, graph, 4.0f);
  const VXFilterResponse::FilterPoint p = FilterSettings(*this, f);
  const auto* plug = dynamic_cast<const iplug::IPlugProcessor*>(GetDelegate());
  // Falls back to 48 kHz when the delegate is no plug-in processor or reports no plausible rate.
  const double rate = plug && plug->GetSampleRate() > 100.0 ? plug->GetSampleRate() : kDefaultRate;
  // 0 dB lies 36/60 of the height above the bottom edge.
  const float zeroY = graph.B - graph.H() * (-kGraphBottomDb / (kGraphTopDb - kGraphBottomDb));
  g.DrawLine(VXStyle::cPanelBord, graph.L, zeroY, graph.R, zeroY, nullptr, 0.8f);
  g.PathClear();
  // The inclusive bound plots 129 points for 128 segments, so the curve reaches the right edge.
  for (int i = 0; i <= kGraphPoints; ++i) {
    const float u = static_cast<float>(i) / kGraphPoints;
    // Equal steps in u are equal frequency ratios: 20 Hz at 0, about 632 Hz at 0.5 and 20 kHz at
    // 1.
    const float hz = 20.0f * std::pow(1000.0f, u);
    // The model's range is wider than the graph's, so clamping keeps the line inside the frame.
    const float db = std::clamp(VXFilterResponse::curvePointDb(p, hz, static_cast<float>(rate)), kGraphBottomDb, kGraphTopDb);
    const float y = graph.B - graph.H() * (db - kGraphBottomDb) / (kGraphTopDb - kGraphBottomDb);
    const float px = graph.L + u * graph.W();
    if (i == 0)
      g.PathMoveTo(px, y);
    else
      g.PathLineTo(px, y);
  }
  g.PathStroke(IPattern(VXStyle::glKnobArc), 1.6f);
}

VXUnisonEditor::VXUnisonEditor(const IRECT& r, int o, int modeParam) : IControl(r), osc(o), detuneModeParam(modeParam) {
  mIgnoreMouse = true;
}

void VXUnisonEditor::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  g.FillRoundRect(VXD::bgDeep, mRECT, 4.0f);
  // One line per unison voice at its detune, taller in the middle.
  const int o = std::clamp(osc, 0, 2);
  // At least one line is drawn, even if the parameter reads 0.
  const int voices = std::max(1, static_cast<int>(Plain(*this, kUnison[o], 1.0)));
  const float det = static_cast<float>(Norm(*this, kDetune[o]));
  for (int v = 0; v < voices; ++v) {
    // Spreads the voices evenly over -1..1, so three give -1, 0 and 1. A single voice is handled
    // apart because the divisor would be 0.
    const float t = voices == 1 ? 0.0f : 2.0f * static_cast<float>(v) / static_cast<float>(voices - 1) - 1.0f;
    // The 0.05 floor keeps the lines apart at zero detune: in a width of 100 the outer ones stand
    // 2.25 from the centre, against 45 at full detune.
    const float x = mRECT.MW() + 0.45f * mRECT.W() * t * std::max(det, 0.05f);
    // Height falls from 85 percent at the centre to 45 percent at the outermost voices.
    const float h = mRECT.H() * (0.85f - 0.4f * std::fabs(t));
    g.DrawLine(VXStyle::glKnobArc, x, mRECT.B - 3.0f, x, mRECT.B - 3.0f - h, nullptr, 1.5f);
  }
  // Drawn last so that the veil covers the lines too.
  if (dimmed) g.FillRoundRect(kVxDimVeil, mRECT, 4.0f);
}

void VXUnisonSpreadVis::Draw(IGraphics& g) {
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  g.FillRoundRect(VXD::bgDeep, mRECT, 4.0f);
  const float spread = static_cast<float>(Norm(*this, kSpread[std::clamp(osc, 0, 2)]));
  // Half the bar's width: full spread covers 90 percent of the view, and zero spread leaves a bar
  // of no width on the centre line.
  const float half = 0.45f * mRECT.W() * spread;
  g.DrawLine(VXStyle::cPanelBord, mRECT.MW(), mRECT.T + 3.0f, mRECT.MW(), mRECT.B - 3.0f);
  g.FillRoundRect(VXStyle::glKnobArc.WithAlpha(90), IRECT(mRECT.MW() - half, mRECT.MH() - 4.0f, mRECT.MW() + half,
                                                          mRECT.MH() + 4.0f), 3.0f);
  if (dimmed) g.FillRoundRect(kVxDimVeil, mRECT, 4.0f);
}
