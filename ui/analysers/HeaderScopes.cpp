/*
 * Feeds, fades and draws three header controls. The scope is pushed: a message fills its waveforms
 * and levels and marks a fresh frame, and the draws that follow read the spectrum or let it decay.
 * The vectoroscope pulls instead: its dirty check polls a sample ring, and its draw notes the
 * position it reached. Much of the fading happens inside the draws, so a control has to report
 * itself dirty until its picture has died away. Levels and peaks follow the clock, while spectrum,
 * waveform and trace fade by a fixed step per draw. The nine-point figure has no moving state and
 * is kept as a cached picture.
 */
#include "ui/analysers/HeaderScopes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/EditorFace.h"
#include "app/ScopeView.h"
#include "framework/dsp/MathConstants.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
using vxmath::single::kDegToRad;
constexpr float kSqrtHalf = 0.70710677f;


// A level on the 60 dB scale of the bars and the spectrum.
float Norm60(float x) {
  // The cut at 1e-6 (-120 dB) keeps zero out of the logarithm. An amplitude of 0.1 is -20 dB and
  // gives 40 / 60 = 0.667; -60 dB and below give 0, full scale and above give 1.
  if (x < 1e-6f) return 0.0f;
  return std::clamp((20.0f * std::log10(x) + 60.0f) / 60.0f, 0.0f, 1.0f);
}
} // namespace

// Each output bin is a weighted mean of its neighbours in the input, so out must not be the same
// array as in: later bins still read up to seven bins back.
void vxSmoothSpecBins(const float* in, float* out, int n) {
  constexpr int kReach = 7;
  constexpr float kSigma = 2.5f;
  float w[2 * kReach + 1];
  // At the outermost bin the weight is exp(-3.92), about 0.02, so cutting the bell there leaves no
  // visible step.
  for (int k = -kReach; k <= kReach; ++k) w[k + kReach] = std::exp(-0.5f * (k * k) / (kSigma * kSigma));
  for (int i = 0; i < n; ++i) {
    float sum = 0.0f, norm = 0.0f;
    for (int k = -kReach; k <= kReach; ++k) {
      const int j = i + k;
      // Near the ends part of the bell falls outside. Only the weights used enter norm, so a flat
      // spectrum stays flat right up to bin 0 and bin n - 1 instead of sagging.
      if (j < 0 || j >= n) continue;
      sum += w[k + kReach] * in[j];
      norm += w[k + kReach];
    }
    out[i] = norm > 0.0f ? sum / norm : 0.0f;
  }
}

// Bins are placed evenly by index, so the frequency scale has to be in the order of the bins
// already. Values are expected on a 0..1 height scale and are clamped to it.
void VXGLEqDisplayShader::draw(IGraphics& g, const IRECT& area, const float* mags, const float* peaks, int n,
                               const IColor& accent, const Band*, int, const Plot& plot, bool) {
  // With a single bin, px would divide by n - 1 = 0.
  if (n < 2 || area.Empty()) return;
  const IRECT p(area.L + plot.l * area.W(), area.T + plot.t * area.H(), area.L + plot.r * area.W(),
                area.T + plot.b * area.H());
  auto px = [&](int i) { return p.L + p.W() * static_cast<float>(i) / static_cast<float>(n - 1); };
  auto py = [&](float v) { return p.B - std::clamp(v, 0.0f, 1.0f) * p.H(); };
  // A filled area under one curve, from the plot's floor.
  const auto fillUnder = [&](const float* v) {
    g.PathClear();
    g.PathMoveTo(p.L, p.B);
    for (int i = 0; i < n; ++i) g.PathLineTo(px(i), py(v[i]));
    g.PathLineTo(p.R, p.B);
    g.PathClose();
  };
  // The held peaks lie faintly behind what sounds now.
  if (peaks) {
    // The peaks go first, because the current curve is painted over them.
    fillUnder(peaks);
    g.PathFill(IPattern(IColor(70, 170, 120, 255)));
  }
  fillUnder(mags);
  // The gradient runs from the floor to the top of the plot, not to the top of the curve, so a
  // colour stands for a height whatever the signal does.
  IPattern fill = IPattern::CreateLinearGradient(0, p.B, 0, p.T);
  fill.AddStop(IColor(150, 40, 200, 110), 0.0f).AddStop(IColor(200, 150, 230, 90), 0.6f).AddStop(IColor(230, 240, 230, 80), 1.0f);
  g.PathFill(fill);
  g.DrawLine(accent.WithAlpha(60), p.L, p.B, p.R, p.B, nullptr, 0.5f);
}

