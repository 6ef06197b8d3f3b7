/*
 * Mixes a stereo signal with a copy of itself read from two delay lines at a swept delay, and
 * feeds that copy back into the lines. process cuts a block into chunks; each chunk first works
 * out its gliding settings and every sample's control values in a Chunk, then the sample loop
 * reads, writes and mixes, eight samples at once where the taps allow it. prepare must run first,
 * since it sizes the lines and the wrap mask. While the effect is idle, idleRun keeps the
 * modulation moving, and resumeAfterIdle restarts the effect from that state.
 */
#include "engine/timefx/Flanger.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
// Furthest the centre delay may move, in samples per sample. The read point then runs at 0.9405 to
// 1.0595 times normal speed, so a centre change bends the pitch by about 6 percent at most.
constexpr float kMaxCentreStep = 0.0595f;
// Up to the knee the recirculation is linear. Knee and span add up to 1, the level a clipped value
// cannot pass.
constexpr float kKnee = 0.66f;
constexpr float kKneeSpan = 0.34f;
// Lies so far below zero that the count needs over 536 million more silent samples, about three
// hours at 48 kHz, before flushed lines are scanned again.
constexpr int kSilenceFlushed = -536870912;
constexpr float kNumberSetScale = 0.31831014f;

} // namespace

void Flanger::prepare(double rate) {
  rate_ = rate;
  hilL_.prepare(rate);
  hilR_.prepare(rate);
  // Per-sample steps of one-pole glides: c10_ has a 10 Hz corner, c_ a time constant of 10 ms.
  c10_ = static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 10.0 / rate));
  c_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * rate)));
  // The length is rounded up to a power of two so that an AND with mask_ wraps an index, negative
  // ones included. At 48 kHz need is 15604, which gives 16384 samples and a mask of 16383.
  const int need = static_cast<int>(0.3250010 * rate) + 4;
  int n = 1;
  while (n < need) n <<= 1;
  bufL_.assign(static_cast<std::size_t>(n), 0.0f);
  bufR_.assign(static_cast<std::size_t>(n), 0.0f);
  mask_ = n - 1;
  write_ = 0;
  lfoPhase_ = 0.0;
  reset();
}

void Flanger::populate() noexcept {
  bufL_.populate();
  bufR_.populate();
}

// Depth, feedback, centre and the blends jump to the current settings, but the mix starts at zero,
// so the wet part fades in over emptied lines.
void Flanger::reset() {
  depth_ = set_.depth;
  feedback_ = set_.feedback;
  mix_ = 0.0f;
  centre_ = set_.centreMs;
  // centreDelay_ keeps its old value; clearing this flag makes the next aim_ jump to its target
  // instead of gliding there from a stale delay.
  centrePrimed_ = false;
  bufL_.zero();
  bufR_.zero();
  write_ = 0;
  lfoPhase_ = 0.0;
  shapeBlend_ = set_.triangle ? 1.0f : 0.0f;
  // The fixed seed starts the same jitter sequence after each reset, unless resumeAfterIdle puts
  // the earlier seed back.
  seed_ = 0xBEEFCAFEu;
  jitterCounter_ = 0;
  jitterValue_ = 0.0f;
  hilL_.clear();
  hilR_.clear();
  prevBL_ = prevBR_ = 0.0f;
  barberPhase_ = 0.0;
  stereo_ = set_.stereo;
  tzBlend_ = set_.throughZero ? 1.0f : 0.0f;
  barberBlend_ = std::abs(set_.barber) > 0.001f ? 1.0f : 0.0f;
  idleCount = 0;
  silence_ = 0;
  snapRequest = false;
}

// Changes only the targets, limited to their ranges. glide_, aim_ and controls_ move the running
// values towards them over the following chunks.
void Flanger::setSettings(const FlangerSettings& s) {
  set_ = s;
  set_.rateHz = std::max(0.0f, s.rateHz);
  set_.depth = std::clamp(s.depth, 0.0f, 1.0f);
  // A loop gain kept below one in either sign lets the recirculated signal die away.
  set_.feedback = std::clamp(s.feedback, -0.95f, 0.95f);
  set_.centreMs = std::clamp(s.centreMs, 0.5f, 80.0f);
  // Indexes the five entries of kSetMul in aim_, so this range and that table must change
  // together.
  set_.numberSet = std::clamp(s.numberSet, 0, 4);
  set_.barber = std::clamp(s.barber, -1.0f, 1.0f);
  set_.stereo = std::clamp(s.stereo, 0.0f, 0.5f);
  set_.mix = std::clamp(s.mix, 0.0f, 1.0f);
  set_.jitter = std::clamp(s.jitter, 0.0f, 1.0f);
}

