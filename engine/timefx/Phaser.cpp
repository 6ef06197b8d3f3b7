#include "engine/timefx/Phaser.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
constexpr std::array<float, 6> kFib = {0.618f, 0.764f, 1.0f, 1.236f, 1.382f, 1.618f};
constexpr std::array<float, 6> kPiT = {0.5f, 0.785f, 1.0f, 1.272f, 1.571f, 1.91f};
constexpr std::array<float, 6> kPhi = {0.382f, 0.618f, 1.0f, 1.382f, 1.618f, 2.0f};
constexpr std::array<float, 6> kTesla = {0.333f, 0.5f, 1.0f, 1.333f, 1.5f, 2.0f};
constexpr std::array<float, 5> kSweep = {20.0f, 2584.0f / 377.0f, 3141.59f / 314.159f, 6128.0f / 130.4f, 3690.0f / 369.0f};

float pade(float z) {
  z = std::clamp(z, -5.0f, 5.0f);
  const float z2 = z * z;
  const float y = z * (135135.0f + z2 * (17325.0f + z2 * (378.0f + z2))) / (135135.0f + z2 * (62370.0f + z2 * (3150.0f + 28.0f * z2)));
  return std::clamp(y, -1.0f, 1.0f);
}
double logCosh(double z) {
  const double a = std::abs(z);
  return a + std::log1p(std::exp(-2.0 * a)) - 0.6931471805599453;
}
float coef(double seconds, double rate) { return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate))); }

// The all-pass coefficients of stages k..k+7 around frequency f: the angle
// stays within 0..pi/2, so no wrapping is needed.
__m256 stageCoefs8(const float* q, __m256 vf, __m256 hi, __m256 sr) {
  const __m256 lo = _mm256_set1_ps(20.0f), pi = _mm256_set1_ps(kPi), quarter = _mm256_set1_ps(kPi * 0.5f);
  const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(q), vf), lo), hi);
  const __m256 w = _mm256_div_ps(_mm256_mul_ps(pi, c), sr);
  const __m256 sn = fastSinHalfTurn8(w), co = fastSinHalfTurn8(_mm256_add_ps(w, quarter));
  return _mm256_div_ps(_mm256_sub_ps(sn, co), _mm256_max_ps(_mm256_add_ps(sn, co), _mm256_set1_ps(1e-6f)));
}

// Eight left and eight right values stored side by side, left first.
void storeSideBySide(float* lr, __m256 vl, __m256 vr) {
  const __m256 lo = _mm256_unpacklo_ps(vl, vr), up = _mm256_unpackhi_ps(vl, vr);
  _mm256_storeu_ps(lr, _mm256_permute2f128_ps(lo, up, 0x20));
  _mm256_storeu_ps(lr + 8, _mm256_permute2f128_ps(lo, up, 0x31));
}

// The coefficients of both channels, left and right of each stage side by
// side (2 * live values, rounded up to whole groups of eight stages).
void stageCoefsPair(const float* q, float fL, float fR, float fsr, int live, float* akLR) {
  const __m256 hi = _mm256_set1_ps(0.49f * fsr), sr = _mm256_set1_ps(fsr);
  const __m256 vfL = _mm256_set1_ps(fL), vfR = _mm256_set1_ps(fR);
  for (int k = 0; k < live; k += 8)
    storeSideBySide(akLR + 2 * k, stageCoefs8(q + k, vfL, hi, sr), stageCoefs8(q + k, vfR, hi, sr));
}

// The feedback band of eight samples from their corners f: the all-pass
// coefficient at its corner and its one-pole factors lambda and eta. The angle stays within 0..pi, where the sine needs no wrapping.
struct Band8 {
  __m256 a, lambda, eta;
};
Band8 band8(__m256 f, float fsr) {
  const __m256 fc = _mm256_min_ps(_mm256_set1_ps(0.49f * fsr), _mm256_max_ps(_mm256_set1_ps(20.0f), f));
  const __m256 w0 = _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(kPi), fc), _mm256_set1_ps(fsr));
  const __m256 s0 = fastSinHalfTurn8(w0), co0 = fastSinHalfTurn8(_mm256_add_ps(w0, _mm256_set1_ps(kPi * 0.5f)));
  const __m256 sum0 = _mm256_max_ps(_mm256_add_ps(s0, co0), _mm256_set1_ps(1e-6f));
  const __m256 g0 = _mm256_div_ps(s0, sum0);
  Band8 b;
  b.a = _mm256_div_ps(_mm256_sub_ps(s0, co0), sum0);
  b.lambda = _mm256_min_ps(_mm256_mul_ps(_mm256_set1_ps(20.0f), g0), _mm256_set1_ps(0.9f));
  b.eta = _mm256_mul_ps(_mm256_set1_ps(0.05f), g0);
  return b;
}

// Two channels in the low lanes of a vector (the upper lanes repeat them).
__m128 pair(float l, float r) { return _mm_setr_ps(l, r, l, r); }
__m128 loadPair(const float* p) {
  const __m128 v = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
  return _mm_movelh_ps(v, v);
}
void storePair(float* p, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }

// pade on each lane, clamping as std::clamp does (a NaN passes through).
[[gnu::always_inline]] inline __m128 pade4(__m128 z) {
  z = _mm_min_ps(_mm_set1_ps(5.0f), _mm_max_ps(_mm_set1_ps(-5.0f), z));
  const __m128 z2 = _mm_mul_ps(z, z);
  const __m128 num =
      _mm_mul_ps(z, _mm_add_ps(_mm_set1_ps(135135.0f),
                               _mm_mul_ps(z2, _mm_add_ps(_mm_set1_ps(17325.0f), _mm_mul_ps(z2, _mm_add_ps(_mm_set1_ps(378.0f), z2))))));
  const __m128 den = _mm_add_ps(
      _mm_set1_ps(135135.0f),
      _mm_mul_ps(z2, _mm_add_ps(_mm_set1_ps(62370.0f), _mm_mul_ps(z2, _mm_add_ps(_mm_set1_ps(3150.0f), _mm_mul_ps(_mm_set1_ps(28.0f), z2))))));
  const __m128 y = _mm_div_ps(num, den);
  return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), y));
}

