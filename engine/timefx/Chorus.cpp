/*
 * Mixes a stereo signal with delayed copies of itself, read from two ring lines at taps that
 * low-frequency oscillators move, with feedback, an optional compander, tone and width. Settings
 * become targets in setSettings, and process cuts the block into chunks. For each chunk the switch
 * dip, the glides and the control values are worked out first, then a sample loop steps the ramps
 * and LFOs, reads the taps, writes the lines and shapes the wet output. One voice and several
 * voices take separate paths with their own filter states but share lines, write position and LFO
 * phases. While no audio runs, idleClockTick moves the modulators alone, and wake uses that to
 * resume in place. prepare has to come before setSettings, because delay and depth are stored in
 * samples.
 */
#include "engine/timefx/Chorus.h"

#include <algorithm>
#include <cmath>

#include "engine/simd/Vec8.h"
#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
// Most that the base and stereo delays may move per sample, which bounds the pitch bend a delay
// change causes to about 6 percent.
constexpr float kMaxBaseStep = 0.0595f;
// A third of kMaxBaseStep: depth enters a tap times (2 + LFO), at most 3, and 3 x 0.0198333 gives
// 0.0595 again.
constexpr float kMaxDepthStep = 0.0198333f;
constexpr double kWowRate = 0.5;
constexpr double kFlutterRate = 6.0;
// Far below zero, so that silenceWatch_ does not scan the lines again soon after a flush: at 48
// kHz it takes about three hours of silence to count back up. Any audible input puts the counter
// back to 0.
constexpr int kSilenceFlushed = -536870912;

// The fraction is taken in double and then narrowed, so a phase just under a whole number can
// round to exactly 1.0. shape_ copes with that: its triangle gives 4 - 4 = 0 there.
float wrap01(double p) { return static_cast<float>(p - std::floor(p)); }
} // namespace

// Sizes the lines and derives the coefficients that depend on the sample rate, then ends in reset,
// which reads several of them. Delay and depth targets from an earlier setSettings are not
// rescaled here, so the settings have to be sent again after a rate change.
void Chorus::prepare(double sr) {
  sampleRate_ = sr;
  const double s = sr > 1.0 ? sr : 48000.0;
  smoothCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.0104 * s)));
  // Room for the longest tap the settings allow: 40 ms base, 15 ms depth times 3 for the LFO and
  // 1.3 for flutter, and 20 ms stereo make 118.5 ms. At 48 kHz the line has 5712 + 8 = 5720
  // samples.
  lineLength_ = static_cast<int>(static_cast<float>(sr) * 0.119f) + 8;
  for (auto* v : {&lineLeft_, &lineRight_, &envLineLeft_, &envLineRight_}) v->assign(static_cast<std::size_t>(lineLength_), 0.0f);
  writePos_ = 0;
  // One-pole coefficient for a 5 Hz corner; wetOut_ subtracts that low-pass from the signal to
  // remove DC.
  dcCoef_ = std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 5.0 / sr)), 0.0f, 1.0f);
  baseDelayTarget_ = static_cast<float>(0.01 * sr);
  dcStateMulti_.fill(0.0f);
  incW_ = kWowRate / sr;
  incF_ = kFlutterRate / sr;
  incA_ = rate_ / sr;
  toneDirty_ = true;
  reset();
}

// Value in -1..1 for a phase of any size. The triangle starts at 0 like the sine: p = 0.25 gives 2
// - 1 = 1, p = 0.5 gives 0 and p = 0.75 gives 3 - 4 = -1.
float Chorus::shape_(double phase) const {
  const float p = wrap01(phase);
  switch (lfoShape_) {
  case 1:
    return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
  case 4:
    return p < 0.5f ? 1.0f : -1.0f;
  default:
    return std::sin(kTwoPi * p);
  }
}

// Advances the phase before reading it, so the value belongs to the sample about to be made. Shape
// 5 holds a random value and draws a new one when the phase has wrapped, seen by its being smaller
// than before.
float Chorus::tickA_() {
  const double before = phaseA_;
  phaseA_ += incA_;
  if (phaseA_ >= 1.0) phaseA_ -= std::floor(phaseA_);
  if (lfoShape_ == 5) {
    if (phaseA_ < before) shValueA_ = 2.0f * draw01(shSeed_) - 1.0f;
    return shValueA_;
  }
  return shape_(phaseA_);
}

// The partner of tickA_, started a quarter cycle ahead, so with the sine shape the two give sine
// and cosine of one angle; voiceMods_ relies on this. Both draw from shSeed_, so calling B before
// A would change the random sequence.
float Chorus::tickB_() {
  const double before = phaseB_;
  phaseB_ += incA_;
  if (phaseB_ >= 1.0) phaseB_ -= std::floor(phaseB_);
  if (lfoShape_ == 5) {
    if (phaseB_ < before) shValueB_ = 2.0f * draw01(shSeed_) - 1.0f;
    return shValueB_;
  }
  return shape_(phaseB_);
}

void Chorus::populate() noexcept {
  for (auto* l : {&lineLeft_, &lineRight_, &envLineLeft_, &envLineRight_}) l->populate();
}

// Returns to a fixed starting state: lines and filter states empty, smoothed values already on
// their targets, phases and random seeds at constants, so equal input and settings give equal
// output after each reset. The mix is the exception: it starts at 0 and glides in, unless wake
// sets it.
void Chorus::reset() {
  feedbackSmoothed_ = feedbackTarget_;
  spreadSmoothed_ = spreadTarget_;
  mixSmoothed = 0.0f;
  lineLeft_.zero();
  lineRight_.zero();
  writePos_ = 0;
  envelope_.fill(0.0f);
  dcStateSingle_.fill(0.0f);
  restFromPending_();
  dcStateMulti_.fill(0.0f);
  clearTone_();
  depthSmoothed_ = depthTarget_;
  stereoSmoothed_ = stereoTarget_;
  tzfSmoothed_ = tzfTarget_;
  widthSmoothed_ = widthTarget_;
  toneSmoothed_ = toneTarget_;
  brillianceSmoothed_ = brillianceTarget_;
  // Has to be computed here, because glide_ renews this coefficient only while the brilliance is
  // moving and reset has just put it on its target.
  brillianceCoef_ = std::clamp(
      static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 6000.0 * std::pow(0.166, brillianceSmoothed_) / sampleRate_)), 0.0f,
      1.0f);
  toneDirty_ = true;
  // Makes the next control_ load the delay ramps directly instead of gliding from stale positions.
  rampsReady_ = false;
  phaseA_ = 0.0;
  phaseB_ = 0.25;
  phaseW_ = 0.0;
  phaseF_ = 0.33;
  shSeed_ = 0x5EED1234u;
  shValueA_ = shValueB_ = 0.0f;
  lfoValueA_ = shape_(0.0);
  lfoValueB_ = shape_(0.25);
  voiceMod_.fill(lfoValueA_);
  brillianceState_.fill(0.0f);
  jitterSeed_ = 0xC0FFEE13u;
  jitterCounter_ = 0;
  jitterValue_ = 0.0f;
  bbdSmoothed_ = bbdTarget_;
  bbdLowpassSingle_.fill(0.0f);
  bbdLowpassMulti_.fill(0.0f);
  envLineLeft_.zero();
  envLineRight_.zero();
  silenceCounter_ = 0;
  idleClock_ = 0;
  idleFresh_ = true;
}

