/*
 * Runs a stereo reverb built on eight delay lines in a feedback loop, fed through a pre-delay,
 * early reflections and a chain of all-pass diffusers. prepare sizes the buffers, setSettings
 * stores clamped targets, and processBlock cuts the audio into pieces that glide towards them.
 * Each piece first settles its block-rate values in a PiecePlan, then every sample reads all eight
 * lines before it feeds them again. New line lengths wait until the wet sound has faded out. While
 * the effect idles, the tick methods keep the modulation clocks running, and resumeAfterIdle
 * carries them over a reset.
 */
#include "engine/timefx/Reverb.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/simd/Vec8.h"
#include "engine/timefx/Sinc.h"
#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
// Capacity of each delay line, whatever the room setting: at 44.1 kHz it gives 28224 samples.
// rebuildLineLengths has to fit a line's length, its modulation room and the spare samples around
// the read point into it.
constexpr double kLineSeconds = 0.64000004529953;
constexpr float kDesignRate = 44100.0f;
// One over the square root of eight. It keeps the energy of eight values unchanged by the sums and
// differences of the Hadamard transform, so the matrix itself neither feeds nor drains the loop.
constexpr float kHadamardScale = 0.35355338f;
// The decay scale of size 0.7, as 2^(12 * 0.7 - 6) = 2^2.4 = 5.278. planLines_ measures loudness
// compensation against it, so that size gets a factor near one.
constexpr float kSizeScaleAtDefault = 5.2780303955078125f;
// Line lengths in milliseconds at a room of 1, one row per number set and one column per line.
// They are only starting points: rebuildLineLengths scales them by the room and moves each to a
// nearby prime.
constexpr std::array<std::array<float, 8>, 10> kTables = {{
    {29.7f, 37.1f, 41.1f, 43.7f, 53.1f, 59.3f, 61.9f, 67.3f},
    {21, 34, 47, 55, 63, 76, 83, 89},
    {31, 41, 59, 29, 53, 58, 43, 67},
    {25, 40.4f, 53.8f, 75, 65.45f, 80.9f, 47.5f, 57.5f},
    {33, 39, 47, 59, 63, 69, 79, 86},
    {23, 31, 41, 47, 53, 61, 71, 79},
    {46, 28, 20, 19, 15, 13, 11, 9},
    {73, 79, 83, 89, 71, 67, 61, 53},
    {17, 19, 23, 26, 29, 22, 21, 18},
    {5, 7, 8, 9, 11, 12, 6, 10},
}};
constexpr std::array<std::array<float, 6>, 10> kErMs = {{
    {7, 11, 17, 23, 31, 41},
    {5, 8, 13, 21, 34, 55},
    {3, 9, 15, 22, 31, 47},
    {6, 10, 16, 26, 42, 68},
    {3, 6, 9, 18, 27, 36},
    {5, 7, 11, 17, 23, 29},
    {5.7f, 7.1f, 9.5f, 12.5f, 15.2f, 19.2f},
    {30, 47, 63, 81, 102, 128},
    {4, 8, 13, 17, 21, 25},
    {1.5f, 3, 5, 7, 9, 12},
}};
// The longest early reflection's tap of any set.
constexpr float kMaxErMs = [] {
  float m = 0.0f;
  for (const auto& set : kErMs)
    for (float ms : set) m = ms > m ? ms : m;
  return m;
}();
// Diffuser lengths in samples at 44.1 kHz, scaled by prepare to the running rate. The last two
// serve only the spring algorithm.
constexpr std::array<int, 6> kDiffBase = {211, 154, 560, 410, 313, 679};
// Each factor is sixteen times a base rate, because advanceLfos_ moves the phase once for sixteen
// samples: 2.896 is 16 * 0.181. resumeAfterIdle holds the base rates themselves, so the two sets
// must change together.
constexpr std::array<float, 6> kDiffLfoMul = {2.896f, 3.632f, 4.688f, 5.872f, 6.704f, 7.472f};
constexpr std::array<float, 8> kLineLfoMul = {2.096f, 2.864f, 3.376f, 3.856f, 4.432f, 4.688f, 5.072f, 5.648f};
// Algorithm constants: diffusion, damping, size and modulation shifts.
constexpr std::array<std::array<float, 4>, 5> kAlgorithms = {{
    {0.0f, 0.0f, 0.0f, 0.0f},
    {0.1f, -0.1f, 0.05f, 0.1f},
    {-0.05f, 0.0f, 0.08f, 0.2f},
    {-0.15f, 0.1f, -0.05f, -0.1f},
    {0.17f, 0.0f, 0.1f, 0.4f},
}};
constexpr int kSpring = 4;

bool isPrime(int n) {
  if (n == 2 || n == 3) return true;
  if (n < 2 || n % 2 == 0) return false;
  for (int d = 3; d * d <= n; d += 2)
    if (n % d == 0) return false;
  return true;
}

// Coefficient of a one-pole low-pass with its corner at hz. The clamp keeps it between 0 (the
// state stands still) and 1 (the state follows the input at once).
float onePoleCoef(float hz, double rate) {
  return std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * hz / rate)), 0.0f, 1.0f);
}

// Maps a damping amount to the crossover between a line's low and high decay: 200 Hz at zero or
// below, 4200 Hz at 0.5, 8200 Hz from 1 upwards.
float crossCoef(float x, double rate) { return onePoleCoef(x < 0.0f ? 200.0f : 200.0f + 8000.0f * std::min(1.0f, x), rate); }

// A line's or diffuser's read swung by offset from its fixed point, through
// the windowed sinc.
[[gnu::noinline]] float modulatedRead(const float* buf, int len, int w, float offset, float frac) {
  // The slot at w is the oldest in the ring, so a larger position means a newer sample: offset
  // shortens the delay and frac lengthens it.
  float pos = static_cast<float>(w + 4) + offset - frac;
  pos -= std::floor(pos / len) * len;
  // Rounding in the wrap above can leave pos equal to len, so the index is held at the last slot.
  const int p = std::min(len - 1, static_cast<int>(pos));
  return vxsinc::read(buf, len, p, pos - static_cast<float>(p));
}

// Gain per pass that makes a loop of this many samples fall by 60 dB in the given seconds. With
// 4410 samples, 1 second and 44.1 kHz it is 10^-0.3, about 0.5. The cap at 0.9995 keeps even the
// longest decay below unity; only the freeze in feedLinesSample_ goes beyond it.
float t60Gain(float samples, float seconds, double rate) {
  return std::min(0.9995f, static_cast<float>(std::pow(10.0, -3.0 * samples / (seconds * rate))));
}
} // namespace

Reverb::Reverb() = default;

void Reverb::prepare(double rate) {
  holdFadeCoef_ = matrixCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * rate)));
  holdFade_ = 0.0f;
  matrixBlend_ = static_cast<float>(set_.matrix);
  for (auto* v : {&dryCopyL_, &dryCopyR_, &irInL_, &irInR_}) v->assign(kScratch, 0.0f);
  sampleRate_ = rate;
  rate8k_ = static_cast<float>(std::max(rate, 8000.0));
  // The factor 1.442695 turns a power of e into a power of two, so this is e^(-7 / samples). A
  // closing gate has fallen to about 0.0009 when gateMs is over.
  gateRelease_ = fastExp2(-7.0f * 1.442695f / std::max(1.0f, set_.gateMs * 0.001f * static_cast<float>(rate)));
  convolver_.init(rate);
  const int lineCap = std::max(8, static_cast<int>(rate * kLineSeconds));
  for (auto& l : lines_) l.assign(static_cast<std::size_t>(lineCap), 0.0f);
  lineWrite_.fill(0);
  // Needs the lines sized above, since it takes their capacity from lines_[0], and the sample rate
  // stored earlier.
  rebuildLineLengths();
  for (int k = 0; k < kDiffusers; ++k) {
    // At 48 kHz the first diffuser comes to 211 * 48000 / 44100 = 229.66 samples: 229 whole ones
    // and a fraction of 0.66 that allpass_ adds with a first-order interpolator.
    const double v = rate * kDiffBase[static_cast<std::size_t>(k)] / kDesignRate;
    const int n = std::max(8, static_cast<int>(std::floor(v)));
    const float f = std::floor(v) >= 8 ? static_cast<float>(v - std::floor(v)) : 0.0f;
    const std::size_t kk = static_cast<std::size_t>(k);
    diffLen_[kk] = n;
    diffFrac_[kk] = f;
    diffFracHigh_[kk] = f >= 0.5f;
    // The interpolator's own delay is kept from 0.5 up to 1.5 samples, where its coefficient stays
    // small. A fraction of 0.66 is used as it is; 0.2 becomes 1.2, and the read point then moves
    // one sample newer to make up for the added whole sample.
    const float d = f >= 0.5f ? f : f + 1.0f;
    diffApCoef_[kk] = (1.0f - d) / (1.0f + d);
    // Four slots more than the delay, matching the w + 4 read point: a slot written now is read as
    // w + 4 after n samples.
    diffusers_[kk].assign(static_cast<std::size_t>(n + 4), 0.0f);
    diffWrite_[kk] = 0;
    diffApState_[kk] = 0.0f;
  }
  // The line reaches half a second back for the pre-delay, and the early
  // reflections' taps lie behind the pre-delay's read point: at the longest
  // pre-delay they must still read what came before it, not what just came.
  predelayReach_ = static_cast<int>(0.5 * rate) + 4;
  predelayLen_ = predelayReach_ + static_cast<int>(std::ceil(0.001 * kMaxErMs * rate)) + 1;
  predelayMid_.assign(static_cast<std::size_t>(predelayLen_), 0.0f);
  predelaySide_.assign(static_cast<std::size_t>(predelayLen_), 0.0f);
  predelayWrite_ = 0;
  // The reverse arrays of the network and of the response path are both
  // sized here, whatever response is loaded, so no load ever re-creates them.
  const int rev = static_cast<int>(2.0 * rate);
  for (auto* v : {&reverseL_, &reverseR_, &irReverseL_, &irReverseR_}) v->assign(static_cast<std::size_t>(rev), 0.0f);
  shimmerLen_ = static_cast<int>(0.25 * rate) + 4;
  shimmerBuf_.assign(static_cast<std::size_t>(shimmerLen_), 0.0f);
  // A grain lasts a fifth of the shimmer buffer, about 50 ms. At the highest pitch, four times the
  // speed, it then spans four fifths of the buffer and still fits.
  grainLen_ = std::max(64.0f, 0.2f * static_cast<float>(shimmerLen_));
  predelaySamples_ = std::min(std::max(0.0f, static_cast<float>(0.01 * rate)), std::max(0.0f, predelayReach_ - 2.0f));
  sizeScale_ = 5.278f;
  lowCutHzSmoothed_ = 20.0f;
  highCutHzSmoothed_ = 20000.0f;
  tiltApplied_ = 0.0f;
  midGainApplied_ = 1.0f;
  designMid_();
  designTilt_();
  reset();
}

