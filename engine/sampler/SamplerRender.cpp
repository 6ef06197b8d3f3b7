// The sampler layer's render: the busy guard and the replay of parked
// note-ons, chunks of about 1.33 ms with their controls evaluated once, the
// 64 lanes (envelope, read, filter, gains, loops, tails) and the layer's
// master chain.
#include <bit>
#include <cmath>
#include <numbers>

#include "engine/filters/SvfBaseCoefs.h"
#include "engine/sampler/SampleBlock.h"
#include "engine/sampler/SamplerLane.h"
#include "engine/sampler/SamplerRead.h"
#include "engine/voice/NoteChannels.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {

using vxmath::single::kLn1000;
constexpr float kSilent = 0.0001f;
constexpr double kChunkDivisor = 750.0;
constexpr double kLoopEndMargin = 1e-6; // frames: how close below its loop end a looping position may come
constexpr int kMinChunk = 16;

// A zone filter that runs neither its drive nor its oversampled path.
bool plainFilter(const SvfZdf& f) { return !f.drive && !f.osEngaged; }
bool sameFilterState(const SvfZdf& a, const SvfZdf& b) {
  return a.ic1 == b.ic1 && a.ic2 == b.ic2 && a.a1 == b.a1 && a.a2 == b.a2 && a.a3 == b.a3 && a.k == b.k &&
         a.mode == b.mode && a.dirty == b.dirty;
}
void copyFilterState(const SvfZdf& from, SvfZdf& to) {
  to.ic1 = from.ic1;
  to.ic2 = from.ic2;
}
// A zone filter's coefficients after its mode, cutoff or resonance moved;
// the right side's filter takes the left one's (from). One that neither
// drives nor runs oversampled refreshes only its base-rate set: its drive is
// set only here, and it oversamples only once driven, both after a full refresh.
void zoneFilterCoefs(SvfZdf& f, const SvfZdf* from) {
  const bool full = f.drive || f.osEngaged;
  if (full && from && (from->drive || from->osEngaged)) {
    f.takeCoefsOf(*from);
  } else if (full) {
    f.refreshCoefs();
  } else if (from && !from->dirty && from->sampleRate() == f.sampleRate() && from->cutoff == f.cutoff &&
             from->Q == f.Q) {
    f.k = from->k;
    f.g = from->g;
    f.a1 = from->a1;
    f.a2 = from->a2;
    f.a3 = from->a3;
    f.dirty = 0;
  } else {
    refreshSvfBaseCoefs(f);
  }
}
// A tail's filter stage over a run of frames, alike to a tickAuto per frame.
void tailFilterRun(SvfZdf& f, float* x, int n) {
  if (f.dirty) f.refreshCoefs();
  if (plainFilter(f)) {
    f.render(x, n);
    return;
  }
  for (int i = 0; i < n; ++i) x[i] = f.tickAuto(x[i]);
}
// A tail's second stage over a run, alike to a tickCore_ per frame with the stored coefficients.
void tailCoreRun(SvfZdf& f, float* x, int n) {
  if (!f.dirty && !f.drive) {
    f.render(x, n);
    return;
  }
  for (int i = 0; i < n; ++i) x[i] = f.tickCore_(x[i], f.a1, f.a2, f.a3);
}

// Whether two records of sixteen words match bit for bit.
bool sameWords(const std::array<std::uint32_t, 16>& a, const std::array<std::uint32_t, 16>& b) {
#ifdef __AVX2__
  const auto at = [](const std::array<std::uint32_t, 16>& x, int i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.data() + i));
  };
  const __m256i d = _mm256_or_si256(_mm256_xor_si256(at(a, 0), at(b, 0)), _mm256_xor_si256(at(a, 8), at(b, 8)));
  return _mm256_testz_si256(d, d) != 0;
#else
  return a == b;
#endif
}

// Frames of a release tail rendered together.
constexpr int kTailRunFrames = 64;

// Frames from..to-1 of a live release tail reading zone z, stopping where the
// tail ends: alike to one renderTailSample_ per frame. The filters and the
// width take the run's frames one after another; a mono block whose left and
// right filters stand in the same state filters its one side for both.
void renderTailRun(PolySamplerLayer::Lane& l, const PolySamplerLayer::Zone& z, const float* buffered, float* left,
                   float* right, int from, int to) {
  const PolySamplerLayer::SampleBlock* k = z.block.get();
  const bool mip = k && l.tailMip >= 1 && static_cast<int>(k->mipsLeft.size()) > l.tailMip;
  const std::vector<float>* L = k ? (mip ? &k->mipsLeft[static_cast<std::size_t>(l.tailMip)] : &k->left) : nullptr;
  const std::vector<float>* R = nullptr;
  if (k && k->stereo)
    R = mip && static_cast<int>(k->mipsRight.size()) > l.tailMip ? &k->mipsRight[static_cast<std::size_t>(l.tailMip)]
                                                                  : &k->right;
  const double end = static_cast<double>(k ? k->frames() : 0);
  while (from < to && l.tailActive) {
    float bufL[kTailRunFrames], bufR[kTailRunFrames], fade[kTailRunFrames];
    double at[kTailRunFrames];
    const int m = std::min(kTailRunFrames, to - from);
    int n = 0;
    const bool fromBuffer = l.tailCount > 0;
    if (fromBuffer) {
      // A buffered tail plays its frames as they were read.
      while (n < m && l.tailIndex < l.tailCount) {
        bufL[n] = buffered[l.tailIndex];
        bufR[n] = buffered[PolySamplerLayer::kTailBufFrames + l.tailIndex];
        ++l.tailIndex;
        fade[n++] = l.tailFade;
        l.tailFade -= l.tailFadeStep;
        if (l.tailFade <= 0.0f) break;
      }
      if (l.tailFade <= 0.0f || l.tailIndex >= l.tailCount) {
        l.tailActive = 0;
        l.tailCount = 0;
      }
    }
    // The positions and fades first, as the frames step them; then the reads at once.
    while (!fromBuffer && n < m) {
      at[n] = l.tailPos;
      fade[n++] = l.tailFade;
      l.tailFade -= l.tailFadeStep;
      l.tailPos += l.tailDir * l.tailStep;
      if (l.tailFade <= 0.0f || l.tailPos < 0.0 || l.tailPos >= end) {
        l.tailActive = 0;
        break;
      }
    }
    if (fromBuffer) {
      // read above
    } else if (L) {
      sampread::readHermiteAt(L->data(), static_cast<int>(L->size()), R ? R->data() : nullptr, mip ? l.tailMip : 0, at,
                              n, bufL, bufR);
    } else {
      std::fill_n(bufL, n, 0.0f);
      std::fill_n(bufR, n, 0.0f);
    }
    if (l.tailDrive > 1.001f)
      for (int i = 0; i < n; ++i) {
        bufL[i] = std::tanh(l.tailDrive * bufL[i]) * l.tailDriveInv;
        bufR[i] = std::tanh(l.tailDrive * bufR[i]) * l.tailDriveInv;
      }
    if (l.tailFilterOn) {
      SvfZdf* f = l.tailFilters;
      if (f[0].dirty) f[0].refreshCoefs();
      if (f[1].dirty) f[1].refreshCoefs();
      const bool shared = !R && plainFilter(f[0]) && plainFilter(f[1]) && sameFilterState(f[0], f[1]) &&
                          (!l.tailTwoStage || (!f[2].drive && !f[3].drive && sameFilterState(f[2], f[3])));
      tailFilterRun(f[0], bufL, n);
      if (l.tailTwoStage) tailCoreRun(f[2], bufL, n);
      if (shared) {
        std::copy_n(bufL, n, bufR);
        copyFilterState(f[0], f[1]);
        if (l.tailTwoStage) copyFilterState(f[2], f[3]);
      } else {
        tailFilterRun(f[1], bufR, n);
        if (l.tailTwoStage) tailCoreRun(f[3], bufR, n);
      }
    }
    if (l.tailWidth != 100.0f)
      for (int i = 0; i < n; ++i) {
        const float mid = 0.5f * (bufL[i] + bufR[i]), side = l.tailWidth * 0.01f * 0.5f * (bufL[i] - bufR[i]);
        bufL[i] = mid + side;
        bufR[i] = mid - side;
      }
    float* __restrict outL = left + from;
    float* __restrict outR = right + from;
    for (int i = 0; i < n; ++i) outL[i] += bufL[i] * l.tailGainL * fade[i];
    for (int i = 0; i < n; ++i) outR[i] += bufR[i] * l.tailGainR * fade[i];
    from += n;
  }
}
constexpr float kSmoothSeconds = 0.03f;
constexpr float kFilterSmoothSeconds = 0.015f;
constexpr float kFilterMixSeconds = 0.0046f;
constexpr float kCutoffSmoothSeconds = 0.0037f;

// The soft pedal's level (-6 dB) and the share of its 1.7 kHz low-pass.
constexpr float kSoftPedalGain = 0.5f;
constexpr float kSoftPedalMuffle = 0.35f;
constexpr float kSoftClipKnee = 0.9f;
constexpr float kAutoLevel = 0.6f;
constexpr float kAutoMaxGain = 4.0f;
constexpr float kAttackSeconds = 0.0000408f;
constexpr float kReleaseSeconds = 0.026f;
using vxmath::single::kPi;
constexpr float kMinCutoffHz = 20.0f;
constexpr float kMaxCutoffHz = 20000.0f;
constexpr float kVibratoHz = 5.0f;
constexpr int kFirstMemberChannel = NoteChannels::kFirstMember;
constexpr float kSlideRest = NoteChannels::kSlideRest;
constexpr float kVibratoCents = 15.0f;
constexpr float kVibratoDb = 0.5f;
constexpr float kUpHysteresis = 1.5899999f;
constexpr float kDownHysteresis = 1.4150944f;
constexpr std::uint32_t kParkedFlag = 0x80000000u;
enum Dest {
  kDestVolume = 0,
  kDestPitch = 1,
  kDestCutoff = 2,
  kDestPan = 3,
  kDestAmplitude = 4,
  kDestWidth = vxnode::PolySamplerLayer::kRouteWidth
};

// A side of a lane whose gain stays this far below the other side's (140 dB)
// is not read, filtered or mixed.
constexpr float kUnheardSide = 1e-7f;

// Frames of one plain run of a lane: at most a chunk at 48 kHz, and no fewer
// than make its setup worth it.
constexpr int kRunFrames = 64;
constexpr int kMinRunFrames = 4;

// The levels after each of count steps of the one-pole x += (target - x) * coef
// from x0, in closed form target + (x0 - target) * r^(i + 1) with r = 1 - coef.
// The powers are built by doubling, so no frame waits on the one before it:
// power i + 1 is power i + 1 - k times r^k, k the largest power of two not
// above i. out holds kRunFrames levels; those past count are left over.
void onePoleRun(float x0, float target, float coef, int count, float* out) {
  const float r = 1.0f - coef;
  const float d = x0 - target;
#ifdef __AVX2__
  // The same products eight powers at a time, in registers: the doubling
  // read back from memory waits on its own stores.
  static_assert(kRunFrames == 64);
  const float r2 = r * r, r4 = r2 * r2, r8 = r4 * r4, r16 = r8 * r8, r32 = r16 * r16;
  const float q1 = r * r;
  const __m128 first = _mm_set_ps(q1 * r2, r * r2, q1, r);
  __m256 v[8];
  v[0] = _mm256_set_m128(_mm_mul_ps(first, _mm_set1_ps(r4)), first);
  v[1] = _mm256_mul_ps(v[0], _mm256_set1_ps(r8));
  v[2] = _mm256_mul_ps(v[0], _mm256_set1_ps(r16));
  v[3] = _mm256_mul_ps(v[1], _mm256_set1_ps(r16));
  for (int k = 0; k < 4; ++k) v[4 + k] = _mm256_mul_ps(v[k], _mm256_set1_ps(r32));
  const __m256 t = _mm256_set1_ps(target), dd = _mm256_set1_ps(d);
  for (int k = 0; k < 8 && 8 * k < count; ++k) _mm256_storeu_ps(out + 8 * k, _mm256_add_ps(t, _mm256_mul_ps(dd, v[k])));
#else
  out[0] = r;
  float rk = r; // r to the power `have`
  for (int have = 1; have < count; have *= 2, rk *= rk) {
    const int m = std::min(have, count - have);
    for (int i = 0; i < m; ++i) out[have + i] = out[i] * rk;
  }
  for (int i = 0; i < count; ++i) out[i] = target + d * out[i];
#endif
}

