#include "engine/filters/FilterModelBank.h"

#include <algorithm>

namespace vxnode {

const char* const kFilterModelLabels[kFilterModelCount] = {
    "SVF", "Ladder", "Comb", "Formant", "Diode", "SVF2x", "Smooth", "Acid", "Scream", "Fib", "Fib+", "FibInv", "φ",
    "ΦPow", "369", "369+", "π", "πDig", "√2", "√3", "√5", "Lucas", "Prime", "Morph", "Phaser"};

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
  fib.prepare(fixedRate);
  fibPlus.prepare(fixedRate);
  b369.prepare(fixedRate);
  b369Plus.prepare(fixedRate);
  pi.prepare(fixedRate);
  piDig.prepare(fixedRate);
  sqrt2.prepare(fixedRate);
  sqrt3.prepare(fixedRate);
  sqrt5.prepare(fixedRate);
  lucas.prepare(fixedRate);
  prime.prepare(fixedRate);
  fibInv.prepare(fixedRate);
  phi.prepare(fixedRate);
  phiPow.prepare(fixedRate);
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
  fib.reset();
  fibPlus.reset();
  fibInv.reset();
  phi.reset();
  phiPow.reset();
  b369.reset();
  b369Plus.reset();
  pi.reset();
  piDig.reset();
  sqrt2.reset();
  sqrt3.reset();
  sqrt5.reset();
  lucas.reset();
  prime.reset();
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
  case kFltFib: fib.resetLane(lane); break;
  case kFltFibPlus: fibPlus.resetLane(lane); break;
  case kFltFibInv: fibInv.resetLane(lane); break;
  case kFltPhi: phi.resetLane(lane); break;
  case kFltPhiPow: phiPow.resetLane(lane); break;
  case kFlt369: b369.resetLane(lane); break;
  case kFlt369Plus: b369Plus.resetLane(lane); break;
  case kFltPi: pi.resetLane(lane); break;
  case kFltPiDig: piDig.resetLane(lane); break;
  case kFltSqrt2: sqrt2.resetLane(lane); break;
  case kFltSqrt3: sqrt3.resetLane(lane); break;
  case kFltSqrt5: sqrt5.resetLane(lane); break;
  case kFltLucas: lucas.resetLane(lane); break;
  case kFltPrime: prime.resetLane(lane); break;
  case kFltMorph: morph.clearLane(lane); break;
  case kFltPhaser: phaser.clearLane(lane); break;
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
  case kFltFib: return fib.tick(x);
  case kFltFibPlus: return fibPlus.tick(x);
  case kFltFibInv: return fibInv.tick(x);
  case kFltPhi: return phi.tick(x);
  case kFltPhiPow: return phiPow.tick(x);
  case kFlt369: return b369.tick(x);
  case kFlt369Plus: return b369Plus.tick(x);
  case kFltPi: return pi.tick(x);
  case kFltPiDig: return piDig.tick(x);
  case kFltSqrt2: return sqrt2.tick(x);
  case kFltSqrt3: return sqrt3.tick(x);
  case kFltSqrt5: return sqrt5.tick(x);
  case kFltLucas: return lucas.tick(x);
  case kFltPrime: return prime.tick(x);
  case kFltMorph: return morph.tick(x);
  case kFltPhaser: return phaser.tick(x);
  default: return svf.tick(x);
  }
}

void FilterModelBank::retuneLane(int model, int lane, float cutoff, float resonance, float mix) {
  const double c = cutoff, r = resonance, m = mix;
  switch (model) {
  case kFltFib: fib.apply_(lane, c, r, m); break;
  case kFltFibPlus: fibPlus.apply_(lane, c, r, m); break;
  case kFltFibInv: fibInv.apply_(lane, c, r, m); break;
  case kFltPhi: phi.setLane(lane, c, r, m); break;
  case kFltPhiPow: phiPow.setLane(lane, c, r, m); break;
  case kFlt369: b369.apply_(lane, c, r, m); break;
  case kFlt369Plus: b369Plus.apply_(lane, c, r, m); break;
  case kFltPi: pi.apply_(lane, c, r, m); break;
  case kFltPiDig: piDig.apply_(lane, c, r, m); break;
  case kFltSqrt2: sqrt2.apply_(lane, c, r, m); break;
  case kFltSqrt3: sqrt3.apply_(lane, c, r, m); break;
  case kFltSqrt5: sqrt5.apply_(lane, c, r, m); break;
  case kFltLucas: lucas.apply_(lane, c, r, m); break;
  case kFltPrime: prime.apply_(lane, c, r, m); break;
  default: break;
  }
}

} // namespace vxnode
