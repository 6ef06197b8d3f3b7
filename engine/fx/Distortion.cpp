/*
 * Distorts a stereo signal chunk by chunk. processChunk_ applies the drive gain, a high-pass and a
 * waveshaping curve run at 1, 2 or 4 times the rate, then DC blocking, tone and filter, while a
 * dry copy is delayed to match. postProcess_ levels the wet signal, mixes in the dry copy and
 * applies the ceiling and fades. Continuous parameters move once per chunk and ramp per sample;
 * discrete ones are parked by request_ and switched by applyPending_ around a fade of the output.
 * prepare sets the rate-dependent coefficients, so it has to come before audio and again after a
 * rate change.
 */
#include "engine/fx/Distortion.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::kPi;
constexpr std::uint64_t kDitherSeed = 0xDEADBEEFC0DEFACEull;

// Shelf gain in dB at a drive of 1, and its corner in Hz. A corner of 0 makes processChunk_ skip
// the shelf.
struct Emphasis {
  float dbPerDrive, fc;
};
// Pre-emphasis shelf per curve (0 dB where a curve has none).
constexpr Emphasis kEmphasis[12] = {{0, 0},    {0, 0},     {1.5f, 3000}, {1.5f, 800}, {0, 0},       {0, 0},
                                    {1.0f, 2000}, {2.0f, 4000}, {-3.0f, 12000}, {1.2f, 1600}, {0, 0}, {0, 0}};

// One-pole low-pass coefficient whose response is exactly 3 dB down at the tone frequency: the
// pole is b - sqrt(b * b - 1), and the coefficient is 1 minus it. Tones above 0.45 of the rate are
// held there.
float toneCoef(double tone, double rate) {
  const double f = std::min(0.45 * rate, tone);
  const double w = 2.0 * kPi * f / rate;
  if (w >= kPi) return 1.0f;
  const double b = 2.0 - std::cos(w);
  return std::clamp(static_cast<float>(std::sqrt(b * b - 1.0) - b + 1.0), 0.0f, 1.0f);
}

// How much of the tone low-pass is blended in: 0 from 20 kHz up, 0.5 at 17 kHz, 1 from 14 kHz
// down. The filter thus fades out before its top setting instead of switching off.
float toneAmount(float tone) { return std::clamp((20000.0f - tone) * 0.000166666665f, 0.0f, 1.0f); }

// RMS over both channels together, hence the extra half. An n of 0 gives 0.
float chunkRms(const float* l, const float* r, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
  return static_cast<float>(std::sqrt(s / std::max(n, 1) * 0.5));
}

} // namespace

void DistFilter::processFiltered_(float& left, float& right) {
  // The coefficients are worked out again only after a change, since tan is costly. Holding the
  // cutoff under 0.45 of the rate keeps tan finite, and the floor on q keeps the division finite.
  if (dirty) {
    g = static_cast<float>(std::tan(kPi * std::min(0.45 * sampleRate, static_cast<double>(cutoffHz)) / sampleRate));
    k = 1.0f / std::max(q, 0.01f);
    a1 = 1.0f / (1.0f + g * (g + k));
    dirty = false;
  }
  // State-variable step with two integrators; low, band and high outputs come from the same pass.
  // Type 0 returns the input, yet its integrators still run. A non-finite state restarts that
  // channel from zero, or it would stay stuck.
  auto run = [&](float x, float& s1, float& s2) {
    const float hp = a1 * (x - (g + k) * s1 - s2);
    const float bp = g * hp + s1;
    s1 = g * hp + bp;
    const float lp = g * bp + s2;
    s2 = g * bp + lp;
    if (!std::isfinite(s1) || !std::isfinite(s2)) s1 = s2 = 0.0f;
    return type == 1 ? lp : (type == 2 ? hp : (type == 3 ? bp : x));
  };
  float ol = run(left, s1L, s2L);
  float orr = run(right, s1R, s2R);
  // After a type change, the output glides from the last value before the change to the new
  // response. The first sample has weight 0 and so repeats the held one; the held values stay
  // frozen until the glide ends.
  if (xfadeRemaining > 0) {
    const float w = 1.0f - static_cast<float>(xfadeRemaining) / static_cast<float>(xfadeLength);
    ol = heldL + (ol - heldL) * w;
    orr = heldR + (orr - heldR) * w;
    --xfadeRemaining;
  } else {
    heldL = ol;
    heldR = orr;
  }
  left = ol;
  right = orr;
}