// Gives the LFO rate for the next n samples. With jitter on, a new random offset of up to 5
// percent either way is drawn every 50 ms and scaled by the jitter amount: 0.5 Hz at full jitter
// stays between 0.475 and 0.525 Hz.
float Flanger::rateNow_(int n) {
  if (set_.jitter > 0.001f) {
    const int period = std::max(1, static_cast<int>(0.05 * rate_));
    // Samples beyond a period carry over, so the draws keep their average spacing whatever the
    // chunk length. A long n can draw several times, and the last value counts.
    jitterCounter_ += n;
    while (jitterCounter_ >= period) {
      jitterCounter_ -= period;
      xorshift(seed_);
      jitterValue_ = (static_cast<float>(seed_ & 0xFFFFFFu) * (1.0f / 16777216.0f) - 0.5f) * 0.1f;
    }
  }
  const float j = set_.jitter > 0.001f ? set_.jitter * jitterValue_ : 0.0f;
  return std::max(0.0f, set_.rateHz * (1.0f + j));
}

// Non-finite input is silenced before it can enter the lines, where the feedback would keep it
// going round.
void Flanger::process(float* left, float* right, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(left[i])) left[i] = 0.0f;
    if (!std::isfinite(right[i])) right[i] = 0.0f;
  }
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    processChunk_(left + done, right + done, m);
    done += m;
  }
}

// A chunk's settings and the controls of every sample, worked out before
// any sample reads the lines.
struct Flanger::Chunk {
  int n = 0;
  float mix0 = 0.0f, sr = 0.0f, maxTap = 0.0f, invN = 0.0f, cStep = 0.0f, rate = 0.0f;
  bool barberOn = false, barberRuns = false;
  // The eight spare floats let lfos_ round its loop up to whole vectors. Only the first n entries
  // belong to samples.
  alignas(32) float centres[kChunk + 8], phaseL[kChunk + 8], phaseR[kChunk + 8], blends[kChunk + 8];
  // A negative angle marks a sample for which the barber pole does not run; real angles start at
  // zero.
  alignas(32) float tzBefore[kChunk], tzAfter[kChunk], barbers[kChunk], angles[kChunk + 8];
  // The barber sines are filled only when barberRuns is set, so they may be read only where the
  // angle is not negative.
  alignas(32) float lfoL[kChunk + 8], lfoR[kChunk + 8], barberCos[kChunk + 8], barberSin[kChunk + 8];
};

// What the samples only read, in locals of the sample loop: the line
// stores may not alias them.
struct Flanger::Reads {
  // mix0 and mixEnd are the mix before and after the chunk's glide; with invN they give each
  // sample its point on the ramp.
  float depth, feedback, barberSpeed, mixEnd, mix0, invN, sr, maxTap;
  bool throughZero;
  float* lineL;
  float* lineR;
  int mask;
};

namespace {
// The recirculation's soft knee.
float softClip(float x) {
  // The curve meets the straight part at the knee with the same slope. An input of 1.0 gives 0.66
  // + 0.34 * tanh(1), about 0.919.
  const float ax = std::abs(x);
  if (ax <= kKnee) return x;
  const float y = kKnee + kKneeSpan * std::tanh((ax - kKnee) / kKneeSpan);
  return x < 0.0f ? -y : y;
}

// The cubic reads of eight taps d back from the lanes' write positions,
// each lane in readCubic's order of operations.
__m256 readCubic8(const float* line, int mask, __m256 wpos, __m256 d) {
  const __m256i vmask = _mm256_set1_epi32(mask);
  // A write position of 100 and a delay of 10.25 give 89.75: the points are 88 to 91 and the
  // fraction is 0.75, between 89 and 90.
  const __m256 pos = _mm256_sub_ps(wpos, d);
  const __m256 fl = _mm256_floor_ps(pos);
  const __m256i i0 = _mm256_cvttps_epi32(fl);
  const __m256 f = _mm256_sub_ps(pos, fl);
  // Each lane's four points side by side in the line, unless they wrap its end.
  alignas(32) int first[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(first), _mm256_and_si256(_mm256_sub_epi32(i0, _mm256_set1_epi32(1)), vmask));
  alignas(32) float wrapped[8][4];
  const float* rows[8];
  for (int k = 0; k < 8; ++k) {
    rows[k] = line + first[k];
    // Four points from first fit only up to mask - 3. With a mask of 16383, a first of 16381 needs
    // 16381, 16382, 16383 and 0, so they are copied side by side.
    if (first[k] > mask - 3) {
      for (int j = 0; j < 4; ++j) wrapped[k][j] = line[(first[k] + j) & mask];
      rows[k] = wrapped[k];
    }
  }
  __m256 y[4];
  windows8(rows, y);
  const __m256 ym1 = y[0], y0 = y[1], y1 = y[2], y2 = y[3];
  const __m256 half = _mm256_set1_ps(0.5f);
  // Catmull-Rom coefficients: the curve passes through y0 at fraction 0 and y1 at fraction 1, and
  // the outer points only shape the slopes.
  const __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(y1, ym1));
  const __m256 c2 = _mm256_sub_ps(
      _mm256_add_ps(_mm256_sub_ps(ym1, _mm256_mul_ps(_mm256_set1_ps(2.5f), y0)), _mm256_mul_ps(_mm256_set1_ps(2.0f), y1)),
      _mm256_mul_ps(half, y2));
  const __m256 c3 =
      _mm256_add_ps(_mm256_mul_ps(half, _mm256_sub_ps(y2, ym1)), _mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(y0, y1)));
  return _mm256_add_ps(y0, _mm256_mul_ps(f, _mm256_add_ps(c1, _mm256_mul_ps(f, _mm256_add_ps(c2, _mm256_mul_ps(f, c3))))));
}