// ---- scope ------------------------------------------------------------------

VXScope::VXScope(const IRECT& r, const IColor& trace, const IColor& bg) : IControl(r), nowNs(vxSteadyNs), trace(trace), bg(bg) {}

// Seconds since the previous tick. The first tick and gaps above half a second yield 0 with valid
// false, so a pause does not make the meters jump. The tick time moves on even then, so the next
// step is measured from now. Message and draw paths share this clock, which keeps the same stretch
// of time from being counted twice.
float VXScope::StepDt_(bool& valid) {
  const std::int64_t now = nowNs();
  float dt = hasTick ? static_cast<float>(static_cast<double>(now - lastTickNs) / 1e9) : 0.0f;
  lastTickNs = now;
  hasTick = true;
  valid = dt > 0.0f && dt <= 0.5f;
  return valid ? dt : 0.0f;
}

// hold is the time in seconds a peak still stands. A louder value restarts it at one second; once
// it has run out the peak shrinks by the factor g per call. An equal value does not restart the
// hold.
void VXScope::HoldPeak_(float& peak, float& hold, float fresh, float dt, float g) {
  if (fresh > peak) {
    peak = fresh;
    hold = 1.0f;
  } else if (hold > 0.0f) {
    hold -= dt;
  } else {
    peak *= g;
  }
}

// Takes in a frame that carries signal. With no valid time step, k is 0 and g is 1, so louder
// values still come through while nothing falls.
void VXScope::applyLevelBallistics_(float pkL, float pkR, float rmsL, float rmsR) {
  bool valid;
  const float dt = StepDt_(valid);
  // Release with a time constant of 0.3 s: at dt = 0.033 s, k is about 0.10, so the level covers a
  // tenth of the way down.
  const float k = dt > 0.0f ? 1.0f - std::exp(-dt / 0.3f) : 0.0f;
  for (auto [level, rms] : {std::pair<float*, float>{&levelL, rmsL}, std::pair<float*, float>{&levelR, rmsR}})
    *level = rms > *level ? rms : *level + k * (rms - *level);
  // A factor of ten per second, which is a peak fall of 20 dB per second at whatever rate the
  // calls come.
  const float g = dt > 0.0f ? std::pow(10.0f, -dt) : 1.0f;
  HoldPeak_(peakL, peakHoldL, pkL, dt, g);
  HoldPeak_(peakR, peakHoldR, pkR, dt, g);
}

// Matches the release of applyLevelBallistics_ with silence as input: levels shrink towards zero
// and peaks see a fresh value of 0, so they hold first and then fall.
void VXScope::applyTimeDecay_() {
  bool valid;
  const float dt = StepDt_(valid);
  if (!valid) return;
  const float e = std::exp(-dt / 0.3f), g = std::pow(10.0f, -dt);
  levelL *= e;
  levelR *= e;
  HoldPeak_(peakL, peakHoldL, 0.0f, dt, g);
  HoldPeak_(peakR, peakHoldR, 0.0f, dt, g);
}