// The integrators start from zero for the new response, and the 3 ms glide covers the jump: 132
// samples at 44.1 kHz. The length is at least 1 because it is a divisor.
void DistFilter::setType(int t) {
  type = t;
  s1L = s2L = s1R = s2R = 0.0f;
  xfadeRemaining = static_cast<int>(std::floor(0.003 * sampleRate));
  xfadeLength = std::max(1, xfadeRemaining);
}

void DistFilter::clear() {
  xfadeRemaining = 0;
  heldL = heldR = 0.0f;
  s1L = s2L = s1R = s2R = 0.0f;
}

Distortion::Distortion() {
  dryL.assign(64, 0.0f);
  dryR.assign(64, 0.0f);
  ditherState = {static_cast<std::uint32_t>(kDitherSeed), static_cast<std::uint32_t>(kDitherSeed >> 32)};
}

void Distortion::populate() noexcept {
  dryL.populate();
  dryR.populate();
}

// Dry delay in samples for each oversampling setting. It must agree with dryDelayInt and
// dryDelayCoef: an all-pass with coefficient c delays low frequencies by (1 - c) / (1 + c). For 2x
// that is 3 + 0.90854 / 1.09146 = 3.8324, for 4x 4 + 0.4297.
double Distortion::dryDelaySamples() const {
  if (osShift == 1) return 3.8324;
  if (osShift == 2) return 4.4297;
  return 0.0;
}

void Distortion::prepare(double rate) {
  sampleRate = rate;
  dryDelayInt = osShift == 1 ? 3 : (osShift == 2 ? 4 : 0);
  dryDelayCoef = osShift == 1 ? 0.09146473f : (osShift == 2 ? 0.39889485f : 0.0f);
  reset();
  // Coefficients of a third-order high-pass at 20 Hz: a second-order stage with a damping of 1,
  // then a first-order one. The 10 in the formula is half the corner, as the warping takes pi * f
  // / rate.
  hpG = static_cast<float>(std::tan(2.0 * kPi * 10.0 / rate));
  hpA1 = 1.0f / (1.0f + hpG + hpG * hpG);
  hpG1 = hpG / (1.0f + hpG);
  dcCoef = std::clamp(static_cast<float>(1.0 - 119.38052 / rate), 0.9f, 0.99999f);
  filter.sampleRate = rate;
  filter.dirty = true;
  filter.clear();
  dryL.assign(8192, 0.0f);
  dryR.assign(8192, 0.0f);
  for (int k = 0; k < kBins; ++k) {
    // Analysis frequencies are spaced evenly in pitch, from 60 Hz at k = 0 to 18 kHz at k = 31.
    // Each bin stores 2 cos(w), the factor of its resonator in analyzeBlock.
    const double f = std::pow(10.0, 1.7781513 + 2.477121 * k / 31.0);
    binCoef[static_cast<std::size_t>(k)] = static_cast<float>(2.0 * std::cos(2.0 * kPi * f / rate));
  }
}

void Distortion::clearTape_() {
  tapeHeld.fill(0.0f);
  tapePrevIn.fill(0.0f);
  tapeCount.fill(0);
}

void Distortion::clearOversampling_() {
  up12_.clear();
  up4_.clear();
  down4_.clear();
  down12_.clear();
}

void Distortion::reset() {
  // Drive and mix start from zero and glide up to their targets, while the tone jumps straight to
  // its own.
  driveSmoothed = 0.0f;
  mixSmoothed = 0.0f;
  dcPrevOut.fill(0.0f);
  dcPrevIn.fill(0.0f);
  crushHeld.fill(0.0f);
  crushCount.fill(0);
  prevIn.fill(0.0f);
  ceilPrev.fill(0.0f);
  compState.fill(0.0f);
  toneState.fill(0.0f);
  hpS1.fill(0.0f);
  hpS2.fill(0.0f);
  hpS3.fill(0.0f);
  ditherState = {static_cast<std::uint32_t>(kDitherSeed), static_cast<std::uint32_t>(kDitherSeed >> 32)};
  toneSmoothed = toneTarget;
  toneRestart = true;
  autoGainValue = 1.0f;
  dryDelayL.fill(0.0f);
  dryDelayR.fill(0.0f);
  dryDelayIndex = 0;
  dryApL.fill(0.0f);
  dryApR.fill(0.0f);
  dryDelayPrime = true;
  // A change still waiting for its fade takes effect here, since the fade is dropped. This comes
  // before the filter, tape and oversampling states are cleared, so that nothing the switch
  // starts, such as the filter's glide, outlives the reset.
  if (pendingArmed) applyPending_();
  fadeRemaining = 0;
  pendingArmed = false;
  started = false;
  fadeOutLen = std::max(1, static_cast<int>(std::floor(0.002 * sampleRate)));
  fadeInLen = std::max(1, static_cast<int>(std::floor(0.008 * sampleRate)));
  emphState.fill(0.0f);
  filter.clear();
  clearTape_();
  clearOversampling_();
  tanhCache = {};
  binS1.fill(0.0f);
  binS2.fill(0.0f);
  bins.fill(0.0f);
  frameIndex = 0;
}