inline float flush(float v) { return std::fabs(v) < 1e-20f ? 0.0f : v; }
inline float onePole(int n, double frames) { return 1.0f - static_cast<float>(std::exp(-n / std::max(frames, 1.0))); }

// A curve of the table read at x (0..127) with linear interpolation.
float readCurve(const std::vector<PolySamplerLayer::CurveTable>& curves, int index, float x, bool& ok) {
  ok = index >= 0 && index < static_cast<int>(curves.size()) && curves[static_cast<std::size_t>(index)].valid;
  if (!ok) return 0.0f;
  const auto& c = curves[static_cast<std::size_t>(index)].values;
  x = std::clamp(x, 0.0f, 127.0f);
  const int i = std::min(static_cast<int>(x), 126);
  const float f = x - static_cast<float>(i);
  return c[static_cast<std::size_t>(i)] + f * (c[static_cast<std::size_t>(i + 1)] - c[static_cast<std::size_t>(i)]);
}

} // namespace

struct PolySamplerLayer::ChunkContext {
  double rate = 44100.0;
  float layerGain = 1.0f;
  float shapedMw = 0.0f;
  float bendRatio = 1.0f;
  float layerPitchRatio = 1.0f;
  float makeup = 1.0f;
  float layerPan = 0.0f;
  float velSens = 1.0f;
  float regionA = 0.0f, regionB = 1.0f;
  float loopA = 0.0f, loopB = 1.0f;
  float loopXfade = 0.0f;
  int defaultLoopMode = 0;
  int defaultFilterType = 0;
  float layerCutoff = 1000.0f, layerRes = 0.0f;
  float filterEnvAmt = 0.0f;
  bool filterEnvActive = false;
  bool snap = false;
};

