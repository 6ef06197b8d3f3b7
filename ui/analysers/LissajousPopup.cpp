/*
 * Draws a draggable pop-up that plots the newest stereo samples as a mid/side trace, with pitch,
 * ratio, binaural, tuning and drone tone text below it. Samples come from the instrument's scope
 * ring or from a looped test feed, both read by absolute frame index, so trace and analysis share
 * one position. Each paint moves that position on, plots the trace, analyses a block if the
 * position changed, refreshes the text and draws the info strip. The strip shows only what the
 * text refresh stored in the shared state, so that refresh must run first. The stabiliser's last
 * output returns as hints for the next block.
 */
#include "ui/analysers/LissajousPopup.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/EditorFace.h"
#include "app/KeyState.h"
#include "app/ScopeView.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
constexpr float kInvSqrt2 = 0.70710677f;
// Caps the time step of one paint, so a feed moves on by at most a quarter second after a pause:
// 12000 frames at 48000 Hz.
constexpr double kMaxDt = 0.25;
constexpr double kStaleAnalysis = 0.5;
constexpr double kTextPeriod = 0.2;
constexpr double kFlashTau = 0.35;
constexpr double kFeedMinRate = 1000.0;
constexpr std::size_t kFeedChunk = 8192;
// Hysteresis for a tone's light: a counter gains one per hit and loses one per miss, within 0 to
// 12. From 0 it takes six hits to light; from 12 it takes ten misses to go dark.
constexpr int kRunMax = 12, kRunLit = 5, kRunDark = 2;
// A peak counts for a tone from 6.3 % of the reference amplitude (about -24 dB) and within 1.5 %
// of the tone's frequency, so 6 Hz either way at 400 Hz.
constexpr float kPeakShare = 0.063f, kToneTolerance = 0.015f;
const IColor kDimText(255, 125, 135, 150);

double SteadySeconds() {
  return vxplatform::uiNowMs() / 1000.0;
}
// Null when the control has no instrument; the callers then read silence and stay at position 0.
const vxnode::ScopeTap* Ring(const IControl& c) {
  const Corvalith* plug = vxapp::instrumentFor(&c);
  return plug ? &vxapp::ScopeView(*plug).tap() : nullptr;
}
// The arguments arrive as doubles, so whole numbers need "%.0f" here and never "%d". Text beyond
// 95 characters is cut off.
std::string Printf(const char* fmt, double a, double b = 0.0, double c = 0.0) {
  char buf[96];
  std::snprintf(buf, sizeof(buf), fmt, a, b, c);
  return buf;
}
} // namespace

VXLissajousPopup::VXLissajousPopup(const IRECT& bounds)
    : IControl(bounds), now(SteadySeconds), state(std::make_unique<VXLissaState>()) {
  Hide(true);
  SetTooltip("Lissajous figure of the output with measured pitch and sacred ratios. Values light up when a stable "
             "tone or a pure ratio is caught. Drag the header to move.");
}

VXLissajousPopup::~VXLissajousPopup() = default;

void VXLissajousPopup::Toggle() {
  Hide(!IsHidden());
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

bool VXLissajousPopup::feedOn_() const { return !state->feed.empty() && state->feedRate > kFeedMinRate; }

// The feed is interleaved, left first. The double modulo wraps negative indexes as well: with 1000
// frames, index -1 becomes frame 999, which is element 1998 here and 1999 in sampR_.
float VXLissajousPopup::sampL_(std::int64_t i) const {
  if (feedOn_()) {
    const auto f = static_cast<std::int64_t>(state->feed.size() / 2);
    return state->feed[static_cast<std::size_t>(2 * (((i % f) + f) % f))];
  }
  const vxnode::ScopeTap* r = Ring(*this);
  return r ? r->left(static_cast<std::uint64_t>(i)) : 0.0f;
}

float VXLissajousPopup::sampR_(std::int64_t i) const {
  if (feedOn_()) {
    const auto f = static_cast<std::int64_t>(state->feed.size() / 2);
    return state->feed[static_cast<std::size_t>(2 * (((i % f) + f) % f) + 1)];
  }
  const vxnode::ScopeTap* r = Ring(*this);
  return r ? r->right(static_cast<std::uint64_t>(i)) : 0.0f;
}

// Rounded to 0.01 Hz, so 4.996 reads as 5.00 and the analysis and the text use the same offset.
double VXLissajousPopup::binauralHz_() const {
  const double v = vxParamValue(*this, kParamBinaural, 0.0);
  return std::round(v * 100.0) * 0.01;
}

// The master tune counts in cents: -100 gives 415.3 Hz.
double VXLissajousPopup::a4Hz_() const {
  return 440.0 * std::pow(2.0, vxParamValue(*this, kParamMasterTune, 0.0) / 1200.0);
}

// A tone is on when the test feed declares it, else when its drone switch is on.
bool VXLissajousPopup::chakraArmed_(int j) const {
  if (feedOn_() && state->feedChakra[j] != 0) return true;
  const auto* plug = vxface::instrument(GetDelegate());
  return plug && vxface::keys(*plug).chakraOn(j);
}

bool VXLissajousPopup::Live_() const { return engineLive ? engineLive() : vxUiActive(this); }

// While sound runs, needsRedraw is set on each poll even if this poll paints nothing. Once the
// sound stops, the flag is still up and brings one last paint, which draws the idle text and
// clears it.
bool VXLissajousPopup::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  if (feedOn_() || Live_()) {
    state->needsRedraw = true;
    return vxPollBucketFor(this, kPollMs);
  }
  return state->needsRedraw;
}

