/*
 * Runs a stereo feedback delay in place, gliding from chunk to chunk toward the settings last
 * stored. Each chunk is planned first, then its read positions are worked out, and then it runs in
 * stretches: read the echoes, filter and cross-feed the loop, up-sample, drive and limit,
 * down-sample, write the two memories and mix with the dry input. The memory write comes last,
 * which is why a stretch may read all its echoes ahead. The stages share the filter states, the
 * write position and the chunk's buffers, and each expects the one before it to have run. Memory
 * and rate must be set up before audio runs; while the delay sleeps, a separate clock keeps its
 * modulations moving.
 */
#include "engine/timefx/Delay.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
constexpr float kMaxFeedback = 0.98f;
// The loop gain while holding, just under one: a held sound falls to about 0.37 of its level after
// 1000 passes.
constexpr float kHoldGain = 0.999f;
constexpr std::array<float, 7> kSteps = {0.055728f, 0.09017f, 0.145898f, 0.236068f, 0.381966f, 0.618034f, 0.786151f};
// All-pass lengths in samples at 48 kHz, which prepare scales to the rate. The right channel's set
// differs, so the two sides smear differently.
constexpr std::array<int, 8> kDiffLeft = {113, 167, 223, 281, 349, 421, 487, 547};
constexpr std::array<int, 8> kDiffRight = {127, 181, 239, 293, 367, 433, 503, 569};
// Lattice taps sit at these multiples of the delay time, each with the gain of the same index in
// kFibDec.
constexpr std::array<float, 4> kFibMul = {2.0f, 3.0f, 5.0f, 8.0f};
constexpr std::array<float, 4> kFibDec = {0.6f, 0.36f, 0.22f, 0.13f};
constexpr float kUpA0 = 0.127704f, kUpA1 = 0.679793f, kUpB0 = 0.407028f, kUpB1 = 0.897993f;
// The loop's limiter passes levels up to the knee unchanged and bends the rest into the span, so
// nothing leaves it above 5.28 + 2.72 = 8.
constexpr float kSoftKnee = 5.28f;
constexpr float kSoftSpan = 2.72f;
// The six-point Lagrange weights' denominators: the product of (node k -
// node) over the other nodes -2 .. 3, inverted.
constexpr float kInvDenominator[6] = {-1.0f / 120.0f, 1.0f / 24.0f, -1.0f / 12.0f, 1.0f / 12.0f, -1.0f / 24.0f, 1.0f / 120.0f};

// The six-point Lagrange value at offset u from the third of six taps, on a
// float or on every lane of a vector alike: weight k is the product of
// (u - node) over the other nodes times its inverted denominator, from
// prefix and suffix products.
template <class V>
V lagrange6(V u, const V (&y)[6]) {
  // Adding a scalar to a zero value of V spreads it over every lane, so the same line serves a
  // float, four lanes and eight.
  const V one = V{} + 1.0f;
  // At u = 0 the factors are 2, 1, 0, -1, -2, -3. Every weight but the third then contains the
  // zero; the third is 2 * 1 * (-1 * -2 * -3) * (-1/12) = 1, so the result is y[2] itself.
  const V d[6] = {u + 2.0f, u + 1.0f, u, u - 1.0f, u - 2.0f, u - 3.0f};
  V before[6], after[6];
  before[0] = one;
  for (int k = 1; k < 6; ++k) before[k] = before[k - 1] * d[k - 1];
  after[5] = one;
  for (int k = 4; k >= 0; --k) after[k] = after[k + 1] * d[k + 1];
  V out{};
  for (int k = 0; k < 6; ++k) out = out + before[k] * after[k] * kInvDenominator[k] * y[k];
  return out;
}

// Two all-pass stages of eight polyphase paths at once, their state held in
// registers while a stretch runs: x1, y1 of the first stage, then x1, y1 of
// the second, eight lanes each, as stored in the delay's arrays.
struct Paths8 {
  __m256 x1, y1, x2, y2;
  // Reads 32 floats with aligned loads, so s must lie on a 32-byte boundary; the same holds for
  // store, which has to be called after the stretch or the state is lost.
  explicit Paths8(const float* s)
      : x1(_mm256_load_ps(s)), y1(_mm256_load_ps(s + 8)), x2(_mm256_load_ps(s + 16)), y2(_mm256_load_ps(s + 24)) {}
  void store(float* s) const {
    _mm256_store_ps(s, x1);
    _mm256_store_ps(s + 8, y1);
    _mm256_store_ps(s + 16, x2);
    _mm256_store_ps(s + 24, y2);
  }
  // Each stage is y = a * (x - previous y) + previous x. The first stage's output is also the
  // second's input, so y0 becomes both y1 and x2; the old states must be used up before they are
  // overwritten.
  __m256 run(__m256 x, __m256 a0, __m256 a1) {
    const __m256 y0 = _mm256_add_ps(_mm256_mul_ps(a0, _mm256_sub_ps(x, y1)), x1);
    const __m256 out = _mm256_add_ps(_mm256_mul_ps(a1, _mm256_sub_ps(y0, y2)), x2);
    x1 = x;
    y1 = y0;
    x2 = y0;
    y2 = out;
    return out;
  }
};

// Overloads by vector width, so that the templates below can be written once for four and eight
// lanes.
__m128 lanesMin(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
__m256 lanesMin(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }
__m128 lanesMax(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
__m256 lanesMax(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }

// std::clamp on each lane: a NaN passes through.
template <class V>
V clampLanes(V v, float lo, float hi) {
  // The SSE and AVX minimum and maximum return their second operand when either one is NaN. v
  // therefore has to stay second; swapped, a NaN would turn into a limit.
  return lanesMin(V{} + hi, lanesMax(V{} + lo, v));
}

// The soft clip z(27 + z^2) / (27 + 9z^2) of z within -3..3, on each lane.
template <class V>
V softClip(V z) {
  // The curve reaches exactly 1 at z = 3 (3 * 36 / 108), with slope 1 at zero. Beyond that it
  // would climb again, so the clamp is what makes 1 the ceiling.
  z = clampLanes(z, -3.0f, 3.0f);
  const V zz = z * z;
  return z * (27.0f + zz) / (27.0f + 9.0f * z * z);
}

// Two floats go into lanes 0 and 1 and the upper lanes are zeroed; no alignment is needed.
// storePair likewise touches two floats only.
__m128 loadPair(const float* p) { return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)); }
void storePair(float* p, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }
} // namespace

// Sets everything that depends on the rate, then ends in reset. Rate must be positive. It has to
// run before process, which leaves the audio untouched while the memory is 8 samples or shorter.
void Delay::prepare(double rate, float maxSeconds) {
  rate_ = rate;
  // The DC blocker runs at twice the rate, so this pole puts its corner near 5 Hz: 1 - 31.416 /
  // 96000 = 0.99967 at 48 kHz.
  dcPole_ = std::clamp(static_cast<float>(1.0 - 10.0 * M_PI / (2.0 * rate)), 0.9f, 0.99999f);
  // Four samples more than the longest delay leave room for the six-point read around its point.
  // Two seconds at 48 kHz give 96004 samples, and times_ then allows delays up to 96000.
  const int len = static_cast<int>(std::ceil(maxSeconds * rate)) + 4;
  // An unchanged length keeps its memory, which is zeroed only if something was written since the
  // last clearing.
  if (static_cast<int>(memL_.size()) != len) {
    memL_.assign(static_cast<std::size_t>(len), 0.0f);
    memR_.assign(static_cast<std::size_t>(len), 0.0f);
  } else if (dirty_) {
    memL_.zero();
    memR_.zero();
  }
  // Cleared before reset is called below, so that reset does not zero the memories a second time.
  dirty_ = false;
  length_ = len;
  write_ = 0;
  // One-pole coefficient for a 120 Hz corner, used by the flutter's tone: about 0.0156 at 48 kHz.
  toneCoef_ = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 120.0 / rate)), 0.0f, 1.0f);
  idleCount = 0;
  for (int k = 0; k < 16; ++k) {
    // Entries 0 to 7 belong to the left channel and 8 to 15 to the right. At 44.1 kHz the first
    // length becomes 113 * 44100 / 48000, rounded to 104; no line gets shorter than 8.
    const int base = k < 8 ? kDiffLeft[static_cast<std::size_t>(k)] : kDiffRight[static_cast<std::size_t>(k - 8)];
    const int n = std::max(8, static_cast<int>(std::lround(rate * base / 48000.0)));
    diff_[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(n), 0.0f);
    diffPos_[static_cast<std::size_t>(k)] = 0;
  }
  // Time constants of the ducking envelope: 5 ms rising, 200 ms falling.
  duckAtk_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * rate)));
  duckRel_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.2 * rate)));
  filterCoefs_(filterHz_);
  reset();
}