// The input to the first stage with the feedback solved, from the input gx,
// the feedback amount phi and drive gain g, the band's factors, its two
// low-passes A and B, and the last stage's gain G and offset S.
[[gnu::always_inline]] inline __m128 solvedInput(__m128 gx, __m128 vphi, float g, __m128 lambda, __m128 eta, __m128 A,
                                                 __m128 B, __m128 G, __m128 S) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 oneMinusEta = _mm_sub_ps(one, eta), oneMinusLambda = _mm_sub_ps(one, lambda);
  const __m128 pe = _mm_mul_ps(vphi, oneMinusEta);
  const __m128 u0 = _mm_div_ps(
      _mm_add_ps(gx, _mm_mul_ps(pe, _mm_add_ps(_mm_sub_ps(_mm_mul_ps(oneMinusLambda, A), B), _mm_mul_ps(lambda, S)))),
      _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(pe, lambda), G)));
  const __m128 y0 = _mm_add_ps(_mm_mul_ps(G, u0), S);
  const __m128 bp = _mm_mul_ps(oneMinusEta, _mm_sub_ps(_mm_add_ps(_mm_mul_ps(lambda, y0), _mm_mul_ps(oneMinusLambda, A)), B));
  const __m128 vg = _mm_set1_ps(g);
  // Without drive the gain is 1, and dividing by it changes nothing.
  const __m128 fbSat = _mm_mul_ps(vphi, pade4(_mm_mul_ps(vg, bp)));
  return _mm_add_ps(gx, g == 1.0f ? fbSat : _mm_div_ps(fbSat, vg));
}
} // namespace

void Phaser::prepare(double rate) {
  sampleRate_ = rate;
  hpCoef_ = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hpHz_ / rate)), 0.0f, 1.0f);
  coef5ms_ = std::clamp(coef(0.005, rate), 0.0f, 1.0f);
  coef10Hz_ = static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 10.0 / rate));
  coef15ms_ = std::clamp(coef(0.015, rate), 0.0f, 1.0f);
  coef3ms_ = coef(0.003, rate);
  coef80ms_ = coef(0.08, rate);
  fbEnv_ = 0.0f;
  reset();
}

void Phaser::clearStates_() {
  drivePrevL_ = drivePrevR_ = hpLpL_ = hpLpR_ = 0.0f;
  apState_.fill(0.0f);
  fbEnv_ = fbLpL_ = fbLpR_ = fbLp2L_ = fbLp2R_ = 0.0f;
}

void Phaser::reset() {
  stageFade_ = 1.0f;
  prevStages_ = liveStages_ = stages_;
  depthSmooth_ = depth_;
  feedbackSmooth_ = feedback_;
  mixSmooth = 0.0f;
  centerSmooth_ = centerHz_;
  driveSmooth_ = drive_;
  manualSmooth_ = manual_;
  depth3dSmooth_ = depth3d_;
  wetPanSmooth_ = wetPan_;
  midSideSmooth_ = midSide_;
  stereoSmooth_ = stereoOffset_;
  clearStates_();
  driveGainCached_ = driveMakeup_ = 1.0f;
  clockToOrigin_();
  lfoOutL_ = lfoOutR_ = lfoShape_ == 2 ? 1.0f : 0.0f;
  envLevel_ = 0.0f;
  envMapped_ = 0.5f;
  idleTicked_ = 0;
  snapOnIdle = false;
  silentSamples_ = 0;
}

void Phaser::setSettings(const PhaserSettings& s) {
  mix = std::clamp(s.mix, 0.0f, 1.0f);
  rateHz_ = std::max(0.0f, s.rateHz);
  depth_ = std::clamp(s.depth, 0.0f, 1.0f);
  feedback_ = std::clamp(s.feedback, -1.0f, 1.0f);
  centerHz_ = std::clamp(s.centreHz, 20.0f, 16000.0f);
  const int st = kMap[static_cast<std::size_t>(std::clamp(s.stagesIndex, 0, 5))];
  if (st != stages_) {
    if (stageFade_ < 1.0f && st == prevStages_) {
      prevStages_ = stages_;
      stages_ = st;
      stageFade_ = 1.0f - stageFade_;
    } else {
      const int old = stages_;
      prevStages_ = stages_;
      stages_ = st;
      stageFade_ = 0.0f;
      const int need = std::max(st, old);
      if (liveStages_ < need) {
        std::fill(apState_.begin() + 2 * liveStages_, apState_.begin() + 2 * need, 0.0f);
        liveStages_ = need;
      }
    }
  }
  sacredMode_ = std::clamp(s.numberSet, 0, 4);
  stereoOffset_ = std::clamp(s.stereo, 0.0f, 0.5f);
  jitterAmount_ = std::clamp(s.jitter, 0.0f, 1.0f);
  depth3d_ = std::clamp(s.depth3d, 0.0f, 1.0f);
  lfoShape_ = std::clamp(s.lfoShape, 0, 3);
  drive_ = std::clamp(s.drive, 0.0f, 1.0f);
  manual_ = std::clamp(s.manual, 0.0f, 1.0f);
  wetPan_ = std::clamp(s.wetPan, -1.0f, 1.0f);
  const float h = std::clamp(s.hpHz, 10.0f, 2000.0f);
  if (std::abs(h - hpHz_) > 0.5f) {
    hpHz_ = h;
    hpCoef_ = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * h / sampleRate_)), 0.0f, 1.0f);
  }
  midSide_ = std::clamp(s.midSide, 0.0f, 1.0f);
}

float Phaser::rate_(int n) {
  float r = rateHz_;
  if (jitterAmount_ > 0.001f) {
    jitterCounter_ += n;
    const int p = std::max(1, static_cast<int>(0.05 * sampleRate_));
    bool drew = false;
    while (jitterCounter_ >= p) {
      xorshift(jitterSeed_);
      jitterCounter_ -= p;
      drew = true;
    }
    if (drew) jitterValue_ = (static_cast<float>(jitterSeed_ & 0xFFFFFFu) * (1.0f / 16777216.0f) - 0.5f) * 2.0f * 0.05f;
    r = std::max(0.0f, r * (1.0f + jitterAmount_ * jitterValue_));
  }
  return r;
}

