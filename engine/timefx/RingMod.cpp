/*
 * Multiplies a stereo block in place by a generated carrier and mixes the result with the input.
 * setSettings only stores clamped targets; processChunk_ glides toward them and ramps frequency,
 * envelope amount, sub and mix across its samples, while process cuts longer blocks into chunks. A
 * new waveform or ratio set waits in a pending field until the wet gain has dipped, whereas a new
 * shifter mode is crossfaded. prepare has to come first, because the filter coefficient and the
 * Hilbert pair depend on the rate. After a pause, resumeAfterIdle clears the signal state and
 * moves the phases on by the time missed.
 */
#include "engine/timefx/RingMod.h"

#include <algorithm>
#include <cmath>

#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
// Ceiling in Hz for the carrier partials; processChunk_ takes the lower of this and 0.45 of the
// sample rate, and the two meet at 44100 Hz.
constexpr float kMaxCarrier = 19845.0f;
// Width in Hz below the ceiling over which a partial fades out instead of being cut. With the
// ceiling at 19845, a partial at 18845 Hz plays at half weight.
constexpr float kFadeBand = 2000.0f;
constexpr float kDuckLevel = 0.35f;

double frac(double x) { return x - std::floor(x); }
// Zero except within dt of the phase wrap: it climbs from -1 at t = 0 to 0 at t = dt, and from 0
// at t = 1 - dt to 1 at the wrap. dt must be above zero.
float blep(float t, float dt) {
  if (t < dt) {
    const float u = t / dt;
    return 2.0f * u - u * u - 1.0f;
  }
  if (t > 1.0f - dt) {
    const float u = (t - 1.0f) / dt;
    return u * u + 2.0f * u + 1.0f;
  }
  return 0.0f;
}
} // namespace

void RingMod::prepare(double rate) {
  sampleRate_ = rate;
  // One-pole low-pass coefficient; the high-pass is the input minus that low-pass. 10 Hz at 44100
  // gives about 0.0014.
  hpCoef_ = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hpHz_ / rate)), 0.0f, 1.0f);
  hilbertL_.prepare(rate);
  hilbertR_.prepare(rate);
  shiftPhase_ = halfPhase_ = thirdPhase_ = bellPhase_ = 0.0;
  partialPhase_.fill(0.0);
  stateReset(true);
}

// Snaps the smoothed values to their targets, except the mix, which restarts from zero so that the
// effect fades in. That silence is also why pending shape and ratio changes can be adopted here
// without a duck.
void RingMod::stateReset(bool zeroPhases) {
  if (zeroPhases) {
    shiftPhase_ = halfPhase_ = thirdPhase_ = bellPhase_ = 0.0;
    partialPhase_.fill(0.0);
  }
  if (pendingShape_ >= 0) shape_ = pendingShape_;
  if (pendingSacred_ >= 0) sacredMode_ = pendingSacred_;
  pendingShape_ = pendingSacred_ = -1;
  duckTarget_ = duckGain_ = 1.0f;
  prevShifter_ = shifter_;
  shifterFade_ = 1.0f;
  mixSmooth = 0.0f;
  freqPrev_ = freq_;
  envAmountPrev_ = envAmount_;
  hpLpL_ = hpLpR_ = envLevel_ = 0.0f;
  hilbertL_.clear();
  hilbertR_.clear();
  delayBL_ = delayBR_ = 0.0f;
  subSmooth_ = sub_;
  bellSmooth_ = bell_;
  stereo90Smooth_ = stereo90_;
}

