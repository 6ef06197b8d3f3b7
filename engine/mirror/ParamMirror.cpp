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

void mirrorFxParams(const FrontHost& host, DspCoreRuntime& dsp, int n) {
  (void)n;
  constexpr double kUnityVolume = 7.0;
  constexpr float kPercent = 0.01f;
  constexpr float kSilentMix = 0.001f;
  auto unit = [&](int index) { return std::clamp(static_cast<float>(host.paramValue(index)), 0.0f, 1.0f); };
  auto pct = [&](int index) { return std::clamp(static_cast<float>(host.paramValue(index)) * kPercent, 0.0f, 1.0f); };
  auto plain = [&](int index) { return static_cast<float>(host.paramValue(index)); };
  FxParams& fx = dsp.fxParams();
  fx.distMix = unit(pid::kDistMix);
  fx.compAmount = unit(pid::kSacredComp);
  fx.choMix = unit(pid::kChorusMix);
  fx.delMix = unit(pid::kPiDelay);
  fx.revMix = unit(pid::kFibReverb);
  fx.flgMix = unit(pid::kFlangerMix);
  fx.phsMix = unit(pid::kPhaserMix);
  fx.rotMix = pct(pid::kRotaryMix);
  fx.crushMix = unit(pid::kCrushMix);
  fx.ringMix = unit(pid::kRingMix);
  fx.granMix = unit(pid::kGranMix);
  fx.granSilent = fx.granMix < kSilentMix;
  fx.tsMix = pct(pid::kTransientMix);
  fx.wahMix = pct(pid::kWahMix);
  fx.gateMix = pct(pid::kGateMix);
  fx.fltFxMix = pct(pid::kFilterFxMix);
  fx.trmMix = pct(pid::kTremoloMix);
  fx.compLookaheadMs = plain(pid::kCompLookahead);
  fx.limMix = unit(pid::kLimMix);
  fx.limCeilingDb = plain(pid::kLimCeiling);
  fx.limReleaseMs = plain(pid::kLimRelease);
  fx.limLookaheadMs = plain(pid::kLimLookahead);
  fx.stMix = unit(pid::kStToolMix);
  fx.stWidth = plain(pid::kStToolMix + 1);
  fx.stMid = plain(pid::kStToolMix + 2);
  fx.stBassMonoHz = plain(pid::kStToolMix + 3);
  fx.stBalance = plain(pid::kStToolMix + 4);
  for (int b = 0; b < pid::kEqBands; ++b) fx.eqBandOn[b] = intParam(host, pid::kEqBand0On + pid::kEqBandStride * b);
  fx.eqPhase = intParam(host, pid::kEqPhase);
  const double volume = host.paramValue(pid::kVolume);
  dsp.setOutputVolume(volume > 0.0 ? static_cast<float>((volume / kUnityVolume) * (volume / kUnityVolume)) : 0.0f);
  dsp.setBinauralHz(plain(pid::kBinaural));
}

} // namespace vxnode
