/*
 * Generates a noise layer for eight voice lanes, either as a synthesised colour or by playing a
 * recorded sample. tick glides level and pan, advances the modulation that the lanes share, and
 * then renders the voiced lanes: generated colours go through generateWide when two or more lanes
 * sound and through generate_ otherwise, samples through renderSampleLane_. The two generator
 * paths work on the same lane records and must stay equal step for step, because a lane can change
 * path from one sample to the next. For samples, chooseLevel_ picks a mip level and an
 * interpolation kernel from the read speed, and is run again when that speed moves noticeably.
 * prepare sets the rate-dependent coefficients and must run before tick.
 */
#include "engine/osc/NoiseLayer.h"

#include "engine/simd/VXMath.h"
#include "engine/simd/Vec8.h"
#include "framework/dsp/MathConstants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

using vxmath::kPi;
using vxmath::single::kTwoPi;
constexpr float kColorOff = 0.999f;
// The read speed may drift by about 6 percent either way, roughly a semitone, before levels are
// chosen again; 0.9434 is 1 / 1.06.
constexpr float kMaxChoiceStep = 1.06f;
constexpr float kMinChoiceStep = 0.9434f;
constexpr int kEdgeFade = 32;
constexpr int kMaxLoopXfade = 512;
constexpr double kReferenceRate = 48000.0;
constexpr float kUniformScale = 0x1.0p-23f;
constexpr std::uint32_t kLowMask = 0xFFFFFFu;

std::uint32_t xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

float clampCoef(float f) { return std::clamp(f, 0.001f, 1.4f); }

// Picks a lower kernel cutoff as the read speed grows, to hold back aliasing. Kernel k has cutoff
// 1 - 0.15 k and, from k = 1 to 4, serves speeds up to 0.9 over that: for k = 2, 0.9 / 0.7 =
// 1.286.
int kernelFor(float x) {
  if (x > 2.25f) return 5;
  if (x > 1.636f) return 4;
  if (x > 1.286f) return 3;
  if (x > 1.058f) return 2;
  if (x > 1.0f) return 1;
  return 0;
}

// ---- the generated colours eight lanes at once ------------------------------------------------

using vxsimd::F8;
using vxsimd::I8;
using vxsimd::M8;

// Fewer lanes than this render one after another: the lane-major state's
// gathers and write-backs cost more than they save for one lane.
constexpr int kMinWideLanes = 2;

// The values the generator shares between the lanes in one sample.
struct SharedDrive {
  float F, q, bubble, windGain, waterGain, oceanGain, rustleGain;
  bool leavesTrigger;
};

// Every generated colour; the sample reads each lane's own position.
bool wideColour(int type) { return type < NoiseLayer::kSample; }

// One float field of the eight lanes' records.
template <class T> struct LaneField {
  T NoiseLayer::Lane::*member;
  F8 load(const NoiseLayer::Lane* lanes) const {
    alignas(32) float v[8];
    // The bit cast carries integer fields such as the random state through a float vector
    // unchanged; a numeric conversion would lose their low bits.
    for (int l = 0; l < 8; ++l) v[l] = std::bit_cast<float>(lanes[l].*member);
    return F8::load(v);
  }
  void store(NoiseLayer::Lane* lanes, F8 x, unsigned bits) const {
    alignas(32) float v[8];
    x.store(v);
    // Loading takes all eight lanes, but only those in bits are written back, so silent lanes keep
    // their state.
    for (; bits; bits &= bits - 1) {
      const int l = std::countr_zero(bits);
      lanes[l].*member = std::bit_cast<T>(v[l]);
    }
  }
};

I8 xorshift8(I8 x) {
  x = x ^ vxsimd::shiftLeft(x, 13);
  // The shift has to be logical: the lanes are signed, and an arithmetic shift would copy the sign
  // bit in and leave the scalar sequence.
  x = x ^ vxsimd::shiftRightLogical(x, 17);
  return x ^ vxsimd::shiftLeft(x, 5);
}

// The colour filter of the lanes in `bits`.
F8 colourWide(NoiseLayer& n, unsigned bits, F8 out) {
  // With the filter open its state is left alone as well, as in the scalar path.
  if (n.colorCoef >= kColorOff) return out;
  const LaneField<float> colourF{&NoiseLayer::Lane::colorL};
  const F8 c = colourF.load(n.lanes);
  out = c + F8(n.colorCoef) * (out - c);
  colourF.store(n.lanes, out, bits);
  return out;
}

F8 uniform8(I8 rand) { return vxsimd::toFloat(rand & I8(static_cast<std::int32_t>(kLowMask))) * F8(kUniformScale) - F8(1.0f); }

// pinkStep_ for the lanes in `bits`: the first row of every lane with the
// lanes' arithmetic side by side, then the row each lane's own counter
// picks, read and written lane by lane.
F8 pinkWide(NoiseLayer& n, unsigned bits) {
  NoiseLayer::Lane* lanes = n.lanes;
  alignas(32) std::uint32_t rand[8];
  alignas(32) float sum[8], first[8], row[8] = {};
  int pick[8] = {};
  unsigned stepped = 0;
  for (int l = 0; l < 8; ++l) {
    rand[l] = lanes[l].rand;
    sum[l] = lanes[l].pinkSum;
    first[l] = lanes[l].pinkRows[0];
  }
  for (unsigned b = bits; b; b &= b - 1) {
    const int l = std::countr_zero(b);
    NoiseLayer::Lane& ln = lanes[l];
    const std::uint32_t old = ln.pinkCounter;
    ++ln.pinkCounter;
    // When the counter wraps to zero there is no lowest set bit to choose a row by, so the lane
    // skips its second draw, just as pinkStep_ does.
    if (old == 0xFFFFFFFFu) continue;
    stepped |= 1u << l;
    // The trailing zeros of the counter choose the row: counts 1, 2, 3, 4 refresh rows 1, 2, 1, 3,
    // so each further row changes half as often, up to the last row in use. Row 0 is never picked
    // here, so the two updates cannot collide.
    pick[l] = std::min(1 + std::countr_zero(ln.pinkCounter), n.pinkRowsUsed - 1);
    row[l] = ln.pinkRows[pick[l]];
  }
  const I8 r1 = xorshift8(I8::load(reinterpret_cast<const std::int32_t*>(rand)));
  const F8 u = uniform8(r1);
  // The sum is kept up to date by differences, new value minus the one it replaces, instead of
  // adding up the rows again.
  const F8 s1 = F8::load(sum) + (u - F8::load(first));
  const I8 r2 = xorshift8(r1);
  const F8 v = uniform8(r2);
  const M8 more = M8::fromBits(stepped);
  const F8 s2 = vxsimd::select(more, s1 + (v - F8::load(row)), s1);
  // Lanes that skipped the second draw keep the state after the first, which keeps their random
  // sequence in step with the scalar form.
  vxsimd::select(more, r2, r1).store(reinterpret_cast<std::int32_t*>(rand));
  alignas(32) float us[8], vs[8];
  u.store(us);
  v.store(vs);
  s2.store(sum);
  for (unsigned b = bits; b; b &= b - 1) {
    const int l = std::countr_zero(b);
    NoiseLayer::Lane& ln = lanes[l];
    ln.rand = rand[l];
    ln.pinkSum = sum[l];
    ln.pinkRows[0] = us[l];
    if (stepped >> l & 1u) ln.pinkRows[pick[l]] = vs[l];
  }
  return s2 * F8(n.pinkGain);
}

