// Patch application of the eight voice LFOs: the settings every lane of the
// core shares (rate, shape, mode, smoothing, polarity, window, stereo offset,
// phase, shape table), then the lane's own depth, rate, start phase, delay,
// fade-in, smoothing and stereo offset under the voice's modulation.
#include <algorithm>
#include <cmath>

#include "engine/core/TestParams.h"
#include "engine/voice/PatchMath.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

using patchmath::clamp01;
using patchmath::live;

namespace {
constexpr int kShapeMask = 15;
constexpr int kOneShot = 1;
constexpr int kTableLength = 512;
// Voice-core destinations of LFO 1's settings; LFO k adds k.
constexpr int kDstDepth = voicedst::kLfo1Depth;
constexpr int kDstRate = voicedst::kLfo1Rate;
constexpr int kDstPhase = voicedst::kLfo1Phase;
constexpr int kDstDelay = voicedst::kLfo1Delay;
constexpr int kDstFadeIn = voicedst::kLfo1FadeIn;
constexpr int kDstSmooth = voicedst::kLfo1Smoothing;
constexpr int kDstStereo = voicedst::kLfo1StereoPhase;
// Rate modulation moves on a logarithmic scale of 0.01..50 Hz.
constexpr float kMinRateHz = 0.01f;
constexpr float kMaxRateHz = 50.0f;
constexpr float kRateLogSpan = 8.517193f; // ln 5000
constexpr float kMaxDelayMs = 4000.0f;
constexpr float kMaxFadeInMs = 8000.0f;
using vxmath::single::kMsToSeconds;
constexpr float kStereoHalf = 0.5f;
constexpr float kStereoOn = 1e-6f;

float frac(float x) { return x - std::floor(x); }
// The mode the LFO runs in, as the global LFO's: one that follows the
// transport always loops.
int effectiveMode(const GlobalModParams::LfoSettings& s) { return s.followsTransport() ? 0 : s.mode; }
} // namespace

void PolyTestVoice::applyCoreLfos_() {
  PolyVoiceCore& core = *core_;
  std::uint8_t routed = 0;
  for (int i = 0; i < kLfos; ++i)
    if (core.mod.lfoUsed[i]) routed = static_cast<std::uint8_t>(routed | (1u << i));
  // The lane settings stand as the last application left them while the
  // settings, the routes and the lanes in play are the same.
  const CorePatch::GroupKey key = groupKey_(ParamGroup::kLfos, routed);
  const bool lanesStand = core.patch.lfosApplied == key;
  core.patch.lfosApplied = key;
  for (int i = 0; i < kLfos; ++i) {
    const GlobalModParams::LfoSettings& s = params_->gmod.lfo[static_cast<std::size_t>(i)];
    LfoPoly& lfo = core.mod.lfo[i];
    core.setLfoWtWindow(i, s.wtStart, s.wtEnd);
    core.setLfoStereo(i, s.stereo);
    if (lanesStand) continue;
    // The mode is one of the settings too: while they stand, each lane runs
    // in the mode it was given (a one-shot's end is its own state).
    lfo.setMode(effectiveMode(s));
    const float offset = frac(s.phase);
    for (Lfo& lane : lfo.lanes) {
      lane.setRate(std::max(0.0f, s.rateHz));
      lane.setShape(s.shape & kShapeMask);
      const double rate = lane.sampleRate();
      lane.fadeIn = static_cast<float>(std::max(0.0f, kMsToSeconds * s.fadeInMs) * rate);
      lane.delay = static_cast<float>(std::max(0.0f, kMsToSeconds * s.delayMs) * rate);
      lane.unipolar = s.polarity != 0 ? 1 : 0;
      if (lane.phaseOffset != offset || std::isnan(offset)) {
        lane.phaseOffset = offset;
        lane.recompute = 1;
      }
      if (s.customTable) {
        lane.table = s.customTable;
        lane.tableLength = kTableLength;
      }
    }
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l) core.setLfoSmoothLane(i, l, s.smooth);
  }
}