// Parks a discrete change, with -1 meaning none. Asking for the current value cancels a parked
// one, and repeating the parked value does nothing, so a caller may repeat its request every block
// without restarting the fade.
void Distortion::request_(int& pending, int current, int value) {
  if (value == current) {
    pending = -1;
    return;
  }
  if (value == pending) return;
  pending = value;
  // With nothing playing yet there is no sound to fade, so the value is taken at once.
  if (!started) {
    applyPending_();
    return;
  }
  // A request during a fade-out joins the one under way. During a fade-in, the new fade-out starts
  // at the gain already reached: with fadeInLen 384, fadeOutLen 96 and fadeRemaining 193, t is
  // 0.5, so s is 48 and the gain carries on from one half.
  if (fadeRemaining <= fadeInLen) {
    const int s = fadeRemaining <= 0
                      ? fadeOutLen
                      : std::max(1, static_cast<int>(std::floor((1.0 - (fadeRemaining - 1) / static_cast<double>(fadeInLen)) * fadeOutLen)));
    fadeRemaining = fadeInLen + s;
    pendingArmed = true;
  }
}

// Values are clamped before the comparison, so an out-of-range request equals its nearest valid
// one and cannot collide with the -1 that means none. The switches go through as 0 and 1 for the
// same reason.
void Distortion::requestCurve(int c) { request_(pendingCurve, curve, std::clamp(c, 0, kCurves - 1)); }
void Distortion::requestOversampling(int os) { request_(pendingOs, osShift, std::clamp(os, 0, 2)); }
void Distortion::requestMidSide(bool on) { request_(pendingMidSide, midSide ? 1 : 0, on ? 1 : 0); }
void Distortion::requestSafePeak(bool on) { request_(pendingCeiling, safePeak ? 1 : 0, on ? 1 : 0); }
void Distortion::requestFilterType(int t) { request_(pendingFilterType, filterType, std::clamp(t, 0, 3)); }

// Takes over all parked values together. An entry of -1 leaves its setting and states alone, so a
// cancelled request is harmless here.
void Distortion::applyPending_() {
  if (pendingCurve >= 0) {
    if (pendingCurve == 8 || curve == 8) clearTape_();
    curve = pendingCurve;
    pendingCurve = -1;
  }
  if (pendingOs >= 0) {
    osShift = pendingOs;
    pendingOs = -1;
    // The shaper and filter memories belong to the old sample spacing and would click at the new
    // one.
    prevIn.fill(0.0f);
    compState.fill(0.0f);
    clearTape_();
    clearOversampling_();
    dryDelayInt = osShift == 1 ? 3 : (osShift == 2 ? 4 : 0);
    dryDelayCoef = osShift == 1 ? 0.09146473f : (osShift == 2 ? 0.39889485f : 0.0f);
    // dryDelayIndex is the next slot to write, so 7 further on, modulo 8, is the newest dry
    // sample. Both all-pass memories take it, as if the signal had stood at that level, so the dry
    // path does not jump.
    const int last = (dryDelayIndex + 7) & 7;
    dryApL = {dryDelayL[static_cast<std::size_t>(last)], dryDelayL[static_cast<std::size_t>(last)]};
    dryApR = {dryDelayR[static_cast<std::size_t>(last)], dryDelayR[static_cast<std::size_t>(last)]};
  }
  if (pendingMidSide >= 0) {
    midSide = pendingMidSide != 0;
    pendingMidSide = -1;
  }
  if (pendingCeiling >= 0) {
    safePeak = pendingCeiling != 0;
    pendingCeiling = -1;
  }
  if (pendingFilterType >= 0) {
    filterType = std::clamp(pendingFilterType, 0, 3);
    pendingFilterType = -1;
    // Compares with the type the filter really runs, so that its states are cleared and its glide
    // started only on a true change.
    if (filterType != filter.type) filter.setType(filterType);
  }
  pendingArmed = false;
}