void Reverb::designMid_() {
  for (auto& s : midEq_) {
    // Runs from -4 at a mid gain of 0.5 to 0 at 1, where the peak does nothing. The filters sit
    // inside the feedback loop, so the cut adds up with every pass.
    s.peak(sampleRate_, 800.0, 0.7, (midGainApplied_ - 1.0f) * 8.0f);
  }
}

void Reverb::designTilt_() {
  for (int k = 0; k < 4; ++k) {
    // Slots 0 and 1 are the low shelves of left and right, 2 and 3 the high shelves. The tilt is
    // split between them: +6 dB lowers the lows by 3 dB and raises the highs by 3 dB.
    const bool high = k >= 2;
    const double db = high ? tiltApplied_ / 2.0 : -tiltApplied_ / 2.0;
    tiltWet_[static_cast<std::size_t>(k)].shelf(sampleRate_, 1000.0, 0.7, db, high);
    tiltIr_[static_cast<std::size_t>(k)].shelf(sampleRate_, 1000.0, 0.7, db, high);
  }
}

// Turns the number set and room into each line's whole length, fraction, modulation room and ring
// size. The contents of the lines are left as they are, so a caller that changes lengths during
// use must also clear them, as applySacredNow_ does.
void Reverb::rebuildLineLengths() {
  // Decay gains depend on line length. An impossible cached time makes planLines_ work them out
  // again even if the decay settings have not moved.
  cachedTLow_ = cachedTHigh_ = -1.0f;
  const int c = lines_[0].empty() ? 0 : static_cast<int>(lines_[0].size());
  const float r = roomApplied_;
  const float k = static_cast<float>(sampleRate_ / kDesignRate);
  const int set = currentSet_ < 0 || currentSet_ == 10 ? 0 : std::min(currentSet_, 9);
  const auto& ms = kTables[static_cast<std::size_t>(set)];
  // Samples by which modulation may swing a read at full depth: about 825 at room 1 and 44.1 kHz.
  // readLinesSample_ uses the same 0.33 and 2500, so both places must agree.
  const int h = static_cast<int>(std::ceil(r * 0.33f * k * 2500.0f));
  bool capped = false;
  int cap = 0;
  float t = 1.0f;
  if (c >= 1) {
    // Longest line that fits the capacity, counted in samples at the design rate. Below 17 there
    // is no sensible room, and the lengths are then limited only by the checks further down.
    cap = static_cast<int>(std::floor((c - h - 8) / k));
    if (cap >= 17) {
      capped = true;
      float longest = 0.0f;
      for (float m : ms) longest = std::max(longest, r * m * 0.001f * kDesignRate);
      // Shrinks all lines by one ratio, so their proportions survive. A set with an 89 ms line at
      // room 6 and 44.1 kHz wants about 23549 samples but has room for about 23266, which gives t
      // near 0.988.
      if (static_cast<float>(cap) < longest) t = static_cast<float>(cap) / longest;
    }
  }
  std::array<int, kLines> chosen{};
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    int j = static_cast<int>(t * ms[ii] * r * 0.001f * kDesignRate);
    if (capped && cap < std::max(8, j)) j = cap;
    j = std::max(8, j);
    auto taken = [&](int v) {
      for (int q = 0; q < i; ++q)
        if (chosen[static_cast<std::size_t>(q)] == v) return true;
      return false;
    };
    int prime = j;
    // Searches outwards from j for the nearest prime that no earlier line took, the upper
    // candidate first. Distinct primes keep the lines' echoes from falling together. For 29.7 ms,
    // j is 1309 = 7 * 11 * 17; 1311 divides by 3, so the line gets 1307.
    for (int s = 0; s < j - 1; ++s) {
      const int up = j + s;
      if ((up & 1) && isPrime(up) && !taken(up)) {
        prime = up;
        break;
      }
      const int down = j - s;
      if (down > 1 && isPrime(down) && !taken(down)) {
        prime = down;
        break;
      }
    }
    if (capped && prime > cap) prime = std::max(8, cap);
    chosen[ii] = prime;
    const double v = static_cast<double>(k) * prime;
    int len = static_cast<int>(std::floor(v));
    bool limited = false;
    if (capped && c - h - 8 < std::max(8, len)) {
      len = c - h - 8;
      limited = true;
    }
    if (len < 8) {
      len = 8;
      limited = true;
    }
    lineLen_[ii] = len;
    // The swing must leave at least 32 samples of delay, so short lines get less room than h, down
    // to none.
    lineModRoom_[ii] = std::max(0, std::min(len - 32, h));
    // The ring holds the delay, the room for lengthening it and four spare slots. A length of 1307
    // with a room of 825 makes a ring of 2136, and reading 829 slots ahead of the write gives back
    // a delay of 1307.
    lineRing_[ii] = len + lineModRoom_[ii] + 4;
    if (capped) lineRing_[ii] = std::min(lineRing_[ii], c);
    if (c >= 1) lineRing_[ii] = std::min(lineRing_[ii], c);
    // A length cut to fit takes no fraction, which would push it past the limit again.
    const float f = limited ? 0.0f : static_cast<float>(v - std::floor(v));
    lineFrac_[ii] = f;
    lineFracHigh_[ii] = f >= 0.5f;
    const float d = f >= 0.5f ? f : f + 1.0f;
    lineApCoef_[ii] = (1.0f - d) / (1.0f + d);
    lineApState_[ii] = 0.0f;
    // A shorter ring may have left the write position outside; every read and write relies on it
    // lying within the ring.
    if (lineWrite_[ii] >= lineRing_[ii]) lineWrite_[ii] = 0;
  }
}

// Switches line lengths at once and empties the loop, since the old contents would be read at the
// wrong delays. This cuts off the tail, so it may run only when the wet sound is silent: after the
// fade in glidePiece_, or from reset.
void Reverb::applySacredNow_(int set) {
  currentSet_ = set;
  rebuildLineLengths();
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    lines_[ii].zero();
    lineWrite_[ii] = 0;
    lineApState_[ii] = 0.0f;
    xoverState_[ii] = 0.0f;
    lowCutState_[ii] = 0.0f;
  }
  // With the gains unprimed, the next planLines_ takes the new lengths' gains directly instead of
  // gliding from those of the old lengths.
  gainsPrimed_ = false;
  freeze_ = 0.0f;
}

void Reverb::populate() {
  for (auto& l : lines_) l.populate();
  for (auto* v : {&predelayMid_, &predelaySide_, &dryCopyL_, &dryCopyR_, &irInL_, &irInR_, &irReverseL_, &irReverseR_,
                  &reverseL_, &reverseR_, &shimmerBuf_})
    v->populate();
}