void Phaser::lfo_(float& lL, float& lR, float sigma) {
  stereoSmooth_ += (stereoOffset_ - stereoSmooth_) * coef10Hz_;
  const float p = static_cast<float>(lfoPhase_);
  const float o = stereoSmooth_ + 0.5f * depth3dSmooth_;
  float pR = p + o;
  pR -= std::floor(pR);
  switch (lfoShape_) {
  case 1:
    lL = 4.0f * std::abs(p - 0.5f) - 1.0f;
    lR = 4.0f * std::abs(pR - 0.5f) - 1.0f;
    break;
  case 2:
    lfoOutL_ += std::clamp((p < 0.5f ? 1.0f : -1.0f) - lfoOutL_, -sigma, sigma);
    lfoOutR_ += std::clamp((pR < 0.5f ? 1.0f : -1.0f) - lfoOutR_, -sigma, sigma);
    lL = lfoOutL_;
    lR = lfoOutR_;
    break;
  case 3: {
    const float fo = o - std::floor(o);
    auto draw = [this] { return static_cast<float>(xorshift(shSeed_) & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f; };
    if (prevPhase_ > p) {
      shTargetL_ = draw();
      if (fo == 0.0f) shTargetR_ = draw();
    } else {
      const float t = 1.0f - fo;
      if (fo != 0.0f && prevPhase_ < t && t <= p) shTargetR_ = draw();
    }
    lfoOutL_ += std::clamp(shTargetL_ - lfoOutL_, -sigma, sigma);
    lfoOutR_ += std::clamp(shTargetR_ - lfoOutR_, -sigma, sigma);
    lL = lfoOutL_;
    lR = lfoOutR_;
    break;
  }
  default:
    lL = fastSin(kTwoPi * p);
    lR = fastSin(kTwoPi * pR);
  }
  if (lfoShape_ < 2) {
    lfoOutL_ = lL;
    lfoOutR_ = lR;
  }
  prevPhase_ = p;
}

void Phaser::process(float* left, float* right, int n) {
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    processChunk_(left + done, right + done, m);
    done += m;
  }
}

// A chunk's settings and its per-sample scratch: what the front (LFO,
// envelope, high-pass, drive, feedback gate) leaves for the stages.
struct Phaser::Chunk {
  int n = 0;
  float drive0 = 0.0f, mix0 = 0.0f;
  double iota = 0.0;
  float sigma = 0.0f, fadeStep = 0.0f, fsr = 0.0f;
  float span = 0.0f, span3 = 0.0f, cL = 0.0f, cR = 0.0f;
  bool uniform = true, sineLfo = true, manualOn = false;
  std::array<float, kMaxStages> q{};
  alignas(32) float cornerL[kChunk], cornerR[kChunk], xs[2 * kChunk], lowLR[2 * kChunk], phis[kChunk], gains[kChunk];
  alignas(32) float srcL[kChunk], srcR[kChunk];
  // The LFO's values (for the sine, its angles), and the envelope where it
  // blends in, sample by sample; the sines and corners after them.
  alignas(32) float lfoL[kChunk + 8], lfoR[kChunk + 8], envs[kChunk + 8];
  // The feedback band of every sample, left and right side by side.
  alignas(32) float bandA[2 * kChunk + 16], bandLambda[2 * kChunk + 16], bandEta[2 * kChunk + 16];
};

// The state the front moves, kept to run it again from the chunk's start
// when a sample goes bad and clears the states behind it.
struct Phaser::FrontState {
  double lfoPhase;
  float stereoSmooth, lfoOutL, lfoOutR, shTargetL, shTargetR, prevPhase, envLevel, envMapped;
  float hpLpL, hpLpR, driveGainCached, driveMakeup, drivePrevL, drivePrevR, fbEnv;
  std::uint32_t shSeed;
};

Phaser::FrontState Phaser::frontState_() const {
  return FrontState{lfoPhase_,  stereoSmooth_, lfoOutL_,         lfoOutR_,     shTargetL_,  shTargetR_,  prevPhase_, envLevel_, envMapped_,
                    hpLpL_,     hpLpR_,        driveGainCached_, driveMakeup_, drivePrevL_, drivePrevR_, fbEnv_,     shSeed_};
}

void Phaser::restoreFront_(const FrontState& f) {
  lfoPhase_ = f.lfoPhase;
  stereoSmooth_ = f.stereoSmooth;
  lfoOutL_ = f.lfoOutL;
  lfoOutR_ = f.lfoOutR;
  shTargetL_ = f.shTargetL;
  shTargetR_ = f.shTargetR;
  prevPhase_ = f.prevPhase;
  envLevel_ = f.envLevel;
  envMapped_ = f.envMapped;
  hpLpL_ = f.hpLpL;
  hpLpR_ = f.hpLpR;
  driveGainCached_ = f.driveGainCached;
  driveMakeup_ = f.driveMakeup;
  drivePrevL_ = f.drivePrevL;
  drivePrevR_ = f.drivePrevR;
  fbEnv_ = f.fbEnv;
  shSeed_ = f.shSeed;
}

// The smoothed settings move on by one chunk; the drive and mix keep their
// start to glide across it.
void Phaser::glide_(Chunk& ch) {
  const int n = ch.n;
  const double sr = sampleRate_;
  const float c1 = static_cast<float>(1.0 - std::exp(-n / (0.05 * std::max(sr, 8000.0))));
  const float c2 = smoothing(n, 0.05, sr);
  ch.drive0 = driveSmooth_;
  driveSmooth_ += c1 * (drive_ - driveSmooth_);
  centerSmooth_ += c1 * (centerHz_ - centerSmooth_);
  manualSmooth_ += c1 * (manual_ - manualSmooth_);
  depth3dSmooth_ += c1 * (depth3d_ - depth3dSmooth_);
  depthSmooth_ += c2 * (depth_ - depthSmooth_);
  feedbackSmooth_ += c2 * (feedback_ - feedbackSmooth_);
  ch.mix0 = mixSmooth;
  mixSmooth += c2 * (mix - mixSmooth);
  wetPanSmooth_ += c2 * (wetPan_ - wetPanSmooth_);
  midSideSmooth_ += c2 * (midSide_ - midSideSmooth_);
}