// One sample at the plain rate. The shaper works on the segment from the previous input to this
// one, which averages neighbouring samples and dulls the treble.
float Distortion::shapeOversampled_(float x, int ch) {
  const std::size_t c = static_cast<std::size_t>(ch);
  const float h = shape(x, prevIn[c], ch);
  prevIn[c] = x;
  if (curve == 5) {
    compState[c] = h;
    return std::clamp(h, -1.0f, 1.0f);
  }
  // Undoes that averaging: the recursion has a gain of 1.98 / 1.98 = 1 at DC and rises toward the
  // top. Curve 5 skips it but still stores its output, so a later curve carries on from there. The
  // stored state is not clamped, only the returned value.
  const float y = 1.98f * h - 0.98f * compState[c];
  compState[c] = y;
  return std::clamp(y, -1.0f, 1.0f);
}

// The oversampled counterpart of shapeOversampled_, for count sub-samples of one channel. With
// shaped set, h already holds the curve's output and only the previous input needs to move on;
// count must be at least 1.
void Distortion::shapeRun_(float* h, const float* s, bool shaped, int count, int ch) {
  const std::size_t c = static_cast<std::size_t>(ch);
  if (shaped) {
    prevIn[c] = s[count - 1];
  } else {
    float prev = prevIn[c], last = compState[c];
    for (int i = 0; i < count; ++i) {
      h[i] = last = shape(s[i], prev, ch);
      prev = s[i];
    }
    prevIn[c] = prev;
    if (curve == 5) {
      compState[c] = last;
      return;
    }
  }
  for (int i = 0; i < count; ++i) {
    const float y = 1.98f * h[i] - 0.98f * compState[c];
    compState[c] = y;
    h[i] = y;
  }
}

