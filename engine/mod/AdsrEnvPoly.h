#pragma once
// Eight-lane ADSR envelope of a voice core: one envelope per voice, all eight
// advanced together by one tick per sample.
#include <cstdint>

#include "engine/simd/Vec8.h"

namespace vxnode {

class AdsrEnvPoly {
public:
  static constexpr int kLanes = 8;
  enum Stage : std::uint8_t { kIdle = 0, kDelay, kAttack, kHold, kDecay, kSustain, kRelease };

  AdsrEnvPoly() = default;
  AdsrEnvPoly(float delayS, float attackS, float holdS, float decayS, float releaseS, float sustainLevel)
      : delay(delayS), attack(attackS), hold(holdS), decay(decayS), release(releaseS), sustain(sustainLevel) {
    for (float& s : laneSustain) s = sustainLevel;
  }

  // Stores the rate, derives the per-sample rates and returns every lane to idle.
  void prepare(double rate) {
    sampleRate = rate;
    recalcRates_();
    for (int l = 0; l < kLanes; ++l) resetLane(l);
  }
  void resetLane(int lane) {
    stage[lane] = kIdle;
    level[lane] = 0.0f;
    laneSustain[lane] = sustain;
  }
  void noteOn(int lane) {
    stage[lane] = kAttack;
    laneSustain[lane] = sustain;
  }
  void noteOff(int lane) {
    if (stage[lane] != kIdle) stage[lane] = kRelease;
  }
  // Advances every lane by stepMul samples and returns the eight levels.
  vxsimd::F8 tick() {
    alignas(32) float out[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      float v = level[l];
      switch (stage[l]) {
      case kAttack:
        v += attackRate * stepMul;
        if (v >= 1.0f) {
          v = 1.0f;
          stage[l] = kDecay;
        }
        break;
      case kDecay:
        v -= decayRate * stepMul * (1.0f - laneSustain[l]);
        if (v <= laneSustain[l]) {
          v = laneSustain[l];
          stage[l] = kSustain;
        }
        break;
      case kSustain:
        v = laneSustain[l];
        break;
      case kRelease:
        v -= releaseRate * stepMul;
        if (v <= 0.0f) {
          v = 0.0f;
          stage[l] = kIdle;
        }
        break;
      default:
        v = 0.0f;
        break;
      }
      level[l] = v;
      out[l] = v;
    }
    return vxsimd::F8::load(out);
  }
  void recalcRates_() {
    const float sr = static_cast<float>(sampleRate);
    attackRate = 1.0f / maxOne_(sr * attack);
    decayRate = 1.0f / maxOne_(sr * decay);
    releaseRate = 1.0f / maxOne_(sr * release);
  }

  // The step multiplier comes first: the tick may set it to advance idle envelopes in bigger steps.
  float stepMul = 1.0f;
  double sampleRate = 44100.0;
  float delay = 0.0f, attack = 0.001f, hold = 0.0f, decay = 0.1f, release = 0.05f, sustain = 1.0f;
  float attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
  float laneSustain[kLanes] = {};
  float level[kLanes] = {};
  std::uint8_t stage[kLanes] = {};

private:
  static float maxOne_(float x) { return x > 1.0f ? x : 1.0f; }
};

} // namespace vxnode