void Reverb::setSettings(const ReverbSettings& s) {
  const bool wasReverse = set_.reverse;
  const int oldAlg = set_.algorithm;
  set_ = s;
  set_.mix = std::clamp(s.mix, 0.0f, 1.0f);
  set_.size = std::clamp(s.size, 0.0f, 1.0f);
  // Decay time in seconds before the algorithm's shift, exponential in size: 1/64 at size 0, 1 at
  // 0.5 and 64 at 1.
  sizeScale_ = std::exp2(12.0f * set_.size - 6.0f);
  const float room = std::clamp(s.room, 0.25f, 6.0f);
  // Only marks the change. The new room reaches the line lengths in glidePiece_ once the sound has
  // faded out, and moves of up to 0.01 do not set off that fade.
  if (std::abs(room - roomApplied_) > 0.01f) roomDirty_ = true;
  set_.room = room;
  set_.modRate = std::clamp(s.modRate, 0.004f, 8.0f);
  set_.damp = std::clamp(s.damp, 0.0f, 1.0f);
  predelaySamples_ = std::clamp(0.001f * s.predelayMs * static_cast<float>(sampleRate_), 0.0f,
                               std::max(0.0f, predelayReach_ - 2.0f));
  set_.width = std::clamp(s.width, 0.0f, 2.0f);
  set_.shimmer = std::clamp(s.shimmer, 0.0f, 1.0f);
  set_.shimmerPitch = std::clamp(s.shimmerPitch, -24.0f, 24.0f);
  set_.gateMs = std::clamp(s.gateMs, 30.0f, 800.0f);
  gateRelease_ = fastExp2(-7.0f * 1.442695f / std::max(1.0f, set_.gateMs * 0.001f * static_cast<float>(sampleRate_)));
  set_.gate = std::clamp(s.gate, 0.0f, 1.0f);
  set_.gateThreshold = std::clamp(s.gateThreshold, 0.0f, 1.0f);
  set_.matrix = s.matrix == 1 ? 1 : 0;
  set_.irMix = std::clamp(s.irMix, 0.0f, 1.0f);
  const int ns = s.numberSet >= 0 && s.numberSet <= 9 ? s.numberSet : 0;
  if (ns != currentSet_) pendingSet_ = ns;
  set_.modDepth = std::clamp(s.modDepth, 0.0f, 1.0f);
  set_.dampLo = std::clamp(s.dampLo, 0.0f, 1.0f);
  set_.lowDecay = std::clamp(s.lowDecay, 0.1f, 2.0f);
  set_.highDecay = std::clamp(s.highDecay, 0.1f, 2.0f);
  set_.lowCutHz = std::clamp(s.lowCutHz, 20.0f, 2000.0f);
  set_.highCutHz = std::clamp(s.highCutHz, 200.0f, 20000.0f);
  set_.duck = std::clamp(s.duck, 0.0f, 1.0f);
  set_.duckThresholdDb = std::clamp(s.duckThresholdDb, -60.0f, 0.0f);
  duckThreshold_ = std::pow(10.0f, set_.duckThresholdDb / 20.0f);
  // A negative setting stands for the neutral 0.5; 0 to 1 maps to 0.5 to 0.85. planLines_ undoes
  // this mapping, so its 0.5 and 0.35 belong to these.
  diffusion_ = s.diffusion < 0.0f ? 0.5f : 0.5f + 0.35f * std::clamp(s.diffusion, 0.0f, 1.0f);
  set_.algorithm = std::clamp(s.algorithm, 0, 4);
  const auto& alg = kAlgorithms[static_cast<std::size_t>(set_.algorithm)];
  algDiffusionShift_ = alg[0];
  algDampShift_ = alg[1];
  algSizeShift_ = alg[2];
  algModShift_ = alg[3];
  const bool spring = set_.algorithm == kSpring;
  // Diffusers 4 and 5 do not run under the other algorithms and may still hold sound from an
  // earlier spring setting, so they start empty.
  if (spring && oldAlg != kSpring) {
    for (int k = 4; k < 6; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      std::fill(diffusers_[kk].begin(), diffusers_[kk].end(), 0.0f);
      diffWrite_[kk] = 0;
      diffApState_[kk] = 0.0f;
      diffLfoPhase_[kk] = diffLfoValue_[kk] = diffLfoStep_[kk] = 0.0f;
    }
  }
  springActive_ = spring;
  // Mid gain and tilt follow their settings with a 48 ms glide per block.
  const float glide = 1.0f - std::exp(-blockSeconds_ / 0.048f);
  const float mid = std::clamp(s.midGain, 0.5f, 1.0f);
  set_.midGain = mid;
  if (std::abs(mid - midGainApplied_) > 0.002f) {
    midGainApplied_ += glide * (mid - midGainApplied_);
    designMid_();
  }
  const float tilt = std::clamp(s.tiltDb, -12.0f, 12.0f);
  set_.tiltDb = tilt;
  if (std::abs(tilt - tiltApplied_) > 0.02f) {
    tiltApplied_ += glide * (tilt - tiltApplied_);
    designTilt_();
  }
  if (std::abs(lowCutHzSmoothed_ - set_.lowCutHz) > 0.5f) lowCutHzSmoothed_ += glide * (set_.lowCutHz - lowCutHzSmoothed_);
  if (std::abs(highCutHzSmoothed_ - set_.highCutHz) > 0.5f)
    highCutHzSmoothed_ += glide * (set_.highCutHz - highCutHzSmoothed_);
  // Only the switch from off to on restarts the recording; repeated calls with reverse on leave
  // the playback heads alone.
  if (set_.reverse && !wasReverse) engageReverse_();
  reverseOn_ = set_.reverse;
}

// Starts recording from an empty buffer. The forward sound goes on until the countdown ends, which
// lasts one playback window (17640 samples at 44.1 kHz), so the first backward pass finds its
// whole stretch recorded.
void Reverb::engageReverse_() {
  reverseWrite_ = 0;
  reversePhaseA_ = 0.0f;
  reverseStartA_ = 0;
  for (auto* v : {&reverseL_, &reverseR_, &irReverseL_, &irReverseR_}) v->zero();
  const float len = static_cast<float>(reverseL_.size());
  reverseCountdown_ = static_cast<int>(std::max(1024.0f, 0.2f * len));
  // Negative marks the second head as not yet started; reverseSample_ places it half a window
  // after the first when playback begins.
  reversePhaseB_ = -1.0f;
  reverseXfadeLen_ = std::max(64, static_cast<int>(0.005 * sampleRate_));
  reverseXfadeCount_ = 0;
}

// Empties all sound and sets the smoothers on their targets, except for the mix values, which
// start at zero and rise. It also returns the modulation clocks to zero, so resumeAfterIdle has to
// save them before it calls this.
void Reverb::reset() {
  irMixSmoothed = 0.0f;
  for (auto* v : {&irReverseL_, &irReverseR_}) v->zero();
  irSideClearRequest_.store(false, std::memory_order_relaxed);
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    lines_[ii].zero();
    lineWrite_[ii] = 0;
    lineApState_[ii] = xoverState_[ii] = lowCutState_[ii] = 0.0f;
    midEq_[ii].clear();
  }
  lowCutFilt_.fill(0.0f);
  highCutFilt_.fill(0.0f);
  // Negative tells preFilterPiece_ to take its first coefficients directly instead of ramping
  // towards them.
  lowCutCoef_ = highCutCoef_ = -1.0f;
  convolver_.reset();
  for (auto& s : tiltWet_) s.clear();
  for (auto& s : tiltIr_) s.clear();
  for (int k = 0; k < kDiffusers; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    std::fill(diffusers_[kk].begin(), diffusers_[kk].end(), 0.0f);
    diffWrite_[kk] = 0;
    diffApState_[kk] = 0.0f;
  }
  predelayMid_.zero();
  predelaySide_.zero();
  predelayWrite_ = 0;
  freeze_ = 0.0f;
  shimmerBuf_.zero();
  shimmerWrite_ = 0;
  grainClock_ = 0.0f;
  shimmerLp_.fill(0.0f);
  grainActive_.fill(false);
  grainPos_.fill(0.0f);
  grainPhase_.fill(0.0f);
  predelaySmoothed_ = predelaySamples_;
  widthSmoothed_ = set_.width;
  diffusionSmoothed_ = diffusion_;
  shimmerSmoothed_ = shimmerApplied_ = set_.shimmer;
  modDepthSmoothed_ = set_.modDepth;
  dampLoSmoothed_ = dampLoPrev_ = set_.dampLo;
  dampSmoothed_ = dampPrev_ = set_.damp;
  gateSmoothed_ = gateApplied_ = set_.gate;
  duckSmoothed_ = duckApplied_ = set_.duck;
  lineFadeApplied_ = lineFade_;
  sizeScaleSmoothed_ = sizeScale_;
  outputComp_ = 1.0f;
  compPrimed_ = false;
  mixSmoothed = 0.0f;
  gainsPrimed_ = false;
  // A 5 ms input fade, 220 samples at 44.1 kHz, so that sound already under way does not enter the
  // empty loop with a step.
  fadeInCount = static_cast<int>(0.005 * sampleRate_);
  fadeInStep_ = 1.0f / static_cast<float>(std::max(1, fadeInCount));
  shimmerIn_ = 0.0f;
  shimmerOut_ = 0.0f;
  reverseWrite_ = 0;
  reversePhaseA_ = 0.0f;
  reverseStartA_ = 0;
  const float len = static_cast<float>(reverseL_.size());
  reverseCountdown_ = set_.reverse ? static_cast<int>(std::max(1024.0f, 0.2f * len)) : 0;
  reverseXfadeLen_ = std::max(64, static_cast<int>(0.005 * sampleRate_));
  reverseXfadeCount_ = 0;
  reversePhaseB_ = -1.0f;
  reverseL_.zero();
  reverseR_.zero();
  duckEnv_ = 0.0f;
  duckGain_ = 1.0f;
  gateEnv_ = 0.0f;
  // Nothing sounds at this point, so a waiting number set or room change needs no fade and is
  // applied here.
  if (pendingSet_ >= 0 || roomDirty_) {
    roomApplied_ = set_.room;
    roomDirty_ = false;
    applySacredNow_(pendingSet_ >= 0 ? pendingSet_ : currentSet_);
    pendingSet_ = -1;
  }
  lineFade_ = lineFadeApplied_ = 1.0f;
  midGainApplied_ = set_.midGain;
  designMid_();
  tiltApplied_ = set_.tiltDb;
  designTilt_();
  algModShiftSmoothed_ = algModShift_;
  matrixBlend_ = static_cast<float>(set_.matrix);
  holdFade_ = set_.hold ? 1.0f : 0.0f;
  idleAdvanced_ = 0;
  diffLfoPhase_.fill(0.0f);
  diffLfoValue_.fill(0.0f);
  diffLfoStep_.fill(0.0f);
  lineLfoPhase_.fill(0.0f);
  lineLfoValue_.fill(0.0f);
  lineLfoStep_.fill(0.0f);
  diffLfoCountdown_ = lineLfoCountdown_ = 0;
}

void Reverb::loadCustomIR(const float* left, const float* right, int frames, double irRate) {
  convolver_.loadIR(left, right, frames, irRate);
  // The reverse recording of the old response is stale now, but processBlock may be using those
  // arrays. The flag leaves the clearing to processBlock, between two blocks.
  irSideClearRequest_.store(true, std::memory_order_release);
}

float Reverb::tailSeconds() const {
  if (sampleRate_ <= 0.0) return 0.0f;
  int w = 0;
  // Takes the longest delay that modulation can reach. This covers one trip through pre-delay and
  // line, not the decay of the loop.
  for (int i = 0; i < kLines; ++i) w = std::max(w, lineLen_[static_cast<std::size_t>(i)] + lineModRoom_[static_cast<std::size_t>(i)]);
  float tail = 0.001f * set_.predelayMs + static_cast<float>(w / sampleRate_);
  // A loaded response plays its whole length after the input fell silent,
  // quiet stretches between its taps included: the chain must not sleep
  // through them.
  if (convolver_.hasResponse() && (set_.irMix > 0.0001f || irMixSmoothed > 0.0001f))
    tail = std::max(tail, static_cast<float>(convolver_.responseLength() / sampleRate_));
  return tail;
}

void Reverb::processBlock(float* left, float* right, int n) {
  if (irSideClearRequest_.exchange(false, std::memory_order_acq_rel)) {
    for (auto* v : {&irReverseL_, &irReverseR_}) v->zero();
  }
  for (int done = 0; done < n;) {
    // The scratch buffers are filled from index 0 for every piece, so a piece must not be longer
    // than they are.
    const int m = std::min(kPiece, n - done);
    piece_(left + done, right + done, m);
    done += m;
  }
}