void Distortion::shapeStereo_(float& left, float& right) {
  // Sub-samples of the left channel in s[0..3], of the right in s[4..7].
  alignas(16) float s[8], h[8];
  const __m128 ab = up12_.up2(left, right);
  const int count = 1 << osShift;
  if (osShift == 1) {
    _mm_storel_pi(reinterpret_cast<__m64*>(s), ab);
    _mm_storeh_pi(reinterpret_cast<__m64*>(s + 4), ab);
  } else {
    // Each 2x sample is doubled again, the earlier pair first because the filter carries state
    // from call to call. The two moves then regroup the results by channel, each in time order.
    const __m128 fromA = up4_.up2(_mm_shuffle_ps(ab, ab, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128 fromB = up4_.up2(_mm_shuffle_ps(ab, ab, _MM_SHUFFLE(3, 3, 1, 1)));
    _mm_store_ps(s, _mm_movelh_ps(fromA, fromB));
    _mm_store_ps(s + 4, _mm_movehl_ps(fromB, fromA));
  }
  // For tanh, the rests of log cosh of every sub-sample side by side, then
  // the curve over every segment.
  const bool isTanh = curve == 0;
  if (isTanh) {
    // Read before prevIn and the caches are overwritten below: the first segment of each channel
    // starts at the last sub-sample of the previous call.
    const float rp0 = logCoshRestOf(prevIn[0], tanhCache[0]), rp1 = logCoshRestOf(prevIn[1], tanhCache[1]);
    alignas(16) float rest[8];
    if (osShift == 1) {
      alignas(16) float u[4], y[4];
      _mm_store_ps(u, ab);
      logCoshRest4(u, rest);
      // Start points of the four segments: each sub-sample's predecessor, with the stored input in
      // front for each channel. The matching rests in r0 must keep the same order.
      const __m128 x0 = _mm_setr_ps(prevIn[0], u[0], prevIn[1], u[2]);
      const __m128 r0 = _mm_setr_ps(rp0, rest[0], rp1, rest[2]);
      _mm_store_ps(y, adaaTanh4(ab, x0, _mm_load_ps(rest), r0));
      h[0] = y[0], h[1] = y[1], h[4] = y[2], h[5] = y[3];
      tanhCache = {AdaaFScalarCache{u[1], rest[1], true}, AdaaFScalarCache{u[3], rest[3], true}};
    } else {
      logCoshRest4(s, rest);
      logCoshRest4(s + 4, rest + 4);
      const float rp[2] = {rp0, rp1};
      for (int c = 0; c < 2; ++c) {
        const float* sc = s + 4 * c;
        const float* rc = rest + 4 * c;
        const __m128 x0 = _mm_setr_ps(prevIn[static_cast<std::size_t>(c)], sc[0], sc[1], sc[2]);
        const __m128 r0 = _mm_setr_ps(rp[c], rc[0], rc[1], rc[2]);
        _mm_store_ps(h + 4 * c, adaaTanh4(_mm_load_ps(sc), x0, _mm_load_ps(rc), r0));
        tanhCache[static_cast<std::size_t>(c)] = {sc[3], rc[3], true};
      }
    }
  }
  shapeRun_(h, s, isTanh, count, 0);
  shapeRun_(h + 4, s + 4, isTanh, count, 1);
  __m128 out;
  if (osShift == 1) {
    // Halves the rate with the channels paired as the filters take them, left in the low two lanes
    // and right in the high two. At 4x the earlier pair must again go first.
    out = down12_.down2(_mm_setr_ps(h[0], h[1], h[4], h[5]));
  } else {
    const __m128 d1 = down4_.down2(_mm_setr_ps(h[0], h[1], h[4], h[5]));
    const __m128 d2 = down4_.down2(_mm_setr_ps(h[2], h[3], h[6], h[7]));
    out = down12_.down2(_mm_unpacklo_ps(d1, d2));
  }
  left = _mm_cvtss_f32(out);
  right = _mm_cvtss_f32(_mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
}

void Distortion::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  // A non-finite input sample is silence for both paths, so it cannot poison
  // the dry delay, the filters or the level measures.
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(left[i])) left[i] = 0.0f;
    if (!std::isfinite(right[i])) right[i] = 0.0f;
  }
  // Share of the way to the target covered in this chunk, for a 50 ms time constant: 480 samples
  // at 48 kHz give 1 - exp(-0.2) = 0.18. Deriving it from n keeps the glide speed independent of
  // the chunk size.
  const float a = std::clamp(static_cast<float>(1.0 - std::exp(-n / (0.05 * sampleRate))), 0.0f, 1.0f);
  const float drive0 = driveSmoothed, mix0 = mixSmoothed, blend0 = blendSmoothed, bias0 = biasSmoothed, tone0 = toneSmoothed;
  driveSmoothed += a * (driveTarget - driveSmoothed);
  if (crushDirty) {
    const float c = std::clamp(driveSmoothed, 0.0f, 1.0f);
    // Bit depth falls from 16 at no drive to 2 at full drive, that is from 65536 levels to 4.
    crushBits = std::clamp(16.0f - 14.0f * std::pow(c, 0.75f), 2.0f, 16.0f);
    crushLevels = std::exp2(crushBits);
  }
  mixSmoothed += a * (mixTarget - mixSmoothed);
  blendSmoothed += a * (blendTarget - blendSmoothed);
  if (std::fabs(cutoffTarget - cutoffSmoothed) > 0.5f && cutoffSmoothed > 0.0f && cutoffTarget > 0.0f) {
    // Glides by ratio, so equal shares are equal musical intervals: halfway from 1000 to 4000 Hz
    // is 2000. The check for positive values protects the division and the power; the 0.5 Hz dead
    // band spares needless coefficient updates.
    cutoffSmoothed *= std::pow(cutoffTarget / cutoffSmoothed, a);
    filter.cutoffHz = std::clamp(cutoffSmoothed, 20.0f, 20000.0f);
    filter.dirty = true;
  }
  if (std::fabs(qTarget - qSmoothed) > 0.001f) {
    qSmoothed += a * (qTarget - qSmoothed);
    filter.q = std::max(qSmoothed, 0.5f);
    filter.dirty = true;
  }
  biasSmoothed += a * (biasTarget - biasSmoothed);
  if (std::fabs(toneTarget - toneSmoothed) > 0.5f && toneSmoothed > 0.0f && toneTarget > 0.0f)
    toneSmoothed *= std::pow(toneTarget / toneSmoothed, a);
  const float tc0 = toneCoef(tone0, sampleRate), tc1 = toneCoef(toneSmoothed, sampleRate);
  const float ta0 = toneAmount(tone0), ta1 = toneAmount(toneSmoothed);
  const bool toneOn = !(ta0 == 0.0f && ta1 == 0.0f);
  if (!toneOn) toneRestart = true;
  // Measured before emphasis, drive and mid/side, as the level the wet signal is to be brought
  // back to.
  const float inputRms = autoGain ? chunkRms(left, right, n) + 1e-9f : 0.0f;
  // A drive of 1 is a gain of 31.6, or 30 dB, and -1 is the same cut.
  const float g0 = std::exp(std::clamp(drive0, -1.0f, 1.0f) * 3.4538777f);
  const float g1 = std::exp(std::clamp(driveSmoothed, -1.0f, 1.0f) * 3.4538777f);
  if (static_cast<int>(dryL.size()) < n) {
    dryL.resize(static_cast<std::size_t>(n));
    dryR.resize(static_cast<std::size_t>(n));
  }
  // The dry copy is taken ahead of the emphasis, which colours only the wet path.
  std::copy(left, left + n, dryL.begin());
  std::copy(right, right + n, dryR.begin());
  const Emphasis emph = (curve >= 0 && curve < kCurves) ? kEmphasis[curve] : Emphasis{0, 0};
  if (driveSmoothed > 0.001f && emph.fc > 0.0f) {
    // Splits off a low-pass and scales the rest, which makes a high shelf. Its gain follows the
    // drive: curve 8 at a drive of 0.5 gets -1.5 dB, a factor of 0.84.
    const float gain = std::pow(10.0f, emph.dbPerDrive * driveSmoothed / 20.0f);
    const float t = static_cast<float>(std::tan(kPi * std::min(0.45 * sampleRate, static_cast<double>(emph.fc)) / sampleRate));
    const float G = t / (1.0f + t);
    for (int c = 0; c < 2; ++c) {
      float* x = c == 0 ? left : right;
      float& s = emphState[static_cast<std::size_t>(c)];
      for (int i = 0; i < n; ++i) {
        const float lp = s + G * (x[i] - s);
        s = lp + G * (x[i] - s);
        x[i] = lp + gain * (x[i] - lp);
      }
      if (!std::isfinite(s)) s = 0.0f;
    }
  }
  // The dry copy is encoded as well, because the mix is done in mid/side and decoded afterwards in
  // postProcess_.
  if (midSide) {
    for (int i = 0; i < n; ++i) {
      const float l = left[i], r = right[i];
      left[i] = (l + r) * 0.5f;
      right[i] = (l - r) * 0.5f;
      const std::size_t ii = static_cast<std::size_t>(i);
      const float dl = dryL[ii], dr = dryR[ii];
      dryL[ii] = (dl + dr) * 0.5f;
      dryR[ii] = (dl - dr) * 0.5f;
    }
  }
  // The curve's answer to the bias alone. Subtracting it, ramped along with the bias, takes out
  // the constant offset at once; the DC blocker is left with what the signal itself causes.
  const float c1 = staticShape(curve, biasSmoothed, crushLevels);
  const float c0 = bias0 != biasSmoothed ? staticShape(curve, bias0, crushLevels) : c1;
  for (int i = 1; i <= n; ++i) {
    // Runs from 1/n to exactly 1, so the chunk ends on the smoothed values from which the next one
    // starts.
    const float t = static_cast<float>(i) / static_cast<float>(n);
    float gdrive = g0 + (g1 - g0) * t;
    // Curve 5 gets no boost from the drive, though a negative drive still turns it down.
    if (curve == 5) gdrive = std::min(gdrive, 1.0f);
    const float bias = bias0 + (biasSmoothed - bias0) * t;
    const float dcOff = c0 + (c1 - c0) * t;
    const std::size_t ii = static_cast<std::size_t>(i - 1);
    float x[2] = {left[i - 1] * gdrive, right[i - 1] * gdrive};
    for (int c = 0; c < 2; ++c) {
      const std::size_t cc = static_cast<std::size_t>(c);
      if (!std::isfinite(x[c])) x[c] = 0.0f;
      float& s1 = hpS1[cc];
      float& s2 = hpS2[cc];
      float& s3 = hpS3[cc];
      // Second-order stage first, then the first-order one, which subtracts its own low-pass.
      const float hp = hpA1 * (x[c] - (hpG + 1.0f) * s1 - s2);
      const float bp = s1 + hpG * hp;
      s1 = bp + hpG * hp;
      const float lp2 = s2 + hpG * bp;
      s2 = lp2 + hpG * bp;
      const float w = hpG1 * (hp - s3);
      const float lp = s3 + w;
      s3 = lp + w;
      x[c] = hp - lp;
    }
    if (filterPre) filter.process(x[0], x[1]);
    // Added after the high-pass, which would otherwise remove the bias again.
    x[0] += bias;
    x[1] += bias;
    if (osShift == 0) {
      x[0] = shapeOversampled_(x[0], 0);
      x[1] = shapeOversampled_(x[1], 1);
    } else {
      shapeStereo_(x[0], x[1]);
    }
    for (int c = 0; c < 2; ++c) {
      const std::size_t cc = static_cast<std::size_t>(c);
      float y = x[c] - dcOff;
      const float out = y - dcPrevIn[cc] + dcCoef * dcPrevOut[cc];
      dcPrevIn[cc] = y;
      dcPrevOut[cc] = out;
      y = out;
      if (toneOn) {
        // The low-pass was idle, so it starts from the current sample instead of an outdated
        // state. The flag falls only after the second channel has used it.
        if (toneRestart) {
          toneState[cc] = y;
          if (c == 1) toneRestart = false;
        }
        toneState[cc] += (tc0 + (tc1 - tc0) * t) * (y - toneState[cc]);
        y += (ta0 + (ta1 - ta0) * t) * (toneState[cc] - y);
      }
      x[c] = y;
    }
    if (!filterPre) {
      // Works on copies so that the unfiltered signal remains for the blend. The blend applies
      // only to the filter placed here; ahead of the curve it is always fully in.
      float f0 = x[0], f1 = x[1];
      filter.process(f0, f1);
      const float bl = blend0 + (blendSmoothed - blend0) * t;
      x[0] = (1.0f - bl) * x[0] + bl * f0;
      x[1] = (1.0f - bl) * x[1] + bl * f1;
    }
    // Dry path, delayed to match the oversampling filters.
    if (dryDelayPrime) {
      // On the first sample after a reset the whole line takes its value, so the delayed dry
      // signal does not start with zeros.
      dryDelayL.fill(dryL[ii]);
      dryDelayR.fill(dryR[ii]);
      dryApL = {dryL[ii], dryL[ii]};
      dryApR = {dryR[ii], dryR[ii]};
      dryDelayPrime = false;
    }
    const int wpos = dryDelayIndex;
    dryDelayL[static_cast<std::size_t>(wpos)] = dryL[ii];
    dryDelayR[static_cast<std::size_t>(wpos)] = dryR[ii];
    dryDelayIndex = (dryDelayIndex + 1) & 7;
    // Without oversampling the dry sample passes undelayed, yet the ring is still written so that
    // a later switch finds recent samples in it.
    if (dryDelayInt > 0 || dryDelayCoef != 0.0f) {
      const std::size_t rp = static_cast<std::size_t>((wpos - dryDelayInt + 8) & 7);
      auto ap = [&](float v, std::array<float, 2>& m) {
        const float y = dryDelayCoef * (v - m[1]) + m[0];
        m[0] = v;
        m[1] = y;
        return y;
      };
      dryL[ii] = ap(dryDelayL[rp], dryApL);
      dryR[ii] = ap(dryDelayR[rp], dryApR);
    }
    left[i - 1] = x[0];
    right[i - 1] = x[1];
  }
  postProcess_(left, right, n, inputRms, midSide, mix0, (mixSmoothed - mix0) / static_cast<float>(n));
}