// A hidden control drops the message and keeps its old waveform. A message that is too short or
// has no data counts as a silent frame rather than being ignored, so the trace empties.
void VXScope::OnMsgFromDelegate(int msgTag, int dataSize, const void* data) {
  if (msgTag != 0 || IsHidden()) return;
  if (dataSize >= kMsgBytes && data) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::int32_t channels = 0;
    // The fields are copied out bytewise, since the data pointer need not be aligned. The channel
    // count lies at byte 4, the left samples at 12 and the right ones 1,024 bytes later, at 1,036.
    std::memcpy(&channels, bytes + 4, 4);
    std::memcpy(waveL.data(), bytes + 12, kFrame * 4);
    // With one channel the left samples serve both sides, so meters and waveform need no mono
    // case.
    std::memcpy(waveR.data(), bytes + (channels >= 2 ? 12 + kFrame * 4 : 12), kFrame * 4);
  } else {
    waveL.fill(0.0f);
    waveR.fill(0.0f);
  }
  float pk[2] = {0, 0}, sq[2] = {0, 0};
  for (int i = 0; i < kFrame; ++i) {
    pk[0] = std::max(pk[0], std::fabs(waveL[static_cast<std::size_t>(i)]));
    pk[1] = std::max(pk[1], std::fabs(waveR[static_cast<std::size_t>(i)]));
    sq[0] += waveL[static_cast<std::size_t>(i)] * waveL[static_cast<std::size_t>(i)];
    sq[1] += waveR[static_cast<std::size_t>(i)] * waveR[static_cast<std::size_t>(i)];
  }
  const float rmsL = std::sqrt(sq[0] / kFrame), rmsR = std::sqrt(sq[1] / kFrame);
  // The squared peaks have to reach 1e-10, which is a peak of 1e-5 or -100 dB on one channel.
  const bool signal = pk[0] * pk[0] + pk[1] * pk[1] >= 1e-10f;
  const bool live = engineLive ? engineLive() : vxUiActive(this);
  if (signal && live) {
    applyLevelBallistics_(pk[0], pk[1], rmsL, rmsR);
    // freshFrame tells the next Draw to read the spectrum; animating keeps IsDirty polling after
    // the messages stop.
    freshFrame = animating = true;
    SetDirty(false);
  } else {
    // animating is left as it is here: a decay under way runs on until DecayStep_ finds it
    // finished.
    applyTimeDecay_();
    if (levelL > 0.001f || levelR > 0.001f) SetDirty(false);
  }
}

// The decay is done by Draw, so without polling here the picture would freeze as soon as messages
// stop asking for redraws.
bool VXScope::IsDirty() {
  if (IControl::IsDirty()) return true;
  if (IsHidden() || !animating) return false;
  return vxPollBucketFor(this, kPollMs);
}

void VXScope::OnMouseDown(float x, float y, const IMouseMod&) {
  // Draw sets clipRect while the CLIP box is shown and empties it otherwise, so clicks count just
  // on a visible box.
  if (clipRect.Empty() || !clipRect.Contains(x, y)) return;
  if (auto* plug = vxface::instrument(GetDelegate())) vxface::clearClip(*plug);
  SetDirty(false);
}

// Returns false when there is no source to read, and Draw then runs a decay step instead. The held
// curves fall by 0.018 and 0.003 per read, about 1.1 dB and 0.2 dB on the 60 dB scale, unless the
// new value is higher.
bool VXScope::ReadSpectrum_() {
  std::array<float, kBins> bins{};
  if (readSpectrum) {
    if (!readSpectrum(bins.data())) return false;
  } else {
    const Corvalith* plug = vxapp::instrumentFor(this);
    if (!plug) return false;
    vxapp::ScopeView(*plug).readSpectrum(bins.data());
  }
  for (int i = 0; i < kBins; ++i) {
    const float n = std::clamp((20.0f * std::log10(std::max(bins[static_cast<std::size_t>(i)], 1e-4f)) + 60.0f) / 60.0f,
                               0.0f, 1.0f);
    specFast[static_cast<std::size_t>(i)] = std::max(specFast[static_cast<std::size_t>(i)] - 0.018f, n);
    specSlow[static_cast<std::size_t>(i)] = std::max(specSlow[static_cast<std::size_t>(i)] - 0.003f, n);
  }
  return true;
}

// Stands in for a spectrum read on draws that have none. The fades of spectrum and waveform are
// per draw, those of levels and peaks per elapsed time.
void VXScope::DecayStep_() {
  bool lit = false;
  for (int i = 0; i < kBins; ++i) {
    float& f = specFast[static_cast<std::size_t>(i)];
    float& s = specSlow[static_cast<std::size_t>(i)];
    f = std::max(0.0f, f - 0.018f);
    s = std::max(0.0f, s - 0.006f);
    lit = lit || f > 0.004f || s > 0.004f;
  }
  applyTimeDecay_();
  float wave = 0.0f;
  for (int i = 0; i < kFrame; ++i) {
    waveL[static_cast<std::size_t>(i)] *= 0.9f;
    waveR[static_cast<std::size_t>(i)] *= 0.9f;
    wave = std::max(wave, std::fabs(waveL[static_cast<std::size_t>(i)]) + std::fabs(waveR[static_cast<std::size_t>(i)]));
  }
  // Once everything is below its visible threshold the flag drops, which ends the polling in
  // IsDirty. A quantity that fades here but is missing from this test could freeze half faded.
  animating = lit || levelL > 0.0006f || levelR > 0.0006f || peakL > 0.002f || peakR > 0.002f || wave > 0.002f;
}