// Clears the stages once the input has been silent for 100 ms.
void Phaser::silenceWatch_(const float* left, const float* right, int n) {
  float peak = 0.0f;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
  if (peak < 1e-5f) {
    silentSamples_ += n;
    if (silentSamples_ > static_cast<int>(0.1 * sampleRate_)) clearStates_();
  } else {
    silentSamples_ = 0;
  }
}

// The sweep's range around the centre, the stages' ratios of the number set
// and the LFO's step for the chunk.
void Phaser::sweep_(Chunk& ch) {
  const double sr = sampleRate_;
  const float r = rate_(ch.n);
  const float c = std::clamp(centerSmooth_, 20.0f, 16000.0f);
  const float rho = std::sqrt(std::max(kSweep[static_cast<std::size_t>(sacredMode_)], 1.0001f));
  const float fLo = c / rho, fHi = c * rho, fHi3 = fHi * (1.0f + 0.25f * depth3dSmooth_);
  ch.span = 0.5f * std::log2(fHi / std::max(fLo, 1.0f));
  ch.span3 = 0.5f * std::log2(fHi3 / std::max(fLo, 1.0f));
  ch.cL = std::sqrt(fLo * fHi);
  ch.cR = std::sqrt(fLo * fHi3);
  ch.uniform = sacredMode_ == 0;
  const std::array<float, 6>* table = sacredMode_ == 1 ? &kFib : sacredMode_ == 2 ? &kPiT : sacredMode_ == 3 ? &kPhi : &kTesla;
  for (int k = 0; k < kMaxStages; ++k)
    ch.q[static_cast<std::size_t>(k)] =
        sacredMode_ == 0 ? 1.0f : (1.0f + 0.02f * static_cast<float>(k / 6)) * (*table)[static_cast<std::size_t>((5 * k) % 6)];
  ch.iota = r / sr;
  ch.sigma = static_cast<float>(4.0 * M_PI * ch.iota);
  ch.fadeStep = 1.0f / std::max(1.0f, static_cast<float>(0.01 * sr));
  ch.fsr = static_cast<float>(sr);
  ch.sineLfo = lfoShape_ < 1 || lfoShape_ > 3;
  ch.manualOn = manualSmooth_ > 0.001f;
}

// The envelope follower that the manual control blends into the sweep.
[[gnu::always_inline]] inline float Phaser::follow_(float inL, float inR) {
  const float a = std::max(std::abs(inL), std::abs(inR));
  const float k = a > envLevel_ ? coef5ms_ : coef80ms_;
  envLevel_ = std::min(1.0f, a + (envLevel_ - a) * (1.0f - k));
  const float d = 20.0f * std::log10(std::max(envLevel_, 1e-5f));
  const float v = std::clamp((d + 48.0f) / 21.0f - 1.0f, -1.0f, 1.0f);
  envMapped_ += (v - envMapped_) * coef15ms_;
  return envMapped_;
}

// The drive's anti-aliased saturation of both channels; returns its gain.
[[gnu::always_inline]] inline float Phaser::saturate_(const Chunk& ch, int i, float* x) {
  const float di = ch.drive0 + static_cast<float>(i + 1) * (driveSmooth_ - ch.drive0) / static_cast<float>(ch.n);
  const float g = 1.0f + 3.0f * di;
  if (g != driveGainCached_) {
    driveGainCached_ = g;
    driveMakeup_ = std::pow(g, -0.8f);
  }
  float* prev[2] = {&drivePrevL_, &drivePrevR_};
  for (int c = 0; c < 2; ++c) {
    if (di > 1e-4f) {
      const float v = g * x[c], w = *prev[c];
      const float yMid = pade(0.5f * (v + w));
      float y = yMid;
      if (std::abs(v - w) >= 0.001f) {
        const float yAd = static_cast<float>((logCosh(v) - logCosh(w)) / (static_cast<double>(v) - w));
        y = yMid + std::min(1.0f, (std::abs(v - w) - 0.001f) * 1000.0f) * (yAd - yMid);
      }
      x[c] = driveMakeup_ * y;
      *prev[c] = v;
    } else {
      *prev[c] = x[c];
    }
  }
  return g;
}

// One sample of the front: the LFO, the envelope, the high-pass that keeps
// the lows out of the stages, the drive and the gated feedback amount.
[[gnu::always_inline]] inline void Phaser::frontSample_(Chunk& ch, int i) {
  if (ch.sineLfo) {
    // lfo_'s sine, its angles kept for fastSin8 in corners_.
    stereoSmooth_ += (stereoOffset_ - stereoSmooth_) * coef10Hz_;
    const float p = static_cast<float>(lfoPhase_);
    float pR = p + (stereoSmooth_ + 0.5f * depth3dSmooth_);
    pR -= std::floor(pR);
    ch.lfoL[i] = kTwoPi * p;
    ch.lfoR[i] = kTwoPi * pR;
    prevPhase_ = p;
  } else {
    lfo_(ch.lfoL[i], ch.lfoR[i], ch.sigma);
  }
  lfoPhase_ += ch.iota;
  if (lfoPhase_ >= 1.0) lfoPhase_ -= 1.0;
  const float inL = ch.srcL[i], inR = ch.srcR[i];
  if (ch.manualOn) ch.envs[i] = follow_(inL, inR);
  float x[2] = {inL, inR};
  float lows[2] = {0.0f, 0.0f};
  if (hpCoef_ > 0.001f && hpHz_ > 11.0f) {
    hpLpL_ += hpCoef_ * (x[0] - hpLpL_);
    hpLpR_ += hpCoef_ * (x[1] - hpLpR_);
    x[0] -= hpLpL_;
    x[1] -= hpLpR_;
    lows[0] = hpLpL_;
    lows[1] = hpLpR_;
  }
  const float g = saturate_(ch, i, x);
  ch.xs[2 * i] = x[0];
  ch.xs[2 * i + 1] = x[1];
  ch.lowLR[2 * i] = lows[0];
  ch.lowLR[2 * i + 1] = lows[1];
  ch.gains[i] = g;
  const float a = 0.5f * (std::abs(inL) + std::abs(inR));
  fbEnv_ += (a - fbEnv_) * (a > fbEnv_ ? coef3ms_ : coef80ms_);
  ch.phis[i] = std::clamp((fbEnv_ - 1e-5f) * 1010.1f, 0.0f, 1.0f) * feedbackSmooth_;
}