// Clamps the request and stores it as targets, which glide_ approaches chunk by chunk. Voice
// count, ensemble and sacred cannot glide, so a change while running is parked as pending (-1
// means none) and the wet path is closed first; dipTick_ makes the switch once it is silent.
void Chorus::setSettings(const ChorusSettings& s) {
  const float sr = static_cast<float>(sampleRate_);
  baseDelayTarget_ = std::max(0.001f * std::clamp(s.delayMs, 1.0f, 40.0f) * sr, 2.0f);
  rate_ = std::max(s.rateHz, 0.0f);
  depthTarget_ = std::max(0.001f * std::clamp(s.depthMs, 0.0f, 15.0f) * sr, 0.0f);
  spreadTarget_ = std::clamp(s.spread, 0.0f, 1.0f);
  bbdTarget_ = std::clamp(s.bbd, 0.0f, 1.0f);
  brillianceTarget_ = std::clamp(s.brilliance, 0.0f, 1.0f);
  feedbackTarget_ = std::clamp(s.feedback, -0.95f, 0.95f);
  stereoTarget_ = std::clamp(s.stereoMs, -20.0f, 20.0f);
  jitterAmount_ = std::clamp(s.jitter, 0.0f, 1.0f);
  tzfTarget_ = std::clamp(s.tzf, 0.0f, 1.0f);
  // Maps the setting to the internal shapes: 1 stays the triangle, 2 becomes 4 (square), 3 becomes
  // 5 (held random values), and anything else is the sine.
  lfoShape_ = s.lfoShape == 1 ? 1 : (s.lfoShape == 2 ? 4 : (s.lfoShape == 3 ? 5 : 0));
  nativeSine_ = lfoShape_ == 0;
  widthTarget_ = std::clamp(s.width, 0.0f, 1.0f);
  wow_ = std::clamp(s.wow, 0.0f, 1.0f);
  flutter_ = std::clamp(s.flutter, 0.0f, 1.0f);
  toneTarget_ = std::clamp(s.tone, -1.0f, 1.0f);
  mixTarget = std::clamp(s.mix, 0.0f, 1.0f);
  // A request back to what is in force cancels its pending change and
  // reopens the wet path once nothing else waits; a request that changes
  // nothing leaves the dip alone, so a wake's refill hold keeps its length
  // while the same settings arrive block after block.
  auto settle = [this] {
    if (pendingVoices_ < 0 && pendingEnsemble_ < 0 && pendingSacred_ < 0) dipTarget_ = 1.0f;
  };
  const int v = std::clamp(s.voices, 1, kMaxVoices);
  // While an ensemble is in force, control_ takes the voice count from its table, so a requested
  // count is not parked and one already waiting is dropped.
  if (ensemble > 0 || v == voices) {
    if (pendingVoices_ >= 0) {
      pendingVoices_ = -1;
      settle();
    }
  } else {
    // Unlike the two switches below, this one waits even when nothing has run yet;
    // restFromPending_ takes it up at the next reset.
    pendingVoices_ = v;
    dipTarget_ = 0.0f;
  }
  const int sc = std::clamp(s.sacred, 0, 3);
  if (sc == sacred_) {
    if (pendingSacred_ >= 0) {
      pendingSacred_ = -1;
      settle();
    }
  } else if (sc != pendingSacred_) {
    // Before the first run there is no wet sound to hide, so the value is taken at once without a
    // dip.
    if (hasRun_) {
      pendingSacred_ = sc;
      dipTarget_ = 0.0f;
    } else {
      sacred_ = sc;
    }
  }
  const int e = std::clamp(s.ensemble, 0, 4);
  if (e == ensemble) {
    if (pendingEnsemble_ >= 0) {
      pendingEnsemble_ = -1;
      settle();
    }
  } else if (e != pendingEnsemble_) {
    if (hasRun_) {
      pendingEnsemble_ = e;
      dipTarget_ = 0.0f;
    } else {
      ensemble = e;
    }
  }
}

// Runs once per chunk, before anything that depends on the voice count. It makes pending switches
// when the wet gain has reached zero, counts down the refill hold that wake set, and lays out a
// straight gain ramp for the chunk.
void Chorus::dipTick_(int n) {
  if (pendingVoices_ >= 0 && dipGain_ <= 0.000001f) {
    const int old = voices;
    voices = pendingVoices_;
    pendingVoices_ = -1;
    // One voice and several voices keep separate DC blocker states. Handing the state over keeps
    // the blocker from settling anew, which would be heard as a thump when the wet path reopens.
    if (old == 1 && voices > 1) dcStateMulti_ = dcStateSingle_;
    if (voices == 1 && old > 1) dcStateSingle_ = dcStateMulti_;
    if (pendingEnsemble_ >= 0) ensemble = pendingEnsemble_;
    if (pendingSacred_ >= 0) sacred_ = pendingSacred_;
    pendingEnsemble_ = pendingSacred_ = -1;
    dipTarget_ = 1.0f;
  } else if (pendingVoices_ < 0 && (pendingEnsemble_ >= 0 || pendingSacred_ >= 0) && dipGain_ <= 0.000001f) {
    if (pendingEnsemble_ >= 0) ensemble = pendingEnsemble_;
    if (pendingSacred_ >= 0) sacred_ = pendingSacred_;
    pendingEnsemble_ = pendingSacred_ = -1;
    dipTarget_ = 1.0f;
  }
  // The hold is counted before the ramp is computed, so the chunk in which it runs out already
  // starts to open.
  if (holdSamples_ > 0) {
    holdSamples_ -= n;
    if (holdSamples_ <= 0) {
      holdSamples_ = 0;
      dipTarget_ = 1.0f;
    }
  }
  const float start = dipGain_;
  dipChunkStart_ = start;
  const bool closing = dipTarget_ < start;
  // Closing takes 5 ms and opening 10 ms. At 48 kHz that is 240 and 480 samples, so a chunk of 48
  // moves the gain by 0.2 down or 0.1 up.
  const float step = static_cast<float>(n) / std::max(static_cast<float>((closing ? 0.005 : 0.01) * sampleRate_), 1.0f);
  dipGain_ = closing ? std::max(start - step, dipTarget_) : std::min(start + step, dipTarget_);
  dipStep_ = n > 0 ? (dipGain_ - start) / static_cast<float>(n) : 0.0f;
}

// Works out the values that change once per chunk: the LFO step, the flutter factor fm, the slew
// limit and the per-sample steps of the delay ramps. It divides by n, so n must be positive, and
// it must follow the glides, since an ensemble overwrites what they produced.
void Chorus::control_(int n, float& fm, float& slew) {
  float r = rate_;
  if (ensemble > 0) {
    const Ensemble& row = kEns[static_cast<std::size_t>(std::min(ensemble, 4) - 1)];
    // The ensemble's row replaces the smoothed depth, spread and stereo offset in each chunk.
    // Depth is turned into samples here, while stereo stays in milliseconds until stereoT below.
    depthSmoothed_ = row.depthMs * 0.001f * static_cast<float>(sampleRate_);
    voices = row.voices;
    spreadSmoothed_ = spreadTarget_ = row.spread;
    stereoSmoothed_ = row.stereoMs;
    r = row.rate;
  }
  if (jitterAmount_ > 0.001f) {
    // A new random rate offset about every 50 ms, which is 2400 samples at 48 kHz. The remainder
    // stays in the counter, so the interval does not drift with the chunk length.
    const int period = std::max(1, static_cast<int>(0.05 * sampleRate_));
    jitterCounter_ += n;
    bool drew = false;
    while (jitterCounter_ >= period) {
      xorshift(jitterSeed_);
      jitterCounter_ -= period;
      drew = true;
    }
    // The low 24 bits become a fraction from 0 up to 1, then an offset of -0.05 up to 0.05: bits
    // 0x800000 give 0.5 and so no offset. At full jitter the rate therefore strays by up to 5
    // percent.
    if (drew) jitterValue_ = (static_cast<float>(jitterSeed_ & 0xFFFFFFu) * (1.0f / 16777216.0f) - 0.5f) * 2.0f * 0.05f;
    r = std::max(r * (1.0f + jitterAmount_ * jitterValue_), 0.001f);
  }
  float w = 0.0f, f = 0.0f;
  if (wow_ > 0.001f) {
    // The wow phase moves a whole chunk at a time and stands still while wow is off, so turning it
    // on again continues from where it stopped. Flutter below works alike.
    phaseW_ += incW_ * n;
    phaseW_ -= std::floor(phaseW_);
    w = std::sin(kTwoPi * static_cast<float>(phaseW_));
  }
  if (flutter_ > 0.001f) {
    phaseF_ += incF_ * n;
    phaseF_ -= std::floor(phaseF_);
    f = std::sin(kTwoPi * static_cast<float>(phaseF_));
  }
  const float rr = r * (1.0f + 0.2f * wow_ * w);
  incA_ = std::max(rr, 0.0f) / sampleRate_;
  fm = 1.0f + 0.3f * flutter_ * f;
  // Twice the steepest slope of a unit sine at this rate. A triangle passes unhindered, while a
  // square's jump of 2 is spread over sr / (2 pi rate) samples, about 7640 at 1 Hz and 48 kHz;
  // otherwise the tap would leap and click. The floor of 0.01 Hz keeps the LFO followers moving at
  // rate 0.
  slew = 4.0f * kPi * std::max(rr, 0.01f) / static_cast<float>(sampleRate_);
  const float baseT = (1.0f - tzfSmoothed_) * baseDelayTarget_;
  const float stereoT = stereoSmoothed_ * 0.001f * static_cast<float>(sampleRate_);
  const float depthT = depthSmoothed_;
  // First chunk after a reset: the ramps start on their targets, so the steps below come out as 0.
  if (!rampsReady_) {
    rampBase_ = baseT;
    rampStereo_ = stereoT;
    rampDepth_ = depthT;
    rampDepthMod_ = fm;
    rampModDepth_ = depthT * fm;
    rampsReady_ = true;
  }
  const float inv = 1.0f / static_cast<float>(n);
  // Each step would reach the target at the chunk's last sample. When the clamp cuts it short, the
  // next chunk starts from where the ramp really got to, so a long delay change simply takes more
  // chunks.
  baseStep_ = std::clamp((baseT - rampBase_) * inv, -kMaxBaseStep, kMaxBaseStep);
  stereoStep_ = std::clamp((stereoT - rampStereo_) * inv, -kMaxBaseStep, kMaxBaseStep);
  depthStep_ = std::clamp((depthT - rampDepth_) * inv, -kMaxDepthStep, kMaxDepthStep);
  fmStep_ = (fm - rampDepthMod_) * inv;
}

