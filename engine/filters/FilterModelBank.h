#pragma once
// The 25 voice filter models and the dispatch from a model id to its class:
// one instance of every model class per filter, source group and side, with
// preparation, reset and the per-sample tick by id. The filter stage decides
// which filters a signal runs through; this decides how one of them runs.
#include <cstdint>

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

// One instance of every model class: the models of one filter, source group and side.
struct FilterModelBank {
  SvfZdfPoly svf; // "SVF" and "SVF2x"
  TransistorLadderPoly ladder;
  CombFilterPoly comb;
  FormantFilterPoly formant;
  DiodeLadderPoly diode;
  SemFilterPoly smooth;
  TB303Poly acid;
  MS20Poly scream;
  SacredBankPoly<9> fib;
  SacredBankPoly<10> fibPlus;
  FibInvFilterPoly fibInv;
  PhiFilterPoly phi;
  PhiPowerFilterPoly phiPow;
  SacredBankPoly<14> b369;
  SacredBankPoly<15> b369Plus;
  SacredBankPoly<16> pi;
  SacredBankPoly<17> piDig;
  SacredBankPoly<18> sqrt2;
  SacredBankPoly<19> sqrt3;
  SacredBankPoly<20> sqrt5;
  SacredBankPoly<21> lucas;
  SacredBankPoly<22> prime;
  SvfMorphPoly morph;
  PhaserCascadePoly phaser;

  // Preparation at the model rate: the switching classes (SVF, Smooth, Morph,
  // phaser) at their filter's working rate, the others at the fixed rate.
  void prepare(double fixedRate, double switchingRate);
  // Clears every signal memory; coefficients and settings stay.
  void reset();
  // Clears one lane of one model's memories.
  void resetLane(int model, int lane);
  // Runs one sample of a model (not the comb, which the stage pairs across sides).
  F8 tick(int model, F8 x);
  // Re-tunes one lane of a number-set model; other ids change nothing.
  void retuneLane(int model, int lane, float cutoff, float resonance, float mix);
};

// The phaser's rate when none is known, and the lowest it takes.
inline constexpr double kPhaserFallbackRate = 48000.0;
inline constexpr double kPhaserMinRate = 1000.0;

} // namespace vxnode
