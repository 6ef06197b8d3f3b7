#pragma once
// Global modulation sources as the engine's note handling drives them: the
// ADSR envelopes, their paired multi-point envelopes and the LFOs. Only the
// state that note starts and releases touch lives here.
#include <cstdint>
#include <vector>

namespace vxnode {

class AdsrEnv {
public:
  enum Stage : std::uint8_t { kIdle = 0, kDelay, kAttack, kHold, kDecay, kSustain, kRelease };
  static constexpr float kNoKey = -1e8f;
  static constexpr float kIdleLevel = 1e-5f;
  static constexpr float kMinReleaseStart = 1e-4f;

  // Starts the envelope for a key, in its delay when it has one.
  void onNoteOn(int key, float velocity) {
    keyRef = static_cast<float>(key);
    lastVelocity = velocity;
    stage = delayLength > 0 ? kDelay : kAttack;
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
  std::int32_t delayLength = 0;   // samples
  std::int64_t stageCounter = 0;
};

class MultiPointEnv {
public:
  enum State : std::uint8_t { kIdle = 0, kRunning, kHolding, kReleasing, kFinished };
  struct Point {
    double time = 0.0;
    float level = 0.0f;
  };
  static constexpr std::size_t kReservedPoints = 64;
  static constexpr float kMinLoopTime = 0.001f;
  static constexpr float kNoLoop = -1.0f;

  MultiPointEnv() { points.reserve(kReservedPoints); }

  // Starts again from the first point with a key-tracking factor.
  void restart(float ktFactor) {
    keyTrackFactor = ktFactor;
    loopTime = loopSetting > kMinLoopTime ? loopSetting : kNoLoop;
    state = sustainPoint < 1 ? kHolding : kRunning;
    position = 0.0;
    segmentTime = 0.0;
    finished = 0;
    segmentEnd = -1.0f;
    if (loopTime == kNoLoop) startLevel = points.empty() ? 0.0f : points.front().level;
  }
  // Releases from the current level at the sustain point; an envelope whose
  // sustain point is its last has nothing left to play.
  void release() {
    if (state == kIdle || state == kFinished) return;
    startLevel = level;
    if (sustainPoint + 1 >= static_cast<int>(points.size())) {
      state = kFinished;
      finished = 1;
      return;
    }
    state = kReleasing;
    segmentTime = 0.0;
  }
  void reset() {
    state = kIdle;
    level = 0.0f;
    finished = 0;
  }
  std::vector<Point> points;
  std::int32_t sustainPoint = 0;
  float loopSetting = 0.0f;
  float loopTime = kNoLoop;
  std::uint8_t state = kIdle;
  std::uint8_t finished = 0;
  float level = 0.0f;
  float startLevel = 0.0f;
  float segmentEnd = -1.0f;
  float keyTrackFactor = 1.0f;
  double position = 0.0;
  double segmentTime = 0.0;
};

class Lfo {
public:
  static constexpr int kShapeSmoothRandom = 5;
  static constexpr int kShapeSampleHold = 6;
  static constexpr std::uint32_t kSeed = 0x9E3779B9u;
  static constexpr std::uint32_t kDefaultLaneSeed = 0xA25D1337u;

  // Stores the rate and the block limit; the first preparation resets the node.
  void prepare(double rate, int maxBlock) {
    sampleRate = rate;
    blockLimit = maxBlock;
    if (!initialised) {
      initialised = 1;
      reset();
    }
  }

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
    genState = seed;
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
  // Random generator of a voice LFO lane: its own seed, and the seed shared
  // by the eight lanes for values that must agree across voices.
  std::uint32_t seed = kDefaultLaneSeed;
  std::uint32_t genState = kDefaultLaneSeed;
  std::uint32_t sharedSeed = 0;
  std::uint8_t useSharedSeed = 0;
  std::uint8_t initialised = 0;
  double sampleRate = 44100.0;
  std::int32_t blockLimit = 0;
  std::int32_t shape = 0;
  std::int32_t phaseMode = 0;  // 1 = start phase
  std::int32_t phaseHoldMode = 0;
  std::int64_t delayElapsed = 0;
  std::uint8_t retrigger_ = 0; // retrigger switch
  std::uint8_t followsTransport = 0;
  std::uint8_t retriggered = 0;
};

} // namespace vxnode
