/*
 * Plays an input back as overlapping windowed grains read from a ring recording of it. process
 * cuts a block into chunks of at most 64 frames; processChunk_ records the chunk first, then for
 * each frame checks whether a grain is due, has spawnGrain_ fill a free slot, and sums the active
 * grains into the output. Distances count frames back from the write position, and the ring length
 * is a power of two so that mask_ can wrap indices. prepare must run before audio, because a chunk
 * returns untouched while n_ is 0. The grain loop is skipped while the ring is silent or the mix
 * is at zero.
 */
#include "engine/timefx/Granular.h"

#include <algorithm>
#include <cmath>

#include "engine/osc/GrainVoice.h"
#include "engine/timefx/TimeFxMath.h"

namespace vxnode::timefx {

namespace {
// Indexed by set_.shape, which setSettings clamps to 0..4; another shape needs an entry here and a
// wider clamp.
constexpr std::array<float, 5> kShapeGain = {1.0f, 1.538f, 0.612f, 0.739f, 1.06f};
// The spawn tables multiply the spacing between grains and are stepped through by count_. With
// 4800 frames between grains, the second entry here gives 0.618 * 4800, about 2966.
constexpr std::array<float, 6> kFibSpawn = {1.0f, 0.618f, 1.382f, 0.764f, 1.236f, 0.91f};
constexpr std::array<float, 5> kPhiSpawn = {1.0f, 0.618f, 1.618f, 0.764f, 1.382f};
constexpr std::array<float, 4> kPiSpawn = {1.0f, 0.785f, 1.272f, 0.637f};
constexpr int kMinRing = 65536;
constexpr float kMinGrain = 64.0f;

struct Scale {
  const int* degrees;
  int count;
};
constexpr int kMaj[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMin[] = {0, 2, 3, 5, 7, 8, 10};
constexpr int kPMaj[] = {0, 2, 4, 7, 9};
constexpr int kPMin[] = {0, 3, 5, 7, 10};
constexpr int kWhole[] = {0, 2, 4, 6, 8, 10};
constexpr int kFibDeg[] = {0, 1, 2, 3, 5, 8, 13};
constexpr int kTesla[] = {0, 3, 6, 9};
constexpr int kPiDeg[] = {0, 3, 4, 8, 9};
} // namespace

void Granular::prepare(double rate) {
  rate_ = std::max(rate, 8000.0);
  // The ring time is rounded up to a power of two: at 44100 Hz it needs 240845 frames and gets
  // 262144.
  int n = 1;
  while (n < static_cast<int>(std::ceil(kRingSeconds * rate_))) n <<= 1;
  n = std::max(n, kMinRing);
  if (n != n_) {
    ringL_.assign(static_cast<std::size_t>(n), 0.0f);
    ringR_.assign(static_cast<std::size_t>(n), 0.0f);
  } else if (dirty_) {
    // A ring of unchanged length is zeroed only if something was recorded. Clearing dirty_ below
    // keeps reset from zeroing it a second time.
    ringL_.zero();
    ringR_.zero();
  }
  dirty_ = false;
  n_ = n;
  mask_ = n - 1;
  // The shared Hann table is built here, off the audio thread.
  grainkernel::hannLut();
  designLowPass_(static_cast<float>(std::min(0.49 * rate_, 20000.0)));
  lpOff_ = true;
  lpHz_ = 20000.0f;
  reset();
}

void Granular::populate() {
  ringL_.populate();
  ringR_.populate();
}

void Granular::reset() {
  if (dirty_) {
    ringL_.zero();
    ringR_.zero();
    dirty_ = false;
  }
  for (auto& g : grains_) g.active = false;
  write_ = 0;
  mixSmooth_ = spreadSmooth_ = scan_ = panPhase_ = timer_ = 0.0f;
  count_ = 0;
  factor_ = -1.0f;
  seed_ = 0xA5A5BEEFu;
  gainPrimed_ = false;
  asleep_ = true;
  freezePos_ = -1;
  // A fresh ring counts as a full length of silence, in step with empty_. It reads n_, so prepare
  // sets n_ before calling reset.
  silence_ = n_;
  empty_ = true;
}

void Granular::designLowPass_(float f) {
  const double w = 2.0 * M_PI * std::min(0.49 * rate_, static_cast<double>(f)) / rate_;
  const double h = std::exp(-w), c = std::cos(w), o = 1.0 - h;
  double q = o * o;
  // The pole is h and b0 + b1 = 1 - h, which makes the gain at DC 1. The two are then split so
  // that the power at the corner is one half; q is the discriminant of that quadratic, and a
  // negative one is taken as 0, giving b0 = b1.
  if (2.0 * (1.0 - c) > 1e-12) q -= 4.0 * (o * o - 0.5 * (h * h + 1.0 - 2.0 * h * c)) / (2.0 * (1.0 - c));
  const double b0 = (o + std::sqrt(std::max(q, 0.0))) / 2.0;
  lpB0_ = static_cast<float>(b0);
  lpB1_ = static_cast<float>(o - b0);
  lpA_ = static_cast<float>(h);
}

void Granular::setSettings(const GranularSettings& s) {
  set_ = s;
  set_.mix = std::clamp(s.mix, 0.0f, 1.0f);
  set_.density = std::clamp(s.density, -100.0f, 100.0f);
  set_.sizeMs = std::clamp(s.sizeMs, 5.0f, 500.0f);
  set_.pitch = std::clamp(s.pitch, -24.0f, 24.0f);
  set_.shape = std::clamp(s.shape, 0, 4);
  set_.quantiser = std::clamp(s.quantiser, 0, 11);
  set_.reverse = std::clamp(s.reverse, 0.0f, 1.0f);
  set_.stretch = std::clamp(s.stretch, 0.0f, 2.0f);
  set_.panLfoHz = std::max(0.0f, s.panLfoHz);
  set_.panLfoDepth = std::clamp(s.panLfoDepth, 0.0f, 1.0f);
  set_.spawn = std::clamp(s.spawn, 0, 3);
  set_.scrub = std::clamp(s.scrub, -1.0f, 1.0f);
  // The corner moves once it is half a hertz from the one in use, so a slow
  // sweep that changes it by less than that per block still gets there.
  const float lp = std::clamp(s.lowPassHz, 200.0f, 20000.0f);
  if (std::abs(lp - lpHz_) > 0.5f) {
    lpHz_ = lp;
    lpOff_ = lp >= 19999.0f;
    if (!lpOff_) designLowPass_(lp);
  }
  // The freeze point is taken once, when freeze first arrives, so repeated calls don't move it.
  // reset drops it until the next setSettings.
  if (set_.freeze && freezePos_ < 0) freezePos_ = write_;
  if (!set_.freeze) freezePos_ = -1;
}

// The low 24 bits scaled by 2^-24 give 0 up to but not including 1, exact in a float.
float Granular::rnd_() { return static_cast<float>(xorshift(seed_) & 0xFFFFFFu) * (1.0f / 16777216.0f); }

int Granular::activeGrains() const {
  int k = 0;
  for (const auto& g : grains_) k += g.active ? 1 : 0;
  return k;
}

Granular::GrainView Granular::grainView(int i) const {
  GrainView v;
  if (i < 0 || i >= kGrains || n_ <= 0) return v;
  const Grain& g = grains_[static_cast<std::size_t>(i)];
  v.active = g.active;
  v.pos = static_cast<float>(g.pos / static_cast<double>(n_));
  // The cast to float can round a place just below the ring's end up to 1, which this wraps to 0.
  v.pos -= std::floor(v.pos);
  v.progress = std::clamp(g.phase, 0.0f, 1.0f);
  // The balance heard from the grain; a grain whose gains sum to nothing is
  // drawn in the middle.
  const float sum = g.panL + g.panR;
  v.spread = sum > 1e-6f ? std::clamp((g.panR - g.panL) / sum, -1.0f, 1.0f) : 0.0f;
  return v;
}

float Granular::window_(float p) const {
  // The grain kernel's windows, the ones the oscillators' grains use, so that
  // the shape gains above (which level each window's loudness) fit them.
  return grainkernel::window(set_.shape, std::clamp(p, 0.0f, 1.0f));
}

float Granular::quantise_(float p) const {
  switch (set_.quantiser) {
  case 0:
    return p;
  case 1:
    return std::round(p);
  case 8:
    return 12.0f * std::round(p / 12.0f);
  case 11:
    return 1.618f * std::round(p / 1.618f);
  default:
    break;
  }
  // Entry i serves quantiser i + 2. The null entry only holds the place of 8, which the switch has
  // already handled.
  static constexpr Scale kScales[] = {{kMaj, 7},  {kMin, 7},   {kPMaj, 5},  {kPMin, 5},
                                      {kWhole, 6}, {kFibDeg, 7}, {nullptr, 0}, {kTesla, 4}, {kPiDeg, 5}};
  const Scale& sc = kScales[set_.quantiser - 2];
  if (sc.degrees == nullptr) return p;
  // floor keeps the remainder in 0..12 for negative pitches too: -3 gives base -12 and remainder
  // 9. In the minor scale 8 and 10 are then equally near, and the strict comparison keeps the
  // earlier one, so the result is -4.
  const float base = 12.0f * std::floor(p / 12.0f);
  const float rem = p - base;
  float best = static_cast<float>(sc.degrees[0]);
  for (int i = 1; i < sc.count; ++i)
    if (std::abs(rem - static_cast<float>(sc.degrees[i])) < std::abs(rem - best)) best = static_cast<float>(sc.degrees[i]);
  return base + best;
}

float Granular::readRing_(const vxmem::SilentFloats& ring, double pos) const {
  const double fl = std::floor(pos);
  // The four points run from i0 - 1 to i0 + 2, so the mask is needed at both ends of the ring; -1
  // becomes its last index.
  const int i0 = static_cast<int>(fl);
  const float f = static_cast<float>(pos - fl);
  return cubic(ring[static_cast<std::size_t>((i0 - 1) & mask_)], ring[static_cast<std::size_t>(i0 & mask_)],
               ring[static_cast<std::size_t>((i0 + 1) & mask_)], ring[static_cast<std::size_t>((i0 + 2) & mask_)], f);
}

void Granular::spawnGrain_(int offset, int ref, float s0, float dist, float span, float ratio, float spread, float jitter) {
  Grain* g = nullptr;
  for (auto& slot : grains_)
    if (!slot.active) {
      g = &slot;
      break;
    }
  // With all 32 slots busy the grain is dropped, not queued; the caller has already counted it.
  if (g == nullptr) return;
  float sizeFactor = 1.0f;
  if (set_.spray > 0.001f) sizeFactor = 1.0f + set_.spray * (rnd_() - 0.5f);
  // Drawn even when jitter is 0. The random draws share seed_, so adding or reordering one changes
  // the grains that follow.
  const float up = rnd_();
  bool reverse = false;
  if (set_.reverse > 0.001f) reverse = set_.reverse > rnd_();
  float k = 1.0f;
  if (set_.shimmer > 0.001f) {
    const float u = rnd_();
    // At shimmer 1 half of the grains play an octave up, 16 % two octaves up and the rest at
    // pitch.
    k = u < 0.5f * set_.shimmer ? 2.0f : (u < 0.66f * set_.shimmer ? 4.0f : 1.0f);
  }
  const float detune = 1.0f + (rnd_() - 0.5f) * 0.006f;
  float q;
  if (set_.quantiser == 0) {
    q = k * ratio * detune;
  } else {
    // Shimmer and detune are turned into semitones before quantising, so the grain lands on a
    // scale step and the small detune matters only near the border between two steps.
    const float p = set_.pitch + 12.0f * std::log2(std::max(k * detune, 1e-6f));
    q = fastExp2(quantise_(p) / 12.0f);
  }
  const float a = std::abs(q);
  const float s = std::max(sizeFactor * s0, kMinGrain);
  // A faster forward grain gains a - 1 frames per frame on the recording, so it must start that
  // much further back. For s = 3840 and a = 2 the least distance is 3840 + 64 = 3904.
  const float h0 = (a > 1.0f && !reverse) ? std::max(s * (a - 1.0f) + 64.0f, s) : s;
  float d;
  if (span < h0) {
    d = std::max(span, 64.0f);
  } else {
    d = dist + (up - 0.5f) * 2.0f * jitter * span;
    // Jitter that overshoots is reflected at the limits instead of piling up there: with h0 =
    // 3904, a distance of 3000 becomes 4808. The clamp catches what one reflection leaves outside.
    if (d < h0) d = 2.0f * h0 - d;
    if (d > span) d = 2.0f * span - d;
    d = std::clamp(d, h0, std::max(h0, span));
  }
  // A frozen ring has no moving write position, so the frame offset within the chunk counts only
  // while recording.
  double pos = static_cast<double>(ref + (freezePos_ >= 0 ? 0 : offset)) - d;
  pos -= std::floor(pos / n_) * n_;
  g->pos = pos;
  g->inc = reverse ? -q : q;
  // A grain read faster than recorded would alias, so two one-poles in series cut it at half the
  // sample rate divided by a: 12 kHz for a = 2 at 48 kHz.
  g->tone = a > 1.01f ? std::clamp(1.0f - std::exp(-kTwoPi * std::min(0.5f * static_cast<float>(rate_) / a,
                                                                       0.45f * static_cast<float>(rate_)) /
                                                      static_cast<float>(rate_)),
                                   0.0f, 1.0f)
                      : 1.0f;
  float inc = 1.0f / s;
  if (!reverse && a > 1.0f) {
    // Where the distance is too short for the full size, the grain is shortened to end 64 frames
    // behind the write position: d = 2000 and a = 2 leave 1936 frames.
    const float len = std::max((d - 64.0f) / (a - 1.0f), 1.0f);
    if (len < s) inc = 1.0f / len;
  } else if (reverse) {
    // A reversed grain falls back by a + 1 frames per frame while recording goes on, so it's cut
    // before it reaches the oldest end of the ring, which is being overwritten.
    const float len = (static_cast<float>(n_) - 64.0f - d) / (a + 1.0f);
    if (len > 1.0f && len < s) inc = 1.0f / len;
  }
  g->phase = 0.0f;
  g->phaseInc = inc;
  float o = std::min(spread, 1.0f) * (2.0f * rnd_() - 1.0f);
  if (set_.panLfoDepth > 0.001f) o += set_.panLfoDepth * std::sin(kTwoPi * panPhase_);
  o = std::clamp(o, -1.0f, 1.0f);
  // Equal-power pan scaled by the square root of 2: the centre gives 1 on both sides, a hard side
  // 1.414 and 0. The pan is fixed at spawn, so the LFO moves new grains only.
  const float th = (o + 1.0f) * kPi * 0.25f;
  g->panL = 1.41421356f * std::cos(th);
  g->panR = 1.41421356f * std::sin(th);
  const int ip = static_cast<int>(pos) & mask_;
  for (int c = 0; c < 2; ++c) {
    const float v = (c == 0 ? ringL_ : ringR_)[static_cast<std::size_t>(ip)];
    // The filters start settled on the grain's first sample instead of ramping up from zero.
    g->lpX[c] = g->lpY[c] = g->toneA[c] = g->toneB[c] = v;
  }
  g->active = true;
}

namespace {
// The last sample of a block above -120 dB on either side, or -1.
int lastSound(const float* left, const float* right, int n) {
  // A NaN fails both comparisons and counts as silence, matching the zero that record_ stores for
  // it.
  int last = -1;
  for (int i = 0; i < n; ++i)
    if (std::abs(left[i]) > 1e-6f || std::abs(right[i]) > 1e-6f) last = i;
  return last;
}
} // namespace

void Granular::stopGrains() {
  for (auto& g : grains_) g.active = false;
  timer_ = 0.0f;
  count_ = 0;
}

void Granular::record_(const float* left, const float* right, int n, int last) {
  dirty_ = true;
  for (int i = 0; i < n; ++i) {
    ringL_[static_cast<std::size_t>(write_)] = std::isfinite(left[i]) ? left[i] : 0.0f;
    ringR_[static_cast<std::size_t>(write_)] = std::isfinite(right[i]) ? right[i] : 0.0f;
    write_ = (write_ + 1) & mask_;
  }
  // Counts the silent frames at the end of the recording: n = 64 with last = 49 leaves 14. The cap
  // at n_ means the whole ring is silent and stops the count from overflowing.
  silence_ = last >= 0 ? n - last - 1 : std::min(silence_ + n, n_);
}

void Granular::recordWhileOff(const float* left, const float* right, int n) {
  if (n <= 0 || n_ <= 0 || frozen()) return;
  const int last = lastSound(left, right, n);
  record_(left, right, n, last);
  if (silence_ < n_) empty_ = false;
}

void Granular::process(float* left, float* right, int n) {
  for (int done = 0; done < n;) {
    const int m = std::min(kChunk, n - done);
    processChunk_(left + done, right + done, m);
    done += m;
  }
}

void Granular::processChunk_(float* left, float* right, int n) {
  if (n <= 0 || n_ <= 0) return;
  const float R = static_cast<float>(rate_);
  const int last = lastSound(left, right, n);
  const bool frozen = freezePos_ >= 0;
  // Texture makes noise even from a silent ring, and a frozen ring stops updating silence_, so
  // neither may be put to rest as empty.
  if (frozen || set_.texture > 0.001f) {
    empty_ = false;
  } else if (!empty_ && silence_ >= n_) {
    empty_ = true;
    for (auto& g : grains_) g.active = false;
  }
  if (last >= 0 && empty_) {
    empty_ = false;
    // Sound after an empty ring starts at the set mix and spread, since neither glides while the
    // ring is empty.
    mixSmooth_ = set_.mix;
    spreadSmooth_ = set_.spread;
    gainPrimed_ = false;
  }
  // Taken before record_ advances write_, so ref + f is the ring place of frame f. Recording must
  // also come before the loop, which overwrites left and right.
  const int ref = frozen ? freezePos_ : write_;
  if (!frozen) record_(left, right, n, last);
  if (empty_) {
    if (mixSmooth_ > 0.0f) {
      // The dry gain of the running effect, so the level doesn't jump when the grains stop: 0.707
      // at mix 0.5.
      const float g = std::cos(kPi * 0.5f * std::min(mixSmooth_, 1.0f));
      for (int i = 0; i < n; ++i) {
        left[i] *= g;
        right[i] *= g;
      }
    }
    return;
  }
  // This comes after record_, so the ring stays up to date while the mix is at zero.
  if (set_.mix < 0.001f && mixSmooth_ < 0.001f) {
    if (!asleep_) {
      asleep_ = true;
      mixSmooth_ = 0.0f;
      for (auto& g : grains_) g.active = false;
    }
    return;
  }
  asleep_ = false;
  const float density = set_.density;
  const float hReg = density >= 0.0f ? std::clamp(1.0f - 50.0f * set_.jitter, 0.0f, 1.0f) : 0.0f;
  const float overlap = std::max(1.0f, std::abs(density) * set_.sizeMs * 0.001f);
  // Evenly spaced grains add up in amplitude and scattered ones in power, so the exponent runs
  // from -1 to -0.5. With an overlap of 8 the factor before the shape gain is 2 / 8 = 0.25 for
  // even grains and 1.633 / 2.83 = 0.577 for scattered ones.
  const float target = std::exp2(hReg) * std::pow(1.6329944f, 1.0f - hReg) *
                       std::pow(std::min(overlap, 32.0f), -(0.5f + 0.5f * hReg)) *
                       kShapeGain[static_cast<std::size_t>(set_.shape)];
  if (!gainPrimed_) {
    gain_ = target;
    gainPrimed_ = true;
  }
  const float gain0 = gain_;
  const float k = smoothing(n, 0.005, rate_);
  const float mix0 = mixSmooth_, spread0 = spreadSmooth_;
  mixSmooth_ += k * (set_.mix - mixSmooth_);
  spreadSmooth_ += k * (set_.spread - spreadSmooth_);
  const float interval = std::abs(density) < 0.1f ? 1e18f : R / std::abs(density);
  const float ratio = fastExp2(set_.pitch / 12.0f);
  const float s0 = std::max(R * set_.sizeMs * 0.001f, kMinGrain);
  const float span = std::max(std::min(static_cast<float>(kRingSeconds) * R, static_cast<float>(n_)) - 2.0f * s0 - 4.0f, 0.0f);
  // How fast the distance back grows per frame. Stretch 1 without scrub gives 0 and follows the
  // input; stretch 0 gives 1, so new grains keep starting from the same recorded spot.
  const float z = 1.0f - set_.stretch + (std::abs(set_.scrub) > 0.001f ? static_cast<float>(kRingSeconds) * set_.scrub : 0.0f);
  const float prevScan = scan_;
  const float wrapSpan = std::max(span, 1.0f);
  scan_ += static_cast<float>(n) * z;
  scan_ -= std::floor(scan_ / wrapSpan) * wrapSpan;
  // Uses the scan from the chunk's start, because the loop adds f * z itself.
  const float base = std::max(span - 1.0f, 0.0f) * set_.position + prevScan;
  const float invN = 1.0f / static_cast<float>(n);
  for (int f = 0; f < n; ++f) {
    const float t = static_cast<float>(f + 1) * invN;
    if (set_.panLfoHz > 0.001f) {
      panPhase_ += set_.panLfoHz / R;
      panPhase_ -= std::floor(panPhase_);
    }
    timer_ += 1.0f;
    float iv = interval;
    if (density >= 0.0f) {
      float factor = 1.0f;
      if (set_.spawn == 1) factor = kFibSpawn[static_cast<std::size_t>(count_) % kFibSpawn.size()];
      else if (set_.spawn == 2) factor = kPhiSpawn[static_cast<std::size_t>(count_) % kPhiSpawn.size()];
      else if (set_.spawn == 3) factor = kPiSpawn[static_cast<std::size_t>(count_) % kPiSpawn.size()];
      if (set_.spray > 0.001f) {
        // Drawn once per gap and kept until the next spawn; a new draw every frame would make the
        // threshold flicker. -1 means not yet drawn.
        if (factor_ < 0.0f) factor_ = 1.0f + set_.spray * (rnd_() - 0.5f);
        factor *= factor_;
      }
      iv = std::max(1.0f, interval * factor);
    }
    // Prevents a burst when the spacing shrinks: a timer at 48000 with a new spacing of 480 is cut
    // to 481, spawns one grain and keeps 1.
    timer_ = std::min(timer_, 1.0f + iv);
    const float spread = spread0 + t * (spreadSmooth_ - spread0);
    if (timer_ >= iv) {
      timer_ -= iv;
      ++count_;
      factor_ = -1.0f;
      float dist = static_cast<float>(f) * z + base;
      dist -= std::floor(dist / wrapSpan) * wrapSpan;
      spawnGrain_(f, ref, s0, std::min(span, dist), span, ratio, spread, set_.jitter);
    }
    float wl = 0.0f, wr = 0.0f;
    for (auto& g : grains_) {
      if (!g.active) continue;
      const float w = window_(g.phase);
      float x[2] = {readRing_(ringL_, g.pos), readRing_(ringR_, g.pos)};
      for (int c = 0; c < 2; ++c) {
        if (g.tone < 0.999f) {
          g.toneA[c] += g.tone * (x[c] - g.toneA[c]);
          g.toneB[c] += g.tone * (g.toneA[c] - g.toneB[c]);
          x[c] = g.toneB[c];
        }
        if (!lpOff_) {
          const float y = lpB0_ * x[c] + lpB1_ * g.lpX[c] + lpA_ * g.lpY[c];
          g.lpX[c] = x[c];
          g.lpY[c] = y;
          x[c] = y;
        }
        if (set_.texture > 0.001f) x[c] = x[c] * (1.0f - set_.texture) + set_.texture * (0.1f * w + std::abs(x[c])) * (2.0f * rnd_() - 1.0f);
      }
      g.pos += g.inc;
      g.pos -= std::floor(g.pos / n_) * n_;
      g.phase += g.phaseInc;
      // Spread also folds the grain to mono, so that at 1 its pan alone places it.
      const float mono = 0.5f * (x[0] + x[1]);
      wl += g.panL * w * (x[0] + spread * (mono - x[0]));
      wr += g.panR * w * (x[1] + spread * (mono - x[1]));
      if (g.phase >= 1.0f) g.active = false;
    }
    const float m = std::min(mix0 + t * (mixSmooth_ - mix0), 1.0f);
    const float g = gain0 + t * (target - gain0);
    const float dry = std::cos(kPi * 0.5f * m), wet = std::sin(kPi * 0.5f * m);
    left[f] = dry * left[f] + wet * wl * g;
    right[f] = dry * right[f] + wet * wr * g;
  }
  gain_ = target;
}

} // namespace vxnode::timefx
