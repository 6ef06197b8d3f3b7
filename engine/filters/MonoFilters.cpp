/*
 * Filters mono signals in place through a state-variable filter and a four-stage ladder, each able
 * to run at the base rate or at twice the rate between halfband samplers. Setting changes are
 * picked up through a dirty flag that the render and most tick paths test before using the
 * coefficients. The state-variable filter has one set of equations in several forms: sample by
 * sample with optional drive, as plain loops per response, as two filters interleaved, and as up
 * to two vectors of filters. States live in the filter objects, are copied to locals for block
 * loops and are written back at the end, so one filter must not appear twice in one call.
 * Non-finite results are zeroed or clear the states, so that a bad sample cannot circulate in the
 * feedback.
 */
#include "engine/filters/MonoFilters.h"
#include "engine/filters/SvfBaseCoefs.h"

#include "engine/filters/PolyHalfband2x.h"
#include "engine/simd/Vec8.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

constexpr float kFloorHz = 10.0f;
constexpr float kCeilingShare = 0.45f;
constexpr float kStateGain = 1.538f;
constexpr float kStateIn = 0.65f;
constexpr float kCompSpan = 4.1f * 0.25f;
constexpr float kCompShape = 1.8888f;
constexpr int kMinPreparedBlock = 8;
constexpr int kLadderBufferFactor = 8;

float tanOf(float cutoff, double rate) {
  // The ceiling keeps the angle below a quarter turn, where the tangent would blow up. At 44100 Hz
  // it is about 19845 Hz; calls with the doubled rate get twice that.
  const float ceiling = kCeilingShare * static_cast<float>(rate);
  const float fc = cutoff < kFloorHz ? kFloorHz : std::min(cutoff, ceiling);
  return static_cast<float>(std::tan(std::numbers::pi * static_cast<double>(fc) / rate));
}

// The drive's rational clip, exactly +-1 from +-3 on.
float clip3(float d) {
  const float A = std::clamp(d, -3.0f, 3.0f);
  return A * (A * A + 27.0f) / (9.0f * A * A + 27.0f);
}

// The ladder's tanh approximant, clamped to -5..5 before and -1..1 after.
float ladderTanh(float m) {
  m = std::clamp(m, -5.0f, 5.0f);
  const float w = m * m;
  const float t = m * (((w + 378.0f) * w + 17325.0f) * w + 135135.0f) / (((28.0f * w + 3150.0f) * w + 62370.0f) * w + 135135.0f);
  // The approximant slightly overshoots at the end of its range: at m = 5 it gives 4100675 /
  // 4100635, just above 1, which this second clamp removes.
  return std::clamp(t, -1.0f, 1.0f);
}

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

template <class Up, class Down>
void setHalfbandCoefs(Up& up, Down& down) {
  up.set_coefs(kHalfband12);
  down.set_coefs(kHalfband12);
  up.clear_buffers();
  down.clear_buffers();
}

} // namespace

// ---- FilterOs ----

FilterOs::FilterOs() { setHalfbandCoefs(up, down); }

// Two samples are held for each frame, so 64 frames need 128 floats. A negative count becomes an
// empty buffer instead of wrapping to a huge size.
void FilterOs::prepare(int maxFrames) { work.assign(2 * static_cast<std::size_t>(std::max(maxFrames, 0)), 0.0f); }

void FilterOs::clear() {
  up.clear_buffers();
  down.clear_buffers();
}

// Returns the work buffer holding 2n samples, to be filtered in place and then handed to
// downsampleToOut with the same n. The pointer lasts until the next prepare() resizes the buffer.
// Null means the factor is not 2 or n does not fit, and the sampler's history is then untouched.
float* FilterOs::upsampleToBuf(const float* in, int n) {
  if (factor != 2 || n < 0 || n > maxFrames()) return nullptr;
  up.process_block(work.data(), in, n);
  return work.data();
}