void VXScope::DrawLevelBar_(IGraphics& g, float x0, float y0, float x1, float y1, float level, float peak) {
  const float r = 0.5f * (y1 - y0);
  const IRECT track(x0, y0, x1, y1);
  g.FillRoundRect(vxskin::through(vxskin::kGroupDisplay, IColor(255, 14, 15, 19)), track, r);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(255, 52, 55, 66)), track, r, nullptr, 0.8f);
  // The inner width leaves a pixel of track at either end. A level of 0.5 is -6 dB and fills 0.9
  // of it.
  const float lv = Norm60(level), pk = Norm60(peak), iw = (x1 - x0) - 2.0f;
  if (lv > 0.004f) {
    // The gradient spans the whole track, not the filled part, so a colour marks a fixed level:
    // green up to about -20 dB, amber at about -8 dB, red at 0 dB.
    IPattern grad = IPattern::CreateLinearGradient(x0, 0, x1, 0);
    grad.AddStop(IColor(255, 0, 200, 160), 0.0f)
        .AddStop(IColor(255, 0, 200, 160), 0.66f)
        .AddStop(IColor(255, 235, 180, 70), 0.86f)
        .AddStop(IColor(255, 240, 80, 70), 1.0f);
    g.FillRoundRect(grad, IRECT(x0 + 1.0f, y0 + 1.0f, x0 + 1.0f + lv * iw, y1 - 1.0f), r - 1.0f);
  }
  if (pk > 0.01f) {
    const float x = x0 + 1.0f + pk * iw;
    g.DrawLine(IColor(230, 250, 250, 255), x, y0 + 1.0f, x, y1 - 1.0f, nullptr, 1.4f);
  }
}