// Reads the line d samples behind the write position by four-point interpolation. For d = 2.25, p
// is 2 and f is 0.25, so i0 = write - 3 and t = 0.75, which lands on write - 2.25. The newest
// point used is then write - 1; callers keep d at 2 or more because the cell at the write position
// is not filled until writeLines_.
float Chorus::read_(const vxmem::SilentFloats& line, float d) const {
  // Stopping four short of the length keeps the oldest point, i0 - 1, from running past the write
  // position. It also means one added length is enough to bring i0 back into range.
  d = std::clamp(d, 0.0f, static_cast<float>(lineLength_ - 4));
  const int p = static_cast<int>(d);
  const float f = d - static_cast<float>(p);
  int i0 = f > 0.0f ? writePos_ - p - 1 : writePos_ - p;
  const float t = f > 0.0f ? 1.0f - f : 0.0f;
  if (i0 < 0) i0 += lineLength_;
  // The four samples in place unless they wrap around the line's end.
  if (i0 >= 1 && i0 + 2 < lineLength_) {
    const float* y = line.data() + i0 - 1;
    return cubic(y[0], y[1], y[2], y[3], t);
  }
  auto at = [&](int i) {
    i %= lineLength_;
    // The remainder keeps the sign of i in C++, so index -1 still needs the length added.
    if (i < 0) i += lineLength_;
    return line[static_cast<std::size_t>(i)];
  };
  return cubic(at(i0 - 1), at(i0), at(i0 + 1), at(i0 + 2), t);
}

bool Chorus::voiceTaps_(float centre, float depth, const vxsimd::F8& mod, const vxsimd::F8& offset, float* taps,
                        float* reads) const {
  // Lanes 0-3 are the voices' left taps, 4-7 their right ones. Each lane
  // does read_'s arithmetic in its order.
  using vxsimd::F8;
  using vxsimd::I8;
  // Same grouping of the sums as the one-by-one loop in multiVoice_, so both paths round alike.
  const F8 base = F8::broadcast(centre) + F8::broadcast(depth) * (F8::broadcast(2.0f) + mod);
  const F8 tap = vxsimd::max(base + offset, F8::broadcast(2.0f));
  // The maximum returns its first argument when that is NaN, so a NaN tap survives to this test.
  // Returning false sends the caller to its one-by-one loop; the integer conversion below would
  // have no meaningful result for such a lane.
  if (!vxsimd::isFinite(tap).allSet()) return false;
  tap.store(taps);
  const F8 d = vxsimd::clamp(tap, F8::zero(), F8::broadcast(static_cast<float>(lineLength_ - 4)));
  const I8 p = I8(_mm256_cvttps_epi32(d.v));
  const F8 f = d - F8(_mm256_cvtepi32_ps(p.v));
  const vxsimd::M8 between = f > F8::zero();
  // i0 = write - p - 1 between samples, write - p on one.
  const I8 len = I8::broadcast(lineLength_);
  // A true lane of the mask is all ones, which is -1 as an integer, so adding it takes off the
  // extra sample for taps that fall between two samples.
  I8 i0 = I8::broadcast(writePos_) - p + I8(_mm256_castps_si256(between.v));
  // Adds the line length only in lanes where i0 went negative.
  i0 = i0 + (len & I8(_mm256_cmpgt_epi32(_mm256_setzero_si256(), i0.v)));
  const __m256i low = _mm256_cmpgt_epi32(_mm256_set1_epi32(1), i0.v);
  const __m256i high = _mm256_cmpgt_epi32(_mm256_add_epi32(i0.v, _mm256_set1_epi32(2)), _mm256_set1_epi32(lineLength_ - 1));
  // If any lane has i0 below 1 or i0 + 2 past the last sample, its four points wrap around the
  // line's end and cannot be loaded as one run. The whole group then goes back to read_, so taps
  // may already be written when this returns false.
  if (!_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) return false;
  const F8 t = vxsimd::maskedOrZero(between, F8::broadcast(1.0f) - f);
  // Each lane's four points lie side by side in its line.
  alignas(32) std::int32_t first[kVoiceLanes];
  (i0 - I8::broadcast(1)).store(first);
  const float* rows[kVoiceLanes];
  for (int k = 0; k < kVoiceLanes; ++k) rows[k] = (k < kVoiceLanes / 2 ? lineLeft_.data() : lineRight_.data()) + first[k];
  __m256 y[4];
  windows8(rows, y);
  const F8 ym1(y[0]), y0(y[1]), y1(y[2]), y2(y[3]);
  const F8 half = F8::broadcast(0.5f);
  // Cubic through the two middle points: t = 0 gives y0, and at t = 1 the terms cancel down to y1,
  // so neighbouring segments join without a step.
  const F8 c1 = half * (y1 - ym1);
  const F8 c2 = ym1 - F8::broadcast(2.5f) * y0 + F8::broadcast(2.0f) * y1 - half * y2;
  const F8 c3 = half * (y2 - ym1) + F8::broadcast(1.5f) * (y0 - y1);
  (y0 + t * (c1 + t * (c2 + t * c3))).store(reads);
  return true;
}

// Takes up the voice, ensemble and sacred switches that waited for a rest,
// and starts the next run with no switch dip.
void Chorus::restFromPending_() {
  if (pendingVoices_ >= 0) voices = pendingVoices_;
  if (pendingEnsemble_ >= 0) ensemble = pendingEnsemble_;
  if (pendingSacred_ >= 0) sacred_ = pendingSacred_;
  pendingVoices_ = pendingEnsemble_ = pendingSacred_ = -1;
  // Until the next process or idleClockTick, setSettings may change ensemble and sacred on the
  // spot.
  hasRun_ = false;
  holdSamples_ = 0;
  dipGain_ = dipTarget_ = dipChunkStart_ = 1.0f;
  dipStep_ = 0.0f;
}