void FilterOs::downsampleToOut(float* out, int n) {
  if (factor != 2 || n < 0 || n > maxFrames()) return;
  down.process_block(out, work.data(), n);
}

// ---- SvfZdf ----

SvfZdf::SvfZdf() { setHalfbandCoefs(up, down); }

void SvfZdf::clearSamplers_() {
  up.clear_buffers();
  down.clear_buffers();
}

void SvfZdf::prepare(double rate, int maxBlock) {
  MonoInPlaceNode::prepare(rate, maxBlock);
  clearSamplers_();
  osEngaged = 0;
  dirty = 1;
}

void SvfZdf::reset() {
  clearSamplers_();
  osEngaged = 0;
  ic1 = ic2 = 0.0f;
}

// Fills the base-rate set and lowers dirty, but leaves the double-rate set as it was; tickOs2
// relies on the full refreshCoefs(). Q must not be zero. With g = 1 and Q = 0.5, k is 2 and a1, a2
// and a3 all come to 0.25.
void refreshSvfBaseCoefs(SvfZdf& f) {
  f.k = 1.0f / f.Q;
  f.g = tanOf(f.cutoff, f.sampleRate());
  f.a1 = 1.0f / ((f.k + f.g) * f.g + 1.0f);
  f.a2 = f.a1 * f.g;
  f.a3 = f.a2 * f.g;
  f.dirty = 0;
}

void SvfZdf::refreshCoefs() {
  refreshSvfBaseCoefs(*this);
  // The same cutoff is a smaller angle at the doubled rate: 1 kHz at 48 kHz gives g of about
  // 0.0655 and g2 of about 0.0327. Using one set for both rates would detune the filter.
  g2 = tanOf(cutoff, 2.0 * sampleRate_);
  a1x2 = 1.0f / ((k + g2) * g2 + 1.0f);
  a2x2 = a1x2 * g2;
  a3x2 = a2x2 * g2;
  dirty = 0;
}

void SvfZdf::takeCoefsOf(const SvfZdf& o) {
  // Coefficients depend on cutoff, Q and rate alone, so a match on these three, with the peer up
  // to date, saves two tangents. Mode, drive and states are not taken over.
  if (o.dirty || o.sampleRate_ != sampleRate_ || o.cutoff != cutoff || o.Q != Q) {
    refreshCoefs();
    return;
  }
  k = o.k;
  g = o.g;
  a1 = o.a1;
  a2 = o.a2;
  a3 = o.a3;
  g2 = o.g2;
  a1x2 = o.a1x2;
  a2x2 = o.a2x2;
  a3x2 = o.a3x2;
  dirty = 0;
}

// Solves the trapezoidal two-integrator loop directly, without a sample of delay in the feedback.
// The coefficients are arguments so that the same code serves the base rate and the doubled rate;
// k is the same for both.
float SvfZdf::tickCore_(float x, float c1, float c2, float c3) {
  const float e = x - ic2;
  const float band = c1 * ic1 + c2 * e;
  const float low = ic2 + c2 * ic1 + c3 * e;
  float p1 = 2.0f * band - ic1;
  float p2 = 2.0f * low - ic2;
  // Drive bends the states and not this sample's outputs, so it is first heard on the next sample.
  // Since 1.538 * 0.65 is about 1, small states pass nearly unchanged, while large ones stop at
  // 1.538 either way.
  if (drive) {
    p1 = kStateGain * clip3(kStateIn * p1);
    p2 = kStateGain * clip3(kStateIn * p2);
  }
  ic1 = finiteOr0(p1);
  ic2 = finiteOr0(p2);
  const float high = x - k * band - low;
  float y;
  switch (mode) {
  case kHighPass: y = high; break;
  case kBandPass: y = band; break;
  case kNotch: y = low + high; break;
  case kPeak: y = high - low; break;
  // As high is x - k * band - low, this sum equals x - 2 * k * band; the notch above likewise
  // equals x - k * band.
  case kAllPass: y = low + (high - k * band); break;
  default: y = low; break;
  }
  return finiteOr0(y);
}

