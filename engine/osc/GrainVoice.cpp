/*
 * Sums a cloud of short windowed grains into one stereo sample per tick. A spawn clock in tick
 * counts samples and calls spawnGrain_, which draws a grain's source view, speed, start, level and
 * pan once and fixes them in a free slot. tick then reads the slots marked in activeMask and
 * applies a smoothed output gain. The scan and follow phases move the start point of later grains,
 * not of those already sounding. specBegin runs the same tick ahead into a buffer; specEnd rolls
 * the state back and replays when fewer samples were taken.
 */
#include "engine/osc/GrainVoice.h"

#include "engine/simd/VXMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

constexpr float kPiF = std::numbers::pi_v<float>;
constexpr float kTwoPiF = 2.0f * kPiF;
constexpr float kFiveSqPi = 49.348026f;       // 5 pi^2 of the parabolic sine
constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;
constexpr float kOutputScale = 1.6329944f;
constexpr float kShapeGain[5] = {1.0f, 1.538f, 0.612f, 0.739f, 1.06f};
constexpr float kGaussianWidth = 0.18f;
constexpr float kGaussianFloor = 1.0f / 1024.0f;
constexpr float kGaussianRenorm = 1.0009775f;
constexpr float kNegTwoLog2e = -1.442695f * 2.0f;
constexpr float kTukeyEdge = 0.25f;
constexpr float kRandomScale = 1.0f / 16777216.0f; // 24 bits to [0, 1)
constexpr std::uint32_t kRandomMask = 0xFFFFFFu;
constexpr float kMinRate = 8000.0f;
constexpr float kOutGainSeconds = 0.005f;
constexpr float kOutGainSnap = 1e-7f;
constexpr float kMinDensity = 0.5f;
constexpr float kMinGrainSamples = 64.0f;
constexpr float kShortGrainSamples = 32.0f;
constexpr float kChanceEpsilon = 0.001f;
constexpr float kDetuneRange = 0.006f;
constexpr float kTablePosSpread = 0.1f;
constexpr float kMinSpawnFactor = 0.05f;
constexpr float kLevelStepInc = 1.5f;
constexpr float kMaxOverlap = 64.0f;
constexpr float kPrimedCounter = 3.0e38f;
constexpr int kVisInterval = 64;
constexpr float kMinPanSum = 1e-6f;

bool viewUsable(const SampleView& v) { return v.levelCount >= 1 && v.levelLength[0] >= 4 && v.sourceLength >= 4; }

// Catmull-Rom read of one level at position p (already in level samples).
float readLevel(const float* x, int n, double p) {
  p = std::clamp(p, 0.0, static_cast<double>(n - 1));
  const int i = std::max(0, static_cast<int>(std::floor(p)));
  // Holding the left neighbour at n - 2 keeps i1 + 1 inside the level; at p = n - 1 the fraction
  // becomes 1 and the cubic lands on the last sample.
  const int i1 = i < n - 1 ? i : n - 2;
  const float t = static_cast<float>(p - i1);
  // Neighbours beyond the ends are mirrored: index -1 reads 1 and index n reads n - 2. This needs
  // at least two samples; tick asks for four.
  const int im1 = i1 == 0 ? 1 : i1 - 1;
  const int ip1 = i1 + 1;
  const int ip2 = i1 + 2 >= n ? i1 : i1 + 2;
  const float c1 = 0.5f * (x[ip1] - x[im1]);
  const float c2 = x[im1] - 2.5f * x[i1] + 2.0f * x[ip1] - 0.5f * x[ip2];
  const float c3 = 1.5f * (x[i1] - x[ip1]) + 0.5f * (x[ip2] - x[im1]);
  return x[i1] + t * (c1 + t * (c2 + t * c3));
}

float hannRead(float phase) {
  const float* h = grainkernel::hannLut();
  const float x = static_cast<float>(grainkernel::kHannSize - 1) * phase;
  const int i = std::clamp(static_cast<int>(x), 0, grainkernel::kHannSize - 1);
  const int j = i < grainkernel::kHannSize - 1 ? i + 1 : i;
  return h[i] + (h[j] - h[i]) * (x - static_cast<float>(i));
}

} // namespace

