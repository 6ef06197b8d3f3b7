// A voice's share of the voice-core render: its seeds and the mixing of its lane into the source buses
// with the end-of-voice decision.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/core/TestParams.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"
#include "engine/voice/PatchMath.h"
#include "engine/simd/Vec8.h"

namespace vxnode {

namespace {
// Seed derivation of a voice from its global index.
constexpr std::uint32_t kSeedMulA = 0x9E3779B9u;
constexpr std::uint32_t kSeedMulB = 0xC2B2AE35u;
constexpr std::uint32_t kSeedMulC = 0x165667B1u;
constexpr std::uint32_t kSeedXor1 = 0x9E3779B9u;
constexpr std::uint32_t kSeedXor2 = 0x85EBCA6Bu;
constexpr std::uint32_t kSeedXor3 = 0x27D4EB2Fu;
constexpr std::uint32_t kSeedZero[3] = {0x6D2B79F5u, 0x6D2B79F6u, 0x6D2B79F7u};
constexpr std::uint32_t kOffsetAdd[6] = {0xF3174460u, 0x79030ECBu, 0xFEEED936u,
                                         0x84DAA3A1u, 0x0AC66E0Cu, 0x90B23877u};
constexpr std::uint32_t kMixMul1 = 0x7FEB352Du;
constexpr std::uint32_t kMixMul2 = 0x846CA68Bu;
constexpr std::uint32_t kLow24 = 0xFFFFFFu;

// Output mixing: 8 ms gain and width glide; the fallback coefficient for an
// unset rate; unity width tolerance; the level that keeps a tail audible.
constexpr double kMixTime = 0.008;
constexpr float kMixCoefNoRate = 0.15f;
constexpr float kUnityTolerance = 1e-4f;
constexpr float kTailLevel = 1e-4f;
constexpr float kMaxWidth = 2.0f;
constexpr int kLastDroneSlot = 11;
constexpr int kBuffers = 8;
// Frames up to which a core's mix takes eight voices at once.
constexpr int kMixFrames = 64;
// Sounding lanes up to which a core's mix gathers each lane's frames.
constexpr int kGatherLanes = 3;
constexpr int kGroups = 4;

using patchmath::clamp01;

// A null lane buffer is one its core left unwritten because it took only +0:
// its readers take +0 for every sample and run the same sums with it.
inline float laneSample(const float* buffer, std::size_t at) { return buffer ? buffer[at] : 0.0f; }

// Whether the first n gains of each listed voice are finite with the sign
// bit clear: as integers, from 0 up to the largest finite float's bits.
bool gainsFiniteNotNegative(const float (*gains)[kMixFrames], const int* order, int used, int n) {
  constexpr std::int32_t kInfinityBits = 0x7F800000;
  constexpr int kWidth = PolyVoiceCore::kLanes;
  const int blocks = n / kWidth;
  vxsimd::I8 lo = vxsimd::I8::zero();
  vxsimd::I8 hi = vxsimd::I8::zero();
  for (int u = 0; u < used; ++u) {
    const float* g = gains[order[u]];
    for (int q = 0; q < blocks; ++q) {
      const vxsimd::I8 bits = vxsimd::bitsOf(vxsimd::F8::load(g + q * kWidth));
      lo = vxsimd::min(lo, bits);
      hi = vxsimd::max(hi, bits);
    }
    for (int i = blocks * kWidth; i < n; ++i) {
      const std::int32_t bits = std::bit_cast<std::int32_t>(g[i]);
      if (bits < 0 || bits >= kInfinityBits) return false;
    }
  }
  return (lo < vxsimd::I8::zero()).noneSet() && (hi < vxsimd::I8(kInfinityBits)).allSet();
}
} // namespace

void PolyTestVoice::setGlobalVoiceIdx(int index) {
  const std::uint32_t v = index > 0 ? static_cast<std::uint32_t>(index) : 0u;
  globalIdx_ = static_cast<std::int32_t>(v);
  const std::uint32_t a = v * kSeedMulA;
  const std::uint32_t b = v * kSeedMulB;
  const std::uint32_t c = v * kSeedMulC;
  const std::uint32_t raw[3] = {a ^ kSeedXor1, b ^ kSeedXor2, c ^ kSeedXor3};
  for (int i = 0; i < 3; ++i) seeds_[i] = raw[i] != 0 ? raw[i] : kSeedZero[i];
  for (int i = 0; i < 6; ++i) {
    std::uint32_t x = a + kOffsetAdd[i];
    x ^= x >> 16;
    x *= kMixMul1;
    x ^= x >> 15;
    x *= kMixMul2;
    const std::uint32_t r = (x & kLow24) ^ (x >> 16);
    offsets_[i] = static_cast<float>(r) * 0x1p-23f - 1.0f;
  }
}

float PolyTestVoice::droneLevel_() const {
  return clamp01(params_->chakraVol.load(std::memory_order_relaxed)) *
         clamp01(params_->droneFollowGain.load(std::memory_order_relaxed));
}

void PolyTestVoice::mixTargets_(float& bt, float& wt, float& k) const {
  bt = 1.0f;
  wt = 1.0f;
  if (params_) {
    if (droneTone_ && note_ <= kLastDroneSlot) bt = droneLevel_();
    wt = std::clamp(params_->stereoWidth.load(std::memory_order_relaxed), 0.0f, kMaxWidth);
  }
  k = sampleRate_ > 0.0 ? static_cast<float>(std::min(1.0, 1.0 / (sampleRate_ * kMixTime))) : kMixCoefNoRate;
}

void PolyTestVoice::postCoreRenderPerOsc(const float* const* lanes, float* const* buses, int n) {
  if (!sounding()) return;
  const int lane = lane_ >= 0 && lane_ < PolyVoiceCore::kLanes ? lane_ : 0;

  // Targets and the 8 ms glide coefficient.
  float bt, wt, k;
  mixTargets_(bt, wt, k);
  if (gainB_ < 0.0f) gainB_ = bt;
  const bool unity = std::fabs(wt - 1.0f) < kUnityTolerance && std::fabs(width_ - 1.0f) < kUnityTolerance;

  for (int i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * PolyVoiceCore::kLanes + static_cast<std::size_t>(lane);
    const auto in = [&](int b) { return laneSample(lanes[b], at); };
    gainA_ += k * (kOutputLevel - gainA_);
    gainB_ += k * (bt - gainB_);
    const float g = gainA_ * gainB_;
    if (unity) {
      for (int b = 0; b < kBuffers; ++b) buses[b][i] += g * in(b);
      continue;
    }
    width_ += k * (wt - width_);
    for (int grp = 0; grp < kGroups; ++grp) {
      const float l = g * in(2 * grp);
      const float r = g * in(2 * grp + 1);
      const float mid = (l + r) * 0.5f;
      const float side = width_ * (l - r) * 0.5f;
      buses[2 * grp][i] += mid + side;
      buses[2 * grp + 1][i] += mid - side;
    }
  }
  if (unity) width_ = wt;
  followLane_(lanes, n);
}

bool PolyTestVoice::unityMix_(const MixTargets& t) const {
  return std::fabs(t.wt - 1.0f) < kUnityTolerance && std::fabs(width_ - 1.0f) < kUnityTolerance;
}

void PolyTestVoice::unityMixGains_(const MixTargets& t, float* g, int n) {
  if (gainB_ < 0.0f) gainB_ = t.bt;
  const float a1 = gainA_ + t.k * (kOutputLevel - gainA_);
  const float b1 = gainB_ + t.k * (t.bt - gainB_);
  if (std::bit_cast<std::uint32_t>(a1) == std::bit_cast<std::uint32_t>(gainA_) &&
      std::bit_cast<std::uint32_t>(b1) == std::bit_cast<std::uint32_t>(gainB_)) {
    // Both glides sit on their fixed points: every sample's gain is the same.
    std::fill(g, g + n, gainA_ * gainB_);
  } else {
    for (int i = 0; i < n; ++i) {
      gainA_ += t.k * (kOutputLevel - gainA_);
      gainB_ += t.k * (t.bt - gainB_);
      g[i] = gainA_ * gainB_;
    }
  }
  width_ = t.wt;
}

void PolyTestVoice::mixCoreLanes(PolyTestVoice* const* voices, int count, const float* const* lanes,
                                 float* const* buses, int n) {
  constexpr int kLanes = PolyVoiceCore::kLanes;
  count = std::min(count, kLanes);
  // Eight voices at once when each sits on its own lane at unity width.
  MixTargets targets[kLanes];
  int order[kLanes];
  int used = 0;
  bool vector = n <= kMixFrames;
  for (int v = 0; v < count && vector; ++v) {
    const PolyTestVoice* voice = voices[v];
    if (!voice || !voice->sounding()) continue;
    voice->mixTargets_(targets[v].bt, targets[v].wt, targets[v].k);
    vector = voice->lane_ == v && voice->unityMix_(targets[v]);
    order[used++] = v;
  }
  if (!vector) {
    for (int v = 0; v < count; ++v)
      if (voices[v]) voices[v]->postCoreRenderPerOsc(lanes, buses, n);
    return;
  }
  alignas(32) float gains[kLanes][kMixFrames];
  for (int u = 0; u < used; ++u) voices[order[u]]->unityMixGains_(targets[order[u]], gains[order[u]], n);
  // Lane buffers hold frame w of lane L at 8w + L: eight frames of the eight
  // lanes are one 8x8 block, which transposed gives each lane's eight frames
  // as one vector. Each bus sample still sums the voices in their order.
  const int blocks = n / kLanes;
  // A full core sums its eight lanes with fixed indices, so the transposed
  // block stays in registers.
  const bool full = used == kLanes;
  // A core with a few sounding lanes reads each one's eight frames with one
  // gather instead of transposing every lane of the block; the sums are the same.
  const bool few = used <= kGatherLanes;
  const vxsimd::I8 frameStride = vxsimd::I8::laneIndex() * vxsimd::I8(kLanes);
  // Whether every voice's term for an unwritten buffer is +0: each gain of
  // the block finite and not negative. A sum that took one +0 is left as
  // it is by the next, so one add of +0 then gives the bits of them all.
  bool plusZeroTerms = false;
  for (int b = 0; b < kBuffers && !plusZeroTerms; ++b) plusZeroTerms = lanes[b] == nullptr && used > 0;
  if (plusZeroTerms) plusZeroTerms = gainsFiniteNotNegative(gains, order, used, n);
  for (int b = 0; b < kBuffers; ++b) {
    const float* in = lanes[b];
    float* out = buses[b];
    if (!in && plusZeroTerms) {
      const vxsimd::F8 zero = vxsimd::F8::zero();
      for (int q = 0; q < blocks; ++q) (vxsimd::F8::loadu(out + q * kLanes) + zero).storeu(out + q * kLanes);
      for (int i = blocks * kLanes; i < n; ++i) out[i] = out[i] + 0.0f;
      continue;
    }
    if (!in) {
      // Each voice's sample is +0: the products and sums are made as for a
      // stored +0, which keeps the bus's bits (a -0 there becomes +0), but
      // nothing is read but the gains.
      const vxsimd::F8 zero = vxsimd::F8::zero();
      for (int q = 0; q < blocks; ++q) {
        vxsimd::F8 acc = vxsimd::F8::loadu(out + q * kLanes);
        for (int u = 0; u < used; ++u) acc = acc + vxsimd::F8::load(gains[order[u]] + q * kLanes) * zero;
        acc.storeu(out + q * kLanes);
      }
      for (int i = blocks * kLanes; i < n; ++i) {
        float acc = out[i];
        for (int u = 0; u < used; ++u) acc += gains[order[u]][i] * 0.0f;
        out[i] = acc;
      }
      continue;
    }
    for (int q = 0; few && q < blocks; ++q) {
      const float* frames = in + static_cast<std::size_t>(q) * kLanes * kLanes;
      vxsimd::F8 acc = vxsimd::F8::loadu(out + q * kLanes);
      for (int u = 0; u < used; ++u) {
        const int v = order[u];
        acc = acc + vxsimd::F8::load(gains[v] + q * kLanes) * vxsimd::gather(frames + v, frameStride);
      }
      acc.storeu(out + q * kLanes);
    }
    for (int q = 0; full && q < blocks; ++q) {
      vxsimd::F8 rows[kLanes];
      for (int w = 0; w < kLanes; ++w) rows[w] = vxsimd::F8::loadu(in + static_cast<std::size_t>(q * kLanes + w) * kLanes);
      vxsimd::transpose8(rows);
      vxsimd::F8 acc = vxsimd::F8::loadu(out + q * kLanes);
      for (int v = 0; v < kLanes; ++v) acc = acc + vxsimd::F8::load(gains[v] + q * kLanes) * rows[v];
      acc.storeu(out + q * kLanes);
    }
    for (int q = 0; !full && !few && q < blocks; ++q) {
      vxsimd::F8 rows[kLanes];
      for (int w = 0; w < kLanes; ++w) rows[w] = vxsimd::F8::loadu(in + static_cast<std::size_t>(q * kLanes + w) * kLanes);
      vxsimd::transpose8(rows);
      vxsimd::F8 acc = vxsimd::F8::loadu(out + q * kLanes);
      for (int u = 0; u < used; ++u) {
        const int v = order[u];
        acc = acc + vxsimd::F8::load(gains[v] + q * kLanes) * rows[v];
      }
      acc.storeu(out + q * kLanes);
    }
    for (int i = blocks * kLanes; i < n; ++i) {
      float acc = out[i];
      for (int u = 0; u < used; ++u) {
        const int v = order[u];
        acc += gains[v][i] * in[static_cast<std::size_t>(i) * kLanes + static_cast<std::size_t>(v)];
      }
      out[i] = acc;
    }
  }
  for (int u = 0; u < used; ++u) voices[order[u]]->followLane_(lanes, n);
}

void PolyTestVoice::followLane_(const float* const* lanes, int n) {
  const int lane = lane_ >= 0 && lane_ < PolyVoiceCore::kLanes ? lane_ : 0;
  // The voice state follows its lane's amplitude envelope.
  if (!core_) {
    if (!keyDown) phase = Finished;
    return;
  }
  const PolyVoiceCore& c = *core_;
  const bool mp0 = c.mod.envMode[0] == CoreModState::kModeMultiPoint;
  const std::uint8_t st = mp0 ? c.mod.mpEnv[0].lanes[lane].state : c.mod.env[0].stageOf(lane);
  if (mp0) {
    if (st >= 1 && st <= 3) {
      phase = st;
      return;
    }
    if (st != 0 && st != 4) {
      phase = Held;
      return;
    }
  } else {
    if (st == AdsrLane::kAttack) {
      phase = Attack;
      return;
    }
    if (st == AdsrLane::kRelease) {
      phase = Release;
      return;
    }
    if (st != AdsrLane::kIdle) {
      phase = Held;
      return;
    }
  }

  // End test: a source-group envelope still running, or an audible tail.
  for (int g = 0; g < kGroups; ++g) {
    const int e = c.ampEnvChoice[g];
    if (e < 1 || e >= CoreModState::kEnvs) continue;
    const bool running = c.mod.envMode[e] == CoreModState::kModeMultiPoint
                             ? (c.mod.mpEnv[e].lanes[lane].state != 0 && c.mod.mpEnv[e].lanes[lane].state != 4)
                             : c.mod.env[e].stageOf(lane) != AdsrLane::kIdle;
    if (running) {
      phase = Release;
      return;
    }
  }
  if (n > 0) {
    auto levelAt = [&](int f) {
      float s = 0.0f;
      const std::size_t at = static_cast<std::size_t>(f) * PolyVoiceCore::kLanes + static_cast<std::size_t>(lane);
      for (int b = 0; b < kBuffers; ++b) s += std::fabs(laneSample(lanes[b], at));
      return s;
    };
    constexpr int kProbeStep = 8;
    float j = levelAt(n - 1);
    if (n > kProbeStep) j = std::max(j, levelAt(n - 1 - kProbeStep));
    if (n > 2 * kProbeStep) j = std::max(j, levelAt(n - 1 - 2 * kProbeStep));
    if (gainA_ * gainB_ * j > kTailLevel) {
      phase = Release;
      return;
    }
  }
  if (keyDown) {
    phase = Held;
    return;
  }
  if (lane_ >= 0 && lane_ < PolyVoiceCore::kLanes && c.laneActive[lane_]) killLane_();
  phase = Finished;
}

} // namespace vxnode