void Reverb::advanceLfos_(float depth) {
  (void)depth;
  const float sr = static_cast<float>(sampleRate_);
  const int nd = springActive_ ? 6 : 4;
  if (--diffLfoCountdown_ <= 0) {
    diffLfoCountdown_ = 16;
    for (int k = 0; k < nd; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      diffLfoPhase_[kk] += 4.0f * modRateApplied_ * kDiffLfoMul[kk] / sr;
      diffLfoPhase_[kk] -= std::floor(diffLfoPhase_[kk]);
      // A sixteenth of the way to the new sine value. Starting from the current value rather than
      // the last target keeps rounding errors from building up.
      diffLfoStep_[kk] = (fastSin(kTwoPi * diffLfoPhase_[kk]) - diffLfoValue_[kk]) * 0.0625f;
    }
  }
  for (int k = 0; k < nd; ++k) diffLfoValue_[static_cast<std::size_t>(k)] += diffLfoStep_[static_cast<std::size_t>(k)];
  if (--lineLfoCountdown_ <= 0) {
    lineLfoCountdown_ = 16;
    for (int i = 0; i < kLines; ++i) {
      const std::size_t ii = static_cast<std::size_t>(i);
      lineLfoPhase_[ii] += 4.0f * modRateApplied_ * kLineLfoMul[ii] / sr;
      lineLfoPhase_[ii] -= std::floor(lineLfoPhase_[ii]);
      lineLfoStep_[ii] = (fastSin(kTwoPi * lineLfoPhase_[ii]) - lineLfoValue_[ii]) * 0.0625f;
    }
  }
  for (int i = 0; i < kLines; ++i) lineLfoValue_[static_cast<std::size_t>(i)] += lineLfoStep_[static_cast<std::size_t>(i)];
}

// [[gnu::always_inline]]: the diffusers run four to six times a sample, their
// modulated read kept out of line.
[[gnu::always_inline]] inline float Reverb::allpass_(int k, float x, float g, float offset, float modFade) {
  const std::size_t kk = static_cast<std::size_t>(k);
  std::vector<float>& buf = diffusers_[kk];
  const int len = static_cast<int>(buf.size());
  const int w = diffWrite_[kk];
  // The line is at least twelve long and w within it: one turn back
  // wraps each read point.
  auto wrap = [len](int i) { return i >= len ? i - len : i; };
  float fixed;
  if (diffFrac_[kk] == 0.0f) {
    fixed = buf[static_cast<std::size_t>(wrap(w + 4))];
  } else {
    const int a = wrap(w + 4 + (diffFracHigh_[kk] ? 0 : 1));
    const int b = wrap(a - 1 + len);
    // First-order all-pass interpolation between slot a and the older slot b. It delays by a
    // fraction without dulling the highs, but it depends on its last output, so it runs on every
    // sample even when the modulated read below replaces the result.
    fixed = (buf[static_cast<std::size_t>(a)] - diffApState_[kk]) * diffApCoef_[kk] + buf[static_cast<std::size_t>(b)];
    if (!std::isfinite(fixed)) fixed = 0.0f;
    diffApState_[kk] = fixed;
  }
  float rd = fixed;
  if (modFade > 0.0f) {
    const float modded = modulatedRead(buf.data(), len, w, offset, diffFrac_[kk]);
    // Fading between the two reads hides the change of interpolator when modulation comes or goes.
    rd = modFade >= 1.0f ? modded : fixed + modFade * (modded - fixed);
  }
  // The delayed value was read before this slot is written, which gives the line its full length.
  // Feeding g back and -g forward passes all frequencies at equal level while smearing them in
  // time. A non-finite result clears both values, or it would circulate for good.
  float y = rd - g * x;
  float wv = x + g * y;
  if (!std::isfinite(y) || !std::isfinite(wv)) y = wv = 0.0f;
  buf[static_cast<std::size_t>(w)] = wv;
  diffWrite_[kk] = w + 1 >= len ? 0 : w + 1;
  return y;
}

// Reads one line at its fixed point, its modulated point or a blend of both. It does not move the
// write position: feedLinesSample_ does that after all eight lines have been read.
float Reverb::readLine_(int i, float offset, float modFade) {
  const std::size_t ii = static_cast<std::size_t>(i);
  const vxmem::SilentFloats& buf = lines_[ii];
  const int ring = lineRing_[ii];
  const int w = lineWrite_[ii];
  float fixed;
  // A read point lies less than a turn past the ring's end (but in the
  // tiniest rings): divide only where it is past the end at all.
  auto wrap = [ring](int idx) { return idx < ring ? idx : idx % ring; };
  if (lineFrac_[ii] == 0.0f) {
    fixed = buf[static_cast<std::size_t>(wrap(w + lineModRoom_[ii] + 4))];
  } else {
    const int a = wrap(w + lineModRoom_[ii] + 4 + (lineFracHigh_[ii] ? 0 : 1));
    const int b = a == 0 ? ring - 1 : a - 1;
    fixed = (buf[static_cast<std::size_t>(a)] - lineApState_[ii]) * lineApCoef_[ii] + buf[static_cast<std::size_t>(b)];
    if (!std::isfinite(fixed)) fixed = 0.0f;
    lineApState_[ii] = fixed;
  }
  if (modFade <= 0.0f) return fixed;
  const float modded = modulatedRead(buf.data(), ring, w, offset, lineFrac_[ii]);
  return modFade >= 1.0f ? modded : fixed + modFade * (modded - fixed);
}

// Advances eight overlapping grains by one sample. With produce false the grains move on without
// any audio being read, so idling leaves them where playing would have. sum is added to, never
// cleared, so the caller starts it at zero.
void Reverb::runShimmerClock_(float rho, int gap, bool produce, float& sum) {
  const float interval = grainLen_ / 8.0f;
  grainClock_ += 1.0f;
  if (grainClock_ >= interval) {
    grainClock_ -= interval;
    for (std::size_t g = 0; g < 8; ++g) {
      if (grainActive_[g]) continue;
      grainActive_[g] = true;
      grainPhase_[g] = 0.0f;
      // A grain starts far enough behind the write position to cover its whole stretch at speed
      // rho. At rho 2 it starts two grain lengths and four samples back, so it cannot run into
      // samples not yet written.
      float pos = static_cast<float>(shimmerWrite_ - gap);
      pos -= std::floor(pos / shimmerLen_) * shimmerLen_;
      grainPos_[g] = pos;
      break;
    }
  }
  const float len = static_cast<float>(shimmerLen_);
  for (std::size_t g = 0; g < 8; ++g) {
    if (!grainActive_[g]) continue;
    if (produce) {
      const int k = static_cast<int>(grainPos_[g]);
      const float t = grainPos_[g] - static_cast<float>(k);
      auto at = [&](int idx) {
        idx %= shimmerLen_;
        if (idx < 0) idx += shimmerLen_;
        return shimmerBuf_[static_cast<std::size_t>(idx)];
      };
      const float v = cubic(at(k - 1), at(k), at(k + 1), at(k + 2), t);
      // The quarter turn makes this a raised cosine, zero at both ends of the grain. Eight of them
      // spaced an eighth apart add up to 4, which shimmerSample_ takes back with its factor 0.25.
      const float win = 0.5f - 0.5f * fastSin(kTwoPi * grainPhase_[g] + kPi * 0.5f);
      sum += v * win;
    }
    grainPos_[g] += rho;
    if (grainPos_[g] >= len) grainPos_[g] -= len;
    grainPhase_[g] += 1.0f / grainLen_;
    if (grainPhase_[g] >= 1.0f) grainActive_[g] = false;
  }
}

// What one piece's block-rate glides settle on, shared by its stages and by
// every sample of it.
struct Reverb::PiecePlan {
  int n = 0;
  double rate = 0.0;
  float sr = 0.0f, invN = 0.0f, a = 0.0f;
  // Values of the smoothers before this piece's step. The per-sample code ramps mix, diffusion and
  // width from here, so block-rate steps do not become audible.
  float mix0 = 0.0f, diff0 = 0.0f, width0 = 0.0f, algMod0 = 0.0f;
  const float* dryL = nullptr;
  const float* dryR = nullptr;
  bool tiltActive = false, irRuns = false;
  bool shimmerActive = false;
  float rho = 1.0f, pole = 0.0f;
  int gap = 0;
  float holdTarget = 0.0f;
  float amt0 = 0.0f, amt1 = 0.0f, base = 0.0f, span = 0.0f;
  int nd = 0;
  std::array<float, kDiffusers> diffGain{};
  std::array<float, kLines> gl0{}, gh0{};
  float cx0 = 0.0f, cx1 = 0.0f, lx0 = 0.0f, lx1 = 0.0f, cLo = 0.0f;
  bool lowSteady = false;
  // Where each line's unmodulated read lies ahead of its write, and its memory.
  std::array<int, kLines> lineAhead{};
  std::array<const float*, kLines> lineData{};
  float dry0 = 0.0f, dry1 = 0.0f, wet0 = 0.0f, wet1 = 0.0f, comp0 = 0.0f;
  float fade0 = 0.0f, gate0 = 0.0f, duck0 = 0.0f, shim0 = 0.0f;
  bool midActive = false, gateOn = false, duckOn = false;
  float freezeCoef = 0.0f, depthCoef = 0.0f, irCoef = 0.0f, duckDecay = 0.0f, duckCoef = 0.0f;
};