void Chorus::clearTone_() {
  for (auto& s : tone_) s.clear();
}

// Prepares the shelves for one chunk: toneTo_ for the new tone and toneFrom_ for the one the last
// chunk ended on, for runTone_ to blend. Entries 0 (400 Hz) and 2 (2500 Hz) are filled and serve
// both channels.
void Chorus::updateTone_(float prevTone) {
  toneChanged_ = std::abs(toneSmoothed_ - prevTone) > 0.0000001f;
  toneActive_ = std::abs(toneSmoothed_) > 0.001f || toneChanged_;
  // A tone at rest near 0 skips the filters. Their states are cleared so that no old signal rings
  // out when the tone is turned on again.
  if (!toneActive_) {
    clearTone_();
    toneDirty_ = false;
    return;
  }
  // The two shelves get opposite gains, which makes the tilt: a tone of 0.5 asks for -3 at the low
  // shelf and 3 at the high one.
  const double g = 6.0 * toneSmoothed_;
  toneTo_[0].shelf(sampleRate_, 400.0, 0.7, -g, false);
  toneTo_[2].shelf(sampleRate_, 2500.0, 0.7, g, true);
  if (toneChanged_) {
    toneFrom_[0].shelf(sampleRate_, 400.0, 0.7, -6.0 * prevTone, false);
    toneFrom_[2].shelf(sampleRate_, 2500.0, 0.7, 6.0 * prevTone, true);
  } else {
    toneFrom_[0] = toneTo_[0];
    toneFrom_[2] = toneTo_[2];
  }
  toneDirty_ = false;
}

// Works in place on n samples per channel. Non-finite input is replaced by 0 up front, since
// feedback would otherwise carry it around the lines.
void Chorus::process(float* left, float* right, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(left[i])) left[i] = 0.0f;
    if (!std::isfinite(right[i])) right[i] = 0.0f;
  }
  hasRun_ = true;
  // An idle period after this goes on from the present phases instead of starting over from rest.
  idleFresh_ = false;
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    processChunk_(left + done, right + done, m);
    done += m;
  }
}

// Inline in processChunk_, as the voice tables: their values stay in registers
// through the sample loop.
[[gnu::always_inline]] inline Chorus::Glides Chorus::glide_(int n) {
  const float sr = static_cast<float>(sampleRate_);
  const float a = smoothing(n, 0.05, sampleRate_);
  Glides g{};
  // Start and end values are kept for what the sample loop interpolates itself: mix, through-zero
  // blend and brilliance. Depth and stereo reach it through the ramps of control_, while spread,
  // feedback and width step once per chunk.
  g.mixStart = mixSmoothed;
  spreadSmoothed_ += a * (spreadTarget_ - spreadSmoothed_);
  depthSmoothed_ += a * (depthTarget_ - depthSmoothed_);
  mixSmoothed += a * (mixTarget - mixSmoothed);
  feedbackSmoothed_ += a * (feedbackTarget_ - feedbackSmoothed_);
  widthSmoothed_ += a * (widthTarget_ - widthSmoothed_);
  g.mixEnd = mixSmoothed;
  // The corner falls from 12 kHz at no bucket-brigade character to 4 kHz at full, as 12000 / 3.
  bbdLowpassCoef_ = 1.0f - std::exp(-kTwoPi * 12000.0f * std::pow(3.0f, -std::clamp(bbdSmoothed_, 0.0f, 1.0f)) / sr);
  stereoSmoothed_ += a * (stereoTarget_ - stereoSmoothed_);
  g.tzfStart = tzfSmoothed_;
  tzfSmoothed_ += a * (tzfTarget_ - tzfSmoothed_);
  g.tzfEnd = tzfSmoothed_;
  g.brillStart = brillianceSmoothed_;
  if (std::abs(brillianceTarget_ - brillianceSmoothed_) > 0.00001f) {
    brillianceSmoothed_ += a * (brillianceTarget_ - brillianceSmoothed_);
    // Landing exactly on the target ends the glide, so later chunks skip the power and exponential
    // below. The corner runs from 6000 Hz at brilliance 0 to 996 Hz at 1.
    if (std::abs(brillianceTarget_ - brillianceSmoothed_) <= 0.00001f) brillianceSmoothed_ = brillianceTarget_;
    brillianceCoef_ = std::clamp(1.0f - std::exp(-kTwoPi * 6000.0f * std::pow(0.166f, brillianceSmoothed_) / sr), 0.0f, 1.0f);
  }
  g.brillEnd = brillianceSmoothed_;
  g.prevTone = toneSmoothed_;
  if (std::abs(toneTarget_ - toneSmoothed_) > 0.0001f) {
    toneSmoothed_ += a * (toneTarget_ - toneSmoothed_);
    toneDirty_ = true;
  } else if (toneChanged_) {
    // The tone has arrived but the shelves are still marked as changing. One more update makes
    // toneFrom_ equal toneTo_ and returns runTone_ to fixed coefficients.
    toneDirty_ = true;
  }
  return g;
}

// Flushes the lines once a tail has died away under silent input.
void Chorus::silenceWatch_(const float* left, const float* right, int n) {
  float peak = 0.0f;
  for (int i = 0; i < n; ++i) peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
  if (peak >= 0.00001f) {
    silenceCounter_ = 0;
    return;
  }
  silenceCounter_ += n;
  // The lines are not scanned until the input has been quiet for 0.1 s, as the scan walks their
  // whole length.
  if (silenceCounter_ <= static_cast<int>(0.1 * sampleRate_)) return;
  float linePeak = 0.0f;
  const vxmem::SilentFloats &lineL = lineLeft_, &lineR = lineRight_;
  for (int i = 0; i < lineLength_; ++i)
    linePeak = std::max(linePeak,
                        std::max(std::abs(lineL[static_cast<std::size_t>(i)]), std::abs(lineR[static_cast<std::size_t>(i)])));
  if (linePeak > 0.0001f) {
    // The tail still sounds, so the counter is set back by 0.02 s: at 48 kHz the next scan comes
    // after roughly 960 more samples, not in each chunk.
    silenceCounter_ = static_cast<int>(0.08 * sampleRate_);
  } else {
    silenceCounter_ = kSilenceFlushed;
    lineLeft_.zero();
    lineRight_.zero();
    brillianceState_.fill(0.0f);
    dcStateSingle_.fill(0.0f);
    envelope_.fill(0.0f);
  }
}