// The sweep's corners of samples from..to, eight at a time: the LFO's sines,
// the manual blend and the exponential sweep.
void Phaser::corners_(Chunk& ch, int from, int to) {
  const int whole = (to + 7) & ~7;
  std::fill(ch.lfoL + to, ch.lfoL + whole, 0.0f);
  std::fill(ch.lfoR + to, ch.lfoR + whole, 0.0f);
  std::fill(ch.envs + to, ch.envs + whole, 0.0f);
  const __m256 m = _mm256_set1_ps(manualSmooth_), keep = _mm256_set1_ps(1.0f - manualSmooth_);
  const __m256 sweepL = _mm256_mul_ps(_mm256_set1_ps(depthSmooth_), _mm256_set1_ps(ch.span));
  const __m256 sweepR = _mm256_mul_ps(_mm256_set1_ps(depthSmooth_), _mm256_set1_ps(ch.span3));
  const __m256 lo = _mm256_set1_ps(-10.0f), hi = _mm256_set1_ps(10.0f);
  for (int g = from & ~7; g < to; g += 8) {
    __m256 vl = _mm256_load_ps(ch.lfoL + g), vr = _mm256_load_ps(ch.lfoR + g);
    if (ch.sineLfo) {
      vl = fastSin8(vl);
      vr = fastSin8(vr);
    }
    if (ch.manualOn) {
      const __m256 e = _mm256_mul_ps(m, _mm256_load_ps(ch.envs + g));
      vl = _mm256_add_ps(_mm256_mul_ps(vl, keep), e);
      vr = _mm256_add_ps(_mm256_mul_ps(vr, keep), e);
    }
    const __m256 eL = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(sweepL, vl), lo), hi);
    const __m256 eR = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(sweepR, vr), lo), hi);
    _mm256_store_ps(ch.cornerL + g, _mm256_mul_ps(_mm256_set1_ps(ch.cL), fastExp2_8(eL)));
    _mm256_store_ps(ch.cornerR + g, _mm256_mul_ps(_mm256_set1_ps(ch.cR), fastExp2_8(eR)));
  }
  if (ch.sineLfo) {
    lfoOutL_ = fastSin(ch.lfoL[to - 1]);
    lfoOutR_ = fastSin(ch.lfoR[to - 1]);
  }
}

// What each sample of from..to needs before the stages, none of it
// depending on the stages.
void Phaser::front_(Chunk& ch, int from, int to) {
  for (int i = from; i < to; ++i) frontSample_(ch, i);
  if (to <= from) return;
  corners_(ch, from, to);
}

// The feedback band of samples from..to, eight at a time, left and right
// side by side (the spare lanes of a short last group at the lowest corner).
void Phaser::bands_(Chunk& ch, int from, int to) {
  std::fill(ch.cornerL + to, ch.cornerL + std::min(kChunk, (to + 7) & ~7), 20.0f);
  std::fill(ch.cornerR + to, ch.cornerR + std::min(kChunk, (to + 7) & ~7), 20.0f);
  for (int i = from & ~7; i < to; i += 8) {
    const Band8 l = band8(_mm256_load_ps(ch.cornerL + i), ch.fsr), r = band8(_mm256_load_ps(ch.cornerR + i), ch.fsr);
    storeSideBySide(ch.bandA + 2 * i, l.a, r.a);
    storeSideBySide(ch.bandLambda + 2 * i, l.lambda, r.lambda);
    storeSideBySide(ch.bandEta + 2 * i, l.eta, r.eta);
  }
}

// A sample's stage coefficients. With every stage at ratio 1 ("Classic")
// each stage's corner is the feedback band's, so one coefficient per
// channel serves all stages.
struct Phaser::StageCoefs {
  __m128 aUniform;
  alignas(32) std::array<float, 2 * kMaxStages> ak;
  template <bool Uniform> __m128 at(int k) const {
    if constexpr (Uniform)
      return aUniform;
    else
      return loadPair(ak.data() + 2 * k);
  }
};

// The input to the first stage with the feedback solved for this sample
// (the loop has no delay), from each stage's gain and offset: stage k's
// output is gains[k] u + offsets[k] for the input u. Steady: no change of
// the stage count is fading, so the last stage is the one heard.
template <bool Uniform, bool Steady>
[[gnu::always_inline]] inline __m128 Phaser::solveFeedback_(const Chunk& ch, int i, const StageCoefs& coefs, __m128 gx,
                                                            __m128* gains, __m128* offsets) const {
  const __m128 one = _mm_set1_ps(1.0f);
  const float phi = ch.phis[i], g = ch.gains[i];
  const __m128 lambda = loadPair(ch.bandLambda + 2 * i);
  const __m128 eta = loadPair(ch.bandEta + 2 * i);
  const __m128 fade = _mm_set1_ps(stageFade_);
  const int live = liveStages_, before = prevStages_, now = stages_;
  const __m128 vphi = _mm_set1_ps(phi);
  const __m128 A = pair(fbLpL_, fbLpR_), B = pair(fbLp2L_, fbLp2R_);
  __m128 G = one, S = _mm_setzero_ps(), Gp = one, Sp = S, Gs = one, Ss = S;
  for (int k = 0; k < live; ++k) {
    const __m128 a = coefs.at<Uniform>(k);
    G = _mm_mul_ps(G, a);
    S = _mm_add_ps(_mm_mul_ps(a, S), loadPair(apState_.data() + 2 * k));
    gains[static_cast<std::size_t>(k)] = G;
    offsets[static_cast<std::size_t>(k)] = S;
    if constexpr (!Steady) {
      if (k + 1 == before) Gp = G, Sp = S;
      if (k + 1 == now) Gs = G, Ss = S;
    }
  }
  if constexpr (Steady) {
    // The last stage's gain and offset, G and S as the loop leaves them.
  } else if (stageFade_ < 1.0f) {
    G = _mm_add_ps(Gp, _mm_mul_ps(fade, _mm_sub_ps(Gs, Gp)));
    S = _mm_add_ps(Sp, _mm_mul_ps(fade, _mm_sub_ps(Ss, Sp)));
  } else {
    G = Gs;
    S = Ss;
  }
  return solvedInput(gx, vphi, g, lambda, eta, A, B, G, S);
}

