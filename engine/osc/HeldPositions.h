#pragma once
// What the voice core's planned tick reaches of the held plan: while table
// positions glide, the reads follow the frame positions sample by sample,
// exactly as the plain lane render forms them; the reads take FM offsets;
// and the filter states of the taps and ring products are kept eight lanes
// wide.
#include "engine/osc/CoreOscState.h"

namespace vxnode {

// Whether the held plan may keep an oscillator's positions gliding on the
// active lanes: an audible oscillator whose positions cannot jump by the
// table-change fade's distance before they settle, or a silent one whose
// positions stand still.
bool heldPositionsMayGlide(const CoreOscState& st, int osc, unsigned activeBits, bool audible);
// Brings the held reads of an audible oscillator to this sample's positions
// (after the glide step of the sample).
void followHeldPositions(CoreOscState& st, int osc);
// One sample of the held render of an audible oscillator whose lanes of
// fmOn take the FM offsets fmL/fmR this sample (heldPlainRender_ otherwise).
void heldFmRender(CoreOscState& st, int osc, vxsimd::F8 fmL, vxsimd::F8 fmR, vxsimd::M8 fmOn, vxsimd::F8& outL,
                  vxsimd::F8& outR);
// Samples of the plain held reads rendered ahead on this thread, for the
// held plan of owner (a core's plan while its block renders): each sample the
// stage inputs of the oscillators of oscs, after their output chains, as
// the planned tick would form them. pos of the len samples are taken. The
// render keeps the phases every sub-voice had before them, so that a plan
// ending early can take its phases back to where the samples taken left
// them. A core's block renders on one thread and ends its plan, so one
// record a thread serves every core.
struct HeldAhead {
  static constexpr int kMax = 16;
  const CoreOscState::HeldPlan* owner;
  int len, pos;
  unsigned oscs;
  alignas(32) float outL[CoreOscState::kOsc][kMax][CoreOscState::kLanes];
  alignas(32) float outR[CoreOscState::kOsc][kMax][CoreOscState::kLanes];
  // Per oscillator and sub-voice: left and right phases and drift phase.
  alignas(32) float start[CoreOscState::kOsc][CoreOscState::kSubVoices][3][CoreOscState::kLanes];
};
inline thread_local HeldAhead tHeldAhead;
// The ticks left in the block a core is rendering on this thread, this one
// included (0 outside a block render).
inline thread_local int tHeldTicksLeft;
// n samples (at most HeldAhead::kMax) of an audible oscillator's plain held
// reads, each the sums heldPlainRender_ would give, its start phases kept in
// tHeldAhead.
void heldPlainAhead(CoreOscState& st, int osc, int n, vxsimd::F8* outL, vxsimd::F8* outR);
// heldPlainAhead of an oscillator with one sounding lane: that lane's sums
// sample by sample into sumL/sumR, kHeldLaneSums floats each.
constexpr int kHeldLaneSums = HeldAhead::kMax + 8;
void heldPlainAheadLane(CoreOscState& st, int osc, int n, float* sumL, float* sumR);
// Drops the samples rendered ahead for st's plan that were not taken: the
// phases go back to where the samples taken left them.
void rewindHeldAhead(CoreOscState& st);
// Takes the taps' and ring products' filter states into the held plan
// (written back to the active lanes when the plan ends).
void holdTapStates(CoreOscState& st);
// Element (osc, ch) of every lane of a [lane][oscillator][channel] table of
// the voice core's taps, and back into the lanes of laneBits (inline: the
// fast loop moves them every sample).
[[gnu::always_inline]] inline vxsimd::F8 tapColumn(const float (*table)[CoreOscState::kOsc][2], int osc, int ch) {
  constexpr int kStride = CoreOscState::kOsc * 2;
  return vxsimd::gather(&table[0][0][0], vxsimd::I8::set(0, 1, 2, 3, 4, 5, 6, 7) * vxsimd::I8(kStride) + vxsimd::I8(osc * 2 + ch));
}
[[gnu::always_inline]] inline void storeTapColumn(float (*table)[CoreOscState::kOsc][2], int osc, int ch, vxsimd::F8 v,
                                                  unsigned laneBits) {
  alignas(32) float a[CoreOscState::kLanes];
  v.store(a);
  for (int l = 0; l < CoreOscState::kLanes; ++l)
    if (laneBits >> l & 1u) table[l][osc][ch] = a[l];
}

} // namespace vxnode
