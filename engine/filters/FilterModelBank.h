#pragma once
// The 25 voice filter models and the dispatch from a model id to its class:
// one instance of every model class per filter, source group and side, with
// preparation, reset and the per-sample tick by id. The filter stage decides
// which filters a signal runs through; this decides how one of them runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/filters/CombFilterPoly.h"
#include "engine/filters/FormantFilterPoly.h"
#include "engine/filters/LadderPoly.h"
#include "engine/filters/PhaserCascadePoly.h"
#include "engine/filters/SacredBankPoly.h"
#include "engine/filters/SvfPoly.h"

namespace vxnode {

// Model ids of the voice filters.
enum FilterModelId : std::int32_t {
  kFltSvf = 0, kFltLadder = 1, kFltComb = 2, kFltFormant = 3, kFltDiode = 4, kFltSvf2x = 5, kFltSmooth = 6,
  kFltAcid = 7, kFltScream = 8, kFltFib = 9, kFltFibPlus = 10, kFltFibInv = 11, kFltPhi = 12, kFltPhiPow = 13,
  kFlt369 = 14, kFlt369Plus = 15, kFltPi = 16, kFltPiDig = 17, kFltSqrt2 = 18, kFltSqrt3 = 19, kFltSqrt5 = 20,
  kFltLucas = 21, kFltPrime = 22, kFltMorph = 23, kFltPhaser = 24,
};
inline constexpr int kFilterModelCount = 25;
// The labels of the 25 models, by id.
extern const char* const kFilterModelLabels[kFilterModelCount];

// The number-set models of one filter, side by side in one storage: only one
// of them runs at a time, and a model change clears every model's signal
// memory and retunes every lane, so the model selected last is the only one
// whose state can sound. Holding one instead of all eleven saves most of a
// filter's memory (each set keeps up to 20 band-passes of eight lanes).
class NumberSetSlot {
public:
  NumberSetSlot() = default;
  NumberSetSlot(const NumberSetSlot&) = delete;
  NumberSetSlot& operator=(const NumberSetSlot&) = delete;

  static constexpr bool isNumberSet(int model) {
    return model == kFltFib || model == kFltFibPlus || (model >= kFlt369 && model <= kFltPrime);
  }
  // The model held, or -1 before the first number set is selected.
  int held() const { return held_; }
  // Makes `model` the one held, built and prepared at `rate` with its memory
  // at rest; another number set held before is dropped, and a model that is
  // not a number set leaves the slot as it is. No allocation.
  void hold(int model, double rate);
  template <int N> SacredBankPoly<N>& as() { return *std::launder(reinterpret_cast<SacredBankPoly<N>*>(storage_)); }

private:
  static constexpr std::size_t kBytes = std::max({sizeof(SacredBankPoly<9>), sizeof(SacredBankPoly<10>),
                                                  sizeof(SacredBankPoly<14>), sizeof(SacredBankPoly<15>),
                                                  sizeof(SacredBankPoly<16>), sizeof(SacredBankPoly<17>),
                                                  sizeof(SacredBankPoly<18>), sizeof(SacredBankPoly<19>),
                                                  sizeof(SacredBankPoly<20>), sizeof(SacredBankPoly<21>),
                                                  sizeof(SacredBankPoly<22>)});
  alignas(32) unsigned char storage_[kBytes];
  std::int32_t held_ = -1;
};

// One instance of every other model class and the number-set slot: the
// models of one filter, source group and side.
struct FilterModelBank {
  SvfZdfPoly svf; // "SVF" and "SVF2x"
  TransistorLadderPoly ladder;
  CombFilterPoly comb;
  FormantFilterPoly formant;
  DiodeLadderPoly diode;
  SemFilterPoly smooth;
  TB303Poly acid;
  MS20Poly scream;
  FibInvFilterPoly fibInv;
  PhiFilterPoly phi;
  PhiPowerFilterPoly phiPow;
  SvfMorphPoly morph;
  PhaserCascadePoly phaser;
  NumberSetSlot numberSet;
  double numberSetRate = 0.0; // the number sets' rate, from the last preparation

  // Preparation at the model rate: the switching classes (SVF, Smooth, Morph,
  // phaser) at their filter's working rate, the others at the fixed rate.
  void prepare(double fixedRate, double switchingRate);
  // The model its filter runs from now on: a number set is built in the slot
  // when it is not the one held. Call it before the model's first tick.
  void select(int model);
  // Clears every signal memory; coefficients and settings stay.
  void reset();
  // Clears one lane of one model's memories.
  void resetLane(int model, int lane);
  // Runs one sample of a model (not the comb, which the stage pairs across
  // sides); a number set runs only when it is the one selected.
  F8 tick(int model, F8 x);
  // Re-tunes one lane of a number-set model; other ids change nothing.
  void retuneLane(int model, int lane, float cutoff, float resonance, float mix);

private:
  template <class Fn> void forHeldNumberSet(Fn&& fn);
  template <int N> F8 heldTick(int model, F8 x);
};

// The phaser's rate when none is known, and the lowest it takes.
inline constexpr double kPhaserFallbackRate = 48000.0;
inline constexpr double kPhaserMinRate = 1000.0;

} // namespace vxnode