void Reverb::piece_(float* left, float* right, int n) {
  PiecePlan p;
  // The order matters: this step may swap the line lengths, and planLines_ must see the final
  // ones. The response path takes its input after the pre-filters have worked in place.
  glidePiece_(p, n);
  preFilterPiece_(p, left, right);
  irInputPiece_(p, left, right);
  planLines_(p);
  for (int i = 0; i < n; ++i) {
    // Runs from 1/n to 1, so the last sample lands on the glide's end, where the next piece
    // starts.
    const float t = static_cast<float>(i + 1) * p.invN;
    freeze_ += (p.holdTarget - freeze_) * p.freezeCoef;
    // Snapping to exactly 1 or 0 matters: at 1 the loop gains are exactly one and no input enters,
    // so a held sound neither fades nor grows from a small remainder.
    if (freeze_ > 0.9995f) freeze_ = 1.0f;
    if (freeze_ < 0.0005f) freeze_ = 0.0f;
    modDepthSmoothed_ += ((set_.hold ? 0.0f : set_.modDepth) - modDepthSmoothed_) * p.depthCoef;
    float xl = left[i], xr = right[i];
    if (fadeInCount > 0) {
      const float f = 1.0f - static_cast<float>(fadeInCount) * fadeInStep_;
      xl *= f;
      xr *= f;
      --fadeInCount;
    }
    if (!std::isfinite(xl)) xl = 0.0f;
    if (!std::isfinite(xr)) xr = 0.0f;
    const PredelayOut pre = predelaySample_(xl, xr);
    shimmerSample_(p, t);
    // Modulation.
    const float depth = std::clamp(modDepthSmoothed_ * std::max(0.0f, 1.0f + 2.0f * p.algMod0), 0.0f, 1.0f);
    // Rises from 0 at a depth of 0.001 to 1 at 0.01, the span over which the lines and diffusers
    // blend from the fixed to the modulated read.
    const float modFade = std::clamp((depth - 0.001f) * 111.11111f, 0.0f, 1.0f);
    const bool modOn = depth > 0.001f;
    if (modOn) advanceLfos_(depth);
    const float v = diffuseSample_(p, t, pre.mid + pre.er, modOn, depth, modFade);
    std::array<float, kLines> l{};
    readLinesSample_(p, modOn, depth, modFade, l);
    // The shimmer takes the lines' average one sample later, which closes its loop without a
    // circular dependency. The last sample of a piece is kept even while it is off, so that it has
    // an input when it switches on.
    if (p.shimmerActive || i == n - 1) {
      float s = 0.0f;
      for (float x : l) s += x;
      shimmerIn_ = s / kLines;
    }
    feedLinesSample_(p, t, l, pre.pL, pre.pR, v);
    // Both sides hear all eight lines at equal level, but with signs that agree on four and differ
    // on four. This spreads the tail across the stereo field.
    float wL = (l[0] + l[1] + l[2] + l[3] - l[4] - l[5] - l[6] - l[7]) * kHadamardScale;
    float wR = (l[0] - l[1] + l[2] - l[3] + l[4] - l[5] + l[6] - l[7]) * kHadamardScale;
    const float width = p.width0 + t * (widthSmoothed_ - p.width0);
    const float dl = p.dryL[i], dr = p.dryR[i];
    // Returns the combined gate and duck gain, which the response path below needs as well.
    const float gg = shapeWetSample_(p, t, width, dl, dr, wL, wR);
    float irL = p.irRuns ? irInL_[static_cast<std::size_t>(i)] : 0.0f;
    float irR = p.irRuns ? irInR_[static_cast<std::size_t>(i)] : 0.0f;
    if (reverseOn_ && !reverseL_.empty()) reverseSample_(p.irRuns, wL, wR, irL, irR);
    const float wet = p.wet0 + t * (p.wet1 - p.wet0);
    const float dry = p.dry0 + t * (p.dry1 - p.dry0);
    const float comp = p.comp0 + t * (outputComp_ - p.comp0);
    const float fade = p.fade0 + t * (lineFade_ - p.fade0);
    // fade acts on the wet part alone, so a change of line lengths never dips the dry sound.
    float outL = fade * (wet * wL) * comp + dry * dl;
    float outR = fade * (wet * wR) * comp + dry * dr;
    if (p.irRuns) {
      irMixSmoothed += (set_.irMix - irMixSmoothed) * p.irCoef;
      if (p.tiltActive) {
        irL = tiltIr_[2].run(tiltIr_[0].run(irL));
        irR = tiltIr_[3].run(tiltIr_[1].run(irR));
      }
      float aL = irMixSmoothed * fade * wet * irL * gg;
      float aR = irMixSmoothed * fade * wet * irR * gg;
      if (width < 0.999f || width > 1.001f) {
        const float m = 0.5f * (aL + aR), sd = width * 0.5f * (aL - aR);
        aL = m + sd;
        aR = m - sd;
      }
      outL += aL;
      outR += aR;
    }
    left[i] = outL;
    right[i] = outR;
  }
  lineFadeApplied_ = lineFade_;
  gateApplied_ = gateSmoothed_;
  duckApplied_ = duckSmoothed_;
  shimmerApplied_ = shimmerSmoothed_;
}

void Reverb::glidePiece_(PiecePlan& p, int n) {
  p.n = n;
  const double rate = sampleRate_;
  p.rate = rate;
  p.sr = static_cast<float>(rate);
  p.invN = 1.0f / static_cast<float>(n);
  // Block-rate smoothing.
  const float a = smoothing(n, 0.05, rate8k_);
  p.a = a;
  blockSeconds_ = static_cast<float>(n / rate);
  duckSmoothed_ += a * (set_.duck - duckSmoothed_);
  shimmerSmoothed_ += a * (set_.shimmer - shimmerSmoothed_);
  dampLoSmoothed_ += a * (set_.dampLo - dampLoSmoothed_);
  gateSmoothed_ += a * (set_.gate - gateSmoothed_);
  sizeScaleSmoothed_ += a * (sizeScale_ - sizeScaleSmoothed_);
  dampSmoothed_ += a * (set_.damp - dampSmoothed_);
  // Fades with a 5 ms time constant, so lineFade_ falls below 0.001 after about 35 ms. Only then
  // are the lines swapped, and the branch below brings the level back up.
  const float b = 1.0f - std::exp(-blockSeconds_ / 0.005f);
  if (pendingSet_ >= 0 || roomDirty_) {
    lineFade_ += b * (0.0f - lineFade_);
    if (lineFade_ < 0.001f) {
      if (roomDirty_) {
        roomApplied_ = set_.room;
        roomDirty_ = false;
      }
      applySacredNow_(pendingSet_ >= 0 ? pendingSet_ : currentSet_);
      pendingSet_ = -1;
      lineFade_ = 0.0f;
    }
  } else if (lineFade_ < 1.0f) {
    lineFade_ += b * (1.0f - lineFade_);
    if (lineFade_ > 0.999f) lineFade_ = 1.0f;
  }
  const float c = smoothing(n, 0.052, rate);
  p.mix0 = mixSmoothed;
  p.diff0 = diffusionSmoothed_;
  p.width0 = widthSmoothed_;
  mixSmoothed += c * (set_.mix - mixSmoothed);
  widthSmoothed_ += c * (set_.width - widthSmoothed_);
  diffusionSmoothed_ += c * (diffusion_ - diffusionSmoothed_);
  // The pre-delay glides sample by sample instead of jumping, so its read point slides through the
  // line.
  predelayCoef_ = 1.0f - std::exp(-1.0f / (rate8k_ * 0.052f));
  const float algGlide = 1.0f - std::exp(-blockSeconds_ / 0.048f);
  p.algMod0 = algModShiftSmoothed_;
  algModShiftSmoothed_ += algGlide * (algModShift_ - algModShiftSmoothed_);
  if (std::abs(algModShift_ - algModShiftSmoothed_) < 0.0001f) algModShiftSmoothed_ = algModShift_;
}

void Reverb::preFilterPiece_(PiecePlan& p, float* left, float* right) {
  // Pre-filters in place; the dry signal is kept apart when they act.
  const int n = p.n;
  const float sr = p.sr;
  const bool cutActive = lowCutHzSmoothed_ > 21.0f || highCutHzSmoothed_ < 19999.0f;
  p.tiltActive = std::abs(tiltApplied_) > 0.05f;
  p.dryL = left;
  p.dryR = right;
  // The filters overwrite left and right, so the dry signal is copied out first. Otherwise the dry
  // pointers refer to the buffers themselves, and piece_ must read them before it writes the same
  // sample.
  if (cutActive || p.tiltActive) {
    std::copy(left, left + n, dryCopyL_.data());
    std::copy(right, right + n, dryCopyR_.data());
    p.dryL = dryCopyL_.data();
    p.dryR = dryCopyR_.data();
  }
  const float newLo = std::min(1.0f, 1.0f - std::exp(-kTwoPi * lowCutHzSmoothed_ / sr));
  const float newHi = std::min(1.0f, 1.0f - std::exp(-kTwoPi * highCutHzSmoothed_ / sr));
  if (lowCutCoef_ < 0.0f) {
    lowCutCoef_ = newLo;
    highCutCoef_ = newHi;
  }
  const float dLo = (newLo - lowCutCoef_) * p.invN, dHi = (newHi - highCutCoef_) * p.invN;
  const bool lowOn = lowCutHzSmoothed_ > 21.0f, highOn = highCutHzSmoothed_ < 19999.0f;
  for (int i = 0; i < n; ++i) {
    lowCutCoef_ += dLo;
    highCutCoef_ += dHi;
    float* ch[2] = {left + i, right + i};
    for (int k = 0; k < 2; ++k) {
      float x = *ch[k];
      // Both filters track the signal even when switched off, so their states are current when a
      // corner moves into the active range.
      lowCutFilt_[static_cast<std::size_t>(k)] += lowCutCoef_ * (x - lowCutFilt_[static_cast<std::size_t>(k)]);
      if (lowOn) x -= lowCutFilt_[static_cast<std::size_t>(k)];
      highCutFilt_[static_cast<std::size_t>(k)] += highCutCoef_ * (x - highCutFilt_[static_cast<std::size_t>(k)]);
      if (highOn) x = highCutFilt_[static_cast<std::size_t>(k)];
      *ch[k] = x;
    }
  }
  lowCutCoef_ = newLo;
  highCutCoef_ = newHi;
}

void Reverb::irInputPiece_(PiecePlan& p, const float* left, const float* right) {
  // The impulse-response path.
  const int n = p.n;
  const bool loaded = convolver_.hasResponse();
  const bool irActive = set_.irMix > 0.0001f || irMixSmoothed > 0.0001f;
  p.irRuns = loaded && irActive;
  if (loaded) {
    for (int i = 0; i < n; ++i) {
      float l = left[i], r = right[i];
      // Holding silences what enters the response path; a response already sounding still rings
      // out.
      if (freeze_ > 0.000001f) {
        l *= 1.0f - freeze_;
        r *= 1.0f - freeze_;
      }
      irInL_[static_cast<std::size_t>(i)] = l;
      irInR_[static_cast<std::size_t>(i)] = r;
    }
  }
  // The convolver takes input whenever a response is loaded, even with its mix at zero; the last
  // argument then is 0.
  convolver_.processInPlace(irInL_.data(), irInR_.data(), loaded ? n : 0, p.irRuns ? 1.0f : 0.0f);
  if (!p.irRuns)
    for (auto& s : tiltIr_) s.clear();
}

