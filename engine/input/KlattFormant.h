#pragma once
// A vowel imposed on the input by five resonant peaking sections at the
// formants of eight vowels, gliding between vowels without clicks, with a
// makeup gain per vowel so every vowel sits at a similar loudness.
#include <array>

#include "engine/core/Biquad.h"

namespace vxnode {

class KlattFormant {
public:
  static constexpr int kFormants = 5;
  static constexpr int kVowels = 8;
  using Set = std::array<Biquad, kFormants>;

  void prepare(double sampleRate);
  void reset();
  void setVowel(float position);
  void setMix(float m) { mixTarget_ = m; }
  void process(float* l, float* r, int n);

  float makeupDb(int row) const { return makeupDb_[static_cast<std::size_t>(row)]; }
  // Squared magnitude of a set of sections at a frequency in Hz.
  static double cascadePow2(const Set& s, double hz);
  // Designs position x (0..7) into a set at a rate.
  static void design(float x, Set& s, double rate);

private:
  void computeMakeup_();
  float makeupAt_(float x) const;

  std::array<float, kVowels> makeupDb_{};
  double rate_ = 48000.0;
  Set left_{}, right_{}, start_{}, target_{};
  float vowelTarget_ = 0.0f, vowelStart_ = 0.0f;
  bool designed_ = false, rampPending_ = false;
  float mixTarget_ = 1.0f, mix_ = 1.0f, mixCoef_ = 0.0f;
  bool mixStarted_ = false;
};

} // namespace vxnode