// The lanes in `bits` of generate_, times the type's norm and through the
// colour filter, each lane operation for operation as the lane-by-lane
// form, written back to those lanes only.
F8 generateWide(NoiseLayer& n, unsigned bits, const SharedDrive& d) {
  NoiseLayer::Lane* lanes = n.lanes;
  // Pink and blue draw their own random numbers in pinkWide, so they leave before the draw below;
  // a second one would shift the lane's sequence.
  if (n.type == NoiseLayer::kPink || n.type == NoiseLayer::kBlue) {
    F8 out = pinkWide(n, bits);
    if (n.type == NoiseLayer::kBlue) {
      const LaneField<float> prevF{&NoiseLayer::Lane::prevPink};
      const F8 p = out;
      out = (p - prevF.load(lanes)) * F8(0.9f) * F8(n.d0);
      prevF.store(lanes, p, bits);
    }
    return colourWide(n, bits, out * F8(NoiseLayer::kNoiseTypeNorm[n.type]));
  }
  const LaneField<std::uint32_t> randF{&NoiseLayer::Lane::rand};
  const LaneField<float> brownF{&NoiseLayer::Lane::brown}, prevWhiteF{&NoiseLayer::Lane::prevWhite},
      lowF{&NoiseLayer::Lane::svfLow}, bandF{&NoiseLayer::Lane::svfBand}, poleF{&NoiseLayer::Lane::onePole},
      crackleF{&NoiseLayer::Lane::crackle}, leavesF{&NoiseLayer::Lane::leaves};
  const I8 rand = xorshift8(vxsimd::bitsOf(randF.load(lanes)));
  randF.store(lanes, vxsimd::fromBits(rand), bits);
  const F8 u = uniform8(rand);
  const F8 w = u * F8(n.w0);
  auto brownStep = [&] {
    // The tiny constant keeps the decaying state out of the subnormal range, where arithmetic can
    // be slow.
    const F8 b = brownF.load(lanes) * F8(n.b1) + u * F8(n.b0) + F8(1e-25f);
    brownF.store(lanes, b, bits);
    return b;
  };
  // The state-variable band of the wind, water and leaves: low first, then band.
  auto svf = [&](F8 in) {
    const F8 F(d.F), band = bandF.load(lanes);
    // low is advanced with the old band, and the new band then uses the new low. Swapping the two
    // would change the filter and part it from generate_.
    const F8 low = lowF.load(lanes) + F * band;
    const F8 next = band + F * (in - low - F8(d.q) * band);
    lowF.store(lanes, low, bits);
    bandF.store(lanes, next, bits);
    return next;
  };
  auto onePole = [&](float coef) {
    const F8 p = poleF.load(lanes);
    const F8 next = p + (w - p) * F8(coef);
    poleF.store(lanes, next, bits);
    return next;
  };
  F8 out;
  switch (n.type) {
  case NoiseLayer::kWhite: out = w; break;
  case NoiseLayer::kBrown: out = brownStep(); break;
  case NoiseLayer::kViolet: {
    out = (w - prevWhiteF.load(lanes)) * F8(0.7071068f) * F8(n.d0);
    prevWhiteF.store(lanes, w, bits);
    break;
  }
  case NoiseLayer::kWind: {
    const F8 y = brownStep();
    out = svf(F8(2.0f) * y) * F8(d.windGain);
    break;
  }
  case NoiseLayer::kOcean: {
    const F8 y = brownStep();
    out = (onePole(n.oceanCoef) + F8(2.5f) * y) * F8(d.oceanGain);
    break;
  }
  case NoiseLayer::kWater: out = F8(1.6f) * svf(w) * F8(d.waterGain) + F8(d.bubble); break;
  case NoiseLayer::kRustle: {
    const F8 p = onePole(n.rustleCoef);
    out = F8(1.6f) * (w - p) * F8(d.rustleGain);
    break;
  }
  case NoiseLayer::kCrackle: {
    const F8 decayed = crackleF.load(lanes) * F8(n.crackleDecay);
    // The low 16 random bits decide whether a crackle strikes and the high 16 give its height in
    // -1..1, so the height does not depend on the test. At 48 kHz the threshold 26 gives about 19
    // strikes a second.
    const M8 hit = (rand & I8(0xFFFF)) < I8(static_cast<std::int32_t>(n.crackleThreshold));
    const F8 struck = vxsimd::toFloat(vxsimd::shiftRightLogical(rand, 16)) * F8(0x1.0p-15f) - F8(1.0f);
    const F8 c = vxsimd::select(hit, struck, decayed);
    crackleF.store(lanes, c, bits);
    out = F8(2.5f) * c * (F8(0.4f) * u + F8(0.6f));
    break;
  }
  default: { // kLeaves
    const F8 band = svf(w);
    F8 leaves = leavesF.load(lanes);
    // The trigger is common to the lanes, but each takes its height, 0.55 to 1, from its own
    // random bits.
    if (d.leavesTrigger)
      leaves = F8(0.45f) * vxsimd::toFloat(vxsimd::shiftRightLogical(rand, 9) & I8(0xFFFF)) / F8(65535.0f) + F8(0.55f);
    leaves = leaves * F8(n.leavesDecay);
    leavesF.store(lanes, leaves, bits);
    out = F8(2.2f) * band * leaves;
    break;
  }
  }
  return colourWide(n, bits, out * F8(NoiseLayer::kNoiseTypeNorm[n.type]));
}

} // namespace