// Gives three responses from one state update at the base rate. Unlike render() it does not test
// dirty, so the coefficients must be current before the call.
void SvfZdf::tickAll(float x, float& low, float& band, float& high) {
  const float e = x - ic2;
  band = a1 * ic1 + a2 * e;
  low = ic2 + a2 * ic1 + a3 * e;
  float p1 = 2.0f * band - ic1;
  float p2 = 2.0f * low - ic2;
  if (drive) {
    p1 = kStateGain * clip3(kStateIn * p1);
    p2 = kStateGain * clip3(kStateIn * p2);
  }
  ic1 = finiteOr0(p1);
  ic2 = finiteOr0(p2);
  // Must come before low and band are zeroed: it needs their raw values, so a non-finite one also
  // turns high into 0.
  high = finiteOr0(x - k * band - low);
  low = finiteOr0(low);
  band = finiteOr0(band);
}

namespace {

// One sample of one response without drive: the arithmetic of tickCore_,
// with the response chosen at compile time and the state in registers.
template <int M>
inline float svfPlainStep(float x, float c1, float c2, float c3, float k, float& ic1, float& ic2) {
  const float e = x - ic2;
  const float band = c1 * ic1 + c2 * e;
  const float low = ic2 + c2 * ic1 + c3 * e;
  ic1 = finiteOr0(2.0f * band - ic1);
  ic2 = finiteOr0(2.0f * low - ic2);
  const float high = x - k * band - low;
  float y;
  if constexpr (M == SvfZdf::kHighPass) y = high;
  else if constexpr (M == SvfZdf::kBandPass) y = band;
  else if constexpr (M == SvfZdf::kNotch) y = low + high;
  else if constexpr (M == SvfZdf::kPeak) y = high - low;
  else if constexpr (M == SvfZdf::kAllPass) y = low + (high - k * band);
  else y = low;
  return finiteOr0(y);
}

template <int M>
void svfRunPlain(float* buffer, int frames, SvfZdf& f) {
  // Coefficients in locals: the block could alias the filter's own floats.
  const float a1 = f.a1, a2 = f.a2, a3 = f.a3, k = f.k;
  float s1 = f.ic1, s2 = f.ic2;
  for (int i = 0; i < frames; ++i) buffer[i] = svfPlainStep<M>(buffer[i], a1, a2, a3, k, s1, s2);
  f.ic1 = s1;
  f.ic2 = s2;
}

// Two filters of one response over two blocks in one pass, so the two
// chains overlap in the processor.
template <int M>
void svfRunPlainPair(float* x0, float* x1, int frames, SvfZdf& f0, SvfZdf& f1) {
  const float a1 = f0.a1, a2 = f0.a2, a3 = f0.a3, k0 = f0.k;
  const float b1 = f1.a1, b2 = f1.a2, b3 = f1.a3, k1 = f1.k;
  float s1 = f0.ic1, s2 = f0.ic2, t1 = f1.ic1, t2 = f1.ic2;
  for (int i = 0; i < frames; ++i) {
    x0[i] = svfPlainStep<M>(x0[i], a1, a2, a3, k0, s1, s2);
    x1[i] = svfPlainStep<M>(x1[i], b1, b2, b3, k1, t1, t2);
  }
  f0.ic1 = s1;
  f0.ic2 = s2;
  f1.ic1 = t1;
  f1.ic2 = t2;
}

} // namespace

