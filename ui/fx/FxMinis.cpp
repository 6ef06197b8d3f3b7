// The mini panels of the reverb, delay, chorus, flanger, phaser and rotary
// cards and the bitcrusher, ring-modulator and granular previews.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/Corvalith.h"
#include "app/EditorFace.h"
#include "app/FxView.h"
#include "engine/timefx/Delay.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/fx/FxDisplays.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Draws small animated pictures of an effect's settings, one routine per kind, chosen in Draw.
// IsDirty is the polling side: it hashes the settings to spot a change and, except for granular,
// keeps activity as a decaying peak of the slot's level. The drawing side reads activity back
// through brightness for its ink and lets advance_ move the phases only while there is sound.
// Settings reach the routines by position in params through eff_, or by parameter id through
// plain_ and vxFxEffVal. Granular stands apart: it shows the live grains and uses neither activity
// nor phase.
constexpr double kPi = 3.14159265358979323846;
constexpr float kTwoPi = 6.2831853f;

// Floor rather than truncation keeps the result in 0..1 for negative input too: -0.25 gives 0.75.
// The delay's tap flash relies on this when it subtracts a tap's offset from the phase.
double Frac(double x) { return x - std::floor(x); }

// Clamping here lets callers multiply factors freely without checking that the product stays
// within 0..255.
int Alpha(float a) { return std::clamp(static_cast<int>(a), 0, 255); }

// The panel colour with its alpha replaced.
IColor Ink(const IColor& c, float alpha) { return c.WithAlpha(Alpha(alpha)); }

// Copies the bits so the settings hash sees the exact stored value instead of a rounded integer.
std::uint32_t FloatBits(float v) {
  std::uint32_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// The common panel background: a gradient, a faint grid, the centre line and the outline.
void PaintBg(IGraphics& g, const IRECT& r) {
  IPattern bg = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
  bg.AddStop(VXStyle::glDispBgHi, 0.0f);
  bg.AddStop(VXStyle::glDispBgLo, 1.0f);
  g.FillRoundRect(bg, r, 4.0f);
  const IColor grid(26, 120, 140, 170);
  // Three lines at the quarters and five at the sixths. The second horizontal one falls on the
  // middle, where the stronger centre line is drawn over it.
  for (int k = 1; k <= 3; ++k) {
    const float y = r.T + r.H() * static_cast<float>(k) / 4.0f;
    g.DrawLine(grid, r.L + 4, y, r.R - 4, y, nullptr, 0.5f);
  }
  for (int k = 1; k <= 5; ++k) {
    const float x = r.L + r.W() * static_cast<float>(k) / 6.0f;
    g.DrawLine(grid, x, r.T + 3, x, r.B - 3, nullptr, 0.5f);
  }
  g.DrawLine(IColor(60, 110, 125, 150), r.L + 4, r.MH(), r.R - 4, r.MH(), nullptr, 0.6f);
  g.DrawRoundRect(IColor(150, 70, 80, 105), r, 4.0f, nullptr, 0.8f);
}

// A path stroked twice: a wide faint glow, then the line itself.
template <typename Build>
void StrokeGlow(IGraphics& g, const IColor& c, float width, Build build) {
  // build runs once per stroke, so it must add the same path both times and leave clearing to this
  // function.
  g.PathClear();
  build();
  // The glow takes 28% of the line's alpha and 3.2 times its width: alpha 200 at width 1.5 gives
  // 56 at 4.8.
  g.PathStroke(IPattern(c.WithAlpha(static_cast<int>(c.A * 0.28f))), 3.2f * width);
  g.PathClear();
  build();
  g.PathStroke(IPattern(c), width);
}

// A polyline through n points of a function of the point's index.
template <typename Point>
void Polyline(IGraphics& g, int n, Point point) {
  // Starts a new subpath at point 0 and does not clear the path, so callers clear it first. point
  // must write both x and y.
  for (int i = 0; i < n; ++i) {
    float x = 0.0f, y = 0.0f;
    point(i, x, y);
    if (i == 0)
      g.PathMoveTo(x, y);
    else
      g.PathLineTo(x, y);
  }
}

// Expects x in 0..1: rises from 0 to 1 at the half, then falls back, so 0.25 and 0.75 both give
// 0.5.
float Triangle(double x) { return static_cast<float>(x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x); }

// Smoothed value noise: a hashed value per whole step, joined by smoothstep.
float ValueNoise(double x, std::uint32_t seed) {
  // The unsigned arithmetic wraps by definition, also for negative steps. The low 24 bits are then
  // scaled to 0..1, and the same step and seed give the same value each time.
  const auto hash = [seed](std::int64_t i) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u ^ seed * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h & 0xFFFFFF) / 16777215.0f;
  };
  const double f = std::floor(x);
  const auto i = static_cast<std::int64_t>(f);
  // s has zero slope at both ends of a step, so neighbouring steps join without a kink. At t =
  // 0.25 it is 0.15625, at 0.5 it is 0.5.
  const float t = static_cast<float>(x - f), s = t * t * (3.0f - 2.0f * t);
  return hash(i) + (hash(i + 1) - hash(i)) * s;
}

} // namespace

// The order of p matters, because the drawing routines read it by position. The ids in w only take
// part in change detection.
VXFxMini::VXFxMini(const IRECT& r, Kind k, std::vector<int> p, const IColor& c, int s, std::vector<int> w, float ph)
    : IControl(r), kind(k), params(std::move(p)), watched(std::move(w)), color(c), slot(s), phase(ph) {}

// i is a position in params, not a parameter id. A position outside the list reads as 0, which for
// a mix makes most panels stop after the background.
float VXFxMini::eff_(int i) const {
  return i >= 0 && i < static_cast<int>(params.size()) ? vxFxEffVal(*this, params[static_cast<std::size_t>(i)]) : 0.0f;
}

// Unlike eff_, this takes a parameter id and reads through vxParamValue instead of vxFxEffVal.
float VXFxMini::plain_(int param, float fallback) const {
  return static_cast<float>(vxParamValue(*this, param, fallback));
}

// With no instrument or a negative slot the level is 0, so activity simply decays.
float VXFxMini::slotLevel() const {
  const Corvalith* plug = vxapp::instrumentFor(this);
  return plug && slot >= 0 ? vxapp::FxView(*plug).slotLevel(slot) : 0.0f;
}