// The voices' phases, LFO weights, pans and tap offsets for the chunk, with
// the loudness compensation of their sum.
[[gnu::always_inline]] inline void Chorus::voiceTables_(float fm, VoiceTables& t) const {
  const int v = voices;
  t.voices = v;
  t.multi = v > 1;
  if (t.multi) {
    float sl = 0.0f, srr = 0.0f, ql = 0.0f, qr = 0.0f;
    // Number of voice pairs less one, by which the stereo weights wk fall from 1 to 0. Six voices
    // give h = 2 and weights 1, 1, 0.5, 0.5, 0, 0; two voices give h = 0, hence their own case
    // where wk is set.
    const int h = (v + 1) / 2 - 1;
    for (int k = 0; k < v; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k);
      float p = 0.0f;
      switch (sacred_) {
      case 1:
        p = wrap01(k * 0.618034);
        break;
      case 2:
        p = wrap01(k * 0.381966);
        break;
      case 3:
        p = wrap01(k / M_PI);
        break;
      default:
        p = static_cast<float>(k) / static_cast<float>(v);
      }
      t.pk[kk] = p;
      // Cosine by way of the sine, a quarter turn ahead. With the sine below it lets voiceMods_
      // turn the two LFO ticks to the voice's phase without a sine call per sample.
      t.cosk[kk] = fastSin(kTwoPi * p + kPi * 0.5f);
      t.sink[kk] = fastSin(kTwoPi * p);
      // Pan position from -1 for the first voice to 1 for the last. At full spread two voices get
      // left gains 1 and 0; at no spread each voice has 0.5 on both sides.
      const float u = 2.0f * static_cast<float>(k) / static_cast<float>(v - 1) - 1.0f;
      t.gL[kk] = 0.5f - 0.5f * spreadSmoothed_ * u;
      t.gR[kk] = 0.5f + 0.5f * spreadSmoothed_ * u;
      sl += t.gL[kk];
      srr += t.gR[kk];
      ql += t.gL[kk] * t.gL[kk];
      qr += t.gR[kk] * t.gR[kk];
      t.wk[kk] = v == 2 ? 1.0f : 1.0f - static_cast<float>(k / 2) / static_cast<float>(h);
    }
    const float sr = static_cast<float>(sampleRate_);
    // Estimates how far the voices have drifted apart: 0 when they still add up as one signal, 1
    // from a depth of 8 samples at 48 kHz, where they add by power. Four voices at no spread have
    // sl = 2 and ql = 1, so the compensation goes from 1 to 2 and undoes the level that unrelated
    // voices lose.
    const float c = std::clamp(depthSmoothed_ * fm * 6000.0f / sr, 0.0f, 1.0f);
    float normL = (1.0f - c) * sl + c * std::sqrt(std::max(ql, 1e-12f));
    float normR = (1.0f - c) * srr + c * std::sqrt(std::max(qr, 1e-12f));
    // Written as a negated comparison so that a NaN also takes the floor before the division.
    if (!(normL > 1e-12f)) normL = 1e-12f;
    if (!(normR > 1e-12f)) normR = 1e-12f;
    t.compL = sl / normL;
    t.compR = srr / normR;
  }
  t.fourOrFewer = t.multi && v <= kVoiceLanes / 2;
  // Up to four voices side by side: their sine LFO weights and gains, spare
  // lanes repeating voice 0.
  if (t.fourOrFewer) {
    const auto& wk = t.wk;
    const int v1 = v > 1 ? 1 : 0, v2 = v > 2 ? 2 : 0, v3 = v > 3 ? 3 : 0;
    // The right lanes carry negated weights, so one multiplication by the stereo offset moves left
    // and right taps in opposite directions.
    t.sideWeights = vxsimd::F8(_mm256_setr_ps(wk[0], wk[v1], wk[v2], wk[v3], -wk[0], -wk[v1], -wk[v2], -wk[v3]));
    t.cosSide = _mm_setr_ps(t.cosk[0], t.cosk[v1], t.cosk[v2], t.cosk[v3]);
    t.sinSide = _mm_setr_ps(t.sink[0], t.sink[v1], t.sink[v2], t.sink[v3]);
    t.gainSide = _mm256_setr_ps(t.gL[0], t.gL[v1], t.gL[v2], t.gL[v3], t.gR[0], t.gR[v1], t.gR[v2], t.gR[v3]);
  }
  // The voices' gain sums hold for the chunk.
  for (int q = 0; q < v && t.multi; ++q) {
    // Added onto what the table already holds, so each call needs a newly made VoiceTables.
    t.gsL += t.gL[static_cast<std::size_t>(q)];
    t.gsR += t.gR[static_cast<std::size_t>(q)];
  }
}

[[gnu::always_inline]] inline void Chorus::stepRamps_() {
  // Called once per sample, before the taps are placed. Depth and flutter are ramped separately
  // and multiplied last.
  rampBase_ += baseStep_;
  rampStereo_ += stereoStep_;
  rampDepth_ += depthStep_;
  rampDepthMod_ += fmStep_;
  rampModDepth_ = rampDepth_ * rampDepthMod_;
}

// Sine LFOs are taken as they are; the other shapes are slew-limited.
[[gnu::always_inline]] inline void Chorus::followLfo_(float tA, float tB, float slew) {
  if (nativeSine_) {
    lfoValueA_ = tA;
    lfoValueB_ = tB;
  } else {
    lfoValueA_ += std::clamp(tA - lfoValueA_, -slew, slew);
    lfoValueB_ += std::clamp(tB - lfoValueB_, -slew, slew);
  }
}

// The bucket-brigade compander's compressing half on the input.
[[gnu::always_inline]] inline void Chorus::bbdCompress_(float* xc, float c10) {
  for (int ch = 0; ch < 2; ++ch) {
    // While the compander is on, this glide takes four steps per sample, one per channel here and
    // one per channel in wetOut_, so removing a step would slow it down.
    bbdSmoothed_ += smoothCoef_ * (bbdTarget_ - bbdSmoothed_);
    envelope_[static_cast<std::size_t>(ch)] += c10 * (std::abs(xc[ch]) - envelope_[static_cast<std::size_t>(ch)]);
    // Divides by the root of the level, lifting quiet input: envelope 0 gives a gain of about 3.16
    // and envelope 0.9 gives 1. The 0.1 bounds the gain at silence, and wetOut_ multiplies by the
    // same root to undo it.
    xc[ch] = xc[ch] * (1.0f - bbdSmoothed_) + bbdSmoothed_ * xc[ch] / std::sqrt(envelope_[static_cast<std::size_t>(ch)] + 0.1f);
  }
}

// One voice: a left and a right tap in opposite phase, blended towards the
// through-zero pair; env gets the delays the compander's expander reads at.
[[gnu::always_inline]] inline void Chorus::singleVoice_(const Tap& tap, float tA, float tB, float slew, float* wet,
                                                        float* env) {
  followLfo_(tA, tB, slew);
  const float centre = tap.centre, D = tap.depth, s = tap.stereo, z = tap.tzf;
  // The LFO swings around 2, so the depth term stays between one and three times D. The right tap
  // takes the opposite sign of both LFO and stereo offset.
  const float dL = std::max(centre + D * (2.0f + lfoValueA_) + s, 2.0f);
  const float dR = std::max(centre + D * (2.0f - lfoValueA_) - s, 2.0f);
  const float nL = z < 0.999999f ? read_(lineLeft_, dL) : 0.0f;
  const float nR = z < 0.999999f ? read_(lineRight_, dR) : 0.0f;
  if (z > 0.001f) {
    // Each side's pair is a fixed tap and one that swings by D around it, so their distance passes
    // through zero. The offset q leaves both at 4 samples or more even at the lowest swing, clear
    // of the unwritten cell.
    const float q = D + 4.0f + std::abs(s);
    const float refL = q + s, refR = q - s;
    const float modL = std::max(refL + D * lfoValueA_, 2.0f), modR = std::max(refR - D * lfoValueA_, 2.0f);
    const float tzL = 0.5f * (read_(lineLeft_, refL) + read_(lineLeft_, modL));
    const float tzR = 0.5f * (read_(lineRight_, refR) + read_(lineRight_, modR));
    wet[0] = (1.0f - z) * nL + z * tzL;
    wet[1] = (1.0f - z) * nR + z * tzR;
    env[0] = (1.0f - z) * dL + z * 0.5f * (refL + modL);
    env[1] = (1.0f - z) * dR + z * 0.5f * (refR + modR);
  } else {
    wet[0] = nL;
    wet[1] = nR;
    env[0] = dL;
    env[1] = dR;
  }
}

// Each voice's LFO value, into m; up to four voices' sine values side by
// side are returned as well.
[[gnu::always_inline]] inline __m128 Chorus::voiceMods_(const VoiceTables& t, float tA, float tB, float slew, float* m) {
  const int v = t.voices;
  const double phaseNow = phaseA_;
  __m128 mods = _mm_setzero_ps();
  if (nativeSine_ && t.fourOrFewer) {
    // The angle sum rule: with tA = sin x and tB = cos x, each lane becomes sin(x + 2 pi p) for
    // its voice's phase p.
    mods = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(tA), t.cosSide), _mm_mul_ps(_mm_set1_ps(tB), t.sinSide));
    _mm_store_ps(m, mods);
    if (v == kVoiceLanes / 2)
      _mm_storeu_ps(voiceMod_.data(), mods);
    else
      for (int q = 0; q < v; ++q) voiceMod_[static_cast<std::size_t>(q)] = m[q];
    return mods;
  }
  for (int q = 0; q < v; ++q) {
    const std::size_t qq = static_cast<std::size_t>(q);
    if (nativeSine_) {
      m[q] = tA * t.cosk[qq] + tB * t.sink[qq];
      voiceMod_[qq] = m[q];
    } else {
      // voiceMod_ is the follower's memory from sample to sample. The sine path above keeps it
      // current too, so changing to another shape starts from the voice's present value.
      voiceMod_[qq] += std::clamp(shape_(phaseNow + t.pk[qq]) - voiceMod_[qq], -slew, slew);
      m[q] = voiceMod_[qq];
    }
  }
  return mods;
}

