/*
 * Computes the cycle a wave display shows for an oscillator and wires the display to the engine.
 * The feed takes sample data if the source has it, else a table frame, which then passes through
 * the cross-modulation. For that, each active other oscillator is rendered into its row of gSrc by
 * source, warp, morph and shape, in that order. Those rows then shift the read phase of the target
 * cycle, and ring modulation is added to the result. The rows are shared static storage, so two
 * previews must not run at once.
 */
#include "ui/wtedit/OscPreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "app/EditorFace.h"
#include "engine/core/EngineParamIds.h"
#include "engine/osc/WaveWarp.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/wtedit/VXWaveDisplay.h"
#include "ui/wtedit/WaveDisplayParams.h"

using namespace vxwavedisp;

namespace {

constexpr int kMaxPoints = 1024;
constexpr float kThreshold = 0.0001f;
// FM of source s into target t at 3s + t; ring modulation of a pair.
constexpr int kFmP[9] = {-1, 114, 170, 171, -1, 172, 173, 174, -1};
// The table is symmetric, so one amount serves both directions of a pair: entries 1 and 3 both
// hold 115.
constexpr int kRmP[9] = {-1, 115, 175, 115, -1, 176, 175, 176, -1};
constexpr float kPreviewRate = 48000.0f;
constexpr int kWarmUpPasses = 3;

// Modulator cycles, one row per oscillator.
std::array<std::array<float, kMaxPoints>, 3> gSrc{};

// A negative index, such as the -1 where source and target are the same, reads as 0, as does one
// past the parameter count.
double value(const Corvalith& p, int idx) {
  const iplug::IParam* q = idx >= 0 && idx < vxface::paramCount(p) ? vxface::param(p, idx) : nullptr;
  return q ? q->Value() : 0.0;
}

bool sampleKind(int k) { return k == 1 || k == 3 || k == 5; }

void warpCycle(const Corvalith& p, int s, float* m, int count) {
  vxnode::WaveWarp w;
  bool any = false, gain = false;
  for (int i = 0; i < 3; ++i) {
    const double rawType = value(p, kWarpType[s][i]), rawAmt = value(p, kWarpAmt[s][i]);
    w.stage[i].type = std::clamp(static_cast<int>(rawType), 0, 14);
    w.stage[i].amount = std::clamp(static_cast<float>(rawAmt), 0.0f, 1.0f);
    if (rawType > 0.0 && rawAmt > kThreshold) any = true;
    if (w.stage[i].type == 9 || (w.stage[i].type == 12 && std::fabs(w.stage[i].amount) > 0.000001f)) gain = true;
  }
  // With no stage in effect the cycle stays exactly as it came, without even the small change of
  // resampling.
  if (!any) return;
  w.version = 1;
  std::array<float, kMaxPoints> c{};
  // The loop reads at warped positions while it overwrites m, so it needs an untouched copy.
  std::copy(m, m + count, c.begin());
  for (int j = 0; j < count; ++j) {
    const float ph = static_cast<float>(j) / static_cast<float>(count);
    float u = w.warpAt(ph, 1.0f);
    // Wraps the phase into one cycle: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    u -= std::floor(u);
    const float x = u * static_cast<float>(count - 1);
    const int i = static_cast<int>(x);
    const float e = x - static_cast<float>(i);
    // The neighbour of the last point is the first one, since the cycle repeats; this also keeps
    // the read inside the count points.
    const int i2 = i + 1 < count ? i + 1 : 0;
    m[j] = ((1.0f - e) * c[static_cast<std::size_t>(i)] + e * c[static_cast<std::size_t>(i2)]) * (gain ? w.gainAt(ph, 1.0f) : 1.0f);
  }
}

// The power is taken of the magnitude and the sign put back, because a negative base with a
// fractional exponent gives NaN: -0.25 with exponent 0.5 gives about -0.5.
float signedPow(float x, float e) { return std::copysign(std::pow(std::fabs(x) + 0.000001f, e), x); }

// Time-domain stand-ins for the engine's spectral morph types.
void morphCycle(int type, float a, int s, float* x, int count) {
  const auto coef = [](float f) {
    // The cap is 0.49 of the preview rate, just below the half where the tangent runs off to
    // infinity.
    const float w = std::tan(3.14159265f * std::min(f, 23520.0f) / kPreviewRate);
    return w / (1.0f + w);
  };
  // The amount sweeps the cutoff exponentially: the low-pass falls from 22000 Hz to 30 Hz, and the
  // high-pass below rises from 10 Hz to 9000 Hz.
  const float gLp = coef(22000.0f * std::pow(0.0013636363f, a));
  const float gHp = coef(10.0f * std::pow(900.0f, a));
  const float c = 0.88f * a;
  float q = 0.0f, z = 0.0f;
  // A fixed seed per oscillator makes the noise the same at each redraw, so the picture does not
  // flicker. It is never zero, which would stick the shifts below at zero.
  std::uint32_t v = 7919u * static_cast<std::uint32_t>(s) + 47701u;
  std::array<float, 8> xPrev{}, yPrev{};
  // The step carries state from call to call (q, z, v and the all-pass memories), so points must
  // be fed in cycle order.
  const auto step = [&](float in) {
    switch (type) {
    case 1:
      return signedPow(in, 1.0f - 0.55f * a);
    case 2:
      q = std::sin(1.7f * a * q + 3.14159265f * in);
      return std::sin(3.14159265f * 0.9f * a * q + in);
    case 3: {
      const float k = 0.6f * a + 0.02f;
      q = q * k + in * (1.0f - k);
      return q;
    }
    case 4: {
      v ^= v << 13;
      v ^= v >> 17;
      v ^= v << 5;
      // The low 24 bits are scaled to -1 up to just under 1; the noise is then weighted by the
      // input's size, so a zero point stays zero.
      const float r = static_cast<float>(v & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
      return in + std::fabs(in) * r * 0.4f * a;
    }
    case 5:
      return signedPow(in, a + 0.618f);
    case 6:
      return in + std::sin(in * a * 3.14159265f * 1.618034f) * 0.7f * a;
    case 7: {
      const float dv = (in - z) * gLp;
      const float y = z + dv;
      z = y + dv;
      return y;
    }
    case 8: {
      const float dv = (in - z) * gHp;
      const float y = in - (z + dv);
      z += 2.0f * dv;
      return y;
    }
    case 9: {
      float y = in;
      // Eight first-order all-pass stages in a row, each feeding the next. c stays at or below
      // 0.88 for amounts up to 1, which keeps the feedback stable.
      for (std::size_t k = 0; k < xPrev.size(); ++k) {
        const float out = xPrev[k] + c * (yPrev[k] - y);
        xPrev[k] = y;
        yPrev[k] = out;
        y = out;
      }
      return y;
    }
    default:
      return in;
    }
  };
  // These types are filters with memory. Running the cycle through first and dropping the output
  // brings them near their repeating state; without it the picture would start with a settling
  // transient.
  if (type >= 7 && type <= 9)
    for (int pass = 0; pass < kWarmUpPasses; ++pass)
      for (int j = 0; j < count; ++j) step(x[j]);
  // Type 9 reaches its full mix at half the amount: 0.3 gives 0.6. Types 7 and 8 ignore the mix,
  // as their cutoff already follows the amount.
  const float mix = type == 9 ? std::min(1.0f, 2.0f * a) : a;
  for (int j = 0; j < count; ++j) {
    const float y = step(x[j]);
    x[j] = (type == 7 || type == 8) ? y : x[j] + (y - x[j]) * mix;
  }
}

void modulatorCycle(const Corvalith& p, int s, float* m, int count) {
  const int k = static_cast<int>(value(p, kSourceParam[s]));
  bool fromSample = sampleKind(k) && vxface::fillOscSampleDisplay(p, s, m, count, -1.0f);
  // A sample source that yields no data falls back to the table frame, but still skips the warp.
  if (!fromSample) {
    const iplug::IParam* pos = vxface::param(p, kPosParam[s]);
    const float at = pos ? static_cast<float>(std::clamp(pos->GetNormalized(), 0.0, 1.0)) : 0.0f;
    vxface::fillFrameForDisplay(p, s, kWaveParam[s], at, m, count);
    if (!sampleKind(k)) warpCycle(p, s, m, count);
  }
  const int mt = static_cast<int>(value(p, kMorphType[s]));
  const float ma = static_cast<float>(value(p, kMorphAmt[s]));
  if (mt > 0 && ma > kThreshold) morphCycle(mt, ma, s, m, count);
  const int st = static_cast<int>(value(p, kShapeType[s]));
  const float sa = static_cast<float>(value(p, kShapeAmt[s]));
  if (st >= 1 && st <= 4 && sa > kThreshold)
    for (int j = 0; j < count; ++j) m[j] = vxpreview::shape(m[j], st, sa, true);
}

} // namespace

namespace vxpreview {

float shape(float x, int type, float a, bool modulatorFm) {
  a = std::min(a, 1.0f);
  float h = x;
  switch (type) {
  case 1: {
    const float k = 1.0f + 9.0f * a;
    // Dividing by tanh(k) keeps an input of 1 at 1 however strong the drive.
    h = std::tanh(k * x) / std::tanh(k);
    break;
  }
  case 2: {
    const float k = 1.0f + 5.0f * a;
    const float u = k * x + 1.0f;
    // Folds the driven value back into -1..1 as a triangle of period 4. At amount 1, x = 0.5 gives
    // u = 4, r = 0 and h = -1. The remainder keeps the sign of u, hence the correction for
    // negative values.
    float r = u - 4.0f * std::trunc(u / 4.0f);
    if (r < 0.0f) r += 4.0f;
    h = r < 2.0f ? r - 1.0f : 3.0f - r;
    break;
  }
  case 3: {
    // q is the number of levels per unit, from 4096 at amount 0 to 4 at amount 1, where 0.3
    // becomes 0.25.
    const float q = std::exp2(12.0f - 10.0f * a);
    h = std::round(x * q) / q;
    break;
  }
  case 4:
    h = modulatorFm ? std::sin(3.14159265f * std::clamp(x, -1.2f, 1.2f)) : std::sin(3.14159265f * x + 2.0f * a * x);
    break;
  default:
    return x;
  }
  return (1.0f - a) * x + a * h;
}

} // namespace vxpreview

void vxApplyOscPreviewCross(const Corvalith* plug, int t, float* buf, int count) {
  if (!plug || !buf || t < 0 || t > 2 || count < 2 || count > kMaxPoints) return;
  const Corvalith& p = *plug;
  float fm[3] = {0, 0, 0}, rm[3] = {0, 0, 0};
  bool active[3] = {false, false, false}, any = false;
  for (int s = 0; s < 3; ++s) {
    if (s == t) continue;
    fm[s] = static_cast<float>(value(p, kFmP[3 * s + t]));
    rm[s] = static_cast<float>(value(p, kRmP[3 * s + t]));
    // A source counts only when it is switched on and at least one of its amounts passes the
    // threshold; the others are never rendered.
    active[s] = value(p, kOnParam[s]) >= 0.5 && (fm[s] > kThreshold || rm[s] > kThreshold);
    any = any || active[s];
  }
  if (!any) return;
  for (int s = 0; s < 3; ++s)
    if (active[s]) modulatorCycle(p, s, gSrc[static_cast<std::size_t>(s)].data(), count);
  std::array<float, kMaxPoints> c{};
  if (fm[0] + fm[1] + fm[2] > kThreshold) {
    std::copy(buf, buf + count, c.begin());
    for (int j = 0; j < count; ++j) {
      float off = 0.0f;
      for (int s = 0; s < 3; ++s)
        if (active[s] && fm[s] > kThreshold) off += fm[s] * gSrc[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
      // The offset is in cycles: an amount of 0.5 with a modulator value of 0.5 reads a quarter
      // cycle ahead.
      float ph = static_cast<float>(j) / static_cast<float>(count) + off;
      ph -= std::floor(ph);
      const float x = ph * static_cast<float>(count - 1);
      const int i = static_cast<int>(x);
      const float e = x - static_cast<float>(i);
      const int i2 = i + 1 < count ? i + 1 : 0;
      buf[j] = (1.0f - e) * c[static_cast<std::size_t>(i)] + e * c[static_cast<std::size_t>(i2)];
    }
  }
  bool ring = false;
  for (int s = 0; s < 3; ++s) ring = ring || (active[s] && rm[s] > kThreshold);
  if (!ring) return;
  // Taken again after the phase modulation, so ring modulation acts on the bent cycle. Both
  // sources multiply this copy and not each other's result: 0.5 with amount 0.5 and modulator 1
  // becomes 0.75.
  std::copy(buf, buf + count, c.begin());
  for (int s = 0; s < 3; ++s) {
    if (!active[s] || !(rm[s] > kThreshold)) continue;
    for (int j = 0; j < count; ++j)
      buf[j] += rm[s] * c[static_cast<std::size_t>(j)] * gSrc[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
  }
}

void vxOscPreviewFeed(const Corvalith& plug, int n, float position, float* out, int count) {
  if (n < 0 || n > 2) return;
  // A sample picture returns here, without the cross-modulation.
  if (sampleKind(static_cast<int>(value(plug, kSourceParam[n]))) && vxface::fillOscSampleDisplay(plug, n, out, count, position)) return;
  vxface::fillFrameForDisplay(plug, n, kWaveParam[n], position, out, count);
  vxApplyOscPreviewCross(&plug, n, out, count);
}

void vxWireOscWave(Corvalith& plug, VXWaveDisplay& w, int n) {
  if (n < 0 || n > 2) return;
  static constexpr int kPosParam[3] = {211, 212, 213}, kView3d[3] = {1201, 1202, 1203};
  constexpr const auto& kOnParam = vxnode::pid::kOscOn;
  static constexpr int kTagWtEditor = 126, kTagWaveBrowser = 17;
  // The callbacks keep this pointer, so the instrument must outlive the display's use of them.
  Corvalith* p = &plug;
  w.oscIndex = n;
  w.frameCount = [p, n] { return vxface::displayFrameCount(*p, n, kWaveParam[n]); };
  w.onOpenEditor = [p](int o) {
    iplug::igraphics::IGraphics* g = vxface::ui(*p);
    if (iplug::igraphics::IControl* ed = g ? g->GetControlWithTag(kTagWtEditor) : nullptr) ed->OnMsgFromDelegate(o, 0, nullptr);
  };
  w.onOpenBrowser = [p, n](int, const iplug::igraphics::IRECT& anchor) {
    iplug::igraphics::IGraphics* g = vxface::ui(*p);
    if (iplug::igraphics::IControl* br = g ? g->GetControlWithTag(kTagWaveBrowser) : nullptr)
      br->OnMsgFromDelegate(n, static_cast<int>(sizeof anchor), &anchor);
  };
  w.SetWTSource(kPosParam[n], [p, n](float pos, float* out, int count) { vxOscPreviewFeed(*p, n, pos, out, count); });
  w.view3DParam = kView3d[n];
  w.onParam = kOnParam[n];
  // The engine's live grains of this oscillator. Asked for the count alone,
  // the answer is the lanes' grain counters, which move with every new grain.
  w.grainFeed = [p, n](int osc, VXWaveDisplay::Grain* out, int max) {
    std::array<float, VXWaveDisplay::kMaxGrains> read{}, env{}, spread{};
    const int cap = out ? std::clamp(max, 0, VXWaveDisplay::kMaxGrains) : 0;
    std::uint32_t counters = 0;
    const int o = osc < 0 || osc > 2 ? n : osc;
    const int got = vxface::playView(*p).grains(o, read.data(), env.data(), spread.data(), cap, counters);
    // Masking the top bit keeps the counter from turning negative as an int.
    if (cap == 0) return static_cast<int>(counters & 0x7fffffffu);
    for (int i = 0; i < got; ++i)
      out[i] = {read[static_cast<std::size_t>(i)], env[static_cast<std::size_t>(i)], spread[static_cast<std::size_t>(i)]};
    return got;
  };
}
