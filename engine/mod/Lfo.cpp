/*
 * Turns a phase from 0 to 1 into an LFO value, then applies the unipolar mapping, a crossfade
 * after transport jumps, the depth and the delay with its fade-in. The phase moves per sample in
 * tickTail_ or per block in tickByN, or is placed by setTransportPhase01, after which both leave
 * it alone. Random shapes draw when the phase falls below the one recorded at the last step, so
 * whatever moves the phase by hand must also set prevPhase. The stereo partner reads the state
 * these steps leave behind and does not advance the phase. The eight-lane version shares the same
 * tail, with a faster path when all lanes are sines.
 */
#include "engine/mod/Lfo.h"

#include <algorithm>
#include <cmath>

#include "engine/mod/LfoRun.h"
#include "engine/mod/ModMath.h"
#include "engine/simd/Vec8.h"
#include "engine/mod/StepSeq.h"

namespace vxnode {

namespace {
constexpr float kSyncDiv[32] = {1.0f,     32.0f,      16.0f,  8.0f,     4.0f,  3.0f,     2.0f,      1.3333333f,
                                1.5f,     1.0f,       0.6666667f, 0.75f, 0.5f, 0.3333333f, 0.375f,   0.25f,
                                0.1666667f, 0.1875f,  0.125f, 0.0833333f, 0.0625f, 0.03125f, 48.0f, 21.333332f,
                                24.0f,    10.666667f, 12.0f,  5.3333335f, 6.0f,  2.6666667f, 0.09375f, 0.0416667f};
constexpr int kShapeIds[9] = {0, 2, 4, 1, 5, 7, 8, 3, 6};
constexpr double kFadeSeconds = 0.005;
constexpr double kSmoothSeconds = 0.005;
constexpr float kMinJump = 1e-4f;
constexpr float kJumpIncrements = 4.0f;
constexpr int kMaxRatchet = 4;
constexpr int kDefaultSteps = 16;

// Subtracts one cycle at most, so p must be below 2.
float wrapOnce(double p) { return static_cast<float>(p >= 1.0 ? p - 1.0 : p); }

// q is a position in table entries. Both neighbours are clamped, so q = n - 1 reads the last entry
// twice instead of running past the end.
float readTable(const float* t, int n, double q) {
  const int i = static_cast<int>(q);
  const float a = t[std::clamp(i, 0, n - 1)];
  const float b = t[std::clamp(i + 1, 0, n - 1)];
  return std::clamp(a + static_cast<float>(q - i) * (b - a), -1.0f, 1.0f);
}
} // namespace

float syncBeats(int index) { return kSyncDiv[std::clamp(index, 0, 31)]; }

// Only rows measured in bars follow the metre; the others keep their note length. In 3/4, index 4
// gives 3 beats instead of 4, and index 22 gives 8 * 3 * 1.5 = 36 instead of 48.
float syncBeatsInBar(int index, float beatsPerBar) {
  const float b = beatsPerBar > 0.1f ? beatsPerBar : 4.0f;
  constexpr float kDotted = 1.5f;
  switch (index) {
  case 1: return 8.0f * b;
  case 2: return 4.0f * b;
  case 3: return 2.0f * b;
  case 4: return b;
  case 22: return 8.0f * b * kDotted;
  case 23: return 8.0f * b / kDotted;
  case 24: return 4.0f * b * kDotted;
  case 25: return 4.0f * b / kDotted;
  case 26: return 2.0f * b * kDotted;
  case 27: return 2.0f * b / kDotted;
  case 28: return b * kDotted;
  case 29: return b / kDotted;
  default: return syncBeats(index);
  }
}

// Parameter order differs from the internal order: value 3, "Tri", gives id 1, kTriangle.
int Lfo::shapeIdOfParam(int value) { return kShapeIds[std::clamp(value, 0, 8)]; }

void Lfo::prepare(double sr, int maxBlock) {
  Node::prepare(sr, maxBlock);
  const double s = std::max(sr, 1.0);
  // One-pole coefficient for a 5 ms time constant, applied per sample: about 0.0042 at 48 kHz.
  smoothCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (s * kSmoothSeconds)));
  inc_ = rate_ / sr;
  defaultFade_ = static_cast<float>(kFadeSeconds * s);
  xfadeStep_ = static_cast<float>(1.0 / std::max(kFadeSeconds * sr, 1.0));
}

void Lfo::reset() {
  phase = 0.0;
  prevPhase = 0.0f;
  held = smoothTarget = smoothValue = 0.0f;
  elapsed = 0.0;
  oneShotDone = 0;
  xfadeAmount = 0.0f;
  transportLocked = 0;
  lastTransportInc = -1.0;
  // Free draws count on from here, so a reset LFO with the same seed repeats the same random
  // sequence.
  counter = kNoCycle;
  cycleValid = 0;
  lastOutput = lastRaw = storedOutput = 0.0f;
  partnerStarted = {0, 0};
  recompute = 1;
}