// Solves p * p - 2 * c * p + 1 = 0 for the pole p = 1 - a that puts a single one-pole stage
// exactly at half power at f. For 1 kHz at 48 kHz, c is 1.00856 and a is 0.1225. rate_ must
// already be set.
void Delay::filterCoefs_(float f) {
  filterHz_ = f;
  const double c = 2.0 - std::cos(2.0 * M_PI * f / rate_);
  const double a = std::clamp(std::sqrt(std::max(c * c - 1.0, 0.0)) - c + 1.0, 0.0, 1.0);
  const double p = 1.0 - a;
  // Peak gain of the band-pass, the first pole minus the second. For p of at least 3 - 2 * sqrt(2)
  // = 0.1716 the peak lies inside the band and equals sqrt(p) / 2; below that it sits at Nyquist
  // and the second formula holds. With p = 0.8775 the peak is 0.468, so bpComp_ becomes 2.135 to
  // bring it back to unity. The cap of 16 stops the boost from running away as p nears zero.
  const double peak = p >= 0.17157288 ? std::sqrt(p) / 2.0 : 2.0 * a * p / ((1.0 + p) * (1.0 + p));
  filterA_ = static_cast<float>(a);
  bpComp_ = static_cast<float>(std::clamp(1.0 / std::max(peak, 1e-4), 1.0, 16.0));
}

void Delay::populate() {
  memL_.populate();
  memR_.populate();
}

// Empties the stream and puts the gliding values straight on their targets, except the mix, which
// starts from zero and glides up. A change still waiting for its crossfade takes effect here at
// once, since there is no sound left to fade.
void Delay::reset() {
  feedback_ = set_.feedback;
  drive_ = set_.drive;
  cross_ = set_.crossFb;
  duck_ = set_.duck;
  flutter_ = set_.flutter;
  phi_ = set_.phi;
  diffusion_ = set_.diffusion;
  lattice_ = set_.lattice;
  mix_ = 0.0f;
  // For the first 5 ms the input enters the memories through a ramp, so that a sound already under
  // way does not leave a click in the echoes.
  fadeIn_ = static_cast<int>(0.005 * rate_);
  fadeStep_ = 1.0f / static_cast<float>(std::max(1, fadeIn_));
  xfadeLen_ = std::max(1, static_cast<int>(0.006 * rate_));
  if (xfade_ > 0) reverseNow_ = reversePending_;
  xfade_ = 0;
  if (pendingSync_ >= 0) syncNow_ = pendingSync_;
  pendingSync_ = -1;
  hasRun_ = false;
  syncChanged_ = false;
  if (dirty_) {
    memL_.zero();
    memR_.zero();
    dirty_ = false;
  }
  write_ = 0;
  loopState_.fill(0.0f);
  inState_.fill(0.0f);
  upPaths_.fill(0.0f);
  downPaths_.fill(0.0f);
  driveState_.fill(0.0f);
  dcIn_.fill(0.0f);
  dcOut_.fill(0.0f);
  crossAp_.fill(0.0f);
  for (auto& d : diff_) std::fill(d.begin(), d.end(), 0.0f);
  diffPos_.fill(0);
  duckEnv_ = 0.0f;
  flutter07_ = flutter75_ = phiPhase_ = teslaPhase_ = 0.0f;
  revPhaseL_ = revPhaseR_ = 0.0f;
  toneState_.fill(0.0f);
  // Negative marks a position as not yet set: planChunk_ then takes the target without gliding,
  // and readPositions_ skips its limit on movement for the first sample.
  readL_ = readR_ = usedL_ = usedR_ = -1.0f;
  haasFirst_ = true;
  pingPong_ = set_.pingPong ? 1.0f : 0.0f;
  hold_ = set_.hold ? 1.0f : 0.0f;
  // Makes the next chunk take the number-set multiplier whole instead of gliding from an old one.
  multiplierPrimed_ = false;
  filterCoefs_(std::clamp(set_.filterHz, 20.0f, std::min(0.49f * static_cast<float>(rate_), 20000.0f)));
}

// Stores the targets for the chunks to glide to. Feedback, tempo, filter frequency, Haas offset
// and the modes are clamped, and the modes' ranges keep the table lookups in times_ in bounds. The
// filter's upper limit uses rate_, so prepare comes first.
void Delay::setSettings(const DelaySettings& s) {
  // What the delay is heading for counts as the old value, not what it still plays. Storing the
  // same settings again during a crossfade therefore starts nothing new.
  const int oldSync = pendingSync_ >= 0 ? pendingSync_ : syncNow_;
  const bool oldReverse = xfade_ > 0 ? reversePending_ : reverseNow_;
  set_ = s;
  set_.feedback = std::clamp(s.feedback, -kMaxFeedback, kMaxFeedback);
  set_.sync = std::clamp(s.sync, 0, 13);
  set_.rightMode = std::clamp(s.rightMode, 0, 6);
  set_.numberSet = std::clamp(s.numberSet, 0, 4);
  set_.filterMode = std::clamp(s.filterMode, 0, 2);
  set_.tempo = std::clamp(s.tempo, 1.0f, 999.0f);
  set_.filterHz = std::clamp(s.filterHz, 20.0f, std::min(0.49f * static_cast<float>(rate_), 20000.0f));
  set_.haasMs = std::clamp(s.haasMs, -50.0f, 50.0f);
  // xfade_ counts down, and the echoes are silent at its half. A fade already on its way back up
  // is mirrored to the same gain on the way down: with a length of 288, a count of 100 becomes
  // 188, so the level does not jump. One still on its way down is left alone, as its middle will
  // pick up the new value.
  auto startXfade = [this] {
    if (xfade_ <= 0) xfade_ = xfadeLen_;
    else if (xfade_ < xfadeLen_ / 2) xfade_ = xfadeLen_ - xfade_;
  };
  if (set_.sync != oldSync) {
    // Before any audio has run there is nothing to fade, so the new division applies immediately.
    if (!hasRun_) {
      syncNow_ = set_.sync;
      pendingSync_ = -1;
      syncChanged_ = true;
    } else {
      pendingSync_ = set_.sync;
      startXfade();
    }
  }
  if (set_.reverse != oldReverse) {
    reversePending_ = set_.reverse;
    startXfade();
  }
}

// Returns the left time and sets the right one, both in samples and within 1 .. length_ - 4.
// Called for every chunk, so changes of tempo or time reach the glides without a reset.
float Delay::times_(float& right) const {
  const float maxT = std::max(1.0f, static_cast<float>(length_ - 4));
  float left = 0.001f * set_.timeMs * static_cast<float>(rate_);
  // 60 / tempo * 4 is a whole note in seconds. At 120 it lasts 2 s, so a fraction of 0.25 gives
  // 0.5 s, or 24000 samples at 48 kHz.
  if (syncNow_ >= 1)
    left = static_cast<float>(60.0 / set_.tempo * 4.0 * kSyncFrac[static_cast<std::size_t>(syncNow_)] * rate_);
  left = std::clamp(left, 1.0f, maxT);
  // Mode 6 has a time of its own; the other modes scale the left time after its clamping.
  if (set_.rightMode == 6) right = 0.001f * set_.timeRightMs * static_cast<float>(rate_);
  else right = left * kTimeRRatio[static_cast<std::size_t>(set_.rightMode)];
  right = std::clamp(right, 1.0f, maxT);
  return left;
}

// Returns the factor that planChunk_ multiplies the feedback by. Set 4 moves a phase on by n
// samples, so it must be called once per chunk, and from idleClockTick while the delay rests.
float Delay::numberSetMultiplier_(float fb, int n) {
  // The floor keeps the divisions below finite when the feedback is zero.
  const float a = std::max(std::abs(fb), 1e-4f);
  switch (set_.numberSet) {
  case 1:
    return 0.618034f;
  case 2:
    return 0.31830987f;
  case 3: {
    float best = kSteps[0];
    for (float s : kSteps)
      if (std::abs(a - s) < std::abs(a - best)) best = s;
    return best / a;
  }
  case 4: {
    teslaPhase_ += static_cast<float>(n * 0.369 / rate_);
    teslaPhase_ -= std::floor(teslaPhase_);
    // A triangle, 0 at phase 0 and 1 at phase 0.5, swings the gain by a quarter either way. With a
    // feedback of 0.9 the base is 0.722; at the bottom the loop runs at 0.4875, and at the top it
    // would reach 0.8125 but is held to 0.7.
    const float t = 1.0f - 2.0f * std::abs(teslaPhase_ - 0.5f);
    float b = std::min(1.0f, 0.65f / a) * (1.0f + 0.25f * (2.0f * t - 1.0f));
    if (a * b > 0.7f) b = 0.7f / a;
    return b;
  }
  default:
    return 1.0f;
  }
}

// Finds the six samples around a read point and its fraction u. With write_ at 100 and a delay of
// 10.25, i is 89 and u is 0.75, which is position 89.75. The pointer leads either into the memory
// or to scratch, so scratch must outlive its use.
inline const float* Delay::taps_(const vxmem::SilentFloats& mem, float delay, float* scratch, float& u) const {
  const int len = length_;
  // At a delay of 4 the newest of the six taps is the sample just before write_. Anything shorter
  // would reach samples not written yet.
  delay = std::max(delay, 4.0f);
  const float fl = std::floor(delay);
  const float frac = delay - fl;
  int i = write_ - static_cast<int>(fl) - (frac > 0.0f ? 1 : 0);
  while (i < 0) i += len;
  u = frac > 0.0f ? 1.0f - frac : 0.0f;
  // The six samples i - 2 .. i + 3 around the read point, in place unless
  // they wrap around the memory's end.
  if (i >= 2 && i + 3 < len) return mem.data() + i - 2;
  for (int k = 0; k < 6; ++k) {
    // j strays past either end by three samples at most, so one correction is enough.
    int j = i - 2 + k;
    if (j < 0) j += len;
    else if (j >= len) j -= len;
    scratch[k] = mem[static_cast<std::size_t>(j)];
  }
  return scratch;
}