float VXFxMini::brightness() const { return std::clamp(1.0f - std::exp(-2.2f * activity), 0.0f, 1.0f); }

// Stores the new hash as it compares, so a change is reported once and a second call returns
// false. Without a delegate the old hash is kept.
bool VXFxMini::settingsChanged_() {
  const iplug::IEditorDelegate* d = GetDelegate();
  if (!d) return false;
  std::uint64_t h = 0;
  bool changed = false;
  const auto has = [d](int p) { return p >= 0 && p < d->NParams(); };
  if (kind == kGranular) {
    // The granular display's settings signature.
    for (int p : params)
      if (has(p)) h = h * 0x9E3779B97F4A7C15ull + 0xD1B54A32D192ED03ull + FloatBits(static_cast<float>(d->GetParam(p)->Value()));
    changed = h != hash;
  } else {
    // FNV-1a over the values, then over each modulation offset in steps of 1/24.
    h = 14695981039346656037ull;
    // Mixes in a whole 32-bit word at a time. The result depends on order, so values and offsets
    // must be visited in the same sequence on every poll.
    const auto fold = [&h](std::uint32_t bits) { h = (h ^ bits) * 1099511628211ull; };
    const auto each = [&](auto f) {
      for (int p : params) f(p);
      for (int p : watched) f(p);
    };
    each([&](int p) {
      if (has(p)) fold(FloatBits(static_cast<float>(d->GetParam(p)->Value())));
    });
    each([&](int p) {
      // Parameters without a modulation destination add nothing to the hash.
      const int dest = p >= 0 ? vxmoddrag::paramToModDest(p) : 0;
      // Rounding keeps tiny modulation movements from causing repaints: 0.51 becomes 12/24 and
      // 0.53 becomes 13/24, while 0.51 to 0.52 stays on the same step.
      if (dest > 0) fold(FloatBits(std::round(24.0f * vxlive::destOffset(vxapp::instrumentFor(this), dest)) / 24.0f));
    });
    // This branch consumes forced itself. The granular one leaves it for IsDirty to clear.
    changed = h != hash || forced;
    forced = false;
  }
  hash = h;
  return changed;
}

// Has side effects beyond the answer: it updates hash, forced and activity. While hidden it
// returns first, so activity neither decays nor follows the level.
bool VXFxMini::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) forced = true;
  if (kind == kGranular) {
    // Zeroing the stored hash makes the signature differ, which turns a repaint request into a
    // settings change.
    if (IControl::IsDirty()) hash = 0;
    if (!GetDelegate()) return false;
    if (settingsChanged_()) {
      forced = false;
      return true;
    }
    // Catches a request that the hash could not show, as with an empty params list, whose
    // signature is 0 like the reset hash.
    if (std::exchange(forced, false)) return true;
    const Corvalith* plug = vxapp::instrumentFor(this);
    if (!plug) return false;
    const vxapp::FxView fx(*plug);
    bool live = false;
    // Looks for one active grain in a chain where this slot is audible, and stops at the first one
    // found.
    for (int c = 0; c < vxapp::FxView::kChains && !live; ++c) {
      if (fx.chainSlotLevel(c, slot) < 0.0025f) continue;
      for (int i = 0; i < vxapp::FxView::kGrains && !live; ++i) live = fx.chainGrain(c, i).active;
    }
    // The poll bucket is asked last, so it is consulted only when grains are live and the
    // interface is active.
    return live && vxUiActive(this) && vxPollBucketFor(this, 33);
  }
  const bool changed = settingsChanged_();
  // Rises to a louder level at once and falls by a tenth per poll. From 1.0 in silence it takes 57
  // polls to drop under the 0.0025 limit used below.
  activity = std::max(activity * 0.9f, slotLevel());
  if (activity < 0.0001f) activity = 0.0f;
  // Tested after the activity update so that a settings change does not skip a step of the decay.
  if (changed) return true;
  // A silent panel with unchanged settings is not repainted. The drawing routines stop their
  // phases at the same limit.
  if (activity <= 0.0025f) return false;
  return vxUiActive(this) && vxPollBucketFor(this, 33);
}

void VXFxMini::advance_(double& ph, double& last, double speed, bool moving) const {
  const double now = static_cast<double>(vxSteadyNs()) * 1e-9;
  // A zero last marks the first call, which only sets the clock. The 0.1 s cap stops a jump after
  // a long gap: at speed 0.55, two seconds away move the phase by just 0.055.
  if (moving && last > 0.0) ph = Frac(ph + std::min(0.1, now - last) * speed);
  // Updated even when standing still, so the idle time is not added once motion resumes.
  last = now;
}

float VXFxMini::syncedRate_(int rateParam, int syncParam) const {
  const int sync = static_cast<int>(plain_(syncParam, 0.0f));
  // Sync below 1 means free running, and the rate parameter is used as it is.
  if (sync < 1) return vxFxEffVal(*this, rateParam);
  const Corvalith* plug = vxapp::instrumentFor(this);
  const double bpm = plug ? plug->GetTempo() : 120.0;
  // A tempo of 1 or less is replaced by two beats a second, the same as 120 BPM, which keeps the
  // rate from collapsing to zero.
  const double beatsPerSecond = bpm <= 1.0 ? 2.0 : bpm / 60.0;
  static constexpr double kBeats[6] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
  // Turns a cycle length in beats into cycles per second: at 120 BPM sync 3 is one beat and gives
  // 2, sync 5 is four beats and gives 0.5. Values above 6 use the last entry.
  return static_cast<float>(beatsPerSecond / std::max(0.0625, kBeats[std::min(sync, 6) - 1]));
}

void VXFxMini::Draw(IGraphics& g) {
  switch (kind) {
  case kReverb: drawReverb_(g); break;
  case kDelay: drawDelay_(g); break;
  case kChorus: drawChorus_(g); break;
  case kFlanger: drawCombs_(g, false); break;
  case kPhaser: drawCombs_(g, true); break;
  case kRotary: drawRotary_(g); break;
  case kBitcrush: drawBitcrush_(g); break;
  case kRingMod: drawRingMod_(g); break;
  case kGranular: drawGranular_(g); break;
  }
}

// ---- reverb: the decay envelope with its band tails, gate and shimmer -------------------------------------