// Both channels through the stages at once, lane 0 left and lane 1 right,
// each lane with the arithmetic and order of one channel alone; the wet
// output fades from the old stage count to the new one. Uniform: every stage
// has the feedback band's coefficient ("Classic"); Steady as solveFeedback_.
template <bool Uniform, bool Steady> [[gnu::always_inline]] inline __m128 Phaser::allpasses_(const Chunk& ch, int i) {
  const __m128 xin = loadPair(ch.xs + 2 * i);
  const float phi = ch.phis[i];
  StageCoefs coefs;
  coefs.aUniform = loadPair(ch.bandA + 2 * i);
  if constexpr (!Uniform) stageCoefsPair(ch.q.data(), ch.cornerL[i], ch.cornerR[i], ch.fsr, liveStages_, coefs.ak.data());
  const int live = liveStages_, before = prevStages_, now = stages_;
  const __m128 gamma = _mm_set1_ps(1.0f + 0.5f * std::abs(phi));
  const __m128 gx = _mm_mul_ps(gamma, xin);
  // With the feedback gated off or at 0 the solve adds nothing to the input.
  __m128 u = gx;
  __m128 gains[kMaxStages], offsets[kMaxStages];
  if (phi != 0.0f) u = solveFeedback_<Uniform, Steady>(ch, i, coefs, gx, gains, offsets);
  __m128 outPrev = _mm_setzero_ps(), outNow = outPrev;
  if (phi != 0.0f) {
    // Every stage's output straight from the input, none waiting for the
    // stage before.
    __m128 in = u;
    for (int k = 0; k < live; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      const __m128 v = _mm_add_ps(_mm_mul_ps(gains[kk], u), offsets[kk]);
      storePair(apState_.data() + 2 * k, _mm_sub_ps(in, _mm_mul_ps(coefs.at<Uniform>(k), v)));
      in = v;
      if constexpr (Steady) {
        outNow = v;
      } else {
        if (k + 1 == before) outPrev = v;
        if (k + 1 == now) outNow = v;
      }
    }
  } else {
    for (int k = 0; k < live; ++k) {
      const __m128 a = coefs.at<Uniform>(k);
      const __m128 v = _mm_add_ps(_mm_mul_ps(a, u), loadPair(apState_.data() + 2 * k));
      storePair(apState_.data() + 2 * k, _mm_sub_ps(u, _mm_mul_ps(a, v)));
      u = v;
      if constexpr (Steady) {
        outNow = u;
      } else {
        if (k + 1 == before) outPrev = u;
        if (k + 1 == now) outNow = u;
      }
    }
  }
  if constexpr (Steady) return outNow;
  const __m128 fade = _mm_set1_ps(stageFade_);
  return stageFade_ < 1.0f ? _mm_add_ps(outPrev, _mm_mul_ps(fade, _mm_sub_ps(outNow, outPrev))) : outNow;
}

// The feedback band's two low-passes move on with the wet sample.
[[gnu::always_inline]] inline void Phaser::feedbackBand_(const Chunk& ch, int i, __m128 wetV) {
  const __m128 lambda = loadPair(ch.bandLambda + 2 * i);
  const __m128 eta = loadPair(ch.bandEta + 2 * i);
  const __m128 A = pair(fbLpL_, fbLpR_), B = pair(fbLp2L_, fbLp2R_);
  const __m128 lp = _mm_add_ps(A, _mm_mul_ps(lambda, _mm_sub_ps(wetV, A)));
  const __m128 lp2 = _mm_add_ps(B, _mm_mul_ps(eta, _mm_sub_ps(lp, B)));
  alignas(16) float a2[4], b2[4];
  _mm_store_ps(a2, _mm_sub_ps(_mm_add_ps(lp, lp), A));
  _mm_store_ps(b2, _mm_sub_ps(_mm_add_ps(lp2, lp2), B));
  fbLpL_ = a2[0];
  fbLpR_ = a2[1];
  fbLp2L_ = b2[0];
  fbLp2R_ = b2[1];
}

// The wet sample with the dry half and the lows put back, the mid/side
// blend, the wet pan and the mix.
[[gnu::always_inline]] inline void Phaser::outputSample_(const Chunk& ch, int i, const float* wet, float* left,
                                                         float* right) const {
  const float inL = ch.srcL[i], inR = ch.srcR[i];
  float pL = 0.5f * (wet[0] + ch.xs[2 * i]) + ch.lowLR[2 * i];
  float pR = 0.5f * (wet[1] + ch.xs[2 * i + 1]) + ch.lowLR[2 * i + 1];
  if (midSideSmooth_ > 0.001f) {
    const float ms = midSideSmooth_;
    const float mid = 0.5f * (inL + inR), side = 0.5f * (pL - pR);
    pL = (1.0f - ms) * pL + ms * (mid + side);
    pR = (1.0f - ms) * pR + ms * (mid - side);
  }
  if (std::abs(wetPanSmooth_) > 0.001f) {
    const float pan = wetPanSmooth_;
    const float gl = pan > 0.0f ? 1.0f - pan : 1.0f, gr = pan < 0.0f ? 1.0f + pan : 1.0f;
    pL = inL + gl * (pL - inL);
    pR = inR + gr * (pR - inR);
  }
  const float m = ch.mix0 + static_cast<float>(i + 1) * (mixSmooth - ch.mix0) / static_cast<float>(ch.n);
  left[i] = inL + m * (pL - inL);
  right[i] = inR + m * (pR - inR);
}

