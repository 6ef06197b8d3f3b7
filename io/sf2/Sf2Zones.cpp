#include "io/sf2/Sf2Zones.h"

#include <algorithm>
#include <cmath>

namespace sf2 {

namespace {

// Banks are voiced for players that apply 0.4 of the stored attenuation (the
// hardware the format was made for, and FluidSynth); at full strength a
// bank's quieter layers and presets fall far below their neighbours.
constexpr float kAttenuationScale = 0.4f;
constexpr float kMaxAttenuationDb = 144.0f;
// The format's envelope falls 96 dB in its decay or release time, ours 60 dB.
constexpr float kEnvelopeTimeScale = 60.0f / 96.0f;
// The format's default attack and release: -12000 timecents.
constexpr float kShortestSeconds = 0.0009765625f;
constexpr double kZeroCentsHz = 8.175798915643707;
constexpr float kMinCutoffHz = 20.0f, kMaxCutoffHz = 20000.0f;
// The sampler's resonance r gives a filter Q of r * 6.5 + 0.5.
constexpr float kResonanceQScale = 6.5f, kResonanceQBase = 0.5f;
// Velocity scales the level by (velocity / 127) squared: the format's
// default 96 dB concave velocity-to-attenuation curve.
constexpr float kVelocityTrackPercent = 100.0f;
constexpr int kLowPass = 1;

} // namespace

vxnode::PolySamplerLayer::ZoneArgs zoneArgs(const Zone& z, const SampleBuffer& s, int frames) {
  vxnode::PolySamplerLayer::ZoneArgs a;
  a.rate = s.sampleRate;
  a.root = z.rootKey >= 0 ? z.rootKey : s.originalPitch;
  a.keyLo = std::clamp(z.keyLo, 0, 127);
  a.keyHi = std::clamp(z.keyHi, 0, 127);
  a.velLo = static_cast<float>(z.velLo) / 127.0f;
  a.velHi = static_cast<float>(z.velHi + 1) / 127.0f;
  if (z.velHi == 126) a.velHi = std::nextafter(1.0f, 0.0f);
  a.tuneCents = static_cast<float>(z.coarseTune * 100 + z.fineTune + s.pitchCorrection);
  a.volumeDb = -std::clamp(z.attenuation, 0.0f, kMaxAttenuationDb) * kAttenuationScale;
  a.pan = std::clamp(z.pan, -1.0f, 1.0f);
  a.attackMs = (z.attack < 0.0f ? kShortestSeconds : z.attack) * 1000.0f;
  a.releaseMs = (z.release < 0.0f ? kShortestSeconds : z.release) * 1000.0f * kEnvelopeTimeScale;
  a.decayMs = z.decay < 0.0f ? -1.0f : z.decay * 1000.0f * kEnvelopeTimeScale;
  a.sustain = z.sustain != 0.0f ? std::pow(10.0f, -std::abs(z.sustain) / 20.0f) : -1.0f;
  // A modulation envelope that lowers the cutoff brings the filter in even
  // from the unfiltered top.
  if (z.filterFc + std::min(z.modEnvToFilterFc, 0) < kNoFilterCents) {
    a.filterType = kLowPass;
    a.cutoffHz = std::clamp(static_cast<float>(kZeroCentsHz * std::exp2(z.filterFc / 1200.0)), kMinCutoffHz, kMaxCutoffHz);
    // The stored resonance is the peak's height in centibels over a
    // Butterworth response.
    const float q = std::pow(10.0f, (static_cast<float>(std::max(z.filterQ, 0)) * 0.1f - 3.01f) / 20.0f);
    a.resonance = std::clamp((q - kResonanceQBase) / kResonanceQScale, 0.0f, 1.0f);
  }
  if (z.sampleModes == 1 || z.sampleModes == 3) {
    a.loopStart = std::clamp(s.loopStart, 0, frames - 1);
    a.loopEnd = s.loopEnd > a.loopStart ? std::min(s.loopEnd, frames) : a.loopStart + 1;
    a.loopMode = 1;
  }
  return a;
}

void finishZone(const Zone& z, vxnode::PolySamplerLayer::Zone& out) {
  out.delayEgMs = z.delay > 0.0f ? z.delay * 1000.0f : -1.0f;
  out.holdMs = z.hold > 0.0f ? z.hold * 1000.0f : -1.0f;
  // The modulation envelope, as the filter's and the pitch's envelope.
  auto ms = [](float seconds) { return seconds > 0.0f ? seconds * 1000.0f : -1.0f; };
  const vxnode::PolySamplerLayer::EgSet modEnv{ms(z.modDelay), ms(z.modAttack), ms(z.modHold), ms(z.modDecay),
                                               1.0f - std::clamp(static_cast<float>(z.modSustain) * 0.001f, 0.0f, 1.0f),
                                               ms(z.modRelease), 0.0f};
  if (z.modEnvToFilterFc != 0 && out.filterType == kLowPass) {
    out.filEg = modEnv;
    out.filEg.depthCents = static_cast<float>(z.modEnvToFilterFc);
  }
  if (z.modEnvToPitch != 0) {
    out.pitchEg = modEnv;
    out.pitchEg.depthCents = static_cast<float>(z.modEnvToPitch);
  }
  out.ampVeltrack = kVelocityTrackPercent;
  out.curveIndex = -1;
  out.fileVelocity = 1;
  out.fileEnvelope = 1;
  out.pitchKeytrack = static_cast<float>(z.scaleTuning);
}

} // namespace sf2