// Multipliers indexed by type, so their order has to follow the type constants.
const float NoiseLayer::kNoiseTypeNorm[kTypes] = {1.0f,    1.9454f, 1.0304f, 3.1477f, 1.0375f, 0.8194f,
                                                  0.4618f, 0.8923f, 1.0233f, 0.8933f, 0.868f,  1.0f};

NoiseLayer::NoiseLayer() {
  for (int l = 0; l < kLanes; ++l) {
    // Every lane gets a different seed, so that voices sounding together do not produce the same
    // noise.
    lanes[l].rand = 0x9E3779B9u ^ static_cast<std::uint32_t>(l * 0x85EBCA6B + 1);
    laneNoiseLevelScale[l] = 1.0;
    laneNoiseKeyRatio[l] = laneNoiseInc[l] = 1.0f;
    laneNoiseTranspose[l] = laneNoiseTransposeTarget[l] = 1.0f;
  }
}

void NoiseLayer::prepare(double rate) {
  sampleRate = rate;
  const double sr = rate;
  const double r = kReferenceRate / sr;
  k4 = static_cast<float>(1.0 - std::exp(-1.0 / (0.004 * sr)));
  k8 = static_cast<float>(1.0 - std::exp(-1.0 / (0.008 * sr)));
  // White noise spreads over a wider band at a higher rate; the square root keeps its density per
  // hertz, giving 1.414 at 96 kHz.
  w0 = static_cast<float>(std::sqrt(sr / kReferenceRate));
  d0 = static_cast<float>(sr / kReferenceRate);
  const double ratio = sr / kReferenceRate;
  // One more pink row for about each doubling of the rate keeps the slowest row equally slow in
  // seconds: 7 rows at 48 kHz, 8 at 96, 9 at 192. The gain below makes up for the larger sum.
  pinkRowsUsed = ratio <= 1.5 ? 7 : ratio <= 3.0 ? 8 : ratio <= 6.0 ? 9 : 10;
  pinkGain = static_cast<float>(0.18 * std::sqrt(7.0 / pinkRowsUsed));
  // Per-sample factors tuned at 48 kHz are raised to the power r, so a decay takes the same time
  // at other rates: 0.99 becomes about 0.995 at 96 kHz.
  b1 = static_cast<float>(std::pow(0.99, r));
  // Keeps the loudness of brown noise independent of b1. At 48 kHz, 1 - 0.99 squared is 0.0199, so
  // the root is 1 and b0 is 0.1.
  b0 = static_cast<float>(0.1 * std::sqrt((1.0 - static_cast<double>(b1) * b1) / 0.0199));
  slow1Inc = static_cast<float>(2.0 * kPi * 0.07 / sr);
  slow2Inc = static_cast<float>(2.0 * kPi * 0.19 / sr);
  waterInc = static_cast<float>(2.0 * kPi * 7.0 / sr);
  rustleInc = static_cast<float>(2.0 * kPi * 11.0 / sr);
  // A random walk spreads with the square root of its step count, so the step shrinks by the root
  // of r to wander equally far per second.
  windStep = static_cast<float>(1.5 * std::sqrt(r));
  gustCoef = static_cast<float>(1.0 - std::pow(0.99992, r));
  f2500 = clampCoef(static_cast<float>(2.0 * std::sin(kPi * 2500.0 / sr)));
  f3500 = clampCoef(static_cast<float>(2.0 * std::sin(kPi * 3500.0 / sr)));
  oceanCoef = static_cast<float>(1.0 - std::pow(0.9, r));
  rustleCoef = static_cast<float>(1.0 - std::pow(0.95, r));
  crackleDecay = static_cast<float>(std::pow(0.82, r));
  // Scaled down with the rate to keep the strikes per second, with a floor of 1 so that crackle
  // does not fall silent at high rates.
  crackleThreshold = static_cast<std::uint32_t>(std::max(1L, std::lround(26.0 * r)));
  bubbleInc = static_cast<float>(2.0 * kPi * 1700.0 / sr);
  bubbleDecay = leavesDecay = static_cast<float>(std::pow(0.9985, r));
  bubbleBase = static_cast<int>(std::lround(0.03125 * sr));
  // The ranges are at least 1 because tick uses them as divisors of a remainder.
  bubbleRange = static_cast<int>(std::max(1L, std::lround(0.1875 * sr)));
  leavesBase = static_cast<int>(std::lround(0.008333 * sr));
  leavesRange = static_cast<int>(std::max(1L, std::lround(0.0625 * sr)));
  declickLen = static_cast<int>(std::max(8L, std::lround(0.0013333 * sr)));

  reset();
}

const NoiseLayer::KernelTable& NoiseLayer::readKernels() {
  static const struct Table {
    KernelTable taps;
    Table() {
      for (int k = 0; k < kKernels; ++k) {
        // Six or fewer cutoffs would be a guess
        const double fc = 1.0 - 0.15 * k;
        for (int p = 0; p < kKernelPhases; ++p) {
          double row[kKernelTaps];
          double sum = 0.0;
          for (int j = 0; j < kKernelTaps; ++j) {
            // Distance from tap j to the read point, with tap 7 on the sample at or before it. For
            // k = 0 and p = 0 this makes tap 7 practically 1 and the others 0, so whole positions
            // at full bandwidth return the stored sample.
            const double x = (j - 7) - static_cast<double>(p) / kKernelPhases;
            const double a = x * fc;
            const double sinc = std::fabs(a) < 1e-6 ? fc : fc * std::sin(kPi * a) / (kPi * a);
            const double w =
                0.42 - 0.5 * std::cos(2.0 * kPi * (x + 8.0) / 16.0) + 0.08 * std::cos(4.0 * kPi * (x + 8.0) / 16.0);
            row[j] = sinc * w;
            sum += row[j];
          }
          // Dividing by the sum gives every row a gain of 1 for a constant signal, so the level
          // does not ripple as the read point moves through the phases.
          for (int j = 0; j < kKernelTaps; ++j) taps[k][p][j] = static_cast<float>(row[j] / sum);
        }
      }
    }
  } table;
  return table.taps;
}