void RingMod::setSettings(const RingSettings& s) {
  freq_ = std::clamp(s.freq, 0.1f, 20000.0f);
  // Runs once for the ratio set and once for the shape. Asking again for the value in force
  // cancels a waiting change, but the duck is lifted only if the other setting has none waiting,
  // since both share one gain.
  auto request = [this](int value, int& current, int& pending, int& other) {
    if (value != current) {
      pending = value;
      duckTarget_ = kDuckLevel;
    } else if (pending >= 0) {
      pending = -1;
      if (other < 0) duckTarget_ = 1.0f;
    }
  };
  request(std::clamp(s.numberSet, 0, 5), sacredMode_, pendingSacred_, pendingShape_);
  request(std::clamp(s.shape, 0, 3), shape_, pendingShape_, pendingSacred_);
  trackedFreq_ = std::max(s.trackedFreq, 20.0f);
  // A switch back while the crossfade runs runs it back from where it got
  // to. A third mode waits for the crossfade to end (the settings come every
  // block): starting over from the mode in force would drop at once the part
  // of the previous mode still sounding.
  const int mode = std::clamp(s.shifter, 0, 2);
  const bool fading = shifterFade_ < 1.0f;
  if (mode != shifter_ && (!fading || mode == prevShifter_)) {
    // Turning back at 0.3 continues at 0.7: the mode returned to was sounding at 0.7 and keeps
    // that weight, so there is no jump.
    shifterFade_ = fading ? 1.0f - shifterFade_ : 0.0f;
    prevShifter_ = shifter_;
    shifter_ = mode;
  }
  const float hp = std::clamp(s.hpHz, 10.0f, 2000.0f);
  if (std::abs(hp - hpHz_) > 0.5f) {
    hpHz_ = hp;
    hpCoef_ = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hp / sampleRate_)), 0.0f, 1.0f);
  }
  stereo90_ = std::clamp(s.stereo90, 0.0f, 1.0f);
  envAmount_ = std::clamp(s.env, 0.0f, 1.0f);
  sub_ = std::clamp(s.sub, 0.0f, 1.0f);
  bell_ = std::clamp(s.bell, 0.0f, 1.0f);
  mix = std::clamp(s.mix, 0.0f, 1.0f);
}

// k is the number of partials in use, and an unused ratio is 0, so its phase stands still. r1 must
// not be 0, because the callers divide the ceiling by it. Modes 4 and 5 share their ratios and
// differ in where the base frequency comes from.
void RingMod::ratios_(float& r1, float& r2, float& r3, int& k) const {
  switch (sacredMode_) {
  case 1:
    r1 = 1.0f, r2 = 1.618034f, r3 = 0.0f, k = 2;
    break;
  case 2:
    r1 = 1.0f, r2 = 3.1415927f, r3 = 0.0f, k = 2;
    break;
  case 3:
    r1 = 1.0f, r2 = 5.0f / 3.0f, r3 = 8.0f / 3.0f, k = 3;
    break;
  case 4:
  case 5:
    r1 = 3.0f, r2 = 6.0f, r3 = 9.0f, k = 3;
    break;
  default:
    r1 = 1.0f, r2 = 0.0f, r3 = 0.0f, k = 1;
  }
}

float RingMod::wave_(double phase, float r, float fc) const {
  const float p = static_cast<float>(phase);
  // Phase advance per sample of this partial. The lower bound keeps blep from dividing by zero,
  // the upper one keeps its two correction zones from overlapping.
  const float dt = std::clamp(r * fc / static_cast<float>(sampleRate_), 1e-6f, 0.5f);
  switch (shape_) {
  case 1:
    return 4.0f * std::abs(static_cast<float>(frac(p + 0.25)) - 0.5f) - 1.0f;
  case 2: {
    float v = p < 0.5f ? 1.0f : -1.0f;
    v += 2.0f * blep(p, dt);
    v -= 2.0f * blep(static_cast<float>(frac(p + 0.5)), dt);
    return v;
  }
  case 3: {
    const float s = static_cast<float>(frac(p + 0.5));
    return 2.0f * s - 1.0f - 2.0f * blep(s, dt);
  }
  default:
    return fastSin(kTwoPi * p);
  }
}

