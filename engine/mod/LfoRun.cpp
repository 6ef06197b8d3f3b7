/*
 * Steps a voice's eight LFO lanes together in vector registers for as long as all of them run
 * plainly. The first tick of an LFO in a block claims a per-thread record, copies the lanes' state
 * into it and steps there; later ticks reuse the record without looking at the lanes. A request
 * for the partners' state, another LFO with the same record number or the end of the block writes
 * the state back. endLfoBlock must therefore close the block before other code reads or changes
 * the lanes.
 */
#include "engine/mod/LfoRun.h"

#include <immintrin.h>

namespace vxnode {

namespace {

constexpr int kLanes = LfoPoly::kLanes;
// Must stay a power of two, because tickLfoInBlock masks the LFO index with kRuns - 1.
constexpr int kRuns = 8;

// One LFO's lanes as the block steps them. The values are those of the lanes'
// fields of the same names; `effOffset` marks the lanes whose phase offset
// applies (a positive offset in loop mode), `uni` the unipolar lanes.
struct Run {
  // The LFO this record serves, not owned; null marks a free record. An owner with plain false
  // ticks lane by lane, so the test for plain running is made once per block.
  LfoPoly* owner = nullptr;
  bool plain = false;
  int shape = Lfo::kSine;
  alignas(32) double phase[kLanes];
  alignas(32) double inc[kLanes];
  alignas(32) double elapsed[kLanes];
  alignas(32) double offset[kLanes];
  alignas(32) float prevPhase[kLanes];
  alignas(32) float lastRaw[kLanes];
  alignas(32) float depth[kLanes];
  alignas(32) float effOffset[kLanes];
  alignas(32) float uni[kLanes];
};

struct Runs {
  Run run[kRuns];
  unsigned taken = 0;
};

thread_local Runs tRuns;

bool periodic(int shape) {
  return shape == Lfo::kSine || shape == Lfo::kTriangle || shape == Lfo::kSawUp || shape == Lfo::kSawDown ||
         shape == Lfo::kSquare;
}

// A lane whose next ticks, and every later one while nothing else writes it,
// only move its phase and elapsed count and output its shape times depth.
bool plainLane(const Lfo& l, int shape) {
  // stepRun subtracts 1 at most once, so phase and increment must both be at least 0 and below 1:
  // 0.95 + 0.10 gives 1.05 and wraps to 0.05. The gain must be exactly 1 because stepRun
  // multiplies by depth alone.
  return l.shape == shape && l.mode == 0 && l.oneShotDone == 0 && l.transportLocked == 0 && !(l.xfadeAmount > 0.0f) &&
         !(l.delay > 0.0f && l.elapsed < l.delay) && l.gain() == 1.0f && l.increment() >= 0.0 &&
         l.increment() < 1.0 && l.phase >= 0.0 && l.phase < 1.0;
}

bool startRun(Run& r, LfoPoly& lfo) {
  r.shape = lfo.lanes[0].shape;
  r.plain = periodic(r.shape);
  for (int j = 0; j < kLanes && r.plain; ++j) r.plain = plainLane(lfo.lanes[static_cast<std::size_t>(j)], r.shape);
  if (!r.plain) return false;
  for (int j = 0; j < kLanes; ++j) {
    const Lfo& l = lfo.lanes[static_cast<std::size_t>(j)];
    r.phase[j] = l.phase;
    r.inc[j] = l.increment();
    r.elapsed[j] = l.elapsed;
    r.offset[j] = l.phaseOffset;
    r.prevPhase[j] = l.prevPhase;
    r.lastRaw[j] = l.lastRaw;
    r.depth[j] = l.depth;
    r.effOffset[j] = l.phaseOffset > 0.0f ? 1.0f : 0.0f;
    r.uni[j] = l.unipolar ? 1.0f : 0.0f;
  }
  return true;
}

void finishRun(Run& r) {
  if (r.plain) {
    LfoPoly& lfo = *r.owner;
    for (int j = 0; j < kLanes; ++j) {
      Lfo& l = lfo.lanes[static_cast<std::size_t>(j)];
      l.phase = r.phase[j];
      l.elapsed = r.elapsed[j];
      l.prevPhase = r.prevPhase[j];
      l.lastRaw = r.lastRaw[j];
      // The record holds no last output: stepRun left it in lfo.out, and a run that starts also
      // steps within the same call, so the value is current.
      l.lastOutput = lfo.out[static_cast<std::size_t>(j)];
    }
  }
  r.owner = nullptr;
  r.plain = false;
}

__m256 joinHalves(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }

// One tick of Lfo::rawForTick and Lfo::tickTail_ on every lane, in double
// where the lanes work in double.
void stepRun(Run& r, float* out) {
  using vxsimd::F8;
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d half = _mm256_set1_pd(0.5);
  __m128 effF[2], prevF[2];
  __m256d eff[2];
  for (int h = 0; h < 2; ++h) {
    const __m256d ph = _mm256_load_pd(r.phase + 4 * h);
    // effectivePhase: phase + offset wrapped once, through a float.
    const __m256d s = _mm256_add_pd(ph, _mm256_load_pd(r.offset + 4 * h));
    // Phase 0.75 with offset 0.5 gives 1.25 and wraps to 0.25. Lanes without a positive offset
    // skip the float rounding and keep their double phase.
    const __m256d w = _mm256_blendv_pd(s, _mm256_sub_pd(s, one), _mm256_cmp_pd(s, one, _CMP_GE_OQ));
    const __m128 wf = _mm256_cvtpd_ps(w);
    const __m128 on = _mm_cmpneq_ps(_mm_load_ps(r.effOffset + 4 * h), _mm_setzero_ps());
    // Sign extension widens each 32-bit lane mask to 64 bits, as the blend of doubles needs.
    eff[h] = _mm256_blendv_pd(ph, _mm256_cvtps_pd(wf), _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_castps_si128(on))));
    effF[h] = _mm256_cvtpd_ps(eff[h]);
    prevF[h] = _mm256_cvtpd_ps(ph);
  }
  F8 v;
  if (r.shape == Lfo::kSine) {
    v = fastSineCycles(F8(joinHalves(effF[0], effF[1])));
  } else {
    __m128 f[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d p = eff[h];
      __m256d x;
      if (r.shape == Lfo::kTriangle) {
        const __m256d four = _mm256_set1_pd(4.0);
        const __m256d rise = _mm256_sub_pd(_mm256_mul_pd(four, p), one);
        const __m256d fall = _mm256_sub_pd(_mm256_set1_pd(3.0), _mm256_mul_pd(four, p));
        // The triangle runs from -1 at phase 0 through 0 at 0.25 to 1 at 0.5, then falls back.
        x = _mm256_blendv_pd(fall, rise, _mm256_cmp_pd(p, half, _CMP_LT_OQ));
      } else if (r.shape == Lfo::kSquare) {
        x = _mm256_blendv_pd(_mm256_set1_pd(-1.0), one, _mm256_cmp_pd(p, half, _CMP_LT_OQ));
      } else if (r.shape == Lfo::kSawUp) {
        x = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), p), one);
      } else {
        x = _mm256_sub_pd(one, _mm256_mul_pd(_mm256_set1_pd(2.0), p));
      }
      f[h] = _mm256_cvtpd_ps(x);
    }
    v = F8(joinHalves(f[0], f[1]));
  }
  const F8 uni = F8::load(r.uni);
  v = vxsimd::select(uni != F8::zero(), F8(0.5f) * v + F8(0.5f), v);
  // The raw value is kept after the unipolar mapping but before depth; the previous phase is the
  // one before this step, without the offset.
  v.store(r.lastRaw);
  F8(joinHalves(prevF[0], prevF[1])).store(r.prevPhase);
  for (int h = 0; h < 2; ++h) {
    __m256d ph = _mm256_add_pd(_mm256_load_pd(r.phase + 4 * h), _mm256_load_pd(r.inc + 4 * h));
    ph = _mm256_blendv_pd(ph, _mm256_sub_pd(ph, one), _mm256_cmp_pd(ph, one, _CMP_GE_OQ));
    _mm256_store_pd(r.phase + 4 * h, ph);
    _mm256_store_pd(r.elapsed + 4 * h, _mm256_add_pd(_mm256_load_pd(r.elapsed + 4 * h), one));
  }
  (v * F8::load(r.depth)).storeu(out);
}

} // namespace

const std::array<float, LfoPoly::kLanes>& tickLfoInBlock(LfoPoly& lfo, int index, bool partner) {
  const int k = index & (kRuns - 1);
  Run& r = tRuns.run[k];
  if (r.owner != &lfo) {
    if (r.owner != nullptr) finishRun(r);
    tRuns.taken |= 1u << k;
    r.owner = &lfo;
    r.plain = !partner && startRun(r, lfo);
  } else if (r.plain && partner) {
    // The lanes must hold their own state before this tick. finishRun clears the owner, so it is
    // set again; with plain now false, the LFO ticks lane by lane until the block ends.
    finishRun(r);
    r.owner = &lfo;
  }
  if (!r.plain) return lfo.tick();
  stepRun(r, lfo.out.data());
  return lfo.out;
}

void endLfoBlock() {
  // Visits the claimed records only, dropping the lowest set bit each time: 0b101 finishes records
  // 0 and 2.
  for (unsigned b = tRuns.taken; b != 0; b &= b - 1) finishRun(tRuns.run[__builtin_ctz(b)]);
  tRuns.taken = 0;
}

} // namespace vxnode