void VXFxMini::drawReverb_(IGraphics& g) {
  const IRECT& r = mRECT;
  PaintBg(g, r);
  // Runs before the early returns, so the clock stays current when the rest of the panel is
  // skipped.
  advance_(phase, lastTime, 0.55, activity > 0.0025f);
  if (!GetDelegate()) return;
  const float size = eff_(0), damp = eff_(1), pre = eff_(2), mix = eff_(3), shimmer = vxFxEffVal(*this, 246);
  if (mix < 0.005f) return;
  const bool hold = plain_(447, 0.0f) != 0.0f, reverse = plain_(664, 0.0f) != 0.0f;
  const int algorithm = static_cast<int>(plain_(655, 0.0f));
  const float m = algorithm == 1 ? 1.15f : algorithm == 2 ? 1.24f : algorithm == 3 ? 0.85f : algorithm == 4 ? 1.3f : 1.0f;
  // The size is exponential: 0.5 gives 1 s and 1.0 gives 64 s before the factor m. At 0 the 1/64 s
  // is lifted to the 0.04 s floor, which also keeps the division by D in env sound.
  const float T = std::max(0.04f, std::exp2(12.0f * std::clamp(size, 0.0f, 1.0f) - 6.0f) * m);
  const float tLow = std::max(0.04f, T * std::max(0.05f, plain_(656, 1.0f)));
  // Full damping leaves 15% of the high tail: with T = 2 s and a factor of 1 it lasts 0.3 s.
  const float tHigh = std::max(0.04f, T * std::max(0.05f, plain_(658, 1.0f)) * (1.0f - 0.85f * std::clamp(damp, 0.0f, 1.0f)));
  const float gate = std::clamp(plain_(466, 1.0f), 0.0f, 1.0f), gateMs = plain_(467, 1.0f);
  const float x0 = r.L + 4, x1 = r.R - 4, top = r.T + 3, base = r.B - 10, W = x1 - x0, H = base - top;
  const float p = std::max(0.0f, pre) / 1000.0f, q = std::max(0.0f, gateMs) / 1000.0f;
  // The time span shown follows the longer of the main and low decays, so the curve has room to
  // fall. No pre-delay and 1 s decays give 1.6 s; the limits are 0.6 and 12 s.
  const float S = std::clamp(p + 1.6f * std::max(tLow, T), 0.6f, 12.0f);
  const auto xOf = [&](float t) { return x0 + W * std::clamp(t / S, 0.0f, 1.0f); };
  const auto env = [&](float t, float D) {
    if (t < p) return 0.0f;
    float e = 1.0f;
    // 6.907 is ln 1000, so the curve has fallen by 60 dB at D seconds after the pre-delay. In
    // reverse the distance is measured from the end of the span, so it climbs to full height
    // there. Hold skips this and stays at 1.
    if (!hold) e = std::exp(-6.907f * (reverse ? std::max(0.0f, S - t) : t - p) / D);
    // The gate closes over 20 ms rather than at once. Its amount sets how much is removed: 0.4
    // leaves 60% of the envelope.
    if (gate > 0.005f && t > p + q) e *= 1.0f - gate * std::clamp((t - p - q) / 0.02f, 0.0f, 1.0f);
    return e;
  };
  const auto yOf = [&](float e) { return base - e * (H - 4); };
  // The 49 points start at the pre-delay, so no detail is spent on the silent stretch before it.
  const auto tAt = [&](int i) { return p + (S - p) * static_cast<float>(i) / 48.0f; };
  const float a = brightness();
  g.PathClear();
  g.PathMoveTo(x0, base);
  // The flat run along the floor shows the pre-delay. The first sample at p is full height, except
  // in reverse, and makes the steep front.
  g.PathLineTo(xOf(p), base);
  for (int i = 0; i <= 48; ++i) g.PathLineTo(xOf(tAt(i)), yOf(env(tAt(i), T)));
  g.PathLineTo(x1, base);
  g.PathClose();
  IPattern area = IPattern::CreateLinearGradient(r.L, top, r.L, base);
  area.AddStop(Ink(color, 85), 0.0f);
  area.AddStop(Ink(color, 0), 1.0f);
  g.PathFill(area);
  const auto curve = [&](float D) { Polyline(g, 49, [&](int i, float& x, float& y) { x = xOf(tAt(i)), y = yOf(env(tAt(i), D)); }); };
  // The low and high tails go in first as thin lines, leaving the main curve on top.
  g.PathClear();
  curve(tLow);
  g.PathStroke(IPattern(IColor(110, 255, 170, 90)), 1.0f);
  g.PathClear();
  curve(tHigh);
  g.PathStroke(IPattern(IColor(110, 120, 200, 255)), 1.0f);
  // A mix of two thirds or more gives full strength, and silence keeps 60% of it: mix 0.5 at rest
  // gives alpha 99.
  StrokeGlow(g, Ink(color, 220.0f * std::min(1.0f, 1.5f * mix) * (0.6f + 0.4f * a)), 1.5f, [&] { curve(T); });
  // A coarser step for longer spans keeps the ticks few: 1.6 s has four at 0.5 s, 12 s has seven
  // at 2 s.
  const float step = S <= 1.5f ? 0.25f : S <= 4.0f ? 0.5f : S <= 8.0f ? 1.0f : 2.0f;
  // The small tolerance keeps rounding in the running sum from dropping a tick that falls on the
  // end of the span.
  for (float t = 0.0f; t <= S + 0.0001f; t += step) {
    const float x = xOf(t);
    g.DrawLine(IColor(120, 200, 205, 215), x, base, x, base + 3, nullptr, 0.8f);
    if (W > 70.0f) {
      char label[16];
      std::snprintf(label, sizeof label, step < 1.0f ? "%.2gs" : "%.0fs", static_cast<double>(t));
      g.DrawText(IText(8.0f, IColor(170, 190, 195, 210), "Roboto-Regular"), label, IRECT(x - 13, base + 3, x + 13, base + 10));
    }
  }
  // Marks the 60 dB point. xOf clamps to the right edge, so a decay ending beyond the span would
  // be marked falsely there and is left out.
  if (!hold && !reverse && xOf(p + T) < x1 - 2)
    g.DrawLine(Ink(color, 150), xOf(p + T), base - 6, xOf(p + T), base, nullptr, 1.2f);
  if (gate > 0.005f) {
    const float x = xOf(p + q);
    // Draws dashes of 2 every 4 units, with the last cut at the floor.
    for (float y = top; y < base; y += 4.0f)
      g.DrawLine(IColor(200, 240, 120, 90), x, y, x, std::min(base, y + 2.0f), nullptr, 1.0f);
  }
  if (a <= 0.02f) return;
  g.DrawLine(Ink(color, 140 * a), xOf(p), top + 1, xOf(p), base - 1, nullptr, 2.2f);
  g.DrawLine(Ink(color, 230 * a), xOf(p), top + 1, xOf(p), base - 1, nullptr, 0.8f);
  if (shimmer <= 0.01f) return;
  // Particles rising from the floor to the curve.
  for (int k = 0; k < 7; ++k) {
    // The place along the tail depends on k alone, so each particle keeps its column, between 12%
    // and 92% of the tail, while phase lifts it.
    const float tk = p + (0.12f + 0.8f * static_cast<float>(Frac(0.13 + 3.19 * k / 7.0))) * (S - p);
    const float fk = static_cast<float>(Frac(0.731 * k / 7.0 + phase));
    // Particles fade as they climb, and those too faint to see are skipped.
    const float sk = (1.0f - fk) * shimmer * a;
    if (sk < 0.03f) continue;
    const float x = xOf(tk), y = base - fk * (env(tk, T) * (H - 4) - 2);
    g.FillCircle(IColor(Alpha(70 * sk), 255, 255, 255), x, y, 2.6f);
    g.FillCircle(Ink(color, 200 * sk), x, y, 1.2f);
  }
}