void VXScope::Draw(IGraphics& g) {
  const IRECT& b = GetRECT();
  const float L = b.L, T = b.T, R = b.R, B = b.B, W = b.W();
  g.PushClip(b);
  g.FillRoundRect(VXStyle::cPanel, b, 3.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, b, 3.0f, nullptr, 0.7f);

  // Spectrum: read on the draw after a fresh frame and the seven after it.
  bool read = false;
  if (freshFrame) {
    freshFrame = false;
    // The counter starts at its cap, so no draw reads the spectrum before the first frame arrives;
    // the cap also keeps it from growing without end.
    drawsSinceFrame = 0;
    read = ReadSpectrum_();
  } else if (drawsSinceFrame < kDrawsCap) {
    const int before = drawsSinceFrame++;
    if (before < kFreshReads) read = ReadSpectrum_();
  }
  // A read that failed decays as well, so losing the source lets the curves sink.
  if (!read && animating) DecayStep_();
  // Smoothing goes into separate arrays. Done in place, it would blur the held curves again on
  // each draw.
  vxSmoothSpecBins(specFast.data(), specFastDraw.data(), kBins);
  vxSmoothSpecBins(specSlow.data(), specSlowDraw.data(), kBins);

  const IRECT spec(L + 3.0f, T + 3.0f, L + 0.46f * W, B - 3.0f);
  VXGLEqDisplayShader::Band bands[8];
  renderer.draw(g, spec, specFastDraw.data(), specSlowDraw.data(), kBins, VXD::accentMain, bands, 8,
                VXGLEqDisplayShader::Plot{}, false);
  g.PopClip();
  g.PushClip(b);
  const float div = L + 0.46f * W + 2.0f;
  g.DrawLine(VXStyle::glVizGrid, div, T + 2.0f, div, B - 2.0f, nullptr, 0.5f);

  const float x0 = L + 0.46f * W + 6.0f, x1 = R - 4.0f;
  DrawLevelBar_(g, x0, T + 4.0f, x1, T + 11.5f, levelL, peakL);
  DrawLevelBar_(g, x0, T + 14.5f, x1, T + 22.0f, levelR, peakR);

  const Corvalith* plug = vxapp::instrumentFor(this);
  if (plug && vxapp::ScopeView(*plug).clipped()) {
    clipRect = IRECT(x1 - 30.0f, T + 4.0f, x1, T + 22.0f);
    g.FillRoundRect(IColor(235, 240, 80, 70), clipRect, 2.0f);
    g.DrawRoundRect(IColor(255, 255, 220, 210), clipRect, 2.0f, nullptr, 1.0f);
    g.DrawText(IText(9.0f, IColor(255, 20, 12, 12), kFont), "CLIP", clipRect);
  } else {
    clipRect = IRECT();
  }

  // Waveform, auto-gained.
  const IRECT w(x0, T + 25.0f, x1, B - 3.0f);
  const float yMid = w.MH(), h = 0.44f * w.H();
  // The floor of 0.001 keeps the division below away from zero on silence.
  float m = 0.001f;
  for (int i = 0; i < kFrame; ++i)
    m = std::max(m, std::fabs(0.5f * (waveL[static_cast<std::size_t>(i)] + waveR[static_cast<std::size_t>(i)])));
  // Moves 8 % of the way per draw towards the gain that brings the loudest mono point to 0.55. A
  // peak of 0.11 aims at 5; a peak of 0.01 would need 55 and gets the limit of 10. The gain target
  // is at least 1, so loud signals are not shrunk but clamped.
  waveGain = 0.92f * waveGain + 0.08f * std::clamp(0.55f / m, 1.0f, 10.0f);
  auto pointY = [&](int i) {
    const float v = std::clamp(0.5f * (waveL[static_cast<std::size_t>(i)] + waveR[static_cast<std::size_t>(i)]) * waveGain,
                               -1.0f, 1.0f);
    return std::clamp(yMid - v * h, w.T + 1.0f, w.B - 1.0f);
  };
  auto pointX = [&](int i) { return x0 + (static_cast<float>(i) / 255.0f) * (x1 - x0); };
  g.PathClear();
  // Starting and ending on the centre line makes the fill cover the space between that line and
  // the wave.
  g.PathMoveTo(x0, yMid);
  for (int i = 0; i < kFrame; ++i) g.PathLineTo(pointX(i), pointY(i));
  g.PathLineTo(x1, yMid);
  g.PathClose();
  IPattern fill = IPattern::CreateLinearGradient(0, w.T, 0, w.B);
  fill.AddStop(VXStyle::glVizWave.WithAlpha(110), 0.0f).AddStop(VXStyle::glVizWave.WithAlpha(0), 1.0f);
  g.PathFill(fill);
  // From wide and faint to narrow and bright: the order builds the glow, with the thin core on
  // top.
  const std::pair<IColor, float> strokes[] = {{VXStyle::glVizWaveGlow.WithAlpha(55), 8.0f},
                                              {VXStyle::glVizWaveGlow.WithAlpha(130), 4.5f},
                                              {VXStyle::glVizWave.WithAlpha(255), 2.4f},
                                              {IColor(255, 240, 255, 255), 1.1f}};
  for (const auto& [c, width] : strokes) {
    g.PathClear();
    for (int i = 0; i < kFrame; ++i) (i ? g.PathLineTo(pointX(i), pointY(i)) : g.PathMoveTo(pointX(i), pointY(i)));
    g.PathStroke(c, width);
  }
  g.PopClip();
}

// ---- vectoroscope -----------------------------------------------------------

VXVectoroscope::VXVectoroscope(const IRECT& r, std::function<void()> click) : IControl(r), clickAction(std::move(click)) {
  if (!clickAction) mIgnoreMouse = true;
  SetTooltip("Vectoroscope (goniometer) \xE2\x80\x94 click to open the Lissajous popup");
}

// Binds the ring on first need, since the instrument may not be reachable earlier, and returns
// false until it is. A set position stands for the whole ring, so whoever replaces it has to fill
// all four functions.
bool VXVectoroscope::RingReady_() {
  if (ring.position) return true;
  const Corvalith* plug = vxapp::instrumentFor(this);
  if (!plug) return false;
  // The functions keep a plain pointer to the tap, so the tap must outlive their use.
  const vxnode::ScopeTap* tap = &vxapp::ScopeView(*plug).tap();
  ring.position = [tap] { return tap->position(); };
  ring.lastLoud = [tap] { return tap->lastLoud(); };
  ring.left = [tap](std::uint64_t i) { return tap->left(i); };
  ring.right = [tap](std::uint64_t i) { return tap->right(i); };
  return true;
}