void Reverb::planLines_(PiecePlan& p) {
  const int n = p.n;
  const double rate = p.rate;
  const float sr = p.sr;
  for (int q = 0; q < kLines; ++q) {
    const std::size_t qq = static_cast<std::size_t>(q);
    // The same read point that readLine_ computes, worked out once for the piece since the lengths
    // cannot change within it.
    p.lineAhead[qq] = lineModRoom_[qq] + 4 + (lineFrac_[qq] == 0.0f || lineFracHigh_[qq] ? 0 : 1);
    p.lineData[qq] = std::as_const(lines_[qq]).data();
  }
  const int set = std::clamp(currentSet_, 0, 9);
  for (int j = 0; j < 6; ++j)
    erTaps_[static_cast<std::size_t>(j)] = static_cast<int>(sr * kErMs[static_cast<std::size_t>(set)][static_cast<std::size_t>(j)] * 0.001f);

  // Shimmer parameters.
  p.shimmerActive = set_.shimmer > 0.0001f || shimmerSmoothed_ > 0.0001f;
  p.rho = fastExp2(set_.shimmerPitch / 12.0f);
  p.gap = static_cast<int>(p.rho * grainLen_) + 4;
  // Reading faster than writing raises frequencies, so for upward shifts the input is filtered
  // with a corner at half the sample rate divided by rho. At an octave up that is a quarter of the
  // sample rate, with a pole of about 0.21. Downward shifts need no filter.
  p.pole = p.rho > 1.0f ? std::exp(-kPi / p.rho) : 0.0f;

  p.holdTarget = set_.hold ? 1.0f : 0.0f;
  if (!set_.hold) modRateApplied_ = set_.modRate;

  // Diffusion coefficients.
  p.amt0 = std::clamp((p.diff0 - 0.5f) / 0.35f, 0.0f, 1.0f);
  p.amt1 = std::clamp((diffusionSmoothed_ - 0.5f) / 0.35f, 0.0f, 1.0f);
  p.base = std::clamp(0.5f + algDiffusionShift_, 0.0f, 0.95f);
  // Keeps the diffusers' coefficient at or below 0.95. The spring's base of 0.67 leaves a span of
  // 0.28, while a base of 0.5 gets the full 0.35.
  p.span = std::min(0.95f - p.base, 0.35f);
  const float sizeF = std::max(0.05f, 1.0f + 3.0f * algSizeShift_);
  const float td = std::max(0.02f, std::max(0.04f, sizeF * sizeScaleSmoothed_));
  p.nd = springActive_ ? 6 : 4;
  for (int k = 0; k < kDiffusers; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    // A diffuser rings by itself, so its coefficient is capped at the gain that falls by 60 dB
    // within the decay time. Without the cap a very short reverb would ring on in its diffusers.
    p.diffGain[kk] = k < p.nd ? static_cast<float>(std::pow(10.0, -3.0 * (diffLen_[kk] + diffFrac_[kk]) / (td * rate))) : 1.0f;
  }

  // Line decay and loudness compensation (frozen while holding).
  const float tm = std::max(0.04f, sizeF * sizeScale_);
  if (!set_.hold) {
    const float dd = set_.damp + algDampShift_;
    // Damping shortens the decay of the highs: 0.5 leaves 0.575 of the time, and 1 or more leaves
    // 0.15.
    const float hf = dd < 0.0f ? 1.0f : 1.0f - 0.85f * std::min(1.0f, dd);
    const float tLow = std::max(0.04f, tm * set_.lowDecay);
    const float tHigh = std::max(0.04f, hf * tm * set_.highDecay);
    if (tLow != cachedTLow_ || tHigh != cachedTHigh_) {
      for (int i = 0; i < kLines; ++i) {
        const std::size_t ii = static_cast<std::size_t>(i);
        const float len = static_cast<float>(lineLen_[ii]) + lineFrac_[ii];
        gLow_[ii] = t60Gain(len, tLow, rate);
        gHigh_[ii] = t60Gain(len, tHigh, rate);
      }
      cachedTLow_ = tLow;
      cachedTHigh_ = tHigh;
    }
    float avg = 0.0f;
    for (int i = 0; i < kLines; ++i) avg += static_cast<float>(lineLen_[static_cast<std::size_t>(i)]) + lineFrac_[static_cast<std::size_t>(i)];
    avg = std::max(1.0f, avg / kLines);
    const float g1 = t60Gain(avg, std::max(0.02f, tm), rate);
    const float g2 = t60Gain(avg, std::max(0.02f, std::max(0.04f, sizeF * kSizeScaleAtDefault)), rate);
    // A loop with gain g builds up energy in proportion to 1 / (1 - g * g). The ratio compares the
    // average line at the present size with the reference size, so long decays are turned down and
    // short ones up, within a factor of 8.
    const float r = std::clamp(std::sqrt(std::max(1e-6f, 1.0f - g1 * g1)) / std::sqrt(std::max(1e-6f, 1.0f - g2 * g2)),
                               0.125f, 8.0f);
    if (!compPrimed_) {
      outputComp_ = r;
      compPrimed_ = true;
    } else {
      outputComp_ += (1.0f - std::exp(-static_cast<float>(n) / (sr * 0.06f))) * (r - outputComp_);
    }
  }
  p.gl0 = gLowSmoothed_;
  p.gh0 = gHighSmoothed_;
  for (int i = 0; i < kLines; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    // The first piece after a reset or a length change starts on the right gains. A glide from
    // stale ones would give the lines a wrong decay at first.
    if (!gainsPrimed_) {
      gLowSmoothed_[ii] = gLow_[ii];
      gHighSmoothed_[ii] = gHigh_[ii];
      p.gl0[ii] = gLow_[ii];
      p.gh0[ii] = gHigh_[ii];
    } else {
      gLowSmoothed_[ii] += p.a * (gLow_[ii] - gLowSmoothed_[ii]);
      gHighSmoothed_[ii] += p.a * (gHigh_[ii] - gHighSmoothed_[ii]);
    }
  }
  gainsPrimed_ = true;
  p.cx0 = crossCoef(algDampShift_ + dampPrev_, rate);
  p.cx1 = crossCoef(algDampShift_ + dampSmoothed_, rate);
  dampPrev_ = dampSmoothed_;
  p.lx0 = dampLoPrev_;
  p.lx1 = dampLoSmoothed_;
  dampLoPrev_ = dampLoSmoothed_;
  // The low cut's corner is the same all piece long unless the damping glides.
  p.lowSteady = p.lx0 == p.lx1;
  // The low cut's corner runs from 28 Hz without low damping to 175 Hz at full, for instance 101.5
  // Hz at 0.5.
  if (p.lowSteady) p.cLo = onePoleCoef(28.0f + 147.0f * (p.lx0 + (p.lx1 - p.lx0)), rate);
  // Cosine and sine keep the summed power of dry and wet constant: at a mix of 0.5 both are about
  // 0.707.
  p.dry0 = std::cos(kPi * 0.5f * p.mix0);
  p.dry1 = std::cos(kPi * 0.5f * mixSmoothed);
  p.wet0 = std::sin(kPi * 0.5f * p.mix0);
  p.wet1 = std::sin(kPi * 0.5f * mixSmoothed);
  p.comp0 = outputComp_;
  p.fade0 = lineFadeApplied_;
  p.gate0 = gateApplied_;
  p.duck0 = duckApplied_;
  p.shim0 = shimmerApplied_;
  p.midActive = std::abs(midGainApplied_ - 1.0f) > 0.02f;
  p.freezeCoef = 1.0f - std::exp(-1.0f / (rate8k_ * 0.01f));
  p.depthCoef = 1.0f - std::exp(-1.0f / (rate8k_ * 0.15f));
  p.irCoef = 1.0f - std::exp(-1.0f / (sr * 0.005f));
  p.gateOn = set_.gate > 0.001f || gateSmoothed_ > 0.001f;
  p.duckOn = set_.duck > 0.001f || duckSmoothed_ > 0.001f;
  p.duckDecay = std::exp(-1.0f / (0.045f * sr));
  p.duckCoef = 1.0f - std::exp(-1.0f / (0.0004f * sr));
}

// The per-sample stages run inline in piece_'s loop, which calls each once a
// sample.
[[gnu::always_inline]] inline Reverb::PredelayOut Reverb::predelaySample_(float xl, float xr) {
  // Pre-delay in mid/side.
  float* const midLine = predelayMid_.data();
  float* const sideLine = predelaySide_.data();
  // Written before it is read, so a pre-delay of zero returns the present sample.
  midLine[predelayWrite_] = 0.5f * (xl + xr);
  sideLine[predelayWrite_] = 0.5f * (xl - xr);
  predelaySmoothed_ += (predelaySamples_ - predelaySmoothed_) * predelayCoef_;
  const float d = predelayReach_ < 4 ? 0.0f : std::clamp(predelaySmoothed_, 0.0f, static_cast<float>(predelayReach_ - 3));
  // Both read points lie within a turn of the line either way.
  auto wrapP = [&](int idx) { return idx < 0 ? idx + predelayLen_ : (idx >= predelayLen_ ? idx - predelayLen_ : idx); };
  const int r = wrapP(predelayWrite_ - static_cast<int>(d));
  const float fr = d - std::floor(d);
  const int rm1 = wrapP(r - 1);
  PredelayOut o;
  o.mid = midLine[r] + fr * (midLine[rm1] - midLine[r]);
  const float side = sideLine[r] + fr * (sideLine[rm1] - sideLine[r]);
  predelayWrite_ = predelayWrite_ + 1 >= predelayLen_ ? 0 : predelayWrite_ + 1;
  o.pL = o.mid + side;
  o.pR = o.mid - side;
  float er = 0.0f;
  for (int j = 0; j < 6; ++j) {
    // The taps count back from the pre-delay's read point, so early reflections move with it.
    // Alternating signs keep the six taps from adding up to one bass-heavy lump.
    const float v = midLine[wrapP(r - erTaps_[static_cast<std::size_t>(j)])];
    er += (j & 1) ? -v : v;
  }
  o.er = er * (0.18f / 6.0f);
  return o;
}