float Delay::read(const vxmem::SilentFloats& mem, float delay) const {
  // Six-point Lagrange at offset u from the third of the six samples.
  float scratch[6], u = 0.0f;
  const float* y = taps_(mem, delay, scratch, u);
  // y[2] is sample i itself. read2 and readChunk_ take the same shortcut, so the three ways of
  // reading agree on whole-sample delays.
  if (u == 0.0f) return y[2];
  const float taps[6] = {y[0], y[1], y[2], y[3], y[4], y[5]};
  return lagrange6(u, taps);
}

void Delay::read2(float delayL, float delayR, float& left, float& right) const {
  float scratchL[6], scratchR[6], uL = 0.0f, uR = 0.0f;
  const float* pL = taps_(memL_, delayL, scratchL, uL);
  const float* pR = taps_(memR_, delayR, scratchR, uR);
  // Tap k of both channels in lanes 0 and 1.
  const __m128 l03 = _mm_loadu_ps(pL), r03 = _mm_loadu_ps(pR);
  // Loading from the third tap gives taps 2 to 5 without going past the sixth float, which matters
  // when the pointer is a six-float scratch array.
  const __m128 l25 = _mm_loadu_ps(pL + 2), r25 = _mm_loadu_ps(pR + 2);
  // The interleaving yields L0 R0 L1 R1, then L2 R2 L3 R3, then L4 R4 L5 R5; the high halves of
  // these are the odd taps.
  const __m128 t01 = _mm_unpacklo_ps(l03, r03), t23 = _mm_unpackhi_ps(l03, r03), t45 = _mm_unpackhi_ps(l25, r25);
  const __m128 y[6] = {t01, _mm_movehl_ps(t01, t01), t23, _mm_movehl_ps(t23, t23), t45, _mm_movehl_ps(t45, t45)};
  const __m128 out = lagrange6(_mm_setr_ps(uL, uR, 0.0f, 0.0f), y);
  left = uL == 0.0f ? pL[2] : _mm_cvtss_f32(out);
  right = uR == 0.0f ? pR[2] : _mm_cvtss_f32(_mm_shuffle_ps(out, out, 0x55));
}

// Does what read does for n samples in a row, with sample i seen from write position write_ + i.
// The caller must make sure that no read reaches a sample the same run has still to write.
void Delay::readChunk_(const vxmem::SilentFloats& mem, const float* delay, float* out, int n) const {
  const int len = length_;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i < n; i += 8) {
    // A short last group repeats its last position in the spare lanes.
    const int m = std::min(8, n - i);
    __m256 at8;
    if (m == 8) {
      at8 = _mm256_loadu_ps(delay + i);
    } else {
      alignas(32) float pos[8];
      for (int s = 0; s < 8; ++s) pos[s] = delay[i + std::min(s, m - 1)];
      at8 = _mm256_load_ps(pos);
    }
    // Each lane as taps_ finds its read point, with the write position that
    // sample will have.
    const __m256 d = _mm256_max_ps(at8, _mm256_set1_ps(4.0f));
    const __m256 fl = _mm256_floor_ps(d);
    const __m256 frac = _mm256_sub_ps(d, fl);
    const __m256 between = _mm256_cmp_ps(frac, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 u = _mm256_and_ps(between, _mm256_sub_ps(_mm256_set1_ps(1.0f), frac));
    const __m256i vlen = _mm256_set1_epi32(len);
    __m256i w = _mm256_add_epi32(_mm256_set1_epi32(write_ + i), lanes);
    // Takes the length off in the lanes where the advanced write position has reached the end.
    w = _mm256_sub_epi32(w, _mm256_andnot_si256(_mm256_cmpgt_epi32(vlen, w), vlen));
    // The comparison mask is -1 as an integer, so adding it steps one sample back in just the
    // lanes with a fraction, as taps_ does.
    __m256i at = _mm256_add_epi32(_mm256_sub_epi32(w, _mm256_cvttps_epi32(fl)), _mm256_castps_si256(between));
    at = _mm256_add_epi32(at, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), at), vlen));
    // Tap k of every lane: one load where the eight points follow each
    // other, a gather where they do not, the scalar wrap near the ends.
    __m256 y[6];
    alignas(32) int idx[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(idx), at);
    const __m256i first = _mm256_sub_epi32(at, _mm256_set1_epi32(2));
    // True when all eight lanes, the spare ones included, have at >= 2 and at + 3 < len, the
    // condition taps_ uses for reading in place.
    const bool inside = _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(2), at),
                                                             _mm256_cmpgt_epi32(at, _mm256_set1_epi32(len - 4)))) == 0;
    if (inside) {
      // An unchanging delay makes the eight points consecutive, and a plain load then replaces the
      // slower gather.
      const bool runs = _mm256_movemask_epi8(_mm256_cmpeq_epi32(at, _mm256_add_epi32(_mm256_set1_epi32(idx[0]), lanes))) == -1;
      for (int k = 0; k < 6; ++k)
        y[k] = runs ? _mm256_loadu_ps(mem.data() + idx[0] - 2 + k)
                    : _mm256_i32gather_ps(mem.data(), _mm256_add_epi32(first, _mm256_set1_epi32(k)), 4);
    } else {
      alignas(32) float taps[6][8];
      for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 6; ++k) {
          int j = idx[s] - 2 + k;
          if (j < 0) j += len;
          else if (j >= len) j -= len;
          taps[k][s] = mem[static_cast<std::size_t>(j)];
        }
      for (int k = 0; k < 6; ++k) y[k] = _mm256_load_ps(taps[k]);
    }
    __m256 sum = lagrange6(u, y);
    // On a whole sample the read is that sample.
    sum = _mm256_blendv_ps(y[2], sum, between);
    if (m == 8) {
      _mm256_storeu_ps(out + i, sum);
    } else {
      // Results pass through res so that just m floats of out are written.
      alignas(32) float res[8];
      _mm256_store_ps(res, sum);
      std::copy_n(res, m, out + i);
    }
  }
}

void Delay::process(float* left, float* right, int n) {
  int done = 0;
  while (done < n) {
    int m = std::min(kChunk, n - done);
    const int mid = xfadeLen_ / 2;
    // Cuts the chunk so that the crossfade's middle falls on a chunk boundary, where planChunk_
    // looks for it to change the sync division. With a middle of 144 and 160 still to go, a chunk
    // of 64 is cut to 16. Without the cut the equality test there could be stepped over and the
    // change would never arrive.
    if (xfade_ > mid && xfade_ - m < mid) m = xfade_ - mid;
    processChunk_(left + done, right + done, m);
    done += m;
  }
}

// What the chunk's settings glide to, shared by every stage of the chunk.
struct Delay::ChunkPlan {
  int n = 0;
  float sr = 0.0f, invN = 0.0f;
  float toneCoef = 0.0f;
  // Gains at the chunk's start (0) and end (1); the mix moves between them in a straight line.
  float dry0 = 0.0f, wet0 = 0.0f, dry1 = 1.0f, wet1 = 0.0f;
  float flut0 = 0.0f, phi0 = 0.0f;
  float e = 0.0f, haasTarget = 0.0f;
  // Loop gains of the two memories, and the gain with which new input enters them; k is 0 once a
  // hold is complete.
  float gL = 0.0f, gR = 0.0f, k = 0.0f;
  float maxT = 0.0f;
  bool flutterOn = false, phiOn = false;
  float r = 0.0f;
  float amount = 0.0f, driveMul = 1.0f, driveGain = 1.0f;
  bool driving = false;
};

// The chunk's working samples, handed from stage to stage: per sample the
// read positions, the echoes read, the outputs' wet parts, the clean input
// and the ping-pong amount; per sub-sample, left and right, the loop
// up-sampled, the drive's saturation, the loop before and after the soft
// limit; per sample the input's up-sampled paths.
struct Delay::ChunkBuffers {
  // Positions are stored eight at a time, so a chunk that is no multiple of eight spills into the
  // extra room.
  alignas(32) float posL[kChunk + 8], posR[kChunk + 8];
  alignas(32) float readOutL[kChunk], readOutR[kChunk], wetL[kChunk], wetR[kChunk], inL[kChunk], inR[kChunk], pingPongs[kChunk];
  alignas(32) float loopL[kChunk], loopR[kChunk], back[4 * kChunk];
  // Four floats per sample. subs first carries the filtered loop left and right and input left and
  // right; upsampleStretch_ then overwrites it with sub-sample 0 left and right and sub-sample 1
  // left and right, the layout of sats, befores and limited.
  alignas(32) float subs[4 * kChunk], sats[4 * kChunk], befores[4 * kChunk], limited[4 * kChunk], inUp[4 * kChunk];
};

namespace {
// The half-band pair's coefficients, paths A and B alternating on the lanes.
__m256 upPathA0() { return _mm256_setr_ps(kUpA0, kUpB0, kUpA0, kUpB0, kUpA0, kUpB0, kUpA0, kUpB0); }
__m256 upPathA1() { return _mm256_setr_ps(kUpA1, kUpB1, kUpA1, kUpB1, kUpA1, kUpB1, kUpA1, kUpB1); }
} // namespace