void SvfZdf::renderPair(SvfZdf& f0, float* x0, SvfZdf& f1, float* x1, int frames) {
  if (f0.dirty) f0.refreshCoefs();
  if (f1.dirty) f1.refreshCoefs();
  // The paired loop has no drive and a single response chosen at compile time, so other
  // combinations run one filter after the other with the same results as separate calls.
  if (f0.drive || f1.drive || f0.mode != f1.mode) {
    f0.render(x0, frames);
    f1.render(x1, frames);
    return;
  }
  switch (f0.mode) {
  case kHighPass: svfRunPlainPair<kHighPass>(x0, x1, frames, f0, f1); break;
  case kBandPass: svfRunPlainPair<kBandPass>(x0, x1, frames, f0, f1); break;
  case kNotch: svfRunPlainPair<kNotch>(x0, x1, frames, f0, f1); break;
  case kPeak: svfRunPlainPair<kPeak>(x0, x1, frames, f0, f1); break;
  case kAllPass: svfRunPlainPair<kAllPass>(x0, x1, frames, f0, f1); break;
  default: svfRunPlainPair<kLowPass>(x0, x1, frames, f0, f1); break;
  }
}

namespace {

// One stage's coefficients and states, one filter per vector lane.
struct SvfLanes {
  // Lanes past the count load zero coefficients and states. They take part in the arithmetic, but
  // store() skips them.
  vxsimd::F8 c1, c2, c3, k, s1, s2;
  void load(SvfZdf* const* f, int count) {
    alignas(32) float a[6][SvfZdf::kLanes] = {};
    for (int i = 0; i < count; ++i) {
      SvfZdf& z = *f[i];
      // Refreshing here is what lets the lane loops run without testing dirty on each sample.
      if (z.dirty) z.refreshCoefs();
      a[0][i] = z.a1;
      a[1][i] = z.a2;
      a[2][i] = z.a3;
      a[3][i] = z.k;
      a[4][i] = z.ic1;
      a[5][i] = z.ic2;
    }
    c1 = vxsimd::F8::load(a[0]);
    c2 = vxsimd::F8::load(a[1]);
    c3 = vxsimd::F8::load(a[2]);
    k = vxsimd::F8::load(a[3]);
    s1 = vxsimd::F8::load(a[4]);
    s2 = vxsimd::F8::load(a[5]);
  }
  void store(SvfZdf* const* f, int count) const {
    alignas(32) float a[2][SvfZdf::kLanes];
    s1.store(a[0]);
    s2.store(a[1]);
    for (int i = 0; i < count; ++i) {
      f[i]->ic1 = a[0][i];
      f[i]->ic2 = a[1][i];
    }
  }
  // svfPlainStep lane by lane; lanes outside `live` keep their states, unless
  // every lane is live (kAll), when no lane needs its old state kept.
  template <int M, bool kAll = false> vxsimd::F8 step(vxsimd::F8 x, vxsimd::M8 live) {
    using vxsimd::F8;
    const F8 two(2.0f);
    const F8 e = x - s2;
    const F8 band = c1 * s1 + c2 * e;
    const F8 low = s2 + c2 * s1 + c3 * e;
    if constexpr (kAll) {
      s1 = vxsimd::zeroNonFinite(two * band - s1);
      s2 = vxsimd::zeroNonFinite(two * low - s2);
    } else {
      s1 = vxsimd::select(live, vxsimd::zeroNonFinite(two * band - s1), s1);
      s2 = vxsimd::select(live, vxsimd::zeroNonFinite(two * low - s2), s2);
    }
    const F8 high = x - k * band - low;
    F8 y;
    if constexpr (M == SvfZdf::kHighPass) y = high;
    else if constexpr (M == SvfZdf::kBandPass) y = band;
    else if constexpr (M == SvfZdf::kNotch) y = low + high;
    else if constexpr (M == SvfZdf::kPeak) y = high - low;
    else if constexpr (M == SvfZdf::kAllPass) y = low + (high - k * band);
    else y = low;
    return vxsimd::zeroNonFinite(y);
  }
};

// An 8 x 8 block of floats transposed in place: row i, element k becomes row k, element i.
inline void transpose8(__m256* r) {
  // Three rounds: unpack interleaves neighbouring rows, the shuffles join pairs into fours, and
  // the permutes join the 128-bit halves. For row 0, t0 begins with element 0 of rows 0 and 1, u0
  // with that of rows 0 to 3, and u4 supplies rows 4 to 7. Applying it twice restores the block,
  // so the same function serves loading and storing.
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// G groups of eight lanes, each group one vector: the groups' steps are
// independent, so interleaving them in one loop lets the processor overlap
// their chains, each sample's step waiting on the one before. Every lane
// runs the same operations in the same order whatever G is.
template <int M, bool Two, int G>
void svfRunLanes(SvfZdf* const* first, SvfZdf* const* second, float* const* x, const int* frames, int count) {
  using vxsimd::F8;
  constexpr int N = SvfZdf::kLanes;
  SvfLanes a[G], b[G];
  int in[G];
  for (int g = 0; g < G; ++g) {
    // Filters in this group: a count of 11 gives 8 and then 3.
    in[g] = std::clamp(count - g * N, 0, N);
    a[g].load(first + g * N, in[g]);
    if constexpr (Two) b[g].load(second + g * N, in[g]);
  }
  alignas(32) float lenF[G][N] = {};
  int longest = 0;
  for (int i = 0; i < count; ++i) {
    // Lengths are floats so that a vector compare against the frame index can yield the live mask;
    // both are exact up to 2^24.
    lenF[i / N][i % N] = static_cast<float>(frames[i]);
    longest = std::max(longest, frames[i]);
  }
  F8 len[G];
  float* p[G][N];
  for (int g = 0; g < G; ++g) {
    len[g] = F8::load(lenF[g]);
    // Spare lanes read the group's first block, giving the vector loads a valid address; their
    // results are not written back. This needs at least one filter in each group.
    for (int i = 0; i < N; ++i) p[g][i] = x[g * N + (i < in[g] ? i : 0)];
  }
  // Lanes past count are never stored back, so when the blocks are all of a
  // length no lane's state needs keeping.
  bool allLong = true;
  for (int i = 0; i < count; ++i) allLong = allLong && frames[i] == longest;
  // Eight frames of the eight blocks at a time: loaded row by row and turned
  // into one vector a frame, then back, instead of gathered frame by frame.
  auto rows = [&]<bool kAll>(int end) {
    // Handles whole runs of eight frames and leaves the rest to the loop below. Blocks are read
    // and written up to the longest length, so shorter ones need that much room, and what lands
    // past their own end is not meaningful output.
    for (int j = 0; j + N <= end; j += N) {
      __m256 v[G][N];
      for (int g = 0; g < G; ++g) {
        for (int i = 0; i < N; ++i) v[g][i] = _mm256_loadu_ps(p[g][i] + j);
        transpose8(v[g]);
      }
      for (int k = 0; k < N; ++k) {
        const F8 at(static_cast<float>(j + k));
        for (int g = 0; g < G; ++g) {
          // A block of 5 frames is live for indices 0 to 4; from 5 on its states are held, so its
          // next block continues from its own last sample.
          const vxsimd::M8 live = at < len[g];
          F8 y = a[g].template step<M, kAll>(F8(v[g][k]), live);
          // The second filter takes the first one's output of the same frame, which gives the same
          // result as running the two over the block in turn.
          if constexpr (Two) y = b[g].template step<M, kAll>(y, live);
          v[g][k] = y.v;
        }
      }
      for (int g = 0; g < G; ++g) {
        transpose8(v[g]);
        for (int i = 0; i < in[g]; ++i) _mm256_storeu_ps(p[g][i] + j, v[g][i]);
      }
    }
  };
  if (allLong)
    rows.template operator()<true>(longest);
  else
    rows.template operator()<false>(longest);
  // First frame not covered by the rows: with a longest block of 100 this is 96, and four frames
  // remain.
  int j = longest - longest % N;
  alignas(32) float t[G][N];
  for (; j < longest; ++j) {
    const F8 at(static_cast<float>(j));
    for (int g = 0; g < G; ++g) {
      float* const* q = p[g];
      const vxsimd::M8 live = at < len[g];
      F8 y = a[g].template step<M>(F8::set(q[0][j], q[1][j], q[2][j], q[3][j], q[4][j], q[5][j], q[6][j], q[7][j]), live);
      if constexpr (Two) y = b[g].template step<M>(y, live);
      y.store(t[g]);
    }
    for (int g = 0; g < G; ++g)
      for (int i = 0; i < in[g]; ++i) p[g][i][j] = t[g][i];
  }
  for (int g = 0; g < G; ++g) {
    a[g].store(first + g * N, in[g]);
    if constexpr (Two) b[g].store(second + g * N, in[g]);
  }
}

template <int M, bool Two>
void svfRunLanesCount(SvfZdf* const* first, SvfZdf* const* second, float* const* x, const int* frames, int count) {
  // A second group is used only when it has at least one filter; otherwise svfRunLanes would read
  // x[8] beyond the caller's list.
  if (count > SvfZdf::kLanes)
    svfRunLanes<M, Two, 2>(first, second, x, frames, count);
  else
    svfRunLanes<M, Two, 1>(first, second, x, frames, count);
}

template <bool Two>
void svfRunLanesMode(int mode, SvfZdf* const* first, SvfZdf* const* second, float* const* x, const int* frames, int count) {
  switch (mode) {
  case SvfZdf::kHighPass: svfRunLanesCount<SvfZdf::kHighPass, Two>(first, second, x, frames, count); break;
  case SvfZdf::kBandPass: svfRunLanesCount<SvfZdf::kBandPass, Two>(first, second, x, frames, count); break;
  case SvfZdf::kNotch: svfRunLanesCount<SvfZdf::kNotch, Two>(first, second, x, frames, count); break;
  case SvfZdf::kPeak: svfRunLanesCount<SvfZdf::kPeak, Two>(first, second, x, frames, count); break;
  case SvfZdf::kAllPass: svfRunLanesCount<SvfZdf::kAllPass, Two>(first, second, x, frames, count); break;
  default: svfRunLanesCount<SvfZdf::kLowPass, Two>(first, second, x, frames, count); break;
  }
}

} // namespace

void SvfZdf::renderLanes(SvfZdf* const* first, SvfZdf* const* second, float* const* x, const int* frames, int count) {
  if (count <= 0) return;
  // Filters beyond the limit are left unprocessed. svfRunLanes is used with at most two groups, so
  // the limit must not exceed sixteen.
  count = std::min(count, kMaxLanes);
  // The mode of first[0] serves each lane and both stages, and drive is not consulted, so callers
  // must group undriven filters of one response.
  if (second)
    svfRunLanesMode<true>(first[0]->mode, first, second, x, frames, count);
  else
    svfRunLanesMode<false>(first[0]->mode, first, second, x, frames, count);
}

void SvfZdf::render(float* buffer, int frames) {
  if (dirty) refreshCoefs();
  if (drive) {
    for (int i = 0; i < frames; ++i) buffer[i] = tickCore_(buffer[i], a1, a2, a3);
    return;
  }
  switch (mode) {
  case kHighPass: svfRunPlain<kHighPass>(buffer, frames, *this); break;
  case kBandPass: svfRunPlain<kBandPass>(buffer, frames, *this); break;
  case kNotch: svfRunPlain<kNotch>(buffer, frames, *this); break;
  case kPeak: svfRunPlain<kPeak>(buffer, frames, *this); break;
  case kAllPass: svfRunPlain<kAllPass>(buffer, frames, *this); break;
  default: svfRunPlain<kLowPass>(buffer, frames, *this); break;
  }
}

float SvfZdf::tickOs2(float x) {
  if (dirty) refreshCoefs();
  float u0, u1;
  up.process_sample(u0, u1, x);
  if (std::isfinite(u0) && std::isfinite(u1)) {
    // Braces guarantee left-to-right evaluation, which matters because each call advances ic1 and
    // ic2; u0 is the earlier sample.
    const float pair[2] = {tickCore_(u0, a1x2, a2x2, a3x2), tickCore_(u1, a1x2, a2x2, a3x2)};
    const float r = down.process_sample(pair);
    if (std::isfinite(r)) return r;
  }
  // A non-finite sample may sit in the samplers' history and would spoil later outputs, so both
  // samplers and the states restart together.
  clearSamplers_();
  ic1 = ic2 = 0.0f;
  return 0.0f;
}

float SvfZdf::tickAuto(float x) {
  if (dirty) refreshCoefs();
  // Once engaged, the double-rate path stays in use even after drive is switched off, until
  // reset() or prepare(). This avoids jumping between paths with different delay while sound is
  // running.
  if (!drive && !osEngaged) return tickCore_(x, a1, a2, a3);
  if (!osEngaged) {
    clearSamplers_();
    osEngaged = 1;
  }
  return tickOs2(x);
}

// ---- TransistorLadder ----

TransistorLadder::TransistorLadder() { setHalfbandCoefs(up, down); }

void TransistorLadder::prepare(double rate, int maxBlock) {
  MonoInPlaceNode::prepare(rate, maxBlock);
  // Frames the block sampler can take at once: a maxBlock of 256 gives 1024, and anything below 8
  // gives 32.
  blockOs.prepare(kLadderBufferFactor * std::max(maxBlock, kMinPreparedBlock) / 2);
  up.clear_buffers();
  down.clear_buffers();
}

// Clears the stages and the block sampler. The per-sample pair, up and down, is separate and is
// cleared by reset().
void TransistorLadder::clearAll_() {
  std::fill(std::begin(s), std::end(s), 0.0f);
  blockOs.clear();
  std::fill(blockOs.work.begin(), blockOs.work.end(), 0.0f);
}

void TransistorLadder::reset() {
  clearAll_();
  up.clear_buffers();
  down.clear_buffers();
  osEngaged = 0;
}

void TransistorLadder::refreshCoefs() {
  g = tanOf(cutoff, sampleRate_);
  G = g / (g + 1.0f);
  const float gx2 = tanOf(cutoff, 2.0 * sampleRate_);
  G2 = gx2 / (gx2 + 1.0f);
  k = 4.0f * resonance;
  dirty = 0;
}

// Runs one sample on the states passed in, so block loops can work on a local copy. y4 is handed
// back apart from the result because callers test it for failure whichever response is returned.
float TransistorLadder::step_(float x, float Gc, float* st, float& y4) const {
  float c = std::clamp(compensation, 0.0f, 1.0f);
  if (slope24) c = 1.0f - std::pow(1.0f - c, kCompShape);
  const float xi = (1.0f + c * kCompSpan) * x;
  // What the four states alone would contribute to the fourth output in this sample.
  const float S = (1.0f - Gc) * (st[3] + Gc * (st[2] + Gc * (st[1] + Gc * st[0])));
  const float G4 = (Gc * Gc) * (Gc * Gc);
  // Predicts the fourth output from the linear loop and feeds that back, avoiding a delay in the
  // feedback. With zero states, Gc = 0.5, k = 4 and xi = 1, G4 is 0.0625, the prediction is 0.05
  // and xf is 0.8.
  const float xf = xi - k * (S + G4 * (xi - k * S) / (1.0f + k * G4));
  const float v = ladderTanh(xf);
  const float y1 = st[0] + Gc * (v - st[0]);
  const float y2 = st[1] + Gc * (y1 - st[1]);
  const float y3 = st[2] + Gc * (y2 - st[2]);
  y4 = st[3] + Gc * (y3 - st[3]);
  // The states move after all four outputs are known, since each output is computed from the old
  // state.
  st[0] = 2.0f * y1 - st[0];
  st[1] = 2.0f * y2 - st[1];
  st[2] = 2.0f * y3 - st[2];
  st[3] = 2.0f * y4 - st[3];
  if (slope24) {
    if (mode == 1) return 2.0f * y3 - y2 - y4;
    // The weights sum to zero, so a constant signal, for which all taps settle to v, is cancelled.
    if (mode == 2) return v - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
    return y4;
  }
  if (mode == 1) return y1 - y2;
  if (mode == 2) return v - 2.0f * y1 + y2;
  return y2;
}

float TransistorLadder::kernel1_(float x, float Gc) {
  float y4;
  const float y = step_(x, Gc, s, y4);
  if (!std::isfinite(y4)) {
    std::fill(std::begin(s), std::end(s), 0.0f);
    return 0.0f;
  }
  return y;
}

float TransistorLadder::tick(float x) {
  if (dirty) refreshCoefs();
  return kernel1_(x, G);
}

float TransistorLadder::tickOs2(float x) {
  if (dirty) refreshCoefs();
  float u0, u1;
  up.process_sample(u0, u1, x);
  if (std::isfinite(u0) && std::isfinite(u1)) {
    const float pair[2] = {kernel1_(u0, G2), kernel1_(u1, G2)};
    const float r = down.process_sample(pair);
    if (std::isfinite(r)) return r;
  }
  std::fill(std::begin(s), std::end(s), 0.0f);
  up.clear_buffers();
  down.clear_buffers();
  return 0.0f;
}

void TransistorLadder::runKernel(float* buffer, int frames, float Gc, float kc) {
  const float kSaved = k;
  // step_ reads the loop gain from the member, so the caller's value is swapped in for the run and
  // the old one restored before any return.
  k = kc;
  float st[4] = {s[0], s[1], s[2], s[3]};
  float y4 = 0.0f;
  for (int i = 0; i < frames; ++i) buffer[i] = step_(buffer[i], Gc, st, y4);
  k = kSaved;
  // Testing the last sample is enough: a non-finite fourth state makes each later y4 non-finite
  // too. The whole block is then silenced, as the point of failure is not known.
  if (frames > 0 && !std::isfinite(y4)) {
    std::fill(buffer, buffer + frames, 0.0f);
    clearAll_();
    return;
  }
  std::copy(std::begin(st), std::end(st), std::begin(s));
}

void TransistorLadder::render(float* buffer, int frames) {
  if (dirty) refreshCoefs();
  const int wanted = resonance > kOsResonance ? 2 : 1;
  // The factor is raised here but not lowered, so resonance moving around the threshold does not
  // switch rates back and forth. The old states belong to the other rate and are cleared.
  if (blockOs.factor < wanted) {
    blockOs.setFactor(wanted);
    clearAll_();
    refreshCoefs();
  }
  if (blockOs.factor != 2) {
    runKernel(buffer, frames, G, k);
    return;
  }
  // The work buffer was sized at preparation: longer blocks run in pieces.
  const int piece = std::max(blockOs.maxFrames(), 1);
  // With pieces of 1024, a block of 2500 frames runs as 1024, 1024 and 452; states and sampler
  // history carry over between them.
  for (int done = 0; done < frames; done += piece) {
    const int n = std::min(piece, frames - done);
    float* os = blockOs.upsampleToBuf(buffer + done, n);
    // When the buffer cannot take the piece, the remaining samples stay as they came in.
    if (os == nullptr) return;
    const float gx2 = tanOf(cutoff, 2.0 * sampleRate_);
    runKernel(os, 2 * n, gx2 / (gx2 + 1.0f), k);
    blockOs.downsampleToOut(buffer + done, n);
  }
}

} // namespace vxnode
