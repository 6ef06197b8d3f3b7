#include "engine/mirror/ParamMirror.h"

#include <algorithm>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/runtime/EngineFront.h"
#include "engine/runtime/EngineParamIds.h"

namespace vxnode {

namespace {
int intParam(const FrontHost& host, int index) { return static_cast<int>(host.paramValue(index)); }
constexpr double kSwitchOn = 0.5;
} // namespace

void mirrorOscParams(const FrontHost& host, TestParams& params, int n) {
  (void)n;
  constexpr float kCentsPerOctave = 1200.0f;
  const float master = static_cast<float>(host.paramValue(pid::kMasterTune));
  params.masterTuneCents.store(master, std::memory_order_relaxed);
  params.globalTuneCents.store(static_cast<float>(intParam(host, pid::kOctave)) * kCentsPerOctave + master,
                               std::memory_order_relaxed);
  for (int o = 0; o < TestParams::kNumOsc; ++o) {
    TestParams::OscBlock& b = params.osc[o];
    b.level.store(static_cast<float>(host.paramValue(pid::kOscLevel[o])), std::memory_order_relaxed);
    b.semi.store(static_cast<float>(intParam(host, pid::kOscSemi[o])), std::memory_order_relaxed);
    b.pitch12.store(static_cast<float>(intParam(host, pid::kOscPitch12[o])), std::memory_order_relaxed);
    b.fineCents.store(static_cast<float>(host.paramValue(pid::kOscFine[o])), std::memory_order_relaxed);
    b.keyTrack.store(static_cast<float>(host.paramValue(pid::kOscKeyTrk[o])), std::memory_order_relaxed);
  }
  for (int o = 0; o < TestParams::kNumOsc; ++o)
    params.oscVoiceMode[o].store(intParam(host, pid::kOsc1Voice + o), std::memory_order_relaxed);
  params.voiceMode.store(intParam(host, pid::kVoiceMode), std::memory_order_relaxed);
  params.notePriority.store(intParam(host, pid::kNotePriority), std::memory_order_relaxed);
  params.voiceOverride.store(intParam(host, pid::kVoiceOverride), std::memory_order_relaxed);
}

void mirrorPolyphony(const FrontHost& host, DspCoreRuntime& dsp, int& requested) {
  // Voices per engine quality: eco, normal, high.
  constexpr int kEcoCap = 8;
  constexpr int kNormalCap = 16;
  constexpr int kHighCap = 32;
  const int quality = host.engineQuality();
  const int cap = quality < 1 ? kEcoCap : (quality == 1 ? kNormalCap : kHighCap);
  const int polyphony = std::max(1, std::min(intParam(host, pid::kMaxVoices), cap));
  if (polyphony != requested && dsp.tryApplyPolyphony(polyphony)) requested = polyphony;
}

void mirrorLfoEnvParams(const FrontHost& host, TestParams& params, int n) {
  (void)host;
  (void)params;
  (void)n;
}

void mirrorSamplerMiscParams(const FrontHost& host, TestParams& params, int n) {
  (void)n;
  params.samplerOn.store(host.paramValue(pid::kSamplerOn) >= kSwitchOn ? 1 : 0, std::memory_order_relaxed);
  params.noiseType.store(intParam(host, pid::kNoiseType), std::memory_order_relaxed);
}

void mirrorFxParams(const FrontHost& host, TestParams& params, int n) {
  (void)host;
  (void)params;
  (void)n;
}

} // namespace vxnode
