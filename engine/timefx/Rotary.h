#pragma once
// Rotary speaker: the mono sum is split into three bands by Linkwitz-Riley
// crossovers, and each band plays through its own virtual rotor: a Doppler
// delay following the rotor's distance, an amplitude dip when it faces away
// and an equal-power pan following its lateral position.
#include <array>
#include <cstdint>
#include <vector>

namespace vxnode::timefx {

class Rotary {
public:
  static constexpr std::array<float, 3> kRadius = {0.22f, 0.19f, 0.15f};
  static constexpr float kSpeedOfSound = 343.0f;

  struct Band {
    int shape = 0;
    float rateSmooth = 1.0f, rate = 1.0f;
    float depthSmooth = 0.5f, depth = 0.5f;
    float levelSmooth = 1.0f, level = 1.0f;
    float delayMs = 0.0f;
    float phase = 0.0f;
    float rndA = 0.0f, rndB = 0.0f, rndC = 0.0f;
    float curDelay = 3.0f;
  };

  Rotary();
  void prepare(double rate);
  void reset();
  void processBlock(float* left, float* right, int n);
  void idleClockTick(int n);
  float xOf_(const Band& b, float offset) const;
  bool active() const { return mix >= 0.001f || mixSmooth >= 0.001f; }

  double sampleRate = 48000.0;
  std::vector<float> delayLo, delayMid, delayHi;
  int mask = 0;
  int writePos = 0;
  std::array<float, 5> lowCrossLp{}, lowCrossHp{}, highCrossLp{}, highCrossHp{};
  std::array<float, 24> crossState{};
  std::array<Band, 3> bands{};
  float mixSmooth = 0.0f, mix = 0.0f;
  float widthSmooth = 0.7f, width = 0.7f;
  float dopplerSmooth = 0.5f, doppler = 0.5f;
  float lowXSmooth = 250.0f, lowX = 250.0f;
  float highXSmooth = 2000.0f, highX = 2000.0f;
  std::uint32_t rngState = 0;
  std::int64_t clockNow = 0;
  std::int64_t clockRef = -(std::int64_t{1} << 40);
  int mixHold = 0;

private:
  void design_();
  float dopplerTarget_(int b, const Band& band, float depth, float dopplerAmount) const;
  void stepBand_(Band& band, float inc);
};

} // namespace vxnode::timefx
