#pragma once
// The patch values of one voice filter and one voice envelope, gathered from
// the parameter block as the mirroring writes them, so that patch application
// reads the three filters and six envelopes alike.
#include <array>
#include <cstdint>

namespace vxnode {

struct TestParams;

// One voice filter: binds of the three oscillators and of the noise and
// mini-sampler group, type, model, cutoff (Hz), resonance 0..1, key tracking,
// envelope amount and drive (each as a matrix value, absent at -2 or below,
// and a plain value), mix, slope (1 = 24 dB), cross-FM, comb, SVF morph, the
// vowel (0..1), vowel morph, formant opening, phaser polarity and the filter
// envelope.
struct FilterPatch {
  std::array<std::uint8_t, 3> oscBind{};
  std::uint8_t noiseBind = 0;
  std::int32_t type = 0;
  std::int32_t model = 0;
  float cutoff = 1000.0f;
  float res = 0.0f;
  float keyTrackMatrix = -3.0f, keyTrack = 0.0f;
  float envAmountMatrix = -3.0f, envAmount = 0.0f;
  float driveMatrix = -3.0f, drive = 0.0f;
  float mix = 1.0f;
  std::int32_t slope = 0;
  float crossFm = 0.0f;
  float combFeedback = 0.0f, combDamp = 0.0f, combCross = 0.0f;
  std::int32_t combPolarity = 0;
  float svfMorph = 0.0f;
  float vowel = 0.0f, vowelMorph = 0.0f, formantOpen = 0.0f;
  std::int32_t phaserPolarity = 0;
  float envDelayMs = 0.0f, envAttackMs = 10.0f, envHoldMs = 0.0f, envDecayMs = 100.0f, envSustain = 0.7f,
        envReleaseMs = 300.0f;
  float envAttackCurve = 0.0f, envDecayCurve = 0.0f, envReleaseCurve = 0.0f;
};

// One voice envelope (the first is the amplitude envelope): times in ms,
// sustain 0..1, curves -1..1, loop, loop amount, tempo sync index, mode (0
// DAHDSR, 1 multi-point), retrigger (0 Retrig, 1 Legato), polarity, key
// tracking -1..1 and mix.
struct EnvelopePatch {
  float delayMs = 0.0f, attackMs = 1.0f, holdMs = 0.0f, decayMs = 300.0f, sustain = 1.0f, releaseMs = 300.0f;
  float attackCurve = 0.0f, decayCurve = 0.0f, releaseCurve = 0.0f;
  std::int32_t loop = 0;
  float loopAmount = 0.0f;
  std::int32_t sync = 0;
  std::int32_t mode = 0;
  std::int32_t retrig = 0;
  std::int32_t polarity = 0;
  float keyTrack = 0.0f;
  float mix = 1.0f;
};

FilterPatch filterPatch(const TestParams& p, int filter);
EnvelopePatch envelopePatch(const TestParams& p, int envelope);

} // namespace vxnode