void NoiseLayer::reset() {
  for (Lane& ln : lanes) {
    // The random state survives the reset, which keeps the lanes different from one another; a
    // zero is replaced because xorshift would never leave it.
    const std::uint32_t seed = ln.rand;
    ln = Lane{};
    ln.rand = seed ? seed : 0x1234567u;
  }
  smoothedLevel = 0.0f;
  wasSounding = 0;
  // A negative speed makes the next sample tick choose the levels afresh.
  lastChoiceSpeed = -1.0f;
}

void NoiseLayer::setType(int t) { type = std::clamp(t, 0, kTypes - 1); }

void NoiseLayer::setLevel(float p) {
  const float v = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
  // Squared for a finer low range: a setting of 0.5 gives a gain of 0.25.
  level = v * v;
}

void NoiseLayer::setPan(float p) {
  const float v = std::isfinite(p) ? std::clamp(p, -1.0f, 1.0f) : 0.0f;
  // Constant-power pan with 1 on both sides at the centre and 0 and 1.414 at the extremes; the
  // squares add up to 2 throughout.
  panTargetL = std::sqrt(1.0f - v);
  panTargetR = std::sqrt(1.0f + v);
}

void NoiseLayer::setColor(float k) {
  const float v = std::isfinite(k) ? std::clamp(k, 0.0f, 1.0f) : 0.0f;
  // The cutoff falls exponentially from 20 kHz at 0 through about 2.4 kHz at 0.5 to 300 Hz at 1.
  // The coefficient depends on sampleRate and prepare does not recompute it, so set the colour
  // again after a rate change.
  const double c = 1.0 - std::exp(-2.0 * kPi * 20000.0 * std::pow(0.015, v) / sampleRate);
  colorCoef = static_cast<float>(std::clamp(c, 0.0, 1.0));
}

void NoiseLayer::setVelAmount(float a) { velAmount = std::isfinite(a) ? std::clamp(a, -1.0f, 1.0f) : 0.0f; }
void NoiseLayer::setSampleMode(int m) { sampleMode = std::clamp(m, 0, 5); }

void NoiseLayer::setSampleWindow(float start, float end) {
  sampleStart = std::isfinite(start) ? std::clamp(start, 0.0f, 1.0f) : 0.0f;
  sampleEnd = std::isfinite(end) ? std::clamp(end, 0.0f, 1.0f) : 1.0f;
}

void NoiseLayer::setLaneRole(int lane, int role) {
  if (lane >= 0 && lane < kLanes) laneRole[lane] = static_cast<std::uint8_t>(role);
}

void NoiseLayer::setLaneTune(int lane, float ratio) {
  if (lane < 0 || lane >= kLanes || !std::isfinite(ratio)) return;
  // Sets a target: tick glides towards it while the sample type plays, and noteOn jumps to it.
  laneNoiseTransposeTarget[lane] = ratio;
}

void NoiseLayer::setLaneModCents(int lane, float cents) {
  if (lane < 0 || lane >= kLanes || !std::isfinite(cents) || cents == laneNoiseModCents[lane]) return;
  laneNoiseModCents[lane] = cents;
  // A pitch that moved the read speed as far as the render's own check asks
  // for picks the lane's level again.
  const float moved = std::exp2(noiseKeyTrack * (cents - laneChoiceModCents[lane]) / 1200.0f);
  // With full key tracking this takes a change of about 101 cents since the last choice.
  if (moved > kMaxChoiceStep || moved < kMinChoiceStep) chooseLevel_(lane);
}

// Keeps the pointers without copying, so the sample must stay alive while it is set. A missing
// right channel reads the left. The mip slots are cleared, so setNoiseSampleMips has to come after
// this call; until then readSample_ falls back to the full sample for a lane whose level is gone.
void NoiseLayer::setNoiseSample(const float* left, const float* right, int length, float rateRatio) {
  const bool valid = left != nullptr && length > 0;
  noiseSampleLeft = valid ? left : nullptr;
  noiseSampleRight = valid ? (right ? right : left) : nullptr;
  noiseSampleLength = valid ? length : 0;
  noiseSampleRate = std::isfinite(rateRatio) ? std::clamp(rateRatio, 0.01f, 16.0f) : 1.0f;
  for (int s = 0; s < kLevelSlots; ++s) {
    noiseLevelLeft[s] = noiseLevelRight[s] = nullptr;
    noiseLevelLength[s] = 0;
  }
  noiseLevelCount = 0;
  if (valid) {
    noiseLevelLeft[0] = noiseSampleLeft;
    noiseLevelRight[0] = noiseSampleRight;
    noiseLevelLength[0] = length;
    noiseLevelCount = 1;
  }
}

void NoiseLayer::setNoiseSampleMips(int count, const float* const* left, const float* const* right, const int* lengths) {
  const int base = noiseSampleLength > 0 ? 1 : 0;
  int stored = 0;
  for (int k = 0; k < count && left && right && lengths; ++k) {
    // Stops at the first unusable entry, which leaves the stored levels without gaps. Slot 0
    // belongs to the full sample when there is one, so left[0] should hold the half-rate version,
    // as chooseLevel_ halves the position for each slot.
    if (!left[k] || !right[k] || lengths[k] <= 0 || base + k >= kLevelSlots) break;
    noiseLevelLeft[base + k] = left[k];
    noiseLevelRight[base + k] = right[k];
    noiseLevelLength[base + k] = lengths[k];
    ++stored;
  }
  const int newCount = base + stored;
  if (newCount == noiseLevelCount) return;
  noiseLevelCount = newCount;
  for (int l = 0; l < kLanes; ++l) chooseLevel_(l);
}