// Two to eight voices, spread in phase and pan; wet is their gain-weighted
// sum and env their gain-weighted delays.
[[gnu::always_inline]] inline void Chorus::multiVoice_(const VoiceTables& t, const Tap& tap, float tA, float tB,
                                                       float slew, float* wet, float* env) {
  const int v = t.voices;
  const float centre = tap.centre, D = tap.depth, s = tap.stereo, z = tap.tzf;
  alignas(16) std::array<float, kMaxVoices> m{};
  __m128 mods = voiceMods_(t, tA, tB, slew, m.data());
  const float q = D + 4.0f + std::abs(s);
  const float refL = q + s, refR = q - s;
  // The fixed taps of the through-zero pairs are the same for all voices, so they are read once
  // per side.
  const float rhoL = z > 0.001f ? read_(lineLeft_, refL) : 0.0f;
  const float rhoR = z > 0.001f ? read_(lineRight_, refR) : 0.0f;
  float eL = 0.0f, eR = 0.0f;
  // Up to four voices: their eight taps and reads side by side.
  alignas(32) float taps[kVoiceLanes], reads[kVoiceLanes];
  bool side = false;
  if (t.fourOrFewer && z <= 0.001f) {
    // Spare lanes repeat voice 0. a - b is a + (-b) and -(a b) is
    // a (-b) exactly, so the right taps take the negated weights.
    if (!nativeSine_) {
      const int v1 = v > 1 ? 1 : 0, v2 = v > 2 ? 2 : 0, v3 = v > 3 ? 3 : 0;
      mods = _mm_setr_ps(m[0], m[v1], m[v2], m[v3]);
    }
    const vxsimd::F8 mod(_mm256_set_m128(mods, mods));
    side = voiceTaps_(centre, D, mod, vxsimd::F8::broadcast(s) * t.sideWeights, taps, reads);
  }
  if (side) {
    // Each voice's gain times its read and its tap on eight lanes, then
    // the four sums (wet and tap, left and right) a lane each, adding
    // the voices in order.
    const __m256 gr = _mm256_mul_ps(t.gainSide, _mm256_load_ps(reads));
    const __m256 gt = _mm256_mul_ps(t.gainSide, _mm256_load_ps(taps));
    // Interleaving reads and taps puts one voice's four products together as wet left, tap left,
    // wet right, tap right.
    const __m256 lo = _mm256_unpacklo_ps(gr, gt), hi = _mm256_unpackhi_ps(gr, gt);
    const __m128 lo0 = _mm256_castps256_ps128(lo), lo1 = _mm256_extractf128_ps(lo, 1);
    const __m128 hi0 = _mm256_castps256_ps128(hi), hi1 = _mm256_extractf128_ps(hi, 1);
    const __m128 voice[kVoiceLanes / 2] = {_mm_movelh_ps(lo0, lo1), _mm_movehl_ps(lo1, lo0), _mm_movelh_ps(hi0, hi1),
                                           _mm_movehl_ps(hi1, hi0)};
    __m128 sums = _mm_setzero_ps();
    // Stops at v, so the spare lanes that repeat voice 0 are left out of the sum.
    for (int vv = 0; vv < v; ++vv) sums = _mm_add_ps(sums, voice[vv]);
    alignas(16) float out[4];
    _mm_store_ps(out, sums);
    wet[0] = out[0];
    eL = out[1];
    wet[1] = out[2];
    eR = out[3];
  }
  // Runs when the side-by-side path was not taken or gave up. Unlike the single voice, both
  // channels use the same LFO value and differ through the weighted stereo offset.
  for (int vv = 0; vv < v && !side; ++vv) {
    const std::size_t qq = static_cast<std::size_t>(vv);
    const float tapL = std::max(centre + D * (2.0f + m[qq]) + s * t.wk[qq], 2.0f);
    const float tapR = std::max(centre + D * (2.0f + m[qq]) - s * t.wk[qq], 2.0f);
    float lk = read_(lineLeft_, tapL);
    float rk = read_(lineRight_, tapR);
    float elk = tapL, erk = tapR;
    if (z > 0.001f) {
      const float modL = std::max(refL + D * m[qq], 2.0f), modR = std::max(refR + D * m[qq], 2.0f);
      lk = (1.0f - z) * lk + z * 0.5f * (rhoL + read_(lineLeft_, modL));
      rk = (1.0f - z) * rk + z * 0.5f * (rhoR + read_(lineRight_, modR));
      elk = (1.0f - z) * tapL + z * 0.5f * (refL + modL);
      erk = (1.0f - z) * tapR + z * 0.5f * (refR + modR);
    }
    wet[0] += t.gL[qq] * lk;
    wet[1] += t.gR[qq] * rk;
    eL += t.gL[qq] * elk;
    eR += t.gR[qq] * erk;
  }
  // The gains average 0.5, so 2 / v brings voices that read alike back to the level of one: four
  // times 0.5 is 2, times 2 / 4 is 1.
  wet[0] *= 2.0f / static_cast<float>(v);
  wet[1] *= 2.0f / static_cast<float>(v);
  // Dividing by the gain sum turns the weighted total into a mean delay, at which wetOut_ looks up
  // the envelope.
  env[0] = t.gsL > 1e-9f ? eL / t.gsL : 0.0f;
  env[1] = t.gsR > 1e-9f ? eR / t.gsR : 0.0f;
}

// Feedback, darkened by the brilliance low-pass and saturated by the
// bucket-brigade character, written into the lines with the compander's
// envelope; a non-finite write clears the lines instead.
[[gnu::always_inline]] inline void Chorus::writeLines_(const float* wet, const float* xc, float beta, float fbScale,
                                                       std::array<float, 2>& dc) {
  float w[2];
  for (int ch = 0; ch < 2; ++ch) {
    const std::size_t cc = static_cast<std::size_t>(ch);
    brillianceState_[cc] += brillianceCoef_ * (wet[ch] - brillianceState_[cc]);
    const float fb = (1.0f - beta) * wet[ch] + beta * brillianceState_[cc];
    // fbScale carries the switch dip when there are several voices, so the old arrangement fades
    // out of the feedback as well as the output.
    w[ch] = xc[ch] + feedbackSmoothed_ * fb * fbScale;
    if (bbdSmoothed_ > 0.0001f) {
      const float g = 1.0f + 0.5f * bbdSmoothed_;
      const float u = std::clamp(g * w[ch], -3.0f, 3.0f);
      // A rational curve close to tanh: at u = 3 it gives 3 x 36 / 108 = 1, which is why u is
      // clamped to 3. Dividing by g keeps the gain of small signals at 1.
      w[ch] = (1.0f - bbdSmoothed_) * w[ch] + bbdSmoothed_ * (u * (27.0f + u * u) / (27.0f + 9.0f * u * u)) / g;
    }
  }
  if (!std::isfinite(w[0]) || !std::isfinite(w[1])) {
    brillianceState_.fill(0.0f);
    envelope_.fill(0.0f);
    dc.fill(0.0f);
    for (auto* l : {&lineLeft_, &lineRight_, &envLineLeft_, &envLineRight_}) l->zero();
  } else {
    lineLeft_[static_cast<std::size_t>(writePos_)] = w[0];
    lineRight_[static_cast<std::size_t>(writePos_)] = w[1];
  }
  // Stored at the audio sample's own position, so a tap's delay also leads to the envelope that
  // compressed the sample.
  envLineLeft_[static_cast<std::size_t>(writePos_)] = envelope_[0];
  envLineRight_[static_cast<std::size_t>(writePos_)] = envelope_[1];
}