// ---- delay: a train of taps falling by the feedback ------------------------------------------------------

void VXFxMini::drawDelay_(IGraphics& g) {
  const IRECT& r = mRECT;
  PaintBg(g, r);
  if (!GetDelegate()) {
    advance_(phase, lastTime, 0.0, false);
    return;
  }
  float timeMs = eff_(0);
  const float feedback = eff_(1), mix = eff_(2);
  const bool pingPong = plain_(params.size() > 3 ? params[3] : -1, 0.0f) == 1.0f;
  const int sacred = static_cast<int>(plain_(350, 0.0f));
  const bool hold = plain_(448, 0.0f) != 0.0f;
  const int sync = static_cast<int>(plain_(191, 0.0f));
  // Used for hold: the taps stay almost level whatever the feedback.
  float ratio = 0.999f;
  if (!hold) {
    // The sign of the feedback is not shown. safe guards the divisions below; with zero feedback f
    // * k is still 0, so only the first tap, or the first pair in ping-pong, remains.
    const float f = std::fabs(feedback), safe = std::max(0.0001f, f);
    float k = 1.0f;
    if (sacred == 1) {
      k = 0.618034f;
    } else if (sacred == 2) {
      k = 0.31830987f;
    } else if (sacred == 3) {
      static constexpr float kSteps[7] = {0.055728f, 0.09017f, 0.145898f, 0.236068f, 0.381966f, 0.618034f, 0.786151f};
      float best = kSteps[0];
      for (float s : kSteps)
        if (std::fabs(s - f) < std::fabs(best - f)) best = s;
      // Dividing by the feedback makes f * k land on the nearest step: 0.6 is drawn as 0.618034.
      k = best / safe;
    } else if (sacred == 4) {
      // Caps the result at 0.65: a feedback of 0.8 gets k = 0.8125, while 0.5 is left alone.
      k = std::min(1.0f, 0.65f / safe);
    }
    // Kept under 1 so that the train falls even at full feedback.
    ratio = std::min(0.99f, f * k * (pingPong ? 0.999f : 1.0f));
  }
  if (sync >= 1) {
    const Corvalith* plug = vxapp::instrumentFor(this);
    const double bpm = std::clamp(plug ? plug->GetTempo() : 120.0, 1.0, 999.0);
    const auto& fr = vxnode::Delay::kSyncFrac;
    // The table entry is a share of four beats: at 120 BPM those last 2 s, so an entry of 0.25
    // would give 500 ms. A sync beyond the table uses its last entry.
    timeMs = static_cast<float>(60.0 / bpm * 4.0 * fr[static_cast<std::size_t>(std::min<int>(sync, static_cast<int>(fr.size()) - 1))] * 1000.0);
  }
  // One sweep of the eight taps takes eight delay times, at most eight a second.
  advance_(phase, lastTime, std::min(8.0, 1000.0 / std::max(60.0, 8.0 * timeMs)), activity > 0.0025f);
  // Comes after advance_, so the phase keeps its time while nothing but the background shows.
  if (mix < 0.005f) return;
  const float x0 = r.L + 6, x1 = r.R - 6, top = r.T + 3, bottom = r.B - 3, c = (top + bottom) / 2, H = bottom - top;
  const float a = brightness();
  const float base = 220.0f * std::min(1.0f, 1.5f * mix) * (0.62f + 0.38f * a);
  float v = 1.0f;
  for (int i = 0; i < 8; ++i) {
    const float x = x0 + (static_cast<float>(i) + 0.5f) * (x1 - x0) / 8.0f;
    // Flashes to 1 as the sweep passes the tap's centre and then dies away: an eighth of a sweep
    // later, at the next tap, about 0.32 is left.
    const float u = std::exp(-9.0f * static_cast<float>(Frac(phase - (i + 0.5) * 0.125)));
    const float core = std::min(255.0f, (0.9f * u * a + 1.0f) * base), glow = 0.3f * core;
    const float h = v * 0.4f * H * (0.28f * u * a + 1.0f);
    // In ping-pong even taps reach up from the centre line and odd ones down; otherwise a tap
    // spans both sides.
    const float from = pingPong && (i % 2) == 1 ? c : c - h, to = pingPong && (i % 2) == 0 ? c : c + h;
    const float dotY = pingPong && (i % 2) == 1 ? c + h : c - h;
    g.DrawLine(Ink(color, glow), x, from, x, to, nullptr, 4.6f);
    g.DrawLine(Ink(color, core), x, from, x, to, nullptr, 1.6f);
    g.FillCircle(Ink(color, glow), x, dotY, 3.4f);
    g.FillCircle(Ink(color, core), x, dotY, 1.6f);
    // Ping-pong falls once per pair, so both sides of a pair are equally tall: ratio 0.5 gives 1,
    // 1, 0.5, 0.5.
    if (!pingPong || (i % 2) == 1) v *= ratio;
    // Stops once taps are too short to matter. Without ping-pong, ratio 0.5 draws five of the
    // eight.
    if (v < 0.04f) break;
  }
  if (a <= 0.02f) return;
  // In ping-pong the travelling dot changes sides at every eighth of the sweep; otherwise it keeps
  // one height.
  const float s = !pingPong ? -0.28f : (static_cast<int>(phase * 8.0) % 2 == 0 ? 0.2f : -0.2f);
  const float px = x0 + static_cast<float>(phase) * (x1 - x0), py = c + H * s;
  g.FillCircle(IColor(Alpha(80 * a), 255, 255, 255), px, py, 3.6f);
  g.FillCircle(Ink(color, 235 * a), px, py, 1.8f);
}