// The LFO of eight samples from their phases: the sine blended towards the
// triangle, the triangle alone once the blend reaches it.
__m256 lfo8(const float* phase, __m256 blend, __m256 triangleOnly) {
  const __m256 p = _mm256_load_ps(phase);
  // The offset of 0.75 lines the triangle up with the sine: phases 0, 0.25, 0.5 and 0.75 give 0,
  // 1, 0 and -1, so blending the two shapes does not shift the sweep.
  const __m256 q = _mm256_add_ps(p, _mm256_set1_ps(0.75f));
  const __m256 tri = _mm256_sub_ps(
      _mm256_mul_ps(_mm256_set1_ps(4.0f), _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(_mm256_sub_ps(q, _mm256_floor_ps(q)), _mm256_set1_ps(0.5f)))),
      _mm256_set1_ps(1.0f));
  const __m256 sine = fastSin8(_mm256_mul_ps(_mm256_set1_ps(kTwoPi), p));
  return _mm256_blendv_ps(_mm256_add_ps(sine, _mm256_mul_ps(blend, _mm256_sub_ps(tri, sine))), tri, triangleOnly);
}
} // namespace

// The depth, feedback, mix and centre move on by one chunk.
void Flanger::glide_(Chunk& ch) {
  const float a = smoothing(ch.n, 0.05, rate_);
  depth_ += a * (set_.depth - depth_);
  feedback_ += a * (set_.feedback - feedback_);
  // The old mix is kept because the mix ramps sample by sample, while depth and feedback hold one
  // value for the whole chunk.
  ch.mix0 = mix_;
  mix_ += a * (set_.mix - mix_);
  centre_ += a * (set_.centreMs - centre_);
}

// Flushes the lines once a tail has died away under silent input.
void Flanger::silenceWatch_(const float* left, const float* right, int n) {
  float peak = 0.0f;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
  if (peak >= 1e-5f) {
    silence_ = 0;
    return;
  }
  silence_ += n;
  // The lines are scanned only after more than 0.1 s of silent input, 4800 samples at 48 kHz,
  // because the scan walks their full length.
  if (silence_ <= static_cast<int>(0.1 * rate_)) return;
  float big = 0.0f;
  const vxmem::SilentFloats &lineL = bufL_, &lineR = bufR_;
  for (std::size_t k = 0; k < lineL.size(); ++k) big = std::max(big, std::max(std::abs(lineL[k]), std::abs(lineR[k])));
  if (big > 1e-4f) {
    // A tail is still sounding. Setting the count back to 0.08 s puts the next scan about 20 ms
    // away instead of in the next chunk.
    silence_ = static_cast<int>(0.08 * rate_);
  } else {
    silence_ = kSilenceFlushed;
    bufL_.zero();
    bufR_.zero();
    hilL_.clear();
    hilR_.clear();
  }
}