// The wet output: the compander's expanding half (the envelope read back at
// the tap's delay), the bucket-brigade low-pass and the DC blocker.
[[gnu::always_inline]] inline void Chorus::wetOut_(float* y, const float* env, bool bbdOn, std::array<float, 2>& bbdLp,
                                                   std::array<float, 2>& dc) {
  for (int ch = 0; ch < 2; ++ch) {
    const std::size_t cc = static_cast<std::size_t>(ch);
    if (bbdOn) {
      bbdSmoothed_ += smoothCoef_ * (bbdTarget_ - bbdSmoothed_);
      // The delay is rounded to the nearest whole sample, since the envelope moves slowly enough
      // to need no interpolation.
      const int md = env[ch] < 0.0f ? 0 : static_cast<int>(std::min(env[ch], static_cast<float>(lineLength_ - 2)) + 0.5f);
      int idx = (writePos_ - md) % lineLength_;
      if (idx < 0) idx += lineLength_;
      const float ed = (ch == 0 ? envLineLeft_ : envLineRight_)[static_cast<std::size_t>(idx)];
      y[ch] = y[ch] * (1.0f - bbdSmoothed_) + bbdSmoothed_ * y[ch] * std::sqrt(ed + 0.1f);
    }
    if (bbdSmoothed_ > 0.0001f) {
      bbdLp[cc] += bbdLowpassCoef_ * (y[ch] - bbdLp[cc]);
      y[ch] = (1.0f - bbdSmoothed_) * y[ch] + bbdSmoothed_ * bbdLp[cc];
    }
    // Tracks the slow average and subtracts it, which leaves the signal without its DC part.
    dc[cc] += dcCoef_ * (y[ch] - dc[cc]);
    y[ch] -= dc[cc];
  }
}

// The tilt tone, its shelves gliding across the chunk while it changes.
[[gnu::always_inline]] inline void Chorus::runTone_(float k, float* y) {
  if (toneChanged_) {
    auto lerp = [k](const Section& a0, const Section& b0, Section& out) {
      out.b0 = a0.b0 + k * (b0.b0 - a0.b0);
      out.b1 = a0.b1 + k * (b0.b1 - a0.b1);
      out.b2 = a0.b2 + k * (b0.b2 - a0.b2);
      out.a1 = a0.a1 + k * (b0.a1 - a0.a1);
      out.a2 = a0.a2 + k * (b0.a2 - a0.a2);
    };
    // Coefficients are blended from the old shelf to the new one as k rises to 1 at the chunk's
    // last sample. Sections 0 and 1 are the 400 Hz shelf for left and right, 2 and 3 the 2500 Hz
    // one.
    lerp(toneFrom_[0], toneTo_[0], tone_[0]);
    lerp(toneFrom_[0], toneTo_[0], tone_[1]);
    lerp(toneFrom_[2], toneTo_[2], tone_[2]);
    lerp(toneFrom_[2], toneTo_[2], tone_[3]);
  } else {
    for (int f = 0; f < 4; ++f) {
      const Section& src = toneTo_[f < 2 ? 0 : 2];
      Section& dst = tone_[static_cast<std::size_t>(f)];
      // The coefficients are copied one by one so that the section's running filter state stays as
      // it is.
      dst.b0 = src.b0;
      dst.b1 = src.b1;
      dst.b2 = src.b2;
      dst.a1 = src.a1;
      dst.a2 = src.a2;
    }
  }
  y[0] = tone_[0].run(tone_[2].run(y[0]));
  y[1] = tone_[1].run(tone_[3].run(y[1]));
}

// The order of the preparation matters: dipTick_ and control_ can both change the voice count, so
// the tables and the choice of filter states come after them. A line of 8 samples or fewer has no
// usable length, and the input then passes through unchanged.
void Chorus::processChunk_(float* left, float* right, int n) {
  if (n <= 0 || lineLength_ <= 8) return;
  dipTick_(n);
  const Glides g = glide_(n);
  silenceWatch_(left, right, n);
  float fm = 1.0f, slew = 0.0f;
  control_(n, fm, slew);
  if (toneDirty_) updateTone_(g.prevTone);
  const float c10 = smoothing(1, 0.01, sampleRate_);
  const float invN = 1.0f / static_cast<float>(n);
  VoiceTables t;
  voiceTables_(fm, t);
  const bool multi = t.multi;
  // A mix that does not glide in this chunk gives every sample the same
  // dry and wet gains.
  const bool mixSteady = g.mixEnd == g.mixStart;
  const float mixHeld = g.mixStart + invN * (g.mixEnd - g.mixStart);
  // Cosine and sine of the same angle keep the summed power even across the mix: 0.5 gives about
  // 0.707 for both dry and wet.
  const float gdHeld = fastSin(mixHeld * kPi * 0.5f + kPi * 0.5f);
  const float gwHeld = fastSin(mixHeld * kPi * 0.5f);
  auto& bbdLp = multi ? bbdLowpassMulti_ : bbdLowpassSingle_;
  auto& dc = multi ? dcStateMulti_ : dcStateSingle_;
  // Stays on after the target has gone to 0 until the smoothed amount has died down too, so the
  // compander fades out instead of cutting off.
  const bool bbdOn = bbdTarget_ >= 0.0001f || bbdSmoothed_ >= 0.0001f;
  for (int i = 0; i < n; ++i) {
    const float k = static_cast<float>(i + 1) * invN;
    const float mix = g.mixStart + k * (g.mixEnd - g.mixStart);
    const float z = g.tzfStart + k * (g.tzfEnd - g.tzfStart);
    const float beta = g.brillStart + k * (g.brillEnd - g.brillStart);
    const float dip = dipChunkStart_ + static_cast<float>(i + 1) * dipStep_;
    stepRamps_();
    const float s = rampStereo_;
    // Keeping the centre at least |s| + 2 means that adding or taking off the stereo offset cannot
    // bring a tap under 2 samples.
    const Tap tap{std::max(rampBase_, std::abs(s) + 2.0f), rampModDepth_, s, z};
    const float tA = tickA_();
    const float tB = tickB_();
    const float xL = left[i], xR = right[i];
    float xc[2] = {xL, xR};
    if (bbdOn) bbdCompress_(xc, c10);
    float wet[2] = {0.0f, 0.0f};
    float env[2] = {0.0f, 0.0f};
    if (multi)
      multiVoice_(t, tap, tA, tB, slew, wet, env);
    else
      singleVoice_(tap, tA, tB, slew, wet, env);
    writeLines_(wet, xc, beta, multi ? dip : 1.0f, dc);
    // With several voices the write position moves before wetOut_, with one voice after it. A mean
    // delay of 10 thus finds the envelope at w - 9 or at w - 10, where w is the cell just written.
    if (multi) writePos_ = writePos_ + 1 >= lineLength_ ? 0 : writePos_ + 1;
    float y[2] = {wet[0] * (multi ? t.compL : 1.0f), wet[1] * (multi ? t.compR : 1.0f)};
    wetOut_(y, env, bbdOn, bbdLp, dc);
    if (!multi) writePos_ = writePos_ + 1 >= lineLength_ ? 0 : writePos_ + 1;
    if (toneActive_) runTone_(k, y);
    // Scales each channel's distance from the middle: width 0 gives the same signal on both sides,
    // and near 1 the step is skipped.
    if (widthSmoothed_ < 0.999f) {
      const float mid = 0.5f * (y[0] + y[1]);
      y[0] = mid + widthSmoothed_ * (y[0] - mid);
      y[1] = mid + widthSmoothed_ * (y[1] - mid);
    }
    const float gd = mixSteady ? gdHeld : fastSin(mix * kPi * 0.5f + kPi * 0.5f);
    const float gw = mixSteady ? gwHeld : fastSin(mix * kPi * 0.5f);
    // The dry part uses the input as it came, before the compander, and the dip acts on the wet
    // part alone.
    left[i] = gd * xL + gw * dip * y[0];
    right[i] = gd * xR + gw * dip * y[1];
  }
}