namespace grainkernel {

const float* hannLut() {
  struct Table {
    float h[kHannSize];
    Table() {
      for (int i = 0; i < kHannSize; ++i)
        h[i] = 0.5f * (1.0f - std::cos(kTwoPiF * (static_cast<float>(i) / static_cast<float>(kHannSize - 1))));
    }
  };
  // Built on the first call. prepare makes that call, so the cosines are not computed inside a
  // tick.
  static const Table table;
  return table.h;
}

float parabolicSine(float a) {
  // Wraps the argument into -pi..pi, where the rational form below holds: it gives 1 at pi/2 and
  // about 0.706 at pi/4.
  a = a - kTwoPiF * std::floor(a / kTwoPiF + 0.5f);
  const float b = std::fabs(a) * (kPiF - std::fabs(a));
  return 16.0f * a * (kPiF - std::fabs(a)) / (kFiveSqPi - 4.0f * b);
}

float window(int shape, float p) {
  switch (shape) {
  // Subtracting the floor makes the bell reach exactly zero, at about 0.335 either side of the
  // centre; the renorm factor 1024/1023 brings the peak back to 1.
  case kGaussian: {
    const float d = (p - 0.5f) / kGaussianWidth;
    const float v = vxmath::fastPow2(kNegTwoLog2e * (d * d)) - kGaussianFloor;
    return v > 0.0f ? v * kGaussianRenorm : 0.0f;
  }
  case kRectangle: return 1.0f;
  // q is the distance to the nearer end within the outer quarters, and -1 marks the flat middle.
  // The taper runs from 0 at q = 0 to 1 at q = 0.25.
  case kTukey: {
    const float q = p < kTukeyEdge ? p : (p > 1.0f - kTukeyEdge ? 1.0f - p : -1.0f);
    return q < 0.0f ? 1.0f : 0.5f - 0.5f * parabolicSine(4.0f * kPiF * q + 0.5f * kPiF);
  }
  case kTriangle: return 1.0f - std::fabs(2.0f * p - 1.0f);
  default: return hannRead(p);
  }
}

} // namespace grainkernel

GrainVoice::GrainVoice() = default;

// The default 30 grains a second of 120 ms overlap 3.6 times, giving 1 / sqrt(3.6) = 0.527. The
// clamp keeps sparse clouds from being boosted and stops at 64, the number of slots.
float GrainVoice::overlapNormFor(float densityPerSec, float grainMs) {
  return 1.0f / std::sqrt(std::clamp(densityPerSec * grainMs * 0.001f, 1.0f, kMaxOverlap));
}

void GrainVoice::prepare(double rate) {
  sampleRate = std::max(static_cast<float>(rate), kMinRate);
  outGainCoef = 1.0f - std::exp(-1.0f / (kOutGainSeconds * sampleRate));
  grainkernel::hannLut();
  overlapNorm = overlapNormFor(density, sizeMs);
  reset();
}

// Leaves spawnOn alone, so a sounding cloud starts its next grain one full interval later. The
// generation count moves to tell the display that its snapshot changed.
void GrainVoice::flushGrains() {
  for (GrainSlot& s : slots) s.active = 0;
  activeMask = 0;
  spawnCounter = 0.0f;
  for (auto& v : visActive) v.store(0, std::memory_order_relaxed);
  visGeneration.fetch_add(1, std::memory_order_relaxed);
}

void GrainVoice::reset() {
  flushGrains();
  scanPhase = 0.0;
  // With the flag cleared, the next rendered tick takes its target gain at once instead of gliding
  // from the old one.
  outGainSet = 0;
  spawnOn = 0;
}