void Reverb::shimmerSample_(const PiecePlan& p, float t) {
  if (!p.shimmerActive) {
    shimmerOut_ = 0.0f;
    return;
  }
  float x = shimmerIn_;
  if (p.pole > 0.0f) {
    shimmerLp_[0] = (1.0f - p.pole) * x + p.pole * shimmerLp_[0];
    shimmerLp_[1] = p.pole * shimmerLp_[1] + (1.0f - p.pole) * shimmerLp_[0];
    x = shimmerLp_[1];
  }
  shimmerBuf_[static_cast<std::size_t>(shimmerWrite_)] = x;
  shimmerWrite_ = shimmerWrite_ + 1 >= shimmerLen_ ? 0 : shimmerWrite_ + 1;
  float sum = 0.0f;
  runShimmerClock_(p.rho, p.gap, true, sum);
  float s = 0.25f * sum;
  if (!std::isfinite(s)) s = 0.0f;
  const float applied = p.shim0 + t * (shimmerSmoothed_ - p.shim0);
  // The shimmer re-enters the lines, so its level is bounded here before it joins the loop.
  shimmerOut_ = applied * std::clamp(s, -2.0f, 2.0f) * 0.7f;
}

[[gnu::always_inline]] inline float Reverb::diffuseSample_(const PiecePlan& p, float t, float v, bool modOn, float depth, float modFade) {
  const float dcoef = p.base + p.span * (p.amt0 + t * (p.amt1 - p.amt0));
  for (int k = 0; k < p.nd; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    // The offset swings between 0 and 5 percent of the length at full depth and never goes
    // negative: a diffuser has no spare room to lengthen its delay.
    const float off = modOn ? (diffLen_[kk] + diffFrac_[kk]) * 0.025f * depth * (1.0f + diffLfoValue_[kk]) : 0.0f;
    v = allpass_(k, v, std::min(dcoef, p.diffGain[kk]), off, modOn ? modFade : 0.0f);
  }
  return v;
}

[[gnu::always_inline]] inline void Reverb::readLinesSample_(const PiecePlan& p, bool modOn, float depth, float modFade, std::array<float, kLines>& l) {
  if (!modOn) {
    // readLine_ without modulation for all eight lines: the reads one by
    // one, the fractional delays' all-passes side by side.
    using vxsimd::F8;
    float at[kLines], before[kLines];
    for (int q = 0; q < kLines; ++q) {
      const std::size_t qq = static_cast<std::size_t>(q);
      const int ring = lineRing_[qq];
      int a = lineWrite_[qq] + p.lineAhead[qq];
      // Less than a turn past the ring's end but in the tiniest rings.
      a = a < ring ? a : a % ring;
      const float* buf = p.lineData[qq];
      at[q] = buf[a];
      before[q] = buf[a == 0 ? ring - 1 : a - 1];
    }
    // Built from the registers: a vector load of eight fresh scalar stores
    // would wait for them to retire.
    const F8 x = F8::set(at[0], at[1], at[2], at[3], at[4], at[5], at[6], at[7]);
    const F8 b = F8::set(before[0], before[1], before[2], before[3], before[4], before[5], before[6], before[7]);
    const F8 st = F8::loadu(lineApState_.data());
    const vxsimd::M8 delayed = F8::loadu(lineFrac_.data()) != F8(0.0f);
    const F8 ap = vxsimd::zeroNonFinite((x - st) * F8::loadu(lineApCoef_.data()) + b);
    // Lines with a whole-sample length pass their read straight through and keep their
    // interpolator state, as readLine_ does.
    vxsimd::select(delayed, ap, st).storeu(lineApState_.data());
    vxsimd::select(delayed, ap, x).storeu(l.data());
    return;
  }
  // Paired lines swing against each other, each within its room.
  std::array<float, kLines> off{};
  for (int q = 0; q < kLines; q += 2) {
    const std::size_t a0 = static_cast<std::size_t>(q), b0 = a0 + 1;
    const float exA = std::min(static_cast<float>(lineModRoom_[a0]), 0.33f * roomApplied_ * (p.sr / 44100.0f) * depth * 2500.0f);
    const float exB = std::min(static_cast<float>(lineModRoom_[b0]), 0.33f * roomApplied_ * (p.sr / 44100.0f) * depth * 2500.0f);
    // Half the difference of two values from -1 to 1, times the smaller room, so neither line can
    // leave its ring. One line of a pair grows shorter by as much as the other grows longer.
    const float m = (lineLfoValue_[a0] - lineLfoValue_[b0]) * 0.5f * std::min(exA, exB);
    off[a0] = static_cast<float>(lineModRoom_[a0]) + m;
    off[b0] = static_cast<float>(lineModRoom_[b0]) - m;
  }
  for (int q = 0; q < kLines; ++q) l[static_cast<std::size_t>(q)] = readLine_(q, off[static_cast<std::size_t>(q)], modFade);
}

[[gnu::always_inline]] inline void Reverb::feedLinesSample_(const PiecePlan& p, float t, const std::array<float, kLines>& l, float pL, float pR, float v) {
  // The eight lines side by side in one vector; every lane takes the
  // arithmetic of one line in its order, so a line's bits do not depend on
  // its neighbours.
  using vxsimd::F8;
  // Matrix: the Hadamard transform's three butterflies, each lane with the
  // partner len apart (sums in the lower lane of a pair, differences in the
  // upper), then the Householder reflection and the blend between them.
  matrixBlend_ += (static_cast<float>(set_.matrix) - matrixBlend_) * matrixCoef_;
  const F8 x = F8::loadu(l.data());
  __m256 h = x.v;
  __m256 s = _mm256_permute_ps(h, 0b10110001);
  h = _mm256_blend_ps(_mm256_add_ps(h, s), _mm256_sub_ps(s, h), 0xAA);
  s = _mm256_permute_ps(h, 0b01001110);
  h = _mm256_blend_ps(_mm256_add_ps(h, s), _mm256_sub_ps(s, h), 0xCC);
  s = _mm256_permute2f128_ps(h, h, 1);
  h = _mm256_blend_ps(_mm256_add_ps(h, s), _mm256_sub_ps(s, h), 0xF0);
  float sum = 0.0f;
  for (float xi : l) sum += xi;
  const F8 hv = F8(h) * F8(kHadamardScale);
  // The reflection subtracts a quarter of the sum, two divided by eight lines. A single 1 becomes
  // 0.75 in its own line and -0.25 in the other seven, whose squares add up to 1 again: no energy
  // is won or lost.
  const F8 qv = x - F8(0.25f * sum);
  const F8 u = matrixBlend_ <= 0.001f ? hv : (matrixBlend_ >= 0.999f ? qv : hv + F8(matrixBlend_) * (qv - hv));
  // Feedback.
  const float cx = p.cx0 + t * (p.cx1 - p.cx0);
  const float lx = p.lx0 + t * (p.lx1 - p.lx0);
  const float cLo = p.lowSteady ? p.cLo : onePoleCoef(28.0f + 147.0f * lx, p.rate);
  // Takes up to 8 percent off the loop while shimmer feeds energy back into it. A frozen loop
  // takes no shimmer and gets no dip.
  const float shimmerDip = 1.0f - 0.08f * (1.0f - freeze_) * (p.shim0 + t * (shimmerSmoothed_ - p.shim0));
  F8 xo = F8::loadu(xoverState_.data());
  xo = xo + F8(cx) * (u - xo);
  xo.storeu(xoverState_.data());
  const F8 gl0 = F8::loadu(p.gl0.data()), gh0 = F8::loadu(p.gh0.data());
  F8 gl = gl0 + F8(t) * (F8::loadu(gLowSmoothed_.data()) - gl0);
  F8 gh = gh0 + F8(t) * (F8::loadu(gHighSmoothed_.data()) - gh0);
  if (freeze_ > 0.0f) {
    // Freezing moves both gains to exactly one. The mid filter, the low cut and the input below
    // fade out by the same factor, which leaves a loop that only passes its contents through the
    // matrix.
    gl = gl + F8(freeze_) * (F8(1.0f) - gl);
    gh = gh + F8(freeze_) * (F8(1.0f) - gh);
  }
  // xo is the part below the crossover and u - xo the rest, so equal gains give back u unchanged.
  F8 f = F8(shimmerDip) * (xo * gl + (u - xo) * gh);
  alignas(32) float out[kLines];
  if (p.midActive) {
    f.store(out);
    for (int q = 0; q < kLines; ++q) {
      const float e = midEq_[static_cast<std::size_t>(q)].run(out[q]);
      out[q] += (1.0f - freeze_) * (e - out[q]);
    }
    f = F8::load(out);
  }
  F8 lc = F8::loadu(lowCutState_.data());
  lc = lc + F8(cLo) * (f - lc);
  lc.storeu(lowCutState_.data());
  f = f - F8((1.0f - freeze_) * lx) * lc;
  // Even lines lean left, odd lines right.
  const float inject = (1.0f - freeze_) * 0.35f, fromShimmer = inject * 0.5f * shimmerOut_;
  const float evenIn = inject * (0.5f * (0.85f * pL + 0.15f * pR) + 0.5f * v) + fromShimmer;
  const float oddIn = inject * (0.5f * (0.15f * pL + 0.85f * pR) + 0.5f * v) + fromShimmer;
  f = vxsimd::zeroNonFinite(f + F8::set(evenIn, oddIn, evenIn, oddIn, evenIn, oddIn, evenIn, oddIn));
  f.store(out);
  for (int q = 0; q < kLines; ++q) {
    const std::size_t qq = static_cast<std::size_t>(q);
    // All lines were read before this write. The slot holds the oldest sample, and its ring size
    // rather than the buffer's full size decides the wrap.
    lines_[qq][static_cast<std::size_t>(lineWrite_[qq])] = out[q];
    if (++lineWrite_[qq] >= lineRing_[qq]) lineWrite_[qq] = 0;
  }
}

