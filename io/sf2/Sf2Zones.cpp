#include "io/sf2/Sf2Zones.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
// Velocity scales the level by (velocity / 127) squared: the format's
// default 96 dB concave velocity-to-attenuation curve.
constexpr float kVelocityTrackPercent = 100.0f;
constexpr int kLowPass = 1;
// An earlier note of an exclusive class fades as FluidSynth fades it: 96 dB
// in 2^(-200/1200) s, which the sampler's 60 dB release reaches in this time.
constexpr float kExclusiveFadeMs = 891.0f * kEnvelopeTimeScale;
// Exclusive classes choke in a range of their own, clear of SFZ groups.
constexpr int kExclusiveGroupBase = 1 << 20;
constexpr int kOffTimed = 2;
// A loop's offset below this (-80 dB) is left alone: no tail of it is heard.
constexpr double kLeastDc = 1e-4;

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
  // A preset's negative attenuation, added to its zones', lifts them above
  // the zone's own level (FluidR3's Sweep Pad is voiced 4 dB up so).
  a.volumeDb = -std::clamp(z.attenuation, -kMaxAttenuationDb, kMaxAttenuationDb) * kAttenuationScale;
  a.pan = std::clamp(z.pan, -1.0f, 1.0f);
  a.attackMs = (z.attack < 0.0f ? kShortestSeconds : z.attack) * 1000.0f;
  a.releaseMs = (z.release < 0.0f ? kShortestSeconds : z.release) * 1000.0f * kEnvelopeTimeScale;
  a.decayMs = z.decay < 0.0f ? -1.0f : z.decay * 1000.0f * kEnvelopeTimeScale;
  // The sustain is an attenuation of 0 to 144 dB: a preset's negative amount
  // added to the zone's lifts it at most to the full level, never flips it.
  a.sustain = z.sustain > 0.0f ? std::pow(10.0f, -std::min(z.sustain, kMaxAttenuationDb) / 20.0f) : -1.0f;
  // A modulation envelope that lowers the cutoff brings the filter in even
  // from the unfiltered top.
  // The stored resonance is the peak's height in centibels over a
  // Butterworth response. The format's filter lowers its pass band by half
  // that peak, so that a resonant zone peaks as loud as it would play
  // unfiltered; it does so with the cutoff at the top too, where the filter
  // itself is left out (sf_GMbank's Breath Noise).
  const float resonanceDb = static_cast<float>(std::max(z.filterQ, 0)) * 0.1f;
  a.volumeDb -= 0.5f * resonanceDb;
  if (z.filterFc + std::min(z.modEnvToFilterFc, 0) < kNoFilterCents) {
    a.filterType = kLowPass;
    a.cutoffHz = std::clamp(static_cast<float>(kZeroCentsHz * std::exp2(z.filterFc / 1200.0)), kMinCutoffHz, kMaxCutoffHz);
    a.resonance = std::min(vxnode::PolySamplerLayer::resonanceForPeakDb(resonanceDb - 3.01f), 1.0f);
  }
  // The zone's address offsets move the sample's start and end and its loop
  // points; each stays inside the sample.
  const long start = std::clamp(z.startOffset.frames(), 0L, static_cast<long>(frames - 1));
  const long end = std::clamp(frames + z.endOffset.frames(), start + 1, static_cast<long>(frames));
  if (start > 0) a.start = static_cast<int>(start);
  if (end < frames) a.end = static_cast<int>(end);
  if (z.sampleModes == 1 || z.sampleModes == 3) {
    const long loopStart = static_cast<long>(s.loopStart) + z.loopStartOffset.frames();
    const long loopEnd = static_cast<long>(s.loopEnd) + z.loopEndOffset.frames();
    a.loopStart = static_cast<int>(std::clamp(loopStart, 0L, static_cast<long>(frames - 1)));
    a.loopEnd = loopEnd > a.loopStart ? static_cast<int>(std::min(loopEnd, static_cast<long>(frames))) : a.loopStart + 1;
    a.loopMode = 1;
  }
  return a;
}

void finishZone(const Zone& z, vxnode::PolySamplerLayer::Zone& out) {
  if (z.sampleModes == 1 || z.sampleModes == 3) {
    // The file's loop plays as it is stored, its points chosen to meet
    // without a seam: a crossfade would mix in what follows the loop's end.
    out.loopCrossfadeFrames = vxnode::PolySamplerLayer::kNoLoopCrossfade;
    // Mode 3 loops while the key is held, then plays on to the sample's end.
    out.sustainLoop = z.sampleModes == 3 ? 1 : 0;
  }
  // The volume envelope's delay holds the sample back too: it starts when
  // the delay ends, its attack heard, not run through in silence.
  out.delayMs = z.delay > 0.0f ? static_cast<std::int32_t>(std::lround(std::min(z.delay, 3600.0f) * 1000.0f)) : 0;
  out.holdMs = z.hold > 0.0f ? z.hold * 1000.0f : -1.0f;
  out.holdKeyTimecents = static_cast<float>(z.keyToHold);
  out.decayKeyTimecents = static_cast<float>(z.keyToDecay);
  // The modulation envelope, as the filter's and the pitch's envelope.
  auto ms = [](float seconds) { return seconds > 0.0f ? seconds * 1000.0f : -1.0f; };
  const vxnode::PolySamplerLayer::EgSet modEnv{ms(z.modDelay), ms(z.modAttack), ms(z.modHold), ms(z.modDecay),
                                               1.0f - std::clamp(static_cast<float>(z.modSustain) * 0.001f, 0.0f, 1.0f),
                                               ms(z.modRelease), 0.0f, 1};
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
  out.noExtend = vxnode::PolySamplerLayer::kInstrumentKeys; // a bank's silent keys stay silent
  out.fileEnvelope = 1;
  out.pitchKeytrack = static_cast<float>(z.scaleTuning);
  if (z.exclusiveClass > 0) {
    out.chokeGroup = out.offBy = kExclusiveGroupBase + z.exclusiveClass;
    out.offMode = kOffTimed;
    out.offTimeMs = kExclusiveFadeMs;
    out.offReleased = 1;
  }
}

void centreLoop(SampleBuffer& s) {
  const long frames = static_cast<long>(s.left.size());
  const long start = s.loopStart, end = std::min(static_cast<long>(s.loopEnd), frames);
  if (start < 0 || end - start < 2) return;
  for (std::vector<float>* channel : {&s.left, &s.right}) {
    std::vector<float>& x = *channel;
    if (static_cast<long>(x.size()) < end) continue;
    double sum = 0.0;
    for (long i = start; i < end; ++i) sum += x[static_cast<std::size_t>(i)];
    const double dc = sum / static_cast<double>(end - start);
    if (std::fabs(dc) < kLeastDc) continue;
    for (long i = 0; i < static_cast<long>(x.size()); ++i)
      x[static_cast<std::size_t>(i)] -= static_cast<float>(i < start ? dc * static_cast<double>(i) / static_cast<double>(start) : dc);
  }
}

} // namespace sf2