void GrainVoice::primeNote(int midiNote, float cents) {
  note = midiNote;
  tuneCents = cents;
  followPhase = 0.0;
  scanPhase = 0.0;
  spawnOn = 1;
  spawnFactor = 0.0f;
  // Far above any interval; tick cuts the counter down to the interval, so this starts one grain
  // and not a burst.
  spawnCounter = kPrimedCounter;
}

// Xorshift generator whose low 24 bits fit a float exactly, so the result stays below 1. A state
// of zero would stay zero, so rng must be seeded with something else.
float GrainVoice::draw_() {
  std::uint32_t x = rng;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  rng = x;
  return static_cast<float>(x & kRandomMask) * kRandomScale;
}

bool GrainVoice::sourceUsable() const {
  if (sourceStack && sourceStack->count >= 1) {
    const SampleView& first = sourceStack->views[0];
    if (first.levelCount >= 1 && first.levelLength[0] > 3) return true;
  }
  return source && viewUsable(*source);
}

void GrainVoice::tick(float& left, float& right) {
  left = right = 0.0f;
  // Without a source nothing advances: spawn clock, phases, grains and output gain all stand
  // still.
  if (!sourceUsable()) return;

  if (spawnOn) {
    spawnCounter += 1.0f;
    // A factor of 0 means that the next interval has not been drawn yet, so the generator is used
    // once per interval and not once per tick. Jitter 1 gives factors from 0.5 up to 1.5.
    if (spawnFactor <= 0.0f) {
      spawnFactor = 1.0f;
      if (jitter > kChanceEpsilon) spawnFactor = std::max(kMinSpawnFactor, jitter * (draw_() - 0.5f) + 1.0f);
    }
    const float interval = std::max(1.0f, sampleRate / std::max(kMinDensity, density) * spawnFactor);
    // Drops the excess when the density rises suddenly or the counter is primed, so a tick starts
    // at most one grain. At 48 kHz and density 30 the unjittered interval is 1600 samples.
    if (spawnCounter > interval) spawnCounter = interval;
    if (spawnCounter >= interval) {
      spawnCounter -= interval;
      spawnFactor = 0.0f;
      spawnGrain_(std::max(kMinGrainSamples, sizeMs * 0.001f * sampleRate));
    }
  }

  // scan counts passes through the region per second: 0.5 takes two seconds. At zero the phase
  // stays where it is.
  if (scan != 0.0f) {
    if (scan != scanKey || sampleRate != scanKeyRate) {
      scanKey = scan;
      scanKeyRate = sampleRate;
      scanInc = scan / sampleRate;
    }
    scanPhase = vxmath::frac(scanPhase + static_cast<double>(scanInc));
  }

  if (follow == 1 && source && source->levelCount >= 1 && source->levelLength[0] >= 4) {
    const float regionSamples =
        std::max(1.0f, static_cast<float>(source->sourceLength - 1) * (regionEnd - regionStart));
    const float srcRate = sourceRateOf_(*source);
    const float semis = keySemis_(*source) + pitch + pitchOffset;
    if (semis != followKeySemis || srcRate != followKeySrcRate || sampleRate != followKeyRate ||
        regionSamples != followKeyRegion || scan != followKeyScan) {
      followKeySemis = semis;
      followKeySrcRate = srcRate;
      followKeyRate = sampleRate;
      followKeyRegion = regionSamples;
      followKeyScan = scan;
      // At scan 0 the phase crosses the region as fast as the note itself would play it; scan -1
      // freezes it. A 48000-sample region read at speed 1 advances by 1/48000 per tick.
      followInc = (scan + 1.0f) * (srcRate / sampleRate * vxmath::fastPow2(semis / 12.0f)) / regionSamples;
    }
    followPhase = vxmath::frac(followPhase + static_cast<double>(followInc));
  }

  float sumL = 0.0f, sumR = 0.0f;
  // Walks a copy of the mask, so ending a grain can clear its bit in activeMask without disturbing
  // the loop.
  for (std::uint64_t bits = activeMask; bits != 0; bits &= bits - 1) {
    GrainSlot& g = slots[std::countr_zero(bits)];
    if (!g.active) continue;
    const float w = grainkernel::window(shape, g.winPhase);
    const float* dataL = g.dataL;
    const int n = g.length;
    float vl = 0.0f, vr = 0.0f;
    if (dataL && n >= 4) {
      // Positions are kept in full-resolution samples and scaled here to the grain's level:
      // position 1000 at octave 2 reads sample 250. Clamping to the region holds a grain that
      // overruns on the edge sample.
      const double p = std::clamp(g.readPos, static_cast<double>(g.regionStart), static_cast<double>(g.regionEnd)) *
                       kSbMipInv[g.octave & 15];
      vl = readLevel(dataL, n, p);
      vr = g.dataR ? readLevel(g.dataR, n, p) : vl;
    }
    sumL += w * vl * g.gainL;
    sumR += w * vr * g.gainR;
    g.readPos += static_cast<double>(g.readInc);
    g.winPhase += g.winInc;
    if (g.winPhase >= 1.0f) {
      g.active = 0;
      activeMask &= ~(std::uint64_t{1} << (&g - slots));
    }
  }

  if (visCounter++ >= kVisInterval - 1) {
    visCounter = 0;
    for (int s = 0; s < kSlots; ++s) {
      const GrainSlot& g = slots[s];
      if (g.active) {
        const float pos = static_cast<float>((g.readPos - g.regionStart) / std::max(g.regionEnd - g.regionStart, 1.0f));
        const float sum = g.gainL + g.gainR;
        visPos[s].store(pos, std::memory_order_relaxed);
        visPhase[s].store(g.winPhase, std::memory_order_relaxed);
        visPan[s].store(sum > kMinPanSum ? (g.gainR - g.gainL) / sum : 0.0f, std::memory_order_relaxed);
      }
      visActive[s].store(g.active, std::memory_order_relaxed);
    }
    visGeneration.fetch_add(1, std::memory_order_relaxed);
  }

  // A shape outside 0..4 takes the gain of shape 0, matching window, which reads the Hann table
  // for it.
  const float target = kShapeGain[(shape >= 0 && shape <= 4) ? shape : 0] * overlapNorm;
  if (!outGainSet) {
    outGain = target;
    outGainSet = 1;
  } else if (outGain != target) {
    outGain += (target - outGain) * outGainCoef;
    if (std::fabs(outGain - target) < kOutGainSnap) outGain = target;
  }
  left = sumL * outGain * kOutputScale;
  right = sumR * outGain * kOutputScale;
}