void VXLissajousPopup::OnMouseDown(float x, float y, const IMouseMod& /*mod*/) {
  const IRECT& b = GetRECT();
  // The close square is part of the header, so it must be tested before the drag.
  if (x >= b.R - kHeader && x <= b.R && y >= b.T && y <= b.T + kHeader) {
    Hide(true);
    if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
    return;
  }
  if (y >= b.T && y <= b.T + kHeader) {
    dragging = true;
    grabOffset[0] = x - b.L;
    grabOffset[1] = y - b.T;
  }
}

void VXLissajousPopup::OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) { dragging = false; }

void VXLissajousPopup::OnMouseDrag(float x, float y, float /*dX*/, float /*dY*/, const IMouseMod& /*mod*/) {
  if (!dragging) return;
  const IRECT& b = GetRECT();
  float l = x - grabOffset[0], t = y - grabOffset[1];
  if (IGraphics* g = GetUI()) {
    // The inner max keeps the upper limit from falling below 0 when the pop-up is larger than the
    // window; std::clamp is undefined with crossed limits.
    l = std::clamp(l, 0.0f, std::max(0.0f, static_cast<float>(g->Width()) - b.W()));
    t = std::clamp(t, 0.0f, std::max(0.0f, static_cast<float>(g->Height()) - b.H()));
  }
  SetTargetAndDrawRECTs(IRECT(l, t, l + b.W(), t + b.H()));
  OnResize();
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXLissajousPopup::drawLabels(IGraphics& g, float cx, float cy, float radius) {
  const IText t(8.0f, IColor(180, 200, 220, 230), kFont, EAlign::Center, EVAlign::Middle);
  g.DrawText(t, "M", IRECT(cx - 6, cy - radius - 4, cx + 6, cy - radius + 8));
  g.DrawText(t, "S", IRECT(cx - 6, cy + radius - 8, cx + 6, cy + radius + 4));
  g.DrawText(t, "L", IRECT(cx - radius - 6, cy - 5, cx - radius + 6, cy + 5));
  g.DrawText(t, "R", IRECT(cx + radius - 6, cy - 5, cx + radius + 6, cy + 5));
}

void VXLissajousPopup::Draw(IGraphics& g) {
  VXLissaState& s = *state;
  const IRECT& b = GetRECT();
  const float L = b.L, T = b.T, R = b.R, B = b.B;
  g.FillRoundRect(VXStyle::cPanel, b, 3.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, b, 3.0f, nullptr, 0.7f);
  g.FillRoundRect(VXStyle::glPanelHi, IRECT(L, T, R, T + kHeader), 3.0f);
  g.DrawText(IText(10.0f, IColor(255, 220, 180, 255), kFont, EAlign::Near, EVAlign::Middle),
             "  LISSAJOUS  \u00b7  drag", IRECT(L + 4, T, R, T + kHeader));
  g.DrawText(IText(11.0f, IColor(255, 240, 200, 240), kFont, EAlign::Center, EVAlign::Middle), "x",
             IRECT(R - kHeader, T, R, T + kHeader));
  const float top = T + 24.0f, bottom = B - 58.0f;
  const float radius = std::min(bottom - top, R - L) / 2.0f - 6.0f;
  if (radius < 8.0f) return;
  const float cx = (L + R) / 2.0f, cy = (top + bottom) / 2.0f;
  g.FillCircle(VXD::bgWell, cx, cy, radius);
  const IColor axis(120, 80, 95, 130);
  g.DrawLine(axis, cx, cy - radius, cx, cy + radius, nullptr, 0.6f);
  g.DrawLine(axis, cx - radius, cy, cx + radius, cy, nullptr, 0.6f);
  // End points of the two diagonals, on which a signal in just one channel lies.
  const float d = kInvSqrt2 * radius;
  g.DrawLine(axis, cx - d, cy - d, cx + d, cy + d, nullptr, 0.4f);
  g.DrawLine(axis, cx - d, cy + d, cx + d, cy - d, nullptr, 0.4f);

  const double t = now();
  // The first paint has no earlier time and takes a step of 0. The lower limit covers a clock that
  // runs backwards.
  const double dt = s.lastDrawTime <= 0.0 ? 0.0 : std::clamp(t - s.lastDrawTime, 0.0, kMaxDt);
  s.lastDrawTime = t;
  const bool live = feedOn_() || Live_();
  const Corvalith* plug = vxapp::instrumentFor(this);
  const double rate = feedOn_() ? s.feedRate : (plug ? vxapp::ScopeView(*plug).sampleRate() : 0.0);
  std::int64_t pos = 0;
  if (feedOn_()) {
    // The feed plays in real time: a paint 10 ms after the last one moves it on by 480 frames at
    // 48000 Hz.
    s.feedPos += std::llround(dt * s.feedRate);
    pos = s.feedPos;
  } else if (const vxnode::ScopeTap* ring = Ring(*this)) {
    pos = static_cast<std::int64_t>(ring->position());
  }
  // Too few frames for a full trace: the loops below would start at a negative index. The text is
  // forced to its idle state instead, and no analysis runs.
  if (pos < kTrace) {
    drawLabels(g, cx, cy, radius);
    s.needsRedraw = false;
    refreshText_(t, true, true);
    drawInfoStrip(g, b, static_cast<float>(dt));
    return;
  }
  // auto gain
  float p = 0.0f;
  for (std::int64_t i = pos - kTrace; i < pos; ++i) p = std::max({p, std::fabs(sampL_(i)), std::fabs(sampR_(i))});
  // The gain is recursive, so one infinite sample would stay in it for good. Such a peak counts as
  // silence, and a gain that is already spoilt starts again from its floor.
  if (!std::isfinite(p)) p = 0.0f;
  if (!std::isfinite(s.gain)) s.gain = 0.001f;
  // Rises fast and falls slowly, per paint: from 0.2 towards a peak of 1.0 it goes to 0.48 at
  // once, while from 1.0 towards silence it only drops to 0.97.
  s.gain += (p - s.gain) * (p > s.gain ? 0.35f : 0.03f);
  // The floor limits the magnification, so near silence is not blown up to a full figure.
  s.gain = std::max(s.gain, 0.001f);
  // One channel at the gain level reaches 92 % of the radius. Both channels together reach 1.30
  // times the radius, which keepInCircle pulls back to the rim.
  const float scale = s.gain > 0.0001f ? 0.92f * radius / s.gain : 0.0f;
  // the trace, oldest segment faintest; kept inside the window while the gain settles
  g.PushClip(b);
  float px = 0.0f, py = 0.0f;
  for (int k = 0; k < kTrace; ++k) {
    const std::int64_t i = pos - kTrace + k;
    const float l = sampL_(i), r = sampR_(i);
    // Equal channels draw on the vertical axis, opposite ones on the horizontal axis. A positive
    // left sample alone points up and to the left.
    float x = cx + scale * (r - l) * kInvSqrt2, y = cy - scale * (l + r) * kInvSqrt2;
    vxlis::keepInCircle(cx, cy, radius, x, y);
    if (k > 0) {
      const int alpha = std::min(255, static_cast<int>(static_cast<float>(k) / (kTrace - 1) * 215.0f + 40.0f));
      g.DrawLine(s.traceColour.WithAlpha(alpha), px, py, x, y, nullptr, 0.9f);
    }
    px = x;
    py = y;
  }
  g.PopClip();
  // A repaint without new samples must not push the same block again: the stabiliser and the tone
  // counters count blocks, and a repeat would pass for a steady sound.
  if (live && pos != s.lastAnalysedPos) {
    analyse_(pos, rate, t);
    s.lastAnalysedPos = pos;
  }
  g.DrawCircle(VXD::borderSoft, cx, cy, radius, nullptr, 1.0f);
  drawLabels(g, cx, cy, radius);
  if (!live) s.needsRedraw = false;
  refreshText_(t, false, !live);
  drawInfoStrip(g, b, static_cast<float>(dt));
}

void VXLissajousPopup::analyse_(std::int64_t pos, double sampleRate, double t) {
  VXLissaState& s = *state;
  // The block grows with the sample rate to keep the bin width: 48000 / 4096, 96000 / 8192 and
  // 192000 / 16384 all give 11.7 Hz, over about 85 ms.
  const int n = sampleRate <= 50000.0 ? 4096 : sampleRate <= 100000.0 ? 8192 : 16384;
  if (pos < n) return;
  // After a gap of more than half a second the old history belongs to another sound, so smoothing
  // and tone lights start afresh.
  if (t - s.lastAnalyseTime > kStaleAnalysis) {
    s.stabilizer.reset();
    s.corrSmooth = 0.0f;
    std::fill(std::begin(s.chakraRun), std::end(s.chakraRun), 0);
    std::fill(std::begin(s.chakraLit), std::end(s.chakraLit), 0);
  }
  s.lastAnalyseTime = t;
  if (static_cast<int>(s.blockL.size()) != n) {
    s.blockL.assign(static_cast<std::size_t>(n), 0.0f);
    s.blockR.assign(static_cast<std::size_t>(n), 0.0f);
  }
  for (int k = 0; k < n; ++k) {
    s.blockL[static_cast<std::size_t>(k)] = sampL_(pos - n + k);
    s.blockR[static_cast<std::size_t>(k)] = sampR_(pos - n + k);
  }
  s.analyser.prepare(n);
  const double binaural = binauralHz_();
  // A reference into the stabiliser: until the push below it holds the result of the previous
  // block. Hints and locks must therefore be taken before the push.
  const vxlis::StableView& out = s.stabilizer.out();
  std::vector<float> hints;
  // Kinds 1 to 3 carry as many frequencies as their number says.
  if (out.kind >= 1 && out.kind <= 3)
    hints.assign(out.hz, out.hz + out.kind);
  else if (out.kind == 4) {
    if (out.hz[0] > 0.0f) hints.push_back(out.hz[0]);
    // The shown right frequency includes the binaural offset and the hint must not: 225 Hz shown
    // with an offset of 5 Hz gives 220 Hz.
    if (out.hz[1] > binaural) hints.push_back(static_cast<float>(out.hz[1] - binaural));
  }
  s.analyser.analyse(s.blockL, s.blockR, sampleRate, binaural, s.reading, hints);
  const double binHz = s.analyser.size() > 0 ? sampleRate / s.analyser.size() : 0.0;
  const double lockA = out.kind == 4 ? out.hz[0] : 0.0;
  const double lockB = out.kind == 4 && out.hz[1] > binaural ? out.hz[1] - binaural : 0.0;
  // With the offset in steps of 0.01 Hz, binaural counts as on from 0.05 Hz. refreshText_ uses the
  // same threshold.
  s.stabilizer.push(vxlis::interpret(s.reading, binHz, binaural > 0.049, lockA, lockB));
  // A jump of the correlation from 0 to 1 shows as 0.30, 0.51, 0.66 over three blocks.
  s.corrSmooth = 0.7f * s.corrSmooth + 0.3f * s.reading.correlation;
  for (int j = 0; j < vxchakra::kTones; ++j) {
    const float f = static_cast<float>(vxchakra::freq(j));
    bool hit = false;
    if (chakraArmed_(j) && s.reading.peakCount > 0)
      for (int k = 0; k < s.reading.peakCount && !hit; ++k)
        hit = s.reading.peaks[k].amp >= kPeakShare * s.reading.peaks[0].amp &&
              std::fabs(s.reading.peaks[k].freq - f) <= kToneTolerance * f;
    // The unclamped count decides the light; from 3 to 5 the light keeps its state. A tone that is
    // switched off scores misses and so runs down too.
    const int v = s.chakraRun[j] + (hit ? 1 : -1);
    s.chakraRun[j] = std::clamp(v, 0, kRunMax);
    if (v > kRunLit)
      s.chakraLit[j] = 1;
    else if (v <= kRunDark)
      s.chakraLit[j] = 0;
  }
}

std::string VXLissajousPopup::NoteText_(double hz, double a4) {
  VXLissaState& s = *state;
  // Written as negated comparisons so that NaN is turned away along with zero and negative values.
  if (!(a4 > 0.0) || !(hz > 0.0)) return {};
  // MIDI note number with A4 as 69: 442 Hz against 440 gives 69.08, so note 69 and +8 cents.
  const double m = 12.0 * std::log2(hz / a4) + 69.0;
  const int n = static_cast<int>(std::lround(m));
  if (n < 0 || n > 127) return {};
  const double c = (m - n) * 100.0;
  // The shown cents move only on a new note or a drift of 0.9 cent or more. With 7 on display, 7.6
  // still shows 7, so the figure does not flicker at a rounding edge.
  if (n != s.lastNote || std::fabs(c - s.lastCents) >= 0.9) {
    s.lastNote = n;
    s.lastCents = static_cast<std::int32_t>(std::lround(c));
  }
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%s %+d ct", vxNoteName(n).c_str(), s.lastCents);
  return buf;
}

// Works out what should be lit, starts the flashes, and rewrites the stored strings only if
// something changed or the text is due. force skips that test; idle turns the tone, ratio and
// all-lit displays off.
void VXLissajousPopup::refreshText_(double t, bool force, bool idle) {
  VXLissaState& s = *state;
  const double binaural = binauralHz_(), a4 = a4Hz_();
  int armed = 0, first = -1;
  std::vector<int> lit;
  for (int j = 0; j < vxchakra::kTones; ++j) {
    if (!chakraArmed_(j)) continue;
    ++armed;
    if (first < 0) first = j;
    if (s.chakraLit[j]) lit.push_back(vxchakra::freq(j));
  }
  const vxlis::StableView& out = s.stabilizer.out();
  int cls = -1;
  bool ratioShown = false;
  // With two or more lit tones the ratio comes from their fixed frequencies, not the measured
  // ones, and the pair closest to a named ratio wins. If no pair fits, no ratio shows; the
  // stabiliser's ratio is not used instead.
  if (lit.size() >= 2 && !idle) {
    double bestErr = 1e9;
    for (std::size_t i = 0; i < lit.size(); ++i)
      for (std::size_t j = i + 1; j < lit.size(); ++j) {
        // Larger over smaller, halved until below 2: 800 and 300 give 2.667, then 1.333.
        double x = static_cast<double>(std::max(lit[i], lit[j])) / std::min(lit[i], lit[j]);
        while (x >= 2.0) x *= 0.5;
        double err = 1e9;
        const int k = vxlis::classifyRatio(x, false, -1, &err);
        if (k >= 0 && err < bestErr) {
          bestErr = err;
          cls = k;
          ratioShown = true;
        }
      }
  } else if (!idle && out.ratioLocked && out.ratioClass >= 0) {
    cls = out.ratioClass;
    ratioShown = true;
  }
  const bool toneShown = !idle && out.toneLocked && out.kind != 0;
  const bool allLit = !idle && armed > 0 && static_cast<int>(lit.size()) == armed;
  // Flashes start on a change only. The same change defeats the early return below, so the stored
  // flags are updated in this call and the flash does not restart on the next paint.
  if (toneShown && !s.toneShown) s.flashTone = 1.0f;
  if (ratioShown && !(s.ratioShown && s.shownClass == cls)) s.flashRatio = 1.0f;
  if (allLit && !s.allLitShown) s.flashChakra = 1.0f;
  // A change of state shows at once, while drifting numbers wait 0.2 s to stay readable. The 0.004
  // margin absorbs float rounding but lets a 0.01 Hz step of the offset through.
  if (!force && out.kind == s.shownKind && toneShown == s.toneShown && ratioShown == s.ratioShown &&
      cls == s.shownClass && allLit == s.allLitShown && armed == s.shownArmed &&
      std::fabs(binaural - s.shownBinaural) <= 0.004 && std::fabs(a4 - s.shownA4) <= 0.004 &&
      t - s.lastTextTime < kTextPeriod)
    return;
  s.lastTextTime = t;
  s.shownKind = out.kind;
  s.toneShown = toneShown;
  s.ratioShown = ratioShown;
  s.shownClass = cls;
  s.allLitShown = allLit;
  s.shownArmed = armed;
  s.shownBinaural = static_cast<float>(binaural);
  s.shownA4 = a4;

  auto v = [](double x) { return x > 0.0 ? Printf("%.1f", x) : std::string("\u2014"); };
  switch (out.kind) {
    case 1: {
      const std::string note = NoteText_(out.hz[0], a4);
      s.pitchText = note.empty() ? v(out.hz[0]) + " Hz" : v(out.hz[0]) + " Hz  \u00b7  " + note;
      break;
    }
    case 2: s.pitchText = v(out.hz[0]) + " + " + v(out.hz[1]) + " Hz"; break;
    case 3: s.pitchText = v(out.hz[0]) + " \u00b7 " + v(out.hz[1]) + " \u00b7 " + v(out.hz[2]) + " Hz"; break;
    case 4: s.pitchText = "L " + v(out.hz[0]) + " Hz   R " + v(out.hz[1]) + " Hz"; break;
    default: s.pitchText = "\u2014 Hz"; break;
  }
  s.corrText = Printf("corr %+.2f", s.corrSmooth);
  int nRatios = 0;
  const vxlis::NamedRatio* ratios = vxlis::namedRatios(nRatios);
  s.ratioText = cls >= 0 && cls < nRatios ? ratios[cls].label : "\u2014";
  s.ratioColour = cls >= 0 ? vxLissaRatioColour(cls) : IColor(255, 130, 140, 155);
  // Also called with -1 when no ratio shows, so vxLissaRatioColour needs a colour for that case.
  s.traceColour = vxLissaRatioColour(cls);
  s.binauralOn = binaural > 0.049;
  s.binauralText = s.binauralOn ? Printf("Binaural %.1f Hz", binaural) : "Binaural off";
  const double a4r = std::round(a4);
  // Within 0.05 Hz of a whole number the decimals go: 431.97 reads "A = 432 Hz", 432.4 keeps its
  // decimal.
  s.tuningText = std::fabs(a4 - a4r) < 0.05 ? Printf("A = %.0f Hz", a4r) : Printf("A = %.1f Hz", a4);
  s.a432 = std::fabs(a4 - 432.0) < 0.05;
  s.chakraColour = IColor(255, 230, 220, 255);
  // One switched-on tone shows its name and colour, two show their frequencies, more show just
  // their count.
  if (armed == 1) {
    s.chakraText = std::string(vxchakra::name(first)) + Printf(" %.0f Hz", vxchakra::freq(first));
    s.chakraColour = vxchakra::color(first);
  } else if (armed == 2) {
    int f[2] = {0, 0}, k = 0;
    for (int j = 0; j < vxchakra::kTones && k < 2; ++j)
      if (chakraArmed_(j)) f[k++] = vxchakra::freq(j);
    s.chakraText = Printf("Chakra %.0f + %.0f Hz", f[0], f[1]);
  } else if (armed >= 3) {
    s.chakraText = Printf("%.0f chakras", armed);
  } else {
    s.chakraText.clear();
  }
}

void VXLissajousPopup::drawInfoStrip(IGraphics& g, const IRECT& b, float dt) {
  VXLissaState& s = *state;
  // Decay by elapsed time, so a flash lasts equally long at any paint rate: 37 % is left after
  // 0.35 s.
  const float decay = static_cast<float>(std::exp(-dt / kFlashTau));
  s.flashTone *= decay;
  s.flashRatio *= decay;
  s.flashChakra *= decay;
  const IRECT S(b.L + 4, b.B - 52, b.R - 4, b.B - 4);
  g.FillRoundRect(VXD::bgPanel, S, 3.0f);
  const float mid = (S.L + S.R) / 2.0f;
  const IRECT l1(S.L + 2, S.T + 1, S.R - 2, S.T + 13);
  // The highlight starts at alpha 124 and settles at 34, so it stays visible while the tone is
  // locked.
  if (s.toneShown) g.FillRoundRect(IColor(static_cast<int>(s.flashTone * 90.0f) + 34, 255, 200, 90), l1, 3.0f);
  g.DrawText(IText(10.5f, s.toneShown ? IColor(255, 255, 238, 190) : kDimText, kFont, EAlign::Center, EVAlign::Middle),
             s.pitchText.c_str(), l1);
  g.DrawText(IText(9.0f, IColor(255, 170, 190, 215), kFont, EAlign::Near, EVAlign::Middle), s.corrText.c_str(),
             IRECT(S.L + 6, S.T + 14, mid, S.T + 25));
  const IRECT ratioBox(mid + 6, S.T + 14, S.R - 4, S.T + 25);
  if (s.ratioShown) {
    g.FillRoundRect(s.ratioColour.WithAlpha(static_cast<int>(s.flashRatio * 110.0f) + 70), ratioBox, 5.0f);
    g.DrawRoundRect(s.ratioColour, ratioBox, 5.0f, nullptr, 1.0f);
  }
  g.DrawText(IText(9.5f, s.ratioShown ? IColor(255, 255, 255, 255) : kDimText, kFont, EAlign::Center, EVAlign::Middle),
             s.ratioText.c_str(), ratioBox);
  g.DrawText(IText(9.0f, s.binauralOn ? IColor(255, 120, 230, 255) : kDimText, kFont, EAlign::Center, EVAlign::Middle),
             s.binauralText.c_str(), IRECT(S.L, S.T + 25.5f, S.R, S.T + 36.5f));
  g.DrawText(IText(9.0f, s.a432 ? IColor(255, 205, 160, 255) : IColor(255, 150, 160, 178), kFont, EAlign::Near,
                   EVAlign::Middle),
             s.tuningText.c_str(), IRECT(S.L + 6, S.T + 36.5f, mid + 10, S.T + 47.5f));
  if (s.chakraText.empty()) return;
  const IRECT cb(mid - 14, S.T + 36.5f, S.R - 6, S.T + 47.5f);
  if (s.allLitShown)
    g.FillRoundRect(s.chakraColour.WithAlpha(static_cast<int>(s.flashChakra * 80.0f) + 20), cb.GetPadded(1.0f), 3.0f);
  g.DrawText(IText(9.0f, s.allLitShown ? s.chakraColour : kDimText, kFont, EAlign::Far, EVAlign::Middle),
             s.chakraText.c_str(), cb);
}

// The spec is a path, a sample rate and optional tone indexes, separated by commas:
// "take.raw,48000,0,4" declares tones 0 and 4. The path ends at the first comma, so it cannot
// contain one. Null or a spec without a comma changes nothing.
void VXLissajousPopup::loadFeed_(const char* spec) {
  if (!spec) return;
  const char* comma = std::strchr(spec, ',');
  if (!comma) return;
  VXLissaState& s = *state;
  const std::string path(spec, static_cast<std::size_t>(comma - spec));
  const char* rest = comma + 1;
  s.feedRate = std::strtod(rest, nullptr);
  // Each round starts on a comma and moves to the one that ends the number. An index out of range
  // is skipped and the list goes on; a missing number or any other character after it ends the
  // list.
  for (const char* c = std::strchr(rest, ','); c; c = std::strchr(c, ',')) {
    char* end = nullptr;
    const long v = std::strtol(c + 1, &end, 10);
    if (end == c + 1) break;
    if (v >= 0 && v < vxchakra::kTones) s.feedChakra[v] = 1;
    if (*end != ',') break;
    c = end;
  }
  const iplug::ReadFilePtr file = iplug::OpenFileForReading(path);
  iplug::FileStreamBuf buf(file.get());
  std::istream in(&buf);
  // A file that did not open leaves the stream failed, so the read loop is skipped.
  if (!file) in.setstate(std::ios::failbit);
  std::vector<float> chunk(kFeedChunk);
  while (in) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * sizeof(float)));
    // The last read usually falls short and fails the stream, but its samples still count. Bytes
    // that do not fill a whole float are dropped.
    const auto got = static_cast<std::size_t>(in.gcount()) / sizeof(float);
    s.feed.insert(s.feed.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // A feed that is too short is emptied, which makes feedOn_ false and leaves the scope ring as
  // the source. A usable one opens the pop-up at once.
  if (s.feed.size() >= kMinFeedFloats) {
    s.feedPos = 0;
    Hide(false);
  } else {
    s.feed.clear();
  }
}