// Works out the settings and read positions for the whole chunk, then runs the stages stretch by
// stretch. Their order is fixed: writeAndMixStretch_ is the one that writes the memories and moves
// write_, which the earlier stages still need at the stretch's start.
void Delay::processChunk_(float* left, float* right, int n) {
  if (length_ <= 8 || n <= 0) return;
  hasRun_ = true;
  const ChunkPlan plan = planChunk_(n);
  ChunkBuffers buf;
  const float nearest = readPositions_(plan, buf.posL, buf.posR);

  // The chunk runs in stretches whose reads all lie behind the samples the
  // stretch writes, so that each step of the loop can run over the whole
  // stretch before the next: the reads eight samples at a time, the drive's
  // curves on all sub-samples at once. Reversed reads, and a crossfade that
  // turns reverse on, go a sample at a time.
  for (int start = 0; start < n;) {
    const bool forward = !reverseNow_ && (xfade_ == 0 || !reversePending_);
    int end = start + 1;
    if (forward) {
      // Even the nearest read clears the whole chunk. Otherwise the stretch grows while each
      // sample's six taps stay behind its start: with a delay of 10.5, sample 7 reads up to the
      // last sample written and sample 8 would read one too new, so the stretch is 8 samples long.
      if (nearest >= static_cast<float>(n + 3)) {
        end = n;
      } else {
        while (end < n && std::floor(std::max(std::min(buf.posL[end], buf.posR[end]), 4.0f)) > static_cast<float>(end - start + 2)) ++end;
      }
      readChunk_(memL_, buf.posL + start, buf.readOutL + start, end - start);
      readChunk_(memR_, buf.posR + start, buf.readOutR + start, end - start);
    }
    if (forward && xfade_ == 0 && !plan.flutterOn && !(diffusion_ > 0.001f) && !(lattice_ > 0.001f))
      echoStretch_<true>(plan, buf, left, right, start, end, forward);
    else
      echoStretch_<false>(plan, buf, left, right, start, end, forward);
    loopStretch_(plan, buf, start, end);
    upsampleStretch_(buf, start, end);
    driveStretch_(plan, buf, start, end);
    writeAndMixStretch_(plan, buf, left, right, start, end);
    dirty_ = true;
    start = end;
  }
}

// Moves the settings one step per chunk and returns the values the stages share. It changes state
// as it goes, so it runs exactly once per chunk.
Delay::ChunkPlan Delay::planChunk_(int n) {
  ChunkPlan p;
  p.n = n;
  const float sr = static_cast<float>(rate_);
  p.sr = sr;
  const float rate8k = std::max(sr, 8000.0f);
  // At this count the crossfade gain is zero, so the change of time falls where the echoes are
  // silent.
  if (pendingSync_ >= 0 && xfade_ == xfadeLen_ / 2) {
    syncNow_ = pendingSync_;
    pendingSync_ = -1;
    syncChanged_ = true;
  }
  const float s = smoothing(n, 0.05, rate_);
  feedback_ += s * (set_.feedback - feedback_);
  const float mix0 = mix_;
  mix_ += s * (set_.mix - mix_);
  // A hold glides the drive to zero, so that the held sound is not saturated again on each pass.
  drive_ += s * ((set_.hold ? 0.0f : set_.drive) - drive_);
  cross_ += s * (set_.crossFb - cross_);
  lattice_ += s * (set_.lattice - lattice_);
  const bool diffWas = diffusion_ > 0.001f;
  diffusion_ += s * (set_.diffusion - diffusion_);
  // Runs once, as the diffusion fades out. The all-pass lines stop moving then, and anything left
  // in them would sound when diffusion is next turned up.
  if (diffWas && diffusion_ <= 0.001f)
    for (auto& d : diff_) std::fill(d.begin(), d.end(), 0.0f);
  // The frequency glides by ratio, so it covers equal intervals in equal steps: halfway from 1000
  // to 4000 Hz is 2000. Differences below about 0.1 percent do not trigger a new calculation.
  if (std::abs(std::log(set_.filterHz / filterHz_)) > 0.001f)
    filterCoefs_(filterHz_ * std::pow(set_.filterHz / std::max(filterHz_, 1.0f), s));
  // The drive's low-pass falls from 18 kHz toward 12 kHz at full drive. The factor is pi rather
  // than two pi because this filter runs at twice the rate.
  p.toneCoef = static_cast<float>(1.0 - std::exp(-M_PI * (18000.0 - 6000.0 * drive_) / rate_));

  float rightT = 0.0f;
  const float leftT = times_(rightT);
  targetL_ = std::max(1.0f, leftT - kTimeCompensation);
  targetR_ = std::max(1.0f, rightT - kTimeCompensation);
  longest_ = std::max(targetR_, leftT);

  const float b = numberSetMultiplier_(feedback_, n);
  if (!multiplierPrimed_) {
    multiplier_ = b;
    multiplierPrimed_ = true;
  } else {
    multiplier_ += s * (b - multiplier_);
    if (std::abs(b - multiplier_) < 1e-6f) multiplier_ = b;
  }
  const float g = multiplier_ * feedback_;
  const float hs = smoothing(n, 0.01, rate8k);
  hold_ += ((set_.hold ? 1.0f : 0.0f) - hold_) * hs;
  // Snapping to the exact ends matters: at 1 the input gain is exactly zero and the loop filter is
  // fully bypassed, while a glide alone would only come close.
  if (hold_ < 1e-5f) hold_ = 0.0f;
  if (hold_ > 0.99999f) hold_ = 1.0f;
  const float ms = smoothing(n, 0.05, rate8k);
  duck_ += ms * (set_.duck - duck_);
  // Taken before the glides below, so that the per-sample ramps start where the last chunk ended.
  p.flut0 = flutter_;
  p.phi0 = phi_;
  flutter_ += ms * (set_.flutter - flutter_);
  phi_ += ms * (set_.phi - phi_);
  // An exact zero switches the modulation off, which lets the plain version of echoStretch_ run
  // again.
  if (set_.flutter == 0.0f && flutter_ < 1e-6f) flutter_ = 0.0f;
  if (set_.phi == 0.0f && phi_ < 1e-6f) phi_ = 0.0f;
  // Sine and cosine keep the summed power of dry and wet constant: both are 0.707 at a mix of 0.5.
  p.dry0 = std::cos(kPi * 0.5f * mix0);
  p.wet0 = std::sin(kPi * 0.5f * mix0);
  p.dry1 = std::cos(kPi * 0.5f * mix_);
  p.wet1 = std::sin(kPi * 0.5f * mix_);
  if (readL_ < 0.0f || syncChanged_) {
    readL_ = targetL_;
    readR_ = targetR_;
    syncChanged_ = false;
  }
  p.e = std::max(1e-5f, std::min(1.0f, 1.0f - std::exp(-1.0f / (0.03f * sr))));
  // Half of the offset goes to each channel, in opposite directions. 10 ms at 48 kHz is 480
  // samples, so 240 off the left and 240 onto the right.
  p.haasTarget = sr * set_.haasMs * 0.001f / 2.0f;
  if (haasFirst_) {
    haas_ = p.haasTarget;
    haasFirst_ = false;
  }
  const float sign = g < 0.0f ? -1.0f : 1.0f;
  // A hold moves the gain to 0.999 with the sign it had, so an inverting loop goes on inverting.
  p.gL = g + hold_ * (sign * kHoldGain - g);
  // In ping-pong the channels trade places on each pass. The right gain moves to 0.999, so the
  // feedback is applied on the left alone and a full round trip is attenuated once rather than
  // twice.
  const float ppG = g + (kHoldGain - g) * pingPong_;
  p.gR = ppG + hold_ * ((ppG < 0.0f ? -1.0f : 1.0f) * kHoldGain - ppG);
  p.k = 1.0f - hold_;
  p.maxT = static_cast<float>(length_ - 4);
  p.flutterOn = set_.flutter > 0.0f || flutter_ > 0.0f;
  p.phiOn = set_.phi > 0.0f || phi_ > 0.0f;
  p.invN = 1.0f / static_cast<float>(n);
  p.r = 0.5f + 0.2f * diffusion_;
  p.amount = std::min(drive_, 1.0f);
  p.driving = drive_ > 0.0f;
  p.driveMul = 1.0f + 3.0f * drive_;
  // Makes up in the echoes' output for level lost to the drive; drive 1 and feedback 0.8 give 1.4.
  // The loop itself does not get this gain.
  p.driveGain = drive_ > 1e-4f ? 1.0f + drive_ * std::abs(feedback_) * 0.5f : 1.0f;
  return p;
}

