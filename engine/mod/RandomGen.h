#pragma once
// The four global random generators (matrix sources Rnd1..Rnd4) and the
// chaotic Lorenz source. Both advance once per control chunk.
#include <array>
#include <cstdint>

#include "engine/core/GlobalModParams.h"

namespace vxnode {

class RandomGenerators {
public:
  static constexpr int kCount = kNumRandomGenerators;
  static constexpr int kHistory = 16;
  enum Mode : std::int32_t { kPerlin = 0, kSampleHold, kLorenz, kGauss, kWalk, kPhi };
  static constexpr std::int32_t kSyncNote = 8;

  struct Gen {
    double phase = 0.0;
    float previous = 0.0f;
    float target = 0.0f;
    float smoothed = 0.0f;
    std::array<float, kHistory> history{};
    std::uint32_t written = 0;
  };

  // Advances the generators by n frames; writes each output (0 when unused).
  void tick(int n, double sampleRate, float tempo, float beatsPerBar, float chaosValue,
            const std::array<RandGenSettings, kCount>& settings, float* out);
  // Rate in Hz of a generator's settings at a tempo.
  static float rateOf(const RandGenSettings& s, float tempo, float beatsPerBar);

  std::array<Gen, kCount> gens{};
  std::uint32_t xorState = 0x2545F491u;
  double golden = 0.0;
  bool noteTrigger = false;

private:
  float draw_(Gen& g, std::int32_t mode, float chaosValue);
};

// The Lorenz system (sigma 10, rho 28, beta 8/3) stepped by explicit Euler
// at 3000 steps a second; its value is x / 22 clamped to -1..1.
class ChaosSource {
public:
  static constexpr int kMaxSteps = 4096;
  float advance(int frames, double sampleRate);
  void reset() {
    x = 0.1f;
    y = z = 0.0f;
    accumulator = 0.0f;
  }
  float value() const;
  float x = 0.1f, y = 0.0f, z = 0.0f;
  float accumulator = 0.0f;
};

} // namespace vxnode
