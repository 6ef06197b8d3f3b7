#pragma once
// The chain's EQ slot: turns the parameter block's EQ fields into the state
// of its equaliser with smoothing and click-free structure changes, adds a
// broadband tilt and an optional automatic gain compensation, keeps a
// latency-aligned dry signal for linear phase, and brings the slot in gently
// after a chain reset.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/Biquad.h"
#include "engine/core/FxParams.h"
#include "engine/core/ZeroPages.h"
#include "engine/fx/FxSlotContext.h"
#include "engine/fx/MultibandEq.h"

namespace vxnode {

class EqSlot {
public:
  MultibandEq eq;
  bool restart = true;
  float wet = 0.0f;
  bool processed = false;
  int hold = 0;
  float inputFade = 0.0f;
  int dryRingWrite = 0;
  int dryRingSilent = 1 << 30;
  // Left low shelf, left high shelf, right low shelf, right high shelf.
  std::array<Biquad, 4> tiltSections{};
  float tiltDbNow = 0.0f, tiltPivotNow = 1000.0f;
  float tiltDbDesigned = 0.0f, tiltPivotDesigned = 0.0f;
  bool tiltSnap = true;
  float agCurrent = 1.0f, agTarget = 1.0f, agEngage = 0.0f, agApplied = 1.0f;
  bool agStarted = false;

  void prepare(double rate);
  // Makes the large memories resident ahead of the first block that runs
  // the effect (off the audio thread, safe while it runs).
  void populate();
  // The chain reset's share of the slot.
  void reset();
  // The chain falls asleep: its first block awake restarts the slot at the
  // settings it finds then, as nothing slews the bands while it sleeps.
  void sleep();
  // The first block of a sleep: the aligned dry forgets what played before.
  void clearDryRing();
  void process(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  // Response of the slot's tilt at a frequency (for the display).
  float tiltMagDb(float freq) const;
  int latency() const { return eq.latency(); }

private:
  bool slewTilt_(const FxParams& fx, int n);
  void slewBands_(const FxParams& fx, int n);
  void feedDelayRing_(const float* left, const float* right, int n);
  void readDelayedDry_(const float* left, const float* right, int n);
  void setEqTilt_(float db, float pivot);

  // The band settings the last slewing pass saw when, past the first
  // block, it moved no band: the same settings would move none again, since
  // nothing but that pass moves the bands.
  struct BandInputs {
    std::int32_t on[MultibandEq::kBands], type[MultibandEq::kBands], ms[MultibandEq::kBands], slope[MultibandEq::kBands];
    float freq[MultibandEq::kBands], gain[MultibandEq::kBands], q[MultibandEq::kBands];
  };
  bool sameBandInputs_(const FxParams& fx) const;
  BandInputs settledInputs_{};
  bool bandsSettled_ = false;

  double sampleRate_ = 44100.0;
  vxmem::SilentFloats inputCopyL_, inputCopyR_, dryRingL_, dryRingR_, dryDelayedL_, dryDelayedR_;
};

} // namespace vxnode