// Fills the read position of each sample and returns the smallest, which processChunk_ uses to
// size its stretches. The steps run in order: glide, slow modulation, flutter, range, Haas offset,
// and last the limit on movement.
float Delay::readPositions_(const ChunkPlan& p, float* posL, float* posR) {
  const int n = p.n;
  const float sr = p.sr;
  // The slow modulations' sines, their phases stepped first and the sines
  // taken eight at a time. The read positions follow the settings alone,
  // never what the memories hold.
  alignas(32) float phiSin[kChunk + 8], sin07[kChunk + 8], sin75[kChunk + 8];
  // Pads the phases to a multiple of eight with zeros and replaces them in place by their sines;
  // 13 phases are handled as 16.
  auto sines = [n](float* v) {
    std::fill(v + n, v + ((n + 7) & ~7), 0.0f);
    for (int i = 0; i < n; i += 8) _mm256_store_ps(v + i, fastSin8(_mm256_mul_ps(_mm256_set1_ps(kTwoPi), _mm256_load_ps(v + i))));
  };
  if (p.phiOn) {
    for (int i = 0; i < n; ++i) {
      phiPhase_ += 0.618033f / sr;
      phiPhase_ -= std::floor(phiPhase_);
      phiSin[i] = phiPhase_;
    }
    sines(phiSin);
  }
  if (p.flutterOn) {
    for (int i = 0; i < n; ++i) {
      flutter07_ += 0.7f / sr;
      flutter07_ -= std::floor(flutter07_);
      flutter75_ += 7.5f / sr;
      flutter75_ -= std::floor(flutter75_);
      sin07[i] = flutter07_;
      sin75[i] = flutter75_;
    }
    sines(sin07);
    sines(sin75);
  }
  // Glides that have come to rest (a step that no longer moves them) stay
  // where they are for the whole chunk.
  const float e = p.e;
  // Closes the fraction e of the distance per sample but moves by at most 0.95, so even a large
  // change of time sweeps the pitch without the read point stopping or turning back.
  auto glide = [e](float& v, float target) { v += std::clamp((target - v) * e, -0.95f, 0.95f); };
  auto atRest = [&glide](float v, float target) {
    float next = v;
    glide(next, target);
    return next == v;
  };
  // Rest is reached when the step is too small to change the float. The test works on copies, so
  // it moves nothing.
  const bool gliding = !atRest(readL_, targetL_) || !atRest(readR_, targetR_) || !atRest(haas_, p.haasTarget);
  alignas(32) float glideL[kChunk + 8], glideR[kChunk + 8], glideHaas[kChunk + 8];
  if (gliding) {
    for (int i = 0; i < n; ++i) {
      glide(readL_, targetL_);
      glide(readR_, targetR_);
      glide(haas_, p.haasTarget);
      glideL[i] = readL_;
      glideR[i] = readR_;
      glideHaas[i] = haas_;
    }
    // The spare lanes of a short last group repeat the last sample.
    const int whole = (n + 7) & ~7;
    std::fill(glideL + n, glideL + whole, readL_);
    std::fill(glideR + n, glideR + whole, readR_);
    std::fill(glideHaas + n, glideHaas + whole, haas_);
  }
  // Then the modulations on eight samples at a time, each lane as one
  // sample's arithmetic.
  const __m256 lanes = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
  // Each divisor is two pi times the modulation's rate, so the depth stops growing where the
  // sine's steepest slope would pass 0.026, 0.01 or 0.0025 samples per sample. At 48 kHz the first
  // cap is about 321 samples. Long delays therefore get no more pitch wobble than medium ones.
  const __m256 phiCap = _mm256_set1_ps(sr * 0.026f / 3.883216f), cap07 = _mm256_set1_ps(sr * 0.01f / 4.3982296f),
               cap75 = _mm256_set1_ps(sr * 0.0025f / 47.12389f);
  const __m256 one = _mm256_set1_ps(1.0f), top = _mm256_set1_ps(p.maxT), sign = _mm256_set1_ps(-0.0f);
  for (int i = 0; i < n; i += 8) {
    const __m256 t = _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(static_cast<float>(i)), lanes), _mm256_set1_ps(p.invN));
    __m256 dL = gliding ? _mm256_load_ps(glideL + i) : _mm256_set1_ps(readL_);
    __m256 dR = gliding ? _mm256_load_ps(glideR + i) : _mm256_set1_ps(readR_);
    if (p.phiOn) {
      const __m256 amt = _mm256_add_ps(_mm256_set1_ps(p.phi0), _mm256_mul_ps(t, _mm256_set1_ps(phi_ - p.phi0)));
      const __m256 sn = _mm256_load_ps(phiSin + i);
      const __m256 c = _mm256_set1_ps(0.026f);
      dL = _mm256_add_ps(dL, _mm256_mul_ps(_mm256_mul_ps(amt, _mm256_min_ps(_mm256_mul_ps(dL, c), phiCap)), sn));
      dR = _mm256_add_ps(dR, _mm256_mul_ps(_mm256_mul_ps(amt, _mm256_min_ps(_mm256_mul_ps(dR, c), phiCap)), sn));
    }
    if (p.flutterOn) {
      const __m256 amt = _mm256_add_ps(_mm256_set1_ps(p.flut0), _mm256_mul_ps(t, _mm256_set1_ps(flutter_ - p.flut0)));
      const __m256 s07 = _mm256_load_ps(sin07 + i), s75 = _mm256_load_ps(sin75 + i);
      const __m256 c07 = _mm256_set1_ps(0.01f), c75 = _mm256_set1_ps(0.0025f);
      auto wow = [&](__m256 d) {
        return _mm256_add_ps(d, _mm256_mul_ps(amt, _mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(_mm256_mul_ps(d, c07), cap07), s07),
                                                                 _mm256_mul_ps(_mm256_min_ps(_mm256_mul_ps(d, c75), cap75), s75))));
      };
      dL = wow(dL);
      dR = wow(dR);
    }
    dL = _mm256_min_ps(_mm256_max_ps(dL, one), top);
    dR = _mm256_min_ps(_mm256_max_ps(dR, one), top);
    const __m256 haas = gliding ? _mm256_load_ps(glideHaas + i) : _mm256_set1_ps(haas_);
    const __m256 offset = _mm256_cmp_ps(_mm256_andnot_ps(sign, haas), _mm256_set1_ps(0.001f), _CMP_GT_OQ);
    // A positive offset brings the left echo nearer and pushes the right one back. The range is
    // applied again, since the shift can leave it.
    dL = _mm256_blendv_ps(dL, _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(dL, haas), one), top), offset);
    dR = _mm256_blendv_ps(dR, _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(dR, haas), one), top), offset);
    _mm256_store_ps(posL + i, dL);
    _mm256_store_ps(posR + i, dR);
  }
  // A read point moves less than a sample per sample. Points that stay
  // where the last one was (times at rest, unmodulated) pass unchanged.
  float nearest = p.maxT;
  float usedL = usedL_, usedR = usedR_;
  // A position equal to the last one used in all samples needs neither the limit nor an update of
  // usedL_ and usedR_.
  if (usedL >= 0.0f) {
    const __m256 atL = _mm256_set1_ps(usedL), atR = _mm256_set1_ps(usedR);
    __m256 same = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    int i = 0;
    for (; i + 8 <= n; i += 8)
      same = _mm256_and_ps(same, _mm256_and_ps(_mm256_cmp_ps(_mm256_load_ps(posL + i), atL, _CMP_EQ_OQ),
                                               _mm256_cmp_ps(_mm256_load_ps(posR + i), atR, _CMP_EQ_OQ)));
    bool still = _mm256_movemask_ps(same) == 0xff;
    for (; still && i < n; ++i) still = posL[i] == usedL && posR[i] == usedR;
    if (still) return std::min(nearest, std::min(usedL, usedR));
  }
  for (int i = 0; i < n; ++i) {
    float dL = posL[i], dR = posR[i];
    if (usedL >= 0.0f) {
      // Limits the sum of glide, modulation and offset, each of which was bounded on its own. A
      // step from 1000 to 1500 is spread over 527 samples.
      dL = usedL + std::clamp(dL - usedL, -0.95f, 0.95f);
      dR = usedR + std::clamp(dR - usedR, -0.95f, 0.95f);
    }
    usedL = dL;
    usedR = dR;
    posL[i] = dL;
    posR[i] = dR;
    nearest = std::min(nearest, std::min(dL, dR));
  }
  usedL_ = usedL;
  usedR_ = usedR;
  return nearest;
}

// Plays the last d samples backwards through two heads half a window apart. The phase grows by 2
// per sample while the write point moves by 1, so the sound runs in reverse at normal speed. Each
// head's sine window is zero where its phase wraps, which hides the jump.
float Delay::reverseHead_(const vxmem::SilentFloats& mem, float d, float maxT, float& ph, float& norm) const {
  const float q = std::max(d, 2.0f);
  ph += 2.0f;
  if (ph >= q) ph -= q;
  float h2 = ph + q * 0.5f;
  if (h2 >= q) h2 -= q;
  const float w1 = fastSin(kPi * ph / q), w2 = fastSin(kPi * h2 / q);
  const float v = w1 * read(mem, std::max(1.0f, (d - q) + std::clamp(1.0f + ph, 1.0f, maxT))) +
                  w2 * read(mem, std::max(1.0f, (d - q) + std::clamp(1.0f + h2, 1.0f, maxT)));
  // The windows add up to between 1 and 1.414; at a quarter of the window both are 0.707. The
  // caller applies this factor to the loop alone, where the excess would build up from pass to
  // pass.
  norm = 1.0f / std::max(w1 + w2, 1.0f);
  return v;
}

float Delay::diffuse_(float u, int first, float r) {
  for (int kk = first; kk < first + 8; ++kk) {
    auto& line = diff_[static_cast<std::size_t>(kk)];
    int& pos = diffPos_[static_cast<std::size_t>(kk)];
    const float m = line[static_cast<std::size_t>(pos)];
    const float v = m - r * u;
    line[static_cast<std::size_t>(pos)] = u + r * v;
    if (++pos >= static_cast<int>(line.size())) pos = 0;
    u = v;
  }
  return u;
}