float GrainVoice::keySemis_(const SampleView& v) const {
  const int root = rootOverride >= 0 ? rootOverride : v.rootKey;
  return tuneCents * 0.01f + static_cast<float>(note - root);
}

float GrainVoice::sourceRateOf_(const SampleView& v) const {
  return v.sourceRate > 0.0 ? static_cast<float>(v.sourceRate) : sampleRate;
}

void GrainVoice::spawnGrain_(float lengthSamples) {
  // With all 64 slots busy the grain is dropped. The test also guards the shift below, since
  // countr_one would return 64.
  if (activeMask == ~std::uint64_t{0}) return;
  const int s = std::countr_one(activeMask);
  const std::uint64_t bit = std::uint64_t{1} << s;

  // While a speculative block records, a slot that was live at its start and has since ended is
  // copied before its first reuse, because roll-back otherwise restores just its position, phase
  // and active flag. When the 16 copies are used up, specBegin gives up the block.
  if (specRecording && (specLiveMask & bit) && !(specSavedMask & bit)) {
    if (specSavedCount >= kSavedSlots) {
      specOverflow = 1;
      return;
    }
    specSavedIndex[specSavedCount] = static_cast<std::uint8_t>(s);
    specSavedSlots[specSavedCount] = slots[s];
    ++specSavedCount;
    specSavedMask |= bit;
  }

  const SampleView* src = source;
  if (sourceStack) {
    const int n = std::min(sourceStack->count, static_cast<std::int32_t>(SampleStack::kMaxViews));
    if (n >= 2) {
      // The fraction between two views is the chance of taking the upper one: with four views and
      // stackPos 0.5, f is 1.5, so about half of the grains read view 1 and half view 2.
      const float f = static_cast<float>(n - 1) * stackPos;
      int k = std::clamp(static_cast<int>(f), 0, n - 1);
      const float r = f - static_cast<float>(k);
      if (r > 0.0f && k + 1 < n && r > draw_()) ++k;
      src = &sourceStack->views[k];
    }
  }
  if (!src || !viewUsable(*src)) return;

  GrainSlot& g = slots[s];
  const float a = static_cast<float>(src->sourceLength - 1) * regionStart;
  const float b = static_cast<float>(src->sourceLength - 1) * regionEnd;
  g.regionStart = a;
  g.regionEnd = b;

  const float srcRate = sourceRateOf_(*src);
  const float keyRatio = vxmath::fastPow2(keySemis_(*src) / 12.0f);

  const float lenFactor = jitter > kChanceEpsilon ? jitter * (draw_() - 0.5f) + 1.0f : 1.0f;
  float octave = 1.0f;
  // At chance 1, half of the grains play an octave up, 16 percent two octaves up and the rest
  // unshifted.
  if (octaveChance > kChanceEpsilon) {
    const float u = draw_();
    octave = u < 0.5f * octaveChance ? 2.0f : (u < 0.66f * octaveChance ? 4.0f : 1.0f);
  }
  const float detune = (draw_() - 0.5f) * kDetuneRange;
  const bool reversed = reverseChance > kChanceEpsilon && draw_() < reverseChance;

  float inc = (1.0f + detune) * octave * vxmath::fastPow2((pitch + pitchOffset) / 12.0f) * keyRatio * srcRate / sampleRate;
  if (reversed) inc = -inc;
  const float absInc = std::fabs(inc);

  const float pos = tablePos >= 0.0f ? std::clamp(tablePos + (position - 0.5f) * kTablePosSpread, 0.0f, 1.0f) : position;
  const double base = follow == 1 ? static_cast<double>(position) + followPhase : static_cast<double>(pos) + scanPhase;

  const float len = std::max(kMinGrainSamples, lenFactor * lengthSamples);
  const float regLen = std::max(b - a, 1.0f);
  // Shortens the grain so that its span fits the region with two samples spare at each end: 1000
  // samples at speed 2 allow 498 ticks. The 32-tick minimum below wins over this limit.
  const float limit = regLen > 8.0f ? (regLen - 4.0f) / std::max(absInc, 1e-6f) : kShortGrainSamples;
  const float glen = std::max(kShortGrainSamples, std::min(limit, len));
  const float span = absInc * glen;

  const float u = draw_();
  const double lo = static_cast<double>(a) + 2.0;
  const double hi = static_cast<double>(b) - span - 2.0;
  double start = lo;
  if (hi > lo) {
    // The sprayed start is folded back and forth between lo and hi rather than clamped, which
    // would pile grains up at the edges. With w = 100, an offset of 130 becomes 70 and -20 becomes
    // 20.
    double x = a + regLen * vxmath::frac(base) + (u - 0.5) * 2.0 * spray * regLen - lo;
    const double w = hi - lo;
    x = x - 2.0 * w * std::floor(x / (2.0 * w));
    if (x > w) x = 2.0 * w - x;
    start = lo + x;
  }
  // A reversed grain starts at the far end of its span and covers the same samples backwards.
  if (reversed) start += span;
  g.readPos = start;
  g.readInc = inc;

  int level = 0;
  const int levels = std::min(src->levelCount, static_cast<std::int32_t>(SampleView::kMaxLevels));
  if (absInc >= kLevelStepInc && levels >= 2) {
    // Steps down one level per halving until the speed is below 1.5: speed 4 goes to 2, then 1,
    // and picks level 2 if the source has it.
    float v = absInc;
    while (v >= kLevelStepInc && level < levels - 1) {
      v *= 0.5f;
      ++level;
    }
  }
  g.level = level;
  const int lvl = std::clamp(level, 0, SampleView::kMaxLevels - 1);
  // The slot keeps bare pointers into the source, so the sample memory must outlive the grain.
  g.dataL = src->levelData[lvl];
  g.dataR = src->levelDataRight[lvl];
  g.length = src->levelLength[lvl];
  g.octave = src->levelOctave[lvl];

  // Pan -1 gives gains 1.414 and 0, the centre about 0.998 on both sides. Spreads above 1 are
  // caught by the limits on theta.
  const float p = (draw_() - 0.5f) * 2.0f * stereoSpread;
  const float theta = p < -1.0f ? 0.0f : (std::min(p, 1.0f) + 1.0f) * (kPiF / 4.0f);
  g.gainL = kSqrt2 * grainkernel::parabolicSine(theta + kPiF / 2.0f);
  g.gainR = kSqrt2 * grainkernel::parabolicSine(theta);

  g.winPhase = 0.0f;
  g.winInc = 1.0f / glen;
  g.active = 1;
  activeMask |= bit;
}

