/*
 * Dispatches preparation, reset, tuning and per-sample processing from a model id to the object
 * that implements it. Most models are permanent members, while the number sets share one storage
 * slot that select fills. The slot is built at the rate stored by the last prepare, and calls for
 * a number set that is not held do nothing or return a default F8. A model change therefore has to
 * go through select before retuneLane and tick.
 */
#include "engine/filters/FilterModelBank.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace vxnode {

// The order must follow FilterModelId, since the id is the index: entry 11 is "FibInv" and entry
// 23 is "Morph".
const char* const kFilterModelLabels[kFilterModelCount] = {
    "SVF", "Ladder", "Comb", "Formant", "Diode", "SVF2x", "Smooth", "Acid", "Scream", "Fib", "Fib+", "FibInv", "φ",
    "ΦPow", "369", "369+", "π", "πDig", "√2", "√3", "√5", "Lucas", "Prime", "Morph", "Phaser"};

namespace {
template <int N> void build(unsigned char* storage, double rate) {
  // hold builds a new set over the old one without running a destructor, which is sound just while
  // the sets have nothing to destroy.
  static_assert(std::is_trivially_destructible_v<SacredBankPoly<N>>);
  auto* set = new (storage) SacredBankPoly<N>();
  // Before the bank's first preparation a set stays as constructed, as the
  // other models do; the preparation prepares the set held.
  if (rate <= 0.0) return;
  set->prepare(rate);
  set->reset();
}
} // namespace

// Selecting the model already held returns early, so its memory and tuning survive. The template
// number in each case equals the model id, and as<N>() must later be called with that same number
// because the storage carries no type of its own.
void NumberSetSlot::hold(int model, double rate) {
  if (!isNumberSet(model) || model == held_) return;
  switch (model) {
  case kFltFib: build<9>(storage_, rate); break;
  case kFltFibPlus: build<10>(storage_, rate); break;
  case kFlt369: build<14>(storage_, rate); break;
  case kFlt369Plus: build<15>(storage_, rate); break;
  case kFltPi: build<16>(storage_, rate); break;
  case kFltPiDig: build<17>(storage_, rate); break;
  case kFltSqrt2: build<18>(storage_, rate); break;
  case kFltSqrt3: build<19>(storage_, rate); break;
  case kFltSqrt5: build<20>(storage_, rate); break;
  case kFltLucas: build<21>(storage_, rate); break;
  // isNumberSet has already filtered the ids, so kFltPrime is the one left for this branch.
  default: build<22>(storage_, rate); break;
  }
  held_ = model;
}

// Calls fn with the held set under its real type, so fn must compile for every set size. With
// nothing held, fn is not called.
template <class Fn> void FilterModelBank::forHeldNumberSet(Fn&& fn) {
  switch (numberSet.held()) {
  case kFltFib: fn(numberSet.as<9>()); break;
  case kFltFibPlus: fn(numberSet.as<10>()); break;
  case kFlt369: fn(numberSet.as<14>()); break;
  case kFlt369Plus: fn(numberSet.as<15>()); break;
  case kFltPi: fn(numberSet.as<16>()); break;
  case kFltPiDig: fn(numberSet.as<17>()); break;
  case kFltSqrt2: fn(numberSet.as<18>()); break;
  case kFltSqrt3: fn(numberSet.as<19>()); break;
  case kFltSqrt5: fn(numberSet.as<20>()); break;
  case kFltLucas: fn(numberSet.as<21>()); break;
  case kFltPrime: fn(numberSet.as<22>()); break;
  default: break;
  }
}

// The held test keeps the storage from being read as a type that was not built there.
template <int N> F8 FilterModelBank::heldTick(int model, F8 x) {
  return numberSet.held() == model ? numberSet.as<N>().tick(x) : F8();
}

void FilterModelBank::select(int model) { numberSet.hold(model, numberSetRate); }

void FilterModelBank::prepare(double fixedRate, double switchingRate) {
  svf.setCutoff(svf.cutoff);
  svf.setQ(svf.q);
  svf.prepare(switchingRate);
  smooth.prepare(switchingRate);
  morph.prepare(switchingRate);
  ladder.prepare(fixedRate);
  diode.prepare(fixedRate);
  acid.prepare(fixedRate);
  scream.prepare(fixedRate);
  comb.prepare(fixedRate);
  formant.prepare(fixedRate);
  // Stored so that a set selected later is built at this rate. A set selected before the first
  // preparation was built at rate 0 and left unprepared; the next line prepares it.
  numberSetRate = fixedRate;
  forHeldNumberSet([&](auto& set) { set.prepare(fixedRate); });
  fibInv.prepare(fixedRate);
  phi.prepare(fixedRate);
  phiPow.prepare(fixedRate);
  // A rate of 1000 Hz or less, zero included, is replaced with 48000 Hz. The rate is written
  // straight into the field, so the dirty flag is raised by hand.
  phaser.sampleRate = switchingRate <= kPhaserMinRate ? kPhaserFallbackRate : switchingRate;
  phaser.dirty = 1;
  phaser.reset();
}