void Lfo::setRate(float hz) {
  rate_ = hz > 0.0f ? hz : 0.0f;
  inc_ = rate_ / sampleRate_;
  recompute = 1;
}

double Lfo::effectivePhase() const {
  // The offset is left out in one-shot mode, where the phase has to stop exactly at 1.
  if (mode == 0 && phaseOffset > 0.0f) return wrapOnce(phase + phaseOffset);
  return phase;
}

float Lfo::hashCycle_(std::uint32_t c) const { return vxmod::hashToBipolar(c * vxmod::kGoldenStep + seed_()); }

float Lfo::draw_() {
  // While locked, the value depends on the cycle number alone and the counter stays put; a
  // free-running draw moves the counter on.
  if (transportLocked && cycleValid) return hashCycle_(counter);
  counter += 1;
  return vxmod::hashToBipolar(seed + counter * vxmod::kGoldenStep);
}

float Lfo::stepValue_(double p, bool& gateClosed) const {
  gateClosed = false;
  const int t = stepSeq ? std::clamp(stepSeq->count, 1, StepSeq::kMaxSteps) : kDefaultSteps;
  const double f = t * p;
  const int k = std::clamp(static_cast<int>(std::floor(f)), 0, t - 1);
  if (stepSeq && !stepSeq->gate[k]) {
    gateClosed = true;
    return 0.0f;
  }
  if (!table || tableLength <= 1) return 0.0f;
  int r = stepSeq ? stepSeq->ratchet[k] : 1;
  r = r == 0 ? 1 : std::min(r, kMaxRatchet);
  double u = f - k;
  // A ratchet replays the step's own piece of the table. With 16 steps and p = 0.40625, f is 6.5,
  // so k = 6 and u = 0.5; ratchet 2 turns u into 0, back at the start of step 6.
  if (r >= 2) u = vxmath::frac(r * u);
  return readTable(table, tableLength, (k + u) / t * (tableLength - 1));
}

// Changes no state: the random shapes return the value already held, so the shape can be read at
// other phases without using up a draw.
float Lfo::shapeAtPure(double p) const {
  switch (shape) {
  case kSine: return vxmod::fastSineCycle(p);
  case kTriangle: return p < 0.5 ? static_cast<float>(4.0 * p - 1.0) : static_cast<float>(3.0 - 4.0 * p);
  case kSawUp: return static_cast<float>(2.0 * p - 1.0);
  case kSawDown: return static_cast<float>(1.0 - 2.0 * p);
  case kSquare: return p < 0.5 ? 1.0f : -1.0f;
  case kSampleHold: return held;
  case kSmoothRandom: return smoothValue;
  case kCustom: return table && tableLength > 1 ? readTable(table, tableLength, (tableLength - 1) * p) : 0.0f;
  case kStep: {
    bool closed;
    return stepValue_(p, closed);
  }
  default: return 0.0f;
  }
}

float Lfo::shapeAt(double p, int n) {
  // Compares the base phase, not p, so a phase offset does not move the moment of a draw. Both
  // sides are floats, as rounding only one could look like a wrap.
  const bool wrapped = static_cast<float>(phase) < prevPhase;
  prevPhase = static_cast<float>(phase);
  switch (shape) {
  case kSampleHold:
    if (wrapped) held = draw_();
    return held;
  case kSmoothRandom:
    if (wrapped) smoothTarget = draw_();
    // The power stands for n single smoothing steps towards a fixed target, so the glide takes the
    // same time at any block size.
    smoothValue = smoothTarget + std::pow(1.0f - smoothCoef_, static_cast<float>(n)) * (smoothValue - smoothTarget);
    return smoothValue;
  case kStep: {
    bool closed;
    const float v = stepValue_(p, closed);
    stepGateClosed = closed ? 1 : 0;
    return v;
  }
  default: return shapeAtPure(p);
  }
}

float Lfo::gated_(double p, bool* gateClosed) const {
  bool closed = false;
  float v = shape == kStep ? stepValue_(p, closed) : shapeAtPure(p);
  if (gateClosed) *gateClosed = closed;
  // A closed step is 0 in unipolar mode too, where the mapping would turn it into 0.5.
  if (closed) return 0.0f;
  return unipolar ? 0.5f * v + 0.5f : v;
}