// The centre delay the chunk glides to (a number set's or the centre's, with
// room for the through-zero sweep), the LFO's rate and the tap limit.
void Flanger::aim_(Chunk& ch) {
  const int n = ch.n;
  const float sr = static_cast<float>(rate_);
  ch.sr = sr;
  float ms = centre_;
  static constexpr float kSetMul[5] = {1.0f, 5.0f, 6.2832f, 0.618f, 9.0f};
  // A centre of 5 ms with set 1 becomes 1.59 ms, times 5 gives 7.96 ms, about 382 samples at 48
  // kHz. Entry 0 of the table is not used, as set 0 keeps the plain centre.
  if (set_.numberSet > 0) ms = std::clamp(centre_ * kNumberSetScale, 0.16f, 25.5f) * kSetMul[set_.numberSet];
  float d = ms * 0.001f * sr;
  // Takes the larger of the target and the gliding depth, so the room is there before the depth
  // arrives. At 48 kHz and full depth the centre is at least 124 samples.
  if (set_.throughZero) d = std::max(d, 0.005f * sr * std::max(set_.depth, depth_) / 2.0f + 4.0f);
  if (!centrePrimed_) {
    centreDelay_ = d;
    centrePrimed_ = true;
  }
  // The limit makes big jumps take longer than one chunk: 240 samples need at least 4034 samples,
  // about 84 ms at 48 kHz. The division relies on processChunk_ having refused an n of zero.
  ch.cStep = std::clamp((d - centreDelay_) / static_cast<float>(n), -kMaxCentreStep, kMaxCentreStep);
  ch.rate = rateNow_(n);
  // Keeps the four points of a cubic read within the line's length, so that a long tap cannot run
  // round into the newest samples.
  ch.maxTap = static_cast<float>(mask_ + 1 - 3);
  ch.barberOn = std::abs(set_.barber) > 0.001f;
  ch.invN = 1.0f / static_cast<float>(n);
}

// The controls of every sample, none of them reading the lines: the
// centre's glide, the LFO's phases and shape blend, the through-zero and
// barber-pole blends and the barber pole's angle.
void Flanger::controls_(Chunk& ch) {
  // The glides in locals, so that no store to the arrays can alias them.
  float centreDelay = centreDelay_, stereo = stereo_, shapeBlend = shapeBlend_, tzBlend = tzBlend_;
  float barberBlend = barberBlend_;
  double barberPhase = barberPhase_, lfoPhase = lfoPhase_;
  const float stereoTarget = set_.stereo, c10 = c10_, c = c_, cStep = ch.cStep;
  const float shapeTarget = set_.triangle ? 1.0f : 0.0f, tzTarget = set_.throughZero ? 1.0f : 0.0f;
  const bool barberOn = ch.barberOn;
  const float barberTarget = barberOn ? 1.0f : 0.0f;
  // Full barber setting turns the angle half a cycle per second, and a negative one turns it
  // backwards.
  const double barberStep = set_.barber * 0.5 / rate_, lfoStep = ch.rate / rate_;
  bool barberRuns = false;
  for (int i = 0; i < ch.n; ++i) {
    centreDelay += cStep;
    ch.centres[i] = centreDelay;
    stereo += (stereoTarget - stereo) * c10;
    shapeBlend += (shapeTarget - shapeBlend) * c;
    // A one-pole glide only creeps up on its target. The snap lets the blend reach exactly 1,
    // which lfos_ tests for to use the triangle alone.
    if (std::abs(shapeBlend - shapeTarget) < 1e-4f) shapeBlend = shapeTarget;
    ch.blends[i] = shapeBlend;
    ch.phaseL[i] = static_cast<float>(lfoPhase - std::floor(lfoPhase));
    // The right channel runs ahead by a fraction of a cycle: a phase of 0.9 with an offset of 0.25
    // wraps to 0.15.
    const double right = lfoPhase + stereo;
    ch.phaseR[i] = static_cast<float>(right - std::floor(right));
    // The taps use the blend before its step and the wet mix the one after it, so both are stored.
    ch.tzBefore[i] = tzBlend;
    tzBlend += (tzTarget - tzBlend) * c;
    ch.tzAfter[i] = tzBlend;
    barberBlend += (barberTarget - barberBlend) * c;
    ch.barbers[i] = barberBlend;
    ch.angles[i] = -1.0f;
    // After a switch-off the shifter runs on until its blend has faded below 0.001, about 70 ms
    // from full, so that it does not cut out abruptly.
    if (barberBlend > 0.001f || barberOn) {
      barberPhase += barberStep;
      barberPhase -= std::floor(barberPhase);
      ch.angles[i] = kTwoPi * static_cast<float>(barberPhase);
      barberRuns = true;
    }
    lfoPhase += lfoStep;
    if (lfoPhase >= 1.0) lfoPhase -= std::floor(lfoPhase);
  }
  ch.barberRuns = barberRuns;
  centreDelay_ = centreDelay;
  stereo_ = stereo;
  shapeBlend_ = shapeBlend;
  tzBlend_ = tzBlend;
  barberBlend_ = barberBlend;
  barberPhase_ = barberPhase;
  lfoPhase_ = lfoPhase;
}