// Glides a gain toward input level over output level within 0.05 to 8: 0.1 in and 0.4 out aim at
// 0.25, about -12 dB. Near silence it holds its value instead of chasing noise. Switched off, it
// glides back to 1, after which the multiplication is skipped.
void Distortion::applyAutoGain_(float* left, float* right, int n, float inRms) {
  float target = 1.0f;
  if (autoGain) {
    const float outRms = chunkRms(left, right, n) + 1e-9f;
    target = (inRms >= 1e-6f && outRms >= 1e-6f) ? std::clamp(inRms / outRms, 0.05f, 8.0f) : autoGainValue;
  }
  const float old = autoGainValue;
  const float nw = old + (target - old) * static_cast<float>(1.0 - std::exp(-n / std::max(sampleRate, 1.0) / 0.05));
  if (autoGain || std::fabs(old - 1.0f) > 1e-6f || std::fabs(nw - 1.0f) > 1e-6f) {
    for (int j = 1; j <= n; ++j) {
      const float g = old + (nw - old) * static_cast<float>(j) / static_cast<float>(n);
      left[j - 1] *= g;
      right[j - 1] *= g;
    }
  }
  autoGainValue = nw;
  autoGainDb = 20.0f * std::log10(std::max(1e-4f, nw));
}

void Distortion::postProcess_(float* left, float* right, int n, float inputRms, bool ms, float mixStart, float mixStep) {
  // Mid and side hold half the squared level of left and right, so the input RMS is scaled by the
  // root of one half to compare like with like. The gain comes before the mix and leaves the dry
  // signal alone.
  applyAutoGain_(left, right, n, ms ? inputRms * 0.70710677f : inputRms);
  for (int j = 0; j < n; ++j) {
    const float m = mixStart + mixStep * static_cast<float>(j + 1);
    const std::size_t jj = static_cast<std::size_t>(j);
    left[j] = (1.0f - m) * dryL[jj] + m * left[j];
    right[j] = (1.0f - m) * dryR[jj] + m * right[j];
  }
  if (ms) {
    for (int j = 0; j < n; ++j) {
      const float mm = left[j], s = right[j];
      left[j] = mm + s;
      right[j] = mm - s;
    }
  }
  // Comes after decoding, since the ceiling concerns the peaks of left and right.
  if (safePeak) {
    for (int j = 0; j < n; ++j) {
      const float l = left[j], r = right[j];
      left[j] = safeCeilAdaa_(l, ceilPrev[0]);
      right[j] = safeCeilAdaa_(r, ceilPrev[1]);
      ceilPrev = {l, r};
    }
  } else {
    // Keeps the last sample while the ceiling is off, so switching it on continues from the real
    // signal. This needs n of at least 1, which processChunk_ ensures.
    ceilPrev = {left[n - 1], right[n - 1]};
  }
  for (int j = 0; j < n && fadeRemaining > 0; ++j) {
    double t;
    // The counter falls through the fade-out and then the fade-in. t rises toward 1, then falls
    // back to 0, so the cosine gain dips to near silence and returns to 1. Wet and dry fade
    // together.
    if (fadeRemaining > fadeInLen)
      t = static_cast<double>(fadeOutLen - (fadeRemaining - fadeInLen)) / fadeOutLen;
    else
      t = static_cast<double>(fadeRemaining - 1) / fadeInLen;
    const float g = static_cast<float>(0.5 + 0.5 * std::cos(kPi * t));
    left[j] *= g;
    right[j] *= g;
    --fadeRemaining;
  }
  if (analyse) analyzeBlock(left, right, n);
}

