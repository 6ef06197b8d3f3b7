#pragma once
// What an oscillator makes of a loaded sample before it plays it: quiet files
// raised to full scale, a 512-point overview for the wave displays, and the
// audible region with a little lead-in and tail proposed as its playback range.
#include <array>

#include "engine/sampler/SampleBlock.h"

namespace vxwt {

inline constexpr int kOverviewPoints = 512;
using Overview = std::array<float, kOverviewPoints>;

// Multiplies both channels by 1 / peak when 1e-6 < peak < 0.999.
void normaliseSample(vxnode::SampleBlock& block);
// Per point the sample of its range with the largest magnitude (sign kept),
// over the left channel's peak; all 0 below 2 samples. Returns the sample count.
int computeSampleOverview(const vxnode::SampleBlock& block, Overview& out);
// The audible region (|x| > 0.001) with 64 samples of lead-in and tail, as
// fractions of the length; false when there is nothing to propose.
bool proposeRegion(const vxnode::SampleBlock& block, float& start, float& end);
// Display points from an overview: n points spread over the 512.
void fillDisplay(const Overview& source, float* values, int n);

} // namespace vxwt
