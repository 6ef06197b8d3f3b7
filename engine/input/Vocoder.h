#pragma once
// A 24-band channel vocoder: the band envelopes of a modulator open the
// same bands of a carrier. A noise carrier takes the high consonant bands
// (sibilance) and fills in while the carrier is quiet, a per-band
// normaliser flattens the carrier so every band can speak, and a ceiling
// keeps the result no louder than the carrier. Nothing allocates.
#include <array>
#include <cstdint>

#include "engine/core/Biquad.h"

namespace vxnode {

class Vocoder {
public:
  static constexpr int kBands = 24;
  static constexpr int kSections = 3;

  Vocoder();
  void prepare(double sampleRate);
  void reset();
  void setAttack(float ms);
  void setRelease(float ms);
  void setTargets(float mix, float sibilance) {
    targetMix_ = mix;
    targetSib_ = sibilance;
  }
  // Reset also starts the smoothed mix and sibilance at these.
  void setCurrent(float mix, float sibilance) {
    mix_ = targetMix_ = mix;
    sib_ = targetSib_ = sibilance;
  }
  float currentMix() const { return mix_; }
  void setFill(bool on) { fill_ = on; }
  // Modulator read only; the carrier buffers are overwritten with the result.
  void processBlock(const float* modL, const float* modR, float* carL, float* carR, int n);

  // Band k's gain at a frequency in Hz (the three sections together).
  double bandGainAt(int k, double hz) const;
  static double bandLow(int k);
  static double noiseOffset(int k);

private:
  struct Section {
    float a1 = 0.0f, a2 = 0.0f;
  };
  struct State {
    float s1 = 0.0f, s2 = 0.0f;
  };
  void designBand_(int k, double lo, double hi, double fs);
  float runBand_(int k, std::array<State, kSections>& st, float x) const {
    const float g = gain_[static_cast<std::size_t>(k)];
    for (int s = 0; s < kSections; ++s) {
      const Section& c = sections_[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)];
      State& z = st[static_cast<std::size_t>(s)];
      const float y = g * x + z.s1;
      z.s1 = z.s2 - c.a1 * y;
      z.s2 = -g * x - c.a2 * y;
      x = y;
    }
    return x;
  }
  void coefficients_();

  double rate_ = 44100.0;
  float attackMs_ = 0.5f, releaseMs_ = 5.0f;
  float sib_ = 0.5f, mix_ = 1.0f, targetMix_ = 1.0f, targetSib_ = 0.5f;
  float attackCoef_ = 1.0f, releaseCoef_ = 1.0f;
  float pow80_ = 0.0f, peak500_ = 0.0f, pow20_ = 0.0f, peak2s_ = 0.0f;
  bool fill_ = false;
  std::array<std::array<Section, kSections>, kBands> sections_{};
  std::array<float, kBands> gain_{};
  std::array<float, kBands> noiseOffset_{};
  std::array<Biquad, kBands> envLp_{};
  std::array<std::array<State, kSections>, kBands> modState_{}, carL_{}, carR_{};
  std::array<float, kBands> env_{}, power_{}, norm_{};
  float carrierPower_ = 0.0f, carrierPeak_ = 0.0f;
  float modPeak_ = 0.0f, lr_ = 0.0f, modPower_ = 0.0f, polarity_ = 1.0f, polaritySmoothed_ = 1.0f;
  float refEnv_ = 0.0f, outEnv_ = 0.0f, ceilingGain_ = 1.0f;
  std::int64_t counter_ = 0;
  std::uint32_t noise_ = 0x2545F491u;
};

} // namespace vxnode
