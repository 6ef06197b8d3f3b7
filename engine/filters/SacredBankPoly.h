#pragma once
// The number-set family: parallel band-pass banks tuned to the cutoff times a
// set of numbers, the Fibonacci notch cascade and the two golden-ratio models.
// Every one fades its coloured part away near the top of the audio band.
#include "engine/filters/BiquadPoly.h"
#include "engine/filters/SvfPoly.h"

#include <cstdint>

namespace vxsacred {

constexpr int kMaxBands = 20;
constexpr double kPhi = 1.618033988749895;
constexpr double kPhi2 = 2.618033988749895;
constexpr double kPhi3 = 4.23606797749979;

struct BankSpec {
  std::int32_t id;
  const char* name;
  std::int32_t bands;
  std::int32_t constantQ;
  std::int32_t satMode;  // 0 none, 1 tanh, 2 cubic
  double drive;
  std::int32_t postMode; // 0 none, 1 one-pole low-pass, 2 four all-passes
  double postRatio;
  double wetNorm;
  double lowRatio;
  double ratio[kMaxBands];
  double qMul[kMaxBands];
  double gain[kMaxBands];
};

// The record of a bank model id (9, 10, 14..22), or null for any other id.
const BankSpec* bankSpec(int id);

// Band counts by model id, fixed per bank instantiation.
constexpr int bankBands(int id) {
  switch (id) {
  case 9: return 14;
  case 10: return 15;
  case 18: case 19: return 12;
  case 20: return 8;
  case 21: return 14;
  default: return 20;
  }
}

constexpr double kFibInvRatios[8] = {1, 1, 2, 3, 5, 8, 13, 21};

// Ceiling and fade of the family at a sample rate.
struct Fade {
  double ceiling; // min(0.45 sr, 20500)
  double start;   // min(0.4 sr, 18000)
  explicit Fade(double rate);
  double at(double f) const;
};

double smoothstep(double t);

} // namespace vxsacred

namespace vxnode {

template <int N>
class alignas(32) SacredBankPoly {
public:
  static constexpr int kBands = vxsacred::bankBands(N);
  static constexpr bool kHasAllpass = (N == 21);
  static constexpr int kAllpasses = kHasAllpass ? 4 : 0;

  SacredBankPoly();
  void apply_(int lane, double cutoff, double resonance, double mix);
  void prepare(double rate);
  void resetLane(int lane);
  void reset();
  F8 tick(F8 x);

  const vxsacred::BankSpec* spec;
  BiquadPoly band[kBands];
  BiquadPoly allpass[kHasAllpass ? 4 : 1];
  F8 bandGain[kBands];
  alignas(32) float pendingBandGain[kBands][8] = {};
  alignas(32) float pendingWet[8] = {};
  alignas(32) float pendingDry[8] = {};
  alignas(32) float pendingSmooth[8] = {};
  F8 wet, dry, smooth;
  F8 smoothState;
  F8 drive = F8(1.0f), invDrive = F8(1.0f);
  double sampleRate = 44100.0;
  std::uint8_t pending = 1;
  std::int32_t ceilingMask[8] = {};
  double lastRes[8] = {};
};

class alignas(32) FibInvFilterPoly {
public:
  static constexpr int kNotches = 8;
  void apply_(int lane, double cutoff, double resonance, double mix);
  void prepare(double rate);
  void resetLane(int lane);
  void reset();
  F8 tick(F8 x);

  BiquadPoly notch[kNotches];
  F8 depth[kNotches];
  alignas(32) float pendingDepth[kNotches][8] = {};
  std::uint8_t pending = 1;
  F8 wet = F8(1.0f);
  F8 dry;
  double sampleRate = 44100.0;
};

class alignas(32) PhiFilterPoly {
public:
  void setLane(int lane, double cutoff, double resonance, double mix);
  void set(double cutoff, double resonance, double mix);
  void prepare(double rate);
  void resetLane(int lane);
  void reset();
  F8 tick(F8 x) {
    if (pending) {
      peakLevel = F8::load(pendingPeakLevel);
      pending = 0;
    }
    const F8 yL = low.tick(x);
    const F8 yP = peak.tick(x);
    return dry * x + wet * (yL + peakLevel * yP);
  }

  SvfZdfPoly low;
  SvfZdfPoly peak;
  alignas(32) float pendingPeakLevel[8] = {};
  std::uint8_t pending = 1;
  F8 peakLevel;
  F8 wet = F8(1.0f);
  F8 dry;
  double sampleRate = 44100.0;
};

class alignas(32) PhiPowerFilterPoly {
public:
  static constexpr double kPrepareHz = 2000.0;
  void setLane(int lane, double cutoff, double resonance, double mix);
  // The owners' preparation: three low-pass sections staggered by phi powers of 2 kHz.
  void prepare(double rate);
  void resetLane(int lane);
  void reset();
  F8 tick(F8 x) { return dry * x + wet * stage[2].tick(stage[1].tick(stage[0].tick(x))); }

  SvfZdfPoly stage[3];
  F8 wet = F8(1.0f);
  F8 dry;
};

// Q of the golden-ratio sections from the family's resonance: 2..4 gives 0.7, 16 and above 12.
float phiSectionQ(double resonance);

// ---- bank per-sample step ----

template <int N>
inline F8 SacredBankPoly<N>::tick(F8 x) {
  if (pending) {
    for (int j = 0; j < kBands; ++j) bandGain[j] = F8::load(pendingBandGain[j]);
    wet = F8::load(pendingWet);
    dry = F8::load(pendingDry);
    smooth = F8::load(pendingSmooth);
    pending = 0;
  }
  F8 S;
  for (int j = 0; j < kBands; ++j) S = S + bandGain[j] * band[j].tick(x);
  if constexpr (N == 10 || N == 16) {
    S = tanhLanesSkip0(drive * S) * invDrive;
  } else if constexpr (N == 22) {
    const F8 u = vxsimd::clamp(drive * S, F8(-1.0f), F8(1.0f));
    S = (u - u * u * u / F8(3.0f)) * invDrive;
  } else if constexpr (N == 19) {
    smoothState = smoothState + smooth * (S - smoothState);
    S = smoothState;
  } else if constexpr (N == 21) {
    for (int i = 0; i < 4; ++i) S = allpass[i].tick(S);
  }
  return dry * x + wet * S;
}

extern template class SacredBankPoly<9>;
extern template class SacredBankPoly<10>;
extern template class SacredBankPoly<14>;
extern template class SacredBankPoly<15>;
extern template class SacredBankPoly<16>;
extern template class SacredBankPoly<17>;
extern template class SacredBankPoly<18>;
extern template class SacredBankPoly<19>;
extern template class SacredBankPoly<20>;
extern template class SacredBankPoly<21>;
extern template class SacredBankPoly<22>;

} // namespace vxnode