void NoiseLayer::setNoiseSampleKeyTrk(float amount, const std::uint8_t* laneActive, const int* laneNote,
                                      const float* laneKeyCents, const float* noteCents) {
  const float t = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
  if (t == noiseKeyTrack) return;
  noiseKeyTrack = t;
  for (int l = 0; l < kLanes; ++l) {
    if (!laneActive[l]) continue;
    const int n = laneNote[l];
    const float nc = n >= 0 && n <= 127 ? noteCents[n] : 0.0f;
    // Blends between the note's own pitch and that of note 60. Note 72 at half tracking without
    // offsets gives 600 cents, a ratio of 1.414.
    const float cents = t * (static_cast<float>(n - 60) * 100.0f + laneKeyCents[l] + nc) + (1.0f - t) * noteCents[60];
    laneNoiseKeyRatio[l] = std::exp2(cents / 1200.0f);
    laneNoiseInc[l] = laneNoiseKeyRatio[l] * laneNoiseTranspose[l];
    chooseLevel_(l);
  }
}

void NoiseLayer::retuneLane(int lane, int note, float keyCents, const float* noteCents) {
  if (lane < 0 || lane >= kLanes) return;
  const float nc = note >= 0 && note <= 127 ? noteCents[note] : 0.0f;
  // Without tracking, and with no offset for this note, the ratio is left as it was.
  if (noiseKeyTrack <= 0.0f && nc == 0.0f) return;
  const float t = noiseKeyTrack;
  const float cents = t * (static_cast<float>(note - 60) * 100.0f + keyCents + nc) + (1.0f - t) * noteCents[60];
  laneNoiseKeyRatio[lane] = std::exp2(cents / 1200.0f);
  laneNoiseInc[lane] = laneNoiseKeyRatio[lane] * laneNoiseTranspose[lane];
  chooseLevel_(lane);
}

void NoiseLayer::noteOn(int lane, int note, float keyCents, const float* noteCents, double startPos,
                        bool laneSounding) {
  if (lane < 0 || lane >= kLanes) return;
  const float nc = note >= 0 && note <= 127 ? noteCents[note] : 0.0f;
  const float t = noiseKeyTrack;
  const float cents = t * (static_cast<float>(note - 60) * 100.0f + keyCents + nc) + (1.0f - t) * noteCents[60];
  laneNoiseKeyRatio[lane] = std::exp2(cents / 1200.0f);
  // A new note starts at its target transposition instead of gliding there from the previous
  // note's.
  laneNoiseTranspose[lane] = laneNoiseTransposeTarget[lane];
  laneNoiseInc[lane] = laneNoiseKeyRatio[lane] * laneNoiseTranspose[lane];
  Lane& ln = lanes[lane];
  ln.pos = startPos;
  ln.dir = sampleMode == kModeReverse || sampleMode == kModeLoopRev ? -1 : 1;
  ln.fade = 0;
  // The last output of a lane that had ended is its old note's, not
  // anything that still sounds.
  ln.declick = declickLen;
  ln.heldL = laneSounding ? ln.lastL : 0.0f;
  ln.heldR = laneSounding ? ln.lastR : 0.0f;
  ln.finished = false;
  // Makes the next render take the current sample window as this note's own.
  ln.latched = false;
  // Comes last because the choice reads the increment set above.
  chooseLevel_(lane);
}

void NoiseLayer::chooseLevel_(int lane) {
  laneChoiceModCents[lane] = laneNoiseModCents[lane];
  // Modulation counts only upwards here: a downward swing does not select a finer level, so the
  // reads stay free of aliasing when it returns.
  const float modFactor = noiseKeyTrack * laneNoiseModCents[lane] == 0.0f
                              ? 1.0f
                              : std::max(std::exp2(noiseKeyTrack * laneNoiseModCents[lane] / 1200.0f), 1.0f);
  float speed = noiseSampleRate * laneNoiseInc[lane] * std::max(sharedPitchRatio, 1.0f) * modFactor;
  const int maxLevel = noiseLevelCount < 2 ? 0 : noiseLevelCount - 1;
  int lvl = 0;
  // Halves the speed per level: speed 3 becomes 1.5, then 0.75, and picks level 2 with position
  // scale 0.25 and the full-bandwidth kernel. Without mips it stays at level 0 and takes kernel 5.
  while (speed > kMaxChoiceStep && lvl < maxLevel) {
    speed *= 0.5f;
    ++lvl;
  }
  laneNoiseLevel[lane] = lvl;
  laneNoiseLevelScale[lane] = std::ldexp(1.0, -lvl);
  laneNoiseInterp[lane] = kernelFor(speed);
}

float NoiseLayer::uniform_(std::uint32_t& x) const {
  xorshift(x);
  // 24 random bits times 2^-23, less 1, cover -1 up to just below 1.
  return static_cast<float>(x & kLowMask) * kUniformScale - 1.0f;
}

// Refreshes row 0 every sample and one slower row beside it. The order of the two draws matters,
// since pinkWide has to take the same numbers from the lane's state.
float NoiseLayer::pinkStep_(Lane& ln) {
  const float u = uniform_(ln.rand);
  ln.pinkSum += u - ln.pinkRows[0];
  ln.pinkRows[0] = u;
  const std::uint32_t old = ln.pinkCounter;
  ++ln.pinkCounter;
  if (old != 0xFFFFFFFFu) {
    const int k = std::min(1 + std::countr_zero(ln.pinkCounter), pinkRowsUsed - 1);
    const float v = uniform_(ln.rand);
    ln.pinkSum += v - ln.pinkRows[k];
    ln.pinkRows[k] = v;
  }
  return ln.pinkSum * pinkGain;
}