void Delay::latticeTaps_(float dL, float dR, float maxT, float sr, float& fib, float& fibR) const {
  fib = 0.0f;
  fibR = 0.0f;
  if (!(lattice_ > 0.001f)) return;
  for (std::size_t j = 0; j < 4; ++j) {
    const float dl = std::clamp(kFibMul[j] * dL, 4.0f, maxT);
    const float dr = std::clamp(kFibMul[j] * dR, 4.0f, maxT);
    // A tap fades out over the last 10 ms before the memory's end, so moving the time does not
    // switch it on or off with a click. With maxT 96000 and a delay of 15000, the fivefold tap at
    // 75000 is at full level and the eightfold one at 120000 is silent.
    const float fadeL = std::clamp((maxT - kFibMul[j] * dL) / std::max(0.01f * sr, 1.0f), 0.0f, 1.0f);
    const float fadeR = std::clamp((maxT - kFibMul[j] * dR) / std::max(0.01f * sr, 1.0f), 0.0f, 1.0f);
    fib += kFibDec[j] * fadeL * read(memL_, dl);
    fibR += kFibDec[j] * fadeR * read(memR_, dr);
  }
  fib *= lattice_;
  fibR *= lattice_;
}

// Produces what is heard of the echoes (wetL, wetR) and what goes round again (loopL, loopR).
// Diffusion, lattice taps and drive make-up are added to the heard part alone, so they do not
// accumulate in the loop.
template <bool Plain>
void Delay::echoStretch_(const ChunkPlan& p, ChunkBuffers& buf, const float* left, const float* right, int start, int end,
                         bool forward) {
  // Only the lattice taps and the reads of a reversed or switching stretch
  // look at the write position as it moves; the memory itself is written
  // after the stretch. Plain: read ahead, with no crossfade, wow, diffusion
  // or lattice taps, so that the pass is a few loads and stores a sample.
  const int stretchWrite = write_;
  const bool lattice = !Plain && lattice_ > 0.001f;
  forward = Plain || forward;
  const bool movesWrite = lattice || !forward;
  const bool diffusing = !Plain && diffusion_ > 0.001f;
  const bool flutterOn = !Plain && p.flutterOn;
  const float diffusion = diffusion_, flutter = flutter_, toneCoef = toneCoef_;
  std::array<float, 2> toneSt = toneState_;
  for (int i = start; i < end; ++i) {
    const float t = static_cast<float>(i + 1) * p.invN;
    float xl = left[i], xr = right[i];
    // A NaN or infinity let in here would stay in the recursive filters long after the input had
    // recovered.
    if (!std::isfinite(xl)) xl = 0.0f;
    if (!std::isfinite(xr)) xr = 0.0f;
    buf.inL[i] = xl;
    buf.inR[i] = xr;
    const float dL = buf.posL[i], dR = buf.posR[i];

    float wL, wR, normL = 1.0f, normR = 1.0f;
    if (forward) {
      wL = buf.readOutL[i];
      wR = buf.readOutR[i];
    } else if (!reverseNow_) {
      read2(dL, dR, wL, wR);
    } else {
      wL = reverseHead_(memL_, dL, p.maxT, revPhaseL_, normL);
      wR = reverseHead_(memR_, dR, p.maxT, revPhaseR_, normR);
    }
    if (!Plain && xfade_ > 0) {
      // Goes from 1 to 0 and back to 1 over the crossfade. The direction changes in the sample
      // where it is 0, and the dip goes into the loop as well.
      const float c = 0.5f + 0.5f * std::cos(kTwoPi * (1.0f - static_cast<float>(xfade_) / xfadeLen_));
      wL *= c;
      wR *= c;
      if (xfade_ == xfadeLen_ / 2) reverseNow_ = reversePending_;
      --xfade_;
    }
    float toneGain = 1.0f;
    if (flutterOn) {
      const float amt = p.flut0 + t * (flutter - p.flut0);
      // Mixes in a 120 Hz low-pass, taking up to 2 dB off the highs of the loop. toneGain gives
      // those 2 dB back to everything at the output, since 1.258925 is 1 / (1 - 0.205672), so
      // there the highs are level again and the lows raised.
      toneSt[0] += toneCoef * (wL - toneSt[0]);
      toneSt[1] += toneCoef * (wR - toneSt[1]);
      wL += amt * (toneSt[0] - wL) * 0.205672f;
      wR += amt * (toneSt[1] - wR) * 0.205672f;
      toneGain = 1.0f + amt * 0.258925f;
    }
    buf.loopL[i] = wL * normL;
    buf.loopR[i] = wR * normR;
    float outL = wL, outR = wR;
    if (diffusing) {
      outL += (diffuse_(outL, 0, p.r) - outL) * diffusion;
      outR += (diffuse_(outR, 8, p.r) - outR) * diffusion;
    }
    float fib = 0.0f, fibR = 0.0f;
    if (lattice) latticeTaps_(dL, dR, p.maxT, p.sr, fib, fibR);
    buf.wetL[i] = outL * p.driveGain * toneGain + fib;
    buf.wetR[i] = outR * p.driveGain * toneGain + fibR;
    if (movesWrite && ++write_ >= length_) write_ = 0;
  }
  toneState_ = toneSt;
  // writeAndMixStretch_ writes this stretch from its first sample on, so the position goes back.
  write_ = stretchWrite;
}

void Delay::loopStretch_(const ChunkPlan& p, ChunkBuffers& buf, int start, int end) {
  // The loop's and the input's two-pole filters as four lanes: loop left,
  // loop right, input left, input right; first and second poles apart. The
  // states and the chunk's settings stay in locals while the stretch runs.
  const float cross = cross_;
  const float pingPongTarget = set_.pingPong ? 1.0f : 0.0f;
  const float bypass = 1.0f - hold_;
  const int filterMode = set_.filterMode;
  const __m128 filterA = _mm_set1_ps(filterA_), bpComp = _mm_set1_ps(bpComp_);
  __m128 pole1 = _mm_setr_ps(loopState_[0], loopState_[2], inState_[0], inState_[2]);
  __m128 pole2 = _mm_setr_ps(loopState_[1], loopState_[3], inState_[1], inState_[3]);
  std::array<float, 2> crossSt = crossAp_;
  float pingPong = pingPong_;
  for (int i = start; i < end; ++i) {
    // The loop's filter, bypassed while holding; the input's.
    const __m128 w = _mm_setr_ps(buf.loopL[i], buf.loopR[i], buf.inL[i], buf.inR[i]);
    pole1 = _mm_add_ps(pole1, _mm_mul_ps(filterA, _mm_sub_ps(w, pole1)));
    pole2 = _mm_add_ps(pole2, _mm_mul_ps(filterA, _mm_sub_ps(pole1, pole2)));
    // Modes 0 and 1 use the first pole alone, as low-pass and as the input minus it; mode 2 is the
    // difference of the two poles with its peak made up.
    __m128 f = pole1;
    if (filterMode == 1) f = _mm_sub_ps(w, pole1);
    else if (filterMode == 2) f = _mm_mul_ps(_mm_sub_ps(pole1, pole2), bpComp);
    const __m128 loopF = _mm_add_ps(w, _mm_mul_ps(_mm_sub_ps(f, w), _mm_set1_ps(bypass)));
    float loopL = _mm_cvtss_f32(loopF), loopR = _mm_cvtss_f32(_mm_shuffle_ps(loopF, loopF, 0x55));
    // Ping-pong and cross feedback through an all-pass on the side signal.
    pingPong += (pingPongTarget - pingPong) * p.e;
    buf.pingPongs[i] = pingPong;
    // Amount v sets how far the side signal is turned over: near 0 it passes unchanged, and at 1 c
    // is -0.9999 and the side comes out almost inverted, which swaps left and right. The mid
    // signal is not touched, and the clamp keeps the recursion stable.
    const float v = cross + (1.0f - cross) * pingPong;
    const float mid = 0.5f * (loopL + loopR);
    float side = 0.5f * (loopL - loopR);
    if (v > 1e-4f) {
      const float c = std::clamp(1.0f - 2.0f * v, -0.9999f, 0.9999f);
      const float y = c * (side - crossSt[1]) + crossSt[0];
      crossSt[0] = side;
      // Flushes tiny values so that a decaying tail does not slow the loop with denormal numbers.
      crossSt[1] = std::abs(y) < 1e-25f ? 0.0f : y;
      side = y;
    } else {
      crossSt.fill(0.0f);
    }
    loopL = mid + side;
    loopR = mid - side;
    // Lanes 0 and 1 take the cross-fed loop. Lanes 2 and 3 keep the filtered input, which a hold
    // does not bypass.
    _mm_store_ps(buf.subs + 4 * i, _mm_blend_ps(f, _mm_setr_ps(loopL, loopR, 0.0f, 0.0f), 0x3));
  }
  alignas(16) float s1[4], s2[4];
  _mm_store_ps(s1, pole1);
  _mm_store_ps(s2, pole2);
  loopState_ = {s1[0], s2[0], s1[1], s2[1]};
  inState_ = {s1[2], s2[2], s1[3], s2[3]};
  crossAp_ = crossSt;
  pingPong_ = pingPong;
}

