#pragma once
// Global modulation sources as the engine's note handling drives them: the
// ADSR envelopes, their paired multi-point envelopes and the LFOs. Only the
// state that note starts and releases touch lives here.
#include <cstdint>

namespace vxnode {

class AdsrEnv {
public:
  enum Stage : std::uint8_t { kIdle = 0, kDelay, kAttack, kHold, kDecay, kSustain, kRelease };
  static constexpr float kNoKey = -1e8f;
  static constexpr float kIdleLevel = 1e-5f;
  static constexpr float kMinReleaseStart = 1e-4f;

  // Starts the envelope for a key.
  void onNoteOn(int key, float velocity) {
    keyRef = static_cast<float>(key);
    lastVelocity = velocity;
    stage = kAttack;
    stageCounter = 0;
  }
  // Enters the release, or goes idle when the level is already inaudible.
  void release() {
    if (stage == kIdle) return;
    if (level <= kIdleLevel) {
      stage = kIdle;
      level = 0.0f;
      return;
    }
    releaseStart = level > kMinReleaseStart ? level : kMinReleaseStart;
    stage = kRelease;
    stageCounter = 0;
  }
  void rescaleKt_() {}
  void reset() {
    stage = kIdle;
    level = 0.0f;
    keyRef = kNoKey;
  }

  std::uint8_t stage = kIdle;
  float level = 0.0f;
  float releaseStart = 0.0f;
  float lastVelocity = 0.0f;
  float keyRef = kNoKey;
  float keyPitch = 60.0f;
  float tuningOffset = 0.0f;
  float keyTracking = 0.0f;
  std::int32_t retriggerMode = 0; // 1 = legato
  std::int64_t stageCounter = 0;
};

class MultiPointEnv {
public:
  enum State : std::uint8_t { kIdle = 0, kRunning, kHolding, kReleasing, kFinished };
  void restart(float ktFactor) {
    keyTrackFactor = ktFactor;
    state = kRunning;
    position = 0.0;
  }
  void release() {
    if (state == kIdle || state == kFinished) return;
    state = kReleasing;
  }
  void reset() {
    state = kIdle;
    level = 0.0f;
  }
  std::uint8_t state = kIdle;
  float level = 0.0f;
  float keyTrackFactor = 1.0f;
  double position = 0.0;
};

class Lfo {
public:
  static constexpr int kShapeSmoothRandom = 5;
  static constexpr int kShapeSampleHold = 6;
  static constexpr std::uint32_t kSeed = 0x9E3779B9u;

  // Puts the phase back to its start and restarts the delay and fade-in.
  void retrigger(double newPhase) {
    phase = phaseHoldMode == 1 ? heldPhase : newPhase;
    retriggered = 1;
    if (shape == kShapeSampleHold || shape == kShapeSmoothRandom) {
      rng ^= rng << 13;
      rng ^= rng >> 17;
      rng ^= rng << 5;
      const float v = static_cast<float>(static_cast<std::int32_t>(rng)) * (1.0f / 2147483648.0f);
      if (shape == kShapeSampleHold)
        heldValue = v;
      else
        target = v;
    }
    restartDelay();
  }
  void restartDelay() { delayElapsed = 0; }
  void reset() {
    phase = 0.0;
    rng = kSeed;
    retriggered = 1;
    heldValue = 0.0f;
    target = 0.0f;
    delayElapsed = 0;
  }

  double phase = 0.0;
  double heldPhase = 0.0;
  float startPhase = 0.0f;
  float heldValue = 0.0f;
  float target = 0.0f;
  float value = 0.0f;
  std::uint32_t rng = kSeed;
  std::int32_t shape = 0;
  std::int32_t phaseMode = 0;  // 1 = start phase
  std::int32_t phaseHoldMode = 0;
  std::int64_t delayElapsed = 0;
  std::uint8_t retrigger_ = 0; // retrigger switch
  std::uint8_t followsTransport = 0;
  std::uint8_t retriggered = 0;
};

} // namespace vxnode
