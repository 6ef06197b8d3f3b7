#include "engine/mirror/ParamMirror.h"

#include "engine/runtime/EngineFront.h"
#include "engine/runtime/EngineParamIds.h"

namespace vxnode {

namespace {
int intParam(const FrontHost& host, int index) { return static_cast<int>(host.paramValue(index)); }
constexpr double kSwitchOn = 0.5;
} // namespace

void mirrorOscParams(const FrontHost& host, TestParams& params, int n) {
  (void)n;
  for (int o = 0; o < TestParams::kNumOsc; ++o)
    params.oscVoiceMode[o].store(intParam(host, pid::kOsc1Voice + o), std::memory_order_relaxed);
  params.voiceMode.store(intParam(host, pid::kVoiceMode), std::memory_order_relaxed);
  params.notePriority.store(intParam(host, pid::kNotePriority), std::memory_order_relaxed);
  params.voiceOverride.store(intParam(host, pid::kVoiceOverride), std::memory_order_relaxed);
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