void Delay::upsampleStretch_(ChunkBuffers& buf, int start, int end) {
  // Both channels of the loop up-sampled by two, and the input through the
  // same pair of half-bands, so that every echo, the first included, lands
  // on a whole multiple of the set time: eight paths as lanes.
  const __m256 pathA0 = upPathA0(), pathA1 = upPathA1();
  Paths8 upPaths(upPaths_.data());
  for (int i = start; i < end; ++i) {
    const __m128 loopIn = _mm_load_ps(buf.subs + 4 * i);
    // Each value is doubled so that path A and path B see it in neighbouring lanes: loop left,
    // left, right, right, then the input the same way.
    const __m256 up = upPaths.run(_mm256_set_m128(_mm_unpackhi_ps(loopIn, loopIn), _mm_unpacklo_ps(loopIn, loopIn)), pathA0, pathA1);
    // Sub-sample 0 (path A) of left and right, then sub-sample 1 (path B).
    const __m128 up03 = _mm256_castps256_ps128(up);
    _mm_store_ps(buf.subs + 4 * i, _mm_shuffle_ps(up03, up03, _MM_SHUFFLE(3, 1, 2, 0)));
    _mm_store_ps(buf.inUp + 4 * i, _mm256_extractf128_ps(up, 1));
  }
  upPaths.store(upPaths_.data());
}

void Delay::driveStretch_(const ChunkPlan& p, ChunkBuffers& buf, int start, int end) {
  // Drive, DC blocker, loop gain and soft limit at twice the rate, left and
  // right as lanes. The drive's saturation depends on its input alone:
  // all sub-samples of the stretch at once.
  const int first = 4 * start, last = 4 * end;
  const float amount = p.amount, driveMul = p.driveMul;
  float* const subs = buf.subs;
  float* const sats = buf.sats;
  float* const befores = buf.befores;
  float* const limited = buf.limited;
  if (p.driving) {
    int j = first;
    for (; j + 8 <= last; j += 8) {
      const __m256 u = _mm256_loadu_ps(subs + j);
      // Dividing by the same factor leaves quiet signals at their level and lowers the ceiling:
      // full drive gives a factor of 4, so the curve tops out at 0.25.
      _mm256_storeu_ps(sats + j, softClip(u * driveMul) / driveMul);
    }
    for (; j < last; j += 4) {
      const __m128 u = _mm_load_ps(subs + j);
      _mm_store_ps(sats + j, softClip(u * driveMul) / driveMul);
    }
  }
  // The recursions: the drive's tone and the DC blocker, storing the loop
  // before its limit.
  const __m128 gain = _mm_setr_ps(p.gL, p.gR, 0.0f, 0.0f);
  const __m128 dcPole = _mm_set1_ps(dcPole_);
  __m128 st = loadPair(driveState_.data()), in1 = loadPair(dcIn_.data()), out1 = loadPair(dcOut_.data());
  if (p.driving) {
    const __m128 toneCoef = _mm_set1_ps(p.toneCoef), amounts = _mm_set1_ps(amount);
    const int length = length_;
    // A copy of the write position that follows it through the stretch. Its parity picks the sign
    // of a tiny offset that keeps the recursions away from denormals without adding DC.
    int parityWrite = write_;
    for (int j = first; j < last; j += 2) {
      __m128 u = loadPair(subs + j);
      st = _mm_add_ps(st, _mm_mul_ps(toneCoef, _mm_sub_ps(loadPair(sats + j), st)));
      const __m128 tiny = _mm_set1_ps((parityWrite & 1) == 0 ? -1e-18f : 1e-18f);
      u = _mm_add_ps(u, _mm_mul_ps(amounts, _mm_sub_ps(_mm_add_ps(tiny, st), u)));
      // Advances on a sample's second sub-sample, so both share one sign.
      if ((j & 2) != 0 && ++parityWrite >= length) parityWrite = 0;
      const __m128 y0 = _mm_add_ps(_mm_sub_ps(u, in1), _mm_mul_ps(dcPole, out1));
      in1 = u;
      out1 = y0;
      storePair(befores + j, _mm_mul_ps(y0, gain));
    }
  } else {
    // Undriven, a sample's two sub-samples at once: their differences from
    // the sub-sample before first, then the blocker's own recursion.
    const __m128 gains = _mm_movelh_ps(gain, gain);
    for (int j = first; j < last; j += 4) {
      const __m128 u = _mm_load_ps(subs + j);
      // Lanes 0 and 1 become sub-sample 0 minus the last one of the previous sample, lanes 2 and 3
      // sub-sample 1 minus sub-sample 0.
      const __m128 diff = _mm_sub_ps(u, _mm_movelh_ps(in1, u));
      const __m128 y0 = _mm_add_ps(diff, _mm_mul_ps(dcPole, out1));
      const __m128 y1 = _mm_add_ps(_mm_movehl_ps(diff, diff), _mm_mul_ps(dcPole, y0));
      in1 = _mm_movehl_ps(u, u);
      out1 = y1;
      _mm_store_ps(befores + j, _mm_mul_ps(_mm_movelh_ps(y0, y1), gains));
    }
  }
  storePair(driveState_.data(), st);
  storePair(dcIn_.data(), in1);
  storePair(dcOut_.data(), out1);
  // The soft limit above the knee depends on its input alone: eight
  // sub-samples at a time.
  const __m256 signBit = _mm256_set1_ps(-0.0f), knee = _mm256_set1_ps(kSoftKnee), span = _mm256_set1_ps(kSoftSpan);
  int j = first;
  for (; j + 8 <= last; j += 8) {
    const __m256 y = _mm256_loadu_ps(befores + j);
    const __m256 mag = _mm256_andnot_ps(signBit, y);
    const __m256 over = _mm256_cmp_ps(mag, knee, _CMP_GT_OQ);
    if (_mm256_movemask_ps(over) == 0) {
      _mm256_storeu_ps(limited + j, y);
      continue;
    }
    // At a level of 8, t is softClip(1) = 0.778 and the result is 7.40. The sign is put back
    // afterwards, and lanes at or under the knee keep y.
    const __m256 t = softClip(_mm256_div_ps(_mm256_sub_ps(mag, knee), span));
    const __m256 lim = _mm256_add_ps(knee, _mm256_mul_ps(span, t));
    _mm256_storeu_ps(limited + j, _mm256_blendv_ps(y, _mm256_or_ps(lim, _mm256_and_ps(signBit, y)), over));
  }
  for (; j < last; j += 4) {
    const __m128 y = _mm_load_ps(befores + j);
    const __m128 mag = _mm_andnot_ps(_mm256_castps256_ps128(signBit), y);
    const __m128 over = _mm_cmpgt_ps(mag, _mm256_castps256_ps128(knee));
    const __m128 t = softClip(_mm_div_ps(_mm_sub_ps(mag, _mm256_castps256_ps128(knee)), _mm256_castps256_ps128(span)));
    const __m128 lim = _mm_add_ps(_mm256_castps256_ps128(knee), _mm_mul_ps(_mm256_castps256_ps128(span), t));
    _mm_store_ps(limited + j, _mm_blendv_ps(y, _mm_or_ps(lim, _mm_and_ps(_mm256_castps256_ps128(signBit), y)), over));
  }
  // Driven, the stage ends in a blend toward the soft-clipped loop, which
  // again depends on its input alone.
  if (p.driving) {
    int j = first;
    for (; j + 8 <= last; j += 8) {
      const __m256 y = _mm256_loadu_ps(limited + j), before = _mm256_loadu_ps(befores + j);
      // 1.0526316 is 1 / 0.95, so the clipped curve has unit slope for quiet signals and a ceiling
      // of 0.95. It starts from the level before the limit; at full drive it replaces the limited
      // value.
      _mm256_storeu_ps(limited + j, y + amount * (0.95f * softClip(1.0526316f * before) - y));
    }
    for (; j < last; j += 4) {
      const __m128 y = _mm_load_ps(limited + j), before = _mm_load_ps(befores + j);
      _mm_store_ps(limited + j, y + amount * (0.95f * softClip(1.0526316f * before) - y));
    }
  }
}

