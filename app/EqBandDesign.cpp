/*
 * Computes one equalizer band's response from the plug-in's current parameters, independent of the
 * playing equalizer. Each call reads the settings into a Key and redesigns the cached band only
 * when that differs from the last one. The call changes the cache without a lock.
 */
#include "app/EqBandDesign.h"

#include <algorithm>
#include <cmath>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"

namespace vxapp {

namespace {
// Band b's parameters: on, type, channel, frequency, gain, Q, slope.
constexpr int kFirstBandParam = 589;
// Band 2 starts at 589 + 14 = 603, so its frequency is parameter 606.
constexpr int kBandStride = 7;
constexpr int kSlopes[4] = {1, 2, 4, 8};

// Keeping NaN out of the key matters: NaN never equals itself, so the band would be redesigned on
// every call.
float finiteOr(double v, float fallback, float lo, float hi) {
  return std::isfinite(v) ? std::clamp(static_cast<float>(v), lo, hi) : fallback;
}
} // namespace

EqBandDesign::EqBandDesign(const Corvalith& plug) : plug_(plug) {}

float EqBandDesign::bandMagnitudeDb(int band, float hz) {
  if (band < 0 || band >= vxnode::MultibandEq::kBands) return 0.0f;
  const int first = kFirstBandParam + kBandStride * band;
  if (first + 6 >= plug_.NParams()) return 0.0f;
  const auto value = [this, first](int k) { return plug_.GetParam(first + k)->Value(); };
  // The same limits the equalizer puts on its settings.
  Key key;
  key.on = value(0) >= 0.5 ? 1 : 0;
  key.type = std::clamp(static_cast<int>(value(1)), 0, 7);
  key.freq = finiteOr(value(3), 1000.0f, 1.0f, 1e6f);
  key.gain = finiteOr(value(4), 0.0f, -48.0f, 48.0f);
  key.q = finiteOr(value(5), 1.0f, 0.01f, 100.0f);
  key.slope = kSlopes[std::clamp(static_cast<int>(value(6)), 0, 3)];
  key.rate = plug_.GetSampleRate();
  const std::size_t b = static_cast<std::size_t>(band);
  vxnode::MultibandEq::Band& d = bands_[b];
  // A fresh key has on = -1, which no reading gives, so the first call always designs.
  if (!(keys_[b] == key)) {
    keys_[b] = key;
    d.enabled = static_cast<std::uint8_t>(key.on);
    d.type = key.type;
    d.freq = key.freq;
    d.gainDb = key.gain;
    d.q = key.q;
    d.slope = key.slope;
    // The sections need the rate before designBand() runs.
    for (auto& group : d.sections)
      for (vxnode::Biquad& s : group) s.sampleRate = key.rate;
    vxnode::MultibandEq::designBand(d);
  }
  return vxnode::MultibandEq::bandMagnitudeDb(d, hz);
}

} // namespace vxapp
