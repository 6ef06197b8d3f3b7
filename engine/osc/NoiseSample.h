#pragma once
// The half-band decimation filter of the noise sample's levels and the level
// building of the loaded buffer (vxnode::TestParams::NoiseSampleBuf).
#include <span>
#include <vector>

namespace vxnode {

inline constexpr int kNoiseHalfBandTaps = 63;

// The 63 taps, Blackman-windowed ideal half-band normalised to unity gain at
// DC; built once per process.
const float* noiseHalfBand();

// One level down: max(1, ceil(n / 2)) samples, each the filter centred on
// input sample 2w with the edge samples repeated.
void decimateHalf(std::span<const float> in, std::vector<float>& out);

} // namespace vxnode