bool PolyTestVoice::applyLaneLfoStereo_(int i, const GlobalModParams::LfoSettings& s) {
  float stereo = s.stereo;
  const float om = laneMod_(kDstStereo + i);
  if (live(om)) stereo = clamp01(stereo + kStereoHalf + om) - kStereoHalf;
  float& copy = core_->mod.lfoStereoOffset[static_cast<std::size_t>(i)][static_cast<std::size_t>(lane_)];
  if (copy == stereo) return false;
  copy = stereo;
  return true;
}

void PolyTestVoice::applyLaneLfos_(bool skipUnused) {
  if (!laneValid()) return;
  PolyVoiceCore& core = *core_;
  const std::size_t l = static_cast<std::size_t>(lane_);
  bool stereoChanged = false;
  for (int i = 0; i < kLfos; ++i) {
    const GlobalModParams::LfoSettings& s = params_->gmod.lfo[static_cast<std::size_t>(i)];
    if (skipUnused && !core.mod.lfoUsed[i]) {
      // The stereo offsets decide the core's stereo layout, used or not.
      stereoChanged = applyLaneLfoStereo_(i, s) || stereoChanged;
      continue;
    }
    Lfo& lane = core.mod.lfo[i].lanes[l];
    // Depth, always with its modulation.
    lane.depth = clamp01(s.depth + laneMod_(kDstDepth + i));
    lane.recompute = 1;
    // Rate: a free-running LFO follows its modulation on a logarithmic scale.
    float rate = s.rateHz;
    const float rm = laneMod_(kDstRate + i);
    if (s.sync == 0 && live(rm)) {
      const float n = rate <= kMinRateHz ? 0.0f : std::log(std::min(kMaxRateHz, rate) / kMinRateHz) / kRateLogSpan;
      rate = kMinRateHz * std::exp(kRateLogSpan * clamp01(n + rm));
    }
    lane.setRate(std::max(0.0f, rate));
    // Start phase.
    float phase = s.phase;
    const float pm = laneMod_(kDstPhase + i);
    if (live(pm)) {
      phase += pm;
      if (effectiveMode(s) == kOneShot) phase = clamp01(phase);
    }
    phase = frac(phase);
    if (phase != lane.startPhase || std::isnan(phase)) {
      lane.startPhase = phase;
      lane.recompute = 1;
    }
    // Delay and fade-in in samples of the LFO's own rate.
    float delay = s.delayMs;
    const float dm = laneMod_(kDstDelay + i);
    if (live(dm)) delay = kMaxDelayMs * clamp01(delay / kMaxDelayMs + dm);
    lane.delay = static_cast<float>(std::max(0.0f, delay * kMsToSeconds) * lane.sampleRate());
    float fade = s.fadeInMs;
    const float fm = laneMod_(kDstFadeIn + i);
    if (live(fm)) fade = kMaxFadeInMs * clamp01(fade / kMaxFadeInMs + fm);
    lane.fadeIn = static_cast<float>(std::max(0.0f, fade * kMsToSeconds) * lane.sampleRate());
    // Smoothing and stereo offset of the lane.
    float smooth = s.smooth;
    const float sm = laneMod_(kDstSmooth + i);
    if (live(sm)) smooth = clamp01(smooth + sm);
    core.setLfoSmoothLane(i, lane_, smooth);
    stereoChanged = applyLaneLfoStereo_(i, s) || stereoChanged;
  }
  if (!stereoChanged) return;
  std::uint8_t any = 0;
  for (int i = 0; i < kLfos; ++i) {
    bool on = false;
    for (float v : core.mod.lfoStereoOffset[static_cast<std::size_t>(i)]) on = on || std::fabs(v) > kStereoOn;
    core.mod.lfoStereoOn[i] = on ? 1 : 0;
    any = any || on;
  }
  if (any != core.mod.stereoLfo) {
    core.mod.stereoLfo = any;
    core.mod.layoutChanged = 1;
    core.syncFilterStereo_();
  }
}

} // namespace vxnode