float Reverb::shapeWetSample_(const PiecePlan& p, float t, float width, float dl, float dr, float& wL, float& wR) {
  if (width < 0.999f || width > 1.001f) {
    const float m = 0.5f * (wL + wR), sd = width * 0.5f * (wL - wR);
    wL = m + sd;
    wR = m - sd;
  }
  float gg = 1.0f;
  if (p.gateOn) {
    float hold = 0.0f;
    if (set_.hold) hold = 1.0f;
    else gateEnv_ = set_.gateThreshold < std::max(std::abs(dl), std::abs(dr)) ? 1.0f : gateEnv_ * gateRelease_;
    holdFade_ += (hold - holdFade_) * holdFadeCoef_;
    const float ga = p.gate0 + t * (gateSmoothed_ - p.gate0);
    // The amount blends towards an open gate: with an envelope of 0.5, full amount gives 0.5 and
    // half amount gives 0.75.
    gg = 1.0f - ga + ga * gateEnv_;
    gg += holdFade_ * (1.0f - gg);
    wL *= gg;
    wR *= gg;
  } else {
    holdFade_ = set_.hold ? 1.0f : 0.0f;
  }
  if (p.tiltActive) {
    wL = tiltWet_[2].run(tiltWet_[0].run(wL));
    wR = tiltWet_[3].run(tiltWet_[1].run(wR));
  }
  if (p.duckOn) {
    duckEnv_ = std::max(duckEnv_ * p.duckDecay, std::max(std::abs(dl), std::abs(dr)));
    const float da = p.duck0 + t * (duckSmoothed_ - p.duck0);
    // The excess over the threshold is measured against the threshold itself. At -20 dB (0.1) and
    // full amount, a peak of 0.15 halves the wet sound and 0.2 or more mutes it.
    const float g = 1.0f - da * std::max(0.0f, duckEnv_ - duckThreshold_) / std::max(0.0001f, duckThreshold_);
    duckGain_ += (std::clamp(g, 0.0f, 1.0f) - duckGain_) * p.duckCoef;
    gg *= duckGain_;
    wL *= duckGain_;
    wR *= duckGain_;
  }
  return gg;
}

// Records the wet sound forwards and plays it backwards through two heads half a window apart.
// Each head takes a new starting point at the write position when its phase returns to zero, where
// its window is zero too, so the jump is not heard.
void Reverb::reverseSample_(bool irRuns, float& wL, float& wR, float& irL, float& irR) {
  const int len = static_cast<int>(reverseL_.size());
  const float win = std::max(1024.0f, 0.2f * static_cast<float>(len));
  reverseL_[static_cast<std::size_t>(reverseWrite_)] = wL;
  reverseR_[static_cast<std::size_t>(reverseWrite_)] = wR;
  const bool irRec = irRuns && static_cast<int>(irReverseL_.size()) == len;
  if (irRec) {
    irReverseL_[static_cast<std::size_t>(reverseWrite_)] = irL;
    irReverseR_[static_cast<std::size_t>(reverseWrite_)] = irR;
  }
  if (reverseCountdown_ >= 1) {
    if (reverseCountdown_ == 1) reverseXfadeCount_ = reverseXfadeLen_;
    --reverseCountdown_;
  } else {
    if (reversePhaseB_ < 0.0f) {
      reverseStartB_ = reverseWrite_;
      // Half a window ahead of head A, so the two sine windows act as sine and cosine and their
      // powers always sum to one.
      reversePhaseB_ = win / 2.0f;
    }
    if (reversePhaseA_ <= 0.0f) reverseStartA_ = reverseWrite_;
    if (reversePhaseB_ <= 0.0f) reverseStartB_ = reverseWrite_;
    auto wrapR = [len](int idx) {
      idx %= len;
      return idx < 0 ? idx + len : idx;
    };
    const std::size_t ia = static_cast<std::size_t>(wrapR(reverseStartA_ - 1 - static_cast<int>(reversePhaseA_)));
    const std::size_t ib = static_cast<std::size_t>(wrapR(reverseStartB_ - 1 - static_cast<int>(reversePhaseB_)));
    const float wa = fastSin(kPi * reversePhaseA_ / win), wb = fastSin(kPi * reversePhaseB_ / win);
    float rL = wa * reverseL_[ia] + wb * reverseL_[ib];
    float rR = wa * reverseR_[ia] + wb * reverseR_[ib];
    float riL = irL, riR = irR;
    if (irRec) {
      riL = wa * irReverseL_[ia] + wb * irReverseL_[ib];
      riR = wa * irReverseR_[ia] + wb * irReverseR_[ib];
    }
    if (reverseXfadeCount_ > 0) {
      // Falls from 1 as the count runs down, which crosses from the forward to the backward sound
      // at constant power.
      const float uu = static_cast<float>(reverseXfadeCount_) / static_cast<float>(std::max(1, reverseXfadeLen_));
      const float fw = fastSin(kPi * 0.5f * uu), rw = fastSin(kPi * 0.5f * (1.0f - uu));
      rL = wL * fw + rL * rw;
      rR = wR * fw + rR * rw;
      riL = irL * fw + riL * rw;
      riR = irR * fw + riR * rw;
      --reverseXfadeCount_;
    }
    wL = rL;
    wR = rR;
    irL = riL;
    irR = riR;
    reversePhaseA_ += 1.0f;
    if (reversePhaseA_ >= win) reversePhaseA_ = 0.0f;
    reversePhaseB_ += 1.0f;
    if (reversePhaseB_ >= win) reversePhaseB_ = 0.0f;
  }
  reverseWrite_ = reverseWrite_ + 1 >= len ? 0 : reverseWrite_ + 1;
}

// Repeats the depth smoothing and threshold of piece_ without audio, so the oscillators stand
// where playing would have put them. Samples whose depth is too small to move them still count as
// ticked.
void Reverb::modIdleTick(int n) {
  if (n < 1) return;
  if (!set_.hold) modRateApplied_ = set_.modRate;
  const float depthCoef = 1.0f - std::exp(-1.0f / (rate8k_ * 0.15f));
  for (int i = 0; i < n; ++i) {
    modDepthSmoothed_ += ((set_.hold ? 0.0f : set_.modDepth) - modDepthSmoothed_) * depthCoef;
    const float depth = modDepthSmoothed_ * std::max(0.0f, 2.0f * algModShiftSmoothed_ + 1.0f);
    if (depth < 0.0f || std::min(1.0f, depth) <= 0.001f) continue;
    advanceLfos_(depth);
  }
  idleAdvanced_ += n;
}

void Reverb::shimIdleTick(int n) {
  if ((set_.shimmer <= 0.0001f && shimmerSmoothed_ <= 0.0001f) || shimmerLen_ <= 0 || n <= 0) return;
  const float rho = fastExp2(set_.shimmerPitch / 12.0f);
  const int gap = static_cast<int>(rho * grainLen_) + 4;
  float unused = 0.0f;
  for (int i = 0; i < n; ++i) {
    // Silence is written in the same order as shimmerSample_ uses: store, advance, then run the
    // grains. Old sound is thus overwritten and grain starts stay in step.
    shimmerBuf_[static_cast<std::size_t>(shimmerWrite_)] = 0.0f;
    shimmerWrite_ = shimmerWrite_ + 1 >= shimmerLen_ ? 0 : shimmerWrite_ + 1;
    runShimmerClock_(rho, gap, false, unused);
  }
}

void Reverb::startAtMix() {
  mixSmoothed = set_.mix;
  irMixSmoothed = set_.irMix;
  fadeInCount = 0;
}

// Restarts clean after n idle samples, of which idleAdvanced_ were already ticked. The clocks are
// saved around the reset and the rest of the time is added to the phases. Returns the samples that
// no tick covered.
std::int64_t Reverb::resumeAfterIdle(std::int64_t n) {
  const std::int64_t d = idleAdvanced_;
  const auto dPh = diffLfoPhase_, dVal = diffLfoValue_, dStep = diffLfoStep_;
  const auto lPh = lineLfoPhase_, lVal = lineLfoValue_, lStep = lineLfoStep_;
  const int dCount = diffLfoCountdown_, lCount = lineLfoCountdown_;
  const float depth = modDepthSmoothed_;
  const int sw = shimmerWrite_;
  const float clock = grainClock_;
  const auto ga = grainActive_;
  const auto gp = grainPos_;
  const auto gph = grainPhase_;
  reset();
  shimmerWrite_ = std::clamp(sw, 0, std::max(0, shimmerLen_ - 1));
  grainClock_ = clock;
  grainActive_ = ga;
  grainPos_ = gp;
  grainPhase_ = gph;
  // Without any tick the values and steps stay at zero from the reset, and the first advanceLfos_
  // ramps them to the phase set below.
  if (d > 0) {
    diffLfoValue_ = dVal;
    diffLfoStep_ = dStep;
    lineLfoValue_ = lVal;
    lineLfoStep_ = lStep;
    diffLfoCountdown_ = dCount;
    lineLfoCountdown_ = lCount;
    modDepthSmoothed_ = depth;
  }
  idleAdvanced_ = 0;
  // The chain slept on silence, so nothing rings that a jump could click
  // against: the first sound after the rest gets its whole wet part.
  startAtMix();
  const double tau = (n - d > 0 && sampleRate_ > 0.0) ? static_cast<double>(n - d) / sampleRate_ : 0.0;
  constexpr std::array<double, 8> kLineC = {0.131, 0.179, 0.211, 0.241, 0.277, 0.293, 0.317, 0.353};
  constexpr std::array<double, 6> kDiffC = {0.181, 0.227, 0.293, 0.367, 0.419, 0.467};
  for (std::size_t i = 0; i < 8; ++i) {
    const double v = lPh[i] + 4.0 * modRateApplied_ * kLineC[i] * tau;
    lineLfoPhase_[i] = static_cast<float>(v - std::floor(v));
  }
  for (std::size_t k = 0; k < 6; ++k) {
    const double v = dPh[k] + 4.0 * modRateApplied_ * kDiffC[k] * tau;
    diffLfoPhase_[k] = static_cast<float>(v - std::floor(v));
  }
  return std::max<std::int64_t>(0, n - d);
}

} // namespace vxnode::timefx