// The LFO values and the barber pole's sines, eight samples at a time.
void Flanger::lfos_(Chunk& ch) const {
  const int n = ch.n;
  // A chunk of 13 samples is worked out as 16. The padding is zeroed because the last vector would
  // otherwise load values that were never set.
  const int whole = (n + 7) & ~7;
  std::fill(ch.phaseL + n, ch.phaseL + whole, 0.0f);
  std::fill(ch.phaseR + n, ch.phaseR + whole, 0.0f);
  std::fill(ch.blends + n, ch.blends + whole, 0.0f);
  std::fill(ch.angles + n, ch.angles + whole, 0.0f);
  for (int i = 0; i < n; i += 8) {
    const __m256 blend = _mm256_load_ps(ch.blends + i);
    const __m256 triangleOnly = _mm256_cmp_ps(blend, _mm256_set1_ps(1.0f), _CMP_GE_OQ);
    _mm256_store_ps(ch.lfoL + i, lfo8(ch.phaseL + i, blend, triangleOnly));
    _mm256_store_ps(ch.lfoR + i, lfo8(ch.phaseR + i, blend, triangleOnly));
    if (ch.barberRuns) {
      const __m256 th = _mm256_load_ps(ch.angles + i);
      // The cosine is taken as the sine a quarter turn ahead.
      _mm256_store_ps(ch.barberCos + i, fastSin8(_mm256_add_ps(th, _mm256_set1_ps(kPi * 0.5f))));
      _mm256_store_ps(ch.barberSin + i, fastSin8(th));
    }
  }
}

// One sample: its taps, the through-zero reads, the barber pole's frequency
// shift of the recirculation, the soft-kneed line write and the mix.
template <std::size_t S>
[[gnu::always_inline]] inline void Flanger::one_(const Chunk& ch, const Reads& rd, vxhilbert::Lanes4<S>& hilbert, int i,
                                                 float* left, float* right, int& write) {
  const float c = ch.centres[i];
  // The sweep stops 0.5 ms short of zero delay. At 48 kHz, a centre of 240 samples and full depth
  // give a span of 216, so the tap moves between 24 and 456.
  const float span = std::max(c - 0.0005f * rd.sr, 0.0f) * rd.depth;
  const float zspan = std::min(std::max(c - 1.0f, 0.0f), span);
  const float vl = ch.lfoL[i];
  const float vr = ch.lfoR[i];
  const float tzUsed = ch.tzBefore[i];
  const float maxTap = rd.maxTap;
  auto tap = [&](float v) {
    const float normal = c + span * v;
    const float tz = c + zspan * v;
    // From 2 samples on, the newest point of the cubic is already written; at exactly 2 the
    // fraction is zero and the point still to be written has no weight.
    return std::clamp(normal + tzUsed * (tz - normal), 2.0f, maxTap);
  };
  float* const lineL = rd.lineL;
  float* const lineR = rd.lineR;
  const int mask = rd.mask;
  const float wl = readCubic(lineL, mask, write, tap(vl));
  const float wr = readCubic(lineR, mask, write, tap(vr));
  float zl = 0.0f, zr = 0.0f;
  // A second read stands still at the centre. The swept tap passes through it, which puts the zero
  // crossing between two delayed copies. The reads go on while the blend fades out.
  if (rd.throughZero || tzUsed > 0.001f) {
    zl = readCubic(lineL, mask, write, std::min(c, maxTap));
    zr = readCubic(lineR, mask, write, std::min(c, maxTap));
  }
  const float barberBlend = ch.barbers[i];
  float loopL = wl, loopR = wr;
  if (ch.angles[i] >= 0.0f) {
    const float cs = ch.barberCos[i], sn = ch.barberSin[i];
    alignas(16) float out[4];
    _mm_store_ps(out, hilbert.run(_mm_setr_ps(wl, wl, wr, wr)));
    const float al = out[0], ar = out[2];
    // The second output of each pair is used one sample late, to line its phase up with the first.
    // Turning the pair by the angle shifts the frequencies, and each trip round the loop shifts
    // them again.
    const float bl = prevBL_, br = prevBR_;
    prevBL_ = out[1];
    prevBR_ = out[3];
    loopL = wl + barberBlend * (al * cs - bl * sn - wl);
    loopR = wr + barberBlend * (ar * cs - br * sn - wr);
  }
  // The barber pole needs recirculation to be heard, so it sets a floor under the feedback. With
  // feedback -0.1, barber 0.5 and a full blend, the floor is 0.35 and the gain -0.35.
  const float mag = std::max(std::abs(rd.feedback), (0.3f * rd.barberSpeed + 0.2f) * barberBlend);
  const float gain = rd.feedback < 0.0f ? -mag : mag;
  const float xl = softClip(loopL * gain + left[i]);
  const float xr = softClip(loopR * gain + right[i]);
  // The soft knee has already brought infinities down to 1, so this catches NaN, which would come
  // back from the lines on every pass.
  if (!std::isfinite(xl) || !std::isfinite(xr)) {
    bufL_.zero();
    bufR_.zero();
    // Later samples write on through lineL and lineR: both count as written again.
    static_cast<void>(bufL_.data());
    static_cast<void>(bufR_.data());
    lineL[write] = 0.0f;
  } else {
    lineL[write] = xl;
    lineR[write] = xr;
  }
  // The last sample of the chunk lands on mixEnd, where the next chunk starts. Halving makes a mix
  // of 1 equal parts dry and wet, where the comb is deepest.
  const float m = std::clamp(rd.mix0 + static_cast<float>(i + 1) * rd.invN * (rd.mixEnd - rd.mix0), 0.0f, 1.0f) * 0.5f;
  const float wetL = wl + ((wl + zl) * 0.5f - wl) * ch.tzAfter[i];
  const float wetR = wr + ((wr + zr) * 0.5f - wr) * ch.tzAfter[i];
  left[i] = (1.0f - m) * left[i] + m * wetL;
  right[i] = (1.0f - m) * right[i] + m * wetR;
  write = (write + 1) & mask;
}