void PolySamplerLayer::render(float* left, float* right, int n) {
  playPasses_.fetch_add(1, std::memory_order_relaxed);
  dcSettledFrom_ = n;
  if (!enabled) {
    // A silent layer still shows its settings to a watching editor, read
    // while no writer changes the zones' switch tables.
    if (playStateWatchers_.load(std::memory_order_relaxed) > 0 && busy.exchange(1, std::memory_order_acquire) == 0) {
      publishPlayState_();
      busy.store(0, std::memory_order_release);
    }
    return;
  }
  renderPasses_.fetch_add(1, std::memory_order_relaxed);
  if (busy.exchange(1, std::memory_order_acquire) != 0) {
    busySkips_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (zoneEditsPending()) applyZoneEditsBusy_();
  if (zones_.empty()) {
    publishPlayState_();
    busy.store(0, std::memory_order_release);
    return;
  }
  if (missedRelease_) releaseMissed_();
  for (auto& slot : pendingNoteOns) {
    const std::uint32_t rec = slot.exchange(0, std::memory_order_acq_rel);
    if (!(rec & kParkedFlag)) continue;
    const int key = static_cast<int>((rec >> 24) & 127);
    if (keyNoteCount[static_cast<std::size_t>(key)] == 0) continue;
    const int vb = static_cast<int>(rec & 255);
    const int channel = static_cast<int>((rec >> 19) & 31) - 1;
    startDelay = 0;
    noteOnLocked_(key, vb == 0 ? 0.75f : static_cast<float>(vb) / 255.0f, channel, true);
  }
  const int c = chunkFrames(sampleRate_);
  for (int p = 0; p < n; p += c) {
    const int len = std::min(c, n - p);
    renderChunk_(left + p, right + p, len);
    dcSettledFrom_ = settledThrough(dcSettledFrom_, p, len, dcOut_.settledFrom(), n);
  }
  publishPlayState_();
  busy.store(0, std::memory_order_release);
}

int PolySamplerLayer::chunkFrames(double rate) { return std::max(kMinChunk, static_cast<int>(rate / kChunkDivisor)); }

void PolySamplerLayer::renderChunk_(float* left, float* right, int n) {
  ChunkContext cx;
  cx.snap = idleWake_ != 0;
  idleWake_ = 0;
  sampleClock_ += static_cast<std::uint64_t>(std::max(n, 0));
  const double rate = std::max(1.0, sampleRate_);
  cx.rate = rate;

  if (divisi) {
    int held = 0;
    for (const auto& w : pendingKeyMask) held += std::popcount(w.load(std::memory_order_relaxed));
    const float target = 1.0f / std::sqrt(static_cast<float>(std::max(held, 1)));
    if (divisiGain_ <= 0.0f || cx.snap)
      divisiGain_ = target;
    else
      divisiGain_ += (target - divisiGain_) * onePole(n, kSmoothSeconds * rate);
  } else {
    divisiGain_ = 1.0f;
  }
  {
    const float target = softPedal_.load(std::memory_order_relaxed) ? kSoftPedalGain : 1.0f;
    softPedalGain_ = cx.snap ? target : softPedalGain_ + (target - softPedalGain_) * onePole(n, kSmoothSeconds * rate);
  }
  {
    const float tc = std::log(std::clamp(cutoffHz, kMinCutoffHz, kMaxCutoffHz));
    const float tr = std::clamp(resonance, 0.0f, 1.0f);
    if (cx.snap) {
      cutoffLogSmoothed_ = tc;
      resonanceSmoothed_ = tr;
    } else {
      const float a = onePole(n, rate * kFilterSmoothSeconds);
      cutoffLogSmoothed_ += a * (tc - cutoffLogSmoothed_);
      resonanceSmoothed_ += a * (tr - resonanceSmoothed_);
    }
  }
  if (bendSmoothed()) {
    const float a = onePole(n, static_cast<double>(pbSmoothMs) * 0.001 * rate);
    bendCents += a * (bendCentsTarget - bendCents);
    bendAmount += a * (bendAmountTarget - bendAmount);
  }
  const float e = std::clamp(expression, 0.0f, 1.0f);
  const float exprGain = e >= 0.0001f ? std::pow(10.0f, (e - 1.0f) * 0.6f) : 0.0f;
  const float dynGain = std::pow(10.0f, (dynamics - 0.5f) * 1.2f);
  float m = std::clamp(modWheel, 0.0f, 1.0f);
  m = mwCurve == 1 ? std::sqrt(m) : mwCurve == 2 ? m * m : m;
  cx.shapedMw = m;
  const float mwGain = std::pow(10.0f, std::clamp(cc1ToVol, -1.0f, 1.0f) * m * 12.0f / 20.0f);
  cx.layerGain = std::clamp(level, 0.0f, 4.0f) * exprGain * divisiGain_ * dynGain * softPedalGain_ *
                 (1.0f + std::clamp(atToVol, 0.0f, 1.0f) * aftertouch) * mwGain;
  cx.bendRatio = std::fabs(bendCents) >= 0.5f ? std::exp2(bendCents / 1200.0f) : 1.0f;
  cx.layerPitchRatio = std::exp2((static_cast<float>(std::clamp(pitchSemitones, -24, 24)) +
                                  std::clamp(fineCents, -100.0f, 100.0f) * 0.01f) /
                                 12.0f);
  cx.makeup = std::pow(10.0f, makeupDb / 20.0f);
  cx.layerPan = std::clamp(pan, -1.0f, 1.0f);
  cx.velSens = std::clamp(velSens, 0.0f, 1.0f);
  cx.regionA = std::clamp(start, 0.0f, 1.0f);
  cx.regionB = std::clamp(end, 0.0f, 1.0f);
  cx.loopA = std::clamp(loopStart, 0.0f, 1.0f);
  cx.loopB = std::clamp(loopEnd, 0.0f, 1.0f);
  cx.loopXfade = std::clamp(loopXfade, 0.0f, 1.0f);
  cx.defaultLoopMode = std::clamp(loopMode, 0, 2);
  cx.defaultFilterType = std::clamp(filterType, 0, 3);
  cx.layerCutoff = std::clamp(std::exp(cutoffLogSmoothed_), kMinCutoffHz, kMaxCutoffHz);
  cx.layerRes = std::clamp(resonanceSmoothed_, 0.0f, 1.0f);
  cx.filterEnvAmt = std::clamp(filterEnvAmt, -1.0f, 1.0f);
  cx.filterEnvActive = std::fabs(cx.filterEnvAmt) > 0.0001f;

  if (articulation != appliedArt_ && appliedArt_ >= 0) applyArticulationCrossfade_();
  appliedArt_ = articulation;
  checkHoldToSustain_();

  // Each sounding lane renders into its own share of laneMix_, so that the
  // last plain runs' zone filters of a window of lanes can run eight at a
  // time; the shares then go into the output lane by lane, tail before
  // voice, as if each lane had added to it directly. A held run's frames go
  // into the output from its own buffers; the share holds only what the
  // lane wrote itself, cleared before its first write.
  static_assert(kRunFrames == kPlainRunFrames, "a held run holds one plain run");
  const bool staged = n <= laneMixFrames_;
  for (int w = 0; w < kLanes; w += kMixWindow) {
    for (int i = w; i < w + kMixWindow; ++i) {
      Lane& l = lanes_[static_cast<std::size_t>(i)];
      laneWrote_[static_cast<std::size_t>(i)] = 0;
      // The next lane's zone is fetched while this one renders.
      if (i + 1 < kLanes) {
        const int next = lanes_[static_cast<std::size_t>(i + 1)].zoneIndex;
        if (next >= 0 && next < static_cast<int>(zones_.size())) __builtin_prefetch(&zones_[static_cast<std::size_t>(next)]);
      }
      if (l.active.load(std::memory_order_relaxed) &&
          (l.zoneIndex < 0 || l.zoneIndex >= static_cast<int>(zones_.size()))) {
        l.reset();
        continue;
      }
      if (!staged) {
        renderLane_(l, cx, left, right, left, right, n, nullptr);
        continue;
      }
      if (!l.active.load(std::memory_order_relaxed) && !l.tailActive) continue;
      float* share = laneShare_(i);
      if (l.tailActive) clearTailShare_(i, n);
      renderLane_(l, cx, share, share + n, share + 2 * laneMixFrames_, share + 2 * laneMixFrames_ + n, n, &heldRun_(i));
    }
    if (staged) {
      finishHeldRuns_(w);
      mixWindow_(w, left, right, n);
    }
  }
  masterChain_(left, right, n, cx.snap);
}

void PolySamplerLayer::mixWindow_(int firstLane, float* left, float* right, int n) {
  // The output starts the chunk at +0 and so never holds -0 (only -0 + -0
  // gives -0), which makes adding a held frame's g * x alone the same as
  // adding the 0 + g * x a cleared share would hold.
  for (int i = firstLane; i < firstLane + kMixWindow; ++i) {
    const std::uint8_t wrote = laneWrote_[static_cast<std::size_t>(i)];
    HeldRun& h = heldRun_(i);
    if (!wrote && !h.held) continue;
    const float* share = laneShare_(i);
    if (wrote & kWroteTail) {
      const float* tl = share + 2 * laneMixFrames_;
      for (int s = 0; s < n; ++s) left[s] += tl[s];
      for (int s = 0; s < n; ++s) right[s] += tl[n + s];
    }
    if (wrote & kWroteVoice) {
      // A held run is the chunk's last: the share holds nothing after its start.
      const int upTo = h.held ? h.start : n;
      for (int s = 0; s < upTo; ++s) left[s] += share[s];
      for (int s = 0; s < upTo; ++s) right[s] += share[n + s];
    }
    if (h.held) {
      const std::uint8_t sides = lanes_[static_cast<std::size_t>(i)].heardSides;
      const int len = h.frames;
      // A mono run's right side is its left side; it was copied only for the width.
      const float* mixR = h.mono && h.width == 100.0f ? h.left : h.right;
      float* __restrict outL = left + h.start;
      float* __restrict outR = right + h.start;
      if (sides & 1)
        for (int k = 0; k < len; ++k) outL[k] += h.gainL[k] * h.left[k];
      if (sides & 2)
        for (int k = 0; k < len; ++k) outR[k] += h.gainR[k] * mixR[k];
      h.held = 0;
    }
  }
}

void PolySamplerLayer::clearTailShare_(int lane, int n) {
  std::uint8_t& wrote = laneWrote_[static_cast<std::size_t>(lane)];
  if (wrote & kWroteTail) return;
  std::fill_n(laneShare_(lane) + 2 * laneMixFrames_, 2 * n, 0.0f);
  wrote |= kWroteTail;
}

void PolySamplerLayer::finishHeldRuns_(int firstLane) {
  // The window's held runs' filters, up to sixteen sides at a time, grouped
  // by response and stages: one pass over the lanes fills a group per
  // response and stage count, each run as soon as it is full.
  constexpr int kModes = SvfZdf::kAllPass + 1;
  struct Group {
    SvfZdf* first[SvfZdf::kMaxLanes];
    SvfZdf* second[SvfZdf::kMaxLanes];
    float* block[SvfZdf::kMaxLanes];
    int frames[SvfZdf::kMaxLanes];
    int count = 0;
  };
  Group groups[2 * kModes];
  auto flush = [](Group& g, bool two) {
    SvfZdf::renderLanes(g.first, two ? g.second : nullptr, g.block, g.frames, g.count);
    g.count = 0;
  };
  for (int i = firstLane; i < firstLane + kMixWindow; ++i) {
    HeldRun& h = heldRun_(i);
    if (!h.held) continue;
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    const int mode = l.filters[0].mode;
    if (mode < SvfZdf::kLowPass || mode >= kModes) continue;
    Group& g = groups[h.twoStage * kModes + mode];
    for (int side = 0; side < (h.mono ? 1 : 2); ++side) {
      if (!(l.heardSides >> side & 1)) continue;
      g.first[g.count] = &l.filters[side];
      g.second[g.count] = &l.filters[2 + side];
      g.block[g.count] = side == 0 ? h.left : h.right;
      g.frames[g.count] = h.frames;
      if (++g.count == SvfZdf::kMaxLanes) flush(g, h.twoStage != 0);
    }
  }
  for (int k = 0; k < 2 * kModes; ++k)
    if (groups[k].count > 0) flush(groups[k], k >= kModes);
  for (int i = firstLane; i < firstLane + kMixWindow; ++i) {
    HeldRun& h = heldRun_(i);
    if (!h.held) continue;
    Lane& l = lanes_[static_cast<std::size_t>(i)];
    const int len = h.frames;
    float* bufL = h.left;
    float* bufR = h.right;
    // A mono run's right side is its left side; it is copied only for the width.
    if (h.mono) {
      if (h.width != 100.0f) std::copy_n(bufL, len, bufR);
      copyFilterState(l.filters[0], l.filters[1]);
      if (h.twoStage) copyFilterState(l.filters[2], l.filters[3]);
    }
    if (h.width != 100.0f) {
      const float w = h.width * 0.01f;
      for (int k = 0; k < len; ++k) {
        const float mid = 0.5f * (bufL[k] + bufR[k]), side = w * 0.5f * (bufL[k] - bufR[k]);
        bufL[k] = mid + side;
        bufR[k] = mid - side;
      }
    }
  }
}

void PolySamplerLayer::renderTailSample_(Lane& l, float* left, float* right, int s) {
  if (!l.tailActive) return;
  if (l.tailZone < 0 || l.tailZone >= static_cast<int>(zones_.size())) {
    l.tailActive = 0;
    return;
  }
  renderTailRun(l, zones_[static_cast<std::size_t>(l.tailZone)], tailBufOf_(l), left, right, s, s + 1);
}

float* PolySamplerLayer::tailBufOf_(const Lane& l) {
  return tailBuf_.data() + static_cast<std::size_t>(&l - lanes_.get()) * 2 * kTailBufFrames;
}

int PolySamplerLayer::bufferStreamTail_(Lane& l, int frames) {
  if (l.zoneIndex < 0 || l.zoneIndex >= static_cast<int>(zones_.size()) || l.pos < 0.0) return 0;
  const Zone& z = zones_[static_cast<std::size_t>(l.zoneIndex)];
  const SampleBlock* blk = z.block.get();
  if (!blk) return 0;
  StreamReader& reader = readers_[static_cast<std::size_t>(&l - lanes_.get())];
  float* outL = tailBufOf_(l);
  float* outR = outL + kTailBufFrames;
  // The frames the lane would have played: its head, its copy of the file's
  // end when it plays backward, and its reader's ring, without moving the
  // reader on.
  const int level = std::max(0, l.mipLevel);
  const bool useMip = level >= 1 && level < static_cast<int>(blk->mipsLeft.size());
  const std::vector<float>& headL = useMip ? blk->mipsLeft[static_cast<std::size_t>(level)] : blk->left;
  const std::vector<float>* headR = nullptr;
  if (blk->stereo)
    headR = useMip && level < static_cast<int>(blk->mipsRight.size()) ? &blk->mipsRight[static_cast<std::size_t>(level)]
                                                                        : &blk->right;
  constexpr double kHermiteReach = 3.0;
  const double headRoom = (kHermiteReach + (useMip ? kHalveReach + 1 : 0)) * static_cast<double>(1u << (useMip ? level : 0));
  const SampleBlock* endBlock = l.dir < 0 ? z.endBlock.get() : nullptr;
  const double limit = static_cast<double>(l.streamFrames);
  constexpr int kReachPast = 8;
  const int n = std::min(frames, kTailBufFrames - kReachPast) + kReachPast;
  double p = l.pos;
  int got = 0;
  while (got < n && p >= 0.0 && p < limit) {
    float L = 0.0f, R = 0.0f;
    const double inEnd = endBlock ? p - static_cast<double>(z.endBlockStart) : -1.0;
    if (endBlock && inEnd >= 1.0 && inEnd < endBlock->frames())
      sampread::readHermite(endBlock->left.data(), endBlock->frames(), endBlock->stereo ? endBlock->right.data() : nullptr,
                            0, inEnd, L, R);
    else if (p >= l.headFrames - headRoom)
      reader.read(p, blk->stereo, L, R, false, useMip ? level : 0);
    else
      sampread::readHermite(headL.data(), static_cast<int>(headL.size()), headR ? headR->data() : nullptr,
                            useMip ? level : 0, p, L, R);
    outL[got] = L;
    outR[got] = R;
    ++got;
    p += l.dir * l.step;
  }
  return got;
}

// One lane's chunk: what the stages work out once before its frames (the
// zone's region and loop, the gains, the pitch, the mip level and sides
// read, the zone filter) and the frames themselves, in plain runs where
// nothing changes from frame to frame and one at a time where something does.
struct PolySamplerLayer::LaneRender {
  PolySamplerLayer& layer;
  Lane& l;
  const ChunkContext& cx;
  float* left;
  float* right;
  float* tailLeft;
  float* tailRight;
  int n;
  HeldRun* hold;

  const Zone* zone = nullptr;
  const SampleBlock* block = nullptr;
  int F = 0, laneIndex = 0, first = 0;
  StreamReader* reader = nullptr;
  double rate = 0.0;
  // The play region and loop.
  double rs = 0.0, re = 0.0, ls = 0.0, le = 0.0, loopLen = 1.0, loopTop = 0.0, xfade = 0.0;
  int mode = 0;
  // The gains at the chunk's start (moving on as frames render), their
  // targets and their steps a frame; what the level leaves the pitch and
  // the filter.
  float tL = 0.0f, tR = 0.0f, gL = 0.0f, gR = 0.0f, dL = 0.0f, dR = 0.0f;
  float octaves = 0.0f, pitchFactor = 1.0f, vibPitch = 1.0f;
  // The cutoff's MPE pressure term in octaves, outside the smoothing.
  float pressureOct = 0.0f;
  // What the reads read: the mip level's arrays, the frames they hold, the
  // sides heard, how far a loop's seam reaches.
  const float* dataL = nullptr;
  const float* dataR = nullptr;
  int dataN = 0, heldN = 0, readLevel = 0;
  bool bandLimited = false;
  // Level-0 frames before a streamed lane's head ends from which the
  // stream's reader plays.
  double headRoom = 0.0;
  unsigned sides = 3;
  double seamReach = 0.0;
  // The stereo width, the zone's own moved by its controller routes.
  float width = 100.0f;
  // The zone filter.
  int ft = 0;
  float Q = 0.0f, baseCutoff = 0.0f, envOct = 0.0f, drive = 1.0f;
  bool two = false, filterOn = false;
  // The bounds of a plain run's reads.
  bool sinc = false, runFilterOk = false;
  double runInv = 0.0, runLo = 0.0, runHi = 0.0;

  void run();
  // False when the lane has nothing more to render this chunk.
  bool begin();
  void region();
  float velocityGain() const;
  void level();
  // The zone's LFOs, advanced by the chunk: a pitch factor, cutoff octaves,
  // decibels and pan to add.
  struct ZoneLfoSum {
    float pitch = 1.0f, octaves = 0.0f, db = 0.0f, pan = 0.0f;
  };
  ZoneLfoSum zoneLfos();
  void pitch();
  void mipAndSides();
  void filterSetup();
  void pushCutoff(float hz);
  // Drive and the zone filter on one frame; dryL and dryR are the frame before them.
  void filterFrame(float dryL, float dryR, float& L, float& R);
  // The tail's frames from..to-1 at once; a tail that can start inside them
  // (a loop wrap) is rendered frame by frame instead.
  void tailRun(int from, int to);
  void tailOnly(int from) { tailRun(from, n); }
  // A lane rendering into its share clears it before it first writes there.
  void voiceShare();
  bool runFits(double pos, double dstep, int k) const;
  // A run's envelope levels into env; answers how many frames the run keeps.
  int runEnvelope(int len, float* env) const;
  int plainRun(int s);
  // One frame's step of the amplitude envelope; true when the lane ended.
  bool envelopeFrame();
  void frameOut(int s);
  void advance();
  void crossfadeWrap(double c);
  void prefetch() const;
};

void PolySamplerLayer::renderLane_(Lane& l, const ChunkContext& cx, float* left, float* right, float* tailLeft,
                                   float* tailRight, int n, HeldRun* hold) {
  LaneRender r{*this, l, cx, left, right, tailLeft, tailRight, n, hold};
  r.run();
}

void PolySamplerLayer::LaneRender::run() {
  if (!begin()) return;
  region();
  level();
  pitch();
  mipAndSides();
  filterSetup();
  // A plain run: frames with no envelope stage change, loop wrap, region end,
  // stream seam, legato fade, duck or per-frame cutoff. Its reads, envelope and
  // gains are computed for all frames at once rather than one after another.
  sinc = bandLimited;
  runInv = sampread::kMipInv[static_cast<std::size_t>(readLevel & 15)];
  runLo = sinc ? sampread::kBandLo : sampread::kHermiteLo;
  runHi = dataN - (sinc ? sampread::kBandHiMargin : sampread::kHermiteHiMargin);
  runFilterOk = !(filterOn && cx.filterEnvActive && ft >= 1);

  // the frames
  tailRun(0, first);
  for (int s = first; s < n; ++s) {
    if (!l.active.load(std::memory_order_relaxed)) {
      tailOnly(s);
      break;
    }
    if (const int run = plainRun(s); run > 0) {
      s += run - 1;
      continue;
    }
    layer.renderTailSample_(l, tailLeft, tailRight, s);
    if (envelopeFrame()) {
      l.level = 0.0f;
      l.stage = Lane::kIdle;
      l.autoReleaseCount = -1;
      l.active.store(0, std::memory_order_release);
      tailOnly(s + 1);
      break;
    }
    if (l.stage != Lane::kRelease) {
      ++l.age;
      if (l.autoReleaseCount > 0 && --l.autoReleaseCount == 0) {
        l.autoReleaseCount = -1;
        const bool flag = l.autoReleaseFlag;
        l.autoReleaseFlag = 1;
        layer.triggerRelease_(l, flag, false, 1.0f);
      }
    }
    if (l.duckLevel > l.duckFloor) l.duckLevel = std::max(l.duckLevel - l.duckStep, l.duckFloor);
    frameOut(s);
    advance();
  }
  prefetch();
}

void PolySamplerLayer::LaneRender::tailRun(int from, int to) {
  if (!l.tailActive || from >= to) return;
  if (l.tailZone < 0 || l.tailZone >= static_cast<int>(layer.zones_.size())) {
    l.tailActive = 0;
    return;
  }
  renderTailRun(l, layer.zones_[static_cast<std::size_t>(l.tailZone)], layer.tailBufOf_(l), tailLeft, tailRight, from,
                to);
}

void PolySamplerLayer::LaneRender::voiceShare() {
  std::uint8_t& wrote = layer.laneWrote_[static_cast<std::size_t>(laneIndex)];
  if (!hold || (wrote & kWroteVoice)) return;
  std::fill_n(left, n, 0.0f);
  std::fill_n(right, n, 0.0f);
  wrote |= kWroteVoice;
}

bool PolySamplerLayer::LaneRender::begin() {
  if (!l.active.load(std::memory_order_relaxed)) {
    tailOnly(0);
    return false;
  }
  zone = &layer.zones_[static_cast<std::size_t>(l.zoneIndex)];
  const Zone& z = *zone;
  if (!z.block || z.block->frames() < 1) {
    l.reset();
    return false;
  }
  block = z.block.get();
  const SampleBlock& blk = *block;
  F = l.streamed ? static_cast<int>(std::min<std::int64_t>(l.streamFrames, 0x7fffff00)) : blk.frames();
  laneIndex = static_cast<int>(&l - layer.lanes_.get());
  reader = &layer.readers_[static_cast<std::size_t>(laneIndex)];
  // A streamed lane asks its reader for the frames after its head in good time.
  if (l.streamed && !l.readerArmed && l.dir > 0 && l.headFrames < l.streamFrames &&
      (l.pos > 0.4 * l.headFrames || l.pos + std::fabs(l.step) * n * 2.0 >= l.headFrames)) {
    reader->arm(l.stream, std::max(0, l.headFrames - StreamReader::kBehind), l.streamFrames);
    layer.readerZone_[static_cast<std::size_t>(laneIndex)].store(l.zoneIndex, std::memory_order_release);
    l.readerArmed = 1;
  }
  rate = cx.rate;
  layer.retimeLayerEnvelope_(l);

  // start delay, then the note's place in the block
  if (l.startDelaySamples >= n) {
    l.startDelaySamples -= n;
    tailOnly(0);
    return false;
  }
  l.blockOffset = std::min(l.startDelaySamples + l.blockOffset, n);
  l.startDelaySamples = 0;
  if (l.blockOffset >= n) {
    l.blockOffset -= n;
    tailOnly(0);
    return false;
  }
  first = l.blockOffset;
  l.blockOffset = 0;
  return true;
}

void PolySamplerLayer::LaneRender::region() {
  // Play region and loop. Everything the region and loop are made of, as bits:
  // the same bits make the same region, so a lane reworks it only when one of
  // them moved.
  const Zone& z = *zone;
  Lane::PlayRegion& pr = l.region;
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  const auto word = [](std::int32_t x) { return static_cast<std::uint32_t>(x); };
  // The switches count only as on or off; the layer's loop mode comes in as
  // the context's default loop mode.
  const bool loopLeft = z.sustainLoop && l.stage == Lane::kRelease;
  const std::uint32_t flags = (z.reverse ? 1u : 0u) | (z.oneShot ? 2u : 0u) | (l.streamed ? 4u : 0u) |
                              (layer.reverse ? 8u : 0u) | (layer.oneShot ? 16u : 0u) | (layer.drumMode ? 32u : 0u) |
                              (loopLeft ? 64u : 0u);
  const std::array<std::uint32_t, Lane::PlayRegion::kInputs> in = {
      word(F),          word(z.startFrame), word(z.endFrame), word(z.loopStart),         word(z.loopEnd),
      word(z.loopMode), bits(cx.regionA),   bits(cx.regionB), bits(cx.loopA),            bits(cx.loopB),
      bits(cx.loopXfade), word(cx.defaultLoopMode), word(l.headFrames), word(l.loopXfadeFrames), flags, 0u};
  if (!pr.valid || !sameWords(pr.inputs, in)) {
    pr.inputs = in;
    pr.valid = 1;

    const double s0 = z.startFrame >= 0 ? std::min(z.startFrame, F - 1) : 0;
    const double e0 = z.endFrame < 0 ? F : z.endFrame == 0 ? 1 : std::min(F, z.endFrame);
    const double span = std::max(e0 - s0, 1.0);
    double rs = s0 + span * cx.regionA, re = s0 + span * cx.regionB;
    if (rs > re) std::swap(rs, re);
    if (rs == re) re = std::min(rs + 1.0, static_cast<double>(F));
    const double rawLs = z.loopStart >= 0 ? z.loopStart : F * static_cast<double>(cx.loopA);
    const double rawLe = z.loopEnd >= 0 ? z.loopEnd : F * static_cast<double>(cx.loopB);
    double ls = std::clamp(rawLs, rs, re), le = std::clamp(rawLe, rs, re);
    if (ls > le) std::swap(ls, le);
    int mode = z.loopMode >= 0 ? std::min(z.loopMode, 2) : cx.defaultLoopMode;
    if (mode != 0 && (le - ls < 2.0 || rawLe <= rs + 1.0 || rawLs >= re - 1.0)) mode = 0;
    // A streamed lane's loop past its head is played from the ring, which
    // goes on with the loop's whole frames past its end: a forward loop only
    // (as the sample view draws it), with a plain wrap (nothing follows the
    // loop's end in the ring to fade out).
    const bool ringLoop = l.streamed && le > l.headFrames;
    if (ringLoop) {
      ls = std::floor(ls);
      le = std::floor(le);
      if (mode != 1 || layer.reverse || le - ls < 2.0) mode = 0;
    }
    const double loopLen = std::max(le - ls, 1.0);
    if (z.reverse)
      mode = 0;
    else if (layer.reverse)
      mode = layer.loopMode == 1 ? 1 : 0;
    if (layer.oneShot || layer.drumMode || z.oneShot || loopLeft) mode = 0;
    pr.rs = rs;
    pr.re = re;
    pr.ls = ls;
    pr.le = le;
    pr.loopLen = loopLen;
    pr.mode = mode;
    // A looping position stays below the loop end, not below the region's last
    // frame: a loop that ends on the last frame is reached by steps below one
    // frame as well (held at the last frame, such a step never got there).
    pr.loopTop = std::max(rs, le - kLoopEndMargin);
    pr.xfade = 0.0;
    pr.ringLoop = ringLoop && mode == 1 ? 1 : 0;
    if (mode == 1 && l.loopXfadeFrames >= 0 && !pr.ringLoop)
      pr.xfade = l.loopXfadeFrames > 0 ? std::min<double>(l.loopXfadeFrames, loopLen)
                                       : std::min(loopLen * cx.loopXfade, loopLen);
  }
  rs = pr.rs;
  re = pr.re;
  ls = pr.ls;
  le = pr.le;
  loopLen = pr.loopLen;
  loopTop = pr.loopTop;
  mode = pr.mode;
  l.visFrames.store(F, std::memory_order_relaxed);
  l.visLoopStart.store(static_cast<std::int64_t>(ls), std::memory_order_relaxed);
  l.visLoopEnd.store(static_cast<std::int64_t>(le), std::memory_order_relaxed);
  l.visLooping.store(mode != 0 ? 1 : 0, std::memory_order_relaxed);
  xfade = pr.xfade;
  if (l.streamed && l.readerArmed && l.dir > 0) {
    const double from = std::max(std::floor(l.pos), static_cast<double>(l.headFrames)) - StreamReader::kBehind;
    reader->keepLoop(l.stream, pr.ringLoop ? static_cast<std::int64_t>(ls) : -1, pr.ringLoop ? static_cast<std::int64_t>(le) : -1,
                     static_cast<std::int64_t>(std::max(0.0, from)));
  }
}

float PolySamplerLayer::LaneRender::velocityGain() const {
  const Zone& z = *zone;
  const float v = std::clamp(l.velocity, 0.0f, 1.0f);
  float velGain;
  // A zone follows its file's velocity rules when the file sets them (or the
  // layer is asked to); with none it plays the layer's own curve.
  if ((!layer.followSfzVel && !z.fileVelocity) || (z.ampVeltrack <= -999.0f && z.velCurveCount <= 0)) {
    const float sv = layer.velCurve == 1 ? std::sqrt(v) : layer.velCurve == 2 ? v * v : v;
    velGain = sv * cx.velSens + (1.0f - cx.velSens);
  } else if (z.velCurveCount <= 0) {
    bool ok = false;
    float c = z.curveIndex < 0 ? v * v : readCurve(layer.curves, z.curveIndex, v * 127.0f, ok);
    if (z.curveIndex >= 0 && !ok) c = v;
    // Below zero the tracking turns the curve over: the softest note loudest.
    const float t = z.ampVeltrack * 0.01f;
    velGain = t >= 0.0f ? 1.0f - t * (1.0f - c) : 1.0f + t * c;
  } else {
    // The file's points, with the curve's ends at (0, 0) and (127, 1) where
    // it gives none there: one point shapes the curve, it does not flatten it.
    std::array<float, 10> keys{}, values{};
    int cnt = 0;
    if (z.velCurveKeys[0] > 0) {
      keys[0] = 0.0f;
      values[0] = 0.0f;
      cnt = 1;
    }
    for (int i = 0; i < z.velCurveCount; ++i, ++cnt) {
      keys[static_cast<std::size_t>(cnt)] = z.velCurveKeys[static_cast<std::size_t>(i)];
      values[static_cast<std::size_t>(cnt)] = z.velCurveValues[static_cast<std::size_t>(i)];
    }
    if (z.velCurveKeys[static_cast<std::size_t>(z.velCurveCount - 1)] < 127) {
      keys[static_cast<std::size_t>(cnt)] = 127.0f;
      values[static_cast<std::size_t>(cnt)] = 1.0f;
      ++cnt;
    }
    const float x = v * 127.0f;
    velGain = values[static_cast<std::size_t>(cnt - 1)];
    for (int i = 0; i + 1 < cnt; ++i) {
      const float k0 = keys[static_cast<std::size_t>(i)], k1 = keys[static_cast<std::size_t>(i + 1)];
      if (x <= k1) {
        velGain = k1 > k0 ? values[static_cast<std::size_t>(i)] +
                                (x - k0) / (k1 - k0) * (values[static_cast<std::size_t>(i + 1)] - values[static_cast<std::size_t>(i)])
                          : values[static_cast<std::size_t>(i + 1)];
        break;
      }
    }
  }
  return velGain;
}

void PolySamplerLayer::LaneRender::level() {
  const Zone& z = *zone;
  float velGain = velocityGain();
  velGain *= l.unisonLevel * cx.makeup;
  if (z.ampKeytrack != 0.0f)
    velGain *= std::pow(10.0f, std::clamp(z.ampKeytrack * static_cast<float>(l.key - z.ampKeycenter), -96.0f, 96.0f) / 20.0f);
  const float mwZoneGain = z.gainCcAmount != 0.0f ? std::pow(10.0f, cx.shapedMw * z.gainCcAmount / 20.0f) : 1.0f;

  float dbSum = 0.0f, pitchCents = 0.0f, cutoffCents = 0.0f, ccPan = 0.0f, ampProduct = 1.0f;
  width = z.width;
  for (int i = 0; i < std::min<int>(z.ccRouteCount, kCcRoutes); ++i) {
    const int cc = z.ccRouteCc[static_cast<std::size_t>(i)];
    if (cc > kMaxController) continue;
    float x = layer.ccLevel(cc) * 0.007874016f;
    const int dest = z.ccRouteDest[static_cast<std::size_t>(i)];
    int curve = z.ccRouteCurve[static_cast<std::size_t>(i)];
    // A pan route reads its controller as 0..1 like the others: -100 with a depth of
    // 200 is the middle at controller 64, as instruments are written.
    if (curve < 0) curve = dest == kDestAmplitude ? 4 : -1;
    bool ok = false;
    const float shaped = readCurve(layer.curves, curve, x * 127.0f, ok);
    if (ok) x = shaped;
    const float amt = z.ccRouteAmount[static_cast<std::size_t>(i)];
    switch (dest) {
    case kDestVolume: dbSum += x * amt; break;
    case kDestPitch: pitchCents += x * amt; break;
    case kDestCutoff: cutoffCents += x * amt; break;
    case kDestPan: ccPan += x * amt * 0.01f; break;
    case kDestAmplitude: ampProduct *= 1.0f - (1.0f - x) * std::clamp(amt * 0.01f, 0.0f, 1.0f); break;
    case kDestWidth: width = std::clamp(width + x * amt, -200.0f, 200.0f); break;
    default: break;
    }
  }
  const float ccGain = ampProduct * (dbSum != 0.0f ? std::pow(10.0f, dbSum / 20.0f) : 1.0f);
  float xfGain = 1.0f;
  for (int i = 0; i < std::min<int>(z.ccXfadeCount, kCcXfades); ++i) {
    const int cc = z.ccXfadeCc[static_cast<std::size_t>(i)];
    if (cc > kMaxController) continue;
    const float c = layer.ccLevel(cc);
    const float inLo = z.ccXfinLo[static_cast<std::size_t>(i)], inHi = z.ccXfinHi[static_cast<std::size_t>(i)];
    const float outLo = z.ccXfoutLo[static_cast<std::size_t>(i)], outHi = z.ccXfoutHi[static_cast<std::size_t>(i)];
    if (inLo >= 0 && inLo < inHi)
      xfGain *= c >= inHi ? 1.0f : c <= inLo ? 0.0f : std::sin((c - inLo) / (inHi - inLo) * kPi * 0.5f);
    if (outLo >= 0 && outLo < outHi)
      xfGain *= c <= outLo ? 1.0f : c >= outHi ? 0.0f : std::cos((c - outLo) / (outHi - outLo) * kPi * 0.5f);
  }

  const float spread =
      layer.noteSpread > 0.005f ? std::clamp((l.key - 60) * 0.0333333351f, -1.0f, 1.0f) * layer.noteSpread : 0.0f;
  const float p = std::clamp(cx.layerPan + z.pan + l.pan + ccPan + spread, -1.0f, 1.0f);
  if (std::fabs(p - l.panLast) >= 0.0001f) {
    l.panLast = p;
    l.panGainL = std::cos((p + 1.0f) * kPi / 4.0f);
    l.panGainR = std::sin((p + 1.0f) * kPi / 4.0f);
  }
  const ZoneLfoSum lfo = zoneLfos();
  float panL = l.panGainL, panR = l.panGainR;
  if (lfo.pan != 0.0f) {
    // The lane's own pan gains stay those without the LFO.
    const float q = std::clamp(cx.layerPan + z.pan + l.pan + ccPan + spread + lfo.pan, -1.0f, 1.0f);
    panL = std::cos((q + 1.0f) * kPi / 4.0f);
    panR = std::sin((q + 1.0f) * kPi / 4.0f);
  }

  octaves = cutoffCents / 1200.0f;
  if (layer.aftertouch > 0.001f && layer.atToFilter > 0.001f) octaves += layer.aftertouch * layer.atToFilter;
  if (layer.mwToCutoff > 0.001f && cx.shapedMw > 0.001f) octaves += 2.0f * cx.shapedMw * layer.mwToCutoff;
  // In MPE mode a member channel's slide moves the cutoff an octave either
  // way and its pressure adds level, vibrato and cutoff.
  const bool mpe = layer.mpeMode != 0 && l.channel >= kFirstMemberChannel;
  if (mpe && std::fabs(l.mpeTimbre - kSlideRest) > 0.001f) octaves += 2.0f * (l.mpeTimbre - kSlideRest);
  const float pressure = mpe ? l.mpePressure : 0.0f;
  pressureOct = pressure * layer.pressToCutoff;
  if (l.pitchEnv.stage != Lane::kIdle) pitchCents += l.pitchEnv.centsThenAdvance(n);
  pitchFactor = (pitchCents != 0.0f ? std::exp2(pitchCents / 1200.0f) : 1.0f) * lfo.pitch;
  octaves += lfo.octaves;

  float vibGain = 1.0f;
  vibPitch = 1.0f;
  const float depth = std::clamp(cx.shapedMw * layer.vibFromMw + layer.autoVib + pressure * layer.pressToVib, 0.0f, 1.0f);
  const float ageSec = static_cast<float>(l.age / rate);
  if (depth > 0.005f && ageSec > layer.vibDelayMs * 0.001f) {
    const float ramp =
        std::clamp((ageSec - layer.vibDelayMs * 0.001f) / std::max(layer.vibFadeMs * 0.001f, 0.05f), 0.0f, 1.0f);
    l.vibPhase += kVibratoHz * static_cast<float>(n / rate);
    l.vibPhase -= std::floor(l.vibPhase);
    vibPitch = std::exp2(std::sin(2.0f * kPi * l.vibPhase) * kVibratoCents * depth * ramp / 1200.0f);
    vibGain = std::pow(10.0f, std::cos(2.0f * kPi * l.vibPhase) * kVibratoDb * depth * ramp / 20.0f);
  }
  int trimIndex = 0;
  while (trimIndex < 4 && !((z.artMask >> trimIndex) & 1)) ++trimIndex;
  if (trimIndex == 4 && !((z.artMask >> 4) & 1)) trimIndex = 0;
  const float trimDb = layer.articulationVolDb[static_cast<std::size_t>(trimIndex)];
  const float trim = trimDb != 0.0f ? std::pow(10.0f, trimDb / 20.0f) : 1.0f;
  const float solo = z.solo || !layer.anySolo_ ? 1.0f : 0.0f;
  const float pressureGain = pressure > 0.001f ? 1.0f + pressure : 1.0f;
  const float common = cx.layerGain * velGain * z.gain * l.xfadeGain * mwZoneGain * ccGain * xfGain * l.ampRandomGain *
                       layer.micGain[z.micIndex & 3] * l.humanGain * vibGain * trim * pressureGain * solo *
                       (lfo.db != 0.0f ? std::pow(10.0f, lfo.db / 20.0f) : 1.0f);
  tL = common * panL;
  tR = common * panR;
  gL = l.gainValid ? l.gainL : tL;
  gR = l.gainValid ? l.gainR : tR;
  const int frames = n - first;
  dL = (tL - gL) / static_cast<float>(frames);
  dR = (tR - gR) / static_cast<float>(frames);
  l.gainL = tL;
  l.gainR = tR;
  l.gainValid = 1;
}

PolySamplerLayer::LaneRender::ZoneLfoSum PolySamplerLayer::LaneRender::zoneLfos() {
  ZoneLfoSum sum;
  const Zone& z = *zone;
  for (std::size_t k = 0; k < z.lfos.size(); ++k) {
    const ZoneLfo& q = z.lfos[k];
    if (!(q.freqHz > 0.0f)) continue;
    if (l.lfoDelay[k] > 0) {
      l.lfoDelay[k] -= n;
      if (l.lfoDelay[k] > 0) continue;
    }
    float& phase = l.lfoPhase[k];
    phase += q.freqHz * static_cast<float>(n / rate);
    phase -= std::floor(phase);
    float value;
    switch (q.wave) {
    case 1: value = phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase; break;
    case 2: value = 2.0f * phase - 1.0f; break;
    case 3: value = 1.0f - 2.0f * phase; break;
    case 4: value = phase < 0.5f ? 1.0f : -1.0f; break;
    case 5:
      // A new value each time the phase wraps.
      if (l.lfoHoldPhase[k] > phase) l.lfoHoldValue[k] = 2.0f * layer.draw_() - 1.0f;
      l.lfoHoldPhase[k] = phase;
      value = l.lfoHoldValue[k];
      break;
    default: value = std::sin(2.0f * kPi * phase); break;
    }
    float fade = 1.0f;
    if (l.lfoFadeCount[k] > 0 && l.lfoFadeLength[k] > 0) {
      l.lfoFadeCount[k] = std::max(l.lfoFadeCount[k] - n, 0);
      fade = 1.0f - static_cast<float>(l.lfoFadeCount[k]) / static_cast<float>(l.lfoFadeLength[k]);
    }
    const float w = value * fade;
    if (q.pitchCents != 0.0f) sum.pitch *= std::exp2(w * q.pitchCents / 1200.0f);
    sum.octaves += w * q.cutoffCents / 1200.0f;
    sum.db += w * q.volumeDb;
    sum.pan += w * q.panPercent * 0.01f;
  }
  return sum;
}

void PolySamplerLayer::LaneRender::pitch() {
  const Zone& z = *zone;
  float glide = 1.0f;
  if (l.glideLeft > 0 && l.glideSamples > 0)
    glide = std::pow(std::max(l.glideRatio, 0.0001f), static_cast<float>(l.glideLeft) / static_cast<float>(l.glideSamples));
  float bend = cx.bendRatio;
  if (z.bendSet == 1) {
    const float range = static_cast<float>(layer.bendAmount < 0.0f ? z.bendDown : z.bendUp);
    bend = std::fabs(layer.bendAmount) < 0.0001f ? 1.0f : std::exp2(layer.bendAmount * range / 1200.0f);
  } else if (z.bendSet > 1) {
    bend = 1.0f;
  }
  const float mpe = std::fabs(l.mpeBendCents) >= 0.5f ? std::exp2(l.mpeBendCents / 1200.0f) : 1.0f;
  const float retune = std::fabs(layer.transposeCents - l.globalPitchCents) >= 0.001f
                           ? std::exp2((layer.transposeCents - l.globalPitchCents) / 1200.0f)
                           : 1.0f;
  l.step = l.baseStep * cx.layerPitchRatio * glide * vibPitch * bend * mpe * retune * pitchFactor;
  l.stepTarget = l.step;
}

void PolySamplerLayer::LaneRender::mipAndSides() {
  // mip level with hysteresis
  const SampleBlock& blk = *block;
  const int k = static_cast<int>(blk.mipsLeft.size());
  const float r = std::fabs(l.step);
  int want = 0;
  if (r >= 1.5f && k >= 2)
    for (float q = r; q >= 1.5f && want < k - 1; q *= 0.5f) ++want;
  if (l.mipLevel < 0 || k < 2) {
    l.mipLevel = want;
  } else if (want > l.mipLevel) {
    if (r / std::exp2(static_cast<float>(l.mipLevel)) >= kUpHysteresis) l.mipLevel = want;
  } else if (want < l.mipLevel) {
    if (r / std::exp2(static_cast<float>(l.mipLevel)) < kDownHysteresis) l.mipLevel = want;
  }
  const int mip = l.mipLevel;
  const bool useMip = mip >= 1 && mip < k;
  dataL = useMip ? blk.mipsLeft[static_cast<std::size_t>(mip)].data() : blk.left.data();
  dataN = useMip ? static_cast<int>(blk.mipsLeft[static_cast<std::size_t>(mip)].size()) : F;
  dataR = nullptr;
  if (blk.stereo)
    dataR = useMip && mip < static_cast<int>(blk.mipsRight.size()) ? blk.mipsRight[static_cast<std::size_t>(mip)].data()
                                                                    : blk.right.data();
  readLevel = useMip ? mip : 0;
  // A step of more than one frame of its level folds what lies above the
  // output's Nyquist frequency back into the band, which the four-point
  // reader cannot keep out: such reads take the band-limited reader.
  bandLimited =
      l.sincInterp != 0 || std::fabs(l.step) * sampread::kMipInv[static_cast<std::size_t>(readLevel & 15)] > 1.0;
  // Near the end of a streamed lane's head the stream's reader takes over
  // while the head still holds the whole window of the reader in use; on a
  // mip level also before the frames the level's filter made of the head's
  // last frames, which lack what follows them.
  constexpr double kHermiteReach = 3.0;
  headRoom = ((bandLimited ? sampread::kBandHiMargin : kHermiteReach) + (readLevel > 0 ? kHalveReach + 1 : 0)) *
             static_cast<double>(1u << readLevel);
  // The frames the arrays above really hold: a streamed lane's length counts
  // the whole file, its block only the part kept in memory, and a run's reads
  // by eight frames load a window reaching past the frames they use.
  heldN = useMip ? dataN : static_cast<int>(blk.left.size());
  if (dataR != nullptr)
    heldN = std::min(heldN, useMip && mip < static_cast<int>(blk.mipsRight.size())
                                ? static_cast<int>(blk.mipsRight[static_cast<std::size_t>(mip)].size())
                                : static_cast<int>(blk.right.size()));
  // A stereo zone panned hard to one side, as a SoundFont's stereo pairs are
  // (one zone a side, both playing the pair), is heard on that side alone:
  // the other side's gain is zero but for the rounding of the pan law (its
  // cosine at the hard right is -4.4e-8). Such a lane reads and filters the
  // heard side only.
  sides = 3;
  if (dataR && width == 100.0f) {
    auto faint = [](float a0, float a1, float b0, float b1) {
      return std::max(std::fabs(a0), std::fabs(a1)) <= kUnheardSide * std::max(std::fabs(b0), std::fabs(b1));
    };
    if (faint(gL, tL, gR, tR))
      sides = 2;
    else if (faint(gR, tR, gL, tL))
      sides = 1;
  }
  // How far before a forward loop's end the reads reach past it, when that
  // end lies so close to the sample's end that those reads would fall off it.
  seamReach = 0.0;
  if (mode == 1) {
    // readLevel is a mip level, a few at most: the power of two is exact either way.
    const double reach = (bandLimited ? sampread::kBandReach + 2.0 : 3.0) * static_cast<double>(1u << readLevel);
    if (static_cast<double>(F) - le < reach) seamReach = reach;
  }
}

void PolySamplerLayer::LaneRender::pushCutoff(float hz) {
  const Zone& z = *zone;
  const int svfMode = ft == 2 ? SvfZdf::kHighPass : ft == 3 ? SvfZdf::kBandPass : SvfZdf::kLowPass;
  for (int i = 0; i < (two ? 4 : 2); ++i) {
    SvfZdf& f = l.filters[i];
    const float q = i < 2 ? Q : 0.70710677f;
    if (f.mode != svfMode || f.cutoff != hz || f.Q != q) {
      f.mode = svfMode;
      f.cutoff = hz;
      f.Q = q;
      f.drive = z.filterDrive > 0.0f ? 1 : 0;
      zoneFilterCoefs(f, i % 2 == 1 ? &l.filters[i - 1] : nullptr);
    }
  }
}

void PolySamplerLayer::LaneRender::filterSetup() {
  const Zone& z = *zone;
  ft = z.filterType >= 0 ? std::min(z.filterType, 3) : cx.defaultFilterType;
  const float res = z.resonance >= 0.0f ? z.resonance : cx.layerRes;
  Q = std::clamp(res * kResonanceQScale + kResonanceQBase, kResonanceQBase, kMaxZoneQ);
  baseCutoff = z.cutoffHz > 0.0f ? z.cutoffHz : cx.layerCutoff;
  two = z.filter24dB != 0;
  {
    const float target = ft >= 1 ? 1.0f : 0.0f;
    if (ft >= 1 && l.filterTypeLast >= 1 && ft != l.filterTypeLast && l.filterMix > 0.35f) l.filterMix = 0.35f;
    if (l.filterMix < 0.0f)
      l.filterMix = target;
    else if (std::fabs(target - l.filterMix) >= 0.001f)
      l.filterMix += (target - l.filterMix) * onePole(n, rate * kFilterMixSeconds);
    l.filterTypeLast = ft;
    if (std::fabs(octaves - l.cutoffOct) >= 0.0001f) l.cutoffOct += (octaves - l.cutoffOct) * onePole(n, rate * kCutoffSmoothSeconds);
  }
  // The zone's filter envelope holds its level over the chunk.
  envOct = l.filterEnv.stage != Lane::kIdle ? l.filterEnv.centsThenAdvance(n) / 1200.0f : 0.0f;
  filterOn = ft >= 1 || l.filterMix > 0.001f;
  if (filterOn && ft >= 1 && !cx.filterEnvActive)
    pushCutoff(std::clamp(baseCutoff * std::exp2(pressureOct + l.cutoffOct + l.lpOctaves + envOct), kMinCutoffHz, kMaxCutoffHz));
  drive = z.filterDrive > 0.0f ? std::pow(10.0f, z.filterDrive / 20.0f) : 1.0f;
  l.snapFilterOn = ft >= 1;
  l.snapTwoStage = two;
  l.snapDrive = drive;
  l.snapDriveInv = 1.0f / drive;
  l.snapWidth = width;
}

void PolySamplerLayer::LaneRender::filterFrame(float dryL, float dryR, float& L, float& R) {
  if (drive > 1.001f) {
    L = std::tanh(drive * L) / drive;
    R = std::tanh(drive * R) / drive;
  }
  // A filter switched off keeps filtering what its mix fades out; only then
  // does the lane stop running it.
  L = l.filters[0].tickAuto(L);
  R = l.filters[1].tickAuto(R);
  if (two) {
    SvfZdf& a = l.filters[2];
    SvfZdf& b = l.filters[3];
    L = a.tickCore_(L, a.a1, a.a2, a.a3);
    R = b.tickCore_(R, b.a1, b.a2, b.a3);
  }
  if (l.filterMix < 0.999f) {
    L = dryL + l.filterMix * (L - dryL);
    R = dryR + l.filterMix * (R - dryR);
  }
}

bool PolySamplerLayer::LaneRender::runFits(double pos, double dstep, int k) const {
  const double r0 = pos, r1 = pos + dstep * (k - 1), a0 = pos + dstep, a1 = pos + dstep * k;
  const double rLo = std::min(r0, r1), rHi = std::max(r0, r1), aLo = std::min(a0, a1), aHi = std::max(a0, a1);
  if (rLo * runInv < runLo || rHi * runInv >= runHi) return false;
  // A streamed lane holds only its head in memory: the reads' window ends
  // where the stream's reader takes over.
  if (l.streamed && rHi >= l.headFrames - headRoom) return false;
  if (mode == 0) return aLo >= rs && aHi < re;
  if (aLo < rs || aHi > std::max(rs, re - 1.0)) return false;
  return l.dir > 0 ? aHi < le : aLo > ls;
}

int PolySamplerLayer::LaneRender::runEnvelope(int len, float* env) const {
  const float level0 = l.level, sus = l.sustainLevel;
  int cut = len;
  switch (l.stage) {
  case Lane::kAttack:
    if (l.attackStep > 0.0f)
      for (int i = 0; i < len; ++i) env[i] = std::min(1.0f, level0 + l.attackStep * static_cast<float>(i + 1));
    else
      onePoleRun(level0, 1.0f, l.attackCoef, len, env);
    while (cut > 0 && env[cut - 1] >= 0.999f) --cut;
    break;
  case Lane::kDecay:
    if (l.dbDecay) {
      onePoleRun(level0, 0.0f, l.decayCoef, len, env);
      while (cut > 0 && env[cut - 1] <= std::max(sus, kSilent)) --cut;
    } else {
      onePoleRun(level0, sus, l.decayCoef, len, env);
      while (cut > 0 && std::fabs(env[cut - 1] - sus) < 0.001f) --cut;
    }
    break;
  case Lane::kRelease:
    onePoleRun(level0, 0.0f, l.releaseCoef, len, env);
    while (cut > 0 && env[cut - 1] <= kSilent) --cut;
    break;
  case Lane::kHold:
    // The level stands; the frame whose count runs out takes the per-frame
    // path, which moves on to the next stage.
    cut = std::min(len, l.holdSamples - 1);
    if (cut > 0) std::fill_n(env, cut, level0);
    break;
  default: std::fill_n(env, len, sus); break;
  }
  return cut;
}

// Inline: a plain run is most of a lane's frames, and out of line each value
// it reads would come through the render's record.
__attribute__((always_inline)) inline int PolySamplerLayer::LaneRender::plainRun(int s) {
  if (l.stage < Lane::kAttack || l.autoReleaseCount > 0 || (l.legatoFadeLeft > 0 && l.legatoFade > 0) ||
      l.duckLevel > l.duckFloor || !runFilterOk || dataN < 8)
    return 0;
  int len = std::min(n - s, kRunFrames);
  if (len < kMinRunFrames) return 0;
  const double pos = l.pos, dstep = static_cast<double>(l.dir * l.step);
  if (!runFits(pos, dstep, len)) {
    if (!runFits(pos, dstep, kMinRunFrames)) return 0;
    int ok = kMinRunFrames, bad = len; // fits(ok) holds, fits(bad) does not
    while (bad - ok > 1) {
      const int mid = (ok + bad) / 2;
      (runFits(pos, dstep, mid) ? ok : bad) = mid;
    }
    len = ok;
  }

  float env[kRunFrames];
  len = runEnvelope(len, env);
  if (len < kMinRunFrames) return 0;

  tailRun(s, s + len);

  const bool plainZoneFilter = filterOn && ft >= 1 && drive <= 1.001f && l.filterMix >= 0.999f &&
                               plainFilter(l.filters[0]) && plainFilter(l.filters[1]);
  // The chunk's last run holds its filter for the lanes' vector pass.
  const bool held = hold && plainZoneFilter && s + len == n;
  float runL[kRunFrames], runR[kRunFrames];
  float* bufL = held ? hold->left : runL;
  float* bufR = held ? hold->right : runR;
  // A mono sample reads the same frames into both sides, so while both
  // sides' filters hold the same state the left one's output serves the
  // right as well.
  const bool mono = plainZoneFilter && dataR == nullptr && sameFilterState(l.filters[0], l.filters[1]) &&
                    (!two || sameFilterState(l.filters[2], l.filters[3]));
  {
    // One side alone is read as a mono sample into its own buffer. A held
    // mono run at full width needs no right copy: the vector pass mixes its
    // right side from the left.
    const float* from = sides == 2 ? dataR : dataL;
    const float* other = sides == 3 ? dataR : nullptr;
    float* to = sides == 2 ? bufR : bufL;
    float* toOther = sides == 2 ? bufL : bufR;
    if (sinc)
      sampread::readSincBandRun(from, other, readLevel, pos, dstep, len, to, toOther);
    else
      sampread::readHermiteRun(from, other, std::min(dataN, heldN), readLevel, pos, dstep, len, to,
                               held && mono && width == 100.0f ? nullptr : toOther);
  }
  if (held) {
    l.heardSides = static_cast<std::uint8_t>(sides);
    hold->held = 1;
    hold->mono = mono ? 1 : 0;
    hold->twoStage = two ? 1 : 0;
    hold->start = s;
    hold->frames = len;
    hold->width = width;
  } else if (plainZoneFilter) {
    // The zone filter over the whole run.
    if (mono) {
      l.filters[0].render(bufL, len);
      if (two) l.filters[2].render(bufL, len);
      std::copy_n(bufL, len, bufR);
      copyFilterState(l.filters[0], l.filters[1]);
      if (two) copyFilterState(l.filters[2], l.filters[3]);
    } else if (sides == 3) {
      SvfZdf::renderPair(l.filters[0], bufL, l.filters[1], bufR, len);
      if (two) SvfZdf::renderPair(l.filters[2], bufL, l.filters[3], bufR, len);
    } else {
      const int side = sides == 2 ? 1 : 0;
      float* buf = side ? bufR : bufL;
      l.filters[side].render(buf, len);
      if (two) l.filters[2 + side].render(buf, len);
    }
  } else if (filterOn) {
    for (int i = 0; i < len; ++i) filterFrame(bufL[i], bufR[i], bufL[i], bufR[i]);
  }
  if (!held && width != 100.0f) {
    const float w = width * 0.01f;
    for (int i = 0; i < len; ++i) {
      const float mid = 0.5f * (bufL[i] + bufR[i]), side = w * 0.5f * (bufL[i] - bufR[i]);
      bufL[i] = mid + side;
      bufR[i] = mid - side;
    }
  }
  if (!held) voiceShare();
  float* __restrict outL = left + s;
  float* __restrict outR = right + s;
  const float duck = l.duckLevel, fade0 = l.loopFadeIn, fadeStep = l.loopFadeStep;
  const float gL0 = gL, gR0 = gR;
  if (held) {
    // The gains of the mix below, applied once the filter has run; a loop
    // fade that has ended leaves the same factor on every frame.
    if (fade0 < 1.0f) {
      for (int i = 0; i < len; ++i) {
        const float fade = std::min(fade0 + fadeStep * static_cast<float>(i), 1.0f);
        const float e = env[i] * duck;
        hold->gainL[i] = fade * e * (gL0 + dL * static_cast<float>(i + 1));
        hold->gainR[i] = fade * e * (gR0 + dR * static_cast<float>(i + 1));
      }
      l.loopFadeIn = std::min(fade0 + fadeStep * static_cast<float>(len), 1.0f);
    } else {
      for (int i = 0; i < len; ++i) {
        const float e = env[i] * duck;
        hold->gainL[i] = fade0 * e * (gL0 + dL * static_cast<float>(i + 1));
        hold->gainR[i] = fade0 * e * (gR0 + dR * static_cast<float>(i + 1));
      }
    }
  } else if (fade0 < 1.0f) {
    for (int i = 0; i < len; ++i) {
      const float fade = std::min(fade0 + fadeStep * static_cast<float>(i), 1.0f);
      const float e = env[i] * duck;
      if (sides & 1) outL[i] += fade * e * (gL0 + dL * static_cast<float>(i + 1)) * bufL[i];
      if (sides & 2) outR[i] += fade * e * (gR0 + dR * static_cast<float>(i + 1)) * bufR[i];
    }
    l.loopFadeIn = std::min(fade0 + fadeStep * static_cast<float>(len), 1.0f);
  } else {
    if (sides & 1)
      for (int i = 0; i < len; ++i) outL[i] += fade0 * (env[i] * duck) * (gL0 + dL * static_cast<float>(i + 1)) * bufL[i];
    if (sides & 2)
      for (int i = 0; i < len; ++i) outR[i] += fade0 * (env[i] * duck) * (gR0 + dR * static_cast<float>(i + 1)) * bufR[i];
  }
  gL = gL0 + dL * static_cast<float>(len);
  gR = gR0 + dR * static_cast<float>(len);
  l.level = env[len - 1];
  if (l.stage == Lane::kHold) l.holdSamples -= len;
  if (l.stage != Lane::kRelease) l.age += static_cast<std::uint32_t>(len);
  l.glideLeft = std::max(l.glideLeft - len, 0);
  l.legatoFadeGain = 1.0f;
  l.pos = pos + dstep * len;
  return len;
}

bool PolySamplerLayer::LaneRender::envelopeFrame() {
  switch (l.stage) {
  case Lane::kDelay:
    if (--l.delaySamples < 1) {
      l.delaySamples = 0;
      l.stage = Lane::kAttack;
    }
    break;
  case Lane::kAttack:
    l.level = l.attackStep > 0.0f ? std::min(1.0f, l.level + l.attackStep) : l.level + (1.0f - l.level) * l.attackCoef;
    if (l.level >= 0.999f) {
      l.level = 1.0f;
      l.stage = l.holdSamples >= 1 ? Lane::kHold : l.sustainLevel >= 0.999f ? Lane::kSustain : Lane::kDecay;
    }
    break;
  case Lane::kHold:
    if (--l.holdSamples < 1) {
      l.holdSamples = 0;
      l.stage = l.sustainLevel >= 0.999f ? Lane::kSustain : Lane::kDecay;
    }
    break;
  case Lane::kDecay:
    if (l.dbDecay)
      l.level -= l.level * l.decayCoef;
    else
      l.level += (l.sustainLevel - l.level) * l.decayCoef;
    if (l.dbDecay ? l.level <= std::max(l.sustainLevel, kSilent) : std::fabs(l.level - l.sustainLevel) < 0.001f) {
      l.level = l.sustainLevel;
      if (l.sustainLevel < kSilent) return true;
      l.stage = Lane::kSustain;
    }
    break;
  case Lane::kSustain: l.level = l.sustainLevel; break;
  case Lane::kRelease:
    l.level -= l.level * l.releaseCoef;
    if (l.level <= kSilent) {
      if (l.age >= static_cast<std::uint32_t>(layer.minLaneSamples_)) return true;
      l.level = kSilent;
      ++l.age;
    }
    break;
  default: return true;
  }
  return false;
}

void PolySamplerLayer::LaneRender::frameOut(int s) {
  float L, R;
  // Backward from the file's end a streamed lane first plays the copy of
  // the last frames held in memory, while its reader fills below them.
  const SampleBlock* tail = l.streamed && l.dir < 0 ? zone->endBlock.get() : nullptr;
  const double inTail = tail ? l.pos - static_cast<double>(zone->endBlockStart) : -1.0;
  if (tail && inTail >= 1.0 && inTail < tail->frames())
    sampread::readHermite(tail->left.data(), tail->frames(), tail->stereo ? tail->right.data() : nullptr, 0, inTail, L, R);
  else if (l.streamed && l.pos >= l.headFrames - headRoom)
    reader->read(l.pos, block->stereo, L, R, true, readLevel);
  else if (seamReach > 0.0 && l.dir > 0 && l.pos > le - seamReach)
    sampread::readLoopSeam(dataL, dataN, dataR, readLevel, l.pos, l.step, ls, le, bandLimited, L, R);
  else if (bandLimited)
    sampread::readSincBand(dataL, std::min(dataN, heldN), dataR, readLevel, l.pos, l.step, L, R);
  else
    sampread::readHermite(dataL, dataN, dataR, readLevel, l.pos, L, R);

  if (filterOn) {
    if (cx.filterEnvActive && ft >= 1)
      pushCutoff(std::clamp(baseCutoff * std::exp2(cx.filterEnvAmt * l.level * 4.0f + pressureOct + l.cutoffOct + l.lpOctaves + envOct),
                            kMinCutoffHz, kMaxCutoffHz));
    filterFrame(L, R, L, R);
  }
  float g = 1.0f;
  if (l.legatoFadeLeft > 0 && l.legatoFade > 0) {
    l.legatoFadeLevel *= l.legatoFadeCoef;
    g = std::sqrt(std::max(1.0f - l.legatoFadeLevel * l.legatoFadeLevel, 0.0f));
    if (l.legatoGain < 0.999f)
      g *= 1.0f + (1.0f - l.legatoGain) *
                      std::sin(-kPi * (1.0f - static_cast<float>(l.legatoFadeLeft) / static_cast<float>(l.legatoFade)));
    --l.legatoFadeLeft;
  }
  if (l.glideLeft > 0) --l.glideLeft;
  if (width != 100.0f) {
    const float mid = 0.5f * (L + R), side = width * 0.01f * 0.5f * (L - R);
    L = mid + side;
    R = mid - side;
  }
  l.legatoFadeGain = g;

  gL += dL;
  gR += dR;
  const float env = l.level * l.duckLevel;
  voiceShare();
  left[s] += l.loopFadeIn * g * env * gL * L;
  right[s] += l.loopFadeIn * g * env * gR * R;
  if (l.loopFadeIn < 1.0f) l.loopFadeIn = std::min(l.loopFadeIn + l.loopFadeStep, 1.0f);
}

void PolySamplerLayer::LaneRender::crossfadeWrap(double c) {
  // The playback running on past the loop's edge fades out as a tail while
  // the wrapped one fades in over c source frames; a window of 8 frames or
  // fewer, or a tail still sounding, leaves a plain wrap.
  if (c <= 8.0 || l.tailActive) return;
  if (hold) layer.clearTailShare_(laneIndex, n);
  l.tailActive = 1;
  l.tailZone = l.zoneIndex;
  l.tailMip = readLevel;
  l.tailPos = l.pos;
  l.tailDir = l.dir;
  l.tailStep = l.step;
  l.tailFade = l.level * l.duckLevel;
  l.tailFadeStep = static_cast<float>(l.tailFade * std::max(std::fabs(l.step), 0.000001f) / c);
  l.tailGainL = l.legatoFadeGain * gL * l.loopFadeIn;
  l.tailGainR = l.legatoFadeGain * gR * l.loopFadeIn;
  snapshotTailChain_(l);
  l.loopFadeIn = 0.0f;
  l.loopFadeStep = static_cast<float>(std::max(std::fabs(l.step), 0.000001f) / c);
}

void PolySamplerLayer::LaneRender::advance() {
  // position, loops and the end
  l.pos += l.dir * l.step;
  if (mode == 1) {
    // A wrap crossfades over the frames the data holds past the loop's edge
    // it crossed (after its end forward, below its start backward); the tail
    // of a streamed lane reads its head, so only the head's frames count.
    if (l.dir > 0 && l.pos >= le) {
      crossfadeWrap(std::min(static_cast<double>(l.streamed ? l.headFrames : F) - le, xfade));
      l.pos = ls + std::fmod(l.pos - ls, loopLen);
    } else if (l.dir < 0 && l.pos <= ls) {
      crossfadeWrap(std::min(ls, xfade));
      l.pos = le - std::fmod(le - l.pos, loopLen);
    }
    l.pos = std::clamp(l.pos, rs, loopTop);
  } else if (mode == 2) {
    if (l.dir > 0 && l.pos >= le) {
      l.pos = le - (l.pos - le);
      l.dir = -1;
    } else if (l.dir < 0 && l.pos <= ls) {
      l.pos = ls + (ls - l.pos);
      l.dir = 1;
    }
    l.pos = std::clamp(l.pos, rs, loopTop);
  } else if (l.pos >= re || l.pos < rs) {
    if (l.playsLeft > 0) {
      // Played again from its start, the envelope running on.
      --l.playsLeft;
      l.pos = l.dir > 0 ? rs + std::fmod(l.pos - re, std::max(1.0, re - rs)) : re - 1.0 - std::fmod(rs - l.pos, std::max(1.0, re - rs));
      l.pos = std::clamp(l.pos, rs, std::max(rs, re - 1.0));
      return;
    }
    // Past its end the sample is silent: holding its last frame under the
    // release would leave a step the DC blockers turn into a thump.
    l.level = 0.0f;
    l.stage = Lane::kIdle;
    l.autoReleaseCount = -1;
    l.active.store(0, std::memory_order_release);
    l.pos = std::min(std::max(rs, l.pos), std::max(rs, re - 1.0));
  }
}

void PolySamplerLayer::LaneRender::prefetch() const {
  // The frames the next chunk reads are fetched while the rest of the block
  // renders: a lane reads a few cache lines a chunk, too few for the
  // processor to see a stream and fetch ahead by itself.
  if (!l.active.load(std::memory_order_relaxed) || l.streamed || dataN <= 0) return;
  const double inv = sampread::kMipInv[static_cast<std::size_t>(readLevel & 15)];
  const int reach = sinc ? sampread::kBandReach : 2;
  const int at = static_cast<int>(std::clamp(l.pos * inv, 0.0, static_cast<double>(dataN - 1)));
  const int span = static_cast<int>(std::min(std::fabs(l.step) * inv * n, static_cast<double>(dataN))) + 2 * reach;
  const int lo = std::max(0, (l.dir > 0 ? at : at - span) - reach);
  const int hi = std::min(dataN - 1, lo + span + reach);
  constexpr int kLine = 16; // floats a cache line
  for (int f = lo - lo % kLine; f <= hi; f += kLine) {
    __builtin_prefetch(dataL + f);
    if (dataR) __builtin_prefetch(dataR + f);
  }
}

// ---- master chain ----

void PolySamplerLayer::masterChain_(float* left, float* right, int n, bool snap) {
  const double rate = std::max(1.0, sampleRate_);
  float* out[2] = {left, right};
  // A blocker whose state went non-finite starts again from rest.
  dcIn_.process(left, right, n);

  constexpr float kKnee = 1.0f - kSoftClipKnee;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i) {
      const float a = std::fabs(out[c][i]);
      if (a > kSoftClipKnee) out[c][i] = std::copysign(kSoftClipKnee + kKnee * std::tanh((a - kSoftClipKnee) / kKnee), out[c][i]);
    }

  if (autoNormalize) {
    const float att = 1.0f - std::exp(-1.0f / (static_cast<float>(rate) * kAttackSeconds));
    const float rel = 1.0f - std::exp(-1.0f / (static_cast<float>(rate) * kReleaseSeconds));
    for (int i = 0; i < n; ++i) {
      const float p = std::max(std::fabs(left[i]), std::fabs(right[i]));
      float g = autoNormLevel_ > 0.00001f ? std::min(kAutoMaxGain, kAutoLevel / autoNormLevel_) : 1.0f;
      if (g > 1.0f && p > kAutoLevel) g = 1.0f;
      if (p > 1e-9f && kAutoLevel / p < g) g = kAutoLevel / p;
      autoNormLevel_ += (p - autoNormLevel_) * (p > autoNormLevel_ ? att : rel);
      left[i] *= g;
      right[i] *= g;
    }
  }

  {
    const float target = sympPedal && !sustainPedal_ ? 0.0f : sympathetic > 0.005f ? sympathetic : 0.0f;
    sympatheticLevel_ = snap ? target : sympatheticLevel_ + (target - sympatheticLevel_) * onePole(n, kSmoothSeconds * rate);
    if (sympatheticLevel_ > 0.0001f) renderSympathetic_(left, right, n, sympatheticLevel_);
  }

  if (std::fabs(panSpread - 0.5f) > 0.005f) {
    const float k = std::clamp(2.0f * panSpread, 0.0f, 2.0f);
    for (int i = 0; i < n; ++i) {
      const float mid = 0.5f * (left[i] + right[i]), side = k * 0.5f * (left[i] - right[i]);
      left[i] = mid + side;
      right[i] = mid - side;
    }
  }

  const float smooth = onePole(n, kSmoothSeconds * rate);
  auto follow = [&](float& s, float target) { s = snap || s < 0.0f ? target : s + (target - s) * smooth; };
  follow(airSmoothed_, air);
  if (airSmoothed_ > 0.005f) {
    const float a = 1.0f - std::exp(-31415.928f / static_cast<float>(rate));
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) {
        airState_[c] = flush(airState_[c] + a * (out[c][i] - airState_[c]));
        out[c][i] += airSmoothed_ * 0.7f * (out[c][i] - airState_[c]);
      }
  }
  follow(brightnessSmoothed_, brightness);
  if (std::fabs(brightnessSmoothed_ - 0.5f) > 0.005f) {
    const float a = 1.0f - std::exp(-10053.097f / static_cast<float>(rate));
    const float t = 2.0f * (brightnessSmoothed_ - 0.5f);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) {
        brightState_[c] = flush(brightState_[c] + a * (out[c][i] - brightState_[c]));
        out[c][i] = brightState_[c] + (1.0f + t) * (out[c][i] - brightState_[c]);
      }
  }

  if (noiseExcitation_ > 0.0001f) {
    const float a = 1.0f - std::exp(-10706.548f / static_cast<float>(rate));
    const float decay = std::exp(-kLn1000 / (static_cast<float>(rate) * 0.05f));
    for (int i = 0; i < n; ++i) {
      const std::uint32_t uL = noiseSeed_ * 1664525u + 1013904223u;
      const std::uint32_t uR = noiseSeed_ * 389569705u + 1196435762u;
      noiseSeed_ = uR;
      // 24 bits over [0, 2) less one: uniform in [-1, 1), a burst with no DC.
      const float nl = -1.0f + static_cast<float>(uL >> 8) * (1.0f / 8388608.0f);
      const float nr = -1.0f + static_cast<float>(uR >> 8) * (1.0f / 8388608.0f);
      noiseState_[0] = flush(noiseState_[0] + a * (nl - noiseState_[0]));
      noiseState_[1] = flush(noiseState_[1] + a * (nr - noiseState_[1]));
      left[i] += noiseState_[0] * noiseExcitation_ * 0.1f;
      right[i] += noiseState_[1] * noiseExcitation_ * 0.1f;
      noiseExcitation_ *= decay;
    }
  }

  const float target = busHighPassHz > 1.0f ? 1.0f : 0.0f;
  const float before = busHpEnable_;
  busHpEnable_ += (target - busHpEnable_) * smooth;
  if (before <= 0.0001f && target > 0.0f) {
    busHpState_[0] = left[0];
    busHpState_[1] = right[0];
  }
  if (busHpEnable_ > 0.0001f) {
    const float w = 2.0f * kPi * std::clamp(busHighPassHz, 1.0f, 0.45f * static_cast<float>(rate));
    const float g = w / (static_cast<float>(rate) + w);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i) {
        busHpState_[c] = flush(busHpState_[c] + g * (out[c][i] - busHpState_[c]));
        out[c][i] -= busHpEnable_ * busHpState_[c];
      }
  } else {
    busHpEnable_ = 0.0f;
  }
  {
    const bool soft = softPedal_.load(std::memory_order_relaxed) != 0;
    const float target = soft ? kSoftPedalMuffle : 0.0f;
    const float was = muffleAmount_;
    muffleAmount_ = snap ? target : muffleAmount_ + (target - muffleAmount_) * smooth;
    // Starting from the block itself, the low-pass takes over without a step.
    if (was <= 0.0001f && soft) {
      muffleState_[0] = left[0];
      muffleState_[1] = right[0];
    }
    if (muffleAmount_ > 0.0001f) {
      const float a = 1.0f - std::exp(-10706.548f / static_cast<float>(rate));
      const float m = muffleAmount_;
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) {
          muffleState_[c] = flush(muffleState_[c] + a * (out[c][i] - muffleState_[c]));
          out[c][i] = (1.0f - m) * out[c][i] + m * muffleState_[c];
        }
    } else {
      muffleAmount_ = 0.0f;
    }
  }
  // Without a response, or off and faded out, the convolver leaves the block as it is.
  if (irOn && irMix > 0.0f && irConvolver_.hasResponse()) {
    // The response sounds on for its length after the input fell silent.
    float level = 0.0f;
    for (int i = 0; i < n; ++i) level = std::max(level, std::max(std::fabs(left[i]), std::fabs(right[i])));
    const int tail = irTail_.load(std::memory_order_relaxed);
    irTail_.store(level > kIrSilence ? irConvolver_.responseLength() : std::max(0, tail - n), std::memory_order_relaxed);
  } else {
    irTail_.store(0, std::memory_order_relaxed);
  }
  irConvolver_.processInPlace(left, right, n, irOn ? irMix : 0.0f);
  dcOut_.process(left, right, n, dcIn_.settledFrom());
}