void Distortion::analyzeBlock(const float* left, const float* right, int n) {
  // Analysis stops when the clock's count reaches one second of samples. On resuming, the
  // unfinished frame is dropped because it would have a gap in it.
  if (spectrumClock.feed(n) >= static_cast<std::uint32_t>(std::floor(std::max(sampleRate, 8000.0)))) {
    stale = true;
    return;
  }
  if (stale) {
    stale = false;
    frameIndex = 0;
    binS1.fill(0.0f);
    binS2.fill(0.0f);
  }
  const float pi = static_cast<float>(kPi);
  for (int i = 0; i < n; ++i) {
    // Hann window without a call to cos: the phase is wrapped to within pi of zero and a rational
    // sine approximation gives p. At frame index 0 the phase is pi / 2 and p is -1, so the window
    // is 0; mid-frame it reaches about 1.
    float th = static_cast<float>(frameIndex) * 0.024639944f + pi / 2.0f;
    th -= 2.0f * pi * std::floor(th / (2.0f * pi) + 0.5f);
    const float u = pi - std::fabs(th);
    const float p = -16.0f * th * u / (49.348026f - 4.0f * std::fabs(th) * u);
    const float x = 0.5f * (left[i] + right[i]) * (0.5f + 0.5f * p);
    for (int k = 0; k < kBins; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      const float s = x + binCoef[kk] * binS1[kk] - binS2[kk];
      binS2[kk] = binS1[kk];
      binS1[kk] = s;
    }
    if (++frameIndex >= 256) {
      for (int k = 0; k < kBins; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        // Turns the two resonator states into the bin's real and imaginary parts. A full-scale
        // sine on a bin under this window sums to 256 / 2 * 0.5 = 64, so dividing by 64 shows it
        // as 1.
        const float re = binS1[kk] - 0.5f * binCoef[kk] * binS2[kk];
        const float im = binS2[kk] * std::sqrt(std::max(0.0f, 1.0f - binCoef[kk] * binCoef[kk] / 4.0f));
        // The editor reads the bins while this thread writes them.
        std::atomic_ref<float>(bins[kk]).store(std::clamp(std::sqrt(re * re + im * im) / 64.0f, 0.0f, 1.0f), std::memory_order_relaxed);
        binS1[kk] = binS2[kk] = 0.0f;
      }
      frameIndex = 0;
    }
  }
}

} // namespace vxnode