// Saving and restoring share this one list. A new scalar that tick changes belongs here too,
// unless it is a cache rebuilt from its key; otherwise the replay drifts from the block first
// rendered.
template <class F> void GrainVoice::pairBlockStart_(F&& f) {
  f(spawnCounter, savedSpawnCounter);
  f(spawnFactor, savedSpawnFactor);
  f(outGain, savedOutGain);
  f(outGainSet, savedOutGainSet);
  f(rng, savedRng);
  f(scanPhase, savedScanPhase);
  f(followPhase, savedFollowPhase);
  f(visCounter, savedVisCounter);
}

bool GrainVoice::specBegin(int frames) {
  specValid = 0;
  if (frames < 1 || frames > kMaxSpecFrames || !sourceUsable()) return false;
  specLiveMask = activeMask;
  specSavedMask = 0;
  specSavedCount = 0;
  pairBlockStart_([](auto& live, auto& saved) { saved = live; });
  // For a grain that was already live, tick changes its position, window phase and active flag;
  // the first two are kept here and the mask stands for the third.
  for (std::uint64_t bits = activeMask; bits != 0; bits &= bits - 1) {
    const int s = std::countr_zero(bits);
    specReadPos[s] = slots[s].readPos;
    specWinPhase[s] = slots[s].winPhase;
  }
  specRecording = 1;
  specOverflow = 0;
  for (int i = 0; i < frames; ++i) {
    tick(specLeft[i], specRight[i]);
    if (specOverflow) break;
  }
  specRecording = 0;
  // After an overflow the voice is back at its block start, so on false the caller can render with
  // plain ticks.
  if (specOverflow) {
    specRollback_();
    return false;
  }
  specLen = frames;
  specRead = 0;
  specValid = 1;
  return true;
}

// The saved slots go back first, because they were copied after their grains had ended; the loop
// below then puts the block-start position and phase over them.
void GrainVoice::specRollback_() {
  for (int k = 0; k < specSavedCount; ++k) slots[specSavedIndex[k]] = specSavedSlots[k];
  for (int s = 0; s < kSlots; ++s) {
    if (specLiveMask & (std::uint64_t{1} << s)) {
      slots[s].readPos = specReadPos[s];
      slots[s].winPhase = specWinPhase[s];
      slots[s].active = 1;
    } else {
      slots[s].active = 0;
    }
  }
  activeMask = specLiveMask;
  pairBlockStart_([](auto& live, auto& saved) { live = saved; });
}

// specRead is the number of samples taken. With 100 of 256 taken, the state returns to the block
// start and 100 ticks are replayed, so the parameters must still be those specBegin rendered with.
void GrainVoice::specEnd() {
  if (!specValid) return;
  specValid = 0;
  if (specRead == specLen) return;
  specRollback_();
  float l, r;
  for (int i = 0; i < specRead; ++i) tick(l, r);
}

} // namespace vxnode
