#pragma once
// Vowel formant bank over eight lanes: four parallel band-pass sections on the
// formants of a vowel, interpolated over A, E, I, O, U, with an openness that
// moves the first formant, a shift that follows the cutoff and a Q control.
#include "engine/filters/BiquadPoly.h"

#include <cstdint>

namespace vxformant {

struct Band {
  float freq;
  float q;
  float gain;
};

constexpr int kVowels = 5;
constexpr int kFormants = 4;
constexpr float kF[kVowels][kFormants] = {
    {730, 1090, 2440, 3500}, {530, 1840, 2480, 3500}, {270, 2290, 3010, 3500}, {570, 840, 2410, 3500}, {300, 870, 2240, 3500}};
constexpr float kBW[kVowels][kFormants] = {
    {90, 110, 130, 200}, {60, 100, 120, 200}, {40, 90, 110, 200}, {80, 100, 120, 200}, {60, 100, 120, 200}};
// 0, -3, -6 and -9 dB.
constexpr float kGain[kFormants] = {1.0f, 0.70794576f, 0.50118721f, 0.35481339f};

// The four formant bands of a vowel position 0..1 (A, E, I, O, U).
void bands(float vowel, float open, float shift, float qControl, double sampleRate, Band* out);

// What the bands take from the vowel, the opening and the rate: worked out
// once, so a gliding shift or Q costs only the per-lane rest.
struct VowelBase {
  float freq[kFormants];
  float width[kFormants];
  float open; // the first formant's factor
  float cap;
};
VowelBase vowelBase(float vowel, float open, double sampleRate);
// The Q factor of a Q control 0..1.
float qFactor(float qControl);
// The bands of a base at a shift and a Q factor (bands() with the same inputs).
void bandsOf(const VowelBase& base, float shift, float qf, Band* out);

} // namespace vxformant

namespace vxnode {

class alignas(32) FormantFilterPoly {
public:
  static constexpr int kBands = vxformant::kFormants;
  FormantFilterPoly();

  void setVowel01(float v);
  void setOpen01(float a);
  void setCutoff(float cutoff);
  void applyVowelLane(int lane);
  // The lane is recomputed at the next step however many of its controls
  // were pushed meanwhile; the step sees what applyVowelLane would have set.
  void markVowelLane(int lane) { pendingLanes |= (1u << lane) & 0xFFu; }
  void applyMarkedLanes();
  // Marked lanes whose controls match a peer's bit for bit take the peer's
  // designed bands instead of designing them again (left and right sides,
  // source groups of one slot).
  void adoptMarkedLanesFrom(const FormantFilterPoly& peer);
  void prepare(double rate);
  void reset();
  void resetLane(int lane);
  // Formant shift from a cutoff: one octave per decade, 1 at 2 kHz, within 0.25..2.
  static float shiftForCutoff(float cutoff);
  F8 tick(F8 x);

  BiquadPoly band[kBands];
  F8 formantGain[kBands];
  float vowel = 0.0f;
  float q = 8.0f;
  float shift = 1.0f;
  float open = 0.5f;
  std::uint32_t restartRequest = 0;
  std::uint32_t rampLanes = 0;
  alignas(32) std::int32_t rampCount[8] = {};
  std::int32_t rampLength = 32;
  float rampInv = 1.0f / 32.0f;
  alignas(32) float laneShift[8];
  alignas(32) float laneQ[8];
  std::uint32_t pendingLanes = 0;

private:
  void restoreGainsAndApplyAll_();
  void refreshBase_();
  void forgetLanes_();
  // The lane's bands are those of its present controls.
  bool laneCurrent_(int lane) const;

  // The inputs each lane's bands were last worked out from (bit patterns);
  // equal inputs give equal bands, so a lane whose inputs stand is left alone.
  struct LaneInputs {
    std::uint32_t shift = 0, qControl = 0, base = 0;
    float qf = 0.0f;
    bool qSet = false;
  };
  vxformant::VowelBase base_{};
  std::uint32_t baseSerial_ = 0;
  std::uint32_t baseVowel_ = 0, baseOpen_ = 0;
  double baseRate_ = -1.0;
  LaneInputs laneIn_[8];
};

} // namespace vxnode