// New means two things: the last loud sample is less than 12,000 samples back (a quarter second at
// 48 kHz), and the position has moved since the last draw. The position is compared by its low 32
// bits, which is what lastRingPos holds.
bool VXVectoroscope::NewData_(std::uint64_t n, std::uint64_t q) const {
  return n - q < kQuietSamples && static_cast<std::uint32_t>(n) != lastRingPos;
}

bool VXVectoroscope::IsDirty() {
  if (IsHidden() || vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) return true;
  if (RingReady_() && NewData_(ring.position(), ring.lastLoud())) return true;
  // Stays dirty until a draw has actually left the trace out; otherwise the last faint trace would
  // remain on screen.
  return !traceHidden;
}

void VXVectoroscope::OnMouseDown(float, float, const IMouseMod&) {
  if (clickAction) clickAction();
}

void VXVectoroscope::Draw(IGraphics& g) {
  const IRECT& b = GetRECT();
  const float cx = b.MW(), cy = b.MH(), R = std::min(b.W(), b.H()) / 2.0f - 2.0f;
  if (R <= 4.0f) return;
  std::uint64_t n = 0, q = 0;
  if (RingReady_()) {
    n = ring.position();
    q = ring.lastLoud();
  }
  const bool fresh = n != 0 && NewData_(n, q);
  // Has to follow the NewData_ test above, which compares against the position of the previous
  // draw.
  lastRingPos = static_cast<std::uint32_t>(n);
  if (fresh) {
    drawsSinceData = 0;
    traceBrightness = 1.0f;
  } else {
    const int before = drawsSinceData;
    if (drawsSinceData < 1000) ++drawsSinceData;
    // Three draws without new data keep full brightness, then each takes 12 % off. From 1.0 it
    // takes 24 such steps to get under 0.05, so the trace is gone on the 27th draw.
    if (before >= 3) traceBrightness *= kFade;
  }
  const bool drawTrace = n != 0 && (fresh || traceBrightness >= kMinBrightness);

  // The range follows the louder channel, so both channels at that level reach
  // 1.3 of the radius: the trace runs on past the rim, up to the control's edge
  // (only its rectangle is redrawn).
  g.PushClip(b);
  g.FillCircle(vxskin::through(vxskin::kGroupDisplay, IColor(255, 6, 8, 12)), cx, cy, R);
  const IColor axis = vxskin::through(vxskin::kGroupFrame, IColor(110, 80, 95, 130));
  g.DrawLine(axis, cx, cy - R, cx, cy + R, nullptr, 0.6f);
  g.DrawLine(axis, cx - R, cy, cx + R, cy, nullptr, 0.6f);
  const float j = 0.7071f * R;
  g.DrawLine(axis, cx - j, cy - j, cx + j, cy + j, nullptr, 0.4f);
  g.DrawLine(axis, cx - j, cy + j, cx + j, cy - j, nullptr, 0.4f);

  if (drawTrace) {
    traceHidden = false;
    float v = 0.0f;
    // The test is for inequality because n - kTraceSamples wraps round while fewer than 1,024
    // samples exist; a less-than test would then skip the loop.
    for (std::uint64_t i = n - kTraceSamples; i != n; ++i)
      v = std::max(v, std::max(std::fabs(ring.left(i)), std::fabs(ring.right(i))));
    // An infinite sample would otherwise drive the scale to infinity and the gain to zero.
    if (!std::isfinite(v)) v = 0.0f;
    if (!std::isfinite(traceScale)) traceScale = 0.001f;
    // Opens by 35 % of the gap per draw when the signal grows, but closes by just 3 %, so bursts
    // fit quickly and the figure does not pump between them.
    traceScale += (v > traceScale ? 0.35f : 0.03f) * (v - traceScale);
    traceScale = std::max(traceScale, 0.001f);
    const float gain = 0.92f * R / traceScale;
    auto px = [&](std::uint64_t s, float& x, float& y) {
      const float l = ring.left(s), r = ring.right(s);
      // Turns the pair by 45 degrees: equal channels give a vertical line, opposite ones a
      // horizontal line, and a left-only signal the diagonal to the upper left.
      x = cx + gain * (r - l) * kSqrtHalf;
      y = cy - gain * (l + r) * kSqrtHalf;
    };
    float xa, ya;
    px(n - kTraceSamples, xa, ya);
    // Every eighth sample becomes a corner. t grows towards the newest sample, so colour and
    // opacity rise along the trace, from about 40 to 253 at full brightness.
    for (int k = 1; k <= 127; ++k) {
      float xb, yb;
      px(n - kTraceSamples + static_cast<std::uint64_t>(8 * k), xb, yb);
      const float t = 8.0f * k / 1023.0f;
      const int a = static_cast<int>((40.0f + 215.0f * t) * traceBrightness);
      g.DrawLine(IColor(a, 255, static_cast<int>(60 + 180 * t), static_cast<int>(15 + 40 * t)), xa, ya, xb, yb, nullptr,
                 0.9f);
      xa = xb;
      ya = yb;
    }
  } else {
    traceHidden = true;
  }

  g.DrawCircle(vxskin::through(vxskin::kGroupFrame, IColor(180, 60, 80, 110)), cx, cy, R, nullptr, 1.0f);
  g.DrawText(IText(7.0f, vxskin::litText(IColor(170, 200, 220, 230)), kFont), "M",
             IRECT(cx - 6.0f, cy - R - 2.0f, cx + 6.0f, cy - R + 8.0f));
  g.PopClip();
}