// A sample gone bad clears the states behind it: the front runs again from
// the chunk's start up to this sample, the states are cleared and the rest
// of the chunk is taken anew.
void Phaser::restartAfter_(Chunk& ch, int i, FrontState& atStart, int& frontFrom) {
  restoreFront_(atStart);
  front_(ch, frontFrom, i + 1);
  clearStates_();
  envLevel_ = 0.0f;
  envMapped_ = 0.5f;
  shTargetL_ = shTargetR_ = 0.0f;
  atStart = frontState_();
  frontFrom = i + 1;
  front_(ch, i + 1, ch.n);
  bands_(ch, i + 1, ch.n);
}

// A chunk with no stage count fading and Live stages, the common case: the
// stages' states and the feedback band's low-passes stay in registers across
// the chunk instead of going through memory every sample. Each lane takes
// allpasses_'s arithmetic in its order (the upper lanes repeat the lower, as
// loadPair and pair make them), so the bits are those of the sample loop.
template <bool Uniform, int Live>
void Phaser::steadyChunk_(Chunk& ch, float* left, float* right, FrontState& atStart, int& frontFrom) {
  const int n = ch.n;
  front_(ch, 0, n);
  bands_(ch, 0, n);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 st[Live];
  for (int k = 0; k < Live; ++k) st[k] = loadPair(apState_.data() + 2 * k);
  __m128 A = pair(fbLpL_, fbLpR_), B = pair(fbLp2L_, fbLp2R_);
  StageCoefs coefs;
  for (int i = 0; i < n; ++i) {
    const __m128 xin = loadPair(ch.xs + 2 * i);
    const float phi = ch.phis[i];
    coefs.aUniform = loadPair(ch.bandA + 2 * i);
    if constexpr (!Uniform) stageCoefsPair(ch.q.data(), ch.cornerL[i], ch.cornerR[i], ch.fsr, Live, coefs.ak.data());
    const __m128 lambda = loadPair(ch.bandLambda + 2 * i);
    const __m128 eta = loadPair(ch.bandEta + 2 * i);
    const __m128 gx = _mm_mul_ps(_mm_set1_ps(1.0f + 0.5f * std::abs(phi)), xin);
    __m128 out;
    if (phi != 0.0f) {
      // solveFeedback_ with the last stage heard.
      const float g = ch.gains[i];
      const __m128 vphi = _mm_set1_ps(phi);
      __m128 gains[Live], offsets[Live];
      __m128 G = one, S = _mm_setzero_ps();
      for (int k = 0; k < Live; ++k) {
        const __m128 a = coefs.template at<Uniform>(k);
        G = _mm_mul_ps(G, a);
        S = _mm_add_ps(_mm_mul_ps(a, S), st[k]);
        gains[k] = G;
        offsets[k] = S;
      }
      const __m128 u = solvedInput(gx, vphi, g, lambda, eta, A, B, G, S);
      __m128 in = u;
      for (int k = 0; k < Live; ++k) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(gains[k], u), offsets[k]);
        st[k] = _mm_sub_ps(in, _mm_mul_ps(coefs.template at<Uniform>(k), v));
        in = v;
      }
      out = in;
    } else {
      __m128 u = gx;
      for (int k = 0; k < Live; ++k) {
        const __m128 a = coefs.template at<Uniform>(k);
        const __m128 v = _mm_add_ps(_mm_mul_ps(a, u), st[k]);
        st[k] = _mm_sub_ps(u, _mm_mul_ps(a, v));
        u = v;
      }
      out = u;
    }
    alignas(16) float wet[4];
    _mm_store_ps(wet, out);
    if (std::isfinite(wet[0]) && std::isfinite(wet[1])) {
      // feedbackBand_.
      const __m128 lp = _mm_add_ps(A, _mm_mul_ps(lambda, _mm_sub_ps(out, A)));
      const __m128 lp2 = _mm_add_ps(B, _mm_mul_ps(eta, _mm_sub_ps(lp, B)));
      A = _mm_sub_ps(_mm_add_ps(lp, lp), A);
      B = _mm_sub_ps(_mm_add_ps(lp2, lp2), B);
    } else {
      restartAfter_(ch, i, atStart, frontFrom);
      for (int k = 0; k < Live; ++k) st[k] = _mm_setzero_ps();
      A = B = _mm_setzero_ps();
      wet[0] = wet[1] = 0.0f;
    }
    outputSample_(ch, i, wet, left, right);
  }
  for (int k = 0; k < Live; ++k) storePair(apState_.data() + 2 * k, st[k]);
  alignas(16) float a2[4], b2[4];
  _mm_store_ps(a2, A);
  _mm_store_ps(b2, B);
  fbLpL_ = a2[0];
  fbLpR_ = a2[1];
  fbLp2L_ = b2[0];
  fbLp2R_ = b2[1];
}

template <bool Uniform>
bool Phaser::steadyChunkOf_(Chunk& ch, float* left, float* right, FrontState& atStart, int& frontFrom) {
  switch (liveStages_) {
  case 2: steadyChunk_<Uniform, 2>(ch, left, right, atStart, frontFrom); return true;
  case 4: steadyChunk_<Uniform, 4>(ch, left, right, atStart, frontFrom); return true;
  case 6: steadyChunk_<Uniform, 6>(ch, left, right, atStart, frontFrom); return true;
  case 8: steadyChunk_<Uniform, 8>(ch, left, right, atStart, frontFrom); return true;
  case 12: steadyChunk_<Uniform, 12>(ch, left, right, atStart, frontFrom); return true;
  case 24: steadyChunk_<Uniform, 24>(ch, left, right, atStart, frontFrom); return true;
  default: return false;
  }
}

