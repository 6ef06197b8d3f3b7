#pragma once
// The equalizer curve as the settings make it: each band designed from its
// parameters by the equalizer's own design, at the rate the equalizer runs
// at, so the editor draws a moved band at once, also while no sound passes
// through the equalizer (which designs, and glides to, a band only as it
// plays). A band is designed again only when its settings change.
#include <array>

#include "engine/fx/MultibandEq.h"

class Corvalith;

namespace vxapp {

class EqBandDesign {
public:
  explicit EqBandDesign(const Corvalith& plug);
  // The response of band 0..7 at a frequency (dB); 0 when the band is off.
  float bandMagnitudeDb(int band, float hz);

private:
  struct Key {
    int on = -1, type = 0, slope = 0;
    float freq = 0.0f, gain = 0.0f, q = 0.0f;
    double rate = 0.0;
    bool operator==(const Key&) const = default;
  };
  const Corvalith& plug_;
  std::array<Key, vxnode::MultibandEq::kBands> keys_{};
  std::array<vxnode::MultibandEq::Band, vxnode::MultibandEq::kBands> bands_{};
};

} // namespace vxapp