// Eight samples as the lanes of one vector, each lane in one_'s order of
// operations. Only when every tap of the eight lies at least ten samples
// back, so that no read can reach what the eight write; the barber pole
// and through-zero reads stay with one_. False (nothing done) otherwise.
[[gnu::always_inline]] inline bool Flanger::eight_(const Chunk& ch, const Reads& rd, int i, float* left, float* right,
                                                   int& write) {
  const __m256 tzUsed = _mm256_loadu_ps(ch.tzBefore + i);
  // Above this blend one_ makes the fixed centre reads, which are not done here.
  if (_mm256_movemask_ps(_mm256_cmp_ps(tzUsed, _mm256_set1_ps(0.001f), _CMP_GT_OQ)) != 0) return false;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 c = _mm256_loadu_ps(ch.centres + i);
  // std::max(a, b) is max_ps(b, a) and std::min(a, b) min_ps(b, a), NaN and signed zeros alike.
  const __m256 span =
      _mm256_mul_ps(_mm256_max_ps(zero, _mm256_sub_ps(c, _mm256_set1_ps(0.0005f * rd.sr))), _mm256_set1_ps(rd.depth));
  const __m256 zspan = _mm256_min_ps(span, _mm256_max_ps(zero, _mm256_sub_ps(c, _mm256_set1_ps(1.0f))));
  const float maxTap = rd.maxTap;
  auto tap = [&](const float* lfo) {
    const __m256 v = _mm256_loadu_ps(lfo + i);
    const __m256 normal = _mm256_add_ps(c, _mm256_mul_ps(span, v));
    const __m256 tz = _mm256_add_ps(c, _mm256_mul_ps(zspan, v));
    const __m256 t = _mm256_add_ps(normal, _mm256_mul_ps(tzUsed, _mm256_sub_ps(tz, normal)));
    const __m256 lo = _mm256_set1_ps(2.0f), hi = _mm256_set1_ps(maxTap);
    const __m256 r = _mm256_blendv_ps(t, hi, _mm256_cmp_ps(hi, t, _CMP_LT_OQ));
    return _mm256_blendv_ps(r, lo, _mm256_cmp_ps(t, lo, _CMP_LT_OQ));
  };
  const __m256 tl = tap(ch.lfoL), tr = tap(ch.lfoR);
  const __m256 reach = _mm256_set1_ps(10.0f);
  // The last lane writes at write + 7. Ten samples back, its newest cubic point is write - 1, the
  // last sample stored before this group. A NaN tap fails the comparison too.
  if ((_mm256_movemask_ps(_mm256_cmp_ps(tl, reach, _CMP_GE_OQ)) & _mm256_movemask_ps(_mm256_cmp_ps(tr, reach, _CMP_GE_OQ))) != 0xFF)
    return false;
  float* const lineL = rd.lineL;
  float* const lineR = rd.lineR;
  const int mask = rd.mask;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Positions are wrapped before they become floats, which keeps them small and exact.
  const __m256 wpos =
      _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(write), lanes), _mm256_set1_epi32(mask)));
  const __m256 wl = readCubic8(lineL, mask, wpos, tl), wr = readCubic8(lineR, mask, wpos, tr);
  const __m256 absFb = _mm256_set1_ps(std::abs(rd.feedback));
  const __m256 pole = _mm256_mul_ps(_mm256_set1_ps(0.3f * rd.barberSpeed + 0.2f), _mm256_loadu_ps(ch.barbers + i));
  const __m256 mag = _mm256_max_ps(pole, absFb);
  const __m256 gain = rd.feedback < 0.0f ? _mm256_xor_ps(mag, _mm256_set1_ps(-0.0f)) : mag;
  const __m256 inL = _mm256_loadu_ps(left + i), inR = _mm256_loadu_ps(right + i);
  alignas(32) float xl[8], xr[8];
  _mm256_store_ps(xl, _mm256_add_ps(_mm256_mul_ps(wl, gain), inL));
  _mm256_store_ps(xr, _mm256_add_ps(_mm256_mul_ps(wr, gain), inR));
  const __m256 knee = _mm256_set1_ps(kKnee), absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const int inside = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(_mm256_load_ps(xl), absMask), knee, _CMP_LE_OQ)) &
                     _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(_mm256_load_ps(xr), absMask), knee, _CMP_LE_OQ));
  // The tanh runs only if some lane is past the knee or NaN. softClip returns the other lanes
  // unchanged, so all eight can go through it.
  if (inside != 0xFF)
    for (int k = 0; k < 8; ++k) {
      xl[k] = softClip(xl[k]);
      xr[k] = softClip(xr[k]);
    }
  const __m256 finiteMax = _mm256_set1_ps(std::numeric_limits<float>::max());
  const int finite = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(_mm256_load_ps(xl), absMask), finiteMax, _CMP_LE_OQ)) &
                     _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(_mm256_load_ps(xr), absMask), finiteMax, _CMP_LE_OQ));
  // A sample that is not finite clears the lines: one_ does it in its place.
  if (finite != 0xFF) return false;
  // The first store to shared state comes after every test that can return false, so one_ can redo
  // the group from the same state.
  for (int k = 0; k < 8; ++k) {
    const int at = (write + k) & mask;
    lineL[at] = xl[k];
    lineR[at] = xr[k];
  }
  const float mix0 = rd.mix0, mixEnd = rd.mixEnd;
  const __m256 step = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i + 1), lanes));
  const __m256 ramp = _mm256_add_ps(_mm256_set1_ps(mix0), _mm256_mul_ps(_mm256_mul_ps(step, _mm256_set1_ps(rd.invN)), _mm256_set1_ps(mixEnd - mix0)));
  const __m256 one1 = _mm256_set1_ps(1.0f);
  __m256 m = _mm256_blendv_ps(ramp, one1, _mm256_cmp_ps(one1, ramp, _CMP_LT_OQ));
  m = _mm256_blendv_ps(m, zero, _mm256_cmp_ps(ramp, zero, _CMP_LT_OQ));
  m = _mm256_mul_ps(m, _mm256_set1_ps(0.5f));
  const __m256 tzAfterV = _mm256_loadu_ps(ch.tzAfter + i);
  auto wet = [&](__m256 w) {
    // Adding zero stands for the centre read that one_ leaves at zero here, and keeps its
    // rounding.
    return _mm256_add_ps(w, _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(w, zero), _mm256_set1_ps(0.5f)), w), tzAfterV));
  };
  const __m256 dry = _mm256_sub_ps(one1, m);
  _mm256_storeu_ps(left + i, _mm256_add_ps(_mm256_mul_ps(dry, inL), _mm256_mul_ps(m, wet(wl))));
  _mm256_storeu_ps(right + i, _mm256_add_ps(_mm256_mul_ps(dry, inR), _mm256_mul_ps(m, wet(wr))));
  write = (write + 8) & mask;
  return true;
}