void FilterModelBank::reset() {
  svf.reset();
  ladder.reset();
  comb.reset();
  formant.reset();
  diode.reset();
  smooth.reset();
  acid.reset();
  scream.reset();
  fibInv.reset();
  phi.reset();
  phiPow.reset();
  forHeldNumberSet([](auto& set) { set.reset(); });
  morph.reset();
  phaser.reset();
}

void FilterModelBank::resetLane(int model, int lane) {
  if (lane < 0 || lane > 7) return;
  switch (model) {
  case kFltLadder: ladder.clearLane(lane); break;
  case kFltComb: break; // restarted by the note-start snap
  case kFltFormant: formant.resetLane(lane); break;
  case kFltDiode: diode.clearLane(lane); break;
  case kFltSmooth: smooth.clearLane(lane); break;
  case kFltAcid: acid.clearLane(lane); break;
  case kFltScream: scream.clearLane(lane); break;
  case kFltFibInv: fibInv.resetLane(lane); break;
  case kFltPhi: phi.resetLane(lane); break;
  case kFltPhiPow: phiPow.resetLane(lane); break;
  case kFltFib: case kFltFibPlus: case kFlt369: case kFlt369Plus: case kFltPi: case kFltPiDig: case kFltSqrt2:
  case kFltSqrt3: case kFltSqrt5: case kFltLucas: case kFltPrime:
    // Without the held test, a call for model 14 while 15 is held would clear a lane of the wrong
    // set.
    if (numberSet.held() == model) forHeldNumberSet([&](auto& set) { set.resetLane(lane); });
    break;
  case kFltMorph: morph.clearLane(lane); break;
  case kFltPhaser: phaser.clearLane(lane); break;
  // Takes both SVF ids, 0 and 5, which share one object, and any unknown id.
  default: svf.clearLane(lane); break;
  }
}

F8 FilterModelBank::tick(int model, F8 x) {
  switch (model) {
  case kFltLadder: return ladder.step(x);
  case kFltComb: return comb.tick(x);
  case kFltFormant: return formant.tick(x);
  case kFltDiode: return diode.step(x);
  case kFltSmooth: return smooth.tick(x);
  case kFltAcid: return acid.step(x);
  case kFltScream: return scream.step(x);
  case kFltFibInv: return fibInv.tick(x);
  case kFltPhi: return phi.tick(x);
  case kFltPhiPow: return phiPow.tick(x);
  case kFltFib: return heldTick<9>(model, x);
  case kFltFibPlus: return heldTick<10>(model, x);
  case kFlt369: return heldTick<14>(model, x);
  case kFlt369Plus: return heldTick<15>(model, x);
  case kFltPi: return heldTick<16>(model, x);
  case kFltPiDig: return heldTick<17>(model, x);
  case kFltSqrt2: return heldTick<18>(model, x);
  case kFltSqrt3: return heldTick<19>(model, x);
  case kFltSqrt5: return heldTick<20>(model, x);
  case kFltLucas: return heldTick<21>(model, x);
  case kFltPrime: return heldTick<22>(model, x);
  case kFltMorph: return morph.tick(x);
  case kFltPhaser: return phaser.tick(x);
  default: return svf.tick(x);
  }
}

void FilterModelBank::retuneLane(int model, int lane, float cutoff, float resonance, float mix) {
  const double c = cutoff, r = resonance, m = mix;
  switch (model) {
  case kFltFibInv: fibInv.apply_(lane, c, r, m); break;
  case kFltPhi: phi.setLane(lane, c, r, m); break;
  case kFltPhiPow: phiPow.setLane(lane, c, r, m); break;
  case kFltFib: case kFltFibPlus: case kFlt369: case kFlt369Plus: case kFltPi: case kFltPiDig: case kFltSqrt2:
  case kFltSqrt3: case kFltSqrt5: case kFltLucas: case kFltPrime:
    // A retune sent before select is dropped here, and a newly built set has none of the previous
    // set's tuning, so lanes are retuned after selection.
    if (numberSet.held() == model) forHeldNumberSet([&](auto& set) { set.apply_(lane, c, r, m); });
    break;
  default: break;
  }
}

} // namespace vxnode