void Phaser::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  Chunk ch;
  ch.n = n;
  glide_(ch);
  silenceWatch_(left, right, n);
  sweep_(ch);
  std::copy_n(left, n, ch.srcL);
  std::copy_n(right, n, ch.srcR);
  FrontState atStart = frontState_();
  int frontFrom = 0;
  // With no stage count fading the chunk stays steady to its end.
  if (stageFade_ >= 1.0f && prevStages_ == liveStages_ && stages_ == liveStages_ &&
      (ch.uniform ? steadyChunkOf_<true>(ch, left, right, atStart, frontFrom)
                  : steadyChunkOf_<false>(ch, left, right, atStart, frontFrom)))
    return;
  front_(ch, 0, n);
  bands_(ch, 0, n);
  for (int i = 0; i < n; ++i) {
    // With no stage count fading every stage up to the last is heard.
    const bool steady = stageFade_ >= 1.0f && prevStages_ == liveStages_ && stages_ == liveStages_;
    const __m128 wetV = ch.uniform ? (steady ? allpasses_<true, true>(ch, i) : allpasses_<true, false>(ch, i))
                                   : (steady ? allpasses_<false, true>(ch, i) : allpasses_<false, false>(ch, i));
    alignas(16) float wet[4];
    _mm_store_ps(wet, wetV);
    const bool bad = !std::isfinite(wet[0]) || !std::isfinite(wet[1]);
    if (!bad) feedbackBand_(ch, i, wetV);
    if (stageFade_ < 1.0f) {
      stageFade_ = std::min(1.0f, stageFade_ + ch.fadeStep);
      if (stageFade_ >= 1.0f) prevStages_ = liveStages_ = stages_;
    }
    if (bad) {
      restartAfter_(ch, i, atStart, frontFrom);
      wet[0] = wet[1] = 0.0f;
    }
    outputSample_(ch, i, wet, left, right);
  }
}

Phaser::Clock Phaser::saveClock_() const {
  return {lfoPhase_, jitterSeed_, shSeed_,  jitterCounter_, jitterValue_, shTargetR_,    prevPhase_,
          lfoOutL_,  lfoOutR_,    shTargetL_, stereoSmooth_, manualSmooth_, depth3dSmooth_};
}

void Phaser::restoreClock_(const Clock& c) {
  lfoPhase_ = c.lfoPhase;
  jitterSeed_ = c.jitterSeed;
  shSeed_ = c.shSeed;
  jitterCounter_ = c.jitterCounter;
  jitterValue_ = c.jitterValue;
  shTargetR_ = c.shTargetR;
  prevPhase_ = c.prevPhase;
  lfoOutL_ = c.lfoOutL;
  lfoOutR_ = c.lfoOutR;
  shTargetL_ = c.shTargetL;
  stereoSmooth_ = c.stereoSmooth;
  manualSmooth_ = c.manualSmooth;
  depth3dSmooth_ = c.depth3dSmooth;
}

void Phaser::idleClockTick(int n) {
  if (snapOnIdle) {
    manualSmooth_ = manual_;
    depth3dSmooth_ = depth3d_;
    stereoSmooth_ = stereoOffset_;
    lfoOutL_ = lfoOutR_ = lfoShape_ == 2 ? 1.0f : 0.0f;
    snapOnIdle = false;
  }
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    const float c1 = static_cast<float>(1.0 - std::exp(-m / (0.05 * std::max(sampleRate_, 8000.0))));
    manualSmooth_ += c1 * (manual_ - manualSmooth_);
    depth3dSmooth_ += c1 * (depth3d_ - depth3dSmooth_);
    const double iota = rate_(m) / sampleRate_;
    const float sigma = static_cast<float>(4.0 * M_PI * iota);
    for (int i = 0; i < m; ++i) {
      if (lfoShape_ >= 2) {
        float a, b;
        lfo_(a, b, sigma);
      } else {
        stereoSmooth_ += (stereoOffset_ - stereoSmooth_) * coef10Hz_;
        prevPhase_ = static_cast<float>(lfoPhase_);
      }
      lfoPhase_ += iota;
      if (lfoPhase_ >= 1.0) lfoPhase_ -= 1.0;
    }
    done += m;
  }
  idleTicked_ += n;
}

void Phaser::clockToOrigin_() {
  lfoPhase_ = 0.0;
  prevPhase_ = 0.0f;
  jitterSeed_ = kJitterSeed;
  shSeed_ = kShSeed;
  jitterCounter_ = 0;
  jitterValue_ = shTargetL_ = shTargetR_ = 0.0f;
}

void Phaser::restartClock() {
  clockToOrigin_();
  idleTicked_ = 0;
  snapOnIdle = true;
}

void Phaser::wakeClean(std::int64_t n) {
  const Clock ran = saveClock_();
  reset();
  resumeAfterIdle(n);
  restoreClock_(ran);
  idleTicked_ = 0;
}

void Phaser::resumeAfterIdle(std::int64_t n) {
  const Clock saved = saveClock_();
  const std::int64_t t = idleTicked_;
  reset();
  if (t > 0) {
    restoreClock_(saved);
    idleTicked_ = 0;
  }
  const std::int64_t rest = n - t;
  if (rest > 0 && sampleRate_ > 0.0) {
    const double v = saved.lfoPhase + static_cast<double>(rest) * rateHz_ / sampleRate_;
    lfoPhase_ = v - std::floor(v);
  } else {
    lfoPhase_ = saved.lfoPhase;
    if (t > 0) return;
  }
  if (lfoShape_ == 2) {
    lfoOutL_ = lfoPhase_ < 0.5 ? 1.0f : -1.0f;
    double pr = lfoPhase_ + stereoSmooth_ + 0.5 * depth3dSmooth_;
    pr -= std::floor(pr);
    lfoOutR_ = pr < 0.5 ? 1.0f : -1.0f;
  }
  prevPhase_ = static_cast<float>(lfoPhase_);
}

} // namespace vxnode::timefx