// The samples through the lines. The barber pole's four all-pass chains (I
// and Q of each channel) run as the lanes of one vector with their states
// in registers.
template <std::size_t S>
[[gnu::always_inline]] inline void Flanger::samples_(const Chunk& ch, float* left, float* right) {
  vxhilbert::Lanes4<S> hilbert(hilL_, hilR_);
  const Reads rd{depth_,   feedback_, std::abs(set_.barber), mix_, ch.mix0, ch.invN, ch.sr, ch.maxTap, set_.throughZero,
                 bufL_.data(), bufR_.data(), mask_};
  int write = write_;
  const int n = ch.n;
  // Both conditions hold for the whole chunk, so they are tested once; eight_ checks what changes
  // from sample to sample.
  const bool lanesMay = !ch.barberRuns && !rd.throughZero;
  for (int i = 0; i < n;) {
    // After a refusal one_ advances a single sample and the group is tried again from the next, so
    // a short tap slows down only the samples near it.
    if (lanesMay && i + 8 <= n && eight_(ch, rd, i, left, right, write)) {
      i += 8;
      continue;
    }
    one_(ch, rd, hilbert, i, left, right, write);
    ++i;
  }
  write_ = write;
  // Without the barber pole the filters did not run, and their states stay as they were.
  if (ch.barberRuns) hilbert.store(hilL_, hilR_);
}