// ---- chorus: the voices' waves around the centre -----------------------------------------------------------

void VXFxMini::drawChorus_(IGraphics& g) {
  const IRECT& r = mRECT;
  PaintBg(g, r);
  if (!GetDelegate()) {
    advance_(phase, lastTime, 0.0, false);
    return;
  }
  // params must not be empty here, since the first entry is read without a check.
  float rate = syncedRate_(params[0], 263);
  int voices = static_cast<int>(plain_(params.size() > 3 ? params[3] : -1, 1.0f));
  const int ensemble = static_cast<int>(plain_(451, 0.0f));
  // An ensemble setting overrides both the rate and the voice count; values above 4 use the fourth
  // entry.
  if (ensemble >= 1) {
    static constexpr float kRate[4] = {0.51f, 1.05f, 0.42f, 0.78f};
    static constexpr int kVoices[4] = {2, 2, 3, 4};
    rate = kRate[std::min(ensemble, 4) - 1];
    voices = kVoices[std::min(ensemble, 4) - 1];
  }
  // The picture moves slower than the effect: a rate of 2 drifts at 0.7 cycles a second.
  advance_(phase, lastTime, std::clamp(0.35 * rate, 0.0, 8.0), activity > 0.0025f);
  const float depth = eff_(1), mix = eff_(2);
  if (mix < 0.005f) return;
  const float x0 = r.L + 4, x1 = r.R - 4, top = r.T + 3, bottom = r.B - 3, c = (top + bottom) / 2, A = 0.42f * (bottom - top);
  // A faster rate also packs more waves into the width, from one up to seven: rate 0.5 shows one
  // and a half.
  const float n = std::min(6.0f, rate) + 1.0f;
  const float a = brightness();
  const auto wave = [&](float amp, float offset) {
    // amp and offset are copied because they are parameters of the outer lambda and are gone by
    // the time the returned one runs. The rest belongs to the drawing routine and may be held by
    // reference.
    return [&, amp, offset](int j, float& x, float& y) {
      x = x0 + static_cast<float>(j) / 55.0f * (x1 - x0);
      y = c + amp * depth * std::sin(kTwoPi * (n * static_cast<float>(j) / 55.0f + static_cast<float>(phase) + offset));
    };
  };
  // Starts at 1 because voice 0 is the bright wave drawn last. Each further voice is shifted by
  // another 0.16 of a cycle and is slightly lower.
  for (int v = 1; v < voices; ++v) {
    g.PathClear();
    Polyline(g, 56, wave(0.85f * A, 0.16f * static_cast<float>(v)));
    g.PathStroke(IPattern(Ink(color, 55 * (0.7f + 0.3f * a))), 0.9f);
  }
  const float alpha = 230.0f * std::min(1.0f, 1.5f * mix) * (0.62f + 0.38f * a);
  g.PathClear();
  // Starting and ending on the centre line makes the fill lie between the wave and that line, not
  // between the wave's two ends.
  g.PathMoveTo(x0, c);
  for (int j = 0; j < 56; ++j) {
    float x = 0.0f, y = 0.0f;
    wave(A, 0.0f)(j, x, y);
    g.PathLineTo(x, y);
  }
  g.PathLineTo(x1, c);
  g.PathClose();
  g.PathFill(IPattern(Ink(color, 0.3f * alpha)));
  StrokeGlow(g, Ink(color, alpha), 1.6f, [&] { Polyline(g, 56, wave(A, 0.0f)); });
}

// ---- flanger and phaser: the comb or the notches over the spectrum ----------------------------------------