float Lfo::gain() const {
  if (delay > 0.0f && elapsed < delay) return 0.0f;
  // A delay without a fade-in still gets the short default fade, so the output does not jump when
  // the delay ends. With delay 100 and fadeIn 400, elapsed 200 gives a gain of 0.25.
  const float fade = fadeIn > 0.0f ? fadeIn : (delay > 0.0f ? defaultFade_ : 0.0f);
  const double into = elapsed - delay;
  return fade > 0.0f && into < fade ? static_cast<float>(into / fade) : 1.0f;
}

float Lfo::rawForTick() {
  const float v = shapeAt(effectivePhase(), 1);
  if (shape == kStep && stepGateClosed) return 0.0f;
  return unipolar ? 0.5f * v + 0.5f : v;
}

float Lfo::tickTail_(float x) {
  // Kept before the crossfade, depth and gain, because setTransportPhase01 uses it as the value to
  // fade from.
  lastRaw = x;
  if (xfadeAmount > 0.0f) {
    x = (1.0f - xfadeAmount) * x + xfadeAmount * xfadeSource;
    xfadeAmount = std::max(0.0f, xfadeAmount - xfadeStep_);
  }
  // The phase stands still during the delay, so the cycle begins when the delay is over.
  if (delay > 0.0f && elapsed < delay) {
    elapsed += 1.0;
    lastOutput = 0.0f;
    return 0.0f;
  }
  if (!oneShotDone && !transportLocked) {
    phase += inc_;
    if (phase >= 1.0) {
      if (mode == 1) {
        phase = 1.0;
        oneShotDone = 1;
      } else {
        while (phase >= 1.0) phase -= 1.0;
      }
    }
  }
  const float g = gain();
  elapsed += 1.0;
  lastOutput = x * depth * g;
  return lastOutput;
}

float Lfo::tickByN(int n) {
  if (n < 1) return lastOutput;
  if (delay > 0.0f && elapsed < delay) {
    elapsed += n;
    lastOutput = 0.0f;
    return 0.0f;
  }
  const float g = gain();
  elapsed += n;
  // At rate 0 the value is worked out once and reused. A direct write to a field such as depth
  // shows only after recompute is set; the gain still follows the fade.
  if (rate_ <= 0.0f) {
    if (recompute) {
      storedOutput = gated_(effectivePhase(), nullptr) * depth;
      recompute = 0;
    }
    lastOutput = g * storedOutput;
    return lastOutput;
  }
  if (!oneShotDone && !transportLocked) {
    phase += n * static_cast<double>(rate_) / sampleRate_;
    if (phase >= 1.0) {
      if (mode == 1) {
        phase = 1.0;
        oneShotDone = 1;
      } else {
        // Handles several cycles in one block, though shapeAt then draws once at most.
        phase = vxmath::frac(phase);
      }
    }
  }
  float value = shapeAt(effectivePhase(), n);
  if (shape == kStep && stepGateClosed)
    value = 0.0f;
  else if (unipolar)
    value = 0.5f * value + 0.5f;
  if (xfadeAmount > 0.0f) {
    value = value * (1.0f - xfadeAmount) + xfadeAmount * xfadeSource;
    xfadeAmount = std::max(0.0f, xfadeAmount - n * xfadeStep_);
  }
  recompute = 0;
  storedOutput = value * depth;
  lastOutput = g * storedOutput;
  return lastOutput;
}

void Lfo::setTransportPhase01(std::uint32_t cycle, double p, double increment) {
  // A negative increment stands for the LFO's own rate.
  const double i = increment < 0.0 ? inc_ : increment;
  const double newPhase = vxmath::frac(p);
  if (transportLocked && lastTransportInc >= 0.0 && i != lastTransportInc) {
    const double d = vxmath::frac(newPhase - phase);
    // The distance is taken the short way round the cycle: from 0.03 to 0.98, d is 0.95 and the
    // jump is 0.05. With an increment of 0.001 the limit is 0.004, so this jump is crossfaded. The
    // test runs only when the increment has changed while locked.
    if (std::min(d, 1.0 - d) > std::max(kJumpIncrements * i, static_cast<double>(kMinJump))) {
      xfadeSource = lastRaw;
      xfadePhase = static_cast<float>(effectivePhase());
      xfadeAmount = 1.0f;
    }
  }
  transportLocked = 1;
  lastTransportInc = i;
  phase = newPhase;
  if (cycle != kNoCycle) {
    // Repeated calls within one cycle keep the value; a new cycle number sets it by hash, so the
    // same cycle gives the same value again.
    if (!(cycleValid && cycle == counter)) {
      const bool first = !cycleValid;
      // The signed difference keeps the order right across the counter's wrap. Cycle 3 after 7
      // gives -4, and the smoothed value then goes straight to its target instead of gliding.
      const bool backwards = cycleValid && static_cast<std::int32_t>(cycle - counter) < 0;
      counter = cycle;
      cycleValid = 1;
      if (shape == kSmoothRandom) {
        smoothTarget = hashCycle_(cycle);
        if (first || backwards) smoothValue = smoothTarget;
      } else if (shape == kSampleHold) {
        held = hashCycle_(cycle);
      }
    }
  }
  // Matches the new phase so that shapeAt sees no wrap and does not draw on top of the value set
  // here.
  prevPhase = static_cast<float>(phase);
  recompute = 1;
}

