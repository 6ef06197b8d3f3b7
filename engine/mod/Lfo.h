#pragma once
// The LFO behind the eight global LFOs, the per-voice LFO lanes and the
// chorus modulation: nine shapes (two random, a drawn table, a step
// sequence), free or transport-locked phase, loop or one-shot, delay with
// fade-in, and a stereo partner at a shifted phase. Random values come from
// a hash of a counter, so transport-locked random shapes repeat exactly.
#include <array>
#include <cstdint>

#include "engine/mod/Node.h"

namespace vxnode {

struct StepSeq;

// Cycle lengths in quarter-note beats of the 32 sync divisions (bar rows in
// 4/4); indices above 31 use 31.
float syncBeats(int index);
// Beats of a division with bar rows scaled to beatsPerBar (4 when <= 0.1).
float syncBeatsInBar(int index, float beatsPerBar);

class Lfo : public Node {
public:
  enum Shape : std::int32_t {
    kSine = 0, kTriangle, kSawUp, kSawDown, kSquare, kSampleHold, kSmoothRandom, kCustom, kStep
  };
  static constexpr std::uint32_t kNoCycle = 0x80000000u;
  static constexpr std::uint32_t kDefaultSeed = 0xA25D1337u;
  // LFO k of a set seeds its random draws k steps on from the default, so
  // LFOs set alike never draw the same values.
  static constexpr std::uint32_t kSeedStep = 0x85EBCA6Bu;
  static constexpr std::uint32_t seedOf(int k) { return kDefaultSeed + static_cast<std::uint32_t>(k) * kSeedStep; }
  // The shape parameters' values "Sine", "Saw", "Square", "Tri", "S&H",
  // "Custom", "Step", "Saw Dn", "Rnd LP" in internal ids.
  static int shapeIdOfParam(int value);

  void prepare(double sampleRate, int maxBlock) override;
  void reset() override;

  void setRate(float hz);
  float rate() const { return rate_; }
  double increment() const { return inc_; }
  void setShape(int id) {
    shape = id;
    recompute = 1;
  }

  float shapeAtPure(double p) const;
  float shapeAt(double p, int n);
  float tickTail_(float raw);
  float tickByN(int n);
  void setTransportPhase01(std::uint32_t cycle, double phase01, double increment);
  float stereoPartner(int side, float offset);
  // The delay and fade-in gain at the current elapsed count.
  float gain() const;
  double effectivePhase() const;
  // The raw shape of one per-sample step at the effective phase, with the
  // step gate and the unipolar mapping applied.
  float rawForTick();

  // Note path: restart at a phase, or only the delay and fade-in.
  void retrigger(double newPhase);
  void restartDelay() { elapsed = 0.0; }

  // Settings.
  std::int32_t shape = kSine;
  float depth = 1.0f;
  float phaseOffset = 0.0f;
  float fadeIn = 0.0f; // samples
  float delay = 0.0f;  // samples
  std::int32_t mode = 0; // 0 loop, 1 one-shot
  std::uint8_t unipolar = 0;
  std::uint32_t seed = kDefaultSeed;
  // The values every voice must agree on (those of a transport-locked cycle
  // and of the stereo partner) hash this seed instead while the flag is set;
  // free-running draws keep the LFO's own seed.
  std::uint32_t altSeed = 0;
  std::uint8_t useAltSeed = 0;
  const float* table = nullptr;
  std::int32_t tableLength = 0;
  const StepSeq* stepSeq = nullptr;
  // Note-path settings: restart at startPhase on notes, retrigger switch.
  std::int32_t phaseMode = 0;
  float startPhase = 0.0f;
  std::uint8_t retrigger_ = 0;

  // State.
  double phase = 0.0;
  float prevPhase = 0.0f;
  float held = 0.0f, smoothTarget = 0.0f, smoothValue = 0.0f;
  double elapsed = 0.0;
  std::uint8_t stepGateClosed = 0;
  std::uint8_t oneShotDone = 0;
  std::array<float, 2> partnerValue{};
  std::array<std::uint8_t, 2> partnerStarted{};
  std::uint32_t counter = kNoCycle;
  std::uint8_t cycleValid = 0;
  float lastOutput = 0.0f, lastRaw = 0.0f, storedOutput = 0.0f;
  float xfadeSource = 0.0f, xfadePhase = 0.0f, xfadeAmount = 0.0f;
  std::uint8_t transportLocked = 0;
  double lastTransportInc = -1.0;
  std::uint8_t recompute = 1;

private:
  std::uint32_t seed_() const { return useAltSeed ? altSeed : seed; }
  float draw_();
  float hashCycle_(std::uint32_t c) const;
  float stepValue_(double p, bool& gateClosed) const;
  float gated_(double p, bool* gateClosed) const;

  float rate_ = 1.0f;
  double inc_ = 1.0 / 44100.0;
  float smoothCoef_ = 0.0f;
  float defaultFade_ = 220.5f;
  float xfadeStep_ = 0.0f;
};

class LfoPoly {
public:
  static constexpr int kLanes = 8;
  const std::array<float, kLanes>& tick();
  void setMode(int mode);

  std::array<Lfo, kLanes> lanes{};
  std::array<float, kLanes> out{};
};

} // namespace vxnode