void VXFxMini::drawCombs_(IGraphics& g, bool phaser) {
  const IRECT& r = mRECT;
  PaintBg(g, r);
  if (!GetDelegate()) {
    advance_(phase, lastTime, 0.0, false);
    return;
  }
  const float rate = syncedRate_(params[0], phaser ? 702 : 264);
  advance_(phase, lastTime, std::clamp(0.3 * rate, 0.0, 8.0), activity > 0.0025f);
  const float depth = eff_(1), feedback = std::fabs(eff_(2)), mix = eff_(3);
  if (mix < 0.005f) return;
  const float x0 = r.L + 4, x1 = r.R - 4, top = r.T + 3, bottom = r.B - 3, c = (top + bottom) / 2, A = 0.45f * (bottom - top);
  const float ph = static_cast<float>(phase);
  int notches = 1;
  float centre = 0.5f;
  static constexpr int kStages[6] = {2, 4, 6, 8, 12, 24};
  static constexpr float kWeight[6] = {0.75f, 0.66964287f, 0.6048387f, 0.5514706f, 0.5067567f, 0.46875003f};
  if (phaser) {
    // Two stages make one notch: setting 2 picks 6 stages and so 3 notches.
    notches = std::max(1, kStages[std::clamp(static_cast<int>(plain_(197, 2.0f)), 0, 5)] / 2);
    // At full depth the centre sweeps between 0.1 and 0.9 of the width; at zero depth it rests in
    // the middle.
    centre = 0.4f * depth * std::sin(kTwoPi * ph) + 0.5f;
  }
  // kWeight has six entries, so no more may be drawn. 24 stages count as 12 notches for the width
  // below but show six.
  const int drawn = std::min(notches, 6);
  // The comb's total angle over the width, in radians: at full depth it breathes between 9 and 19,
  // at zero depth it stays at 5.
  const float spacing = ((0.5f * std::sin(kTwoPi * ph) + 0.5f) * 10.0f + 4.0f) * depth + 5.0f;
  const int points = phaser ? 80 : 96;
  const auto point = [&](int i, float& x, float& y) {
    const float u = static_cast<float>(i) / static_cast<float>(points - 1);
    x = x0 + u * (x1 - x0);
    if (!phaser) {
      // The 95 is the flanger's point count less one and has to change together with it.
      const float w = (std::cos(spacing * static_cast<float>(i) / 95.0f) + 1.0f) / 2.0f;
      // Feedback raises the exponent and so narrows the peaks of w: at 0.5 a w of 0.5 becomes
      // 0.125, while 1 stays 1.
      y = c + (std::pow(std::max(w, 0.0f), 4.0f * feedback + 1.0f) - 0.5f) * 1.6f * A;
      return;
    }
    float R = 1.0f;
    for (int k = 0; k < drawn; ++k) {
      // Places the notches 0.14 of the width apart and evenly about the centre: three sit at
      // -0.14, 0 and +0.14 from it.
      const float pos = centre + (static_cast<float>(k) - static_cast<float>(drawn - 1) / 2.0f) * 0.14f;
      // More notches make each one narrower. With three, the dip is down to 37% of its depth at a
      // distance of 0.1.
      const float d = static_cast<float>(notches + 7) * (u - pos);
      R -= kWeight[k] * (1.5f * feedback + 1.0f) * std::exp(-d * d);
    }
    // Overlapping notches and strong feedback can push R below zero, so it is cut off there.
    y = c + (std::max(R, 0.0f) - 0.5f) * 1.4f * A;
  };
  const float a = brightness();
  const float alpha = 230.0f * std::min(1.0f, 1.5f * mix) * (0.62f + 0.38f * a);
  g.PathClear();
  g.PathMoveTo(x0, bottom);
  for (int i = 0; i < points; ++i) {
    float x = 0.0f, y = 0.0f;
    point(i, x, y);
    g.PathLineTo(x, y);
  }
  g.PathLineTo(x1, bottom);
  g.PathClose();
  IPattern area = IPattern::CreateLinearGradient(r.L, top, r.L, bottom);
  area.AddStop(Ink(color, 0.45f * alpha), 0.0f);
  area.AddStop(Ink(color, 5), 1.0f);
  g.PathFill(area);
  StrokeGlow(g, Ink(color, alpha), 1.5f, [&] { Polyline(g, points, point); });
  if (!phaser) return;
  const float mx = x0 + centre * (x1 - x0);
  g.DrawLine(Ink(color, 45), mx, top + 2, mx, bottom - 2, nullptr, 2.6f);
  g.DrawLine(Ink(color, 160 * (0.6f + 0.4f * a)), mx, top + 2, mx, bottom - 2, nullptr, 0.7f);
}

// ---- rotary: the three bands' levels and horns --------------------------------------------------------------