void RingMod::process(float* left, float* right, int n) {
  if (n <= kChunk) {
    processChunk_(left, right, n);
    return;
  }
  // freq_ and envAmount_ serve as the end point of each chunk's ramp and are put back afterwards.
  // With n = 256 the four chunks end at 1/4, 1/2, 3/4 and all of the way, so the glide is one
  // straight line over the block.
  const float f1 = freq_, e1 = envAmount_, f0 = freqPrev_, e0 = envAmountPrev_;
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    const float t = static_cast<float>(done + m) / static_cast<float>(n);
    freq_ = f0 + t * (f1 - f0);
    envAmount_ = e0 + t * (e1 - e0);
    processChunk_(left + done, right + done, m);
    done += m;
  }
  freq_ = f1;
  envAmount_ = e1;
}

void RingMod::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  const float sr = static_cast<float>(sampleRate_);
  const float c = smoothing(n, 0.052, sampleRate_);
  const float mix0 = mixSmooth, sub0 = subSmooth_;
  mixSmooth += (mix - mixSmooth) * c;
  subSmooth_ += (sub_ - subSmooth_) * c;
  bellSmooth_ += (bell_ - bellSmooth_) * c;
  // The swap waits for the bottom of the duck, with a small margin over 0.35 for the float
  // comparison. It precedes the gain step below, so the gain starts rising in this same chunk.
  if ((pendingShape_ >= 0 || pendingSacred_ >= 0) && duckGain_ <= 0.3501f) {
    if (pendingShape_ >= 0) shape_ = pendingShape_;
    if (pendingSacred_ >= 0) sacredMode_ = pendingSacred_;
    pendingShape_ = pendingSacred_ = -1;
    duckTarget_ = 1.0f;
  }
  const float duck0 = duckGain_;
  // The gain falls by 0.65 in 5 ms and recovers in 10 ms. At 44100 a chunk of 64 takes off about
  // 0.19, so four chunks reach 0.35 and the fifth makes the swap.
  if (duckGain_ > duckTarget_)
    duckGain_ = std::max(duckTarget_, duckGain_ - 0.65f * static_cast<float>(n) / std::max(1.0f, sr * 0.005f));
  else
    duckGain_ = std::min(std::min(duckTarget_, 1.0f), duckGain_ + 0.65f * static_cast<float>(n) / std::max(1.0f, sr * 0.01f));
  // Fully dry: the input stays as it is. The return comes after the smoothing and duck steps so
  // that a waiting change still completes while nothing is heard.
  if (mixSmooth < 1e-4f && mix < 1e-4f) return;
  float r1, r2, r3;
  int k;
  ratios_(r1, r2, r3, k);
  const float fr0 = freqPrev_, en0 = envAmountPrev_;
  stereo90Smooth_ += (stereo90_ - stereo90Smooth_) * smoothing(n, 0.015, std::max(sampleRate_, 8000.0));
  // Offset of the right carrier in turns, at most a quarter cycle.
  const float o = 0.25f * stereo90Smooth_;
  const float release = std::exp(-1.0f / (0.05f * sr));
  const float fmax = std::min(0.45f * sr, kMaxCarrier);
  const float invN = 1.0f / static_cast<float>(n);
  const bool shifting = shifter_ != 0 || (shifterFade_ < 1.0f && prevShifter_ != 0);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i + 1) * invN;
    float xl = left[i], xr = right[i];
    // A NaN or infinity would stay in the recursive filter and envelope states for good, so they
    // are fed zero instead.
    const float inL = std::isfinite(xl) ? xl : 0.0f;
    const float inR = std::isfinite(xr) ? xr : 0.0f;
    hpLpL_ += hpCoef_ * (inL - hpLpL_);
    hpLpR_ += hpCoef_ * (inR - hpLpR_);
    const float hl = inL - hpLpL_, hr = inR - hpLpR_;
    const float a = std::max(std::abs(hl), std::abs(hr));
    // Peak follower shared by both channels: instant attack, 50 ms release.
    envLevel_ = a > envLevel_ ? a : a + (envLevel_ - a) * release;
    const float f0 = sacredMode_ == 5 ? trackedFreq_ : fr0 + t * (freq_ - fr0);
    const float e = en0 + t * (envAmount_ - en0);
    // The first partial has no fade weight, so the base itself is limited. With r1 = 3 and a
    // ceiling of 19845, fc stops at 6614 Hz.
    const float fc = std::min(fmax / r1 - 1.0f, f0 * (1.0f + e * envLevel_));
    const float w2 = k >= 2 ? std::clamp((fmax - fc * r2) / kFadeBand, 0.0f, 1.0f) : 0.0f;
    const float w3 = k == 3 ? std::clamp((fmax - fc * r3) / kFadeBand, 0.0f, 1.0f) : 0.0f;
    auto carrier = [&](double off) {
      float v = wave_(frac(partialPhase_[0] + off), r1, fc);
      if (w2 > 0.0f) v += w2 * wave_(frac(partialPhase_[1] + off), r2, fc);
      if (w3 > 0.0f) v += w3 * wave_(frac(partialPhase_[2] + off), r3, fc);
      return v;
    };
    const float cl = carrier(0.0), cr = carrier(o);
    // k does not shrink while a partial fades out near the ceiling, so the remaining ones keep
    // their level.
    float yl = hl * cl / static_cast<float>(k), yr = hr * cr / static_cast<float>(k);
    const double theta = shiftPhase_;
    const double step = fc / sampleRate_;
    shiftPhase_ += step;
    // The step is below half a turn, so one subtraction is enough.
    if (shiftPhase_ >= 1.0) shiftPhase_ -= 1.0;
    // Each partial accumulates its own phase. Scaling the wrapped base phase by a ratio such as
    // 1.618 would jump at every wrap.
    partialPhase_[0] = frac(partialPhase_[0] + step * r1);
    partialPhase_[1] = frac(partialPhase_[1] + step * r2);
    partialPhase_[2] = frac(partialPhase_[2] + step * r3);
    halfPhase_ = frac(halfPhase_ + step * 0.5);
    thirdPhase_ = frac(thirdPhase_ + step / 3.0);
    bellPhase_ = frac(bellPhase_ + step * 9.0);
    const float s = sub0 + t * (subSmooth_ - sub0);
    if (s > 0.001f) {
      const float ql = wave_(halfPhase_, 0.5f, fc) + wave_(thirdPhase_, 1.0f / 3.0f, fc);
      const float qr = wave_(frac(halfPhase_ + o), 0.5f, fc) + wave_(frac(thirdPhase_ + o), 1.0f / 3.0f, fc);
      // Equal-power fade from the ring product to the octave and twelfth below; 0.7071 allows for
      // the sum of two waves.
      const float cs = std::cos(s * kPi * 0.5f), sn = std::sin(s * kPi * 0.5f);
      yl = yl * cs + 0.70710677f * hl * ql * sn;
      yr = yr * cs + 0.70710677f * hr * qr * sn;
    }
    // The bell runs at nine times the carrier. With a ceiling of 19845 it is whole up to about
    // 1983 Hz and gone at 2205 Hz.
    const float wb = std::clamp((fmax - 9.0f * fc) / kFadeBand, 0.0f, 1.0f);
    if (bellSmooth_ > 0.001f && wb > 0.0f) {
      const float b = wb * bellSmooth_;
      const float cs = std::cos(b * kPi * 0.5f), sn = std::sin(b * kPi * 0.5f);
      yl = yl * cs + yl * wave_(bellPhase_, 9.0f, fc) * sn;
      yr = yr * cs + yr * wave_(frac(bellPhase_ + o), 9.0f, fc) * sn;
    }
    float upL = 0.0f, downL = 0.0f, upR = 0.0f, downR = 0.0f;
    if (shifting) {
      const float al = hilbertL_.runI(hl), ar = hilbertR_.runI(hr);
      // The runQ output is used one sample late, so the stored value has to be read before the new
      // one replaces it.
      const float bl = delayBL_, br = delayBR_;
      delayBL_ = hilbertL_.runQ(hl);
      delayBR_ = hilbertR_.runQ(hr);
      const float thL = kTwoPi * static_cast<float>(theta);
      const float thR = kTwoPi * static_cast<float>(frac(theta + o));
      const float sl = fastSin(thL), cl2 = fastSin(thL + kPi * 0.5f);
      const float sr2 = fastSin(thR), cr2 = fastSin(thR + kPi * 0.5f);
      // For quadrature inputs cos a and sin a this is cos(a + theta), the sum frequency alone; the
      // opposite sign below gives cos(a - theta), the difference.
      upL = al * cl2 - bl * sl;
      downL = al * cl2 + bl * sl;
      upR = ar * cr2 - br * sr2;
      downR = ar * cr2 + br * sr2;
    }
    auto pick = [&](int mode, float ring, float up, float down) { return mode == 1 ? up : (mode == 2 ? down : ring); };
    float wetL = pick(shifter_, yl, upL, downL), wetR = pick(shifter_, yr, upR, downR);
    if (shifterFade_ < 1.0f) {
      const float pl = pick(prevShifter_, yl, upL, downL), pr = pick(prevShifter_, yr, upR, downR);
      wetL = pl + shifterFade_ * (wetL - pl);
      wetR = pr + shifterFade_ * (wetR - pr);
      shifterFade_ += 1.0f / std::max(1.0f, 0.01f * sr);
      if (shifterFade_ >= 1.0f) {
        shifterFade_ = 1.0f;
        prevShifter_ = shifter_;
      }
    }
    const float m = mix0 + t * (mixSmooth - mix0);
    const float g = duck0 + t * (duckGain_ - duck0);
    const float wg = g * fastSin(m * kPi * 0.5f);
    // The second term turns the sine into a cosine. The duck gain sits inside the angle, so the
    // dry signal rises as the wet dips: at full mix and g = 0.35 the wet gain is 0.35 and the dry
    // about 0.85.
    const float dg = fastSin(m * g * kPi * 0.5f + kPi * 0.5f);
    left[i] = dg * xl + wg * wetL;
    right[i] = dg * xr + wg * wetR;
  }
  freqPrev_ = freq_;
  envAmountPrev_ = envAmount_;
}