// Lane-by-lane form of generateWide, used when one lane sounds; a change to the arithmetic or to
// the order of the draws has to be made in both. The type norm and the colour filter are applied
// by tick here, not in this method.
float NoiseLayer::generate_(Lane& ln, bool leavesTrigger, float F, float q, float bubble, float windGain,
                            float waterGain, float oceanGain, float rustleGain) {
  auto brownStep = [&](float u) {
    ln.brown = ln.brown * b1 + u * b0 + 1e-25f;
    return ln.brown;
  };
  if (type == kPink) return pinkStep_(ln);
  if (type == kBlue) {
    const float p = pinkStep_(ln);
    const float n = (p - ln.prevPink) * 0.9f * d0;
    ln.prevPink = p;
    return n;
  }
  const float u = uniform_(ln.rand);
  const float w = u * w0;
  switch (type) {
  case kWhite: return w;
  case kBrown: return brownStep(u);
  case kViolet: {
    const float n = (w - ln.prevWhite) * 0.7071068f * d0;
    ln.prevWhite = w;
    return n;
  }
  case kWind: {
    const float y = brownStep(u);
    ln.svfLow += F * ln.svfBand;
    ln.svfBand += F * (2.0f * y - ln.svfLow - q * ln.svfBand);
    return ln.svfBand * windGain;
  }
  case kOcean: {
    const float y = brownStep(u);
    ln.onePole += (w - ln.onePole) * oceanCoef;
    return (ln.onePole + 2.5f * y) * oceanGain;
  }
  case kWater:
    ln.svfLow += F * ln.svfBand;
    ln.svfBand += F * (w - ln.svfLow - q * ln.svfBand);
    return 1.6f * ln.svfBand * waterGain + bubble;
  case kRustle:
    ln.onePole += (w - ln.onePole) * rustleCoef;
    return 1.6f * (w - ln.onePole) * rustleGain;
  case kCrackle:
    ln.crackle *= crackleDecay;
    if ((ln.rand & 0xFFFFu) < crackleThreshold)
      ln.crackle = static_cast<float>(ln.rand >> 16) * 0x1.0p-15f - 1.0f;
    return 2.5f * ln.crackle * (0.4f * u + 0.6f);
  case kLeaves:
    ln.svfLow += F * ln.svfBand;
    ln.svfBand += F * (w - ln.svfLow - q * ln.svfBand);
    if (leavesTrigger) ln.leaves = 0.45f * static_cast<float>((ln.rand >> 9) & 0xFFFFu) / 65535.0f + 0.55f;
    ln.leaves *= leavesDecay;
    return 2.2f * ln.svfBand * ln.leaves;
  default: return 0.0f;
  }
}

bool NoiseLayer::sampleUsable_() const {
  return sampleMode != kModeOff && noiseSampleLeft && noiseSampleRight && noiseSampleLength >= 2;
}

void NoiseLayer::readSample_(const Lane& ln, int lane, double p, float& l, float& r) const {
  int lvl = laneNoiseLevel[lane];
  const float* dl = noiseLevelLeft[lvl];
  const float* dr = noiseLevelRight[lvl];
  int len = noiseLevelLength[lvl];
  double scale = laneNoiseLevelScale[lane];
  // A level slot can be empty after the sample was replaced; the full sample then takes over, with
  // its position scale of 1.
  if (!dl || !dr || len <= 0) {
    dl = noiseSampleLeft;
    dr = noiseSampleRight;
    len = noiseSampleLength;
    scale = 1.0;
  }
  (void)ln;
  const int m = len - 1;
  const double q = p * scale;
  const double fl = std::floor(q);
  // Index and fraction are both clamped, so positions outside the sample settle on its edges
  // instead of reading beyond it.
  const int i = static_cast<int>(std::clamp(fl, 0.0, static_cast<double>(m)));
  const double frac = std::clamp(q - i, 0.0, 1.0);
  const int ph = std::min(static_cast<int>(std::floor(frac * kKernelPhases)), kKernelPhases - 1);
  const float* taps = kernel[laneNoiseInterp[lane]][ph];
  float al = 0.0f, ar = 0.0f;
  for (int j = 0; j < kKernelTaps; ++j) {
    // Taps that reach past either end repeat the edge sample.
    const int idx = std::clamp(i - 7 + j, 0, m);
    al += taps[j] * dl[idx];
    ar += taps[j] * dr[idx];
  }
  l = al;
  r = ar;
}