int PolySamplerLayer::sympLengthFor_(int key) const {
  const double hz = std::max(440.0 * std::exp2((key - 69) / 12.0), 1.0);
  return std::clamp(static_cast<int>(std::lround(std::max(sampleRate_, 1.0) / hz)), 8, kSympLine - 1);
}

// Resonance of undamped strings: one tuned feedback delay per held key (the
// four lowest), excited by the layer's own output.
void PolySamplerLayer::renderSympathetic_(float* left, float* right, int n, float amount) {
  int cand[kSympSlots];
  int nc = 0;
  for (int k = 0; k < kNumKeys && nc < kSympSlots; ++k)
    if ((pendingKeyMask[static_cast<std::size_t>(k >> 5)].load(std::memory_order_relaxed) >> (k & 31)) & 1u) cand[nc++] = k;
  int next[kSympSlots] = {-1, -1, -1, -1};
  bool used[kSympSlots] = {};
  for (int s = 0; s < kSympSlots; ++s)
    for (int c = 0; c < nc; ++c)
      if (!used[c] && sympNote_[s] == cand[c]) {
        next[s] = cand[c];
        used[c] = true;
      }
  for (int c = 0; c < nc; ++c) {
    if (used[c]) continue;
    for (int s = 0; s < kSympSlots; ++s)
      if (next[s] < 0) {
        next[s] = cand[c];
        used[c] = true;
        break;
      }
  }
  const double rate = std::max(1.0, sampleRate_);
  float damp[kSympSlots];
  for (int s = 0; s < kSympSlots; ++s) {
    const int k = next[s];
    const float x = static_cast<float>(k - 40) / 80.0f;
    if (k < 0 || k > kSympTopKey) {
      sympNote_[s] = -1;
      sympFeedback_[s] = 0.0f;
    } else {
      if (k != sympNote_[s]) {
        sympNote_[s] = k;
        sympLength_[s] = sympLengthFor_(k);
        sympLpL_[s] = sympLpR_[s] = 0.0f;
        std::fill_n(&sympLineL_[static_cast<std::size_t>(s * kSympLine)], kSympLine, 0.0f);
        std::fill_n(&sympLineR_[static_cast<std::size_t>(s * kSympLine)], kSympLine, 0.0f);
      }
      const float g = x < 0.0f ? 0.18f : 0.18f * (1.0f - std::min(x, 0.7f));
      sympFeedback_[s] = std::min(0.995f, 0.8f + amount * g);
    }
    const float base = x < 0.0f ? 0.15f : std::min(x, 0.55f) + 0.15f;
    damp[s] = rate > 1000.0 ? std::clamp(std::pow(base, static_cast<float>(48000.0 / rate)), 0.0f, 0.9999f) : base;
  }
  for (int i = 0; i < n; ++i) {
    const int w = sympWrite_;
    const float eL = amount * 0.04f * left[i], eR = amount * 0.04f * right[i];
    float sL = 0.0f, sR = 0.0f;
    for (int s = 0; s < kSympSlots; ++s) {
      if (sympNote_[s] < 0) continue;
      float* lineL = &sympLineL_[static_cast<std::size_t>(s * kSympLine)];
      float* lineR = &sympLineR_[static_cast<std::size_t>(s * kSympLine)];
      const int r = (w - sympLength_[s]) & (kSympLine - 1);
      const float rL = lineL[r], rR = lineR[r];
      sympLpL_[s] = flush(damp[s] * sympLpL_[s] + (1.0f - damp[s]) * rL);
      sympLpR_[s] = flush(damp[s] * sympLpR_[s] + (1.0f - damp[s]) * rR);
      lineL[w] = eL + sympFeedback_[s] * sympLpL_[s];
      lineR[w] = eR + sympFeedback_[s] * sympLpR_[s];
      sL += rL;
      sR += rR;
    }
    left[i] += sL * amount * 0.7f;
    right[i] += sR * amount * 0.7f;
    sympWrite_ = (w + 1) & (kSympLine - 1);
  }
}

} // namespace vxnode