void VXFxMini::drawRotary_(IGraphics& g) {
  const IRECT& r = mRECT;
  PaintBg(g, r);
  if (!GetDelegate()) return;
  const float mix = eff_(0);
  // The mix is a percentage here. Below half a percent the panel is dimmed to 35% instead of being
  // left empty, so the bands stay readable.
  const bool dimmed = mix * 0.01f < 0.005f;
  const float dim = dimmed ? 0.35f : 1.0f;
  const float x0 = r.L + 6, x1 = r.R - 6, top = r.T + 4, bottom = r.B - 4, W = x1 - x0, H = bottom - top;
  // Holding the upper crossover at 1.5 times the lower keeps the bands in order: a lower one of
  // 2000 moves the upper to at least 3000.
  const float lo = plain_(1453, 250.0f), hi = std::max(plain_(1454, 2000.0f), 1.5f * lo);
  // A logarithmic scale over three decades: 20 Hz is the left edge, 200 Hz a third across and 20
  // kHz the right edge. The small minimum keeps the logarithm finite at zero.
  const auto xOf = [&](float f) { return x0 + W * std::clamp(std::log10(std::max(f, 1e-3f) / 20.0f) / 3.0f, 0.0f, 1.0f); };
  const float xlo = xOf(lo), xhi = xOf(hi);
  const float s = top + 0.4f * H, room = std::max(2.0f, s - (top + 12));
  static const char* const kNames[3] = {"LO", "MID", "HI"};
  static const IColor kBand[3] = {IColor(255, 255, 160, 90), IColor(255, 130, 225, 150), IColor(255, 120, 185, 255)};
  const float from[3] = {x0 + 1, xlo + 1, xhi + 1}, to[3] = {xlo - 1, xhi - 1, x1 - 1};
  for (int b = 0; b < 3; ++b) {
    const float level = plain_(1469 + b, 0.0f);
    // Maps -12..12 to 15%..100% of the room, so the lowest level still shows a bar; 0 gives 57.5%.
    const float h = room * ((level + 12.0f) * 0.85f / 24.0f + 0.15f);
    // A band squeezed against an edge can end before it starts; the max gives it zero width
    // instead of a reversed rectangle.
    g.FillRect(Ink(kBand[b], 70 * dim), IRECT(from[b], s - h, std::max(from[b], to[b]), s));
    g.DrawText(IText(9.0f, Ink(kBand[b], 230 * dim), "Roboto-Bold"), kNames[b], IRECT(from[b], top, std::max(from[b], to[b]), top + 11));
  }
  for (float f : {lo, hi}) {
    const float x = xOf(f);
    g.DrawLine(Ink(color, 200 * dim), x, top + 1, x, s, nullptr, 1.2f);
    char label[24];
    if (f >= 1000.0f)
      std::snprintf(label, sizeof label, "%.1f kHz", static_cast<double>(f) / 1000.0);
    else
      std::snprintf(label, sizeof label, "%.0f Hz", static_cast<double>(f));
    g.DrawText(IText(8.5f, IColor(Alpha(220 * dim), 190, 195, 210), "Roboto-Regular"), label, IRECT(x - 30, s + 1, x + 30, s + 12));
  }
  // The radius fits both a third of the width and the space under the frequency labels, but never
  // goes below 4.
  const float rho = std::max(4.0f, std::min(W / 6.0f - 6.0f, (bottom - (s + 13)) / 2.0f - 2.0f));
  const float cy = (bottom + s + 13) / 2.0f;
  const float a = brightness();
  // Unless dimmed, the dots keep at least 80% of their strength in silence.
  const float beta = dimmed ? 0.6f + 0.4f * a : 0.6f + 0.4f * std::max(a, 0.5f);
  for (int b = 0; b < 3; ++b) {
    const float cx = x0 + (static_cast<float>(b) + 0.5f) * W / 3.0f;
    const float rate = vxFxEffVal(*this, 1460 + b), d = vxFxEffVal(*this, 1463 + b) * 0.01f;
    // Each band has its own phase and clock, so the three turn independently at their own rates.
    advance_(bandPhase[static_cast<std::size_t>(b)], bandTime[static_cast<std::size_t>(b)], std::clamp(rate, 0.0f, 8.0f),
             activity > 0.0025f);
    g.DrawCircle(Ink(kBand[b], 90 * dim), cx, cy, rho, nullptr, 1.0f);
    const IColor cross(Alpha(40 * dim), 190, 195, 210);
    g.DrawLine(cross, cx - rho, cy, cx + rho, cy, nullptr, 1.0f);
    g.DrawLine(cross, cx, cy - rho, cx, cy + rho, nullptr, 1.0f);
    // gph runs a quarter turn ahead and drives the sideways motion, fph the vertical one. For the
    // default sine shape this quarter turns the pair into a circle that starts at the top.
    const double ph = bandPhase[static_cast<std::size_t>(b)], gph = Frac(ph + 0.25), fph = Frac(ph);
    float u = 0.0f, v = 0.0f;
    switch (static_cast<int>(plain_(1457 + b, 0.0f))) {
    case 1: u = Triangle(gph), v = 2.0f * Triangle(fph) - 1.0f; break;
    case 2: u = gph < 0.5 ? 1.0f : 0.0f, v = fph < 0.5 ? 1.0f : -1.0f; break;
    case 3: u = static_cast<float>(gph), v = static_cast<float>(2.0 * fph - 1.0); break;
    case 4: u = static_cast<float>(1.0 - gph), v = static_cast<float>(1.0 - 2.0 * fph); break;
    case 5:
      // Separate seeds per axis and per band keep the wandering of the dots unrelated.
      u = ValueNoise(ph + 0.25, 0x51u + static_cast<std::uint32_t>(b));
      v = 2.0f * ValueNoise(ph, 0xA7u + static_cast<std::uint32_t>(b)) - 1.0f;
      break;
    default: u = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * gph)), v = static_cast<float>(-std::cos(2.0 * kPi * fph)); break;
    }
    // The orbit never shrinks to a point: a depth of 0 or less gives 15% of the radius, 0.5 gives
    // 57.5% and 1 or more the full circle.
    const float reach = d < 0.0f ? 0.15f : 0.15f + 0.85f * std::min(1.0f, d);
    const float px = cx + reach * rho * (2.0f * u - 1.0f), py = cy + reach * rho * v;
    // e is 0 at the top of a full orbit and 1 at the bottom. The dot grows and brightens with it,
    // which reads as coming nearer.
    const float e = 0.5f * v + 0.5f, alpha = (135.0f * e + 120.0f) * dim * beta;
    g.FillCircle(Ink(kBand[b], alpha / 4.0f), px, py, 5.0f * e + 3.0f);
    g.FillCircle(Ink(kBand[b], alpha), px, py, 2.5f * e + 2.0f);
    char label[32];
    std::snprintf(label, sizeof label, "%s %.2f Hz", kNames[b], static_cast<double>(rate));
    g.DrawText(IText(8.5f, IColor(Alpha(200 * dim), 190, 195, 210), "Roboto-Regular", EAlign::Near), label,
               IRECT(cx + rho + 4, cy - 6, cx + rho + 80, cy + 6));
  }
}

// ---- bitcrusher: a test sine as the staircase the crusher makes of it ----------------------------------------

namespace {
// A parameter's effective value as a share of its range.
float RangePos(const IControl& c, int param) {
  const iplug::IEditorDelegate* d = c.GetDelegate();
  if (!d || param < 0 || param >= d->NParams()) return 0.0f;
  const iplug::IParam* p = d->GetParam(param);
  // Not clamped, so callers limit the result where they need to. The minimum divisor guards
  // against a range of zero width.
  return static_cast<float>((vxFxEffVal(c, param) - p->GetMin()) / std::max(0.001, p->GetMax() - p->GetMin()));
}
} // namespace

void VXFxMini::drawBitcrush_(IGraphics& g) {
  const IRECT& r = mRECT;
  PaintBg(g, r);
  advance_(phase, lastTime, 0.45, activity > 0.0025f);
  if (!GetDelegate()) return;
  const float n = std::max(0.02f, RangePos(*this, params[0]));
  // The number of plot steps each value is held, from 1 to 32. The square gives finer control at
  // the low end: n = 0.5 gives 8.75.
  const float hold = std::max(1.0f, n * n * 31.0f + 1.0f);
  const float b = std::clamp(eff_(1), 0.0f, 1.0f);
  float bits = 16.0f - 14.0f * b;
  if (params.size() > 2 && plain_(params[2], 0.0f) == 1.0f) {
    static constexpr float kFib[5] = {2, 3, 5, 8, 13};
    // Picks one of five bit depths, more crushing giving fewer bits: b = 0 gives 13, 0.5 gives 5
    // and 1 gives 2.
    bits = kFib[std::clamp(static_cast<int>(std::floor((1.0f - b) * 4.0f + 0.5f)), 0, 4)];
  }
  // Only whole bits count: 3.9 is treated as 3 and gives Q = 8, so the sine moves in steps of a
  // quarter.
  const float Q = std::exp2(std::floor(std::clamp(bits, 1.0f, 16.0f)));
  const float x0 = r.L + 3, x1 = r.R - 3, top = r.T + 3, H = (r.B - 3) - top, c = top + H / 2;
  g.DrawLine(IColor(40, 80, 120, 160), x0, c, x1, c, nullptr, 0.6f);
  const float A = 0.42f * (0.85f + 0.15f * brightness());
  const auto yAt = [&](int i) {
    // Two cycles of the sine span the 240 steps, and phase makes them drift.
    const float s = std::sin(kTwoPi * (2.0f * static_cast<float>(i) / 240.0f + static_cast<float>(phase)));
    const float q = std::clamp(std::round(s * Q / 2.0f) / (Q / 2.0f), -1.0f, 1.0f);
    return c - q * H * A;
  };
  // The first pass lays the wide glow, the second the line. Each restarts the hold state, so both
  // trace the same staircase.
  for (int pass = 0; pass < 2; ++pass) {
    const IColor ink = pass == 0 ? Ink(color, 55) : color;
    const float width = pass == 0 ? 4.2f : 1.4f;
    int held = 0;
    float prevY = yAt(0);
    for (int i = 1; i <= 240; ++i) {
      const int k = static_cast<int>(static_cast<float>(i) / hold);
      // A new value is taken only when i enters another hold block; with a hold of 8.75 the first
      // change comes at step 9.
      const float y = k != held ? yAt(i) : prevY;
      held = k;
      const float xa = x0 + (static_cast<float>(i - 1) / 240.0f) * (x1 - x0), xb = x0 + (static_cast<float>(i) / 240.0f) * (x1 - x0);
      // A level piece, then a riser where the value changed, gives square corners instead of
      // slopes.
      g.DrawLine(ink, xa, prevY, xb, prevY, nullptr, width);
      if (y != prevY) g.DrawLine(ink, xb, prevY, xb, y, nullptr, width);
      prevY = y;
    }
  }
}