void NoiseLayer::renderSampleLane_(int lane, float& outL, float& outR) {
  Lane& ln = lanes[lane];
  outL = outR = 0.0f;
  if (ln.finished) return;
  const int n = noiseSampleLength;
  float start = static_cast<float>(n - 1) * sampleStart;
  float end = static_cast<float>(n - 1) * sampleEnd;
  // The first render of a note takes the window as it stands, so later changes can be told apart
  // from it.
  if (!ln.latched) {
    ln.latched = true;
    ln.latchStart = start;
    ln.latchEnd = end;
  } else if (start != ln.latchStart || end != ln.latchEnd) {
    const bool looping = sampleMode == kModeLoop || sampleMode == kModeLoopRev;
    // A loop whose position lies outside the moved window keeps its old one, and the test repeats
    // each sample until the position fits. With loop 0..1000 changed to 500..800 at position 200,
    // the old loop runs on until the read reaches 500.
    if (looping && (ln.pos < start || ln.pos > end)) {
      start = ln.latchStart;
      end = ln.latchEnd;
    } else {
      ln.latchStart = start;
      ln.latchEnd = end;
    }
  }
  const double lambda = std::max(static_cast<double>(end) - start, 1.0);
  const float ratio = laneNoiseTranspose[lane] * laneNoiseKeyRatio[lane];
  const float modFactor = std::exp2(noiseKeyTrack * laneNoiseModCents[lane] / 1200.0f);
  const double step = static_cast<double>(noiseSampleRate) * (ratio > 0.0f ? ratio : 1.0f) * bendRatio * modFactor;
  // The crossfade takes a quarter of the loop, at most 512 samples: 250 for a loop of 1000, 512
  // for one of 4000.
  const double X = std::min(lambda / 4.0, static_cast<double>(kMaxLoopXfade));
  double& p = ln.pos;
  float l = 0.0f, r = 0.0f;
  switch (sampleMode) {
  case kModeLoop: {
    readSample_(ln, lane, p, l, r);
    // Nonzero when too few samples lie before the start to fade in from. The fade then reads the
    // loop's own beginning, and the wrap skips the part already heard.
    const double e = start < X ? X : 0.0;
    if (p > end - X && X > 0.0) {
      const float t = static_cast<float>(std::clamp((p - (end - X)) / X, 0.0, 1.0));
      const float h = vxmath::smoothstep(t);
      // With loop 2000..6000, position 5900 blends in 1900, and the wrap at 6000 continues at
      // 2000. With loop 0..4000, position 3900 blends in 412, and the wrap continues at 512. In
      // both cases the second read meets the new position without a jump.
      const double second = e > 0.0 ? start + (p - (end - X)) : p - lambda;
      float l2, r2;
      readSample_(ln, lane, second, l2, r2);
      l = l + h * (l2 - l);
      r = r + h * (r2 - r);
    }
    p += step;
    if (p >= end) {
      const double W = lambda - e;
      // The remainder handles a step that passes the end by more than one repeated stretch.
      p = W > 0.0 ? start + e + std::fmod(p - end, W) : start;
    }
    break;
  }
  case kModeLoopRev: {
    readSample_(ln, lane, p, l, r);
    // Mirror image of the forward loop: here the samples beyond the end may be too few, and the
    // fade then reads down from the loop's end.
    const double e = (n - 1) - X < end ? X : 0.0;
    if (p < start + X && X > 0.0) {
      const float t = static_cast<float>(std::clamp((start + X - p) / X, 0.0, 1.0));
      const float h = vxmath::smoothstep(t);
      const double second = e > 0.0 ? end - (start + X - p) : p + lambda;
      float l2, r2;
      readSample_(ln, lane, second, l2, r2);
      l = l + h * (l2 - l);
      r = r + h * (r2 - r);
    }
    p -= step;
    if (p <= start) {
      const double W = lambda - e;
      p = W > 0.0 ? end - e - std::fmod(start - p, W) : end;
    }
    break;
  }
  case kModeOneShot:
  case kModeReverse: {
    const bool forward = sampleMode == kModeOneShot;
    const double edge = forward ? end : start;
    const bool past = forward ? p > edge : p < edge;
    // Reached when the position lies beyond the window, for instance after the window moved. The
    // read point stays put while the gain falls from 31/32 to 0 in 32 samples, and then the lane
    // ends.
    if (past && ln.fade == 0) ln.fade = kEdgeFade;
    readSample_(ln, lane, p, l, r);
    float scale = 1.0f;
    if (ln.fade > 0) {
      scale = static_cast<float>(ln.fade - 1) / kEdgeFade;
      if (--ln.fade == 0) ln.finished = true;
    } else {
      // In the ordinary case the gain follows the distance to the edge, so the last 32 sample
      // positions fade out whatever the read speed.
      const double dist = forward ? end - p : p - start;
      if (dist < kEdgeFade) scale = static_cast<float>(std::max(dist, 0.0) / kEdgeFade);
      p += forward ? step : -step;
      if (forward ? p >= end : p <= start) ln.finished = true;
    }
    l *= scale;
    r *= scale;
    break;
  }
  case kModeLoopFR: {
    readSample_(ln, lane, p, l, r);
    p += step * ln.dir;
    if (p >= end) {
      ln.dir = -1;
      // Reflects the overshoot: with the end at 1000, position 1000.6 turns back to 999.4. A step
      // longer than the window is caught by the clamp at the end of the method.
      p = end - (p - end);
    } else if (p <= start) {
      ln.dir = 1;
      p = start + (start - p);
    }
    break;
  }
  default: break;
  }
  if (ln.declick > 0) {
    // Starts at weight 1 on the old output, so the first sample of a retriggered note equals the
    // last one before it, and hands over to the new read within declickLen samples.
    const float d = static_cast<float>(ln.declick) / static_cast<float>(declickLen);
    l = d * ln.heldL + (1.0f - d) * l;
    r = d * ln.heldR + (1.0f - d) * r;
    --ln.declick;
  }
  // Stored after the declick, so a retrigger during one continues from what was really put out.
  ln.lastL = l;
  ln.lastR = r;
  // Skipped during an edge fade, which holds a position outside the window on purpose.
  if (ln.fade == 0) p = std::clamp(p, static_cast<double>(start), static_cast<double>(end));
  outL = l;
  outR = r;
}