void RingMod::resumeAfterIdle(std::int64_t n) {
  // This comes first because it may adopt a pending ratio set, which ratios_ then reads.
  stateReset(false);
  if (n <= 0 || sampleRate_ <= 0.0) return;
  float r1, r2, r3;
  int k;
  ratios_(r1, r2, r3, k);
  const float fmax = std::min(0.45f * static_cast<float>(sampleRate_), kMaxCarrier);
  const float f = std::min(fmax / r1 - 1.0f, sacredMode_ == 5 ? trackedFreq_ : freq_);
  // Turns the base carrier would have made in n samples, without envelope push. At 44100, one
  // second of 440.5 Hz moves its phase on by half a turn.
  const double d = static_cast<double>(n) * f / sampleRate_;
  shiftPhase_ = frac(shiftPhase_ + d);
  partialPhase_[0] = frac(partialPhase_[0] + d * r1);
  partialPhase_[1] = frac(partialPhase_[1] + d * r2);
  partialPhase_[2] = frac(partialPhase_[2] + d * r3);
  halfPhase_ = frac(halfPhase_ + d / 2.0);
  thirdPhase_ = frac(thirdPhase_ + d / 3.0);
  bellPhase_ = frac(bellPhase_ + 9.0 * d);
}

} // namespace vxnode::timefx