void Chorus::idleClockReset() {
  phaseA_ = 0.0;
  phaseB_ = 0.25;
  phaseW_ = 0.0;
  phaseF_ = 0.33;
  jitterSeed_ = 0xC0FFEE13u;
  jitterCounter_ = 0;
  jitterValue_ = 0.0f;
  rampsReady_ = false;
  idleClock_ = 0;
  idleFresh_ = true;
}

// Moves LFOs, ramps, jitter and pending switches on by n samples without touching audio, in the
// same chunk steps as process, so a chorus that wakes up finds its modulation where it would have
// been.
void Chorus::idleClockTick(int n) {
  if (n <= 0) return;
  // First tick after a reset: starts from the targets, since there is no sound whose glide would
  // have to continue.
  if (idleFresh_) {
    spreadSmoothed_ = spreadTarget_;
    stereoSmoothed_ = stereoTarget_;
    tzfSmoothed_ = tzfTarget_;
    depthSmoothed_ = depthTarget_;
    restFromPending_();
    rampsReady_ = false;
    lfoValueA_ = shape_(0.0);
    lfoValueB_ = shape_(0.25);
    voiceMod_.fill(lfoValueA_);
    idleFresh_ = false;
  }
  // From here on a changed switch goes through the dip, which dipTick_ carries out during idle
  // time as well.
  hasRun_ = true;
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    dipTick_(m);
    const float a = smoothing(m, 0.05, sampleRate_);
    depthSmoothed_ += a * (depthTarget_ - depthSmoothed_);
    spreadSmoothed_ += a * (spreadTarget_ - spreadSmoothed_);
    stereoSmoothed_ += a * (stereoTarget_ - stereoSmoothed_);
    tzfSmoothed_ += a * (tzfTarget_ - tzfSmoothed_);
    float fm = 1.0f, slew = 0.0f;
    control_(m, fm, slew);
    // Several voices keep their places on the shape: a shape other than the
    // plain sine glides there under the slew limit every sample, or a woken
    // chorus would sweep its voices across the shape to catch up.
    VoiceTables t;
    if (voices > 1) voiceTables_(fm, t);
    alignas(16) std::array<float, kMaxVoices> mods{};
    float tA = 0.0f, tB = 0.0f;
    for (int i = 0; i < m; ++i) {
      stepRamps_();
      tA = tickA_();
      tB = tickB_();
      if (voices <= 1)
        followLfo_(tA, tB, slew);
      else if (!nativeSine_)
        voiceMods_(t, tA, tB, slew, mods.data());
    }
    // The sine's voices are a rotation of the two ticks: once a chunk will do.
    if (voices > 1 && nativeSine_) voiceMods_(t, tA, tB, slew, mods.data());
    done += m;
  }
  idleClock_ += n;
}

Chorus::ModState Chorus::saveMod_() const {
  // The values are matched to ModState's members by position, so the order here must follow that
  // declaration, and a new member has to be added in restoreMod_ too.
  return {phaseA_,  phaseB_,       phaseW_,    phaseF_,    lfoValueA_,  lfoValueB_,   voiceMod_,
          jitterSeed_, jitterCounter_, jitterValue_, rampBase_, rampModDepth_, rampStereo_, rampDepth_,
          rampDepthMod_, rampsReady_, shValueA_, shValueB_};
}

void Chorus::restoreMod_(const ModState& m) {
  phaseA_ = m.phaseA;
  phaseB_ = m.phaseB;
  phaseW_ = m.phaseW;
  phaseF_ = m.phaseF;
  lfoValueA_ = m.valueA;
  lfoValueB_ = m.valueB;
  voiceMod_ = m.voiceMod;
  jitterSeed_ = m.jitterSeed;
  jitterCounter_ = m.jitterCounter;
  jitterValue_ = m.jitterValue;
  rampBase_ = m.rampBase;
  rampModDepth_ = m.rampModDepth;
  rampStereo_ = m.rampStereo;
  rampDepth_ = m.rampDepth;
  rampDepthMod_ = m.rampDepthMod;
  rampsReady_ = m.rampsReady;
  shValueA_ = m.shValueA;
  shValueB_ = m.shValueB;
}

// Clears the audio state but brings the modulators to where n idle samples would have taken them.
// What idleClockTick has already covered is kept and the rest is computed in one step: n = 1000
// with 600 ticked leaves m = 400.
void Chorus::resumeAfterIdle(std::int64_t n) {
  const std::int64_t clock = idleClock_;
  const double pa = phaseA_, pb = phaseB_, pw = phaseW_, pf = phaseF_;
  std::int64_t m = 0;
  double a0 = pa, b0 = pb, w0 = pw, f0 = pf;
  if (clock >= 1) {
    const ModState saved = saveMod_();
    reset();
    restoreMod_(saved);
    idleClock_ = 0;
    idleFresh_ = false;
    if (n <= clock) return;
    m = n - clock;
  } else {
    reset();
    m = std::max<std::int64_t>(n - clock, 0);
  }
  const double dt = sampleRate_ > 0.0 ? static_cast<double>(m) / sampleRate_ : 0.0;
  // Read after reset, which may just have taken up a waiting ensemble. The jump uses the plain
  // rate, without wow or jitter.
  const double r = ensemble > 0 ? kEns[static_cast<std::size_t>(std::min(ensemble, 4) - 1)].rate : rate_;
  auto adv = [](double p, double d) {
    double v = p + d;
    v -= std::floor(v);
    float f = static_cast<float>(v);
    // Narrowing to float can round a phase up to 1.0; the second floor turns that back into 0.
    f -= std::floor(f);
    return static_cast<double>(f);
  };
  phaseA_ = adv(a0, dt * r);
  phaseB_ = adv(b0, dt * r);
  phaseW_ = adv(w0, dt * kWowRate);
  phaseF_ = adv(f0, dt * kFlutterRate);
  // Set straight to the new phase, so the slew limit does not have to drag the old values across
  // the shape.
  lfoValueA_ = shape_(phaseA_);
  lfoValueB_ = shape_(phaseB_);
  voiceMod_.fill(lfoValueA_);
}

// Restarts the chorus after a pause. With a timed idle the modulation carries on, otherwise
// everything starts from reset.
void Chorus::wake(bool timedIdle, bool needsReset, std::int64_t idleSamples, bool firstBlock) {
  const bool keep = timedIdle && needsReset;
  const ModState saved = saveMod_();
  const bool hadClock = idleClock_ > 0;
  if (timedIdle) {
    if (needsReset) reset();
    resumeAfterIdle(idleSamples);
  } else {
    reset();
  }
  if (keep && hadClock) {
    // The reset above cleared the idle clock, so resumeAfterIdle could not see what had been
    // ticked and advanced from the starting phases. Putting back the state saved on entry restores
    // the ticked position.
    restoreMod_(saved);
    idleClock_ = 0;
  }
  if (firstBlock) {
    mixSmoothed = mixTarget;
  } else {
    // The lines are empty, so the wet path starts closed and waits until they have refilled past
    // the taps. At 48 kHz, 10 ms delay, 2 ms depth and no stereo offset hold it for 960 + 192 +
    // 128 = 1280 samples, after which dipTick_ opens it.
    dipGain_ = dipTarget_ = dipChunkStart_ = dipStep_ = 0.0f;
    holdSamples_ = static_cast<int>(std::abs(stereoTarget_) * 0.001f * static_cast<float>(sampleRate_) +
                                   2.0f * baseDelayTarget_ + 2.0f * depthTarget_) +
                  128;
  }
}

} // namespace vxnode::timefx