// ---- ring modulator: the modulator's envelope and the carrier inside it --------------------------------------

void VXFxMini::drawRingMod_(IGraphics& g) {
  const IRECT& r = mRECT;
  PaintBg(g, r);
  // Worked out before advance_ because the speed depends on it, hence the separate delegate test.
  const float n = GetDelegate() ? std::clamp(RangePos(*this, params[0]), 0.0f, 1.0f) : 0.0f;
  advance_(phase, lastTime, std::clamp(1.4 * n + 0.6, 0.0, 8.0), activity > 0.0025f);
  if (!GetDelegate()) return;
  // Between 2 and 10 carrier cycles fit the width. With 221 points even ten keep 22 points each.
  const float k = 8.0f * n + 2.0f;
  const float x0 = r.L + 3, W = (r.R - 3) - x0, top = r.T + 3, H = (r.B - 3) - top, c = top + H / 2;
  g.DrawLine(IColor(40, 80, 120, 160), x0, c, x0 + W, c, nullptr, 0.6f);
  const float E = 0.66f + 0.34f * brightness();
  StrokeGlow(g, Ink(color, E * color.A), 1.5f, [&] {
    Polyline(g, 221, [&](int i, float& x, float& y) {
      const float u = static_cast<float>(i) / 220.0f;
      x = x0 + u * W;
      // Only the carrier carries the phase, so it runs through an envelope that stands still.
      y = c - 0.42f * H * std::sin(kTwoPi * u) * std::sin(kTwoPi * (k * u + static_cast<float>(phase)));
    });
  });
  g.PathClear();
  Polyline(g, 221, [&](int i, float& x, float& y) {
    const float u = static_cast<float>(i) / 220.0f;
    x = x0 + u * W;
    y = i == 0 ? c : c - 0.42f * H * std::sin(kTwoPi * u);
  });
  g.PathStroke(IPattern(Ink(color, 60)), 0.8f);
}

// ---- granular: the live grains, sized by grain size and coloured by pitch ------------------------------------

void VXFxMini::drawGranular_(IGraphics& g) {
  const IRECT& r = mRECT;
  IPattern bg = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
  bg.AddStop(VXStyle::glDispBgHi2, 0.0f);
  bg.AddStop(VXStyle::glDispBgLo2, 1.0f);
  g.FillRoundRect(bg, r, 6.0f);
  // Positions up to 3 are read directly below, so a shorter list ends here with just the
  // background.
  if (!GetDelegate() || params.size() < 4) return;
  // Only chooses the outline's colour; live grains are drawn either way.
  const bool enabled = plain_(params[0], 0.0f) > 0.004f;
  const float size = std::clamp(RangePos(*this, params[2]), 0.0f, 1.0f), pitch = std::clamp(RangePos(*this, params[3]), 0.0f, 1.0f);
  const float x0 = r.L + 4, y0 = r.T + 4, x1 = r.R - 4, y1 = r.B - 4, c = (y0 + y1) / 2;
  g.DrawLine(VXStyle::glFxGrid, x0, c, x1, c, nullptr, 0.5f);
  // Cyan for low grains, magenta-pink for high ones.
  const IColor ink(255, std::min(255, static_cast<int>(200 * pitch + 60)), static_cast<int>(220 - 120 * pitch),
                   static_cast<int>(240 - 30 * pitch));
  if (const Corvalith* plug = vxapp::instrumentFor(this)) {
    const vxapp::FxView fx(*plug);
    for (int ch = 0; ch < vxapp::FxView::kChains; ++ch) {
      // The same level limit as in IsDirty, so the chains that trigger repaints are the ones
      // shown.
      if (fx.chainSlotLevel(ch, slot) < 0.0025f) continue;
      for (int i = 0; i < vxapp::FxView::kGrains; ++i) {
        const auto gr = fx.chainGrain(ch, i);
        if (!gr.active) continue;
        const float x = x0 + 3 + (x1 - x0 - 6) * gr.pos, y = c + 0.4f * (y1 - y0) * gr.spread;
        // A grain swells and shrinks over its life: the factor goes from 0.35 to 1.1 at half way
        // and back. At size 0.5 the peak U is 7.7.
        const float t = std::sin(static_cast<float>(kPi) * gr.progress), U = (0.75f * t + 0.35f) * (8.0f * size + 3.0f);
        // Three stacked discs, wide and faint to small and strong, give a soft edge.
        g.FillCircle(Ink(ink, 30 * t + 18), x, y, 2.4f * U);
        g.FillCircle(Ink(ink, 80 * t + 40), x, y, 1.4f * U);
        g.FillCircle(Ink(ink, 130 * t + 120), x, y, 0.62f * U);
      }
    }
  }
  // Drawn last so that grains near the border do not cover the outline.
  g.DrawRoundRect(enabled ? VXStyle::glAdvEnabled : VXStyle::glAdvDisabled, r, 6.0f, nullptr, 1.0f);
}