float Lfo::stereoPartner(int side, float o) {
  const int s = side & 1;
  double pp = 1.0;
  std::int32_t w = 0;
  if (!oneShotDone) {
    const double shifted = effectivePhase() + o;
    // w tells which cycle the partner is in: phase 0.9 with offset 0.25 gives 1.15, so w = 1 and
    // pp = 0.15, and a random shape hashes the cycle after the current one.
    w = static_cast<std::int32_t>(std::floor(shifted));
    pp = shifted - w;
  }
  bool closed = false;
  float v = 0.0f;
  if (shape == kStep) {
    v = stepValue_(pp, closed);
  } else if (w != 0 && counter != kNoCycle && (shape == kSmoothRandom || shape == kSampleHold)) {
    const float target = hashCycle_(static_cast<std::uint32_t>(w) + counter);
    if (shape == kSampleHold) {
      v = target;
    } else {
      float& pv = partnerValue[static_cast<std::size_t>(s)];
      // The first use starts at the target, not with a glide from an old value. Each side has its
      // own smoother, which moves one step per call on this path.
      if (!partnerStarted[static_cast<std::size_t>(s)]) {
        pv = target;
        partnerStarted[static_cast<std::size_t>(s)] = 1;
      }
      pv += smoothCoef_ * (target - pv);
      v = pv;
    }
  } else {
    v = shapeAtPure(pp);
  }
  if (!closed && unipolar) v = 0.5f * v + 0.5f;
  if (xfadeAmount > 0.0f) {
    const double xp = oneShotDone ? 1.0 : vxmath::frac(static_cast<double>(xfadePhase) + o);
    v = v * (1.0f - xfadeAmount) + xfadeAmount * gated_(xp, nullptr);
  }
  return v * gain() * depth;
}

void Lfo::retrigger(double newPhase) {
  phase = newPhase;
  // Set along with the phase so that jumping back does not count as a wrap and cause a second
  // draw.
  prevPhase = static_cast<float>(newPhase);
  oneShotDone = 0;
  elapsed = 0.0;
  if (shape == kSampleHold) held = draw_();
  // Only the target changes, so the smoothed value glides on from where it was.
  if (shape == kSmoothRandom) smoothTarget = draw_();
  recompute = 1;
}

const std::array<float, LfoPoly::kLanes>& LfoPoly::tick() {
  bool sine = true;
  // One lane with another shape sends all eight through the scalar path.
  for (const Lfo& l : lanes) sine = sine && l.shape == Lfo::kSine;
  if (!sine) {
    for (int j = 0; j < kLanes; ++j) {
      Lfo& l = lanes[static_cast<std::size_t>(j)];
      out[static_cast<std::size_t>(j)] = l.tickTail_(l.rawForTick());
    }
    return out;
  }
  // Every lane a sine: the shapes are worked out eight at once; each lane's
  // phase, the wrap record and the tail run as in rawForTick and tickTail_.
  alignas(32) float phase[kLanes];
  // All phases are collected before any tail runs, since tickTail_ moves the phase on.
  for (int j = 0; j < kLanes; ++j) {
    Lfo& l = lanes[static_cast<std::size_t>(j)];
    phase[j] = static_cast<float>(l.effectivePhase());
    l.prevPhase = static_cast<float>(l.phase);
  }
  alignas(32) float shape[kLanes];
  fastSineCycles(vxsimd::F8::load(phase)).store(shape);
  for (int j = 0; j < kLanes; ++j) {
    Lfo& l = lanes[static_cast<std::size_t>(j)];
    const float v = shape[j];
    out[static_cast<std::size_t>(j)] = l.tickTail_(l.unipolar ? 0.5f * v + 0.5f : v);
  }
  return out;
}

void LfoPoly::setMode(int mode) {
  for (Lfo& l : lanes) {
    if (mode != 0) {
      l.mode = mode;
    } else {
      l.mode = 0;
      // Lets a lane that had stopped at phase 1 run again; its next step wraps it into the cycle.
      l.oneShotDone = 0;
    }
  }
}

} // namespace vxnode