void NoiseLayer::tick(const std::uint8_t* laneActive, const float* laneVelocity, float* outL, float* outR) {
  for (int l = 0; l < kLanes; ++l) outL[l] = outR[l] = 0.0f;
  // While gated, neither the glides nor the lanes advance.
  if (gated()) return;
  bool anySounding = false;
  for (int l = 0; l < kLanes; ++l) anySounding = anySounding || laneActive[l] != 0;
  // After a tick without active lanes there is nothing to click, so level and pan jump to their
  // targets instead of gliding in.
  if (!wasSounding) {
    panL = panTargetL;
    panR = panTargetR;
    smoothedLevel = level;
  }
  wasSounding = anySounding ? 1 : 0;
  smoothedLevel += (level - smoothedLevel) * k4;
  panL += (panTargetL - panL) * k4;
  panR += (panTargetR - panR) * k4;
  const float scaleL = panL * smoothedLevel;
  const float scaleR = panR * smoothedLevel;

  const bool usable = sampleUsable_();
  const bool textured = type >= kWind && type <= kLeaves;
  float F = f3500, q = 0.7f, bubble = 0.0f, windGain = 1.0f, waterGain = 1.0f, oceanGain = 1.0f, rustleGain = 1.0f;
  bool leavesTrigger = false;
  if (textured || (type == kSample && !usable)) {
    // Drawn from a random state separate from the lanes', so the shared movement does not disturb
    // their sequences.
    const float u = uniform_(noiseRandState);
    // The wind's centre frequency wanders at random between 180 and 1400 Hz.
    windHz = std::clamp(windHz + u * windStep, 180.0f, 1400.0f);
    gust += ((0.5f * u + 0.5f) - gust) * gustCoef;
    phase1 += slow1Inc;
    phase2 += type == kWater ? waterInc : type == kRustle ? rustleInc : slow2Inc;
    if (phase1 > kTwoPi) phase1 -= kTwoPi;
    if (phase2 > kTwoPi) phase2 -= kTwoPi;
    const float s1 = std::sin(phase1);
    const float s2 = std::sin(phase2);
    if (type == kWind) {
      F = clampCoef(2.0f * std::sin(std::numbers::pi_v<float> * windHz / static_cast<float>(sampleRate)));
      q = 0.35f;
    } else if (type == kWater) {
      F = f2500;
      q = 0.5f;
    }
    bool started = false;
    if (bubbleCountdown > 0) {
      --bubbleCountdown;
    } else {
      // At 48 kHz the gap between bubbles is 1500 to 10499 samples, about 31 to 219 ms.
      bubbleCountdown = bubbleBase + static_cast<int>(noiseRandState % static_cast<std::uint32_t>(bubbleRange));
      if (type == kWater) {
        bubblePhase = 0.0f;
        bubbleAmp = 1.0f;
        started = true;
      }
    }
    // The 1700 Hz bubble is computed until it has decayed to 0.0001, after about 6100 samples at
    // 48 kHz.
    if (type == kWater && (bubbleAmp > 1e-4f || started)) {
      bubblePhase += bubbleInc;
      bubble = std::sin(bubblePhase) * bubbleAmp * 0.6f;
      bubbleAmp *= bubbleDecay;
    }
    // With gust between 0 and 1 and the sines between -1 and 1, the gains span 0.5 to 1.6 for
    // wind, 0.2 to 1 for water, 0.3 to 1.1 for ocean and 0.1 to 1 for rustle.
    windGain = 1.1f * gust + 0.5f;
    waterGain = 0.4f * s2 + 0.6f;
    oceanGain = 0.55f * (0.5f * s1 + 0.5f) + 0.3f + 0.25f * (0.5f * s2 + 0.5f);
    rustleGain = 0.45f * s2 + 0.55f;
    if (leavesCountdown == 0) {
      leavesTrigger = true;
      leavesCountdown = leavesBase + static_cast<int>(noiseRandState % static_cast<std::uint32_t>(leavesRange));
    } else {
      --leavesCountdown;
    }
  }

  if (type == kSample) {
    if (!usable) return;
    float m = 0.0f;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      float& rho = laneNoiseTranspose[l];
      const float target = laneNoiseTransposeTarget[l];
      rho += (target - rho) * k8;
      // Ends the glide exactly on the target once the rest is negligible; the exponential approach
      // alone could hang just short of it.
      if (std::fabs(target - rho) < std::max(target, 1.0f) * 1e-6f) rho = target;
      laneNoiseInc[l] = rho * laneNoiseKeyRatio[l];
      m = std::max(m, laneNoiseInc[l]);
    }
    if (m > 0.0f) {
      const float bm = std::max(bendRatio, 1.0f) * m;
      const float moved = lastChoiceSpeed > 0.0f ? bm / lastChoiceSpeed : 0.0f;
      // The fastest active lane stands for the group. Choosing again only after a 6 percent move
      // spares the work on each sample and keeps lanes from flickering between levels.
      if (lastChoiceSpeed <= 0.0f || moved > kMaxChoiceStep || moved < kMinChoiceStep) {
        lastChoiceSpeed = bm;
        for (int l = 0; l < kLanes; ++l)
          if (laneActive[l]) chooseLevel_(l);
      }
    }
  }

  unsigned voiced = 0;
  // Only active lanes with role 0 are rendered here; the others keep the zeros written at the top.
  for (int l = 0; l < kLanes; ++l) voiced |= laneActive[l] && laneRole[l] == 0 ? 1u << l : 0u;
  if (wideColour(type) && std::popcount(voiced) >= kMinWideLanes) {
    const SharedDrive d{F, q, bubble, windGain, waterGain, oceanGain, rustleGain, leavesTrigger};
    const F8 n = generateWide(*this, voiced, d);
    const F8 v = F8::loadu(laneVelocity), amount(velAmount);
    // Positive amounts lower soft notes and negative ones lower hard notes: amount 0.5 at velocity
    // 0.4 gives 0.7, amount -1 gives 1 minus the velocity.
    const F8 gv = velAmount >= 0.0f ? F8(1.0f) + amount * (v - F8(1.0f)) : F8(1.0f) + amount * v;
    const M8 on = M8::fromBits(voiced);
    vxsimd::maskedOrZero(on, gv * n * F8(scaleL)).storeu(outL);
    vxsimd::maskedOrZero(on, gv * n * F8(scaleR)).storeu(outR);
    return;
  }
  for (int l = 0; l < kLanes; ++l) {
    if (!(voiced >> l & 1u)) continue;
    Lane& ln = lanes[l];
    const float v = laneVelocity[l];
    const float gv = velAmount >= 0.0f ? 1.0f + velAmount * (v - 1.0f) : 1.0f + velAmount * v;
    if (type == kSample) {
      float sl, sr;
      renderSampleLane_(l, sl, sr);
      // Samples are stereo and need a filter state per side; the generated colours are mono and
      // use colorL alone.
      if (colorCoef < kColorOff) {
        ln.colorL += colorCoef * (sl - ln.colorL);
        ln.colorR += colorCoef * (sr - ln.colorR);
        sl = ln.colorL;
        sr = ln.colorR;
      }
      outL[l] = gv * scaleL * sl;
      outR[l] = gv * scaleR * sr;
      continue;
    }
    float n = generate_(ln, leavesTrigger, F, q, bubble, windGain, waterGain, oceanGain, rustleGain);
    n *= kNoiseTypeNorm[type];
    if (colorCoef < kColorOff) {
      ln.colorL += colorCoef * (n - ln.colorL);
      n = ln.colorL;
    }
    outL[l] = gv * n * scaleL;
    outR[l] = gv * n * scaleR;
  }
}

} // namespace vxnode