// The order matters: glide_ moves the depth and centre that aim_ reads, aim_ gives controls_ its
// step and rate, and lfos_ needs the phases from controls_. The silence check must see the input
// before the mix overwrites it.
void Flanger::processChunk_(float* left, float* right, int n) {
  if (n <= 0 || mask_ <= 0) return;
  Chunk ch;
  ch.n = n;
  glide_(ch);
  silenceWatch_(left, right, n);
  aim_(ch);
  controls_(ch);
  lfos_(ch);
  // The section count is fixed at compile time in each branch. Both filters were prepared at the
  // same rate, so the left one's count serves for both.
  if (hilL_.sections == vxhilbert::State::kMaxSections)
    samples_<vxhilbert::State::kMaxSections>(ch, left, right);
  else
    samples_<4>(ch, left, right);
}

// Advances the LFO, barber pole and their blends as controls_ does, without touching audio or
// lines.
void Flanger::idleStep(int n) {
  const float r = rateNow_(n);
  const bool barberOn = std::abs(set_.barber) > 0.001f;
  for (int i = 0; i < n; ++i) {
    barberBlend_ += ((barberOn ? 1.0f : 0.0f) - barberBlend_) * c_;
    stereo_ += (set_.stereo - stereo_) * c10_;
    lfoPhase_ += r / rate_;
    if (lfoPhase_ >= 1.0) lfoPhase_ -= std::floor(lfoPhase_);
    shapeBlend_ += ((set_.triangle ? 1.0f : 0.0f) - shapeBlend_) * c_;
    if (std::abs(shapeBlend_ - (set_.triangle ? 1.0f : 0.0f)) < 1e-4f) shapeBlend_ = set_.triangle ? 1.0f : 0.0f;
    if (barberOn || barberBlend_ > 0.001f) {
      barberPhase_ += set_.barber * 0.5 / rate_;
      barberPhase_ -= std::floor(barberPhase_);
    }
  }
}

// Steps in the same chunk size as process, so jitter draws are counted off in similar steps.
// idleCount records how many samples were really stepped, for resumeAfterIdle.
void Flanger::idleRun(int n) {
  // A requested snap ends the glides at once, since nothing is sounding that could click.
  if (snapRequest) {
    shapeBlend_ = set_.triangle ? 1.0f : 0.0f;
    stereo_ = set_.stereo;
    barberBlend_ = std::abs(set_.barber) > 0.001f ? 1.0f : 0.0f;
    snapRequest = false;
  }
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    idleStep(m);
    done += m;
  }
  idleCount += n;
}

// Restarts with empty lines and a mix rising from zero, but with the modulation where it would be
// after total idle samples.
void Flanger::resumeAfterIdle(std::int64_t total) {
  const double lfo = lfoPhase_, barber = barberPhase_;
  const std::uint32_t seed = seed_;
  const int jc = jitterCounter_;
  const float jv = jitterValue_, bb = barberBlend_, st = stereo_, sb = shapeBlend_;
  // Must be read before reset, which sets idleCount to zero.
  const std::int64_t k = idleCount;
  reset();
  lfoPhase_ = lfo;
  barberPhase_ = barber;
  // Only if idleRun stepped the state are its jitter and blends newer than the settings reset just
  // took; otherwise the reset values stand.
  if (k > 0) {
    seed_ = seed;
    jitterCounter_ = jc;
    jitterValue_ = jv;
    barberBlend_ = bb;
    stereo_ = st;
    shapeBlend_ = sb;
  }
  // Samples that idleRun did not step are made up in one jump, without jitter. With total 96000
  // and 48000 stepped at 48 kHz, one second is left, and a 0.3 Hz LFO moves on by 0.3 of a cycle.
  if (total - k > 0 && rate_ > 0.0) {
    const double sec = static_cast<double>(total - k) / rate_;
    barberPhase_ += set_.barber * 0.5 * sec;
    barberPhase_ -= std::floor(barberPhase_);
    lfoPhase_ += set_.rateHz * sec;
    lfoPhase_ -= std::floor(lfoPhase_);
  }
}

} // namespace vxnode::timefx