// ---- nine-point figure ------------------------------------------------------

VXCorvalith::VXCorvalith(const IRECT& r, std::function<void()> click) : IControl(r), clickAction(std::move(click)) {
  if (!clickAction) {
    mIgnoreMouse = true;
    return;
  }
  SetTooltip("Lissajous goniometer (sacred ratio analyzer): click the small scope in the header to open it");
}

void VXCorvalith::OnMouseDown(float, float, const IMouseMod&) {
  if (clickAction) clickAction();
}

// Points sit 40 degrees apart, with 0 at the top and counting clockwise, so point 3 is at 120
// degrees. The radius factor has to equal the one in Draw, or the points leave the circle.
void VXCorvalith::Point(int i, float& x, float& y) const {
  const IRECT& b = GetRECT();
  const float r = 0.42f * std::min(b.W(), b.H());
  const float a = 40.0f * static_cast<float>(i) * kDegToRad;
  x = b.MW() + r * std::sin(a);
  y = b.MH() - r * std::cos(a);
}

void VXCorvalith::Draw(IGraphics& g) {
  const IRECT& b = GetRECT();
  const float cx = b.MW(), cy = b.MH(), r = 0.42f * std::min(b.W(), b.H());
  const IColor white(255, 255, 255, 255);
  std::uint64_t key = kCacheKeySeed;
  // The key covers the four edges, so a move redraws the figure as well as a resize. Anything else
  // the drawing comes to depend on has to join the key.
  for (float v : {b.L, b.T, b.R, b.B}) key = CacheKey(key, v);
  if (!g.BeginCached(mPicture, b.GetPadded(1.0f), key)) return;
  g.DrawCircle(white.WithAlpha(55), cx, cy, r + 2.0f, nullptr, 1.8f);
  g.FillCircle(IColor(255, 0, 0, 0), cx, cy, r);
  g.DrawCircle(white, cx, cy, r, nullptr, 1.6f);
  auto polygon = [&](std::initializer_list<int> pts, float width) {
    g.PathClear();
    bool first = true;
    for (int i : pts) {
      float x, y;
      Point(i, x, y);
      first ? g.PathMoveTo(x, y) : g.PathLineTo(x, y);
      first = false;
    }
    g.PathClose();
    g.PathStroke(white, width);
  };
  // The triangle takes every third point and the second path the other six, which is why i % 3 ==
  // 0 picks the larger dots below.
  polygon({0, 3, 6}, 1.3f);
  polygon({1, 4, 2, 8, 5, 7}, 1.1f);
  for (int i = 0; i < 9; ++i) {
    float x, y;
    Point(i, x, y);
    g.FillCircle(white, x, y, i % 3 == 0 ? 2.6f : 1.8f);
  }
  g.FillCircle(white, cx, cy, 1.8f);
  // Closes the recording that BeginCached opened; the early return above has none to close.
  g.EndCached(mPicture);
}