// Writes the new loop and input into the memories and overwrites left and right with the mix. It
// is the last stage because it moves write_ on.
void Delay::writeAndMixStretch_(const ChunkPlan& p, ChunkBuffers& buf, float* left, float* right, int start, int end) {
  // Down-sampling: path A takes sub-sample 1, path B sub-sample 0; the
  // input's pair likewise. Each pair's mean, loop left, loop right, input
  // left, input right, goes on to the mix.
  const __m256 pathA0 = upPathA0(), pathA1 = upPathA1();
  Paths8 downPaths(downPaths_.data());
  for (int i = start; i < end; ++i) {
    const __m128 y0 = loadPair(buf.limited + 4 * i), y1 = loadPair(buf.limited + 4 * i + 2);
    const __m128 loopDown = _mm_unpacklo_ps(y1, y0);
    const __m128 upHi = _mm_load_ps(buf.inUp + 4 * i);
    const __m128 inDown = _mm_shuffle_ps(upHi, upHi, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256 down = downPaths.run(_mm256_set_m128(inDown, loopDown), pathA0, pathA1);
    const __m256 half = 0.5f * (down + _mm256_permute_ps(down, 0xB1));
    _mm_store_ps(buf.back + 4 * i,
                 _mm_shuffle_ps(_mm256_castps256_ps128(half), _mm256_extractf128_ps(half, 1), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  downPaths.store(downPaths_.data());

  float* const outMemL = memL_.data();
  float* const outMemR = memR_.data();
  const int length = length_;
  int at = write_;
  float duckEnv = duckEnv_;
  int fadeIn = fadeIn_;
  const bool ducking = set_.duck > 0.001f || duck_ > 0.001f;
  const float duck = duck_, duckAtk = duckAtk_, duckRel = duckRel_, fadeStep = fadeStep_;
  const float invN = p.invN, k = p.k, dry0 = p.dry0, dry1 = p.dry1, wet0 = p.wet0, wet1 = p.wet1;
  int i = start;
  // With no fade-in and no ducking nothing here recurs: eight samples at a
  // time, each lane as the sample's own arithmetic below.
  if (!ducking && fadeIn == 0) {
    const __m256 lanes = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    const __m256 signBit = _mm256_set1_ps(-0.0f), largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    // Keeps a value whose magnitude is at most the largest float and zeroes the rest; the
    // comparison also fails for NaN.
    auto finite = [&](__m256 v) { return _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(signBit, v), largest, _CMP_LE_OQ), v); };
    for (; i + 8 <= end; i += 8) {
      const float* q = buf.back + 4 * i;
      // Samples 0 and 4 share a register, as do 1 and 5 and so on, because the AVX unpacks work
      // within each half. After them the eight samples come out in order.
      const __m256 s04 = _mm256_set_m128(_mm_load_ps(q + 16), _mm_load_ps(q)), s15 = _mm256_set_m128(_mm_load_ps(q + 20), _mm_load_ps(q + 4));
      const __m256 s26 = _mm256_set_m128(_mm_load_ps(q + 24), _mm_load_ps(q + 8)), s37 = _mm256_set_m128(_mm_load_ps(q + 28), _mm_load_ps(q + 12));
      const __m256 lo01 = _mm256_unpacklo_ps(s04, s15), lo23 = _mm256_unpacklo_ps(s26, s37);
      const __m256 hi01 = _mm256_unpackhi_ps(s04, s15), hi23 = _mm256_unpackhi_ps(s26, s37);
      const __m256 loopL = _mm256_shuffle_ps(lo01, lo23, 0x44), loopR = _mm256_shuffle_ps(lo01, lo23, 0xEE);
      const __m256 fl = _mm256_shuffle_ps(hi01, hi23, 0x44), fr = _mm256_shuffle_ps(hi01, hi23, 0xEE);
      __m256 pp = _mm256_loadu_ps(buf.pingPongs + i);
      pp = _mm256_andnot_ps(_mm256_cmp_ps(pp, _mm256_set1_ps(1e-6f), _CMP_LT_OQ), pp);
      // Rises from 1 to 1.414 with ping-pong, when the halved sum of both inputs goes into the
      // right memory alone.
      const __m256 boost = 1.0f + pp * 0.41421357f;
      const __m256 wl = finite(loopL + boost * k * (1.0f - pp) * fl);
      const __m256 wr = finite(loopR + boost * k * ((1.0f - pp) * fr + pp * (fl + fr) * 0.5f));
      if (at + 8 <= length) {
        _mm256_storeu_ps(outMemL + at, wl);
        _mm256_storeu_ps(outMemR + at, wr);
        at += 8;
      } else {
        alignas(32) float l8[8], r8[8];
        _mm256_store_ps(l8, wl);
        _mm256_store_ps(r8, wr);
        for (int s = 0; s < 8; ++s) {
          outMemL[at] = l8[s];
          outMemR[at] = r8[s];
          if (++at >= length) at = 0;
        }
      }
      if (at >= length) at = 0;
      const __m256 t = (_mm256_set1_ps(static_cast<float>(i)) + lanes) * invN;
      const __m256 dry = dry0 + t * (dry1 - dry0);
      const __m256 wet = wet0 + t * (wet1 - wet0);
      _mm256_storeu_ps(left + i, _mm256_loadu_ps(buf.inL + i) * dry + wet * _mm256_loadu_ps(buf.wetL + i));
      _mm256_storeu_ps(right + i, _mm256_loadu_ps(buf.inR + i) * dry + wet * _mm256_loadu_ps(buf.wetR + i));
    }
  }
  for (; i < end; ++i) {
    const float t = static_cast<float>(i + 1) * invN;
    const float loopL = buf.back[4 * i], loopR = buf.back[4 * i + 1], fl = buf.back[4 * i + 2], fr = buf.back[4 * i + 3];
    float kk = k;
    if (fadeIn > 0) {
      // With a fade of 240 samples the input gain runs from 0 to 239/240, then stays at k. What
      // the loop brings back is not faded.
      kk = k * (1.0f - static_cast<float>(fadeIn) * fadeStep);
      --fadeIn;
    }
    const float pp = buf.pingPongs[i] < 1e-6f ? 0.0f : buf.pingPongs[i];
    const float boost = 1.0f + pp * 0.41421357f;
    float wl = loopL + boost * kk * (1.0f - pp) * fl;
    float wr = loopR + boost * kk * ((1.0f - pp) * fr + pp * (fl + fr) * 0.5f);
    if (!std::isfinite(wl)) wl = 0.0f;
    if (!std::isfinite(wr)) wr = 0.0f;
    outMemL[at] = wl;
    outMemR[at] = wr;
    if (++at >= length) at = 0;

    const float xl = buf.inL[i], xr = buf.inR[i];
    float duckGain = 1.0f;
    if (ducking) {
      const float in = std::max(std::abs(xl), std::abs(xr));
      duckEnv += (in > duckEnv ? duckAtk : duckRel) * (in - duckEnv);
      if (!std::isfinite(duckEnv)) duckEnv = 0.0f;
      // The input's envelope turns the echoes down from 0.063 on and fully from 0.188. At full
      // duck an envelope of 0.1 gives a gain of about 0.75, and the least gain is 0.15.
      duckGain = 1.0f - 0.85f * duck * std::min(1.0f, 8.0f * std::max(duckEnv - 0.063f, 0.0f));
    }
    const float dry = dry0 + t * (dry1 - dry0);
    const float wet = wet0 + t * (wet1 - wet0);
    left[i] = xl * dry + wet * buf.wetL[i] * duckGain;
    right[i] = xr * dry + wet * buf.wetR[i] * duckGain;
  }
  write_ = at;
  duckEnv_ = duckEnv;
  fadeIn_ = fadeIn;
}

// Stands in for process while the delay sleeps: it moves the glides and phases on by n samples
// without touching the memories. idleCount records how much of the rest has been covered.
void Delay::idleClockTick(int n) {
  if (snapRequest) {
    flutter_ = set_.flutter;
    phi_ = set_.phi;
    snapRequest = false;
  }
  const float sr = static_cast<float>(rate_);
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    const float s = smoothing(m, 0.05, rate_);
    feedback_ += s * (set_.feedback - feedback_);
    const float b = numberSetMultiplier_(feedback_, m);
    if (!multiplierPrimed_) {
      multiplier_ = b;
      multiplierPrimed_ = true;
    } else {
      multiplier_ += s * (b - multiplier_);
    }
    const float ms = smoothing(m, 0.05, std::max(rate_, 8000.0));
    flutter_ += ms * (set_.flutter - flutter_);
    phi_ += ms * (set_.phi - phi_);
    if (set_.flutter == 0.0f && flutter_ < 1e-6f) flutter_ = 0.0f;
    if (set_.phi == 0.0f && phi_ < 1e-6f) phi_ = 0.0f;
    if (set_.flutter > 0.0f || flutter_ > 0.0f) {
      // One jump of m samples replaces m single steps, which leaves the same phase after wrapping,
      // apart from rounding.
      flutter07_ += static_cast<float>(m) * 0.7f / sr;
      flutter07_ -= std::floor(flutter07_);
      flutter75_ += static_cast<float>(m) * 7.5f / sr;
      flutter75_ -= std::floor(flutter75_);
    }
    if (set_.phi > 0.0f || phi_ > 0.0f) {
      phiPhase_ += static_cast<float>(m) * 0.618033f / sr;
      phiPhase_ -= std::floor(phiPhase_);
    }
    done += m;
  }
  idleCount += n;
}

// Wakes the delay after total samples of rest. The phases are saved first because reset clears
// them. The glided values come back only if the idle clock has ticked; otherwise they stay on the
// targets reset gave them.
void Delay::resumeAfterIdle(std::int64_t total) {
  const float f07 = flutter07_, f75 = flutter75_, ph = phiPhase_, tesla = teslaPhase_;
  const float flut = flutter_, phi = phi_, mult = multiplier_;
  const bool primed = multiplierPrimed_;
  const std::int64_t k = idleCount;
  reset();
  flutter07_ = f07;
  flutter75_ = f75;
  phiPhase_ = ph;
  teslaPhase_ = tesla;
  if (k > 0) {
    flutter_ = flut;
    phi_ = phi;
    multiplier_ = mult;
    multiplierPrimed_ = primed;
  }
  // Covers the part of the rest that was not ticked. Of 96000 samples with 48000 ticked, one
  // second remains at 48 kHz, and the first flutter phase moves by 0.7. Doubles keep the phase
  // precise after a long rest.
  if (total - k > 0 && rate_ > 0.0) {
    const double sec = static_cast<double>(total - k) / rate_;
    auto adv = [sec](float& p, double hz) {
      double v = p + sec * hz;
      p = static_cast<float>(v - std::floor(v));
    };
    adv(flutter07_, 0.7);
    adv(flutter75_, 7.5);
    adv(phiPhase_, 0.618033);
    adv(teslaPhase_, 0.369);
  }
  idleCount = 0;
  // Woken from a sleep on silence: the first sound after the rest is echoed
  // whole, not faded in.
  startAtMix();
}

// Skips both the mix glide and the input ramp. It must follow reset, which sets them up again.
void Delay::startAtMix() {
  mix_ = set_.mix;
  fadeIn_ = 0;
}

} // namespace vxnode::timefx
